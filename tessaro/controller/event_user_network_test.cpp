#include "tessaro/controller/event_user_network.h"

#include "tessaro/controller/action_manager.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/adaptors/exchange/test_support/fake_ews_server.h"
#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "tessaro/toolbox/web/web_download.h"
#include "platform/text/encoding.h"
#include "testing/files/scoped_environment.h"
#include "tessaro/interfaces/test_support/scripted_progress.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/internet/mail_socket.h"
#include "tessaro/internet/smtp_client.h"
#include "tessaro/internet/test_support/dovecot_server.h"
#include "tessaro/internet/test_support/scripted_server.h"
#include "tessaro/internet/test_support/smtp_server.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/sync/test_support/failing_store.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <set>

namespace {

using namespace store_test;
using tvn::loopback::TestCertificates;
using tvn::mailtest::Dovecot;
using tvn::mailtest::SmtpServer;

// The subject goes into the header and into the body, so two messages with different subjects have
// different header digests even when they share a Message-ID. An empty `messageId` leaves the
// Message-ID line out altogether, which forces the reception to fall back on the digest.
std::string Message(const std::string& subject, const std::string& date, const std::string& messageId) {
    std::string text = "From: sender@example.org\r\nTo: alice@example.org\r\nSubject: " + subject +
                       "\r\nDate: " + date + "\r\n";
    if (!messageId.empty())
        text += "Message-ID: <" + messageId + ">\r\n";
    return text + "\r\nbody of " + subject + "\r\n";
}

// One hour ago, so a message dated with it is neither in the future nor near the 30 days after
// which the account may remove it. The time is broken down as UTC because the text ends in a fixed
// +0000.
std::string RecentDate() {
    char text[64];
    const std::time_t now = std::time(nullptr) - 3600;
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return text;
}

// A fresh store whose default folders are already assigned. The numbers are the store's own folder
// roles: 1 for received mail and failure reports, 2 for new replies, 4 for mail waiting to go and
// 5 for mail that went.
class StoreWithFolders {
public:
    StoreWithFolders() {
        // EXPECT rather than ASSERT, as googletest's ASSERT macros return from the function and so
        // cannot be used in a constructor.
        EXPECT_EQ(fixture.Create(), 0);
        const std::pair<int, const char16_t*> folders[] = {
            {1, u"inbox"}, {2, u"drafts"}, {4, u"outbox"}, {5, u"sent"}};
        for (const auto& [number, id] : folders)
            fixture.store->SetDefaultFolder(id, number);
    }
    std::vector<CSuperItem> MailsIn(const std::u16string& folder) {
        tvnDB::SuperItemList list;
        fixture.store->GetItemList(list, folder, 1, kKindMail);
        return {list.begin(), list.end()};
    }
    StoreInFolder fixture;
};

// Receives from a real Dovecot server on the loopback address. The members build on one another in
// the order they are declared: the folder holds the certificates, the server needs both, and
// destruction runs the other way round. The constructor body comes after them, which is why it can
// already read the server's port.
class ReceptionTest : public ::testing::Test {
protected:
    ReceptionTest() {
        StartWinsock();
        account_.SetcAccountName("Alice at home");
        account_.SetcServerName("127.0.0.1");
        account_.SetcPort(server_.plainPort);
        account_.SetcSSLFlag(0);
        account_.SetcUserName("alice");
        account_.SetcPassword("right password");
        account_.SetLeaveOnServer(1);
        account_.SetRemoveAfterXDay(0);
    }

    // Each call uses a new CEventUserNetwork, so whatever a second reception knows of earlier
    // messages must have come from the store and not from memory. Passing another store lets a
    // test receive through a second connection or through one that fails.
    int Receive(tvnDB::CSQLLiteDB_v40* store = nullptr) {
        store = store ? store : store_.fixture.store.get();
        CEventUserNetwork network(store, store);
        return network.ReceivePOP(account_, nullptr, nullptr, 0);
    }
    // The server applies deletions once it has read the session's end, which the
    // client does not wait for: the mailbox is looked at until it shows them (bounded).
    std::size_t MessagesLeftOnServer(std::size_t expected) {
        // Up to 200 waits of 10 ms, about two seconds in all. The last count seen is returned even
        // when it is not the expected one, so a failing check shows the real number.
        std::size_t left = server_.MessagesLeft().size();
        for (int round = 0; round < 200 && left != expected; ++round) {
            ::poll(nullptr, 0, 10);
            left = server_.MessagesLeft().size();
        }
        return left;
    }
    // A multiset, because a mail stored twice has to show up as two equal subjects; a plain set
    // would hide the duplicate.
    std::multiset<std::u16string> Subjects() {
        std::multiset<std::u16string> subjects;
        for (const CSuperItem& item : store_.MailsIn(u"inbox"))
            subjects.insert(dynamic_cast<CMailItem*>(item.GetItem())->GetcSubject());
        return subjects;
    }

    tvn::testfiles::TemporaryFolder folder_;
    TestCertificates certificates_{folder_.path() / "certificates"};
    Dovecot server_{folder_.path() / "server", certificates_.ServerFile()};
    StoreWithFolders store_;
    CPOPAccountItem account_;
};

// One mailbox goes through four receptions with changing account settings, each relying on what
// the one before left in the store and on the server.
TEST_F(ReceptionTest, EachMailIsStoredOnceAndTheServerKeepsWhatTheAccountSays) {
    server_.Deliver(Message("with id", RecentDate(), "one@example.org"));
    server_.Deliver(Message("without id", RecentDate(), ""));
    server_.Deliver(Message("old", "Mon, 03 Jan 2000 10:00:00 +0000", "old@example.org"));
    server_.Deliver(Message("from the future", "Fri, 01 Jan 2099 10:00:00 +0000", "future@example.org"));

    // Leave on server, no removal after days: everything stays there.
    ASSERT_EQ(Receive(), 0) << server_.Log();
    const std::multiset<std::u16string> all{u"with id", u"without id", u"old", u"from the future"};
    EXPECT_EQ(Subjects(), all);
    // Looked at without waiting, since this reception must delete nothing and there is no change
    // to wait for.
    EXPECT_EQ(server_.MessagesLeft().size(), 4u);
    for (const CSuperItem& item : store_.MailsIn(u"inbox")) {
        auto* mail = dynamic_cast<CMailItem*>(item.GetItem());
        DWORD state = 0;
        item.GetcState(state);
        EXPECT_EQ(state, StateReceived);
        EXPECT_EQ(mail->GetcRead(), MailUnread);
        if (mail->GetcSubject() == u"without id") {
            // A message without a Message-ID is filed under its header digest: SHA-1 gives 20
            // bytes, written as 40 upper-case hexadecimal digits.
            EXPECT_EQ(mail->GetcInternetId().size(), 40u);
            EXPECT_EQ(mail->GetcInternetId().find_first_not_of(u"0123456789ABCDEF"), std::u16string::npos);
        }
    }

    // Received again: nothing twice, the message without an id included.
    ASSERT_EQ(Receive(), 0);
    EXPECT_EQ(Subjects(), all);

    // After 30 days only the old message goes; one dated in the future is never old.
    account_.SetRemoveAfterXDay(30 * 86400);
    ASSERT_EQ(Receive(), 0);
    EXPECT_EQ(MessagesLeftOnServer(3), 3u);

    // Not left on the server: the rest goes, the store keeps each mail once.
    account_.SetLeaveOnServer(0);
    // The three messages still there are already in the store, so this run deletes them without
    // storing them again.
    ASSERT_EQ(Receive(), 0);
    EXPECT_EQ(MessagesLeftOnServer(0), 0u);
    EXPECT_EQ(Subjects(), all);
}

// A child process receives and is killed at the worst moment, after a commit and before the
// deletion; the parent then looks at the store and the server and receives again as the next run
// would.
TEST_F(ReceptionTest, AReceptionKilledBetweenCommitAndDeleteLosesNoMailAndStoresNoneTwice) {
    for (const char* subject : {"first", "second", "third"})
        server_.Deliver(Message(subject, RecentDate(), std::string(subject) + "@example.org"));
    account_.SetLeaveOnServer(0);

    const pid_t child = fork();
    if (child == 0) {
        // A connection of its own, as another run of the program would have.
        tvnDB::CSQLLiteDB_v40 store;
        store.SetFilePath(store_.fixture.path());
        // The child leaves through _exit, which runs no destructors and no exit handlers: the
        // fixture it inherited belongs to the parent, whose server and folder must outlive it.
        // Code 3 means the store did not open, code 4 that the reception ended without the kill.
        if (store.Open(1, u"secret") != 0)
            _exit(3);
        int commits = 0;
        // The hook runs after the commit and before the deletion is asked for. Killing at the
        // second call leaves "first" and "second" committed and "third" untouched. The hook is set
        // in the child's memory alone, so the parent's later reception runs without it.
        CEventUserNetwork::SetCommitHookForTests([&] {
            if (++commits == 2)
                raise(SIGKILL);
        });
        Receive(&store);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(Subjects(), (std::multiset<std::u16string>{u"first", u"second"}));
    // A POP3 server removes marked messages when the client ends the session with QUIT. The killed
    // child never got that far, so even "first" is still there although its turn had passed.
    EXPECT_EQ(server_.MessagesLeft().size(), 3u) << "nothing is deleted without the session's end";

    // "first" and "second" are recognised and merely deleted, "third" is stored and then deleted.
    ASSERT_EQ(Receive(), 0);
    EXPECT_EQ(Subjects(), (std::multiset<std::u16string>{u"first", u"second", u"third"}));
    EXPECT_EQ(MessagesLeftOnServer(0), 0u);
}

// The user presses Stop once the first message is in the store.
class StoppedProgress : public ScriptedProgress {
public:
    // Asked by the calling thread while the worker sits in the commit hook, so both flags are
    // atomic. Raising `asked` is what lets the worker go on.
    bool IsCancelled() override {
        if (!firstStored)
            return false;
        asked = true;
        return true;
    }
    std::atomic<bool> firstStored{false};
    std::atomic<bool> asked{false};
};

TEST_F(ReceptionTest, AStoppedReceptionEndsAfterTheCurrentMessage) {
    for (const char* subject : {"first", "second", "third"})
        server_.Deliver(Message(subject, RecentDate(), std::string(subject) + "@example.org"));
    account_.SetLeaveOnServer(0);
    StoppedProgress progress;
    // The worker holds on after its first message until the stop was asked for.
    CEventUserNetwork::SetCommitHookForTests([&] {
        progress.firstStored = true;
        // At most 500 waits of 10 ms, so a stop that is never asked for fails the test after about
        // five seconds instead of hanging it.
        for (int round = 0; round < 500 && !progress.asked; ++round)
            ::poll(nullptr, 0, 10);
    });
    CEventUserNetwork network(store_.fixture.store.get(), store_.fixture.store.get());
    EXPECT_EQ(network.ReceivePOP(account_, &progress, nullptr, 0), CodeReceptionCancelled);
    // The hook is static and refers to the local `progress`, so it has to be cleared before this
    // test returns or the next reception would call into a dead object.
    CEventUserNetwork::SetCommitHookForTests(nullptr);
    EXPECT_EQ(Subjects(), std::multiset<std::u16string>{u"first"});
    // The message already stored is still deleted: a stopped reception closes the session
    // properly, which leaves two of the three.
    EXPECT_EQ(MessagesLeftOnServer(2), 2u);
}

// A POP3 server of the test's own on 127.0.0.1, answering as no real one does.
class HostilePopTest : public ::testing::Test {
protected:
    // No port is set here, since each test starts its own scripted server and takes the port from
    // that.
    HostilePopTest() {
        StartWinsock();
        account_.SetcAccountName("Alice at home");
        account_.SetcServerName("127.0.0.1");
        account_.SetcSSLFlag(0);
        account_.SetcUserName("alice");
        account_.SetcPassword("right password");
        account_.SetLeaveOnServer(1);
        account_.SetRemoveAfterXDay(0);
    }
    // Ends with the blank line that closes a header. The same text answers TOP and opens the RETR
    // answer, so both give the same header for a message.
    static std::string Header(const std::string& subject) {
        return "Subject: " + subject + "\r\nMessage-ID: <" + subject + "@example.org>\r\n\r\n";
    }
    // Builds a POP3 multi-line answer, closed by a dot on a line of its own. The text must
    // therefore be empty or end in CRLF, and none of its lines may start with a dot, as nothing is
    // escaped here.
    static std::string Multiline(const std::string& text) { return "+OK\r\n" + text + ".\r\n"; }

    StoreWithFolders store_;
    CPOPAccountItem account_;
};

TEST_F(HostilePopTest, ARefusedMessageIsSkippedReportedAndTheNextOnesStillCome) {
    for (const char* refusedCommand : {"TOP 2 0", "RETR 2"}) {
        SCOPED_TRACE(refusedCommand);
        // A store for each round: with a shared one, the second round would find "first" and
        // "third" already received and prove nothing.
        StoreWithFolders store;
        tvn::mailtest::ScriptedLineServer::Replies replies = {
            {"STAT", "+OK 3 300\r\n"},
            {"TOP 1 0", Multiline(Header("first"))},
            {"TOP 2 0", Multiline(Header("second"))},
            {"TOP 3 0", Multiline(Header("third"))},
            {"RETR 1", Multiline(Header("first") + "one\r\n")},
            {"RETR 2", Multiline(Header("second") + "two\r\n")},
            {"RETR 3", Multiline(Header("third") + "three\r\n")},
        };
        // Overwrites one good answer. An -ERR refuses that single command and leaves the session
        // usable, so the reception is expected to carry on with message 3.
        replies[refusedCommand] = "-ERR message locked\r\n";
        tvn::mailtest::ScriptedLineServer server("+OK hostile\r\n", "+OK\r\n", replies, "QUIT");
        account_.SetcPort(server.port());
        CEventUserNetwork network(store.fixture.store.get(), store.fixture.store.get());
        // The plain code without UserActionBit, because no results list is passed.
        EXPECT_EQ(network.ReceivePOP(account_, nullptr, nullptr, 0), CodeSomeMailsFailed);
        std::multiset<std::u16string> subjects;
        for (const CSuperItem& item : store.MailsIn(u"inbox"))
            subjects.insert(dynamic_cast<CMailItem*>(item.GetItem())->GetcSubject());
        EXPECT_EQ(subjects, (std::multiset<std::u16string>{u"first", u"third"}));
    }
}

// A server that answers TOP with no header gives nothing to tell its messages apart: each
// is known by the header of the message itself, so none passes for the first and is deleted
// unstored.
TEST_F(HostilePopTest, MessagesWhoseTopAnswerIsEmptyAreEachStoredBeforeTheyLeaveTheServer) {
    // Both answers are identical for all three messages, so a digest taken from them would be the
    // same three times and the second and third would look like copies of the first.
    const struct {
        const char* what;
        std::string top;
    } cases[] = {
        {"nothing before the dot", Multiline("")},
        {"only a blank line", Multiline("\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreWithFolders store;
        tvn::mailtest::ScriptedLineServer::Replies replies = {
            {"STAT", "+OK 3 300\r\n"},
            {"TOP 1 0", c.top},
            {"TOP 2 0", c.top},
            {"TOP 3 0", c.top},
            {"RETR 1", Multiline(Header("first") + "one\r\n")},
            {"RETR 2", Multiline(Header("second") + "two\r\n")},
            {"RETR 3", Multiline(Header("third") + "three\r\n")},
        };
        // Deletion has to be on here, since a message mistaken for another one is lost only if it
        // is also deleted.
        account_.SetLeaveOnServer(0);
        // The scripted server forgets no deletion: the second reception finds each message
        // again, known this time.
        for (int reception = 0; reception < 2; ++reception) {
            // A new server for each reception, as a scripted one serves a session up to its QUIT.
            // The replies are the same, so all three messages are offered again.
            tvn::mailtest::ScriptedLineServer server("+OK hostile\r\n", "+OK\r\n", replies, "QUIT");
            account_.SetcPort(server.port());
            CEventUserNetwork network(store.fixture.store.get(), store.fixture.store.get());
            EXPECT_EQ(network.ReceivePOP(account_, nullptr, nullptr, 0), 0);
        }
        std::multiset<std::u16string> subjects;
        for (const CSuperItem& item : store.MailsIn(u"inbox"))
            subjects.insert(dynamic_cast<CMailItem*>(item.GetItem())->GetcSubject());
        // Each subject once after two receptions: the first stored all three under different
        // identities, the second recognised them.
        EXPECT_EQ(subjects, (std::multiset<std::u16string>{u"first", u"second", u"third"}));
    }
}

// Stop is pressed a little after the reception began, while the server holds an answer back.
class StopAfter : public ScriptedProgress {
public:
    // The delay runs from construction, so the object is created right before the reception
    // starts. A steady clock keeps a change of the system time from moving the stop.
    explicit StopAfter(std::chrono::milliseconds delay) : at_(std::chrono::steady_clock::now() + delay) {}
    bool IsCancelled() override { return std::chrono::steady_clock::now() >= at_; }
    std::chrono::steady_clock::time_point at() const { return at_; }

private:
    std::chrono::steady_clock::time_point at_;
};

// Each case makes the client wait in a different place: the first server never sends its greeting,
// the other two begin an answer and never send the closing dot.
TEST_F(HostilePopTest, StopEndsTheReceptionWithinASecondWhateverTheServerHoldsBack) {
    const struct {
        const char* what;
        std::string greeting;
        tvn::mailtest::ScriptedLineServer::Replies replies;
    } cases[] = {
        {"the greeting of the connect", "", {}},
        {"a TOP answer", "+OK hostile\r\n", {{"STAT", "+OK 1 100\r\n"}, {"TOP", "+OK\r\nSubject: held\r\n"}}},
        {"a RETR answer",
         "+OK hostile\r\n",
         {{"STAT", "+OK 1 100\r\n"}, {"TOP", Multiline(Header("held"))}, {"RETR", "+OK\r\nSubject: held\r\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tvn::mailtest::ScriptedLineServer server(c.greeting, "+OK\r\n", c.replies, "QUIT");
        account_.SetcPort(server.port());
        CEventUserNetwork network(store_.fixture.store.get(), store_.fixture.store.get());
        StopAfter progress(std::chrono::milliseconds(300));
        EXPECT_EQ(network.ReceivePOP(account_, &progress, nullptr, 0), CodeReceptionCancelled);
        // Measured from the moment of the stop, not from the start, so the 300 ms delay does not
        // count against the one second allowed.
        EXPECT_LT(std::chrono::steady_clock::now() - progress.at(), std::chrono::seconds(1));
    }
}

TEST_F(ReceptionTest, AMessageTheStoreRefusesStaysOnTheServer) {
    server_.Deliver(Message("refused first", RecentDate(), "first@example.org"));
    server_.Deliver(Message("stored", RecentDate(), "second@example.org"));
    account_.SetLeaveOnServer(0);
    std::filesystem::create_directories(folder_.path() / "failing" / "Data");
    // A store of its own, in its own file, whose calls can be made to fail; the fixture's `store_`
    // is not used for mail in this test.
    sync_test::FailingStore store;
    store.SetFilePath(folder_.Wide("failing/Data/Sync.4.0.db"));
    ASSERT_EQ(store.Open(0x42, u"secret"), 0);
    store.SetDefaultFolder(u"inbox", 1);
    // The disk refuses the first commit.
    store.Fail(sync_test::FailingStore::Call::Commit, 0x13, 1);
    // The reception still answers 0 although one commit failed: the message concerned is left on
    // the server, and the other is stored and deleted.
    ASSERT_EQ(Receive(&store), 0);
    EXPECT_EQ(MessagesLeftOnServer(1), 1u);
    tvnDB::SuperItemList stored;
    store.GetItemList(stored, u"inbox", 1, kKindMail);
    EXPECT_EQ(stored.size(), 1u);

    // With the failure lifted, the next reception picks up the message that had stayed behind,
    // which brings the store to two mails and empties the mailbox.
    store.Heal();
    ASSERT_EQ(Receive(&store), 0);
    EXPECT_EQ(MessagesLeftOnServer(0), 0u);
    stored.clear();
    store.GetItemList(stored, u"inbox", 1, kKindMail);
    EXPECT_EQ(stored.size(), 2u);
}

// A Message-ID alone must not prove that a mail was received, since a sender may reuse one. The
// subjects differ here, and so do the header digests, which is what tells these mails apart.
TEST_F(ReceptionTest, DifferentMailsSharingAMessageIdAreAllStoredBeforeAnyLeavesTheServer) {
    account_.SetLeaveOnServer(0);
    server_.Deliver(Message("first", RecentDate(), "reused@example.org"));
    ASSERT_EQ(Receive(), 0);
    ASSERT_EQ(MessagesLeftOnServer(0), 0u);

    // One reuses the id of a mail received earlier, two share one id in the same run.
    server_.Deliver(Message("second", RecentDate(), "reused@example.org"));
    server_.Deliver(Message("third", RecentDate(), "shared@example.org"));
    server_.Deliver(Message("fourth", RecentDate(), "shared@example.org"));
    ASSERT_EQ(Receive(), 0);
    EXPECT_EQ(MessagesLeftOnServer(0), 0u);
    EXPECT_EQ(Subjects(), (std::multiset<std::u16string>{u"first", u"second", u"third", u"fourth"}));
    // Each stored mail keeps an id of its own, so no later pass takes one for a copy of another.
    for (const CSuperItem& item : store_.MailsIn(u"inbox")) {
        // A count of 1 for each stored id means that of two mails sharing a Message-ID, one at
        // most was filed under it and the other had to get a different id.
        DWORD count = 0;
        const std::u16string id = dynamic_cast<CMailItem*>(item.GetItem())->GetcInternetId();
        ASSERT_EQ(store_.fixture.store->GetInternetIdCount(id, count), 0);
        EXPECT_EQ(count, 1u);
    }
}

TEST_F(ReceptionTest, AMessageRecordedOnlyByItsMessageIdIsNeitherStoredTwiceNorDeletedUnstored) {
    server_.Deliver(Message("received long ago", RecentDate(), "old-run@example.org"));
    ASSERT_EQ(Receive(), 0);
    // What a reception that kept only Message-IDs leaves behind: the digests go.
    std::set<std::string> recorded;
    ASSERT_EQ(store_.fixture.store->GetIdSet(recorded), 0);
    for (const std::string& id : recorded) {
        if (id.size() == 40 && id.find_first_not_of("0123456789ABCDEF") == std::string::npos) {
            ASSERT_EQ(store_.fixture.store->RemoveId(id), 0);
        }
    }

    // Left on the server, it is taken for the mail received before.
    ASSERT_EQ(Receive(), 0);
    EXPECT_EQ(Subjects(), std::multiset<std::u16string>{u"received long ago"});
    EXPECT_EQ(server_.MessagesLeft().size(), 1u);

    // To be deleted, it is stored first under its digest: a duplicate at worst, never a loss.
    account_.SetLeaveOnServer(0);
    // Deletion cannot be undone, so now the match by Message-ID is not enough and the message is
    // stored again before it goes, hence the same subject twice.
    ASSERT_EQ(Receive(), 0);
    EXPECT_EQ(MessagesLeftOnServer(0), 0u);
    EXPECT_EQ(Subjects(), (std::multiset<std::u16string>{u"received long ago", u"received long ago"}));
    ASSERT_EQ(Receive(), 0);
    EXPECT_EQ(Subjects().size(), 2u);
}

TEST(ReceptionPercentTest, CountsOfAnySizeGiveAPercentInRange) {
    struct Case {
        int number;
        int count;
        int percent;
    };
    // The result is cut down, not rounded: 1 of 3 gives 33. In the third case 21474837 * 100 =
    // 2147483700 exceeds the int maximum of 2147483647, yet the answer must be 71 (from 71.58). A
    // count of 0 gives 0 instead of a division by zero.
    const Case cases[] = {
        {1, 3, 33},
        {3, 3, 100},
        {21'474'837, 30'000'000, 71},         // past the point where number * 100 overflows an int
        {2'147'483'647, 2'147'483'647, 100},
        {1, 2'147'483'647, 0},
        {0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReceptionPercent(c.number, c.count), c.percent) << c.number << " of " << c.count;
}

// Unlike a refused message, a broken connection ends the whole reception: nothing is stored from
// the half header, and the other two messages are not asked for.
TEST(HostileReceptionTest, AServerThatHangsUpMidHeaderEndsTheReceptionAsAFailure) {
    StartWinsock();
    // It counts three messages, then cuts the stream in the first one's header.
    tvn::mailtest::ScriptedLineServer server("+OK ready\r\n", "+OK\r\n",
                                             {{"STAT", "+OK 3 300\r\n"}, {"TOP", "+OK\r\nFrom: a@b\r\nSubj"}},
                                             "TOP");
    CPOPAccountItem account;
    account.SetcAccountName("cut");
    account.SetcServerName("127.0.0.1");
    account.SetcPort(server.port());
    account.SetcSSLFlag(0);
    account.SetcUserName("alice");
    account.SetcPassword("pw");
    account.SetLeaveOnServer(1);
    StoreWithFolders store;
    CEventUserNetwork network(store.fixture.store.get(), store.fixture.store.get());
    const int result = network.ReceivePOP(account, nullptr, nullptr, 0);
    EXPECT_NE(result, 0);
    EXPECT_TRUE(store.MailsIn(u"inbox").empty());
    const std::vector<std::string>& commands = server.Commands();
    // Exactly one TOP was sent, so the client did not go on to messages 2 and 3 after the
    // connection was cut.
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c.starts_with("TOP"); }),
              1);
}

TEST_F(ReceptionTest, ARefusedLoginIsAnsweredWithItsCodeAndRecorded) {
    server_.Deliver(Message("kept", RecentDate(), "kept@example.org"));
    account_.SetcPassword("wrong password");
    std::vector<AccountResult> results;
    CEventUserNetwork network(store_.fixture.store.get(), store_.fixture.store.get());
    // With a results list given, a failure carries UserActionBit, and the entry added for the
    // account holds the same code as the return value.
    const int result = network.ReceivePOP(account_, nullptr, &results, 0);
    EXPECT_NE(result, 0);
    EXPECT_EQ(result & UserActionBit, UserActionBit);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].name, "Alice at home");
    EXPECT_EQ(results[0].code, result);
    EXPECT_TRUE(Subjects().empty());
    EXPECT_EQ(server_.MessagesLeft().size(), 1u);
}

// Sends mails from the outbox of a fresh store. The trusted certificates file is a setting of the
// whole process, so the destructor clears it for the tests that follow. `network_` keeps plain
// pointers to the store and is declared after it, so it goes first.
class SendingTest : public ::testing::Test {
protected:
    SendingTest() {
        StartWinsock();
        SetMailTrustedCertificatesFile(certificates_.AuthorityFile());
    }
    ~SendingTest() override { SetMailTrustedCertificatesFile({}); }

    // Files a mail in the outbox and returns the item as it was inserted. Changing the returned
    // item afterwards does not change the stored row.
    CSuperItem OutboxMail(const std::u16string& id, std::vector<std::u16string> recipients) {
        CSuperItem item = Mail(id, u"outbox", 0);
        auto* mail = dynamic_cast<CMailItem*>(item.GetItem());
        std::vector<CDestItem> to;
        for (const std::u16string& address : recipients) {
            CDestItem recipient = Recipient(address, id, 1);
            recipient.SetcAdress(address);
            recipient.SetcSMTPAdress(address);
            to.push_back(recipient);
        }
        mail->SetcTo(to);
        // State 1 lets the mail be sent; SendItem refuses one in state 4 with
        // CodeRelayStateRefused.
        mail->SetcRelayState(1);
        EXPECT_EQ(store_.fixture.store->InsertItem(&item), 0);
        return item;
    }
    // Plain SMTP without a login, on the loopback address.
    void Relay(CSMTP& smtp, int port) {
        smtp.SetcServerName("127.0.0.1");
        smtp.SetcPort(port);
        smtp.SetcSSLFlag(0);
        smtp.SetcUseAuth(false);
    }

    tvn::testfiles::TemporaryFolder folder_;
    TestCertificates certificates_{folder_.path() / "certificates"};
    StoreWithFolders store_;
    CEventUserNetwork network_{store_.fixture.store.get(), store_.fixture.store.get()};
};

TEST_F(SendingTest, ASentMailIsFiledInSent) {
    SmtpServer server(folder_.path() / "smtp", certificates_.ServerFile(), {});
    CSuperItem item = OutboxMail(u"m1", {u"bob@example.com"});
    CSMTP smtp;
    Relay(smtp, server.port);
    EXPECT_EQ(network_.SendItem(smtp, &item), 0);
    // The first mail the server accepted; the field text is empty when no such mail arrived.
    EXPECT_NE(server.Fields(1), "");
    ASSERT_EQ(store_.MailsIn(u"sent").size(), 1u);
    EXPECT_TRUE(store_.MailsIn(u"outbox").empty());
    DWORD editable = 0;
    store_.MailsIn(u"sent")[0].GetcEditable(editable);
    EXPECT_EQ(editable, EditableSent);
}

// One refused recipient is enough to keep the whole mail in the outbox, although the other address
// was accepted, and SendAll then counts the mail as failed.
TEST_F(SendingTest, ARefusedRecipientKeepsTheMailInTheOutboxAndGivesAReport) {
    SmtpServer server(folder_.path() / "smtp", certificates_.ServerFile(), {"--refuse", "cy@example.com"});
    OutboxMail(u"m1", {u"bob@example.com", u"cy@example.com"});
    CSMTP smtp;
    Relay(smtp, server.port);
    EXPECT_EQ(network_.SendAll(&smtp, u"Ann", u"ann@example.com"), CodeSomeMailsFailed | UserActionBit);
    EXPECT_EQ(store_.MailsIn(u"outbox").size(), 1u);
    EXPECT_TRUE(store_.MailsIn(u"sent").empty());
    const auto inbox = store_.MailsIn(u"inbox");
    ASSERT_EQ(inbox.size(), 1u);
    CSuperItem report(kKindMail);
    int state = 0;
    // The listed item serves to give the id; the report is then read in full from the store, as
    // its body has to name the refused address.
    ASSERT_EQ(store_.fixture.store->SearchItem(inbox[0].GetId(), &report, &state, 3), 0);
    const auto* mail = dynamic_cast<CMailItem*>(report.GetItem());
    EXPECT_NE(mail->GetcBody().find(u"cy@example.com"), std::u16string::npos) << std::string(mail->GetcBody().begin(), mail->GetcBody().end());
    EXPECT_EQ(mail->GetcRead(), MailUnread);
}

TEST_F(SendingTest, AFailedSendIsReportedWithoutTryingAnotherWay) {
    // Nothing listens there: the relay cannot be reached.
    OutboxMail(u"m1", {u"bob@example.com"});
    CSMTP smtp;
    // A port nothing listens on, so the connection fails before any mail is handed over.
    Relay(smtp, tvn::mailtest::FreePort());
    // Were direct delivery tried, this probe would be asked; it must not be.
    smtp.SetDirectDeliveryProbeHosts("127.0.0.1", "127.0.0.1");
    CSuperItem item(kKindMail);
    int state = 0;
    // The mail is read back from the store, as it would be for a mail filed earlier, instead of
    // using the item OutboxMail returned.
    ASSERT_EQ(store_.fixture.store->SearchItem(u"m1", &item, &state, 1), 0);
    EXPECT_NE(network_.SendItem(smtp, &item), 0);
    EXPECT_EQ(store_.MailsIn(u"outbox").size(), 1u);
    EXPECT_TRUE(store_.MailsIn(u"sent").empty());
    // The user learns of it from the report mail.
    EXPECT_EQ(store_.MailsIn(u"inbox").size(), 1u);
}

TEST_F(SendingTest, AMailThatMustNotBeRelayedIsNotSent) {
    CSuperItem item = OutboxMail(u"m1", {u"bob@example.com"});
    // Set on the item in hand after it was stored, so the refusal follows the item passed to
    // SendItem and not the state in the database.
    dynamic_cast<CMailItem*>(item.GetItem())->SetcRelayState(4);
    CSMTP smtp;
    // Nothing listens there either, yet the answer is the relay-state code and not a connection
    // failure: the state is checked first.
    Relay(smtp, tvn::mailtest::FreePort());
    EXPECT_EQ(network_.SendItem(smtp, &item), CodeRelayStateRefused);
    EXPECT_EQ(store_.MailsIn(u"outbox").size(), 1u);
}

TEST_F(SendingTest, RepliesAddressTheSenderAndQuoteTheMail) {
    CSuperItem source = Mail(u"m1/", u"inbox", 1);
    auto* mail = dynamic_cast<CMailItem*>(source.GetItem());
    mail->SetcFrom(u"Zoë");
    // An Exchange directory name instead of a mail address, which would mean little to a reader;
    // the reply is expected to show "Zoë" in its place.
    mail->SetcFromAdress(u"/o=Org/cn=zoe");
    ASSERT_EQ(store_.fixture.store->InsertItem(&source), 0);
    struct Case {
        int kind;
        std::size_t recipients;
        bool attachment;
    };
    // A reply goes to the sender alone, a reply to all adds the mail's other recipients, and a
    // forward starts with no recipient. The forward alone takes the attachment along.
    const Case cases[] = {{ReplyToSender, 1, false}, {ReplyToAll, 3, false}, {Forward, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CSuperItem reply(kKindMail);
        ASSERT_EQ(network_.Reply(u"m1/", &reply, c.kind), 0);
        auto* built = dynamic_cast<CMailItem*>(reply.GetItem());
        EXPECT_EQ(reply.GetIdParent(), u"drafts");
        ASSERT_EQ(built->GetcTo().size(), c.recipients);
        // A sender address that is no mail address shows the sender's name.
        if (c.recipients != 0) {
            // back() works for both reply kinds because the sender is the last recipient in a
            // reply to all as well.
            EXPECT_EQ(built->GetcTo().back().GetcDisplayName(), u"Zoë");
        }
        // rfind with position 0 can match at the very start alone, so this checks that the body
        // begins with the quotation mark line after two empty lines for the user's own text.
        EXPECT_EQ(built->GetcBody().rfind(u"\r\n\r\n----- Original Message -----\r\n", 0), 0u);
        EXPECT_NE(built->GetcBody().find(u"Body of m1/"), std::u16string::npos);
        std::vector<CAttachedItem> attachments;
        built->GetcAttachedFiles(attachments);
        EXPECT_EQ(attachments.size(), c.attachment ? 1u : 0u);
    }
    // The missing target item is noticed before the id is looked up: no mail "nothing" exists
    // either, yet the answer is CodeMissingArgument, without UserActionBit.
    EXPECT_EQ(network_.Reply(u"nothing", nullptr, ReplyToSender), CodeMissingArgument);
    CSuperItem none(kKindMail);
    EXPECT_EQ(network_.Reply(u"nothing", &none, ReplyToSender), CodeItemNotFound | UserActionBit);
}

// Reply is called just as for a mail; the kind of the stored item decides that the post's form of
// quotation is used. The sender is not set by the test: it comes from the profile's Exchange
// identity.
TEST_F(SendingTest, AReplyToAPostQuotesItsConversation) {
    CSuperItem post = Mail(u"p1", u"inbox", 0, kKindPost);
    auto* source = dynamic_cast<CMailItem*>(post.GetItem());
    source->SetcSubject(u"Lunch");
    ASSERT_EQ(store_.fixture.store->InsertItem(&post), 0);
    for (const int kind : {ReplyToSender, Forward}) {
        CSuperItem reply(kKindMail);
        ASSERT_EQ(network_.Reply(u"p1", &reply, kind), 0);
        const auto* built = dynamic_cast<CMailItem*>(reply.GetItem());
        EXPECT_EQ(built->GetcSubject(), kind == Forward ? u"FW: Lunch" : u"RE: Lunch");
        EXPECT_EQ(built->GetcFromAdress(), u"zoe@example.org");
        EXPECT_NE(built->GetcBody().find(u"Posted On: "), std::u16string::npos);
        // The conversation is the last line of the quoted header, followed by one empty line and
        // the post's text.
        EXPECT_NE(built->GetcBody().find(u"Conversation: Lunch\r\n\r\nBody of p1"), std::u16string::npos);
    }
    EXPECT_EQ(network_.fPostReply(nullptr, nullptr, ReplyToSender), CodeMissingArgument);
}

TEST_F(SendingTest, AttachmentsAreAddedFromFilesAndRemovedByName) {
    CSuperItem item = Mail(u"m1", u"drafts", 0);
    // An attachment changes the content, so an item that was in step with its source must turn to
    // StateChanged; that is checked below.
    item.SetcState(StateSynchronised);
    const auto file = folder_.Write("notes.txt", "some notes");
    ASSERT_EQ(network_.AddAttachment(folder_.Wide("notes.txt"), &item), 0);
    DWORD state = 0;
    item.GetcState(state);
    EXPECT_EQ(state, StateChanged);
    std::vector<CAttachedItem> attachments;
    dynamic_cast<CMailItem*>(item.GetItem())->GetcAttachedFiles(attachments);
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0].GetcName(), u"notes.txt");
    // A name that matches nothing is answered with CodeItemNotFound and removes nothing, as the
    // next call still finds notes.txt.
    EXPECT_EQ(network_.RemoveAttachment(u"other.txt", &item), CodeItemNotFound);
    EXPECT_EQ(network_.RemoveAttachment(u"notes.txt", &item), 0);
    attachments.clear();
    dynamic_cast<CMailItem*>(item.GetItem())->GetcAttachedFiles(attachments);
    EXPECT_TRUE(attachments.empty());
    (void)file;
}

// A profile whose mail source is Exchange, served by the fake Exchange server.
class ExchangeSendingTest : public SendingTest {
protected:
    // The configuration folder is redirected before the profile manager is created, so the
    // profile's files land in the temporary folder and not in the user's own. An Exchange source
    // opened by an earlier test would still count as open, so it is forgotten before each test.
    ExchangeSendingTest() {
        environment_.Set("XDG_CONFIG_HOME", folder_.Narrow("config"));
        std::filesystem::create_directories(folder_.path() / "profiles");
        tvnSync::CProfileManager::CreateInstance(folder_.Wide("profiles"), u"", rules_);
        tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Home", u"pw", u"4.0.1", u"", 0, 1);
        tvnSync::CProfileManager::GetInstance()->GetCurrentProfile(profile_);
        profile_->GetSyncOption()->SetSyncExchange(1);
        SetTrustedCertificatesFile(exchange_.AuthorityFile());
        ActionManager::ForgetExchangeSourceForTests();
    }
    // This body runs before the members are destroyed: the source is dropped while its server
    // still runs, and the profile manager goes while the `rules_` it was given still exist.
    ~ExchangeSendingTest() override {
        ActionManager::ForgetExchangeSourceForTests();
        SetTrustedCertificatesFile({});
        tvnSync::CProfileManager::DeleteInstance();
    }
    // Called by each test before sending, because the password decides whether the source opens:
    // "secret" does, "wrong" does not.
    void UseAccount(const std::u16string& password) {
        profile_->SetOWAAccount(u"tester@example.org", platform::Utf8ToUtf16(exchange_.BaseUrl()), password,
                                u"tester", platform::Utf8ToUtf16(std::to_string(exchange_.Port())), u"MSEXCHANGE");
    }
    // The fake server logs its operations in order; those starting with "sent:" are the mails it
    // was given to send.
    int Sent() const {
        const std::vector<std::string> operations = exchange_.Operations();
        return static_cast<int>(std::count_if(operations.begin(), operations.end(),
                                              [](const std::string& operation) { return operation.starts_with("sent:"); }));
    }

    // Declaration order matters from here on: the server is built in its folder, and the presenter
    // and controller are there before a send needs to show that it is waiting.
    tvn::testfiles::ScopedEnvironment environment_;
    tvnSync::RecordingStoreRules rules_;
    tvnSync::IProfile* profile_ = nullptr;
    tvn::testfiles::TemporaryFolder exchangeFolder_;
    tvn::ewstest::FakeEwsServer exchange_{exchangeFolder_.path()};
    ScriptedPresenter presenter_;
    ActionManager controller_;
    // Were the mail sent over SMTP, this relay would receive it.
    SmtpServer relay_{folder_.path() / "smtp", certificates_.ServerFile(), {}};
};

TEST_F(ExchangeSendingTest, AMailGoesThroughExchangeOpenedFirstAndNeverOverSmtp) {
    UseAccount(u"secret");
    CSMTP smtp;
    Relay(smtp, relay_.port);
    CSuperItem first = OutboxMail(u"m1", {u"bob@example.com"});
    EXPECT_EQ(network_.SendItem(smtp, &first), 0);
    EXPECT_EQ(Sent(), 1);
    // Opening the source takes time, so a wait notice is shown and taken away again, once each.
    EXPECT_EQ(presenter_.calls, (std::vector<std::string>{"ShowPleaseWait 4233", "HidePleaseWait"}));
    ASSERT_EQ(store_.MailsIn(u"sent").size(), 1u);

    // Open now: the next mail goes at once.
    CSuperItem second = OutboxMail(u"m2", {u"cy@example.com"});
    EXPECT_EQ(network_.SendItem(smtp, &second), 0);
    EXPECT_EQ(Sent(), 2);
    // Still the two calls of the first send: the source stayed open, so the second mail brought no
    // further notice.
    EXPECT_EQ(presenter_.calls.size(), 2u);
    EXPECT_EQ(store_.MailsIn(u"sent").size(), 2u);
    // The relay was running and reachable the whole time, so an empty first mail shows that
    // nothing went to it.
    EXPECT_EQ(relay_.Fields(1), "");
}

TEST_F(ExchangeSendingTest, AnExchangeSourceThatDoesNotOpenKeepsTheMailAndIsReported) {
    UseAccount(u"wrong");
    CSMTP smtp;
    Relay(smtp, relay_.port);
    CSuperItem item = OutboxMail(u"m1", {u"bob@example.com"});
    // The relay in `smtp` would accept the mail, yet it is not used as a way out: the mail stays
    // in the outbox and the inbox gets a report.
    EXPECT_EQ(network_.SendItem(smtp, &item), CodeExchangeNotOpened);
    EXPECT_EQ(Sent(), 0);
    EXPECT_EQ(store_.MailsIn(u"outbox").size(), 1u);
    EXPECT_EQ(store_.MailsIn(u"inbox").size(), 1u) << "the failure report";
    EXPECT_EQ(relay_.Fields(1), "");
}

TEST(AnalyseToTest, TypedAddressesBecomeRecipientsOrReuseAttachedOnes) {
    // Working out typed recipients needs no store, so both pointers may be null here.
    CEventUserNetwork network(nullptr, nullptr);
    std::vector<CDestItem> attached(1);
    // The spaces around the name must not prevent the match with the typed address, which has
    // none.
    attached[0].SetcDisplayName(u" known@example.org ");
    attached[0].SetcId(u"kept");
    std::vector<CDestItem> recipients;
    std::u16string display;
    // Semicolon and comma both separate addresses in the typed text.
    network.AnalyseTo(attached, u"a@example.org; known@example.org, b@example.org", recipients, display, 2);
    ASSERT_EQ(recipients.size(), 3u);
    // A new recipient's id is its address followed by its position, counted from 1. The known one
    // takes position 2 but keeps its own id, so the next new one ends in 3.
    EXPECT_EQ(recipients[0].GetcId(), u"a@example.org1");
    EXPECT_EQ(recipients[1].GetcId(), u"kept");
    EXPECT_EQ(recipients[2].GetcId(), u"b@example.org3");
    for (const CDestItem& recipient : recipients)
        EXPECT_EQ(recipient.GetcFlag(), 2);
    // The attached recipient that was reused is moved out of the list, so what remains there is
    // what the typed text no longer mentions.
    EXPECT_TRUE(attached.empty());
    // The display text is rebuilt with "; " after each name, the last included, so the typed comma
    // becomes a semicolon.
    EXPECT_EQ(display, u"a@example.org; known@example.org; b@example.org; ");
}

} // namespace
