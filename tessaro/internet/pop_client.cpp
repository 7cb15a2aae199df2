#include "tessaro/internet/pop_client.h"

#include "tessaro/interfaces/progress.h"
#include "tessaro/internet/smtp_pop_translator.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/toolbox/file_helpers.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

std::atomic<std::size_t>& MessageLimit() {
    static std::atomic<std::size_t> bytes{DefaultPopMessageLimit};
    return bytes;
}

// A CR or LF would end the command line early and let the rest of the value
// run as a command of its own.
bool FitsInCommand(const std::string& value) {
    return value.find_first_of("\r\n") == std::string::npos;
}

// The number after "+OK " in a RETR answer; 0 without one.
std::size_t OctetsNamed(const std::string& answer) {
    std::size_t octets = 0;
    for (std::size_t at = 4; at < answer.size() && answer[at] >= '0' && answer[at] <= '9'; ++at) {
        if (octets > std::numeric_limits<std::size_t>::max() / 10 - 10)
            return 0;
        octets = octets * 10 + static_cast<std::size_t>(answer[at] - '0');
    }
    return octets;
}

// Room for `size` bytes in the text when memory has it; false otherwise. malloc is
// asked first: the executables' allocator ends the process, rather than throw
// std::bad_alloc, when operator new finds no memory.
bool MakeRoom(std::string& text, std::size_t size) {
    if (size <= text.capacity())
        return true;
    // Kept in a volatile object: a compiler may drop a malloc whose block is only freed
    // and take the probe as granted (clang does).
    void* volatile probe = std::malloc(size + 1);
    if (probe == nullptr)
        return false;
    std::free(probe);
    try {
        text.reserve(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int JudgedAnswer(SocketTolvane& connection, const std::string& order) {
    std::string answer;
    if (const int result = connection.SendOrder(order, answer); result != 0)
        return result;
    return CSMTPPOPTranslator::AnalysePOPAnswer(answer);
}

} // namespace

void SetPopMessageLimit(std::size_t bytes) {
    MessageLimit() = bytes;
}

std::size_t PopMessageLimit() {
    return MessageLimit().load();
}

CPOP& CPOP::operator=(const CPOP& other) {
    CPOPAccountItem::operator=(other);
    return *this;
}

int CPOP::Connect() {
    const std::string server = GetcServerName();
    const int mode = GetcSSL();
    connection.SetSSLMode(mode);
    connection.SetStopSink(cStop);
    if (server.empty())
        return CodeInvalidServerName | CodePopConnectFlag;
    if (GetcPassword().empty() || GetcUserName().empty() || !FitsInCommand(GetcPassword()) ||
        !FitsInCommand(GetcUserName()))
        return CodeInvalidPassword | CodePopConnectFlag;

    int result = connection.Connect(server, GetcPort());
    if (result == 0) {
        // A server that greets with anything but "+OK" is not ready for us
        // (or not a POP server): the credentials stay back.
        std::string greeting;
        result = connection.ReceiveLine(greeting);
        if (result == 0)
            result = CSMTPPOPTranslator::AnalysePOPAnswer(greeting);
    }
    if (result == 0)
        result = Authenticate();
    if (result != 0) {
        connection.Disconnect();
        result |= CodePopConnectFlag;
    }
    return result;
}

int CPOP::Authenticate() {
    const int mode = GetcSSL();
    if (mode == 2 || mode == 3) {
        const int answer = JudgedAnswer(connection, "STLS\r\n");
        if (answer > 0 || answer < -1)
            return answer;
        // Refused: going on would send the password in clear to whoever
        // stripped the offer, so both start-TLS modes stop here.
        if (answer == -1)
            return CodeStartTlsRefused;
        if (const int engaged = connection.EngageSSL(3); engaged != 0)
            return engaged | CodeMailConnectionFlag;
    }
    if (const int answer = JudgedAnswer(connection, "USER " + GetcUserName() + "\r\n"); answer != 0)
        return answer;
    if (JudgedAnswer(connection, "PASS " + GetcPassword() + "\r\n") != 0)
        return CodeInvalidPassword;
    return 0;
}

int CPOP::Order_STAT(int& count) {
    std::string answer;
    if (const int result = connection.SendOrder("STAT\r\n", answer); result != 0)
        return result;
    return CSMTPPOPDB::AnalysePOPAnswer_STAT(answer, count);
}

int CPOP::ReadMultiLine(std::string& text, IProgress* progress) {
    const std::size_t limit = PopMessageLimit();
    bool tooLarge = false;
    std::string line;
    for (;;) {
        if (const int result = connection.ReceiveLine(line); result != 0)
            return result;
        // A lone dot ends the answer with a bare line feed too, as Python's poplib reads it.
        if (line == ".\r\n" || line == ".\n")
            break;
        // Read on to the end, keeping nothing: the next answer must not be
        // taken from this message's lines. Memory that runs out before the
        // limit is reached ends the message the same way.
        if (!tooLarge && text.size() + line.size() > limit) {
            tooLarge = true;
            std::string().swap(text);
        }
        const std::size_t needed = text.size() + line.size();
        if (!tooLarge && needed > text.capacity() && !MakeRoom(text, std::max(needed, 2 * text.capacity()))) {
            tooLarge = true;
            std::string().swap(text);
        }
        if (!tooLarge)
            text.append(line, line.starts_with('.') ? 1 : 0);
        if (progress != nullptr && progress->IsCancelled())
            return CodeStoppedByUser;
    }
    return tooLarge ? CodePopMessageTooLarge : 0;
}

int CPOP::Order_TOP(int number, int lines, std::string& text) {
    text.clear();
    const int answer = JudgedAnswer(connection, "TOP " + std::to_string(number) + " " +
                                                    std::to_string(lines) + "\r\n");
    if (answer != 0)
        return answer;
    return ReadMultiLine(text, nullptr);
}

int CPOP::Order_RETR(int number, std::string& text, IProgress* progress) {
    text.clear();
    // Stop counts while the server keeps the client waiting, too.
    connection.SetStopSink(progress != nullptr ? progress : cStop);
    std::string answer;
    int result = connection.SendOrder("RETR " + std::to_string(number) + "\r\n", answer);
    if (result == 0)
        result = CSMTPPOPTranslator::AnalysePOPAnswer(answer);
    if (result == 0) {
        // Most servers give the size ("+OK 5242880 octets"): room for it at
        // once spares copying a large message as it grows. Only a hint, so
        // it is bounded like the message and by what is sane to ask for at
        // once whatever the limit (a lying server, a raised limit); memory
        // that cannot be had for it is no failure.
        constexpr std::size_t LargestRoomAtOnce = 64u << 20;
        MakeRoom(text, std::min({OctetsNamed(answer), PopMessageLimit(), LargestRoomAtOnce}));
        result = ReadMultiLine(text, progress);
    }
    connection.SetStopSink(cStop);
    // The line end before the lone dot belongs to it, whichever the server sent.
    if (text.ends_with("\r\n"))
        text.resize(text.size() - 2);
    else if (text.ends_with('\n'))
        text.pop_back();
    return (result & 0x1FFFF) == CodeSendStopped ? CodeStoppedByUser : result;
}

int CPOP::Order_DELE(int number) {
    return JudgedAnswer(connection, "DELE " + std::to_string(number) + "\r\n");
}

int CPOP::Disconnect() {
    const int sent = connection.SendBuffer("QUIT\r\n");
    const int closed = connection.Disconnect();
    return sent != 0 ? sent : closed;
}

int CPOP::EmptyMe() {
    if (const int result = Connect(); result != 0)
        return result;
    int count = 0;
    std::string answer;
    int result = connection.SendOrder("STAT\r\n", answer);
    if (result == 0)
        result = CSMTPPOPDB::AnalysePOPAnswer_STAT(answer, count);
    for (int number = 1; number <= count; ++number) {
        result = Order_DELE(number);
        if (result != 0)
            break;
    }
    connection.SendOrder("QUIT\r\n", answer);
    connection.Disconnect();
    return result;
}

int CPOP::GetOnPOPList(std::vector<tvnItem::CMailItem>& mails) {
    mails.clear();
    if (const int result = Connect(); result != 0)
        return result;
    int count = 0;
    int result = Order_STAT(count);
    for (int number = 1; result == 0 && number <= count; ++number) {
        std::string text;
        // Only the last message's outcome is answered; a failed one is skipped.
        const int retrieved = Order_RETR(number, text, nullptr);
        // Without the connection no later message can come, however many the
        // count named; a refused message (-1) is skipped.
        if (retrieved > 0 && (retrieved & CodeMailConnectionFlag) != 0) {
            result = retrieved;
            break;
        }
        int outcome = retrieved;
        if (retrieved == 0) {
            tvnItem::CMailItem mail;
            outcome = CSMTPPOPTranslator::DecodeDATABuffer(mail, text);
            mails.push_back(mail);
        }
        if (number == count)
            result = outcome;
    }
    connection.SendBuffer("QUIT\r\n");
    connection.Disconnect();
    return result;
}
