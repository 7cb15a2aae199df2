#pragma once

// The maker's account web service on 127.0.0.1 over TLS, for tests: "partners.do" with the
// six methods, signatures ("scred") checked with its own HMAC under the test key, accounts
// and parameters in memory, every query recorded, and the next reply scriptable.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tvn::ombrel::testing {

inline const std::string kTestWebKey = "test web partner key";

struct FakeAccount {
    std::string login;
    std::string password;
    std::string customerId;
    std::string storageId;
    std::string uat;
    std::map<std::string, std::string> userParameters;
};

class FakeAccountService {
public:
    FakeAccountService(const std::filesystem::path& identity, std::string webKey,
                       std::string storageId = "acc-1");
    ~FakeAccountService();
    FakeAccountService(const FakeAccountService&) = delete;
    FakeAccountService& operator=(const FakeAccountService&) = delete;

    std::uint16_t port() const;
    // "https://127.0.0.1:<port>/partners.do?"
    std::string serviceUrl() const;

    void addAccount(const std::string& login, const std::string& password,
                    const std::string& uat = "tok");
    // A service parameter getParameters hands out.
    void setParameter(const std::string& key, const std::string& value);
    void removeParameter(const std::string& key);
    std::optional<FakeAccount> account(const std::string& login) const;

    // The next reply only: a service error with that code ("" : an "error" without one),
    // an HTML page with the status given, or the normal reply with another status.
    void failNext(const std::string& code);
    void answerNextWithHtml(int status);
    void answerNextWithStatus(int status);

    // From now on every reply waits until openGate(gate); the request is recorded first.
    void holdRepliesUntil(const std::string& gate);
    void openGate(const std::string& gate);
    // From now on a request for another partner is refused ("partnerId"): the key belongs
    // to this one.
    void acceptOnlyPartner(const std::string& partner);

    // Every request target, as sent.
    std::vector<std::string> queries() const;
    // Why each refused request was refused ("scred", "data", "method" ...).
    std::vector<std::string> refusals() const;

    struct State;

private:
    std::shared_ptr<State> state;
    struct Server;
    std::unique_ptr<Server> server;
};

// Splits a query ("a=b&c=d") into its decoded pairs, in order.
std::vector<std::pair<std::string, std::string>> decodeQuery(const std::string& query);

} // namespace tvn::ombrel::testing
