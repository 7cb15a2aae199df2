/*
 * Shows one mail in a dialog, to be read or composed; IsComposeMode decides which, and several
 * buttons change their meaning with it. OnInitDialog copies the mail into the cStr members, and
 * UpdateData(FALSE) puts them into the controls; UpdateItemFromControls goes the other way before
 * a save or a send. Attachments skip that path: they are added to and removed from the item copy
 * at once, and the list is rebuilt from it. cBusy keeps a save and a send from running inside one
 * another, cFilling marks writes made by the program itself, and QueryClose reads cBodyChanged and
 * cModified to decide whether to ask about saving.
 */
#include "tessaro/ui/item_windows/display_mail.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/controller/event_user_network.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/internet/smtp_pop_translator.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/toolbox/shell_helpers.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/calendar/item_window_host.h"
#include "tessaro/ui/framework/layout_utilities.h"
#include "tessaro/ui/item_windows/item_dates.h"
#include "tessaro/ui/item_windows/item_window_choosers.h"
#include "tessaro/ui/item_windows/mail_checks.h"
#include "tessaro/ui/item_windows/working_copy.h"

#include <ctime>
#include <filesystem>
#include <fstream>

namespace {

constexpr int BodyId = 1020;
constexpr int AttachmentListId = 1108;

// Null when there is no item, when it has no content or when the content is of another kind.
tvnItem::CMailItem* MailOf(tvnItem::CSuperItem* item) {
    return item ? dynamic_cast<tvnItem::CMailItem*>(item->GetItem()) : nullptr;
}

// Folds A to Z only, for the address lookups in the store: "AbÉ" becomes "abÉ".
std::u16string Lower(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

} // namespace

// Two buttons serve both modes: 1021 replies to all or deletes the draft, 1025 forwards or sends.
// The edit fields report twice: EN_UPDATE comes before the changed text is drawn, which lets
// OnFieldUpdate put back a read-only text, and EN_CHANGE comes after.
BEGIN_MESSAGE_MAP(CDisplayMail, CDisplayItem)
    ON_BN_CLICKED(1010, &CDisplayMail::OnButtonSave)
    ON_BN_CLICKED(1021, &CDisplayMail::OnButtonReplyAll)
    ON_BN_CLICKED(1025, &CDisplayMail::OnButtonForward)
    ON_BN_CLICKED(1013, &CDisplayMail::OnButtonDelete)
    ON_BN_CLICKED(1003, &CDisplayMail::OnPickRecipients)
    ON_BN_CLICKED(1004, &CDisplayMail::OnPickRecipients)
    ON_BN_CLICKED(1005, &CDisplayMail::OnPickRecipients)
    ON_BN_CLICKED(1001, &CDisplayMail::OnAddAttachment)
    ON_BN_CLICKED(1026, &CDisplayMail::OnHtmlButton)
    ON_COMMAND(32784, &CDisplayMail::RemoveItems)
    ON_CBN_SELCHANGE(1141, &CDisplayMail::OnPriorityChange)
    ON_EN_CHANGE(1022, &CDisplayMail::OnChanged)
    ON_EN_CHANGE(1016, &CDisplayMail::OnChanged)
    ON_EN_CHANGE(1018, &CDisplayMail::OnChanged)
    ON_EN_CHANGE(1019, &CDisplayMail::OnChanged)
    ON_EN_CHANGE(1023, &CDisplayMail::OnChanged)
    ON_EN_CHANGE(1020, &CDisplayMail::OnBodyChange)
    ON_EN_UPDATE(1020, &CDisplayMail::OnFieldUpdate)
    ON_EN_UPDATE(1019, &CDisplayMail::OnFieldUpdate)
    ON_EN_UPDATE(1018, &CDisplayMail::OnFieldUpdate)
    ON_EN_UPDATE(1023, &CDisplayMail::OnFieldUpdate)
    ON_EN_UPDATE(1016, &CDisplayMail::OnFieldUpdate)
    ON_EN_UPDATE(1022, &CDisplayMail::OnFieldUpdate)
    ON_NOTIFY(NM_DBLCLK, 1108, &CDisplayMail::OnListDoubleClick)
    ON_NOTIFY(NM_RCLICK, 1108, &CDisplayMail::OnListRightClick)
    ON_NOTIFY(LVN_KEYDOWN, 1108, &CDisplayMail::OnListKeyDown)
    ON_WM_SIZE()
    ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CDisplayMail::CDisplayMail(const tvnItem::CSuperItem& item, CEventUserSync* userAction, CEventUserNetwork* network)
    : CDisplayItem(item, userAction, IDD), cUserNetwork(network) {
    // Stays 0 for an item without content, where there is nothing to ask; OnInitDialog then sets
    // ItemEditable for it.
    DWORD editable = 0;
    if (item.GetItem())
        item.GetcEditable(editable);
    cEditable = static_cast<int>(editable);
}

// The DDX_Control lines attach the member controls, which are usable only after the first
// exchange. The DDX_Text lines run both ways, so UpdateData(TRUE) overwrites all these strings
// with what the fields hold.
void CDisplayMail::DoDataExchange(CDataExchange* exchange) {
    CDisplayItem::DoDataExchange(exchange);
    DDX_Control(exchange, 1010, cBtnSave);
    DDX_Control(exchange, 1013, cBtnDelete);
    DDX_Control(exchange, 1026, cBtnHtml);
    DDX_Control(exchange, 1025, cBtnForward);
    DDX_Control(exchange, 1021, cBtnReplyAll);
    DDX_Control(exchange, 1001, cBtnAttach);
    DDX_Control(exchange, 1003, cBtnTo);
    DDX_Control(exchange, 1004, cBtnCc);
    DDX_Control(exchange, 1005, cBtnBcc);
    DDX_Control(exchange, AttachmentListId, cListAttached);
    DDX_Control(exchange, 1141, cComboPriority);
    DDX_Text(exchange, BodyId, cStrBody);
    DDX_Text(exchange, 1023, cStrSubject);
    DDX_Text(exchange, 1022, cStrFrom);
    DDX_Text(exchange, 1016, cStrTo);
    DDX_Text(exchange, 1024, cStrImportance);
    DDX_Text(exchange, 1019, cStrBcc);
    DDX_Text(exchange, 1018, cStrCc);
}

// Appends to the three recipient strings, so the caller clears them first and makes sure the item
// holds a mail. It sets invalid when a recipient is left out but never resets it.
void CDisplayMail::FillRecipients(bool& invalid) {
    tvnItem::CMailItem* mail = MailOf(cItem.get());
    tvnDB::CDB* store = Store();
    for (const tvnItem::CDestItem& recipient : mail->GetcTo()) {
        std::u16string shown = recipient.GetcAdress();
        // An "EX" address is an internal Exchange name, not one a reader can use. The recipient's
        // own SMTP address comes first, then the store's lookup; if neither helps, the internal
        // name stays.
        if (recipient.GetcAdressType() == u"EX") {
            if (!recipient.GetcSMTPAdress().empty()) {
                shown = recipient.GetcSMTPAdress();
            } else if (store) {
                std::u16string lookup = Lower(shown);
                if (store->FindSMTPAddress(lookup) == 0)
                    shown = lookup;
            }
        }
        TraceWrite(0x14, u"CDisplayMail recipient <%s>", shown);
        // Read only, the field is for the eyes: the name the sender gave goes with the address.
        const std::u16string& name = recipient.GetcDisplayName();
        // Name "Ann" with address X shows as "Ann <X>"; without an address the name stands alone.
        if (!IsComposeMode() && !name.empty() && name != shown)
            shown = shown.empty() ? name : name + u" <" + shown + u">";
        // When composing, the text must be an address that can be mailed. An empty one falls back
        // on the SMTP address, then on the display name; EmailValidator answers 0 for a valid
        // address. A text that fails is looked up in the store, and if that gives no valid address
        // either, the recipient is skipped and the user told once the dialog is filled.
        if (IsComposeMode()) {
            if (shown.empty())
                shown = recipient.GetcSMTPAdress();
            if (shown.empty())
                shown = recipient.GetcDisplayName();
            if (CSMTPPOPTranslator::EmailValidator(shown) != 0) {
                std::u16string lookup = Lower(shown);
                if (store && store->FindSMTPAddress(lookup) == 0 && CSMTPPOPTranslator::EmailValidator(lookup) == 0) {
                    shown = lookup;
                } else {
                    invalid = true;
                    continue;
                }
            }
        }
        // The flag picks the field: 1 To, 2 Cc, 3 Bcc, the same numbers UpdateItemFromControls
        // passes to AnalyseTo. Other flags are not shown. Each entry ends with "; ", so two of
        // them read "a; b; ".
        switch (recipient.GetcFlag()) {
        case 1: cStrTo += shown + u"; "; break;
        case 2: cStrCc += shown + u"; "; break;
        case 3: cStrBcc += shown + u"; "; break;
        default: break;
        }
    }
}

BOOL CDisplayMail::OnInitDialog() {
    CDisplayItem::OnInitDialog();
    // Set before any control is written, because filling a field raises EN_UPDATE and
    // OnFieldUpdate would answer it by writing the fields again.
    cFilling = true;
    // French unit names, needed before BuildAttachmentList formats the sizes.
    if (GetLocalization().GetLanguage() == 2) {
        cUnitMB = u"Mo";
        cUnitKB = u"Ko";
        cUnitByte = u"octet";
    }
    cStrBody.clear();
    cStrSubject.clear();
    cStrFrom.clear();
    cStrTo.clear();
    cStrCc.clear();
    cStrBcc.clear();
    bool invalid = false;
    tvnItem::CMailItem* mail = MailOf(cItem.get());
    // Without a mail there is nothing to show, and the window opens as an editable one with empty
    // fields.
    if (!mail) {
        cEditable = static_cast<int>(ItemEditable);
    } else {
        // A sender address that does not validate is replaced only if the store knows an SMTP
        // address for it; otherwise it is shown as it came.
        std::u16string fromAddress = mail->GetcFromAdress();
        if (CSMTPPOPTranslator::EmailValidator(fromAddress) != 0 && Store()) {
            std::u16string lookup = Lower(fromAddress);
            if (Store()->FindSMTPAddress(lookup) == 0)
                fromAddress = lookup;
        }
        cAttachedCount = mail->GetcHasAttached();
        cImportance = mail->GetcImportance();
        cEditable = static_cast<int>(mail->GetcEditable());
        FillRecipients(invalid);
        // Name "Ann" and address X give "Ann  (X)"; an empty name, or one equal to the address,
        // gives X alone.
        cStrFrom = mail->GetcFrom();
        // Without a name of its own the sender is its address, not blanks before it.
        if (cStrFrom.empty() || cStrFrom == fromAddress)
            cStrFrom = fromAddress;
        else if (!fromAddress.empty())
            cStrFrom += u"  (" + fromAddress + u")";
        cStrSubject = mail->GetcSubject();
        cStrBody = WithCarriageReturns(mail->GetcBody());
        // Mail received from a folder may carry only the date it arrived.
        const std::int64_t sent = mail->GetcDateSend().Get();
        cStrDate = LocalDateText(sent > 0 && sent != -1 ? sent : mail->GetcDateReciep().Get(), false);
        cListAttached.SetExtendedStyle(0x20);
        cListAttached.InsertColumn(0, MessageText(624).c_str(), 0x1000, 350);
        // Zero width hides this column. It carries the attachment id, which RemoveItems and
        // OpenSelectedAttachment read back to find the attachment behind a row.
        cListAttached.InsertColumn(1, u"Data", LVCFMT_LEFT, 0);
        BuildAttachmentList();
        if (cAttachedCount == 0)
            cListAttached.ShowWindow(SW_HIDE);
    }
    // Must precede SetCurSel: when composing it empties and refills the priority combo, which
    // would lose a selection made earlier.
    SetupButtons();
    if (cImportance >= 0 && cImportance < 3)
        cComboPriority.SetCurSel(cImportance);
    // Builds cStrImportance, so it has to run before UpdateData(FALSE) sends the strings to the
    // controls.
    SetControlTexts();
    UpdateData(FALSE);
    if (IsComposeMode()) {
        GetDlgItem(1001)->ShowWindow(SW_SHOW);
        cListAttached.ShowWindow(SW_SHOW);
    } else if (cAttachedCount != 0) {
        cListAttached.ShowWindow(SW_SHOW);
    } else {
        // The body takes the room of the attachment list.
        RECT importance{};
        RECT body{};
        ::GetWindowRect(GetDlgItem(1024)->m_hWnd, &importance);
        ::GetWindowRect(GetDlgItem(BodyId)->m_hWnd, &body);
        // With the importance line ending at 150 and the body reaching from 260 to 600, the body
        // now starts at 155 and is 445 high. These are screen coordinates; MoveWindow wants them
        // relative to the dialog, hence the conversion.
        POINT topLeft{body.left, importance.bottom + 5};
        POINT bottomRight{body.right, body.bottom};
        ScreenToClient(&topLeft);
        ScreenToClient(&bottomRight);
        GetDlgItem(BodyId)->MoveWindow(topLeft.x, topLeft.y, bottomRight.x - topLeft.x, bottomRight.y - topLeft.y);
    }
    // Widths follow the captions, so this comes after SetControlTexts.
    LayoutButtons();
    SetWindowText(cId.empty() || cStrSubject.empty() ? MessageText(1092) : cStrSubject + u" - " + MessageText(1092));
    // Cleared only now, since filling the fields raises the same change notifications as typing.
    // Cleared earlier, an untouched draft could ask to be saved on closing.
    cModified = false;
    cBodyChanged = false;
    cFilling = false;
    if (invalid)
        ShowMessage(MessageText(1617), u"", 0, 1, 0);
    RemoveDlgItemSkin(BodyId);
    RemoveDlgItemSkin(AttachmentListId);
    return TRUE;
}

// In compose mode the separate delete button is hidden, because the reply-to-all button takes over
// its task.
void CDisplayMail::SetupButtons() {
    const bool compose = IsComposeMode();
    cBtnSave.SetupIconButton(compose ? 251 : 242, 0, 48, 32, TRUE, TRUE);
    cBtnReplyAll.SetupIconButton(compose ? 250 : 242, 0, 48, 32, TRUE, TRUE);
    cBtnForward.SetupIconButton(228, 0, 48, 32, TRUE, TRUE);
    cBtnForward.ShowWindow(SW_SHOW);
    if (compose) {
        cBtnDelete.ShowWindow(SW_HIDE);
        for (int id : {1062, 1022, 1024})
            GetDlgItem(id)->ShowWindow(SW_HIDE);
        cComboPriority.ShowWindow(SW_HIDE);
        // Emptied first so that the rows are exactly 0, 1 and 2. The row number is the importance
        // itself: OnInitDialog selects by it and UpdateItemFromControls stores it.
        cComboPriority.ResetContent();
        cComboPriority.InsertString(0, MessageText(628).c_str());
        cComboPriority.InsertString(1, MessageText(630).c_str());
        cComboPriority.InsertString(2, MessageText(626).c_str());
        cComboPriority.ShowWindow(SW_SHOW);
        GetDlgItem(1165)->ShowWindow(SW_SHOW);
    } else {
        cBtnDelete.SetupIconButton(240, 0, 48, 32, TRUE, TRUE);
        tvnItem::CMailItem* mail = MailOf(cItem.get());
        // The HTML view is offered only when the mail brought an HTML body.
        if (mail && !mail->GetcHTMLBody().empty()) {
            cBtnHtml.SetupIconButton(319, 0, 48, 32, TRUE, TRUE);
            cBtnHtml.ShowWindow(SW_SHOW);
        }
        for (int id : {1062, 1022, 1024})
            GetDlgItem(id)->ShowWindow(SW_SHOW);
    }
    for (CButtonTolvane* button : {&cBtnTo, &cBtnCc, &cBtnBcc})
        button->SetupIconButton(273, 0, 16, 16, TRUE, TRUE);
    cBtnAttach.SetupIconButton(268, 0, 24, 24, TRUE, TRUE);
}

void CDisplayMail::SetControlTexts() {
    const bool compose = IsComposeMode();
    SetDlgItemText(1010, MessageText(compose ? 1793 : 1032));
    SetDlgItemText(1021, MessageText(compose ? 1026 : 1033));
    SetDlgItemText(1025, MessageText(compose ? 816 : 1028));
    if (!compose)
        SetDlgItemText(1026, MessageText(288));
    SetDlgItemText(1013, MessageText(1026));
    SetDlgItemText(1062, MessageText(624) + u" :");
    SetDlgItemText(1168, MessageText(565) + u" :");
    SetDlgItemText(1003, MessageText(633) + u" :");
    SetDlgItemText(1004, MessageText(617) + u" :");
    SetDlgItemText(1005, MessageText(616) + u" :");
    SetDlgItemText(1165, MessageText(833) + u" :");
    SetDlgItemText(1001, MessageText(306));
    // Indexed by importance: 2 gives text 625 followed by the date. Outside 0 to 2 the line is
    // left as it was, and the date with it.
    const int lines[3] = {627, 629, 625};
    if (cImportance >= 0 && cImportance < 3)
        cStrImportance = MessageText(lines[cImportance]) + cStrDate;
}

// Lines the buttons up from the place of the first, each as wide as its caption needs, with 5
// pixels between. From x 10 with widths 80 and 60, they start at 12, 97 and 162. A hidden button
// still takes up its room.
void CDisplayMail::LayoutButtons() {
    CWnd* first = GetDlgItem(1010);
    RECT place{};
    first->GetWindowRect(&place);
    POINT corner{place.left, place.top};
    ScreenToClient(&corner);
    const int height = place.bottom - place.top;
    int x = corner.x + 2;
    for (int id : {1010, 1021, 1025, 1013, 1026}) {
        CWnd* button = GetDlgItem(id);
        if (!button)
            continue;
        const int width = EstimateTextWidth(button->GetWindowText());
        button->MoveWindow(x, corner.y, width, height);
        x += width + 5;
    }
}

// Rebuilds the list from the item copy, so it is called again after each change to the
// attachments.
void CDisplayMail::BuildAttachmentList() {
    TraceWrite(0x14, u"CDisplayMail::Build_Liste_Attached IN");
    cListAttached.DeleteAllItems();
    tvnItem::CMailItem* mail = MailOf(cItem.get());
    if (!mail)
        return;
    std::vector<tvnItem::CAttachedItem> attachments;
    mail->GetcAttachedFiles(attachments);
    for (const tvnItem::CAttachedItem& attachment : attachments) {
        const std::u16string shown =
            attachment.GetcDisplayName().empty() ? attachment.GetcName() : attachment.GetcDisplayName();
        const std::u16string label =
            shown + u" ( " + FormatSize(attachment.GetcSize(), cUnitByte, cUnitKB, cUnitMB) + u" )";
        // Each row goes in at the top, which keeps row 0 valid for the id set next and shows A, B,
        // C as C, B, A.
        cListAttached.InsertItem(0, label.c_str());
        cListAttached.SetItemText(0, 1, attachment.GetcId().c_str());
    }
    TraceWrite(0x14, u"CDisplayMail::Build_Liste_Attached OUT");
}

// Brings the item copy up to date with the fields; SaveMail and OnSend rely on it before storing.
void CDisplayMail::UpdateItemFromControls() {
    UpdateData(TRUE);
    tvnItem::CMailItem* mail = MailOf(cItem.get());
    if (!mail)
        return;
    // An importance the combo does not list stays what it was.
    if (const int importance = cComboPriority.GetCurSel(); importance >= 0)
        mail->SetcImportance(importance);
    mail->SetcBody(cStrBody);
    // The edited text exists only as plain text, so an HTML body kept from before would contradict
    // it.
    mail->SetcHTMLBody(u"");
    mail->SetcSubject(cStrSubject);
    if (cUserNetwork) {
        // The three calls add to one vector, with 1, 2 and 3 marking To, Cc and Bcc, and SetcTo
        // replaces the list once all are in. Without cUserNetwork the mail keeps the recipients it
        // had.
        std::vector<tvnItem::CDestItem> old = mail->GetcTo();
        std::vector<tvnItem::CDestItem> recipients;
        cUserNetwork->AnalyseTo(old, cStrTo, recipients, cStrTo, 1);
        cUserNetwork->AnalyseTo(old, cStrCc, recipients, cStrCc, 2);
        cUserNetwork->AnalyseTo(old, cStrBcc, recipients, cStrBcc, 3);
        mail->SetcTo(recipients);
    }
    std::vector<tvnItem::CAttachedItem> attachments;
    mail->GetcAttachedFiles(attachments);
    if (tvnDB::CDB* store = Store()) {
        // An attachment may be listed without its data. It is fetched from the store by id, so
        // that the mail is saved and sent with its content; one that is not found stays as it is.
        for (tvnItem::CAttachedItem& attachment : attachments) {
            if (!attachment.GetcData().empty())
                continue;
            tvnItem::CSuperItem stored(tvnItem::kKindAttachment);
            int found = 0;
            if (store->SearchItem(attachment.GetcId(), &stored, &found, 1) == 0 && found == tvnDB::kSearchFound) {
                if (auto* data = dynamic_cast<tvnItem::CAttachedItem*>(stored.GetItem()))
                    attachment = *data;
            }
        }
    }
    // The loop worked on a separate vector, so the loaded data reaches the mail only through this
    // call.
    mail->SetcAttachedFiles(attachments);
    // Shows the recipient strings as AnalyseTo left them.
    UpdateData(FALSE);
}

// Gives 0 when saved, and also when the mail is only being read, as there is nothing to save.
// Otherwise the failure's code or SaveUnderWay comes back, and both make OnButtonSave and
// QueryClose keep the window open.
int CDisplayMail::SaveMail() {
    if (cBusy)
        return SaveUnderWay;
    if (!IsComposeMode())
        return 0;
    // Held until after the message below: the window still takes clicks while the box is shown,
    // and a second save must then be turned away.
    cBusy = 1;
    UpdateItemFromControls();
    // Cleared ahead of the save and set again if it fails, so that closing asks once more.
    cBodyChanged = false;
    const int result = StoreCopy();
    cStrId = cId;
    if (result == 0)
        ShowMessage(MessageText(631), u"", 0, 1, 0);
    else
        cBodyChanged = true;
    SetWindowText(cStrSubject);
    cBusy = 0;
    return result;
}

// Collects the fields, checks recipients and attachment size, stores, hands the mail to the host
// and closes, in that order. A step that fails leaves the window open with false as the answer.
bool CDisplayMail::OnSend() {
    if (cBusy)
        return false;
    cBusy = 1;
    UpdateItemFromControls();
    tvnItem::CMailItem* mail = MailOf(cItem.get());
    bool handed = false;
    if (!mail || mail->GetcTo().empty()) {
        WarnUser(CodeNoRecipient, 0);
    } else {
        const AskUser ask = [](const std::u16string& text) { return ShowMessage(text, u"", 4, 1, 0); };
        // CodeEmptyAddress gets the same warning as a mail without recipients. Any other code but
        // 0 ends the send with no further message from here.
        const int recipients = CheckRecipients(*mail, ask);
        if (recipients == CodeEmptyAddress) {
            WarnUser(CodeNoRecipient, 0);
        } else if (recipients == 0 && CheckAttachmentSize(*mail, ask) == 0) {
            // Stored before it is handed over, so a mail that could not be saved is not sent
            // either.
            const int stored = StoreCopy();
            if (stored == 0) {
                cBodyChanged = false;
                // Keeps the user from editing or clicking while the host works on the mail.
                EnableWindow(FALSE);
                if (IItemWindowHost* host = GetItemWindowHost())
                    host->SendMail(*cItem);
                EnableWindow(TRUE);
                handed = true;
            }
        }
    }
    // Must come before FinishClosing: a busy window refuses to close.
    cBusy = 0;
    if (handed)
        FinishClosing();
    return handed;
}

// Prepares a new mail from the stored one by its id and lets the host open it. This window closes
// afterwards even when the preparation failed and the user was warned.
void CDisplayMail::Reply(int mode) {
    tvnItem::CSuperItem prepared(tvnItem::kKindMail);
    const int result = cUserNetwork ? cUserNetwork->Reply(cId, &prepared, mode) : CodeMissingArgument;
    if (result != 0)
        WarnUser(result, 0);
    else if (IItemWindowHost* host = GetItemWindowHost())
        host->OpenMail(prepared);
    FinishClosing();
}

// Goes through the closing question, unlike the save button, which ends the window without one.
void CDisplayMail::FinishClosing() {
    CloseFromUser();
}

void CDisplayMail::OnButtonSave() {
    if (!IsComposeMode()) {
        Reply(ReplyToSender);
        return;
    }
    // A save that failed or was already under way is not 0, and the window stays.
    if (SaveMail() == 0)
        CloseWithoutQuestion();
}

void CDisplayMail::OnButtonReplyAll() {
    if (IsComposeMode())
        DeleteItem();
    else
        Reply(ReplyToAll);
}

void CDisplayMail::OnButtonForward() {
    if (IsComposeMode())
        OnSend();
    else
        Reply(Forward);
}

void CDisplayMail::OnButtonDelete() {
    if (cBusy)
        return;
    cBusy = 1;
    DeleteItem();
}

void CDisplayMail::OnPickRecipients() {
    if (!IsComposeMode())
        return;
    // Reads the fields first, so the picker starts from what was typed. The controls are written
    // again only if it was accepted.
    UpdateData(TRUE);
    const auto& picker = GetItemWindowChoosers().recipients;
    bool changed = false;
    if (picker && picker(cStrTo, cStrCc, cStrBcc, changed, this)) {
        cModified = changed;
        UpdateData(FALSE);
    }
}

void CDisplayMail::OnFieldUpdate() {
    // Writing the text back raises EN_UPDATE again; cFilling stops that second round, which would
    // otherwise call itself without end.
    if (!IsComposeMode() && !cFilling) {
        // A read-only mail: what was typed is put back at once.
        cFilling = true;
        UpdateData(FALSE);
        cFilling = false;
    }
}

void CDisplayMail::RemoveItems() {
    TraceWrite(0x14, u"CDisplayMail::RemoveItems() IN");
    if (cListAttached.GetSelectedCount() == 0) {
        ShowMessage(MessageText(562), u"", 0, 1, 0);
        return;
    }
    tvnItem::CMailItem* mail = MailOf(cItem.get());
    std::vector<tvnItem::CAttachedItem> attachments;
    // This is a separate vector, so removing from cItem does not disturb the inner loop. The rows
    // stay put too until the list is rebuilt at the end, which lets GetNextItem go on from the
    // last row.
    mail->GetcAttachedFiles(attachments);
    for (int row = cListAttached.GetNextItem(-1, LVNI_SELECTED); row >= 0;
         row = cListAttached.GetNextItem(row, LVNI_SELECTED)) {
        const std::u16string id = cListAttached.GetItemText(row, 1);
        if (id.empty() || !cUserNetwork)
            continue;
        for (const tvnItem::CAttachedItem& attachment : attachments) {
            if (attachment.GetcId() == id) {
                // The row knows the id, but RemoveAttachment takes the name, hence the search
                // through the attachments.
                cUserNetwork->RemoveAttachment(attachment.GetcName(), cItem.get());
                cModified = IsComposeMode();
                TraceWrite(0x14, u"CDisplayMail::OnRemoveItem() : %s", id);
                break;
            }
        }
    }
    BuildAttachmentList();
}

void CDisplayMail::AddAttachments(const std::vector<std::u16string>& chosen) {
    if (chosen.empty() || !cUserNetwork)
        return;
    std::vector<std::pair<std::u16string, std::u16string>> files; // full path, name
    // One entry is a full path. With more, the first is the folder and the rest are names in it:
    // "/d", "a", "b" gives "/d/a" and "/d/b".
    if (chosen.size() == 1) {
        const std::filesystem::path path(platform::Utf16ToUtf8(chosen[0]));
        files.emplace_back(chosen[0], platform::Utf8ToUtf16(path.filename().string()));
    } else {
        for (std::size_t i = 1; i < chosen.size(); ++i)
            files.emplace_back(chosen[0] + u"/" + chosen[i], chosen[i]);
    }
    std::uint64_t freeBytes = 0;
    IItemWindowHost* host = GetItemWindowHost();
    std::error_code made;
    // The folder is created before its free space is asked for. A failure here is not reported on
    // its own.
    if (host && !host->ProfileTempFolder().empty())
        std::filesystem::create_directories(platform::ToLinuxPath(host->ProfileTempFolder()), made);
    // Without a host or an answer the free space counts as 0, and the test below then refuses any
    // choice.
    if (!host || GetDiskFreeBytes(host->ProfileTempFolder(), &freeBytes) != 0)
        freeBytes = 0;
    std::uint64_t total = 0;
    for (const auto& [path, name] : files) {
        std::error_code error;
        const auto size = std::filesystem::file_size(platform::Utf16ToUtf8(path), error);
        // A file whose size cannot be read adds nothing to the total.
        total += error ? 0 : size;
    }
    // Checked for all files together before the first is added, so a refusal adds none. An exact
    // fit is refused as well: 100 bytes do not go into 100 free.
    if (total >= freeBytes) {
        ShowMessage(MessageText(2), u"", 0, 1, 0);
        return;
    }
    for (const auto& [path, name] : files)
        cUserNetwork->AddAttachment(path, cItem.get());
    cModified = true;
    BuildAttachmentList();
}

void CDisplayMail::OnAddAttachment() {
    if (!IsComposeMode())
        return;
    const auto& chooser = GetItemWindowChoosers().openFiles;
    std::vector<std::u16string> chosen;
    if (chooser && chooser(MessageText(582), chosen, this) == 0 && !chosen.empty())
        AddAttachments(chosen);
}

// Writes the first selected attachment to a working file and opens it. The path comes back, or an
// empty string when nothing is selected or a step failed.
std::u16string CDisplayMail::OpenSelectedAttachment() {
    const int row = cListAttached.GetNextItem(-1, LVNI_SELECTED);
    IItemWindowHost* host = GetItemWindowHost();
    tvnItem::CMailItem* mail = MailOf(cItem.get());
    if (row < 0 || !host || !mail)
        return {};
    const std::u16string id = cListAttached.GetItemText(row, 1);
    std::vector<tvnItem::CAttachedItem> attachments;
    mail->GetcAttachedFiles(attachments);
    for (tvnItem::CAttachedItem attachment : attachments) {
        if (attachment.GetcId() != id)
            continue;
        // The loop variable is a copy, so data loaded from the store here serves this file only
        // and does not reach the mail.
        if (attachment.GetcData().empty() && Store()) {
            tvnItem::CSuperItem stored(tvnItem::kKindAttachment);
            int found = 0;
            if (Store()->SearchItem(id, &stored, &found, 1) != 0 || found != tvnDB::kSearchFound) {
                ShowMessage(MessageText(304), u"", 0, 1, 0);
                return {};
            }
            attachment = *dynamic_cast<tvnItem::CAttachedItem*>(stored.GetItem());
        }
        const std::filesystem::path path =
            FreeWorkingCopyPath(platform::ToLinuxPath(host->ProfileTempFolder()), attachment.GetcName());
        if (path.empty())
            return {};
        // Sized from the coded data: the size field may lie.
        const std::vector<unsigned char> bytes = attachment.DecodedData();
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closed before the test, because an error such as a full disk may show only when the
        // buffer is flushed. A partly written file is then removed.
        out.close();
        if (!out) {
            std::filesystem::remove(path, error);
            ShowMessage(MessageText(808), u"", 0, 1, 0);
            return {};
        }
        // The store keeps the data enciphered: this plain copy does not outlive the program.
        RemoveAtExit(path);
        OpenWorkingFile(path);
        return platform::Utf8ToUtf16(path.string());
    }
    return {};
}

std::u16string CDisplayMail::OnHtmlView() {
    tvnItem::CMailItem* mail = MailOf(cItem.get());
    IItemWindowHost* host = GetItemWindowHost();
    if (IsComposeMode() || !mail || !host)
        return {};
    const std::filesystem::path path = WriteHtmlViewFile(platform::ToLinuxPath(host->ProfileTempFolder()),
                                                         mail->GetcHTMLBody(),
                                                         static_cast<std::uint32_t>(std::time(nullptr)));
    // A mail without HTML body ends quietly; the message is for a body that could not be written.
    if (path.empty()) {
        if (!mail->GetcHTMLBody().empty())
            ShowMessage(MessageText(808), u"", 0, 1, 0);
        return {};
    }
    OpenWorkingFile(path);
    return platform::Utf8ToUtf16(path.string());
}

void CDisplayMail::OnListDoubleClick(NMHDR*, LRESULT* result) {
    OpenSelectedAttachment();
    *result = 0;
}

void CDisplayMail::OnListRightClick(NMHDR*, LRESULT* result) {
    *result = 0;
    if (!IsComposeMode())
        return;
    // The choice arrives as a WM_COMMAND to this window. The menu belongs to no window, so it has
    // to be destroyed here.
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, CommandRemoveAttachment, MessageText(1026).c_str());
    POINT pointer{};
    GetCursorPos(&pointer);
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_LEFTBUTTON, pointer.x, pointer.y, 0, m_hWnd, nullptr);
    DestroyMenu(menu);
}

void CDisplayMail::OnListKeyDown(NMHDR* header, LRESULT* result) {
    if (reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey == VK_DELETE)
        RemoveItems();
    *result = 0;
}

// Asks only for a changed draft. Yes or OK saves, and a save that does not succeed keeps the
// window; any other answer drops the changes and leaves the decision to the base class.
int CDisplayMail::QueryClose() {
    if ((cBodyChanged || cModified) && IsComposeMode()) {
        const int answer = ShowMessage(MessageText(519), u"", 4, 1, 0);
        if ((answer == IDYES || answer == IDOK) && SaveMail() != 0)
            return KeepWindowOpen;
    }
    return CDisplayItem::QueryClose();
}

BOOL CDisplayMail::PreTranslateMessage(MSG* message) {
    if (message->message == WM_KEYDOWN && (message->wParam == VK_RETURN || message->wParam == VK_ESCAPE)) {
        const HWND focus = ::GetFocus();
        const int id = focus ? ::GetDlgCtrlID(focus) : 0;
        // On these buttons and in the body, Enter and Escape go on to the base class. Elsewhere
        // Escape closes the window and Enter moves to the next control.
        if (id != 1010 && id != 1013 && id != BodyId && id != 1021 && id != 1025 && id != 1026) {
            if (message->wParam == VK_ESCAPE)
                CloseFromUser();
            else
                SendMessage(WM_NEXTDLGCTL, 0, 0);
            // The message is used up. After CloseFromUser the window may be gone, so no member is
            // touched from here on.
            return TRUE;
        }
    }
    return CDisplayItem::PreTranslateMessage(message);
}

void CDisplayMail::OnSize(UINT, int, int) {
    Default();
    // A size message can arrive before the controls exist.
    if (!GetDlgItem(BodyId))
        return;
    for (int id : {AttachmentListId, BodyId, 1023, 1022, 1016, 1018, 1019})
        AnchorDlgItemRight(this, id, 20, true);
    AnchorDlgItemBottom(this, BodyId, 30, true);
    AnchorDlgItemRight(this, 1029, 10, true);
    AnchorDlgItemBottom(this, 1029, 25, true);
}

void CDisplayMail::OnShowWindow(BOOL show, UINT) {
    Default();
    SetCaretAtEnd(show, 1022);
}
