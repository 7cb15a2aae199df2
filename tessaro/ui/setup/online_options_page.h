#pragma once

// The online backup's options: the folders and kinds of files it saves, with a free
// list of extensions, and whether it starts on its own. It works on the online options
// record of the current profile and a folder selection of its own; OK stores what
// changed, Cancel and Close drop it.

#include "tessaro/controller/action_manager.h"
#include "tessaro/sync/cache_sync_option.h"
#include "tessaro/ui/lists/db_tree.h"
#include "tessaro/ui/setup/option_page.h"

#include <atomic>
#include <memory>

class COptionsOnlineDlg : public COptionPage {
public:
    static constexpr UINT IDD = 565;
    static constexpr std::size_t ManyFolders = 300;

    explicit COptionsOnlineDlg(CWnd* parent = nullptr);
    ~COptionsOnlineDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;
    void RefreshSelection() override;

    bool HasChanges(bool& kindsChanged, bool& extensionsChanged, bool& foldersChanged);
    // 0, or the failure of the record's or the settings' save.
    int StoreOptions();
    // The edit box's extensions as the record keeps them: each piece without blanks,
    // dots or commas, joined by ";" ("mp3;ogg" for ".mp3, .ogg").
    std::u16string GetCustomExtensionEditText();
    static std::u16string BuildCustomExtensionText(const std::u16string& typed);

    COptionsOnline* GetRecord() { return cRecord.get(); }
    tvnSync::CCacheSyncOption& GetWorkingOptions() { return *cWorking; }
    const std::u16string& GetOnlineDataFolder() const { return cOnlineFolder; }
    CDBTree& GetTree() { return cTree; }
    // Whether the folder loader showed the please-wait window (decided on this thread).
    bool ShowedPleaseWaitForLoading() const { return cLoadingShown; }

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
    void LoadFolders();
    static std::list<std::u16string> FolderIds(tvnSync::ISyncOption& options);

    int cKinds[9] = {};
    int cInitialKinds[9] = {};
    int cAutoStart = 0;
    std::unique_ptr<COptionsOnline> cRecord;
    std::unique_ptr<tvnSync::CCacheSyncOption> cWorking;
    tvnSync::CCacheSyncOption cInitial;
    bool cSavedBefore = false;
    std::u16string cInitialCustomText;
    std::u16string cOnlineFolder;
    std::atomic<bool> cLoaderBusy{false};
    bool cLoadingShown = false;
    bool cOkInProgress = false;
    CDBTree cTree;
};
