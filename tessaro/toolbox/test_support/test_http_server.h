#pragma once

// A small HTTP/1.1 server on 127.0.0.1 (a port the system picks) for tests of
// clients: plain or TLS, one request per connection, answers made by the
// test's handler. It records every request it read.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct TestHttpRequest {
    std::string method;
    std::string target; // as sent: path and query, escapes untouched
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name (ASCII case ignored), or empty.
    std::string Header(const std::string& name) const;
};

struct TestHttpResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Without a Content-Length the body ends where the connection closes.
    bool sendContentLength = true;
    // Accepts the request and then sends nothing until the server stops.
    bool neverAnswer = false;
};

class TestHttpServer {
public:
    using Handler = std::function<TestHttpResponse(const TestHttpRequest&)>;

    struct Tls {
        std::filesystem::path certificate; // PEM
        std::filesystem::path privateKey;  // PEM
    };

    // Listening when constructed; throws std::runtime_error when it cannot.
    explicit TestHttpServer(Handler handler, std::optional<Tls> tls = std::nullopt);
    // Ends every connection, held ones included, and waits for them.
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path ("https" with TLS).
    std::string Url(const std::string& path) const;
    std::vector<TestHttpRequest> Requests() const;

private:
    struct Connection;
    void AcceptLoop();
    void Serve(int socket);
    bool Exchange(Connection& connection);

    Handler handler_;
    void* tlsContext_ = nullptr; // SSL_CTX*, kept out of this header
    int listener_ = -1;
    int wakePipe_[2] = {-1, -1};
    int port_ = 0;
    bool stopping_ = false;
    mutable std::mutex lock_;
    std::condition_variable stopped_;
    std::vector<int> openSockets_;
    std::vector<std::thread> workers_;
    std::vector<TestHttpRequest> requests_;
    std::thread acceptor_;
};
