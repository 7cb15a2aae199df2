#pragma once

// Sends one mail item over SMTP through the account's server: TLS from the
// first byte or through STARTTLS, AUTH LOGIN when the account asks for it,
// then MAIL FROM, RCPT TO per recipient and the message after DATA. Refused
// recipients and a failed run land in the failure list for the caller.
//
// Credentials only ever travel encrypted unless the account chose no TLS at
// all: a server that refuses STARTTLS ends the dialogue before AUTH.

#include "tessaro/internet/delivery_domains.h"
#include "tessaro/internet/mail_socket.h"
#include "tessaro/items/smtp_account_item.h"

#include <cstdint>
#include <string>
#include <vector>

class IProgress;

namespace tvnItem {
class CMailItem;
}

namespace tvnDB {
class IDB;
}

// Set on every failure SendMail returns and on every failure record.
inline constexpr int CodeSmtpFailureFlag = 0x4000000;
inline constexpr int CodeSmtpNoServer = 0x10047;
inline constexpr int CodeSmtpNoPort = 0x10055;
// No sender, MAIL FROM refused, or a recipient answered 450.
inline constexpr int CodeSmtpSenderRefused = 0x10048;
// No recipient, or a recipient refused.
inline constexpr int CodeSmtpRecipientRefused = 0x10049;
// STARTTLS refused while credentials or the account ask for TLS; AUTH LOGIN failed.
inline constexpr int CodeSmtpAuthFailed = 0x10083;
inline constexpr int CodeSmtpStopped = 0x1004C;
inline constexpr int CodeSmtpUnknownMode = 0x10004;
// DATA not answered with 354, or the message refused after its final dot.
inline constexpr int CodeSmtpDataRefused = 1;
// The worker thread could not be started, or this client's is still running.
inline constexpr int CodeSmtpThreadFailed = 1003;

struct SMTPFailure {
    std::string subject;
    std::string answer;
    int code = 0;
};

// The message text as it goes after DATA: every line ends with CR LF (a bare
// CR or LF becomes one), a line starting with "." gets a second one, and the
// final "." line follows.
std::string TransparentData(const std::string& text);

class CSMTP : public CSMTPAccountItem {
public:
    // With a source that sends by itself, the mail is handed to it. Otherwise
    // a worker thread sends it, mode 1 relaying through the account's server,
    // mode 2 delivering to each recipient domain's exchangers, while the
    // calling thread keeps the progress display alive and watches Stop in
    // 300 ms steps. 0, or a code with CodeSmtpFailureFlag.
    int SendMail(tvnItem::CMailItem& mail, int mode, tvnDB::IDB* source = nullptr);
    // The cancel checker a sending source asks: true when the progress sink
    // of the CSMTP at `context` (which may be 0) says Stop.
    static bool IDBCancelCallBack(std::uintptr_t context);
    // One SMTP dialogue with the host: 0 or its code.
    int ftSendMail(const std::string& host, int port, const std::string& sender,
                   const std::vector<std::string>& recipients, const std::string& text);
    int Order_AUTH(SocketTolvane& connection);

    static int BuildNodeDomainNameListFromDestList(std::vector<std::string> recipients,
                                                   std::vector<NodeDomainName>& nodes,
                                                   IProgress* sink);
    // The text after the first at sign; empty without one. Always 0.
    static int FindDomainNameInMailAddress(const std::string& address, std::string& domain);
    // 2 when a probe host takes connections at the delivery port, else 1.
    int ProbeDirectDelivery();

    void SetProgress(IProgress* sink) { progress = sink; }
    // How a mail handed on without a mode goes: 1 through the server, 2 to
    // the recipients' exchangers.
    void SetDeliveryMode(int mode) { deliveryMode = mode; }
    int GetDeliveryMode() const { return deliveryMode; }
    // The only argument of HELO and EHLO.
    void SetGreetingDomain(const std::string& domain) { greetingDomain = domain; }
    void SetDirectDeliveryPort(int port) { directDeliveryPort = port; }
    void SetDirectDeliveryProbeHosts(std::string first, std::string second) {
        probeHosts = {std::move(first), std::move(second)};
    }
    const std::vector<SMTPFailure>& Failures() const { return failures; }
    std::string GetLastAnswer() const { return lastAnswer; }

private:
    struct SendWork;
    static int tSendMail(SendWork& work);
    int RunSend(tvnItem::CMailItem& mail);
    int DeliverDirect(const std::string& sender, const std::vector<std::string>& recipients,
                      const std::string& text);
    int DeliverToDomain(const NodeDomainName& node, const std::string& sender,
                        const std::string& text);
    int Dialogue(SocketTolvane& connection, const std::string& sender,
                 const std::vector<std::string>& recipients, const std::string& text);
    int Greet(SocketTolvane& connection);
    bool Cancelled() const;

    int deliveryMode = 1;
    // A worker runs for SendMail.
    bool sending = false;
    std::vector<SMTPFailure> failures;
    IProgress* progress = nullptr;
    std::string lastAnswer;
    std::string greetingDomain = "localhost";
    int directDeliveryPort = DefaultDirectDeliveryPort;
    std::vector<std::string> probeHosts;
};

// Reads one reply, multi-line or not; `line` is its last line.
int ReceiveLines(SocketTolvane& connection, std::string& line);
