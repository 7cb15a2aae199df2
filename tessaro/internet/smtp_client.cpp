#include "tessaro/internet/smtp_client.h"

#include "platform/ui/core/message_queue.h"
#include "platform/win32/events.h"
#include "platform/win32/handles.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/interfaces/progress.h"
#include "tessaro/internet/ansi_text.h"
#include "tessaro/internet/smtp_pop_translator.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/toolbox/base64.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace {

// Bodies above this size report their transfer; smaller ones would only flicker.
constexpr std::size_t SmtpProgressThreshold = 20480;

// The waiting thread's step: often enough to keep the progress window painted
// and to see Stop at once.
constexpr DWORD WaitStepMilliseconds = 300;

// A real reply runs to a few dozen lines (EHLO lists its extensions); one
// that keeps going is a server holding the sender, not answering it.
constexpr int MaxReplyLines = 1000;

bool AddressFitsInCommand(const std::string& address) {
    return FitsInHeaderLine(std::u16string(address.begin(), address.end()));
}

int SmtpReply(SocketTolvane& connection, const std::string& order, std::string& line) {
    if (const int sent = connection.SendBuffer(order); sent != 0)
        return sent;
    return ReceiveLines(connection, line);
}

std::string Base64Line(const std::string& text) {
    std::string out;
    Base64Encode(text.data(), text.size(), out, 0);
    return out + "\r\n";
}

} // namespace

int ReceiveLines(SocketTolvane& connection, std::string& line) {
    for (int count = 1;; ++count) {
        if (const int result = connection.ReceiveLine(line); result != 0)
            return result;
        if (line.size() <= 3 || line[3] != '-')
            return 0;
        if (count == MaxReplyLines) {
            line.clear();
            return CodeLineTooLong | CodeMailConnectionFlag;
        }
    }
}

std::string TransparentData(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32 + 5);
    bool lineStart = true;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char byte = text[at];
        if (byte == '\r' || byte == '\n') {
            // A lone CR or LF is a line end some servers would take for a
            // break of their own; CR LF counts once.
            if (byte == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
                ++at;
            out += "\r\n";
            lineStart = true;
            continue;
        }
        if (lineStart && byte == '.')
            out += '.';
        out += byte;
        lineStart = false;
    }
    if (!lineStart)
        out += "\r\n";
    return out + ".\r\n";
}

bool CSMTP::Cancelled() const {
    return progress != nullptr && progress->IsCancelled();
}

struct CSMTP::SendWork {
    tvnItem::CMailItem& mail;
    HANDLE done;
    CSMTP& owner;
    int result = 0;
};

bool CSMTP::IDBCancelCallBack(std::uintptr_t context) {
    const auto* owner = reinterpret_cast<const CSMTP*>(context);
    return owner != nullptr && owner->Cancelled();
}

int CSMTP::SendMail(tvnItem::CMailItem& mail, int mode, tvnDB::IDB* source) {
    if (source != nullptr) {
        tvnDB::ItemList items{&mail};
        source->PushCancelStateChecker(&CSMTP::IDBCancelCallBack,
                                       reinterpret_cast<std::uintptr_t>(this));
        const int sent = source->SendItems(items);
        source->PopCancelStateChecker();
        return sent;
    }
    // A send asked for while this one runs (from the display the waiting
    // thread paints) would share its failures and answer from a second worker.
    if (sending)
        return CodeSmtpThreadFailed | CodeSmtpFailureFlag;
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (done == nullptr)
        return CodeSmtpThreadFailed | CodeSmtpFailureFlag;
    deliveryMode = mode;
    sending = true;
    if (progress != nullptr)
        progress->EnableControls(false, false);
    // The worker's state lives here until it is joined: this thread waits for
    // it, Stop or not.
    SendWork work{mail, done, *this};
    std::thread worker;
    try {
        worker = std::thread([&work] { tSendMail(work); });
    } catch (const std::system_error&) {
        CloseHandle(done);
        sending = false;
        return CodeSmtpThreadFailed | CodeSmtpFailureFlag;
    }
    int result = 0;
    auto refreshed = std::chrono::steady_clock::now();
    for (;;) {
        // The worker's calls on the progress window are sent to this thread:
        // answered as they come, not after the step, they cost the worker
        // no wait.
        const DWORD waited =
            MsgWaitForMultipleObjects(1, &done, FALSE, WaitStepMilliseconds, QS_SENDMESSAGE);
        const auto now = std::chrono::steady_clock::now();
        if (waited == WAIT_OBJECT_0 + 1) {
            MSG ignored;
            PeekMessageW(&ignored, nullptr, 0, 0, PM_NOREMOVE);
            // A transfer sends many calls: the display is still refreshed once a step.
            if (now - refreshed < std::chrono::milliseconds(WaitStepMilliseconds))
                continue;
        }
        refreshed = now;
        if (progress != nullptr)
            progress->RefreshDisplay();
        if (waited == WAIT_OBJECT_0) {
            if (result != CodeSmtpStopped)
                result = work.result;
            break;
        }
        // The worker sees the same Stop at its next check and ends soon.
        if (result == 0 && progress != nullptr && progress->IsCancelled()) {
            progress->EnableControls(false, false);
            result = CodeSmtpStopped;
        }
    }
    worker.join();
    CloseHandle(done);
    sending = false;
    return result == 0 ? 0 : result | CodeSmtpFailureFlag;
}

int CSMTP::tSendMail(SendWork& work) {
    ResetEvent(work.done);
    const int result = work.owner.RunSend(work.mail);
    work.result = result == 0 ? 0 : result | CodeSmtpFailureFlag;
    SetEvent(work.done);
    return work.result;
}

int CSMTP::RunSend(tvnItem::CMailItem& mail) {
    failures.clear();
    const std::string sender = internet_detail::ToAnsi(mail.GetcFromAdress());
    if (sender.empty())
        return CodeSmtpSenderRefused;
    std::vector<std::string> recipients;
    for (const tvnItem::CDestItem& destination : mail.GetcTo())
        recipients.push_back(internet_detail::ToAnsi(destination.GetcAdress()));
    if (recipients.empty())
        return CodeSmtpRecipientRefused;
    std::string text;
    if (const int encoded = CSMTPPOPTranslator::EncodeDATABuffer(mail, text); encoded != 0)
        return encoded;
    if (deliveryMode == 2)
        return DeliverDirect(sender, recipients, text);
    if (deliveryMode != 1)
        return CodeSmtpUnknownMode;
    const int result = ftSendMail(GetcServerName(), GetcPort(), sender, recipients, text);
    if (result != 0 && (result & 0x1FFFF) != CodeSmtpStopped)
        failures.push_back({GetcServerName(), lastAnswer, result | CodeSmtpFailureFlag});
    return result;
}

int CSMTP::ftSendMail(const std::string& host, int port, const std::string& sender,
                      const std::vector<std::string>& recipients, const std::string& text) {
    // Checked before connecting: a CR, LF or bracket would end the command
    // line early and let the rest run as a command of its own.
    if (!AddressFitsInCommand(sender))
        return CodeInvalidAddress;
    for (const std::string& recipient : recipients)
        if (!AddressFitsInCommand(recipient))
            return CodeInvalidAddress;
    int result = 0;
    if (host.empty())
        result = CodeSmtpNoServer;
    if (port == 0)
        result = CodeSmtpNoPort;
    if (Cancelled())
        result = CodeSmtpStopped;
    if (result != 0)
        return result;

    SocketTolvane connection;
    connection.SetSSLMode(GetcSSL());
    // Stop counts while a slow server keeps the dialogue waiting, too.
    connection.SetStopSink(progress);
    if (progress != nullptr)
        progress->EnableControls(false, false);
    result = connection.Connect(host, port);
    if (progress != nullptr)
        progress->EnableControls(true, true);
    std::string greeting;
    if (result == 0)
        result = ReceiveLines(connection, greeting);
    if (result == 0)
        result = Dialogue(connection, sender, recipients, text);
    // Stop seen by the connection while it waited is the same Stop.
    if ((result & 0x1FFFF) == CodeSmtpStopped)
        result = CodeSmtpStopped;
    if (result != CodeSmtpStopped)
        connection.SendBuffer("QUIT\r\n");
    connection.Disconnect();
    return result;
}

int CSMTP::Greet(SocketTolvane& connection) {
    const int mode = GetcSSL();
    // The credentials belong to the account's own server; a recipient's
    // exchanger takes mail for its domain without them.
    const bool authenticate = GetcUseAuth() && deliveryMode != 2;
    std::string line;
    if (mode == 2 || mode == 3) {
        if (const int sent = SmtpReply(connection, "EHLO " + greetingDomain + "\r\n", line);
            sent != 0)
            return sent;
        if (const int sent = SmtpReply(connection, "STARTTLS\r\n", line); sent != 0)
            return sent;
        if (CSMTPPOPTranslator::AnalyseSMTPAnswer(line) == 220) {
            if (const int engaged = connection.EngageSSL(3); engaged != 0)
                return engaged | CodeMailConnectionFlag;
        } else if (mode == 3 || authenticate) {
            // Going on would send the password in clear to whoever stripped
            // the offer; without credentials mode 2 may go on unencrypted.
            lastAnswer = line;
            return CodeSmtpAuthFailed;
        }
    }
    const std::string hello = authenticate ? "EHLO " : "HELO ";
    if (const int sent = SmtpReply(connection, hello + greetingDomain + "\r\n", line); sent != 0)
        return sent;
    if (const int code = CSMTPPOPTranslator::AnalyseSMTPAnswer(line); code != 250) {
        lastAnswer = line;
        return code;
    }
    return authenticate ? Order_AUTH(connection) : 0;
}

int CSMTP::Order_AUTH(SocketTolvane& connection) {
    std::string line;
    if (SmtpReply(connection, "AUTH LOGIN\r\n", line) != 0 ||
        line.find("VXNlcm5hbWU6") == std::string::npos)
        return CodeSmtpAuthFailed;
    if (SmtpReply(connection, Base64Line(GetcUserName()), line) != 0 ||
        line.find("UGFzc3dvcmQ6") == std::string::npos)
        return CodeSmtpAuthFailed;
    if (SmtpReply(connection, Base64Line(GetcPassword()), line) != 0)
        return CodeSmtpAuthFailed;
    if (const int code = CSMTPPOPTranslator::AnalyseSMTPAnswer(line); code != 235) {
        lastAnswer = line;
        return code;
    }
    return 0;
}

int CSMTP::Dialogue(SocketTolvane& connection, const std::string& sender,
                    const std::vector<std::string>& recipients, const std::string& text) {
    if (const int greeted = Greet(connection); greeted != 0)
        return greeted;
    if (Cancelled())
        return CodeSmtpStopped;
    std::string line;
    if (const int sent = SmtpReply(connection, "MAIL FROM: <" + sender + ">\r\n", line); sent != 0)
        return sent;
    if (CSMTPPOPTranslator::AnalyseSMTPAnswer(line) != 250) {
        lastAnswer = line;
        return CodeSmtpSenderRefused;
    }
    int result = 0;
    int accepted = 0;
    for (const std::string& recipient : recipients) {
        if (Cancelled())
            return CodeSmtpStopped;
        if (const int sent = SmtpReply(connection, "RCPT TO: <" + recipient + ">\r\n", line);
            sent != 0)
            return sent;
        const int code = CSMTPPOPTranslator::AnalyseSMTPAnswer(line);
        if (code == 250) {
            ++accepted;
            continue;
        }
        lastAnswer = line;
        if (code == 450)
            return CodeSmtpSenderRefused;
        result = CodeSmtpRecipientRefused;
        failures.push_back({recipient, lastAnswer, result | CodeSmtpFailureFlag});
        if (deliveryMode != 2)
            break;
        result = 0;
    }
    if (Cancelled())
        return CodeSmtpStopped;
    if (result != 0 || accepted == 0)
        return result;
    if (const int sent = SmtpReply(connection, "DATA\r\n", line); sent != 0)
        return sent;
    if (CSMTPPOPTranslator::AnalyseSMTPAnswer(line) != 354) {
        lastAnswer = line;
        return CodeSmtpDataRefused;
    }
    if (text.size() > SmtpProgressThreshold)
        connection.SetProgress(progress);
    result = connection.SendBuffer(TransparentData(text));
    connection.SetProgress(nullptr);
    if (result == 0)
        result = ReceiveLines(connection, line);
    // The server may still refuse the message after its final dot: that is
    // no delivery.
    if (result == 0 && CSMTPPOPTranslator::AnalyseSMTPAnswer(line) != 250) {
        lastAnswer = line;
        return CodeSmtpDataRefused;
    }
    return result;
}
