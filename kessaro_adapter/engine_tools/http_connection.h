#pragma once

#include "kessaro_adapter/engine_tools/http_client.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace tvn::update {

// The network side of HttpClient: name resolution, one TCP socket or TLS stream and the bytes
// received but not yet taken. The networking library stays inside http_connection.cpp, the
// only file that compiles it. Every operation runs to its end or to its time-out; failures
// that the caller reports are thrown as std::system_error, the others returned.
class HttpConnection {
public:
    // Plain TCP.
    HttpConnection();
    // TLS; with verification the peer is checked against the bundle file (the system's
    // bundle when the file is missing).
    HttpConnection(bool verifyPeer, const std::string& caFile);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    bool isSecure() const;

    std::vector<HttpClient::Endpoint> resolve(const std::string& name, const std::string& service,
                                              std::chrono::milliseconds timeout);
    // Closes the socket first; the failure is returned.
    std::error_code connect(const HttpClient::Endpoint& endpoint,
                            std::chrono::milliseconds timeout);
    // The name goes into the handshake and, with verification, must be the certificate's.
    void handshake(const std::string& name, std::chrono::milliseconds timeout);
    void write(const std::string& bytes, std::chrono::milliseconds timeout);
    // Reads until received() holds delimiter; the byte count up to and with it. Throws
    // TooLarge when received() would have to grow beyond limit first.
    std::size_t readUntil(const std::string& delimiter, std::size_t limit,
                          std::chrono::milliseconds timeout);
    // Replaces received() by at most most newly read bytes; 0 with error set at the end of the
    // stream or on failure.
    std::size_t readSome(std::size_t most, std::error_code& error,
                         std::chrono::milliseconds timeout);
    std::string& received();

    struct TooLarge : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // What a host without usable addresses gives.
    static std::error_code hostNotFound();
    static bool isTimeOut(const std::error_code& error);
    // The peer closed the connection (TCP end or the TLS goodbye).
    static bool isEndOfStream(const std::error_code& error);
    // The TLS stream ended without the goodbye: the end of the body only when nothing more
    // was announced.
    static bool isCutShort(const std::error_code& error);

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation;
};

} // namespace tvn::update
