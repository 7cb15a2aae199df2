#pragma once

// HTTP POST (and the connectivity check's GET) over libcurl, with the peer
// verified. One PersistentConnection keeps one libcurl handle, and with it the
// open connection, across all requests of one dispatcher.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tvn::crawler {

// A failed transfer: kind 2 ("Undefined") or 3 ("TrustFailure", a known
// connection or certificate failure), and "Http error (<libcurl result>) ...".
class WebException : public std::runtime_error {
public:
    WebException(int32_t kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}
    int32_t Kind() const { return kind_; }

private:
    int32_t kind_;
};

class PersistentConnection {
public:
    PersistentConnection() = default;
    ~PersistentConnection();
    PersistentConnection(const PersistentConnection&) = delete;
    PersistentConnection& operator=(const PersistentConnection&) = delete;

    // The libcurl handle, made on first use; null when libcurl cannot make one.
    void* Handle();

private:
    void* handle_ = nullptr;
};

struct TransportSettings {
    // A CA file to trust instead of the system's; "default" names none.
    std::string caFile = "default";
    // Connecting may take this long; once connected, a transfer ends when no
    // byte has moved for this long, however long a steady transfer takes.
    int32_t timeoutMs = 480000;
    // Tests only: "host:port:address:port" entries that send a default-port URL
    // to a loopback server. Empty in production.
    std::vector<std::string> connectTo;
};

class HttpTransport {
public:
    HttpTransport(std::shared_ptr<PersistentConnection> connection, TransportSettings settings);

    // The answer as wide text, whatever the HTTP status; empty when the body is
    // empty (nothing is sent) or the answer is not UTF-8. An empty content type
    // sends "application/x-www-form-urlencoded". Throws WebException.
    std::u16string Post(const std::string& url, const std::string& contentType,
                        const std::string& body);
    // The answer's bytes; throws WebException.
    std::string Get(const std::string& url);

    // From another thread: ends the running transfer, if any, and returns once it
    // has ended. A transfer that starts afterwards is not affected.
    void Abort();

private:
    std::string Perform(const std::string& url, const std::string* body,
                        const std::string& contentType);
    void BeginTransfer();
    void EndTransfer();

    std::shared_ptr<PersistentConnection> connection_;
    TransportSettings settings_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool running_ = false;
    std::atomic<bool> cancel_{false};
};

// The connectivity check: a GET on a handle of its own; false when it fails.
bool DownloadToBuffer(const std::string& url, std::string& bytes, int32_t limitMs,
                      const TransportSettings& settings);

} // namespace tvn::crawler
