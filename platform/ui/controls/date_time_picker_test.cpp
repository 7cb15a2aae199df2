/*
 * Drives a real date picker window through messages, clicks and keys, and checks the value it
 * reads back, the text it shows and the notifications its parent receives. Each test starts from a
 * picker holding 3 January 2027, 14:30, while the fixture turns every DTN_DATETIMECHANGE into a
 * string in a shared list, so a test can assert both the order of the changes and that none was
 * sent. Values set by message must leave that list empty; values the user sets must add to it. The
 * time source is replaced before any picker exists, so nothing depends on the day the tests run.
 */
#include "platform/ui/controls/date_time_picker.h"

#include "platform/text/encoding.h"
#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace platform::testing {
namespace {

// Noon UTC on 17 December 2026.
constexpr std::int64_t PickerClockStart = 1797508800000;

SYSTEMTIME At(int year, int month, int day, int hour = 0, int minute = 0) {
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
    return time;
}

// Writes the fields without padding, so 3 January 2027, 14:30 becomes "2027-1-3 14:30". Weekday,
// seconds and milliseconds are left out, so a comparison does not cover them.
std::string Written(const SYSTEMTIME& time) {
    return std::to_string(time.wYear) + "-" + std::to_string(time.wMonth) + "-" + std::to_string(time.wDay) + " " +
           std::to_string(time.wHour) + ":" + std::to_string(time.wMinute);
}

class DateTimePickerTest : public ControlFixture {
protected:
    DateTimePickerTest() {
        SetTimeSourceForTests([] { return PickerClockStart; });
        // The handler holds `this`, since it appends to the fixture's own list. NMDATETIMECHANGE
        // begins with its NMHDR, which makes the cast valid, but for this notification code alone.
        // `st` is read just when the flags say GDT_VALID; otherwise the entry is "none".
        answerNotify = [this](NMHDR& header) -> LRESULT {
            if (header.code == DTN_DATETIMECHANGE) {
                const auto& change = reinterpret_cast<NMDATETIMECHANGE&>(header);
                changes.push_back(change.dwFlags == GDT_VALID ? Written(change.st) : "none");
            }
            return 0;
        };
    }
    // The replaced time source is not tied to the fixture's lifetime, so it has to be undone here
    // or later tests would keep the fixed clock.
    ~DateTimePickerTest() override { SetTimeSourceForTests(nullptr); }

    // A picker in "MM/dd/yyyy" holding 3 January 2027, 14:30.
    HWND Picker(DWORD style = 0) {
        HWND picker = Create(DATETIMEPICK_CLASSW, style | WS_TABSTOP, u"", 1065, RECT{10, 10, 170, 34});
        SendMessageW(picker, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(u"MM/dd/yyyy"));
        SYSTEMTIME value = At(2027, 1, 3, 14, 30);
        EXPECT_TRUE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&value)));
        // Drops what creation and the calls above caused, so a test's list of codes starts with
        // its own actions. `changes` is not emptied here: a test expecting it to be empty also
        // proves that DTM_SETSYSTEMTIME reports no change.
        ClearNotifications();
        return picker;
    }

    static std::string Value(HWND picker) {
        SYSTEMTIME time{};
        const LRESULT state = SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time));
        // "none" (box unchecked) is kept apart from "error", so a failed read cannot pass for a
        // picker without a date.
        return state == GDT_VALID ? Written(time) : state == GDT_NONE ? "none" : "error";
    }

    // Null while no calendar is down, which the tests use to tell whether it is open.
    static HWND Calendar(HWND picker) {
        return reinterpret_cast<HWND>(SendMessageW(picker, DTM_GETMONTHCAL, 0, 0));
    }

    // Where the drop-down calendar shows `day` of its month.
    static std::optional<POINT> DayPoint(HWND calendar, int day) {
        RECT client{};
        GetClientRect(calendar, &client);
        for (int y = 0; y < client.bottom; y += 2) {
            for (int x = 0; x < client.right; x += 2) {
                // Built anew for each point because the hit test writes its answer into it. Steps
                // of two pixels are fine enough to land in any day cell.
                MCHITTESTINFO hit{};
                hit.cbSize = sizeof(hit);
                hit.pt = POINT{x, y};
                SendMessageW(calendar, MCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
                // Compared for equality, not as a bit test: the codes for the trailing days of the
                // previous month and the leading days of the next contain the bits of
                // MCHT_CALENDARDATE too, and would match the same day number in the wrong month.
                if (hit.uHit == MCHT_CALENDARDATE && hit.st.wDay == day)
                    return hit.pt;
            }
        }
        return std::nullopt;
    }

    std::vector<std::string> changes;
};

TEST_F(DateTimePickerTest, ShowsTheValueInTheFormatGiven) {
    HWND picker = Picker();
    EXPECT_EQ(TextOf(picker), u"01/03/2027");
    EXPECT_EQ(Value(picker), "2027-1-3 14:30");
    struct Case {
        const char16_t* format;
        const char16_t* shown;
    };
    // The cases cover a trailing blank that must survive, single letters without a leading zero,
    // names for the weekday and month, a quoted 'h' that is text and not the hour, and the 12-hour
    // clock, where 14:30 becomes 2:30 PM.
    const Case cases[] = {
        {u"dd/MM/yyyy ", u"03/01/2027 "},
        {u"d MMM yy", u"3 Jan 27"},
        {u"dddd, MMMM d", u"Sunday, January 3"},
        {u"HH:mm 'h'", u"14:30 h"},
        {u"h:mm tt", u"2:30 PM"},
    };
    for (const Case& test : cases) {
        SendMessageW(picker, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(test.format));
        EXPECT_EQ(TextOf(picker), test.shown) << std::string(test.format, test.format + 3);
    }
    EXPECT_TRUE(changes.empty());
}

TEST_F(DateTimePickerTest, RefusesDatesItCannotHold) {
    HWND picker = Picker();
    // 2027 is not a leap year, so 29 February does not exist.
    SYSTEMTIME invalid = At(2027, 2, 29);
    EXPECT_FALSE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&invalid)));
    // No date at all needs the check box.
    EXPECT_FALSE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_NONE, 0));
    SYSTEMTIME limits[2] = {At(2027, 1, 1), At(2027, 1, 31)};
    ASSERT_TRUE(SendMessageW(picker, DTM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(limits)));
    // One day past the upper limit. The final read proves that none of the three refusals
    // disturbed the old value.
    SYSTEMTIME late = At(2027, 2, 1);
    EXPECT_FALSE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&late)));
    EXPECT_EQ(Value(picker), "2027-1-3 14:30");

    HWND optional = Picker(DTS_SHOWNONE);
    EXPECT_TRUE(SendMessageW(optional, DTM_SETSYSTEMTIME, GDT_NONE, 0));
    EXPECT_EQ(Value(optional), "none");
}

TEST_F(DateTimePickerTest, PickingADayFromTheDropDownChangesTheDateAndKeepsTheTime) {
    HWND picker = Picker();
    RECT client{};
    GetClientRect(picker, &client);
    // Five pixels in from the right edge lies on the drop-down button.
    driver.Click(picker, POINT{client.right - 5, client.bottom / 2});
    HWND calendar = Calendar(picker);
    ASSERT_NE(calendar, nullptr);
    EXPECT_TRUE(IsWindowVisible(calendar));
    // A popup, not a child, so the picker's small client area does not clip it.
    EXPECT_EQ(GetWindowLongPtrW(calendar, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_EQ(notifyCodes, (std::vector<UINT>{DTN_DROPDOWN}));
    SYSTEMTIME shown{};
    ASSERT_TRUE(SendMessageW(calendar, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&shown)));
    EXPECT_EQ(shown.wDay, 3);

    const std::optional<POINT> day = DayPoint(calendar, 20);
    ASSERT_TRUE(day);
    driver.Click(calendar, *day);
    EXPECT_FALSE(IsWindow(calendar));
    EXPECT_EQ(Calendar(picker), nullptr);
    // The calendar supplies just the day; 14:30 must come from the value held before the drop.
    EXPECT_EQ(Value(picker), "2027-1-20 14:30");
    EXPECT_EQ(changes, (std::vector<std::string>{"2027-1-20 14:30"}));
    // The order matters to a parent: the change arrives before DTN_CLOSEUP, so the new value is
    // already there when the calendar is reported gone.
    EXPECT_EQ(notifyCodes, (std::vector<UINT>{DTN_DROPDOWN, DTN_DATETIMECHANGE, DTN_CLOSEUP}));
    EXPECT_EQ(TextOf(picker), u"01/20/2027");
}

TEST_F(DateTimePickerTest, TheKeyboardWorksTheDropDown) {
    HWND picker = Picker();
    SetFocus(picker);
    driver.PressKey(VK_F4);
    HWND calendar = Calendar(picker);
    ASSERT_NE(calendar, nullptr);
    // Down moves a week and Right a day: 3 + 7 + 1 gives the 11th, which Enter takes below.
    driver.PressKey(VK_DOWN);
    driver.PressKey(VK_RIGHT);
    // Moving in the calendar changes nothing yet; Enter takes the day.
    EXPECT_NE(Calendar(picker), nullptr);
    EXPECT_TRUE(changes.empty());
    driver.PressKey(VK_RETURN);
    EXPECT_EQ(Calendar(picker), nullptr);
    EXPECT_EQ(Value(picker), "2027-1-11 14:30");
    EXPECT_EQ(GetFocus(), picker);

    driver.PressKeyWith(VK_MENU, VK_DOWN);
    ASSERT_NE(Calendar(picker), nullptr);
    // Page Down moves the calendar to another month, and Escape must drop that move: the value
    // stays at the 11th and the single change is the one from the first drop.
    driver.PressKey(VK_NEXT);
    driver.PressKey(VK_ESCAPE);
    EXPECT_EQ(Calendar(picker), nullptr);
    EXPECT_EQ(Value(picker), "2027-1-11 14:30");
    EXPECT_EQ(changes, (std::vector<std::string>{"2027-1-11 14:30"}));
}

TEST_F(DateTimePickerTest, FieldsAreEditedWithArrowsAndDigits) {
    HWND picker = Picker();
    SetFocus(picker);
    driver.PressKey(VK_UP);              // month 2
    driver.PressKey(VK_RIGHT);           // day field
    driver.PressKey(VK_DOWN);            // day 2
    driver.PressKey(VK_RIGHT);           // year field
    driver.TypeText(u"2030");            // year 2030
    EXPECT_EQ(Value(picker), "2030-2-2 14:30");
    // Raising the month leaves the day alone and is reported at once, not when the field is left.
    // How many changes the typed year causes is left open; the first and last are checked.
    EXPECT_EQ(changes.front(), "2027-2-3 14:30");
    EXPECT_EQ(changes.back(), "2030-2-2 14:30");

    driver.PressKey(VK_LEFT);
    // The first Down goes from day 2 to 1, the second wraps inside February 2030 to 28 without
    // touching the month.
    driver.PressKey(VK_DOWN);            // day 1, then wraps to the month's last
    driver.PressKey(VK_DOWN);
    EXPECT_EQ(Value(picker), "2030-2-28 14:30");
    driver.PressKey(VK_LEFT);
    driver.TypeText(u"12");
    EXPECT_EQ(Value(picker), "2030-12-28 14:30");
}

// A date typed as it is written: a digit no second digit could follow moves on at
// once, and the separator after a field moves on from a field that holds a digit.
TEST_F(DateTimePickerTest, ADateTypedWithItsSeparatorsFillsEveryField) {
    // In "3/15/2011" the 3 already ends the month, as no month starts with 3, so the slash finds
    // an empty day field and must not skip it. In "1/5/2029" the 1 could still become 10 to 12, so
    // there the slash moves on. "0704/2030" leaves the month with no slash at all.
    const struct {
        const char16_t* typed;
        const char* value;
    } cases[] = {
        {u"3/15/2011", "2011-3-15 14:30"},
        {u"12/25/2028", "2028-12-25 14:30"},
        {u"1/5/2029", "2029-1-5 14:30"},
        {u"0704/2030", "2030-7-4 14:30"},
    };
    for (const auto& typed : cases) {
        HWND picker = Picker();
        SetFocus(picker);
        driver.TypeText(typed.typed);
        EXPECT_EQ(Value(picker), typed.value) << platform::Utf16ToUtf8(typed.typed);
        // Each case needs a fresh picker: the edited field and half-typed digits would otherwise
        // carry over.
        DestroyWindow(picker);
    }
}

TEST_F(DateTimePickerTest, TheUserCannotLeaveTheRange) {
    HWND picker = Picker();
    SYSTEMTIME limits[2] = {At(2027, 1, 2), At(2027, 1, 5)};
    ASSERT_TRUE(SendMessageW(picker, DTM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(limits)));
    SetFocus(picker);
    driver.PressKey(VK_UP); // February: outside
    EXPECT_EQ(Value(picker), "2027-1-3 14:30");
    driver.PressKey(VK_F4);
    HWND calendar = Calendar(picker);
    ASSERT_NE(calendar, nullptr);
    SYSTEMTIME read[2]{};
    // The drop-down gets the picker's limits, so it refuses day 20 itself: the click leaves it
    // open and reports nothing.
    EXPECT_EQ(SendMessageW(calendar, MCM_GETRANGE, 0, reinterpret_cast<LPARAM>(read)),
              static_cast<LRESULT>(GDTR_MIN | GDTR_MAX));
    const std::optional<POINT> day = DayPoint(calendar, 20);
    ASSERT_TRUE(day);
    driver.Click(calendar, *day);
    EXPECT_NE(Calendar(picker), nullptr);
    EXPECT_EQ(Value(picker), "2027-1-3 14:30");
    EXPECT_TRUE(changes.empty());

    // A narrower range moves the value in.
    SYSTEMTIME later[2] = {At(2027, 1, 4), {}};
    ASSERT_TRUE(SendMessageW(picker, DTM_SETRANGE, GDTR_MIN, reinterpret_cast<LPARAM>(later)));
    EXPECT_EQ(Value(picker), "2027-1-4 14:30");
}

TEST_F(DateTimePickerTest, TheCheckBoxTakesTheDateAwayAndBack) {
    HWND picker = Picker(DTS_SHOWNONE);
    RECT client{};
    GetClientRect(picker, &client);
    // The click lands on the check box at the left edge. It must also give the picker the focus,
    // as the space key below is sent without a SetFocus.
    driver.Click(picker, POINT{client.left + 8, client.bottom / 2});
    EXPECT_EQ(Value(picker), "none");
    driver.PressKey(VK_SPACE);
    // Unchecking hides the date but does not lose it: checking again brings back the same day and
    // time.
    EXPECT_EQ(Value(picker), "2027-1-3 14:30");
    EXPECT_EQ(changes, (std::vector<std::string>{"none", "2027-1-3 14:30"}));
}

TEST_F(DateTimePickerTest, LosingTheFocusClosesTheDropDownWithoutAChange) {
    HWND picker = Picker();
    HWND other = Create(WC_EDIT, WS_TABSTOP, u"", 200, RECT{10, 50, 100, 70});
    SetFocus(picker);
    driver.PressKey(VK_F4);
    HWND calendar = Calendar(picker);
    ASSERT_NE(calendar, nullptr);
    SetFocus(other);
    EXPECT_FALSE(IsWindow(calendar));
    EXPECT_TRUE(changes.empty());
    // DTN_CLOSEUP is sent even when nothing was picked, so each DTN_DROPDOWN here has its
    // counterpart.
    EXPECT_EQ(notifyCodes, (std::vector<UINT>{DTN_DROPDOWN, DTN_CLOSEUP}));
}

} // namespace
} // namespace platform::testing
