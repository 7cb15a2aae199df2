/*
 * Opens the categories dialog under a test driver and checks how its boxes and its text follow
 * each other; the text rebuilding is also called directly, without a window. The helpers address a
 * row by its category name and read or set its box through the list's state image. In the dialog
 * tests a callback is registered before DoModal, acts on the open window and records what it sees,
 * and the comparisons follow once DoModal has returned.
 */
#include "tessaro/ui/dialogs/display_categories.h"

#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include "tessaro/ui/dialogs/test_support/dialog_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tessaro::testing::ItemText;
using tessaro::testing::Type;
using tessaro::testing::Checked;
using tessaro::testing::ComboEntries;

// Searches by text because a row number depends on how the list is sorted; a name that is not
// there gives -1.
int RowOf(HWND list, const std::u16string& name) {
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        char16_t text[128] = {};
        LVITEMW item{};
        item.pszText = text;
        item.cchTextMax = 128;
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        if (name == text)
            return row;
    }
    return -1;
}

bool IsChecked(HWND list, const std::u16string& name) {
    const auto state = static_cast<UINT>(
        SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(RowOf(list, name)), LVIS_STATEIMAGEMASK));
    // State image 1 is the empty box and 2 the checked one; the macro shifts the index left by 12
    // bits, so a checked row reads 0x2000.
    return state == INDEXTOSTATEIMAGEMASK(2);
}

// The name must be in the list: RowOf's -1 would go out as the row, and LVM_SETITEMSTATE takes
// that to mean all rows.
void Check(HWND list, const std::u16string& name, bool on) {
    LVITEMW item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(RowOf(list, name)), reinterpret_cast<LPARAM>(&item));
}

class CategoriesTest : public ::testing::Test {
protected:
    tessaro::testing::EnglishWindows english_;
    platform::testing::TestDriver driver_;
};

TEST_F(CategoriesTest, TheTextIsRebuiltInTableOrderWithoutNamesOutsideTheTable) {
    const std::vector<std::u16string> table = CDisplayCategories::CategoryNames();
    ASSERT_EQ(table.size(), 20u);
    // The name has two spaces, which is why the spelling with one space matches nothing in the
    // cases below.
    EXPECT_EQ(table[17], u"Time  & Expenses");
    const struct {
        std::u16string text;
        std::u16string rebuilt;
    } cases[] = {
        {u"VIP; Business", u"Business; VIP"},
        {u"Business;Mine; Business ;Waiting", u"Business; Waiting"},
        {u"Time  & Expenses", u"Time  & Expenses"},
        {u"Time & Expenses", u""},
        {u"business", u""},
        {u"", u""},
    };
    // In the second case the text is cut into four pieces; "Mine" is not in the table and drops
    // out, and the two pieces naming Business give one entry.
    for (const auto& c : cases)
        EXPECT_EQ(CDisplayCategories::BuildCategories(c.text, u"", table), c.rebuilt);
    EXPECT_EQ(CDisplayCategories::BuildCategories(u"VIP; Ideas", u"Ideas", table), u"VIP");
}

TEST_F(CategoriesTest, OpeningChecksTheBoxesAndCheckingEditsTheText) {
    CDisplayCategories dialog(nullptr);
    dialog.m_categories = u"VIP; Mine; Business";
    std::u16string opened;
    // These start as the opposite of what is expected, so the test fails if the callback does not
    // run.
    bool vip = false;
    bool business = false;
    bool ideas = true;
    std::vector<std::u16string> texts;
    driver_.WhenDialogAppears(CategoriesTemplate, [&](HWND window) {
        HWND list = GetDlgItem(window, CategoriesList);
        opened = ItemText(window, CategoriesText);
        vip = IsChecked(list, u"VIP");
        business = IsChecked(list, u"Business");
        ideas = IsChecked(list, u"Ideas");
        Check(list, u"Ideas", true);
        // The text can be read at once, because the list's change notification is handled before
        // the message that sets the box returns.
        texts.push_back(ItemText(window, CategoriesText));
        Check(list, u"Business", false);
        texts.push_back(ItemText(window, CategoriesText));
        Check(list, u"VIP", false);
        Check(list, u"Ideas", false);
        texts.push_back(ItemText(window, CategoriesText));
        // Typed text bypasses the boxes; closing with OK reduces it to the table's names, leaving
        // "Waiting".
        SetDlgItemTextW(window, CategoriesText, u"Waiting;Typed");
        driver_.ClickItem(window, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(opened, u"Business; VIP");
    EXPECT_TRUE(vip);
    EXPECT_TRUE(business);
    EXPECT_FALSE(ideas);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Business; Ideas; VIP", u"Ideas; VIP", u""}));
    EXPECT_EQ(dialog.m_categories, u"Waiting");
}

TEST_F(CategoriesTest, TheListIsSortedByNameAndAnEmptyTextStaysEmpty) {
    CDisplayCategories dialog(nullptr);
    std::vector<int> rows;
    driver_.WhenDialogAppears(CategoriesTemplate, [&](HWND window) {
        HWND list = GetDlgItem(window, CategoriesList);
        rows = {RowOf(list, u"Business"), RowOf(list, u"Competition"), RowOf(list, u"Waiting")};
        driver_.ClickItem(window, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // Twenty categories fill rows 0 to 19, so 19 is the last one.
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 19}));
    EXPECT_EQ(dialog.m_categories, u"");
}

} // namespace
