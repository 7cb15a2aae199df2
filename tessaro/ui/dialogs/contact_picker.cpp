/*
 * Lets the user pick recipients from a store folder and collects them in three address texts.
 * Choosing a folder turns its contacts and distribution lists into cRows, which fill the list
 * control; the To, Cc and Bcc buttons then pass the selected rows through validation and a
 * duplicate check into one text. The texts travel between members and edit fields by UpdateData,
 * so a handler reads the fields before changing a member and writes them back afterwards. Sorting
 * reaches cRows through each list item's data, so cRows and the list have to be refilled together.
 */
#include "tessaro/ui/dialogs/contact_picker.h"

#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/internet/smtp_pop_translator.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/store/sqlite_db.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/dialogs/dialogs_common.h"
#include "tessaro/ui/framework/layout_utilities.h"

#include <algorithm>
#include <cwctype>

namespace {

constexpr int ContactKind = 4;
constexpr int AddressBookKind = 0x2000;
constexpr int NotFoundState = 0x10011;
constexpr int InvalidAddressesText = 1617;

std::u16string Lowered(std::u16string text) {
    for (char16_t& c : text)
        if (c < 0x80)
            c = static_cast<char16_t>(std::towlower(c));
    return text;
}

// The trim removes the joining space when one name is missing, so "Nobody" and "" give "Nobody".
// With both missing, the lone space trims to nothing and the company name is used.
std::u16string ContactName(const tvnItem::CContactItem& contact) {
    std::u16string name = TrimmedText(contact.GetcFirstName() + u" " + contact.GetcLastName());
    return name.empty() ? contact.GetcCompany() : name;
}

} // namespace

// Contacts come first and distribution lists after them; the order on screen is made later by
// SortList.
std::vector<PickerRow> PickerRowsOf(tvnDB::CDB& store, const std::u16string& folderId) {
    std::vector<PickerRow> rows;
    tvnDB::SuperItemList items;
    store.GetContactList(items, folderId, 1);
    for (const tvnItem::CSuperItem& item : items) {
        const auto* contact = dynamic_cast<const tvnItem::CContactItem*>(item.GetItem());
        if (contact == nullptr)
            continue;
        // A contact with two addresses gives two rows with the same name and id, so each address
        // can be selected by itself. A contact without an address gives no row.
        const std::pair<std::u16string, std::u16string> addresses[] = {
            {contact->GetcEmail1(), contact->GetcEmail1Type()},
            {contact->GetcEmail2(), contact->GetcEmail2Type()},
            {contact->GetcEmail3(), contact->GetcEmail3Type()}};
        for (const auto& [address, type] : addresses)
            if (!address.empty())
                rows.push_back({ContactName(*contact), address, type, contact->GetcId(), u"CONTACT"});
    }
    tvnDB::SuperItemList lists;
    store.GetItemList(lists, folderId, 1, tvnItem::kKindDistributionList);
    // A list has no address of its own. Its id is what AddAddress later uses to load the members.
    for (const tvnItem::CSuperItem& item : lists)
        if (const auto* list = dynamic_cast<const tvnItem::CDistributionList*>(item.GetItem()))
            rows.push_back({list->GetcName(), u"", u"", list->GetcId(), u"DLIST"});
    return rows;
}

BEGIN_MESSAGE_MAP(CContactPicker, CDialogFather)
ON_BN_CLICKED(PickerBccButton, &CContactPicker::OnButtonAddBcc)
ON_BN_CLICKED(PickerCcButton, &CContactPicker::OnButtonAddCc)
ON_BN_CLICKED(PickerToButton, &CContactPicker::OnButtonAddTo)
ON_WM_SIZE()
ON_WM_CLOSE()
ON_NOTIFY(LVN_COLUMNCLICK, PickerList, &CContactPicker::OnColumnClick)
ON_CBN_SELCHANGE(PickerFolders, &CContactPicker::OnSelchangeFolder)
END_MESSAGE_MAP()

CContactPicker::CContactPicker(std::u16string to, std::u16string cc, std::u16string bcc, CWnd* parent)
    : CDialogFather(ContactPickerTemplate, parent), cBcc(std::move(bcc)), cCc(std::move(cc)), cTo(std::move(to)),
      cStore(gActionManager != nullptr ? gActionManager->GetCurrentDB() : nullptr) {}

// UpdateData(TRUE) copies the three edit fields into the members and UpdateData(FALSE) copies the
// members back. Both move all three texts, so changing one member without reading the fields first
// would lose what the user typed in the others.
void CContactPicker::DoDataExchange(CDataExchange* exchange) {
    CDialogFather::DoDataExchange(exchange);
    DDX_Control(exchange, PickerFolders, cFolders);
    DDX_Text(exchange, PickerBcc, cBcc);
    DDX_Text(exchange, PickerCc, cCc);
    DDX_Text(exchange, PickerTo, cTo);
    DDX_Control(exchange, PickerList, cList);
}

BOOL CContactPicker::OnInitDialog() {
    CDialogFather::OnInitDialog();
    cToButton.SubclassButton(nullptr, PickerToButton, this, cSkinned);
    cCcButton.SubclassButton(nullptr, PickerCcButton, this, cSkinned);
    cBccButton.SubclassButton(nullptr, PickerBccButton, this, cSkinned);
    cCancel.SubclassButton(nullptr, IDCANCEL, this, cSkinned);
    cOk.SubclassButton(nullptr, IDOK, this, cSkinned);
    cList.SetExtendedStyle(cList.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    cList.InsertColumn(0, MessageText(407).c_str(), LVCFMT_LEFT, 250);
    cList.InsertColumn(1, MessageText(401).c_str(), LVCFMT_LEFT, 150);
    cList.InsertColumn(2, MessageText(402).c_str(), LVCFMT_LEFT, 150);
    // These two columns have zero width: they keep the id and the kind with the row, where
    // AddAddress reads them back as columns 3 and 4. Changing the column order means changing
    // AddAddress, Cell and OnSelchangeFolder as well.
    cList.InsertColumn(3, u"Data", LVCFMT_LEFT, 0);
    cList.InsertColumn(4, u"Data Type", LVCFMT_LEFT, 0);

    SetDlgItemText(PickerFolderLabel, MessageText(775));
    SetDlgItemText(PickerToButton, MessageText(633) + u" ->");
    SetDlgItemText(PickerCcButton, MessageText(617) + u" ->");
    SetDlgItemText(PickerBccButton, MessageText(616) + u" ->");
    SetDlgItemText(IDOK, MessageText(561));
    SetDlgItemText(IDCANCEL, MessageText(545));
    InsertContactFolders();
    // SetCurSel does not send CBN_SELCHANGE, so the handler is called directly to load the first
    // folder. With no folders the selection is -1, which is not in cFolderMap, and the list stays
    // empty.
    cFolders.SetCurSel(0);
    OnSelchangeFolder();
    SortList(0, cSortAscending != 0);
    UpdateData(FALSE);
    SkinSetDialogSkin(m_hWnd, u"DialogTolvane");
    // Runs after the dialog has been skinned, so that in right-to-left languages the list loses
    // its skin again.
    if (GetLocalization().IsRightToLeft())
        SkinRemoveWindowSkin(cList.GetSafeHwnd());
    return TRUE;
}

// The combo position is the key to the folder id in cFolderMap, so both are emptied and filled
// together.
void CContactPicker::InsertContactFolders() {
    cFolders.ShowWindow(SW_HIDE);
    cFolders.ResetContent();
    cFolderMap.clear();
    tvnDB::SuperItemList folders;
    if (cStore != nullptr && cStore->GetFolderList(folders, u"", 1) == 0) {
        int index = 0;
        for (const tvnItem::CSuperItem& item : folders) {
            const auto* folder = dynamic_cast<const tvnItem::CFolder*>(item.GetItem());
            // The folder must have the synchronised bit set and, further down, be of one of the
            // two contact kinds; a mail folder is passed over.
            if (folder == nullptr || (folder->GetcSync() & SynchronisedFolderBit) == 0)
                continue;
            const int kind = folder->GetcItemType();
            if (kind != ContactKind && kind != AddressBookKind)
                continue;
            // A folder id that is already in the map is skipped, so a folder returned twice
            // appears once.
            const bool known = std::any_of(cFolderMap.begin(), cFolderMap.end(),
                                           [&](const auto& entry) { return entry.second == folder->GetcId(); });
            if (known)
                continue;
            // InsertString puts the entry exactly at index even in a sorted combo, which keeps
            // positions and map keys equal. The index grows only for accepted folders, leaving no
            // gaps.
            cFolders.InsertString(index, folder->GetcNom().c_str());
            cFolders.SetItemData(index, static_cast<DWORD_PTR>(index));
            cFolderMap[index] = folder->GetcId();
            ++index;
        }
    }
    cFolders.ShowWindow(SW_SHOW);
}

void CContactPicker::OnSelchangeFolder() {
    const auto found = cFolderMap.find(cFolders.GetCurSel());
    // Returning here leaves the rows already shown untouched.
    if (found == cFolderMap.end() || found->second.empty() || cStore == nullptr)
        return;
    ShowPleaseWait(788);
    // Input is blocked and redrawing is off while the rows are replaced; both are switched back on
    // below, so an early return added in between would leave the dialog dead.
    EnableWindow(FALSE);
    cList.SendMessage(WM_SETREDRAW, FALSE);
    {
        cList.DeleteAllItems();
        cRows = PickerRowsOf(*cStore, found->second);
        for (std::size_t row = 0; row < cRows.size(); ++row) {
            const int index = cList.InsertItem(static_cast<int>(row), cRows[row].name.c_str());
            cList.SetItemText(index, 1, cRows[row].address.c_str());
            cList.SetItemText(index, 2, cRows[row].addressType.c_str());
            cList.SetItemText(index, 3, cRows[row].id.c_str());
            cList.SetItemText(index, 4, cRows[row].kind.c_str());
            // The item data is the row's index in cRows and stays with the item when sorting moves
            // it. It must be set before SortList, because CompareRows receives these values and
            // not list positions.
            cList.SetItemData(index, row);
        }
        // A newly loaded folder starts sorted by name, ascending, whatever the user had chosen for
        // the previous one.
        cSortAscending = 1;
        SortList(0, true);
    }
    cList.SendMessage(WM_SETREDRAW, TRUE);
    EnableWindow(TRUE);
    HidePleaseWait();
}

namespace {

// Carries the sort settings through the single LPARAM that the list control hands to the callback.
struct SortOrder {
    const std::vector<PickerRow>* rows;
    int column;
    bool ascending;
};

// The numbers follow the columns inserted in OnInitDialog; column 0 falls to the default.
const std::u16string& Cell(const PickerRow& row, int column) {
    switch (column) {
    case 1:
        return row.address;
    case 2:
        return row.addressType;
    case 3:
        return row.id;
    case 4:
        return row.kind;
    default:
        return row.name;
    }
}

// Compares UTF-16 code units, so case counts: "Zoe" sorts before "alice" because Z is 0x5A and a
// is 0x61.
int CompareRows(LPARAM first, LPARAM second, LPARAM parameter) {
    const auto* order = reinterpret_cast<const SortOrder*>(parameter);
    const std::u16string& a = Cell((*order->rows)[static_cast<std::size_t>(first)], order->column);
    const std::u16string& b = Cell((*order->rows)[static_cast<std::size_t>(second)], order->column);
    const int compared = a.compare(b);
    return order->ascending ? compared : -compared;
}

} // namespace

void CContactPicker::SortList(int column, bool ascending) {
    // A local is enough, since SortItems finishes its comparisons before it returns.
    SortOrder order{&cRows, column, ascending};
    cList.SortItems(&CompareRows, reinterpret_cast<DWORD_PTR>(&order));
}

void CContactPicker::OnColumnClick(NMHDR* header, LRESULT* result) {
    // One flag serves all columns. Loading a folder sets it to 1, so the first header click
    // afterwards sorts descending, and the next one ascending, on whichever column is clicked.
    cSortAscending = cSortAscending == 0 ? 1 : 0;
    SortList(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem, cSortAscending != 0);
    *result = 0;
}

void CContactPicker::OnButtonAddTo() {
    // Picks up text typed by hand, which the UpdateData(FALSE) at the end of AddAddress would
    // otherwise overwrite.
    UpdateData(TRUE);
    AddAddress(cTo);
}

void CContactPicker::OnButtonAddCc() {
    UpdateData(TRUE);
    AddAddress(cCc);
}

void CContactPicker::OnButtonAddBcc() {
    UpdateData(TRUE);
    AddAddress(cBcc);
}

void CContactPicker::AddAddressOnce(std::u16string& text, const std::u16string& address) {
    std::size_t start = 0;
    // start may equal the size when the text is empty or ends in a separator; that last pass sees
    // an empty token and leaves the loop.
    while (start <= text.size()) {
        const std::size_t stop = text.find_first_of(u";, ", start);
        const std::size_t end = stop == std::u16string::npos ? text.size() : stop;
        if (text.compare(start, end - start, address) == 0 && end > start)
            return;
        if (stop == std::u16string::npos)
            break;
        start = stop + 1;
    }
    text += u" " + address + u";";
}

void CContactPicker::AddAddress(std::u16string& text) {
    // Bad addresses are only noted while the rows are processed, so the user gets one message
    // however many there were.
    bool invalid = false;
    const auto add = [&](const std::u16string& address) {
        if (CSMTPPOPTranslator::EmailValidator(address) != 0)
            invalid = true;
        else
            AddAddressOnce(text, address);
    };
    // Starting from -1 finds the first selected row, and each later search starts after the row
    // just handled.
    for (int row = cList.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = cList.GetNextItem(row, LVNI_SELECTED)) {
        const std::u16string kind = cList.GetItemText(row, 4);
        if (kind == u"CONTACT") {
            add(cList.GetItemText(row, 1));
        } else if (kind == u"DLIST" && cStore != nullptr) {
            tvnItem::CSuperItem list(tvnItem::kKindDistributionList);
            // Preset to not found, so the list counts as loaded only if the search itself reports
            // the found state.
            int state = NotFoundState;
            cStore->SearchItem(cList.GetItemText(row, 3), &list, &state, 1);
            const auto* found = dynamic_cast<const tvnItem::CDistributionList*>(list.GetItem());
            if (state != StoreFoundState || found == nullptr) {
                WarnUser(state, 0);
                // A list that cannot be loaded is reported and passed over; the remaining selected
                // rows are still added.
                continue;
            }
            // FindSMTPAddress is called on the SQLite store type. With another store the cast
            // gives null and the member's lowered address goes to validation unresolved.
            auto* store = dynamic_cast<tvnDB::CSQLLiteDB_v40*>(cStore);
            for (const tvnItem::CDestItem& member : found->GetcDestList()) {
                std::u16string address = member.GetcSMTPAdress();
                if (address.empty()) {
                    address = Lowered(member.GetcAdress());
                    std::u16string smtp;
                    if (store != nullptr && store->FindSMTPAddress(address, smtp) == 0)
                        address = smtp;
                }
                add(address);
            }
        }
    }
    if (invalid)
        ShowMessage(MessageText(InvalidAddressesText), u"", 0, 0, 0);
    UpdateData(FALSE);
}

void CContactPicker::OnOK() {
    // Brings in the last edits, because the getters read the members after the window has gone.
    UpdateData(TRUE);
    // Empty fields come back empty; the flag says whether any field holds addresses.
    cChanged = (!TrimmedText(cTo).empty() || !TrimmedText(cCc).empty() || !TrimmedText(cBcc).empty()) ? 1 : 0;
    EndDialog(IDOK);
}

void CContactPicker::OnSize(UINT, int width, int height) {
    // WM_SIZE can arrive while the dialog is being created, before the list control is attached.
    if (cList.GetSafeHwnd() == nullptr)
        return;
    for (int id : {PickerTo, PickerCc, PickerBcc, PickerList}) {
        CWnd* control = GetDlgItem(id);
        if (control == nullptr)
            continue;
        RECT rect{};
        WindowRectInParent(control->GetSafeHwnd(), rect);
        // The left and top edges stay and the right edge follows the window: at width 600 a field
        // starting at 100 ends at 580 and is 480 wide.
        rect.right = width - 20;
        if (id == PickerList)
            rect.bottom = height - 140;
        control->MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }
    // Read again after the loop, since the buttons are placed from the list's new edges. With the
    // list's right edge at 580, OK starts at 500 and Cancel at 415; both end 115 below the list,
    // which is 25 above the bottom of the window.
    RECT list{};
    WindowRectInParent(cList.GetSafeHwnd(), list);
    if (CWnd* ok = GetDlgItem(IDOK))
        ok->MoveWindow(list.right - 80, list.bottom + 90, 80, 25);
    if (CWnd* cancel = GetDlgItem(IDCANCEL))
        cancel->MoveWindow(list.right - 80 - 5 - 80, list.bottom + 90, 80, 25);
}

void CContactPicker::OnClose() { CDialogFather::OnClose(); }
