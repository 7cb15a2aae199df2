#pragma once

// The mail exchangers of a domain, asked of the DNS through the resolver
// library. Which name server answers is a setting: by default the system's
// own (resolv.conf); tests point it at a server of their own on loopback.
// While a server is set, the mail connections look up host names there too,
// so that the exchangers it names are reached at the addresses it gives.

#include <cstdint>
#include <string>
#include <vector>

class IProgress;

// The resolver could not be started.
inline constexpr int CodeDnsUnavailable = 0x10057;
// No name server gave an answer (failure, refusal, silence): the domain may
// take mail later (Winsock's "try again").
inline constexpr int CodeDnsFailed = 11002;

// An empty address goes back to the system's name servers.
void SetMailNameServer(const std::string& address, std::uint16_t port);
bool MailNameServerIsSet();

class DNSTolvane {
public:
    // The exchangers in lower case, lowest preference value first (equal
    // preferences by name), each once. A domain that exists without exchanger
    // records but with an address is its own exchanger. An unknown domain and
    // one whose only exchanger is "." give 0 and an empty list; no answer
    // from any server gives CodeDnsFailed. Waits end within a second of
    // `stop` (not owned, may be null) saying Stop, with CodeSendStopped.
    static int MXResolve(const std::string& domain, std::vector<std::string>& exchangers,
                         IProgress* stop = nullptr);
    // The first IPv4 address of the host: 0, CodeHostNotResolved, or
    // CodeSendStopped.
    static int AddressResolve(const std::string& host, std::string& address,
                              IProgress* stop = nullptr);
};
