/*
 * Fetches one URL over HTTP or HTTPS into the caller's stream and tells observers how it goes.
 * connect looks up the name, connects, sends the request and reads the headers, once more for each
 * redirect, and leaves the connection open where the body starts. download then reads that body
 * and closes the connection, so each download needs a connect before it. The fields secure, host
 * and path hold the current target: a redirect overwrites them and the next round reads them. The
 * deadline that connect sets also bounds the reads of download. Only the stop flag is guarded by a
 * lock.
 */
#include "kessaro_adapter/engine_tools/http_client.h"

#include "kessaro_adapter/engine_tools/http_connection.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace tvn::update {

namespace {

// Large reads keep the calls per megabyte few; the caller's stream gets each block at once.
constexpr std::size_t chunkSize = 64 * 1024;
// Progress goes out when the percentage grows, and at least this often without a length.
constexpr std::chrono::milliseconds progressInterval{250};
// The patterns are Perl patterns matched against the whole text, ignoring case.
constexpr auto caseless = boost::regex::perl | boost::regex::icase;

// The client's own protocol failures travel as system errors with the generic
// connection-refused condition, as the callers expect of every connection failure.
[[noreturn]] void failConnection(const std::string& message) {
    throw std::system_error(std::make_error_code(std::errc::connection_refused), message);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so replacing "%" by "%25" does not find its own
    // percent sign again.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string escape(const std::string& text) {
    // Percent signs go first: "a b%" becomes "a b%25", then "a%20b%25". The other way round, the
    // "%" of a fresh "%20" would be escaped once more.
    return replaceAll(replaceAll(text, "%", "%25"), " ", "%20");
}

std::string describe(int secure, const std::string& host, const std::string& path) {
    return std::string(secure ? "https" : "http") + "://" + host + "/" + path;
}

const boost::regex& urlPattern() {
    static const boost::regex pattern("(http[s]?)://([^/]+)/?(.*)", caseless);
    return pattern;
}

// The host text of the URL split into the name to resolve and the service: the port when
// the text ends in ":digits" ("[::1]:8080" included), else the scheme's.
struct HostAndService {
    std::string name;
    std::string service;
};

HostAndService splitHost(const std::string& host, int secure) {
    HostAndService result{host, secure ? "https" : "http"};
    const std::size_t colon = host.rfind(':');
    const bool bracketed = !host.empty() && host.front() == '[';
    // Digits after the last colon are a port only if that colon follows a closing bracket or is
    // the only one. "host:8080" splits into "host" and "8080", while a bare "::1" stays whole,
    // since its last colon is not its first.
    if (colon != std::string::npos && colon + 1 < host.size() &&
        host.find_first_not_of("0123456789", colon + 1) == std::string::npos &&
        (bracketed ? colon > 0 && host[colon - 1] == ']' : host.find(':') == colon)) {
        result.name = host.substr(0, colon);
        result.service = host.substr(colon + 1);
    }
    // The brackets only mark off the address in a URL; "[::1]" is looked up as "::1".
    if (result.name.size() >= 2 && result.name.front() == '[' && result.name.back() == ']')
        result.name = result.name.substr(1, result.name.size() - 2);
    return result;
}

} // namespace

const char* HttpClient::StoppedException::what() const noexcept {
    return "Download stopped";
}

HttpClient::HttpClient(const std::string& url) {
    if (!setUrl(url))
        throw std::invalid_argument("Malformed URL: " + url);
}

HttpClient::HttpClient(int secure, const std::string& host, const std::string& path)
    : secure(secure), host(host) {
    setPath(path);
}

HttpClient::~HttpClient() = default;

int HttpClient::isSecure() const {
    return secure;
}

std::string HttpClient::getHost() const {
    return host;
}

std::string HttpClient::getPath() const {
    return path;
}

bool HttpClient::setUrl(const std::string& url) {
    boost::smatch match;
    // The whole text must match; if it does not, the target stays as it was.
    if (!boost::regex_match(url, match, urlPattern()))
        return false;
    const std::string scheme = match[1].str();
    // The pattern ignores case, so the length decides instead of the text: four letters are http
    // in whatever case, five are https.
    setSecure(scheme.size() == 4 ? 0 : 1);
    setHost(match[2].str());
    setPath(match[3].str());
    return true;
}

void HttpClient::setSecure(int secureFlag) {
    secure = secureFlag;
}

void HttpClient::setHost(const std::string& hostName) {
    host = escape(hostName);
}

void HttpClient::setPath(const std::string& pathText) {
    path = escape(pathText);
    // The path goes into the request line as it stands, so it has to start with a slash; an empty
    // one becomes "/".
    if (path.empty() || path[0] != '/')
        path.insert(path.begin(), '/');
}

std::string HttpClient::getResponseHeaders() const {
    // Holds the last response only, its status line first, each line ending in "\r\n".
    return responseHeaders;
}

void HttpClient::setVerifyPeer(bool verify) {
    // Read when a connection is opened, as the certificate file is: a change does not touch a
    // connection already open.
    verifyPeer = verify;
}

void HttpClient::setCaCertificateFile(const std::string& file) {
    caFile = file;
}

void HttpClient::setTimeouts(std::chrono::milliseconds connectLimit,
                             std::chrono::milliseconds readLimit) {
    // The connect limit holds separately for the name lookup, for each address tried and for the
    // TLS handshake; the read limit holds for sending the request and for each single read.
    connectTimeout = connectLimit;
    readTimeout = readLimit;
}

void HttpClient::setRequestDeadline(std::chrono::milliseconds limit) {
    requestDeadline = limit;
}

void HttpClient::setSizeLimits(std::size_t headerBytes, std::uint64_t bodyBytes) {
    maximumHeaderBytes = headerBytes;
    // The progress counters are 32 bits wide.
    maximumBodyBytes = std::min<std::uint64_t>(bodyBytes, UINT32_MAX);
}

// How long one blocking step may take: its own time-out or what is left until the deadline,
// whichever is shorter. With a time-out of 10 s and 3.2 ms left it gives 4 ms; past the deadline
// it gives 0, not a negative wait.
std::chrono::milliseconds HttpClient::limited(std::chrono::milliseconds timeout) const {
    // Rounded up, so that a wait the deadline cut short ends at or after it.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max(std::chrono::milliseconds(0), std::min(timeout, left));
}

// A time-out that the request's deadline caused says so.
void HttpClient::checkDeadline(const std::error_code& error) const {
    // Returns normally when the deadline is not to blame, so each caller still has to throw the
    // original error.
    if (HttpConnection::isTimeOut(error) && std::chrono::steady_clock::now() >= deadline)
        failConnection("Server error (request deadline passed): " + describe(secure, host, path));
}

void HttpClient::throwNetworkError(const std::error_code& error) const {
    checkDeadline(error);
    throw std::system_error(error);
}

void HttpClient::stop() {
    std::lock_guard guard(stopMutex);
    // Interrupts nothing by itself: downloadBody looks at the flag after each read that brought
    // bytes, so a read that is waiting ends first.
    stopped = true;
}

bool HttpClient::isStopped() {
    std::lock_guard guard(stopMutex);
    return stopped;
}

// The deadline is set once here, not per hop: all redirects, and the download that follows, share
// the same time. A failure reaches the observers as an event and the caller as the exception, and
// leaves no connection open.
void HttpClient::connect() {
    try {
        visited.clear();
        // Beyond a century the deadline is no bound at all (and the sum would overflow).
        deadline = requestDeadline >= std::chrono::hours(24 * 365 * 100)
                       ? std::chrono::steady_clock::time_point::max()
                       : std::chrono::steady_clock::now() + requestDeadline;
        connectOnce();
    } catch (const std::exception& failure) {
        notifyObservers(
            std::make_shared<HttpConnectionErrorEvent>(u"1", tools::fromUtf8(failure.what())));
        closeConnection();
        throw;
    }
}

// Called before each request, the first included, where it passes: nothing has changed the scheme
// yet and hops is 0. With a limit of 5, the first request and five redirects go through and the
// sixth redirect fails.
void HttpClient::checkRedirect(bool previousWasSecure, int hops) {
    // A redirect must not move the request (and what the caller trusts it with) off TLS.
    if (previousWasSecure && !secure)
        failConnection("Server error (redirection from https to http refused): " +
                       describe(secure, host, path));
    if (hops > maximumRedirects)
        failConnection("Server error (too many redirections): " + describe(secure, host, path));
}

void HttpClient::connectOnce() {
    bool previousWasSecure = secure != 0;
    // One round per request. A round that ends in a redirect has had its target replaced by
    // readHeaders, and the next round goes there.
    for (int hops = 0;; ++hops) {
        checkRedirect(previousWasSecure, hops);
        VisitedKey key{secure, host, path};
        // Scheme, host and path together make the key, so the same path on another host, or the
        // same address over https, is no loop.
        if (visited.count(key))
            failConnection("Server error (infinite redirection loop detected): " +
                           describe(secure, host, path));
        visited.insert(key);
        // Noted before readHeaders can overwrite secure, so that the next round can compare the
        // two schemes.
        previousWasSecure = secure != 0;

        // Each hop gets a new connection, since every request asks the server to close the old
        // one.
        openConnection();
        responseHeaders.clear();
        std::vector<Endpoint> endpoints = resolveEndpoints();
        // The starting value keeps the loop running and is what gets thrown when the lookup gives
        // no address at all. Otherwise the error of the last address tried is thrown.
        std::error_code error = HttpConnection::hostNotFound();
        for (EndpointIterator endpoint = endpoints.begin(); error && endpoint != endpoints.end();)
            connectEndpoint(endpoint, error);
        if (error)
            throwNetworkError(error);
        if (secure)
            handshake();

        std::ostringstream request;
        writeRequest(request);
        sendRequest(request.str());

        bool success = false;
        readHeaders(success);
        if (success) {
            notifyObservers(std::make_shared<HttpConnectedEvent>());
            return;
        }
    }
}

// Like handshake, sendRequest and readUntil, it lets checkDeadline replace a time-out that the
// deadline caused and passes other errors on unchanged.
std::vector<HttpClient::Endpoint> HttpClient::resolveEndpoints() {
    const HostAndService target = splitHost(host, secure);
    try {
        return connection->resolve(target.name, target.service, limited(connectTimeout));
    } catch (const std::system_error& failure) {
        checkDeadline(failure.code());
        throw;
    }
}

void HttpClient::connectEndpoint(EndpointIterator& endpoint, std::error_code& error) {
    const Endpoint target = *endpoint;
    // Moves on before trying, so that a failed address is not tried again by the caller's loop.
    ++endpoint;
    error = connection->connect(target, limited(connectTimeout));
}

void HttpClient::handshake() {
    try {
        // Gets the bare name, without port or brackets: for "[::1]:8443" that is "::1".
        connection->handshake(splitHost(host, secure).name, limited(connectTimeout));
    } catch (const std::system_error& failure) {
        checkDeadline(failure.code());
        throw;
    }
}

std::string HttpClient::caCertificateFile() const {
    if (!caFile.empty())
        return caFile;
    return tools::toNativePath(tools::FileSystemTools::getCaCertificatePath());
}

void HttpClient::openConnection() {
    closeConnection();
    if (!secure) {
        connection = std::make_unique<HttpConnection>();
        return;
    }
    // The certificate file is looked up only if the peer is to be verified.
    connection =
        std::make_unique<HttpConnection>(verifyPeer, verifyPeer ? caCertificateFile() : "");
}

void HttpClient::closeConnection() {
    connection.reset();
}

void HttpClient::writeRequest(std::ostream& out) {
    // Version 1.0 together with "Connection: close" lets the body run to the end of the
    // connection, with no chunked coding to undo. finishDownload relies on this.
    out << "GET " << path << " HTTP/1.0\r\n";
    out << "Host: " << host << "\r\n";
    out << "Accept: */*\r\n";
    out << "Connection: close\r\n\r\n";
}

void HttpClient::sendRequest(const std::string& request) {
    try {
        connection->write(request, limited(readTimeout));
    } catch (const std::system_error& failure) {
        checkDeadline(failure.code());
        throw;
    }
}

std::size_t HttpClient::readUntil(const std::string& delimiter) {
    // The status line is in responseHeaders already; the limit holds for the whole block.
    const std::size_t limit =
        maximumHeaderBytes > responseHeaders.size() ? maximumHeaderBytes - responseHeaders.size()
                                                    : 0;
    try {
        return connection->readUntil(delimiter, limit, limited(readTimeout));
    } catch (const HttpConnection::TooLarge& tooLarge) {
        failConnection("Server error (response headers too large, " + std::string(tooLarge.what()) +
                       "): " + describe(secure, host, path));
    } catch (const std::system_error& failure) {
        checkDeadline(failure.code());
        throw;
    }
}

std::size_t HttpClient::readSome(std::error_code& error) {
    // Does not turn the error into an exception: the end of the body also arrives as an error with
    // no bytes, and finishDownload tells the two apart.
    return connection->readSome(chunkSize, error, limited(readTimeout));
}

bool HttpClient::takeLine(std::string& line) {
    std::string& received = connection->received();
    const std::size_t end = received.find('\n');
    if (end == std::string::npos)
        return false;
    // The line keeps its "\r" and loses only its "\n": the status, Refresh and Location patterns
    // expect that "\r", and a line of just "\r" is the blank line that ends the headers.
    line = received.substr(0, end);
    received.erase(0, end + 1);
    return true;
}

// Reads one response up to its blank line and leaves the body bytes that came along in the
// received buffer. success is true only for a 200 that does not send the client elsewhere; with
// false, connectOnce makes another round.
void HttpClient::readHeaders(bool& success) {
    static const boost::regex statusPattern(R"(^HTTP[/]\S+\s+([0-9]+)\s+(.*)\r$)", caseless);
    readUntil("\r\n");
    std::string statusLine;
    takeLine(statusLine);
    responseHeaders += statusLine + "\n";
    boost::smatch match;
    // "HTTP/1.0 200 OK" with its "\r" gives "200" and "OK"; the text after the code may be empty,
    // but the space before it must be there.
    if (!boost::regex_match(statusLine, match, statusPattern))
        failConnection("Invalid server response: " + statusLine);
    const int status = std::stoi(match[1].str());
    const bool redirect =
        status == 300 || status == 301 || status == 302 || status == 303 || status == 307;
    if (status != 200 && !redirect)
        failConnection("Server response error (bad status): " + statusLine);
    success = status == 200;

    // A response without headers has its blank line right after the status line.
    if (connection->received().compare(0, 2, "\r\n") != 0)
        readUntil("\r\n\r\n");
    // Reset for each response, so that the length of a redirect's own body does not carry over. 0
    // stands for no announced length.
    contentLength = 0;
    for (std::string line; takeLine(line) && line != "\r";) {
        responseHeaders += line + "\n";
        parseContentLength(line);
        // A 200 with a usable Refresh header turns into a redirect. From then on Location headers
        // count too, and a later one replaces the target.
        if (success && parseRefresh(line))
            success = false;
        if (!success)
            parseLocation(line);
    }
}

bool HttpClient::parseContentLength(const std::string& line) {
    static const boost::regex pattern(R"(^Content-Length:\s*([0-9]+)[^\n]*)", caseless);
    boost::smatch match;
    if (!boost::regex_match(line, match, pattern))
        return false;
    // stoi refuses a length that does not fit an int, like any other bad number.
    contentLength = std::stoi(match[1].str());
    return true;
}

bool HttpClient::parseRefresh(const std::string& line) {
    static const boost::regex pattern(R"(^Refresh:\s*[0-9]+\s*;\s*url=(.*)\r$)", caseless);
    boost::smatch match;
    if (!boost::regex_match(line, match, pattern))
        return false;
    return setUrl(match[1].str());
}

bool HttpClient::parseLocation(const std::string& line) {
    static const boost::regex pattern(R"(^Location:\s*(.*)\r$)", caseless);
    boost::smatch match;
    if (!boost::regex_match(line, match, pattern))
        return false;
    return setUrl(match[1].str());
}

void HttpClient::download(std::ostream& out) {
    dbg::CallTracer tracer("tvn::update::HttpClient::download");
    // Closes the connection on every way out, exceptions included, but only after the final event:
    // observers hear of the end while it is still open.
    struct CloseAtEnd {
        HttpClient& client;
        ~CloseAtEnd() { client.closeConnection(); }
    } closeAtEnd{*this};
    {
        std::lock_guard guard(stopMutex);
        stopped = false;
    }
    // Made before anything can fail, so that every way out has its one final event even
    // when memory has run out.
    const std::shared_ptr<HttpEvent> outOfMemory =
        std::make_shared<HttpDownloadErrorEvent>(u"1", u"Out of memory");
    const std::shared_ptr<HttpEvent> stoppedEvent = std::make_shared<HttpDownloadStoppedEvent>();
    const std::shared_ptr<HttpEvent> endEvent = std::make_shared<HttpDownloadEndEvent>();
    std::shared_ptr<HttpEvent> finalEvent;
    try {
        notifyObservers(std::make_shared<HttpDownloadBeginEvent>(contentLength));
        downloadBody(out);
        finalEvent = endEvent;
    } catch (const StoppedException&) {
        notifyObservers(stoppedEvent);
        throw;
    } catch (const std::bad_alloc&) {
        notifyObservers(outOfMemory);
        throw;
    } catch (const std::exception& failure) {
        // Building the error event needs memory too; if that fails, the event made beforehand goes
        // out in its place.
        try {
            finalEvent = std::make_shared<HttpDownloadErrorEvent>(u"1",
                                                                  tools::fromUtf8(failure.what()));
            dbg::startLogLine("e.what()") << " = " << failure.what();
        } catch (const std::bad_alloc&) {
            finalEvent = outOfMemory;
        }
        notifyObservers(finalEvent);
        throw;
    } catch (...) {
        notifyObservers(outOfMemory);
        throw;
    }
    // Outside the handlers above: an observer that fails on the end event must not bring a
    // second final event.
    notifyObservers(finalEvent);
}

void HttpClient::downloadBody(std::ostream& out) {
    // The case after a failed connect, or for a second download without a new connect.
    if (!connection)
        failConnection("Not connected");
    // Refuses an announced length over the limit before a byte is written; writeBody checks again
    // as bytes arrive, for a server that announced none or sends more.
    if (contentLength > 0 && static_cast<std::uint64_t>(contentLength) > maximumBodyBytes)
        failConnection("Server error (response body too large, " + std::to_string(contentLength) +
                       " bytes announced): " + describe(secure, host, path));
    startTime = lastRateTime = std::chrono::steady_clock::now();
    lastReportTime = startTime;
    // Below every real percentage, which makes shouldReport true after the first read.
    lastReportedPercent = -1;
    bytesSinceRate = 0;
    rate = 0;
    downloaded = 0;

    // Body bytes that came with the headers count, but report no progress.
    std::string& received = connection->received();
    if (!received.empty()) {
        writeBody(out, received, received.size());
        received.clear();
    }
    // If 500 bytes came with the headers and the first read brings 1000, the first report counts
    // 1000 towards the rate but 1500 as downloaded.
    reportedDownloaded = downloaded;

    std::error_code error;
    for (std::size_t bytes; (bytes = readSome(error)) != 0;) {
        if (isStopped())
            throw StoppedException();
        writeBody(out, connection->received(), bytes);
        if (shouldReport(std::chrono::steady_clock::now()))
            reportProgress(static_cast<int>(downloaded - reportedDownloaded));
    }
    finishDownload(out, error);
}

void HttpClient::writeBody(std::ostream& out, const std::string& bytes, std::size_t count) {
    // Added up in 64 bits and checked before the count changes or anything is written, so the
    // stream gets no byte of a block that crosses the limit.
    if (downloaded + static_cast<std::uint64_t>(count) > maximumBodyBytes)
        failConnection("Server error (response body too large, more than " +
                       std::to_string(maximumBodyBytes) + " bytes): " +
                       describe(secure, host, path));
    downloaded += static_cast<std::uint32_t>(count);
    // A stream that cannot take the body (a full disk) must not end in success.
    if (!out.write(bytes.data(), static_cast<std::streamsize>(count)))
        failConnection("Can't write the downloaded data");
}

// The first read reports at once; then a grown percentage or a quiet interval.
bool HttpClient::shouldReport(std::chrono::steady_clock::time_point now) const {
    if (lastReportedPercent < 0)
        return true;
    if (now - lastReportTime >= progressInterval)
        return true;
    if (contentLength <= 0)
        return false;
    // Cut to whole percents: of 1000 bytes, 19 are 1 percent and 20 are 2, so a small read that
    // stays within the same percent waits for the interval.
    const auto percent = static_cast<int>(static_cast<double>(downloaded) / contentLength * 100.0);
    return percent > lastReportedPercent;
}

void HttpClient::finishDownload(std::ostream& out, const std::error_code& error) {
    // Without an announced length there is nothing to measure a cut against, so this is true. With
    // 1000 announced, a cut after 700 bytes is an error and a cut after 1000 is an end.
    const bool allAnnounced =
        contentLength <= 0 || downloaded >= static_cast<std::uint32_t>(contentLength);
    // HTTP/1.0 bodies run to the end of the connection; over TLS only the goodbye proves
    // that the end came from the server, so a cut before the announced length is an error.
    const bool ended = HttpConnection::isEndOfStream(error) ||
                       (HttpConnection::isCutShort(error) && allAnnounced);
    if (!ended) {
        dbg::startLogLine("error.message()") << " = " << error.message();
        if (HttpConnection::isCutShort(error))
            failConnection("Server error (connection cut after " + std::to_string(downloaded) +
                           " of " + std::to_string(contentLength) + " bytes)");
        throwNetworkError(error);
    }
    // Reports what came in since the last report, so that the last progress event shows the full
    // count. A body that came entirely with the headers gets no progress event.
    if (downloaded != reportedDownloaded)
        reportProgress(static_cast<int>(downloaded - reportedDownloaded));
    // A buffering stream may find out only here that the disk is full.
    if (!out.flush())
        failConnection("Can't write the downloaded data");
}

void HttpClient::reportProgress(int bytes) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto now = std::chrono::steady_clock::now();
    const int size = contentLength;

    // -1 tells observers that the time left is unknown, for want of a length.
    int timeLeft = -1;
    if (size != 0) {
        const double remaining = static_cast<double>(size) - downloaded;
        // Time left from the average speed so far: 250 of 1000 bytes in 2 s leave 2 / 250 * 750 =
        // 6 s. downloaded is not 0 here, as each caller has counted bytes before.
        const double elapsed = duration_cast<milliseconds>(now - startTime).count() * 0.001;
        // More bytes than announced leave nothing to wait for.
        timeLeft =
            remaining <= 0 ? 0 : static_cast<int>(std::ceil(elapsed / downloaded * remaining));
    }
    int percent = 0;
    if (downloaded != 0 && size != 0)
        percent = static_cast<int>(std::floor(static_cast<double>(downloaded) / size * 100.0));

    bytesSinceRate += static_cast<std::uint32_t>(bytes);
    const auto sinceRate = duration_cast<milliseconds>(now - lastRateTime).count();
    // The rate is measured over windows of at least a second: 512000 bytes in 2000 ms are 500 KiB
    // / 2 s = 250. Reports in between repeat the last rate, which is 0 until the first window is
    // full.
    if (sinceRate >= 1000) {
        rate = static_cast<int>(std::floor((bytesSinceRate / 1024.0) / (sinceRate * 0.001)));
        lastRateTime = now;
        bytesSinceRate = 0;
    }
    // These three are what shouldReport, downloadBody and finishDownload compare against, so they
    // are brought up to date with each report.
    lastReportTime = now;
    lastReportedPercent = percent;
    reportedDownloaded = downloaded;
    notifyObservers(std::make_shared<HttpDownloadInfoEvent>(size, static_cast<int>(downloaded),
                                                            percent, rate, timeLeft));
}

} // namespace tvn::update
