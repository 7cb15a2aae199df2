/*
 * Runs the calendar view against a real item store and a fake window host, checking which entries
 * are shown and what opening and deleting do. Each test writes entries through Entry, loads 1 to 3
 * February 2010 with ShowDays and looks at the view's appointments. Tests that need a selection
 * paint the view, then select by a point inside the appointment's box. After a deletion the days
 * are loaded again, which shows that the store changed and not just the view.
 */
#include "tessaro/ui/calendar/db_calendar.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/items/recurrence_pattern.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/ui/calendar/ask_recur.h"
#include "tessaro/ui/calendar/test_support/daily_series.h"
#include "tessaro/ui/calendar/test_support/fake_item_window_host.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace item_windows_test;
using tvnCalendar::MakeLocal;

class StoreCalendarTest : public ::testing::Test {
protected:
    StoreCalendarTest() {
        // The store and its folders have to be ready and the host registered before a test loads
        // days, because SetAppointments reaches the store through the registered host.
        EXPECT_EQ(fixture_.Create(), 0);
        fixture_.store->SetDefaultFolder(u"trash", 3);
        fixture_.store->SetDefaultFolder(u"calendar", 6);
        RegisterItemWindowHost(&host_);
        parentWindow_ = platform::testing::CreateRecordingWindow(parentLog_, nullptr, WS_VISIBLE);
        parent_.Attach(parentWindow_);
        EXPECT_TRUE(view_.Create(WS_VISIBLE | WS_CHILD, RECT{0, 0, 900, 600}, &parent_, CDBCalendar::ViewId));
        driver_.RunUntilIdle();
    }
    ~StoreCalendarTest() override {
        // The child goes before its parent. Detach takes the handle away from parent_, so the
        // window is destroyed once, through the raw handle, and the host is unregistered before
        // host_ itself ends.
        view_.DestroyWindow();
        parent_.Detach();
        DestroyWindow(parentWindow_);
        RegisterItemWindowHost(nullptr);
    }
    void Entry(const std::u16string& id, tvnCalendar::LocalSeconds start, tvnCalendar::LocalSeconds end,
               const std::u16string& location = u"", const std::u16string& parent = u"calendar",
               const std::string& recurrence = "") {
        // Times are given as local and stored as UTC. For a series, start and end are those of the
        // first occurrence, and a non-empty recurrence blob is what makes the entry recurring. The
        // assertion at the end leaves only this helper when it fails; the calling test runs on.
        tvnItem::CSuperItem item(tvnItem::kKindCalendar);
        auto* entry = dynamic_cast<tvnItem::CCalendarItem*>(item.GetItem());
        entry->SetcId(id);
        entry->SetcIdParent(parent);
        entry->SetcState(1);
        entry->SetcEditable(4096);
        entry->SetcSubject(u"Meeting " + id);
        entry->SetcLocation(location);
        entry->SetcDate1(Time64Value(tvnCalendar::UtcFromLocal(start)));
        entry->SetcDate2(Time64Value(tvnCalendar::UtcFromLocal(end)));
        if (!recurrence.empty()) {
            entry->SetcIsRecurring(1);
            entry->SetcRecurrenceStateData(recurrence);
        }
        ASSERT_EQ(fixture_.store->InsertItem(&item), 0);
    }
    std::vector<std::u16string> Shown() {
        std::vector<std::u16string> texts;
        for (const auto& appointment : view_.Appointments())
            texts.push_back(appointment->text);
        // Sorted, so that the expectations do not depend on the order in which the view holds its
        // appointments.
        std::sort(texts.begin(), texts.end());
        return texts;
    }
    // Monday 1 to Wednesday 3 February 2010.
    int ShowDays() { return view_.SetAppointments(MakeLocal(2010, 2, 1, 15, 0), MakeLocal(2010, 2, 3, 9, 0)); }

    tessaro::testing::EnglishTexts texts_;
    platform::testing::TestDriver driver_;
    store_test::StoreInFolder fixture_;
    // Takes the store pointer while the members are being initialised, before the constructor's
    // body calls Create, so fixture_ must stay declared above it.
    FakeHost host_{fixture_.store.get()};
    platform::testing::MessageLog parentLog_;
    HWND parentWindow_ = nullptr;
    CWnd parent_;
    CDBCalendar view_;
};

TEST_F(StoreCalendarTest, TheShownDaysTakeTheEntriesThatTouchThem) {
    Entry(u"inside", MakeLocal(2010, 2, 2, 9, 0), MakeLocal(2010, 2, 2, 10, 0), u"Room 4");
    // Begins before the range and ends after it, so neither of its ends lies inside the shown
    // days.
    Entry(u"across", MakeLocal(2010, 1, 20, 9, 0), MakeLocal(2010, 2, 20, 9, 0));
    // Its end equals the range's start, 1 February 00:00, and the end must lie after that to
    // count.
    Entry(u"ends at the start", MakeLocal(2010, 1, 31, 9, 0), MakeLocal(2010, 2, 1, 0, 0));
    // Start and end both equal the exclusive end of the range, 4 February 00:00; it is still
    // shown, because an entry lying wholly between the two limits, both included, is taken.
    Entry(u"zero at the end", MakeLocal(2010, 2, 4, 0, 0), MakeLocal(2010, 2, 4, 0, 0));
    Entry(u"later", MakeLocal(2010, 2, 5, 9, 0), MakeLocal(2010, 2, 5, 10, 0));
    Entry(u"in the trash", MakeLocal(2010, 2, 2, 11, 0), MakeLocal(2010, 2, 2, 12, 0), u"", u"trash");
    ASSERT_EQ(ShowDays(), 1);
    EXPECT_EQ(view_.GetDayCount(), 3);
    EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"Meeting across", u"Meeting inside (Room 4)",
                                                     u"Meeting zero at the end"}));
}

TEST_F(StoreCalendarTest, ARecurringEntryShowsEachOccurrenceAndOneCanBeDeleted) {
    RecurrencePattern pattern;
    // The series begins a week before the shown days, so the three appointments come from its
    // pattern and not from the entry's own date.
    SetDaily(pattern, 2010, 1, 25);
    std::string blob;
    pattern.Encode(&blob);
    Entry(u"daily", MakeLocal(2010, 1, 25, 9, 0), MakeLocal(2010, 1, 25, 10, 0), u"", u"calendar", blob);
    ASSERT_EQ(ShowDays(), 1);
    ASSERT_EQ(view_.GetAppointmentCount(), 3);
    // Select the second day's occurrence and delete only it.
    const CAppointment* second = nullptr;
    for (const auto& appointment : view_.Appointments()) {
        // Columns count from 0, so column 1 is 2 February.
        if (appointment->dayColumn == 1)
            second = appointment.get();
    }
    ASSERT_NE(second, nullptr);
    view_.Invalidate();
    view_.UpdateWindow();
    // The box is in the coordinates of the scrolled content and the selection takes window ones: a
    // box top of 500 with the view scrolled by 400 gives y = 103. The 3 pixels keep the point off
    // the box's edge.
    const POINT inside{second->box.left + 3, second->box.top + 3 - view_.GetScrollPosition().y};
    view_.SelectAppointmentAt(inside.x, inside.y);
    ASSERT_EQ(view_.GetSelectedAppointment(), second);
    // The answer has to be set up first, because OnDelete does not return until its dialog has
    // closed.
    driver_.WhenDialogAppears(CAskRecur::IDD, IDOK); // this occurrence is the default choice
    view_.OnDelete();
    EXPECT_EQ(view_.GetLastResult(), 0);
    EXPECT_EQ(view_.GetAppointmentCount(), 2);
    EXPECT_EQ(host_.refreshed, std::vector<int>{tvnItem::kKindCalendar});
    ASSERT_EQ(ShowDays(), 1);
    EXPECT_EQ(view_.GetAppointmentCount(), 2);
    for (const auto& appointment : view_.Appointments())
        EXPECT_NE(appointment->dayColumn, 1);
}

TEST_F(StoreCalendarTest, AnOccurrenceMovedToAnotherDayIsOpenedAndDeletedAsItself) {
    // The 2 February occurrence was moved to 3 February 14:00: it is known by
    // its original start, not by the day it now stands on.
    RecurrencePattern pattern;
    SetDaily(pattern, 2010, 1, 25);
    const std::uint32_t original = DateTimeValue(2010, 2, 2, 9, 0, 0).ToMapiMinutes();
    RecurrenceException* moved = pattern.AddException(original);
    // Only the shown times change; the exception stays filed under its original start, which is
    // the key the view is expected to hand out.
    moved->SetStartDateTime(DateTimeValue(2010, 2, 3, 14, 0, 0).ToMapiMinutes());
    moved->SetEndDateTime(DateTimeValue(2010, 2, 3, 15, 0, 0).ToMapiMinutes());
    moved->SetSubject(u"Moved");
    std::string blob;
    ASSERT_EQ(pattern.Encode(&blob), 0);
    Entry(u"daily", MakeLocal(2010, 1, 25, 9, 0), MakeLocal(2010, 1, 25, 10, 0), u"", u"calendar", blob);
    ASSERT_EQ(ShowDays(), 1);
    const auto find = [this](tvnCalendar::LocalSeconds start) -> const CAppointment* {
        for (const auto& appointment : view_.Appointments()) {
            if (appointment->start == start)
                return appointment.get();
        }
        return nullptr;
    };
    // These are 1 February 09:00, 3 February 09:00 and the moved one on 3 February 14:00; 2
    // February is empty.
    ASSERT_EQ(view_.GetAppointmentCount(), 3);
    const CAppointment* shown = find(MakeLocal(2010, 2, 3, 14, 0));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text, u"Moved");
    view_.Invalidate();
    view_.UpdateWindow();
    const POINT inside{shown->box.left + 3, shown->box.top + 3 - view_.GetScrollPosition().y};
    view_.SelectAppointmentAt(inside.x, inside.y);
    ASSERT_EQ(view_.GetSelectedAppointment(), shown);
    // The command opens the selected appointment and the double click the one under the point.
    // Both ways have to give the original start.
    SendMessageW(view_.m_hWnd, WM_COMMAND, CDBCalendar::CommandOpen, 0);
    SendMessageW(view_.m_hWnd, WM_LBUTTONDBLCLK, 0, MAKELPARAM(inside.x, inside.y));
    ASSERT_EQ(host_.openedCalendar.size(), 2u);
    for (const auto& [id, occurrence] : host_.openedCalendar)
        EXPECT_EQ(static_cast<std::uint32_t>(occurrence), original);
    driver_.WhenDialogAppears(CAskRecur::IDD, IDOK); // this occurrence
    view_.OnDelete();
    EXPECT_EQ(view_.GetLastResult(), 0);
    ASSERT_EQ(ShowDays(), 1);
    EXPECT_EQ(view_.GetAppointmentCount(), 2);
    // Had the shown day been used as the key, the deletion would have named 3 February. The
    // regular 09:00 occurrence of that day has to survive, and only the moved one goes.
    EXPECT_EQ(find(MakeLocal(2010, 2, 3, 14, 0)), nullptr);
    EXPECT_NE(find(MakeLocal(2010, 2, 3, 9, 0)), nullptr);
    EXPECT_NE(find(MakeLocal(2010, 2, 1, 9, 0)), nullptr);
}

TEST_F(StoreCalendarTest, DeleteWithoutSelectionDoesNothingAndAPlainEntryGoesWithoutAQuestion) {
    Entry(u"plain", MakeLocal(2010, 2, 2, 9, 0), MakeLocal(2010, 2, 2, 10, 0));
    ASSERT_EQ(ShowDays(), 1);
    // Nothing is selected yet, so OnDelete returns before it looks anything up.
    view_.OnDelete();
    EXPECT_EQ(view_.GetLastResult(), 0);
    EXPECT_EQ(view_.GetAppointmentCount(), 1);
    view_.Invalidate();
    view_.UpdateWindow();
    // Refers into the view's own list, so it must not be used after the key press below, which
    // removes the appointment.
    const CAppointment& plain = *view_.Appointments()[0];
    view_.SelectAppointmentAt(plain.box.left + 2, plain.box.top + 2 - view_.GetScrollPosition().y);
    SendMessageW(view_.m_hWnd, WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_TRUE(driver_.DialogsShown().empty());
    EXPECT_EQ(view_.GetAppointmentCount(), 0);
    ASSERT_EQ(ShowDays(), 1);
    EXPECT_EQ(view_.GetAppointmentCount(), 0);
    // The double click and the Open command ask the manager to open the entry.
    Entry(u"again", MakeLocal(2010, 2, 1, 9, 0), MakeLocal(2010, 2, 1, 10, 0));
    ASSERT_EQ(ShowDays(), 1);
    view_.Invalidate();
    view_.UpdateWindow();
    const CAppointment& again = *view_.Appointments()[0];
    view_.SelectAppointmentAt(again.box.left + 2, again.box.top + 2 - view_.GetScrollPosition().y);
    SendMessageW(view_.m_hWnd, WM_COMMAND, CDBCalendar::CommandOpen, 0);
    ASSERT_EQ(host_.openedCalendar.size(), 1u);
    EXPECT_EQ(host_.openedCalendar[0].first, u"again");
    SendMessageW(view_.m_hWnd, WM_COMMAND, CDBCalendar::CommandNew, 0);
    EXPECT_EQ(host_.newKinds, std::vector<int>{tvnItem::kKindCalendar});
}

} // namespace
