/*
 * Shows a contact for editing, saves or deletes it, and calls one of its numbers. Three emails
 * share one edit box and two addresses share one set of edits: cEmails and cAddresses hold them
 * all, while cEmailText and cShown hold the one on screen. Switching therefore stores the shown
 * one before the next is loaded, and saving or closing stores it too. SaveContact then writes the
 * fields into the item and adds the first email to the known recipients. cBusy and cCalling turn
 * away actions that arrive while a save, a delete or a call is running.
 */
#include "tessaro/ui/item_windows/display_contact.h"

#include "platform/ui/core/input_state.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/mfc/cwin_app.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/controller/store_transaction.h"
#include "tessaro/internet/partner_service_controller.h"
#include "tessaro/internet/skype_manager.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/ui/calendar/item_window_host.h"
#include "tessaro/ui/item_windows/display_phones.h"
#include "tessaro/ui/item_windows/item_window_choosers.h"

namespace {

// Gives null for a null item as well as for one that holds no contact, so callers need only one
// check.
tvnItem::CContactItem* ContactOf(tvnItem::CSuperItem* item) {
    return item ? dynamic_cast<tvnItem::CContactItem*>(item->GetItem()) : nullptr;
}

// For " ab " the first kept character is at 1 and the last at 2, so 2 - 1 + 1 = 2 characters are
// copied. Text of nothing but blanks returns early, so the second search always finds something.
std::u16string Trim(const std::u16string& text) {
    const auto first = text.find_first_not_of(u" \t\r\n");
    if (first == std::u16string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(u" \t\r\n") - first + 1);
}

constexpr int EmailEdit = 1039;
// Each pair is a control id and the number of the message whose text OnInitDialog puts on that
// control.
constexpr std::pair<int, int> Labels[] = {
    {1047, 1793}, {1046, 1026}, {1054, 4613}, {1090, 408}, {1089, 514}, {1088, 387}, {1079, 388}, {1081, 389},
};
constexpr std::pair<int, int> ColonLabels[] = {
    {1100, 405}, {1101, 512}, {1051, 518}, {1050, 393}, {1087, 401}, {1102, 513}, {1077, 391}, {1103, 409},
    {1104, 404}, {1068, 517}, {1071, 520}, {1070, 392}, {1073, 516}, {1075, 400},
};

} // namespace

// The three email buttons share one handler and the two address buttons another; each handler asks
// which button is checked. Edits can report a change also when the code sets their text, so the
// methods that only switch the view put cModified back afterwards.
BEGIN_MESSAGE_MAP(CDisplayContact, CDisplayItem)
    ON_BN_CLICKED(1047, &CDisplayContact::OnSave)
    ON_BN_CLICKED(1046, &CDisplayContact::OnDelete)
    ON_BN_CLICKED(1084, &CDisplayContact::OnEmailChoice)
    ON_BN_CLICKED(1085, &CDisplayContact::OnEmailChoice)
    ON_BN_CLICKED(1086, &CDisplayContact::OnEmailChoice)
    ON_BN_CLICKED(1079, &CDisplayContact::OnAddressChoice)
    ON_BN_CLICKED(1081, &CDisplayContact::OnAddressChoice)
    ON_BN_CLICKED(1294, &CDisplayContact::OnCategories)
    ON_BN_CLICKED(1054, &CDisplayContact::OnCall)
    ON_EN_CHANGE(1044, &CDisplayContact::OnChanged)
    ON_EN_CHANGE(1053, &CDisplayContact::OnChanged)
    ON_EN_CHANGE(1049, &CDisplayContact::OnChanged)
    ON_EN_CHANGE(1043, &CDisplayContact::OnChanged)
    ON_EN_CHANGE(1039, &CDisplayContact::OnChanged)
    ON_EN_CHANGE(1042, &CDisplayContact::OnChanged)
    ON_EN_CHANGE(1045, &CDisplayContact::OnChanged)
    ON_EN_CHANGE(1041, &CDisplayContact::OnChanged)
    ON_EN_CHANGE(1048, &CDisplayContact::OnChanged)
    ON_EN_CHANGE(1052, &CDisplayContact::OnChanged)
    ON_EN_CHANGE(1072, &CDisplayContact::OnChanged)
    ON_EN_CHANGE(1069, &CDisplayContact::OnChanged)
    ON_EN_CHANGE(1074, &CDisplayContact::OnChanged)
    ON_EN_CHANGE(1076, &CDisplayContact::OnChanged)
    ON_EN_CHANGE(1265, &CDisplayContact::OnChanged)
    ON_EN_CHANGE(1292, &CDisplayContact::OnChanged)
    ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CDisplayContact::CDisplayContact(const tvnItem::CSuperItem& item, CEventUserSync* userAction, int mailClientKind)
    : CDisplayItem(item, userAction, IDD), cMailClientKind(mailClientKind) {}

// Exchanges only the email and address on screen. cEmails and cAddresses are not touched here, so
// after UpdateData(TRUE) the shown values must still be stored in them.
void CDisplayContact::DoDataExchange(CDataExchange* exchange) {
    CDisplayItem::DoDataExchange(exchange);
    DDX_Control(exchange, 1047, cBtnSave);
    DDX_Control(exchange, 1046, cBtnDelete);
    DDX_Text(exchange, 1044, cFirstName);
    DDX_Text(exchange, 1053, cLastName);
    DDX_Text(exchange, 1049, cTitle);
    DDX_Text(exchange, 1043, cCompany);
    DDX_Text(exchange, EmailEdit, cEmailText);
    DDX_Text(exchange, 1042, cBusinessPhone);
    DDX_Text(exchange, 1045, cMobile);
    DDX_Text(exchange, 1041, cHomePhone);
    DDX_Text(exchange, 1048, cFax);
    DDX_Text(exchange, 1052, cShown.street);
    DDX_Text(exchange, 1072, cShown.zip);
    DDX_Text(exchange, 1069, cShown.city);
    DDX_Text(exchange, 1074, cShown.state);
    DDX_Text(exchange, 1076, cShown.country);
    DDX_Text(exchange, 1265, cNotes);
    DDX_Text(exchange, 1292, cCategory);
}

// The space is added only between two names, so a single name comes back without a stray blank.
std::u16string CDisplayContact::FullName() const {
    if (cFirstName.empty() || cLastName.empty())
        return cFirstName + cLastName;
    return cFirstName + u" " + cLastName;
}

BOOL CDisplayContact::OnInitDialog() {
    CDisplayItem::OnInitDialog();
    for (const auto& [id, message] : Labels)
        SetDlgItemText(id, MessageText(message));
    for (const auto& [id, message] : ColonLabels)
        SetDlgItemText(id, MessageText(message) + u" :");
    SetDlgItemText(1294, MessageText(390));
    SetIcon(static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(229), IMAGE_ICON, 32, 32, 0)), TRUE);
    // These two must agree with cEmailShown = 1 and cAddressShown = 0 below, which select the
    // first email and the office address.
    CheckDlgButton(1079, BST_CHECKED);
    CheckDlgButton(1084, BST_CHECKED);
    if (tvnItem::CContactItem* contact = ContactOf(cItem.get())) {
        contact->GetcFirstName(cFirstName);
        contact->GetcLastName(cLastName);
        contact->GetcTitle(cTitle);
        contact->GetcCompany(cCompany);
        contact->GetcEmail1(cEmails[0]);
        contact->GetcEmail2(cEmails[1]);
        contact->GetcEmail3(cEmails[2]);
        contact->GetcCellularPhone(cMobile);
        contact->GetcOfficeTelephone(cBusinessPhone);
        contact->GetcHomeTelephone(cHomePhone);
        contact->GetcFax(cFax);
        Address& business = cAddresses[0];
        contact->GetcOfficeStreet(business.street);
        contact->GetcOfficeZipcode(business.zip);
        contact->GetcOfficeCity(business.city);
        contact->GetcOfficeState(business.state);
        contact->GetcOfficeCountry(business.country);
        Address& home = cAddresses[1];
        contact->GetcHomeStreet(home.street);
        contact->GetcHomeZipcode(home.zip);
        contact->GetcHomeCity(home.city);
        contact->GetcHomeState(home.state);
        contact->GetcHomeCountry(home.country);
        cNotes = contact->GetcBody();
        contact->GetcCategory(cCategory);
        // SaveContact compares this with ItemEditable and writes nothing for any other value.
        cEditable = static_cast<int>(contact->GetcEditable());
    }
    cEmailShown = 1;
    cEmailText = cEmails[0];
    cAddressShown = 0;
    cShown = cAddresses[0];
    const std::u16string name = FullName();
    SetWindowText(cId.empty() || name.empty() ? MessageText(1072) : name + u" - " + MessageText(1072));
    // Hidden controls still take part in DoDataExchange, so notes and category keep their loaded
    // text through a save. Clearing the flag makes OnCategories return at once.
    if (cMailClientKind == 2) {
        for (int id : {1265, 1292, 1294})
            GetDlgItem(id)->ShowWindow(SW_HIDE);
        cCategoriesAvailable = 0;
    }
    UpdateData(FALSE);
    // Reset last, because filling the edits can send EN_CHANGE and would make an untouched contact
    // look changed.
    cModified = false;
    return TRUE;
}

// cEmailShown counts from 1, so slot 2 goes to cEmails[1]. It must still name the slot whose text
// is in the edit, so call this before ShowEmail changes it. Text beyond 255 characters is cut off.
void CDisplayContact::StoreShownEmail() {
    cEmailText = GetDlgItemText(EmailEdit).substr(0, 255);
    cEmails[static_cast<std::size_t>(cEmailShown - 1)] = cEmailText;
}

// UpdateData(TRUE) reads every bound field, not just the address, which lets ShowAddress write
// them all back without losing typed text. cAddressShown counts from 0: office, then home.
void CDisplayContact::StoreShownAddress() {
    UpdateData(TRUE);
    cAddresses[static_cast<std::size_t>(cAddressShown)] = cShown;
}

// Switching is not an edit, so cModified is restored. Only the email box is written, which leaves
// text typed in other fields alone.
void CDisplayContact::ShowEmail(int slot) {
    const bool modified = cModified;
    cEmailShown = slot;
    cEmailText = cEmails[static_cast<std::size_t>(slot - 1)];
    SetDlgItemText(EmailEdit, cEmailText);
    cModified = modified;
}

// UpdateData(FALSE) overwrites every bound control from the members. Call this only after
// StoreShownAddress, or typing not yet read is lost.
void CDisplayContact::ShowAddress(int which) {
    const bool modified = cModified;
    cAddressShown = which;
    cShown = cAddresses[static_cast<std::size_t>(which)];
    UpdateData(FALSE);
    cModified = modified;
}

// The new button is already checked when this runs, while cEmailShown still holds the old slot. So
// the old text is stored first and the buttons are read afterwards.
void CDisplayContact::OnEmailChoice() {
    StoreShownEmail();
    const int slot = IsDlgButtonChecked(1086) ? 3 : IsDlgButtonChecked(1085) ? 2 : 1;
    ShowEmail(slot);
}

void CDisplayContact::OnAddressChoice() {
    StoreShownAddress();
    ShowAddress(IsDlgButtonChecked(1081) ? 1 : 0);
}

// This also copies the shown email and address into their arrays, and SaveContact relies on that
// for the values it writes. The category is not counted, so a contact with nothing but a category
// is empty, whereas a single blank in a counted field makes it non-empty.
bool CDisplayContact::IsEmptyContact() {
    UpdateData(TRUE);
    StoreShownEmail();
    StoreShownAddress();
    const auto blank = [](const Address& a) {
        return a.street.empty() && a.zip.empty() && a.city.empty() && a.state.empty() && a.country.empty();
    };
    return cFirstName.empty() && cLastName.empty() && cTitle.empty() && cCompany.empty() && cEmails[0].empty() &&
           cEmails[1].empty() && cEmails[2].empty() && cBusinessPhone.empty() && cMobile.empty() &&
           cHomePhone.empty() && cFax.empty() && blank(cAddresses[0]) && blank(cAddresses[1]) && cNotes.empty();
}

// Returns 0 also when nothing is added: no store, a blank address, no folder, or a recipient
// already known. Another value can come only from the save at the end.
int CDisplayContact::AddKnownRecipient(tvnDB::CDB* store, const std::u16string& address,
                                       const std::u16string& displayName) {
    if (!store || Trim(address).empty())
        return 0;
    tvnDB::SuperItemList folders;
    store->GetItemList(folders, u"SEARCHFOLDER", 2, tvnItem::kKindFolder);
    const tvnItem::CSuperItem* target = nullptr;
    for (const tvnItem::CSuperItem& folder : folders) {
        DWORD editable = 0;
        folder.GetcEditable(editable);
        // The first read-only folder wins. target points into folders, so that list must stay
        // unchanged while it is used.
        if (editable == ItemReadOnly) {
            target = &folder;
            break;
        }
    }
    // The own store keeps no editable flags for folders (they read back as 4096):
    // there the recipients' folder is the one folder under the fixed parent.
    if (!target && !folders.empty())
        target = &folders.front();
    if (!target)
        return 0;
    tvnDB::SuperItemList known;
    store->GetItemList(known, target->GetId(), 2, tvnItem::kKindDest);
    for (const tvnItem::CSuperItem& entry : known) {
        const auto* recipient = dynamic_cast<const tvnItem::CDestItem*>(entry.GetItem());
        // The comparison is exact and covers both address fields; a different letter case counts
        // as a new recipient.
        if (recipient && (recipient->GetcAdress() == address || recipient->GetcSMTPAdress() == address))
            return 0;
    }
    tvnItem::CSuperItem wrapper(tvnItem::kKindDest);
    auto* recipient = dynamic_cast<tvnItem::CDestItem*>(wrapper.GetItem());
    recipient->SetcIdParent(target->GetId());
    recipient->SetcAdress(address);
    recipient->SetcSMTPAdress(address);
    recipient->SetcDisplayName(displayName);
    StoreTransaction transaction(store);
    return transaction.Finish(CEventUserSync::SaveItem(store, &wrapper, 0, ItemEditable));
}

// Returns 0 after a save and also when there is nothing to write: not editable, empty, or no
// contact. OnSave and QueryClose treat both alike and let the window close.
int CDisplayContact::SaveContact() {
    if (cBusy)
        return SaveUnderWay;
    UpdateData(TRUE);
    if (cEditable != static_cast<int>(ItemEditable) || IsEmptyContact())
        return 0;
    tvnItem::CContactItem* contact = ContactOf(cItem.get());
    if (!contact)
        return 0;
    cBusy = 1;
    contact->SetcFirstName(cFirstName);
    contact->SetcLastName(cLastName);
    contact->SetcCompany(cCompany);
    contact->SetcEmail1(cEmails[0]);
    contact->SetcEmail2(cEmails[1]);
    contact->SetcEmail3(cEmails[2]);
    contact->SetcCellularPhone(cMobile);
    contact->SetcOfficeTelephone(cBusinessPhone);
    contact->SetcHomeTelephone(cHomePhone);
    contact->SetcFax(cFax);
    contact->SetcTitle(cTitle);
    contact->SetcOfficeStreet(cAddresses[0].street);
    contact->SetcOfficeZipcode(cAddresses[0].zip);
    contact->SetcOfficeCity(cAddresses[0].city);
    contact->SetcOfficeState(cAddresses[0].state);
    contact->SetcOfficeCountry(cAddresses[0].country);
    contact->SetcHomeStreet(cAddresses[1].street);
    contact->SetcHomeZipcode(cAddresses[1].zip);
    contact->SetcHomeCity(cAddresses[1].city);
    contact->SetcHomeState(cAddresses[1].state);
    contact->SetcHomeCountry(cAddresses[1].country);
    contact->SetcBody(cNotes);
    contact->SetcHTMLBody(u"");
    contact->SetcCategory(cCategory);
    contact->SetcSubject(cFirstName + u" " + cLastName);
    const auto typeOf = [contact](int slot, std::u16string& type) {
        if (slot == 0)
            contact->GetcEmail1Type(type);
        else if (slot == 1)
            contact->GetcEmail2Type(type);
        else
            contact->GetcEmail3Type(type);
    };
    for (int slot = 0; slot < 3; ++slot) {
        std::u16string type;
        typeOf(slot, type);
        // Only an address without a type becomes SMTP; a type already set is kept, and an empty
        // slot gets none.
        if (!cEmails[static_cast<std::size_t>(slot)].empty() && type.empty()) {
            if (slot == 0)
                contact->SetcEmail1Type(u"SMTP");
            else if (slot == 1)
                contact->SetcEmail2Type(u"SMTP");
            else
                contact->SetcEmail3Type(u"SMTP");
        }
    }
    int result = StoreCopy();
    if (result == 0) {
        // The result is ignored: the contact itself is already stored, so a failure here does not
        // keep the window open.
        AddKnownRecipient(Store(), cEmails[0], cFirstName + u" " + cLastName + u"(" + cEmails[0] + u")");
        SetWindowText(cFirstName + u" " + cLastName);
    }
    cBusy = 0;
    return result;
}

// During a call OnCall is still on the stack and goes on using this object, so the window has to
// stay.
int CDisplayContact::QueryClose() {
    if (cCalling)
        return KeepWindowOpen;
    UpdateData(TRUE);
    StoreShownEmail();
    StoreShownAddress();
    if (cModified && !IsEmptyContact()) {
        // An answer other than Yes or OK drops the edits and goes on closing. A save that fails
        // keeps the window open.
        const int answer = ShowMessage(MessageText(519), u"", 4, 1, 0);
        if ((answer == IDYES || answer == IDOK) && SaveContact() != 0)
            return KeepWindowOpen;
    }
    return CDisplayItem::QueryClose();
}

void CDisplayContact::OnSave() {
    if (cCalling || SaveContact() != 0)
        return;
    cModified = false;
    CloseWithoutQuestion();
}

void CDisplayContact::OnDelete() {
    if (cBusy || cCalling)
        return;
    // Raised before DeleteItem so that a save or a second delete arriving while it runs is turned
    // away.
    cBusy = 1;
    DeleteItem();
}

void CDisplayContact::OnCategories() {
    if (!cCategoriesAvailable)
        return;
    UpdateData(TRUE);
    // The picker works on a copy, so a cancelled choice leaves cCategory alone. The fields were
    // read just before because UpdateData(FALSE) writes them all back.
    std::u16string text = Trim(cCategory);
    const auto& picker = GetItemWindowChoosers().categories;
    if (picker && picker(text, this)) {
        cCategory = Trim(text);
        cModified = true;
        UpdateData(FALSE);
    }
}

std::vector<std::pair<std::u16string, std::u16string>> CDisplayContact::CallCandidates() {
    UpdateData(TRUE);
    std::vector<std::pair<std::u16string, std::u16string>> candidates;
    const std::pair<int, std::u16string*> numbers[] = {
        {391, &cMobile}, {513, &cBusinessPhone}, {409, &cHomePhone}, {404, &cFax}};
    for (const auto& [label, number] : numbers) {
        if (!number->empty())
            candidates.emplace_back(MessageText(label), *number);
    }
    return candidates;
}

void CDisplayContact::OnCall() {
    const auto candidates = CallCandidates();
    std::u16string number;
    // A single number is called without asking. With several, the chooser fills number through the
    // pointer, and cancelling ends the method. With none, number stays empty and the message below
    // appears.
    if (candidates.size() == 1) {
        number = candidates.front().second;
    } else if (candidates.size() > 1) {
        CDisplayPhones chooser(candidates, &number, this);
        if (chooser.DoModal() != IDOK)
            return;
    }
    if (number.empty()) {
        ShowMessage(MessageText(4658), ProductDisplayName(), 0, 1, 0);
        return;
    }
    CSkypeManager* skype = nullptr;
    if (CServiceController* services = CServiceController::GetInstance())
        skype = services->GetSkypeService();
    // The loop below handles messages, so this method can be entered again during a call; cCalling
    // stops that second run.
    if (!skype || cCalling)
        return;
    cCalling = true;
    GetDlgItem(1054)->EnableWindow(FALSE);
    {
        CWaitCursor wait;
        skype->SkypeCall(number);
        // The windows keep answering while the service's worker places the call.
        while (skype->IsRunning()) {
            PumpMessages();
            // With no handles given, the wait ends on input or after 50 ms, so IsRunning is asked
            // again even when no message arrives.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
        // Leftover messages are handled while the button is still disabled and cCalling still set,
        // so a click made during the call does not start another.
        PumpMessages();
    }
    GetDlgItem(1054)->EnableWindow(TRUE);
    cCalling = false;
}

BOOL CDisplayContact::PreTranslateMessage(MSG* message) {
    if (message->message == WM_KEYDOWN) {
        const HWND focus = ::GetFocus();
        const int focusId = focus ? ::GetDlgCtrlID(focus) : 0;
        if (message->wParam == VK_ESCAPE) {
            CloseFromUser();
            return TRUE;
        }
        // Enter is passed on only from the street and notes edits and the call button; elsewhere
        // it is swallowed and cannot press a default button. Without focus the id is 0, so it is
        // swallowed too.
        if (message->wParam == VK_RETURN && focusId != 1052 && focusId != 1054 && focusId != 1265)
            return TRUE;
    }
    return CDisplayItem::PreTranslateMessage(message);
}

void CDisplayContact::OnShowWindow(BOOL show, UINT) {
    // The standard handling runs first, so the caret is placed in the first name after it is done.
    Default();
    SetCaretAtEnd(show, 1044);
}
