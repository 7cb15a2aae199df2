/*
 * Serves scripted HTTP replies on a loopback port, plain or over TLS. One thread accepts
 * connections and starts a worker for each, which reads a request, records it, picks a Reply and
 * plays its steps. The test's calls and the workers share routes, gates and recorded requests
 * under one mutex, and a condition variable wakes replies that wait for a gate or for the server's
 * end. Destroying the server shuts the open sockets down, wakes the waits and joins the threads
 * before the shared state is freed.
 */
#include "testing/loopback/http_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace tvn::loopback {

namespace {

// Compared before each read of up to 4096 bytes, so a head can run somewhat past it before the
// connection is given up.
constexpr std::size_t LargestHead = 65536;

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The sizes are compared first because std::equal takes the right side to be at least as long as
// the left.
bool EqualIgnoringCase(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(),
                      [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// In "GET /a HTTP/1.1\r\nHost: x\r\n\r\n" the first line ends at 15, the header runs from 17 to
// 24, and the empty line at 26 has no colon and adds nothing. Lines without a colon are skipped,
// while a request line without two blanks fails the whole head.
bool ParseHead(const std::string& head, Request& request) {
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t firstBlank = requestLine.find(' ');
    const std::size_t secondBlank = requestLine.find(' ', firstBlank + 1);
    if (firstBlank == std::string::npos || secondBlank == std::string::npos)
        return false;
    request.method = requestLine.substr(0, firstBlank);
    request.target = requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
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

// A missing or malformed length counts as 0, so whatever follows the head is then taken as the
// next request. Eighteen digits stay below 10^18, which stoull can hold without throwing.
std::size_t ContentLength(const Request& request) {
    const std::string value = request.Header("Content-Length");
    // Up to 18 digits: bodies of a gigabyte and more are real uploads.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
        value.size() > 18)
        return 0;
    return static_cast<std::size_t>(std::stoull(value));
}

struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

// One accepted socket, plain or wrapped in TLS.
struct Connection {
    int socket = -1;
    SSL* tls = nullptr;
    // Bytes read past the last request: the start of the next one.
    std::string pending;

    // Frees the TLS state but not the socket: SSL_set_fd leaves closing to its caller, and Finish
    // does it.
    ~Connection() { SSL_free(tls); }

    // May return fewer bytes than asked; zero or less means the end or an error, which the callers
    // treat alike.
    long Read(char* buffer, int size) {
        if (tls != nullptr)
            return SSL_read(tls, buffer, size);
        return ::recv(socket, buffer, static_cast<std::size_t>(size), 0);
    }

    bool WriteAll(const std::string& data) {
        std::size_t done = 0;
        while (done < data.size()) {
            // SSL_write takes an int length, so data goes in pieces: 150000 bytes as 65536, 65536
            // and 18928 when each is taken whole. A short write just moves `done` on by less.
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

    // The head up to its blank line, then as much body as Content-Length says.
    // A client that waits for leave to send its body gets it when answerContinue.
    bool ReadRequest(Request& request, bool answerContinue,
                     const HttpServer::BodyStreamer& streamer) {
        // Starts with what the last request left over; a client that sends two requests at once
        // may have the second complete here already, without another read.
        std::string received = std::move(pending);
        pending.clear();
        char buffer[4096];
        std::size_t headEnd = std::string::npos;
        while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
            if (received.size() > LargestHead)
                return false;
            const long got = Read(buffer, sizeof buffer);
            if (got <= 0)
                return false;
            received.append(buffer, static_cast<std::size_t>(got));
        }
        request.text = received.substr(0, headEnd + 4);
        if (!ParseHead(request.text, request))
            return false;
        const std::size_t length = ContentLength(request);
        // May hold more than the body for now; the surplus is cut off below or in StreamBody.
        request.body = received.substr(headEnd + 4);
        // The streamer is asked once the head is parsed, so it can decide by target or headers; an
        // empty consumer means the body is gathered in memory.
        if (const auto consumer = streamer ? streamer(request) : nullptr)
            return StreamBody(request, length, consumer);
        // A client whose whole body has arrived is not waiting for leave, so none is sent.
        if (answerContinue && request.body.size() < length &&
            EqualIgnoringCase(request.Header("Expect"), "100-continue") &&
            !WriteAll("HTTP/1.1 100 Continue\r\n\r\n"))
            return false;
        while (request.body.size() < length) {
            const long got = Read(buffer, sizeof buffer);
            if (got <= 0)
                return false;
            request.body.append(buffer, static_cast<std::size_t>(got));
        }
        // With a length of 5 and 12 bytes received after the head, 7 go to the next request.
        pending = request.body.substr(length);
        request.body.resize(length);
        return true;
    }

    // Passes the body on piece by piece and leaves request.body empty, so large uploads take no
    // more memory than the buffer. False when the client ends early, by which time the consumer
    // may have had part of the body.
    bool StreamBody(Request& request, std::size_t length,
                    const HttpServer::BodyConsumer& consumer) {
        std::string first = std::move(request.body);
        request.body.clear();
        pending = first.size() > length ? first.substr(length) : std::string();
        first.resize(std::min(first.size(), length));
        std::size_t left = length - first.size();
        if (!first.empty())
            consumer(first);
        std::vector<char> buffer(1 << 16);
        while (left > 0) {
            // Asking for no more than `left` keeps the start of a next request out of the
            // consumer's bytes.
            const long got =
                Read(buffer.data(), static_cast<int>(std::min(buffer.size(), left)));
            if (got <= 0)
                return false;
            consumer(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            left -= static_cast<std::size_t>(got);
        }
        return true;
    }
};

// How Finish closes the socket: Close says the TLS goodbye first, Reset makes the system send a
// TCP reset, and Cut closes without the goodbye. On a plain connection Cut and Close come to the
// same.
enum class Ending { Close, Reset, Cut };

} // namespace

// The first header of that name wins; a missing one looks the same as an empty one.
std::string Request::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualIgnoringCase(key, name))
            return value;
    }
    return {};
}

// Like the other steps, this just notes what to do and returns the reply for chaining; Play
// carries the steps out in order.
Reply& Reply::Send(std::string bytes) {
    steps_.push_back({Step::Kind::Send, std::move(bytes)});
    return *this;
}

Reply& Reply::WaitForGate(std::string gate) {
    steps_.push_back({Step::Kind::WaitForGate, std::move(gate)});
    return *this;
}

Reply& Reply::Hang() {
    steps_.push_back({Step::Kind::Hang, {}});
    return *this;
}

Reply& Reply::Reset() {
    steps_.push_back({Step::Kind::Reset, {}});
    return *this;
}

Reply& Reply::Cut() {
    steps_.push_back({Step::Kind::Cut, {}});
    return *this;
}

// Without the length a client can tell the body's end only by the connection closing. The headers
// are given without line ends, and the last CR LF is the blank line that ends the head.
std::string ResponseHead(const std::string& statusLine, const std::vector<std::string>& headers,
                         std::size_t contentLength, bool withLength) {
    std::string head = "HTTP/1.0 " + statusLine + "\r\n";
    for (const std::string& header : headers)
        head += header + "\r\n";
    if (withLength)
        head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    return head + "\r\n";
}

Reply Answer(const std::string& statusLine, const std::string& body,
             const std::vector<std::string>& headers) {
    return Reply().Send(ResponseHead(statusLine, headers, body.size()) + body);
}

// The handler, the TLS context, the listener and the port are set before the acceptor starts and
// stay unchanged, so the threads read them without the lock.
struct HttpServer::Implementation {
    Handler handler;
    std::unique_ptr<SSL_CTX, ContextFree> tls;
    int listener = -1;
    // Stop writes to the second end to bring the acceptor out of its endless poll on the first.
    int wakePipe[2] = {-1, -1};
    std::uint16_t port = 0;
    bool keepAlive = false;
    bool keepRequests = true;
    HttpServer::BodyStreamer streamer;

    mutable std::mutex lock;
    int accepted = 0;
    std::condition_variable changed;
    bool stopping = false;
    std::map<std::string, Reply> routes;
    // An opened gate stays in here, so a reply that reaches it later passes at once.
    std::set<std::string> openGates;
    std::vector<Request> requests;
    // The sockets of workers still running, for Stop to shut down; Finish takes out its own.
    std::vector<int> openSockets;
    std::vector<std::thread> workers;
    // Workers whose connection is closed: joined at the next accept, so that
    // a server of many connections does not keep every thread's stack.
    std::vector<std::thread::id> finishedWorkers;
    std::thread acceptor;

    // Runs once the threads are joined, or when the constructor throws before starting the
    // acceptor; -1 marks what was not opened yet.
    ~Implementation() {
        if (listener >= 0)
            ::close(listener);
        for (int end : wakePipe) {
            if (end >= 0)
                ::close(end);
        }
    }

    void LoadIdentity(const std::filesystem::path& identity) {
        tls.reset(SSL_CTX_new(TLS_server_method()));
        if (tls == nullptr ||
            SSL_CTX_use_certificate_chain_file(tls.get(), identity.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(tls.get(), identity.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(tls.get()) != 1) {
            ERR_clear_error();
            throw std::runtime_error("loopback server: cannot load " + identity.string());
        }
    }

    void Listen() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, so the system picks a free one and servers can run side by side;
        // getsockname then writes the chosen port into the address.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, 64) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::pipe2(wakePipe, O_CLOEXEC) != 0)
            throw std::runtime_error("loopback server: cannot listen on 127.0.0.1");
        port = ntohs(address.sin_port);
    }

    void AcceptLoop() {
        for (;;) {
            // Built anew each round with revents at 0, so a poll interrupted by a signal falls
            // through to the next round.
            pollfd waits[2] = {{listener, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0 && errno != EINTR)
                return;
            if (waits[1].revents != 0)
                return;
            if ((waits[0].revents & POLLIN) == 0)
                continue;
            const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0)
                continue;
            // Held from the check of `stopping` until the worker is listed: either Stop finds this
            // socket among the open ones, or the loop sees the stop and closes it.
            std::lock_guard guard(lock);
            if (stopping) {
                ::close(socket);
                return;
            }
            JoinFinishedWorkers();
            openSockets.push_back(socket);
            // Numbers start at 1 and are given before the TLS handshake, so a connection whose
            // handshake fails counts too.
            const int number = ++accepted;
            workers.emplace_back([this, socket, number] { Serve(socket, number); });
        }
    }

    // Called under the lock; a finished worker takes the lock no more.
    void JoinFinishedWorkers() {
        for (const std::thread::id finished : finishedWorkers) {
            const auto worker = std::find_if(workers.begin(), workers.end(),
                                             [&](const std::thread& t) { return t.get_id() == finished; });
            if (worker == workers.end())
                continue;
            // Waits just for the thread's last steps, since its id is listed at the end of Finish.
            worker->join();
            workers.erase(worker);
        }
        finishedWorkers.clear();
    }

    HttpServer::BodyStreamer Streamer() {
        // Copied under the lock, so a request goes on with its streamer even if the test sets
        // another meanwhile.
        std::lock_guard guard(lock);
        return streamer;
    }

    // A worker's whole life. A failed handshake or read skips the rest, but Finish still runs and
    // takes the socket off the list.
    void Serve(int socket, int number) {
        Connection connection;
        connection.socket = socket;
        Ending ending = Ending::Close;
        bool serving = Handshake(connection);
        while (serving) {
            Request request;
            request.connection = number;
            if (!connection.ReadRequest(request, keepAlive, Streamer()))
                break;
            ending = Play(Choose(request), connection);
            // Without keepAlive a connection serves one request; with it, a Reset or Cut still
            // ends the connection.
            serving = keepAlive && ending == Ending::Close;
        }
        Finish(connection, ending);
    }

    bool Handshake(Connection& connection) {
        if (tls == nullptr)
            return true;
        connection.tls = SSL_new(tls.get());
        // A client that refuses the certificate ends here; its test checks that.
        return connection.tls != nullptr && SSL_set_fd(connection.tls, connection.socket) == 1 &&
               SSL_accept(connection.tls) == 1;
    }

    // Records the request and picks its reply: a route, else the handler, else 404.
    Reply Choose(const Request& request) {
        {
            std::lock_guard guard(lock);
            if (keepRequests)
                requests.push_back(request);
            // The target has to match exactly, query included. The reply is copied out under the
            // lock, so a later On does not change one being played.
            const auto route = routes.find(request.target);
            if (route != routes.end())
                return route->second;
        }
        // Called without the lock, so a handler may call the server's own methods, and handlers of
        // several connections may run at the same time.
        if (handler)
            return handler(request);
        return Answer("404 Not Found", "");
    }

    // Hang, Reset and Cut end the reply, so steps after them are not played.
    Ending Play(const Reply& reply, Connection& connection) {
        for (const Reply::Step& step : reply.Steps()) {
            switch (step.kind) {
            case Reply::Step::Kind::Send:
                if (!connection.WriteAll(step.text))
                    return Ending::Close;
                break;
            case Reply::Step::Kind::WaitForGate:
                if (!WaitUntil([&] { return openGates.count(step.text) > 0; }))
                    return Ending::Close;
                break;
            case Reply::Step::Kind::Hang:
                // A condition that cannot hold: just the server's stop ends this wait.
                WaitUntil([] { return false; });
                return Ending::Close;
            case Reply::Step::Kind::Reset:
                return Ending::Reset;
            case Reply::Step::Kind::Cut:
                return Ending::Cut;
            }
        }
        return Ending::Close;
    }

    // False when the server stopped first.
    template <typename Condition> bool WaitUntil(Condition condition) {
        std::unique_lock guard(lock);
        // Checked again under the lock after each wake, so neither a stray wake nor another gate's
        // opening lets a reply go on.
        changed.wait(guard, [&] { return stopping || condition(); });
        return !stopping;
    }

    void Finish(Connection& connection, Ending ending) {
        if (ending == Ending::Reset) {
            // Lingering for zero seconds makes close drop unsent data and send a reset in place of
            // the normal end.
            const linger resetOnClose{1, 0};
            ::setsockopt(connection.socket, SOL_SOCKET, SO_LINGER, &resetOnClose,
                         sizeof resetOnClose);
        } else if (connection.tls != nullptr && ending == Ending::Close) {
            // The TLS goodbye, without waiting for the client's.
            SSL_shutdown(connection.tls);
        }
        ERR_clear_error();
        // Closed under the lock, so that the destructor never shuts down a
        // number the system has already handed out again.
        std::lock_guard guard(lock);
        // The socket has to be in the list, as erasing a search that failed would be undefined;
        // AcceptLoop adds it before starting the worker.
        openSockets.erase(std::find(openSockets.begin(), openSockets.end(), connection.socket));
        ::close(connection.socket);
        // Comes last under the lock, so whoever joins this thread while holding the lock does not
        // wait for a thread that needs it.
        finishedWorkers.push_back(std::this_thread::get_id());
    }

    // The order matters: once `stopping` is set no new worker starts, the shutdown and the
    // notification release those that block, and the threads are joined after that.
    void Stop() {
        {
            std::lock_guard guard(lock);
            stopping = true;
            // Wakes every blocked read and write; waits wake on the notification.
            for (int socket : openSockets)
                ::shutdown(socket, SHUT_RDWR);
        }
        changed.notify_all();
        const char wake = 0;
        [[maybe_unused]] const ssize_t ignored = ::write(wakePipe[1], &wake, 1);
        // Joined before the workers because the acceptor adds to and erases from their list, which
        // is walked here without the lock.
        acceptor.join();
        for (std::thread& worker : workers)
            worker.join();
    }
};

HttpServer::HttpServer(const std::filesystem::path& tlsIdentity)
    : HttpServer(Handler{}, tlsIdentity) {}

HttpServer::HttpServer(Handler handler, const std::filesystem::path& tlsIdentity)
    : implementation_(std::make_unique<Implementation>()) {
    // A client that hangs up must not end the test process through SIGPIPE
    // (TLS writes go through write(), which cannot be told not to raise it).
    std::signal(SIGPIPE, SIG_IGN);
    implementation_->handler = std::move(handler);
    // An empty path means plain HTTP.
    if (!tlsIdentity.empty())
        implementation_->LoadIdentity(tlsIdentity);
    // The socket listens before the constructor returns, so a client can connect at once, even
    // before the acceptor runs.
    implementation_->Listen();
    implementation_->acceptor = std::thread([this] { implementation_->AcceptLoop(); });
}

HttpServer::~HttpServer() {
    // Has to come before the implementation is freed, since the threads work on it until they are
    // joined.
    implementation_->Stop();
}

std::uint16_t HttpServer::port() const {
    return implementation_->port;
}

void HttpServer::On(const std::string& target, Reply reply) {
    std::lock_guard guard(implementation_->lock);
    // A second reply for the same target replaces the first.
    implementation_->routes[target] = std::move(reply);
}

void HttpServer::OpenGate(const std::string& gate) {
    {
        std::lock_guard guard(implementation_->lock);
        implementation_->openGates.insert(gate);
    }
    // Wakes every waiting reply, since several may wait for different gates; each then checks its
    // own.
    implementation_->changed.notify_all();
}

void HttpServer::KeepConnectionsOpen() {
    std::lock_guard guard(implementation_->lock);
    // Also lets ReadRequest answer clients that wait for a 100 Continue.
    implementation_->keepAlive = true;
}

void HttpServer::KeepNoRequests() {
    std::lock_guard guard(implementation_->lock);
    // Requests recorded before this call stay.
    implementation_->keepRequests = false;
}

void HttpServer::StreamBodies(BodyStreamer streamer) {
    std::lock_guard guard(implementation_->lock);
    implementation_->streamer = std::move(streamer);
}

int HttpServer::ConnectionCount() const {
    std::lock_guard guard(implementation_->lock);
    return implementation_->accepted;
}

std::vector<Request> HttpServer::Requests() const {
    std::lock_guard guard(implementation_->lock);
    // Returns a copy, so the test can go through it while workers record more.
    return implementation_->requests;
}

} // namespace tvn::loopback
