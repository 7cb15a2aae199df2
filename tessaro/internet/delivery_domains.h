#pragma once

// What direct delivery (CSMTP's, in direct_delivery.cpp) works on: the recipients grouped
// by domain, each domain with the mail exchangers the DNS names for it.

#include <string>
#include <vector>

struct NodeDomainName {
    std::string domain;
    std::vector<std::string> recipients;
    // Lowest preference value first.
    std::vector<std::string> exchangers;
    // Why the exchangers could not be asked for (CodeDnsFailed...); 0 when
    // they were.
    int lookupFailure = 0;
};

// The port the exchangers are reached at; 25 unless a test moves it.
inline constexpr int DefaultDirectDeliveryPort = 25;
