/*
 * Runs a loopback HTTP server for client tests. One thread accepts; each accepted socket gets a
 * worker that does the TLS handshake if there is one, reads a request head, records it, calls the
 * handler and writes the answer. lock_ guards the state these threads share: the open sockets, the
 * recorded requests and stopping_. Destruction sets stopping_, shuts the sockets down and wakes
 * the accept loop, then joins the acceptor before the workers.
 */
#include "tessaro/toolbox/test_support/test_http_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace {

std::string Lower(std::string text) {
    // The parameter is unsigned because std::tolower is undefined for negative values other than
    // EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // For " a b " the first kept index is 1 and the last is 3, so 3 characters remain.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "GET /a?b HTTP/1.1" gives the method "GET" and the target "/a?b"; the version is not checked.
// With fewer than two blanks the request stays untouched.
bool ParseRequest(const std::string& head, TestHttpRequest& request) {
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t firstBlank = requestLine.find(' ');
    const std::size_t secondBlank = requestLine.find(' ', firstBlank + 1);
    if (firstBlank == std::string::npos || secondBlank == std::string::npos)
        return false;
    request.method = requestLine.substr(0, firstBlank);
    request.target = requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    // The empty line that closes the head has no colon and adds no header. When no further CRLF is
    // found, lineEnd is npos, substr takes the rest and the loop ends.
    while (lineEnd != std::string::npos && lineEnd + 2 < head.size()) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
            request.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    return true;
}

std::string ResponseHead(const TestHttpResponse& response) {
    std::string head =
        "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (response.sendContentLength)
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    // Serve closes the socket after one exchange, so the client is told not to reuse it.
    return head + "Connection: close\r\n\r\n";
}

} // namespace

// A missing header and one with an empty value give the same result.
std::string TestHttpRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (Lower(key) == Lower(name))
            return value;
    }
    return {};
}

// One accepted socket, plain or wrapped in TLS.
struct TestHttpServer::Connection {
    int socket = -1;
    SSL* tls = nullptr;

    // Ends the TLS session only. The socket stays open for Serve to close.
    ~Connection() {
        if (tls != nullptr) {
            SSL_shutdown(tls);
            SSL_free(tls);
        }
    }

    long Read(char* buffer, int size) {
        if (tls != nullptr)
            return SSL_read(tls, buffer, size);
        return ::recv(socket, buffer, static_cast<std::size_t>(size), 0);
    }

    // Loops because a write may take fewer bytes than offered. The chunk limit keeps the size
    // within the int that SSL_write takes: 150,000 bytes go out as 65,536, 65,536 and 18,928 if
    // each write is taken whole. Empty data succeeds without a write.
    bool WriteAll(const std::string& data) {
        std::size_t done = 0;
        while (done < data.size()) {
            const int chunk = static_cast<int>(std::min<std::size_t>(data.size() - done, 65536));
            const long written = tls != nullptr
                                     ? SSL_write(tls, data.data() + done, chunk)
                                     : ::send(socket, data.data() + done,
                                              static_cast<std::size_t>(chunk), MSG_NOSIGNAL);
            if (written <= 0)
                return false;
            done += static_cast<std::size_t>(written);
        }
        return true;
    }
};

TestHttpServer::TestHttpServer(Handler handler, std::optional<Tls> tls)
    : handler_(std::move(handler)) {
    // A client that hangs up must not end the test process through SIGPIPE
    // (TLS writes go through write(), which cannot be told not to raise it).
    std::signal(SIGPIPE, SIG_IGN);
    if (tls) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        tlsContext_ = context;
        if (context == nullptr ||
            SSL_CTX_use_certificate_chain_file(context, tls->certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, tls->privateKey.c_str(), SSL_FILETYPE_PEM) != 1) {
            // SSL_CTX_free accepts null, so a context that could not be made takes this path too.
            // The destructor does not run after a throw here, so the context is freed by hand.
            SSL_CTX_free(context);
            throw std::runtime_error("test server: cannot load its certificate");
        }
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname then writes the chosen port back into address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        if (listener_ >= 0)
            ::close(listener_);
        SSL_CTX_free(static_cast<SSL_CTX*>(tlsContext_));
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because the loop uses the listener and the wake pipe at once.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
    {
        // One lock covers the flag and the shutdowns, so a new connection is either listed and
        // shut down here, or AcceptLoop sees stopping_ and closes it.
        std::lock_guard guard(lock_);
        stopping_ = true;
        for (int socket : openSockets_)
            ::shutdown(socket, SHUT_RDWR);
    }
    stopped_.notify_all();
    const char wake = 0;
    // The byte ends the poll in AcceptLoop, which has no time limit.
    [[maybe_unused]] const ssize_t ignored = ::write(wakePipe_[1], &wake, 1);
    // Only the acceptor adds to workers_, so it must be gone before the list is walked. lock_ is
    // free by now, since each worker needs it to finish.
    acceptor_.join();
    for (std::thread& worker : workers_)
        worker.join();
    ::close(listener_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    SSL_CTX_free(static_cast<SSL_CTX*>(tlsContext_));
}

std::string TestHttpServer::Url(const std::string& path) const {
    return std::string(tlsContext_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           path;
}

// Answers a copy, since workers may still be adding requests.
std::vector<TestHttpRequest> TestHttpServer::Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

void TestHttpServer::AcceptLoop() {
    for (;;) {
        pollfd waits[2] = {{listener_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        // Looked at before the listener, so stopping wins over a waiting connection.
        if (waits[1].revents != 0)
            return;
        if ((waits[0].revents & POLLIN) == 0)
            continue;
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        // Held until the worker is stored. The socket is thus listed before Serve can look for it
        // to erase it.
        std::lock_guard guard(lock_);
        if (stopping_) {
            ::close(socket);
            return;
        }
        openSockets_.push_back(socket);
        workers_.emplace_back([this, socket] { Serve(socket); });
    }
}

void TestHttpServer::Serve(int socket) {
    {
        // The inner scope ends the TLS session, which may still write to the socket, before the
        // socket is closed.
        Connection connection;
        connection.socket = socket;
        bool ready = true;
        if (tlsContext_ != nullptr) {
            connection.tls = SSL_new(static_cast<SSL_CTX*>(tlsContext_));
            // A failed handshake skips the exchange, so no request is recorded for it.
            ready = connection.tls != nullptr && SSL_set_fd(connection.tls, socket) == 1 &&
                    SSL_accept(connection.tls) == 1;
        }
        if (ready)
            Exchange(connection);
        ERR_clear_error();
    }
    // Erasing and closing share one lock; otherwise the destructor could shut down a descriptor
    // number already closed and reused.
    std::lock_guard guard(lock_);
    openSockets_.erase(std::find(openSockets_.begin(), openSockets_.end(), socket));
    ::close(socket);
}

bool TestHttpServer::Exchange(Connection& connection) {
    std::string head;
    char buffer[4096];
    // The end mark may be split between two reads, so the whole text is searched each time. A
    // request body is not waited for.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const long got = connection.Read(buffer, sizeof buffer);
        if (got <= 0)
            return false;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    TestHttpRequest request;
    if (!ParseRequest(head, request))
        return false;
    {
        // Recorded before the handler runs, so a request that is never answered is listed too. The
        // lock is released first, which lets the handler call Requests().
        std::lock_guard guard(lock_);
        requests_.push_back(request);
    }
    // Runs on the worker's thread, so handlers of several connections may overlap and must guard
    // what they share.
    const TestHttpResponse response = handler_(request);
    if (response.neverAnswer) {
        std::unique_lock guard(lock_);
        // Waiting releases lock_, which the destructor needs to set stopping_. The condition also
        // covers a stop that came before the wait.
        stopped_.wait(guard, [this] { return stopping_; });
        return false;
    }
    return connection.WriteAll(ResponseHead(response)) && connection.WriteAll(response.body);
}
