/*
 * Creates real report windows and checks what the user would see, with the driver supplying
 * clicks, keys and a clock that moves only when told. Cells are read back with list-view messages,
 * so the tests need no access to the private members. The reports are made with new because they
 * delete themselves; after creation the tests hold on to the window handle and ask IsWindow
 * whether the report has ended.
 */
#include "tessaro/ui/dialogs/pop_progress.h"

#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct Row {
    std::u16string name;
    int image;
    std::u16string text;
    std::u16string code;
};

// Each cell takes its own LVM_GETITEMW call. The icon is kept from column 0 alone, since
// FillResults sets it on the item itself and gives the other columns just text.
std::vector<Row> Rows(HWND list) {
    std::vector<Row> rows;
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int index = 0; index < count; ++index) {
        Row row;
        for (int column = 0; column < 3; ++column) {
            char16_t text[512] = {};
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_IMAGE;
            item.iItem = index;
            item.iSubItem = column;
            item.pszText = text;
            item.cchTextMax = 512;
            SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
            if (column == 0) {
                row.name = text;
                row.image = item.iImage;
            } else if (column == 1) {
                row.text = text;
            } else {
                row.code = text;
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// A text on one line: line breaks become blanks, carriage returns go.
std::u16string Flat(const std::u16string& text) {
    // Follows the same rule as CodeText, so an expected text can be taken raw from the allocator
    // and compared with the cell.
    std::u16string flat;
    for (char16_t c : text)
        if (c != u'\r')
            flat += c == u'\n' ? u' ' : c;
    return flat;
}

class PopProgressTest : public ::testing::Test {
protected:
    tessaro::testing::EnglishWindows english_;
    platform::testing::TestDriver driver_;
};

TEST_F(PopProgressTest, RowsComeInReverseOrderWithTheirIconsAndTexts) {
    auto* report = new CPopProgress(0, nullptr);
    // The three codes cover success, an error, and the user's cancellation with a higher bit set,
    // which must still get icon 0. The bytes c3 a9 are UTF-8 for é, so the last name also checks
    // the decoding.
    report->SetResults({{"A", 0}, {"B", 0x10052}, {"Caf\xc3\xa9", 0x2001006A}});
    ASSERT_TRUE(report->Create(PopProgressTemplate));
    report->ShowWindow(SW_SHOW);
    HWND window = report->GetSafeHwnd();
    const std::vector<Row> rows = Rows(GetDlgItem(window, PopProgressList));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, u"Café");
    EXPECT_EQ(rows[0].image, 0);
    EXPECT_EQ(rows[1].name, u"B");
    EXPECT_EQ(rows[1].image, 1);
    EXPECT_EQ(rows[2].name, u"A");
    EXPECT_EQ(rows[2].image, 0);
    EXPECT_EQ(rows[1].text, Flat(GetLocalizedAllocator()->GetErrorText(0x10052)));
    EXPECT_EQ(rows[1].text.find(u'\n'), std::u16string::npos);
    // 0x10052 is 65536 + 82, written in decimal.
    EXPECT_EQ(rows[1].code, u"65618");
    EXPECT_EQ(rows[0].text, Flat(GetLocalizedAllocator()->GetErrorText(0x2001006A)));
    // Without auto close it waits for OK.
    driver_.AdvanceClock(60000);
    EXPECT_TRUE(IsWindow(window));
    driver_.ClickItem(window, IDOK);
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(PopProgressTest, AutoCloseEndsItAfterFifteenSeconds) {
    auto* report = new CPopProgress(1, nullptr);
    report->SetResults({{"A", 0}});
    ASSERT_TRUE(report->Create(PopProgressTemplate));
    report->ShowWindow(SW_SHOW);
    HWND window = report->GetSafeHwnd();
    // At 14999 ms the report must still stand; the next millisecond fires the timer.
    driver_.AdvanceClock(PopProgressAutoCloseMs - 1);
    EXPECT_TRUE(IsWindow(window));
    driver_.AdvanceClock(1);
    EXPECT_FALSE(IsWindow(window));
}

// A manual reception's report stays until the user ends it: its close box and Enter end it
// as OK does, and the window is destroyed, not left hidden.
TEST_F(PopProgressTest, TheCloseBoxAndEnterEndTheReportAsOkDoes) {
    // Each way gets a fresh report, as the one before has deleted itself.
    const struct {
        const char* how;
        std::function<void(platform::testing::TestDriver&, HWND)> end;
    } ways[] = {
        {"the close box", [](platform::testing::TestDriver&, HWND window) { SendMessageW(window, WM_CLOSE, 0, 0); }},
        {"Enter", [](platform::testing::TestDriver& driver, HWND window) { driver.PressKey(VK_RETURN, window); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        auto* report = new CPopProgress(0, nullptr);
        report->SetResults({{"A", 0x10052}});
        ASSERT_TRUE(report->Create(PopProgressTemplate));
        report->ShowWindow(SW_SHOW);
        HWND window = report->GetSafeHwnd();
        SetFocus(window);
        driver_.RunUntilIdle();
        way.end(driver_, window);
        // The end may take queued messages, so the queue is emptied before the window is checked.
        driver_.RunUntilIdle();
        EXPECT_FALSE(IsWindow(window));
    }
}

} // namespace
