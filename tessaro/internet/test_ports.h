#pragma once

// Loopback ports for the mail tests: a listening socket on 127.0.0.1, its
// port, and a port the system gave out and took back (nothing listens there
// until a server written to use it starts).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <map>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tvn::mailtest {

// A listening socket on a loopback address, on the given port or one the
// system chooses.
inline int ListeningSocketOn(const char* loopbackAddress, std::uint16_t port = 0) {
    const int handle = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, loopbackAddress, &address.sin_addr) != 1 ||
        ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(handle, 16) != 0) {
        ::close(handle);
        throw std::runtime_error(std::string("cannot listen on ") + loopbackAddress);
    }
    return handle;
}

inline int ListeningSocket(std::uint16_t port = 0) { return ListeningSocketOn("127.0.0.1", port); }

inline std::uint16_t PortOf(int handle) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Whether something on the address accepts connections on the port (a test's
// server has come up).
inline bool Accepts(const char* address, std::uint16_t port) {
    const int handle = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    inet_pton(AF_INET, address, &peer.sin_addr);
    const bool connected = ::connect(handle, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    ::close(handle);
    return connected;
}

// Listeners on several loopback addresses at one port the system chose for
// the first; held from the start, so that no other test takes the port.
class SharedPortListeners {
public:
    explicit SharedPortListeners(std::vector<std::string> addresses) {
        // Bounded: another program may hold the first's port on another address.
        for (int attempt = 0; attempt < 50 && listeners_.empty(); ++attempt)
            TryAll(addresses);
        if (listeners_.empty())
            throw std::runtime_error("no port is free on every loopback address asked for");
    }
    ~SharedPortListeners() {
        for (const auto& [address, handle] : listeners_)
            ::close(handle);
    }
    SharedPortListeners(const SharedPortListeners&) = delete;
    SharedPortListeners& operator=(const SharedPortListeners&) = delete;

    std::uint16_t port() const { return port_; }

    // The listener on the address, handed over: the caller closes it.
    int Take(const std::string& address) {
        const auto found = listeners_.find(address);
        if (found == listeners_.end())
            throw std::runtime_error("no listener is held on " + address);
        const int handle = found->second;
        listeners_.erase(found);
        return handle;
    }

private:
    void TryAll(const std::vector<std::string>& addresses) {
        std::map<std::string, int> made;
        try {
            for (const std::string& address : addresses) {
                made[address] = ListeningSocketOn(address.c_str(), made.empty() ? 0 : port_);
                if (made.size() == 1)
                    port_ = PortOf(made[address]);
            }
        } catch (const std::runtime_error&) {
            for (const auto& [address, handle] : made)
                ::close(handle);
            return;
        }
        listeners_ = std::move(made);
    }

    std::map<std::string, int> listeners_;
    std::uint16_t port_ = 0;
};

inline std::uint16_t FreePort() {
    const int handle = ListeningSocket();
    const std::uint16_t port = PortOf(handle);
    ::close(handle);
    return port;
}

// Two free ports, never the same one: each is held until both are chosen (two FreePort
// calls in a row can be given the port the first one just let go).
inline std::pair<std::uint16_t, std::uint16_t> TwoFreePorts() {
    const int first = ListeningSocket();
    const int second = ListeningSocket();
    const std::pair<std::uint16_t, std::uint16_t> ports{PortOf(first), PortOf(second)};
    ::close(first);
    ::close(second);
    return ports;
}

// A listener on 127.0.0.1 that never accepts, its queue already full: the
// system drops every further connect attempt, so a connect to it waits for
// an answer that does not come.
class SilentListener {
public:
    SilentListener() : listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 0) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        address.sin_port = htons(PortOf(listener_));
        for (int& filler : fillers_) {
            filler = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(filler, F_SETFL, O_NONBLOCK);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    ~SilentListener() {
        for (const int filler : fillers_)
            ::close(filler);
        ::close(listener_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::uint16_t port() const { return PortOf(listener_); }

private:
    int listener_;
    std::array<int, 3> fillers_{};
};

} // namespace tvn::mailtest
