/*
 * Drives a CKitButton with simulated mouse moves, clicks and messages, then checks what it drew or
 * whom it told. The fixture puts one button into a KitFrame; a test changes settings or state, has
 * the button printed into a drawing log and picks calls such as FillRect or DrawTextW out of it by
 * name. The menu tests read the parent's notices and a recording action instead of a drawing. A
 * loaded skin outlives the button, so the fixture stops it when a test ends.
 */
#include "platform/ui/kits/kit_button.h"

#include "platform/ui/core/cursors.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/icons.h"
#include "platform/ui/gdi/recording_dc.h"
#include "platform/ui/gdi/system_metrics.h"
#include "platform/ui/kits/button_menu_action.h"
#include "platform/ui/kits/kit_theme_helper.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/kits/test_support/kit_frame.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::testing {
namespace {

// Distinct values, so that a drawing which takes the wrong index cannot match by chance. The red
// part is the index plus one: kColours[4] is RGB(5, 0, 0).
constexpr COLORREF kColours[CKitButton::BTNST_MAX_COLORS] = {RGB(1, 0, 0), RGB(2, 0, 0), RGB(3, 0, 0),
                                                             RGB(4, 0, 0), RGB(5, 0, 0), RGB(6, 0, 0)};

// Makes a square icon of one colour. CreateIconIndirect copies the bitmap, so it can be deleted
// here; the icon itself belongs to the caller, who must destroy it.
HICON SolidIcon(int side) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side * side), 0xFF336699u);
    HBITMAP colour = CreateBitmap(side, side, 1, 32, pixels.data());
    ICONINFO info{TRUE, 0, 0, nullptr, colour};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(colour);
    return icon;
}

class KitButtonTest : public ::testing::Test {
protected:
    KitButtonTest() {
        // Reset before the button is created, so that it does not start from metrics an earlier
        // test has changed.
        ResetSystemMetrics();
        // The button is 120 by 60 pixels. Its id, 1007, comes back in the parent's click notice.
        button.Create(u"Sync", WS_CHILD | WS_VISIBLE, RECT{10, 10, 130, 70}, &frame, 1007);
    }
    ~KitButtonTest() override {
        // Runs for tests that load no skin too. The members are destroyed only after this body, so
        // the button still exists while the skin stops.
        SkinStop();
        ResetSystemMetrics();
    }

    // What the button draws, through the parent's WM_DRAWITEM as a paint does.
    DrawLog Drawing() { return PrintClient(button.m_hWnd); }
    static COLORREF TextColour(const DrawLog& log) {
        // The last text drawn counts. With no text the answer is CLR_INVALID, which matches none
        // of the colours the tests expect.
        const auto texts = CallsOf(log, "DrawTextW");
        return texts.empty() ? CLR_INVALID : texts.back().color;
    }

    // The order matters: the frame must exist before the button is created in it, and destruction
    // in reverse order removes the button before its parent.
    TestDriver driver;
    KitFrame frame;
    CKitButton button;
};

TEST_F(KitButtonTest, AttachingMakesTheButtonOwnerDrawn) {
    EXPECT_EQ(button.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
    // An ordinary push button with id 5, the id by which SubclassDlgItem finds it in the frame
    // below.
    HWND plain = CreateWindowExW(0, u"Button", u"Plain", WS_CHILD | BS_PUSHBUTTON, 0, 0, 50, 20, frame.m_hWnd,
                                 reinterpret_cast<HMENU>(5), nullptr, nullptr);
    CKitButton attached;
    ASSERT_TRUE(attached.SubclassDlgItem(5, &frame));
    EXPECT_EQ(attached.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
    // Its drawing is the kit's: the colour set for the idle face shows.
    attached.SetColor(CKitButton::BTNST_COLOR_BK_OUT, RGB(7, 7, 7));
    // The message goes to the raw window handle, so the colour can only show if the subclassing
    // has taken over that window's messages.
    RecordingDc dc;
    SendMessageW(plain, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.Handle()), PRF_CLIENT);
    ASSERT_FALSE(dc.CallsOf("FillRect").empty());
    EXPECT_EQ(dc.CallsOf("FillRect").front().color, RGB(7, 7, 7));
}

// One row of the state table: which states to bring about, then the face colour, text colour and
// focus frame the drawing must show.
struct StateCase {
    const char* name;
    bool hot;
    bool pressed;
    bool focused;
    bool disabled;
    COLORREF face;
    COLORREF text;
    bool focusFrame;
};

class KitButtonStateTest : public KitButtonTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(KitButtonStateTest, EachStateDrawsWithItsOwnColours) {
    const StateCase& c = GetParam();
    // All the colours are set before any state is entered, so each expected colour can be traced
    // to one index.
    for (int i = 0; i < CKitButton::BTNST_MAX_COLORS; ++i)
        ASSERT_EQ(button.SetColor(i, kColours[i]), CKitButton::BTNST_OK);
    if (c.hot)
        driver.MoveMouse(button.m_hWnd, POINT{5, 5});
    // BM_SETSTATE presses the button without the mouse, so the pressed row still expects IsHot()
    // to be false.
    if (c.pressed)
        button.SendMessage(BM_SETSTATE, TRUE);
    if (c.focused)
        button.SetFocus();
    if (c.disabled)
        button.EnableWindow(FALSE);
    EXPECT_EQ(button.IsHot(), c.hot);
    const DrawLog log = Drawing();
    const auto fills = CallsOf(log, "FillRect");
    // Must stop the test here, because front() on an empty list is undefined.
    ASSERT_FALSE(fills.empty());
    // The first fill is taken as the face; later fills are not looked at.
    EXPECT_EQ(fills.front().color, c.face);
    EXPECT_EQ(TextColour(log), c.text);
    EXPECT_EQ(CallsOf(log, "DrawFocusRect").size(), c.focusFrame ? 1u : 0u);
}

// Hot and pressed share entries 0 and 1, normal uses 2 and 3, focused 4 and 5. Disabled keeps the
// normal face, entry 2, but its text is a grey that is not in the table. Only the focused row
// expects a focus frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, KitButtonStateTest,
    ::testing::Values(StateCase{"Normal", false, false, false, false, kColours[2], kColours[3], false},
                      StateCase{"Hot", true, false, false, false, kColours[0], kColours[1], false},
                      StateCase{"Pressed", false, true, false, false, kColours[0], kColours[1], false},
                      StateCase{"Focused", false, false, true, false, kColours[4], kColours[5], true},
                      StateCase{"Disabled", false, false, false, true, kColours[2], RGB(109, 109, 109), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KitButtonTest, LeavingTheButtonEndsTheHotStateAndBadIndexesAreRefused) {
    driver.MoveMouse(button.m_hWnd, POINT{5, 5});
    EXPECT_TRUE(button.IsHot());
    driver.MoveMouse(frame.m_hWnd, POINT{300, 300});
    // The queue is emptied first, so that the button has handled the mouse leaving before it is
    // asked.
    driver.RunUntilIdle();
    EXPECT_FALSE(button.IsHot());
    // Valid colour indexes run from 0 to 5, so 6 and -1 are the nearest values outside either end.
    EXPECT_EQ(button.SetColor(6, RGB(0, 0, 0)), CKitButton::BTNST_INVALIDINDEX);
    EXPECT_EQ(button.SetColor(-1, RGB(0, 0, 0)), CKitButton::BTNST_INVALIDINDEX);
    EXPECT_EQ(button.SetAlign(6), CKitButton::BTNST_INVALIDINDEX);
}

// Follows one face colour through its sources: the system's button face without a skin, the skin's
// colour once one is loaded, a colour set by hand above both, and the skin's again after
// SetDefaultColors.
TEST_F(KitButtonTest, UnsetColoursFollowTheSkinsFlatLook) {
    COLORREF face = 0;
    button.GetColor(CKitButton::BTNST_COLOR_BK_OUT, &face);
    EXPECT_EQ(face, GetSysColor(COLOR_BTNFACE));
    ASSERT_TRUE(SkinStart(nullptr, u"IHM", u"TOLVANEV9SKIN", u"SKIN"));
    EXPECT_EQ(CallsOf(Drawing(), "FillRect").front().color, RGB(246, 244, 238));
    button.SetColor(CKitButton::BTNST_COLOR_BK_OUT, RGB(9, 9, 9));
    EXPECT_EQ(CallsOf(Drawing(), "FillRect").front().color, RGB(9, 9, 9));
    button.SetDefaultColors();
    EXPECT_EQ(CallsOf(Drawing(), "FillRect").front().color, RGB(246, 244, 238));
}

TEST_F(KitButtonTest, ARoundedTransparentButtonShowsItsParentUntilTheMouseIsOverIt) {
    button.SetRounded(true);
    button.DrawTransparent();
    DrawLog idle = Drawing();
    // Neither a plain nor a rounded face may be drawn while idle, or the parent would be covered.
    EXPECT_TRUE(CallsOf(idle, "FillRect").empty());
    EXPECT_TRUE(CallsOf(idle, "RoundRect").empty());
    driver.MoveMouse(button.m_hWnd, POINT{5, 5});
    const auto rounded = CallsOf(Drawing(), "RoundRect");
    // Exactly one rounded face, with corners 8 by 8, appears once the mouse is over the button.
    ASSERT_EQ(rounded.size(), 1u);
    EXPECT_EQ(rounded[0].corner.cx, 8);
    EXPECT_EQ(rounded[0].corner.cy, 8);
}

TEST_F(KitButtonTest, TheHotIconShowsWhileTheMouseIsOverAndTheAlignmentPlacesIt) {
    HICON big = SolidIcon(48);
    HICON small = SolidIcon(32);
    // The first icon is for the hot state and the second for the idle one. Their sizes differ, 48
    // against 32, so the drawn width also shows which was used.
    button.SetIcon(big, small);
    ASSERT_EQ(button.SetAlign(CKitButton::ST_ALIGN_VERT), CKitButton::BTNST_OK);
    DrawLog log = Drawing();
    auto icons = CallsOf(log, "DrawIconEx");
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].icon, small);
    EXPECT_LE(icons[0].rect.bottom, CallsOf(log, "DrawTextW").back().rect.top); // above the text
    driver.MoveMouse(button.m_hWnd, POINT{5, 5});
    icons = CallsOf(Drawing(), "DrawIconEx");
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].icon, big);
    EXPECT_EQ(icons[0].rect.right - icons[0].rect.left, 48);

    button.SetAlign(CKitButton::ST_ALIGN_HORIZ);
    log = Drawing();
    // Side by side, the icon must end at or before the left edge of the text.
    EXPECT_LE(CallsOf(log, "DrawIconEx")[0].rect.right, CallsOf(log, "DrawTextW").back().rect.left);
    // A missing icon resource leaves the text only.
    EXPECT_EQ(button.SetIcon(4242, 32, 32, 4242, 32, 32), CKitButton::BTNST_FAILEDMASK);
    log = Drawing();
    EXPECT_TRUE(CallsOf(log, "DrawIconEx").empty());
    EXPECT_EQ(CallsOf(log, "DrawTextW").size(), 1u);
    // The test made both icons and destroys them once the button no longer draws them.
    DestroyIcon(big);
    DestroyIcon(small);
}

TEST_F(KitButtonTest, TheButtonsCursorIsSetWhenTheMouseAsks) {
    button.SetBtnCursor(18000);
    // Cleared first, so that a cursor left from before cannot pass the check.
    SetCursor(nullptr);
    // TRUE tells the system that the cursor has been set and that no further window should choose
    // one.
    EXPECT_EQ(button.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(button.m_hWnd), MAKELPARAM(1, WM_MOUSEMOVE)), TRUE);
    EXPECT_EQ(CursorId(GetCursor()), 18000u);
}

// Stands in for a real menu: it keeps the arguments of each call in order and shows nothing.
struct RecordingAction : IButtonMenuAction {
    void ShowButtonMenu(CWnd* owner, int x, int y, int position) override {
        calls.push_back({owner, x, y, position});
    }
    struct Call {
        CWnd* owner;
        int x;
        int y;
        int position;
    };
    std::vector<Call> calls;
};

TEST_F(KitButtonTest, AButtonBoundToAMenuDropsItDownInsteadOfTellingTheParent) {
    driver.Click(button.m_hWnd);
    driver.RunUntilIdle();
    // Without a menu, one click gives the parent exactly one BN_CLICKED.
    ASSERT_EQ(frame.notices.size(), 1u);
    EXPECT_EQ(frame.notices[0].code, static_cast<UINT>(BN_CLICKED));
    EXPECT_EQ(frame.notices[0].id, 1007u);

    RecordingAction action;
    HMENU menu = reinterpret_cast<HMENU>(1); // kept, never used by the button
    button.SetMenu(menu, &frame, 4, &action);
    // Forgets the first click's notice, so that an empty list afterwards proves the second click
    // did not reach the parent.
    frame.notices.clear();
    driver.Click(button.m_hWnd);
    driver.RunUntilIdle();
    EXPECT_TRUE(frame.notices.empty());
    ASSERT_EQ(action.calls.size(), 1u);
    RECT window{};
    button.GetWindowRect(&window);
    EXPECT_EQ(action.calls[0].owner, &frame);
    // The menu is asked for at the button's bottom left corner in screen coordinates, and the
    // position given to SetMenu comes through unchanged.
    EXPECT_EQ(action.calls[0].x, window.left);
    EXPECT_EQ(action.calls[0].y, window.bottom);
    EXPECT_EQ(action.calls[0].position, 4);
}

// A right-to-left menu opens leftwards from the point it is given: in a mirrored
// window the button gives its right edge, so that the menu drops under it.
TEST_F(KitButtonTest, InAMirroredWindowTheMenuDropsFromTheButtonsRightEdge) {
    // Both windows get the mirrored style after creation. It is added to the extended styles
    // already there, so those are kept.
    for (HWND window : {frame.m_hWnd, button.m_hWnd})
        SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
    RecordingAction action;
    button.SetMenu(reinterpret_cast<HMENU>(1), &frame, 3, &action);
    driver.Click(button.m_hWnd);
    driver.RunUntilIdle();
    ASSERT_EQ(action.calls.size(), 1u);
    RECT window{};
    button.GetWindowRect(&window);
    EXPECT_EQ(action.calls[0].x, window.right);
    EXPECT_EQ(action.calls[0].y, window.bottom);
}

TEST_F(KitButtonTest, AThemeHelperFollowsWhetherASkinIsLoaded) {
    CKitThemeHelper theme;
    // The same helper object answers differently before and after the skin is loaded, so it must
    // not remember its first answer.
    EXPECT_FALSE(theme.IsAppThemed());
    ASSERT_TRUE(SkinStart(nullptr, u"IHM", u"TOLVANEV9SKIN", u"SKIN"));
    EXPECT_TRUE(theme.IsAppThemed());
    button.SetThemeHelper(&theme);
    driver.MoveMouse(button.m_hWnd, POINT{5, 5});
    const auto frames = CallsOf(Drawing(), "FrameRect");
    ASSERT_FALSE(frames.empty());
    // With a theme active, the first frame drawn around the hot button has the system's hot
    // colour.
    EXPECT_EQ(frames[0].color, GetSysColor(COLOR_HOTLIGHT));
}

} // namespace
} // namespace platform::testing
