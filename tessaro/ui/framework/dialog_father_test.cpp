/*
 * Opens real dialogs through a test driver and checks their results, styles, places and observer
 * counts. The fixture installs a test application object, English texts and a counting exit
 * request as program-wide state and takes them away afterwards. The behaviour tests open modal
 * boxes whose calls block until the box ends, so the callback that acts on a box is registered
 * beforehand. The layout tests create modeless dialogs, add controls at known rectangles and
 * compare where they end up. Tests that change branding, density or locale put them back at the
 * end.
 */
#include "tessaro/ui/framework/dialog_father.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/tolvane_font.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/framework/layout_utilities.h"
#include "tessaro/ui/framework/option_father.h"
#include "tessaro/ui/framework/tolvane_skin.h"
#include "tessaro/ui/framework/test_support/english_texts.h"
#include "tessaro/ui/framework/user_warning_sink.h"

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/gdi/system_metrics.h"
#include "platform/ui/kits/skin_kit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::testing::TestDriver;
using tessaro::testing::TestApplication;

// Adds nothing: for the dialogs the tray is just a subject to observe.
class TrayStandIn : public Observable {};

// A real application object, the English texts and an exit request that counts.
class DialogFatherTest : public ::testing::Test {
protected:
    // Runs before a dialog opens, since dialogs look up the texts and the application globally. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(platform::testing::UseRepositoryResources());
        texts_ = std::make_unique<tessaro::testing::EnglishTexts>();
        SetApplication(&application_);
        CDialogFather::SetExitRequest([this] { ++exitRequests_; });
    }
    // The exit request captures the fixture and the application pointer refers to one of its
    // members, so both must be cleared before the fixture is destroyed.
    void TearDown() override {
        CDialogFather::SetExitRequest(nullptr);
        CDialogFather::SetTrayWindow(nullptr, nullptr);
        SetApplication(nullptr);
        texts_.reset();
    }

    std::unique_ptr<tessaro::testing::EnglishTexts> texts_;
    TestApplication application_;
    int exitRequests_ = 0;
};

TEST_F(DialogFatherTest, EscapeClosesNoDialog) {
    TestDriver driver;
    // Starts as false, so the test also fails if the callback never runs.
    bool stayedOpen = false;
    driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
        driver.PressKey(VK_ESCAPE);
        // Lets the key pass through the message loop; without this the box might be open merely
        // because Escape had not been handled yet.
        driver.RunUntilIdle();
        stayedOpen = IsWindow(box) && IsWindowVisible(box);
        // Ends the box, so that the blocked ShowMessage call can return.
        driver.ClickItem(box, MessageRightButton);
    });
    EXPECT_EQ(CDialogFather::ShowMessage(u"Stay", u"", 0, 1, 0), IDOK);
    EXPECT_TRUE(stayedOpen);
}

TEST_F(DialogFatherTest, WarnUserShowsTheCodeAndExitsOnlyForItsLow17Bits) {
    struct Case {
        int code;
        int exits;
    };
    // The mask is 0x1FFFF. It turns 0x20015 into 21, but leaves bit 16 in 0x1000D and 0x10015,
    // which therefore match neither 13 nor 21.
    const Case cases[] = {{0xD, 1}, {0x1000D, 0}, {0x15, 1}, {0x20015, 1}, {0x10015, 0}, {0x10011, 0}};
    for (const Case& c : cases) {
        exitRequests_ = 0;
        TestDriver driver;
        std::u16string title;
        // The -1 distinguishes a box that never appeared from one shown before an exit was
        // requested.
        int exitsWhileShown = -1;
        driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            title = CWnd::FromHandle(box)->GetWindowText();
            exitsWhileShown = exitRequests_;
            driver.ClickItem(box, MessageRightButton);
        });
        // Called through the sink, so its way to the dialog's WarnUser is covered too.
        DialogUserWarnings sink;
        EXPECT_EQ(sink.WarnUser(c.code, 0), IDOK) << c.code;
        // The request may come only after the user has closed the box.
        EXPECT_EQ(exitsWhileShown, 0) << c.code;
        EXPECT_EQ(exitRequests_, c.exits) << c.code;
        char expected[16];
        std::snprintf(expected, sizeof expected, "0x%08x", static_cast<unsigned>(c.code));
        // "0x" and eight digits make ten characters; what follows them in the title is not
        // compared.
        EXPECT_EQ(title.substr(0, 10), std::u16string(expected, expected + 10)) << c.code;
    }
}

TEST_F(DialogFatherTest, ShowMessageAnswers8WithoutAWindowWhileTheApplicationExits) {
    for (int state : {1, 2}) {
        application_.SetState(state);
        // No callback is registered, so the call has to return without a box to click.
        TestDriver driver;
        EXPECT_EQ(CDialogFather::ShowMessage(u"Late", u"", 4, 1, 0), DialogEndedByExit);
        EXPECT_TRUE(driver.DialogsShown().empty());
    }
}

TEST_F(DialogFatherTest, TheQuitMessageAsksTheApplicationToExit) {
    TestDriver driver;
    driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
        // The fixture's exit request only counts, so the box stays open and still needs its click.
        SendMessageW(box, WM_TOLVANE_QUIT, 0, 0);
        driver.ClickItem(box, MessageRightButton);
    });
    CDialogFather::ShowMessage(u"Quit", u"", 0, 1, 0);
    EXPECT_EQ(exitRequests_, 1);
}

class ExitListener : public Observer {
public:
    // Keeps the event numbers in order of arrival and ignores notifications of other classes.
    void Update(Observable*, INotification* notification) override {
        if (auto* application = dynamic_cast<CApplicationNotification*>(notification))
            events.push_back(application->GetEvent());
    }
    std::vector<int> events;
};

TEST_F(DialogFatherTest, WithoutAnExitHookWarnUserAsksTheApplicationObject) {
    // With the hook gone, RequestApplicationExit falls back to the application object, whose
    // notification the listener records.
    CDialogFather::SetExitRequest(nullptr);
    ExitListener listener;
    application_.AddObserver(&listener);
    TestDriver driver;
    driver.WhenDialogAppears(MessageBoxTemplate, MessageRightButton);
    EXPECT_EQ(CDialogFather::WarnUser(0xD, 0), IDOK);
    // Removed before the listener goes out of scope, so the application keeps no pointer to it.
    application_.DeleteObserver(&listener);
    EXPECT_EQ(listener.events, std::vector<int>{EVENT_APP_EXIT});
}

TEST_F(DialogFatherTest, ApplicationExitEndsADialogWith8AndUrgentExitWith3) {
    for (int event : {EVENT_APP_EXIT, EVENT_APP_EXIT_URGENT}) {
        TestDriver driver;
        driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND) {
            CApplicationNotification exit(event);
            application_.SetChanged();
            application_.NotifyObservers(&exit);
        });
        {
            CDisplayMessage box(0, u"Running", u"", nullptr);
            EXPECT_EQ(box.DoModal(), event == EVENT_APP_EXIT ? DialogEndedByExit : 3);
        }
        // Counted after the box has left its block: EndDialog sends no WM_CLOSE, so the destructor
        // is what takes the registrations back.
        EXPECT_EQ(application_.CountObservers(), 0);
    }
}

TEST_F(DialogFatherTest, AnExitDuringNestedBoxesEndsEachWith8AndShowsNoMore) {
    TestDriver driver;
    int innerResult = -1;
    int afterExit = -1;
    // The two callbacks serve the boxes in the order they appear: the first box opens the second
    // from inside its callback, and the second sends the exit while both are running.
    driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND) {
        innerResult = CDialogFather::ShowMessage(u"Inner", u"", 4, 1, 0);
    });
    driver.WhenDialogAppears(MessageBoxTemplate, [&](HWND) {
        CApplicationNotification exit(EVENT_APP_EXIT);
        application_.SetChanged();
        application_.NotifyObservers(&exit);
        // From here on ShowMessage answers 8 without opening a box.
        application_.SetState(1);
        afterExit = CDialogFather::ShowMessage(u"Late", u"", 0, 1, 0);
    });
    EXPECT_EQ(CDialogFather::ShowMessage(u"Outer", u"", 4, 1, 0), DialogEndedByExit);
    EXPECT_EQ(innerResult, DialogEndedByExit);
    EXPECT_EQ(afterExit, DialogEndedByExit);
    // The outer and the inner box; the late call added none.
    EXPECT_EQ(driver.DialogsShown().size(), 2u);
    EXPECT_EQ(application_.CountObservers(), 0);
}

// Modeless message boxes stand in for the program's windows.
TEST_F(DialogFatherTest, TrayHideThenShowBringsBackExactlyTheDialogsThatWereVisible) {
    TestDriver driver;
    // Declared before the boxes, so it outlives them and they can still remove themselves when
    // destroyed.
    TrayStandIn tray;
    // Must precede Create, because a dialog registers with the tray as it opens.
    CDialogFather::SetTrayWindow(&tray, nullptr);
    CDisplayMessage visible(0, u"a", u"", nullptr), hiddenByUser(0, u"b", u"", nullptr),
        notRestored(0, u"c", u"", nullptr);
    for (CDisplayMessage* box : {&visible, &hiddenByUser, &notRestored}) {
        ASSERT_TRUE(box->Create(MessageBoxTemplate));
        box->ShowWindow(SW_SHOW);
    }
    hiddenByUser.ShowWindow(SW_HIDE);
    // Affects only the return: this box is hidden with the others.
    notRestored.SetRestoreOnTrayShow(false);
    // The box the user hid is registered too; being hidden does not take it off the list.
    EXPECT_EQ(tray.CountObservers(), 3);

    CTrayNotification hide(EVENT_TRAY_HIDE);
    tray.SetChanged();
    tray.NotifyObservers(&hide);
    for (CDisplayMessage* box : {&visible, &hiddenByUser, &notRestored})
        EXPECT_FALSE(box->IsWindowVisible());
    CTrayNotification show(EVENT_TRAY_SHOW);
    tray.SetChanged();
    tray.NotifyObservers(&show);
    // Of the three, only this one was visible when the hide request came and also has its restore
    // flag on.
    EXPECT_TRUE(visible.IsWindowVisible());
    EXPECT_FALSE(hiddenByUser.IsWindowVisible());
    EXPECT_FALSE(notRestored.IsWindowVisible());
    for (CDisplayMessage* box : {&visible, &hiddenByUser, &notRestored})
        box->DestroyWindow();
}

TEST_F(DialogFatherTest, TheTrayWindowDoesNotRegisterWithItself) {
    TestDriver driver;
    TrayStandIn tray;
    CDisplayMessage trayWindow(0, u"t", u"", nullptr);
    // Naming the box as the tray window is what keeps it from registering; the observable alone
    // would not identify it.
    CDialogFather::SetTrayWindow(&tray, &trayWindow);
    ASSERT_TRUE(trayWindow.Create(MessageBoxTemplate));
    EXPECT_EQ(tray.CountObservers(), 0);
    trayWindow.DestroyWindow();
}

TEST(DialogFatherHelpers, EstimateTextWidthIsSixPixelsACharacterPlus50) {
    EXPECT_EQ(CDialogFather::EstimateTextWidth(u""), 50);
    // Four characters: 4 * 6 + 50 = 74.
    EXPECT_EQ(CDialogFather::EstimateTextWidth(u"abcd"), 74);
}

} // namespace

namespace {

using tessaro::testing::PlainDialog;

// The rectangle gives edges in the parent's client area, which are turned into the width and
// height CreateWindowExW takes.
HWND AddControl(HWND parent, const char16_t* className, DWORD style, int id, RECT rect) {
    return CreateWindowExW(0, className, u"", WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

DWORD ExStyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)); }

// Uses the same coordinates as AddControl, so a test can compare a place with the rectangle it
// passed in.
RECT PlaceInParent(HWND window) {
    RECT rect{};
    WindowRectInParent(window, rect);
    return rect;
}

// Replaces the band layout alone; the rest comes from the base branding.
class LogoBandBranding : public TolvaneProBranding {
public:
    LogoBandBranding(int mode, int width) : TolvaneProBranding(1, false), band_{mode, width} {}
    LogoBandLayout GetLogoBandLayout() override { return band_; }

private:
    LogoBandLayout band_;
};

TEST_F(DialogFatherTest, RightToLeftStylesFollowTheControlsClass) {
    TestDriver driver;
    PlainDialog dialog;
    ASSERT_TRUE(dialog.Create(MessageBoxTemplate));
    struct Case {
        const char16_t* className;
        DWORD style;
        DWORD expected;
    };
    // 0x403000 includes the mirrored layout and 0x3000 leaves it out. The static of type 0x8
    // counts as aligned text because it meets the mask 0xE, while the combo box, not being a plain
    // edit field, is mirrored.
    const Case cases[] = {
        {u"Static", SS_LEFT, 0x403000},  {u"Static", SS_RIGHT, 0x3000}, {u"Static", 0x8, 0x3000},
        {u"Edit", ES_MULTILINE, 0x3000}, {u"Button", BS_AUTOCHECKBOX, 0x403000},
        {u"ComboBox", 0, 0x403000},
    };
    int id = 500;
    for (const Case& entry : cases) {
        HWND control = AddControl(dialog.GetSafeHwnd(), entry.className, entry.style, id++, RECT{0, 0, 10, 10});
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(CDialogFather::GetStyleRToL(CWnd::FromHandle(control)), entry.expected)
            << std::string(entry.className, entry.className + std::char_traits<char16_t>::length(entry.className))
            << " " << entry.style;
    }
    // CtrlModifyStyle takes this 0 as nothing to do.
    EXPECT_EQ(CDialogFather::GetStyleRToL(nullptr), 0u);
    dialog.DestroyWindow();
}

TEST_F(DialogFatherTest, ARightToLeftLayoutReachesEveryControlAndALeftToRightLanguageTakesItBack) {
    TestDriver driver;
    PlainDialog dialog;
    ASSERT_TRUE(dialog.Create(MessageBoxTemplate));
    HWND group = AddControl(dialog.GetSafeHwnd(), u"Static", SS_LEFT, 600, RECT{10, 10, 110, 60});
    // Lies inside the group, so it is reached only if the styling goes down more than one level.
    HWND inner = AddControl(group, u"Edit", 0, 601, RECT{5, 5, 50, 20});
    HWND check = GetDlgItem(dialog.GetSafeHwnd(), MessageCheckBox);
    // Kept to show at the end that changing the direction moved nothing.
    const RECT checkBefore = PlaceInParent(check);

    dialog.SetRightToLeftLayout(true);
    // The mask leaves out other extended styles the controls may have from the template.
    EXPECT_EQ(ExStyleOf(check) & 0x403000, 0x403000u);
    EXPECT_EQ(ExStyleOf(GetDlgItem(dialog.GetSafeHwnd(), MessageTextEdit)) & 0x403000, 0x3000u);
    EXPECT_EQ(ExStyleOf(inner) & 0x403000, 0x3000u);
    EXPECT_EQ(ExStyleOf(group) & 0x403000, 0x403000u);

    // Shown mirrored by the layer, not moved a second time.
    dialog.ApplyLanguageDirection(1);
    // Language 1 reads left to right, so the bits must be gone from both levels.
    for (HWND control : {check, group, inner, GetDlgItem(dialog.GetSafeHwnd(), MessageTextEdit)})
        EXPECT_EQ(ExStyleOf(control) & 0x403000, 0u);
    // WS_EX_RIGHT is not checked here, as SetRightToLeftLayout gives it to controls and not to the
    // dialog itself.
    EXPECT_EQ(ExStyleOf(dialog.GetSafeHwnd()) & (WS_EX_LAYOUTRTL | WS_EX_RTLREADING), 0u);
    const RECT checkAfter = PlaceInParent(check);
    EXPECT_EQ(checkAfter.left, checkBefore.left);
    EXPECT_EQ(checkAfter.right, checkBefore.right);
    dialog.DestroyWindow();
}

TEST_F(DialogFatherTest, MirroringAControlMovesItToTheOtherSideOfTheDialog) {
    TestDriver driver;
    PlainDialog dialog;
    ASSERT_TRUE(dialog.Create(MessageBoxTemplate));
    dialog.MoveWindow(0, 0, 400, 200);
    HWND control = AddControl(dialog.GetSafeHwnd(), u"Static", 0, 700, RECT{10, 20, 110, 40});
    dialog.ModifyCtrlAlignement(700, false); // a left-to-right language: nothing
    EXPECT_EQ(PlaceInParent(control).left, 10);
    dialog.ModifyCtrlAlignement(700, true);
    const RECT moved = PlaceInParent(control);
    // The old right edge gives the new left one, 400 - 110 = 290, and the old left edge the new
    // right one, 400 - 10 = 390. This counts on a client area as wide as the dialog.
    EXPECT_EQ(moved.left, 290);
    EXPECT_EQ(moved.right, 390);
    EXPECT_EQ(moved.top, 20);
    dialog.ModifyCtrlAlignement(999, true); // no such control
    dialog.DestroyWindow();
}

TEST_F(DialogFatherTest, EveryWindowGetsTheProgramFontAndTheSkinKitKeepsIt) {
    TestDriver driver;
    // One family is enough for the program font to have a description, without which
    // ApplyFontRecursive returns early.
    GetTolvaneFont().Initialize(ScreenInfo{}, {FontFamily{u"Tahoma", ANSI_CHARSET}});
    ASSERT_TRUE(SkinStart(nullptr, u"IHM", nullptr, nullptr));
    PlainDialog dialog;
    ASSERT_TRUE(dialog.Create(MessageBoxTemplate));
    HWND group = AddControl(dialog.GetSafeHwnd(), u"Static", 0, 600, RECT{10, 10, 110, 60});
    HWND inner = AddControl(group, u"Edit", 0, 601, RECT{5, 5, 50, 20});
    // Opening the dialog has applied the font once already, but the group and its field were added
    // later and get it from this call.
    CDialogFather::ApplyFontRecursive(&dialog, true);
    const WPARAM font = SendMessageW(dialog.GetSafeHwnd(), WM_GETFONT, 0, 0);
    ASSERT_NE(font, 0u);
    // The handles themselves must be equal: ProgramFont gives out one handle for equal
    // descriptions.
    for (HWND window : {group, inner, GetDlgItem(dialog.GetSafeHwnd(), MessageCheckBox)})
        EXPECT_EQ(static_cast<WPARAM>(SendMessageW(window, WM_GETFONT, 0, 0)), font);
    LOGFONTW kept{};
    ASSERT_TRUE(SkinGetFont(&kept));
    EXPECT_EQ(std::u16string(kept.lfFaceName), u"Tahoma");
    EXPECT_EQ(kept.lfHeight, 14) << "the Latin font's 14 pixels are its cell's height";
    dialog.DestroyWindow();
    SkinStop();

    // Without a font for the language the windows keep their own.
    GetTolvaneFont().Initialize(ScreenInfo{}, {});
    PlainDialog plain;
    ASSERT_TRUE(plain.Create(MessageBoxTemplate));
    // Read after creation, because opening the dialog already runs ApplyFontRecursive; the
    // explicit call must then change nothing.
    const LRESULT own = SendMessageW(GetDlgItem(plain.GetSafeHwnd(), MessageCheckBox), WM_GETFONT, 0, 0);
    CDialogFather::ApplyFontRecursive(&plain, false);
    EXPECT_EQ(SendMessageW(GetDlgItem(plain.GetSafeHwnd(), MessageCheckBox), WM_GETFONT, 0, 0), own);
    plain.DestroyWindow();
}

TEST_F(DialogFatherTest, RescalingFollowsTheDensityTheScreenAndTheLocale) {
    TestDriver driver;
    struct Case {
        const char* locale;
        int dpi;
        SIZE screen;
        bool narrow;
        RECT expected; // of a control at 100, 50, 200 x 100
    };
    // Edges are cut to whole pixels in two steps. With 0.9 by 0.69, the top 50 becomes 34.5 and
    // then 34, and the bottom is 34 + 69 = 103, not 150 * 0.69.
    const Case cases[] = {
        {"en_GB.UTF-8", 96, {1024, 768}, false, {102, 50, 306, 150}},  // 1.02, 1.0
        {"en_GB.UTF-8", 120, {1024, 768}, true, {90, 34, 270, 103}},   // 0.9, 0.69
        {"en_GB.UTF-8", 96, {800, 600}, false, {83, 44, 250, 132}},    // 0.8364, 0.88
        {"ja_JP.UTF-8", 96, {1024, 768}, false, {70, 44, 210, 132}},   // 0.7, 0.88
        {"ja_JP.UTF-8", 120, {1024, 768}, true, {80, 39, 240, 117}},   // 0.8, 0.78
    };
    const char* savedLocale = std::getenv("LC_ALL");
    // Copied because setenv may invalidate the text getenv points to. Afterwards the pointer only
    // tells whether the variable was set at all.
    const std::string saved = savedLocale != nullptr ? savedLocale : "";
    for (const Case& entry : cases) {
        // RescaleWindow asks for the locale, the density and the screen at each call, so changing
        // them between cases is enough.
        setenv("LC_ALL", entry.locale, 1);
        platform::SetDotsPerInch(entry.dpi);
        platform::SetScreenSize(entry.screen.cx, entry.screen.cy);
        PlainDialog dialog;
        ASSERT_TRUE(dialog.Create(MessageBoxTemplate));
        HWND control = AddControl(dialog.GetSafeHwnd(), u"Static", 0, 800, RECT{100, 50, 300, 150});
        // Called on the control alone; ResizeControls would scale the dialog as well.
        CDialogFather::RescaleWindow(CWnd::FromHandle(control), entry.narrow);
        const RECT scaled = PlaceInParent(control);
        EXPECT_EQ(scaled.left, entry.expected.left) << entry.locale << " " << entry.dpi;
        EXPECT_EQ(scaled.top, entry.expected.top) << entry.locale << " " << entry.dpi;
        EXPECT_EQ(scaled.right, entry.expected.right) << entry.locale << " " << entry.dpi;
        EXPECT_EQ(scaled.bottom, entry.expected.bottom) << entry.locale << " " << entry.dpi;
        dialog.DestroyWindow();
    }
    // A variable that was not set before is removed again rather than left behind empty.
    if (savedLocale != nullptr)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
    // Density and screen size are program-wide too and would reach the tests that follow.
    platform::ResetSystemMetrics();
}

TEST_F(DialogFatherTest, ResizingScalesTheDirectChildrenOnly) {
    TestDriver driver;
    // The factors hold for a locale that is not Japanese and a screen that does not count as
    // small.
    platform::SetDotsPerInch(192); // sx 0.52, sy 0.5
    PlainDialog dialog;
    ASSERT_TRUE(dialog.Create(MessageBoxTemplate));
    dialog.MoveWindow(0, 0, 400, 200);
    HWND child = AddControl(dialog.GetSafeHwnd(), u"Static", 0, 800, RECT{100, 100, 200, 140});
    HWND grandChild = AddControl(child, u"Static", 0, 801, RECT{10, 10, 50, 30});
    CDialogFather::ResizeControls(&dialog, false);
    RECT rect{};
    GetWindowRect(dialog.GetSafeHwnd(), &rect);
    // 400 * 0.52 = 208. The child's corner at 100, 100 follows with 52 and 50.
    EXPECT_EQ(rect.right - rect.left, 208);
    EXPECT_EQ(PlaceInParent(child).left, 52);
    EXPECT_EQ(PlaceInParent(child).top, 50);
    // Its place is relative to the child and is not scaled, although the child around it has
    // shrunk.
    EXPECT_EQ(PlaceInParent(grandChild).left, 10);
    dialog.DestroyWindow();
    platform::ResetSystemMetrics();
}

TEST_F(DialogFatherTest, TheLogoBandPlacesAChildOnItsSideOrLeavesIt) {
    TestDriver driver;
    struct Case {
        int mode;
        LONG left;
        LONG right;
    };
    // The band is 174 wide and the client area 400. Mode 0 spans 8 to 8 + 174 = 182, mode 2 ends 8
    // pixels before the right edge at 392, and mode 1 keeps the child's own place and width.
    const Case cases[] = {{0, 8, 182}, {1, 100, 200}, {2, 218, 392}};
    for (const Case& entry : cases) {
        // Each case hands over a dealer of its own; the null after the loop removes the last one.
        SetBrandingDealer(std::make_unique<LogoBandBranding>(entry.mode, 174));
        PlainDialog dialog;
        ASSERT_TRUE(dialog.Create(MessageBoxTemplate));
        dialog.MoveWindow(0, 0, 400, 200);
        HWND child = AddControl(dialog.GetSafeHwnd(), u"Static", 0, 800, RECT{100, 30, 200, 80});
        dialog.PlaceInLogoBand(CWnd::FromHandle(child));
        const RECT placed = PlaceInParent(child);
        EXPECT_EQ(placed.left, entry.left) << entry.mode;
        EXPECT_EQ(placed.right, entry.right) << entry.mode;
        EXPECT_EQ(placed.top, 30) << entry.mode;
        EXPECT_EQ(placed.bottom, 80) << entry.mode;
        dialog.DestroyWindow();
    }
    SetBrandingDealer(nullptr);
}

TEST_F(DialogFatherTest, AnOpenedDialogHasTheProductIconAndListensToTheSkinLoader) {
    TestDriver driver;
    SetBrandingDealer(std::make_unique<TolvaneProBranding>(1, false));
    // The skin loader is shared by the program and may have observers already, so the test
    // compares against this number instead of zero.
    const int before = GetTolvaneSkin().CountObservers();
    {
        PlainDialog dialog;
        ASSERT_TRUE(dialog.Create(MessageBoxTemplate));
        // TRUE asks for the large icon, FALSE for the small one.
        EXPECT_NE(dialog.GetIcon(TRUE), nullptr);
        EXPECT_NE(dialog.GetIcon(FALSE), nullptr);
        EXPECT_EQ(GetTolvaneSkin().CountObservers(), before + 1);
        dialog.DestroyWindow();
    }
    // DestroyWindow sends no WM_CLOSE, so it is the destructor at the end of the block that takes
    // the dialog off the list.
    EXPECT_EQ(GetTolvaneSkin().CountObservers(), before);
    SetBrandingDealer(nullptr);
}

TEST_F(DialogFatherTest, AnOptionPageHidesAControlAndShiftsTheNextOnesUp) {
    TestDriver driver;
    COptionFather page(MessageBoxTemplate);
    ASSERT_TRUE(page.Create(MessageBoxTemplate));
    HWND hidden = AddControl(page.GetSafeHwnd(), u"Static", 0, 900, RECT{10, 40, 200, 70});
    HWND below = AddControl(page.GetSafeHwnd(), u"Static", 0, 901, RECT{10, 80, 200, 100});
    page.HideControl(900);
    // The page has no control 999; hiding it here and shifting it below must both pass without
    // effect.
    page.HideControl(999);
    page.SetLayoutOffset(10);
    page.AddLayoutOffset(30);
    page.ShiftControl(901);
    page.ShiftControl(999);
    EXPECT_FALSE(IsWindowVisible(hidden));
    const RECT moved = PlaceInParent(below);
    // The offset is the 10 set plus the 30 added, 40 in all. The control moves up by that less 4
    // pixels, from 80 to 44, and keeps its left edge and height.
    EXPECT_EQ(moved.top, 80 - 40 + 4);
    EXPECT_EQ(moved.left, 10);
    EXPECT_EQ(moved.bottom - moved.top, 20);
    page.DestroyWindow();
}

} // namespace
