/*
 * Plays the account service for tests over a loopback HTTPS server. A request passes through
 * answer(), which logs it, applies any scripted failure and checks the signature, then through
 * serve(), which acts on the stored accounts and builds the XML, and last through held(), which
 * can make the reply wait for a gate. The test's setters and the server's handler share one State
 * behind one mutex, so a test can change the service between requests.
 */
#include "kessaro_adapter/online/services/test_support/fake_account_service.h"

#include "testing/loopback/http_server.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <mutex>

namespace tvn::ombrel::testing {

namespace {

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    // A negative value marks a character that is no hex digit, since 0 is a valid one.
    return -1;
}

// "%2F" gives 2 * 16 + 15 = 47, the "/". A "%" without two hex digits after it is copied as it
// stands, and so is a "+", which does not become a space.
std::string percentDecode(const std::string& text) {
    std::string decoded;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%' && at + 2 < text.size() && hexValue(text[at + 1]) >= 0 &&
            hexValue(text[at + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(text[at + 1]) * 16 + hexValue(text[at + 2]));
            // Skips the two digits; the loop's own step moves past the "%".
            at += 2;
        } else {
            decoded += text[at];
        }
    }
    return decoded;
}

// The service's own signature check, written apart from the client's.
std::string expectedScred(const std::string& key, const std::map<std::string, std::string>& map) {
    // The map yields the names in sorted order, so the text does not depend on the order in the
    // query: "b=2&a=1" is signed as "a=1", newline, "b=2", newline.
    std::string text;
    for (const auto& [name, value] : map)
        text += name + "=" + value + "\n";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &length);
    // A SHA-1 digest of 20 bytes makes 28 Base64 characters and a closing zero, which fits. That
    // zero ends the string returned below.
    unsigned char base64[64] = {};
    EVP_EncodeBlock(base64, digest, static_cast<int>(length));
    return reinterpret_cast<const char*>(base64);
}

// Goes over the input once, so the ampersand of an entity it has just written is not escaped
// again.
std::string escapeXml(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '&':
            escaped += "&amp;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string errorReply(const std::string& code) {
    return "<?xml version=\"1.0\"?><error><code>" + code + "</code></error>";
}

// The names become element names and are written unescaped, so they must be valid XML names.
// Values may hold anything, such as the "&" in a token.
std::string resultOf(const std::map<std::string, std::string>& children) {
    std::string body = "<?xml version=\"1.0\"?><result>";
    for (const auto& [name, value] : children)
        body += "<" + name + ">" + escapeXml(value) + "</" + name + ">";
    return body + "</result>";
}

// Here the name goes into an attribute, which allows keys like "productId:" that could not serve
// as an element name.
std::string parametersOf(const std::map<std::string, std::string>& parameters) {
    std::string body = "<?xml version=\"1.0\"?><result>";
    for (const auto& [key, value] : parameters)
        body += "<parameter key=\"" + escapeXml(key) + "\">" + escapeXml(value) + "</parameter>";
    return body + "</result>";
}

} // namespace

// Splits before decoding, so an encoded "&" stays inside its value: "uat=t%2Fk%26n" is one pair
// with the value "t/k&n". Empty items are dropped, an item without "=" gets an empty value, and
// repeated names are kept in order.
std::vector<std::pair<std::string, std::string>> decodeQuery(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string item = query.substr(start, end - start);
        const std::size_t equals = item.find('=');
        if (!item.empty())
            pairs.emplace_back(
                percentDecode(item.substr(0, equals)),
                equals == std::string::npos ? "" : percentDecode(item.substr(equals + 1)));
        // At the last item end is the query's size, so start passes it and the loop ends. After a
        // trailing "&" start equals the size, which gives one more, empty item.
        start = end + 1;
    }
    return pairs;
}

// The server's handler and the test both reach this object, so its fields are used under the lock
// once the server runs. The mutex is mutable because held() is const and still has to lock it.
struct FakeAccountService::State {
    mutable std::mutex lock;
    std::string key;
    std::string storageId;
    std::map<std::string, FakeAccount> accounts;
    std::map<std::string, std::string> parameters;
    std::vector<std::string> queries;
    std::vector<std::string> refusals;
    // A script for one request: answer() sets it back to Normal as it reads it.
    enum class Next { Normal, Error, Html, Status } next = Next::Normal;
    std::string nextCode;
    int nextStatus = 200;
    int customers = 0;
    std::string holdGate;
    std::string partner;

    loopback::Reply answer(const loopback::Request& request);
    loopback::Reply held(loopback::Reply reply) const;
    std::string serve(const std::string& method, const std::map<std::string, std::string>& values);
};

// Holds the lock from start to end, so requests are handled one at a time and serve() can change
// the accounts without locking.
loopback::Reply FakeAccountService::State::answer(const loopback::Request& request) {
    std::lock_guard guard(lock);
    // Logged before any check, so refused requests and unknown pages count too.
    queries.push_back(request.target);
    const std::string prefix = "/partners.do?";
    if (request.method != "GET" || request.target.rfind(prefix, 0) != 0)
        return loopback::Answer("404 Not Found", "no such page");
    std::map<std::string, std::string> values;
    // When a name is repeated the last value wins.
    for (const auto& [name, value] : decodeQuery(request.target.substr(prefix.size()))) {
        values[name] = value;
    }
    const std::string method = values["method"];
    // Comes before the script is read, so a request from the wrong partner leaves the scripted
    // failure in place for the next one. An empty partner switches the check off.
    if (!partner.empty() && values["partnerId"] != partner) {
        refusals.push_back("partnerId");
        return loopback::Answer("200 OK", errorReply("INVALID_PARAMETER"));
    }
    // Taken and reset before the signature check: a scripted failure is used up even if the
    // request would have been refused anyway.
    const Next scripted = next;
    next = Next::Normal;
    if (scripted == Next::Error)
        return loopback::Answer("200 OK", nextCode.empty() ? "<?xml version=\"1.0\"?><error/>"
                                                           : errorReply(nextCode));
    if (scripted == Next::Html)
        return loopback::Answer(std::to_string(nextStatus) + " Oops",
                                "<html><body><h1>Service down</h1></body></html>",
                                {"Content-Type: text/html"});
    // getParameters is the one method that must come without a signature; a "scred" or "data" on
    // it is refused below.
    const bool signedMethod = method != "getParameters";
    if (signedMethod) {
        // The signature cannot cover itself, so "scred" is taken out before the expected value is
        // computed. "data" stays in and is therefore signed.
        std::map<std::string, std::string> signedMap = values;
        signedMap.erase("scred");
        // Checks the shape alone: eight characters, a "T" and six more.
        if (values["data"].size() != 15 || values["data"][8] != 'T') {
            refusals.push_back("data");
            return loopback::Answer("200 OK", errorReply("INVALID_PARAMETER"));
        }
        if (values["scred"] != expectedScred(key, signedMap)) {
            refusals.push_back("scred");
            return loopback::Answer("200 OK", errorReply("INVALID_SIGNATURE"));
        }
    } else if (values.count("scred") || values.count("data")) {
        refusals.push_back("unsigned method signed");
        return loopback::Answer("200 OK", errorReply("INVALID_PARAMETER"));
    }
    // A scripted status changes nothing but the status line: the method has run and its effects,
    // such as a created account, remain.
    const std::string body = serve(method, values);
    const std::string status =
        scripted == Next::Status ? std::to_string(nextStatus) + " Status" : std::string("200 OK");
    return loopback::Answer(status, body, {"Content-Type: text/xml"});
}

// Returns the reply body for one method. It expects the caller to hold the lock, and it reports
// refusals in the XML rather than through the HTTP status.
std::string FakeAccountService::State::serve(const std::string& method,
                                             const std::map<std::string, std::string>& values) {
    // A missing parameter reads as empty, so the checks below treat the two alike.
    auto value = [&](const std::string& name) {
        const auto found = values.find(name);
        return found == values.end() ? std::string() : found->second;
    };
    if (value("partnerId").empty())
        return errorReply("MISSING_PARAMETER");
    // Later calls name the customer, not the login the accounts are keyed by, hence the search. An
    // empty id finds nobody, since ids are "c" and a number. The pointer leads into the map and is
    // good while the lock is held.
    auto byCustomer = [&]() -> FakeAccount* {
        for (auto& [login, account] : accounts) {
            if (account.customerId == value("customerId"))
                return &account;
        }
        return nullptr;
    };
    if (method == "createAccount") {
        if (value("login").empty() || value("password").empty())
            return errorReply("MISSING_PARAMETER");
        if (accounts.count(value("login")))
            return errorReply("ACCOUNT_ALREADY_EXISTS");
        // operator[] adds the entry, so the check for an existing login has to come first.
        FakeAccount& account = accounts[value("login")];
        account = {value("login"),
                   value("password"),
                   "c" + std::to_string(++customers),
                   storageId,
                   "tok",
                   {}};
        return resultOf({{"customerId", account.customerId}, {"storageId", account.storageId}});
    }
    if (method == "login") {
        const auto found = accounts.find(value("login"));
        if (found == accounts.end())
            return errorReply("ACCOUNT_DOES_NOT_EXIST");
        // A wrong password has no code of its own, so it looks to the client like any invalid
        // parameter.
        if (found->second.password != value("password"))
            return errorReply("INVALID_PARAMETER");
        return resultOf({{"customerId", found->second.customerId},
                         {"storageId", found->second.storageId},
                         {"uat", found->second.uat}});
    }
    if (method == "logout")
        return byCustomer() ? resultOf({}) : errorReply("ACCOUNT_DOES_NOT_EXIST");
    if (method == "getParameters")
        return parametersOf(parameters);
    if (method == "setUserParameters") {
        FakeAccount* account = byCustomer();
        if (!account)
            return errorReply("ACCOUNT_DOES_NOT_EXIST");
        const std::string text = value("parameters");
        std::size_t start = 0;
        // "productVID:0781;productPID:5583" stores "0781" under "productVID:" and "5583" under
        // "productPID:". The first colon divides an item, so later ones stay in the value, and an
        // item without a colon is skipped. Keys not named keep their old values.
        while (start < text.size()) {
            std::size_t end = text.find(';', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string item = text.substr(start, end - start);
            const std::size_t colon = item.find(':');
            if (colon != std::string::npos)
                account->userParameters[item.substr(0, colon + 1)] = item.substr(colon + 1);
            start = end + 1;
        }
        return resultOf({});
    }
    if (method == "getUserParameters") {
        FakeAccount* account = byCustomer();
        return account ? parametersOf(account->userParameters)
                       : errorReply("ACCOUNT_DOES_NOT_EXIST");
    }
    return errorReply("INVALID_PARAMETER");
}

// Runs after answer() has released the lock, which it takes again for a moment to copy the gate.
// The request has thus already taken effect while its reply waits, and the test can still call the
// other methods meanwhile.
loopback::Reply FakeAccountService::State::held(loopback::Reply reply) const {
    std::string gate;
    {
        std::lock_guard guard(lock);
        gate = holdGate;
    }
    if (gate.empty())
        return reply;
    loopback::Reply waiting;
    // The wait has to be the first step, so that no byte of the reply leaves before the gate
    // opens.
    waiting.WaitForGate(gate);
    for (const auto& step : reply.Steps())
        waiting.Send(step.text);
    return waiting;
}

// The handler owns a share of the state, so the state lives at least as long as the server that
// uses it.
struct FakeAccountService::Server {
    Server(const std::filesystem::path& identity, std::shared_ptr<State> state)
        : http([state](const loopback::Request& request) { return state->held(state->answer(request)); },
               identity) {}
    loopback::HttpServer http;
};

FakeAccountService::FakeAccountService(const std::filesystem::path& identity, std::string webKey,
                                       std::string storageId)
    : state(std::make_shared<State>()) {
    // The key and the storage id are set before the server exists, so no request can find them
    // empty and no lock is needed.
    state->key = std::move(webKey);
    state->storageId = std::move(storageId);
    server = std::make_unique<Server>(identity, state);
}

// Defined here, where Server is a complete type, as destroying the unique_ptr requires.
FakeAccountService::~FakeAccountService() = default;

std::uint16_t FakeAccountService::port() const {
    return server->http.port();
}

std::string FakeAccountService::serviceUrl() const {
    return "https://127.0.0.1:" + std::to_string(port()) + "/partners.do?";
}

// Unlike createAccount, this replaces an account with the same login, giving it a new customer id
// and no user parameters. It also lets the test choose the token.
void FakeAccountService::addAccount(const std::string& login, const std::string& password,
                                    const std::string& uat) {
    std::lock_guard guard(state->lock);
    state->accounts[login] = {
        login, password, "c" + std::to_string(++state->customers), state->storageId, uat, {}};
}

void FakeAccountService::setParameter(const std::string& key, const std::string& value) {
    std::lock_guard guard(state->lock);
    state->parameters[key] = value;
}

void FakeAccountService::removeParameter(const std::string& key) {
    std::lock_guard guard(state->lock);
    state->parameters.erase(key);
}

// Returns a copy, so the result does not follow later requests; ask again after each action.
std::optional<FakeAccount> FakeAccountService::account(const std::string& login) const {
    std::lock_guard guard(state->lock);
    const auto found = state->accounts.find(login);
    if (found == state->accounts.end())
        return std::nullopt;
    return found->second;
}

// Holds for one request. An empty code gives an error element without any code in it, and a later
// call to one of the three scripting methods replaces this one.
void FakeAccountService::failNext(const std::string& code) {
    std::lock_guard guard(state->lock);
    state->next = State::Next::Error;
    state->nextCode = code;
}

// The method is not carried out: the client gets an HTML page in place of the XML.
void FakeAccountService::answerNextWithHtml(int status) {
    std::lock_guard guard(state->lock);
    state->next = State::Next::Html;
    state->nextStatus = status;
}

void FakeAccountService::answerNextWithStatus(int status) {
    std::lock_guard guard(state->lock);
    state->next = State::Next::Status;
    state->nextStatus = status;
}

// Applies to replies prepared from now on; an empty name ends the holding for later ones. Replies
// already waiting still need openGate().
void FakeAccountService::holdRepliesUntil(const std::string& gate) {
    std::lock_guard guard(state->lock);
    state->holdGate = gate;
}

void FakeAccountService::openGate(const std::string& gate) {
    server->http.OpenGate(gate);
}

void FakeAccountService::acceptOnlyPartner(const std::string& partner) {
    std::lock_guard guard(state->lock);
    state->partner = partner;
}

// The targets are as received, still percent-encoded and in order of arrival.
std::vector<std::string> FakeAccountService::queries() const {
    std::lock_guard guard(state->lock);
    return state->queries;
}

// Holds the reasons noted by answer(): partner, data, signature, or a signed getParameters. Errors
// from serve(), such as a wrong password, are not among them.
std::vector<std::string> FakeAccountService::refusals() const {
    std::lock_guard guard(state->lock);
    return state->refusals;
}

} // namespace tvn::ombrel::testing
