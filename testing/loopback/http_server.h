#pragma once

// Fake network peers for tests of clients, shared by every folder's tests so
// that each protocol's fake starts from one base: servers on 127.0.0.1 (a port
// the system picks, so parallel tests never collide), plain or TLS, scripted by
// the test and stopped by their destructor. Certificates for them come from
// test_certificates.h.
//
// HttpServer speaks HTTP/1.x, one thread per connection, and by default one
// request per connection.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tvn::loopback {

// One request as the server read it.
struct Request {
    std::string method;
    std::string target; // as sent: path and query, escapes untouched
    std::vector<std::pair<std::string, std::string>> headers;
    // The Content-Length bytes after the head (chunked bodies are not read).
    std::string body;
    // The head exactly as received, up to and including the blank line.
    std::string text;
    // Which accepted connection carried it, counted from 1.
    int connection = 0;

    // The first header of that name (ASCII case ignored), or empty.
    std::string Header(std::string_view name) const;
};

// What the server does on a connection once the request has arrived: the steps
// run in order, then the connection closes cleanly unless a step ended it.
class Reply {
public:
    struct Step {
        enum class Kind { Send, WaitForGate, Hang, Reset, Cut };
        Kind kind;
        std::string text; // the bytes to send, or the gate's name
    };

    Reply& Send(std::string bytes);
    // Waits until the test opens the gate of that name (gates stay open).
    Reply& WaitForGate(std::string gate);
    // Sends nothing more and holds the connection until the server stops.
    Reply& Hang();
    // Ends the connection with a reset instead of a clean close.
    Reply& Reset();
    // Ends the connection with a plain close: over TLS without the TLS goodbye.
    Reply& Cut();

    const std::vector<Step>& Steps() const { return steps_; }

private:
    std::vector<Step> steps_;
};

// "HTTP/1.0 <statusLine>", the headers ("Name: value"), a Content-Length when
// withLength, and the blank line. HTTP/1.0 since the server closes every
// connection after its answer: without a length the body ends there.
std::string ResponseHead(const std::string& statusLine, const std::vector<std::string>& headers,
                         std::size_t contentLength, bool withLength = true);

// A whole answer: the head with the body's length, then the body.
Reply Answer(const std::string& statusLine, const std::string& body,
             const std::vector<std::string>& headers = {});

class HttpServer {
public:
    using Handler = std::function<Reply(const Request&)>;

    // Listening when constructed; throws std::runtime_error when it cannot.
    // With a TLS identity (a PEM file: the certificate, then its key) the
    // server speaks TLS. Without a handler it answers "404 Not Found" to every
    // target not given to On().
    explicit HttpServer(const std::filesystem::path& tlsIdentity = {});
    explicit HttpServer(Handler handler, const std::filesystem::path& tlsIdentity = {});
    // Ends every connection, held ones included, and waits for them.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const;
    // From now on requests for exactly this target get this reply; the
    // handler answers only the others.
    void On(const std::string& target, Reply reply);
    void OpenGate(const std::string& gate);
    // From now on a connection whose reply ended cleanly is read for the next
    // request, as an HTTP/1.1 server keeps it alive (the replies must then carry
    // their length and an HTTP/1.1 head), and a client that waits for
    // "100 Continue" gets it. Call before the first connection.
    void KeepConnectionsOpen();
    // From now on requests are answered but not kept for Requests(), for a
    // handler that keeps its own account: copying every body costs time and
    // memory a benchmark would count.
    void KeepNoRequests();
    // From now on the body of a request whose head the streamer gives a consumer
    // to goes to that consumer block by block as it arrives, and is neither kept
    // nor handed to the handler (request.body stays empty): uploads of gigabytes.
    // A consumer that blocks stops the server reading that request.
    using BodyConsumer = std::function<void(std::string_view block)>;
    using BodyStreamer = std::function<BodyConsumer(const Request& head)>;
    void StreamBodies(BodyStreamer streamer);
    // Connections accepted so far.
    int ConnectionCount() const;
    // Every request read so far, in arrival order.
    std::vector<Request> Requests() const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace tvn::loopback
