#pragma once

// The folder tree of one data source: root folders first, sub-folders only
// when a folder is opened (a placeholder child "RemoveMeFast" until then).
// With a second source the tree shows each folder's selection in a
// synchronisation option as check, grey and disabled states and keeps the
// option's folder list in step with the checks.

#include "tessaro/ui/lists/tree_ctrl_tolvane.h"

#include <functional>

namespace tvnSync {
class ISyncOption;
}

inline constexpr char16_t PlaceholderText[] = u"RemoveMeFast";

class CDBTree : public CTreeCtrlTolvane {
public:
    CDBTree();
    ~CDBTree() override;

    void Build_Tree(tvnDB::CDB* source, tvnDB::CDB* secondSource, int openVisibly, int dragAllowed,
                    tvnSync::ISyncOption* option, int kindMask, int keepItems);
    int InsertNode(tvnItem::CSuperItem& folder, HTREEITEM parent);
    void Build_tree_r(const std::u16string& parentId, HTREEITEM parent);
    void ExpandFolder(HTREEITEM item, bool fill);
    void OnItemExpanding(NMHDR* header, LRESULT* result);
    HTREEITEM InsertFolder(tvnItem::CSuperItem folder, HTREEITEM parent) override;

    void SetFolderCheck(HTREEITEM item, int check);
    bool UpdateParentGray(HTREEITEM item, bool grey);
    bool FindFirstReasonToGray(tvnItem::CSuperItem& folder, BYTE depth);
    bool FindFirstReasonToGray(HTREEITEM item);
    void CheckThisFolder(const std::u16string& folderId, bool withSubFolders, int check, bool skipTopLevel);
    void CheckSubFolders(HTREEITEM item, int check, bool reveal);
    void UncheckFolders(int kindMask);
    // Unchecks the folders whose kinds all lie in the mask and drops them from the
    // option's selection, loaded in the tree or not.
    void RefreshFolderChecks(int kindMask);

    int FindFirstSyncedFolder(std::u16string& id, const std::u16string& startId);
    int FindSyncedFolderInList(tvnDB::SuperItemList& folders, std::u16string& id);
    HTREEITEM GetSelectedOrFirstItem() const;
    void SelectFolderById(const std::u16string& id);
    BOOL PreTranslateMessage(MSG* message) override;

    tvnDB::CDB* GetSource() const { return cSource; }
    int GetKindMask() const { return cKindMask; }
    int cVisitCounter = 0;

protected:
    void LoadSubFolders(HTREEITEM item) override { ExpandFolder(item, true); }

private:
    void UncheckNodes(const std::function<bool(int)>& kindMatches);

    tvnDB::CDB* cSource = nullptr;
    tvnDB::CDB* cSecondSource = nullptr;
    tvnSync::ISyncOption* cSyncOption = nullptr;
    int cKindMask = 0;
    int cOpenVisibly = 0;
    std::u16string cOpenFolderId;
    int cNodeCounter = 0;
    int cWaitDepth = 0;
    int cLockDepth = 0;
};
