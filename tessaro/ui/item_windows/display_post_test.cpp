/*
 * Opens post windows on a test store and clicks their buttons as a user would. One test composes a
 * post and looks for it in the store; the other reads a stored post and counts the mails the host
 * was asked to open.
 */
#include "tessaro/ui/item_windows/display_post.h"

#include "tessaro/controller/event_user_network.h"
#include "tessaro/items/post_item.h"
#include "tessaro/ui/item_windows/test_support/item_windows_fixture.h"

namespace {

using namespace item_windows_test;

class PostWindowTest : public ItemWindowsTest {
protected:
    CDisplayPost* Open(const tvnItem::CSuperItem& item) {
        auto* window = new CDisplayPost(item, &sync_, &network_);
        EXPECT_TRUE(window->Create());
        // Shown because IsWindowVisible also depends on the parent: in a hidden window the checks
        // that Reply and Forward are hidden would pass regardless.
        window->ShowWindow(SW_SHOW);
        return window;
    }
    CEventUserNetwork network_{fixture_.store.get(), nullptr};
};

TEST_F(PostWindowTest, ANewPostIsFiledInTheSelectedFolder) {
    tvnItem::CSuperItem fresh(tvnItem::kKindPost);
    fresh.SetcEditable(ItemEditable);
    CDisplayPost* window = Open(fresh);
    const HWND hwnd = window->m_hWnd;
    EXPECT_EQ(window->GetDlgItemText(1430), u"Posted");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(hwnd, 1432)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(hwnd, 1433)));
    window->SetDlgItemText(1023, u"Notice");
    window->SetDlgItemText(1020, u"The office is closed on Friday.");
    // The selection changes after the window opened, so finding the post in "board" proves that
    // the folder is read when saving.
    host_.selectedFolderId = u"board";
    AnswerMessage(Ok);
    ASSERT_TRUE(driver_.ClickItem(hwnd, 1431));
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    tvnDB::SuperItemList posts;
    Store()->GetItemList(posts, u"board", 1, tvnItem::kKindPost);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(dynamic_cast<const tvnItem::CMailItem*>(posts.front().GetItem())->GetcSubject(), u"Notice");
}

TEST_F(PostWindowTest, ReplyFromItsButtonKeepsThePostOpen) {
    tvnItem::CSuperItem item(tvnItem::kKindPost);
    auto* post = dynamic_cast<tvnItem::CMailItem*>(item.GetItem());
    post->SetcId(u"p1");
    post->SetcIdParent(u"board");
    post->SetcEditable(ItemReadOnly);
    post->SetcSubject(u"Notice");
    // Stored first, so the item has an id and counts as read-only: Reply stays visible and the
    // first button answers instead of saving.
    ASSERT_EQ(Store()->InsertItem(&item), 0);
    CDisplayPost* window = Open(item);
    const HWND hwnd = window->m_hWnd;
    ASSERT_TRUE(driver_.ClickItem(hwnd, 1432));
    driver_.RunUntilIdle();
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(host_.openedMails.size(), 1u);
    // The first button also replies, which makes the second mail, but then closes the window.
    ASSERT_TRUE(driver_.ClickItem(hwnd, 1431));
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(host_.openedMails.size(), 2u);
}

} // namespace
