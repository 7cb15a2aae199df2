/*
 * Drives real note windows against a test store and checks title, closing question, saving and
 * failure. Each window test builds a note, creates the window on it, edits through the control ids
 * and sends WM_CLOSE. It then looks at whether the window still exists, what the store holds and
 * what the host was told. Answers to message boxes are set before the close is sent, because
 * SendMessageW returns only after the close has been handled.
 */
#include "tessaro/ui/item_windows/display_notes.h"

#include "tessaro/ui/item_windows/test_support/item_windows_fixture.h"

namespace {

using namespace item_windows_test;

class NoteWindowTest : public ItemWindowsTest {
protected:
    // Builds a note and, when the id is not empty, inserts it into the store as well. The returned
    // item is what the window gets, so store and window start from the same text.
    tvnItem::CSuperItem Note(const std::u16string& id, const std::u16string& text, DWORD editable = ItemEditable) {
        tvnItem::CSuperItem item(tvnItem::kKindNotes);
        auto* note = dynamic_cast<tvnItem::CNotesItem*>(item.GetItem());
        note->SetcId(id);
        note->SetcIdParent(u"notes");
        note->SetcState(1);
        note->SetcEditable(editable);
        note->SetcData(text);
        note->SetcDateCreation(Time64Value(2010, 3, 5, 12, 0, 0));
        if (!id.empty()) {
            EXPECT_EQ(Store()->InsertItem(&item), 0);
        }
        return item;
    }
    std::u16string TextOf(const std::u16string& id) {
        auto stored = Committed(id, tvnItem::kKindNotes);
        return stored ? dynamic_cast<tvnItem::CNotesItem*>(stored->GetItem())->GetcData() : u"<none>";
    }
};

// The cases cover both kinds of line break, a break at the very start (empty title), no break at
// all, and a 40-character line cut to its first 29.
TEST_F(NoteWindowTest, TitlesAreTheFirstLineWithoutItsBreak) {
    const struct {
        const char16_t* text;
        const char16_t* title;
    } cases[] = {{u"Shopping\r\nmilk\r\neggs", u"Shopping"},
                 {u"Shopping\nmilk", u"Shopping"},
                 {u"\nsecond", u""},
                 {u"\r\nsecond", u""},
                 {u"0123456789012345678901234567890123456789", u"01234567890123456789012345678"},
                 {u"", u""},
                 {u"one line", u"one line"}};
    for (const auto& c : cases)
        EXPECT_EQ(CDisplayNotes::TitleOf(c.text), std::u16string(c.title));
}

TEST_F(NoteWindowTest, AnEditedNoteIsSavedOnYesAndTheWindowGoes) {
    tvnItem::CSuperItem item = Note(u"n1", u"Shopping\r\nmilk");
    auto* window = new CDisplayNotes(item, &sync_);
    ASSERT_TRUE(window->Create());
    // The handle is kept apart because the window object must not be touched once the window has
    // closed.
    const HWND hwnd = window->m_hWnd;
    EXPECT_EQ(window->GetWindowText(), u"Shopping");
    EXPECT_EQ(window->GetDlgItemText(1049), u"03/05/2010");
    // The window edits its own copy, never the caller's item.
    EXPECT_NE(window->GetItemCopy(), &item);
    window->SetDlgItemText(1048, u"Shopping\r\nmilk\r\nbread");
    AnswerMessage(Yes);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(TextOf(u"n1"), u"Shopping\r\nmilk\r\nbread");
    EXPECT_EQ(host_.removed.size(), 1u);
    EXPECT_EQ(host_.refreshed, std::vector<int>{tvnItem::kKindNotes});
    // The caller's item still has the old text although the store has the new one: the edit went
    // through the window's copy.
    EXPECT_EQ(dynamic_cast<tvnItem::CNotesItem*>(item.GetItem())->GetcData(), u"Shopping\r\nmilk");
}

// Two ways to close silently: an editable note with no edit, and a read-only note whose text was
// altered. In the second the change is seen, but the editable state rules out both question and
// save.
TEST_F(NoteWindowTest, AnUnchangedOrReadOnlyNoteClosesWithoutAQuestion) {
    for (DWORD editable : {ItemEditable, ItemReadOnly}) {
        tvnItem::CSuperItem item = Note(editable == ItemEditable ? u"n1" : u"n2", u"text", editable);
        auto* window = new CDisplayNotes(item, &sync_);
        ASSERT_TRUE(window->Create());
        const HWND hwnd = window->m_hWnd;
        if (editable == ItemReadOnly)
            window->SetDlgItemText(1048, u"typed");
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        driver_.RunUntilIdle();
        EXPECT_FALSE(IsWindow(hwnd));
    }
    // No dialog may have appeared in either round, and the altered read-only text must not have
    // reached the store.
    EXPECT_TRUE(driver_.DialogsShown().empty());
    EXPECT_EQ(TextOf(u"n2"), u"text");
}

// Closes the same window twice, first with the store closed and then with it open again, to show
// that a failed save loses nothing and can be repeated.
TEST_F(NoteWindowTest, AFailedSaveKeepsTheWindowTheEditsAndShowsTheCode) {
    tvnItem::CSuperItem item = Note(u"n1", u"before");
    auto* window = new CDisplayNotes(item, &sync_);
    ASSERT_TRUE(window->Create());
    const HWND hwnd = window->m_hWnd;
    window->SetDlgItemText(1048, u"after");
    // The store goes away under the window: the save fails.
    Store()->Close(0);
    std::u16string shown;
    // Two boxes are expected: Yes to the closing question, then Ok to the error, whose text is
    // captured to look for the code.
    AnswerMessage(Yes);
    AnswerMessage(Ok, &shown);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    driver_.RunUntilIdle();
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_NE(shown.find(u"|0x"), std::u16string::npos) << std::string(shown.begin(), shown.end());
    EXPECT_EQ(window->GetDlgItemText(1048), u"after");
    EXPECT_TRUE(host_.removed.empty());
    EXPECT_TRUE(host_.refreshed.empty());
    // Back again: the next close saves.
    ASSERT_EQ(fixture_.Reopen(), 0);
    // Assigned in place because the window was given the address of sync_; it then works with the
    // reopened store.
    sync_ = CEventUserSync(fixture_.store.get());
    AnswerMessage(Yes);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(TextOf(u"n1"), u"after");
}

} // namespace
