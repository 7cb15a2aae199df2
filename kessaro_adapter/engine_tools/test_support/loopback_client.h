#pragma once

#include "kessaro_adapter/engine_tools/http_client.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tvn::update::testing {

// Reaches the loopback servers: the URL keeps its own host ("localhost", which the test
// certificates name) and the scheme picks the server, so redirects between schemes work.
// Any other host does not resolve.
class LoopbackClient : public HttpClient {
public:
    LoopbackClient(const std::string& url, std::uint16_t plainPort, std::uint16_t tlsPort);

protected:
    std::vector<Endpoint> resolveEndpoints() override;

private:
    std::uint16_t plainPort;
    std::uint16_t tlsPort;
};

} // namespace tvn::update::testing
