/*
 * Runs the message queue calls against real threads and checks order, filtering, quit, timeouts,
 * waiting and failures. The test thread is usually the receiver: it creates recording windows,
 * whose MessageLog notes what their procedures get, while short-lived threads post or send to it.
 * A log's handler may answer a message or return nullopt to leave it unanswered. Tests with a
 * pending send first wait until it has arrived and only then touch the queue, so their outcome
 * does not depend on timing. Helper threads are joined before results they wrote to plain
 * variables are read.
 */
#include "platform/ui/core/message_queue.h"

#include "platform/ui/core/input_state.h"
#include "platform/ui/core/input_waiter.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/win32/events.h"
#include "platform/win32/handles.h"
#include "platform/win32/last_error.h"
#include "platform/win32/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using platform::testing::CreateRecordingWindow;
using platform::testing::DrainThreadQueue;
using platform::testing::MessageLog;

// A queue belongs to its thread and the tests run one after another on the same thread, so a
// message left by one test would turn up in the next. Draining on both sides keeps each test
// independent of its neighbours.
class MessageQueueTest : public ::testing::Test {
protected:
    void SetUp() override { DrainThreadQueue(); }
    void TearDown() override { DrainThreadQueue(); }
};

// Peeks and dispatches until the queue is empty; answers the numbers taken.
std::vector<UINT> PumpAll(HWND filter = nullptr, UINT first = 0, UINT last = 0) {
    // Holds only messages that PeekMessageW returned. Messages sent from other threads are handled
    // inside the peek and show up in a window's log, not here.
    std::vector<UINT> taken;
    MSG message;
    while (PeekMessageW(&message, filter, first, last, PM_REMOVE)) {
        taken.push_back(message.message);
        DispatchMessageW(&message);
    }
    return taken;
}

// Waits until a message sent from another thread is waiting for this one.
void WaitForIncomingSend() {
    // With no handles the count is 0, so waiting input answers WAIT_OBJECT_0 + 0. The wait reports
    // the send without handling it, so it is still pending when the test goes on. ASSERT_EQ also
    // requires this helper to return void.
    ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_SENDMESSAGE),
              WAIT_OBJECT_0);
}

// A thread that owns one recording window and runs a GetMessage loop until WM_QUIT.
class WindowThread {
public:
    // Returns only once the new thread has created its window. The thread stores its id before it
    // fulfils the promise, so both Window() and ThreadId() are valid from then on. The log is held
    // by reference and must outlive this object.
    explicit WindowThread(MessageLog& log) {
        std::promise<HWND> created;
        thread_ = std::thread([this, &log, &created] {
            threadId_ = GetCurrentThreadId();
            created.set_value(CreateRecordingWindow(log));
            MSG message;
            // Sends to the window are handled inside GetMessageW without the body running. The
            // loop ends on 0 for WM_QUIT and also on -1 for an error.
            while (GetMessageW(&message, nullptr, 0, 0) > 0)
                DispatchMessageW(&message);
        });
        window_ = created.get_future().get();
    }
    // The posted WM_QUIT makes GetMessageW answer 0, which ends the loop so that the join can
    // return. Declare the object after the logs and windows its handler uses, so that the thread
    // is gone before they are.
    ~WindowThread() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND Window() const { return window_; }
    DWORD ThreadId() const { return threadId_; }

private:
    // Assigned in the constructor's body, when the members below are already initialised, so the
    // thread cannot write threadId_ before its initialiser has run.
    std::thread thread_;
    std::atomic<DWORD> threadId_{0};
    HWND window_ = nullptr;
};

TEST_F(MessageQueueTest, PostsFromAWorkerArriveInOrderAndQuitEndsTheLoop) {
    MessageLog log;
    constexpr WPARAM Count = 200;
    log.handler = [](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        // The last post, with wParam 199, asks for the quit from inside DispatchMessageW. That is
        // on the thread running the loop, whose queue must get the request.
        if (message == WM_USER && wParam == Count - 1)
            PostQuitMessage(7);
        return std::nullopt;
    };
    HWND window = CreateRecordingWindow(log);
    std::thread worker([window] {
        for (WPARAM i = 0; i < Count; ++i)
            ASSERT_TRUE(PostMessageW(window, WM_USER, i, 0));
    });

    MSG message;
    BOOL got = 0;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0)
        DispatchMessageW(&message);
    worker.join();

    // 0 tells WM_QUIT from the -1 of an error, which would end the loop too; the exit code 7
    // arrives in wParam.
    EXPECT_EQ(got, 0);
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 7u);
    std::vector<WPARAM> expected;
    for (WPARAM i = 0; i < Count; ++i)
        expected.push_back(i);
    EXPECT_EQ(log.ParametersOf(WM_USER), expected);
    DestroyWindow(window);
}

TEST_F(MessageQueueTest, SendToAnotherThreadRunsThereAndReturnsTheResult) {
    MessageLog log;
    log.handler = [](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER)
            return static_cast<LRESULT>(wParam * 10);
        return std::nullopt;
    };
    WindowThread owner(log);
    // The handler on the other thread computes 4 * 10, and the 40 travels back as the result of
    // this call.
    EXPECT_EQ(SendMessageW(owner.Window(), WM_USER, 4, 0), 40);
    EXPECT_EQ(SendMessageW(owner.Window(), WM_USER, 5, 0), 50);
    // The log keeps the thread each message was handled on, which shows that the procedure ran on
    // the window's owner and not on the sender.
    for (const auto& received : log.Messages()) {
        if (received.message == WM_USER) {
            EXPECT_EQ(received.threadId, owner.ThreadId());
        }
    }
}

TEST_F(MessageQueueTest, NestedSendsBetweenTwoThreadsDoNotDeadlock) {
    constexpr UINT First = WM_USER + 1;
    constexpr UINT Second = WM_USER + 2;
    constexpr UINT Third = WM_USER + 3;
    MessageLog here;
    MessageLog there;
    HWND hereWindow = CreateRecordingWindow(here);
    // Filled in only after the other thread has made its window, and before First is sent. The
    // handler that reads it runs only for Second, which First sets off.
    std::atomic<HWND> thereWindow{nullptr};
    there.handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == First)
            return SendMessageW(hereWindow, Second, 0, 0) + 100;
        if (message == Third)
            return 1;
        return std::nullopt;
    };
    here.handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == Second)
            return SendMessageW(thereWindow.load(), Third, 0, 0) + 10;
        return std::nullopt;
    };
    WindowThread other(there);
    thereWindow = other.Window();

    // Each thread handles the other's message while it waits for its own answer. First makes the
    // other thread send Second back here, whose handler sends Third there: 1 + 10 + 100 = 111. If
    // a waiting sender did not handle incoming sends, this would hang.
    EXPECT_EQ(SendMessageW(other.Window(), First, 0, 0), 111);
    DestroyWindow(hereWindow);
}

TEST_F(MessageQueueTest, SendToTheOwnThreadIsADirectReentrantCall) {
    MessageLog log;
    log.handler = [](HWND window, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_USER)
            return std::nullopt;
        if (wParam == 0)
            return 1;
        return SendMessageW(window, WM_USER, wParam - 1, 0) + 1;
    };
    HWND window = CreateRecordingWindow(log);
    // wParam counts down 4, 3, 2, 1, 0. The innermost call answers 1 and each of the four around
    // it adds 1, which gives 5.
    EXPECT_EQ(SendMessageW(window, WM_USER, 4, 0), 5);
    // Nothing is left to take, so the nested calls did not go through the queue.
    EXPECT_EQ(PumpAll(), std::vector<UINT>{});
    DestroyWindow(window);
}

TEST_F(MessageQueueTest, SentMessagesAreHandledBeforePostedOnes) {
    MessageLog log;
    HWND window = CreateRecordingWindow(log);
    // Drops what the window received while it was created, so the log can be compared as a whole.
    log.Clear();
    PostMessageW(window, WM_USER, 0, 0);
    std::thread sender([window] { SendMessageW(window, WM_USER + 1, 0, 0); });
    WaitForIncomingSend();

    MSG message;
    // WM_USER was posted first, but this call runs the waiting WM_USER + 1 in the window's
    // procedure before it returns the posted message.
    ASSERT_GT(GetMessageW(&message, nullptr, 0, 0), 0);
    DispatchMessageW(&message);
    sender.join();
    EXPECT_EQ(log.Numbers(), (std::vector<UINT>{WM_USER + 1, WM_USER}));
    DestroyWindow(window);
}

TEST_F(MessageQueueTest, PeekFiltersByWindowAndRange) {
    MessageLog log;
    HWND first = CreateRecordingWindow(log);
    HWND child = CreateRecordingWindow(log, first, WS_CHILD);
    HWND second = CreateRecordingWindow(log);
    // Going through intptr_t sets the bits at the full width of a pointer, as the (HWND)-1 filter
    // needs.
    const HWND threadOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

    struct Case {
        const char* name;
        HWND window;
        UINT first;
        UINT last;
        std::vector<UINT> taken;
    };
    // Every case filters the same four messages. In the last one WM_USER is below the range,
    // WM_USER + 1 belongs to the other window and WM_APP has no window, so only the child's
    // WM_USER + 2 passes both filters.
    const std::vector<Case> cases = {
        {"everything", nullptr, 0, 0, {WM_USER, WM_USER + 1, WM_USER + 2, WM_APP}},
        {"a window and its child", first, 0, 0, {WM_USER, WM_USER + 2}},
        {"one window", second, 0, 0, {WM_USER + 1}},
        {"thread messages only", threadOnly, 0, 0, {WM_APP}},
        {"a range", nullptr, WM_USER + 1, WM_USER + 2, {WM_USER + 1, WM_USER + 2}},
        {"window and range", first, WM_USER + 1, WM_APP, {WM_USER + 2}},
    };
    for (const auto& c : cases) {
        PostMessageW(first, WM_USER, 0, 0);
        PostMessageW(second, WM_USER + 1, 0, 0);
        PostMessageW(child, WM_USER + 2, 0, 0);
        PostMessageW(nullptr, WM_APP, 0, 0);
        EXPECT_EQ(PumpAll(c.window, c.first, c.last), c.taken) << c.name;
        // Removes what the filter left behind, so the next case again starts with exactly four
        // messages.
        DrainThreadQueue();
    }
    // The child goes with its parent and needs no call of its own.
    DestroyWindow(first);
    DestroyWindow(second);
}

TEST_F(MessageQueueTest, PeekWithoutRemovingLeavesTheMessageInPlace) {
    PostMessageW(nullptr, WM_USER, 1, 0);
    PostMessageW(nullptr, WM_USER, 2, 0);
    MSG message;
    // The second round would see wParam 2 if a peek with PM_NOREMOVE took the message.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(message.wParam, 1u);
    }
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.wParam, 2u);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

// Keys typed right after a click reach the field the click focused, however far the
// thread lagged behind the typing.
TEST_F(MessageQueueTest, AKeyFromTheKeyboardReachesTheFocusAsOfItsTaking) {
    MessageLog log;
    HWND owner = CreateRecordingWindow(log);
    HWND name = CreateRecordingWindow(log, owner, WS_CHILD);
    HWND hint = CreateRecordingWindow(log, owner, WS_CHILD);
    struct Case {
        const char* what;
        LPARAM flags;
        UINT message;
        HWND reaches;
    };
    // The three marked messages follow the focus to hint although they are posted to name; the
    // unmarked one stays with the window it was posted to.
    const Case cases[] = {
        {"a key from the keyboard", platform::KeyFromTheKeyboard, WM_KEYDOWN, hint},
        {"its release", platform::KeyFromTheKeyboard, WM_KEYUP, hint},
        {"a character of the input method", platform::KeyFromTheKeyboard, WM_IME_CHAR, hint},
        {"a key a program posted", 0, WM_KEYDOWN, name},
    };
    for (const Case& c : cases) {
        SetFocus(name);
        // The click that moves the focus waits ahead of the key, as the thread has not got to it.
        PostMessageW(hint, WM_USER, 0, 0);
        // Bit 0 is a repeat count of one. With the mark the value posted is 0x2000001, and it must
        // come out as 1.
        PostMessageW(name, c.message, 'A', 1 | c.flags);
        MSG message;
        // A look for something else further down the queue addresses nothing yet.
        EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_APP, WM_APP, PM_NOREMOVE)) << c.what;
        ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) << c.what;
        EXPECT_EQ(message.message, WM_USER) << c.what;
        // The focus moves after the key was posted and before it is taken. Were the target fixed
        // at posting, or by the earlier filtered peek, the marked keys would still reach name.
        SetFocus(hint);
        ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) << c.what;
        EXPECT_EQ(message.message, c.message) << c.what;
        EXPECT_EQ(message.hwnd, c.reaches) << c.what;
        EXPECT_EQ(message.lParam, 1) << c.what << ": the mark is the layer's own";
        DrainThreadQueue();
    }
    DestroyWindow(owner);
}

TEST_F(MessageQueueTest, QuitComesOnlyWhenNothingElseIsPostedAndOnce) {
    // Asked for before the two posts, yet it must be delivered after them.
    PostQuitMessage(3);
    PostMessageW(nullptr, WM_USER, 0, 0);
    PostMessageW(nullptr, WM_USER + 1, 0, 0);

    MSG message;
    std::vector<UINT> taken;
    BOOL got = 0;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0)
        taken.push_back(message.message);
    EXPECT_EQ(taken, (std::vector<UINT>{WM_USER, WM_USER + 1}));
    EXPECT_EQ(got, 0);
    EXPECT_EQ(message.wParam, 3u);
    // Delivering WM_QUIT used up the request, so it does not come a second time.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueueTest, QuitPassesAnyFilterButWaitsForMatchingPosts) {
    PostMessageW(nullptr, WM_USER, 0, 0);
    PostQuitMessage(0);
    MSG message;
    // The posted WM_USER does not match this filter, so nothing stands in the way of the quit.
    // PM_NOREMOVE leaves the request set, and the next peek shows that a matching post still goes
    // first.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_EQ(message.message, WM_USER);
}

TEST_F(MessageQueueTest, AThrowingProcedureLeavesTheRestOfTheQueueInOrder) {
    MessageLog log;
    log.handler = [](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER && wParam == 2)
            throw std::runtime_error("procedure failed");
        return std::nullopt;
    };
    HWND window = CreateRecordingWindow(log);
    for (WPARAM i = 1; i <= 3; ++i)
        PostMessageW(window, WM_USER, i, 0);

    MSG message;
    std::vector<WPARAM> dispatched;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        try {
            DispatchMessageW(&message);
            dispatched.push_back(message.wParam);
        } catch (const std::runtime_error&) {
            // Adding 100 marks a dispatch that threw, so message 2 appears as 102. It had been
            // removed before its dispatch, so it is not tried again and 3 follows.
            dispatched.push_back(100 + message.wParam);
        }
    }
    EXPECT_EQ(dispatched, (std::vector<WPARAM>{1, 102, 3}));
    DestroyWindow(window);
}

TEST_F(MessageQueueTest, ASenderIsAnsweredWhenTheReceivingProcedureThrows) {
    MessageLog log;
    log.handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER)
            throw std::runtime_error("procedure failed");
        return std::nullopt;
    };
    HWND window = CreateRecordingWindow(log);
    // Starts at -1 so that the 0 a sender gets after a failure can be told from no answer at all.
    std::atomic<LRESULT> answer{-1};
    std::thread sender([&] { answer = SendMessageW(window, WM_USER, 0, 0); });
    WaitForIncomingSend();
    MSG message;
    // A sent message runs inside the peek, so the exception comes out here on the receiving
    // thread; the sender just gets 0.
    EXPECT_THROW(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE), std::runtime_error);
    sender.join();
    EXPECT_EQ(answer.load(), 0);
    DestroyWindow(window);
}

TEST_F(MessageQueueTest, SendWithTimeoutGivesUpAndTheMessageIsNeverDelivered) {
    MessageLog log;
    HWND window = CreateRecordingWindow(log);
    log.Clear();
    // These start with the opposite of what is expected, so the checks pass only if the call
    // really wrote its failure, its error and a zero result.
    BOOL sent = TRUE;
    DWORD error = 0;
    DWORD_PTR result = 99;
    std::thread sender([&] {
        sent =
            static_cast<BOOL>(SendMessageTimeoutW(window, WM_USER, 0, 0, SMTO_NORMAL, 20, &result));
        // The last error is kept per thread, so it has to be read on the sending thread.
        error = GetLastError();
    });
    sender.join(); // this thread never pumps meanwhile
    EXPECT_FALSE(sent);
    EXPECT_EQ(error, ERROR_TIMEOUT);
    EXPECT_EQ(result, 0u);
    // A message that had only been abandoned by its sender, and not withdrawn, would run during
    // this pump and appear in the log.
    PumpAll();
    EXPECT_TRUE(log.Numbers().empty());
    DestroyWindow(window);
}

TEST_F(MessageQueueTest, ASenderIsReleasedWhenTheReceivingThreadEnds) {
    HWND window = nullptr;
    std::promise<HWND> created;
    // The thread ends with its window still existing and the send unanswered, so it is the
    // thread's end that must release the sender.
    std::thread receiver([&] {
        MessageLog log;
        created.set_value(CreateRecordingWindow(log));
        // Ends as soon as a message is sent, without handling it.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_SENDMESSAGE);
    });
    window = created.get_future().get();
    // 0 is also an ordinary answer, so the error code has to show the failure; clearing it first
    // rules out a leftover value.
    SetLastError(0);
    EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    receiver.join();
    EXPECT_FALSE(IsWindow(window));
}

// A window's thread that destroys the window and then waits for the sender (joins it)
// without looking at its messages must not leave the sender waiting for ever.
TEST_F(MessageQueueTest, ASenderIsReleasedWhenTheWindowIsDestroyedBeforeItsMessageIsHandled) {
    MessageLog log;
    HWND window = CreateRecordingWindow(log);
    log.Clear();
    std::atomic<LRESULT> answer{-1};
    std::thread sender([&] { answer = SendMessageW(window, WM_USER, 0, 0); });
    // The send must be pending before the window goes. Otherwise it could find no window at all
    // and fail at once, which is a different case.
    WaitForIncomingSend();
    DestroyWindow(window);
    log.Clear();
    // This thread handles no messages here, so the join returns only if destroying the window
    // released the sender. A regression shows as a hang, not as a failed check.
    sender.join();
    EXPECT_EQ(answer.load(), 0);
    PumpAll();
    EXPECT_TRUE(log.Numbers().empty());
}

TEST_F(MessageQueueTest, ThreadMessagesNeedAQueueAndAreNotDispatchedToWindows) {
    std::promise<DWORD> started;
    std::promise<void> finish;
    // Calls no message or window function and so has no queue. The second promise keeps it
    // running, so the post is refused to a live thread and not to one that has ended.
    std::thread withoutQueue([&] {
        started.set_value(GetCurrentThreadId());
        finish.get_future().wait();
    });
    const DWORD otherThread = started.get_future().get();
    EXPECT_FALSE(PostThreadMessageW(otherThread, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    finish.set_value();
    withoutQueue.join();

    MessageLog log;
    HWND window = CreateRecordingWindow(log);
    log.Clear();
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 5, 6));
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.hwnd, nullptr);
    EXPECT_EQ(message.wParam, 5u);
    // With no window in the message there is no procedure to call: the answer is 0 and the
    // window's log stays empty.
    EXPECT_EQ(DispatchMessageW(&message), 0);
    EXPECT_TRUE(log.Numbers().empty());
    DestroyWindow(window);
}

TEST_F(MessageQueueTest, BadArgumentsFail) {
    const HWND gone = reinterpret_cast<HWND>(0x4);
    MSG message;
    EXPECT_EQ(GetMessageW(&message, gone, 0, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
    EXPECT_FALSE(PeekMessageW(&message, gone, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PostMessageW(gone, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // Cleared because the failed post just above left the same error code.
    SetLastError(0);
    EXPECT_EQ(SendMessageW(gone, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessageQueueTest, TranslateAnswersForKeyMessagesOnly) {
    // Key releases answer TRUE as well, although they type nothing.
    for (UINT number : {WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP}) {
        MSG message{nullptr, number, 'A', 0, 0, {}};
        EXPECT_TRUE(TranslateMessage(&message)) << number;
    }
    MSG other{nullptr, WM_USER, 0, 0, 0, {}};
    EXPECT_FALSE(TranslateMessage(&other));
    EXPECT_FALSE(PeekMessageW(&other, nullptr, 0, 0, PM_REMOVE)); // nothing was generated
}

TEST_F(MessageQueueTest, TranslatePostsTheCharactersTheSourceSaysAKeyDownTyped) {
    MessageLog log;
    HWND window = CreateRecordingWindow(log);
    std::vector<UINT> asked;
    // The source is process-wide and the lambda refers to a local vector, so the previous one must
    // be put back before the test returns. The checks here are EXPECTs, which do not leave the
    // test early.
    const auto previous = platform::SetKeyCharacterSource([&asked](const MSG& keyDown) {
        asked.push_back(keyDown.message);
        return keyDown.wParam == 'E' ? std::u16string(u"\u00e9") : std::u16string(u"ab");
    });
    struct Case {
        UINT message;
        WPARAM key;
        std::vector<UINT> posted;
        std::vector<WPARAM> characters;
    };
    // Each character becomes a message of its own: for WM_SYSKEYDOWN with 'A' the source says
    // "ab", giving WM_SYSCHAR 'a' and WM_SYSCHAR 'b', and then the WM_USER that was already
    // waiting.
    const Case cases[] = {
        {WM_KEYDOWN, 'E', {WM_CHAR, WM_USER}, {0x00E9, 0}},
        {WM_SYSKEYDOWN, 'A', {WM_SYSCHAR, WM_SYSCHAR, WM_USER}, {u'a', u'b', 0}},
        {WM_KEYUP, 'E', {WM_USER}, {0}},
    };
    for (const Case& item : cases) {
        MSG message{window, item.message, item.key, 0x20001, 0, {}};
        // Posted after the key: the characters still come first.
        PostMessageW(window, WM_USER, 0, 0x20001);
        EXPECT_TRUE(TranslateMessage(&message));
        std::vector<UINT> posted;
        std::vector<WPARAM> characters;
        MSG taken{};
        while (PeekMessageW(&taken, nullptr, 0, 0, PM_REMOVE)) {
            posted.push_back(taken.message);
            characters.push_back(taken.wParam);
            EXPECT_EQ(taken.hwnd, window);
            // Characters carry the lParam of their key. WM_USER was posted with the same value, so
            // one check serves every message taken.
            EXPECT_EQ(taken.lParam, 0x20001);
        }
        EXPECT_EQ(posted, item.posted) << item.message;
        EXPECT_EQ(characters, item.characters) << item.message;
    }
    // Key releases are not asked about.
    EXPECT_EQ(asked, (std::vector<UINT>{WM_KEYDOWN, WM_SYSKEYDOWN}));
    platform::SetKeyCharacterSource(previous);
    DestroyWindow(window);
}

class MsgWaitTest : public MessageQueueTest {
protected:
    void SetUp() override {
        MessageQueueTest::SetUp();
        // Auto-reset and not signalled at first: a wait that succeeds on one of these events also
        // resets it.
        for (HANDLE& event : events_)
            event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    void TearDown() override {
        for (HANDLE event : events_)
            CloseHandle(event);
        MessageQueueTest::TearDown();
    }
    HANDLE events_[2]{};
};

TEST_F(MsgWaitTest, AnswersTheSignalledHandleOrWaitingInput) {
    // A timeout of 0 only looks at the present state, so these checks never block.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, events_, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);

    SetEvent(events_[1]);
    EXPECT_EQ(MsgWaitForMultipleObjects(2, events_, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    // The auto-reset event was taken by that wait.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, events_, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);

    PostMessageW(nullptr, WM_USER, 0, 0);
    // Input counts as one more object after the two handles, hence + 2. The next wait leaves
    // posted messages out of its mask and times out although the message is still there.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, events_, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(MsgWaitForMultipleObjects(2, events_, FALSE, 0, QS_SENDMESSAGE | QS_TIMER),
              WAIT_TIMEOUT);
    PumpAll();

    PostQuitMessage(0);
    // A pending quit counts as posted input even though no message was posted.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0);
}

TEST_F(MsgWaitTest, AnotherThreadWakesAnEndlessWait) {
    struct Case {
        const char* name;
        std::function<void(HANDLE, DWORD)> wake;
        DWORD expected;
    };
    const std::vector<Case> cases = {
        {"event", [](HANDLE event, DWORD) { SetEvent(event); }, WAIT_OBJECT_0},
        {"posted message", [](HANDLE, DWORD thread) { PostThreadMessageW(thread, WM_USER, 0, 0); },
         WAIT_OBJECT_0 + 1},
    };
    for (const auto& c : cases) {
        // Taken before the thread starts, since inside the lambda the call would answer the
        // waker's own id.
        const DWORD self = GetCurrentThreadId();
        // The wake may come before or after the wait begins. The event stays signalled and the
        // message stays queued, so the answer is the same.
        std::thread waker([&] { c.wake(events_[0], self); });
        EXPECT_EQ(MsgWaitForMultipleObjects(1, events_, FALSE, INFINITE, QS_ALLINPUT), c.expected)
            << c.name;
        waker.join();
        DrainThreadQueue();
    }
}

TEST_F(MsgWaitTest, WaitAllNeedsEveryHandleAndInput) {
    SetEvent(events_[0]);
    SetEvent(events_[1]);
    EXPECT_EQ(MsgWaitForMultipleObjects(2, events_, TRUE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    // Without input the handles were left alone.
    PostMessageW(nullptr, WM_USER, 0, 0);
    // With the input present too, the wait succeeds and answers WAIT_OBJECT_0 and not + 2. This
    // also proves that the timed-out wait did not reset the events, and the check below that this
    // one did.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, events_, TRUE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(events_[0], 0), WAIT_TIMEOUT);
}

TEST_F(MsgWaitTest, RefusesTooManyHandles) {
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS, events_[0]);
    // Input takes one place beside the handles, so a full MAXIMUM_WAIT_OBJECTS of them is one too
    // many.
    EXPECT_EQ(MsgWaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0, QS_ALLINPUT),
              WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A waiter as a presenter would install one: it records that it was used.
class CountingWaiter final : public platform::InputWaiter {
public:
    void Wait(DWORD milliseconds) override {
        waits += 1;
        std::unique_lock lock(mutex_);
        auto pending = [this] { return pending_; };
        // INFINITE is a special value and not a length of time, so it needs a wait without a
        // deadline.
        if (milliseconds == INFINITE) {
            woken_.wait(lock, pending);
        } else {
            woken_.wait_for(lock, std::chrono::milliseconds(milliseconds), pending);
        }
        // Uses up the wake. Several wakes before one wait count as one, so the caller has to look
        // at its queue again and not count wakes.
        pending_ = false;
    }
    void Wake() override {
        wakes += 1;
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a wake that comes before the wait, or between its check and its
        // sleep, is remembered and not lost.
        pending_ = true;
        woken_.notify_one();
    }
    // Atomic because Wake() runs on the posting thread while the test reads the counts on its own.
    std::atomic<int> waits{0};
    std::atomic<int> wakes{0};

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool pending_ = false;
};

TEST_F(MessageQueueTest, AnInstalledWaiterDoesTheWaiting) {
    auto waiter = std::make_shared<CountingWaiter>();
    platform::SetInputWaiterForThisThread(waiter);
    const DWORD self = GetCurrentThreadId();
    std::thread poster([self] { PostThreadMessageW(self, WM_USER, 1, 0); });
    MSG message;
    ASSERT_GT(GetMessageW(&message, nullptr, 0, 0), 0);
    poster.join();
    EXPECT_EQ(message.wParam, 1u);
    // Only the wakes are checked: if the post came before GetMessageW, there was no need to wait
    // at all.
    EXPECT_GE(waiter->wakes.load(), 1);

    // Handles are still honoured while a presenter waits.
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
    CloseHandle(event);

    platform::SetInputWaiterForThisThread(nullptr);
    // Counted after the waiter was taken out, so any further wake would come from the post below.
    // The test's own shared_ptr keeps the waiter alive for the reading.
    const int wakesBefore = waiter->wakes.load();
    PostMessageW(nullptr, WM_USER, 0, 0);
    EXPECT_EQ(waiter->wakes.load(), wakesBefore);
}


TEST_F(MessageQueueTest, BroadcastReachesTopLevelWindowsOfEveryThreadButNotChildren) {
    MessageLog here;
    MessageLog there;
    HWND own = CreateRecordingWindow(here);
    HWND child = CreateRecordingWindow(here, own, WS_CHILD);
    // Runs its own message loop, so the broadcast is answered there while this thread waits in the
    // send.
    WindowThread other(there);
    here.Clear();
    there.Clear();
    DWORD_PTR result = 99;
    EXPECT_TRUE(SendMessageTimeoutW(HWND_BROADCAST, WM_USER + 5, 7, 0, SMTO_ABORTIFHUNG, 1000,
                                    &result));
    std::vector<HWND> reached;
    for (const auto& message : here.Messages())
        if (message.message == WM_USER + 5)
            reached.push_back(message.window);
    // Comparing the whole list shows two things at once: the top-level window got the broadcast
    // exactly once, and its child did not get it.
    EXPECT_EQ(reached, std::vector<HWND>{own});
    EXPECT_EQ(there.ParametersOf(WM_USER + 5), std::vector<WPARAM>{7});
    EXPECT_NE(reached.front(), child);
    DestroyWindow(own);
}

} // namespace
