/*
 * Runs the reminder window against a real store in a folder, with a manual clock that moves both
 * the timer and the wall time. Each test stores entries relative to Base, then advances the clock
 * or calls ReLoadReminder directly, and checks the rows, the window's visibility and the stored
 * reminder flag. Button clicks go through the test driver, so the message map is exercised too.
 */
#include "tessaro/ui/calendar/calendar_reminder.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/ui/calendar/calendar_time.h"
#include "tessaro/ui/calendar/test_support/fake_item_window_host.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include <gtest/gtest.h>

namespace {

using namespace item_windows_test;

// 10:00 on 2 February 2010 (UTC), the wall time when the test's clock starts.
constexpr std::int64_t Base = 1265104800;

// Creates the window and starts its timer for each test, as the program has to do in that order.
// The item window host is registered globally, so the destructor takes it out again after
// destroying the window.
class ReminderTest : public ::testing::Test {
protected:
    ReminderTest() {
        EXPECT_EQ(fixture_.Create(), 0);
        RegisterItemWindowHost(&host_);
        // The timer and the wall clock follow the same driver clock, so one AdvanceClock call
        // makes time pass for both.
        window_.SetWallClock([this] { return Base + static_cast<std::int64_t>(driver_.Clock().NowMilliseconds() / 1000); });
        EXPECT_TRUE(window_.Create(CDialogCalendarReminder::IDD));
        window_.Initialize();
    }
    ~ReminderTest() override {
        window_.DestroyWindow();
        RegisterItemWindowHost(nullptr);
    }
    // An entry starting at `start` with a reminder `before` minutes ahead.
    void Entry(const std::u16string& id, std::int64_t start, int before, bool recurring = false) {
        tvnItem::CSuperItem item(tvnItem::kKindCalendar);
        auto* entry = dynamic_cast<tvnItem::CCalendarItem*>(item.GetItem());
        entry->SetcId(id);
        entry->SetcIdParent(u"calendar");
        entry->SetcState(1);
        entry->SetcSubject(u"Call " + id);
        entry->SetcDate1(Time64Value(start));
        entry->SetcDate2(Time64Value(start + 3600));
        entry->SetcReminderSet(true);
        // The reminder date is the start itself; the minutes are stored apart and subtracted by
        // the check.
        entry->SetcDateReminder(Time64Value(start));
        entry->SetcReminderMinutesBeforeStart(before);
        // The check looks only at the recurring flag; the encoded pattern is stored along with it.
        if (recurring) {
            RecurrencePattern pattern;
            pattern.SetRecurrenceType(1);
            pattern.SetInterval(1);
            pattern.SetStartTime(10, 0);
            pattern.SetEndTime(11, 0);
            DateValue day;
            day.Set(2010, 2, 1);
            pattern.SetPatternStartDate(day);
            pattern.SetNoEnd(true);
            std::string blob;
            pattern.Encode(&blob);
            entry->SetcIsRecurring(1);
            entry->SetcRecurrenceStateData(blob);
        }
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(fixture_.store->InsertItem(&item), 0);
    }
    // Reads the flag from the store, so it shows what was saved and not what the window displays.
    bool ReminderSetOf(const std::u16string& id) {
        tvnItem::CSuperItem item(tvnItem::kKindCalendar);
        int found = 0;
        fixture_.store->SearchItem(id, &item, &found, 1);
        return dynamic_cast<tvnItem::CCalendarItem*>(item.GetItem())->GetcReminderSet();
    }
    // The ids in list order, so comparisons also check the order of the rows.
    std::vector<std::u16string> Rows() {
        std::vector<std::u16string> ids;
        for (int row = 0; row < window_.List().GetItemCount(); ++row)
            ids.push_back(window_.List().GetItemText(row, CDialogCalendarReminder::IdColumn));
        return ids;
    }

    // The order matters: the user action and the host take the fixture's store, and the window
    // takes the user action. Members are destroyed in reverse, so the window goes first.
    tessaro::testing::EnglishWindows windows_;
    platform::testing::TestDriver driver_;
    store_test::StoreInFolder fixture_;
    CEventUserSync sync_{fixture_.store.get()};
    FakeHost host_{fixture_.store.get()};
    CDialogCalendarReminder window_{&sync_};
};

TEST_F(ReminderTest, AnEntryIsDueFromItsReminderTimeAndRecurringOnesNever) {
    // Starts 10:30 with 15 minutes: due from 10:15.
    Entry(u"a", Base + 1800, 15);
    Entry(u"recurring", Base + 1800, 15, true);
    // 120000 ms is one timer period, so each such step brings one check.
    driver_.AdvanceClock(120000); // 10:02
    EXPECT_FALSE(window_.IsWindowVisible());
    // At 840 seconds the entry, due at 900, still has to wait.
    driver_.AdvanceClock(6 * 120000); // 10:14
    EXPECT_FALSE(window_.IsWindowVisible());
    // The checks fall on even minutes, so the first one after 10:15 is at 10:16.
    driver_.AdvanceClock(120000); // 10:16
    EXPECT_TRUE(window_.IsWindowVisible());
    EXPECT_EQ(Rows(), std::vector<std::u16string>{u"a"});
    EXPECT_EQ(window_.GetWindowText(), u"Reminder: 1 item");
    // The subject is filled because the first row is selected when a hidden window is shown.
    EXPECT_EQ(window_.GetDlgItemText(1302), u"Call a");
}

TEST_F(ReminderTest, DismissClearsTheReminderAndAVisibleCheckDropsWhatIsNoLongerDue) {
    // All three reminders lie in the past with no minutes before start, so a single check lists
    // them.
    Entry(u"a", Base - 600, 0);
    Entry(u"b", Base - 300, 0);
    Entry(u"c", Base - 60, 0);
    window_.ReLoadReminder();
    ASSERT_EQ(Rows().size(), 3u);
    // Dismissed elsewhere: the next check drops it and keeps the user's selection.
    window_.List().SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    // The first load selected row 0; it is cleared so that only the row of c stays selected.
    window_.List().SetItemState(0, 0, LVIS_SELECTED);
    tvnItem::CSuperItem b(tvnItem::kKindCalendar);
    int found = 0;
    fixture_.store->SearchItem(u"b", &b, &found, 1);
    dynamic_cast<tvnItem::CCalendarItem*>(b.GetItem())->SetcReminderSet(false);
    ASSERT_EQ(sync_.SaveItem(&b, 0, 0x1000), 0);
    // The window is visible, so this check merges: the row of b goes and the others stay.
    window_.ReLoadReminder();
    EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"a", u"c"}));
    // c moved up from row 2 to row 1 and is still the selected row.
    EXPECT_EQ(window_.List().GetNextItem(-1, LVNI_SELECTED), 1);
    // Button 1301 dismisses the selected entry, here c.
    ASSERT_TRUE(driver_.ClickItem(window_.m_hWnd, 1301));
    EXPECT_FALSE(ReminderSetOf(u"c"));
    EXPECT_EQ(Rows(), std::vector<std::u16string>{u"a"});
    // Button 1305 dismisses what is left, and the empty list hides the window.
    ASSERT_TRUE(driver_.ClickItem(window_.m_hWnd, 1305));
    EXPECT_FALSE(ReminderSetOf(u"a"));
    EXPECT_TRUE(Rows().empty());
    EXPECT_FALSE(window_.IsWindowVisible());
}

TEST_F(ReminderTest, SnoozeBringsTheEntryBackAfterTheDelay) {
    Entry(u"a", Base - 60, 0);
    window_.ReLoadReminder();
    ASSERT_EQ(Rows(), std::vector<std::u16string>{u"a"});
    window_.SetDlgItemText(1141, u"10 minutes");
    SendMessageW(GetDlgItem(window_.m_hWnd, 1141), CB_SETCURSEL, 1, 0);
    ASSERT_TRUE(driver_.ClickItem(window_.m_hWnd, 1300));
    EXPECT_TRUE(Rows().empty());
    EXPECT_FALSE(window_.IsWindowVisible());
    // Snoozing takes the row away but keeps the reminder set, unlike dismissing.
    EXPECT_TRUE(ReminderSetOf(u"a"));
    // 480 of the 600 seconds have passed, so four checks find nothing due.
    driver_.AdvanceClock(4 * 120000); // 8 minutes
    EXPECT_FALSE(window_.IsWindowVisible());
    // The fifth check falls on the 600th second, and a reminder equal to the current time counts
    // as due.
    driver_.AdvanceClock(120000); // 10 minutes
    EXPECT_TRUE(window_.IsWindowVisible());
    EXPECT_EQ(Rows(), std::vector<std::u16string>{u"a"});
}

TEST_F(ReminderTest, SnoozeWaitsItsDelayWhateverTheMinutesBeforeStart) {
    // The entry window stores the start as the reminder date with 15 minutes
    // before it by default: a snooze of 10 minutes must still wait 10 minutes.
    int n = 0;
    // One lead is longer than the snooze by a little and one by far.
    for (const int before : {15, 90}) {
        const std::u16string id = u"lead" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
        const std::int64_t now = Base + static_cast<std::int64_t>(driver_.Clock().NowMilliseconds() / 1000);
        // The start is a minute ahead, so with either lead the reminder time has already passed.
        Entry(id, now + 60, before);
        window_.ReLoadReminder();
        ASSERT_EQ(Rows(), std::vector<std::u16string>{id});
        window_.List().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
        window_.SetDlgItemText(1141, u"10 minutes");
        SendMessageW(GetDlgItem(window_.m_hWnd, 1141), CB_SETCURSEL, 1, 0);
        ASSERT_TRUE(driver_.ClickItem(window_.m_hWnd, 1300));
        ASSERT_FALSE(window_.IsWindowVisible());
        // Had the snooze stored just now + 600, the 15 minutes would put the reminder at now - 300
        // and the window would be back by now.
        driver_.AdvanceClock(4 * 120000); // 8 minutes
        EXPECT_FALSE(window_.IsWindowVisible()) << before;
        driver_.AdvanceClock(120000); // 10 minutes
        EXPECT_TRUE(window_.IsWindowVisible()) << before;
        EXPECT_EQ(Rows(), std::vector<std::u16string>{id});
        // Dismisses this entry, so the next round lists only its own id.
        ASSERT_TRUE(driver_.ClickItem(window_.m_hWnd, 1305));
    }
}

TEST_F(ReminderTest, AFailedSaveLeavesTheRow) {
    Entry(u"a", Base - 60, 0);
    window_.ReLoadReminder();
    ASSERT_EQ(Rows().size(), 1u);
    window_.List().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    // The file turns read-only under the store: the save fails.
    fixture_.store->Close(0);
    // With the store closed the dismissal cannot be saved, so fOnStop returns before it removes
    // the row.
    window_.fOnStop(0);
    EXPECT_EQ(Rows(), std::vector<std::u16string>{u"a"});
}

} // namespace
