#pragma once

// "SysDateTimePick32": a date (or time) shown in fields laid out by a format
// ("MM/dd/yyyy", DTM_SETFORMAT), edited field by field with the arrows and
// digits, or picked from a month calendar that drops down as a popup owned by
// the picker (F4, Alt+Down or the button). With DTS_SHOWNONE a check box
// says whether the picker holds a date at all. Dates outside the range the
// caller set are refused. Notifications: DTN_DROPDOWN once the calendar is
// made and before it shows, DTN_DATETIMECHANGE whenever the user changes the
// value, DTN_CLOSEUP after the calendar went away.

#include "platform/ui/controls/calendar_dates.h"
#include "platform/ui/controls/calendar_messages.h"
#include "platform/ui/controls/control.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class DateTimePicker : public Control {
public:
    explicit DateTimePicker(HWND window);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The drop-down calendar's id.
    static constexpr int CalendarId = 1000;

protected:
    void Paint(HDC dc, const RECT& client) override;

private:
    enum class FieldKind { Literal, Day, DayName, Month, MonthName, Year, Hour12, Hour24, Minute, Second, AmPm };
    struct Field {
        FieldKind kind;
        int letters;
        std::u16string literal;
    };

    void SetFormat(const char16_t* format);
    std::u16string FieldText(const Field& field) const;
    std::u16string Shown() const;
    std::vector<std::size_t> EditableFields() const;
    RECT CheckRect() const;
    RECT ButtonRect() const;
    int TextLeft() const;
    std::optional<std::size_t> FieldAt(POINT point) const;

    bool InRange(const SYSTEMTIME& time) const;
    // The user's change: refused outside the range, told to the parent.
    void UserChange(const SYSTEMTIME& time, bool hasValue);
    void NotifyChange();
    void StepField(int amount);
    void TypeDigit(int digit);
    void TypeSeparator(char16_t character);
    void MoveField(int step);

    void Drop();
    void CloseUp(bool picked);
    void OnCalendarNotify(const NMHDR& header);
    void OnKeyDown(UINT key);
    void OnButtonDown(POINT point);

    std::vector<Field> fields_;
    SYSTEMTIME value_{};
    bool hasValue_ = true;
    DayRange range_;
    std::size_t current_ = 0;
    int typed_ = 0;
    int typedDigits_ = 0;
    HWND calendar_ = nullptr;
    bool forwardingKey_ = false;
    HFONT calendarFont_ = nullptr;
    std::array<std::optional<COLORREF>, 6> calendarColours_{};
};

} // namespace platform
