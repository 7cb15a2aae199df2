#pragma once

// HTTP POST (and the connectivity check's GET) over libcurl, with the peer
// verified. One PersistentConnection keeps one libcurl handle, and with it the
// open connection, across all requests of one dispatcher.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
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

// A service answer is a few lines; anything longer than this ends the request.
inline constexpr std::size_t LargestServiceAnswer = 1024 * 1024;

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

// A request body too large to hold in memory, read as the transfer goes.
class BodyReader {
public:
    virtual ~BodyReader() = default;
    // The body's byte count, 64-bit.
    virtual int64_t Size() const = 0;
    // Up to `capacity` bytes of the body into `buffer`: the count given, 0 at the
    // end, -1 to abandon the transfer before the body is complete (the peer then
    // never holds a whole body).
    virtual int64_t Read(char* buffer, int64_t capacity) = 0;
};

class HttpTransport {
public:
    HttpTransport(std::shared_ptr<PersistentConnection> connection, TransportSettings settings);

    // The answer as wide text, whatever the HTTP status; empty when the body is
    // empty (nothing is sent) or the answer is not UTF-8. An empty content type
    // sends "application/x-www-form-urlencoded". Throws WebException.
    std::u16string Post(const std::string& url, const std::string& contentType,
                        const std::string& body);
    // As Post, the body read from `reader` while it is sent; a reader that gives
    // up ends the transfer with kind 2.
    std::u16string PostStream(const std::string& url, const std::string& contentType,
                              BodyReader& reader);
    // The answer's bytes; throws WebException.
    std::string Get(const std::string& url);

    // Once the flag is set, every transfer of this transport ends at its next
    // progress call, also one that starts afterwards. The flag outlives the
    // transport.
    void StopWhen(const std::atomic<bool>* flag) { stopFlag_ = flag; }

    // Ends the running transfer, if any, and returns once it has ended; called
    // from the transfer's own thread (a listener told of its progress), it
    // returns at once and the transfer ends at its next progress call. A
    // transfer that starts afterwards is not affected.
    void Abort();

private:
    std::string Perform(const std::string& url, const std::string* body, BodyReader* reader,
                        const std::string& contentType);
    static int OnProgress(void* transport, int64_t, int64_t, int64_t, int64_t);
    void BeginTransfer();
    void EndTransfer();

    std::shared_ptr<PersistentConnection> connection_;
    TransportSettings settings_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool running_ = false;
    std::thread::id runner_;
    std::atomic<bool> cancel_{false};
    const std::atomic<bool>* stopFlag_ = nullptr;
};

// The connectivity check: a GET on a handle of its own; false when it fails or
// when `stop` is set before it ends.
bool DownloadToBuffer(const std::string& url, std::string& bytes, int32_t limitMs,
                      const TransportSettings& settings, const std::atomic<bool>* stop = nullptr);

} // namespace tvn::crawler
