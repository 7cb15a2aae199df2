/*
 * Checks which cursor ends up current after SetCursorForMouse, using a recording parent window and
 * a child whose class shows the hand. Each test puts a known cursor in place or starts from none,
 * makes the call and compares GetCursor with the handle LoadCursorW gives for the expected id,
 * which works because equal ids share one handle. The last test reads the class values back
 * through GetClassLongPtrW.
 */
#include "platform/ui/core/cursors.h"

#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using platform::testing::CreateRecordingWindow;
using platform::testing::DrainThreadQueue;
using platform::testing::MessageLog;

constexpr char16_t kHandClass[] = u"TestHandCursorWindow";

// Windows whose class shows the hand, leaving everything to the default.
void RegisterHandClass() {
    // The class is registered once for the process, as a second registration under the same name
    // would fail and each test's fixture comes through here.
    static const ATOM atom = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        description.style = CS_DBLCLKS;
        description.lpfnWndProc = DefWindowProcW;
        description.hCursor = LoadCursorW(nullptr, IDC_HAND);
        description.lpszClassName = kHandClass;
        return RegisterClassExW(&description);
    }();
    ASSERT_NE(atom, 0);
}

class CursorTest : public ::testing::Test {
protected:
    CursorTest() {
        RegisterHandClass();
        parent = CreateRecordingWindow(parentLog, nullptr, WS_VISIBLE);
        child = CreateWindowExW(0, kHandClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, parent, nullptr,
                                nullptr, nullptr);
        // Clears whatever cursor creating the windows may have set on this thread.
        SetCursor(nullptr);
    }
    // The capture goes first, since a window left holding it would make SetCursorForMouse do
    // nothing in the next test. Destroying the parent takes the child with it.
    ~CursorTest() override {
        ReleaseCapture();
        DestroyWindow(parent);
        DrainThreadQueue();
        SetCursor(nullptr);
    }

    static HCURSOR System(LPCWSTR name) { return LoadCursorW(nullptr, name); }

    MessageLog parentLog;
    HWND parent = nullptr;
    HWND child = nullptr;
};

TEST_F(CursorTest, TheDefaultShowsTheClassCursorInTheClientAreaAndTheArrowElsewhere) {
    const struct {
        bool overChild;
        WORD hitTest;
        LPCWSTR expected;
    } cases[] = {
        {true, HTCLIENT, IDC_HAND},
        {true, HTERROR, IDC_ARROW},
        {true, HTNOWHERE, IDC_ARROW},
        // A class that names no cursor shows the arrow, not what was there before.
        {false, HTCLIENT, IDC_ARROW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hitTest);
        // No case expects the wait cursor, so a match shows that the call replaced it.
        SetCursor(System(IDC_WAIT));
        platform::SetCursorForMouse(c.overChild ? child : parent, c.hitTest, WM_MOUSEMOVE);
        EXPECT_EQ(GetCursor(), System(c.expected));
    }
}

TEST_F(CursorTest, TheParentIsAskedFirstAndMayKeepTheCursorItChose) {
    bool parentDecides = false;
    // With parentDecides false the handler declines and the child's class cursor wins; once it is
    // true, the TRUE answer stops the child from setting its own.
    parentLog.handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_SETCURSOR || !parentDecides)
            return std::nullopt;
        SetCursor(System(IDC_SIZEALL));
        return TRUE;
    };
    parentLog.Clear();
    platform::SetCursorForMouse(child, HTCLIENT, WM_LBUTTONDOWN);
    EXPECT_EQ(GetCursor(), System(IDC_HAND));
    // The parent heard of the child's point: the child, the hit test, the mouse message.
    const auto messages = parentLog.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, static_cast<UINT>(WM_SETCURSOR));
    EXPECT_EQ(reinterpret_cast<HWND>(messages[0].wParam), child);
    EXPECT_EQ(LOWORD(messages[0].lParam), HTCLIENT);
    EXPECT_EQ(HIWORD(messages[0].lParam), WM_LBUTTONDOWN);

    parentDecides = true;
    platform::SetCursorForMouse(child, HTCLIENT, WM_MOUSEMOVE);
    EXPECT_EQ(GetCursor(), System(IDC_SIZEALL));
}

TEST_F(CursorTest, AWindowHoldingTheCaptureKeepsTheCursor) {
    SetCapture(parent);
    // This is neither the child's class cursor nor the arrow, so a change made by the call would
    // show.
    SetCursor(System(IDC_NO));
    parentLog.Clear();
    platform::SetCursorForMouse(child, HTCLIENT, WM_MOUSEMOVE);
    EXPECT_EQ(GetCursor(), System(IDC_NO));
    EXPECT_TRUE(parentLog.Messages().empty());
}

TEST_F(CursorTest, AWindowReadsWhatItsClassWasRegisteredWith) {
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrW(child, GCLP_HCURSOR)), System(IDC_HAND));
    EXPECT_EQ(GetClassLongPtrW(child, GCL_STYLE), static_cast<ULONG_PTR>(CS_DBLCLKS));
    EXPECT_EQ(GetClassLongPtrW(child, GCLP_HICON), 0u);
    HWND gone = child;
    // The handle of a destroyed window must read 0, not the class value it gave before.
    DestroyWindow(child);
    EXPECT_EQ(GetClassLongPtrW(gone, GCLP_HCURSOR), 0u);
}

} // namespace
