/*
 * Drives the favourite's window through its controls and checks both the message the user sees and
 * the record left in the store. The fixture inserts a bookmark and opens a window on it; a test
 * may then change a field or name a taken title in the host, click the save button and pump
 * messages until idle. The answer to the message box is queued before the click, because the box
 * comes up while the save is being handled.
 */
#include "tessaro/ui/item_windows/display_favorite.h"

#include "tessaro/items/bookmark_item.h"
#include "tessaro/ui/item_windows/test_support/item_windows_fixture.h"

namespace {

using namespace item_windows_test;

class FavoriteWindowTest : public ItemWindowsTest {
protected:
    // Inserts the bookmark before returning it, so the window starts from an item that the store
    // already holds under the same id.
    tvnItem::CSuperItem Favorite(const std::u16string& id, const std::u16string& parent) {
        tvnItem::CSuperItem item(tvnItem::kKindBookmark);
        auto* bookmark = dynamic_cast<tvnItem::CBookMarkItem*>(item.GetItem());
        bookmark->SetcId(id);
        bookmark->SetcIdParent(parent);
        bookmark->SetcState(1);
        bookmark->SetcEditable(ItemEditable);
        bookmark->SetcName(u"Example");
        bookmark->SetcWebLink(u"https://example.org/");
        EXPECT_EQ(Store()->InsertItem(&item), 0);
        return item;
    }
    // The object is not deleted here: a window made through Create deletes itself once destroyed,
    // so a test that closes it keeps the HWND to ask about afterwards.
    DisplayFavorite* Open(const tvnItem::CSuperItem& item) {
        auto* window = new DisplayFavorite(item, &sync_);
        EXPECT_TRUE(window->Create());
        window->ShowWindow(SW_SHOW);
        return window;
    }
};

TEST_F(FavoriteWindowTest, AFreeNameIsSavedWithItsLink) {
    DisplayFavorite* window = Open(Favorite(u"b1", u"favorites"));
    const HWND hwnd = window->m_hWnd;
    EXPECT_EQ(window->GetWindowText(), u"Example - Favorite");
    window->SetDlgItemText(1158, u"https://example.org/news");
    std::u16string shown;
    AnswerMessage(Ok, &shown);
    ASSERT_TRUE(driver_.ClickItem(hwnd, 1159));
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    // The text recorded for the box goes on after a bar, so the comparison stops in front of it.
    EXPECT_EQ(shown.substr(0, shown.find(u'|')), u"This Internet Favorite has been saved.");
    auto stored = Committed(u"b1", tvnItem::kKindBookmark);
    ASSERT_TRUE(stored);
    EXPECT_EQ(dynamic_cast<tvnItem::CBookMarkItem*>(stored->GetItem())->GetcWebLink(), u"https://example.org/news");
    EXPECT_EQ(stored->GetIdParent(), u"favorites");
}

TEST_F(FavoriteWindowTest, ATakenNameIsRefusedAndTheWindowKeepsTheEdits) {
    host_.takenName = u"Taken";
    DisplayFavorite* window = Open(Favorite(u"b1", u"favorites"));
    const HWND hwnd = window->m_hWnd;
    window->SetDlgItemText(1157, u"Taken");
    std::u16string shown;
    AnswerMessage(Ok, &shown);
    ASSERT_TRUE(driver_.ClickItem(hwnd, 1159));
    driver_.RunUntilIdle();
    EXPECT_NE(shown.find(u"An item with this name already exists."), std::u16string::npos);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(window->GetDlgItemText(1157), u"Taken");
    EXPECT_EQ(dynamic_cast<tvnItem::CBookMarkItem*>(Committed(u"b1", tvnItem::kKindBookmark)->GetItem())->GetcName(),
              u"Example");
    // The refused save left the window open, so the test ends it directly.
    window->DestroyWindow();
}

TEST_F(FavoriteWindowTest, AFavouriteWithoutParentNeverGetsRoot) {
    DisplayFavorite* window = Open(Favorite(u"b1", u""));
    AnswerMessage(Ok);
    ASSERT_TRUE(driver_.ClickItem(window->m_hWnd, 1159));
    driver_.RunUntilIdle();
    EXPECT_NE(Committed(u"b1", tvnItem::kKindBookmark)->GetIdParent(), u"ROOT");
}

} // namespace
