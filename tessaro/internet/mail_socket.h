#pragma once

// The connection under the mail clients: one blocking IPv4 TCP connection,
// optionally inside a TLS session, read line by line and written in 1024-byte
// chunks that report progress and honour Stop. Socket failures carry Winsock
// codes (10004 to 11004) so that every layer above reads one scheme.
//
// Nothing that passes through the object is traced: command lines carry user
// names and passwords, received lines carry message content.

#include <openssl/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

class IProgress;
struct sockaddr_in;

// Set on every failure the connection layer returns.
inline constexpr int CodeMailConnectionFlag = 0x8000000;
// The peer closed the connection while a line was awaited.
inline constexpr int CodeConnectionClosed = 0x10052;
inline constexpr int CodeConnectionRefused = 0x10068;
inline constexpr int CodeConnectFailed = 0x10097;
inline constexpr int CodeHostNotResolved = 0x100A1;
// The user pressed Stop while data was being sent or awaited.
inline constexpr int CodeSendStopped = 0x1004C;
inline constexpr int CodeTlsAlreadyEngaged = 0x1006B;
inline constexpr int CodeTlsUnknownProtocol = 0x10086;
inline constexpr int CodeTlsNoContext = 0x10087;
inline constexpr int CodeTlsNoSession = 0x10088;
inline constexpr int CodeTlsNotAttached = 0x1008C;
// The handshake failed, certificate or host name check included.
inline constexpr int CodeTlsHandshakeFailed = 0x10089;
// Winsock's "message too large": a received line longer than MaxReceivedLine.
inline constexpr int CodeLineTooLong = 10040;
// Winsock's "timed out": the exchange outlived its deadline.
inline constexpr int CodeTimedOut = 10060;

// A line a server sends may not grow beyond this (terminator included): a
// peer that never sends a line feed must not exhaust memory.
inline constexpr std::size_t MaxReceivedLine = 1024 * 1024;

// The process-wide start of the socket layer, once before any connection (a
// peer's close must not end the program through a broken-pipe signal). 0.
int StartWinsock();
int StopWinsock();

// Authorities that TLS peers may chain to besides the system's; an empty path
// leaves the system's alone.
void SetMailTrustedCertificatesFile(const std::filesystem::path& pemFile);

// How long one exchange may take as a whole: the connect with its handshake
// and greeting, or one command with its whole answer (a RETR and its message
// included). A peer that trickles bytes must not hold the client for ever.
inline constexpr std::chrono::milliseconds DefaultMailExchangeDeadline = std::chrono::minutes(10);
void SetMailExchangeDeadline(std::chrono::milliseconds deadline);
std::chrono::milliseconds MailExchangeDeadline();

// The first IPv4 address of the host in dotted form: 0, or CodeHostNotResolved.
int ResolveHostAddress(const std::string& host, std::string& address);

class SocketTolvane {
public:
    SocketTolvane() = default;
    ~SocketTolvane();
    SocketTolvane(const SocketTolvane&) = delete;
    SocketTolvane& operator=(const SocketTolvane&) = delete;

    // Where SendBuffer reports; not owned, null for none.
    void SetProgress(IProgress* sink) { progress = sink; }
    // Asked for Stop while the connection waits for the peer (at least once a
    // second of waiting); a Stop ends the wait with CodeSendStopped. Not
    // owned, null for none.
    void SetStopSink(IProgress* sink) { stopSink = sink; }
    // A new exchange: its deadline runs from now. Connect, SendBuffer and
    // Accept start one.
    void StartExchange();
    // Only mode 1 matters here: TLS right after the TCP connect.
    void SetSSLMode(int mode) { sslMode = mode; }

    // TCP connect with a 60 s time-out, then the handshake in mode 1.
    int Connect(const std::string& host, int port);
    // The client handshake for code 2 or 3, the peer verified against the host
    // given to Connect. Returns its codes without the connection flag.
    int EngageSSL(int code);
    bool IsSSLEngaged() const { return tlsEngaged; }
    // Sends all of the data in 1024-byte chunks.
    int SendBuffer(const std::string& data);
    // One line up to and including its line feed.
    int ReceiveLine(std::string& line);
    // SendBuffer, then ReceiveLine.
    int SendOrder(const std::string& order, std::string& answer);
    int Disconnect();
    // Everything that arrives until the peer stays silent for 2 s.
    int GetBuffer(std::string& text);

    // A listening socket on every local address, and one accepted connection
    // handed to `other`.
    int Listen(int port);
    int Accept(SocketTolvane& other);

    void SetcLastRecieved(const std::string& text) { lastReceived = text; }
    const std::string& GetcLastRecieved() const { return lastReceived; }

    // The calling thread's last socket failure as a Winsock code.
    static int GetLastSocketError();
    // Two trace lines naming the Winsock code.
    static void DisplayError(int code);

private:
    // CodeSendStopped when the stop sink, asked at most every quarter of a
    // second, says Stop; CodeTimedOut once `until` has passed; else 0.
    int CheckExchange(std::chrono::steady_clock::time_point until);
    // The TCP connect, bounded by the exchange's deadline, Stop and a minute:
    // 0, CodeSendStopped, CodeTimedOut, CodeConnectFailed once the minute
    // has passed, or a Winsock code.
    int ConnectTo(const sockaddr_in& peer);
    // Waits until the socket is ready for the events, the exchange's deadline
    // passes or Stop is pressed: 0 or a code.
    int Wait(short events, std::chrono::steady_clock::time_point until);
    // After a TLS read or write that did not go through: 0 once the session
    // may try again (the socket is ready for what it wants), else the code.
    int AfterTlsStep();
    // Reads what the peer has sent (at least one byte) into the receive buffer.
    int FillReceived();
    // Up to `size` bytes straight from the socket or the TLS session.
    int ReadSome(char* into, std::size_t size, std::size_t& got);
    int WriteAll(const char* data, std::size_t size);
    void ReleaseTls();

    IProgress* progress = nullptr;
    IProgress* stopSink = nullptr;
    std::chrono::steady_clock::time_point deadline;
    std::chrono::steady_clock::time_point lastStopCheck;
    // Bytes read from the peer and not yet handed out: whole blocks are read,
    // never one byte per call.
    std::vector<char> received;
    std::size_t receivedBegin = 0;
    std::size_t receivedEnd = 0;
    int sslMode = 0;
    std::string lastReceived;
    int socketHandle = -1;
    SSL* tlsSession = nullptr;
    SSL_CTX* tlsContext = nullptr;
    bool tlsEngaged = false;
    // The name the peer's certificate must carry.
    std::string hostName;
};
