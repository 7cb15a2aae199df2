/*
 * Drives real item windows against a test store, to check what deleting, first saves and
 * overlapping save or close requests leave behind. A test makes a window directly or shows it
 * through a CItemWindowList, then triggers the action by method call, button click or WM_CLOSE.
 * The reply to a message box is arranged before the action that raises it, because the action does
 * not return until the box is answered. The outcome is read from the window handle, from the
 * committed store content and from what the host recorded.
 */
#include "tessaro/ui/item_windows/display_item.h"

#include "tessaro/items/calendar_item.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/items/task_item.h"
#include "tessaro/ui/item_windows/display_calendar.h"
#include "tessaro/ui/item_windows/display_mail.h"
#include "tessaro/ui/item_windows/display_notes.h"
#include "tessaro/ui/item_windows/display_task.h"
#include "tessaro/ui/item_windows/item_windows.h"
#include "tessaro/ui/item_windows/test_support/item_windows_fixture.h"

namespace {

using namespace item_windows_test;

class ItemWindowBaseTest : public ItemWindowsTest {
protected:
    // gtest builds the fixture anew for each test, so the folder that deleted mails move to has to
    // be stored here. EXPECT is used because ASSERT cannot return from a constructor.
    ItemWindowBaseTest() {
        tvnItem::CSuperItem trash(tvnItem::kKindFolder);
        trash.SetcId(u"trash");
        trash.SetcIdParent(u"root");
        EXPECT_EQ(Store()->InsertItem(&trash), 0);
    }
    // An editable item of the kind, stored (an item without id is only made).
    tvnItem::CSuperItem Editable(int kind, const std::u16string& id, const std::u16string& parent) {
        // The early return for an empty id gives a window an item it must treat as never saved. It
        // also lets a test fill in more fields before inserting the item itself.
        tvnItem::CSuperItem item(kind);
        item.SetcEditable(ItemEditable);
        if (id.empty())
            return item;
        item.SetcId(id);
        item.SetcIdParent(parent);
        // ASSERT needs a function returning void, so a failed insert is only recorded here and the
        // test runs on.
        EXPECT_EQ(Store()->InsertItem(&item), 0);
        return item;
    }
    tvnItem::CSuperItem StoredMail(const std::u16string& id, const std::u16string& parent) {
        tvnItem::CSuperItem item = store_test::Mail(id, parent, 0);
        EXPECT_EQ(Store()->InsertItem(&item), 0);
        return item;
    }
};

TEST_F(ItemWindowBaseTest, DeletingAMailMovesItToTheTrashUnlessItIsThere) {
    // m1 starts in the inbox and has to move; m2 already lies in the trash and has to stay there.
    // Both must end with the parent "trash" and still be stored.
    for (const auto& [id, parent] : {std::pair{u"m1", u"inbox"}, std::pair{u"m2", u"trash"}}) {
        tvnItem::CSuperItem mail = StoredMail(id, parent);
        auto* window = new CDisplayMail(mail, &sync_, nullptr);
        ASSERT_TRUE(window->Create());
        // The window object deletes itself once destroyed, so the handle is kept: after DeleteItem
        // only the handle may still be examined.
        const HWND hwnd = window->m_hWnd;
        window->DeleteItem();
        driver_.RunUntilIdle();
        EXPECT_FALSE(IsWindow(hwnd));
        auto stored = Committed(id, tvnItem::kKindMail);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->GetIdParent(), u"trash");
    }
    // The host hears of one removal per mail, including the one whose folder did not change.
    EXPECT_EQ(host_.removed.size(), 2u);
}

// An item without id has nothing in the store to delete, so DeleteItem just ends the window and
// the host is not asked to refresh. After a first save the window has an id, and the same call
// works on the stored note.
TEST_F(ItemWindowBaseTest, ANewItemIsOnlyClosedAndASavedOneCanThenBeDeleted) {
    tvnItem::CSuperItem fresh(tvnItem::kKindNotes);
    fresh.SetcEditable(ItemEditable);
    auto* unsaved = new CDisplayNotes(fresh, &sync_);
    ASSERT_TRUE(unsaved->Create());
    const HWND first = unsaved->m_hWnd;
    unsaved->DeleteItem();
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(host_.refreshed.empty());

    // The window works on a private copy, so fresh still has no id and can serve a second time.
    auto* window = new CDisplayNotes(fresh, &sync_);
    ASSERT_TRUE(window->Create());
    const HWND second = window->m_hWnd;
    // Writes into the window's copy directly, bypassing the controls, because StoreCopy saves that
    // copy as it stands.
    dynamic_cast<tvnItem::CNotesItem*>(window->GetItemCopy()->GetItem())->SetcData(u"kept");
    ASSERT_EQ(window->StoreCopy(), 0);
    const std::u16string id = window->GetId();
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(Committed(id, tvnItem::kKindNotes));
    window->DeleteItem();
    EXPECT_FALSE(IsWindow(second));
    // Two outcomes pass below: no row found, or a row whose state is 8. A row still there with
    // state 0 would fail.
    auto deleted = Committed(id, tvnItem::kKindNotes);
    // A note that was never synchronised is removed; a synchronised one would be marked.
    EXPECT_FALSE(deleted && [&] { DWORD state = 0; deleted->GetcState(state); return state != 8; }());
}

TEST_F(ItemWindowBaseTest, AFailedFirstSaveLeavesTheCopyWithoutId) {
    tvnItem::CSuperItem fresh(tvnItem::kKindNotes);
    auto* window = new CDisplayNotes(fresh, &sync_);
    ASSERT_TRUE(window->Create());
    // Closing the store makes the coming save fail. The Ok is arranged first, since StoreCopy
    // shows the failure before it returns.
    Store()->Close(0);
    AnswerMessage(Ok);
    EXPECT_NE(window->StoreCopy(), 0);
    EXPECT_TRUE(window->GetId().empty());
    // Neither the window nor its copy may keep an id from the failed save, or the item would pass
    // for a stored one.
    EXPECT_TRUE(window->GetItemCopy()->GetId().empty());
    // Destroys the window without QueryClose, so no question comes up.
    window->DestroyWindow();
}

TEST_F(ItemWindowBaseTest, ASaveOrCloseAskedWhileTheWindowSavesLeavesItOpenWithItsEdits) {
    // While a save shows its message (the box is owned by the main window, so the
    // item window still takes clicks), the user saves or closes again, or the
    // program closes its windows.
    tvnItem::CSuperItem entry = Editable(tvnItem::kKindCalendar, u"", u"");
    tvnItem::CSuperItem task = Editable(tvnItem::kKindTask, u"", u"");
    enum Second { SaveAgain, CloseUnanswered, CloseAllWindows };
    const struct {
        const char* name;
        tvnItem::CSuperItem* item;
        int saveButton;
        int field;    // a field typed into
        int badField; // a field given a value the save refuses with a message
        const char16_t* badValue;
        Second second;
    } cases[] = {{"calendar, save again", &entry, 1047, 1023, 1141, u"25:00", SaveAgain},
                 {"calendar, close", &entry, 1047, 1023, 1141, u"25:00", CloseUnanswered},
                 {"calendar, all windows closed", &entry, 1047, 1023, 1141, u"25:00", CloseAllWindows},
                 {"task, save again", &task, 1009, 1023, 1099, u"-5", SaveAgain},
                 {"task, close", &task, 1009, 1023, 1099, u"-5", CloseUnanswered},
                 {"task, all windows closed", &task, 1009, 1023, 1099, u"-5", CloseAllWindows}};
    for (const auto& c : cases) {
        CItemWindowList list;
        // Display takes the ownership, so the plain pointer is fetched before the move.
        std::unique_ptr<CDisplayItem> made = MakeItemWindow(*c.item, &sync_);
        CDisplayItem* window = made.get();
        ASSERT_TRUE(list.Display(std::move(made))) << c.name;
        const HWND hwnd = window->m_hWnd;
        window->SetDlgItemText(c.field, u"Typed");
        window->SetDlgItemText(c.badField, c.badValue);
        // Neither 0 nor KeepWindowOpen, so a CloseAll that never ran cannot pass for an answer.
        int closeAll = -1;
        // A question asked by the second request goes unanswered (cancelled: not saved).
        driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            if (c.second == SaveAgain)
                driver_.ClickItem(hwnd, c.saveButton);
            else if (c.second == CloseUnanswered)
                SendMessageW(hwnd, WM_CLOSE, 0, 0);
            else
                closeAll = list.CloseAll();
            // The second request runs while the first save is still waiting on this box; only then
            // does Ok let that save finish.
            driver_.ClickItem(box, Ok);
        });
        ASSERT_TRUE(driver_.ClickItem(hwnd, c.saveButton)) << c.name;
        driver_.RunUntilIdle();
        ASSERT_TRUE(IsWindow(hwnd)) << c.name;
        EXPECT_EQ(window->GetDlgItemText(c.field), u"Typed") << c.name;
        if (c.second == CloseAllWindows) {
            EXPECT_EQ(closeAll, KeepWindowOpen) << c.name;
            EXPECT_EQ(list.Count(), 1u) << c.name;
        }
        // Taken off the list first, so that the list holds no pointer to a window about to delete
        // itself.
        list.Remove(window);
        window->DestroyWindow();
        driver_.RunUntilIdle();
    }
}

TEST_F(ItemWindowBaseTest, ACloseAskedWhileTheClosingSaveShowsItsMessageWaits) {
    // Closing asks to save; the save shows its failure (a note) or its success
    // (a favourite); meanwhile the title bar's close is clicked again.
    tvnItem::CSuperItem note = Editable(tvnItem::kKindNotes, u"n1", u"notes");
    tvnItem::CSuperItem favorite = Editable(tvnItem::kKindBookmark, u"b1", u"favorites");
    const struct {
        const char* name;
        tvnItem::CSuperItem* item;
        int field;
        bool storeFails;
    } cases[] = {{"favourite, saved", &favorite, 1157, false},
                 // Last: a store that cannot be reached also asks the program to end.
                 {"note, failed save", &note, 1048, true}};
    for (const auto& c : cases) {
        // Released from the unique_ptr because a modeless window deletes itself; a second owner
        // would free it twice.
        CDisplayItem* window = MakeItemWindow(*c.item, &sync_).release();
        ASSERT_TRUE(window->Create()) << c.name;
        window->ShowWindow(SW_SHOW);
        const HWND hwnd = window->m_hWnd;
        window->SetDlgItemText(c.field, u"Typed");
        if (c.storeFails)
            Store()->Close(0);
        bool aliveAfterSecondClose = false;
        // Two boxes follow each other: Yes answers the closing question, and the handler below
        // meets the message of the save it starts.
        AnswerMessage(Yes);
        driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            SendMessageW(hwnd, WM_CLOSE, 0, 0);
            aliveAfterSecondClose = IsWindow(hwnd) != FALSE;
            driver_.ClickItem(box, Ok);
        });
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        driver_.RunUntilIdle();
        EXPECT_TRUE(aliveAfterSecondClose) << c.name;
        // The saved favourite lets the close go through, while the failed note must keep its
        // window with the typed text.
        EXPECT_EQ(IsWindow(hwnd) != FALSE, c.storeFails) << c.name;
        if (c.storeFails) {
            if (IsWindow(hwnd)) {
                EXPECT_EQ(window->GetDlgItemText(c.field), u"Typed");
                window->DestroyWindow();
            }
            // The store was closed for this case, so it is opened again and sync_ is rebuilt on
            // the store pointer the fixture now holds.
            ASSERT_EQ(fixture_.Reopen(), 0);
            sync_ = CEventUserSync(fixture_.store.get());
        }
        driver_.RunUntilIdle();
    }
}

TEST_F(ItemWindowBaseTest, ASaveClickedWhileTheClosingQuestionIsShownSavesAndTheCloseEndsTheWindow) {
    // Made without id so that it is not stored yet: the times, one hour (3600 seconds) apart, go
    // in before the insert.
    tvnItem::CSuperItem entry = Editable(tvnItem::kKindCalendar, u"", u"");
    auto* times = dynamic_cast<tvnItem::CCalendarItem*>(entry.GetItem());
    times->SetcDate1(Time64Value(std::int64_t{1265104800}));
    times->SetcDate2(Time64Value(std::int64_t{1265104800 + 3600}));
    entry.SetcId(u"c1");
    entry.SetcIdParent(u"calendar");
    ASSERT_EQ(Store()->InsertItem(&entry), 0);
    CItemWindowList list;
    std::unique_ptr<CDisplayItem> made = MakeItemWindow(entry, &sync_);
    CDisplayItem* window = made.get();
    ASSERT_TRUE(list.Display(std::move(made)));
    const HWND hwnd = window->m_hWnd;
    window->SetDlgItemText(1023, u"Saved by the button");
    // The question "save the changes?" is answered No after Save was clicked.
    driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
        EXPECT_TRUE(driver_.ClickItem(hwnd, 1047));
        driver_.ClickItem(box, No);
    });
    // CloseAll asks its question, Save is clicked behind it, and No is answered. The window was
    // ended meanwhile, so the close counts as done and gives 0.
    EXPECT_EQ(list.CloseAll(), 0);
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(list.Count(), 0u);
    auto stored = Committed(u"c1", tvnItem::kKindCalendar);
    ASSERT_TRUE(stored);
    // The No applied to the closing question only; what the button saved must still be there.
    EXPECT_EQ(dynamic_cast<tvnItem::CCalendarItem*>(stored->GetItem())->GetcSubject(), u"Saved by the button");
}

} // namespace
