/*
 * Paints the program's two push buttons into recorded draw logs and checks the calls and colours
 * found there. The fixture supplies a driver, a parent frame and an always active theme, and puts
 * the three program-wide colours back after a test, because tests overwrite them. The standard
 * button is attached to a plain button item that already exists under the frame, while the skinned
 * button creates its own window. The drawing checks give a background one conspicuous colour,
 * print the button and ask whether a fill used it.
 */
#include "tessaro/ui/framework/button_tolvane.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/window_surfaces.h"
#include "platform/ui/kits/test_support/kit_frame.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using platform::DrawLog;
using platform::testing::CallsOf;
using platform::testing::KitFrame;
using platform::testing::PrintClient;
using platform::testing::TestDriver;

// An odd colour that ordinary button drawing is unlikely to use, so a fill in it can be traced to
// the background the test set.
constexpr COLORREF Marker = RGB(7, 77, 177);

// A background may be drawn as a plain or a rounded rectangle, and the two records keep the fill
// colour in different members, color and fill.
bool Fills(const DrawLog& log, COLORREF colour) {
    const auto fills = CallsOf(log, "FillRect");
    const auto rounds = CallsOf(log, "RoundRect");
    return std::any_of(fills.begin(), fills.end(), [&](const auto& call) { return call.color == colour; }) ||
           std::any_of(rounds.begin(), rounds.end(), [&](const auto& call) { return call.fill == colour; });
}

// A theme that is always active, whatever skin is loaded.
class ActiveTheme : public CKitThemeHelper {
public:
    bool IsAppThemed() const override { return true; }
};

// The colours are globals shared by the whole test program, so a test that left them changed would
// influence the next one.
class ProgramButtonsTest : public ::testing::Test {
protected:
    ProgramButtonsTest()
        : savedHot_(g_ButtonHotBackground), savedNormal_(g_ButtonNormalBackground), savedText_(g_ButtonTextColour) {}
    // Runs even when an ASSERT has left the test body early.
    ~ProgramButtonsTest() override {
        g_ButtonHotBackground = savedHot_;
        g_ButtonNormalBackground = savedNormal_;
        g_ButtonTextColour = savedText_;
    }

    // Creates the item as a dialog template would. For a child window the menu parameter carries
    // the identifier, and SubclassButton later finds the item by it.
    HWND Item(int id) {
        return CreateWindowExW(0, u"Button", u"OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 90, 26,
                               frame.m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }

    // Members are built in this order and destroyed in reverse, so the driver exists before the
    // frame and outlives it.
    TestDriver driver;
    KitFrame frame;
    ActiveTheme theme;

private:
    COLORREF savedHot_;
    COLORREF savedNormal_;
    COLORREF savedText_;
};

TEST_F(ProgramButtonsTest, AStandardButtonSwitchesBetweenTheThemedAndTheNativeLook) {
    HWND item = Item(1);
    CButtonTolvaneStandart button;
    EXPECT_EQ(button.SubclassButton(&theme, 1, &frame, FALSE), 0);
    // The button type is a number in the low four bits, not a flag: BS_OWNERDRAW is 11 and shares
    // bits with other types, so the field is masked and compared as a whole.
    EXPECT_EQ(button.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
    EXPECT_EQ(button.GetThemeHelper(), &theme);
    button.SetColor(CKitButton::BTNST_COLOR_BK_OUT, Marker);
    EXPECT_TRUE(Fills(PrintClient(item), Marker));

    button.SetNativeLook(TRUE);
    EXPECT_NE(button.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
    const DrawLog native = PrintClient(item);
    EXPECT_FALSE(Fills(native, Marker));
    // The caption must still appear; otherwise an empty paint would pass the check above.
    EXPECT_FALSE(CallsOf(native, "DrawTextW").empty());
    // Even a paint that still reaches the owner draws nothing of the kit's.
    DRAWITEMSTRUCT draw{};
    // A surface of its own: DrawItem is called directly here, so whatever it drew would be
    // recorded in this log and not in the window's.
    platform::RecordingDc dc;
    draw.hDC = dc.Handle();
    draw.rcItem = RECT{0, 0, 90, 26};
    button.DrawItem(&draw);
    EXPECT_TRUE(dc.Calls().empty());

    // Marker is not set again, so finding it below shows that the colour outlived the change to
    // the native look and back.
    button.SetNativeLook(FALSE);
    EXPECT_EQ(button.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
    EXPECT_EQ(button.GetThemeHelper(), &theme);
    EXPECT_TRUE(Fills(PrintClient(item), Marker));
}

TEST_F(ProgramButtonsTest, AStandardButtonOfASkinnedDialogStartsNativeAndAMissingItemIsNotReported) {
    HWND item = Item(2);
    CButtonTolvaneStandart button;
    EXPECT_EQ(button.SubclassButton(&theme, 2, &frame, TRUE), 0);
    // Read from the window itself rather than through the button object.
    EXPECT_NE(GetWindowLongPtrW(item, GWL_STYLE) & BS_TYPEMASK, static_cast<LONG_PTR>(BS_OWNERDRAW));
    // BS_CENTER is BS_LEFT and BS_RIGHT together, so a nonzero result says that some horizontal
    // alignment is set.
    EXPECT_NE(GetWindowLongPtrW(item, GWL_STYLE) & BS_CENTER, 0);
    EXPECT_TRUE(button.IsNativeLook());
    // The frame has no item 99. The answer is 0 as before, and the null window handle is what
    // tells the two outcomes apart.
    CButtonTolvaneStandart missing;
    EXPECT_EQ(missing.SubclassButton(&theme, 99, &frame, FALSE), 0);
    EXPECT_EQ(missing.m_hWnd, nullptr);
}

// Buttons take the program-wide colours when restyled; one with its own
// background keeps it for the mouse-over state.
TEST_F(ProgramButtonsTest, SkinnedButtonsFollowTheProgramColoursWhenRestyled) {
    CButtonTolvane plain;
    CButtonTolvane logo;
    ASSERT_TRUE(plain.Create(u"Mail", WS_CHILD | WS_VISIBLE, RECT{0, 0, 80, 60}, &frame, 10));
    ASSERT_TRUE(logo.Create(u"", WS_CHILD | WS_VISIBLE, RECT{90, 0, 170, 60}, &frame, 11));
    // Set after both windows were created, so the buttons can have these values only from the
    // calls that follow.
    g_ButtonHotBackground = RGB(1, 2, 3);
    g_ButtonNormalBackground = RGB(4, 5, 6);
    g_ButtonTextColour = RGB(7, 8, 9);
    plain.SetSkinStyle(CKitButton::ST_ALIGN_VERT, TRUE, TRUE);
    logo.SetupBitmapButton(nullptr, 0, RGB(90, 91, 92), RGB(255, 0, 255));
    // CLR_INVALID remains if GetColor writes nothing, so an index it does not accept cannot pass
    // for a real colour.
    const auto colour = [](const CKitButton& button, int index) {
        COLORREF value = CLR_INVALID;
        button.GetColor(index, &value);
        return value;
    };
    EXPECT_EQ(colour(plain, CKitButton::BTNST_COLOR_BK_IN), RGB(1, 2, 3));
    EXPECT_EQ(colour(plain, CKitButton::BTNST_COLOR_BK_OUT), RGB(4, 5, 6));
    EXPECT_EQ(colour(plain, CKitButton::BTNST_COLOR_BK_FOCUS), RGB(4, 5, 6));
    for (int ink : {CKitButton::BTNST_COLOR_FG_IN, CKitButton::BTNST_COLOR_FG_OUT, CKitButton::BTNST_COLOR_FG_FOCUS})
        EXPECT_EQ(colour(plain, ink), RGB(7, 8, 9)) << ink;
    EXPECT_EQ(plain.GetAlign(), CKitButton::ST_ALIGN_VERT);
    EXPECT_EQ(colour(logo, CKitButton::BTNST_COLOR_BK_IN), RGB(90, 91, 92));

    // A skin change: the buttons follow at their next restyle, the logo keeps its own.
    g_ButtonHotBackground = RGB(11, 12, 13);
    g_ButtonNormalBackground = RGB(14, 15, 16);
    g_ButtonTextColour = RGB(17, 18, 19);
    // Changing the globals does not touch a button by itself; it still holds the values copied at
    // its last restyle.
    EXPECT_EQ(colour(plain, CKitButton::BTNST_COLOR_BK_OUT), RGB(4, 5, 6));
    plain.RefreshSkinColor();
    EXPECT_EQ(colour(plain, CKitButton::BTNST_COLOR_BK_IN), RGB(11, 12, 13));
    plain.SetSkinStyle(CKitButton::ST_ALIGN_VERT, TRUE, TRUE);
    logo.SetSkinStyle(0, FALSE, FALSE);
    EXPECT_EQ(colour(plain, CKitButton::BTNST_COLOR_BK_OUT), RGB(14, 15, 16));
    EXPECT_EQ(colour(plain, CKitButton::BTNST_COLOR_FG_OUT), RGB(17, 18, 19));
    // Both calls restyled the logo, yet only its idle background followed the program.
    EXPECT_EQ(colour(logo, CKitButton::BTNST_COLOR_BK_IN), RGB(90, 91, 92));
    EXPECT_EQ(colour(logo, CKitButton::BTNST_COLOR_BK_OUT), RGB(14, 15, 16));
}

// Idle and transparent, a button that is not kept transparent is drawn with
// the solid colours of its state; one kept transparent lets the parent show.
TEST_F(ProgramButtonsTest, ATransparentButtonNotKeptTransparentIsDrawnSolidWhenIdle) {
    g_ButtonNormalBackground = Marker;
    for (const BOOL keep : {FALSE, TRUE}) {
        SCOPED_TRACE(keep ? "kept transparent" : "not kept");
        CButtonTolvane button;
        ASSERT_TRUE(button.Create(u"Sync", WS_CHILD | WS_VISIBLE, RECT{0, 0, 80, 60}, &frame, 20));
        button.SetSkinStyle(CKitButton::ST_ALIGN_VERT, TRUE, keep);
        EXPECT_TRUE(button.IsTransparent());
        EXPECT_EQ(Fills(PrintClient(button), Marker), keep == FALSE);
        // Drawing leaves the transparent drawing on.
        EXPECT_TRUE(button.IsTransparent());
    }
}

// A refresh request is good for one drawing: the next idle draw of a button
// that is not kept transparent is solid again.
TEST_F(ProgramButtonsTest, ARefreshRequestKeepsOneIdleDrawingTransparent) {
    g_ButtonNormalBackground = Marker;
    CButtonTolvane button;
    ASSERT_TRUE(button.Create(u"Sync", WS_CHILD | WS_VISIBLE, RECT{0, 0, 80, 60}, &frame, 21));
    button.SetSkinStyle(CKitButton::ST_ALIGN_VERT, TRUE, FALSE);
    // Lets pending paints run first, so that the log cleared next holds just what
    // SetIconSizeAndAlign causes.
    driver.RunUntilIdle();
    platform::ForgetWindowCalls(button);
    // The parent repaints under the button at once, and the button with it.
    button.SetIconSizeAndAlign(0, CKitButton::ST_ALIGN_VERT, 32, 24, 1);
    // No message loop runs between the call and this read, so the paint must have happened inside
    // the call. The log is copied because PrintClient draws again below.
    const DrawLog painted = *platform::RecordedWindowCalls(button);
    EXPECT_FALSE(CallsOf(painted, "DrawTextW").empty());
    EXPECT_FALSE(Fills(painted, Marker));
    EXPECT_TRUE(Fills(PrintClient(button), Marker));
}

} // namespace
