/*
 * Checks links by clicking and hovering over them in a KitFrame and by reading the text colour
 * from their printed drawing. The fixture installs an opener that records addresses in opened, and
 * a notification hook on the frame that records them in told. Comparing the two lists shows how
 * far a click got: to the parent only, or on to the opener. The opener is shared by all labels, so
 * the fixture removes it when a test ends.
 */
#include "platform/ui/kits/link_label.h"

#include "platform/ui/core/cursors.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/recording_dc.h"
#include "platform/ui/kits/test_support/kit_frame.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::testing {
namespace {

class LinkLabelTest : public ::testing::Test {
protected:
    LinkLabelTest() {
        // The text is centred and the control, 300 pixels wide, is meant to be wider than it; the
        // auto-size test relies on both.
        HWND text = CreateWindowExW(0, u"Static", u"www.example.org", WS_CHILD | WS_VISIBLE | SS_CENTER, 20, 40,
                                    300, 20, frame.m_hWnd, reinterpret_cast<HMENU>(1062), nullptr, nullptr);
        EXPECT_TRUE(link.SubclassWindow(text));
        link.SetURL(u"https://www.example.org/");
        // Answering true reports the address as opened without opening anything.
        CLinkLabel::SetOpener([this](const std::u16string& url) {
            opened.push_back(url);
            return true;
        });
        // The address is copied into a string, because the pointer in the notification belongs to
        // the label. The hook leaves the click unanswered, so it goes on to the opener.
        frame.onNotify = [this](NMHDR& header) {
            if (header.code == NM_CLICK)
                told.push_back(reinterpret_cast<NMLINKLABEL&>(header).url);
        };
    }
    // The opener holds a pointer to this fixture and would outlive it.
    ~LinkLabelTest() override { CLinkLabel::SetOpener(nullptr); }

    // Also checks, on each use, that the text is drawn exactly once and underlined.
    COLORREF TextColour() {
        const auto texts = CallsOf(PrintClient(link.m_hWnd), "DrawTextW");
        EXPECT_EQ(texts.size(), 1u);
        if (texts.empty())
            return CLR_INVALID;
        EXPECT_TRUE(texts[0].font.lfUnderline);
        return texts[0].color;
    }

    TestDriver driver;
    KitFrame frame;
    CLinkLabel link;
    std::vector<std::u16string> opened;
    std::vector<std::u16string> told;
};

TEST_F(LinkLabelTest, AClickTellsTheParentThenOpensTheAddressAndMarksItVisited) {
    link.SetColours(RGB(0, 0, 0), RGB(0, 0, 1), RGB(255, 0, 0));
    EXPECT_EQ(TextColour(), RGB(0, 0, 0));
    ASSERT_TRUE(driver.Click(link.m_hWnd));
    driver.RunUntilIdle();
    EXPECT_EQ(told, std::vector<std::u16string>{u"https://www.example.org/"});
    EXPECT_EQ(opened, std::vector<std::u16string>{u"https://www.example.org/"});
    EXPECT_TRUE(link.GetVisited());
    // The click leaves the mouse over the link, where the red hover colour would hide the visited
    // one, so the mouse moves away first.
    driver.MoveMouse(frame.m_hWnd, POINT{400, 300});
    driver.RunUntilIdle();
    EXPECT_EQ(TextColour(), RGB(0, 0, 1));
}

TEST_F(LinkLabelTest, APictureLinkShowsItsPictureAndOpensOnAClick) {
    HWND still = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_NOTIFY, 20, 80, 60, 30,
                                 frame.m_hWnd, reinterpret_cast<HMENU>(1254), nullptr, nullptr);
    CLinkLabel picture;
    ASSERT_TRUE(picture.SubclassWindow(still));
    // The frame's DC only serves to make a bitmap in the screen's format and is given back at
    // once.
    HDC screen = GetDC(frame.m_hWnd);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 20);
    ReleaseDC(frame.m_hWnd, screen);
    picture.SetBitmap(bitmap);
    picture.SetURL(u"https://maker.example/");
    const auto log = PrintClient(picture.m_hWnd);
    EXPECT_TRUE(CallsOf(log, "DrawTextW").empty());
    // Either way of copying the picture will do; the check fails only when neither was used.
    EXPECT_FALSE(CallsOf(log, "BitBlt").empty() && CallsOf(log, "StretchBlt").empty());
    ASSERT_TRUE(driver.Click(picture.m_hWnd, POINT{10, 10}));
    driver.RunUntilIdle();
    EXPECT_EQ(opened, std::vector<std::u16string>{u"https://maker.example/"});
    // Taken out of the control before it is deleted, so that the control does not keep a dead
    // handle.
    picture.SetBitmap(nullptr);
    DeleteObject(bitmap);
}

TEST_F(LinkLabelTest, AParentThatTakesTheClickKeepsTheAddressFromTheOpener) {
    // The frame answers the notification itself.
    struct Taker : KitFrame {
        BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
            // Answering 1 means the parent has dealt with the click; other messages go on to
            // KitFrame.
            if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == NM_CLICK) {
                *result = 1;
                return TRUE;
            }
            return KitFrame::OnWndMsg(message, wParam, lParam, result);
        }
    } taker;
    CLinkLabel other;
    HWND text = CreateWindowExW(0, u"Static", u"Demo", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, taker.m_hWnd,
                                reinterpret_cast<HMENU>(1384), nullptr, nullptr);
    ASSERT_TRUE(other.SubclassWindow(text));
    other.SetURL(u"https://demo.example.org/");
    // False here means that the address was not opened, although the parent did handle the click.
    EXPECT_FALSE(other.Open());
    EXPECT_TRUE(opened.empty());
    // Without an opener a click only tells the parent.
    CLinkLabel::SetOpener(nullptr);
    EXPECT_FALSE(link.Open());
    // Only the second link reports to the fixture's frame. The first one's parent is taker, which
    // records nothing, so the count is one.
    EXPECT_EQ(told.size(), 1u);
}

TEST_F(LinkLabelTest, HoveringShowsTheHoverColourAndTheHandCursor) {
    link.SetColours(RGB(0, 0, 0), RGB(0, 0, 1), RGB(255, 0, 0));
    driver.MoveMouse(link.m_hWnd, POINT{3, 3});
    EXPECT_TRUE(link.IsHovering());
    // The link has not been visited, so red can only come from hovering.
    EXPECT_EQ(TextColour(), RGB(255, 0, 0));
    // Emptied first, so that the hand found afterwards must come from the message sent here.
    SetCursor(nullptr);
    EXPECT_EQ(SendMessageW(link.m_hWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(link.m_hWnd), 1), TRUE);
    bool system = false;
    EXPECT_EQ(CursorId(GetCursor(), &system), 32649u); // IDC_HAND
    EXPECT_TRUE(system);
    driver.MoveMouse(frame.m_hWnd, POINT{400, 300});
    // Lets the leave message arrive before the hover state is read.
    driver.RunUntilIdle();
    EXPECT_FALSE(link.IsHovering());
    EXPECT_EQ(TextColour(), RGB(0, 0, 0));
}

TEST_F(LinkLabelTest, AutoSizeFitsTheControlToItsTextKeepingACentredTextsMiddle) {
    RECT before{};
    link.GetWindowRect(&before);
    // Fits the control at once, without waiting for a new text.
    link.SetAutoSize(true);
    RECT after{};
    link.GetWindowRect(&after);
    HDC dc = GetDC(link.m_hWnd);
    // The expected width is measured apart from the control, with the stock GUI font and all 15
    // characters of the text.
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE extent{};
    GetTextExtentPoint32W(dc, u"www.example.org", 15, &extent);
    ReleaseDC(link.m_hWnd, dc);
    EXPECT_EQ(after.right - after.left, extent.cx);
    // The width changes but the middle must not, as the control has SS_CENTER.
    EXPECT_EQ((after.left + after.right) / 2, (before.left + before.right) / 2);
    // Changing the text must fit the control again without another call to SetAutoSize.
    link.SetWindowText(u"www.example.org/longer/address");
    RECT longer{};
    link.GetWindowRect(&longer);
    EXPECT_GT(longer.right - longer.left, after.right - after.left);
}

} // namespace
} // namespace platform::testing
