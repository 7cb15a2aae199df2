/*
 * Asks whether an action concerns one occurrence or the whole series. The caller sets the action
 * and subject before the dialog runs, because OnInitDialog builds the texts from them once. It
 * also passes cChoice to the radio buttons, and OK or a double click on a button reads it back and
 * ends the dialog.
 */
#include "tessaro/ui/calendar/ask_recur.h"

#include "platform/text/format.h"
#include "platform/ui/gdi/cdc.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/ui/framework/tolvane_skin.h"

#include <algorithm>

namespace {

// The message map writes the two button ids as plain numbers, so a change here must be made there
// too.
constexpr int QuestionId = 1149;
constexpr int OccurrenceId = 1441;
constexpr int SeriesId = 1402;

struct Texts {
    int question, occurrence, series, caption;
};
// Row 0 is for opening, row 1 for deleting. The ids do not run on evenly, 4361 being followed by
// 4368, so each is listed.
constexpr Texts ActionTexts[2] = {{4356, 4357, 4358, 4359}, {4360, 4361, 4368, 4369}};

} // namespace

BEGIN_MESSAGE_MAP(CAskRecur, CDialogFather)
    ON_BN_DOUBLECLICKED(1441, &CAskRecur::OnRadioDoubleClick)
    ON_BN_DOUBLECLICKED(1402, &CAskRecur::OnRadioDoubleClick)
END_MESSAGE_MAP()

CAskRecur::CAskRecur(CWnd* parent) : CDialogFather(IDD, parent) {}

void CAskRecur::DoDataExchange(CDataExchange* exchange) {
    CDialogFather::DoDataExchange(exchange);
    // The value is the checked button's position in its group, counted from this first one, so the
    // buttons' order must match the Choice enum.
    DDX_Radio(exchange, OccurrenceId, cChoice);
}

void CAskRecur::SetSubjectFromItem(tvnItem::CCalendarItem* item, std::uint32_t occurrenceMinutes) {
    if (!item)
        return;
    cSubject = item->GetcSubject();
    if (!item->GetcIsRecurring())
        return;
    RecurrencePattern* pattern = item->GetRecurrencePattern(false);
    if (!pattern)
        return;
    // The occurrence's day at midnight.
    const std::uint32_t day = occurrenceMinutes - occurrenceMinutes % 1440;
    // The lookup is by day: minute 1980, 9:00 on its day, becomes 1440. An exception that
    // overrides something other than the subject leaves the item's subject in place.
    const RecurrenceException* exception = pattern->FindException(day);
    if (exception && exception->HasOverride(RecurrenceException::OverrideSubject))
        cSubject = exception->GetSubject();
}

std::u16string CAskRecur::FitQuestion(const std::u16string& format, const std::u16string& subject, int room) {
    if (subject.empty() || static_cast<int>(subject.size()) < room)
        return platform::Format(format, subject);
    if (room > 4)
        return platform::Format(format, subject.substr(0, static_cast<std::size_t>(room)) + u"...");
    return {};
}

BOOL CAskRecur::OnInitDialog() {
    CDialogFather::OnInitDialog();
    if (GetTolvaneSkin().IsSkinned())
        SkinSetWindowSkin(m_hWnd, u"ItemTolvaneFrame");
    const Texts& texts = ActionTexts[cAction == Delete ? 1 : 0];
    const std::u16string format = MessageText(texts.question);
    std::u16string question = format;
    if (!cSubject.empty()) {
        CWnd* staticText = GetDlgItem(QuestionId);
        RECT place{};
        staticText->GetClientRect(&place);
        HDC dc = GetDC(staticText->m_hWnd);
        CDC measure;
        measure.Attach(dc);
        const SIZE questionSize = measure.GetTextExtent(format);
        const SIZE subjectSize = measure.GetTextExtent(cSubject);
        // The DC is only borrowed, so the wrapper lets go of it before ReleaseDC gives it back.
        measure.Detach();
        ReleaseDC(staticText->m_hWnd, dc);
        // Room is the pixel width of all lines less the format's width, divided by the subject's
        // average character width, less 3 for the dots. A 300 by 40 area with a format 240 wide
        // and 13 high and 6 pixels a character gives 3 lines, 660 pixels, 110 characters and a
        // room of 107. The bounds of 1 prevent a division by zero.
        const int lines = questionSize.cy > 0 ? place.bottom / questionSize.cy : 1;
        const int perCharacter = std::max<int>(1, subjectSize.cx / std::max<int>(1, static_cast<int>(cSubject.size())));
        const int room = (lines * place.right - questionSize.cx) / perCharacter - 3;
        question = FitQuestion(format, cSubject, room);
    }
    ModifyStyle(WS_CHILD, WS_POPUP);
    SetDlgItemText(QuestionId, question);
    SetDlgItemText(OccurrenceId, MessageText(texts.occurrence));
    SetDlgItemText(SeriesId, MessageText(texts.series));
    SetWindowText(MessageText(texts.caption));
    UpdateData(FALSE);
    return TRUE;
}

void CAskRecur::OnOK() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CAskRecur::OnRadioDoubleClick() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}
