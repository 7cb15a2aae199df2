/*
 * Checks how the control link talks to Skype through window messages, with a scripted peer window
 * in Skype's place. Discover messages from the link are answered with posted attach statuses, and
 * WM_COPYDATA commands with texts sent back from the peer's own thread. A test builds the peer
 * before the link or manager attaches, drives the exchange, and then compares return values with
 * the commands and discovers the peer recorded. Those records are shared between threads, so they
 * are read and written under the peer's lock.
 */
#include "tessaro/internet/skype_link.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/registered_messages.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/win32/threads.h"
#include "tessaro/internet/skype_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <map>
#include <thread>
#include <vector>

namespace {

// The peer posts this to itself while handling a command, so the answers go out from a later turn
// of its message loop, when the sender is no longer waiting.
constexpr UINT AnswerNow = WM_APP + 1;

// Skype as the link meets it: a window of its own on a thread of its own.
// It answers each discover message with the next list of attach statuses and
// each command with the answers the test scripted for its verb, sent after
// the command's own send has returned, as Skype does.
class FakeSkypePeer {
public:
    // The window is created on the thread that runs the loop, because messages go to the queue of
    // the thread that made the window. The constructor returns once the handle has come back, so a
    // test can attach straight away.
    FakeSkypePeer(std::vector<std::vector<LPARAM>> statuses,
                  std::map<std::string, std::vector<std::string>> answers)
        : statuses_(std::move(statuses)), answers_(std::move(answers)) {
        std::promise<HWND> created;
        thread_ = std::thread([this, &created] {
            threadId_ = GetCurrentThreadId();
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = Procedure;
            windowClass.lpszClassName = u"FakeSkypePeer";
            RegisterClassW(&windowClass);
            HWND window = CreateWindowExW(0, u"FakeSkypePeer", u"", 0, 0, 0, 10, 10, nullptr,
                                          nullptr, nullptr, nullptr);
            SetPropW(window, u"peer", reinterpret_cast<HANDLE>(this));
            created.set_value(window);
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0)
                DispatchMessageW(&message);
            DestroyWindow(window);
        });
        window_ = created.get_future().get();
    }
    ~FakeSkypePeer() {
        // WM_QUIT goes to the thread, not the window, and makes GetMessageW return 0. The join has
        // to come before the members go, since the loop's handlers use them.
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }

    HWND Window() const { return window_; }
    // What the peer saw, once the link is gone.
    std::vector<std::string> Commands() {
        std::lock_guard guard(lock_);
        return commands_;
    }
    int Discovers() {
        std::lock_guard guard(lock_);
        return discovers_;
    }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<FakeSkypePeer*>(GetPropW(window, u"peer"));
        if (self == nullptr)
            return DefWindowProcW(window, message, wParam, lParam);
        return self->Handle(window, message, wParam, lParam);
    }

    LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == discover_) {
            std::lock_guard guard(lock_);
            client_ = reinterpret_cast<HWND>(wParam);
            // The running count picks the list: with {{0x8001}, {0}} the first discover gets
            // 0x8001, the second gets 0, and a third would be counted but get no status.
            if (discovers_ < static_cast<int>(statuses_.size()))
                for (LPARAM status : statuses_[discovers_])
                    PostMessageW(client_, attach_, reinterpret_cast<WPARAM>(window), status);
            ++discovers_;
            return 0;
        }
        if (message == WM_COPYDATA) {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            // The length comes from cbData, so a closing zero byte sent with the command stays in
            // the record; the verb lookup below stops at that zero because it goes through
            // c_str().
            const std::string text(static_cast<const char*>(data->lpData), data->cbData);
            std::lock_guard guard(lock_);
            commands_.push_back(text);
            const auto found = answers_.find(SplitSkypeMessage(text.c_str()).first);
            if (found != answers_.end())
                for (const std::string& answer : found->second)
                    pending_.push_back(answer);
            PostMessageW(window, AnswerNow, 0, 0);
            return TRUE;
        }
        if (message == AnswerNow) {
            std::vector<std::string> answers;
            {
                std::lock_guard guard(lock_);
                // The answers are taken out under the lock and sent without it: SendMessageW waits
                // for the link's window, and a command coming in during that wait needs the same
                // lock, which is not recursive.
                answers.swap(pending_);
            }
            for (const std::string& answer : answers) {
                COPYDATASTRUCT data{0, static_cast<DWORD>(answer.size() + 1),
                                    const_cast<char*>(answer.c_str())};
                SendMessageW(client_, WM_COPYDATA, reinterpret_cast<WPARAM>(window),
                             reinterpret_cast<LPARAM>(&data));
            }
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    const UINT attach_ = RegisterWindowMessageW(u"SkypeControlAPIAttach");
    const UINT discover_ = RegisterWindowMessageW(u"SkypeControlAPIDiscover");
    std::vector<std::vector<LPARAM>> statuses_;
    std::map<std::string, std::vector<std::string>> answers_;
    std::mutex lock_;
    std::vector<std::string> commands_;
    std::vector<std::string> pending_;
    HWND client_ = nullptr;
    int discovers_ = 0;
    std::thread thread_;
    // Written by the peer's thread and read by the destructor; it is set before the window handle
    // is handed over, so it is valid once the constructor returns.
    std::atomic<DWORD> threadId_{0};
    HWND window_ = nullptr;
};

TEST(SkypeMessageQueue, UrgentPairsGoFirstAndAnEmptyQueueGivesTheEmptyPair) {
    CSkypeMessageQueue queue;
    queue.Push({"A", "1"}, false);
    queue.Push({"B", ""}, false);
    queue.Push({"C", "3"}, true);
    EXPECT_EQ(queue.Pop(), (SkypeMessage{"C", "3"}));
    EXPECT_EQ(queue.Pop(), (SkypeMessage{"A", "1"}));
    EXPECT_EQ(queue.Pop(), (SkypeMessage{"B", ""}));
    // The empty pair means nothing is waiting, which is what the polling loop further down tests
    // through an empty first half.
    EXPECT_EQ(queue.Pop(), SkypeMessage{});
}

TEST(SkypeMessageQueue, TextsSplitAtTheFirstBlank) {
    EXPECT_EQ(SplitSkypeMessage("CALL 42 STATUS INPROGRESS"),
              (SkypeMessage{"CALL", "42 STATUS INPROGRESS"}));
    EXPECT_EQ(SplitSkypeMessage("PONG"), (SkypeMessage{"PONG", ""}));
    EXPECT_EQ(SplitSkypeMessage("FOCUS "), (SkypeMessage{"FOCUS", ""}));
}

TEST(SkypeControlLink, AttachFollowsTheStatusesSkypeAnswers) {
    struct Case {
        const char* what;
        std::vector<std::vector<LPARAM>> statuses;
        bool attached;
        int discovers;
    };
    const Case cases[] = {
        {"pending, then accepted", {{1, 0}}, true, 1},
        {"API available: discover again", {{0x8001}, {0}}, true, 2},
        {"refused", {{2}}, false, 1},
        {"not available", {{3}}, false, 1},
        {"unknown statuses are passed over", {{7, 0}}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSkypePeer peer(c.statuses, {});
        CSkypeEventProcessor link;
        EXPECT_EQ(link.Attach(), c.attached);
        link.Detach();
        EXPECT_EQ(peer.Discovers(), c.discovers);
    }
}

TEST(SkypeControlLink, OnlyTheAttachedSkypeIsHeard) {
    FakeSkypePeer peer({{0}}, {{"PING", {"PONG"}}});
    FakeSkypePeer stranger({}, {});
    CSkypeEventProcessor link;
    ASSERT_TRUE(link.Attach());
    std::string text = "CALL 1 STATUS FINISHED";
    COPYDATASTRUCT data{0, static_cast<DWORD>(text.size() + 1), text.data()};
    // The stranger got no status list, so the link attached to the peer; a text carrying the
    // stranger's handle must return 0 and leave nothing for GetReply.
    EXPECT_EQ(SendMessageW(link.OwnWindow(), WM_COPYDATA,
                           reinterpret_cast<WPARAM>(stranger.Window()),
                           reinterpret_cast<LPARAM>(&data)),
              0);
    EXPECT_EQ(link.GetReply(), SkypeMessage{});

    // A command goes out as its text, the blank after it kept.
    EXPECT_TRUE(link.SendCommand("PING "));
    SkypeMessage reply;
    while ((reply = link.GetReply()).first.empty())
        std::this_thread::yield();
    EXPECT_EQ(reply, (SkypeMessage{"PONG", ""}));
    link.Detach();
    // Six bytes: five of text and the closing zero. The explicit length is needed because a plain
    // literal would end at the zero.
    EXPECT_EQ(peer.Commands(), std::vector<std::string>{std::string("PING \0", 6)});
}

TEST(SkypeControlLink, ACallThroughTheLinkEndsOnceSkypeReportsItsDuration) {
    FakeSkypePeer peer(
        {{0}},
        {{"FOCUS", {"FOCUS"}},
         {"CALL", {"CALL 42 STATUS ROUTING", "CALL 42 STATUS INPROGRESS", "CALL 42 DURATION 1"}}});
    CSkypeManager manager;
    manager.SkypeCall(u"echo 123"); // no Skype on the drive: only the target is kept
    manager.Stop(INFINITE);
    EXPECT_EQ(manager.CallThroughApi(), 0);
    EXPECT_EQ(manager.CurrentCallId(), "42");
    // The blank in the target is gone, as SkypeCall removes it: "CALL echo123" is 12 characters,
    // 13 with the zero.
    EXPECT_EQ(peer.Commands(), (std::vector<std::string>{std::string("FOCUS \0", 7),
                                                         std::string("CALL echo123\0", 13)}));
}

TEST(SkypeControlLink, CancellingACallSetsItFinished) {
    struct Case {
        const char* what;
        std::vector<std::string> answers;
        int result;
        std::string callIdAfter;
    };
    const Case cases[] = {
        {"Skype reports it finished", {"CALL 42 STATUS FINISHED"}, 0, ""},
        {"Skype refuses", {"ERROR 71 invalid call id"}, 1, "42 STATUS FINISHED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // FOCUS gets a scripted answer in both cases, as the manager sends it ahead of the SET
        // command.
        FakeSkypePeer peer({{0}}, {{"FOCUS", {"FOCUS"}}, {"SET", c.answers}});
        CSkypeManager manager;
        EXPECT_EQ(manager.SkypeCancelCall(u"42"), c.result);
        EXPECT_EQ(manager.CurrentCallId(), c.callIdAfter);
        EXPECT_EQ(peer.Commands(),
                  (std::vector<std::string>{std::string("FOCUS \0", 7),
                                            std::string("SET CALL 42 STATUS FINISHED\0", 28)}));
    }
}

} // namespace
