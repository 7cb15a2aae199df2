#pragma once

// The file synchronisation options: the folders to synchronise and the kinds of files,
// written into the profile's option set as the boxes change; OK saves them and updates
// the store's folder list, Cancel puts the saved values back.

#include "tessaro/ui/lists/db_tree.h"
#include "tessaro/ui/setup/option_page.h"

class COptionsFile : public COptionPage {
public:
    static constexpr UINT IDD = 284;
    COptionsFile(bool showPcFolders, int embedded, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL PreTranslateMessage(MSG* message) override;
    void EnableConfirm(bool enable) override;
    void RefreshSelection() override;

    // The click on an item's check box; true when handled (the tree leaves it).
    bool ToggleFolder(HTREEITEM item, UINT hitFlags);
    void ApplyFileOptions();
    // 0, or the failure of the option file's save.
    int SaveFileOptions();
    void RevertFileOptions();
    CDBTree& GetTree() { return cTree; }

protected:
    void OnOK() override;
    void OnCancelButton();
    void OnClose();
    void OnAllKinds();
    void OnKindChanged();
    void OnFolderClick(NMHDR* header, LRESULT* result);
    void OnTreeItemExpanding(NMHDR* header, LRESULT* result);
    CDBTree* ContextDBTree() override { return &cTree; }
    DECLARE_MESSAGE_MAP()

private:
    void UpdateTree();
    void ShowUnavailable();
    void UpdateAllKinds();
    void ApplyKinds(bool recomputeAll);

    int cAll = 0, cDoc = 0, cMus = 0, cPic = 0, cPpt = 0, cXls = 0, cArc = 0, cVid = 0;
    bool cShowPcFolders;
    int cEmbedded;
    std::u16string cPictures, cVideos, cMusic;
    bool cOkInProgress = false;
    bool cToggleInProgress = false;
    bool cChanged = false;
    CDBTree cTree;
};
