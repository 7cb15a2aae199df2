#include "tessaro/ui/item_windows/display_item.h"

#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/ui/item_windows/display_mail.h"
#include "tessaro/ui/item_windows/display_notes.h"
#include "tessaro/ui/item_windows/test_support/item_windows_fixture.h"

namespace {

using namespace item_windows_test;

class ItemWindowBaseTest : public ItemWindowsTest {
protected:
    ItemWindowBaseTest() {
        tvnItem::CSuperItem trash(tvnItem::kKindFolder);
        trash.SetcId(u"trash");
        trash.SetcIdParent(u"root");
        EXPECT_EQ(Store()->InsertItem(&trash), 0);
    }
    tvnItem::CSuperItem StoredMail(const std::u16string& id, const std::u16string& parent) {
        tvnItem::CSuperItem item = store_test::Mail(id, parent, 0);
        EXPECT_EQ(Store()->InsertItem(&item), 0);
        return item;
    }
};

TEST_F(ItemWindowBaseTest, DeletingAMailMovesItToTheTrashUnlessItIsThere) {
    for (const auto& [id, parent] : {std::pair{u"m1", u"inbox"}, std::pair{u"m2", u"trash"}}) {
        tvnItem::CSuperItem mail = StoredMail(id, parent);
        auto* window = new CDisplayMail(mail, &sync_, nullptr);
        ASSERT_TRUE(window->Create());
        const HWND hwnd = window->m_hWnd;
        window->DeleteItem();
        driver_.RunUntilIdle();
        EXPECT_FALSE(IsWindow(hwnd));
        auto stored = Committed(id, tvnItem::kKindMail);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->GetIdParent(), u"trash");
    }
    EXPECT_EQ(host_.removed.size(), 2u);
}

TEST_F(ItemWindowBaseTest, ANewItemIsOnlyClosedAndASavedOneCanThenBeDeleted) {
    tvnItem::CSuperItem fresh(tvnItem::kKindNotes);
    fresh.SetcEditable(ItemEditable);
    auto* unsaved = new CDisplayNotes(fresh, &sync_);
    ASSERT_TRUE(unsaved->Create());
    const HWND first = unsaved->m_hWnd;
    unsaved->DeleteItem();
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(host_.refreshed.empty());

    auto* window = new CDisplayNotes(fresh, &sync_);
    ASSERT_TRUE(window->Create());
    const HWND second = window->m_hWnd;
    dynamic_cast<tvnItem::CNotesItem*>(window->GetItemCopy()->GetItem())->SetcData(u"kept");
    ASSERT_EQ(window->StoreCopy(), 0);
    const std::u16string id = window->GetId();
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(Committed(id, tvnItem::kKindNotes));
    window->DeleteItem();
    EXPECT_FALSE(IsWindow(second));
    auto deleted = Committed(id, tvnItem::kKindNotes);
    // A note that was never synchronised is removed; a synchronised one would be marked.
    EXPECT_FALSE(deleted && [&] { DWORD state = 0; deleted->GetcState(state); return state != 8; }());
}

TEST_F(ItemWindowBaseTest, AFailedFirstSaveLeavesTheCopyWithoutId) {
    tvnItem::CSuperItem fresh(tvnItem::kKindNotes);
    auto* window = new CDisplayNotes(fresh, &sync_);
    ASSERT_TRUE(window->Create());
    Store()->Close(0);
    AnswerMessage(Ok);
    EXPECT_NE(window->StoreCopy(), 0);
    EXPECT_TRUE(window->GetId().empty());
    EXPECT_TRUE(window->GetItemCopy()->GetId().empty());
    window->DestroyWindow();
}

} // namespace
