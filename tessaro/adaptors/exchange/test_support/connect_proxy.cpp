/*
 * Accepts clients on a loopback port and gives each a thread that reads the CONNECT head, records
 * it, connects to the named port and then relays bytes. The acceptor and the tunnel threads share
 * one Implementation, whose lock guards the recorded lists and the thread list. Each poll also
 * watches the read end of a wake pipe, which is how the destructor stops threads that wait without
 * a timeout. The acceptor has to end before the tunnels are joined, because it is what adds new
 * ones.
 */
#include "tessaro/adaptors/exchange/test_support/connect_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tvn::ewstest {

namespace {

// Binding to port 0 lets the system pick a free port, which getsockname then reads back. The
// caller's port is set on success alone; on failure the socket is closed before the throw.
int ListenOnLoopback(std::uint16_t& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0)
            ::close(listener);
        throw std::runtime_error("connect proxy: cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return listener;
}

int ConnectToLoopback(std::uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (socket >= 0 && ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        return socket;
    if (socket >= 0)
        ::close(socket);
    return -1;
}

// One send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
// an error result; without it SIGPIPE could end the whole test process.
bool SendAll(int socket, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Searches a lower-case copy but cuts the value from the original, so credentials keep their case.
// The line end in front of the key stops a match in the middle of another header's name. A missing
// header gives an empty string.
std::string HeaderValue(const std::string& head, const std::string& name) {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string key = "\r\n" + name + ":";
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t at = lower.find(key);
    if (at == std::string::npos)
        return {};
    std::size_t start = at + key.size();
    while (start < head.size() && head[start] == ' ')
        ++start;
    return head.substr(start, head.find("\r\n", start) - start);
}

} // namespace

struct ConnectProxy::Implementation {
    int listener = -1;
    // Nothing is written to this pipe. Closing its write end makes the read end report an event in
    // each poll from then on.
    int wakePipe[2] = {-1, -1};
    std::uint16_t port = 0;
    mutable std::mutex lock;
    std::vector<std::string> targets;
    std::vector<std::string> authorizations;
    std::vector<std::thread> tunnels;
    std::thread acceptor;

    void AcceptLoop() {
        for (;;) {
            pollfd waits[2] = {{listener, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0 || waits[1].revents != 0)
                return;
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // The destructor takes the thread list under the same lock, and the new thread needs
            // it to record its target.
            std::lock_guard guard(lock);
            tunnels.emplace_back([this, client] { Tunnel(client); });
        }
    }

    void Tunnel(int client) {
        std::string head;
        char buffer[16384];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            // Watching the wake pipe here too lets the proxy stop while a client is connected but
            // silent.
            pollfd waits[2] = {{client, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
            const bool stopping = ::poll(waits, 2, -1) < 0 || waits[1].revents != 0;
            const ssize_t got = stopping ? 0 : ::recv(client, buffer, sizeof(buffer), 0);
            if (got <= 0) {
                ::close(client);
                return;
            }
            head.append(buffer, static_cast<std::size_t>(got));
        }
        const std::size_t lineEnd = head.find("\r\n");
        const std::string line = head.substr(0, lineEnd);
        const std::size_t blank = line.find(' ');
        // For "CONNECT localhost:8443 HTTP/1.1" the first blank is at 7, so the target runs from 8
        // to the next blank: "localhost:8443".
        const std::string target = line.substr(blank + 1, line.find(' ', blank + 1) - blank - 1);
        {
            std::lock_guard guard(lock);
            targets.push_back(target);
            authorizations.push_back(HeaderValue(head, "Proxy-Authorization"));
        }
        const std::size_t colon = target.rfind(':');
        // The host part is ignored and just the port is used, on 127.0.0.1. Another method or a
        // target without a colon gives -1 and so the 502 answer.
        const int server = line.rfind("CONNECT ", 0) == 0 && colon != std::string::npos
                               ? ConnectToLoopback(static_cast<std::uint16_t>(std::stoi(target.substr(colon + 1))))
                               : -1;
        if (server < 0) {
            const char refused[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
            SendAll(client, refused, std::strlen(refused));
            ::close(client);
            return;
        }
        const char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
        SendAll(client, established, std::strlen(established));
        // One read may bring bytes from behind the head. They belong to the tunnel, and the server
        // would wait for them in vain if they were dropped.
        const std::string early = head.substr(head.find("\r\n\r\n") + 4);
        if (!early.empty())
            SendAll(server, early.data(), early.size());
        Relay(client, server);
        ::close(server);
        ::close(client);
    }

    // Until either side closes or the proxy stops.
    void Relay(int client, int server) {
        char buffer[16384];
        for (;;) {
            pollfd waits[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
            if (::poll(waits, 3, -1) < 0 || waits[2].revents != 0)
                return;
            for (int side = 0; side < 2; ++side) {
                // Hang-ups and errors are reported without being asked for. Reading on them gives
                // an end or an error, which ends the relay.
                if ((waits[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                const ssize_t got = ::recv(waits[side].fd, buffer, sizeof(buffer), 0);
                if (got <= 0 || !SendAll(waits[1 - side].fd, buffer, static_cast<std::size_t>(got)))
                    return;
            }
        }
    }
};

ConnectProxy::ConnectProxy() : implementation_(std::make_unique<Implementation>()) {
    Implementation& proxy = *implementation_;
    if (::pipe2(proxy.wakePipe, O_CLOEXEC) != 0)
        throw std::runtime_error("connect proxy: no pipe");
    proxy.listener = ListenOnLoopback(proxy.port);
    // The thread starts last, since it uses the listener and the pipe at once.
    proxy.acceptor = std::thread([&proxy] { proxy.AcceptLoop(); });
}

ConnectProxy::~ConnectProxy() {
    Implementation& proxy = *implementation_;
    // A closed write end wakes every poll for good.
    ::close(proxy.wakePipe[1]);
    proxy.acceptor.join();
    std::vector<std::thread> tunnels;
    {
        // The threads are moved out under the lock but joined without it: a tunnel that still has
        // to record its target needs the lock to finish.
        std::lock_guard guard(proxy.lock);
        tunnels.swap(proxy.tunnels);
    }
    for (std::thread& tunnel : tunnels)
        tunnel.join();
    ::close(proxy.listener);
    ::close(proxy.wakePipe[0]);
}

std::uint16_t ConnectProxy::Port() const { return implementation_->port; }

std::vector<std::string> ConnectProxy::Targets() const {
    std::lock_guard guard(implementation_->lock);
    return implementation_->targets;
}

std::vector<std::string> ConnectProxy::Authorizations() const {
    std::lock_guard guard(implementation_->lock);
    return implementation_->authorizations;
}

} // namespace tvn::ewstest
