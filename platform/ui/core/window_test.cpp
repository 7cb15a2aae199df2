/*
 * Checks the window layer against Win32 rules: class registration, creation and destruction,
 * window data, text, lookup and the default handling of messages. Plain classes serve where only
 * results matter; recording windows write their messages to a MessageLog, whose handler can answer
 * a message itself or return nullopt to leave it to the usual handling. Window procedures are bare
 * function pointers, so what a test wants to tell them goes through variables at file level.
 * Registered classes outlive their windows and several tests leave theirs behind, so each test
 * uses class names of its own.
 */
#include "platform/ui/core/window.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/win32/last_error.h"
#include "platform/win32/threads.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using platform::testing::CreateRecordingWindow;
using platform::testing::MessageLog;

// Adds nothing of its own, so what the tests see is the default handling. The subclass test also
// compares against its address.
LRESULT PlainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// Answers 0 when the class is refused and makes no call after RegisterClassExW, so a test can read
// the last error straight afterwards. The instance stays null, which is why the tests unregister
// with nullptr.
ATOM RegisterPlainClass(LPCWSTR name, int extraBytes = 0, WNDPROC procedure = PlainProcedure) {
    WNDCLASSEXW description{};
    description.cbSize = sizeof(description);
    description.lpfnWndProc = procedure;
    description.cbWndExtra = extraBytes;
    description.lpszClassName = name;
    return RegisterClassExW(&description);
}

// `parent` becomes the parent with WS_CHILD and the owner without it; HWND_MESSAGE makes a
// message-only window.
HWND CreatePlain(LPCWSTR className, LPCWSTR title = u"", HWND parent = nullptr, DWORD style = 0) {
    return CreateWindowExW(0, className, title, style, 0, 0, 10, 10, parent, nullptr, nullptr,
                           nullptr);
}

TEST(WindowClassTest, NamesAreUniqueRegardlessOfCaseAndBusyClassesStay) {
    ASSERT_NE(RegisterPlainClass(u"CaseClass"), 0);
    // Cleared first, so that the error read below must come from the refused registration and not
    // from an earlier call.
    SetLastError(0);
    EXPECT_EQ(RegisterPlainClass(u"CASECLASS"), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    HWND window = CreatePlain(u"caseclass");
    ASSERT_NE(window, nullptr);
    // One living window is enough to keep the class. The same call succeeds below once the window
    // is destroyed, and only then does creation by that name fail.
    EXPECT_FALSE(UnregisterClassW(u"CaseClass", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);

    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(UnregisterClassW(u"CaseClass", nullptr));
    EXPECT_EQ(CreatePlain(u"CaseClass"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST(WindowClassTest, RefusesIncompleteDescriptions) {
    WNDCLASSEXW valid{};
    valid.cbSize = sizeof(valid);
    valid.lpfnWndProc = PlainProcedure;
    valid.lpszClassName = u"IncompleteClass";

    // Each case is a copy of `valid` with a single field spoiled, so a refusal points to that
    // field. None of them registers, so they can share a name and nothing needs unregistering.
    std::vector<std::pair<const char*, WNDCLASSEXW>> cases;
    auto wrongSize = valid;
    wrongSize.cbSize = 4;
    cases.emplace_back("wrong size", wrongSize);
    auto noProcedure = valid;
    noProcedure.lpfnWndProc = nullptr;
    cases.emplace_back("no procedure", noProcedure);
    auto noName = valid;
    noName.lpszClassName = nullptr;
    cases.emplace_back("no name", noName);
    auto emptyName = valid;
    emptyName.lpszClassName = u"";
    cases.emplace_back("empty name", emptyName);
    auto negativeExtra = valid;
    negativeExtra.cbWndExtra = -8;
    cases.emplace_back("negative extra bytes", negativeExtra);

    for (const auto& [name, description] : cases) {
        SetLastError(0);
        EXPECT_EQ(RegisterClassExW(&description), 0) << name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << name;
    }
}

TEST(WindowClassTest, AClassCanBeNamedByItsAtom) {
    const ATOM atom = RegisterPlainClass(u"AtomClass");
    ASSERT_NE(atom, 0);
    // MAKEINTATOM packs the atom into the pointer parameter that otherwise carries the name, so
    // one argument takes either. The search below uses the name in another case and must reach the
    // same class.
    HWND window = CreatePlain(MAKEINTATOM(atom), u"by atom");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowW(u"atomclass", u"by atom"), window);
    DestroyWindow(window);
    EXPECT_TRUE(UnregisterClassW(MAKEINTATOM(atom), nullptr));
}

TEST(WindowClassTest, ClassNameKeepsItsRegisteredCaseAndIsCutToTheBuffer) {
    ASSERT_NE(RegisterPlainClass(u"NamedClass"), 0);
    HWND window = CreatePlain(u"NAMEDCLASS");
    ASSERT_NE(window, nullptr);
    struct Case {
        int bufferLength;
        int copied;
        std::u16string text;
    };
    // The count leaves out the terminator, but the terminator needs its place: 11 is the smallest
    // buffer for the ten letters, 6 holds "Named" and its terminator, and 1 holds the terminator
    // alone.
    const Case cases[] = {{64, 10, u"NamedClass"}, {11, 10, u"NamedClass"}, {6, 5, u"Named"}, {1, 0, u""}};
    for (const Case& entry : cases) {
        char16_t buffer[64];
        // Filled with a visible character, so the string compared below ends early only where the
        // call itself wrote a terminator.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(GetClassNameW(window, buffer, entry.bufferLength), entry.copied) << entry.bufferLength;
        EXPECT_EQ(std::u16string(buffer), entry.text) << entry.bufferLength;
    }
    char16_t buffer[8];
    SetLastError(0);
    // A length of 0 has no place even for the terminator and is an error, while a length of 1
    // above is a valid call that also answers 0. Only the last error tells the two apart.
    EXPECT_EQ(GetClassNameW(window, buffer, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetClassNameW(window, nullptr, 8), 0);
    DestroyWindow(window);
    SetLastError(0);
    EXPECT_EQ(GetClassNameW(window, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_TRUE(UnregisterClassW(u"NamedClass", nullptr));
}

TEST(WindowLifecycleTest, CreationSendsNcCreateThenCreateWithTheCreationData) {
    MessageLog log;
    std::vector<CREATESTRUCTW> seen;
    // The structure is copied while the message runs, because lParam points to data that belongs
    // to the creation call. Returning nullopt lets creation go on as usual.
    log.handler = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_NCCREATE || message == WM_CREATE)
            seen.push_back(*reinterpret_cast<CREATESTRUCTW*>(lParam));
        return std::nullopt;
    };
    platform::testing::RegisterRecordingWindowClass();
    HWND window = CreateWindowExW(0, platform::testing::RecordingWindowClass, u"Title", WS_POPUP, 1,
                                  2, 30, 40, nullptr, nullptr, nullptr, &log);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(log.Numbers(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    ASSERT_EQ(seen.size(), 2u);
    // Index 1 is the copy taken at WM_CREATE, the second message. The creation parameter is the
    // log's address, passed through unchanged.
    EXPECT_EQ(seen[1].lpCreateParams, &log);
    EXPECT_EQ(seen[1].x, 1);
    EXPECT_EQ(seen[1].cy, 40);
    EXPECT_EQ(static_cast<DWORD>(seen[1].style), WS_POPUP);
    EXPECT_EQ(std::u16string(seen[1].lpszName), u"Title");

    // DefWindowProcW took the title from WM_NCCREATE.
    char16_t text[16];
    EXPECT_EQ(GetWindowTextW(window, text, 16), 5);
    EXPECT_EQ(std::u16string(text), u"Title");
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
    DestroyWindow(window);
}

// The largest size the next window of the limited class answers to WM_GETMINMAXINFO;
// zero leaves the default.
POINT limitedLargest{};

// The limit is written into the sender's structure, and the message still goes on to
// DefWindowProcW, so the answer must survive the default handling too.
LRESULT LimitedProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETMINMAXINFO && limitedLargest.x != 0)
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMaxTrackSize = limitedLargest;
    return DefWindowProcW(window, message, wParam, lParam);
}

SIZE SizeOf(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// As in Win32, an overlapped window or one with a sizing frame is no larger than its
// maximum tracking size, when created and when sized; other popups and children are not
// limited (the presenter bounds their pictures).
TEST(WindowLifecycleTest, TopLevelWindowsStopAtTheMaximumTrackingSize) {
    ASSERT_NE(RegisterPlainClass(u"LimitedClass", 0, LimitedProcedure), 0);
    const SIZE largest = platform::MaximumTrackSize();
    // Asks for 30000 on both sides. The plain popup and the child keep that size, which shows that
    // the cut on the other windows comes from their style and not from creation in general.
    const auto create = [](DWORD style, HWND parent = nullptr) {
        return CreateWindowExW(0, u"LimitedClass", u"", style, 0, 0, 30000, 30000, parent, nullptr,
                               nullptr, nullptr);
    };
    HWND overlapped = create(WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(SizeOf(overlapped).cx, largest.cx);
    EXPECT_EQ(SizeOf(overlapped).cy, largest.cy);
    HWND framedPopup = create(WS_POPUP | WS_THICKFRAME);
    EXPECT_EQ(SizeOf(framedPopup).cx, largest.cx);
    HWND popup = create(WS_POPUP);
    EXPECT_EQ(SizeOf(popup).cx, 30000);
    HWND child = create(WS_CHILD, popup);
    EXPECT_EQ(SizeOf(child).cy, 30000);

    // Each side is limited by itself: 40000 is cut to the largest width while the height of 200
    // stays as asked.
    EXPECT_TRUE(SetWindowPos(overlapped, nullptr, 0, 0, 40000, 200, SWP_NOZORDER));
    EXPECT_EQ(SizeOf(overlapped).cx, largest.cx);
    EXPECT_EQ(SizeOf(overlapped).cy, 200);
    EXPECT_TRUE(MoveWindow(overlapped, 0, 0, 300, 200, FALSE));
    EXPECT_EQ(SizeOf(overlapped).cx, 300);

    // The window's own answer holds, at creation and after.
    limitedLargest = POINT{640, 480};
    // The limit is set before this line because the window is asked for it during its creation.
    HWND small = create(WS_OVERLAPPED);
    EXPECT_EQ(SizeOf(small).cx, 640);
    EXPECT_EQ(SizeOf(small).cy, 480);
    // Only the width of 1000 is over the window's own limit of 640; the height of 100 is under
    // 480.
    EXPECT_TRUE(SetWindowPos(small, nullptr, 0, 0, 1000, 100, SWP_NOZORDER | SWP_NOMOVE));
    EXPECT_EQ(SizeOf(small).cx, 640);
    // The variable outlives the test, so it goes back to zero, where the procedure leaves the
    // default alone.
    limitedLargest = POINT{};
    // The child comes before the popup that is its parent; destroying the popup first would take
    // the child with it and leave a dead handle to destroy.
    for (HWND window : {child, popup, framedPopup, overlapped, small})
        DestroyWindow(window);
}

// A window placed at the end of the coordinates ends there, made or moved: its far
// edge never wraps round to below its near one, whatever the size asked.
TEST(WindowLifecycleTest, AWindowAtTheEndOfTheCoordinatesEndsThere) {
    constexpr int last = std::numeric_limits<int>::max();
    // `right` is x + width, stopped at the largest int. Starting at last - 10, a width of 100
    // would end 90 too far and stops at `last`; -5 + last needs no cut; min + 1 + last is exactly
    // 0. A negative width counts as 0, so the last window is empty.
    const struct {
        int x;
        int width;
        LONG right;
    } cases[] = {{last - 10, 100, last}, {last, last, last}, {-5, last, last - 5},
                 {std::numeric_limits<int>::min() + 1, last, 0}, {0, -7, 0}};
    RegisterPlainClass(u"EdgeClass");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        // The same numbers serve for both axes, so `right` is the expected bottom as well.
        HWND made = CreateWindowExW(0, u"EdgeClass", u"", WS_POPUP, c.x, c.x, c.width, c.width, nullptr,
                                    nullptr, nullptr, nullptr);
        ASSERT_NE(made, nullptr);
        RECT rect{};
        GetWindowRect(made, &rect);
        EXPECT_EQ(rect.right, c.right);
        EXPECT_EQ(rect.bottom, c.right);
        HWND moved = CreateWindowExW(0, u"EdgeClass", u"", WS_POPUP, 0, 0, c.width, c.width, nullptr,
                                     nullptr, nullptr, nullptr);
        // SWP_NOSIZE makes the layer work out the far edge from the size it already holds. The
        // second call passes position and size together, so its result does not depend on what the
        // first move left.
        EXPECT_TRUE(SetWindowPos(moved, nullptr, c.x, c.x, 0, 0, SWP_NOZORDER | SWP_NOSIZE));
        GetWindowRect(moved, &rect);
        EXPECT_EQ(rect.right, c.right);
        EXPECT_TRUE(SetWindowPos(moved, nullptr, c.x, c.x, c.width, c.width, SWP_NOZORDER));
        GetWindowRect(moved, &rect);
        EXPECT_EQ(rect.right, c.right);
        EXPECT_EQ(rect.bottom, c.right);
        DestroyWindow(made);
        DestroyWindow(moved);
    }
}

// The window goes while CreateWindowExW is still waiting for this answer, and the procedure then
// passes the message on with the handle of a window that no longer exists.
LRESULT SelfDestroyingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETMINMAXINFO)
        DestroyWindow(window);
    return DefWindowProcW(window, message, wParam, lParam);
}

// A window that destroys itself while asked for its limits at creation is not made, and
// its creation reads nothing of it afterwards.
TEST(WindowLifecycleTest, AWindowDestroyedWhileAskedForItsLimitsIsNotMade) {
    ASSERT_NE(RegisterPlainClass(u"SelfDestroyingClass", 0, SelfDestroyingProcedure), 0);
    // A side of 100 is within the default limit and one of 30000 is beyond it, so creation is
    // tried both where the size would stand and where it would be cut.
    for (const int side : {100, 30000}) {
        SCOPED_TRACE(side);
        EXPECT_EQ(CreateWindowExW(0, u"SelfDestroyingClass", u"", WS_OVERLAPPEDWINDOW, 0, 0, side, side,
                                  nullptr, nullptr, nullptr, nullptr),
                  nullptr);
    }
}

TEST(WindowLifecycleTest, RefusedCreationLeavesNoWindow) {
    struct Case {
        const char* name;
        UINT refusing;
        LRESULT answer;
        std::vector<UINT> expected;
    };
    // A window refused at WM_NCCREATE never reached WM_CREATE, so it gets WM_NCDESTROY alone. One
    // refused at WM_CREATE is taken down with both destroy messages.
    const std::vector<Case> cases = {
        {"WM_NCCREATE answers FALSE", WM_NCCREATE, FALSE, {WM_NCCREATE, WM_NCDESTROY}},
        {"WM_CREATE answers -1", WM_CREATE, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
    };
    for (const auto& c : cases) {
        MessageLog log;
        HWND created = nullptr;
        log.handler = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            // Creation answers nullptr here, so the messages are the only place to learn the
            // handle that IsWindow is asked about afterwards.
            created = window;
            if (message == c.refusing)
                return c.answer;
            return std::nullopt;
        };
        EXPECT_EQ(CreateRecordingWindow(log), nullptr) << c.name;
        EXPECT_EQ(log.Numbers(), c.expected) << c.name;
        EXPECT_FALSE(IsWindow(created)) << c.name;
    }
}

TEST(WindowLifecycleTest, DestroyReachesChildrenAfterTheParentsDestroyAndBeforeItsNcDestroy) {
    MessageLog log;
    HWND parent = CreateRecordingWindow(log);
    HWND first = CreateRecordingWindow(log, parent, WS_CHILD);
    HWND grandchild = CreateRecordingWindow(log, first, WS_CHILD);
    HWND second = CreateRecordingWindow(log, parent, WS_CHILD);
    ASSERT_NE(second, nullptr);
    log.Clear();

    ASSERT_TRUE(DestroyWindow(parent));

    std::vector<std::pair<HWND, UINT>> order;
    for (const auto& message : log.Messages())
        order.emplace_back(message.window, message.message);
    // Depth first: a window gets WM_DESTROY, then its children go completely, one after the other
    // in the order they were made, and its own WM_NCDESTROY comes last. All four windows write to
    // one log, which is what makes their order comparable.
    const std::vector<std::pair<HWND, UINT>> expected = {
        {parent, WM_DESTROY},       {first, WM_DESTROY},    {grandchild, WM_DESTROY},
        {grandchild, WM_NCDESTROY}, {first, WM_NCDESTROY},  {second, WM_DESTROY},
        {second, WM_NCDESTROY},     {parent, WM_NCDESTROY},
    };
    EXPECT_EQ(order, expected);
    for (HWND window : {parent, first, grandchild, second})
        EXPECT_FALSE(IsWindow(window));
}

TEST(WindowLifecycleTest, DestroyingTwiceFromWmDestroySendsEverythingOnce) {
    MessageLog log;
    log.handler = [](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_DESTROY) {
            // The inner call reports success but starts no second round of messages. Once the
            // outer call is done the handle is dead, and a further call fails.
            EXPECT_TRUE(DestroyWindow(window));
        }
        return std::nullopt;
    };
    HWND window = CreateRecordingWindow(log);
    log.Clear();
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_EQ(log.Numbers(), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(WindowLifecycleTest, OnlyTheOwnerThreadMayDestroy) {
    MessageLog log;
    HWND window = CreateRecordingWindow(log);
    // Starts as TRUE, so the check below fails unless the other thread really stored a refusal.
    BOOL destroyed = TRUE;
    DWORD error = 0;
    std::thread other([&] {
        destroyed = DestroyWindow(window);
        // Read on the thread that made the call, since the last error is kept per thread.
        error = GetLastError();
    });
    other.join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(window));
    DestroyWindow(window);
}

TEST(WindowLifecycleTest, HandlesAreNeverGivenOutTwice) {
    RegisterPlainClass(u"ReuseClass");
    std::vector<HWND> seen;
    for (int round = 0; round < 50; ++round) {
        HWND window = CreatePlain(u"ReuseClass");
        ASSERT_NE(window, nullptr);
        // Each earlier window is already destroyed here, so its handle would be free for reuse if
        // the layer gave handles out again. The new one is compared with all of them, not just the
        // latest.
        for (HWND earlier : seen)
            ASSERT_NE(window, earlier);
        seen.push_back(window);
        DestroyWindow(window);
    }
    EXPECT_FALSE(IsWindow(seen.front()));
}

TEST(WindowLifecycleTest, WindowsOfAnEndedThreadAreGone) {
    RegisterPlainClass(u"ThreadEndClass");
    HWND window = nullptr;
    // The worker neither destroys its window nor pumps messages: the end of the thread alone has
    // to remove the window.
    std::thread worker([&] { window = CreatePlain(u"ThreadEndClass"); });
    worker.join();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
    // The class is not tied to the thread that made the window. It can be unregistered because the
    // window no longer holds it.
    EXPECT_TRUE(UnregisterClassW(u"ThreadEndClass", nullptr));
}

// A child this thread made inside another thread's window goes when that thread ends,
// as its parent does: at once it is no longer shown or reached by the mouse, and this
// thread destroys it, with its messages, when it next takes its own.
TEST(WindowLifecycleTest, AChildInTheWindowOfAnEndedThreadGoesWithItsParent) {
    HWND top = nullptr;
    std::atomic<bool> made{false};
    std::atomic<bool> end{false};
    std::thread other([&] {
        MessageLog theirs;
        top = CreateRecordingWindow(theirs, nullptr, WS_OVERLAPPED | WS_VISIBLE);
        MoveWindow(top, 100, 100, 200, 200, FALSE);
        // Set only after the window is made and moved: the atomic store makes `top` visible to the
        // thread that waits for the flag.
        made = true;
        while (!end)
            std::this_thread::yield();
    });
    while (!made)
        std::this_thread::yield();
    MessageLog log;
    HWND child = CreateRecordingWindow(log, top, WS_CHILD | WS_VISIBLE);
    ASSERT_NE(child, nullptr);
    // Relative to the parent at (100, 100), so on the screen the child starts at (110, 110).
    MoveWindow(child, 10, 10, 50, 50, FALSE);
    ASSERT_TRUE(IsWindowVisible(child));
    end = true;
    other.join();
    ASSERT_FALSE(IsWindow(top));

    // The presenter shows the visible top-level windows: a parentless child is one.
    EXPECT_FALSE(IsWindowVisible(child));
    EXPECT_EQ(GetParent(child), nullptr);
    // Without a parent, the child's place of (10, 10) would read as a screen position, so this is
    // the point where a child left behind would be hit.
    EXPECT_NE(WindowFromPoint(POINT{10, 10}), child);

    log.Clear();
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    EXPECT_FALSE(IsWindow(child));
    const std::vector<UINT> numbers = log.Numbers();
    // Only the presence of the two messages is checked, so others in the log do not matter.
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), WM_DESTROY), numbers.end());
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), WM_NCDESTROY), numbers.end());
    // What is sent to it now fails, on this thread as from another.
    SetLastError(0);
    EXPECT_EQ(SendMessageW(child, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // With a deadline: a window still there would wait for this thread, which waits in the join.
    std::thread sender([child] {
        DWORD_PTR answer = 0;
        EXPECT_EQ(SendMessageTimeoutW(child, WM_USER, 0, 0, SMTO_NORMAL, 2000, &answer), 0);
        // An answer of 0 could also mean that the deadline passed; this error shows that the call
        // failed because the window is gone.
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    });
    sender.join();
}

TEST(WindowLifecycleTest, ParentOwnerAndMessageOnlyWindows) {
    RegisterPlainClass(u"FamilyClass");
    HWND top = CreatePlain(u"FamilyClass", u"Top");
    HWND child = CreatePlain(u"FamilyClass", u"Child", top, WS_CHILD);
    HWND owned = CreatePlain(u"FamilyClass", u"Owned", top, WS_POPUP);
    HWND messageOnly = CreatePlain(u"FamilyClass", u"Hidden", HWND_MESSAGE);
    ASSERT_NE(messageOnly, nullptr);

    EXPECT_EQ(GetParent(child), top);
    // For a popup GetParent answers the owner, which is how the third argument was taken without
    // WS_CHILD.
    EXPECT_EQ(GetParent(owned), top);
    EXPECT_EQ(GetParent(messageOnly), nullptr);
    EXPECT_EQ(GetParent(top), nullptr);

    // Two different refusals: a child with no parent at all, and a child whose parent handle names
    // no window.
    EXPECT_EQ(CreatePlain(u"FamilyClass", u"Orphan", nullptr, WS_CHILD), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);
    EXPECT_EQ(CreatePlain(u"FamilyClass", u"Lost", reinterpret_cast<HWND>(0x7), WS_CHILD), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    // Destroying the owner takes the owned window with it.
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(owned));
    // The message-only window was made under HWND_MESSAGE, not under `top`, so it stays and is
    // destroyed separately.
    EXPECT_TRUE(IsWindow(messageOnly));
    DestroyWindow(messageOnly);
}

TEST(WindowDataTest, LongValuesAndExtraBytes) {
    RegisterPlainClass(u"DataClass", 2 * sizeof(LONG_PTR));
    HWND parent = CreatePlain(u"DataClass");
    // For a child window the menu parameter carries its identifier, so the 42 is read back through
    // GWLP_ID.
    HWND window = CreateWindowExW(0, u"DataClass", u"", WS_CHILD, 0, 0, 1, 1, parent,
                                  reinterpret_cast<HMENU>(42), nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_ID), 42);
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE), static_cast<LONG_PTR>(WS_CHILD));

    struct Case {
        int index;
        LONG_PTR value;
    };
    for (const Case& c : {Case{GWLP_USERDATA, -5}, Case{GWLP_ID, 9}, Case{0, 0x1234567},
                          Case{sizeof(LONG_PTR), -1}}) {
        // Read before the change, because setting a value must answer the one it replaces.
        const LONG_PTR before = GetWindowLongPtrW(window, c.index);
        EXPECT_EQ(SetWindowLongPtrW(window, c.index, c.value), before) << c.index;
        EXPECT_EQ(GetWindowLongPtrW(window, c.index), c.value) << c.index;
    }
    // The two extra slots do not overlap.
    EXPECT_EQ(GetWindowLongPtrW(window, 0), 0x1234567);

    // Extra bytes are addressed by byte offset and a whole LONG_PTR must fit. With 8-byte values
    // there are 16 bytes: a value at 9 would end at 17, one at 16 starts past the end, and -100 is
    // no known negative index.
    for (int badIndex :
         {1 + static_cast<int>(sizeof(LONG_PTR)), 2 * static_cast<int>(sizeof(LONG_PTR)), -100}) {
        // An answer of 0 could also be a genuine previous value, so only the last error, cleared
        // first, proves the refusal.
        SetLastError(0);
        EXPECT_EQ(SetWindowLongPtrW(window, badIndex, 1), 0) << badIndex;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX) << badIndex;
    }
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(reinterpret_cast<HWND>(0x10), GWLP_USERDATA), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    DestroyWindow(parent);
}

// The procedure that FixedLengthProcedure replaced and passes messages on to; the subclass test
// stores it before it sends the window anything.
WNDPROC previousProcedure = nullptr;

LRESULT FixedLengthProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETTEXTLENGTH)
        return 99;
    return CallWindowProcW(previousProcedure, window, message, wParam, lParam);
}

TEST(WindowDataTest, ASubclassProcedureSeesMessagesFirstAndPassesTheRestOn) {
    RegisterPlainClass(u"SubclassClass");
    HWND window = CreatePlain(u"SubclassClass", u"abc");
    previousProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FixedLengthProcedure)));
    EXPECT_EQ(previousProcedure, &PlainProcedure);
    // The false length comes from the subclass procedure, yet the copy below still has the 3
    // letters of "abc": WM_GETTEXT is passed on to the earlier procedure and does not depend on
    // the length claimed.
    EXPECT_EQ(GetWindowTextLengthW(window), 99);
    char16_t text[8];
    EXPECT_EQ(GetWindowTextW(window, text, 8), 3);
    DestroyWindow(window);
}

TEST(WindowTextTest, TextIsCutToTheBufferAndReadableFromOtherThreads) {
    RegisterPlainClass(u"TextClass");
    HWND window = CreatePlain(u"TextClass");
    ASSERT_TRUE(SetWindowTextW(window, u"Hello world"));

    struct Case {
        int buffer;
        int copied;
        std::u16string text;
    };
    for (const Case& c : {Case{64, 11, u"Hello world"}, Case{6, 5, u"Hello"}, Case{1, 0, u""}}) {
        // The string has 64 places in every case and only the length told to the call changes, so
        // a copy that ignored that length would show up as a wrong text.
        std::u16string buffer(64, u'#');
        EXPECT_EQ(GetWindowTextW(window, buffer.data(), c.buffer), c.copied) << c.buffer;
        EXPECT_EQ(std::u16string(buffer.c_str()), c.text) << c.buffer;
    }
    EXPECT_EQ(GetWindowTextW(window, nullptr, 10), 0);

    // Another thread's read is a message the owner answers while it pumps.
    std::u16string readElsewhere;
    // Tells the loop below when to stop. The text itself is a plain string, read only after the
    // join.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char16_t buffer[32];
        GetWindowTextW(window, buffer, 32);
        readElsewhere = buffer;
        done = true;
    });
    MSG message;
    while (!done) {
        // Waits 50 milliseconds at most, since the reader setting `done` is no input and would not
        // wake this thread.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        // The reader's request is answered in here. Without this call the reader would stay
        // blocked and `done` would never be set.
        PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
    }
    reader.join();
    EXPECT_EQ(readElsewhere, u"Hello world");

    // A null text empties the window's text and counts as success.
    ASSERT_TRUE(SetWindowTextW(window, nullptr));
    EXPECT_EQ(GetWindowTextLengthW(window), 0);
    DestroyWindow(window);
}

TEST(FindWindowTest, MatchesTopLevelWindowsByClassAndTitleIgnoringCase) {
    RegisterPlainClass(u"FindClassA");
    RegisterPlainClass(u"FindClassB");
    HWND a = CreatePlain(u"FindClassA", u"Main Window");
    HWND b = CreatePlain(u"FindClassB", u"Main Window");
    HWND child = CreatePlain(u"FindClassB", u"Child Only", a, WS_CHILD);
    HWND hidden = CreatePlain(u"FindClassA", u"Message Only", HWND_MESSAGE);
    ASSERT_NE(hidden, nullptr);

    struct Case {
        LPCWSTR className;
        LPCWSTR title;
        HWND expected;
    };
    // A null class or title matches anything, and when both are given both must match. The child
    // and the message-only window have titles of their own here, so finding nothing shows that the
    // search skips them.
    const std::vector<Case> cases = {
        {u"findclassa", nullptr, a},        {u"FINDCLASSB", u"main window", b},
        {nullptr, u"MAIN WINDOW", b}, // the newest of two
        {u"FindClassA", u"Other", nullptr}, {u"NoSuchClass", nullptr, nullptr},
        {nullptr, u"Child Only", nullptr},  {nullptr, u"Message Only", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindWindowW(c.className, c.title), c.expected)
            << (c.title != nullptr
                    ? std::string(c.title, c.title + std::char_traits<char16_t>::length(c.title))
                    : "");
    }
    (void)child;
    // Takes the child with it, so the child needs no call of its own.
    DestroyWindow(a);
    DestroyWindow(b);
    DestroyWindow(hidden);
    // The class is still registered; the search finds nothing because the last windows of it are
    // gone.
    EXPECT_EQ(FindWindowW(u"FindClassA", nullptr), nullptr);
}

TEST(DefWindowProcTest, CloseDestroysTheWindow) {
    MessageLog log;
    HWND window = CreateRecordingWindow(log);
    log.Clear();
    // Sent and not posted, so the whole destruction is over when the call returns and the log can
    // be read at once.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(log.Numbers(), (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(window));
}

TEST(DefWindowProcTest, AWindowKeepsItsBigAndSmallIconsApart) {
    MessageLog log;
    HWND window = CreateRecordingWindow(log);
    // Icon handles belong to the drawing layer; the window only keeps them.
    const auto big = reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x1000));
    const auto small = reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x2000));
    const auto icon = [&](WPARAM kind) {
        return reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, kind, 0));
    };
    EXPECT_EQ(icon(ICON_BIG), nullptr);
    // ICON_SMALL2 asks for the small icon and settles for the big one, so it is empty only while
    // neither is set.
    EXPECT_EQ(icon(ICON_SMALL2), nullptr);

    // Answers 0 because there was no big icon to replace.
    EXPECT_EQ(SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), 0);
    EXPECT_EQ(icon(ICON_BIG), big);
    EXPECT_EQ(icon(ICON_SMALL), nullptr);
    EXPECT_EQ(icon(ICON_SMALL2), big); // the title bar's fallback

    EXPECT_EQ(SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
    EXPECT_EQ(icon(ICON_SMALL), small);
    EXPECT_EQ(icon(ICON_SMALL2), small);
    // Setting answers the icon replaced.
    EXPECT_EQ(SendMessageW(window, WM_SETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
    EXPECT_EQ(icon(ICON_BIG), nullptr);
    DestroyWindow(window);
}

TEST(DefWindowProcTest, AnInputMethodCharacterReachesTheWindowAsACharacter) {
    MessageLog log;
    HWND window = CreateRecordingWindow(log);
    log.Clear();
    // No messages are pumped before the log is read, so the WM_CHAR must have been sent within
    // this call. It carries the same character value.
    SendMessageW(window, WM_IME_CHAR, 0x65E5, 1);
    EXPECT_EQ(log.Numbers(), (std::vector<UINT>{WM_IME_CHAR, WM_CHAR}));
    EXPECT_EQ(log.ParametersOf(WM_CHAR), (std::vector<WPARAM>{0x65E5}));
    DestroyWindow(window);
}

} // namespace
