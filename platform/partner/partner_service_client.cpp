// The stand-in's partner service: logins and page addresses come from a service at the
// base domain ("host:port"), reached over HTTP on the loopback network only.
//   POST /login    body "login=..&password=.."  answers "loggedIn=0|1&serverError=0|1&userAuthError=N"
//   GET  /page?kind=..&login=..&language=..     answers the address
#include "platform/partner/stand_in_engine.h"

#include "platform/text/encoding.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace platform::partner {

namespace {

// Cap in bytes on header and body together: Exchange stops reading once it is reached and then
// discards the whole answer, so a usable one has at most 65535 bytes.
constexpr std::size_t maximumAnswer = 64 * 1024;

// Raised by the constructor of StandInLoginCheck and lowered by its destructor; atomic because
// checks may be made and released on different threads.
std::atomic<int> liveChecks{0};

// Status 0 stands for no usable answer, which Run reports as a network error and PageAddress as an
// empty address.
struct Answer {
    int status = 0;
    std::string body;
};

// Works on the UTF-8 bytes, so "é" becomes "%C3%A9" and "a&b" becomes "a%26b"; a raw & would split
// the form fields. The loop variable is unsigned because isalnum needs a non-negative value.
std::string PercentEncoded(const std::string& text) {
    std::string encoded;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += static_cast<char>(c);
            continue;
        }
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", c);
        encoded += escape;
    }
    return encoded;
}

// The service's address, only when it lies on the loopback network.
std::optional<sockaddr_in> ServiceAddress() {
    const std::string domain = Utf16ToUtf8(BaseDomain());
    const std::size_t colon = domain.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    const std::string host = domain.substr(0, colon);
    // inet_pton takes dotted IPv4 text only and looks up no names, so "localhost" is mapped by
    // hand and other host names are refused.
    if (inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &address.sin_addr) != 1)
        return std::nullopt;
    if ((ntohl(address.sin_addr.s_addr) >> 24) != 127)
        return std::nullopt;
    const int port = std::atoi(domain.c_str() + colon + 1);
    if (port <= 0 || port > 65535)
        return std::nullopt;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// The "Content-Length" of the header lines, when one is given.
std::optional<std::size_t> ContentLength(const std::string& header) {
    std::string lower;
    for (const unsigned char c : header)
        lower += static_cast<char>(std::tolower(c));
    // The leading line break ties the match to the start of a header line, so "X-Content-Length:"
    // does not count.
    const std::string name = "\r\ncontent-length:";
    const std::size_t found = lower.find(name);
    if (found == std::string::npos)
        return std::nullopt;
    std::size_t at = found + name.size();
    while (at < lower.size() && lower[at] == ' ')
        ++at;
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(lower.data() + at, lower.data() + lower.size(), length);
    if (error != std::errc() || end == lower.data() + at)
        return std::nullopt;
    return length;
}

// Status 0 when the service cannot be reached or its answer is cut short.
Answer Exchange(const std::string& request) {
    const std::optional<sockaddr_in> address = ServiceAddress();
    if (!address)
        return {};
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return {};
    // Five seconds for each single send or receive, not for the exchange as a whole.
    timeval timeout{5, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    Answer answer;
    std::string received;
    // A partial send counts as a failure. MSG_NOSIGNAL turns a closed connection into an error
    // return instead of a SIGPIPE, which by default ends the host process.
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0 &&
        ::send(socket, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t count = 0;
        // The service closing its side gives 0 and marks the end; a timeout or an error gives -1
        // and ends the loop too.
        while (received.size() < maximumAnswer &&
               (count = ::recv(socket, buffer, sizeof buffer, 0)) > 0)
            received.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(socket);
    // An answer at the limit was cut by us.
    const std::size_t headerEnd = received.find("\r\n\r\n");
    if (received.size() >= maximumAnswer || headerEnd == std::string::npos ||
        received.compare(0, 5, "HTTP/") != 0)
        return {};
    const std::size_t blank = received.find(' ');
    // "HTTP/1.0 200 OK" gives 200. With no space at all, npos + 1 wraps to 0 and atoi reads
    // "HTTP/" as 0, the same as no answer.
    answer.status = std::atoi(received.c_str() + blank + 1);
    answer.body = received.substr(headerEnd + 4);
    // A body shorter than its announced length was cut on the way.
    const std::optional<std::size_t> length = ContentLength(received.substr(0, headerEnd));
    if (length && answer.body.size() < *length)
        return {};
    if (length)
        answer.body.resize(*length);
    return answer;
}

// "a=1&b=x=y" gives a: "1" and b: "x=y". Fields without an equals sign are skipped, a repeated
// name keeps its last value, and values are not percent-decoded.
std::map<std::string, std::string> FormFields(const std::string& body) {
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string field = body.substr(start, end - start);
        const std::size_t equals = field.find('=');
        if (equals != std::string::npos)
            fields[field.substr(0, equals)] = field.substr(equals + 1);
        start = end + 1;
    }
    return fields;
}

// The worker fills the plain result fields and sets the atomic flag last; the getters test that
// flag first, so they read no half-written result. Release deletes the object, so it must come
// from new.
class StandInLoginCheck : public KessaroNative::Facade::CheckLogin {
public:
    StandInLoginCheck() { ++liveChecks; }
    // The worker uses this object, and destroying a joinable std::thread terminates the process; a
    // Release during an exchange therefore blocks until that exchange ends.
    ~StandInLoginCheck() override {
        if (worker.joinable())
            worker.join();
        --liveChecks;
    }

    void Spare() override { Record("CheckLogin::Spare"); }
    bool IsFinished() override { return finished.load(); }
    bool GetServerError() override { return finished && serverError; }
    bool GetNetworkError() override { return finished && networkError; }
    KessaroNative::Facade::UserAuthError GetUserAuthError() override {
        return finished ? userAuthError : KessaroNative::Facade::UserAuthErrorNoError;
    }
    bool IsLoggedIn() override { return finished && loggedIn; }
    void Release() override {
        Record("CheckLogin::Release");
        delete this;
    }

    // Asynchronous, as the partner's is: the caller polls IsFinished.
    void Check(const char16_t* login, const char16_t* password) override {
        Record("CheckLogin::Check", {ArgumentText(login)});
        // An earlier check must end first: it could otherwise set the flag again after the reset
        // below, and assigning to a joinable std::thread terminates the process.
        if (worker.joinable())
            worker.join();
        finished = false;
        // No worker is started, so IsFinished stays false while Release still returns without
        // waiting.
        if (CurrentScript().loginChecksNeverFinish)
            return;
        const std::string body = "login=" + PercentEncoded(Utf16ToUtf8(login ? login : u"")) +
                                 "&password=" + PercentEncoded(Utf16ToUtf8(password ? password : u""));
        // The body is captured by value because Check returns before the worker is done with it.
        worker = std::thread([this, body] { Run(body); });
    }

private:
    void Run(const std::string& body) {
        const Answer answer =
            Exchange("POST /login HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                     "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        loggedIn = false;
        serverError = false;
        networkError = false;
        userAuthError = KessaroNative::Facade::UserAuthErrorNoError;
        if (answer.status == 0) {
            networkError = true;
        } else if (answer.status != 200) {
            serverError = true;
        } else {
            std::map<std::string, std::string> fields = FormFields(answer.body);
            loggedIn = fields["loggedIn"] == "1";
            serverError = fields["serverError"] == "1";
            networkError = fields["networkError"] == "1";
            // A missing field reads as an empty string, which atoi turns into 0,
            // UserAuthErrorNoError; "5" becomes UserAuthErrorAccountFull.
            userAuthError = static_cast<KessaroNative::Facade::UserAuthError>(
                std::atoi(fields["userAuthError"].c_str()));
        }
        finished = true;
    }

    std::thread worker;
    std::atomic<bool> finished{false};
    bool serverError = false;
    bool networkError = false;
    bool loggedIn = false;
    KessaroNative::Facade::UserAuthError userAuthError = KessaroNative::Facade::UserAuthErrorNoError;
};

} // namespace

// Runs the exchange on the calling thread, so it blocks until the service answers or a timeout
// strikes. The kind goes into the request unescaped.
std::u16string PageAddress(const char* kind) {
    const std::string target = std::string("/page?kind=") + kind +
                               "&login=" + PercentEncoded(Utf16ToUtf8(Login())) +
                               "&language=" + PercentEncoded(Utf16ToUtf8(Language()));
    const Answer answer = Exchange("GET " + target + " HTTP/1.0\r\n\r\n");
    if (answer.status != 200)
        return {};
    return Utf8ToUtf16(answer.body);
}

KessaroNative::Facade::CheckLogin* NewLoginCheck() {
    return new StandInLoginCheck;
}

int LiveLoginChecks() {
    return liveChecks.load();
}

} // namespace platform::partner
