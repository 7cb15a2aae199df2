/*
 * Checks when CWnd's tool tips appear, what they say and what puts them away. The fixture creates
 * a frame holding a grid whose cells are separate tools; RestOn moves the mouse and advances the
 * driver's clock, after which a test looks at the tooltip window and at the requests the windows
 * logged. CellGrid overrides the hit test, while TipFrame relies on the default one, where child
 * controls are the tools. Tips must be enabled on a window before it shows them, and the tests
 * start with them disabled.
 */
#include "platform/ui/mfc/cwnd.h"

#include "platform/ui/controls/tooltip.h"
#include "platform/ui/controls/tooltip_messages.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::testing::TestDriver;

constexpr int kCellWidth = 50;
constexpr int kRowHeight = 20;
constexpr int kColumns = 3;
constexpr int kGridId = 70;
constexpr int kButtonId = 1001;

void RegisterTipClass() {
    static const ATOM atom = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = DefWindowProcW;
        description.lpszClassName = u"TestTipWindow";
        return RegisterClassExW(&description);
    }();
    ASSERT_NE(atom, 0);
}

// A grid of cells, each a tool of its own as a list names its cells: id
// ((row << 10) | column) + 1; right of the last column there is no tool.
class CellGrid : public CWnd {
public:
    std::vector<UINT_PTR> asked;

    INT_PTR OnToolHitTest(POINT point, TOOLINFOW* info) const override {
        const int column = point.x / kCellWidth;
        const int row = point.y / kRowHeight;
        if (column >= kColumns || point.x < 0 || point.y < 0)
            return -1;
        info->hwnd = m_hWnd;
        // Cell 1,1 becomes (1024 | 1) + 1 = 1026. The added 1 keeps cell 0,0 from having id 0,
        // which OnTooltipText refuses, and the 10 bits for the column limit it to 1023.
        info->uId = static_cast<UINT_PTR>(((row << 10) | column) + 1);
        info->lpszText = LPSTR_TEXTCALLBACKW;
        info->rect = RECT{column * kCellWidth, row * kRowHeight, (column + 1) * kCellWidth, (row + 1) * kRowHeight};
        // Cells of one row share this hit value, so moving sideways is noticed only through the
        // differing uId.
        return row;
    }

    BOOL OnTooltipText(UINT, NMHDR* header, LRESULT* result) {
        if (header->idFrom == 0)
            return FALSE;
        asked.push_back(header->idFrom);
        const UINT_PTR id = header->idFrom - 1;
        const std::u16string text = u"cell " + Number(id >> 10) + u"," + Number(id & 0x3FF);
        auto* request = reinterpret_cast<TOOLTIPTEXTW*>(header);
        std::copy(text.begin(), text.end(), request->szText);
        request->szText[text.size()] = u'\0';
        *result = 0;
        return TRUE;
    }

private:
    static std::u16string Number(UINT_PTR value) {
        const std::string digits = std::to_string(value);
        return std::u16string(digits.begin(), digits.end());
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CellGrid, CWnd)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFF, &CellGrid::OnTooltipText)
END_MESSAGE_MAP()

// A top-level window naming its controls' tips by their ids.
class TipFrame : public CWnd {
public:
    std::vector<UINT> flagsAsked;

    BOOL OnNeedText(UINT, NMHDR* header, LRESULT*) {
        auto* request = reinterpret_cast<TOOLTIPTEXTW*>(header);
        flagsAsked.push_back(request->uFlags);
        // With TTF_IDISHWND the id is the child's window handle, so the control id has to be
        // looked up from it.
        const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom));
        const std::u16string text = id == kButtonId ? u"Starts the sync" : u"";
        std::copy(text.begin(), text.end(), request->szText);
        request->szText[text.size()] = u'\0';
        return TRUE;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TipFrame, CWnd)
ON_NOTIFY_EX(TTN_NEEDTEXTW, 0, &TipFrame::OnNeedText)
END_MESSAGE_MAP()

class ToolTipsTest : public ::testing::Test {
protected:
    ToolTipsTest() {
        RegisterTipClass();
        EXPECT_TRUE(frame.CreateEx(0, u"TestTipWindow", u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                   RECT{0, 0, 400, 300}, nullptr, 0));
        // Four cell widths for three columns leave x from 150 to 199 without a tool, and 100 rows
        // reach far beyond the frame so that large row numbers can be hit.
        EXPECT_TRUE(grid.CreateEx(0, u"TestTipWindow", u"", WS_CHILD | WS_VISIBLE,
                                  RECT{10, 10, 10 + 4 * kCellWidth, 10 + 100 * kRowHeight}, &frame, kGridId));
    }
    // The windows go here, before the members are destroyed in reverse order, so the CWnd objects
    // and the driver still exist while they close.
    ~ToolTipsTest() override { frame.DestroyWindow(); }

    static HWND Tip() { return FindWindowW(TOOLTIPS_CLASSW, nullptr); }
    static bool TipShown() { return Tip() != nullptr && IsWindowVisible(Tip()); }
    static std::u16string TipText() {
        WCHAR text[100] = {};
        GetWindowTextW(Tip(), text, 100);
        return text;
    }
    // The mouse rests on a cell long enough for its tip.
    void RestOn(CWnd& window, POINT point) {
        driver.MoveMouse(window.m_hWnd, point);
        driver.AdvanceClock(platform::ToolTip::InitialDelay);
    }

    TestDriver driver;
    TipFrame frame;
    CellGrid grid;
};

TEST_F(ToolTipsTest, TheToolUnderTheMouseShowsTheTextItsWindowGives) {
    // Not enabled: no tip.
    RestOn(grid, POINT{60, 30});
    EXPECT_FALSE(TipShown());
    EXPECT_TRUE(grid.asked.empty());

    EXPECT_FALSE(grid.EnableToolTips(TRUE));
    RestOn(grid, POINT{60, 30});
    ASSERT_TRUE(TipShown());
    EXPECT_EQ(TipText(), u"cell 1,1");
    // One entry means the text was asked for once: x 60 / 50 and y 30 / 20 both give 1.
    EXPECT_EQ(grid.asked, (std::vector<UINT_PTR>{(1 << 10 | 1) + 1}));

    // Within the same cell the tip stays as it is.
    RestOn(grid, POINT{70, 35});
    EXPECT_TRUE(TipShown());
    EXPECT_EQ(grid.asked.size(), 1u);

    // Another cell: its own text. Rows far down give ids beyond 16 bits,
    // still answered by the map's range (the tooltip control's id is 0).
    const struct {
        POINT point;
        std::u16string text;
    } cells[] = {
        {POINT{10, 45}, u"cell 2,0"},
        {POINT{120, 70 * kRowHeight + 5}, u"cell 70,2"},
    };
    for (const auto& cell : cells) {
        RestOn(grid, cell.point);
        EXPECT_TRUE(TipShown());
        EXPECT_EQ(TipText(), cell.text);
    }
    // Row 70, column 2 is 71680 + 2 + 1 = 71683, above 65535, so an id cut to 16 bits would fail
    // here.
    EXPECT_EQ(grid.asked.back(), static_cast<UINT_PTR>((70 << 10 | 2) + 1));
}

TEST_F(ToolTipsTest, LeavingTheToolsAKeyOrDisablingPutsTheTipAway) {
    grid.EnableToolTips(TRUE);
    RestOn(grid, POINT{60, 30});
    ASSERT_TRUE(TipShown());
    // Right of the last column: no tool.
    RestOn(grid, POINT{3 * kCellWidth + 10, 30});
    // 160 / 50 is column 3, past the last valid index 2, so the hit test answers -1.
    EXPECT_FALSE(TipShown());

    RestOn(grid, POINT{60, 30});
    ASSERT_TRUE(TipShown());
    driver.PressKey(VK_DOWN, grid.m_hWnd);
    EXPECT_FALSE(TipShown());

    RestOn(grid, POINT{10, 10});
    ASSERT_TRUE(TipShown());
    // Onto the frame, which has no tips of its own.
    RestOn(frame, POINT{300, 100});
    EXPECT_FALSE(TipShown());

    RestOn(grid, POINT{10, 10});
    ASSERT_TRUE(TipShown());
    // EnableToolTips answers the former state, and disabling also drops the tool shown, without a
    // further mouse move.
    EXPECT_TRUE(grid.EnableToolTips(FALSE));
    EXPECT_FALSE(TipShown());
    const std::size_t asked = grid.asked.size();
    RestOn(grid, POINT{60, 30});
    EXPECT_FALSE(TipShown());
    EXPECT_EQ(grid.asked.size(), asked);
}

TEST_F(ToolTipsTest, ByDefaultEachChildControlIsAToolWhoseTextTheParentGives) {
    HWND button = CreateWindowExW(0, u"Button", u"Sync", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 250, 10, 80, 24,
                                  frame.m_hWnd, reinterpret_cast<HMENU>(kButtonId), nullptr, nullptr);
    HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 250, 50, 80, 20, frame.m_hWnd,
                                reinterpret_cast<HMENU>(1002), nullptr, nullptr);
    frame.EnableToolTips(TRUE);
    CWnd* buttonObject = CWnd::FromHandle(button);
    // FromHandle may give a temporary object, which TestDriver drops at idle, so the pointer is
    // not used after this call.
    RestOn(*buttonObject, POINT{5, 5});
    ASSERT_TRUE(TipShown());
    EXPECT_EQ(TipText(), u"Starts the sync");
    // A button's tip stands at the mouse, any other control's centred below it.
    ASSERT_EQ(frame.flagsAsked.size(), 1u);
    EXPECT_EQ(frame.flagsAsked[0] & (TTF_IDISHWND | TTF_CENTERTIP), TTF_IDISHWND);

    // No text, no tip; the frame's own background is no tool.
    RestOn(*CWnd::FromHandle(edit), POINT{5, 5});
    EXPECT_FALSE(TipShown());
    // The second request shows that the edit was recognised as a tool; only its empty text kept
    // the tip away.
    ASSERT_EQ(frame.flagsAsked.size(), 2u);
    EXPECT_EQ(frame.flagsAsked[1] & (TTF_IDISHWND | TTF_CENTERTIP), TTF_IDISHWND | TTF_CENTERTIP);
    // The point lies outside the grid and both controls, so the default hit test finds the frame
    // itself and no text is asked for.
    RestOn(frame, POINT{380, 280});
    EXPECT_FALSE(TipShown());
    EXPECT_EQ(frame.flagsAsked.size(), 2u);
}

} // namespace
