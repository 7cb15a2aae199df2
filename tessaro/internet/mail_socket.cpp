#include "tessaro/internet/mail_socket.h"

#include "tessaro/interfaces/progress.h"
#include "tessaro/internet/mx_lookup.h"
#include "tessaro/toolbox/trace_log.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <utility>

namespace {

constexpr std::size_t ChunkSize = 1024;
constexpr int TimeoutSeconds = 60;

std::mutex& AuthoritiesLock() {
    static std::mutex lock;
    return lock;
}

std::filesystem::path& Authorities() {
    static std::filesystem::path* file = new std::filesystem::path;
    return *file;
}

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
    default:
        return 10050;
    }
}

std::u16string Ascii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::u16string ProgressTitle(std::size_t total, std::size_t sentSoFar, std::size_t rate) {
    if (total == 0)
        return {};
    const std::size_t sent = std::min(total, sentSoFar);
    std::string title =
        std::to_string(sent / 1024) + " KB / " + std::to_string(total / 1024) + " KB";
    if (rate > 1023)
        title += " - " + std::to_string(rate / 1024) + " KB/s";
    else if (rate > 0)
        title += " - " + std::to_string(rate) + " B/s";
    return Ascii(title);
}

bool IsDottedAddress(const std::string& host) {
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

} // namespace

int StartWinsock() {
    // A write to a connection the peer closed must come back as an error.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);
    return 0;
}

int StopWinsock() {
    return 0;
}

void SetMailTrustedCertificatesFile(const std::filesystem::path& pemFile) {
    std::lock_guard guard(AuthoritiesLock());
    Authorities() = pemFile;
}

int ResolveHostAddress(const std::string& host, std::string& address) {
    // The exchangers a configured mail name server names live only there.
    in_addr literal{};
    if (MailNameServerIsSet() && inet_pton(AF_INET, host.c_str(), &literal) != 1)
        return DNSTolvane::AddressResolve(host, address);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return CodeHostNotResolved;
    char text[INET_ADDRSTRLEN] = {};
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    address = text;
    return 0;
}

SocketTolvane::~SocketTolvane() {
    ReleaseTls();
    if (socketHandle >= 0)
        ::close(socketHandle);
}

int SocketTolvane::GetLastSocketError() {
    return WinsockCode(errno);
}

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

int SocketTolvane::Connect(const std::string& host, int port) {
    hostName = host;
    socketHandle = ::socket(AF_INET, SOCK_STREAM, 0);
    std::string address;
    if (ResolveHostAddress(host, address) != 0)
        return WithFlag(CodeHostNotResolved);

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

    if (socketHandle < 0 ||
        ::connect(socketHandle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        const int error = socketHandle < 0 ? 0 : GetLastSocketError();
        DisplayError(error);
        return WithFlag(error == 10061 ? CodeConnectionRefused : CodeConnectFailed);
    }
    if (result == 0 && sslMode == 1)
        result = EngageSSL(3);
    return WithFlag(result);
}

void SocketTolvane::ReleaseTls() {
    if (tlsSession != nullptr)
        SSL_free(tlsSession);
    if (tlsContext != nullptr)
        SSL_CTX_free(tlsContext);
    tlsSession = nullptr;
    tlsContext = nullptr;
    tlsEngaged = false;
}

int SocketTolvane::EngageSSL(int code) {
    if (tlsEngaged)
        return CodeTlsAlreadyEngaged;
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    if (code != 2 && code != 3)
        return CodeTlsUnknownProtocol;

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
    SSL_CTX_set_verify(tlsContext, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(tlsContext);
    {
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
    if (SSL_connect(tlsSession) != 1)
        return fail(CodeTlsHandshakeFailed);
    tlsEngaged = true;
    return 0;
}

int SocketTolvane::WriteAll(const char* data, std::size_t size) {
    while (size > 0) {
        if (tlsEngaged) {
            std::size_t written = 0;
            if (SSL_write_ex(tlsSession, data, size, &written) != 1) {
                ERR_clear_error();
                return errno != 0 ? GetLastSocketError() : 10054;
            }
            data += written;
            size -= written;
            continue;
        }
        const ssize_t written = ::send(socketHandle, data, size, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return GetLastSocketError();
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int SocketTolvane::SendBuffer(const std::string& data) {
    const std::size_t total = data.size();
    if (progress != nullptr)
        progress->SetMax(static_cast<LONGLONG>(total / 1024));
    if (socketHandle < 0 || (tlsEngaged && tlsSession == nullptr))
        return -1;

    const std::time_t start = std::time(nullptr);
    std::size_t sentSoFar = 0;
    int result = 0;
    for (std::size_t offset = 0; offset < total && result == 0; offset += ChunkSize) {
        result = WriteAll(data.data() + offset, std::min(ChunkSize, total - offset));
        if (result != 0 || progress == nullptr)
            continue;
        sentSoFar += ChunkSize;
        const auto elapsed = static_cast<std::size_t>(std::time(nullptr) - start);
        progress->IncrementBar();
        progress->SetTitle(ProgressTitle(total, sentSoFar, elapsed > 0 ? sentSoFar / elapsed : 0));
        if (progress->IsCancelled())
            result = CodeSendStopped;
    }
    return WithFlag(result);
}

int SocketTolvane::ReceiveByte(char& byte) {
    for (;;) {
        if (tlsEngaged) {
            std::size_t got = 0;
            if (SSL_read_ex(tlsSession, &byte, 1, &got) == 1)
                return 0;
            const int reason = SSL_get_error(tlsSession, 0);
            ERR_clear_error();
            if (reason == SSL_ERROR_ZERO_RETURN || (reason == SSL_ERROR_SYSCALL && errno == 0))
                return CodeConnectionClosed;
            return errno != 0 ? GetLastSocketError() : 10054;
        }
        const ssize_t got = ::recv(socketHandle, &byte, 1, 0);
        if (got == 1)
            return 0;
        if (got == 0)
            return CodeConnectionClosed;
        if (errno != EINTR)
            return GetLastSocketError();
    }
}

int SocketTolvane::ReceiveLine(std::string& line) {
    line.clear();
    char byte = 0;
    do {
        if (line.size() >= MaxReceivedLine) {
            line.clear();
            return WithFlag(CodeLineTooLong);
        }
        errno = 0;
        if (const int result = ReceiveByte(byte); result != 0) {
            line.clear();
            return WithFlag(result);
        }
        line.push_back(byte);
    } while (byte != '\n');
    return 0;
}

int SocketTolvane::SendOrder(const std::string& order, std::string& answer) {
    if (const int result = SendBuffer(order); result != 0)
        return result;
    return ReceiveLine(answer);
}

int SocketTolvane::Disconnect() {
    if (tlsEngaged)
        SSL_shutdown(tlsSession);
    ReleaseTls();
    int result = 0;
    if (socketHandle >= 0) {
        if (::shutdown(socketHandle, SHUT_RDWR) != 0 && errno != ENOTCONN)
            result = GetLastSocketError();
        ::close(socketHandle);
    }
    socketHandle = -1;
    return WithFlag(result);
}

int SocketTolvane::GetBuffer(std::string& text) {
    for (;;) {
        // Bytes the TLS session already holds need no wait on the socket.
        if (!(tlsEngaged && SSL_pending(tlsSession) > 0)) {
            pollfd readable{socketHandle, POLLIN, 0};
            const int ready = ::poll(&readable, 1, 2000);
            if (ready == 0)
                return 0;
            if (ready < 0)
                return WithFlag(errno != 0 ? GetLastSocketError() : -1);
        }
        char block[1024];
        std::size_t got = 0;
        errno = 0;
        if (tlsEngaged) {
            if (SSL_read_ex(tlsSession, block, sizeof block, &got) != 1) {
                const int reason = SSL_get_error(tlsSession, 0);
                ERR_clear_error();
                const bool closed =
                    reason == SSL_ERROR_ZERO_RETURN || (reason == SSL_ERROR_SYSCALL && errno == 0);
                return WithFlag(closed ? CodeConnectionClosed : GetLastSocketError());
            }
        } else {
            const ssize_t received = ::recv(socketHandle, block, sizeof block, 0);
            if (received == 0)
                return WithFlag(CodeConnectionClosed);
            if (received < 0)
                return WithFlag(GetLastSocketError());
            got = static_cast<std::size_t>(received);
        }
        text.append(block, got);
    }
}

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
        const int error = GetLastSocketError();
        ::close(socketHandle);
        socketHandle = -1;
        return WithFlag(error);
    }
    return 0;
}

int SocketTolvane::Accept(SocketTolvane& other) {
    const int connection = ::accept(socketHandle, nullptr, nullptr);
    if (connection < 0)
        return WithFlag(GetLastSocketError());
    other.socketHandle = connection;
    return 0;
}
