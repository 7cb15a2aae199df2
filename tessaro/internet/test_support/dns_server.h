#pragma once

// A DNS server for the mail tests: dnsmasq in the foreground on 127.0.0.1 at
// a port of its own, answering only from the records the test gives
// ("--mx-host=...", "--host-record=...") and NXDOMAIN for any other name
// under "test".

#include "tessaro/internet/test_support/server_process.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tvn::mailtest {

inline constexpr const char* DnsServerProgram = "/usr/sbin/dnsmasq";

inline bool DnsServerInstalled() {
    return std::filesystem::exists(DnsServerProgram);
}

inline std::vector<std::string> DnsServerWords(std::uint16_t port,
                                               const std::vector<std::string>& records) {
    std::vector<std::string> words{DnsServerProgram,
                                   "--keep-in-foreground",
                                   "--conf-file=/dev/null",
                                   "--no-resolv",
                                   "--no-hosts",
                                   "--no-poll",
                                   "--port=" + std::to_string(port),
                                   "--listen-address=127.0.0.1",
                                   "--bind-interfaces",
                                   "--pid-file=",
                                   "--local=/test/"};
    words.insert(words.end(), records.begin(), records.end());
    return words;
}

class DnsServer {
public:
    explicit DnsServer(const std::vector<std::string>& records)
        : process_(DnsServerWords(port, records), "127.0.0.1", port) {}

    const std::uint16_t port = FreePort();

private:
    ServerProcess process_;
};

} // namespace tvn::mailtest
