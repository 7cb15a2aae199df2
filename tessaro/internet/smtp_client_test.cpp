#include "tessaro/internet/smtp_client.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/win32/threads.h"

#include "tessaro/datasources/test_support/memory_source.h"
#include "tessaro/interfaces/test_support/scripted_progress.h"
#include "tessaro/internet/smtp_pop_translator.h"
#include "tessaro/internet/test_ports.h"
#include "tessaro/internet/test_support/dripping_server.h"
#include "tessaro/internet/test_support/scripted_server.h"
#include "tessaro/internet/test_support/smtp_server.h"
#include "tessaro/internet/test_support/stop_switch.h"
#include "tessaro/items/mail_item.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>

namespace {

namespace fs = std::filesystem;
using tvn::loopback::TestCertificates;
using tvn::mailtest::FreePort;
using tvn::mailtest::ScriptedLineServer;
using tvn::mailtest::SmtpServer;
using tvn::testfiles::TemporaryFolder;
using tvnItem::CDestItem;
using tvnItem::CMailItem;

CDestItem To(const std::u16string& address) {
    CDestItem recipient;
    recipient.SetcAdress(address);
    recipient.SetcFlag(1);
    return recipient;
}

CMailItem Mail(std::vector<std::u16string> recipients, const std::u16string& body = u"Hello.") {
    CMailItem mail;
    mail.SetcSubject(u"Quarterly figures");
    mail.SetcFrom(u"Ann");
    mail.SetcFromAdress(u"ann@example.com");
    std::vector<CDestItem> to;
    for (const std::u16string& address : recipients)
        to.push_back(To(address));
    mail.SetcTo(to);
    mail.SetcBody(body);
    return mail;
}

void SetAccount(CSMTP& smtp, int port, int mode, bool useAuth) {
    smtp.SetcServerName("localhost");
    smtp.SetcPort(port);
    smtp.SetcSSLFlag(mode);
    smtp.SetcUseAuth(useAuth);
    smtp.SetcUserName("alice");
    smtp.SetcPassword("right password");
}

// A plain relay without credentials on 127.0.0.1.
void RelayThrough(CSMTP& smtp, int port) {
    SetAccount(smtp, port, 0, false);
    smtp.SetcServerName("127.0.0.1");
}

class SmtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartWinsock();
        SetMailTrustedCertificatesFile(certificates.AuthorityFile());
    }
    void TearDown() override { SetMailTrustedCertificatesFile({}); }

    SmtpServer Server(std::vector<std::string> options = {}) {
        return SmtpServer(folder.path() / ("server" + std::to_string(++servers)),
                          certificates.ServerFile(), std::move(options));
    }

    TemporaryFolder folder;
    TestCertificates certificates{folder.path() / "certificates"};
    int servers = 0;
};

TEST_F(SmtpTest, DeliversThroughStartTlsAndAuthLogin) {
    SmtpServer server = Server();
    CSMTP smtp;
    SetAccount(smtp, server.port, 3, true);
    // Bare line feeds, a lone CR and lines that start with dots.
    CMailItem mail = Mail({u"bob@example.com"}, u"one\n.two\r\n..three\rfour\n.\nend");
    EXPECT_EQ(smtp.SendMail(mail, 1), 0) << smtp.GetLastAnswer();
    EXPECT_TRUE(smtp.Failures().empty());
    EXPECT_EQ(server.AuthAttempts(), "tls\n");
    EXPECT_EQ(server.Fields(1),
              "Quarterly figures\nAnn <ann@example.com>\nbob@example.com\nbare-lf no\n");
    const std::string received = server.Message(1);
    EXPECT_NE(received.find("\r\none\r\n.two\r\n..three\r\nfour\r\n.\r\nend"), std::string::npos)
        << received;
}

// Clear text sent behind STARTTLS's go-ahead is no answer of the encrypted
// session: the refusal a man in the middle slipped in is never read.
TEST_F(SmtpTest, ClearTextInjectedAfterStartTlsIsDropped) {
    SmtpServer server = Server({"--inject-after-starttls"});
    CSMTP smtp;
    SetAccount(smtp, server.port, 3, true);
    CMailItem mail = Mail({u"bob@example.com"});
    EXPECT_EQ(smtp.SendMail(mail, 1), 0) << smtp.GetLastAnswer();
    EXPECT_EQ(server.AuthAttempts(), "tls\n");
    EXPECT_FALSE(server.Fields(1).empty());
}

TEST_F(SmtpTest, RefusalsFailTheSend) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::u16string> recipients;
        int result;
        std::vector<std::string> failedSubjects;
    };
    const Case cases[] = {
        {"one recipient of three refused",
         {"--refuse", "cy@example.com"},
         {u"bob@example.com", u"cy@example.com", u"dan@example.com"},
         CodeSmtpRecipientRefused | CodeSmtpFailureFlag,
         {"cy@example.com", "localhost"}},
        {"the message refused after its final dot",
         {"--refuse-data"},
         {u"bob@example.com"},
         CodeSmtpDataRefused | CodeSmtpFailureFlag,
         {"localhost"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmtpServer server = Server(c.options);
        CSMTP smtp;
        SetAccount(smtp, server.port, 3, true);
        CMailItem mail = Mail(c.recipients);
        EXPECT_EQ(smtp.SendMail(mail, 1), c.result);
        std::vector<std::string> subjects;
        for (const SMTPFailure& failure : smtp.Failures()) {
            subjects.push_back(failure.subject);
            EXPECT_EQ(failure.code & CodeSmtpFailureFlag, CodeSmtpFailureFlag);
            EXPECT_EQ(failure.answer.substr(0, 3), "5" + failure.answer.substr(1, 2));
        }
        EXPECT_EQ(subjects, c.failedSubjects);
        EXPECT_EQ(server.Fields(1), "");
    }
}

TEST_F(SmtpTest, RefusedStartTlsKeepsCredentialsBack) {
    struct Case {
        int mode;
        bool useAuth;
        int result;
        bool delivered;
    };
    const Case cases[] = {
        {3, false, CodeSmtpAuthFailed | CodeSmtpFailureFlag, false},
        {2, true, CodeSmtpAuthFailed | CodeSmtpFailureFlag, false},
        // Nothing secret travels: the mail may go out unencrypted.
        {2, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.useAuth ? " with AUTH" : ""));
        SmtpServer server = Server({"--no-starttls"});
        CSMTP smtp;
        SetAccount(smtp, server.port, c.mode, c.useAuth);
        CMailItem mail = Mail({u"bob@example.com"});
        EXPECT_EQ(smtp.SendMail(mail, 1), c.result);
        EXPECT_EQ(server.AuthAttempts(), "");
        EXPECT_EQ(server.Fields(1).empty(), !c.delivered);
    }
}

TEST_F(SmtpTest, AddressesThatWouldBreakACommandAreRefusedBeforeConnecting) {
    const std::vector<std::string> addresses = {"bob@example.com>\r\nRCPT TO: <eve@example.com",
                                                "bob@example.com\n", "bob\r@example.com",
                                                "<bob@example.com", "bob@example.com>"};
    // Nothing listens on the port: a connect attempt would show as a transport failure.
    const std::uint16_t port = FreePort();
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        CSMTP smtp;
        SetAccount(smtp, port, 0, false);
        EXPECT_EQ(smtp.ftSendMail("127.0.0.1", port, address, {"bob@example.com"}, "x\r\n"),
                  CodeInvalidAddress);
        EXPECT_EQ(
            smtp.ftSendMail("127.0.0.1", port, "ann@example.com", {"a@b.org", address}, "x\r\n"),
            CodeInvalidAddress);
    }
}

// An SMTP server scripted by the test: "250 OK" to every command not scripted.
class FakeSmtpServer : public ScriptedLineServer {
public:
    explicit FakeSmtpServer(Replies replies)
        : ScriptedLineServer("220 fake ready\r\n", "250 OK\r\n", std::move(replies)) {}
};

TEST_F(SmtpTest, ScriptedAnswersEndTheDialogueWhereTheyShould) {
    struct Case {
        const char* what;
        ScriptedLineServer::Replies replies;
        bool useAuth;
        // Stop queries answered "go on" before the first "stop"; none: never.
        std::optional<int> goOn;
        int result;
        std::vector<std::string> commands;
        std::vector<std::string> failedSubjects;
    };
    const Case cases[] = {
        {"no user name prompt: no credentials go out",
         {{"AUTH", "334 VXNlcg==\r\n"}},
         true,
         std::nullopt,
         CodeSmtpAuthFailed | CodeSmtpFailureFlag,
         {"EHLO localhost", "AUTH LOGIN", "QUIT"},
         {"127.0.0.1"}},
        {"no password prompt: the password stays back",
         {{"AUTH", "334 VXNlcm5hbWU6\r\n"}, {"YWxpY2U=", "334 VXNlcg==\r\n"}},
         true,
         std::nullopt,
         CodeSmtpAuthFailed | CodeSmtpFailureFlag,
         {"EHLO localhost", "AUTH LOGIN", "YWxpY2U=", "QUIT"},
         {"127.0.0.1"}},
        {"450 to a recipient ends the loop at once",
         {{"RCPT", "450 mailbox busy\r\n"}},
         false,
         std::nullopt,
         CodeSmtpSenderRefused | CodeSmtpFailureFlag,
         {"HELO localhost", "MAIL FROM: <ann@example.com>", "RCPT TO: <bob@example.com>", "QUIT"},
         {"127.0.0.1"}},
        {"DATA not answered with 354",
         {{"DATA", "554 no more today\r\n"}},
         false,
         std::nullopt,
         CodeSmtpDataRefused | CodeSmtpFailureFlag,
         {"HELO localhost", "MAIL FROM: <ann@example.com>", "RCPT TO: <bob@example.com>",
          "RCPT TO: <cy@example.com>", "DATA", "QUIT"},
         {"127.0.0.1"}},
        // Connect, greeting and the first recipient go on; the second stops.
        {"Stop during the recipients: no QUIT, no failure record",
         {},
         false,
         3,
         CodeSmtpStopped | CodeSmtpFailureFlag,
         {"HELO localhost", "MAIL FROM: <ann@example.com>", "RCPT TO: <bob@example.com>"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSmtpServer server(c.replies);
        CSMTP smtp;
        SetAccount(smtp, server.port(), 0, c.useAuth);
        smtp.SetcServerName("127.0.0.1");
        std::optional<ScriptedProgress> progress;
        if (c.goOn) {
            progress.emplace(*c.goOn);
            smtp.SetProgress(&*progress);
        }
        CMailItem mail = Mail({u"bob@example.com", u"cy@example.com"});
        EXPECT_EQ(smtp.SendMail(mail, 1), c.result);
        EXPECT_EQ(server.Commands(), c.commands);
        EXPECT_EQ(server.Connections(), 1);
        std::vector<std::string> subjects;
        for (const SMTPFailure& failure : smtp.Failures())
            subjects.push_back(failure.subject);
        EXPECT_EQ(subjects, c.failedSubjects);
    }
}

// Each reply is taken as soon as its last line is whole, however it was cut
// into pieces on the way, from a server that then says nothing more and keeps
// the connection open; what follows a reply stays for the next one.
TEST_F(SmtpTest, AReplyIsTakenWhenItsLastLineIsWholeWhileTheServerStaysOpen) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        // The last line of each reply read in turn.
        std::vector<std::string> lastLines;
    };
    const Case cases[] = {
        {"one line", {"250 OK\r\n"}, {"250 OK\r\n"}},
        {"several lines at once",
         {"250-mail.example\r\n250-SIZE 1000\r\n250 HELP\r\n"},
         {"250 HELP\r\n"}},
        {"each line alone", {"250-one\r\n", "250-two\r\n", "250 three\r\n"}, {"250 three\r\n"}},
        {"cut inside the lines",
         {"25", "0-one\r", "\n250-t", "wo\r\n250 ", "three\r", "\n"},
         {"250 three\r\n"}},
        {"cut before the marker", {"250", "-one\r\n250", " last\r\n"}, {"250 last\r\n"}},
        {"a bare line feed ends a line", {"250-one\n", "250 two\n"}, {"250 two\n"}},
        {"two replies in one piece",
         {"250-a\r\n250 first\r\n354 second\r\n"},
         {"250 first\r\n", "354 second\r\n"}},
        {"the next reply begun with the last line",
         {"250 first\r\n35", "4 sec", "ond\r\n"},
         {"250 first\r\n", "354 second\r\n"}},
        {"a short line ends the reply", {"25\r\n"}, {"25\r\n"}},
    };
    for (const bool tls : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (tls ? " over TLS" : ""));
            tvn::loopback::HttpServer server(
                [&](const tvn::loopback::Request&) {
                    tvn::loopback::Reply reply;
                    for (const std::string& piece : c.pieces)
                        reply.Send(piece);
                    return std::move(reply.Hang());
                },
                tls ? certificates.ServerFile() : fs::path());
            // A guard against a reader that waits for more: it fails the read.
            SetMailExchangeDeadline(std::chrono::seconds(20));
            SocketTolvane socket;
            socket.SetSSLMode(tls ? 1 : 0);
            ASSERT_EQ(socket.Connect("127.0.0.1", server.port()), 0);
            ASSERT_EQ(socket.SendBuffer("GET / HTTP/1.0\r\n\r\n"), 0);
            for (const std::string& last : c.lastLines) {
                std::string line;
                EXPECT_EQ(ReceiveLines(socket, line), 0);
                EXPECT_EQ(line, last);
            }
            socket.Disconnect();
            SetMailExchangeDeadline(DefaultMailExchangeDeadline);
        }
    }
}

// A server that cuts the connection inside a reply fails the read.
TEST_F(SmtpTest, AReplyCutShortByTheServerFailsTheRead) {
    for (const std::string sent : {"250-one\r\n", "250-one\r\n250 tw", ""}) {
        SCOPED_TRACE(sent);
        tvn::loopback::HttpServer server([&](const tvn::loopback::Request&) {
            return tvn::loopback::Reply().Send(sent);
        });
        SocketTolvane socket;
        ASSERT_EQ(socket.Connect("127.0.0.1", server.port()), 0);
        ASSERT_EQ(socket.SendBuffer("GET / HTTP/1.0\r\n\r\n"), 0);
        std::string line;
        EXPECT_EQ(ReceiveLines(socket, line), CodeConnectionClosed | CodeMailConnectionFlag);
        EXPECT_EQ(line, "");
        socket.Disconnect();
    }
}

// A reply whose continuation lines never stop would hold the sender for as
// long as the server cares to talk: past the bound the send fails.
TEST_F(SmtpTest, AReplyThatGoesOnAndOnFailsTheSend) {
    std::string endless;
    for (int line = 0; line < 100000; ++line)
        endless += "250-and more\r\n";
    FakeSmtpServer server({{"HELO", endless + "250 done\r\n"}});
    CSMTP smtp;
    SetAccount(smtp, server.port(), 0, false);
    CMailItem mail = Mail({u"bob@example.com"});
    EXPECT_EQ(smtp.SendMail(mail, 1),
              CodeLineTooLong | CodeMailConnectionFlag | CodeSmtpFailureFlag);
    // The server may not hear the QUIT over its own talk; no mail went out.
    const std::vector<std::string>& commands = server.Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), "HELO localhost");
    EXPECT_TRUE(std::none_of(commands.begin(), commands.end(),
                             [](const std::string& c) { return c.starts_with("MAIL"); }));
}

// The reply that counts is the one to the final dot, whatever the message's length.
TEST_F(SmtpTest, TheAnswerToTheFinishedMessageDecides) {
    for (const auto& [reply, result] :
         {std::pair<std::string, int>{"250 queued\r\n", 0},
          {"554 refused\r\n", CodeSmtpDataRefused | CodeSmtpFailureFlag}}) {
        SCOPED_TRACE(reply);
        FakeSmtpServer server({{"DATA", "354 go ahead\r\n"}, {".", reply}});
        CSMTP smtp;
        SetAccount(smtp, server.port(), 0, false);
        CMailItem mail = Mail({u"bob@example.com"}, u"one\r\ntwo\r\nthree");
        EXPECT_EQ(smtp.SendMail(mail, 1), result);
        const std::vector<std::string>& commands = server.Commands();
        ASSERT_GE(commands.size(), 2u);
        EXPECT_EQ(commands[commands.size() - 2], ".");
        EXPECT_EQ(commands.back(), "QUIT");
    }
}

TEST_F(SmtpTest, OnlyTextsAboveTwentyKilobytesReportTheirTransfer) {
    for (const std::size_t size : {std::size_t{20480}, std::size_t{20481}}) {
        SCOPED_TRACE(size);
        FakeSmtpServer server(ScriptedLineServer::Replies{{"DATA", "354 go ahead\r\n"}});
        CSMTP smtp;
        SetAccount(smtp, server.port(), 0, false);
        ScriptedProgress progress;
        smtp.SetProgress(&progress);
        // One line, so the server answers the text once.
        const std::string text(size, 'x');
        EXPECT_EQ(smtp.ftSendMail("127.0.0.1", server.port(), "ann@example.com",
                                  {"bob@example.com"}, text),
                  0);
        EXPECT_EQ(progress.maximums.empty(), size <= 20480);
        EXPECT_TRUE(server.Commands().at(4) == text);
    }
}


double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A reply that never ends, one byte at a time: each read gets its byte in
// time, the exchange as a whole runs out of it.
TEST_F(SmtpTest, AServerThatTricklesRunsOutOfTime) {
    SetMailExchangeDeadline(std::chrono::milliseconds(700));
    tvn::mailtest::DrippingServer server("220 hello\r\n", "250-more\r\n",
                                         std::chrono::milliseconds(5));
    CSMTP smtp;
    RelayThrough(smtp, server.port());
    CMailItem mail = Mail({u"bob@example.com"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(smtp.SendMail(mail, 1),
              CodeTimedOut | CodeMailConnectionFlag | CodeSmtpFailureFlag);
    EXPECT_LT(SecondsSince(start), 3.0);
    SetMailExchangeDeadline(DefaultMailExchangeDeadline);
}

// The calling thread keeps the progress display painted in 300 ms steps and
// sees Stop while the worker waits on a slow server.
TEST_F(SmtpTest, SendMailRefreshesTheDisplayAndHonoursStopWithinASecond) {
    tvn::mailtest::DrippingServer server("220 hello\r\n", "250-more\r\n",
                                         std::chrono::milliseconds(5));
    CSMTP smtp;
    RelayThrough(smtp, server.port());
    tvn::mailtest::StopSwitch progress(std::chrono::milliseconds(700));
    smtp.SetProgress(&progress);
    CMailItem mail = Mail({u"bob@example.com"});
    EXPECT_EQ(smtp.SendMail(mail, 1), CodeSmtpStopped | CodeSmtpFailureFlag);
    EXPECT_LT(SecondsSince(progress.pressedAt), 1.0);
    EXPECT_GE(progress.refreshes, 2);
    // Disabled when the send starts and again at Stop.
    EXPECT_GE(progress.disables, 2);
    EXPECT_TRUE(smtp.Failures().empty());
}

// Stop pressed while the connect waits for a server that never answers it.
TEST_F(SmtpTest, StopIsHonouredWithinASecondWhileTheConnectIsNotAnswered) {
    tvn::mailtest::SilentListener listener;
    CSMTP smtp;
    RelayThrough(smtp, listener.port());
    tvn::mailtest::StopSwitch progress(std::chrono::milliseconds(300));
    smtp.SetProgress(&progress);
    CMailItem mail = Mail({u"bob@example.com"});
    EXPECT_EQ(smtp.SendMail(mail, 1), CodeSmtpStopped | CodeSmtpFailureFlag);
    EXPECT_LT(SecondsSince(progress.pressedAt), 1.0);
    EXPECT_TRUE(smtp.Failures().empty());
}

// A display that, while it is painted, has the same client send again (a
// window that lets a click through).
class ResendingDisplay : public tvn::mailtest::StopSwitch {
public:
    ResendingDisplay(CSMTP& smtp) : StopSwitch(std::chrono::hours(1)), smtp(smtp) {}
    void RefreshDisplay() override {
        StopSwitch::RefreshDisplay();
        if (entered)
            return;
        entered = true;
        CMailItem mail = Mail({u"carl@example.com"});
        nested = smtp.SendMail(mail, 1);
    }
    CSMTP& smtp;
    bool entered = false;
    std::optional<int> nested;
};

// A send started while one runs would share the running one's state from a
// second worker: it is refused, and the first goes on.
TEST_F(SmtpTest, ASendStartedWhileOneRunsIsRefused) {
    SetMailExchangeDeadline(std::chrono::milliseconds(700));
    tvn::mailtest::DrippingServer server("220 hello\r\n", "250-more\r\n",
                                         std::chrono::milliseconds(5));
    CSMTP smtp;
    RelayThrough(smtp, server.port());
    ResendingDisplay display(smtp);
    smtp.SetProgress(&display);
    CMailItem mail = Mail({u"bob@example.com"});
    EXPECT_EQ(smtp.SendMail(mail, 1),
              CodeTimedOut | CodeMailConnectionFlag | CodeSmtpFailureFlag);
    EXPECT_EQ(display.nested, CodeSmtpThreadFailed | CodeSmtpFailureFlag);
    EXPECT_EQ(smtp.Failures().size(), 1u);
    SetMailExchangeDeadline(DefaultMailExchangeDeadline);
}

constexpr UINT WindowCallMessage = WM_APP + 7;

LRESULT CALLBACK WindowCallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return message == WindowCallMessage ? 1 : DefWindowProcW(window, message, wParam, lParam);
}

// A progress window of the thread that made it, as the program's is: a call
// from another thread is a message sent to that window, answered only when
// the window's thread serves it. Painting the display serves nothing here,
// so only the sender's own wait can answer the worker.
class WindowThreadProgress : public tvn::mailtest::StopSwitch {
public:
    WindowThreadProgress() : StopSwitch(std::chrono::hours(1)), owner(GetCurrentThreadId()) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = WindowCallProcedure;
        windowClass.lpszClassName = u"SmtpWindowThreadProgress";
        RegisterClassW(&windowClass);
        window = CreateWindowExW(0, u"SmtpWindowThreadProgress", u"", 0, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
    }
    ~WindowThreadProgress() override { DestroyWindow(window); }

    void EnableControls(int enableStop, int enableWindow) override {
        StopSwitch::EnableControls(enableStop, enableWindow);
        CallWindow();
    }
    void SetMax(LONGLONG) override { CallWindow(); }
    void IncrementBar() override { CallWindow(); }
    void SetTitle(std::u16string) override { CallWindow(); }

    const DWORD owner;
    HWND window = nullptr;
    std::atomic<int> answered{0};
    // Calls left unanswered for the guard's length: the sender never served them.
    std::atomic<int> unanswered{0};

private:
    void CallWindow() {
        if (GetCurrentThreadId() == owner || unanswered > 0)
            return;
        DWORD_PTR result = 0;
        // A guard against a hang, not a measure: a served call comes back at once.
        if (SendMessageTimeoutW(window, WindowCallMessage, 0, 0, SMTO_NORMAL, 5000, &result) != 0 &&
            result == 1)
            ++answered;
        else
            ++unanswered;
    }
};

// The sending worker's calls on the progress window (enabling its controls
// around the connect, the transfer's bar and title) are answered while the
// sender waits, not held until the display's next refresh.
TEST_F(SmtpTest, TheWorkersCallsOnTheProgressWindowAreAnsweredWhileTheSenderWaits) {
    for (const std::size_t size : {std::size_t{10}, std::size_t{30000}}) {
        SCOPED_TRACE(size);
        FakeSmtpServer server(ScriptedLineServer::Replies{{"DATA", "354 go ahead\r\n"}});
        CSMTP smtp;
        RelayThrough(smtp, server.port());
        WindowThreadProgress progress;
        ASSERT_NE(progress.window, nullptr);
        smtp.SetProgress(&progress);
        CMailItem mail = Mail({u"bob@example.com"}, std::u16string(size, u'x'));
        EXPECT_EQ(smtp.SendMail(mail, 1), 0);
        EXPECT_EQ(progress.unanswered, 0);
        // Before and after the connect; a large text's transfer adds its own.
        EXPECT_GE(progress.answered, size > 20480 ? 30 : 2);
        EXPECT_EQ(server.Commands().back(), "QUIT");
    }
}

// A source that sends mail by itself, and notes what it was given.
class SendingSource : public tvnDB::MemorySource {
public:
    int SendItems(tvnDB::ItemList& items) override {
        sent = items.size();
        if (!items.empty())
            subject = static_cast<CMailItem*>(items.front())->GetcSubject();
        stopSeen = isInCancelState();
        return 0x10123;
    }
    std::size_t sent = 0;
    std::u16string subject;
    bool stopSeen = false;
};

bool NeverStop(std::uintptr_t) {
    return false;
}

TEST_F(SmtpTest, ASourceThatSendsGetsTheMailAndTheStopButton) {
    SendingSource source;
    source.SetCancelStateChecker(&NeverStop, 7);
    CSMTP smtp;
    tvn::mailtest::StopSwitch progress(std::chrono::milliseconds(0));
    smtp.SetProgress(&progress);
    CMailItem mail = Mail({u"bob@example.com"});
    EXPECT_EQ(smtp.SendMail(mail, 1, &source), 0x10123);
    EXPECT_EQ(source.sent, 1u);
    EXPECT_EQ(source.subject, u"Quarterly figures");
    EXPECT_TRUE(source.stopSeen);
    // The source's own checker is back.
    EXPECT_EQ(source.GetCancelStateChecker(), &NeverStop);
    EXPECT_EQ(source.GetCancelUserData(), 7u);
    EXPECT_FALSE(CSMTP::IDBCancelCallBack(0));
}

TEST(TransparentData, EveryLineEndsWithCrLfAndDotsAreStuffed) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ".\r\n"},
        {"a\r\n", "a\r\n.\r\n"},
        {"a", "a\r\n.\r\n"},
        {"a\nb\rc\r\n", "a\r\nb\r\nc\r\n.\r\n"},
        {".\r\n..x\n.", "..\r\n...x\r\n..\r\n.\r\n"},
        {"\r\r\n\n", "\r\n\r\n\r\n.\r\n"},
    };
    for (const auto& [text, sent] : cases)
        EXPECT_EQ(TransparentData(text), sent) << text;
}

} // namespace
