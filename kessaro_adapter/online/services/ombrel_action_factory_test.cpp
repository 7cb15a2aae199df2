/*
 * Checks the factory against test services for accounts and storage: when the login action is
 * reused, what a backup needs before it can be made, and what follows a run. Most tests call the
 * factory directly on the test thread. The run test instead puts the backup on the action queue,
 * lets an action thread work it off and watches the event queue for the space result.
 */
#include "kessaro_adapter/online/services/ombrel_action_factory.h"

#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/engine/action_queue.h"
#include "kessaro_adapter/engine/action_thread.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/online/services/ombrel_account.h"
#include "kessaro_adapter/online/services/ombrel_actions.h"
#include "kessaro_adapter/online/services/test_support/online_test_services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tvn::ombrel {
namespace {

using namespace std::chrono_literals;

// Each test gets new queues and services, but the last login pair lives in the process and carries
// over from one test to the next. A new factory still starts without a login action, so the tests
// don't depend on their order.
class OmbrelActionFactoryTest : public ::testing::Test {
protected:
    std::shared_ptr<OmbrelActionFactory> makeFactory() {
        return std::make_shared<OmbrelActionFactory>(events, actions, u"TestPartner", u"Tessaro 8");
    }

    dao::testing::DiskTree disk;
    // Tests steer the services through this object: they fail a login, drop a parameter, set the
    // space or read the queries received.
    testing::OnlineTestServices services;
    std::shared_ptr<events::EventQueue> events = std::make_shared<events::EventQueue>();
    std::shared_ptr<actions::ActionQueue> actions = std::make_shared<actions::ActionQueue>();
};

TEST_F(OmbrelActionFactoryTest, TheLoginActionIsKeptWhileThePairStaysTheSame) {
    auto factory = makeFactory();
    const auto first = factory->newOnlineLoginAction(u"anna", u"se&cr+t");
    EXPECT_EQ(factory->newOnlineLoginAction(u"anna", u"se&cr+t"), first);
    const auto other = factory->newOnlineLoginAction(u"anna", u"another");
    // Both pointers are still held here, so the new action can't have reused the first one's
    // address.
    EXPECT_NE(other, first);
    // The last pair is the process's: another factory given it keeps its own action.
    auto second = makeFactory();
    // The pair equals the stored one, yet this factory has no action of its own and makes one. The
    // next call then finds both conditions met.
    const auto secondsFirst = second->newOnlineLoginAction(u"anna", u"another");
    EXPECT_EQ(second->newOnlineLoginAction(u"anna", u"another"), secondsFirst);
}

TEST_F(OmbrelActionFactoryTest, ABackupNeedsALoginActionAndTheBackupResource) {
    auto factory = makeFactory();
    auto rule = dao::testing::DiskTree::rule({u"D:/docs"}, {});
    try {
        factory->newBackupAction(u"anna", u"se&cr+t", u"Tessaro", rule);
        FAIL() << "a backup without a login action";
    } catch (const std::logic_error& failure) {
        // The text is compared because an absent backup resource and a bad argument also arrive as
        // std::logic_error.
        EXPECT_STREQ(failure.what(),
                     "No onlineLoginAction available, call newOnlineLoginAction() before");
    }
    // The action is made but not executed, since newBackupAction() runs the login itself.
    factory->newOnlineLoginAction(u"anna", u"se&cr+t");
    // Empty credentials do no harm: the login uses the pair held by the kept action.
    EXPECT_NO_THROW(factory->newBackupAction(u"", u"", u"Tessaro", rule));
    // A refused login makes no backup action.
    services.accounts.failNext("ACCOUNT_EXPIRED");
    EXPECT_ANY_THROW(factory->newBackupAction(u"", u"", u"Tessaro", rule));
}

TEST_F(OmbrelActionFactoryTest, AServiceWithoutTheBackupResourceMakesNoBackup) {
    auto factory = makeFactory();
    factory->newOnlineLoginAction(u"anna", u"se&cr+t");
    services.accounts.removeParameter("BACKUP_RESOURCE");
    try {
        // An empty rule is enough, because the failure comes before any data-access object is
        // built.
        factory->newBackupAction(u"", u"", u"Tessaro", dao::testing::DiskTree::rule({}, {}));
        FAIL();
    } catch (const std::logic_error& failure) {
        EXPECT_STREQ(failure.what(), "BACKUP_RESOURCE not available");
    }
}

TEST_F(OmbrelActionFactoryTest, ADaoIdMayNotHoldAColon) {
    EXPECT_NO_THROW(dao::checkDaoId(u"OSRFS"));
    try {
        dao::checkDaoId(u"OS:RFS");
        FAIL();
    } catch (const std::invalid_argument& failure) {
        EXPECT_STREQ(failure.what(), "DaoId OS:RFS must not contain a colon (:)");
    }
}

TEST_F(OmbrelActionFactoryTest, EachRunIsFollowedByOneSpaceQuery) {
    disk.file("docs/a.txt", "alpha");
    // The factory has to outlive the run, as the end observer holds it weakly and queues no query
    // once it is gone.
    auto factory = makeFactory();
    factory->newOnlineLoginAction(u"anna", u"se&cr+t")->execute();
    auto backup = factory->newBackupAction(u"", u"", u"Tessaro",
                                           dao::testing::DiskTree::rule({u"D:/docs"}, {}));
    int ends = 0;
    // This observer is added after the factory's own, so the test also shows that both are called.
    backup->addEndObserver([&] { ++ends; });
    EXPECT_FALSE(backup->isRunning());
    services.storage.setSpace(42, 1000000);
    actions->push(backup);
    actions::ActionThread thread(events, actions);
    thread.start();
    // The deadline bounds the wait, so a query that is not made fails the test instead of hanging
    // it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::shared_ptr<events::IEvent> space;
    while (!space && std::chrono::steady_clock::now() < deadline) {
        for (const auto& event : events->popMany(-1)) {
            if (event->getType() == "online_space")
                space = event;
        }
        std::this_thread::sleep_for(5ms);
    }
    thread.stop();
    // Joining first means ends and the backup's state are read after the worker has finished with
    // them.
    thread.join();
    EXPECT_NE(space, nullptr) << "no space query ran after the run";
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(backup->isRunning());
    EXPECT_EQ(services.storage.files().size(), 1u);
    // Nothing else was queued behind the run.
    EXPECT_EQ(actions->removeIf([](const auto&) { return true; }), 0u);
}

TEST_F(OmbrelActionFactoryTest, TheEnginesMakerMakesTheOwnServicesFactoryForProviderTwoOnly) {
    OmbrelActionFactoryMaker maker;
    const online::OnlineFactoryParts parts{events, actions, u"Tessaro 8", u"", u""};
    EXPECT_EQ(maker.make(1, parts), nullptr);
    auto factory = maker.make(2, parts);
    ASSERT_NE(factory, nullptr);
    EXPECT_NE(dynamic_cast<online::IVaultOnlineActionFactory*>(factory.get()), nullptr);
    factory->newOnlineLoginAction(u"anna", u"se&cr+t")->execute();
    // The partner id isn't among the parts, so finding it in the query shows that the maker took
    // it from the configuration.
    EXPECT_NE(services.accounts.queries().back().find("partnerId=TestPartner"), std::string::npos);
}

} // namespace
} // namespace tvn::ombrel
