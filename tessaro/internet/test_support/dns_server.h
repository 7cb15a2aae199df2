#pragma once

// A DNS server for the mail tests: dnsmasq in the foreground on 127.0.0.1 at
// a port of its own, answering only from the records the test gives
// ("--mx-host=...", "--host-record=...") and NXDOMAIN for any other name
// under "test".

#include "tessaro/internet/test_support/server_process.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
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
    // The port is chosen free a moment before dnsmasq binds it, and another
    // test may take it in between (dnsmasq then ends): so up to five ports.
    explicit DnsServer(const std::vector<std::string>& records) {
        for (int attempt = 1;; ++attempt) {
            port = FreePort();
            try {
                process_.emplace(DnsServerWords(port, records), "127.0.0.1", port);
                return;
            } catch (const std::runtime_error&) {
                if (attempt == 5)
                    throw;
            }
        }
    }

    std::uint16_t port = 0;

private:
    std::optional<ServerProcess> process_;
};

} // namespace tvn::mailtest
