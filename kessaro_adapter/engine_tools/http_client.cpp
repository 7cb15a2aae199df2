#include "kessaro_adapter/engine_tools/http_client.h"

#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/regex.hpp>
#include <boost/system/system_error.hpp>

#include <openssl/ssl.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace tvn::update {

namespace asio = boost::asio;
using boost::system::error_code;
using Tcp = asio::ip::tcp;

namespace {

constexpr std::size_t chunkSize = 512;
// The patterns are Perl patterns matched against the whole text, ignoring case.
constexpr auto caseless = boost::regex::perl | boost::regex::icase;

// The client's own protocol failures travel as system errors with the generic
// connection-refused condition, as the callers expect of every connection failure.
[[noreturn]] void failConnection(const std::string& message) {
    throw boost::system::system_error(
        boost::system::errc::make_error_code(boost::system::errc::connection_refused), message);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string escape(const std::string& text) {
    return replaceAll(replaceAll(text, "%", "%25"), " ", "%20");
}

std::string describe(int secure, const std::string& host, const std::string& path) {
    return std::string(secure ? "https" : "http") + "://" + host + "/" + path;
}

const boost::regex& urlPattern() {
    static const boost::regex pattern("(http[s]?)://([^/]+)/?(.*)", caseless);
    return pattern;
}

bool isEndOfStream(const error_code& error) {
    // A server that closes without the TLS goodbye ends the body just as well: HTTP/1.0
    // bodies run to the end of the connection.
    return error == asio::error::eof || error == asio::ssl::error::stream_truncated ||
           error == asio::error::shut_down;
}

} // namespace

// The connection objects exist only between openConnection and closeConnection.
struct HttpClient::Connection {
    asio::io_context io;
    std::string received;
    std::optional<Tcp::socket> socket;
    std::optional<asio::ssl::context> tlsContext;
    std::optional<asio::ssl::stream<Tcp::socket>> tlsStream;

    Tcp::socket& lowestLayer() { return tlsStream ? tlsStream->next_layer() : *socket; }

    // The default way to end an operation early is closing the socket.
    template <typename Start>
    std::size_t run(Start start, std::chrono::milliseconds timeout, error_code& error) {
        return run(start, timeout, error, [this] {
            error_code ignored;
            lowestLayer().close(ignored);
        });
    }

    // Runs one asynchronous operation to its end or to the time-out; on time-out cancel ends
    // the operation, and the error becomes timed_out. A cancelled name resolution still waits
    // for the system resolver, whose own time-outs bound it.
    template <typename Start, typename Cancel>
    std::size_t run(Start start, std::chrono::milliseconds timeout, error_code& error,
                    Cancel cancel) {
        bool done = false;
        std::size_t transferred = 0;
        start([&](const error_code& result, std::size_t bytes = 0) {
            error = result;
            transferred = bytes;
            done = true;
        });
        io.restart();
        io.run_for(timeout);
        if (done)
            return transferred;
        cancel();
        io.restart();
        io.run();
        error = asio::error::timed_out;
        return 0;
    }
};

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
    if (!boost::regex_match(url, match, urlPattern()))
        return false;
    const std::string scheme = match[1].str();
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
    if (path.empty() || path[0] != '/')
        path.insert(path.begin(), '/');
}

std::string HttpClient::getResponseHeaders() const {
    return responseHeaders;
}

void HttpClient::setVerifyPeer(bool verify) {
    verifyPeer = verify;
}

void HttpClient::setCaCertificateFile(const std::string& file) {
    caFile = file;
}

void HttpClient::setTimeouts(std::chrono::milliseconds connectLimit,
                             std::chrono::milliseconds readLimit) {
    connectTimeout = connectLimit;
    readTimeout = readLimit;
}

void HttpClient::stop() {
    std::lock_guard guard(stopMutex);
    stopped = true;
}

bool HttpClient::isStopped() {
    std::lock_guard guard(stopMutex);
    return stopped;
}

void HttpClient::connect() {
    try {
        visited.clear();
        connectOnce();
    } catch (const std::exception& failure) {
        notifyObservers(
            std::make_shared<HttpConnectionErrorEvent>(u"1", tools::fromUtf8(failure.what())));
        closeConnection();
        throw;
    }
}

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
    for (int hops = 0;; ++hops) {
        checkRedirect(previousWasSecure, hops);
        VisitedKey key{secure, host, path};
        if (visited.count(key))
            failConnection("Server error (infinite redirection loop detected): " +
                           describe(secure, host, path));
        visited.insert(key);
        previousWasSecure = secure != 0;

        openConnection();
        responseHeaders.clear();
        std::vector<Endpoint> endpoints = resolveEndpoints();
        error_code error = asio::error::host_not_found;
        for (EndpointIterator endpoint = endpoints.begin(); error && endpoint != endpoints.end();)
            connectEndpoint(endpoint, error);
        if (error)
            throw boost::system::system_error(error);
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

std::vector<HttpClient::Endpoint> HttpClient::resolveEndpoints() {
    Tcp::resolver resolver(connection->io);
    Tcp::resolver::results_type results;
    error_code error;
    connection->run(
        [&](auto handler) {
            resolver.async_resolve(
                host, secure ? "https" : "http", Tcp::resolver::address_configured,
                [&results, handler](const error_code& result, Tcp::resolver::results_type found) {
                    results = std::move(found);
                    handler(result, 0);
                });
        },
        connectTimeout, error, [&resolver] { resolver.cancel(); });
    if (error)
        throw boost::system::system_error(error);
    std::vector<Endpoint> endpoints;
    for (const auto& entry : results) {
        endpoints.push_back(
            Endpoint{entry.endpoint().address().to_string(), entry.endpoint().port()});
    }
    return endpoints;
}

void HttpClient::connectEndpoint(EndpointIterator& endpoint, error_code& error) {
    Tcp::socket& socket = connection->lowestLayer();
    error_code ignored;
    socket.close(ignored);
    error_code badAddress;
    const Tcp::endpoint target(asio::ip::make_address(endpoint->address, badAddress),
                               endpoint->port);
    ++endpoint;
    if (badAddress) {
        error = badAddress;
        return;
    }
    connection->run([&](auto handler) { socket.async_connect(target, handler); }, connectTimeout,
                    error);
}

void HttpClient::handshake() {
    asio::ssl::stream<Tcp::socket>& stream = *connection->tlsStream;
    // Name-based servers need the host name in the handshake to pick their certificate.
    if (!SSL_set_tlsext_host_name(stream.native_handle(), host.c_str()))
        failConnection("TLS set-up failed for " + host);
    if (verifyPeer) {
        stream.set_verify_mode(asio::ssl::verify_peer);
        stream.set_verify_callback(asio::ssl::host_name_verification(host));
    }
    error_code error;
    connection->run(
        [&](auto handler) {
            stream.async_handshake(asio::ssl::stream_base::client,
                                   [handler](const error_code& result) { handler(result, 0); });
        },
        connectTimeout, error);
    if (error)
        throw boost::system::system_error(error);
}

std::string HttpClient::caCertificateFile() const {
    if (!caFile.empty())
        return caFile;
    return tools::toNativePath(tools::FileSystemTools::getCaCertificatePath());
}

void HttpClient::openConnection() {
    closeConnection();
    connection = std::make_unique<Connection>();
    if (!secure) {
        connection->socket.emplace(connection->io);
        return;
    }
    connection->tlsContext.emplace(asio::ssl::context::tls_client);
    if (verifyPeer) {
        const std::string bundle = caCertificateFile();
        std::error_code missing;
        // The bundle beside the program is rarely there on Linux; the system's bundle then
        // verifies the peer instead, so that verification never silently stops.
        if (std::filesystem::exists(bundle, missing))
            connection->tlsContext->load_verify_file(bundle);
        else
            connection->tlsContext->set_default_verify_paths();
    }
    connection->tlsStream.emplace(connection->io, *connection->tlsContext);
}

void HttpClient::closeConnection() {
    if (!connection)
        return;
    connection->socket.reset();
    connection->tlsStream.reset();
    connection->received.clear();
    connection.reset();
}

void HttpClient::writeRequest(std::ostream& out) {
    out << "GET " << path << " HTTP/1.0\r\n";
    out << "Host: " << host << "\r\n";
    out << "Accept: */*\r\n";
    out << "Connection: close\r\n\r\n";
}

void HttpClient::sendRequest(const std::string& request) {
    error_code error;
    connection->run(
        [&](auto handler) {
            if (connection->tlsStream)
                asio::async_write(*connection->tlsStream, asio::buffer(request), handler);
            else
                asio::async_write(*connection->socket, asio::buffer(request), handler);
        },
        readTimeout, error);
    if (error)
        throw boost::system::system_error(error);
}

std::size_t HttpClient::readUntil(const std::string& delimiter) {
    std::string& received = connection->received;
    const std::size_t found = received.find(delimiter);
    if (found != std::string::npos)
        return found + delimiter.size();
    error_code error;
    const std::size_t bytes = connection->run(
        [&](auto handler) {
            auto buffer = asio::dynamic_buffer(received);
            if (connection->tlsStream)
                asio::async_read_until(*connection->tlsStream, buffer, delimiter, handler);
            else
                asio::async_read_until(*connection->socket, buffer, delimiter, handler);
        },
        readTimeout, error);
    if (error)
        throw boost::system::system_error(error);
    return bytes;
}

std::size_t HttpClient::readSome(error_code& error) {
    std::string& received = connection->received;
    received.assign(chunkSize, '\0');
    const std::size_t bytes = connection->run(
        [&](auto handler) {
            if (connection->tlsStream)
                connection->tlsStream->async_read_some(asio::buffer(received), handler);
            else
                connection->socket->async_read_some(asio::buffer(received), handler);
        },
        readTimeout, error);
    received.resize(error ? 0 : bytes);
    return error ? 0 : bytes;
}

bool HttpClient::takeLine(std::string& line) {
    std::string& received = connection->received;
    const std::size_t end = received.find('\n');
    if (end == std::string::npos)
        return false;
    line = received.substr(0, end);
    received.erase(0, end + 1);
    return true;
}

void HttpClient::readHeaders(bool& success) {
    static const boost::regex statusPattern(R"(^HTTP[/]\S+\s+([0-9]+)\s+(.*)\r$)", caseless);
    readUntil("\r\n");
    std::string statusLine;
    takeLine(statusLine);
    responseHeaders += statusLine + "\n";
    boost::smatch match;
    if (!boost::regex_match(statusLine, match, statusPattern))
        failConnection("Invalid server response: " + statusLine);
    const int status = std::stoi(match[1].str());
    const bool redirect =
        status == 300 || status == 301 || status == 302 || status == 303 || status == 307;
    if (status != 200 && !redirect)
        failConnection("Server response error (bad status): " + statusLine);
    success = status == 200;

    // A response without headers has its blank line right after the status line.
    if (connection->received.compare(0, 2, "\r\n") != 0)
        readUntil("\r\n\r\n");
    contentLength = 0;
    for (std::string line; takeLine(line) && line != "\r";) {
        responseHeaders += line + "\n";
        parseContentLength(line);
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
    struct CloseAtEnd {
        HttpClient& client;
        ~CloseAtEnd() { client.closeConnection(); }
    } closeAtEnd{*this};
    {
        std::lock_guard guard(stopMutex);
        stopped = false;
    }
    notifyObservers(std::make_shared<HttpDownloadBeginEvent>(contentLength));
    try {
        downloadBody(out);
    } catch (const StoppedException&) {
        notifyObservers(std::make_shared<HttpDownloadStoppedEvent>());
        throw;
    } catch (const std::exception& failure) {
        notifyObservers(
            std::make_shared<HttpDownloadErrorEvent>(u"1", tools::fromUtf8(failure.what())));
        dbg::startLogLine("e.what()") << " = " << failure.what();
        throw;
    }
}

void HttpClient::downloadBody(std::ostream& out) {
    if (!connection)
        failConnection("Not connected");
    startTime = lastRateTime = std::chrono::steady_clock::now();
    bytesSinceRate = 0;
    rate = 0;
    downloaded = 0;

    // Body bytes that came with the headers count, but report no progress.
    std::string& received = connection->received;
    if (!received.empty()) {
        downloaded += static_cast<std::uint32_t>(received.size());
        out.write(received.data(), static_cast<std::streamsize>(received.size()));
        received.clear();
    }

    error_code error;
    for (std::size_t bytes; (bytes = readSome(error)) != 0;) {
        if (isStopped())
            throw StoppedException();
        downloaded += static_cast<std::uint32_t>(bytes);
        out.write(connection->received.data(), static_cast<std::streamsize>(bytes));
        reportProgress(static_cast<int>(bytes));
    }
    if (!isEndOfStream(error)) {
        dbg::startLogLine("error.message()") << " = " << error.message();
        throw boost::system::system_error(error);
    }
    notifyObservers(std::make_shared<HttpDownloadEndEvent>());
}

void HttpClient::reportProgress(int bytes) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto now = std::chrono::steady_clock::now();
    const int size = contentLength;

    int timeLeft = -1;
    if (size != 0) {
        const double remaining = static_cast<double>(size) - downloaded;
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
    if (sinceRate >= 1000) {
        rate = static_cast<int>(std::floor((bytesSinceRate / 1024.0) / (sinceRate * 0.001)));
        lastRateTime = now;
        bytesSinceRate = 0;
    }
    notifyObservers(std::make_shared<HttpDownloadInfoEvent>(size, static_cast<int>(downloaded),
                                                            percent, rate, timeLeft));
}

} // namespace tvn::update
