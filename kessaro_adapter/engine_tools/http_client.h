#pragma once

#include "kessaro_adapter/engine/observer.h"
#include "kessaro_adapter/engine_tools/http_events.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

namespace tvn::update {

// The engine's small HTTP client: one HTTP/1.0 GET over TCP ("http") or TLS ("https"),
// redirects and "Refresh" headers followed, the body streamed into the caller's stream, every
// step reported to the observers. connect and download block the calling thread; stop may
// come from any thread and ends a running download after its current read.
//
// Beyond the plain protocol the client protects its caller: every resolution, connection,
// handshake, read and write is bounded by a time-out; a redirect from https to http is
// refused; a redirect chain is bounded; the server certificate is verified (chain and host
// name) unless verification is switched off, and the host name is sent in the handshake. A
// port in the URL ("host:8080") is the port connected to. The response headers, the body and
// the whole request (connect and download together) are bounded by settings; beyond them the
// request fails; so does a TLS stream cut without the TLS goodbye before the announced
// Content-Length, and a caller's stream that cannot take the body. Every download ends in
// exactly one of the end, stopped or error notifications. Reads take up to 64 KiB; progress is reported when the percentage grows or
// a quarter of a second has passed, and for the last bytes.
//
// The networking library stays behind HttpConnection, in a source file of its own.
class HttpConnection;

class HttpClient : public events::Observable<HttpEvent> {
public:
    class StoppedException : public std::exception {
    public:
        const char* what() const noexcept override;
    };

    // One resolved address; connectEndpoint tries them in order.
    struct Endpoint {
        std::string address;
        std::uint16_t port = 0;
    };
    using EndpointIterator = std::vector<Endpoint>::iterator;

    static constexpr std::chrono::milliseconds defaultConnectTimeout{30000};
    static constexpr std::chrono::milliseconds defaultReadTimeout{60000};
    // A trickling server ends here even when every read comes in time.
    static constexpr std::chrono::milliseconds defaultRequestDeadline{3600000};
    // Real answers carry a few hundred bytes of headers.
    static constexpr std::size_t defaultMaximumHeaderBytes = 64 * 1024;
    // Far above any update package, below what the 32-bit progress counters hold.
    static constexpr std::uint64_t defaultMaximumBodyBytes = std::uint64_t{1} << 30;
    // Only a repeated URL ends a chain otherwise.
    static constexpr int maximumRedirects = 20;

    // Throws std::invalid_argument "Malformed URL: " + url when url is not an absolute
    // http or https address.
    explicit HttpClient(const std::string& url);
    HttpClient(int secure, const std::string& host, const std::string& path);
    ~HttpClient() override;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    virtual int isSecure() const;
    virtual std::string getHost() const;
    virtual std::string getPath() const;
    // False, and nothing changed, when url does not match (http|https)://host[/path].
    virtual bool setUrl(const std::string& url);
    virtual void setSecure(int secure);
    // Both escape "%" and blanks again; setPath adds the leading "/".
    virtual void setHost(const std::string& host);
    virtual void setPath(const std::string& path);
    virtual std::string getResponseHeaders() const;

    // Opens the connection, sends the request and reads the status and headers, following
    // redirects; throws on any failure after notifying HttpConnectionErrorEvent.
    virtual void connect();
    // Streams the body into out; throws StoppedException when stopped and the failure
    // otherwise. The connection is gone afterwards either way.
    virtual void download(std::ostream& out);
    virtual void stop();

    void setVerifyPeer(bool verify);
    // The certificate bundle to verify servers against; empty (the default) means the
    // "cacert.pem" beside the program, or the system's bundle when that file is missing.
    void setCaCertificateFile(const std::string& path);
    void setTimeouts(std::chrono::milliseconds connectTimeout,
                     std::chrono::milliseconds readTimeout);
    // From the start of connect to the end of download, redirects included.
    void setRequestDeadline(std::chrono::milliseconds deadline);
    // The status line and header lines of one response, and the body.
    void setSizeLimits(std::size_t maximumHeaderBytes, std::uint64_t maximumBodyBytes);

protected:
    virtual void reportProgress(int bytes);
    virtual void closeConnection();
    virtual void openConnection();
    // The host's addresses for the scheme's service (only the address families this machine
    // has); throws when the name does not resolve.
    virtual std::vector<Endpoint> resolveEndpoints();
    // Connects to *endpoint and advances it; the failure is returned, not thrown.
    virtual void connectEndpoint(EndpointIterator& endpoint, std::error_code& error);
    virtual void sendRequest(const std::string& request);
    // Reads until the received bytes hold delimiter; returns the bytes up to and with it.
    virtual std::size_t readUntil(const std::string& delimiter);
    // Replaces the received bytes by at least one newly read byte; 0 with error set at the
    // end of the stream or on failure.
    virtual std::size_t readSome(std::error_code& error);
    virtual void writeRequest(std::ostream& out);
    virtual bool parseContentLength(const std::string& line);
    virtual bool parseRefresh(const std::string& line);
    virtual bool parseLocation(const std::string& line);
    virtual bool isStopped();

private:
    using VisitedKey = std::tuple<int, std::string, std::string>;

    void connectOnce();
    void checkRedirect(bool previousWasSecure, int hops);
    void handshake();
    bool takeLine(std::string& line);
    void readHeaders(bool& success);
    void downloadBody(std::ostream& out);
    void writeBody(std::ostream& out, const std::string& bytes, std::size_t count);
    bool shouldReport(std::chrono::steady_clock::time_point now) const;
    void finishDownload(std::ostream& out, const std::error_code& error);
    std::string caCertificateFile() const;
    std::chrono::milliseconds limited(std::chrono::milliseconds timeout) const;
    void checkDeadline(const std::error_code& error) const;
    [[noreturn]] void throwNetworkError(const std::error_code& error) const;

    int secure = 0;
    std::string host;
    std::string path;
    std::unique_ptr<HttpConnection> connection;
    std::set<VisitedKey> visited;
    std::string responseHeaders;
    std::mutex stopMutex;
    bool stopped = false;
    int contentLength = 0;
    std::uint32_t downloaded = 0;
    std::chrono::steady_clock::time_point startTime;
    std::chrono::steady_clock::time_point lastRateTime;
    std::uint32_t bytesSinceRate = 0;
    int rate = 0;
    std::chrono::steady_clock::time_point lastReportTime;
    int lastReportedPercent = -1;
    std::uint32_t reportedDownloaded = 0;
    bool verifyPeer = true;
    std::string caFile;
    std::chrono::milliseconds connectTimeout = defaultConnectTimeout;
    std::chrono::milliseconds readTimeout = defaultReadTimeout;
    std::chrono::milliseconds requestDeadline = defaultRequestDeadline;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::size_t maximumHeaderBytes = defaultMaximumHeaderBytes;
    std::uint64_t maximumBodyBytes = defaultMaximumBodyBytes;
};

} // namespace tvn::update
