/*
 * Posts mouse messages to a bar of folders and items, then checks the notices its owner gets, the
 * selection, the hover marks and the area left to repaint. BarTest builds the bar inside an
 * OwnerFrame that logs the notices, and a TestDriver runs the message queue until it is idle.
 * Where a button stays held, a ScriptedWaiter runs the test's steps from within the bar's press
 * loop; it is installed before the press is dispatched and taken away afterwards. The
 * OutlookBarContentTest cases need no window: they turn an OutlookBarState into folders and items
 * and compare their numbers.
 */
#include "tessaro/ui/lists/gfx_out_bar_ctrl.h"

#include "platform/ui/core/input_state.h"
#include "platform/ui/core/input_waiter.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/kits/test_support/kit_frame.h"
#include "platform/ui/mfc/cimage_list.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/ui/lists/lists_windows_manager.h"
#include "tessaro/ui/lists/outlook_bar_content.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

using platform::testing::KitFrame;
using platform::testing::TestDriver;

// The bar's owner: keeps the codes of WM_USER+4 in order.
class OwnerFrame : public KitFrame {
public:
    // Notice code first, then its lParam; tests clear the list just before the action they check.
    std::vector<std::pair<int, LPARAM>> codes;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        // TRUE marks the notice as handled, so KitFrame sees only the other messages.
        if (message == WM_OUTBAR_NOTIFY) {
            codes.emplace_back(static_cast<int>(wParam), lParam);
            *result = 0;
            return TRUE;
        }
        return KitFrame::OnWndMsg(message, wParam, lParam, result);
    }
};

// Runs the test's steps whenever the thread would sleep for input: a press
// loop of the bar waits there for time to pass and for the button to come up.
class ScriptedWaiter : public platform::InputWaiter {
public:
    explicit ScriptedWaiter(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) {}
    // The timeout is ignored, since time moves only when a step advances the driver's clock. One
    // step runs per call; once they are used up the call returns at once, so the steps themselves
    // have to bring about whatever ends the loop.
    void Wait(DWORD) override {
        if (next_ < steps_.size())
            steps_[next_++]();
    }
    // Nothing to wake: Wait does not block.
    void Wake() override {}

private:
    std::vector<std::function<void()>> steps_;
    // Moves on before the step is called, so a Wait entered from inside a step takes the following
    // one.
    std::size_t next_ = 0;
};

// Starts each test with folder 1 selected out of three and eight items in it, with an empty notice
// log and no paint pending.
class BarTest : public ::testing::Test {
protected:
    BarTest() {
        GetLocalization().SetLanguage(1);
        EXPECT_TRUE(bar.CreateBar(WS_VISIBLE, RECT{0, 0, 160, 260}, &owner, OutbarControlId, OutbarAnimateFolders));
        // Three buttons of 26 rows take 78 of the bar's 260, which leaves 182 for the items; the
        // scrolling test relies on eight of them not fitting there.
        bar.iFolderHeight = 26;
        bar.yLargeIconSpacing = 10;
        bar.iAnimationTickCount = 0;
        for (const char16_t* name : {u"Online", u"Email", u"Contact"})
            bar.AppendFolder(name, 0);
        for (int i = 0; i < 8; ++i)
            bar.InsertFolderItem(1, -1, u"Item " + std::u16string(1, static_cast<char16_t>(u'0' + i)), 0, 0);
        bar.InsertFolderItem(0, -1, u"Go Online", 0, 1004);
        bar.SelectFolder(1);
        // Drops what the filling and the selection told the owner, so that a test compares only
        // its own notices.
        owner.codes.clear();
        // Pending paints are done now; an update rectangle read later then holds only what the
        // test caused.
        driver.RunUntilIdle();
    }

    // Middle of a folder's button in the bar's client coordinates, as the mouse messages need it.
    POINT FolderPoint(int index) {
        RECT box{};
        bar.GetFolderRect(index, box);
        return POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    }
    // Item indexes count within the selected folder, so the point has to be taken after the
    // selection it is meant for.
    POINT ItemPoint(int index) {
        const RECT hit = bar.GetHitRect(index);
        return POINT{(hit.left + hit.right) / 2, (hit.top + hit.bottom) / 2};
    }
    static POINT Centre(const RECT& rect) { return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

    // Both messages are posted before either is handled, so the release already lies in the queue
    // when the bar's press loop looks for it and no scripted waiter is needed.
    void Press(POINT down, POINT up) {
        ::PostMessageW(bar.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.x, down.y));
        ::PostMessageW(bar.GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(up.x, up.y));
        driver.RunUntilIdle();
    }

    // Declared first, so it is built before the windows and outlives them: members go in reverse
    // order, the bar, then its owner, then the driver.
    TestDriver driver;
    OwnerFrame owner;
    CGfxOutBarCtrl bar;
};

TEST_F(BarTest, AFolderPressTellsTheSelectionThenTheReleaseOfThePressedButton) {
    struct Case {
        const char* name;
        int pressed;
        int released; // -1: away from every button
        std::vector<std::pair<int, LPARAM>> codes;
        int selected;
    };
    // Code 5 carries the folder under the release, code 6 the folder that was pressed: pressing 0
    // and releasing over 2 gives {5, 2} and then {6, 0}. Away from every button only code 6 comes,
    // and folder 1 stays selected.
    const Case cases[] = {
        {"another folder", 2, 2, {{5, 2}, {6, 2}}, 2},
        {"the selected folder again", 1, 1, {{5, 1}, {6, 1}}, 1},
        {"released away", 2, -1, {{6, 2}}, 1},
        {"released over another folder", 0, 2, {{5, 2}, {6, 0}}, 2},
    };
    for (const Case& c : cases) {
        // The case before may have left another folder selected; the log is cleared after this
        // call because a selection can send a notice as well.
        bar.SelectFolder(1);
        owner.codes.clear();
        // An item's centre serves as the point away from every folder button.
        const POINT up = c.released < 0 ? ItemPoint(0) : FolderPoint(c.released);
        Press(FolderPoint(c.pressed), up);
        EXPECT_EQ(owner.codes, c.codes) << c.name;
        EXPECT_EQ(bar.SelectedFolder(), c.selected) << c.name;
        EXPECT_EQ(::GetCapture(), nullptr) << c.name;
    }
}

// Code 1 carries the item's index. A press on item 2 released over item 3 tells the owner nothing,
// neither for 2 nor for 3.
TEST_F(BarTest, AnItemIsClickedOnlyWhenReleasedOverItself) {
    Press(ItemPoint(2), ItemPoint(2));
    EXPECT_EQ(owner.codes, (std::vector<std::pair<int, LPARAM>>{{1, 2}}));
    owner.codes.clear();
    Press(ItemPoint(2), ItemPoint(3));
    EXPECT_TRUE(owner.codes.empty());
    // An index past the last item yields 0.
    EXPECT_EQ(bar.ItemValue(99), 0u);
}

// The press mark reaches a few rows below its item; once released, the bar paints all of
// it again from its own picture rather than drawing the skin's background over a part.
TEST_F(BarTest, AReleasedPressMarkIsPaintedAgainWhole) {
    RECT box{};
    ASSERT_TRUE(bar.GetItemRect(2, box));
    const POINT at = ItemPoint(2);
    ::PostMessageW(bar.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    ::PostMessageW(bar.GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    // The press alone: its loop takes the release, and nothing is painted yet.
    MSG message{};
    // The filter takes only the press out of the queue, so the release stays there for the press
    // loop.
    ASSERT_TRUE(::PeekMessageW(&message, bar.GetSafeHwnd(), WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
    ::DispatchMessageW(&message);
    EXPECT_EQ(owner.codes, (std::vector<std::pair<int, LPARAM>>{{1, 2}}));
    RECT waiting{};
    // FALSE asks for no erasing, so reading the rectangle does not itself draw anything.
    ASSERT_TRUE(::GetUpdateRect(bar.GetSafeHwnd(), &waiting, FALSE));
    // The update rectangle bounds everything that waits, so it is tested for covering the item and
    // the three rows under it, not for being equal to them.
    EXPECT_LE(waiting.top, box.top);
    EXPECT_GE(waiting.bottom, box.bottom + 3);
    driver.RunUntilIdle();
}

// The owner may change the bar's items while a button is held (a notice that
// rebuilds them): the release then clicks nothing, not whatever item took the place.
TEST_F(BarTest, AnItemChangedUnderAHeldPressIsNotClicked) {
    // Taken before the deletion, since the release comes at the same spot as the press.
    const POINT at = ItemPoint(2);
    std::vector<std::function<void()>> steps = {[&] {
        // Runs while the button is held. With item 1 gone, the former item 3 moves to index 2,
        // under the pointer, so comparing indexes alone would report {1, 2} for an item that was
        // not pressed.
        bar.DeleteItem(1);
        ::PostMessageW(bar.GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    }};
    platform::SetInputWaiterForThisThread(std::make_shared<ScriptedWaiter>(std::move(steps)));
    ::PostMessageW(bar.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    driver.RunUntilIdle();
    // The step refers to locals of this test, so the waiter must not stay installed beyond it.
    platform::SetInputWaiterForThisThread(nullptr);
    EXPECT_TRUE(owner.codes.empty());
    EXPECT_EQ(::GetCapture(), nullptr);
    // The next press is clicked as ever.
    Press(ItemPoint(2), ItemPoint(2));
    EXPECT_EQ(owner.codes, (std::vector<std::pair<int, LPARAM>>{{1, 2}}));
}

TEST_F(BarTest, APressWhileTheWindowManagerIsBusyIsIgnored) {
    struct Manager : CListsWindowsManager {
        int OpenItem(tvnItem::CSuperItem*) override { return 0; }
        int OpenItemById(const std::u16string&, int) override { return 0; }
        void RefreshMainWindows(int) override {}
    } manager;
    SetListsWindowsManager(&manager);
    // Any press made while this is set should leave both the log and the selection as they were;
    // one folder and one item are tried.
    manager.cBusy = 1;
    Press(FolderPoint(2), FolderPoint(2));
    Press(ItemPoint(1), ItemPoint(1));
    EXPECT_TRUE(owner.codes.empty());
    EXPECT_EQ(bar.SelectedFolder(), 1);
    // The manager is a local of this test, so the shared pointer to it is taken back before it
    // goes.
    SetListsWindowsManager(nullptr);
}

TEST_F(BarTest, AHeldArrowScrollsEveryThreeHundredMillisecondsAndStopsAtTheEnd) {
    ASSERT_TRUE(bar.DownArrowVisible()) << "eight items do not fit";
    ASSERT_FALSE(bar.UpArrowVisible());
    const POINT arrow = Centre(bar.DownArrowRect());
    std::vector<int> seen;
    // Makes a step that notes the first item shown and only then moves the clock. The milliseconds
    // are captured by value because the step outlives this call.
    const auto advance = [&](std::uint64_t ms) {
        return [&, ms] {
            seen.push_back(bar.FirstItem());
            driver.Clock().Advance(ms);
        };
    };
    // Each step: first item when the loop waits, then time moves on.
    std::vector<std::function<void()>> steps = {advance(299), advance(1), advance(300), advance(300)};
    for (int i = 0; i < 12; ++i)
        steps.push_back(advance(300));
    // Ends the loop should the scrolling not stop by itself, so that a failure shows as a failed
    // check and not as an endless loop.
    steps.push_back([&] {
        seen.push_back(bar.FirstItem());
        ::PostMessageW(bar.GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(arrow.x, arrow.y));
    });
    platform::SetInputWaiterForThisThread(std::make_shared<ScriptedWaiter>(std::move(steps)));
    ::PostMessageW(bar.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(arrow.x, arrow.y));
    driver.RunUntilIdle();
    platform::SetInputWaiterForThisThread(nullptr);

    // Guards the four indexed reads that follow.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], 0) << "nothing before 300 ms";
    EXPECT_EQ(seen[2], 1) << "one step at 300 ms";
    EXPECT_EQ(seen[3], 2);
    // It stopped by itself once the last item fitted: the loop ended before the scripted release.
    int first = 0;
    int last = 0;
    bar.GetVisibleRange(first, last);
    EXPECT_EQ(last, bar.ItemCount() - 1);
    // There are 4 + 12 + 1 = 17 steps, so fewer than 17 entries mean the releasing step was not
    // reached.
    EXPECT_LT(seen.size(), 17u);
    EXPECT_EQ(::GetCapture(), nullptr);
    driver.RunUntilIdle();
    EXPECT_TRUE(bar.UpArrowVisible());
    EXPECT_FALSE(bar.DownArrowVisible());
}

// The program's end asked while a button is held: the press loop ends and the
// end stays asked, for the window's own loop to see.
TEST_F(BarTest, AnEndAskedWhileAButtonIsHeldIsLeftForTheProgramsLoop) {
    struct Case {
        const char* name;
        // A function rather than a point, because the position is worked out only after the folder
        // has been selected again for the case.
        std::function<POINT()> point;
    };
    const Case cases[] = {
        {"a folder", [this] { return FolderPoint(2); }},
        {"an item", [this] { return ItemPoint(1); }},
        {"the down arrow", [this] { return Centre(bar.DownArrowRect()); }},
    };
    for (const Case& c : cases) {
        bar.SelectFolder(1);
        driver.RunUntilIdle();
        const POINT at = c.point();
        ::PostMessageW(bar.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        ::PostQuitMessage(7);
        // No release is posted here, so the quit message alone has to end the press loop.
        driver.RunUntilIdle();
        MSG message{};
        // Taking the message out also lets the next case start without a quit pending.
        EXPECT_TRUE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << c.name;
        EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT)) << c.name;
        EXPECT_EQ(message.wParam, 7u) << c.name;
        EXPECT_EQ(::GetCapture(), nullptr) << c.name;
    }
}

TEST_F(BarTest, HoverMarksGoWithinAHundredMillisecondsOfThePointerLeaving) {
    driver.MoveMouse(bar.GetSafeHwnd(), FolderPoint(2));
    EXPECT_EQ(bar.HoveredFolder(), 2);
    // This point lies outside the bar, which is 160 wide and 260 high.
    driver.MoveMouse(owner.GetSafeHwnd(), POINT{400, 300});
    // At 99 ms the mark must still stand; the single millisecond after it completes the hundred.
    driver.AdvanceClock(99);
    EXPECT_EQ(bar.HoveredFolder(), 2);
    driver.AdvanceClock(1);
    EXPECT_EQ(bar.HoveredFolder(), -1);

    driver.MoveMouse(bar.GetSafeHwnd(), ItemPoint(1));
    EXPECT_EQ(bar.HoveredItem(), 1);
    driver.MoveMouse(owner.GetSafeHwnd(), POINT{400, 300});
    driver.AdvanceClock(100);
    EXPECT_EQ(bar.HoveredItem(), -1);
}

// The folders of the bar by message, for the profile's mail client, whether
// this PC is the source PC and whether an online account is set up.
TEST(OutlookBarContentTest, FoldersAndOnlineItemsFollowTheMailClientThePcAndTheAccount) {
    struct Case {
        int client;
        bool sourcePc;
        bool online;
        std::vector<int> folders;
        std::vector<unsigned> onlineValues;
    };
    // Clients 1 and 4 have all eight folders, client 3 lacks 1097 and 1094, and client 2 lacks
    // 1065 as well.
    const std::vector<int> all = {4488, 1092, 1072, 1065, 1097, 1094, 1079, 1289};
    const std::vector<int> calendarOnly = {4488, 1092, 1072, 1065, 1079, 1289};
    const std::vector<int> none = {4488, 1092, 1072, 1079, 1289};
    // The online items depend on both flags: a source PC with an account has these four, one
    // without an account has 1001 alone, another PC has 1004 with an account and nothing without.
    const std::vector<unsigned> sourceWithAccount = {1002, 1004, 1003, 1005};
    const Case cases[] = {
        {1, true, true, all, sourceWithAccount},   {1, true, false, all, {1001}},
        {1, false, true, all, {1004}},             {1, false, false, all, {}},
        {2, true, true, none, sourceWithAccount},  {2, false, false, none, {}},
        {3, true, false, calendarOnly, {1001}},    {3, false, true, calendarOnly, {1004}},
        {4, true, true, all, sourceWithAccount},   {4, false, false, all, {}},
    };
    for (const Case& c : cases) {
        OutlookBarState state;
        state.mailClientKind = c.client;
        state.sourcePc = c.sourcePc;
        state.onlineConfigured = c.online;
        const std::vector<OutlookBarFolder> content = OutlookBarContent(state);
        std::vector<int> folders;
        for (const OutlookBarFolder& folder : content)
            folders.push_back(folder.message);
        EXPECT_EQ(folders, c.folders) << "client " << c.client << " source " << c.sourcePc << " online " << c.online;
        std::vector<unsigned> values;
        // The online folder, 4488, comes first for every client, so front() is the one to read.
        for (const OutlookBarItem& item : content.front().items)
            values.push_back(item.value);
        EXPECT_EQ(values, c.onlineValues) << "client " << c.client << " source " << c.sourcePc;
    }
}

TEST(OutlookBarContentTest, TheEmailFolderHasThePostItemAndTheRightReceiveItem) {
    struct Case {
        bool post;
        bool sourcePc;
        int exchange;
        std::vector<int> items;
    };
    // The post option puts 4247 right after 4246. The last item is 791 on a source PC with
    // exchange value 0 or 1, and 4243 when that value is 2 or the PC is not the source.
    const Case cases[] = {
        {false, true, 0, {4246, 1026, 1032, 1033, 1028, 791}},
        {true, true, 2, {4246, 4247, 1026, 1032, 1033, 1028, 4243}},
        {false, false, 1, {4246, 1026, 1032, 1033, 1028, 4243}},
        {false, true, 1, {4246, 1026, 1032, 1033, 1028, 791}},
    };
    for (const Case& c : cases) {
        OutlookBarState state;
        state.postOption = c.post;
        state.sourcePc = c.sourcePc;
        state.exchangeValue = c.exchange;
        std::vector<int> items;
        const std::vector<OutlookBarFolder> content = OutlookBarContent(state);
        // Index 1 is folder 1092, which stands second for each client tested above.
        for (const OutlookBarItem& item : content[1].items)
            items.push_back(item.message);
        EXPECT_EQ(items, c.items);
    }
}

TEST_F(BarTest, FillingTheBarSelectsTheOnlineFolder) {
    OutlookBarState state;
    state.mailClientKind = 3;
    std::vector<int> kinds;
    FillOutlookBar(bar, OutlookBarContent(state), &kinds);
    // One kind per folder in the order shown, six for client 3, with -1 for the online folder.
    EXPECT_EQ(kinds, (std::vector<int>{-1, 2, 4, 64, 1024, 512}));
    EXPECT_EQ(bar.SelectedFolder(), 0);
    // Only the last notice is compared, as filling the bar may send others before it.
    EXPECT_EQ(owner.codes.back(), (std::pair<int, LPARAM>{5, 0}));
    EXPECT_EQ(bar.Folder(1)->cName, GetLocalizedString(1092));
    // The value that the table above expects for a source PC without an account.
    EXPECT_EQ(bar.ItemValue(0), 1001u);
}

} // namespace

namespace {

TEST_F(BarTest, AFolderCaptionStandsRightOfItsIcon) {
    RECT box{};
    ASSERT_TRUE(bar.GetFolderRect(0, box));
    // Without folder icons the caption has the whole button.
    EXPECT_EQ(bar.FolderCaptionRect(box).left, box.left);
    CImageList icons;
    ASSERT_TRUE(icons.Create(16, 16, ILC_COLOR16 | ILC_MASK, 0, 10));
    bar.AttachFolderIconList(&icons);
    const RECT caption = bar.FolderCaptionRect(box);
    // The icon's 16 pixels and 3 before it: with the box starting at 0, the caption begins at 19
    // or further right.
    EXPECT_GE(caption.left, box.left + 3 + 16);
    EXPECT_EQ(caption.right, box.right);
    EXPECT_EQ(caption.top, box.top);
    EXPECT_EQ(caption.bottom, box.bottom);
    // The image list is a local and the bar outlives it, so it is detached first.
    bar.AttachFolderIconList(nullptr);
}

} // namespace
