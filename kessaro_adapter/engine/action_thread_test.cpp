/*
 * Exercises the action worker with a real action queue and a real event queue. Tests push closures
 * as actions; what these emit or throw leaves through the event queue, whose callback stores the
 * XML text for comparison. The plain tests queue everything before a worker starts and read the
 * results after joining it. The release tests destroy the thread object directly, with latches
 * fixing the order between the worker, the test and a helper thread.
 */
#include "kessaro_adapter/engine/action_thread.h"

#include <functional>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kessaro_adapter/tools/file_exception.h"

namespace tvn::actions {
namespace {

using events::BasicEvent;
using events::EventQueue;

// Runs a call; optionally tells when it is dropped, so a test can see the queue cleared.
class CallAction : public IAction {
public:
    explicit CallAction(std::function<void()> call, std::function<void()> onDrop = {})
        : call(std::move(call)), onDrop(std::move(onDrop)) {}
    // Runs when the last shared pointer to the action goes, whether or not the action was
    // executed. A drop count therefore does not prove that an action was skipped.
    ~CallAction() override {
        if (onDrop)
            onDrop();
    }
    void execute() override { call(); }

private:
    std::function<void()> call;
    std::function<void()> onDrop;
};

struct Delivered {
    std::mutex lock;
    std::vector<std::u16string> texts;
};

void collect(const char16_t* xml, void* context) {
    auto* delivered = static_cast<Delivered*>(context);
    // The callback runs on the pushing thread, here the worker, under the event queue's lock. It
    // must copy the text, because the pointer is valid only during the call, and must not touch
    // the queue.
    std::lock_guard<std::mutex> guard(delivered->lock);
    delivered->texts.push_back(xml);
}

class ActionThreadTest : public testing::Test {
protected:
    void SetUp() override { events->setCallback(collect, &delivered); }

    void push(std::function<void()> call) {
        actions->push(std::make_shared<CallAction>(std::move(call)));
    }

    // Runs everything queued so far and waits for the worker to end.
    void runToEnd() {
        ActionThread thread(events, actions);
        thread.start();
        // The finish marker lands behind the actions already queued, so the join returns after
        // they have run. Without the join, the destructor could drop some of them.
        thread.stop();
        thread.join();
    }

    void emit(const std::string& type) {
        // The type is captured by value because the action runs after emit has returned.
        push([this, type] { events->push(std::make_shared<BasicEvent>(type), false); });
    }

    std::shared_ptr<EventQueue> events = std::make_shared<EventQueue>();
    std::shared_ptr<ActionQueue> actions = std::make_shared<ActionQueue>();
    Delivered delivered;
};

constexpr char16_t kDeclaration[] = u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";

std::u16string typeOnly(const std::u16string& type) {
    return kDeclaration + (u"<event type=\"" + type + u"\" />\n");
}

std::u16string exceptionEvent(const std::u16string& code, const std::u16string& text) {
    // Neither argument is escaped, so callers pass the text as the printer would write it.
    return kDeclaration + (u"<event type=\"exception\">\n    <exception code=\"" + code + u"\">" +
                           text + u"</exception>\n</event>\n");
}

TEST_F(ActionThreadTest, EventsOfActionsReachTheCallbackInQueueOrder) {
    emit("first");
    emit("second");
    emit("third");
    runToEnd();
    const std::vector<std::u16string> expected = {typeOnly(u"first"), typeOnly(u"second"),
                                                  typeOnly(u"third")};
    EXPECT_EQ(delivered.texts, expected);
}

TEST_F(ActionThreadTest, WhatAnActionThrowsBecomesAnExceptionEventAndTheLoopGoesOn) {
    // The first two throws carry codes of their own. The std::runtime_error is reported with code
    // 0 and its message, and the int, which has no message, with code 0 and a fixed text.
    push([] { throw tools::FileException("Disk full", u"E:/caf\u00e9", tools::kDiskFull); });
    push([] { throw tools::SerializableException("negative", -1); });
    push([] { throw std::runtime_error("x"); });
    push([] { throw 42; });
    emit("after");
    runToEnd();
    const std::vector<std::u16string> expected = {
        // The printer writes the line feed as a character reference.
        exceptionEvent(u"28", u"Disk full&#x0A;Path1: E:/caf\u00e9"),
        exceptionEvent(u"-1", u"negative"),
        exceptionEvent(u"0", u"x"),
        exceptionEvent(u"0", u"Unknown fatal exception"),
        typeOnly(u"after"),
    };
    EXPECT_EQ(delivered.texts, expected);
}

TEST_F(ActionThreadTest, ReleaseDropsQueuedActionsAndLetsTheRunningOneFinish) {
    // With the callback from SetUp still in place, the event would be delivered instead of queued,
    // and pop would throw.
    events->clearCallback();
    std::latch running(1);
    std::latch dropped(3);
    std::latch mayFinish(1);
    // Written on the worker and read after the release has waited for it, so neither this flag nor
    // the counter needs a lock.
    bool runningFinished = false;
    int queuedRuns = 0;

    auto thread = std::make_unique<ActionThread>(events, actions);
    thread->start();
    push([&] {
        events->push(std::make_shared<BasicEvent>("before_release"), false);
        running.count_down();
        mayFinish.wait();
        runningFinished = true;
    });
    // The blocking action must be running before the three are queued; otherwise the release could
    // drop it too.
    running.wait();
    for (int i = 0; i < 3; ++i) {
        actions->push(
            std::make_shared<CallAction>([&] { ++queuedRuns; }, [&] { dropped.count_down(); }));
    }
    // The running action may end only once the release has dropped the three.
    std::thread releaser([&] {
        dropped.wait();
        mayFinish.count_down();
    });
    // Blocks until the worker ends, which is why another thread has to open mayFinish: the three
    // drops bring the latch from 3 to 0, the helper wakes, the running action returns and the
    // worker can stop. A release that waited before dropping would hang here.
    thread.reset();
    releaser.join();

    EXPECT_TRUE(runningFinished);
    EXPECT_EQ(queuedRuns, 0);
    const auto left = events->pop();
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->getType(), "before_release");
}

TEST_F(ActionThreadTest, ReleaseOfAThreadNeverStartedLeavesOnlyTheFinishMarker) {
    int dropped = 0;
    for (int i = 0; i < 2; ++i) {
        actions->push(std::make_shared<CallAction>([] {}, [&] { ++dropped; }));
    }
    { ActionThread thread(events, actions); }
    // Both actions are destroyed although no worker existed, and the marker is the first thing
    // left in the queue.
    EXPECT_EQ(dropped, 2);
    EXPECT_NE(std::dynamic_pointer_cast<ActionFinish>(actions->pop()), nullptr);
}

} // namespace
} // namespace tvn::actions
