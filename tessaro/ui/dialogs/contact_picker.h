#pragma once

// The contact picker (template 274): the user picks mail recipients from the
// synchronised contact folders of the open profile's store and adds them to
// To, Cc or Bcc; distribution lists are expanded to their members' addresses,
// and an address already in a field is not added again. After OK the caller
// reads the three texts (an empty field comes back empty) and the changed flag.

#include "platform/ui/mfc/standard_controls.h"
#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/dialog_father.h"

#include <map>
#include <string>
#include <vector>

namespace tvnDB {
class CDB;
}

inline constexpr int ContactPickerTemplate = 274;
inline constexpr int PickerFolderLabel = 1230;
inline constexpr int PickerFolders = 1141;
inline constexpr int PickerList = 1181;
inline constexpr int PickerToButton = 1180;
inline constexpr int PickerTo = 1178;
inline constexpr int PickerCcButton = 1012;
inline constexpr int PickerCc = 1179;
inline constexpr int PickerBccButton = 1011;
inline constexpr int PickerBcc = 1016;

// One row of the picker's list: a contact's address, or a distribution list.
struct PickerRow {
    std::u16string name;
    std::u16string address;
    std::u16string addressType;
    std::u16string id;
    // "CONTACT" or "DLIST".
    std::u16string kind;
};

// The rows of a store folder as the address-book list shows them to the picker:
// one per non-empty e-mail address of each contact, and one per distribution list.
std::vector<PickerRow> PickerRowsOf(tvnDB::CDB& store, const std::u16string& folderId);

class CContactPicker : public CDialogFather {
public:
    CContactPicker(std::u16string to, std::u16string cc, std::u16string bcc, CWnd* parent);

    BOOL OnInitDialog() override;

    const std::u16string& GetTo() const { return cTo; }
    const std::u16string& GetCc() const { return cCc; }
    const std::u16string& GetBcc() const { return cBcc; }
    // Set by OK when any field holds addresses.
    int GetChanged() const { return cChanged; }

    // Appends " address;" unless a token of the text (cut at ";", "," and " ") is it.
    static void AddAddressOnce(std::u16string& text, const std::u16string& address);

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnOK() override;
    void OnButtonAddTo();
    void OnButtonAddCc();
    void OnButtonAddBcc();
    void OnSelchangeFolder();
    void OnColumnClick(NMHDR* header, LRESULT* result);
    void OnSize(UINT type, int width, int height);
    void OnClose();

    DECLARE_MESSAGE_MAP()

private:
    void InsertContactFolders();
    void AddAddress(std::u16string& text);
    void SortList(int column, bool ascending);

    CComboBox cFolders;
    std::u16string cBcc;
    std::u16string cCc;
    std::u16string cTo;
    CListCtrl cList;
    tvnDB::CDB* cStore = nullptr;
    int cChanged = 0;
    CButtonTolvaneStandart cOk;
    CButtonTolvaneStandart cCancel;
    CButtonTolvaneStandart cToButton;
    CButtonTolvaneStandart cCcButton;
    CButtonTolvaneStandart cBccButton;
    std::map<int, std::u16string> cFolderMap;
    int cSortAscending = 1;
    std::vector<PickerRow> cRows;
};
