/*
 * Checks the task window by acting on it as a user would: a task is put into the store, a
 * DisplayTask is opened on it, text goes into its controls by id, button 1009 is clicked, and the
 * committed record is read back. A successful save destroys the window, so the tests keep its HWND
 * from before the click and ask only that handle afterwards. The percentage parser is called
 * directly, without a window. The last two tests go through MakeItemWindow and CItemWindowList
 * instead, to cover items without an id and a second open of the same id.
 */
#include "tessaro/ui/item_windows/display_task.h"

#include "tessaro/ui/item_windows/item_windows.h"
#include "tessaro/ui/item_windows/test_support/item_windows_fixture.h"

namespace {

using namespace item_windows_test;

class TaskWindowTest : public ItemWindowsTest {
protected:
    // Inserts the task as well as building it, so a window opened on the returned item edits a
    // record that exists already. The advance is a fraction, not a percentage: 0.3 is what the
    // window shows as 30 %.
    tvnItem::CSuperItem Task(const std::u16string& id, int status, double advance) {
        tvnItem::CSuperItem item(tvnItem::kKindTask);
        auto* task = dynamic_cast<tvnItem::CTaskItem*>(item.GetItem());
        task->SetcId(id);
        task->SetcIdParent(u"tasks");
        task->SetcState(1);
        task->SetcEditable(ItemEditable);
        task->SetcSubject(u"Report");
        task->SetcStatus(status);
        task->SetcAdvance(advance);
        EXPECT_EQ(Store()->InsertItem(&item), 0);
        return item;
    }
    // Reads through Committed, thus over a second connection, so an edit that was never committed
    // cannot pass as saved. The pair of -1 for a missing task matches none of the values the tests
    // expect.
    std::pair<int, double> StoredOf(const std::u16string& id) {
        auto stored = Committed(id, tvnItem::kKindTask);
        if (!stored)
            return {-1, -1};
        auto* task = dynamic_cast<tvnItem::CTaskItem*>(stored->GetItem());
        return {task->GetcStatus(), task->GetcAdvance()};
    }
};

// Spaces and a percent sign around the number are accepted; a comma, a minus sign, letters or a
// second point are refused with 1.
TEST_F(TaskWindowTest, PercentagesAreReadOrRefused) {
    // 100.5 is read without complaint here although the window refuses it: the parser judges only
    // the form of the text, and the upper limit is applied by the window.
    const struct {
        const char16_t* text;
        int result;
        double value;
    } cases[] = {{u"75", 0, 75}, {u" 75 % ", 0, 75}, {u"75%", 0, 75}, {u"1,5", 1, -1}, {u"-5", 1, -1},
                 {u"ab", 1, -1}, {u"100.5", 0, 100.5}, {u"1.2.3", 1, -1}};
    for (const auto& c : cases) {
        // Refused rows expect this -1 again, so a refusal must not leave a half-read number such
        // as 1.2 in the output.
        double value = -1;
        EXPECT_EQ(DisplayTask::ParsePercent(c.text, &value), c.result);
        EXPECT_EQ(value, c.value);
    }
    // A null output pointer has its own code, distinct from the 1 for unreadable text.
    EXPECT_EQ(DisplayTask::ParsePercent(u"5", nullptr), 0x10004);
}

// With the combo left alone the typed number decides: 30 turns status 0 into 1, 100 gives 2, and 0
// turns 1 back into 0, while status 3 stays at 50 %. A status chosen in the combo wins over the
// text: 2 saves 1.0 and 0 saves 0 although 40 is typed, and 4 keeps the 0.4.
TEST_F(TaskWindowTest, ThePercentageChoosesTheStatusAndSaveCloses) {
    const struct {
        int status;
        double advance;
        const char16_t* typed;
        int chosenStatus; // -1: keep the combo
        int savedStatus;
        double savedAdvance;
    } cases[] = {{0, 0, u"30", -1, 1, 0.3},   {0, 0, u"100", -1, 2, 1.0}, {1, 0.3, u"0", -1, 0, 0},
                 {3, 0.5, u"50 %", -1, 3, 0.5}, {1, 0.4, u"40", 2, 2, 1.0},  {1, 0.4, u"40", 0, 0, 0},
                 {1, 0.4, u"40", 4, 4, 0.4}};
    int n = 0;
    for (const auto& c : cases) {
        // The rows get the ids t0, t1 and so on. Since n is raised here, the number printed by a
        // failing check counts rows from 1.
        const std::u16string id = u"t" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
        // Not deleted by the test: the window deletes itself when it is destroyed, so the pointer
        // must not be used after the click below.
        auto* window = new DisplayTask(Task(id, c.status, c.advance), &sync_);
        ASSERT_TRUE(window->Create());
        window->ShowWindow(SW_SHOW);
        const HWND hwnd = window->m_hWnd;
        window->SetDlgItemText(1099, c.typed);
        // CB_SETCURSEL sends no CBN_SELCHANGE to the parent, so this row depends on the selection
        // being looked at when the task is saved.
        if (c.chosenStatus >= 0)
            SendMessageW(GetDlgItem(hwnd, 1139), CB_SETCURSEL, static_cast<WPARAM>(c.chosenStatus), 0);
        ASSERT_TRUE(driver_.ClickItem(hwnd, 1009));
        driver_.RunUntilIdle();
        EXPECT_FALSE(IsWindow(hwnd));
        const auto [status, advance] = StoredOf(id);
        EXPECT_EQ(status, c.savedStatus) << n;
        EXPECT_DOUBLE_EQ(advance, c.savedAdvance) << n;
    }
    EXPECT_TRUE(driver_.DialogsShown().empty());
}

// A refused percentage must neither close the window nor lose the other edits, and the same window
// must still save once the number is right.
TEST_F(TaskWindowTest, AnInvalidPercentageKeepsTheWindowWithTheEdits) {
    auto* window = new DisplayTask(Task(u"t1", 0, 0), &sync_);
    ASSERT_TRUE(window->Create());
    window->ShowWindow(SW_SHOW);
    const HWND hwnd = window->m_hWnd;
    EXPECT_EQ(window->GetDlgItemText(1099), u"0 %");
    EXPECT_EQ(window->GetDlgItemText(1135), u"None");
    // The first and last text cannot be read as a number; 100.5 can, but lies above 100.
    for (const char16_t* typed : {u"1,5", u"100.5", u"abc"}) {
        window->SetDlgItemText(1023, u"Report, final");
        window->SetDlgItemText(1099, typed);
        std::u16string shown;
        // The answer is set up before the click, because the message box appears while the click
        // is being handled.
        AnswerMessage(Ok, &shown);
        ASSERT_TRUE(driver_.ClickItem(hwnd, 1009));
        driver_.RunUntilIdle();
        ASSERT_TRUE(IsWindow(hwnd));
        // AnswerMessage joins text and caption with a bar; cutting there leaves the message alone.
        EXPECT_EQ(shown.substr(0, shown.find(u'|')), u"Please set the right value");
        EXPECT_EQ(window->GetDlgItemText(1023), u"Report, final");
    }
    // Closing with Yes while the percentage is wrong: the window stays too.
    AnswerMessage(Yes);
    // Answers are given in the order the boxes appear: Yes goes to the save question, and this Ok
    // to the percentage message that the save then raises.
    AnswerMessage(Ok);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    driver_.RunUntilIdle();
    ASSERT_TRUE(IsWindow(hwnd));
    // None of the four refused attempts reached the store.
    EXPECT_EQ(StoredOf(u"t1").second, 0.0);
    window->SetDlgItemText(1099, u"20");
    ASSERT_TRUE(driver_.ClickItem(hwnd, 1009));
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_DOUBLE_EQ(StoredOf(u"t1").second, 0.2);
}

// The window shows a rounded whole percentage, so text nobody touched must not be turned back into
// a fraction or a status. 0.57 * 100 and 0.58 * 100 also fall just below the whole number, and
// cutting instead of rounding would show 56 and 57.
TEST_F(TaskWindowTest, ValuesLeftAloneAreSavedAsTheyWere) {
    // Only the subject is edited: 29 % is no 28 % (0.29 * 100 is just below 29),
    // and a status or importance the combos do not list stays what it was.
    const struct {
        double advance;
        int status;
        int importance;
        const char16_t* shown;
    } cases[] = {{0.29, 1, 1, u"29 %"}, {0.57, 1, 2, u"57 %"}, {0.58, 1, 0, u"58 %"}, {0.5, 7, 9, u"50 %"}};
    int n = 0;
    for (const auto& c : cases) {
        const std::u16string id = u"t" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
        tvnItem::CSuperItem item = Task(id, c.status, c.advance);
        dynamic_cast<tvnItem::CTaskItem*>(item.GetItem())->SetcImportance(c.importance);
        // Task inserted the item before its importance was set, so it is saved again to give the
        // store the row's value before the window opens.
        ASSERT_EQ(sync_.SaveItem(&item, 0, ItemEditable), 0);
        auto* window = new DisplayTask(item, &sync_);
        ASSERT_TRUE(window->Create());
        window->ShowWindow(SW_SHOW);
        const HWND hwnd = window->m_hWnd;
        EXPECT_EQ(window->GetDlgItemText(1099), c.shown);
        window->SetDlgItemText(1023, u"Report, renamed");
        ASSERT_TRUE(driver_.ClickItem(hwnd, 1009));
        driver_.RunUntilIdle();
        ASSERT_FALSE(IsWindow(hwnd));
        // StoredOf gives only status and advance; subject and importance are compared here too, so
        // the whole item is fetched.
        auto stored = Committed(id, tvnItem::kKindTask);
        ASSERT_TRUE(stored);
        auto* task = dynamic_cast<tvnItem::CTaskItem*>(stored->GetItem());
        EXPECT_EQ(task->GetcSubject(), u"Report, renamed");
        EXPECT_DOUBLE_EQ(task->GetcAdvance(), c.advance) << n;
        EXPECT_EQ(task->GetcStatus(), c.status) << n;
        EXPECT_EQ(task->GetcImportance(), c.importance) << n;
    }
}

TEST_F(TaskWindowTest, ANewTaskTakesItsIdAndAnUntouchedOneIsNotStored) {
    CItemWindowList list;
    host_.onRemove = [&list](CWnd* window) { list.Remove(window); };
    tvnItem::CSuperItem fresh(tvnItem::kKindTask);
    ASSERT_TRUE(list.Display(MakeItemWindow(fresh, &sync_)));
    // A new item has no id yet, so the list knows its window by the empty one.
    CDisplayItem* window = list.Find(u"");
    ASSERT_NE(window, nullptr);
    const HWND hwnd = window->m_hWnd;
    // Nothing was edited, so the window goes without a save question.
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(driver_.DialogsShown().empty());

    ASSERT_TRUE(list.Display(MakeItemWindow(fresh, &sync_)));
    window = list.Find(u"");
    window->SetDlgItemText(1023, u"Call back");
    const HWND second = window->m_hWnd;
    ASSERT_TRUE(driver_.ClickItem(second, 1009));
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(second));
    // Exactly one refresh is expected, from the second window's save; closing the untouched first
    // one must not add another.
    EXPECT_EQ(host_.refreshed, std::vector<int>{tvnItem::kKindTask});
}

TEST_F(TaskWindowTest, ASecondOpenOfTheSameIdOpensNoWindow) {
    CItemWindowList list;
    host_.onRemove = [&list](CWnd* window) { list.Remove(window); };
    tvnItem::CSuperItem item = Task(u"t1", 0, 0);
    ASSERT_TRUE(list.Display(MakeItemWindow(item, &sync_)));
    // The list finds t1 open, brings that window forward and drops the new one before it is
    // created, so the count stays 1.
    EXPECT_FALSE(list.Display(MakeItemWindow(item, &sync_)));
    EXPECT_EQ(list.Count(), 1u);
    tvnItem::CSuperItem list2(tvnItem::kKindDistributionList);
    EXPECT_EQ(MakeItemWindow(list2, &sync_), nullptr);
}

} // namespace
