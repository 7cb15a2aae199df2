/*
 * Gives blocking calls with a time-out on top of Boost.Asio's asynchronous operations, over a
 * plain TCP socket or a TLS stream. Each network call starts one operation through
 * Implementation::run, which drives a private io_context on the calling thread and returns once
 * the handler has run. The working order is resolve, connect, handshake for TLS, then write and
 * the reads. Both reads share one string: readUntil appends to it, readSome overwrites it. A
 * time-out in anything but resolve closes the socket, so connect must come again before further
 * traffic.
 */
#include "kessaro_adapter/engine_tools/http_connection.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include <openssl/ssl.h>

#include <filesystem>
#include <optional>

namespace tvn::update {

namespace asio = boost::asio;
using boost::system::error_code;
using Tcp = asio::ip::tcp;

namespace {

// Converts the Boost code to a std one, so callers can catch and compare errors without Boost
// types.
[[noreturn]] void fail(const error_code& error) {
    throw std::system_error(std::error_code(error));
}

} // namespace

struct HttpConnection::Implementation {
    // Declared first and therefore destroyed last, because the socket and the stream refer to it.
    asio::io_context io;
    std::string received;
    std::optional<Tcp::socket> socket;
    std::optional<asio::ssl::context> tlsContext;
    std::optional<asio::ssl::stream<Tcp::socket>> tlsStream;
    bool verifyPeer = false;

    // Each constructor fills either socket or tlsStream, so without a stream the socket is there
    // to dereference.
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
        // The handler writes to this call's locals by reference, and copies of it share them. The
        // default for bytes lets async_connect call it with an error alone.
        start([&](const error_code& result, std::size_t bytes = 0) {
            error = result;
            transferred = bytes;
            done = true;
        });
        // An io_context that ran out of work stays stopped; without the restart, the second
        // operation on this connection would not be run at all.
        io.restart();
        // Zero or less does not mean unlimited: the operation is cancelled at once.
        if (timeout.count() > 0)
            io.run_for(timeout);
        if (done)
            return transferred;
        cancel();
        io.restart();
        // Waits for the cancelled handler, which still refers to this frame and to the caller's
        // buffers; returning earlier would leave it dangling references.
        io.run();
        // Replaces whatever the handler stored, even a success that arrived while cancelling.
        error = asio::error::timed_out;
        return 0;
    }

    // The operation must be a generic lambda, as it is compiled for both stream types.
    template <typename Operation> void onStream(Operation operation) {
        if (tlsStream)
            operation(*tlsStream);
        else
            operation(*socket);
    }
};

HttpConnection::HttpConnection() : implementation(std::make_unique<Implementation>()) {
    implementation->socket.emplace(implementation->io);
}

HttpConnection::HttpConnection(bool verifyPeer, const std::string& caFile)
    : implementation(std::make_unique<Implementation>()) {
    Implementation& self = *implementation;
    self.verifyPeer = verifyPeer;
    self.tlsContext.emplace(asio::ssl::context::tls_client);
    // A bundle that exists but cannot be loaded makes construction throw; only a file that is not
    // found leads to the system's bundle.
    if (verifyPeer) {
        std::error_code missing;
        // The bundle beside the program is rarely there on Linux; the system's bundle then
        // verifies the peer instead, so that verification never silently stops.
        if (std::filesystem::exists(caFile, missing))
            self.tlsContext->load_verify_file(caFile);
        else
            self.tlsContext->set_default_verify_paths();
    }
    self.tlsStream.emplace(self.io, *self.tlsContext);
}

HttpConnection::~HttpConnection() {
    implementation->socket.reset();
    implementation->tlsStream.reset();
}

bool HttpConnection::isSecure() const {
    return implementation->tlsStream.has_value();
}

std::string& HttpConnection::received() {
    return implementation->received;
}

std::vector<HttpClient::Endpoint> HttpConnection::resolve(const std::string& name,
                                                          const std::string& service,
                                                          std::chrono::milliseconds timeout) {
    Tcp::resolver resolver(implementation->io);
    Tcp::resolver::results_type results;
    error_code error;
    implementation->run(
        [&](auto handler) {
            // address_configured leaves out address families for which this machine has no
            // non-loopback address.
            resolver.async_resolve(
                name, service, Tcp::resolver::address_configured,
                [&results, handler](const error_code& result, Tcp::resolver::results_type found) {
                    results = std::move(found);
                    handler(result, 0);
                });
        },
        timeout, error, [&resolver] { resolver.cancel(); });
    if (error)
        fail(error);
    std::vector<HttpClient::Endpoint> endpoints;
    for (const auto& entry : results) {
        endpoints.push_back(
            HttpClient::Endpoint{entry.endpoint().address().to_string(), entry.endpoint().port()});
    }
    return endpoints;
}

std::error_code HttpConnection::connect(const HttpClient::Endpoint& endpoint,
                                        std::chrono::milliseconds timeout) {
    // Closing first also drops the old address family: async_connect reopens the socket to suit
    // the target, so IPv4 and IPv6 endpoints can be tried in turn.
    Tcp::socket& socket = implementation->lowestLayer();
    error_code ignored;
    socket.close(ignored);
    error_code error;
    const Tcp::endpoint target(asio::ip::make_address(endpoint.address, error), endpoint.port);
    if (error)
        return error;
    implementation->run([&](auto handler) { socket.async_connect(target, handler); }, timeout,
                        error);
    return error;
}

void HttpConnection::handshake(const std::string& name, std::chrono::milliseconds timeout) {
    // Requires the TLS constructor and a connected socket; the stream is dereferenced unchecked.
    asio::ssl::stream<Tcp::socket>& stream = *implementation->tlsStream;
    // Name-based servers need the host name in the handshake to pick their certificate.
    if (!SSL_set_tlsext_host_name(stream.native_handle(), name.c_str()))
        throw std::system_error(std::make_error_code(std::errc::connection_refused),
                                "TLS set-up failed for " + name);
    if (implementation->verifyPeer) {
        stream.set_verify_mode(asio::ssl::verify_peer);
        stream.set_verify_callback(asio::ssl::host_name_verification(name));
    }
    error_code error;
    implementation->run(
        [&](auto handler) {
            stream.async_handshake(asio::ssl::stream_base::client,
                                   [handler](const error_code& result) { handler(result, 0); });
        },
        timeout, error);
    if (error)
        fail(error);
}

void HttpConnection::write(const std::string& bytes, std::chrono::milliseconds timeout) {
    error_code error;
    implementation->run(
        [&](auto handler) {
            // async_write completes only when all bytes are sent or an error occurs. The caller's
            // string is not copied, which is fine because run outlasts the operation.
            implementation->onStream(
                [&](auto& stream) { asio::async_write(stream, asio::buffer(bytes), handler); });
        },
        timeout, error);
    if (error)
        fail(error);
}

std::size_t HttpConnection::readUntil(const std::string& delimiter, std::size_t limit,
                                      std::chrono::milliseconds timeout) {
    std::string& received = implementation->received;
    // Bytes already received are searched before any network use, so neither limit nor time-out
    // matters here. With "ab\r\ncd" and "\r\n", found is 2 and the result 4; "cd" stays behind.
    // The caller must erase what it took, or the next call finds the same delimiter.
    const std::size_t found = received.find(delimiter);
    if (found != std::string::npos)
        return found + delimiter.size();
    error_code error;
    const std::size_t bytes = implementation->run(
        [&](auto handler) {
            implementation->onStream([&](auto& stream) {
                asio::async_read_until(stream, asio::dynamic_buffer(received, limit), delimiter,
                                       handler);
            });
        },
        timeout, error);
    // The buffer reached its limit without the delimiter.
    if (error == asio::error::not_found)
        throw TooLarge("more than " + std::to_string(limit) + " bytes");
    if (error)
        fail(error);
    return bytes;
}

std::size_t HttpConnection::readSome(std::size_t most, std::error_code& result,
                                     std::chrono::milliseconds timeout) {
    std::string& received = implementation->received;
    // The read writes from the start of the string, so leftovers of readUntil must be taken
    // beforehand. With 3 bytes left over, most 8192 and 100 arriving, the string ends up holding
    // just the 100 new ones.
    received.resize(most);
    error_code error;
    const std::size_t bytes = implementation->run(
        [&](auto handler) {
            implementation->onStream(
                [&](auto& stream) { stream.async_read_some(asio::buffer(received), handler); });
        },
        timeout, error);
    result = error;
    // Cuts off the unfilled tail; after an error, a time-out included, nothing remains.
    received.resize(error ? 0 : bytes);
    return error ? 0 : bytes;
}

std::error_code HttpConnection::hostNotFound() {
    return error_code(asio::error::host_not_found);
}

bool HttpConnection::isTimeOut(const std::error_code& error) {
    // The two conversions give the same std category as errors leaving this class, since equality
    // compares category and value. A connection time-out reported by the operating system matches
    // too.
    return error == std::error_code(error_code(asio::error::timed_out));
}

bool HttpConnection::isEndOfStream(const std::error_code& error) {
    return error == std::error_code(error_code(asio::error::eof)) ||
           error == std::error_code(error_code(asio::error::shut_down));
}

bool HttpConnection::isCutShort(const std::error_code& error) {
    return error == std::error_code(error_code(asio::ssl::error::stream_truncated));
}

} // namespace tvn::update
