#pragma once

// A web proxy on 127.0.0.1 for tests of clients that reach a TLS server
// through one: it answers "CONNECT host:port" by opening a tunnel to that port
// on 127.0.0.1 and relays the bytes both ways, so the TLS session stays
// between client and server. It keeps the targets and the
// Proxy-Authorization headers it was asked with.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tvn::ewstest {

class ConnectProxy {
public:
    // Listening when constructed; throws std::runtime_error when it cannot.
    ConnectProxy();
    // Ends every tunnel and waits for them.
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    std::uint16_t Port() const;
    // "host:port" of each CONNECT, in arrival order.
    std::vector<std::string> Targets() const;
    // The Proxy-Authorization header of each CONNECT (empty when none).
    std::vector<std::string> Authorizations() const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace tvn::ewstest
