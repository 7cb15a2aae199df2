#include "platform/ui/core/painting.h"

#include "platform/ui/core/clock.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/timers.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::testing::CreateRecordingWindow;
using platform::testing::DrainThreadQueue;
using platform::testing::MessageLog;

class PaintingTest : public ::testing::Test {
protected:
    PaintingTest() : clockInUse_(clock_) {}
    void SetUp() override {
        DrainThreadQueue();
        window_ = CreateRecordingWindow(log_);
    }
    void TearDown() override {
        DestroyWindow(window_);
        DrainThreadQueue();
    }
    // Only a window in sight paints: shown, and painted once as it appears.
    void ShowAndPaint(HWND window) {
        ShowWindow(window, SW_SHOWNA);
        Pump();
    }

    // The fixture's window shown at 200 x 100 with a child at `place`, all painted, the log emptied.
    HWND PaintedChildOfShownWindow(RECT place) {
        MoveWindow(window_, 0, 0, 200, 100, FALSE);
        ShowAndPaint(window_);
        HWND child = CreateRecordingWindow(log_, window_, WS_CHILD | WS_VISIBLE);
        MoveWindow(child, place.left, place.top, place.right - place.left, place.bottom - place.top, FALSE);
        Pump();
        log_.Clear();
        return child;
    }

    // The place {50, 0, 100, 50} that a window above `under` took waits to be painted
    // again by the fixture's window and by `under`.
    void ExpectPlaceGivenBack(HWND under) {
    RECT parentArea{};
    ASSERT_TRUE(GetUpdateRect(window_, &parentArea, FALSE));
    EXPECT_LE(parentArea.left, 50);
    EXPECT_LE(parentArea.top, 0);
    EXPECT_GE(parentArea.right, 100);
    EXPECT_GE(parentArea.bottom, 50);
    RECT underArea{};
    ASSERT_TRUE(GetUpdateRect(under, &underArea, FALSE));
    EXPECT_EQ(std::vector<LONG>({underArea.left, underArea.top, underArea.right, underArea.bottom}),
              std::vector<LONG>({50, 0, 100, 50}));
    }

    // Dispatches what a pump would, at most `limit` messages.
    std::vector<UINT> Pump(int limit = 10) {
        std::vector<UINT> numbers;
        MSG message{};
        while (limit-- > 0 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            numbers.push_back(message.message);
            DispatchMessageW(&message);
        }
        return numbers;
    }

    platform::ManualClock clock_{0};
    platform::ScopedClock clockInUse_;
    MessageLog log_;
    HWND window_ = nullptr;
};

TEST_F(PaintingTest, PaintComesAfterPostedMessagesBeforeTimersAndOnceValidated) {
    ShowAndPaint(window_);
    SetTimer(window_, 1, 10, nullptr);
    clock_.Advance(10);
    InvalidateRect(window_, nullptr, TRUE);
    PostMessageW(window_, WM_USER, 0, 0);

    // DefWindowProcW validates, so WM_PAINT does not come back.
    EXPECT_EQ(Pump(), (std::vector<UINT>{WM_USER, WM_PAINT, WM_TIMER}));
    KillTimer(window_, 1);
}

// Found as a window that got WM_PAINT forever once it was made smaller.
TEST_F(PaintingTest, AWindowThatShrankAfterBeingInvalidatedStillValidates) {
    ShowAndPaint(window_);
    MoveWindow(window_, 0, 0, 200, 100, FALSE);
    InvalidateRect(window_, nullptr, TRUE);
    MoveWindow(window_, 0, 0, 40, 30, FALSE);
    EXPECT_EQ(Pump(), (std::vector<UINT>{WM_PAINT}));
    EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));

    // Validating what is left of the area, as given, is enough too.
    MoveWindow(window_, 0, 0, 200, 100, FALSE);
    InvalidateRect(window_, nullptr, TRUE);
    MoveWindow(window_, 0, 0, 40, 30, FALSE);
    const RECT rest{0, 0, 40, 30};
    ValidateRect(window_, &rest);
    EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));
}

TEST_F(PaintingTest, InvalidAreasAddUpWithinTheClientAreaUntilTaken) {
    MoveWindow(window_, 0, 0, 100, 50, FALSE);
    RECT first{10, 10, 20, 20};
    RECT second{50, 5, 200, 15};
    InvalidateRect(window_, &first, FALSE);
    InvalidateRect(window_, &second, TRUE);

    RECT waiting{};
    ASSERT_TRUE(GetUpdateRect(window_, &waiting, FALSE));
    EXPECT_EQ(waiting.left, 10);
    EXPECT_EQ(waiting.top, 5);
    EXPECT_EQ(waiting.right, 100);
    EXPECT_EQ(waiting.bottom, 20);

    RECT part{0, 0, 15, 15};
    ValidateRect(window_, &part);
    EXPECT_TRUE(GetUpdateRect(window_, nullptr, FALSE));

    RECT area{};
    bool erase = false;
    ASSERT_TRUE(platform::TakeUpdateArea(window_, area, erase));
    EXPECT_TRUE(erase);
    EXPECT_EQ(area.right, 100);
    EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));
    EXPECT_TRUE(Pump().empty());
}

TEST_F(PaintingTest, UpdateWindowPaintsAtOnceOnlyWhenSomethingWaits) {
    ShowAndPaint(window_);
    log_.Clear();
    UpdateWindow(window_);
    EXPECT_TRUE(log_.ParametersOf(WM_PAINT).empty());
    InvalidateRect(window_, nullptr, FALSE);
    UpdateWindow(window_);
    EXPECT_EQ(log_.ParametersOf(WM_PAINT).size(), 1u);
    EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));
}

TEST_F(PaintingTest, ShowingAWindowMakesItPaint) {
    ShowWindow(window_, SW_SHOW);
    EXPECT_EQ(Pump(), (std::vector<UINT>{WM_PAINT}));
}

TEST_F(PaintingTest, AWindowThatShrinksWhileWaitingToBePaintedCanStillBeValidated) {
    SetWindowPos(window_, nullptr, 0, 0, 100, 80, SWP_NOMOVE | SWP_NOZORDER);
    InvalidateRect(window_, nullptr, TRUE);
    SetWindowPos(window_, nullptr, 0, 0, 30, 20, SWP_NOMOVE | SWP_NOZORDER);
    RECT waiting{};
    ASSERT_TRUE(GetUpdateRect(window_, &waiting, FALSE));
    EXPECT_EQ(waiting.right, 30);
    EXPECT_EQ(waiting.bottom, 20);
    ValidateRect(window_, nullptr);
    EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));

    // A part left wholly outside is dropped at once.
    const RECT corner{50, 50, 100, 80};
    SetWindowPos(window_, nullptr, 0, 0, 100, 80, SWP_NOMOVE | SWP_NOZORDER);
    ValidateRect(window_, nullptr);
    InvalidateRect(window_, &corner, FALSE);
    SetWindowPos(window_, nullptr, 0, 0, 30, 20, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));
}

// Which windows of a tree got WM_PAINT, in the order they got it.
std::vector<HWND> PaintedWindows(const MessageLog& log) {
    std::vector<HWND> painted;
    for (const auto& received : log.Messages()) {
        if (received.message == WM_PAINT)
            painted.push_back(received.window);
    }
    return painted;
}

TEST_F(PaintingTest, AHiddenWindowAndEverythingInsideItWaitUnpaintedUntilShown) {
    MoveWindow(window_, 0, 0, 200, 100, FALSE);
    HWND child = CreateRecordingWindow(log_, window_, WS_CHILD | WS_VISIBLE);
    MoveWindow(child, 10, 10, 50, 50, FALSE);
    InvalidateRect(window_, nullptr, TRUE);
    InvalidateRect(child, nullptr, TRUE);
    log_.Clear();

    EXPECT_TRUE(Pump().empty());
    UpdateWindow(child);
    EXPECT_TRUE(PaintedWindows(log_).empty());

    ShowWindow(window_, SW_SHOWNA);
    Pump();
    EXPECT_EQ(PaintedWindows(log_), (std::vector<HWND>{window_, child}));

    // A window hidden while it waits to be painted does not paint either.
    InvalidateRect(child, nullptr, TRUE);
    ShowWindow(child, SW_HIDE);
    log_.Clear();
    Pump();
    EXPECT_EQ(PaintedWindows(log_), (std::vector<HWND>{window_}));
}

// A page shown again over what another page left must paint its controls too:
// its own painting stops at them.
TEST_F(PaintingTest, ShowingAWindowPaintsEverythingInsideIt) {
    MoveWindow(window_, 0, 0, 200, 100, FALSE);
    ShowAndPaint(window_);
    HWND page = CreateRecordingWindow(log_, window_, WS_CHILD | WS_VISIBLE);
    MoveWindow(page, 0, 0, 200, 100, FALSE);
    HWND control = CreateRecordingWindow(log_, page, WS_CHILD | WS_VISIBLE);
    MoveWindow(control, 10, 10, 50, 20, FALSE);
    HWND hiddenControl = CreateRecordingWindow(log_, page, WS_CHILD);
    MoveWindow(hiddenControl, 10, 40, 50, 20, FALSE);
    Pump();
    ShowWindow(page, SW_HIDE);
    Pump();
    log_.Clear();

    ShowWindow(page, SW_SHOWNA);
    Pump();
    EXPECT_EQ(PaintedWindows(log_), (std::vector<HWND>{page, control}));
}

// A window that does not clip its children paints over them: those under what
// it repaints paint again, after it.
TEST_F(PaintingTest, AWindowThatDoesNotClipItsChildrenRepaintsThoseItPaintsOver) {
    for (const DWORD clipping : {DWORD{0}, WS_CLIPCHILDREN}) {
        SCOPED_TRACE(clipping);
        HWND parent = CreateRecordingWindow(log_, nullptr, WS_VISIBLE | clipping);
        MoveWindow(parent, 0, 0, 200, 100, FALSE);
        HWND box = CreateRecordingWindow(log_, parent, WS_CHILD | WS_VISIBLE);
        MoveWindow(box, 10, 10, 80, 80, FALSE);
        HWND inBox = CreateRecordingWindow(log_, box, WS_CHILD | WS_VISIBLE);
        MoveWindow(inBox, 10, 10, 20, 20, FALSE);
        HWND beside = CreateRecordingWindow(log_, parent, WS_CHILD | WS_VISIBLE);
        MoveWindow(beside, 120, 10, 50, 50, FALSE);
        Pump();
        log_.Clear();

        const RECT area{0, 0, 40, 40};
        InvalidateRect(parent, &area, TRUE);
        Pump();
        const std::vector<HWND> expected =
            clipping != 0 ? std::vector<HWND>{parent} : std::vector<HWND>{parent, box, inBox};
        EXPECT_EQ(PaintedWindows(log_), expected);
        DestroyWindow(parent);
        Pump();
    }
}

// A child that does not clip its siblings paints over those above it where they
// overlap: they paint again after it, so the screen keeps the tree's order.
TEST_F(PaintingTest, AChildThatDoesNotClipItsSiblingsRepaintsThoseAboveItThatItPaintsOver) {
    struct Case {
        DWORD clipping;
        RECT area;
        bool overRepaints;
    } const cases[] = {
        {0, RECT{40, 10, 50, 20}, true},               // inside the overlap
        {0, RECT{0, 0, 10, 10}, false},                // outside it
        {WS_CLIPSIBLINGS, RECT{40, 10, 50, 20}, false}, // kept off the sibling
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipping);
        SCOPED_TRACE(c.area.left);
        HWND under = PaintedChildOfShownWindow(RECT{10, 10, 60, 60});
        SetWindowLongPtrW(under, GWL_STYLE, WS_CHILD | WS_VISIBLE | c.clipping);
        HWND over = CreateRecordingWindow(log_, window_, WS_CHILD | WS_VISIBLE);
        MoveWindow(over, 40, 0, 50, 30, FALSE);
        SetWindowPos(over, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        Pump();
        log_.Clear();

        InvalidateRect(under, &c.area, TRUE);
        Pump();
        const std::vector<HWND> expected = c.overRepaints ? std::vector<HWND>{under, over} : std::vector<HWND>{under};
        EXPECT_EQ(PaintedWindows(log_), expected);
        DestroyWindow(over);
        DestroyWindow(under);
        Pump();
    }
}

// A paint handler that asks for its own window or its parent to be painted at once,
// before it validates: the window already painting is not sent WM_PAINT again, so
// the paints stay bounded rather than nesting until the stack runs out.
TEST_F(PaintingTest, APaintHandlerAskingForAnUpdateOfItselfOrItsParentIsNotPaintedAgainWithin) {
    struct Case {
        const char* name;
        bool childUpdatesItself;
        bool childUpdatesParent;
        bool parentUpdatesChild;
    } const cases[] = {
        {"itself", true, false, false},
        {"its parent, which updates it", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND child = PaintedChildOfShownWindow(RECT{10, 10, 60, 60});
        int depth = 0;
        int deepest = 0;
        int paints = 0;
        log_.handler = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            // Bounded here as well, so that the test ends when the layer does not bound it.
            if (message != WM_PAINT || ++paints > 50)
                return std::nullopt;
            ++depth;
            deepest = std::max(deepest, depth);
            if (window == child && c.childUpdatesItself)
                UpdateWindow(child);
            if (window == child && c.childUpdatesParent)
                UpdateWindow(window_);
            if (window == window_ && c.parentUpdatesChild)
                UpdateWindow(child);
            --depth;
            return std::nullopt;
        };
        InvalidateRect(child, nullptr, TRUE);
        InvalidateRect(window_, nullptr, TRUE);
        UpdateWindow(child);
        Pump();
        log_.handler = nullptr;
        EXPECT_LE(deepest, 2);
        EXPECT_LE(paints, 4);
        EXPECT_FALSE(GetUpdateRect(child, nullptr, FALSE));
        EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));
        DestroyWindow(child);
        Pump();
    }
}

// A child painted at once (UpdateWindow) while its parent still waits paints
// again after the parent has painted over it.
TEST_F(PaintingTest, AChildPaintedBeforeItsWaitingParentPaintsAgainAfterIt) {
    HWND child = PaintedChildOfShownWindow(RECT{10, 10, 60, 60});

    InvalidateRect(window_, nullptr, TRUE);
    UpdateWindow(child);
    Pump();
    EXPECT_EQ(PaintedWindows(log_), (std::vector<HWND>{child, window_, child}));
}

// What waits is one rectangle: two corners invalidated make the window paint
// all between them, over a child there that nothing invalidated.
TEST_F(PaintingTest, AChildInsideTheAreaItsParentPaintsPaintsAgainAfterIt) {
    HWND child = PaintedChildOfShownWindow(RECT{50, 30, 70, 50});

    const RECT corner{0, 0, 5, 5};
    const RECT farCorner{150, 90, 160, 100};
    InvalidateRect(window_, &corner, TRUE);
    InvalidateRect(window_, &farCorner, TRUE);
    Pump();
    EXPECT_EQ(PaintedWindows(log_), (std::vector<HWND>{window_, child}));
}

// A window with a menu bar has its client area below the bar's band: what a child
// uncovers is the parent's to paint where the child was, not a band's height lower.
TEST_F(PaintingTest, WhatAChildUncoversIsPaintedAgainWhereItWasBelowTheParentsMenuBar) {
    MoveWindow(window_, 0, 0, 200, 100, FALSE);
    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_STRING, 1, u"File");
    ASSERT_TRUE(SetMenu(window_, bar));
    POINT client{};
    ClientToScreen(window_, &client);
    RECT frame{};
    GetWindowRect(window_, &frame);
    ASSERT_GT(client.y, frame.top);
    ShowAndPaint(window_);
    HWND child = CreateRecordingWindow(log_, window_, WS_CHILD | WS_VISIBLE);
    MoveWindow(child, 50, 0, 50, 20, FALSE);
    Pump();
    ASSERT_FALSE(GetUpdateRect(window_, nullptr, FALSE));
    for (const bool hide : {false, true}) {
        SCOPED_TRACE(hide);
        if (hide)
            ShowWindow(child, SW_HIDE);
        else
            MoveWindow(child, 120, 40, 50, 20, TRUE);
        RECT area{};
        ASSERT_TRUE(GetUpdateRect(window_, &area, FALSE));
        EXPECT_LE(area.left, hide ? 120 : 50);
        EXPECT_LE(area.top, hide ? 40 : 0);
        EXPECT_GE(area.bottom, hide ? 60 : 20);
        Pump();
        ASSERT_FALSE(GetUpdateRect(window_, nullptr, FALSE));
    }
}

struct UncoverCase {
    const char* name;
    std::function<void(HWND)> act;
    // Whether the window itself paints again, whole, where it is now.
    bool repaintsItself;
};

class UncoveringTest : public PaintingTest, public ::testing::WithParamInterface<UncoverCase> {};

// `over` stands above `under`, both in the parent; whatever takes `over` away from
// where it was gives that place back to the parent and to `under` to paint.
TEST_P(UncoveringTest, WhatAWindowUncoversIsPaintedAgainByItsParentAndSiblings) {
    MoveWindow(window_, 0, 0, 200, 100, FALSE);
    ShowAndPaint(window_);
    HWND over = CreateRecordingWindow(log_, window_, WS_CHILD | WS_VISIBLE);
    HWND under = CreateRecordingWindow(log_, window_, WS_CHILD | WS_VISIBLE);
    SetWindowPos(over, HWND_TOP, 50, 0, 50, 50, 0);
    MoveWindow(under, 0, 0, 100, 100, FALSE);
    Pump();
    ASSERT_FALSE(GetUpdateRect(window_, nullptr, FALSE));

    GetParam().act(over);

    ExpectPlaceGivenBack(under);
    // A window taken out of the tree goes with the test.
    if (IsWindow(over) && GetParent(over) == nullptr)
        DestroyWindow(over);
    if (!GetParam().repaintsItself)
        return;
    RECT overArea{};
    ASSERT_TRUE(GetUpdateRect(over, &overArea, FALSE));
    RECT client{};
    GetClientRect(over, &client);
    EXPECT_EQ(overArea.right, client.right);
    EXPECT_EQ(overArea.bottom, client.bottom);
}

// A child made by another thread goes when that thread ends without destroying it;
// the place it took is the parent's and its siblings' to paint again.
TEST_F(PaintingTest, WhatAChildOfAnEndedThreadCoveredIsPaintedAgainByItsParentAndSiblings) {
    MoveWindow(window_, 0, 0, 200, 100, FALSE);
    ShowAndPaint(window_);
    HWND under = CreateRecordingWindow(log_, window_, WS_CHILD | WS_VISIBLE);
    MoveWindow(under, 0, 0, 100, 100, FALSE);
    std::promise<HWND> made;
    std::promise<void> end;
    std::thread maker([&] {
        MessageLog log;
        HWND over = CreateRecordingWindow(log, window_, WS_CHILD | WS_VISIBLE);
        SetWindowPos(over, HWND_TOP, 50, 0, 50, 50, 0);
        made.set_value(over);
        end.get_future().wait();
    });
    HWND over = made.get_future().get();
    Pump();
    ValidateRect(window_, nullptr);
    ValidateRect(under, nullptr);
    end.set_value();
    maker.join();
    ASSERT_FALSE(IsWindow(over));

    ExpectPlaceGivenBack(under);
    DestroyWindow(under);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UncoveringTest,
    ::testing::Values(
        UncoverCase{"Hidden", [](HWND over) { ShowWindow(over, SW_HIDE); }, false},
        UncoverCase{"Moved", [](HWND over) { MoveWindow(over, 120, 40, 50, 50, TRUE); }, true},
        UncoverCase{"Shrunk", [](HWND over) { MoveWindow(over, 50, 0, 0, 0, TRUE); }, false},
        UncoverCase{"Lowered",
                    [](HWND over) { SetWindowPos(over, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); },
                    true},
        UncoverCase{"Destroyed", [](HWND over) { DestroyWindow(over); }, false},
        UncoverCase{"TakenOut", [](HWND over) { SetParent(over, nullptr); }, false}),
    [](const ::testing::TestParamInfo<UncoverCase>& info) { return std::string(info.param.name); });

} // namespace
