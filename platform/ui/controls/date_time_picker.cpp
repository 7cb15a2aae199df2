/*
 * Implements a date and time picker that edits one SYSTEMTIME through fields cut from a format
 * string. SetFormat builds fields_, and FieldText turns each back into text for painting, hit
 * testing and WM_GETTEXT. Keys, digits and clicks act on the field at current_ and end in
 * UserChange, which checks the range, stores the value and notifies the parent. Drop opens a month
 * calendar as a popup and CloseUp takes its choice back. calendar_ is null whenever no calendar is
 * open, and much of the input handling branches on that.
 */
#include "platform/ui/controls/date_time_picker.h"

#include "platform/ui/controls/flat_look.h"
#include "platform/ui/controls/rectangles.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/font_metrics.h"
#include "platform/ui/gdi/gdi.h"

#include <algorithm>
#include <utility>

namespace platform {
namespace {

constexpr int TextMargin = 3;

const char16_t* DefaultFormat(DWORD style) {
    // DTS_TIMEFORMAT consists of two bits and shares one with DTS_UPDOWN, so the whole mask is
    // compared. A plain non-zero test would turn an up-down date picker into a time picker.
    if ((style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT)
        return u"h:mm:ss tt";
    if ((style & DTS_LONGDATEFORMAT) != 0)
        return u"dddd, MMMM d, yyyy";
    return u"M/d/yyyy";
}

SYSTEMTIME Now() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // The picker works in whole seconds.
    now.wMilliseconds = 0;
    return now;
}

bool IsDigit(WPARAM character) {
    return character >= u'0' && character <= u'9';
}

// `value` moved by `amount` within [low, high], wrapping round.
int Wrapped(int value, int amount, int low, int high) {
    // The second + span keeps the remainder from going negative. In [1, 31] the span is 31: 31
    // moved by 1 gives (30 + 1) % 31 = 0, so 1; 1 moved by -1 gives -1, then 30, so 31.
    const int span = high - low + 1;
    return low + ((value - low + amount) % span + span) % span;
}

} // namespace

DateTimePicker::DateTimePicker(HWND window) : Control(window) {
    value_ = Now();
}

// Cuts the format into runs of one known letter and literals between them; a null format means the
// default for the window's style. The run length is kept in the field, as it decides padding and
// short or long names. Any field index held from before is void afterwards, so current_ and the
// typing state start over.
void DateTimePicker::SetFormat(const char16_t* format) {
    static constexpr std::pair<char16_t, FieldKind> Letters[] = {
        {u'd', FieldKind::Day},    {u'M', FieldKind::Month},  {u'y', FieldKind::Year},   {u'h', FieldKind::Hour12},
        {u'H', FieldKind::Hour24}, {u'm', FieldKind::Minute}, {u's', FieldKind::Second}, {u't', FieldKind::AmPm}};
    const std::u16string text = format != nullptr ? format : DefaultFormat(Style());
    fields_.clear();
    for (std::size_t at = 0; at < text.size();) {
        const char16_t letter = text[at];
        const auto known = std::find_if(std::begin(Letters), std::end(Letters),
                                        [letter](const auto& entry) { return entry.first == letter; });
        if (known == std::end(Letters)) {
            // Quoted texts stand as they are; '' is one quote.
            std::u16string literal;
            if (letter == u'\'') {
                // Three cases: 'at' yields at, '' yields a single quote, and a quote that is never
                // closed takes the rest of the text and ends the loop.
                const std::size_t end = text.find(u'\'', at + 1);
                literal = end == at + 1 ? u"'" : text.substr(at + 1, end == std::u16string::npos ? end : end - at - 1);
                at = end == std::u16string::npos ? text.size() : end + 1;
            } else {
                literal.assign(1, letter);
                ++at;
            }
            // Neighbouring literals are merged, so the comma and space in "dddd, MMMM" form one
            // field. TypeSeparator relies on this, as it looks only at the one field after the
            // current.
            if (!fields_.empty() && fields_.back().kind == FieldKind::Literal)
                fields_.back().literal += literal;
            else
                fields_.push_back(Field{FieldKind::Literal, 0, literal});
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && text[end] == letter)
            ++end;
        FieldKind kind = known->second;
        const int letters = static_cast<int>(end - at);
        // d and dd show the number, while three or more letters show the weekday's name; months
        // follow the same rule below.
        if (kind == FieldKind::Day && letters >= 3)
            kind = FieldKind::DayName;
        if (kind == FieldKind::Month && letters >= 3)
            kind = FieldKind::MonthName;
        fields_.push_back(Field{kind, letters, {}});
        at = end;
    }
    const std::vector<std::size_t> editable = EditableFields();
    // With nothing to edit, current_ is 0 and may name a literal or lie past an empty list, so its
    // users check before acting.
    current_ = editable.empty() ? 0 : editable.front();
    typedDigits_ = 0;
    Invalidate();
}

std::u16string DateTimePicker::FieldText(const Field& field) const {
    // Hours 0 and 12 both read as 12, and 13 reads as 1.
    const int hour12 = value_.wHour % 12 == 0 ? 12 : value_.wHour % 12;
    switch (field.kind) {
    case FieldKind::Literal:
        return field.literal;
    case FieldKind::Day:
        return DecimalText(value_.wDay, field.letters);
    case FieldKind::DayName: {
        const std::u16string name = WeekdayName(value_.wDayOfWeek);
        // Exactly three letters give the first three characters of the name, and four or more give
        // it whole.
        return field.letters == 3 ? name.substr(0, 3) : name;
    }
    case FieldKind::Month:
        return DecimalText(value_.wMonth, field.letters);
    case FieldKind::MonthName: {
        const std::u16string name = MonthName(value_.wMonth);
        return field.letters == 3 ? name.substr(0, 3) : name;
    }
    case FieldKind::Year:
        // One or two letters show 2025 as 25; three or more show all four digits.
        return field.letters <= 2 ? DecimalText(value_.wYear % 100, 2) : DecimalText(value_.wYear, 4);
    case FieldKind::Hour12:
        return DecimalText(hour12, field.letters);
    case FieldKind::Hour24:
        return DecimalText(value_.wHour, field.letters);
    case FieldKind::Minute:
        return DecimalText(value_.wMinute, field.letters);
    case FieldKind::Second:
        return DecimalText(value_.wSecond, field.letters);
    case FieldKind::AmPm: {
        const std::u16string mark = value_.wHour < 12 ? u"AM" : u"PM";
        return field.letters == 1 ? mark.substr(0, 1) : mark;
    }
    }
    return {};
}

std::u16string DateTimePicker::Shown() const {
    std::u16string text;
    for (const Field& field : fields_)
        text += FieldText(field);
    return text;
}

std::vector<std::size_t> DateTimePicker::EditableFields() const {
    std::vector<std::size_t> editable;
    for (std::size_t index = 0; index < fields_.size(); ++index) {
        // A weekday follows from the date and cannot be set by itself, so the keyboard and mouse
        // pass over it just as they do over literals.
        if (fields_[index].kind != FieldKind::Literal && fields_[index].kind != FieldKind::DayName)
            editable.push_back(index);
    }
    return editable;
}

RECT DateTimePicker::CheckRect() const {
    return MarkBox(Client(), false);
}

RECT DateTimePicker::ButtonRect() const {
    const RECT client = Client();
    const int width = GetSystemMetrics(SM_CXVSCROLL);
    return RECT{client.right - width - 1, client.top + 1, client.right - 1, client.bottom - 1};
}

int DateTimePicker::TextLeft() const {
    const int left = static_cast<int>(Client().left) + TextMargin;
    // With a check box the text starts to the right of it, otherwise at the client edge. FieldAt
    // and Paint both begin here, which keeps clicks in step with what is drawn.
    return HasStyle(DTS_SHOWNONE) ? static_cast<int>(CheckRect().right) + TextMargin : left;
}

// Walks the fields with the same font and widths as Paint. The right edge is excluded, so a point
// on the border of two fields belongs to the later one.
std::optional<std::size_t> DateTimePicker::FieldAt(POINT point) const {
    const LOGFONTW font = LogFont();
    int left = TextLeft();
    for (std::size_t index = 0; index < fields_.size(); ++index) {
        const int right = left + CurrentFontMetrics()->TextWidth(font, FieldText(fields_[index]));
        if (point.x >= left && point.x < right)
            return index;
        left = right;
    }
    return std::nullopt;
}

// Only the day is compared; the time of day plays no part in the range. A SYSTEMTIME that yields
// no day is out of range.
bool DateTimePicker::InRange(const SYSTEMTIME& time) const {
    const std::optional<Day> day = DayOf(time);
    return day && range_.Contains(*day);
}

void DateTimePicker::NotifyChange() {
    NMDATETIMECHANGE change{};
    change.dwFlags = hasValue_ ? GDT_VALID : GDT_NONE;
    // The value is sent even with GDT_NONE, so the flag alone tells the parent whether it counts.
    change.st = value_;
    NotifyParent(Window(), change.nmhdr, DTN_DATETIMECHANGE);
}

// The common end of each change made by the user. A value out of range is dropped without a
// notice, while clearing the value skips the range check. The notice goes last, so a parent that
// asks for the time while handling it reads the new one.
void DateTimePicker::UserChange(const SYSTEMTIME& time, bool hasValue) {
    if (hasValue && !InRange(time))
        return;
    value_ = time;
    hasValue_ = hasValue;
    Invalidate();
    NotifyChange();
}

// Moves the current field by amount, wrapping inside the field instead of carrying into the next:
// minute 59 plus 1 becomes 0 and the hour stays. The year is the exception and simply moves on.
void DateTimePicker::StepField(int amount) {
    if (current_ >= fields_.size() || !hasValue_)
        return;
    SYSTEMTIME time = value_;
    const Day day = DayOf(time).value_or(Day{});
    switch (fields_[current_].kind) {
    case FieldKind::Day:
        // The upper end is the length of the month shown, so in a 30-day month the 30th steps up
        // to the 1st of the same month.
        time.wDay = static_cast<WORD>(Wrapped(time.wDay, amount, 1, DaysInMonth(day)));
        break;
    case FieldKind::Month:
    case FieldKind::MonthName: {
        // Wrapping first keeps the year: from December, a step up gives month 1, and 1 - 12 = -11
        // months away is January of the same year.
        const int month = Wrapped(time.wMonth, amount, 1, 12);
        time = WithTimeOf(SameDayMonthsAway(day, month - time.wMonth), time);
        break;
    }
    case FieldKind::Year:
        time = WithTimeOf(SameDayMonthsAway(day, 12 * amount), time);
        break;
    case FieldKind::Hour12:
    case FieldKind::Hour24:
        time.wHour = static_cast<WORD>(Wrapped(time.wHour, amount, 0, 23));
        break;
    case FieldKind::Minute:
        time.wMinute = static_cast<WORD>(Wrapped(time.wMinute, amount, 0, 59));
        break;
    case FieldKind::Second:
        time.wSecond = static_cast<WORD>(Wrapped(time.wSecond, amount, 0, 59));
        break;
    case FieldKind::AmPm:
        // Half a day either way gives the same result, so the amount is ignored: 9 becomes 21 and
        // 21 becomes 9.
        time.wHour = static_cast<WORD>((time.wHour + 12) % 24);
        break;
    default:
        return;
    }
    // A new day, month or year changes the weekday too, and the stored one is what a weekday field
    // displays.
    if (const std::optional<Day> moved = DayOf(time))
        time.wDayOfWeek = SystemTimeOf(*moved).wDayOfWeek;
    UserChange(time, true);
}

// Collects digits for the current field in typed_ and tries the number out after each one.
// typedDigits_ is 0 when the next digit starts afresh, which is why moving to a field or losing
// focus resets it.
void DateTimePicker::TypeDigit(int digit) {
    if (current_ >= fields_.size() || !hasValue_)
        return;
    const FieldKind kind = fields_[current_].kind;
    const int most = kind == FieldKind::Year ? 4 : 2;
    const auto largest = [](FieldKind field) {
        switch (field) {
        case FieldKind::Day: return 31;
        case FieldKind::Month: return 12;
        case FieldKind::Hour12: return 12;
        case FieldKind::Hour24: return 23;
        default: return 59;
        }
    };
    typed_ = typedDigits_ == 0 ? digit : typed_ * 10 + digit;
    ++typedDigits_;
    SYSTEMTIME time = value_;
    const int value = typed_;
    switch (kind) {
    case FieldKind::Day:
        time.wDay = static_cast<WORD>(value);
        break;
    case FieldKind::Month:
        time.wMonth = static_cast<WORD>(value);
        break;
    case FieldKind::Year:
        // Two digits stand for this century's years, four for the year itself.
        time.wYear = static_cast<WORD>(typedDigits_ <= 2 && fields_[current_].letters <= 2 ? 2000 + value : value);
        break;
    case FieldKind::Hour12:
    case FieldKind::Hour24:
        time.wHour = static_cast<WORD>(value);
        break;
    case FieldKind::Minute:
        time.wMinute = static_cast<WORD>(value);
        break;
    case FieldKind::Second:
        time.wSecond = static_cast<WORD>(value);
        break;
    default:
        return;
    }
    // A field is done at its last digit, or sooner when no further digit could follow.
    const bool complete = typedDigits_ >= most || (kind != FieldKind::Year && typed_ * 10 > largest(kind));
    const bool validTime = time.wHour < 24 && time.wMinute < 60 && time.wSecond < 60;
    // A half-typed number may not yet make a valid time within range. value_ then stays as it was,
    // while typed_ keeps the digits for the next attempt.
    if (validTime && DayOf(time) && InRange(time)) {
        time.wDayOfWeek = SystemTimeOf(*DayOf(time)).wDayOfWeek;
        UserChange(time, true);
    }
    if (complete) {
        typedDigits_ = 0;
        MoveField(1);
    }
}

void DateTimePicker::TypeSeparator(char16_t character) {
    // "1/5" moves on at the slash; a field the keyboard just moved to stays.
    const std::size_t next = current_ + 1;
    // In "12/5" the second digit already completes the month and moves on, leaving typedDigits_ at
    // 0, so the slash is ignored here and does not skip the day.
    if (typedDigits_ == 0 || next >= fields_.size() || fields_[next].kind != FieldKind::Literal)
        return;
    const std::u16string& literal = fields_[next].literal;
    if (literal.find(character) == std::u16string::npos)
        return;
    typedDigits_ = 0;
    MoveField(1);
}

// Steps among the editable fields only and stops at both ends without wrapping. At an end nothing
// changes, not even the digits typed so far.
void DateTimePicker::MoveField(int step) {
    const std::vector<std::size_t> editable = EditableFields();
    const auto at = std::find(editable.begin(), editable.end(), current_);
    if (at == editable.end())
        return;
    const auto index = at - editable.begin() + step;
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(editable.size()))
        return;
    current_ = editable[static_cast<std::size_t>(index)];
    typedDigits_ = 0;
    Invalidate();
}

// Opens the calendar below the picker unless one is open or the style uses up-down arrows. It is
// created hidden with no size, because its size can be asked for only after its font is set.
// Colours, range and selection also go in before it is shown.
void DateTimePicker::Drop() {
    if (calendar_ != nullptr || (Style() & DTS_UPDOWN) != 0)
        return;
    RECT window{};
    GetWindowRect(Window(), &window);
    calendar_ = CreateWindowExW(WS_EX_TOOLWINDOW, MONTHCAL_CLASSW, u"", WS_POPUP | WS_BORDER, window.left,
                                window.bottom, 0, 0, Window(),
                                reinterpret_cast<HMENU>(static_cast<std::intptr_t>(CalendarId)), nullptr, nullptr);
    if (calendar_ == nullptr)
        return;
    if (calendarFont_ != nullptr)
        SendMessageW(calendar_, WM_SETFONT, reinterpret_cast<WPARAM>(calendarFont_), FALSE);
    for (std::size_t index = 0; index < calendarColours_.size(); ++index) {
        if (calendarColours_[index])
            SendMessageW(calendar_, MCM_SETCOLOR, index, static_cast<LPARAM>(*calendarColours_[index]));
    }
    SYSTEMTIME limits[2]{};
    const DWORD flags = range_.ToLimits(limits);
    SendMessageW(calendar_, MCM_SETRANGE, flags, reinterpret_cast<LPARAM>(limits));
    if (hasValue_)
        SendMessageW(calendar_, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&value_));
    RECT size{};
    SendMessageW(calendar_, MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&size));
    // Right-aligned pickers drop the calendar under their right edge.
    const int left = (Style() & DTS_RIGHTALIGN) != 0 ? window.right - size.right - 2 : window.left;
    // The 2 extra pixels each way leave room for the popup's border. SWP_NOACTIVATE, like
    // SW_SHOWNA below, leaves the focus with the picker, as losing it would close the calendar
    // again.
    SetWindowPos(calendar_, HWND_TOPMOST, left, window.bottom, size.right + 2, size.bottom + 2, SWP_NOACTIVATE);
    NotifyParent(Window(), DTN_DROPDOWN);
    // The parent's handler may have closed the calendar in the meantime, for instance by moving
    // the focus.
    if (calendar_ == nullptr)
        return;
    ShowWindow(calendar_, SW_SHOWNA);
    Invalidate();
}

// Closes the calendar and, if picked, takes over its day. Does nothing when none is open, so
// callers need not check.
void DateTimePicker::CloseUp(bool picked) {
    if (calendar_ == nullptr)
        return;
    SYSTEMTIME chosen{};
    // The choice has to be read while the calendar window still exists.
    const bool hasChoice = picked && SendMessageW(calendar_, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&chosen)) != 0;
    // calendar_ is emptied before DestroyWindow runs, so a message that arrives during the
    // destruction and leads back here finds nothing left to close.
    DestroyWindow(std::exchange(calendar_, nullptr));
    Invalidate();
    if (hasChoice) {
        const std::optional<Day> day = DayOf(chosen);
        // The calendar supplies only a day; the time of day comes from the current value. The
        // change is announced before DTN_CLOSEUP.
        if (day)
            UserChange(WithTimeOf(*day, value_), true);
    }
    NotifyParent(Window(), DTN_CLOSEUP);
}

// Works together with OnKeyDown, which raises forwardingKey_ around its SendMessageW. That call is
// synchronous, so a selection notice caused by the key arrives while the flag is still set.
void DateTimePicker::OnCalendarNotify(const NMHDR& header) {
    // Keys move the calendar's selection; only a click picks.
    if (header.hwndFrom == calendar_ && header.code == MCN_SELECT && !forwardingKey_)
        CloseUp(true);
}

void DateTimePicker::OnKeyDown(UINT key) {
    // GetKeyState sets the top bit of its SHORT while the key is down, which makes the result
    // negative.
    const bool alt = GetKeyState(VK_MENU) < 0;
    if (key == VK_F4 || (key == VK_DOWN && alt)) {
        // The same keys open and close; closing this way keeps the day selected in the calendar,
        // as Return does and Escape does not.
        if (calendar_ != nullptr)
            CloseUp(true);
        else
            Drop();
        return;
    }
    if (calendar_ != nullptr) {
        if (key == VK_RETURN || key == VK_ESCAPE) {
            CloseUp(key == VK_RETURN);
            return;
        }
        // The focus stays on the picker while the calendar is open, so keys reach the calendar
        // only by being passed on here.
        forwardingKey_ = true;
        SendMessageW(calendar_, WM_KEYDOWN, key, 0);
        forwardingKey_ = false;
        return;
    }
    switch (key) {
    case VK_LEFT:
        MoveField(-1);
        return;
    case VK_RIGHT:
        MoveField(1);
        return;
    case VK_UP:
        StepField(1);
        return;
    case VK_DOWN:
        StepField(-1);
        return;
    case VK_SPACE:
        // Toggles between a value and none. value_ itself is kept while switched off, so switching
        // on again brings back the same time.
        if (HasStyle(DTS_SHOWNONE))
            UserChange(value_, !hasValue_);
        return;
    default:
        return;
    }
}

void DateTimePicker::OnButtonDown(POINT point) {
    SetFocus(Window());
    // A click while the calendar is open only closes it. Without the return, a click on the arrow
    // would close it and open it again at once.
    if (calendar_ != nullptr) {
        CloseUp(false);
        return;
    }
    const RECT check = CheckRect();
    if (HasStyle(DTS_SHOWNONE) && PtInRect(&check, point)) {
        UserChange(value_, !hasValue_);
        return;
    }
    const RECT button = ButtonRect();
    if (PtInRect(&button, point)) {
        if ((Style() & DTS_UPDOWN) == 0) {
            Drop();
            return;
        }
        // The upper half of the button steps up and the lower half down, split at the same middle
        // line where Paint divides the two arrows.
        StepField(point.y < (button.top + button.bottom) / 2 ? 1 : -1);
        return;
    }
    const std::optional<std::size_t> field = FieldAt(point);
    const std::vector<std::size_t> editable = EditableFields();
    // A click on a literal or a weekday leaves the current field as it is.
    if (field && std::find(editable.begin(), editable.end(), *field) != editable.end()) {
        current_ = *field;
        typedDigits_ = 0;
        Invalidate();
    }
}

LRESULT DateTimePicker::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        // The default format depends on the window's style, which SetFormat reads here.
        SetFormat(nullptr);
        return 0;
    case WM_DESTROY:
        if (calendar_ != nullptr)
            DestroyWindow(std::exchange(calendar_, nullptr));
        return 0;
    case WM_GETDLGCODE:
        // With the calendar open, Return and Escape must come to the picker; a dialog would
        // otherwise use them for its default and cancel buttons.
        return DLGC_WANTARROWS | DLGC_WANTCHARS | (calendar_ != nullptr ? DLGC_WANTALLKEYS : 0);
    case WM_SETFOCUS:
        Invalidate();
        return 0;
    case WM_KILLFOCUS:
        // Losing the focus closes the calendar without picking, and a number typed halfway is not
        // continued later.
        CloseUp(false);
        typedDigits_ = 0;
        Invalidate();
        return 0;
    case WM_CANCELMODE:
        CloseUp(false);
        return 0;
    case WM_LBUTTONDOWN:
        OnButtonDown(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_KEYDOWN:
        OnKeyDown(static_cast<UINT>(wParam));
        return 0;
    case WM_CHAR:
        // The key itself has already gone to the calendar as WM_KEYDOWN, so its character must not
        // edit a field as well.
        if (calendar_ != nullptr)
            return 0;
        if (IsDigit(wParam))
            TypeDigit(static_cast<int>(wParam - u'0'));
        else
            TypeSeparator(static_cast<char16_t>(wParam));
        return 0;
    case WM_NOTIFY:
        if (lParam != 0)
            OnCalendarNotify(*reinterpret_cast<const NMHDR*>(lParam));
        return 0;
    case WM_GETTEXT: {
        // The text is the value as the format shows it.
        if (wParam == 0 || lParam == 0)
            return 0;
        const std::u16string text = Shown();
        // wParam counts the terminator. For "1/5/2025" and a buffer of 5, four characters "1/5/"
        // are copied, the null goes to index 4 and 4 is returned.
        const std::size_t length = std::min<std::size_t>(text.size(), wParam - 1);
        std::copy_n(text.data(), length, reinterpret_cast<char16_t*>(lParam));
        reinterpret_cast<char16_t*>(lParam)[length] = u'\0';
        return static_cast<LRESULT>(length);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(Shown().size());
    case DTM_GETSYSTEMTIME:
        if (lParam == 0)
            return GDT_ERROR;
        // Without a value the caller's structure is left untouched.
        if (!hasValue_)
            return GDT_NONE;
        *reinterpret_cast<SYSTEMTIME*>(lParam) = value_;
        return GDT_VALID;
    case DTM_SETSYSTEMTIME: {
        // Only a picker with a check box can be set to no value. Unlike a change by the user,
        // setting the time by message sends no DTN_DATETIMECHANGE.
        if (static_cast<LRESULT>(wParam) == GDT_NONE) {
            if (!HasStyle(DTS_SHOWNONE))
                return FALSE;
            hasValue_ = false;
            Invalidate();
            return TRUE;
        }
        if (lParam == 0 || static_cast<LRESULT>(wParam) != GDT_VALID)
            return FALSE;
        SYSTEMTIME time = *reinterpret_cast<const SYSTEMTIME*>(lParam);
        const std::optional<Day> day = DayOf(time);
        // Every check comes before the first store, so a refused time leaves the picker unchanged.
        if (!day || !InRange(time) || time.wHour > 23 || time.wMinute > 59 || time.wSecond > 59)
            return FALSE;
        // The caller's weekday is not relied on but worked out again from the date.
        time.wDayOfWeek = SystemTimeOf(*day).wDayOfWeek;
        value_ = time;
        hasValue_ = true;
        if (calendar_ != nullptr)
            SendMessageW(calendar_, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&value_));
        Invalidate();
        return TRUE;
    }
    case DTM_GETRANGE:
        return lParam != 0 ? range_.ToLimits(reinterpret_cast<SYSTEMTIME*>(lParam)) : 0;
    case DTM_SETRANGE: {
        const std::optional<DayRange> range =
            DayRange::FromLimits(static_cast<DWORD>(wParam), reinterpret_cast<const SYSTEMTIME*>(lParam));
        if (!range)
            return FALSE;
        // Reached only with limits that were accepted; refused ones leave the old range standing.
        // The time of day survives the clamping below, and no change notice is sent.
        range_ = *range;
        // A value outside the new range moves to its nearer end.
        if (const std::optional<Day> day = DayOf(value_))
            value_ = WithTimeOf(range_.Clamped(*day), value_);
        Invalidate();
        return TRUE;
    }
    case DTM_SETFORMATW:
        // A null pointer brings back the style's default format.
        SetFormat(reinterpret_cast<const char16_t*>(lParam));
        return TRUE;
    case DTM_GETMONTHCAL:
        return reinterpret_cast<LRESULT>(calendar_);
    case DTM_SETMCCOLOR: {
        if (wParam >= calendarColours_.size())
            return static_cast<LRESULT>(CLR_INVALID);
        // CLR_INVALID is returned when this colour was never set. The new one is remembered as
        // well as passed to an open calendar, since each Drop creates a fresh window that must be
        // given it again.
        const COLORREF previous = calendarColours_[wParam].value_or(CLR_INVALID);
        calendarColours_[wParam] = static_cast<COLORREF>(lParam);
        if (calendar_ != nullptr)
            SendMessageW(calendar_, MCM_SETCOLOR, wParam, lParam);
        return static_cast<LRESULT>(previous);
    }
    case DTM_GETMCCOLOR:
        if (wParam >= calendarColours_.size())
            return static_cast<LRESULT>(CLR_INVALID);
        return static_cast<LRESULT>(calendarColours_[wParam].value_or(CLR_INVALID));
    case DTM_SETMCFONT:
        // Kept for the same reason: Drop sends it to the next calendar before measuring.
        calendarFont_ = reinterpret_cast<HFONT>(wParam);
        if (calendar_ != nullptr)
            SendMessageW(calendar_, WM_SETFONT, wParam, lParam);
        return 0;
    case DTM_GETMCFONT:
        return reinterpret_cast<LRESULT>(calendarFont_);
    default:
        return Control::Handle(message, wParam, lParam);
    }
}

void DateTimePicker::Paint(HDC dc, const RECT& client) {
    FlatPainter painter(dc);
    painter.Field(client, painter.Colours().window);
    if (HasStyle(DTS_SHOWNONE))
        painter.CheckBox(CheckRect(), hasValue_ ? BST_CHECKED : BST_UNCHECKED, Enabled(), false);
    const RECT button = ButtonRect();
    if ((Style() & DTS_UPDOWN) != 0) {
        const int middle = (button.top + button.bottom) / 2;
        painter.ArrowButton(RECT{button.left, button.top, button.right, middle}, DFCS_SCROLLUP, Enabled(), false);
        painter.ArrowButton(RECT{button.left, middle, button.right, button.bottom}, DFCS_SCROLLDOWN, Enabled(), false);
    } else {
        painter.ArrowButton(button, DFCS_SCROLLDOWN, Enabled(), calendar_ != nullptr);
    }
    // The text turns gray when the picker is disabled or has no value, though the fields still
    // show the stored time.
    const COLORREF text = Enabled() && hasValue_ ? painter.Colours().text : painter.Colours().grayText;
    const LOGFONTW font = LogFont();
    int left = TextLeft();
    for (std::size_t index = 0; index < fields_.size(); ++index) {
        const std::u16string shown = FieldText(fields_[index]);
        const int width = CurrentFontMetrics()->TextWidth(font, shown);
        // Fields past the button are cut off, as a narrow picker shows them.
        if (left >= button.left - 1)
            break;
        // The last visible field is clipped at the button. left still advances by the full width
        // below, so the next round stops at the check above.
        const RECT place{left, client.top + 1, std::min<LONG>(left + width, button.left - 1), client.bottom - 1};
        COLORREF colour = text;
        // The highlight appears only when keys would edit this field: with the focus, a value and
        // no open calendar.
        if (index == current_ && Focused() && hasValue_ && calendar_ == nullptr) {
            painter.Fill(place, painter.Colours().highlight);
            colour = painter.Colours().highlightText;
        }
        painter.Text(place, shown, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, colour);
        left += width;
    }
}

} // namespace platform
