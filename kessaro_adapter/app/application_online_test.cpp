/*
 * Tests the application's online work against a fake service whose actions finish, block or fail
 * as each test sets them. FakeMaker builds the factories and remembers them, the factories
 * remember the actions they made, and the fixture reads both to see what the application asked
 * for. Two devices make the timing repeatable: a gate holds the online thread so that waiting
 * actions can be counted, and FakeSync blocks its run until it is stopped or released. Opening a
 * profile has to come first, since that is what makes the application build its factory.
 */
#include "kessaro_adapter/app/application.h"

#include <atomic>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "kessaro_adapter/app/test_support/application_fixture.h"
#include "kessaro_adapter/app/test_support/backup_helpers.h"
#include "kessaro_adapter/dao/catalog_decorator.h"
#include "kessaro_adapter/dao/cellarin_file_daos.h"
#include "kessaro_adapter/online/account/online_account.h"
#include "kessaro_adapter/online/interfaces/online_events.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/profiles/profile.h"
#include "kessaro_adapter/profiles/profile_info.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/sync_engine/vault_drop.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::app {
namespace {

using testing::EngineApplicationTest;
using testing::GateAction;

// An online backup that runs until it is stopped or let go.
class FakeSync : public online::INubiloAction {
public:
    // The name tells what was asked for: login and profile for a profile's sync, vault and root
    // name for a vault copy.
    explicit FakeSync(std::string name) : name(std::move(name)) {}
    void execute() override {
        // Set before the wait, so a test that polls isRunning knows that the online thread has
        // reached this action.
        running = true;
        std::unique_lock guard(lock);
        // The flags are tested under the lock, so a stop that came before the wait is not lost and
        // a spurious wake-up does not end the run.
        changed.wait(guard, [this] { return stopped || released; });
        running = false;
        // The observers run with the lock still held, so they must not call stop or release on
        // this sync.
        for (const auto& observer : observers)
            observer();
    }
    void stop() override {
        std::lock_guard guard(lock);
        stopped = true;
        changed.notify_all();
    }
    void release() {
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    }
    void addEndObserver(std::function<void()> observer) override {
        // Drops the observer and shows the sync as ended, as if the run had finished a moment
        // earlier. The caller can notice this only by asking isRunning again.
        if (endsWhenObserved) {
            running = false;
            return;
        }
        observers.push_back(std::move(observer));
    }
    bool isRunning() override { return running; }

    std::string name;
    // Atomic because the online thread writes it while the test thread polls it.
    std::atomic<bool> running{false};
    // The run ends just as the observer is added, too late to call it.
    bool endsWhenObserved = false;

private:
    std::mutex lock;
    std::condition_variable changed;
    // Neither flag is ever cleared, so a sync stopped or released before its turn ends at once
    // when it is executed.
    bool stopped = false;
    bool released = false;
    std::vector<std::function<void()>> observers;
};

class FakeLogin : public online::IOnlineLoginAction {
public:
    FakeLogin(std::shared_ptr<events::EventQueue> queue, std::int32_t refusal, bool reports,
              std::vector<std::string>& calls)
        : queue(std::move(queue)), refusal(refusal), reports(reports), calls(calls) {}
    // As the service's login: a refusal of the service is reported as its end event; a
    // failure on the way (a lost connection) only throws.
    void execute() override {
        // Noted before the outcome is decided, so a refused login shows up in the calls as well.
        calls.push_back("login");
        if (refusal == online::SUCCESS)
            return;
        // The event goes out before the throw, so setCredential finds its end count raised when it
        // catches the exception. With reports off the count stays as it was.
        if (reports)
            queue->push(std::make_shared<online::SetCredentialEndEvent>(refusal), false);
        throw std::runtime_error("Online login failed");
    }
    void setCredentials() override { calls.push_back("setCredentials"); }

private:
    std::shared_ptr<events::EventQueue> queue;
    std::int32_t refusal;
    bool reports;
    // Refers to the list of the factory that made this login, so the factory has to outlive it.
    std::vector<std::string>& calls;
};

// The getters work out their page on the spot and execute does nothing, so a queued request has no
// effect beyond being countable.
class FakeUrls : public online::IGetOnlineUrlsAction {
public:
    FakeUrls(std::u16string login, bool fails) : login(std::move(login)), fails(fails) {}
    void execute() override {}
    std::u16string getShopUrl() override { return page(u"shop"); }
    std::u16string getFilesUrl() override { return page(u"files"); }
    std::u16string getAccountUrl() override { return page(u"account"); }

    std::u16string login;

private:
    // For the kind shop and the login ann the page ends in shop?un=ann, which shows both the
    // getter used and the login passed. A failing one throws, as getOnlineUrl expects of a service
    // in trouble.
    std::u16string page(const std::u16string& kind) {
        if (fails)
            throw std::runtime_error("no parameters");
        return u"https://service.invalid/" + kind + u"?un=" + login;
    }
    bool fails;
};

class FakeSpace : public online::IGetOnlineAccountSpaceAction {
public:
    explicit FakeSpace(bool fails) : fails(fails) {}
    void execute() override {}
    online::OnlineSpace getSpace() override {
        if (fails)
            throw std::runtime_error("unreachable");
        // Neither figure is zero, so a real answer differs from the empty one after a failure.
        return {10, 2000};
    }

private:
    bool fails;
};

// Keeps what it was made with, so a test can read the arguments back from the queue.
class PlainAction : public actions::IAction {
public:
    explicit PlainAction(std::vector<std::u16string> arguments) : arguments(std::move(arguments)) {}
    void execute() override {}
    std::vector<std::u16string> arguments;
};

// The partner's service: every action on its own.
class FakeFactory : public online::IOnlineActionFactory {
public:
    // The parts are kept so that tests can compare them, and so that a login can push to the
    // application's own event queue.
    FakeFactory(std::int32_t provider, online::OnlineFactoryParts parts)
        : provider(provider), parts(std::move(parts)) {}
    std::shared_ptr<actions::IAction>
    newCreateOnlineAccountAction(const std::u16string& login, const std::u16string& password,
                                 const std::u16string& vendor, const std::u16string& product,
                                 const std::u16string& productId) override {
        // The order fixes the indexes tests use: 0 login, 1 password, 2 vendor, 3 product, 4
        // product id.
        return std::make_shared<PlainAction>(
            std::vector<std::u16string>{login, password, vendor, product, productId});
    }
    std::shared_ptr<online::INubiloAction>
    newBackupAction(const std::u16string& login, const std::u16string&,
                    const std::u16string& profileName, std::shared_ptr<options::SyncRule> rule) override {
        // Throws before anything is recorded, so syncs lists only those that were really made.
        if (failBackup)
            throw std::runtime_error("the service is down");
        // Reads the rule without a null test; startOnlineSync refuses a missing rule before it
        // gets here.
        EXPECT_EQ(rule->getLocation(), options::SyncRule::ONLINE);
        auto sync = std::make_shared<FakeSync>(tools::toUtf8(login + u"/" + profileName));
        // The list keeps a sync reachable after the queue has dropped it, for the tests to count
        // and for TearDown to release.
        syncs.push_back(sync);
        return sync;
    }
    std::shared_ptr<online::IGetOnlineUrlsAction> newGetOnlineUrlsAction(const std::u16string& login) override {
        return std::make_shared<FakeUrls>(login, failUrls);
    }
    std::shared_ptr<online::IOnlineLoginAction> newOnlineLoginAction(const std::u16string& login,
                                                                     const std::u16string&) override {
        // Recorded when the action is made, not when it runs. FakeVaultFactory counts on this to
        // know that a login action exists.
        logins.push_back(login);
        return std::make_shared<FakeLogin>(parts.eventQueue, refusal, reportsRefusal, calls);
    }
    std::shared_ptr<online::IGetOnlineAccountSpaceAction> newGetOnlineAccountSpaceAction() override {
        return std::make_shared<FakeSpace>(failSpace);
    }

    std::int32_t provider;
    online::OnlineFactoryParts parts;
    // The switches are copied or tested when an action is made, so they affect later actions and
    // leave existing ones alone.
    bool failBackup = false;
    bool failUrls = false;
    bool failSpace = false;
    // SUCCESS lets the login through; any other status makes it throw, and is the status reported
    // if reportsRefusal is set.
    std::int32_t refusal = online::SUCCESS;
    bool reportsRefusal = true;
    std::vector<std::u16string> logins;
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<FakeSync>> syncs;
};

// The own service, which also keeps vaults online: it makes backups only once a login
// action exists, as the real one does.
class FakeVaultFactory : public FakeFactory, public online::IVaultOnlineActionFactory {
public:
    using FakeFactory::FakeFactory;
    std::shared_ptr<online::INubiloAction>
    newBackupAction(const std::u16string& login, const std::u16string& password,
                    const std::u16string& profileName, std::shared_ptr<options::SyncRule> rule) override {
        // Checked before the base makes the sync, so a refused request leaves no entry in syncs.
        requireLogin();
        return FakeFactory::newBackupAction(login, password, profileName, rule);
    }
    std::shared_ptr<online::INubiloAction>
    createBackupAction(const std::u16string& rootName, std::shared_ptr<filedao::IFileDao> store,
                       std::shared_ptr<options::SyncRule>) override {
        requireLogin();
        // The store is kept so a test can check which one the application chose. The copy joins
        // the same syncs list, behind the profile's sync.
        vaultStores.push_back(store);
        auto sync = std::make_shared<FakeSync>("vault/" + tools::toUtf8(rootName));
        syncs.push_back(sync);
        return sync;
    }
    std::vector<std::shared_ptr<filedao::IFileDao>> vaultStores;

private:
    // Asks only whether a login action was ever made by this factory; whether it was run or
    // accepted makes no difference.
    void requireLogin() {
        if (logins.empty())
            throw std::logic_error(
                "No onlineLoginAction available, call newOnlineLoginAction() before");
    }
};

class FakeMaker : public online::IOnlineActionFactoryMaker {
public:
    std::shared_ptr<online::IOnlineActionFactory> make(std::int32_t provider,
                                                       const online::OnlineFactoryParts& parts) override {
        std::shared_ptr<FakeFactory> factory;
        // Provider 2 stands for the service that keeps vaults; any other number gets the plain
        // factory, on which the cast to IVaultOnlineActionFactory fails.
        if (provider == 2)
            factory = std::make_shared<FakeVaultFactory>(provider, parts);
        else
            factory = std::make_shared<FakeFactory>(provider, parts);
        // The size of this list tells how often the application built a factory, which the tests
        // use to tell a kept one from a new one.
        made.push_back(factory);
        return factory;
    }
    std::vector<std::shared_ptr<FakeFactory>> made;
};

// A service whose factory cannot be made (its keys are missing, say).
class FailingMaker : public online::IOnlineActionFactoryMaker {
public:
    std::shared_ptr<online::IOnlineActionFactory> make(std::int32_t,
                                                       const online::OnlineFactoryParts&) override {
        throw std::runtime_error("no partner key");
    }
};

class OnlineThroughApplication : public EngineApplicationTest {
protected:
    OnlineThroughApplication() {
        // Set before the start, so the maker is in place when the first profile opens. Member
        // initialisers run before this body, so maker already exists.
        application().setOnlineFactoryMaker(maker);
        startAndWait();
    }

    // Makes "Mine" current, with an online account of that provider when login is given.
    void openProfile(const std::u16string& login, std::int32_t provider, bool vault = false) {
        // A profile left by an earlier round is taken as it is.
        application().createProfile(u"Mine", u"", u"");
        // The account is prepared on this object, and setProfile then makes it current. With an
        // empty login no account is set, and provider and vault go unused.
        Profile profile = application().getProfile(u"Mine");
        if (!login.empty()) {
            auto account = std::make_shared<online::OnlineAccount>();
            account->setCredentials(login, u"pw");
            account->setProviderID(provider);
            account->setVault(vault);
            profile.getProfileInfo()->setOnlineAccount(account);
            // Without this the options have no online file rule, and startOnlineSync would throw.
            profile.getOptions()->deriveOnlineSyncRules();
        }
        application().setProfile(profile);
    }

    // Needs an opened profile: the expectation notes a missing factory but does not stop the
    // dereference. The reference stays valid after the local pointer goes, because the maker's
    // list owns the factory too. It names the current factory, so ask again after a change of
    // provider.
    FakeFactory& factory() {
        auto made = std::dynamic_pointer_cast<FakeFactory>(application().getOnlineActionFactory());
        EXPECT_TRUE(made);
        return *made;
    }

    // Holds the online thread, so queued online actions can be counted.
    void holdOnlineQueue() {
        // Can be used once in a test, since a promise gives out its future only once.
        application().getOnlineActionQueue()->push(
            std::make_shared<GateAction>(onlineGate.get_future().share()));
        onlineHeld = true;
    }
    // Counts the waiting actions of a kind by taking them out and pushing them back. They end up
    // behind whatever was not picked, so the place in the whole queue may change.
    std::size_t countQueued(const std::function<bool(const std::shared_ptr<actions::IAction>&)>& kind) {
        // Withdrawing and putting back keeps the order of what was picked.
        std::vector<std::shared_ptr<actions::IAction>> picked;
        application().getOnlineActionQueue()->removeIf([&](const std::shared_ptr<actions::IAction>& action) {
            if (!kind(action))
                return false;
            picked.push_back(action);
            return true;
        });
        for (const auto& action : picked)
            application().getOnlineActionQueue()->push(action);
        return picked.size();
    }
    void TearDown() override {
        // Opens the gate only if the test has not done so, as setting a promise twice throws.
        if (onlineHeld)
            onlineGate.set_value();
        // Releases every sync ever made, also those still waiting, so none can keep the online
        // thread blocked.
        for (const auto& made : maker->made)
            for (const auto& sync : made->syncs)
                sync->release();
    }

    std::shared_ptr<FakeMaker> maker = std::make_shared<FakeMaker>();
    std::promise<void> onlineGate;
    bool onlineHeld = false;
};

// Matches vault copies as well as profile syncs, so a vault account counts two.
bool isSync(const std::shared_ptr<actions::IAction>& action) {
    return dynamic_cast<online::INubiloAction*>(action.get()) != nullptr;
}

// The factory follows the provider of the current profile's account.
TEST_F(OnlineThroughApplication, TheFactoryFollowsTheAccountsProvider) {
    openProfile(u"ann", 2);
    EXPECT_EQ(application().getOnlineSettings().provider, 2);
    // One factory, already for provider 2, shows that the account's provider was taken over before
    // the factory was built.
    ASSERT_EQ(maker->made.size(), 1u);
    EXPECT_EQ(maker->made[0]->provider, 2);
    EXPECT_TRUE(dynamic_cast<online::IVaultOnlineActionFactory*>(maker->made[0].get()));
    EXPECT_EQ(maker->made[0]->parts.eventQueue, application().getEventQueue());
    EXPECT_EQ(maker->made[0]->parts.onlineQueue, application().getOnlineActionQueue());
    EXPECT_EQ(maker->made[0]->parts.dataPath, application().getDataPath());

    // The same provider keeps the factory; another one makes a new one.
    application().setOnlineProvider(2);
    EXPECT_EQ(maker->made.size(), 1u);
    application().setOnlineProvider(1);
    // This time a factory existed, so the change of provider replaces it at once, without opening
    // the profile again.
    ASSERT_EQ(maker->made.size(), 2u);
    EXPECT_EQ(maker->made[1]->provider, 1);
    EXPECT_EQ(application().getOnlineActionFactory(), maker->made[1]);
}

// This fixture sets no maker, so there is never a factory to replace.
TEST_F(EngineApplicationTest, WithoutAFactoryAProviderIsOnlyStoredAndTheOnlineWorkIsRefused) {
    startAndWait();
    application().setOnlineProvider(5);
    EXPECT_EQ(application().getOnlineSettings().provider, 5);
    EXPECT_FALSE(application().getOnlineActionFactory());
    try {
        // No profile is needed here: the factory is required before the account is looked up.
        application().getShopUrl();
        FAIL() << "no factory";
    } catch (const std::logic_error& refused) {
        EXPECT_STREQ(refused.what(), "onlineFactory_ is null");
    }
}

TEST_F(EngineApplicationTest, AnEditionWithoutOnlineServiceRefusesTheOnlineWork) {
    options::setVariable(u"BRANDING", u"TRENNICK");
    startAndWait();
    // Each of these reaches requireOnlineService before it touches a profile or a factory, so none
    // has to be set up.
    const std::function<void()> calls[] = {
        [this] { application().startOnlineSync(); },
        [this] { application().setCredential(u"a", u"b"); },
        [this] { application().getFilesUrl(); },
        [this] { application().getOnlineAccountSpace(); },
        [this] { application().loginOnline(); },
        [this] { application().refreshOnlineUrls(); },
    };
    for (const auto& call : calls) {
        try {
            call();
            // ADD_FAILURE and not FAIL, which would leave the test and skip the remaining calls.
            ADD_FAILURE() << "accepted";
        } catch (const std::logic_error& refused) {
            EXPECT_STREQ(refused.what(), "No online service available for this branding");
        }
    }
    // Creating an account is silently nothing there.
    application().createAccount(u"a", u"b", u"c");
}

TEST_F(OnlineThroughApplication, AnOnlineSyncIsQueuedOnceAndNotWhileOneRuns) {
    openProfile(u"ann", 1);
    // With the gate closed the first sync is still waiting at the second start, which withdraws it
    // and makes another: two made, one queued.
    holdOnlineQueue();
    application().startOnlineSync();
    application().startOnlineSync();
    EXPECT_EQ(countQueued(isSync), 1u);
    ASSERT_EQ(factory().syncs.size(), 2u);
    EXPECT_EQ(factory().syncs.back()->name, "ann/Mine");

    // Opened by hand, so onlineHeld is cleared to keep TearDown from setting the promise again.
    onlineGate.set_value();
    onlineHeld = false;
    const auto sync = factory().syncs.back();
    // Polls for up to 500 times 2 ms, about one second, until the online thread has entered the
    // sync.
    for (int wait = 0; wait < 500 && !sync->isRunning(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(application().isOnlineSyncRunning());
    application().startOnlineSync();
    // Still two: with a sync running, the start returns before it asks the factory for another.
    EXPECT_EQ(factory().syncs.size(), 2u);

    application().stopOnlineSync();
    for (int wait = 0; wait < 500 && sync->isRunning(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(application().isOnlineSyncRunning());
}

TEST_F(OnlineThroughApplication, WithoutAnAccountNothingIsQueuedAndWithoutAnOnlineRuleItIsRefused) {
    // Without an account the start returns before it looks at the rules, so the missing online
    // rule raises no exception.
    openProfile(u"", 1);
    holdOnlineQueue();
    application().startOnlineSync();
    EXPECT_EQ(countQueued(isSync), 0u);

    openProfile(u"ann", 1);
    // Counts on the copy sharing its options with the current profile, so that the erase reaches
    // the rules startOnlineSync reads.
    Profile profile = *application().getCurrentProfile();
    std::erase_if(profile.getOptions()->getSyncRules(), [](const auto& rule) {
        return rule->getLocation() == options::SyncRule::ONLINE;
    });
    try {
        application().startOnlineSync();
        FAIL() << "no online rule";
    } catch (const std::invalid_argument& refused) {
        EXPECT_STREQ(refused.what(), "Could not start online sync : no online SyncRules");
    }
    EXPECT_EQ(countQueued(isSync), 0u);
}

// The host asked for a backup: when none can be made it hears so, and nothing is queued.
TEST_F(OnlineThroughApplication, AnOnlineSyncThatCannotBeMadeIsReported) {
    openProfile(u"ann", 1);
    holdOnlineQueue();
    factory().failBackup = true;
    // Clears the events from opening the profile, so that the single event below is the one from
    // the failed start.
    drain();
    // The factory's exception is caught inside and turned into an event; only the event tells the
    // host.
    EXPECT_NO_THROW(application().startOnlineSync());
    EXPECT_EQ(countQueued(isSync), 0u);
    const auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("<event type=\"exception\""), std::string::npos);
    EXPECT_NE(events[0].find("the service is down"), std::string::npos);
}

// A vault account of the own service: the profile's sync, then the vault's, over the
// vault's store; before any login the service makes neither and the host hears why.
TEST_F(OnlineThroughApplication, AVaultAccountOfTheOwnServiceSyncsTheVaultToo) {
    options::setVariable(u"BRANDING", u"CELLARINTOLVANE");
    openProfile(u"ann", 2, true);
    holdOnlineQueue();
    drain();
    application().startOnlineSync();
    // The account is stored, but no login action was made yet, so the vault factory refuses even
    // the profile's own sync.
    EXPECT_EQ(countQueued(isSync), 0u);
    const auto refused = drain();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("No onlineLoginAction available"), std::string::npos);

    // Runs on this thread, so the held online queue does not delay it.
    application().loginOnline();
    EXPECT_EQ(factory().calls, (std::vector<std::string>{"setCredentials", "login"}));
    application().startOnlineSync();
    // The profile's sync and the vault copy, told apart by their names below.
    EXPECT_EQ(countQueued(isSync), 2u);
    auto& vault = dynamic_cast<FakeVaultFactory&>(factory());
    ASSERT_EQ(vault.syncs.size(), 2u);
    EXPECT_EQ(vault.syncs[0]->name, "ann/Mine");
    EXPECT_EQ(vault.syncs[1]->name, "vault/Mine");
    ASSERT_EQ(vault.vaultStores.size(), 1u);
    std::shared_ptr<filedao::IFileDao> store = vault.vaultStores[0];
    // The store may come wrapped in the catalogue decorator, which has to come off before its type
    // can be tested.
    if (const auto decorator = std::dynamic_pointer_cast<filedao::CatalogDecorator>(store))
        store = decorator->getDecoratedDao();
    EXPECT_TRUE(std::dynamic_pointer_cast<diskfiledao::CellarinDeviceFileDao>(store));
}

TEST_F(OnlineThroughApplication, AStoreThatIsNoVaultTakesNoDrop) {
    openProfile(u"ann", 2, true);
    try {
        // Thrown at the type test, before a drop is recorded or queued.
        application().startOnlineVaultBackup("drop", {{"/home", {"/home/a.txt"}}});
        FAIL() << "not a vault";
    } catch (const std::logic_error& refused) {
        EXPECT_STREQ(refused.what(), "Bad Dao type");
    }
    // With no drop recorded, the stop has nothing to act on and must simply return.
    application().stopVaultBackup();
}

// A vault drop is queued on the main thread; the vault's online copy needs a login of the
// own service first, and that refusal reaches the caller after the drop was queued.
TEST_F(OnlineThroughApplication, AVaultDropIsQueuedBeforeItsOnlineCopy) {
    options::setVariable(u"BRANDING", u"CELLARINTOLVANE");
    openProfile(u"ann", 2, true);
    // Keeps the drop waiting on the main queue, where it can be counted after the call has thrown.
    holdMainQueue();
    EXPECT_THROW(application().startOnlineVaultBackup("drop", {{"/home", {"/home/a.txt"}}}),
                 std::logic_error);
    // removeIf returns how many it took out, so this counts the drop and also clears it away for
    // the second round.
    std::size_t drops = application().getActionQueue()->removeIf(
        [](const std::shared_ptr<actions::IAction>& action) {
            return dynamic_cast<CellarinDroppedItemsAction*>(action.get()) != nullptr;
        });
    EXPECT_EQ(drops, 1u);

    application().loginOnline();
    holdOnlineQueue();
    application().startOnlineVaultBackup("drop", {{"/home", {"/home/a.txt"}}});
    // After the login the same call goes through and adds the online copy that was refused before.
    EXPECT_EQ(countQueued(isSync), 1u);
    application().stopVaultBackup();
    drops = application().getActionQueue()->removeIf(
        [](const std::shared_ptr<actions::IAction>& action) {
            return dynamic_cast<CellarinDroppedItemsAction*>(action.get()) != nullptr;
        });
    // None left: stopVaultBackup has already withdrawn the waiting drop.
    EXPECT_EQ(drops, 0u);
}

TEST_F(OnlineThroughApplication, SetCredentialAlwaysEndsWithItsEndEvent) {
    openProfile(u"", 1);
    // Moves away and back, so the provider ends as 1, the one the stored account must show further
    // down. Each change replaces the existing factory.
    application().setOnlineProvider(3);
    application().setOnlineProvider(1);
    ASSERT_TRUE(application().getOnlineActionFactory());
    drain();
    const std::string begin = "<event type=\"online_set_credential_begin_event\" />";
    const std::string failed =
        "<event type=\"online_set_credential_end_event\"><status>FAILED</status></event>";

    // An empty password is turned down without a login, yet the begin and end events still come as
    // a pair.
    application().setCredential(u"ann", u"");
    EXPECT_EQ(drain(), (std::vector<std::string>{begin, failed}));

    // A refusal the login reported itself is not reported twice.
    factory().refusal = online::INVALID_PWD;
    application().setCredential(u"ann", u"bad");
    EXPECT_EQ(drain(), (std::vector<std::string>{
                           begin, "<event type=\"online_set_credential_end_event\"><status>"
                                  "INVALID_PWD</status></event>"}));

    // A login that failed without a word still ends the host's wait.
    factory().refusal = online::SERVER_UNREACHEABLE;
    factory().reportsRefusal = false;
    application().setCredential(u"ann", u"pw");
    EXPECT_EQ(drain(), (std::vector<std::string>{begin, failed}));
    // None of the failed attempts may leave an account behind, as it is stored only after the
    // login succeeded.
    EXPECT_FALSE(application().getCurrentProfile()->getProfileInfo()->getOnlineAccount());

    factory().refusal = online::SUCCESS;
    // Keeps the page request that follows the accepted login in the queue, for the count at the
    // end.
    holdOnlineQueue();
    application().setCredential(u"ann", u"pw");
    const auto accepted = drain();
    ASSERT_EQ(accepted.size(), 2u);
    EXPECT_EQ(accepted[0], begin);
    // Finding the text at position 0 makes this a test of the beginning only; the profile that
    // follows is not compared.
    EXPECT_EQ(accepted[1].rfind("<event type=\"online_set_credential_end_event\"><status>SUCCESS"
                                "</status><profile>",
                                0),
              0u)
        << accepted[1];
    const auto account = application().getCurrentProfile()->getProfileInfo()->getOnlineAccount();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->getLogin(), u"ann");
    EXPECT_EQ(account->getPassword(), u"pw");
    EXPECT_EQ(account->getProviderID(), 1);
    EXPECT_FALSE(account->isVault());
    EXPECT_TRUE(application().getCurrentOptions()->findSyncRule(options::SyncRule::FILE,
                                                                 options::SyncRule::ONLINE));
    // The pages are asked anew, once.
    application().refreshOnlineUrls();
    // setCredential queued one request and the refresh another, but the refresh withdraws the
    // first, so one is left.
    EXPECT_EQ(countQueued([](const std::shared_ptr<actions::IAction>& action) {
                  return dynamic_cast<FakeUrls*>(action.get()) != nullptr;
              }),
              1u);
}

TEST_F(OnlineThroughApplication, PagesAndSpaceAreEmptyWhenTheServiceFails) {
    openProfile(u"ann", 1);
    EXPECT_EQ(application().getShopUrl(), u"https://service.invalid/shop?un=ann");
    EXPECT_EQ(application().getFilesUrl(), u"https://service.invalid/files?un=ann");
    EXPECT_EQ(application().getAccountUrl(), u"https://service.invalid/account?un=ann");
    const online::OnlineSpace space = application().getOnlineAccountSpace();
    EXPECT_EQ(space.used, 10);
    EXPECT_EQ(space.total, 2000);

    // The getters make a new action at each call, so the switches work from the next call on.
    factory().failUrls = true;
    factory().failSpace = true;
    EXPECT_EQ(application().getShopUrl(), u"");
    EXPECT_EQ(application().getAccountUrl(), u"");
    // The failed request gives a default OnlineSpace, whose total is 0 and not the 2000 seen
    // before.
    EXPECT_EQ(application().getOnlineAccountSpace().total, 0);
    factory().refusal = online::INVALID_PWD;
    // The refused login throws inside; loginOnline has to swallow it.
    EXPECT_NO_THROW(application().loginOnline());
}

TEST_F(OnlineThroughApplication, ANewAccountIsCreatedOnTheOnlineThread) {
    openProfile(u"", 1);
    holdOnlineQueue();
    application().createAccount(u"ann", u"pw", u"P-1");
    std::vector<std::u16string> arguments;
    // Used only to look through the queue: returning false for each action leaves them all in
    // place.
    application().getOnlineActionQueue()->removeIf([&](const std::shared_ptr<actions::IAction>& action) {
        if (const auto* made = dynamic_cast<PlainAction*>(action.get()))
            arguments = made->arguments;
        return false;
    });
    ASSERT_EQ(arguments.size(), 5u);
    EXPECT_EQ(arguments[0], u"ann");
    EXPECT_EQ(arguments[1], u"pw");
    // Vendor and product, at 2 and 3, depend on the device that holds the data path and are not
    // compared.
    EXPECT_EQ(arguments[4], u"P-1");
}

TEST_F(OnlineThroughApplication, LoggingOffWithoutAnOnlineSyncEndsAtOnce) {
    openProfile(u"ann", 1);
    // Checked beforehand, so that its absence after the log-off means something.
    ASSERT_TRUE(application().getDaoById(u"SPFS"));
    drain();
    application().logOffCurrentProfile();
    // Both events are there as soon as the call returns, because without a running sync the end is
    // pushed on this thread.
    EXPECT_EQ(drain(), (std::vector<std::string>{"<event type=\"logoff_begin_event\" />",
                                                  "<event type=\"logoff_end_event\" />"}));
    EXPECT_EQ(application().getCurrentProfileName(), u"");
    EXPECT_FALSE(application().getDaoById(u"SPFS"));
    EXPECT_TRUE(application().getDaoById(u"LHOSTPFS"));
}

// With an online sync running, the end comes once the sync stopped: also when the sync
// ended just before it could be told.
TEST_F(OnlineThroughApplication, LoggingOffEndsOnceTheOnlineSyncStopped) {
    // In the first round the observer brings the end when the sync stops; in the second the
    // observer is dropped, and the isRunning test after the stop has to bring it.
    for (const bool endsWhenObserved : {false, true}) {
        SCOPED_TRACE(endsWhenObserved);
        openProfile(u"ann", 1);
        application().startOnlineSync();
        const auto sync = factory().syncs.back();
        for (int wait = 0; wait < 1000 && !sync->isRunning(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(sync->isRunning());
        // Set only once the sync runs and before the log-off, so the run seems to end just as the
        // observer is added.
        sync->endsWhenObserved = endsWhenObserved;
        drain();
        application().logOffCurrentProfile();
        const auto events = waitFor("logoff_end_event");
        EXPECT_EQ(events, (std::vector<std::string>{"<event type=\"logoff_begin_event\" />",
                                                     "<event type=\"logoff_end_event\" />"}));
        // Gives a second end event time to turn up, since both paths could bring one.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(drain(), std::vector<std::string>{});
        // Removes the profile, and waits for the end of that, before the next round creates it
        // under the same name.
        application().deleteProfile(u"Mine");
        waitFor("deleteprofile_end");
    }
}

// The timer's delay runs out: one online sync of the current profile is queued; a second
// start within the delay begins the wait anew rather than adding a sync.
TEST_F(OnlineThroughApplication, TheTimerQueuesOneOnlineSyncWhenItsDelayRunsOut) {
    openProfile(u"ann", 1);
    holdOnlineQueue();
    // The syncs made so far, so that the check below sees only what the timer added.
    const std::size_t before = factory().syncs.size();
    application().setOnlineTimerDelayForTests(50);
    application().startOnlineTimer();
    application().startOnlineTimer();
    // Waits up to 1000 times 5 ms, about five seconds, for the 50 ms delay to run out.
    for (int wait = 0; wait < 1000 && countQueued(isSync) == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Three times the delay, so a first timer that had survived the second start would have fired
    // by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(countQueued(isSync), 1u);
    // The queue alone cannot show a second firing, as that would withdraw the first sync and queue
    // another. The number made would then be two higher.
    ASSERT_EQ(factory().syncs.size(), before + 1);
    EXPECT_EQ(factory().syncs.back()->name, "ann/Mine");
}

// The delayed sync is cancelled by a stop, and an application that goes with one pending
// does not wait ten minutes.
TEST_F(OnlineThroughApplication, AnApplicationGoesWithItsTimerPending) {
    openProfile(u"ann", 1);
    application().startOnlineTimer();
    application().startOnlineTimer();
    application().stopOnlineTimer();
    // Started again after the stop, so one timer is still waiting when the application is
    // destroyed.
    application().startOnlineTimer();
    const auto begun = std::chrono::steady_clock::now();
    Application::destroyInstance();
    // Five seconds leaves room for a slow shutdown and is far below the full delay.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
}

// A profile opens even when its online factory cannot be made; the host hears why.
TEST_F(EngineApplicationTest, AProfileOpensWhenItsOnlineFactoryCannotBeMade) {
    application().setOnlineFactoryMaker(std::make_shared<FailingMaker>());
    startAndWait();
    ASSERT_TRUE(application().createProfile(u"Mine", u"", u""));
    application().setCurrentProfile(u"Mine", u"");
    const auto events = waitFor("profile_loaded");
    // This text comes from the maker's exception, passed on as an event while the profile goes on
    // loading.
    EXPECT_TRUE(has(events, "no partner key"));
    EXPECT_TRUE(has(events, "<event type=\"profile_loaded\">"));
    EXPECT_EQ(application().getCurrentProfileName(), u"Mine");
    // The failed make leaves a null factory, so later online calls are refused.
    EXPECT_FALSE(application().getOnlineActionFactory());
}

} // namespace
} // namespace tvn::app
