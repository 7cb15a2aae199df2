/*
 * Tests the Control base class through ItemRow, a minimal three-item control. Clicks sent by the
 * driver reach Handle, which asks the parent through answerNotify and then reports the change;
 * painting goes through CustomDraw, whose stages the parent can answer to steer the drawing. The
 * tests compare the notice codes, draw stages and recorded GDI calls that the fixture collects,
 * and liveItemControls ties the C++ object's life to its window's.
 */
#include "platform/ui/controls/control.h"
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/flat_look.h"
#include "platform/ui/controls/notifications.h"
#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/window_surfaces.h"

#include <gtest/gtest.h>

namespace platform::testing {
namespace {

// Unsigned subtraction wraps, so this is 4294966396 and the next code is one lower.
constexpr UINT ItemChanging = 0u - 900u;
constexpr UINT ItemChanged = 0u - 901u;

// Counted up by the constructor and down by the destructor, so a test can see when the base frees
// the object without holding a pointer to it.
int liveItemControls = 0;

// A control with three items in a row, built on the base the way the item
// controls are: it asks before its selection changes and draws its items
// under the custom-draw protocol.
class ItemRow : public Control {
public:
    explicit ItemRow(HWND window) : Control(window) { ++liveItemControls; }
    ~ItemRow() override { --liveItemControls; }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_LBUTTONDOWN) {
            // Items are 20 wide: x = 45 gives 45 / 20 = 2, the last item. The test window is 60
            // wide, so clicks inside it give 0 to 2.
            const int item = GET_X_LPARAM(lParam) / 20;
            NMHDR header{};
            // The order counts: a click on the selected item returns before the parent is asked,
            // so it sends no notice at all.
            if (item == selected_ || ParentVetoes(Window(), header, ItemChanging))
                return 0;
            selected_ = item;
            // selected_ is already updated here, so a parent that queries the control from this
            // notice reads the new item.
            NotifyParent(Window(), ItemChanged);
            Invalidate();
            return 0;
        }
        // Lets a test read the selection from outside through a plain message.
        if (message == WM_USER)
            return selected_;
        return Control::Handle(message, wParam, lParam);
    }

protected:
    void Paint(HDC dc, const RECT& client) override {
        FlatPainter painter(dc);
        CustomDraw customDraw(Window(), dc, client);
        // The parent may take over the whole drawing. The items are then skipped, but End still
        // has to pair with Begin.
        if (!customDraw.Begin(0)) {
            customDraw.End();
            return;
        }
        for (int item = 0; item < 3; ++item) {
            NMCUSTOMDRAW draw{};
            draw.rc = RECT{item * 20, 0, item * 20 + 20, 20};
            draw.dwItemSpec = static_cast<DWORD_PTR>(item);
            draw.uItemState = item == selected_ ? CDIS_SELECTED : 0;
            // A refused item loses only its fill; EndItem runs either way, so the item's stages
            // stay paired and the loop goes on to the next item.
            if (customDraw.BeginItem(draw))
                painter.Fill(draw.rc, item == selected_ ? painter.Colours().highlight : painter.Colours().window);
            customDraw.EndItem(draw);
        }
        customDraw.End();
    }

private:
    int selected_ = 0;
};

class ControlBaseTest : public ControlFixture {
protected:
    ControlBaseTest() {
        // The fixture is built anew for each test, but a window class is registered once per
        // process, hence the static.
        static const bool registered = [] {
            RegisterControlClass<ItemRow>(u"TestItemRow");
            return true;
        }();
        (void)registered;
        row = Create(u"TestItemRow", 0, u"", 5, RECT{0, 0, 60, 20});
        // Drops whatever creating the row may have sent, so tests compare notifyCodes against
        // their own actions only.
        ClearNotifications();
    }

    HWND row = nullptr;
};

TEST_F(ControlBaseTest, TheControlLivesAsLongAsItsWindow) {
    EXPECT_EQ(liveItemControls, 1);
    EXPECT_NE(Control::Of(row), nullptr);
    EXPECT_EQ(Control::Of(parent), nullptr);
    DestroyWindow(row);
    EXPECT_EQ(liveItemControls, 0);
    EXPECT_EQ(Control::Of(row), nullptr);
}

TEST_F(ControlBaseTest, AVetoFromTheParentStopsTheChange) {
    // Captured by reference, so setting it to true later changes the answer of the handler already
    // installed.
    bool allow = false;
    answerNotify = [&](NMHDR& header) -> LRESULT {
        EXPECT_EQ(header.hwndFrom, row);
        EXPECT_EQ(header.idFrom, 5u);
        return header.code == ItemChanging && !allow ? TRUE : FALSE;
    };
    // x = 45 hits item 2. While vetoed, the selection stays at its initial 0 and only ItemChanging
    // is sent; once allowed, it becomes 2 and ItemChanged follows.
    driver.Click(row, POINT{45, 5});
    EXPECT_EQ(SendMessageW(row, WM_USER, 0, 0), 0);
    EXPECT_EQ(notifyCodes, (std::vector<UINT>{ItemChanging}));

    allow = true;
    notifyCodes.clear();
    driver.Click(row, POINT{45, 5});
    EXPECT_EQ(SendMessageW(row, WM_USER, 0, 0), 2);
    EXPECT_EQ(notifyCodes, (std::vector<UINT>{ItemChanging, ItemChanged}));
}

TEST_F(ControlBaseTest, ItemStagesComeOnlyWhenTheParentAsksForThem) {
    struct Case {
        LRESULT prepaint;
        LRESULT item;
        std::vector<DWORD> stages;
        std::size_t fills;
    };
    // A drawn item costs one FillRect, so the fills are 3 or 0. In the last case three items with
    // a stage before and after make 6, and the control's own two stages bring the list to 8.
    const Case cases[] = {
        {CDRF_DODEFAULT, CDRF_DODEFAULT, {CDDS_PREPAINT}, 3},
        {CDRF_SKIPDEFAULT, CDRF_DODEFAULT, {CDDS_PREPAINT}, 0},
        {CDRF_NOTIFYITEMDRAW, CDRF_DODEFAULT,
         {CDDS_PREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPREPAINT}, 3},
        {CDRF_NOTIFYITEMDRAW, CDRF_SKIPDEFAULT,
         {CDDS_PREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPREPAINT}, 0},
        {CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT, CDRF_NOTIFYPOSTPAINT,
         {CDDS_PREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPOSTPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPOSTPAINT,
          CDDS_ITEMPREPAINT, CDDS_ITEMPOSTPAINT, CDDS_POSTPAINT},
         3},
    };
    for (const Case& c : cases) {
        drawStages.clear();
        answerNotify = [&](NMHDR& header) -> LRESULT {
            // NMCUSTOMDRAW begins with its NMHDR, which makes the cast from the header valid.
            const auto& draw = reinterpret_cast<NMCUSTOMDRAW&>(header);
            return draw.dwDrawStage == CDDS_PREPAINT ? c.prepaint : c.item;
        };
        const DrawLog drawing = Drawing(row);
        EXPECT_EQ(drawStages, c.stages) << c.prepaint << "/" << c.item;
        EXPECT_EQ(CallsOf(drawing, "FillRect").size(), c.fills) << c.prepaint << "/" << c.item;
    }
}

TEST_F(ControlBaseTest, TheItemStageCarriesTheItemAndTheDc) {
    std::vector<DWORD_PTR> items;
    std::vector<UINT> states;
    HDC seen = nullptr;
    answerNotify = [&](NMHDR& header) -> LRESULT {
        const auto& draw = reinterpret_cast<NMCUSTOMDRAW&>(header);
        // Overwritten at each stage, so the check below sees the DC of the last notice.
        seen = draw.hdc;
        if (draw.dwDrawStage == CDDS_PREPAINT)
            return CDRF_NOTIFYITEMDRAW;
        items.push_back(draw.dwItemSpec);
        states.push_back(draw.uItemState);
        return CDRF_DODEFAULT;
    };
    RecordingDc dc;
    SendMessageW(row, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.Handle()), PRF_CLIENT);
    EXPECT_EQ(seen, dc.Handle());
    EXPECT_EQ(items, (std::vector<DWORD_PTR>{0, 1, 2}));
    // selected_ starts at 0, so only the first item reports itself as selected.
    EXPECT_EQ(states, (std::vector<UINT>{CDIS_SELECTED, 0, 0}));
}

TEST_F(ControlBaseTest, PaintingAndPrintingDrawTheSame) {
    // Forgets earlier drawing, so the log holds just the paint forced by UpdateWindow.
    ForgetWindowCalls(row);
    InvalidateRect(row, nullptr, TRUE);
    UpdateWindow(row);
    const DrawLog painted = *RecordedWindowCalls(row);
    const DrawLog printed = Drawing(row);
    // Must stop the test on a mismatch, since the loop indexes both logs by the length of one.
    ASSERT_EQ(painted.size(), printed.size());
    for (std::size_t i = 0; i < painted.size(); ++i) {
        EXPECT_EQ(painted[i].function, printed[i].function);
        EXPECT_EQ(painted[i].color, printed[i].color);
    }

    // WM_PRINT with PRF_CHECKVISIBLE leaves a hidden control out.
    ShowWindow(row, SW_HIDE);
    RecordingDc dc;
    SendMessageW(row, WM_PRINT, reinterpret_cast<WPARAM>(dc.Handle()), PRF_CLIENT | PRF_CHECKVISIBLE);
    EXPECT_TRUE(dc.Calls().empty());
    // The previous print left dc empty, so the count below belongs to this one alone: without
    // PRF_CHECKVISIBLE even a hidden control is drawn in full.
    SendMessageW(row, WM_PRINT, reinterpret_cast<WPARAM>(dc.Handle()), PRF_CLIENT);
    EXPECT_EQ(dc.Calls().size(), printed.size());
}

} // namespace
} // namespace platform::testing
