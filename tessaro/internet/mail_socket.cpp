/*
 * Carries mail traffic over an IPv4 TCP connection, in clear text or through OpenSSL, and reports
 * system errors as Winsock numbers. Connect, SendBuffer and Accept start an exchange; the reads
 * and writes that follow share its deadline, so an answer has only the time its order left over.
 * Reads and writes try at once and go to Wait when nothing moves; Wait polls in short slices to
 * look at the stop sink and the clock. Received bytes go through one buffer that ReceiveLine and
 * GetBuffer empty. The exchange deadline and the certificate file are shared by all connections.
 */
#include "tessaro/internet/mail_socket.h"

#include "tessaro/interfaces/progress.h"
#include "tessaro/internet/mx_lookup.h"
#include "tessaro/toolbox/trace_log.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

namespace {

// SendBuffer writes and reports progress in these steps; the bar's maximum is the total divided by
// the same 1024.
constexpr std::size_t ChunkSize = 1024;
// Bounds the TCP connect in ConnectTo, even when the exchange's deadline is further off.
constexpr int TimeoutSeconds = 60;
// What one read asks of the socket or the TLS session (a TLS record's size).
constexpr std::size_t ReceiveBlock = 16 * 1024;
// How often a wait looks at Stop and the deadline: Stop is honoured within a
// second.
constexpr auto StopCheckInterval = std::chrono::milliseconds(250);
// Keeps now + deadline far from the clock's end.
constexpr auto LongestDeadline = std::chrono::hours(24 * 365);

// Atomic, so one thread may change the deadline while others start exchanges; an exchange already
// begun keeps the end it computed.
std::atomic<std::int64_t>& ExchangeDeadlineMilliseconds() {
    static std::atomic<std::int64_t> milliseconds{DefaultMailExchangeDeadline.count()};
    return milliseconds;
}

std::mutex& AuthoritiesLock() {
    static std::mutex lock;
    return lock;
}

// Allocated once and never deleted, so the path stays usable while other statics are destroyed at
// exit. Hold AuthoritiesLock() while using the reference.
std::filesystem::path& Authorities() {
    static std::filesystem::path* file = new std::filesystem::path;
    return *file;
}

// Success stays 0, so callers can go on testing for zero. Connect compares the bare codes of its
// inner steps first and adds the flag last; a flagged code would no longer match.
int WithFlag(int code) {
    return code == 0 ? 0 : code | CodeMailConnectionFlag;
}

// errno as the Winsock code the layers above compare with.
int WinsockCode(int error) {
    switch (error) {
    case EINTR:
        return 10004;
    case EACCES:
        return 10013;
    case EFAULT:
        return 10014;
    case EINVAL:
        return 10022;
    case EINPROGRESS:
        return 10036;
    case EALREADY:
        return 10037;
    case EBADF:
    case ENOTSOCK:
        return 10038;
    case EMSGSIZE:
        return 10040;
    case EAFNOSUPPORT:
        return 10047;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return 10049;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        return 10051;
    case ENETRESET:
        return 10052;
    case ECONNABORTED:
        return 10053;
    case ECONNRESET:
        return 10054;
    case ENOBUFS:
        return 10055;
    case EISCONN:
        return 10056;
    case ENOTCONN:
        return 10057;
    case EPIPE:
    case ESHUTDOWN:
        return 10058;
    // A blocking socket whose time-out ran out.
    case EAGAIN:
    case ETIMEDOUT:
        return 10060;
    case ECONNREFUSED:
        return 10061;
    // Reports an errno without an entry like ENETDOWN. Even errno 0 gives 10050, so a failure
    // never turns into a 0 that reads as success.
    default:
        return 10050;
    }
}

// Widens byte by byte, which is right only for ASCII; the titles built below hold nothing else.
std::u16string Ascii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// A total of 10240 with 4096 sent at 2048 bytes a second gives "4 KB / 10 KB - 2 KB/s". A rate of
// 0 leaves the last part out, and a total of 0 gives an empty title.
std::u16string ProgressTitle(std::size_t total, std::size_t sentSoFar, std::size_t rate) {
    if (total == 0)
        return {};
    // The caller counts whole chunks, so a last partial one overshoots: 1500 bytes are counted as
    // 2048.
    const std::size_t sent = std::min(total, sentSoFar);
    std::string title =
        std::to_string(sent / 1024) + " KB / " + std::to_string(total / 1024) + " KB";
    if (rate > 1023)
        title += " - " + std::to_string(rate / 1024) + " KB/s";
    else if (rate > 0)
        title += " - " + std::to_string(rate) + " B/s";
    return Ascii(title);
}

// Commands and replies alternate: a buffer's last partial packet must leave
// at once, not wait for the acknowledgement of the one before, which the
// peer holds back while it has nothing to answer yet.
void SendAtOnce(int socket) {
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Holds a buffer's chunks back while they are written, so that they leave
// in full packets; the last partial one leaves when the buffer is done.
class CorkedWrites {
public:
    explicit CorkedWrites(int socket) : socket_(socket) { Set(1); }
    // Runs on every way out of SendBuffer, a failed write included; otherwise the last partial
    // packet would be held back.
    ~CorkedWrites() { Set(0); }
    // A copy's destructor would take the cork off while the original is still writing.
    CorkedWrites(const CorkedWrites&) = delete;
    CorkedWrites& operator=(const CorkedWrites&) = delete;

private:
    void Set(int value) { ::setsockopt(socket_, IPPROTO_TCP, TCP_CORK, &value, sizeof value); }
    int socket_;
};

// Accepts only the full form with four decimal parts. EngageSSL uses it to choose the certificate
// check: an address is compared with the certificate's IP entries and sends no server name, as
// that TLS extension carries host names only.
bool IsDottedAddress(const std::string& host) {
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

} // namespace

int StartWinsock() {
    // A write to a connection the peer closed must come back as an error.
    struct sigaction current {};
    // Only the default action is replaced, so a handler the program installed stays. The flag on
    // send() in WriteAll does not cover OpenSSL, which writes to the socket by itself.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);
    return 0;
}

int StopWinsock() {
    return 0;
}

// Takes effect at the next EngageSSL; sessions already set up keep their context. An empty path
// leaves only the system's authorities.
void SetMailTrustedCertificatesFile(const std::filesystem::path& pemFile) {
    std::lock_guard guard(AuthoritiesLock());
    Authorities() = pemFile;
}

void SetMailExchangeDeadline(std::chrono::milliseconds deadline) {
    // Zero or a negative value becomes 1 ms, and anything above 365 days is cut to that.
    const std::chrono::milliseconds bounded = std::clamp<std::chrono::milliseconds>(
        deadline, std::chrono::milliseconds(1), LongestDeadline);
    ExchangeDeadlineMilliseconds() = bounded.count();
}

std::chrono::milliseconds MailExchangeDeadline() {
    return std::chrono::milliseconds(ExchangeDeadlineMilliseconds().load());
}

// Returns a bare code without the connection flag, which Connect adds.
int ResolveHostAddress(const std::string& host, std::string& address, IProgress* stop) {
    // The exchangers a configured mail name server names live only there.
    in_addr literal{};
    // A dotted address needs no name server, so it skips this branch and getaddrinfo merely
    // converts it.
    if (MailNameServerIsSet() && inet_pton(AF_INET, host.c_str(), &literal) != 1)
        return DNSTolvane::AddressResolve(host, address, stop);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return CodeHostNotResolved;
    // The unspecified address (a blocked name in many hosts files) names no
    // host: a connect to it would reach this machine.
    const addrinfo* usable = found;
    while (usable != nullptr &&
           reinterpret_cast<const sockaddr_in*>(usable->ai_addr)->sin_addr.s_addr == INADDR_ANY)
        usable = usable->ai_next;
    char text[INET_ADDRSTRLEN] = {};
    if (usable != nullptr)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(usable->ai_addr)->sin_addr, text,
                  sizeof text);
    // usable points into this list, so its text is taken before the list is freed; afterwards the
    // pointer is only compared with null.
    freeaddrinfo(found);
    if (usable == nullptr)
        return CodeHostNotResolved;
    address = text;
    return 0;
}

// SSL_set_fd leaves the descriptor with this object, so freeing the session does not close it and
// it needs its own close. After Disconnect the handle is -1 and is not closed twice.
SocketTolvane::~SocketTolvane() {
    ReleaseTls();
    if (socketHandle >= 0)
        ::close(socketHandle);
}

// Reads errno, so call it straight after the failing call, before anything else can change it.
int SocketTolvane::GetLastSocketError() {
    return WinsockCode(errno);
}

// Writes to the trace only and changes no state. The number is printed in hexadecimal: 10061 shows
// as 274d.
void SocketTolvane::DisplayError(int code) {
    static const std::pair<int, const char*> texts[] = {
        {10004, "ERROR The call was canceled through "},
        {10013, "WSAEACCES"},
        {10014, "BUF PARAMETRE INCOMLETS"},
        {10022, "WSAEINVAL "},
        {10035, "THE OPERATION RECV BLOCK"},
        {10036, "BLOCKING WINDOWS SOCKET "},
        {10037, "WSAEALREADY "},
        {10038, "WSAENOTSOCK -THE DESCRIPT IS NOT A SOCKET"},
        {10040, "THE MESSAGE WAS TOO LARGE "},
        {10045, "SOCK_STREAM NOT DEFINED"},
        {10047, "WSAEAFNOSUPPORT "},
        {10048, "WSAEADDRINUSE "},
        {10049, "WSAEADDRNOTAVAIL "},
        {10050, "ERROR FONCTION NETWORKS"},
        {10051, "WSAENETUNREACH "},
        {10052, "THE CONNECTION HAS BROKEN "},
        {10053, "TIME oUT "},
        {10054, " remote side executing a hard or abortive close. "},
        {10055, "WSAENOBUFS "},
        {10056, "WSAEISCONN "},
        {10057, "ERROR CONNECTION SOCKET"},
        {10058, "THE SOCKET HAS BEEN SHUT DOWN"},
        {10060, "WSAETIMEDOUT "},
        {10061, "WSAECONNREFUSED "},
        {10093, "ERROR INITIALISATION"},
        {11004, "WSANO_DATA "},
    };
    TraceWriteA(10, "SocketTolvane::DisplayError error info %x", code);
    for (const auto& [known, text] : texts) {
        if (known == code) {
            TraceWriteA(10, "SocketTolvane::DisplayError error info--%s", text);
            return;
        }
    }
    TraceWriteA(10, "SocketTolvane::DisplayError error %x", code);
}

// Counts the last look at Stop from now, so the sink is first asked one StopCheckInterval into the
// exchange.
void SocketTolvane::StartExchange() {
    const auto now = std::chrono::steady_clock::now();
    deadline = now + MailExchangeDeadline();
    lastStopCheck = now;
}

// The clock starts before the name lookup, so lookup, connect and TLS handshake share one
// deadline. The host name is kept because EngageSSL checks the certificate against it, possibly
// much later. After a failure the handle may still be open; Disconnect or the destructor closes
// it.
int SocketTolvane::Connect(const std::string& host, int port) {
    StartExchange();
    hostName = host;
    // Taken to 16 bits, a wrong port would reach whatever listens at the remainder.
    if (port <= 0 || port > 65535)
        return WithFlag(CodeConnectFailed);
    socketHandle = ::socket(AF_INET, SOCK_STREAM, 0);
    std::string address;
    // Only a stop keeps its own code; whatever else the lookup reports becomes
    // CodeHostNotResolved.
    if (const int resolved = ResolveHostAddress(host, address, stopSink); resolved != 0)
        return WithFlag(resolved == CodeSendStopped ? resolved : CodeHostNotResolved);

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &peer.sin_addr);

    int result = 0;
    const timeval timeout{TimeoutSeconds, 0};
    for (const int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        if (setsockopt(socketHandle, SOL_SOCKET, option, &timeout, sizeof timeout) != 0) {
            result = GetLastSocketError();
            DisplayError(result);
        }
    }

    if (socketHandle < 0)
        return WithFlag(CodeConnectFailed);
    if (const int error = ConnectTo(peer); error != 0) {
        DisplayError(error);
        // Stop and the deadline keep their codes, so the caller can tell them from a network
        // failure. Of the rest only 10061 is singled out; 10051, for example, becomes
        // CodeConnectFailed.
        if (error == CodeSendStopped || error == CodeTimedOut)
            return WithFlag(error);
        return WithFlag(error == 10061 ? CodeConnectionRefused : CodeConnectFailed);
    }
    // In mode 1 the handshake comes before any mail data. In other modes the connection stays in
    // clear text until EngageSSL is called.
    if (result == 0 && sslMode == 1)
        result = EngageSSL(3);
    return WithFlag(result);
}

// Returns a bare code: 0, one of the Code constants or a Winsock number.
int SocketTolvane::ConnectTo(const sockaddr_in& peer) {
    // Non-blocking from the start: the connect waits like every later step,
    // so Stop and the exchange's deadline hold while a peer does not answer.
    ::fcntl(socketHandle, F_SETFL, ::fcntl(socketHandle, F_GETFL) | O_NONBLOCK);
    SendAtOnce(socketHandle);
    if (::connect(socketHandle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
        return 0;
    // Interrupted, the connect goes on all the same: wait for it as well.
    if (errno != EINPROGRESS && errno != EINTR)
        return GetLastSocketError();
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutSeconds);
    // The nearer end wins. With 5 s left in the exchange the wait ends there as CodeTimedOut; with
    // 300 s left it ends after 60 s, and the next lines turn that into CodeConnectFailed.
    const auto until = std::min(deadline, patience);
    if (const int waited = Wait(POLLOUT, until); waited != 0)
        return waited == CodeTimedOut && until < deadline ? CodeConnectFailed : waited;
    // A writable socket only says that the attempt has ended. SO_ERROR tells how: ECONNREFUSED,
    // for example, comes back as 10061.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socketHandle, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return GetLastSocketError();
    return error == 0 ? 0 : WinsockCode(error);
}

// May be called at any time, even twice or before any TLS set-up. It also drops received bytes
// that nobody has read yet.
void SocketTolvane::ReleaseTls() {
    if (tlsSession != nullptr)
        SSL_free(tlsSession);
    if (tlsContext != nullptr)
        SSL_CTX_free(tlsContext);
    tlsSession = nullptr;
    tlsContext = nullptr;
    tlsEngaged = false;
    receivedBegin = receivedEnd = 0;
}

// Starts TLS on a connected socket, either straight from Connect or after clear-text commands. It
// starts no exchange of its own, so the handshake runs on what is left of the current deadline. A
// failure frees the TLS objects but leaves the socket open and tlsEngaged false: a caller that
// went on would send in clear text.
int SocketTolvane::EngageSSL(int code) {
    if (tlsEngaged)
        return CodeTlsAlreadyEngaged;
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    // Both accepted values lead to the same set-up; the lowest version, TLS 1.2, is fixed below.
    if (code != 2 && code != 3)
        return CodeTlsUnknownProtocol;

    // Takes the error text before emptying OpenSSL's queue. The queue belongs to the thread, and a
    // leftover entry could make a later SSL_get_error misjudge another call.
    const auto fail = [this](int failure) {
        const unsigned long error = ERR_peek_last_error();
        char text[256] = {};
        ERR_error_string_n(error, text, sizeof text);
        TraceWriteA(10, "SocketTolvane::EngageSSL failed: %s", text);
        ERR_clear_error();
        ReleaseTls();
        return failure;
    };

    tlsContext = SSL_CTX_new(TLS_client_method());
    if (tlsContext == nullptr)
        return fail(CodeTlsNoContext);
    SSL_CTX_set_min_proto_version(tlsContext, TLS1_2_VERSION);
    // Makes SSL_connect fail when the certificate chain does not verify or does not match the name
    // set below.
    SSL_CTX_set_verify(tlsContext, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(tlsContext);
    {
        // Held while the file loads, because the setter could otherwise replace the path whose
        // characters are being read. The file's authorities are added to the system's.
        std::lock_guard guard(AuthoritiesLock());
        if (!Authorities().empty() &&
            SSL_CTX_load_verify_locations(tlsContext, Authorities().c_str(), nullptr) != 1)
            return fail(CodeTlsNoContext);
    }

    tlsSession = SSL_new(tlsContext);
    if (tlsSession == nullptr)
        return fail(CodeTlsNoSession);
    // The certificate must name the host the user configured.
    const bool named =
        IsDottedAddress(hostName)
            ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tlsSession), hostName.c_str()) == 1
            : SSL_set1_host(tlsSession, hostName.c_str()) == 1 &&
                  SSL_set_tlsext_host_name(tlsSession, hostName.c_str()) == 1;
    if (!named)
        return fail(CodeTlsNoSession);
    if (SSL_set_fd(tlsSession, socketHandle) != 1)
        return fail(CodeTlsNotAttached);
    // Clear text that came before the handshake is no answer of the protected
    // session: whoever injected it must not speak for the server.
    receivedBegin = receivedEnd = 0;
    for (;;) {
        // The socket does not block, so one call may end midway asking for input or output; the
        // same call is repeated until it returns 1.
        const int step = SSL_connect(tlsSession);
        if (step == 1)
            break;
        const int reason = SSL_get_error(tlsSession, step);
        if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE)
            return fail(CodeTlsHandshakeFailed);
        if (const int waited = Wait(reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
            waited != 0)
            return fail(waited);
    }
    // Set only after a complete handshake: WriteAll and ReadSome choose between TLS and the plain
    // socket by this flag.
    tlsEngaged = true;
    return 0;
}

// Cheap enough to call for each block, since the sink is asked at most once per StopCheckInterval.
// Stop is looked at before the clock, so a cancel seen here wins over an expired deadline. Without
// a sink only the time counts.
int SocketTolvane::CheckExchange(std::chrono::steady_clock::time_point until) {
    const auto now = std::chrono::steady_clock::now();
    if (stopSink != nullptr && now - lastStopCheck >= StopCheckInterval) {
        lastStopCheck = now;
        if (stopSink->IsCancelled())
            return CodeSendStopped;
    }
    return now >= until ? CodeTimedOut : 0;
}

// Returns 0 once the socket is ready, otherwise a bare code. The end is a fixed point in time, so
// polls cut short by signals do not lengthen the wait.
int SocketTolvane::Wait(short events, std::chrono::steady_clock::time_point until) {
    for (;;) {
        if (const int checked = CheckExchange(until); checked != 0)
            return checked;
        const auto now = std::chrono::steady_clock::now();
        // With 600 ms left, the polls last about 250, 250 and 100 ms, with a look at Stop and the
        // clock between them.
        const auto slice = std::min<std::chrono::steady_clock::duration>(until - now,
                                                                          StopCheckInterval);
        // Rounded up: a rest of 0.4 ms cut to 0 would make poll return at once and the loop spin
        // until the deadline.
        const auto milliseconds =
            std::chrono::ceil<std::chrono::milliseconds>(slice).count();
        pollfd wanted{socketHandle, events, 0};
        const int ready = ::poll(&wanted, 1, static_cast<int>(milliseconds));
        // An error or a hang-up is ready too: the read or write that follows reports it.
        if (ready > 0)
            return 0;
        if (ready < 0 && errno != EINTR)
            return GetLastSocketError();
    }
}

// Judges a failed SSL_read_ex or SSL_write_ex. A result of 0 means that the socket is ready and
// the caller should repeat its call; anything else ends the transfer.
int SocketTolvane::AfterTlsStep() {
    // Both calls return 0 on failure, which is the value SSL_get_error needs. errno is saved next,
    // before another call can change it.
    const int reason = SSL_get_error(tlsSession, 0);
    const int error = errno;
    ERR_clear_error();
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE)
        return Wait(reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
    // Either the peer closed the TLS session properly, or the connection ended without a system
    // error.
    if (reason == SSL_ERROR_ZERO_RETURN || (reason == SSL_ERROR_SYSCALL && error == 0))
        return CodeConnectionClosed;
    // A TLS failure that left no errno is reported as a reset connection.
    return error != 0 ? WinsockCode(error) : 10054;
}

// Returns 0 only when all bytes were handed over. After a failure the peer may have received part
// of them.
int SocketTolvane::WriteAll(const char* data, std::size_t size) {
    while (size > 0) {
        // A peer that takes bytes slowly is bounded like one that sends slowly.
        if (const int checked = CheckExchange(deadline); checked != 0)
            return checked;
        // Calls that succeed leave an old errno in place, and AfterTlsStep takes 0 to mean that no
        // system error occurred.
        errno = 0;
        if (tlsEngaged) {
            std::size_t written = 0;
            if (SSL_write_ex(tlsSession, data, size, &written) == 1) {
                data += written;
                size -= written;
                continue;
            }
            if (const int failed = AfterTlsStep(); failed != 0)
                return failed;
            // Data and size are unchanged here: OpenSSL expects an interrupted write to be
            // repeated with the same arguments.
            continue;
        }
        const ssize_t written = ::send(socketHandle, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (const int waited = Wait(POLLOUT, deadline); waited != 0)
                    return waited;
                continue;
            }
            if (errno == EINTR)
                continue;
            return GetLastSocketError();
        }
        // send may take less than offered: if 400 of 1024 bytes go out, the next round offers the
        // remaining 624.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int SocketTolvane::SendBuffer(const std::string& data) {
    const std::size_t total = data.size();
    if (progress != nullptr)
        progress->SetMax(static_cast<LONGLONG>(total / 1024));
    // This -1 carries no connection flag, unlike the codes returned at the end.
    if (socketHandle < 0 || (tlsEngaged && tlsSession == nullptr))
        return -1;
    // Each buffer gets a full deadline, which also has to cover reading the answer.
    StartExchange();

    const std::time_t start = std::time(nullptr);
    std::size_t sentSoFar = 0;
    int result = 0;
    const CorkedWrites corked(socketHandle);
    // A non-zero result ends the loop through its condition, so the continue below does not start
    // another chunk.
    for (std::size_t offset = 0; offset < total && result == 0; offset += ChunkSize) {
        result = WriteAll(data.data() + offset, std::min(ChunkSize, total - offset));
        if (result != 0 || progress == nullptr)
            continue;
        sentSoFar += ChunkSize;
        // Whole seconds: during the first one this is 0, and the title shows no rate instead of
        // dividing by zero.
        const auto elapsed = static_cast<std::size_t>(std::time(nullptr) - start);
        progress->IncrementBar();
        progress->SetTitle(ProgressTitle(total, sentSoFar, elapsed > 0 ? sentSoFar / elapsed : 0));
        // The progress window is asked between chunks, apart from the stop sink that CheckExchange
        // looks at, so a cancel can leave the peer with part of the buffer.
        if (progress->IsCancelled())
            result = CodeSendStopped;
    }
    return WithFlag(result);
}

// On success got is at least 1 but may be well below size; callers have to loop for more.
int SocketTolvane::ReadSome(char* into, std::size_t size, std::size_t& got) {
    got = 0;
    for (;;) {
        // Read first and wait only when nothing is there: a busy peer costs
        // no poll per block.
        if (const int checked = CheckExchange(deadline); checked != 0)
            return checked;
        errno = 0;
        if (tlsEngaged) {
            if (SSL_read_ex(tlsSession, into, size, &got) == 1)
                return 0;
            if (const int failed = AfterTlsStep(); failed != 0)
                return failed;
            continue;
        }
        const ssize_t received = ::recv(socketHandle, into, size, MSG_DONTWAIT);
        if (received > 0) {
            got = static_cast<std::size_t>(received);
            return 0;
        }
        // recv returns 0 when the peer has ended its side, as the size asked for is never 0.
        if (received == 0)
            return CodeConnectionClosed;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (const int waited = Wait(POLLIN, deadline); waited != 0)
                return waited;
            continue;
        }
        if (errno != EINTR)
            return GetLastSocketError();
    }
}

// Overwrites the buffer, so call it only once everything in it has been taken. If the read fails,
// begin and end are both 0 and the buffer counts as empty.
int SocketTolvane::FillReceived() {
    received.resize(ReceiveBlock);
    receivedBegin = 0;
    receivedEnd = 0;
    return ReadSome(received.data(), received.size(), receivedEnd);
}

// Hands out one line with its line feed and keeps the rest for the next call: from "+OK\r\n-ERR"
// it returns "+OK\r\n" and leaves four bytes. It starts no exchange, so all lines read after one
// order share that order's deadline. On failure the line is empty.
int SocketTolvane::ReceiveLine(std::string& line) {
    line.clear();
    for (;;) {
        if (receivedBegin == receivedEnd) {
            if (const int result = FillReceived(); result != 0) {
                line.clear();
                return WithFlag(result);
            }
        }
        const char* begin = received.data() + receivedBegin;
        const std::size_t available = receivedEnd - receivedBegin;
        const auto* lineFeed = static_cast<const char*>(std::memchr(begin, '\n', available));
        const std::size_t taken =
            lineFeed != nullptr ? static_cast<std::size_t>(lineFeed - begin) + 1 : available;
        // Checked before appending, so a peer that never sends a line feed cannot make the line
        // outgrow the limit. A line of exactly MaxReceivedLine bytes still passes.
        if (line.size() + taken > MaxReceivedLine) {
            line.clear();
            return WithFlag(CodeLineTooLong);
        }
        line.append(begin, taken);
        receivedBegin += taken;
        if (lineFeed != nullptr)
            return 0;
    }
}

// The order goes out as it stands, so it must bring its own line ending. Only the first line of
// the answer is read; further ones need ReceiveLine. If sending fails, answer keeps its old
// content.
int SocketTolvane::SendOrder(const std::string& order, std::string& answer) {
    if (const int result = SendBuffer(order); result != 0)
        return result;
    return ReceiveLine(answer);
}

int SocketTolvane::Disconnect() {
    // One call sends the closing notice and does not wait for the peer's.
    if (tlsEngaged)
        SSL_shutdown(tlsSession);
    ReleaseTls();
    int result = 0;
    if (socketHandle >= 0) {
        // ENOTCONN only means that there is no connection left to shut down, so it is no failure
        // here.
        if (::shutdown(socketHandle, SHUT_RDWR) != 0 && errno != ENOTCONN)
            result = GetLastSocketError();
        ::close(socketHandle);
    }
    // Keeps a second Disconnect or the destructor from closing a descriptor number that may by
    // then belong to something else.
    socketHandle = -1;
    return WithFlag(result);
}

// Appends whatever arrives until two seconds pass without new data, which counts as success. If
// the peer closes first, the result is a flagged CodeConnectionClosed, yet text holds all that
// came before.
int SocketTolvane::GetBuffer(std::string& text) {
    for (;;) {
        // The first round takes what ReceiveLine left over, before any wait.
        text.append(received.data() + receivedBegin, receivedEnd - receivedBegin);
        receivedBegin = receivedEnd = 0;
        // Bytes the TLS session already holds need no wait on the socket.
        if (!(tlsEngaged && SSL_pending(tlsSession) > 0)) {
            pollfd readable{socketHandle, POLLIN, 0};
            const int ready = ::poll(&readable, 1, 2000);
            if (ready == 0)
                return 0;
            if (ready < 0)
                return WithFlag(errno != 0 ? GetLastSocketError() : -1);
        }
        if (const int result = FillReceived(); result != 0)
            return WithFlag(result);
    }
}

// Listens on all local IPv4 interfaces. Port 0 lets the system choose one.
int SocketTolvane::Listen(int port) {
    socketHandle = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socketHandle < 0)
        return WithFlag(GetLastSocketError());
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(socketHandle, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(socketHandle, 3) != 0) {
        // Taken before close, which may change errno.
        const int error = GetLastSocketError();
        ::close(socketHandle);
        socketHandle = -1;
        return WithFlag(error);
    }
    return 0;
}

// Blocks until a peer connects, because Listen leaves its socket in blocking mode. The new
// connection belongs to other, which must hold no open socket: its handle is simply overwritten.
int SocketTolvane::Accept(SocketTolvane& other) {
    const int connection = ::accept(socketHandle, nullptr, nullptr);
    if (connection < 0)
        return WithFlag(GetLastSocketError());
    ::fcntl(connection, F_SETFL, ::fcntl(connection, F_GETFL) | O_NONBLOCK);
    SendAtOnce(connection);
    other.socketHandle = connection;
    // The accepted side may read before it ever sends, and without this no deadline would have
    // been set for that read.
    other.StartExchange();
    return 0;
}
