/*
 * Exercises the online backup adapter in two ways: by pushing hand-made engine events into the
 * queue it exposes and reading back the progress record and log messages, and by running backups
 * of a test disk tree against test account and storage services. The fixture owns the disk and the
 * services, so an adapter local to a test body is destroyed, and its action thread joined, while
 * both still exist. A locked subscriber collects what is reported, and a polling helper waits for
 * a run to end before results are compared. A launch needs a successful login and a profile name
 * first.
 */
#include "kessaro_adapter/facade/kessaro_adapter_impl.h"

#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/online/services/test_support/online_test_services.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/sync_engine/sync_events.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/serializable_exception.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace KessaroImpl {
namespace {

using namespace std::chrono_literals;

// Owned copy of one log record, taken while notify runs so that tests can compare it after the
// call has returned. The progress field is left out because the subscriber checks it on arrival.
struct Message {
    std::u16string path;
    std::u16string text;
    std::int32_t resultCode;
    std::int32_t messageType;
    bool operator==(const Message&) const = default;
};

// Picked up by the test framework for failure output. Each UTF-16 unit is narrowed to one char, so
// only ASCII paths and texts print readably.
std::ostream& operator<<(std::ostream& out, const Message& message) {
    std::string path(message.path.begin(), message.path.end());
    std::string text(message.text.begin(), message.text.end());
    return out << "{" << path << ", " << text << ", " << message.resultCode << ", "
               << message.messageType << "}";
}

class Subscriber : public KessaroAdapted::LogSubscriber {
public:
    // Runs on whichever thread delivers the event: the test's own for pushed events, the action
    // thread for a run. That is why the list is locked.
    void notify(KessaroNative::CrawlerLogMessage* message, bool flag) override {
        std::lock_guard guard(lock);
        EXPECT_FALSE(flag);
        EXPECT_EQ(message->progress, 0.0f);
        // The two character arrays become strings by reading up to their terminating null, so this
        // relies on the adapter ending even a cut path with one.
        received.push_back(
            {message->path, message->text, message->resultCode, message->messageType});
    }
    // Returns a copy made under the lock, so a test can walk it while a run is still adding
    // messages.
    std::vector<Message> messages() {
        std::lock_guard guard(lock);
        return received;
    }
    // Takes no lock itself: messages() already does, and locking the same non-recursive mutex
    // around that call would deadlock.
    std::vector<Message> withText(const std::u16string& text) {
        std::vector<Message> found;
        for (const auto& message : messages()) {
            if (message.text == text)
                found.push_back(message);
        }
        return found;
    }

private:
    std::mutex lock;
    std::vector<Message> received;
};

class KessaroAdapterImplTest : public ::testing::Test {
protected:
    // Polls every 5 ms and gives up after 20 s with false, so a run that never ends fails the
    // calling test instead of hanging it.
    bool waitUntilEnded(KessaroAdapterImpl& adapter) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (adapter.isBackupRunning()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // The tests read the progress and the messages right after this returns, so they depend on the
    // adapter handling the event within the push, on the calling thread.
    void push(KessaroAdapterImpl& adapter, std::shared_ptr<tvn::events::IEvent> event) {
        adapter.getEventQueue()->push(event, false);
    }

    // A file made here as docs/a.txt is the one the adapter sees as D:/docs/a.txt.
    tvn::dao::testing::DiskTree disk;
    tvn::ombrel::testing::OnlineTestServices services;
};

TEST_F(KessaroAdapterImplTest, EngineEventsBecomeTheProgressRecordAndLogMessages) {
    KessaroAdapterImpl adapter;
    Subscriber subscriber;
    adapter.setLogSubscriber(&subscriber);
    // Before the first launch no counter exists, yet the messages go out.
    push(adapter, std::make_shared<tvn::online::NubiloItemEvent>("X", 3, "a/b/c.txt"));
    EXPECT_FALSE(adapter.getProgressState());
    // Item state 3 is reported as "Uploaded" with result code 2 and message type 0, and the
    // slashes of the event's path come out as backslashes.
    EXPECT_EQ(subscriber.messages(), (std::vector<Message>{{u"a\\b\\c.txt", u"Uploaded", 2, 0}}));

    adapter.setCredentials(u"anna", u"se&cr+t");
    adapter.setProfileName(u"Tessaro");
    EXPECT_FALSE(adapter.isBackupRunning());
    // Needed only because a launch creates the progress record; the record stays after the run has
    // ended, so the events pushed below have something to change.
    adapter.launchBackup(); // no folder: a run over nothing
    ASSERT_TRUE(waitUntilEnded(adapter));
    ASSERT_TRUE(adapter.getProgressState());
    EXPECT_EQ(adapter.getProgressState()->phase, 3);

    push(adapter, std::make_shared<tvn::online::OnlinePreSyncBeginEvent>());
    EXPECT_EQ(adapter.getProgressState()->phase, 1);
    EXPECT_TRUE(adapter.getProgressState()->backupActive);
    push(adapter, std::make_shared<tvn::online::OnlinePreSyncInfoEvent>(10));
    for (int index = 0; index < 3; ++index)
        push(adapter, std::make_shared<tvn::online::NubiloItemEvent>("X", 3, "d/u.txt"));
    push(adapter, std::make_shared<tvn::online::NubiloItemEvent>("X", 8, "d/f.txt"));
    push(adapter, std::make_shared<tvn::online::NubiloItemEvent>("X", 0, "d/e.txt"));
    push(adapter, std::make_shared<tvn::online::NubiloItemEvent>("X", 9, "d/m.txt"));
    push(adapter, std::make_shared<tvn::online::NubiloEndEvent>(0));
    const auto state = *adapter.getProgressState();
    EXPECT_EQ(state.filesUploaded, 3);
    // Ten files were announced, yet the record ends at 9, so this figure is not a plain copy of
    // the announced count. The three uploads are counted on their own and have not lowered it by
    // three.
    EXPECT_EQ(state.filesToBackUp, 9);
    EXPECT_EQ(state.filesFailed, 1);
    EXPECT_EQ(state.phase, 3);
    EXPECT_FALSE(state.backupActive);
    // One message from the push before the launch and three from the loop; the run over nothing
    // added none.
    EXPECT_EQ(subscriber.withText(u"Uploaded").size(), 1u + 3);
    EXPECT_EQ(subscriber.withText(u"Error"), (std::vector<Message>{{u"d\\e.txt", u"Error", 6, 2}}));
    EXPECT_EQ(subscriber.withText(u"Transferring"),
              (std::vector<Message>{{u"d\\m.txt", u"Transferring", 0, 1}}));

    // A count that is no number changes nothing and raises nothing into the pusher.
    struct BadCount : tvn::events::BasicEvent {
        // Uses the type name of a pre-sync count event, so it is handled as one although its class
        // is different.
        BadCount() : BasicEvent("online_pre_sync_info") {}
        void toXml(TiXmlElement& element) const override {
            BasicEvent::toXml(element);
            // InsertEndChild stores a clone, so the text has to be put into count before count
            // goes into the element; the local objects may then go out of scope.
            TiXmlElement count("count");
            count.InsertEndChild(TiXmlText("ten"));
            element.InsertEndChild(count);
        }
    };
    EXPECT_NO_THROW(push(adapter, std::make_shared<BadCount>()));
    EXPECT_EQ(adapter.getProgressState()->filesToBackUp, 9);

    // Cleared: never called again.
    adapter.clearLogSubscriber();
    push(adapter, std::make_shared<tvn::online::NubiloItemEvent>("X", 3, "d/u.txt"));
    EXPECT_EQ(subscriber.withText(u"Uploaded").size(), 4u);
}

// Calls back into the adapter from its notify, as a subscriber may.
class ReentrantSubscriber : public KessaroAdapted::LogSubscriber {
public:
    explicit ReentrantSubscriber(KessaroAdapterImpl& adapter) : adapter(adapter) {}
    void notify(KessaroNative::CrawlerLogMessage*, bool) override {
        ++calls;
        // Reads the progress from inside the notification. If the adapter held a non-recursive
        // lock needed here while it notifies, this call would never return.
        state = adapter.getProgressState();
        // Has to return although the notification in progress is the subscriber's own, so the
        // adapter cannot simply wait here for running notifications to finish.
        adapter.clearLogSubscriber();
    }
    KessaroAdapterImpl& adapter;
    int calls = 0;
    std::optional<KessaroNative::BackupProgressState> state;
};

TEST_F(KessaroAdapterImplTest, ASubscriberMayCallBackIntoTheAdapter) {
    KessaroAdapterImpl adapter;
    ReentrantSubscriber subscriber(adapter);
    adapter.setLogSubscriber(&subscriber);
    push(adapter, std::make_shared<tvn::online::NubiloItemEvent>("X", 3, "a.txt"));
    push(adapter, std::make_shared<tvn::online::NubiloItemEvent>("X", 3, "b.txt"));
    // The first push made the subscriber remove itself, so the second finds nobody to call and the
    // count stays at 1.
    EXPECT_EQ(subscriber.calls, 1);
}

TEST_F(KessaroAdapterImplTest, ALongPathOrTextIsCutToItsField) {
    KessaroAdapterImpl adapter;
    Subscriber subscriber;
    adapter.setLogSubscriber(&subscriber);
    push(adapter, std::make_shared<tvn::online::NubiloItemEvent>("X", 3, std::string(2000, 'p')));
    ASSERT_EQ(subscriber.messages().size(), 1u);
    // The path field holds 1040 units and the last is kept for the null, so 2000 characters are
    // cut to 1039.
    EXPECT_EQ(subscriber.messages()[0].path, std::u16string(1039, u'p'));
}

TEST_F(KessaroAdapterImplTest, TheLanguageIsKeptAsItsTwoLetterCode) {
    KessaroAdapterImpl adapter;
    // The stored code is looked up, not just cut from the locale: de_DE becomes GE, not DE. The
    // unknown xx_YY keeps even its region, and EN, already a stored code, passes unchanged.
    for (const auto& [given, stored] :
         std::vector<std::pair<std::u16string, std::u16string>>{{u"fr-FR", u"FR"},
                                                                {u"de_DE", u"GE"},
                                                                {u"xx_YY", u"xx_YY"},
                                                                {u"EN", u"EN"},
                                                                {u"zh-TW", u"ZH"}}) {
        adapter.setUserLanguage(given);
        EXPECT_EQ(adapter.getUserLanguage(), stored);
    }
}

TEST_F(KessaroAdapterImplTest, ARefusedLoginKeepsTheCredentialsAndTellsWhy) {
    KessaroAdapterImpl adapter;
    EXPECT_THROW(adapter.setCredentials(u"anna", u"wrong"), tvn::tools::SerializableException);
    // A failed login still leaves its end event in the queue besides throwing. pop gives null when
    // the queue is empty, hence the check before the event is used.
    const auto event = adapter.getEventQueue()->pop();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->getType(), "online_set_credential_end_event");
    // Without a good login no run can be made.
    EXPECT_THROW(adapter.launchBackup(), std::exception);
    EXPECT_FALSE(adapter.isBackupRunning());
}

TEST_F(KessaroAdapterImplTest, ARunUploadsTheIncludedFoldersAndKeepsNoEvent) {
    // Each file that must stay behind fails one condition: big.txt exceeds the 4096-byte limit,
    // skip.bin has the wrong extension, c.txt lies in the excluded folder and d.txt outside the
    // included one.
    disk.file("docs/a.txt", "alpha");
    disk.file("docs/sub/b.txt", "bravo");
    disk.file("docs/big.txt", std::string(5000, 'x'));
    disk.file("docs/skip.bin", "no");
    disk.file("docs/private/c.txt", "charlie");
    disk.file("other/d.txt", "delta");
    KessaroAdapterImpl adapter;
    Subscriber subscriber;
    adapter.setLogSubscriber(&subscriber);
    adapter.setCredentials(u"anna", u"se&cr+t");
    adapter.setProfileName(u"Tessaro");
    adapter.resetSyncRule();
    adapter.addIncludedFolder(u"D:/docs");
    adapter.addExcludedFolder(u"D:/docs/private");
    adapter.setExtensionFilter(u"txt,doc");
    adapter.setSizeFilter(100);
    adapter.setSizeFilter(4096); // the last limit counts
    adapter.launchBackup();
    EXPECT_TRUE(adapter.isBackupRunning());
    ASSERT_TRUE(waitUntilEnded(adapter));

    std::set<std::string> stored;
    for (const auto& file : services.storage.files())
        stored.insert(file.name);
    EXPECT_EQ(stored, (std::set<std::string>{"a.txt", "b.txt"}));
    const auto state = *adapter.getProgressState();
    // Folders are items of the run too.
    EXPECT_EQ(state.filesUploaded, 3);
    EXPECT_EQ(state.filesFailed, 0);
    EXPECT_EQ(state.phase, 3);
    EXPECT_FALSE(state.backupActive);
    // The three counted items are a.txt, the folder sub and sub/b.txt. The included folder itself
    // gives no message, and a folder comes before its contents.
    const std::vector<std::u16string> paths = {u"D:\\docs\\a.txt", u"D:\\docs\\sub",
                                               u"D:\\docs\\sub\\b.txt"};
    std::vector<Message> expected;
    for (const auto& path : paths) {
        expected.push_back({path, u"Transferring", 0, 1});
        expected.push_back({path, u"Uploaded", 2, 0});
    }
    // Compares the order as well: each item is announced as transferring and then as uploaded
    // before the next one starts.
    EXPECT_EQ(subscriber.messages(), expected);
    // The run's events went to the adapter, not into the queue the callers drain.
    while (const auto event = adapter.getEventQueue()->pop())
        EXPECT_EQ(event->getType().rfind("online_", 0), std::string::npos) << event->getType();
}

TEST_F(KessaroAdapterImplTest, AFileTheServiceRefusesIsAnErrorAndTheRunGoesOn) {
    disk.file("docs/a.txt", "alpha");
    disk.file("docs/big.txt", std::string(2000, 'b'));
    services.storage.setSpace(0, 1000); // room for a.txt, not for big.txt
    KessaroAdapterImpl adapter;
    Subscriber subscriber;
    adapter.setLogSubscriber(&subscriber);
    adapter.setCredentials(u"anna", u"se&cr+t");
    adapter.setProfileName(u"Tessaro");
    // No resetSyncRule call comes first: a new adapter already has an empty rule that folders can
    // be added to.
    adapter.addIncludedFolder(u"D:/docs");
    adapter.launchBackup();
    ASSERT_TRUE(waitUntilEnded(adapter));
    const auto state = *adapter.getProgressState();
    EXPECT_EQ(state.filesFailed, 1);
    EXPECT_EQ(state.filesUploaded, 1);
    const auto errors = subscriber.withText(u"Error");
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(subscriber.messages());
    EXPECT_EQ(errors[0], (Message{u"D:\\docs\\big.txt", u"Error", 6, 2}));
    EXPECT_EQ(services.storage.files().size(), 1u);
}

TEST_F(KessaroAdapterImplTest, ReleasingTheAdapterMidRunStopsTheRunAndWaitsForIt) {
    for (int index = 0; index < 200; ++index)
        disk.file("many/f" + std::to_string(index) + ".txt", "content " + std::to_string(index));
    Subscriber subscriber;
    // Held by pointer so that the test can destroy it mid-run; the subscriber is declared earlier
    // and so outlives it.
    auto adapter = std::make_unique<KessaroAdapterImpl>();
    adapter->setLogSubscriber(&subscriber);
    adapter->setCredentials(u"anna", u"se&cr+t");
    adapter->setProfileName(u"Tessaro");
    adapter->addIncludedFolder(u"D:/many");
    adapter->launchBackup();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Waits for three uploads so that the stop hits a run that has begun; with 200 files most of
    // the work is still ahead.
    while (subscriber.withText(u"Uploaded").size() < 3 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(adapter->isBackupRunning());
    adapter->stopBackup();
    const auto started = std::chrono::steady_clock::now();
    // The destructor joins the action thread, so once this returns no run is left to report
    // anything. The count taken below must therefore stay the same through the pause.
    adapter.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    const std::size_t told = subscriber.messages().size();
    EXPECT_LT(services.storage.files().size(), 200u) << "the stop did not stop the run";
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(subscriber.messages().size(), told) << "a released adapter still told";
}

TEST_F(KessaroAdapterImplTest, AStopBeforeTheRunsTurnSkipsItAndASecondLaunchStartsAfresh) {
    disk.file("docs/a.txt", "alpha");
    KessaroAdapterImpl adapter;
    Subscriber subscriber;
    adapter.setLogSubscriber(&subscriber);
    adapter.setCredentials(u"anna", u"se&cr+t");
    adapter.setProfileName(u"Tessaro");
    adapter.addIncludedFolder(u"D:/docs");
    adapter.launchBackup();
    // Comes straight after the launch, meant to catch the run while it is still queued. A run
    // stopped before it began also counts as ended, otherwise the wait below would time out.
    adapter.stopBackup();
    ASSERT_TRUE(waitUntilEnded(adapter));
    adapter.launchBackup();
    EXPECT_TRUE(adapter.isBackupRunning());
    // Read right after the second launch, so the old record has to be replaced by launchBackup
    // itself and not later, when the run begins.
    EXPECT_EQ(adapter.getProgressState()->filesUploaded, 0);
    ASSERT_TRUE(waitUntilEnded(adapter));
    EXPECT_EQ(services.storage.files().size(), 1u)
        << ::testing::PrintToString(subscriber.messages());
    EXPECT_FALSE(adapter.isBackupRunning());
}

TEST_F(KessaroAdapterImplTest, PageAddressesComeFromTheServiceWithTheAccountsToken) {
    KessaroAdapterImpl adapter;
    adapter.setCredentials(u"anna", u"se&cr+t");
    // The service has no AUTOLOGIN_URL yet, which gives an empty address and no exception. The
    // same adapter sees the value set next, so the address is asked for on each call.
    EXPECT_EQ(adapter.getSearchPageUrl(), u"");
    services.accounts.setParameter("AUTOLOGIN_URL", "https://apps.localhost/login.do?a=1");
    const std::u16string base =
        u"https://apps.localhost/login.do?a=1&partnerId=TestPartner&customerId=c1&uat=t%2Fk%26n";
    // The configured address already has a query, so the rest is joined with "&". The token's
    // slash and ampersand arrive as %2F and %26; a bare ampersand would start a new parameter. The
    // three pages differ only in their location.
    EXPECT_EQ(adapter.getSearchPageUrl(), base + u"&location=MYFILES_URL");
    EXPECT_EQ(adapter.getPurchasePageUrl(), base + u"&location=MYSHOP_URL");
    EXPECT_EQ(adapter.getMyAccountPageUrl(), base + u"&location=MYACCOUNT_URL");
}

TEST_F(KessaroAdapterImplTest, TheAccountServiceKnowsThePartnerByTheNameItsKeysGoWith) {
    disk.file("docs/a.txt", "alpha");
    const std::vector<std::u16string> partners = {u"TestPartner", u"Ombrel"};
    for (std::size_t row = 0; row < partners.size(); ++row) {
        const std::u16string& partner = partners[row];
        SCOPED_TRACE(tvn::tools::toUtf8(partner));
        // The edition's keys, under its partner's name.
        for (const char16_t* kind : {u"WPK", u"SPK"}) {
            // The number is wrapped in a string because two character pointers cannot be added.
            // The first round copies each value onto itself; the second makes names such as
            // WPK1Ombrel.
            for (const char16_t* number : {u"1", u"2", u"3"})
                tvn::options::setVariable(kind + std::u16string(number) + partner,
                                          tvn::options::getVariable(kind + std::u16string(number) + u"TestPartner"));
        }
        // Must be set before the adapter is built below, since the constructor takes the partner
        // for the account service.
        tvn::options::setVariable(u"OMBREL_PARTNER_ID", partner);
        services.accounts.acceptOnlyPartner(tvn::tools::toUtf8(partner));
        KessaroAdapterImpl adapter;
        ASSERT_NO_THROW(adapter.setCredentials(u"anna", u"se&cr+t"));
        // The storage lives through both rounds. A profile name of its own keeps the second
        // round's a.txt apart from the first's, so the stored files number 1 and then 2.
        adapter.setProfileName(partner);
        adapter.addIncludedFolder(u"D:/docs");
        adapter.launchBackup();
        ASSERT_TRUE(waitUntilEnded(adapter));
        EXPECT_EQ(adapter.getProgressState()->filesUploaded, 1);
        EXPECT_EQ(services.storage.files().size(), row + 1);
        EXPECT_NE(services.accounts.queries().back().find("partnerId=" + tvn::tools::toUtf8(partner)),
                  std::string::npos);
    }
    // The variables are not part of the adapter and outlast it, so the names added for the second
    // partner are emptied here.
    for (const char16_t* name : {u"WPK1Ombrel", u"WPK2Ombrel", u"WPK3Ombrel", u"SPK1Ombrel", u"SPK2Ombrel",
                                 u"SPK3Ombrel"})
        tvn::options::setVariable(name, u"");
    EXPECT_TRUE(services.accounts.refusals().empty()) << ::testing::PrintToString(services.accounts.refusals());
}

TEST_F(KessaroAdapterImplTest, ARunWithoutAProfileNameIsRefused) {
    // The storage's tree at an empty root told uploads it never made.
    disk.file("docs/a.txt", "alpha");
    KessaroAdapterImpl adapter;
    adapter.setCredentials(u"anna", u"se&cr+t");
    adapter.addIncludedFolder(u"D:/docs");
    // Thrown on the calling thread before anything reaches the storage, which is why no folder
    // exists there afterwards and no run counts as active.
    EXPECT_THROW(adapter.launchBackup(), std::invalid_argument);
    EXPECT_FALSE(adapter.isBackupRunning());
    EXPECT_TRUE(services.storage.folders().empty());
}

} // namespace
} // namespace KessaroImpl
