#pragma once

// A server that keeps its client waiting: one connection on 127.0.0.1, a head
// sent at once, then the drip text one byte at a time, one every interval,
// over and over until the object goes. What the client sends is read and
// dropped. A client without an overall deadline never gets to the end of it.

#include "tessaro/internet/test_ports.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace tvn::mailtest {

class DrippingServer {
public:
    DrippingServer(std::string head, std::string drip, std::chrono::milliseconds interval)
        : head_(std::move(head)), drip_(std::move(drip)), interval_(interval),
          listener_(ListeningSocket()), thread_([this] { Serve(); }) {}
    ~DrippingServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    DrippingServer(const DrippingServer&) = delete;
    DrippingServer& operator=(const DrippingServer&) = delete;

    std::uint16_t port() const { return PortOf(listener_); }

private:
    void Serve() {
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0)
            return;
        ::send(connection, head_.data(), head_.size(), MSG_NOSIGNAL);
        for (std::size_t at = 0; !stopping_; at = (at + 1) % drip_.size()) {
            char dropped[4096];
            while (::recv(connection, dropped, sizeof dropped, MSG_DONTWAIT) > 0) {
            }
            if (::send(connection, &drip_[at], 1, MSG_NOSIGNAL) != 1)
                break;
            ::poll(nullptr, 0, static_cast<int>(interval_.count()));
        }
        ::close(connection);
    }

    std::string head_;
    std::string drip_;
    std::chrono::milliseconds interval_;
    int listener_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace tvn::mailtest
