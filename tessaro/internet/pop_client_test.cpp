/*
 * Exercises the POP3 client over real sockets against a Dovecot server, scripted and slow servers
 * on loopback, and a thread that streams a very large message. The tests fill in an account, let
 * the client talk and compare the returned code, the text or mail items, and the commands the
 * server saw. Connect adds its own flag to a failure while later commands return theirs without
 * it, and the expected values follow that. The message limit, the exchange deadline and the
 * trusted certificates are process-wide settings, so they are put back after use.
 */
#include "tessaro/internet/pop_client.h"

#include "tessaro/interfaces/test_support/scripted_progress.h"
#include "tessaro/internet/test_ports.h"
#include "tessaro/internet/smtp_pop_translator.h"
#include "tessaro/internet/test_support/dovecot_server.h"
#include "tessaro/internet/test_support/dripping_server.h"
#include "tessaro/internet/test_support/scripted_server.h"
#include "tessaro/internet/test_support/stop_switch.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/toolbox/file_helpers.h"
#include "tessaro/toolbox/trace_log.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tvn::loopback::TestCertificates;
using tvn::mailtest::Dovecot;
using tvn::mailtest::Accepts;
using tvn::mailtest::FreePort;
using tvn::mailtest::ListeningSocket;
using tvn::mailtest::PortOf;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::TemporaryFolder;
using tvn::testfiles::WriteWholeFile;
using Replies = std::map<std::string, std::string>;

// Failure codes are combined bits: Connect ORs its flag onto whatever went wrong, so a wrong
// password, 0x1000E, comes out as 0x401000E.
constexpr int ConnectFailure = CodePopConnectFlag;
constexpr int TlsFailure = CodeTlsHandshakeFailed | CodeMailConnectionFlag | CodePopConnectFlag;

// A POP3 server scripted by the test: "+OK" to every command not scripted.
class FakePopServer : public tvn::mailtest::ScriptedLineServer {
public:
    // A key can be a bare verb or a verb with its number: tests below script "RETR 2" beside
    // "RETR" and count on the longer one winning. The server closes the connection once it has
    // answered hangUpVerb.
    explicit FakePopServer(Replies replies, std::string hangUpVerb = {})
        : ScriptedLineServer("+OK fake ready\r\n", "+OK\r\n", std::move(replies),
                             std::move(hangUpVerb)) {}
};

const std::string FirstHead = "From: sender@example.org\r\nSubject: first\r\n\r\n";
// The raw message as delivered. On the wire the server doubles a leading dot, so ".leading dot"
// travels as "..leading dot" and the client has to take one off again.
const std::string FirstMessage = FirstHead + "line one\r\n.leading dot\r\n..two dots\r\nlast\r\n";
const std::string SecondMessage = "Subject: second\r\n\r\nbody two\r\n";

// Mode 0 sends everything in clear, 1 starts with TLS at the first byte, 2 and 3 begin in clear
// and switch through STLS.
void SetAccount(CPOP& pop, const std::string& server, int port, int mode,
                const std::string& password = "right password") {
    pop.SetcServerName(server);
    pop.SetcPort(port);
    pop.SetcSSLFlag(mode);
    pop.SetcUserName("alice");
    pop.SetcPassword(password);
}

class DovecotTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartWinsock();
        SetMailTrustedCertificatesFile(certificates.AuthorityFile());
        server.Deliver(FirstMessage);
        server.Deliver(SecondMessage);
    }
    void TearDown() override { SetMailTrustedCertificatesFile({}); }

    int PortFor(int mode) const { return mode == 1 ? server.tlsPort : server.plainPort; }

    TemporaryFolder folder;
    TestCertificates certificates{folder.path() / "certificates"};
    Dovecot server{folder.path() / "server", certificates.ServerFile()};
};

TEST_F(DovecotTest, ReadsAndDeletesOverEveryTlsMode) {
    struct Case {
        const char* what;
        int mode;
        const char* host;
    };
    const Case cases[] = {
        {"TLS from the first byte", 1, "localhost"},
        {"STLS or fail", 3, "localhost"},
        {"STLS when offered", 2, "127.0.0.1"},
    };
    // Counts down across the cases: a session deletes message 1 if there is one, and the server
    // drops it for good when that session quits. The cases therefore find 2, 1 and 0 messages, and
    // in the second one the former message 2 has become number 1.
    int remaining = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            CPOP pop;
            SetAccount(pop, c.host, PortFor(c.mode), c.mode);
            ASSERT_EQ(pop.Connect(), 0) << server.Log();
            int count = -1;
            EXPECT_EQ(pop.Order_STAT(count), 0);
            EXPECT_EQ(count, remaining);
            std::string text;
            if (remaining == 2) {
                // Zero body lines: the answer is the headers with their blank line, and unlike
                // RETR, TOP keeps the final CR LF.
                EXPECT_EQ(pop.Order_TOP(1, 0, text), 0);
                EXPECT_EQ(text, FirstHead);
                EXPECT_EQ(pop.Order_RETR(1, text, nullptr), 0);
                // Dots unstuffed, the final CR LF dropped.
                EXPECT_EQ(text, FirstMessage.substr(0, FirstMessage.size() - 2));
            } else if (remaining == 1) {
                EXPECT_EQ(pop.Order_RETR(1, text, nullptr), 0);
                EXPECT_EQ(text, SecondMessage.substr(0, SecondMessage.size() - 2));
            }
            // The mailbox holds two messages at most, so the server refuses number 9. That gives
            // -1, and the text left by the earlier command is emptied.
            EXPECT_EQ(pop.Order_RETR(9, text, nullptr), -1);
            EXPECT_EQ(text, "");
            if (remaining > 0) {
                EXPECT_EQ(pop.Order_DELE(1), 0);
                --remaining;
            }
            EXPECT_EQ(pop.Disconnect(), 0);
        }
    }
    // Every login went through TLS.
    const std::string log = server.Log();
    std::size_t logins = 0;
    // Each login entry is cut out up to its line end, so a ", TLS" in a later entry cannot vouch
    // for it. Searching on from at + 1 moves past the entry just found.
    for (std::size_t at = log.find("Login: user=<alice>"); at != std::string::npos;
         at = log.find("Login: user=<alice>", at + 1)) {
        ++logins;
        EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(", TLS"), std::string::npos);
    }
    // One login per mode; without this count, a log with no matching entries would pass the loop
    // unnoticed.
    EXPECT_EQ(logins, 3u) << log;
}

TEST_F(DovecotTest, RefusedLoginsAndPeersGiveTheirCodes) {
    struct Case {
        const char* what;
        std::string host;
        int mode;
        std::string password;
        bool trustTestAuthority;
        int result;
    };
    const Case cases[] = {
        {"a wrong password", "localhost", 1, "wrong", true, CodeInvalidPassword | ConnectFailure},
        {"a wrong password in clear", "localhost", 0, "wrong", true,
         CodeInvalidPassword | ConnectFailure},
        {"an untrusted certificate", "localhost", 1, "right password", false, TlsFailure},
        {"an untrusted certificate after STLS", "localhost", 3, "right password", false,
         TlsFailure},
        {"a host the certificate does not name", "127.0.0.2", 1, "right password", true,
         TlsFailure},
        {"a host the certificate does not name, after STLS", "127.0.0.2", 2, "right password", true,
         TlsFailure},
        {"no server", "", 1, "right password", true, CodeInvalidServerName | ConnectFailure},
        {"no password", "localhost", 1, "", true, CodeInvalidPassword | ConnectFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetMailTrustedCertificatesFile(c.trustTestAuthority ? certificates.AuthorityFile()
                                                            : fs::path());
        CPOP pop;
        SetAccount(pop, c.host, PortFor(c.mode), c.mode, c.password);
        EXPECT_EQ(pop.Connect(), c.result);
    }
    EXPECT_EQ(server.Log().find("Login: user=<alice>"), std::string::npos);
}

class FakePopTest : public ::testing::Test {
protected:
    void SetUp() override { StartWinsock(); }
};

TEST_F(FakePopTest, RefusedStlsStopsBeforeCredentialsUnlessNoTlsWasChosen) {
    struct Case {
        int mode;
        int result;
        std::vector<std::string> commands;
    };
    // Modes 2 and 3 end alike. Their list holds STLS alone, with no QUIT, since a failed Connect
    // closes the socket without a further command.
    const Case cases[] = {
        {2, CodeStartTlsRefused | ConnectFailure, {"STLS"}},
        {3, CodeStartTlsRefused | ConnectFailure, {"STLS"}},
        {0, 0, {"USER alice", "PASS right password", "QUIT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        FakePopServer server(Replies{{"STLS", "-ERR not here\r\n"}});
        CPOP pop;
        SetAccount(pop, "127.0.0.1", server.port(), c.mode);
        EXPECT_EQ(pop.Connect(), c.result);
        if (c.result == 0)
            pop.Disconnect();
        EXPECT_EQ(server.Commands(), c.commands);
    }
}

TEST_F(FakePopTest, LineBreaksInCredentialsAreRefusedBeforeConnecting) {
    // Sent as it stands, the first name would become two commands, USER alice and DELE 1. A single
    // CR or LF is refused just the same.
    const std::pair<std::string, std::string> cases[] = {
        {"alice\r\nDELE 1", "right password"},
        {"alice\n", "right password"},
        {"alice", "secret\rDELE 1"},
        {"alice", "secret\nQUIT"},
    };
    for (const auto& [user, password] : cases) {
        SCOPED_TRACE(user + "/" + password);
        FakePopServer server(Replies{});
        CPOP pop;
        SetAccount(pop, "127.0.0.1", server.port(), 0, password);
        pop.SetcUserName(user);
        EXPECT_EQ(pop.Connect(), CodeInvalidPassword | ConnectFailure);
        // The values are checked before the socket is opened, so the server sees no connection at
        // all.
        EXPECT_EQ(server.Connections(), 0);
    }
}

TEST_F(FakePopTest, RefusedUserEndsTheConnect) {
    FakePopServer server(Replies{{"USER", "-ERR who\r\n"}});
    CPOP pop;
    SetAccount(pop, "127.0.0.1", server.port(), 0);
    // -1 has all bits set, so the connect flag ORed onto it changes nothing and the caller still
    // sees -1.
    EXPECT_EQ(pop.Connect(), -1);
    EXPECT_EQ(server.Commands(), std::vector<std::string>{"USER alice"});
}

TEST_F(FakePopTest, MessagesAreReadToTheirOwnEnd) {
    struct Case {
        const char* what;
        std::string sent;
        std::string text;
    };
    // A line that starts with a dot loses one, and afterwards one line end is cut from the whole
    // text. In the third row "..\n" becomes ".\n", then the CR LF after b goes, leaving
    // "a\r\n.\nb". Where the last line ends in a bare line feed, one byte is cut and not two, or
    // "bc" would lose its c.
    const Case cases[] = {
        {"an empty body", ".\r\n", ""},
        {"a lone dot with a bare line feed ends it, as for poplib", "a\r\nb\r\n.\n", "a\r\nb"},
        {"a stuffed dot before a bare line feed", "a\r\n..\nb\r\n.\r\n", "a\r\n.\nb"},
        {"stuffed dots", "..\r\n...x\r\n.\r\n", ".\r\n..x"},
        {"bare line feeds throughout keep the last line whole", "a\nbc\n.\n", "a\nbc"},
        {"one bare-line-feed line", "x\n.\r\n", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePopServer server(Replies{{"RETR", "+OK\r\n" + c.sent}});
        CPOP pop;
        SetAccount(pop, "127.0.0.1", server.port(), 0);
        ASSERT_EQ(pop.Connect(), 0);
        std::string text = "stale";
        EXPECT_EQ(pop.Order_RETR(1, text, nullptr), 0);
        EXPECT_EQ(text, c.text);
        pop.Disconnect();
    }
}

// The size in the status line is a hint for the memory to set aside, never
// trusted: a wrong or absurd one changes nothing of what is read, nor does a
// limit lifted beyond what memory can give at once.
TEST_F(FakePopTest, TheAnnouncedSizeIsOnlyAHint) {
    constexpr std::size_t Lifted = std::numeric_limits<std::size_t>::max();
    // How the hint comes out: 3 reserves too little and the text simply grows; the 26 nines and
    // the largest 64-bit number stop at the overflow guard and count as 0, as does a status
    // without digits. The last number, 18 nines, fits in 64 bits, and with the limit lifted just
    // the 64 MiB ceiling holds it down.
    const std::pair<const char*, std::size_t> cases[] = {
        {"+OK 3 octets", DefaultPopMessageLimit},
        {"+OK 99999999999999999999999999 octets", DefaultPopMessageLimit},
        {"+OK 18446744073709551615", DefaultPopMessageLimit},
        {"+OK message follows", DefaultPopMessageLimit},
        {"+OK 999999999999999999 octets", Lifted},
    };
    for (const auto& [status, limit] : cases) {
        SCOPED_TRACE(status);
        SetPopMessageLimit(limit);
        FakePopServer server(
            Replies{{"RETR", std::string(status) + "\r\nSubject: x\r\n\r\nbody\r\n.\r\n"}});
        CPOP pop;
        SetAccount(pop, "127.0.0.1", server.port(), 0);
        ASSERT_EQ(pop.Connect(), 0);
        std::string text;
        EXPECT_EQ(pop.Order_RETR(1, text, nullptr), 0);
        EXPECT_EQ(text, "Subject: x\r\n\r\nbody");
        EXPECT_LE(text.capacity(), PopMessageLimit());
        pop.Disconnect();
    }
    SetPopMessageLimit(DefaultPopMessageLimit);
}

TEST_F(FakePopTest, StopDuringRetrieval) {
    FakePopServer server(Replies{{"RETR", "+OK\r\none\r\ntwo\r\nthree\r\n.\r\n"}});
    CPOP pop;
    SetAccount(pop, "127.0.0.1", server.port(), 0);
    ASSERT_EQ(pop.Connect(), 0);
    // The client asks after each line it takes: the question after "one" lets it go on, the one
    // after "two" stops it. "three" and the final dot stay unread, so the connection is fit just
    // for closing.
    ScriptedProgress progress(1);
    std::string text;
    EXPECT_EQ(pop.Order_RETR(1, text, &progress), CodeStoppedByUser);
    EXPECT_EQ(progress.stopQueries, 2);
    pop.Disconnect();
}

TEST_F(FakePopTest, EmptyMeDeletesEveryMessage) {
    // STAT answers with the count and then the total size; 3 is what drives the deletes. Numbers
    // stay fixed within a session, so counting up from 1 to 3 reaches each message.
    FakePopServer server(Replies{{"STAT", "+OK 3 300\r\n"}});
    CPOP pop;
    SetAccount(pop, "127.0.0.1", server.port(), 0);
    EXPECT_EQ(pop.EmptyMe(), 0);
    EXPECT_EQ(server.Commands(),
              (std::vector<std::string>{"USER alice", "PASS right password", "STAT", "DELE 1",
                                        "DELE 2", "DELE 3", "QUIT"}));
}

TEST_F(FakePopTest, MessageContentAndPasswordsStayOutOfTheTrace) {
    TemporaryFolder folder;
    const fs::path traceFile = folder.path() / "trace.log";
    const std::string traceName = traceFile.string();
    TraceCreate(std::u16string(traceName.begin(), traceName.end()));
    TraceSetLevel(40);
    {
        FakePopServer server(Replies{
            {"RETR",
             "+OK\r\nSubject: private-subject-marker\r\n\r\nprivate-body-marker\r\n^^^^\r\n.\r\n"},
            {"DELE", "-ERR no\r\n"}});
        CPOP pop;
        SetAccount(pop, "127.0.0.1", server.port(), 0, "password-marker");
        ASSERT_EQ(pop.Connect(), 0);
        std::string text;
        EXPECT_EQ(pop.Order_RETR(1, text, nullptr), 0);
        EXPECT_NE(text.find("private-body-marker"), std::string::npos);
        EXPECT_EQ(pop.Order_DELE(1), -1);
        // A failing handshake writes to the trace: the file is in use.
        EXPECT_NE(SocketTolvane().EngageSSL(3), 0);
        pop.Disconnect();
    }
    TraceDestroy();
    const std::string trace = ReadWholeFile(traceFile);
    // An empty file would pass the searches below without proving anything.
    EXPECT_FALSE(trace.empty());
    // A byte-by-byte trace would scatter the text: the body's rare "^" shows it.
    EXPECT_EQ(trace.find('^'), std::string::npos);
    for (const char* marker : {"private-subject-marker", "private-body-marker", "password-marker"})
        EXPECT_EQ(trace.find(marker), std::string::npos) << marker;
}

TEST_F(FakePopTest, FetchesEveryMessageAsMailItems) {
    FakePopServer server(
        Replies{{"STAT", "+OK 2 100\r\n"}, {"RETR", "+OK\r\nSubject: hello\r\n\r\nbody\r\n.\r\n"}});
    CPOP pop;
    SetAccount(pop, "127.0.0.1", server.port(), 0);
    std::vector<tvnItem::CMailItem> mails;
    // GetOnPOPList opens and quits the session itself, so the test calls neither Connect nor
    // Disconnect. Both messages get the same scripted answer.
    EXPECT_EQ(pop.GetOnPOPList(mails), 0);
    EXPECT_EQ(mails.size(), 2u);
    EXPECT_EQ(server.Commands(), (std::vector<std::string>{"USER alice", "PASS right password",
                                                           "STAT", "RETR 1", "RETR 2", "QUIT"}));
}

// Once the connection is gone no later message can come: the run ends with
// the failure that cut it, instead of ordering every message the count named.
TEST_F(FakePopTest, ALostConnectionEndsTheFetch) {
    // STAT names two billion messages, so a loop that went on after the cut would be plain to see.
    // The server hangs up in the middle of the first message, before the lone dot.
    FakePopServer server(Replies{{"STAT", "+OK 2000000000 0\r\n"},
                                 {"RETR", "+OK\r\nSubject: cut\r\n"}},
                         "RETR");
    CPOP pop;
    SetAccount(pop, "127.0.0.1", server.port(), 0);
    std::vector<tvnItem::CMailItem> mails;
    EXPECT_EQ(pop.GetOnPOPList(mails), CodeConnectionClosed | CodeMailConnectionFlag);
    EXPECT_TRUE(mails.empty());
    // QUIT is still attempted, but the server has already gone and does not record it.
    EXPECT_EQ(server.Commands(),
              (std::vector<std::string>{"USER alice", "PASS right password", "STAT", "RETR 1"}));
}

// A message the server refuses is skipped; the ones after it still come.
TEST_F(FakePopTest, ARefusedMessageIsSkippedAndTheFetchGoesOn) {
    FakePopServer server(Replies{{"STAT", "+OK 3 300\r\n"},
                                 {"RETR 2", "-ERR message is locked\r\n"},
                                 {"RETR", "+OK\r\nSubject: hello\r\n\r\nbody\r\n.\r\n"}});
    CPOP pop;
    SetAccount(pop, "127.0.0.1", server.port(), 0);
    std::vector<tvnItem::CMailItem> mails;
    // The result is that of the last message alone, so the refusal of message 2 leaves no mark on
    // it; just the mail is missing.
    EXPECT_EQ(pop.GetOnPOPList(mails), 0);
    EXPECT_EQ(mails.size(), 2u);
    EXPECT_EQ(server.Commands(),
              (std::vector<std::string>{"USER alice", "PASS right password", "STAT", "RETR 1",
                                        "RETR 2", "RETR 3", "QUIT"}));
}

// Only "+OK" is success. A line that is no status line means the answers are
// out of step with the commands (here a server that did not stuff a body's
// lone dot): it is a protocol error, never a success.
TEST_F(FakePopTest, AnswersOtherThanOkOrErrAreProtocolErrors) {
    {
        // The first lone dot ends the message at "first", and "second" is still waiting when DELE
        // asks for its answer. Taking that line for success, or for a refusal, would hide that the
        // two sides are out of step.
        FakePopServer server(Replies{{"RETR", "+OK\r\nfirst\r\n.\r\nsecond\r\n.\r\n"}});
        CPOP pop;
        SetAccount(pop, "127.0.0.1", server.port(), 0);
        ASSERT_EQ(pop.Connect(), 0);
        std::string text;
        EXPECT_EQ(pop.Order_RETR(1, text, nullptr), 0);
        EXPECT_EQ(text, "first");
        EXPECT_EQ(pop.Order_DELE(1), CodePopProtocolError);
        pop.Disconnect();
    }
    const char* unexpected[] = {"OK\r\n", "+\r\n", "* 1 EXISTS\r\n", "\r\n"};
    for (const char* reply : unexpected) {
        SCOPED_TRACE(reply);
        FakePopServer server(Replies{{"STAT", "+OK 2 10\r\n"}, {"RETR", reply}});
        CPOP pop;
        SetAccount(pop, "127.0.0.1", server.port(), 0);
        std::vector<tvnItem::CMailItem> mails;
        EXPECT_EQ(pop.GetOnPOPList(mails), CodePopProtocolError);
        EXPECT_TRUE(mails.empty());
    }
    FakePopServer server(Replies{{"USER", "OK go on\r\n"}});
    CPOP pop;
    SetAccount(pop, "127.0.0.1", server.port(), 0);
    EXPECT_EQ(pop.Connect(), CodePopProtocolError | CodePopConnectFlag);
    // The greeting is a status line too; the credentials stay back.
    const std::pair<const char*, int> greetings[] = {
        {"-ERR too many connections\r\n", -1 | CodePopConnectFlag},
        {"220 an SMTP server\r\n", CodePopProtocolError | CodePopConnectFlag},
    };
    // As with the refused USER, the -1 row swallows the flag while the protocol error keeps it. No
    // command is recorded, because the greeting is judged before the first one is sent.
    for (const auto& [greeting, result] : greetings) {
        SCOPED_TRACE(greeting);
        tvn::mailtest::ScriptedLineServer refusing(greeting, "+OK\r\n", Replies{});
        CPOP refused;
        SetAccount(refused, "127.0.0.1", refusing.port(), 0);
        EXPECT_EQ(refused.Connect(), result);
        EXPECT_TRUE(refusing.Commands().empty());
    }
}

// A message over the limit is read to its end and dropped with its own code:
// memory stays bounded and the next command gets its own answer.
TEST_F(FakePopTest, AMessageOverTheLimitIsRefusedAndTheFetchGoesOn) {
    SetPopMessageLimit(1000);
    // Each copy is 70 bytes, so the hundred below make 7000. With the limit at 1000, 14 copies and
    // the two short lines of the next give 998; the line of x would make it 1050, and from there
    // the client reads on but keeps nothing.
    const std::string large = "Subject: large\r\n\r\n" + std::string(50, 'x') + "\r\n";
    std::string largeText;
    for (int line = 0; line < 100; ++line)
        largeText += large;
    {
        FakePopServer server(Replies{{"STAT", "+OK 3 300\r\n"},
                                     {"RETR 2", "+OK\r\n" + largeText + ".\r\n"},
                                     {"TOP 2 0", "+OK\r\n" + largeText + ".\r\n"},
                                     {"RETR", "+OK\r\nSubject: small\r\n\r\nbody\r\n.\r\n"}});
        CPOP pop;
        SetAccount(pop, "127.0.0.1", server.port(), 0);
        ASSERT_EQ(pop.Connect(), 0);
        std::string text = "stale";
        EXPECT_EQ(pop.Order_RETR(2, text, nullptr), CodePopMessageTooLarge);
        EXPECT_EQ(text, "");
        EXPECT_EQ(pop.Order_TOP(2, 0, text), CodePopMessageTooLarge);
        // Had a line of the two large answers been left unread, it would be taken for the answer
        // to this command.
        EXPECT_EQ(pop.Order_RETR(3, text, nullptr), 0);
        EXPECT_EQ(text, "Subject: small\r\n\r\nbody");
        pop.Disconnect();
    }
    FakePopServer server(Replies{{"STAT", "+OK 3 300\r\n"},
                                 {"RETR 2", "+OK\r\n" + largeText + ".\r\n"},
                                 {"RETR", "+OK\r\nSubject: small\r\n\r\nbody\r\n.\r\n"}});
    CPOP pop;
    SetAccount(pop, "127.0.0.1", server.port(), 0);
    std::vector<tvnItem::CMailItem> mails;
    EXPECT_EQ(pop.GetOnPOPList(mails), 0);
    EXPECT_EQ(mails.size(), 2u);
    SetPopMessageLimit(DefaultPopMessageLimit);
}

// The greeting and the answers to USER, PASS and one more command.
const std::string FourAnswers = "+OK ready\r\n+OK\r\n+OK\r\n+OK\r\n";

// A server that answers RETR with `retrieved` bytes of message lines, made as they
// are sent, and STAT with two messages; "+OK" to the rest.
class StreamingPopServer {
public:
    explicit StreamingPopServer(std::size_t retrieved)
        : retrieved_(retrieved), listener_(ListeningSocket()), thread_([this] { Serve(); }) {}
    // shutdown wakes a thread still waiting in accept. The listener is closed after the join, so
    // its descriptor cannot be given out anew while the thread uses it. A thread serving a client
    // ends when that client closes, so the client has to go first.
    ~StreamingPopServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return PortOf(listener_); }

private:
    static void Send(int connection, const std::string& text) {
        for (std::size_t at = 0; at < text.size();) {
            // send may take just part of the text, hence the loop. MSG_NOSIGNAL turns a vanished
            // client into an error here, where SIGPIPE would end the test program.
            const ssize_t sent = ::send(connection, text.data() + at, text.size() - at, MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            at += static_cast<std::size_t>(sent);
        }
    }
    void Serve() {
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0)
            return;
        Send(connection, "+OK ready\r\n");
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(got));
            // TCP keeps no command boundaries: one read may bring half a command or several. Whole
            // lines are served and the rest waits in pending.
            for (std::size_t end = pending.find("\r\n"); end != std::string::npos; end = pending.find("\r\n")) {
                const std::string command = pending.substr(0, end);
                pending.erase(0, end + 2);
                if (command.starts_with("RETR")) {
                    Send(connection, "+OK\r\n");
                    // Lines of 1024 bytes, 256 to a block of 256 KiB; 80 MiB is thus 320 sends of
                    // one block. The server shares the address space the test caps, so it holds a
                    // single block and not the whole message.
                    const std::string line = std::string(1022, 'x') + "\r\n";
                    std::string block;
                    for (int lines = 0; lines < 256; ++lines)
                        block += line;
                    for (std::size_t sent = 0; sent < retrieved_; sent += block.size())
                        Send(connection, block);
                    Send(connection, ".\r\n");
                } else if (command.starts_with("STAT")) {
                    Send(connection, "+OK 2 200\r\n");
                } else {
                    Send(connection, "+OK\r\n");
                }
            }
        }
        ::close(connection);
    }

    const std::size_t retrieved_;
    const int listener_;
    // Declared last: the thread starts during construction and reads the two members above, which
    // must be set by then.
    std::thread thread_;
};

// The address space this process may still take, for a while: as "prlimit --as" caps it.
class AddressSpaceCap {
public:
    explicit AddressSpaceCap(std::size_t headroom) {
        ::getrlimit(RLIMIT_AS, &saved_);
        std::size_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit capped = saved_;
        // The first number in statm is the address space in use, in pages; times the page size
        // plus the headroom gives the new cap. Just the soft limit is lowered, because a process
        // without privileges could not raise the hard one again.
        capped.rlim_cur = static_cast<rlim_t>(pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + headroom);
        applied_ = ::setrlimit(RLIMIT_AS, &capped) == 0;
    }
    ~AddressSpaceCap() { ::setrlimit(RLIMIT_AS, &saved_); }
    bool applied() const { return applied_; }

private:
    rlimit saved_{};
    bool applied_ = false;
};

TEST_F(FakePopTest, MemoryThatRunsOutBeforeTheLimitEndsThatMessageAsTooLarge) {
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer maps its shadow memory as it goes: under a capped address
    // space it is the sanitizer that runs out first. The plain build runs this case.
    GTEST_SKIP() << "the address sanitizer cannot run under a capped address space";
#endif
    // The limit raised far beyond what the process may take.
    SetPopMessageLimit(std::size_t{3} << 30);
    // 80 MiB is far below the 3 GiB limit but does not fit in the 48 MiB of headroom below. RETR's
    // status names no size, so the text grows by doubling, with old and new buffer held together:
    // the step from 16 to 32 MiB alone needs 48.
    StreamingPopServer server(std::size_t{80} << 20);
    CPOP pop;
    SetAccount(pop, "127.0.0.1", server.port(), 0);
    ASSERT_EQ(pop.Connect(), 0);
    std::string text;
    int retrieved = 0;
    {
        AddressSpaceCap cap(std::size_t{48} << 20);
        // If the cap did not take hold, the whole message could fit and the result would mean
        // nothing.
        ASSERT_TRUE(cap.applied());
        retrieved = pop.Order_RETR(1, text, nullptr);
        std::string().swap(text);
    }
    SetPopMessageLimit(DefaultPopMessageLimit);
    EXPECT_EQ(retrieved, CodePopMessageTooLarge);
    int count = 0;
    EXPECT_EQ(pop.Order_STAT(count), 0) << "the message was read to its end";
    EXPECT_EQ(count, 2);
    pop.Disconnect();
}

class SlowPopTest : public FakePopTest {
protected:
    void TearDown() override { SetMailExchangeDeadline(DefaultMailExchangeDeadline); }

    static double SecondsSince(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// A server that sends a byte now and then keeps every single read alive: the
// exchange as a whole has a deadline (the greeting, and a RETR with its
// message, each count as one).
TEST_F(SlowPopTest, AServerThatTricklesRunsOutOfTime) {
    SetMailExchangeDeadline(std::chrono::milliseconds(700));
    constexpr int TimedOut = CodeTimedOut | CodeMailConnectionFlag;
    {
        // The greeting gets a few more bytes every 20 ms and no line end, so no single wait is
        // long, yet the line is never complete.
        tvn::mailtest::DrippingServer server("", "+OK a greeting that never ends ",
                                             std::chrono::milliseconds(20));
        CPOP pop;
        SetAccount(pop, "127.0.0.1", server.port(), 0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(pop.Connect(), TimedOut | CodePopConnectFlag);
        EXPECT_LT(SecondsSince(start), 3.0);
    }
    // Greeting, USER, PASS and RETR are answered at once; the message's
    // first line never ends.
    tvn::mailtest::DrippingServer server(FourAnswers, "x", std::chrono::milliseconds(10));
    CPOP pop;
    SetAccount(pop, "127.0.0.1", server.port(), 0);
    ASSERT_EQ(pop.Connect(), 0);
    const auto start = std::chrono::steady_clock::now();
    std::string text;
    // Connect used up three of the four answers and RETR took the last; the flag of Connect is
    // absent, since this exchange came after it.
    EXPECT_EQ(pop.Order_RETR(1, text, nullptr), TimedOut);
    EXPECT_LT(SecondsSince(start), 3.0);
}

// A connect that is never answered belongs to the exchange as well: the
// system's own patience (a minute and more) does not decide.
TEST_F(SlowPopTest, AConnectNeverAnsweredRunsOutOfTime) {
    SetMailExchangeDeadline(std::chrono::milliseconds(700));
    tvn::mailtest::SilentListener listener;
    CPOP pop;
    SetAccount(pop, "127.0.0.1", listener.port(), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pop.Connect(), CodeTimedOut | CodeMailConnectionFlag | CodePopConnectFlag);
    EXPECT_LT(SecondsSince(start), 3.0);
}

// Stop is looked at while the client waits inside a line, not only between lines.
TEST_F(SlowPopTest, StopIsHonouredWithinASecondWhileTheServerTrickles) {
    tvn::mailtest::DrippingServer server(FourAnswers, "x", std::chrono::milliseconds(10));
    CPOP pop;
    SetAccount(pop, "127.0.0.1", server.port(), 0);
    ASSERT_EQ(pop.Connect(), 0);
    // No line is ever completed, so the question between lines does not come up. Order_RETR makes
    // progress the socket's stop sink for the wait, and turns the socket's own stop code into
    // CodeStoppedByUser.
    tvn::mailtest::StopSwitch progress(std::chrono::milliseconds(300));
    std::string text;
    EXPECT_EQ(pop.Order_RETR(1, text, &progress), CodeStoppedByUser);
    EXPECT_LT(SecondsSince(progress.pressedAt), 1.0);
}

} // namespace
