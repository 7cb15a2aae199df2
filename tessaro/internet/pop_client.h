#pragma once

// Fetches mail from a POP3 server for one account: TLS from the first byte or
// through STLS, then STAT, TOP, RETR and DELE driven command by command by the
// receive action. The answers are judged by the mail translator.
//
// Credentials only ever travel encrypted unless the account chose no TLS at
// all: a server that refuses STLS ends the connect before USER.

#include "tessaro/internet/mail_socket.h"
#include "tessaro/items/pop_account_item.h"

#include <cstddef>
#include <string>
#include <vector>

class IProgress;

namespace tvnItem {
class CMailItem;
}

// Set on every failure CPOP::Connect returns.
inline constexpr int CodePopConnectFlag = 0x4000000;
inline constexpr int CodeInvalidServerName = 0x10047;
// Password or user name empty or unusable, or the server refused them.
inline constexpr int CodeInvalidPassword = 0x1000E;
// The server refused STLS while the account asks for TLS.
inline constexpr int CodeStartTlsRefused = 0x10083;
// A message (or TOP answer) larger than the POP message limit: it was read to
// its end and dropped, so the connection is ready for the next command.
inline constexpr int CodePopMessageTooLarge = 0x10091;

// The largest message text a RETR or TOP keeps in memory; a larger one is
// refused with CodePopMessageTooLarge instead of exhausting memory.
inline constexpr std::size_t DefaultPopMessageLimit = 100 * 1024 * 1024;
void SetPopMessageLimit(std::size_t bytes);
std::size_t PopMessageLimit();

class CPOP : public CPOPAccountItem {
public:
    CPOP() = default;
    CPOP(const CPOP&) = delete;
    // The account part and the five POP settings; never the connection.
    CPOP& operator=(const CPOP& other);

    // Opens and authenticates the connection.
    int Connect();
    // The number of messages: 0, 1 for an unreadable answer, or the send's code.
    int Order_STAT(int& count);
    // The headers and the first `lines` lines of a message, dots unstuffed.
    int Order_TOP(int number, int lines, std::string& text);
    // The whole message without its final CR LF; 0x1006A when Stop was
    // pressed (also while the server keeps the client waiting).
    int Order_RETR(int number, std::string& text, IProgress* progress);
    int Order_DELE(int number);
    // QUIT without waiting for its answer, then close.
    int Disconnect();
    // Connects and deletes every message.
    int EmptyMe();
    // Connects and fetches every message as a mail item.
    int GetOnPOPList(std::vector<tvnItem::CMailItem>& mails);

    // What Stop says during every wait of the session, Connect and TOP included
    // (RETR's own progress, when given, is asked instead); may be null. Not owned.
    void SetStopSink(IProgress* stop) { cStop = stop; }

private:
    int Authenticate();
    int ReadMultiLine(std::string& text, IProgress* progress);

    SocketTolvane connection;
    IProgress* cStop = nullptr;
};
