#pragma once

// The mail options: which mail program's data is synchronised, which of its folders,
// which kinds of items and with which filters. The option set is changed live; OK
// applies the selection, Cancel and Close put the saved options and mail program back.

#include "tessaro/ui/lists/db_tree.h"
#include "tessaro/ui/setup/option_page.h"

#include <cstdint>
#include <map>

class CEventUserSync;

class COptionsDialogv2 : public COptionPage {
public:
    static constexpr UINT IDD = 545;
    COptionsDialogv2(CEventUserSync* handler, bool programChoiceAllowed, bool sourcePc, bool embedded,
                     bool webAccessConfigured, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL PreTranslateMessage(MSG* message) override;
    void EnableConfirm(bool enable) override;
    void RefreshSelection() override;
    void DisplaySpaceInfoText(const std::u16string& text) override;
    int OnNext() override;

    // The state-icon click on an item: toggles it with its sub-folders; true when handled.
    bool ToggleItem(HTREEITEM item);
    // The program list's rows and what each stands for.
    const std::map<int, int>& GetRowPrograms() const { return cRowToProgram; }
    CDBTree& GetTree() { return cTree; }
    int SwitchDBSource(int code);

    void InitSizeFilter();
    void UpdateMailSizeFilter();
    void ManageFilters();

protected:
    void OnOk();
    void OnCancelButton();
    void OnClose();
    void OnProgramChange();
    void OnRadioOutlook();
    void OnRadioExpress();
    void OnRadioNone();
    void OnRadioOWA();
    void SwitchToExchange();
    void OnExchangeSettings();
    void SelectProgram(int code);
    void OnCheckMail();
    void OnCheckContacts();
    void OnCheckCalendar();
    void OnCheckTasks();
    void OnCheckNotes();
    void OnCheckPosts();
    void OnMailAgeFilter();
    void OnMailSizeFilter();
    void OnCalendarAgeFilter();
    void OnEditChange();
    void OnTreeClick(NMHDR* header, LRESULT* result);
    void OnTreeItemExpanding(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void ShowFoldersCaption();
    int FillTree();
    // The kinds of the item's folder (0 for none).
    int ItemType(HTREEITEM item) const;
    void FillMailerCombo();
    int UpdateMailerIcons();
    void HideUnsupportedKinds();
    void OnCheckItem(int kind, bool fromTree);
    void RestoreAndEnd(bool close);
    DWORD SupportMask();

    CDBTree cTree;
    CComboBox cUnits;
    CComboBox cPrograms;
    std::map<int, int> cRowToProgram;
    std::u16string cUnitTexts[3];
    int cCalendar = 0, cContacts = 0, cMail = 0, cNotes = 0, cPosts = 0, cTasks = 0;
    int cMailAgeOn = 0, cMailSizeOn = 0, cCalendarAgeOn = 0;
    std::int64_t cMailSizeValue = 300;
    int cMailDays = 0;
    int cCalendarDays = 0;
    // A value was cut to what the option file holds and the page must show it.
    bool cValueClamped = false;
    tvnDB::CDB* cFolderSource = nullptr;
    bool cProgramChoiceAllowed;
    bool cSourcePc;
    bool cEmbedded;
    int cProgramAtOpening = 0;
    int cBusy = 0;
    int cSelectionGuard = 0;
};
