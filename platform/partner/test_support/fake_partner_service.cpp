/*
 * Runs a small HTTP server on a loopback port for tests. The constructor binds, listens and starts
 * one thread, which takes connections one at a time, reads a request, answers it and closes. Tests
 * script the answers from their own thread through the setters and look at what arrived with
 * requests(). Those calls and answer() share the maps, the status and the request log under one
 * mutex. The destructor wakes the thread through a pipe and joins it before the descriptors are
 * closed.
 */
#include "platform/partner/test_support/fake_partner_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <stdexcept>

namespace platform::partner::testing {

namespace {

// Undoes form encoding: "a%2Bb+c" gives "a+b c". An escape cut short by the end of the text, as in
// "x%4", is kept as it stands.
std::string Decoded(const std::string& text) {
    std::string decoded;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%' && index + 2 < text.size()) {
            decoded += static_cast<char>(std::strtol(text.substr(index + 1, 2).c_str(), nullptr, 16));
            index += 2;
            continue;
        }
        decoded += text[index] == '+' ? ' ' : text[index];
    }
    return decoded;
}

// Splits at each '&', then at the first '=' of a piece. A piece without '=' is dropped and a
// repeated name keeps its last value, so "a=1&b&a=2" gives only a=2. Names are not decoded.
std::map<std::string, std::string> Fields(const std::string& form) {
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start < form.size()) {
        std::size_t end = form.find('&', start);
        if (end == std::string::npos)
            end = form.size();
        const std::string field = form.substr(start, end - start);
        const std::size_t equals = field.find('=');
        if (equals != std::string::npos)
            fields[field.substr(0, equals)] = Decoded(field.substr(equals + 1));
        start = end + 1;
    }
    return fields;
}

// The request up to the end of its body; the client sends it whole and then waits.
std::string ReadRequest(int connection) {
    std::string request;
    char buffer[4096];
    while (request.size() < 64 * 1024) {
        const std::size_t headerEnd = request.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
            const std::size_t length = request.find("Content-Length: ");
            const std::size_t bodyLength =
                length == std::string::npos ? 0 : std::strtoul(request.c_str() + length + 16, nullptr, 10);
            // The 4 is the blank line after the headers: with headerEnd at 100 and a body of 20
            // bytes, the request is whole at 124.
            if (request.size() >= headerEnd + 4 + bodyLength)
                break;
        }
        const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        // The client closed, or the receive timeout set in serve() ran out; what has arrived so
        // far is still answered.
        if (count <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(count));
    }
    return request;
}

} // namespace

FakePartnerService::FakePartnerService() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one; getsockname() below tells which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::pipe2(wakePipe, O_CLOEXEC) != 0)
        throw std::runtime_error("the fake partner service cannot listen");
    port = ntohs(address.sin_port);
    // Started last, because the thread uses the listener and the wake pipe at once.
    server = std::thread([this] { serve(); });
}

FakePartnerService::~FakePartnerService() {
    ::write(wakePipe[1], "x", 1);
    // A request being served is finished first. Closing before the join would pull the descriptors
    // from under poll().
    server.join();
    ::close(listener);
    ::close(wakePipe[0]);
    ::close(wakePipe[1]);
}

std::u16string FakePartnerService::domain() const {
    const std::string text = "127.0.0.1:" + std::to_string(port);
    return std::u16string(text.begin(), text.end());
}

void FakePartnerService::addAccount(const std::string& login, const std::string& password) {
    std::lock_guard guard(lock);
    accounts[login] = password;
}

// A scripted outcome wins over the accounts, so it holds whatever password is sent.
void FakePartnerService::setLoginOutcome(const std::string& login, const LoginOutcome& outcome) {
    std::lock_guard guard(lock);
    outcomes[login] = outcome;
}

void FakePartnerService::setPage(const std::string& kind, const std::string& address) {
    std::lock_guard guard(lock);
    pages[kind] = address;
}

void FakePartnerService::setStatus(int value) {
    std::lock_guard guard(lock);
    status = value;
}

std::vector<std::string> FakePartnerService::requests() const {
    std::lock_guard guard(lock);
    return received;
}

void FakePartnerService::serve() {
    for (;;) {
        pollfd waits[2] = {{listener, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        // The wake pipe is looked at before accepting, so destruction does not wait for clients
        // still in the queue.
        if (::poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN))
            return;
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // With one thread for all clients, a silent one would otherwise hold up the rest and the
        // destructor's join.
        timeval timeout{5, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // The request is read before answer() takes the lock, so a slow client does not block the
        // setters.
        const std::string reply = answer(ReadRequest(connection));
        ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(connection);
    }
}

std::string FakePartnerService::answer(const std::string& request) {
    std::lock_guard guard(lock);
    const std::size_t lineEnd = request.find("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const std::size_t headerEnd = request.find("\r\n\r\n");
    const std::string body = headerEnd == std::string::npos ? "" : request.substr(headerEnd + 4);
    std::string content;
    // The space after the path makes this an exact match: "/login2" falls through to the 404.
    if (line.rfind("POST /login ", 0) == 0) {
        std::map<std::string, std::string> fields = Fields(body);
        const std::string login = fields["login"];
        received.push_back("POST /login login=" + login);
        LoginOutcome outcome;
        if (outcomes.count(login))
            outcome = outcomes[login];
        else if (!accounts.count(login))
            outcome.userAuthError = 2;
        else if (accounts[login] != fields["password"])
            outcome.userAuthError = 3;
        else
            outcome.loggedIn = true;
        content = std::string("loggedIn=") + (outcome.loggedIn ? "1" : "0") +
                  "&serverError=" + (outcome.serverError ? "1" : "0") +
                  "&networkError=" + (outcome.networkError ? "1" : "0") +
                  "&userAuthError=" + std::to_string(outcome.userAuthError);
    } else if (line.rfind("GET /page?", 0) == 0) {
        // For "GET /page?kind=search HTTP/1.0" the last space is at 21, so 17 characters from 4 on
        // give "/page?kind=search".
        const std::string target = line.substr(4, line.rfind(' ') - 4);
        received.push_back("GET " + target);
        // A kind that was not set gives an empty body, still with the chosen status.
        content = pages[Fields(target.substr(target.find('?') + 1))["kind"]];
    } else {
        received.push_back(line);
        // This reply is fixed; the value from setStatus() is not used for unknown requests.
        return "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    }
    return "HTTP/1.0 " + std::to_string(status) + " Answer\r\nContent-Length: " +
           std::to_string(content.size()) + "\r\n\r\n" + content;
}

} // namespace platform::partner::testing
