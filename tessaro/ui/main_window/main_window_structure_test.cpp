/*
 * Drives the real main window dialog over a store filled by each test and checks what the user
 * would see: windows opened, panes resized, entries shown, folders loaded. A test puts its folders
 * and entries into the store first, then creates the dialog or opens an item, acts through
 * messages or handlers, and lets the driver run until idle before it checks anything. The store,
 * the windows manager and the driver come from the shared fixture, so dialogs and item windows are
 * closed again inside the test that opened them. The two parametrised suites run one scenario over
 * a table of cases, with the expected differences held in the table.
 */
#include "tessaro/ui/main_window/ihm_dlg.h"

#include "platform/ui/controls/calendar_messages.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/date_time_value.h"
#include "tessaro/ui/calendar/ask_recur.h"
#include "tessaro/ui/calendar/calendar_time.h"
#include "tessaro/ui/calendar/test_support/daily_series.h"
#include "tessaro/ui/item_windows/display_calendar.h"
#include "tessaro/ui/main_window/test_support/main_window_fixture.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

using main_window_test::MainWindowTest;
using tvnCalendar::MakeLocal;

// The main window over a store whose calendar is synchronised, with the
// controller's user actions on the same store.
class MainWindowPartsTest : public MainWindowTest {
protected:
    // Entry files everything under the id CAL, so the folder has to be in the store before a test
    // adds entries. The manager receives the address of sync_, which is already built when this
    // body runs.
    MainWindowPartsTest() {
        profile_->GetSyncOption()->SetSyncCalendar(true);
        Folder(u"CAL", u"ROOT", u"Calendar", tvnItem::kKindCalendar, 8);
        manager_.Initialize(&sync_, nullptr, Store());
    }

    // An entry of the calendar folder from `start` for half an hour, daily from
    // its first day when `daily`, with a reminder `before` minutes ahead.
    void Entry(const std::u16string& id, const std::u16string& subject, tvnCalendar::LocalSeconds start,
               bool daily = false, int before = -1) {
        // The super item owns the choice of kind; the cast reaches the calendar fields of the item
        // inside it, and changes made there are what InsertItem stores below.
        tvnItem::CSuperItem item(tvnItem::kKindCalendar);
        auto* entry = dynamic_cast<tvnItem::CCalendarItem*>(item.GetItem());
        entry->SetcId(id);
        entry->SetcIdParent(u"CAL");
        entry->SetcState(1);
        entry->SetcSubject(subject);
        // Tests think in local time while the stored dates are UTC, so both ends are converted.
        // The end is 1800 seconds after the start: 9:00 gives 9:30.
        entry->SetcDate1(Time64Value(tvnCalendar::UtcFromLocal(start)));
        entry->SetcDate2(Time64Value(tvnCalendar::UtcFromLocal(start + 1800)));
        // The default of -1 means no reminder at all, whereas 0 would set one that is due at the
        // start itself.
        if (before >= 0) {
            entry->SetcReminderSet(true);
            // The reminder date is the start of the entry, not the moment the reminder is due; the
            // lead is stored beside it. A start of 10:30 with 15 minutes ahead is due at 10:15.
            entry->SetcDateReminder(Time64Value(tvnCalendar::UtcFromLocal(start)));
            entry->SetcReminderMinutesBeforeStart(before);
        }
        if (daily) {
            // The pattern takes the local day and whole hours only, so a daily entry should start
            // on the hour: 9:00 on 1 March 2010 is passed on as hours 9 and 10 from that day.
            const LocalDateTime first = tvnCalendar::ToLocalDateTime(start);
            RecurrencePattern pattern;
            item_windows_test::SetDaily(pattern, first.year, first.month, first.day, first.hour, first.hour + 1);
            std::string blob;
            pattern.Encode(&blob);
            // The flag and the encoded pattern belong together: the flag says that the entry
            // repeats, the blob says how.
            entry->SetcIsRecurring(1);
            entry->SetcRecurrenceStateData(blob);
        }
        // A failed assertion leaves only this helper, not the calling test, which would then run
        // on without its entry.
        ASSERT_EQ(Store()->InsertItem(&item), 0);
    }

    // Collects the captions one level deep, in the tree's order. A node without children gives an
    // empty list, and a node not yet opened gives its placeholder.
    static std::vector<std::u16string> Children(CDBTree& tree, HTREEITEM parent) {
        std::vector<std::u16string> names;
        for (HTREEITEM child = tree.GetChildItem(parent); child != nullptr; child = tree.GetNextSiblingItem(child))
            names.push_back(tree.GetItemText(child));
        return names;
    }

    // Finds a control's rectangle in the dialog's client coordinates, so that positions of
    // different controls can be compared. Only the top left corner is converted and the size is
    // added to it, which keeps left below right. The control must exist, as its pointer is used at
    // once.
    static RECT ClientRect(CWnd& dialog, int id) {
        RECT box{};
        dialog.GetDlgItem(id)->GetWindowRect(&box);
        POINT corner{box.left, box.top};
        dialog.ScreenToClient(&corner);
        return RECT{corner.x, corner.y, corner.x + box.right - box.left, corner.y + box.bottom - box.top};
    }

    // The base fixture is complete when members are initialised, so Store() can be called here.
    CEventUserSync sync_{Store()};
};

// One answer to the question about a recurring entry and what must follow from it. The last two
// fields go together: with no window open, startDay is 0 and the start is not checked.
struct OccurrenceCase {
    const char* name;
    int answer;        // the question's button, 0 for no question
    bool seriesChosen; // the series radio button clicked before the answer
    bool recurring;
    int windowsOpen;
    int startDay; // of March 2010 in the window, 0 for no window
};

class OccurrenceQuestionTest : public MainWindowPartsTest, public ::testing::WithParamInterface<OccurrenceCase> {};

// Asks for the occurrence of 3 March in a series that began on 1 March, so the start day of the
// opened window tells which of the two the user got.
TEST_P(OccurrenceQuestionTest, ARecurringEntryOpensOnTheOccurrenceOrTheSeriesAsTheUserSays) {
    const OccurrenceCase& test = GetParam();
    Entry(u"standup", u"Standup", MakeLocal(2010, 3, 1, 9, 0), test.recurring);
    std::vector<std::u16string> texts;
    // The handler has to be in place before the entry is opened, because the question appears in
    // the course of that call. Without an expected answer none is registered, and a question that
    // came up anyway would fail the count of dialogs shown.
    if (test.answer != 0) {
        driver_.WhenDialogAppears(CAskRecur::IDD, [&](HWND dialog) {
            CWnd* window = CWnd::FromHandle(dialog);
            // The texts are copied while the question is still on the screen; after the click
            // below its controls may be gone.
            texts = {window->GetDlgItemText(1149), window->GetDlgItemText(1441), window->GetDlgItemText(1402)};
            if (test.seriesChosen)
                driver_.ClickItem(dialog, 1402);
            driver_.ClickItem(dialog, test.answer);
        });
    }
    // The occurrence is named by its start in minutes, here 9:00 on the third day of the series.
    // The entry that does not recur is given the same value and must still open on its own day.
    const int occurrence = static_cast<int>(DateTimeValue(2010, 3, 3, 9, 0, 0).ToMapiMinutes());
    manager_.OpenCalendarItemById(u"standup", occurrence);
    driver_.RunUntilIdle();
    EXPECT_EQ(driver_.UnexpectedDialogs().size(), 0u);
    EXPECT_EQ(driver_.DialogsShown().size(), test.answer != 0 ? 1u : 0u);
    if (test.answer != 0) {
        // Holds only if the handler ran, and so protects the indexing that follows.
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_NE(texts[0].find(u"Standup"), std::u16string::npos) << "the question names the entry";
        EXPECT_FALSE(texts[1].empty());
        EXPECT_FALSE(texts[2].empty());
    }
    EXPECT_EQ(manager_.OpenItemWindowCount(), static_cast<std::size_t>(test.windowsOpen));
    // Both possible windows start at 9:00, so the day alone decides: 3 for the single occurrence,
    // 1 for the series.
    if (test.startDay != 0) {
        auto* window = dynamic_cast<CDisplayCalendar*>(manager_.OpenItemWindow(u"standup"));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->StartValue(), MakeLocal(2010, 3, test.startDay, 9, 0));
    }
    manager_.CloseAllWindows(true);
}

// Cancelling opens nothing; OK opens the occurrence unless the series button was clicked first.
// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, OccurrenceQuestionTest,
                         ::testing::Values(OccurrenceCase{"Cancelled", IDCANCEL, false, true, 0, 0},
                                           OccurrenceCase{"ThisOccurrence", IDOK, false, true, 1, 3},
                                           OccurrenceCase{"TheSeries", IDOK, true, true, 1, 1},
                                           OccurrenceCase{"NotRecurring", 0, false, false, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowPartsTest, TheReminderWindowComesWithTheMainWindowAndShowsDueEntriesOnTheClock) {
    // The wall clock starts at 10:00 on 2 February 2010 and follows the driver's.
    const tvnCalendar::LocalSeconds base = MakeLocal(2010, 2, 2, 10, 0);
    // The entry starts at 10:30 with its reminder 15 minutes ahead, so it falls due at 10:15,
    // between the two clock steps below.
    Entry(u"call", u"Call the bank", base + 1800, false, 15);
    {
        // The inner block destroys the dialog object before the last check, which proves that the
        // manager keeps no pointer to the reminder window afterwards.
        CIHMDlg dialog;
        ASSERT_TRUE(dialog.Create(MainWindowTemplate));
        ASSERT_NE(dialog.Reminder(), nullptr);
        EXPECT_EQ(manager_.ReminderWindow(), dialog.Reminder());
        // The driver counts milliseconds and the reminder window wants UTC seconds, so 120000 on
        // the driver's clock becomes 120 seconds after 10:00. Without this the window would not
        // follow the simulated time and the checks would depend on the real date.
        dialog.Reminder()->SetWallClock([&] {
            return tvnCalendar::UtcFromLocal(base) + static_cast<std::int64_t>(driver_.Clock().NowMilliseconds() / 1000);
        });
        driver_.AdvanceClock(120000); // 10:02
        EXPECT_FALSE(dialog.Reminder()->IsWindowVisible());
        // Seven steps of two minutes on top of the first make 960 seconds, 16 minutes in all.
        driver_.AdvanceClock(7 * 120000); // 10:16, a minute after the reminder's time
        EXPECT_TRUE(dialog.Reminder()->IsWindowVisible());
        ASSERT_EQ(dialog.Reminder()->List().GetItemCount(), 1);
        EXPECT_EQ(dialog.Reminder()->List().GetItemText(0, CDialogCalendarReminder::IdColumn), u"call");
        // Closing the main window takes the reminder window with it.
        const HWND reminder = dialog.Reminder()->GetSafeHwnd();
        // The handle was fetched beforehand because the reminder window can't be asked for it once
        // it is closed; IsWindow can still be given the old value.
        dialog.SendMessage(WM_CLOSE, 0, 0);
        driver_.RunUntilIdle();
        EXPECT_FALSE(IsWindow(reminder));
        EXPECT_EQ(manager_.ReminderWindow(), nullptr);
        dialog.DestroyWindow();
    }
    EXPECT_EQ(manager_.ReminderWindow(), nullptr);
}

// Walks through the whole switch: calendar kind, another range of days, a range with today, and
// back to mail.
TEST_F(MainWindowPartsTest, TheCalendarKindShowsTheDayViewOfTheDaysChosenInTheMonthCalendar) {
    // The view opens on the real current day, so the entry is placed on that day instead of a
    // fixed date.
    const std::time_t now = std::time(nullptr);
    const LocalDateTime today = tvnCalendar::ToLocalDateTime(tvnCalendar::LocalFromUtc(now));
    Entry(u"today", u"Dentist", MakeLocal(today.year, today.month, today.day, 10, 0));
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnBcalendar(1);
    driver_.RunUntilIdle();
    ASSERT_NE(dialog.CalendarView(), nullptr);
    EXPECT_EQ(dialog.CalendarView()->GetDlgCtrlID(), 32997);
    EXPECT_TRUE(dialog.CalendarView()->IsWindowVisible());
    // The month calendar takes the place of the mail list, so exactly one of the two controls may
    // be visible.
    EXPECT_TRUE(dialog.GetDlgItem(1349)->IsWindowVisible());
    EXPECT_FALSE(dialog.GetDlgItem(1002)->IsWindowVisible());
    // Stops the test on an empty view, since the next line reads the first appointment.
    ASSERT_EQ(dialog.CalendarView()->GetAppointmentCount(), 1);
    EXPECT_EQ(dialog.CalendarView()->Appointments()[0]->itemId, u"today");
    // The view stands beside the month calendar.
    EXPECT_GT(ClientRect(dialog, 32997).left, ClientRect(dialog, 1349).right);

    // The program's month calendar: a run of up to 168 days, today marked as holding an entry.
    CWnd* calendar = dialog.GetDlgItem(1349);
    EXPECT_NE(dynamic_cast<CCalendarTolvane*>(calendar), nullptr);
    EXPECT_EQ(calendar->SendMessage(MCM_GETMAXSELCOUNT, 0, 0), 168);
    EXPECT_NE(calendar->GetStyle() & MCS_DAYSTATE, 0u);
    // Setting the selection by message does not make the control notify its parent, as a user's
    // click would. The notification is therefore sent by hand, and without it the dialog would not
    // learn of the new days.
    const auto choose = [&](const SYSTEMTIME& first, const SYSTEMTIME& last) {
        const SYSTEMTIME range[2] = {first, last};
        ASSERT_NE(calendar->SendMessage(MCM_SETSELRANGE, 0, reinterpret_cast<LPARAM>(range)), 0);
        NMHDR select{calendar->GetSafeHwnd(), 1349, MCN_SELECT};
        dialog.SendMessage(WM_NOTIFY, 1349, reinterpret_cast<LPARAM>(&select));
    };

    // Other days chosen in the month calendar: the view shows those days, without the entry.
    SYSTEMTIME other{};
    // The range of 1 to 3 March 2010 lies in the past, so it can't contain the entry of today.
    other.wYear = 2010;
    other.wMonth = 3;
    other.wDay = 1;
    SYSTEMTIME otherEnd = other;
    otherEnd.wDay = 3;
    choose(other, otherEnd);
    EXPECT_EQ(dialog.CalendarView()->GetAppointmentCount(), 0);
    // The busy count must be back at zero once the view has loaded the new days.
    EXPECT_EQ(manager_.cBusy, 0);
    // A run of days that holds today: the entry comes back.
    SYSTEMTIME first{};
    // The same day is given as both ends, which makes a run of one day.
    first.wYear = static_cast<WORD>(today.year);
    first.wMonth = static_cast<WORD>(today.month);
    first.wDay = static_cast<WORD>(today.day);
    choose(first, first);
    EXPECT_EQ(dialog.CalendarView()->GetAppointmentCount(), 1);

    // Mail again: the view goes, the list comes back.
    dialog.OnEmail(1);
    EXPECT_FALSE(dialog.CalendarView()->IsWindowVisible());
    EXPECT_TRUE(dialog.GetDlgItem(1002)->IsWindowVisible());
    dialog.DestroyWindow();
}

TEST_F(MainWindowPartsTest, SubFoldersAreLoadedWhenTheirFolderOpens) {
    // Two levels are needed: Projects is loaded along with the open start folder, while Alpha lies
    // one level deeper and has to wait.
    Folder(u"PROJ", u"INBOX", u"Projects", 2, 0);
    Folder(u"ALPHA", u"PROJ", u"Alpha", 2, 0);
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnEmail(1);
    CDBTree& tree = dialog.Tree();
    HTREEITEM inbox = tree.GetSelectedItem();
    ASSERT_TRUE(tree.GetItemText(inbox) == u"Inbox");
    // The start folder is open with its sub-folders; theirs wait until they open.
    EXPECT_EQ(Children(tree, inbox), std::vector<std::u16string>{u"Projects"});
    HTREEITEM projects = tree.GetChildItem(inbox);
    // The placeholder gives the closed folder a child, so that it can be expanded before its real
    // sub-folders are read.
    EXPECT_EQ(Children(tree, projects), std::vector<std::u16string>{PlaceholderText});
    // Expanding must replace the placeholder, not add to it, so the list afterwards holds Alpha
    // alone.
    tree.Expand(projects, TVE_EXPAND);
    driver_.RunUntilIdle();
    EXPECT_EQ(Children(tree, projects), std::vector<std::u16string>{u"Alpha"});
    tvnItem::CSuperItem folder(tvnItem::kKindFolder);
    // The caption alone would not prove that the node stands for the right folder, so the folder
    // behind it is read back and its id compared.
    ASSERT_EQ(tree.FindNode(tree.GetChildItem(projects), folder), 0);
    EXPECT_TRUE(folder.GetId() == u"ALPHA");
    dialog.DestroyWindow();
}

// A drag and its expected effect in pixels: treeGrowth is the change of the tree's width,
// listGrowth that of the list's height. A negative value means that the pane shrinks.
struct SplitterCase {
    const char* name;
    int id;
    POINT by;
    int treeGrowth;
    int listGrowth;
    bool rightToLeft = false;
};

class SplitterTest : public MainWindowPartsTest, public ::testing::WithParamInterface<SplitterCase> {};

// Measures the three panes before and after one drag and compares the differences, so the test
// does not depend on the exact starting layout.
TEST_P(SplitterTest, DraggingASplitterResizesThePanesOnItsTwoSides) {
    const SplitterCase& test = GetParam();
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    // The direction is set before the window is sized, so the measured starting layout is already
    // the mirrored one.
    if (test.rightToLeft)
        dialog.SetRightToLeftLayout(true);
    // A fixed, roomy size leaves space for the drags in the table.
    dialog.MoveWindow(0, 0, 1000, 700, TRUE);
    dialog.OnEmail(1);
    driver_.RunUntilIdle();
    CWnd* splitter = dialog.GetDlgItem(test.id);
    ASSERT_NE(splitter, nullptr);
    ASSERT_TRUE(splitter->IsWindowVisible());
    const RECT tree = ClientRect(dialog, 1025);
    const RECT list = ClientRect(dialog, 1002);
    const RECT preview = ClientRect(dialog, 1017);
    const LPARAM from = MAKELPARAM(1, 1);
    // Mouse positions are relative to the splitter and may be negative. A move of -40 ends at -39,
    // which travels as the 16-bit value 65497 and is read back as signed.
    const LPARAM to = MAKELPARAM(static_cast<WORD>(1 + test.by.x), static_cast<WORD>(1 + test.by.y));
    splitter->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, from);
    splitter->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, to);
    splitter->SendMessage(WM_LBUTTONUP, 0, to);
    driver_.RunUntilIdle();
    const RECT treeAfter = ClientRect(dialog, 1025);
    const RECT listAfter = ClientRect(dialog, 1002);
    const RECT previewAfter = ClientRect(dialog, 1017);
    EXPECT_EQ(treeAfter.right - treeAfter.left, tree.right - tree.left + test.treeGrowth);
    // The list gives the tree what it takes, on the tree's side.
    if (test.rightToLeft) {
        // Mirrored, the tree lies at the list's right, so growth of 40 pulls the list's right edge
        // in by 40 while its left edge stays.
        EXPECT_EQ(listAfter.right, list.right - test.treeGrowth);
        EXPECT_EQ(listAfter.left, list.left);
    } else {
        EXPECT_EQ(listAfter.left, list.left + test.treeGrowth);
        EXPECT_EQ(listAfter.right, list.right);
    }
    // The list and the preview share one height: 50 more for the list pushes the top of the
    // preview down by 50, and its bottom does not move.
    EXPECT_EQ(listAfter.bottom - listAfter.top, list.bottom - list.top + test.listGrowth);
    EXPECT_EQ(previewAfter.top, preview.top + test.listGrowth);
    EXPECT_EQ(previewAfter.bottom, preview.bottom);
    // The splitter stays at the edge of the panes it divides.
    const RECT bar = ClientRect(dialog, test.id);
    if (test.id == 1160 && test.rightToLeft) {
        EXPECT_EQ(bar.right, treeAfter.left) << "mirrored: the tree on the right";
    } else if (test.id == 1160) {
        EXPECT_EQ(bar.left, treeAfter.right);
    } else {
        EXPECT_EQ(bar.top, listAfter.bottom);
    }
    dialog.DestroyWindow();
}

// Two cases also move across the splitter's direction, by 10 pixels, and expect no effect from it.
// In the mirrored cases the sign turns round: 40 to the left widens the tree by 40.
INSTANTIATE_TEST_SUITE_P(Cases, SplitterTest,
                         ::testing::Values(SplitterCase{"FolderSplitterRight", 1160, POINT{60, 10}, 60, 0},
                                           SplitterCase{"FolderSplitterLeft", 1160, POINT{-40, 0}, -40, 0},
                                           SplitterCase{"PreviewSplitterDown", 1161, POINT{10, 50}, 0, 50},
                                           SplitterCase{"PreviewSplitterUp", 1161, POINT{0, -30}, 0, -30},
                                           // Mirrored, the tree stands right of the splitter.
                                           SplitterCase{"MirroredFolderSplitterLeft", 1160, POINT{-40, 0}, 40, 0, true},
                                           SplitterCase{"MirroredFolderSplitterRight", 1160, POINT{30, 0}, -30, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The Skype button names itself beside its icon from the start, before any news of the service.
TEST_F(MainWindowPartsTest, TheSkypeButtonShowsItsNameBesideItsIcon) {
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    driver_.RunUntilIdle();
    CWnd* skype = dialog.GetDlgItem(1021);
    ASSERT_NE(skype, nullptr);
    EXPECT_TRUE(skype->IsWindowVisible());
    EXPECT_EQ(skype->GetWindowText(), u"Skype");
    dialog.DestroyWindow();
}

TEST_F(MainWindowPartsTest, TheLogoShowsOnlyWhereTheButtonsLeaveItRoom) {
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    // The wide layout is checked first to show that the logo is visible at all, so that its
    // absence in the narrow window means something.
    dialog.MoveWindow(0, 0, 1000, 700, TRUE);
    driver_.RunUntilIdle();
    ASSERT_NE(dialog.GetDlgItem(1211), nullptr);
    EXPECT_TRUE(dialog.GetDlgItem(1211)->IsWindowVisible());
    EXPECT_GT(ClientRect(dialog, 1211).left, ClientRect(dialog, 1015).right);
    // So narrow that the logo would cover the Restore button.
    dialog.MoveWindow(0, 0, 300, 500, TRUE);
    driver_.RunUntilIdle();
    EXPECT_FALSE(dialog.GetDlgItem(1211)->IsWindowVisible());
    // Mirrored for a right-to-left language, with room again.
    dialog.SetRightToLeftLayout(true);
    // The new size also brings a fresh layout in the new direction, so both changes are judged
    // together.
    dialog.MoveWindow(0, 0, 1000, 700, TRUE);
    driver_.RunUntilIdle();
    EXPECT_TRUE(dialog.GetDlgItem(1211)->IsWindowVisible());
    RECT logo{}, restore{};
    // Screen coordinates are compared here, which gives the order of the two controls as it is
    // seen.
    dialog.GetDlgItem(1211)->GetWindowRect(&logo);
    dialog.GetDlgItem(1015)->GetWindowRect(&restore);
    EXPECT_LT(logo.right, restore.left) << "the logo at the far side of the buttons";
    dialog.DestroyWindow();
}

} // namespace

namespace {

// Plays a drag in two halves: the list's own begin-drag handler, then a button release sent to the
// list at a point over the tree.
TEST_F(MainWindowPartsTest, AMailDraggedFromTheListOntoAFolderOfTheTreeMovesThereOnce) {
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnEmail(1);
    CMainList& list = dialog.List();
    CDBTree& tree = dialog.Tree();
    int row = -1;
    for (int at = 0; at < list.GetItemCount(); ++at) {
        const bool dragged = list.GetItemText(at, list.IdColumn()) == u"mail0";
        // Every other row is deselected, so that the drag can only take mail0; mail1 must stay
        // where it is.
        list.SetItemState(at, dragged ? LVIS_SELECTED : 0, LVIS_SELECTED);
        row = dragged ? at : row;
    }
    ASSERT_NE(row, -1);
    HTREEITEM trash = dialog.Tree().GetRootItem();
    // Deleted Items is looked for among the top-level folders only, by its caption.
    while (trash != nullptr && tree.GetItemText(trash) != u"Deleted Items")
        trash = tree.GetNextSiblingItem(trash);
    ASSERT_NE(trash, nullptr);
    NMLISTVIEW begin{};
    begin.hdr.code = LVN_BEGINDRAG;
    begin.iItem = row;
    LRESULT result = 0;
    list.OnBegindrag(&begin.hdr, &result);
    RECT place{};
    ASSERT_TRUE(tree.GetItemRect(trash, &place, TRUE));
    // The middle of the folder's text is computed in the tree's coordinates, then carried over the
    // screen into those of the list, which receives the release. The point lies outside the list
    // and its coordinates may be negative.
    POINT over{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
    ::ClientToScreen(tree.GetSafeHwnd(), &over);
    ::ScreenToClient(list.GetSafeHwnd(), &over);
    ::SendMessageW(list.GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(over.x, over.y));
    driver_.RunUntilIdle();
    EXPECT_TRUE(ParentOf(u"mail0") == u"TRASH");
    EXPECT_TRUE(ParentOf(u"mail1") == u"INBOX");
    EXPECT_EQ(MailRows(dialog).size(), 2u) << "the inbox is listed again without it";
    // The ids of the drag must be cleared after the drop, or a later release could act on them
    // again.
    EXPECT_TRUE(manager_.cDraggedIds.empty());
    EXPECT_EQ(manager_.cBusy, 0);
    dialog.DestroyWindow();
}

} // namespace

namespace {

TEST_F(MainWindowPartsTest, OpenAndDeleteInTheCalendarKindActOnTheViewsSelectedEntry) {
    const LocalDateTime today =
        tvnCalendar::ToLocalDateTime(tvnCalendar::LocalFromUtc(static_cast<std::int64_t>(std::time(nullptr))));
    Entry(u"dentist", u"Dentist", MakeLocal(today.year, today.month, today.day, 10, 0));
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnBcalendar(1);
    CDBCalendar* view = dialog.CalendarView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->GetAppointmentCount(), 1);
    // The user clicks the entry where the view shows it.
    const RECT box = view->Appointments()[0]->box;
    const int scroll = view->GetScrollPosition().y;
    ASSERT_TRUE(driver_.Click(view->GetSafeHwnd(), POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2 - scroll}));
    driver_.RunUntilIdle();
    ASSERT_NE(view->GetSelectedAppointment(), nullptr);
    // Both commands carry no item of their own and work on the entry selected by the click, so the
    // selection has to be there first.
    dialog.SendMessage(WM_COMMAND, 32814, 0); // Open
    driver_.RunUntilIdle();
    EXPECT_NE(manager_.OpenItemWindow(u"dentist"), nullptr);
    manager_.CloseAllWindows(true);
    dialog.SendMessage(WM_COMMAND, 32790, 0); // Delete, without a question for a single entry
    driver_.RunUntilIdle();
    EXPECT_EQ(driver_.UnexpectedDialogs().size(), 0u);
    EXPECT_EQ(view->GetAppointmentCount(), 0);
    tvnItem::CSuperItem entry(tvnItem::kKindCalendar);
    int found = 0;
    // The deletion may show in three ways: the search fails, it finds nothing, or the entry is
    // still there with state 8.
    const int lookup = Store()->SearchItem(u"dentist", &entry, &found, 1);
    DWORD state = 0;
    entry.GetcState(state);
    EXPECT_TRUE(lookup != 0 || found != tvnDB::kSearchFound || state == 8) << "gone or marked deleted";
    EXPECT_EQ(manager_.cBusy, 0);
    dialog.DestroyWindow();
}

} // namespace

namespace {

// A store whose start folder hangs below a loop of parents, out of the tree's reach.
// The tree's first folder is the calendar: the mail view stays, on its first mail folder.
TEST_F(MainWindowPartsTest, AStartFolderBelowALoopOfParentsLeavesTheTreeAtItsFirstMailFolder) {
    // Each loop folder names the other as its parent, so neither is reached from the top of the
    // tree, and the start folder below them isn't either.
    Folder(u"LOOP-A", u"LOOP-B", u"Loop A", 2, 0);
    Folder(u"LOOP-B", u"LOOP-A", u"Loop B", 2, 0);
    Folder(u"LOST", u"LOOP-A", u"Lost inbox", 2, 1);
    // The default folders are read again because the new ones were added after the fixture was set
    // up; the next line makes sure that the lost folder really became the start folder.
    manager_.LoadDefaultFolders();
    ASSERT_TRUE(manager_.cDefaultFolderId[1] == u"LOST");
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnEmail(1);
    EXPECT_EQ(manager_.cDisplay, 2);
    // The calendar is the first top-level node, so the first mail folder is the one right after
    // it.
    EXPECT_EQ(dialog.Tree().GetSelectedItem(), dialog.Tree().GetNextSiblingItem(dialog.Tree().GetRootItem()));
    EXPECT_TRUE(dialog.Tree().GetItemText(dialog.Tree().GetSelectedItem()) == u"Deleted Items");
    EXPECT_EQ(manager_.cBusy, 0);
    dialog.DestroyWindow();
}

} // namespace
