#include "kessaro_adapter/engine_tools/test_support/loopback_client.h"

#include <chrono>
#include <stdexcept>

namespace tvn::update::testing {

LoopbackClient::LoopbackClient(const std::string& url, std::uint16_t plainPort,
                               std::uint16_t tlsPort)
    : HttpClient(url), plainPort(plainPort), tlsPort(tlsPort) {
    // Generous: these bound only the tests that never get an answer.
    setTimeouts(std::chrono::seconds(20), std::chrono::seconds(20));
}

std::vector<HttpClient::Endpoint> LoopbackClient::resolveEndpoints() {
    if (getHost() != "localhost")
        throw std::runtime_error("Host not found: " + getHost());
    return {Endpoint{"127.0.0.1", isSecure() ? tlsPort : plainPort}};
}

} // namespace tvn::update::testing
