#include "kessaro_adapter/app/application.h"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "kessaro_adapter/app/test_support/application_fixture.h"
#include "kessaro_adapter/app/restore_engines.h"
#include "kessaro_adapter/app/test_support/backup_helpers.h"

namespace tvn::app {
namespace {

using testing::EngineApplicationTest;
using testing::countHolding;

// One copied item, as the restore's item actions are.
class FakeCopyItem : public tvn::actions::IAction {
public:
    explicit FakeCopyItem(std::shared_ptr<events::EventQueue> queue) : queue(std::move(queue)) {}
    void execute() override { queue->push(std::make_shared<events::BasicEvent>("copy_item"), false); }

private:
    std::shared_ptr<events::EventQueue> queue;
};

class PushAction : public tvn::actions::IAction {
public:
    PushAction(std::shared_ptr<events::EventQueue> queue, std::string type)
        : queue(std::move(queue)), type(std::move(type)) {}
    void execute() override { queue->push(std::make_shared<events::BasicEvent>(type), false); }

private:
    std::shared_ptr<events::EventQueue> queue;
    std::string type;
};

// Queues one item action per item and then its end, as the restore's engines do; or fails
// before queuing anything.
class FakeEngine : public engine::IEngine {
public:
    FakeEngine(std::shared_ptr<events::EventQueue> queue,
               std::shared_ptr<tvn::actions::ActionQueue> actions, std::size_t items, bool fails,
               std::string end)
        : queue(std::move(queue)), actions(std::move(actions)), items(items), fails(fails),
          end(std::move(end)) {}
    void execute() override {
        if (fails)
            throw std::runtime_error("the destination cannot be written");
        for (std::size_t index = 0; index < items; ++index)
            actions->push(std::make_shared<FakeCopyItem>(queue));
        actions->push(std::make_shared<PushAction>(queue, end));
    }
    void stop() override { stopped = true; }
    bool isStopped() override { return stopped; }

private:
    std::shared_ptr<events::EventQueue> queue;
    std::shared_ptr<tvn::actions::ActionQueue> actions;
    std::size_t items;
    bool fails;
    std::string end;
    std::atomic<bool> stopped{false};
};

class FakeRestoreEngines : public IRestoreEngineFactory {
public:
    std::shared_ptr<engine::IEngine>
    makeCopyEngine(std::shared_ptr<events::EventQueue> queue,
                   std::shared_ptr<tvn::actions::ActionQueue> actions,
                   std::vector<dao::BusinessObject> items, std::string destination,
                   std::vector<std::string>, std::shared_ptr<filedao::IFileDao>) override {
        destinations.push_back(destination);
        copies.push_back(std::make_shared<FakeEngine>(queue, actions, items.size(),
                                                      copiesFail, "copy_end"));
        return copies.back();
    }
    std::shared_ptr<engine::IEngine>
    makeDeleteEngine(std::shared_ptr<events::EventQueue> queue,
                     std::shared_ptr<tvn::actions::ActionQueue> actions, dao::BusinessObject,
                     std::vector<std::shared_ptr<filedao::IFileDao>> daos) override {
        deletions.push_back(std::make_shared<FakeEngine>(queue, actions, daos.size(), false,
                                                         "delete_end"));
        return deletions.back();
    }
    bool isCopyAction(const std::shared_ptr<tvn::actions::IAction>& action) override {
        return dynamic_cast<FakeCopyItem*>(action.get()) != nullptr;
    }

    bool copiesFail = false;
    std::vector<std::string> destinations;
    std::vector<std::shared_ptr<FakeEngine>> copies;
    std::vector<std::shared_ptr<FakeEngine>> deletions;
};

class RestoreThroughApplication : public EngineApplicationTest {
protected:
    void SetUp() override { application().setRestoreEngineFactory(engines); }

    // Runs the call on a thread of its own; false when it has not returned within a while
    // (the thread is then left behind).
    static bool returns(std::function<void()> call) {
        auto done = std::make_shared<std::promise<void>>();
        auto returned = done->get_future();
        std::thread([call = std::move(call), done] {
            call();
            done->set_value();
        }).detach();
        return returned.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }

    std::shared_ptr<FakeRestoreEngines> engines = std::make_shared<FakeRestoreEngines>();
};

// A waiting restore returns once the copy ended, and its events reach the host's queue in
// order, the end included.
TEST_F(RestoreThroughApplication, AWaitingCopyReturnsAfterItsEndAndRelaysItsEvents) {
    ASSERT_TRUE(returns([this] {
        application().copyIdListToUri({"a", "b"}, u"C:/restored \u00e9", {}, true);
    }));
    EXPECT_EQ(drain(), (std::vector<std::string>{"<event type=\"copy_item\" />",
                                                  "<event type=\"copy_item\" />",
                                                  "<event type=\"copy_end\" />"}));
    EXPECT_EQ(engines->destinations, (std::vector<std::string>{"C:/restored \xc3\xa9"}));
}

// A copy that fails before it ends ends the wait all the same, and the host hears why.
TEST_F(RestoreThroughApplication, AWaitingCopyThatFailsReturnsWithTheFailure) {
    engines->copiesFail = true;
    ASSERT_TRUE(returns([this] { application().copyIdListToUri({"a"}, u"C:/x", {}, true); }));
    const auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("the destination cannot be written"), std::string::npos);
}

// Asked to wait on the main action thread, which must run the copy, the call returns at
// once and the copy runs after it.
TEST_F(RestoreThroughApplication, AWaitingCopyOnTheMainThreadDoesNotWaitForItself) {
    std::promise<bool> returned;
    struct CallOnMainThread : tvn::actions::IAction {
        std::function<void()> call;
        void execute() override { call(); }
    };
    auto call = std::make_shared<CallOnMainThread>();
    call->call = [&] {
        application().copyIdListToUri({"a"}, u"C:/x", {}, true);
        returned.set_value(true);
    };
    application().getActionQueue()->push(call);
    ASSERT_EQ(returned.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto events = waitFor("copy_end");
    EXPECT_EQ(countHolding(events, "copy_item"), 1u);
    EXPECT_EQ(countHolding(events, "copy_end"), 1u);
}

// Stopping the restore withdraws its queued items and stops its engine, and a new restore
// stops the previous one; a deletion is no restore and goes on.
TEST_F(RestoreThroughApplication, StoppingTheRestoreLeavesADeletionRunning) {
    holdMainQueue();
    application().copyIdToUri("a", u"C:/x");
    application().deleteItemFromApplication("a");
    application().copyIdToUri("b", u"C:/y");
    ASSERT_EQ(engines->copies.size(), 2u);
    EXPECT_TRUE(engines->copies[0]->isStopped());
    EXPECT_FALSE(engines->copies[1]->isStopped());
    application().stopRestore();
    EXPECT_TRUE(engines->copies[1]->isStopped());
    EXPECT_FALSE(engines->deletions[0]->isStopped());
    open();
    const auto events = waitFor("delete_end");
    EXPECT_EQ(countHolding(events, "delete_end"), 1u);
}

TEST_F(EngineApplicationTest, RestoringWithoutRestoreEnginesIsRefused) {
    EXPECT_THROW(application().copyIdToUri("a", u"C:/x"), std::logic_error);
    EXPECT_THROW(application().deleteItemFromApplication("a"), std::logic_error);
    application().stopRestore();
}

// A copy that ends without its end: stopped before it began, it reports nothing; or it
// is cut short by something other than a standard exception.
class SilentCopy : public engine::IEngine {
public:
    explicit SilentCopy(bool throwsOther) : throwsOther(throwsOther) {}
    void execute() override {
        if (throwsOther)
            throw 7;
    }
    void stop() override { stopped = true; }
    bool isStopped() override { return stopped; }

private:
    bool throwsOther;
    std::atomic<bool> stopped{false};
};

class SilentCopies : public IRestoreEngineFactory {
public:
    explicit SilentCopies(bool throwsOther) : throwsOther(throwsOther) {}
    std::shared_ptr<engine::IEngine> makeCopyEngine(std::shared_ptr<events::EventQueue>,
                                                    std::shared_ptr<actions::ActionQueue>,
                                                    std::vector<dao::BusinessObject>, std::string,
                                                    std::vector<std::string>,
                                                    std::shared_ptr<filedao::IFileDao>) override {
        return std::make_shared<SilentCopy>(throwsOther);
    }
    std::shared_ptr<engine::IEngine> makeDeleteEngine(std::shared_ptr<events::EventQueue>,
                                                      std::shared_ptr<actions::ActionQueue>,
                                                      dao::BusinessObject,
                                                      std::vector<std::shared_ptr<filedao::IFileDao>>) override {
        return nullptr;
    }
    bool isCopyAction(const std::shared_ptr<actions::IAction>&) override { return false; }

private:
    bool throwsOther;
};

// A waiting caller gets back once the copy it waits for was stopped, even when that copy
// then ends without a word.
TEST_F(RestoreThroughApplication, AWaitForAStoppedCopyEnds) {
    startAndWait();
    application().setRestoreEngineFactory(std::make_shared<SilentCopies>(false));
    holdMainQueue();
    std::thread stopper([this] {
        // Once the waited copy is queued behind the held action.
        for (int wait = 0; wait < 2500; ++wait) {
            std::size_t queued = 0;
            application().getActionQueue()->removeIf([&queued](const auto& action) {
                queued += dynamic_cast<testing::GateAction*>(action.get()) ? 0 : 1;
                return false;
            });
            if (queued > 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        application().stopRestore();
        open();
    });
    const bool returned =
        returns([this] { application().copyIdListToUri({"a"}, u"C:/out", {}, true); });
    stopper.join();
    EXPECT_TRUE(returned);
}

// A copy cut short by something other than a standard exception ends the wait too.
TEST_F(RestoreThroughApplication, AWaitForACopyCutShortEnds) {
    startAndWait();
    application().setRestoreEngineFactory(std::make_shared<SilentCopies>(true));
    EXPECT_TRUE(returns([this] { application().copyIdListToUri({"a"}, u"C:/out", {}, true); }));
    EXPECT_TRUE(has(waitFor("exception"), "Unknown fatal exception"));
}

} // namespace
} // namespace tvn::app
