/*
 * Exercises dialogs from creation to their end: controls and focus, the modal loop, keyboard
 * navigation, placement, item numbers and right-to-left layout. Most tests parse a template text,
 * set `handle` to a lambda and create a dialog whose procedure, TestDialogProcedure, forwards each
 * message to it. Modal tests have to end the dialog from inside, by a posted message, a watcher or
 * a second thread, since DialogBoxFromTemplate returns only when its loop is over. The fixture
 * fixes the dialog units and empties the thread's queue around each test, because focus, queue and
 * `handle` belong to the thread and outlive a single dialog.
 */
#include "platform/ui/core/dialog.h"

#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_placement.h"
#include "platform/ui/core/window_tree.h"
#include "platform/win32/last_error.h"
#include "platform/win32/threads.h"

#include <gtest/gtest.h>

#include <limits>

#include <atomic>
#include <chrono>
#include <thread>

#include <functional>
#include <string>
#include <vector>

// Stands in the global namespace, outside the unnamed one, so that argument-dependent lookup finds
// it from inside gtest and std::vector when they compare RECT values.
static bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace {

using platform::testing::DrainThreadQueue;

// Two recording-window controls, the first one a tab stop.
constexpr char TemplateText[] =
    "DIALOG 321 10 20 100 50\n"
    "STYLE WS_POPUP|WS_CAPTION\n"
    "CAPTION \"Test\"\n"
    "CONTROL 11 \"TestRecordingWindow\" \"first\" 4 8 40 16 WS_TABSTOP\n"
    "CONTROL 12 \"TestRecordingWindow\" \"second\" 48 8 40 16 WS_TABSTOP\n"
    "CONTROL 13 \"TestRecordingWindow\" \"hidden\" 0 0 4 8 NOT:WS_VISIBLE\n";

// A text that does not parse marks the test as failed, but an empty template still comes back, so
// the caller goes on with that instead of stopping here.
platform::DialogTemplate Template(const char* text = TemplateText) {
    std::string error;
    auto parsed = platform::ParseDialogTemplate(text, error);
    EXPECT_TRUE(parsed.has_value()) << error;
    return parsed.value_or(platform::DialogTemplate{});
}

// The dialog procedure of each test: a function the test sets.
thread_local std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> handle;

// With no `handle` set it answers FALSE, which tells the dialog that the message was not handled
// and leaves it to the default processing.
INT_PTR CALLBACK TestDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return handle ? handle(dialog, message, wParam, lParam) : FALSE;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::RegisterRecordingWindowClass();
        // With this base one dialog unit is two pixels in both directions: 4 units across give 8
        // pixels and 8 units down give 16. The pixel places expected in the tests below depend on
        // it.
        platform::SetDialogBaseUnits(8, 16);
        DrainThreadQueue();
    }
    void TearDown() override {
        // The lambda holds references to locals of the test that has just returned, so it must go
        // before the queue is drained and a leftover message could reach it.
        handle = nullptr;
        DrainThreadQueue();
    }
};

TEST_F(DialogTest, ControlsExistInTemplateOrderBeforeInitDialogAndTheFirstStopGetsTheFocus) {
    std::vector<HWND> seenAtInit;
    LPARAM initParam = 0;
    handle = [&](HWND dialog, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
        if (message != WM_INITDIALOG)
            return FALSE;
        // Walks the children from the first to the last sibling, so the vector holds them in the
        // order in which they were created. That all three are found proves they exist before
        // WM_INITDIALOG is sent.
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            seenAtInit.push_back(child);
        initParam = lParam;
        // TRUE asks the dialog to give the focus to its first tab stop, which is control 11.
        return TRUE;
    };
    HWND dialog = platform::CreateDialogFromTemplate(Template(), nullptr, TestDialogProcedure, 77);
    ASSERT_NE(dialog, nullptr);

    ASSERT_EQ(seenAtInit.size(), 3u);
    EXPECT_EQ(GetDlgCtrlID(seenAtInit[0]), 11);
    EXPECT_EQ(GetDlgCtrlID(seenAtInit[2]), 13);
    EXPECT_EQ(initParam, 77);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 11));
    // The template's style has no WS_VISIBLE, so the dialog stays hidden until someone shows it.
    EXPECT_FALSE(IsWindowVisible(dialog));
    // IsWindowVisible is false for every child of a hidden dialog, so on its own it would prove
    // nothing here. The style bit shows that NOT:WS_VISIBLE was applied.
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 13)) ||
                 (GetWindowLongPtrW(GetDlgItem(dialog, 13), GWL_STYLE) & WS_VISIBLE) != 0);
    EXPECT_EQ(platform::DialogTemplateIdOf(dialog), 321);

    // Dialog units become pixels: 8 across and 16 down per 4 and 8 units.
    RECT rect{};
    GetWindowRect(dialog, &rect);
    EXPECT_EQ(rect.left, 20);
    EXPECT_EQ(rect.top, 40);
    EXPECT_EQ(rect.right, 220);
    EXPECT_EQ(rect.bottom, 140);
    GetWindowRect(GetDlgItem(dialog, 12), &rect);
    // 48 units across are 96 pixels and 8 units down are 16, both counted from the dialog's corner
    // at 20, 40.
    EXPECT_EQ(rect.left, 20 + 96);
    EXPECT_EQ(rect.top, 40 + 16);
    char16_t text[16] = {};
    GetDlgItemTextW(dialog, 12, text, 16);
    EXPECT_EQ(std::u16string(text), u"second");
    DestroyWindow(dialog);
}

TEST_F(DialogTest, AMissingControlClassFailsTheDialog) {
    HWND dialog = platform::CreateDialogFromTemplate(
        Template("DIALOG 1 0 0 10 10\nCONTROL 1 \"NoSuchClass\" \"\" 0 0 1 1 0\n"), nullptr,
        TestDialogProcedure, 0);
    EXPECT_EQ(dialog, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    // A template that cannot be found makes the modal call answer -1 at once, without entering a
    // loop.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(9999), nullptr, TestDialogProcedure, 0),
              -1);
}

// Template numbers near the end of the int range stay there in pixels: no
// wrap to a negative size.
TEST_F(DialogTest, HugeTemplateSizesSaturateInsteadOfWrapping) {
    // 2000000000 units would be 4000000000 pixels, beyond the int limit of 2147483647, and the
    // negative y would fall below the lower limit. The control's 1000000000 units become
    // 2000000000 pixels, which still fits, but only just.
    HWND dialog = platform::CreateDialogFromTemplate(
        Template("DIALOG 1 0 -2000000000 2000000000 2000000000\n"
                 "CONTROL 5 \"TestRecordingWindow\" \"\" 0 0 1000000000 1000000000 0\n"),
        nullptr, TestDialogProcedure, 0);
    ASSERT_NE(dialog, nullptr);
    RECT outer{};
    ASSERT_TRUE(GetWindowRect(dialog, &outer));
    EXPECT_GE(outer.right, outer.left);
    EXPECT_GE(outer.bottom, outer.top);
    RECT control{};
    ASSERT_TRUE(GetWindowRect(GetDlgItem(dialog, 5), &control));
    EXPECT_GE(control.right, control.left);
    EXPECT_GE(control.bottom, control.top);

    // Doubling gives -4000000000 and 4000000000, so the edges must stop at the smallest and the
    // largest int.
    RECT units{-2000000000, 0, 2000000000, 2000000000};
    ASSERT_TRUE(MapDialogRect(dialog, &units));
    EXPECT_EQ(units.left, std::numeric_limits<int>::min());
    EXPECT_EQ(units.right, std::numeric_limits<int>::max());
    EXPECT_EQ(units.bottom, std::numeric_limits<int>::max());
    DestroyWindow(dialog);
}

// As many controls as a template's 16-bit count holds are all built, in template
// order, and all go with the dialog, each without a look at every other window.
TEST_F(DialogTest, ADialogOfTheMostControlsATemplateHoldsIsBuiltAndGoesWhole) {
    WNDCLASSEXW plain{};
    plain.cbSize = sizeof(plain);
    plain.lpfnWndProc = DefWindowProcW;
    plain.lpszClassName = u"ManyControlsClass";
    ASSERT_NE(RegisterClassExW(&plain), 0);
    handle = [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR { return message == WM_INITDIALOG; };
    // The largest value of an unsigned 16-bit count.
    constexpr int Controls = 65535;
    std::string text = "DIALOG 1 0 0 400 300\n";
    // An estimate of 56 characters a line, which spares the string most of its regrowth. A wrong
    // estimate would cost time, not correctness.
    text.reserve(static_cast<std::size_t>(Controls) * 56);
    // Spreads the controls over a grid of 100 columns and 30 rows: id 250 lands at x 50 * 4 = 200
    // and y 2 * 10 = 20. After 3000 ids the places repeat, so controls overlap, which does not
    // matter for the order checked below.
    for (int id = 1; id <= Controls; ++id)
        text += "CONTROL " + std::to_string(id) + " \"ManyControlsClass\" \"\" " + std::to_string(id % 100 * 4) + " " +
                std::to_string(id / 100 % 30 * 10) + " 4 8 WS_TABSTOP\n";
    HWND dialog = platform::CreateDialogFromTemplate(Template(text.c_str()), nullptr, TestDialogProcedure, 0);
    ASSERT_NE(dialog, nullptr);
    HWND first = GetWindow(dialog, GW_CHILD);
    EXPECT_EQ(GetDlgCtrlID(first), 1);
    // With the first id at the front and the last id at the end, the sibling list runs in template
    // order and not in reverse.
    EXPECT_EQ(GetDlgCtrlID(GetWindow(first, GW_HWNDLAST)), Controls);
    EXPECT_EQ(GetFocus(), first);
    ASSERT_TRUE(DestroyWindow(dialog));
    EXPECT_FALSE(IsWindow(first));
    // The class has no window left.
    EXPECT_TRUE(UnregisterClassW(u"ManyControlsClass", nullptr));
}

TEST_F(DialogTest, TheModalLoopAnswersTheEndCodeWithTheOwnerDisabledMeanwhile) {
    HWND owner = platform::CreateDialogFromTemplate(Template(), nullptr, nullptr, 0);
    // Starts as true so that the test also fails if the handler does not get to look at the owner.
    bool ownerEnabledInside = true;
    handle = [&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        // Posted instead of handled on the spot, so that the dialog ends from within its running
        // loop and not during its creation. The owner has no procedure, so `handle` sees only the
        // modal dialog's messages.
        if (message == WM_INITDIALOG)
            PostMessageW(dialog, WM_APP, 0, 0);
        if (message == WM_APP) {
            ownerEnabledInside = IsWindowEnabled(owner) != FALSE;
            EndDialog(dialog, 42);
            return TRUE;
        }
        return FALSE;
    };
    EXPECT_EQ(platform::DialogBoxFromTemplate(Template(), owner, TestDialogProcedure, 0), 42);
    EXPECT_FALSE(ownerEnabledInside);
    // The owner must be usable again as soon as the call has returned.
    EXPECT_TRUE(IsWindowEnabled(owner));
    DestroyWindow(owner);
}

// As on the system: a window gets its focus back when a window it owns closes (a modal
// dialog ended, a modeless one destroyed), on the control that had it, unless that
// control went out of use meanwhile. Disabled then (a please-wait window over it), it
// gets it once it is enabled again.
TEST_F(DialogTest, AnOwnerGetsItsFocusBackOnTheControlThatHadItWhenItsOwnedWindowCloses) {
    struct Case {
        const char* name;
        bool modal;
        bool hideTheControlMeanwhile;
        bool disableTheOwnerMeanwhile;
        bool focusComesBack;
    };
    const Case cases[] = {{"a modal dialog ended", true, false, false, true},
                          {"a modal dialog ended, the control hidden meanwhile", true, true, false, false},
                          {"a modeless window destroyed", false, false, false, true},
                          {"a modeless window destroyed while its owner is disabled", false, false, true, true}};
    for (const Case& shape : cases) {
        SCOPED_TRACE(shape.name);
        HWND owner = platform::CreateDialogFromTemplate(Template(), nullptr, nullptr, 0);
        ShowWindow(owner, SW_SHOW);
        SetActiveWindow(owner);
        // Control 12 and not 11, the first tab stop. A dialog that merely chose its default focus
        // again would pick 11 and so fail the test.
        HWND second = GetDlgItem(owner, 12);
        SetFocus(second);
        ASSERT_EQ(GetFocus(), second);
        HWND focusInside = nullptr;
        handle = [&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
            if (message == WM_INITDIALOG) {
                // Only a modal dialog has to end itself from its loop. The modeless one is
                // destroyed by the test further down.
                if (shape.modal)
                    PostMessageW(dialog, WM_APP, 0, 0);
                return TRUE;
            }
            if (message == WM_APP) {
                focusInside = GetFocus();
                // The owner's control is hidden while the dialog is still open, so at the end it
                // can no longer take the focus.
                if (shape.hideTheControlMeanwhile)
                    ShowWindow(second, SW_HIDE);
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            return FALSE;
        };
        if (shape.modal) {
            EXPECT_EQ(platform::DialogBoxFromTemplate(Template(), owner, TestDialogProcedure, 0), IDOK);
        } else {
            HWND owned = platform::CreateDialogFromTemplate(Template(), owner, TestDialogProcedure, 0);
            ShowWindow(owned, SW_SHOW);
            focusInside = GetFocus();
            if (shape.disableTheOwnerMeanwhile)
                EnableWindow(owner, FALSE);
            DestroyWindow(owned);
            // A disabled owner cannot take the focus, so nothing has it after the destruction.
            // Enabling the owner must then bring it back to the control, which the common checks
            // below confirm.
            if (shape.disableTheOwnerMeanwhile) {
                EXPECT_EQ(GetFocus(), nullptr);
                EnableWindow(owner, TRUE);
            }
        }
        // The focus really was in the owned window. Otherwise the check that it came back would
        // also pass if it had not moved at all.
        EXPECT_NE(focusInside, second);
        EXPECT_NE(focusInside, nullptr);
        // Holds in the hidden-control case too: the owner becomes active even though its control
        // does not get the focus.
        EXPECT_EQ(GetActiveWindow(), owner);
        EXPECT_EQ(GetFocus() == second, shape.focusComesBack);
        // The lambda refers to locals of this round, so it is cleared before the next round
        // begins.
        handle = nullptr;
        DestroyWindow(owner);
    }
}

TEST_F(DialogTest, ANestedModalDialogReturnsBeforeTheOuterOneContinues) {
    std::vector<std::string> events;
    handle = [&](HWND dialog, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
        // Both dialogs share one handler and are told apart by their creation parameter, 1 or 2.
        // Only WM_INITDIALOG brings it in lParam, so it is kept in DWLP_USER for the WM_APP that
        // follows with an lParam of 0.
        const bool inner = lParam == 2 || GetWindowLongPtrW(dialog, DWLP_USER) == 2;
        if (message == WM_INITDIALOG) {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            PostMessageW(dialog, WM_APP, 0, 0);
            return TRUE;
        }
        if (message != WM_APP)
            return FALSE;
        if (inner) {
            events.push_back("inner ends");
            EndDialog(dialog, 7);
            return TRUE;
        }
        // This call stays inside the outer dialog's handler until the inner loop ends with 7. The
        // inner WM_APP therefore runs first, and "inner ends" must be recorded before "inner
        // answered 7".
        const INT_PTR code =
            platform::DialogBoxFromTemplate(Template(), dialog, TestDialogProcedure, 2);
        events.push_back("inner answered " + std::to_string(code));
        EndDialog(dialog, 8);
        return TRUE;
    };
    EXPECT_EQ(platform::DialogBoxFromTemplate(Template(), nullptr, TestDialogProcedure, 1), 8);
    EXPECT_EQ(events, (std::vector<std::string>{"inner ends", "inner answered 7"}));
}

TEST_F(DialogTest, EscapeCancelsEnterPressesTheDefaultAndTabMovesTheFocus) {
    struct Case {
        UINT key;
        INT_PTR expected;
    };
    // The template has no button at all, so Escape must give IDCANCEL and Enter must fall back to
    // IDOK.
    for (const Case c : {Case{VK_ESCAPE, IDCANCEL}, Case{VK_RETURN, IDOK}}) {
        std::vector<int> focusAfterTab;
        handle = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
            if (message == WM_INITDIALOG) {
                HWND first = GetDlgItem(dialog, 11);
                // Both keys are queued before the loop starts and are taken in order, so by the
                // time the second one causes WM_COMMAND the Tab has already moved the focus from
                // 11 to 12.
                PostMessageW(first, WM_KEYDOWN, VK_TAB, 0);
                PostMessageW(first, WM_KEYDOWN, c.key, 0);
                return TRUE;
            }
            if (message == WM_COMMAND) {
                focusAfterTab.push_back(GetDlgCtrlID(GetFocus()));
                EndDialog(dialog, LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        };
        EXPECT_EQ(platform::DialogBoxFromTemplate(Template(), nullptr, TestDialogProcedure, 0),
                  c.expected);
        // Exactly one command: Tab must not send any, and the closing key must not send two.
        ASSERT_EQ(focusAfterTab.size(), 1u);
        EXPECT_EQ(focusAfterTab[0], 12);
    }
}

// A key pressed in the focused window, taken and offered to the dialog as its loop does.
void PressInDialog(HWND dialog, UINT message, UINT key) {
    PostMessageW(GetFocus(), message, key, 1);
    MSG taken{};
    // The filter takes just this kind of message and leaves anything else in the queue. If nothing
    // is found, the assertion leaves the helper before IsDialogMessageW is given an empty message.
    ASSERT_TRUE(PeekMessageW(&taken, nullptr, message, message, PM_REMOVE));
    IsDialogMessageW(dialog, &taken);
}

// Shift goes down before Tab and comes up after it. If it stayed down, the next forward step would
// run backwards.
void PressTab(HWND dialog, bool shift) {
    if (shift)
        PressInDialog(dialog, WM_KEYDOWN, VK_SHIFT);
    PressInDialog(dialog, WM_KEYDOWN, VK_TAB);
    if (shift)
        PressInDialog(dialog, WM_KEYUP, VK_SHIFT);
}

// The page needs a procedure of its own. With TestDialogProcedure its WM_INITDIALOG would reach
// the same handler, which would create another page inside it, and so on without end.
INT_PTR CALLBACK PageProcedure(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

TEST_F(DialogTest, TabAndShiftTabFollowTemplateOrderIntoPagesAndPastControlsThatTakeNoInput) {
    constexpr char outer[] =
        "DIALOG 322 0 0 200 100\n"
        "STYLE WS_POPUP|WS_CAPTION\n"
        "CONTROL 21 \"TestRecordingWindow\" \"a\" 0 0 10 10 WS_TABSTOP\n"
        "CONTROL 22 \"TestRecordingWindow\" \"hidden\" 0 0 10 10 WS_TABSTOP|NOT:WS_VISIBLE\n"
        "CONTROL 23 \"TestRecordingWindow\" \"disabled\" 0 0 10 10 WS_TABSTOP|WS_DISABLED\n"
        "CONTROL 24 \"TestRecordingWindow\" \"b\" 0 0 10 10 WS_TABSTOP\n";
    // WS_CHILD with DS_CONTROL makes the page a part of the outer dialog, so Tab walks into its
    // controls. It is created during WM_INITDIALOG, after the outer controls, and so comes last in
    // the order.
    constexpr char page[] =
        "DIALOG 323 0 20 100 50\n"
        "STYLE WS_CHILD|WS_VISIBLE|DS_CONTROL\n"
        "CONTROL 31 \"TestRecordingWindow\" \"c\" 0 0 10 10 WS_TABSTOP\n"
        "CONTROL 32 \"TestRecordingWindow\" \"d\" 0 0 10 10 WS_TABSTOP\n";
    handle = [&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG)
            platform::CreateDialogFromTemplate(Template(page), dialog, PageProcedure, 0);
        return message == WM_INITDIALOG ? TRUE : FALSE;
    };
    HWND dialog = platform::CreateDialogFromTemplate(Template(outer), nullptr, TestDialogProcedure, 0);
    ASSERT_NE(dialog, nullptr);
    handle = nullptr;
    ASSERT_EQ(GetDlgCtrlID(GetFocus()), 21);
    // A window inside a control (the edit of a combo box) stands for its control.
    HWND inner = CreateWindowExW(0, u"TestRecordingWindow", u"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5,
                                 GetDlgItem(dialog, 24), nullptr, nullptr, nullptr);
    struct Step {
        bool shift;
        int focusAfter;
    };
    // The reachable stops are 21, 24, 31 and 32, with 22 hidden and 23 disabled. Four steps
    // forward from 21 end at 21 again, and four steps back go round the same ring the other way,
    // starting with the wrap to 32.
    const Step steps[] = {{false, 24}, {false, 31}, {false, 32}, {false, 21},
                          {true, 32},  {true, 31},  {true, 24},  {true, 21}};
    for (const Step& step : steps) {
        PressTab(dialog, step.shift);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), step.focusAfter) << step.shift;
    }
    // From the inner window Tab must go on as from control 24: forward to 31, back to 21.
    SetFocus(inner);
    PressTab(dialog, false);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 31);
    SetFocus(inner);
    PressTab(dialog, true);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 21);
    DestroyWindow(dialog);
}

// Answers WM_GETDLGCODE as a push button that is not the default one. By this answer, and not by
// the class name, the dialog recognises a button.
LRESULT CALLBACK PushButtonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETDLGCODE)
        return DLGC_UNDEFPUSHBUTTON;
    return DefWindowProcW(window, message, wParam, lParam);
}

// Enter presses the push button that has the focus, the default button otherwise.
TEST_F(DialogTest, EnterPressesTheFocusedPushButtonElseTheDefault) {
    WNDCLASSEXW description{};
    description.cbSize = sizeof(description);
    description.lpfnWndProc = PushButtonProcedure;
    description.lpszClassName = u"TestPushButton";
    RegisterClassExW(&description);
    constexpr char text[] =
        "DIALOG 324 0 0 200 100\n"
        "STYLE WS_POPUP|WS_CAPTION\n"
        "CONTROL 41 \"TestRecordingWindow\" \"field\" 0 0 10 10 WS_TABSTOP\n"
        "CONTROL 42 \"TestPushButton\" \"Other\" 0 0 10 10 WS_TABSTOP\n"
        "CONTROL 43 \"TestPushButton\" \"Hidden\" 0 0 10 10 WS_TABSTOP|NOT:WS_VISIBLE\n";
    std::vector<int> commands;
    // Records the commands without ending the dialog, so that one dialog serves all the cases.
    handle = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_COMMAND)
            commands.push_back(LOWORD(wParam));
        return message == WM_INITDIALOG || message == WM_COMMAND ? TRUE : FALSE;
    };
    HWND dialog = platform::CreateDialogFromTemplate(Template(text), nullptr, TestDialogProcedure, 0);
    ASSERT_NE(dialog, nullptr);
    // The field 41 is no push button, so Enter gives IDOK. The button 42 sends its own id. The
    // button 43 is hidden and must not be pressed, so IDOK comes again.
    const struct {
        int focused;
        int pressed;
    } cases[] = {{41, IDOK}, {42, 42}, {43, IDOK}};
    for (const auto& c : cases) {
        // Emptied for each case, since the check compares the whole list and so also notices a
        // second command.
        commands.clear();
        SetFocus(GetDlgItem(dialog, c.focused));
        // Posted to the control by its id and not through GetFocus, so the key is addressed to the
        // hidden button as well.
        PostMessageW(GetDlgItem(dialog, c.focused), WM_KEYDOWN, VK_RETURN, 1);
        MSG taken{};
        ASSERT_TRUE(PeekMessageW(&taken, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
        IsDialogMessageW(dialog, &taken);
        EXPECT_EQ(commands, std::vector<int>{c.pressed}) << c.focused;
    }
    DestroyWindow(dialog);
}

// A dialog opens where the user sees all of it: over its owner when it gives no
// place of its own or asks to be centred, never larger than the work area.
TEST_F(DialogTest, ADialogOpensCentredOverItsOwnerAndInsideTheWorkArea) {
    // The work area outlives the test, so the old one is kept here and put back at the end.
    const RECT previousArea = platform::PlacementWorkArea();
    platform::SetPlacementWorkArea(RECT{0, 0, 1280, 760});
    platform::testing::MessageLog log;
    HWND owner = platform::testing::CreateRecordingWindow(log, nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    MoveWindow(owner, 100, 100, 400, 300, FALSE);
    // All dialogs but the last are 200 by 100 pixels. The owner covers 100 to 500 and 100 to 400,
    // centre 300, 250, so the first opens at 200, 200. Place 10, 5 is 20, 10 pixels from the
    // owner's corner, giving 120, 110. Place 600, 300 is 1200, 600: its right edge would be 1400,
    // so it moves left to 1080. The last asks for 60000 pixels each way and is cut to the work
    // area.
    const struct {
        const char* name;
        const char* text;
        bool owned;
        RECT place;
    } cases[] = {
        {"owned, no place", "DIALOG 325 0 0 100 50\nSTYLE WS_POPUP|WS_CAPTION\n", true, {200, 200, 400, 300}},
        {"centred, no owner", "DIALOG 326 5 5 100 50\nSTYLE WS_POPUP|WS_CAPTION|DS_CENTER\n", false,
         {540, 330, 740, 430}},
        {"owned, a place of its own", "DIALOG 327 10 5 100 50\nSTYLE WS_POPUP|WS_CAPTION\n", true,
         {120, 110, 320, 210}},
        {"off the work area", "DIALOG 328 600 300 100 50\nSTYLE WS_POPUP|WS_CAPTION\n", false,
         {1080, 600, 1280, 700}},
        {"larger than the screen, no sizing frame",
         "DIALOG 329 0 0 30000 30000\nSTYLE WS_POPUP|WS_CAPTION|DS_MODALFRAME\n", false, {0, 0, 1280, 760}},
    };
    for (const auto& c : cases) {
        HWND dialog = platform::CreateDialogFromTemplate(Template(c.text), c.owned ? owner : nullptr,
                                                         TestDialogProcedure, 0);
        ASSERT_NE(dialog, nullptr) << c.name;
        RECT rect{};
        GetWindowRect(dialog, &rect);
        EXPECT_EQ(rect, c.place) << c.name;
        DestroyWindow(dialog);
    }
    DestroyWindow(owner);
    platform::SetPlacementWorkArea(previousArea);
}

TEST_F(DialogTest, CloseBecomesCancelAndQuitEndsTheLoopAndIsPostedAgain) {
    handle = [](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        // The handler does not treat WM_CLOSE itself. The default processing has to turn it into a
        // WM_COMMAND with IDCANCEL, which the next condition answers with 99.
        if (message == WM_INITDIALOG)
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 99);
            return TRUE;
        }
        return FALSE;
    };
    EXPECT_EQ(platform::DialogBoxFromTemplate(Template(), nullptr, TestDialogProcedure, 0), 99);

    handle = [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG)
            PostQuitMessage(3);
        return FALSE;
    };
    // No EndDialog was called, so the result is -1 and not the quit code.
    EXPECT_EQ(platform::DialogBoxFromTemplate(Template(), nullptr, TestDialogProcedure, 0), -1);
    MSG message{};
    // The loop had to take WM_QUIT to notice it. It must post it again with the same code, or an
    // outer message loop would go on running.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 3u);
}

// Runs a modal dialog and, once its loop waits, sends it WM_APP from another thread: the
// message is handled within the wait, not from the queue. `unstuck` tells that the loop
// waited on after the handler and had to be let go, so that a test fails instead of hanging.
struct SentInTheWait {
    INT_PTR result = 0;
    HWND dialog = nullptr;
    bool unstuck = false;
};

// The dialog runs on the calling thread, while a helper thread waits for it to appear, sends
// WM_APP and then watches whether the loop returns. The flags are atomic because both threads use
// them.
SentInTheWait RunWithAMessageSentInTheWait(const std::function<void(HWND)>& onApp) {
    std::atomic<HWND> shown{nullptr};
    handle = [&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG)
            shown = dialog;
        if (message == WM_APP) {
            onApp(dialog);
            return TRUE;
        }
        return FALSE;
    };
    const DWORD loopThread = GetCurrentThreadId();
    std::atomic<bool> ended{false};
    std::atomic<bool> unstuck{false};
    std::thread sender([&] {
        // Waits up to 10 seconds, 2000 rounds of 5 milliseconds, for WM_INITDIALOG to publish the
        // window.
        for (int wait = 0; wait < 2000 && shown.load() == nullptr; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // WM_INITDIALOG comes before the loop starts, so this pause gives the loop time to empty
        // its queue and reach its wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A message sent from another thread does not pass through the posted queue, and the call
        // returns only after the handler is done. What the handler left behind is then all that
        // can end the loop.
        SendMessageW(shown.load(), WM_APP, 0, 0);
        // Gives the loop up to 2 seconds, 400 rounds of 5 milliseconds, to return by itself.
        for (int wait = 0; wait < 400 && !ended.load(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!ended.load()) {
            unstuck = true;
            // WM_NULL does nothing but wake the waiting thread, so that the loop can look again at
            // the state of its dialog.
            PostThreadMessageW(loopThread, WM_NULL, 0, 0);
        }
    });
    SentInTheWait outcome;
    outcome.result = platform::DialogBoxFromTemplate(Template(), nullptr, TestDialogProcedure, 0);
    ended = true;
    // The helper uses locals of this function by reference, so it must be finished before they go.
    // After the join `unstuck` no longer changes.
    sender.join();
    outcome.dialog = shown.load();
    outcome.unstuck = unstuck.load();
    return outcome;
}

// The order counts: EndDialog posts its wake-up first, and the pump then removes it along with
// everything else in the queue.
void EndAndEmptyTheQueue(HWND dialog, INT_PTR result) {
    EndDialog(dialog, result);
    MSG taken{};
    while (PeekMessageW(&taken, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&taken);
}

// A handler that ends the dialog and then empties the queue (as a pump inside a layout
// does) takes the wake-up the end posted: the loop must end all the same.
TEST_F(DialogTest, TheLoopEndsWhenADialogIsEndedInsideItsWaitAndTheQueueEmptiedThere) {
    const SentInTheWait outcome = RunWithAMessageSentInTheWait([](HWND dialog) { EndAndEmptyTheQueue(dialog, 7); });
    EXPECT_EQ(outcome.result, 7);
    EXPECT_FALSE(outcome.unstuck) << "the loop waited on after its dialog had ended";
}

// Destroyed without EndDialog: nothing is left in the queue to wake the loop.
TEST_F(DialogTest, TheLoopEndsWhenItsDialogIsDestroyedInsideItsWait) {
    const SentInTheWait outcome = RunWithAMessageSentInTheWait([](HWND dialog) { DestroyWindow(dialog); });
    // No result was set by EndDialog, so the loop answers -1, as it does for a dialog that failed.
    EXPECT_EQ(outcome.result, -1);
    EXPECT_FALSE(IsWindow(outcome.dialog));
    EXPECT_FALSE(outcome.unstuck) << "the loop waited on after its dialog was destroyed";
}

// Ended, its wake-up taken by a pump, and then the quit posted (the program closing): the
// loop ends at the quit, which it posts again, and answers the end's result, not a failure.
TEST_F(DialogTest, ADialogEndedBeforeAQuitEndsTheLoopAnswersItsResult) {
    // The quit is posted after the queue was emptied, since the pump would otherwise swallow it.
    // It is then the one message left to wake the loop.
    const SentInTheWait outcome = RunWithAMessageSentInTheWait([](HWND dialog) {
        EndAndEmptyTheQueue(dialog, 7);
        PostQuitMessage(3);
    });
    EXPECT_EQ(outcome.result, 7);
    EXPECT_FALSE(outcome.unstuck);
    MSG message{};
    // Proves that the quit was posted again, and also takes it out of the queue, where it would
    // otherwise wait for the next reader.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 3u);
}

TEST_F(DialogTest, ModalWatchersSeeEachDialogAndMayEndIt) {
    std::vector<int> seen;
    // `handle` is empty in this test, so nothing but the watcher ends the dialog. It is called
    // when the dialog is already visible, and its EndDialog must count even though the dialog's
    // procedure did not ask for it.
    const int watcher = platform::AddModalWatcher([&](HWND dialog) {
        seen.push_back(platform::DialogTemplateIdOf(dialog));
        EXPECT_TRUE(IsWindowVisible(dialog));
        EndDialog(dialog, 5);
    });
    EXPECT_EQ(platform::DialogBoxFromTemplate(Template(), nullptr, TestDialogProcedure, 0), 5);
    // The watcher refers to the local `seen`, so it must be removed before the test returns.
    platform::RemoveModalWatcher(watcher);
    EXPECT_EQ(seen, (std::vector<int>{321}));
}

TEST_F(DialogTest, ItemIntegersReadAsTheSystemReadsThem) {
    HWND dialog = platform::CreateDialogFromTemplate(Template(), nullptr, nullptr, 0);
    struct Case {
        const char16_t* text;
        BOOL isSigned;
        UINT value;
        BOOL translated;
    };
    // An unsigned read refuses a minus sign, and a signed one accepts -2147483648 to 2147483647.
    // The last row guards against wrapping: cut to 32 bits, -4294967295 would come out as 1. A
    // refused text gives the value 0, so only `translated` tells it from a real zero.
    const Case cases[] = {
        {u"42", FALSE, 42, TRUE},    {u"  7", FALSE, 7, TRUE},
        {u"-5", TRUE, static_cast<UINT>(-5), TRUE},
        {u"-5", FALSE, 0, FALSE},    {u"4x", FALSE, 0, FALSE},
        {u"", FALSE, 0, FALSE},      {u"99999999999", FALSE, 0, FALSE},
        // A signed number holds no more than an int.
        {u"3000000000", FALSE, 3000000000U, TRUE},
        {u"3000000000", TRUE, 0, FALSE},
        {u"2147483647", TRUE, 2147483647U, TRUE},
        {u"2147483648", TRUE, 0, FALSE},
        {u"-2147483648", TRUE, 0x80000000U, TRUE},
        {u"-2147483649", TRUE, 0, FALSE},
        {u"-4294967295", TRUE, 0, FALSE},
    };
    for (const Case& c : cases) {
        SetDlgItemTextW(dialog, 11, c.text);
        // Starts as neither TRUE nor FALSE, so the check also fails if the call leaves it
        // untouched.
        BOOL translated = -1;
        EXPECT_EQ(GetDlgItemInt(dialog, 11, &translated, c.isSigned), c.value)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(translated, c.translated);
    }
    // The value is passed as UINT, and the last argument makes it signed again. Read as unsigned
    // it would be written as 4294967284.
    SetDlgItemInt(dialog, 12, static_cast<UINT>(-12), TRUE);
    char16_t text[16] = {};
    GetDlgItemTextW(dialog, 12, text, 16);
    EXPECT_EQ(std::u16string(text), u"-12");
    DestroyWindow(dialog);
}

} // namespace

// Works for dialogs made from TemplateText, whose three control ids it names. The places come back
// in this order, which lets two dialogs be compared index by index.
std::vector<RECT> ChildPlaces(HWND dialog) {
    return platform::testing::ItemPlaces(dialog, {11, 12, 13});
}

// A right-to-left dialog, whether its template says so or the program sets the
// style once the controls exist, shows each control at the mirror of its
// left-to-right place; a click there finds it, and a resize keeps the controls
// at their distance from the right edge.
TEST_F(DialogTest, ARightToLeftDialogMirrorsItsControls) {
    // Puts a statement line of its own in front of the STYLE line, so the mirrored dialog differs
    // from the plain one in nothing but this extended style.
    const std::string mirroredText = std::string(TemplateText).insert(
        std::string(TemplateText).find("STYLE"), "EXSTYLE WS_EX_LAYOUTRTL\n");
    HWND leftToRight = platform::CreateDialogFromTemplate(Template(), nullptr, nullptr, 0);
    HWND fromTemplate = platform::CreateDialogFromTemplate(Template(mirroredText.c_str()), nullptr, nullptr, 0);
    HWND setLater = platform::CreateDialogFromTemplate(Template(), nullptr, nullptr, 0);
    // Adds the bit to the styles already there. The controls exist by now, so setting it has to
    // move them.
    SetWindowLongPtrW(setLater, GWL_EXSTYLE, GetWindowLongPtrW(setLater, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);

    RECT client{};
    GetClientRect(leftToRight, &client);
    const std::vector<RECT> plain = ChildPlaces(leftToRight);
    for (HWND mirrored : {fromTemplate, setLater}) {
        const std::vector<RECT> places = ChildPlaces(mirrored);
        ASSERT_EQ(places.size(), plain.size());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            SCOPED_TRACE(i);
            // Left and right change roles. In a client area 200 wide, a control from 8 to 88 is
            // expected from 112 to 192, with the same top and bottom.
            EXPECT_EQ(places[i], (RECT{client.right - plain[i].right, plain[i].top, client.right - plain[i].left,
                                       plain[i].bottom}));
        }
        // The mirrored control ends at client.right - plain[0].left, and the right edge of a RECT
        // lies outside it. One pixel less is the last column that still belongs to the control.
        EXPECT_EQ(ChildWindowFromPoint(mirrored, POINT{client.right - plain[0].left - 1, plain[0].top}),
                  GetDlgItem(mirrored, 11));
        // No control covers the old left-to-right place any more, so the dialog itself is found
        // there.
        EXPECT_EQ(ChildWindowFromPoint(mirrored, POINT{plain[0].left, plain[0].top}), mirrored);
    }

    // Only the width changes, by 30, so the control must move 30 to the right to keep its distance
    // from the right edge.
    SetWindowPos(setLater, nullptr, 0, 0, client.right + 30, client.bottom, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(ChildPlaces(setLater)[0],
              (RECT{client.right + 30 - plain[0].right, plain[0].top, client.right + 30 - plain[0].left,
                    plain[0].bottom}));
    for (HWND dialog : {leftToRight, fromTemplate, setLater})
        DestroyWindow(dialog);
}

// Controls made inside a right-to-left dialog are laid out right to left too.
TEST_F(DialogTest, ControlsInheritTheRightToLeftLayoutUnlessTheDialogRefusesIt) {
    struct Case {
        const char* exStyle;
        bool inherited;
    };
    // WS_EX_NOINHERITLAYOUT keeps the dialog itself mirrored but stops the layout from passing to
    // its controls. WS_EX_RTLREADING concerns the reading order of text, not the layout, so it
    // must not mirror anything.
    const Case cases[] = {
        {"", false},
        {"EXSTYLE WS_EX_LAYOUTRTL\n", true},
        {"EXSTYLE WS_EX_LAYOUTRTL|WS_EX_NOINHERITLAYOUT\n", false},
        {"EXSTYLE WS_EX_RTLREADING\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exStyle);
        std::string text = TemplateText;
        text.insert(text.find("STYLE"), c.exStyle);
        HWND dialog = platform::CreateDialogFromTemplate(Template(text.c_str()), nullptr, nullptr, 0);
        ASSERT_NE(dialog, nullptr);
        const LONG_PTR controlStyles = GetWindowLongPtrW(GetDlgItem(dialog, 11), GWL_EXSTYLE);
        EXPECT_EQ((controlStyles & WS_EX_LAYOUTRTL) != 0, c.inherited);
        // Of the dialog's extended styles only the layout bit may pass down. The other two have to
        // stay with the dialog.
        EXPECT_EQ(controlStyles & (WS_EX_RTLREADING | WS_EX_NOINHERITLAYOUT), 0);
        DestroyWindow(dialog);
    }
}
