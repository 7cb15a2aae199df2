#pragma once

// The partner's service as the stand-in library reaches it, on 127.0.0.1: it answers
// logins by its accounts or a scripted outcome, and page addresses by kind.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::partner::testing {

struct LoginOutcome {
    bool loggedIn = false;
    bool serverError = false;
    bool networkError = false;
    int userAuthError = 0;
};

class FakePartnerService {
public:
    FakePartnerService();
    ~FakePartnerService();
    FakePartnerService(const FakePartnerService&) = delete;
    FakePartnerService& operator=(const FakePartnerService&) = delete;

    // The base domain to hand to the facade: "127.0.0.1:<port>".
    std::u16string domain() const;
    // A login with this password is good; another password is refused as not valid (3).
    // An unknown login is refused as not existing (2).
    void addAccount(const std::string& login, const std::string& password);
    void setLoginOutcome(const std::string& login, const LoginOutcome& outcome);
    // "search", "purchase", "account" or "space".
    void setPage(const std::string& kind, const std::string& address);
    // Every answer gets this status (200 unless set).
    void setStatus(int status);
    // "POST /login login=<login>" or "GET /page?...", in order; passwords are not kept.
    std::vector<std::string> requests() const;

private:
    void serve();
    std::string answer(const std::string& request);

    int listener = -1;
    std::uint16_t port = 0;
    int wakePipe[2] = {-1, -1};
    std::thread server;
    mutable std::mutex lock;
    std::map<std::string, std::string> accounts;
    std::map<std::string, LoginOutcome> outcomes;
    std::map<std::string, std::string> pages;
    std::vector<std::string> received;
    int status = 200;
};

} // namespace platform::partner::testing
