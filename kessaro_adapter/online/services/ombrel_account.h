#pragma once

// The client of the maker's account web service: one HTTPS GET per request to the service's
// "partners.do?" address, every parameter in the query, every method but getParameters
// signed ("scred": HMAC-SHA1 under the web partner key), small XML replies.

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tvn::tools {
class InitCurl;
}

namespace tvn::ombrel {

using ParameterMap = std::map<std::string, std::string>;

// How the client reaches the service. Every value is a setting; the defaults are the
// edition's (property layer) and the real clock.
struct AccountServiceSettings {
    std::string partnerId;
    // Ends in "partners.do?".
    std::string serviceUrl;
    // The CA bundle the service's certificate must chain to; empty: serviceAuthorityFile().
    std::string authorityFile;
    // The web partner key; empty: getWebPartnerKey() at each signature.
    std::function<std::string()> webPartnerKey;
    // The local time the "data" stamp is written from; empty: now.
    std::function<std::tm()> localTime;
    long connectSeconds = 10;
    long transferSeconds = 30;
};

// The CA bundle of the online services: the setting "ONLINE_CA_FILE" when set, otherwise
// "cacert.pem" beside the program.
std::string serviceAuthorityFile();

// Every byte but an ASCII letter or digit as "%" and two upper-case hex digits.
std::string percentEncode(const std::string& text);

class OmbrelAccount {
public:
    OmbrelAccount(const std::string& partnerId, const std::string& serviceUrl);
    explicit OmbrelAccount(AccountServiceSettings settings);
    ~OmbrelAccount();
    OmbrelAccount(const OmbrelAccount&) = delete;
    OmbrelAccount& operator=(const OmbrelAccount&) = delete;

    // Each returns true or throws: NubiloException with the service's code (1-7), 8 when
    // the service cannot be reached; std::runtime_error for other transfer failures.
    bool createAccount(const std::string& login, const std::string& password,
                       const std::string& language);
    bool login(const std::string& login, const std::string& password);
    // login with the stored pair.
    bool relogin();
    bool logout();
    ParameterMap getParameters(const std::string& language);
    // Needs the keys "productId:", "productVID:" and "productPID:".
    bool setUserParameters(const ParameterMap& parameters, const std::string& language);
    ParameterMap getUserParameters();

    std::string getStorageId() const;
    std::string getCustomerId() const;
    std::string getUat() const;
    std::string getPartnerId() const;

    // The "data" stamp and the signature of a signed map, as the requests carry them.
    std::string timeStamp() const;
    std::string sign(const ParameterMap& signedMap) const;

private:
    struct Pair {
        std::string key;
        std::string value;
    };
    using PairList = std::vector<Pair>;

    std::string buildQuery(const std::string& method, PairList pairs, bool signedRequest) const;
    // The reply text; caller holds the request lock.
    std::string sendRequest(const std::string& method, const std::string& query);
    // The ids (and for a login the token) of a createAccount or login reply.
    void readAccountResult(const std::string& method, const std::string& reply);
    bool loginLocked(const std::string& login, const std::string& password);
    ParameterMap readParameters(const std::string& method, const std::string& reply,
                                ParameterMap& target);

    AccountServiceSettings settings;
    std::string uat;
    std::string storageId;
    std::string customerId;
    std::string loginText;
    std::string password;
    ParameterMap parameters;
    ParameterMap userParameters;
    std::shared_ptr<tools::InitCurl> curl;
    void* handle = nullptr;
};

} // namespace tvn::ombrel
