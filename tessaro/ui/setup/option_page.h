#pragma once

// The base of the options pages: the current profile's option sets, the space the chosen
// data will take on the device (gauge, used and total space, estimate and warnings), the
// option set's size estimates, and the folder rules that turn a selection into the sync
// engine's lists.

#include "platform/ui/mfc/control_classes.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/ui/framework/option_father.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace tvnSync {
class CSyncOption;
class CDefaultOption;
class ISyncOption;
}

class CDBTree;

class COptionPage : public COptionFather {
public:
    static constexpr UINT CommandCheckOnlyThisFolder = 32857;
    static constexpr UINT CommandUncheckOnlyThisFolder = 32858;

    COptionPage(UINT templateId, CWnd* parent);
    ~COptionPage() override;

    BOOL OnInitDialog() override;
    void Update(Observable* source, INotification* notification) override;

    virtual void EnableConfirm(bool enable) { (void)enable; }
    virtual void RefreshSelection() {}
    virtual void DisplaySpaceInfoText(const std::u16string& text);

    void UpdateSpace(bool restart);
    void SetFreeSpace();
    void fUpdateFreeSpace(std::uint64_t minimum, std::uint64_t maximum);
    // The option set's selected folders through the sync engine's rules into `output`.
    static int ApplyFolderRules(tvnDB::CDB* source, tvnDB::SuperItemList& output, tvnSync::ISyncOption* options);
    // The option set's selected folders as folder items.
    static tvnDB::SuperItemList SelectedFolderItems(tvnSync::ISyncOption* options);
    // The store's synchronised folders of the source follow the option set's selection
    // (the folders the rules show are put in the store, the selected ones marked); 0 or
    // the rules' failure.
    int ApplySelectionToStore(tvnDB::CDB* source);
    static void MakeFolderItems(tvnDB::SuperItemList& output, const tvnDB::SuperItemList& source);

    tvnSync::CSyncOption* GetOptionSet() const { return cOptions; }
    unsigned GetSizeMin() const { return cSizeMin; }
    unsigned GetSizeMax() const { return cSizeMax; }
    unsigned GetUsed() const { return cUsed; }
    unsigned GetTotal() const { return cTotal; }

    // The data drive's total and free bytes as SetFreeSpace sees them, for tests.
    struct DriveSpace {
        std::uint64_t total;
        std::uint64_t free;
    };
    static void SetDriveSpaceForTests(std::optional<DriveSpace> space);

    // Whether the folder lies in the program's own data folder, which is never chosen.
    static bool IsInDataFolder(const std::u16string& id);

    // Checks or unchecks the tree's selected folder (its first one when none is) alone,
    // without its sub-folders.
    void CheckOnlyThisFolder(bool check);

    // Confirms the profile's Exchange settings before Exchange is chosen: asks what an
    // Outlook account found suggests and opens the settings dialog where needed; true
    // when confirmed. Sets the web-access-configured flag when the dialog ended with OK.
    bool CheckWebAccessSettings();
    bool GetWebAccessConfigured() const { return cWebAccessConfigured; }

protected:
    // Tells the user that the page's choices did not reach the disk (a full disk, a
    // read-only profile); true when `result` is such a failure, and the page then stays open.
    static bool TellIfNotSaved(int result);
    // The folder tree that has the check-only menu (the file and online pages).
    virtual CDBTree* ContextDBTree() { return nullptr; }
    void OnTreeRightClick(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

protected:
    CProgressCtrl cGauge;
    unsigned cSizeMin = 0;
    unsigned cSizeMax = 0;
    unsigned cUsed = 0;
    unsigned cTotal = 0;
    int cExpandGuard = 0;
    int cSelectionInProgress = 0;
    bool cWebAccessConfigured = false;
    bool cLoadOnExpand = true;
    tvnSync::CSyncOption* cOptions = nullptr;
    tvnSync::CDefaultOption* cDefaults = nullptr;

private:
    bool cObserving = false;
};

// Enables or disables each of the dialog's controls that exists.
void EnableControls(CWnd& dialog, std::initializer_list<int> ids, bool enable);
