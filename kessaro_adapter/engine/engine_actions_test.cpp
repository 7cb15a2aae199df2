/*
 * Checks the engine's helper actions alone and together with the queues, the operator registry and
 * a worker thread. Small recording classes note names, event types or transaction calls in the
 * order they happen, and the tests compare those logs. The withdrawal tests rely on dynamic type,
 * so base, derived and unrelated kinds are mixed in one queue. The last test runs a real worker
 * and needs its action to be running before it interrupts.
 */
#include "kessaro_adapter/engine/engine_actions.h"

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "kessaro_adapter/engine/action_thread.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/engine/operator_registry.h"
#include "kessaro_adapter/engine/test_support/event_xml.h"

namespace tvn::actions {
namespace {

class Marked : public IAction {
public:
    // The log is optional and not owned; it must outlive the action.
    explicit Marked(std::string name, std::vector<std::string>* log = nullptr)
        : name(std::move(name)), log(log) {}
    void execute() override {
        if (log)
            log->push_back(name);
    }
    std::string name;
    std::vector<std::string>* log;
};
class MarkedMore : public Marked {
public:
    using Marked::Marked;
};
class Other : public IAction {
public:
    void execute() override {}
};

// Empties the queue and returns the names in order. An Other is pushed as an end mark, so the loop
// stops without popping an empty queue. The queue must hold no Other beforehand, or the walk would
// end early and leave the rest behind.
std::vector<std::string> namesIn(ActionQueue& queue) {
    std::vector<std::string> names;
    queue.push(std::make_shared<Other>());
    for (;;) {
        auto action = queue.pop();
        if (dynamic_cast<Other*>(action.get()))
            return names;
        auto* marked = dynamic_cast<Marked*>(action.get());
        names.push_back(marked ? marked->name : "?");
    }
}

TEST(ActionQueue, RemoveIfWithdrawsOneKindAndKeepsTheOrderOfTheRest) {
    ActionQueue queue;
    queue.push(std::make_shared<Marked>("a"));
    queue.push(std::make_shared<Other>());
    queue.push(std::make_shared<MarkedMore>("b"));
    queue.push(std::make_shared<Other>());
    queue.push(std::make_shared<Marked>("c"));
    // The queue a, Other, b, Other, c loses its two Others. The second call finds none and returns
    // 0, which also meets the condition of namesIn.
    EXPECT_EQ(queue.removeIf(ActionIs<Other>()), 2u);
    EXPECT_EQ(queue.removeIf(ActionIs<Other>()), 0u);
    EXPECT_EQ(namesIn(queue), (std::vector<std::string>{"a", "b", "c"}));

    queue.push(std::make_shared<Marked>("a"));
    queue.push(std::make_shared<MarkedMore>("b"));
    // A derived kind goes with its base.
    EXPECT_EQ(queue.removeIf(ActionIs<Marked>()), 2u);
    EXPECT_TRUE(namesIn(queue).empty());
}

struct Recorder : events::IObserver<events::IEvent> {
    void onEvent(const std::shared_ptr<events::IEvent>& event) override {
        types.push_back(event->getType());
    }
    std::vector<std::string> types;
};

TEST(EventEmitterAction, TellsTheObserversItHasWhenItRunsWithTheEventItHasThen) {
    auto first = std::make_shared<Recorder>();
    auto late = std::make_shared<Recorder>();
    // The observer is registered twice, and the single removal below must take out both entries.
    // Only the late one is left, and it gets the replaced event, since list and event are read
    // when execute runs.
    EventEmitterAction emitter({first, first}, std::make_shared<events::BasicEvent>("sync_end"));
    emitter.addObserver(late);
    emitter.removeObserver(first);
    emitter.setEvent(std::make_shared<events::BasicEvent>("other_end"));
    emitter.execute();
    EXPECT_TRUE(first->types.empty());
    EXPECT_EQ(late->types, std::vector<std::string>{"other_end"});

    auto queue = std::make_shared<events::EventQueue>();
    // The same action feeds an event queue once an observer that forwards to it is in the list.
    EventEmitterAction toQueue({std::make_shared<events::DefaultEventsObserver>(queue)},
                               std::make_shared<events::BasicEvent>("sync_begin"));
    toQueue.execute();
    EXPECT_EQ(events::testing::drain(*queue), std::vector<std::string>{"<event type=\"sync_begin\" />"});
}

class LoggedTransaction : public drivers::ITransaction {
public:
    // Keeps a reference, so the log must outlive the driver and its transactions.
    explicit LoggedTransaction(std::vector<std::string>& log) : log(log) {}
    void begin() override { log.push_back("begin"); }
    void rollback() override { log.push_back("rollback"); }
    void commit() override { log.push_back("commit"); }
    std::vector<std::string>& log;
};
class LoggedDriver : public drivers::ITransactionalDriver {
public:
    explicit LoggedDriver(std::vector<std::string>& log) : log(log) {}
    bool isTransactional() const override { return true; }
    std::shared_ptr<drivers::ITransaction> beginTransaction() override {
        return std::make_shared<LoggedTransaction>(log);
    }
    std::vector<std::string>& log;
};

TEST(TransactionMarkers, OpenOnceCommitOnceAndTheFinalEndIsAKindOfItsOwn) {
    std::vector<std::string> log;
    auto driver = std::make_shared<LoggedDriver>(log);
    // The registry is shared beyond this test, so the driver is removed again before the local log
    // goes out of scope.
    filedao::getOperatorRegistry().add(driver);
    // Nothing is open yet, so this commits nothing. The first begin then logs "begin", the second
    // finds a transaction open and adds nothing, and the end logs "commit". The last pair gives
    // one more "begin" and "commit", four entries in total.
    TransactionEndAction().execute();
    TransactionBeginAction().execute();
    TransactionBeginAction().execute();
    TransactionEndAction().execute();
    TransactionBeginAction().execute();
    TransactionFinalEndAction().execute();
    filedao::getOperatorRegistry().remove(driver);
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "commit", "begin", "commit"}));

    ActionQueue queue;
    queue.push(std::make_shared<TransactionBeginAction>());
    queue.push(std::make_shared<TransactionFinalEndAction>());
    // The final end holds a TransactionEndAction instead of deriving from it, so the dynamic_cast
    // in ActionIs fails and the marker stays queued.
    EXPECT_EQ(queue.removeIf(ActionIs<TransactionEndAction>()), 0u);
    EXPECT_EQ(queue.removeIf(ActionIs<TransactionBeginAction>()), 1u);
}

// An action waiting at an interruption point is cancelled; the worker serves the next one.
TEST(ActionThread, InterruptCancelsTheRunningActionAndTheLoopGoesOn) {
    auto events = std::make_shared<events::EventQueue>();
    auto actions = std::make_shared<ActionQueue>();
    std::promise<void> waiting;
    std::atomic<bool> cancelled{false};
    std::vector<std::string> log;

    class Waiting : public IAction {
    public:
        Waiting(std::promise<void>& started, std::atomic<bool>& cancelled)
            : started(started), cancelled(cancelled) {}
        void execute() override {
            // Tells the test that the action is now running. A promise can be set once, so this
            // action can run once.
            started.set_value();
            try {
                for (;;) {
                    // Throws boost::thread_interrupted once an interrupt has been requested;
                    // without one the loop would never end.
                    boost::this_thread::interruption_point();
                    std::this_thread::yield();
                }
            } catch (const boost::thread_interrupted&) {
                cancelled = true;
                // Rethrown so that the worker sees the cancellation too, and not just this action.
                throw;
            }
        }
        std::promise<void>& started;
        std::atomic<bool>& cancelled;
    };
    ActionThread thread(events, actions);
    thread.interrupt(); // nothing runs yet: harmless
    actions->push(std::make_shared<Waiting>(waiting, cancelled));
    actions->push(std::make_shared<Marked>("next", &log));
    thread.start();
    // An interrupt sent earlier could be used up while the worker waits for an action. Waiting
    // would then spin forever and the join would not return.
    waiting.get_future().wait();
    thread.interrupt();
    // The marker goes behind "next", so that action still runs before the loop ends.
    thread.stop();
    thread.join();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(log, std::vector<std::string>{"next"});
    // A cancelled action is not reported as an "exception" event.
    EXPECT_TRUE(events->popMany(-1).empty());
}

} // namespace
} // namespace tvn::actions
