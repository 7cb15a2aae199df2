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
#include <cstdint>
#include <stdexcept>

namespace tvn::mailtest {

inline int ListeningSocket(std::uint16_t port = 0) {
    const int handle = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(handle, 4) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    return handle;
}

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

inline std::uint16_t FreePort() {
    const int handle = ListeningSocket();
    const std::uint16_t port = PortOf(handle);
    ::close(handle);
    return port;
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
