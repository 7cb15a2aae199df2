/*
 * Edits a task: texts, dates, status, importance and percentage. OnInitDialog loads the item copy
 * into members and controls and remembers the original status and progress. SaveTask checks the
 * percentage, brings status and percentage into line with each other, fills the item and stores
 * it. Dates arrive through SetTaskDate, which keeps start and due in order. The Save button and
 * the closing question both go through SaveTask, and a result other than 0 keeps the window open.
 */
#include "tessaro/ui/item_windows/display_task.h"

#include "platform/text/format.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/items/task_item.h"
#include "tessaro/ui/calendar/item_window_host.h"
#include "tessaro/ui/item_windows/item_dates.h"

#include <cmath>

namespace {

// The position is the stored status value and also the combo index, so the order must not change.
// The importance table works the same way.
constexpr int StatusMessages[5] = {840, 839, 838, 841, 837};
constexpr int ImportanceMessages[3] = {628, 630, 626};
constexpr int PercentId = 1099;

tvnItem::CTaskItem* TaskOf(tvnItem::CSuperItem* item) {
    return item ? dynamic_cast<tvnItem::CTaskItem*>(item->GetItem()) : nullptr;
}

} // namespace

BEGIN_MESSAGE_MAP(DisplayTask, CDisplayItem)
    ON_BN_CLICKED(1009, &DisplayTask::OnButtonSave)
    ON_BN_CLICKED(1010, &DisplayTask::OnButtonDelete)
    ON_BN_CLICKED(1054, &DisplayTask::OnButtonClose)
    ON_EN_CHANGE(1020, &DisplayTask::OnChanged)
    ON_EN_CHANGE(1023, &DisplayTask::OnChanged)
    ON_EN_CHANGE(1099, &DisplayTask::OnChanged)
    ON_CBN_SELCHANGE(1139, &DisplayTask::OnChanged)
    ON_CBN_SELCHANGE(1140, &DisplayTask::OnChanged)
    ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

DisplayTask::DisplayTask(const tvnItem::CSuperItem& item, CEventUserSync* userAction)
    : CDisplayItem(item, userAction, IDD) {}

void DisplayTask::DoDataExchange(CDataExchange* exchange) {
    CDisplayItem::DoDataExchange(exchange);
    DDX_Control(exchange, 1009, cBtnSave);
    DDX_Control(exchange, 1010, cBtnDelete);
    DDX_Control(exchange, 1139, cComboStatus);
    DDX_Control(exchange, 1140, cComboImportance);
    DDX_Text(exchange, 1020, cStrBody);
    DDX_Text(exchange, 1023, cStrSubject);
    DDX_Text(exchange, PercentId, cStrPercent);
    DDX_Text(exchange, 1136, cStrEndDate);
    DDX_Text(exchange, 1135, cStrStartDate);
    DDX_Text(exchange, 1148, cStrCreation);
}

// Drops spaces and percent signs, then accepts digits with at most one point: "12.5 %" gives 12.5,
// while "-5", "1.2.3" and a lone "%" give 1. There is no upper limit here; SaveTask checks that.
// An empty text answers 0 and leaves the value alone, so the caller must set it beforehand.
int DisplayTask::ParsePercent(const std::u16string& text, double* value) {
    if (!value)
        return 0x10004;
    if (text.empty())
        return 0;
    std::string digits;
    for (char16_t c : text) {
        if (c == u' ' || c == u'%')
            continue;
        if ((c < u'0' || c > u'9') && c != u'.')
            return 1;
        digits += static_cast<char>(c);
    }
    if (digits.empty() || digits.find('.') != digits.rfind('.') || digits == ".")
        return 1;
    *value = std::strtod(digits.c_str(), nullptr);
    return 0;
}

// Turns a date into its display text and remembers it. For 0 or less it returns the "no date" text
// and leaves the remembered date as it was, which is why SaveTask looks at the text too.
std::u16string DisplayTask::ShowTaskDate(std::int64_t utcSeconds, bool start) {
    if (utcSeconds <= 0)
        return MessageText(832);
    (start ? cStartDate : cEndDate) = utcSeconds;
    return LocalDateText(utcSeconds, true);
}

void DisplayTask::SetTaskDate(std::int64_t utcSeconds, bool start) {
    // Takes in what the user has typed so far; otherwise the UpdateData(FALSE) at the end would
    // overwrite it with older member values.
    UpdateData(TRUE);
    const std::u16string text = ShowTaskDate(utcSeconds, start);
    (start ? cStrStartDate : cStrEndDate) = text;
    // The date just set wins and drags the other along. With due at 1000, setting start to 2000
    // makes both 2000; with start at 2000, setting due to 1000 makes both 1000.
    if (start && cEndDate > 0 && utcSeconds > cEndDate) {
        cEndDate = utcSeconds;
        cStrEndDate = text;
    } else if (!start && cStartDate > 0 && utcSeconds > 0 && utcSeconds < cStartDate) {
        cStartDate = utcSeconds;
        cStrStartDate = text;
    }
    cModified = true;
    UpdateData(FALSE);
}

BOOL DisplayTask::OnInitDialog() {
    CDisplayItem::OnInitDialog();
    std::int64_t start = 0;
    std::int64_t due = 0;
    std::int64_t created = 0;
    double advance = 0;
    if (tvnItem::CTaskItem* task = TaskOf(cItem.get())) {
        cStrSubject = task->GetcSubject();
        cStrBody = task->GetcBody();
        // Negative times become 0, which stands for no date.
        start = std::max<std::int64_t>(task->GetcDate1().Get(), 0);
        due = std::max<std::int64_t>(task->GetcDate2().Get(), 0);
        cEditable = static_cast<int>(task->GetcEditable());
        cImportance = task->GetcImportance();
        cStatus = task->GetcStatus();
        advance = task->GetcAdvance();
        created = task->GetcDateReciep().Get();
        cOrigStatus = cStatus;
        cOrigAdvance = advance;
        // Rounded: 0.29 * 100 is just below 29.
        cStrPercent = platform::Format(u"%d", static_cast<int>(std::lround(advance * 100))) + u" %";
    }
    cStrCreation = LocalDateText(created, false);
    if (cStrCreation.empty()) {
        GetDlgItem(1148)->ShowWindow(SW_HIDE);
        GetDlgItem(1027)->ShowWindow(SW_HIDE);
    }
    cStrStartDate = ShowTaskDate(start, true);
    cStrEndDate = ShowTaskDate(due, false);
    cComboStatus.ResetContent();
    for (int id : StatusMessages)
        cComboStatus.AddString(MessageText(id).c_str());
    // A value outside the list leaves the combo without a selection; SaveTask recognises that and
    // keeps the stored value.
    if (cStatus >= 0 && cStatus < 5)
        cComboStatus.SetCurSel(cStatus);
    cComboImportance.ResetContent();
    for (int id : ImportanceMessages)
        cComboImportance.AddString(MessageText(id).c_str());
    if (cImportance >= 0 && cImportance < 3)
        cComboImportance.SetCurSel(cImportance);
    SetDlgItemText(1009, MessageText(1793));
    SetDlgItemText(1010, MessageText(1026));
    SetDlgItemText(1054, MessageText(546));
    SetDlgItemText(1025, MessageText(565) + u" :");
    SetDlgItemText(1026, MessageText(835) + u" :");
    SetDlgItemText(1028, MessageText(822) + u" :");
    SetDlgItemText(1027, MessageText(323) + u" :");
    SetDlgItemText(1024, MessageText(833) + u" :");
    SetDlgItemText(1096, MessageText(836) + u" :");
    SetDlgItemText(1097, MessageText(821) + u" :");
    UpdateData(FALSE);
    SetIcon(static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(237), IMAGE_ICON, 32, 32, 0)), TRUE);
    SetWindowText(cId.empty() ? MessageText(1097) : cStrSubject + u" - " + MessageText(1097));
    // Reset last, since filling the fields can run OnChanged.
    cModified = false;
    RemoveDlgItemSkin(1020);
    return TRUE;
}

// Reads the controls first, so callers can rely on fresh members afterwards. Dates, status and
// importance play no part, and a cleared percentage field does not count as zero.
bool DisplayTask::IsEmptyTask() {
    UpdateData(TRUE);
    return (cStrPercent == u"0 %" || cStrPercent == u"0%" || cStrPercent == u"0") && cStrBody.empty() &&
           cStrSubject.empty();
}

// The steps depend on their order: the emptiness test also fetches the controls, and the
// percentage is checked before the item is changed, so a refused value leaves the item untouched.
int DisplayTask::SaveTask() {
    if (cBusy)
        return SaveUnderWay;
    if (IsEmptyTask())
        return 0;
    tvnItem::CTaskItem* task = TaskOf(cItem.get());
    if (!task)
        return 0;
    cBusy = 1;
    // Rounded as in OnInitDialog, so it equals the number on screen and an untouched field can be
    // recognised. It is also the value kept when the field is empty.
    const double shownPercent = std::round(cOrigAdvance * 100);
    double percent = shownPercent;
    if (ParsePercent(cStrPercent, &percent) != 0 || percent > 100) {
        ShowMessage(MessageText(23), u"", 0, 1, 0);
        GetDlgItem(PercentId)->SetFocus();
        cBusy = 0;
        return InvalidPercentage;
    }
    task->SetcBody(cStrBody);
    task->SetcHTMLBody(u"");
    task->SetcSubject(cStrSubject);
    // A status or importance the combos do not list stays what it was.
    int status = cComboStatus.GetCurSel();
    if (status < 0)
        status = cOrigStatus;
    // With the status left alone, a changed percentage sets it: 50 gives status 1, 100 gives 2 and
    // 0 gives 0. If the user picked another status, that choice wins: 0 forces 0 percent, 2 forces
    // 100, and the others keep the percentage as entered.
    if (status == cOrigStatus) {
        if (percent != shownPercent) {
            if (percent > 0 && percent < 100)
                status = 1;
            else if (percent == 100)
                status = 2;
            else if (percent == 0)
                status = 0;
            cComboStatus.SetCurSel(status);
        }
    } else if (status == 0) {
        percent = 0;
    } else if (status == 2) {
        percent = 100;
    }
    task->SetcStatus(status);
    // The field shows whole percents: one left alone keeps the stored fraction.
    const double advance = percent == shownPercent ? cOrigAdvance : percent / 100;
    task->SetcAdvance(advance);
    const int importance = cComboImportance.GetCurSel();
    task->SetcImportance(importance >= 0 ? importance : cImportance);
    // Both tests are needed: a date removed later leaves its old seconds in the member, and only
    // the text tells that it is gone.
    const bool hasStart = cStartDate > 0 && cStrStartDate != MessageText(832);
    const bool hasDue = cEndDate > 0 && cStrEndDate != MessageText(832);
    task->SetcDate1(Time64Value(hasStart ? cStartDate : std::int64_t{0}));
    task->SetcDate2(Time64Value(hasDue ? cEndDate : std::int64_t{0}));
    const int result = StoreCopy();
    // The originals move on only after a successful store, so a retry after a failure still
    // compares with the values last stored.
    if (result == 0) {
        cOrigStatus = status;
        cOrigAdvance = advance;
        SetWindowText(cStrSubject);
    }
    cBusy = 0;
    return result;
}

int DisplayTask::QueryClose() {
    // An empty task closes without a question even when a field was touched, as SaveTask would
    // store nothing.
    if (cModified && !IsEmptyTask()) {
        const int answer = ShowMessage(MessageText(519), u"", 4, 1, 0);
        if ((answer == IDYES || answer == IDOK) && SaveTask() != 0)
            return KeepWindowOpen;
    }
    return CDisplayItem::QueryClose();
}

void DisplayTask::OnButtonSave() {
    // A refused percentage or a failed store leaves the window open for correction.
    if (SaveTask() != 0)
        return;
    CloseWithoutQuestion();
}

void DisplayTask::OnButtonDelete() {
    if (cBusy)
        return;
    // Blocks a second deletion and makes SaveTask answer SaveUnderWay while the item is being
    // deleted.
    cBusy = 1;
    DeleteItem();
}

BOOL DisplayTask::PreTranslateMessage(MSG* message) {
    if (message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE) {
        CloseFromUser();
        return TRUE;
    }
    return CDisplayItem::PreTranslateMessage(message);
}

void DisplayTask::OnShowWindow(BOOL show, UINT) {
    Default();
    SetCaretAtEnd(show, 1023);
}
