#pragma once

// A name server that fails: on 127.0.0.1 over UDP, every exchanger (MX)
// query gets the chosen answer code (server failure, refusal) while every
// address (A) query is answered with 127.0.0.2, so a client that takes the
// failure for "no exchanger" would go there. A silent one answers nothing.

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace tvn::mailtest {

class FailingDnsServer {
public:
    // rcode: ns_r_servfail, ns_r_refused...; Silent answers nothing.
    static constexpr int Silent = -1;

    explicit FailingDnsServer(int rcode)
        : rcode_(rcode), socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FailingDnsServer() {
        stopping_ = true;
        thread_.join();
        ::close(socket_);
    }
    FailingDnsServer(const FailingDnsServer&) = delete;
    FailingDnsServer& operator=(const FailingDnsServer&) = delete;

    std::uint16_t port() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }
    int queries() const { return queries_; }

private:
    void Serve() {
        while (!stopping_) {
            pollfd wanted{socket_, POLLIN, 0};
            if (::poll(&wanted, 1, 50) <= 0)
                continue;
            unsigned char query[512];
            sockaddr_in peer{};
            socklen_t peerLength = sizeof peer;
            const ssize_t got = ::recvfrom(socket_, query, sizeof query, 0,
                                           reinterpret_cast<sockaddr*>(&peer), &peerLength);
            if (got < NS_HFIXEDSZ + 5)
                continue;
            ++queries_;
            if (rcode_ == Silent)
                continue;
            // The question: the name's labels, then type and class.
            std::size_t end = NS_HFIXEDSZ;
            while (end < static_cast<std::size_t>(got) && query[end] != 0)
                end += query[end] + 1u;
            if (end + 5 > static_cast<std::size_t>(got))
                continue;
            const unsigned type = query[end + 1] * 256u + query[end + 2];
            std::vector<unsigned char> reply(query, query + end + 5);
            reply[2] = static_cast<unsigned char>(0x80 | (query[2] & 0x01)); // response, RD kept
            reply[3] = 0x80;                                                 // recursion available
            reply[6] = reply[7] = reply[8] = reply[9] = reply[10] = reply[11] = 0;
            if (type == ns_t_a) {
                reply[7] = 1;
                const unsigned char record[] = {0xC0, NS_HFIXEDSZ, 0, ns_t_a, 0, ns_c_in, 0, 0, 0,
                                                60,   0,           4, 127, 0,     0, 2};
                reply.insert(reply.end(), record, record + sizeof record);
            } else {
                reply[3] = static_cast<unsigned char>(0x80 | rcode_);
            }
            ::sendto(socket_, reply.data(), reply.size(), 0,
                     reinterpret_cast<const sockaddr*>(&peer), peerLength);
        }
    }

    int rcode_;
    int socket_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> queries_{0};
    std::thread thread_;
};

} // namespace tvn::mailtest
