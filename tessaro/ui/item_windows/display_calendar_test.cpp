/*
 * Drives the calendar entry window through its controls and checks what the store holds
 * afterwards. A test makes an entry with Entry or DailySeries, opens the window on it with Open,
 * sets controls by number and clicks 1047 to save, then reads the result back with StoredEntry. A
 * closed window means that the save went through; one still open means that it was refused.
 */
#include "tessaro/ui/item_windows/display_calendar.h"

#include "platform/ui/core/test_support/recording_window.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/recurrence_pattern.h"
#include "tessaro/ui/item_windows/test_support/item_windows_fixture.h"

namespace {

using namespace item_windows_test;
using tvnCalendar::MakeLocal;

class CalendarWindowTest : public ItemWindowsTest {
protected:
    // Start and end are given in local time and stored as UTC. With an empty id the item is not
    // inserted, which suits both a new entry and one that a test wants to change before inserting
    // it.
    tvnItem::CSuperItem Entry(const std::u16string& id, tvnCalendar::LocalSeconds start, tvnCalendar::LocalSeconds end,
                              bool allDay = false, const std::string& recurrence = "") {
        tvnItem::CSuperItem item(tvnItem::kKindCalendar);
        auto* entry = dynamic_cast<tvnItem::CCalendarItem*>(item.GetItem());
        entry->SetcId(id);
        entry->SetcIdParent(u"calendar");
        entry->SetcState(1);
        entry->SetcEditable(ItemEditable);
        entry->SetcSubject(u"Standup");
        entry->SetcLocation(u"Room 4");
        entry->SetcBody(u"Daily sync");
        entry->SetcIsAllDayEvent(allDay ? 1 : 0);
        entry->SetcDate1(Time64Value(tvnCalendar::UtcFromLocal(start)));
        entry->SetcDate2(Time64Value(tvnCalendar::UtcFromLocal(end)));
        if (!recurrence.empty()) {
            entry->SetcIsRecurring(1);
            entry->SetcRecurrenceStateData(recurrence);
        }
        if (!id.empty()) {
            EXPECT_EQ(Store()->InsertItem(&item), 0);
        }
        return item;
    }
    // A daily series from 1 March 2010, 09:00 to 09:30, without end.
    void DailySeries(const std::u16string& id) {
        // The pattern carries its own first day and times, so they must match the dates passed to
        // Entry: 1 March 2010, 09:00 to 09:30 in both.
        RecurrencePattern pattern;
        pattern.SetRecurrenceType(1);
        pattern.SetInterval(1);
        pattern.SetStartTime(9, 0);
        pattern.SetEndTime(9, 30);
        DateValue first;
        first.Set(2010, 3, 1);
        pattern.SetPatternStartDate(first);
        pattern.SetNoEnd(true);
        std::string blob;
        pattern.Encode(&blob);
        Entry(id, MakeLocal(2010, 3, 1, 9, 0), MakeLocal(2010, 3, 1, 9, 30), false, blob);
    }
    // No test deletes the window. A successful save destroys it, so a test that checks for this
    // copies m_hWnd before the click and does not touch the pointer again.
    CDisplayCalendar* Open(const tvnItem::CSuperItem& item, std::uint32_t occurrence = 0) {
        auto* window = new CDisplayCalendar(item, &sync_, occurrence);
        EXPECT_TRUE(window->Create());
        window->ShowWindow(SW_SHOW);
        return window;
    }
    // The result points into stored_, so the next call replaces what an earlier pointer refers to.
    // It is null when no item is found or the item is not a calendar entry.
    tvnItem::CCalendarItem* StoredEntry(const std::u16string& id) {
        stored_ = Committed(id, tvnItem::kKindCalendar);
        return stored_ ? dynamic_cast<tvnItem::CCalendarItem*>(stored_->GetItem()) : nullptr;
    }
    std::optional<tvnItem::CSuperItem> stored_;
};

TEST_F(CalendarWindowTest, ANewEntryTakesTheSelectedDaysFromEightToHalfPast) {
    // With no id and zero times the window takes its days from the host's selection. The first day
    // gets 08:00 and the last 08:30, so 2 to 4 February becomes one entry that spans all three
    // days.
    host_.selectedFirst = MakeLocal(2010, 2, 2);
    host_.selectedLast = MakeLocal(2010, 2, 4);
    CDisplayCalendar* window = Open(Entry(u"", 0, 0));
    EXPECT_EQ(window->StartValue(), MakeLocal(2010, 2, 2, 8, 0));
    EXPECT_EQ(window->EndValue(), MakeLocal(2010, 2, 4, 8, 30));
    EXPECT_EQ(window->GetDlgItemText(1141), u"08:00 AM");
    EXPECT_EQ(window->GetDlgItemText(1142), u"08:30 AM");
    EXPECT_EQ(window->GetDlgItemText(1146), u"02/02/2010");
    EXPECT_EQ(window->GetWindowText(), u"Calendar");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window->m_hWnd, 1148)));
    window->DestroyWindow();
}

TEST_F(CalendarWindowTest, AnAllDayEntryShowsItsLastDayAndStoresTheNextMidnight) {
    // The stored end of an all-day entry is exclusive: 1 March runs to midnight of 2 March. The
    // window shows the last day included, and saving has to add the day back, or each save would
    // shorten the entry by a day.
    CDisplayCalendar* window = Open(Entry(u"c1", MakeLocal(2010, 3, 1), MakeLocal(2010, 3, 2), true));
    const HWND hwnd = window->m_hWnd;
    EXPECT_EQ(window->GetDlgItemText(1146), u"03/01/2010");
    EXPECT_EQ(window->GetDlgItemText(1147), u"03/01/2010");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(hwnd, 1141)));
    window->SetDlgItemText(1020, u"Holiday");
    ASSERT_TRUE(driver_.ClickItem(hwnd, 1047));
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    tvnItem::CCalendarItem* entry = StoredEntry(u"c1");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(tvnCalendar::LocalFromUtc(entry->GetcDate2().Get()), MakeLocal(2010, 3, 2));
    EXPECT_EQ(entry->GetcBody(), u"Holiday");
}

TEST_F(CalendarWindowTest, WrongTimesAreRefusedAndTheWindowKeepsTheEdits) {
    CDisplayCalendar* window = Open(Entry(u"c1", MakeLocal(2010, 3, 1, 9, 0), MakeLocal(2010, 3, 1, 10, 0)));
    const HWND hwnd = window->m_hWnd;
    // Equal times are refused just as reversed ones are. "1:00 PM" fails for want of the leading
    // zero, since "01:00 PM" is accepted further down.
    const struct {
        const char16_t* start;
        const char16_t* end;
        const char16_t* message;
    } cases[] = {{u"09:00 AM", u"09:00 AM", u"The end date you entered occurs before the start date."},
                 {u"10:00 AM", u"09:00 AM", u"The end date you entered occurs before the start date."},
                 {u"1:00 PM", u"02:00 PM", u"Invalid hour."},
                 {u"25:00", u"02:00 PM", u"Invalid hour."}};
    for (const auto& c : cases) {
        window->SetDlgItemText(1023, u"Moved standup");
        window->SetDlgItemText(1141, c.start);
        window->SetDlgItemText(1142, c.end);
        std::u16string shown;
        AnswerMessage(Ok, &shown);
        ASSERT_TRUE(driver_.ClickItem(hwnd, 1047));
        driver_.RunUntilIdle();
        ASSERT_TRUE(IsWindow(hwnd));
        // Only the part before the first '|' is compared; without one, find gives npos and substr
        // keeps the whole text.
        EXPECT_EQ(shown.substr(0, shown.find(u'|')), std::u16string(c.message));
        EXPECT_EQ(window->GetDlgItemText(1023), u"Moved standup");
    }
    // None of the four refused saves may have reached the store. The same window must then accept
    // good times, so a refusal has to leave it usable.
    EXPECT_EQ(StoredEntry(u"c1")->GetcSubject(), u"Standup");
    window->SetDlgItemText(1141, u"01:00 PM");
    window->SetDlgItemText(1142, u"01:30 PM");
    ASSERT_TRUE(driver_.ClickItem(hwnd, 1047));
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    tvnItem::CCalendarItem* entry = StoredEntry(u"c1");
    EXPECT_EQ(entry->GetcSubject(), u"Moved standup");
    EXPECT_EQ(tvnCalendar::LocalFromUtc(entry->GetcDate1().Get()), MakeLocal(2010, 3, 1, 13, 0));
}

TEST_F(CalendarWindowTest, OneOccurrenceIsSavedAsAnExceptionOfItsDifferingFields) {
    DailySeries(u"c1");
    tvnItem::CSuperItem item(tvnItem::kKindCalendar);
    int found = 0;
    ASSERT_EQ(Store()->SearchItem(u"c1", &item, &found, 1), 0);
    // An occurrence is identified by its original start in pattern minutes. That number stays the
    // key after the move to 10:00, which is why FindException below still looks for 09:00.
    const std::uint32_t occurrence = DateTimeValue(2010, 3, 3, 9, 0, 0).ToMapiMinutes();
    CDisplayCalendar* window = Open(item, occurrence);
    const HWND hwnd = window->m_hWnd;
    EXPECT_EQ(window->GetDlgItemText(1473), u"Recurring Exception");
    EXPECT_EQ(window->StartValue(), MakeLocal(2010, 3, 3, 9, 0));
    EXPECT_EQ(window->EndValue(), MakeLocal(2010, 3, 3, 9, 30));
    window->SetDlgItemText(1023, u"Standup with guests");
    window->SetDlgItemText(1020, u"A description of one occurrence is not kept");
    window->SetDlgItemText(1141, u"10:00 AM");
    window->SetDlgItemText(1142, u"11:00 AM");
    ASSERT_TRUE(driver_.ClickItem(hwnd, 1047));
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    tvnItem::CCalendarItem* entry = StoredEntry(u"c1");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetcSubject(), u"Standup");
    EXPECT_EQ(entry->GetcBody(), u"Daily sync");
    RecurrencePattern saved(entry->GetcRecurrencyData());
    const RecurrenceException* exception = saved.FindException(occurrence);
    ASSERT_NE(exception, nullptr);
    // The location was not touched, so it has no flag. The new times have none either; they are
    // read from the exception's own start and end minutes.
    EXPECT_EQ(exception->GetOverrideFlags(), RecurrenceException::OverrideSubject);
    EXPECT_EQ(exception->GetSubject(), u"Standup with guests");
    EXPECT_EQ(exception->GetStartMinutes(), DateTimeValue(2010, 3, 3, 10, 0, 0).ToMapiMinutes());
    EXPECT_EQ(exception->GetEndMinutes(), DateTimeValue(2010, 3, 3, 11, 0, 0).ToMapiMinutes());
    // Opened again on that occurrence: the exception's values.
    ASSERT_EQ(Store()->SearchItem(u"c1", &item, &found, 1), 0);
    // The item was just read afresh, so it carries the saved exception. The subject comes from the
    // exception, while the location, which it does not override, comes from the series.
    CDisplayCalendar* again = Open(item, occurrence);
    EXPECT_EQ(again->GetDlgItemText(1023), u"Standup with guests");
    EXPECT_EQ(again->GetDlgItemText(1024), u"Room 4");
    EXPECT_EQ(again->StartValue(), MakeLocal(2010, 3, 3, 10, 0));
    again->DestroyWindow();
}

TEST_F(CalendarWindowTest, AnUntouchedLeadTimeKeepsItsStoredMinutes) {
    // The combo shows a lead time in whole units ("1 hour" for 90 minutes,
    // "1 Day" for 2000): saving another edit must not store the rounded value.
    const struct {
        int stored;
        const char16_t* shown;
    } cases[] = {{90, u"1 hour"}, {2000, u"1 Day"}, {45, u"45 minutes"}, {20160, u"2 weeks"}};
    int n = 0;
    for (const auto& c : cases) {
        // Gives c0 to c3. The counter is added to the character '0', so this naming holds for up
        // to ten cases.
        const std::u16string id = u"c" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
        // The empty id keeps Entry from inserting, because the reminder fields must be set before
        // the item goes into the store.
        tvnItem::CSuperItem item = Entry(u"", MakeLocal(2010, 3, 1, 9, 0), MakeLocal(2010, 3, 1, 10, 0));
        auto* made = dynamic_cast<tvnItem::CCalendarItem*>(item.GetItem());
        made->SetcId(id);
        made->SetcReminderSet(true);
        made->SetcReminderMinutesBeforeStart(c.stored);
        ASSERT_EQ(Store()->InsertItem(&item), 0);
        CDisplayCalendar* window = Open(item);
        const HWND hwnd = window->m_hWnd;
        // 2000 minutes hold one full day of 1440 with 560 left over, hence "1 Day". Reading that
        // text back on save would give 1440, and the last check would fail.
        EXPECT_EQ(window->GetDlgItemText(1304), c.shown);
        window->SetDlgItemText(1023, u"Renamed");
        ASSERT_TRUE(driver_.ClickItem(hwnd, 1047));
        driver_.RunUntilIdle();
        ASSERT_FALSE(IsWindow(hwnd));
        tvnItem::CCalendarItem* entry = StoredEntry(id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetcSubject(), u"Renamed");
        EXPECT_EQ(entry->GetcReminderMinutesBeforeStart(), c.stored);
    }
}

TEST_F(CalendarWindowTest, SavingAsksTheReminderWindowToCheck) {
    platform::testing::MessageLog log;
    const HWND reminder = platform::testing::CreateRecordingWindow(log, nullptr, 0);
    CWnd reminderWindow;
    reminderWindow.Attach(reminder);
    host_.reminder = &reminderWindow;
    CDisplayCalendar* window = Open(Entry(u"c1", MakeLocal(2010, 3, 1, 9, 0), MakeLocal(2010, 3, 1, 10, 0)));
    window->SetDlgItemText(1023, u"Renamed");
    // BM_SETCHECK changes the box without sending a click, so the save has to take the state from
    // the control itself.
    SendMessageW(GetDlgItem(window->m_hWnd, 1303), BM_SETCHECK, BST_CHECKED, 0);
    window->SetDlgItemText(1304, u"90 minutes");
    ASSERT_TRUE(driver_.ClickItem(window->m_hWnd, 1047));
    driver_.RunUntilIdle();
    // Exactly one WM_TIMER with timer id 0 is expected; a second one would make the lists differ.
    EXPECT_EQ(log.ParametersOf(WM_TIMER), std::vector<WPARAM>{0});
    tvnItem::CCalendarItem* entry = StoredEntry(u"c1");
    EXPECT_TRUE(entry->GetcReminderSet());
    EXPECT_EQ(entry->GetcReminderMinutesBeforeStart(), 90);
    // Detach comes first so that the wrapper no longer holds the handle when the window is
    // destroyed.
    reminderWindow.Detach();
    DestroyWindow(reminder);
}

// An occurrence moved in its window to a date the series' stored form cannot hold
// (its minutes end with the last day of 4500) is refused, not saved wrapped round to
// another century; a move inside that range is saved.
TEST_F(CalendarWindowTest, AnOccurrenceMovedPastTheStoredRangeIsRefused) {
    DailySeries(u"c1");
    const std::uint32_t occurrence = DateTimeValue(2010, 3, 3, 9, 0, 0).ToMapiMinutes();
    // The order matters: 4500 is saved first, so the series then holds an exception that the
    // refused years must leave alone.
    const struct {
        int year;
        bool saved;
    } cases[] = {{4500, true}, {4501, false}, {9999, false}};
    for (const auto& c : cases) {
        tvnItem::CSuperItem item(tvnItem::kKindCalendar);
        int found = 0;
        ASSERT_EQ(Store()->SearchItem(u"c1", &item, &found, 1), 0);
        CDisplayCalendar* window = Open(item, occurrence);
        const HWND hwnd = window->m_hWnd;
        SYSTEMTIME moved{};
        moved.wYear = static_cast<WORD>(c.year);
        moved.wMonth = 3;
        moved.wDay = 3;
        // Both dates move together. Moving only the start would put it after the end, and the save
        // would be refused for that reason instead.
        for (int picker : {1065, 1066})
            ASSERT_TRUE(SendMessageW(GetDlgItem(hwnd, picker), DTM_SETSYSTEMTIME, GDT_VALID,
                                     reinterpret_cast<LPARAM>(&moved)));
        std::u16string shown;
        if (!c.saved)
            AnswerMessage(Ok, &shown);
        ASSERT_TRUE(driver_.ClickItem(hwnd, 1047));
        driver_.RunUntilIdle();
        RecurrencePattern saved(StoredEntry(u"c1")->GetcRecurrencyData());
        const RecurrenceException* exception = saved.FindException(occurrence);
        if (c.saved) {
            EXPECT_FALSE(IsWindow(hwnd)) << c.year;
            ASSERT_NE(exception, nullptr) << c.year;
            EXPECT_EQ(exception->GetStartMinutes(), DateTimeValue(c.year, 3, 3, 9, 0, 0).ToMapiMinutes()) << c.year;
            continue;
        }
        EXPECT_FALSE(shown.empty()) << c.year;
        EXPECT_TRUE(IsWindow(hwnd)) << c.year;
        // The exception saved by the first case must still start on 3 March 4500 at 09:00, not at
        // a value taken from the refused year.
        if (exception != nullptr) {
            EXPECT_EQ(exception->GetStartMinutes(), DateTimeValue(4500, 3, 3, 9, 0, 0).ToMapiMinutes()) << c.year;
        }
        if (IsWindow(hwnd))
            window->DestroyWindow();
    }
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

} // namespace
