/*
 * Turns account operations into HTTPS GET queries, sends them over one curl handle per client and
 * reads the XML replies into stored ids and parameter maps. A request method takes the
 * process-wide lock, collects its pairs, lets buildQuery add stamp and signature, and passes the
 * query to sendRequest, which throws on a transfer failure, a service error or a status outside
 * 2xx. Only then is the reply read, so those failures leave the stored ids and maps as they were.
 * Logout and the user parameter methods send the customer id stored by an earlier login or
 * createAccount.
 */
#include "kessaro_adapter/online/services/ombrel_account.h"

#include "kessaro_adapter/online/account/nubilo_exception.h"
#include "kessaro_adapter/online/account/online_account.h"
#include "kessaro_adapter/properties/language_codes.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/storage/lunder_oat.h"
#include "kessaro_adapter/storage/partner_keys.h"
#include "kessaro_adapter/tools/base64.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/init_curl.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/xml_helpers.h"
#include "platform/text/xml_parse.h"

#include <curl/curl.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace tvn::ombrel {

namespace {

// One request of any client at a time; it also guards every client's stored answers,
// which the action thread and the callers' threads both read and write.
std::recursive_mutex& requestLock() {
    // A function-local static is built on first use, and C++ guarantees that only one thread
    // builds it. Since all clients share it, a slow transfer in one client also holds up the id
    // getters of the others until it ends or times out.
    static std::recursive_mutex lock;
    return lock;
}

// A reply is a few hundred bytes; a peer sending more is not the service.
constexpr std::size_t kMaximumReply = 1 << 20;

std::size_t appendReply(char* data, std::size_t size, std::size_t count, void* target) {
    auto* reply = static_cast<std::string*>(target);
    const std::size_t bytes = size * count;
    // Returning fewer bytes than were delivered makes libcurl abort the transfer with a write
    // error, which sendRequest turns into a std::runtime_error. A reply of exactly 1048576 bytes
    // still passes; one more byte does not.
    if (reply->size() + bytes > kMaximumReply)
        return 0;
    reply->append(data, bytes);
    return bytes;
}

// "FR" -> "fr-FR"; empty when the code maps to no locale (no pair is sent then).
std::string requestLanguage(const std::string& language) {
    if (language.empty())
        return {};
    std::string locale = tools::toUtf8(options::languageToLocale(tools::fromUtf8(language)));
    // The underscore is the sign of a mapped locale: "fr_FR" has one and becomes "fr-FR", while a
    // text without one is dropped and the caller leaves the language pair out.
    const std::size_t underscore = locale.find('_');
    if (underscore == std::string::npos)
        return {};
    locale[underscore] = '-';
    return locale;
}

int serviceErrorCode(const std::string& code) {
    static const std::map<std::string, int> codes = {
        {"MISSING_PARAMETER", 1},      {"INVALID_PARAMETER", 2},      {"INTERNAL_ERROR", 3},
        {"ACCOUNT_ALREADY_EXISTS", 4}, {"ACCOUNT_DOES_NOT_EXIST", 5}, {"ACCOUNT_EXPIRED", 6}};
    const auto found = codes.find(code);
    // 7 is the catch-all for any code outside the table, an empty one included. The same number is
    // thrown for a status outside 2xx and for a reply without a result element.
    return found == codes.end() ? 7 : found->second;
}

// The parsed reply; a reply nested deeper than any real one parses as nothing.
std::unique_ptr<TiXmlDocument> parseReply(const std::string& reply) {
    auto document = std::make_unique<TiXmlDocument>();
    // A failed parse is not reported here. The callers notice it because they look for an "error"
    // or "result" element at the top level and find none.
    platform::ParseXml(*document, reply, TIXML_ENCODING_UTF8, tools::maximumXmlNesting);
    return document;
}

// A service error in the reply raises its code with the method name.
void checkError(const TiXmlDocument& document, const std::string& method) {
    const TiXmlElement* error = document.FirstChildElement("error");
    if (!error)
        return;
    const std::string code = tools::readChildText(error, "code", "", true);
    throw online::NubiloException(method, serviceErrorCode(code));
}

std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, whereas localtime may return a buffer shared by
    // all threads.
    localtime_r(&now, &local);
    return local;
}

} // namespace

std::string serviceAuthorityFile() {
    const std::u16string setting = options::getProperty(u"ONLINE_CA_FILE");
    // A setting that contains the marker anywhere counts as unset, just like an empty one, and the
    // bundled certificate file is used.
    if (!setting.empty() && setting.find(u"@@__UNKNOWN__@@") == std::u16string::npos)
        return tools::toUtf8(setting);
    return tools::toUtf8(tools::FileSystemTools::getCaCertificatePath());
}

// Stricter than a URL needs: '-', '.', '_' and '~' are encoded too, so "fr-FR" becomes "fr%2DFR"
// and "se&cr+t" becomes "se%26cr%2Bt".
std::string percentEncode(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    // The byte must be unsigned. With a signed char, a UTF-8 byte of 0x80 or more would shift to a
    // negative index into digits. For '&' (0x26) the two halves are 2 and 6, giving "%26".
    for (const unsigned char byte : text) {
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9');
        if (plain) {
            encoded += static_cast<char>(byte);
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0x0F];
        }
    }
    return encoded;
}

OmbrelAccount::OmbrelAccount(const std::string& partnerId, const std::string& serviceUrl)
    : OmbrelAccount(AccountServiceSettings{partnerId, serviceUrl, {}, {}, {}, 10, 30}) {}

// Fills each empty setting with its default first, so the other methods can call webPartnerKey and
// localTime without testing them.
OmbrelAccount::OmbrelAccount(AccountServiceSettings givenSettings)
    : settings(std::move(givenSettings)) {
    dbg::CallTracer tracer("tvn::ombrel::OmbrelAccount::OmbrelAccount");
    if (settings.authorityFile.empty())
        settings.authorityFile = serviceAuthorityFile();
    if (!settings.webPartnerKey)
        settings.webPartnerKey = [] { return getWebPartnerKey(); };
    if (!settings.localTime)
        settings.localTime = localNow;
    // Taken before the handle is created and held as a member. The destructor body frees the
    // handle before members are destroyed, so this reference outlives it.
    curl = tools::InitCurl::instance();
    handle = curl_easy_init();
    if (!handle)
        throw std::runtime_error("Ombrel account: no transfer handle");
}

OmbrelAccount::~OmbrelAccount() {
    curl_easy_cleanup(static_cast<CURL*>(handle));
}

// tm counts years from 1900 and months from 0, hence the two additions: year 126, month 11, day
// 18, 08:30:00 gives "20261218T083000".
std::string OmbrelAccount::timeStamp() const {
    const std::tm local = settings.localTime();
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// Signs one "key=value" line per entry, each ended by a newline, with the values as typed and not
// percent-encoded. The map sorts by key, so the text does not depend on the order of the pairs in
// the query; for a login it runs data, login, method, partnerId, password.
std::string OmbrelAccount::sign(const ParameterMap& signedMap) const {
    std::string text;
    for (const auto& [key, value] : signedMap)
        text += key + "=" + value + "\n";
    // The digest arrives as hex and is turned back into its 20 raw bytes before the base64 step,
    // which makes 28 characters of them and so fits the 64-byte buffer with its terminator.
    const std::string digest =
        tools::fromHexString(LunderOat::hmacsha1(settings.webPartnerKey(), text));
    char base64[64] = {};
    b64Encode(reinterpret_cast<const unsigned char*>(digest.data()), digest.size(), base64,
              sizeof base64);
    return base64;
}

// Takes the pairs by value because it may append to them. With signedRequest false they go out as
// given, which suits getParameters, sent unsigned, and setUserParameters, which has already added
// its own stamp and signature.
std::string OmbrelAccount::buildQuery(const std::string& method, PairList pairs,
                                      bool signedRequest) const {
    if (signedRequest) {
        pairs.push_back({"data", timeStamp()});
        ParameterMap signedMap{{"method", method}};
        for (const Pair& pair : pairs)
            signedMap[pair.key] = pair.value;
        // Added after signedMap is filled, so the signature covers the method, the pairs and the
        // stamp but not itself.
        pairs.push_back({"scred", sign(signedMap)});
    }
    std::string query = settings.serviceUrl + "method=" + method;
    for (const Pair& pair : pairs) {
        // The parameters' values are encoded one by one, their separators kept.
        const std::string value = pair.key == "parameters" ? pair.value : percentEncode(pair.value);
        query += "&" + pair.key + "=" + value;
    }
    return query;
}

std::string OmbrelAccount::sendRequest(const std::string& method, const std::string& query) {
    // Never the query: it holds the password or the signature.
    dbg::startLogLine("tvn::ombrel::OmbrelAccount request ") << method;
    CURL* curlHandle = static_cast<CURL*>(handle);
    // Drops the options of the previous request, while libcurl keeps open connections for reuse.
    // All options must therefore be set again below.
    curl_easy_reset(curlHandle);
    std::string reply;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curlHandle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curlHandle, CURLOPT_WRITEFUNCTION, appendReply);
    curl_easy_setopt(curlHandle, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curlHandle, CURLOPT_ERRORBUFFER, errorText);
    // A query longer than any address libcurl takes (a login of millions of characters) is
    // a parameter the service would refuse: refused here as the service refuses one.
    if (curl_easy_setopt(curlHandle, CURLOPT_URL, query.c_str()) != CURLE_OK) {
        // errorText lives in this frame, which the throw leaves, so the handle must let go of it
        // first.
        curl_easy_setopt(curlHandle, CURLOPT_ERRORBUFFER, nullptr);
        throw online::NubiloException(method, serviceErrorCode("INVALID_PARAMETER"));
    }
    // With only https allowed, an http address fails in curl_easy_perform before anything is sent.
    // Redirects are not followed either, so a 302 reaches the status check and raises 7 instead of
    // carrying the query to another host.
    curl_easy_setopt(curlHandle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curlHandle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curlHandle, CURLOPT_CAINFO, settings.authorityFile.c_str());
    curl_easy_setopt(curlHandle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curlHandle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its timeouts, which does not suit a program with
    // several threads.
    curl_easy_setopt(curlHandle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curlHandle, CURLOPT_CONNECTTIMEOUT, settings.connectSeconds);
    // Limits the whole request, connecting included, so the connect limit runs within this one and
    // does not add to it.
    curl_easy_setopt(curlHandle, CURLOPT_TIMEOUT, settings.transferSeconds);
    const CURLcode result = curl_easy_perform(curlHandle);
    // The transfer is done: the handle keeps no pointer into this frame.
    curl_easy_setopt(curlHandle, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curlHandle, CURLOPT_URL, "");
    // Only a failed name lookup or a failed connection gives 8. A timeout or a refused certificate
    // takes the next branch as a std::runtime_error.
    if (result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_CONNECT)
        throw online::NubiloException(errorText[0] ? errorText : curl_easy_strerror(result), 8);
    if (result != CURLE_OK)
        throw std::runtime_error(std::string("Ombrel createAccount CURL say : ") +
                                 (errorText[0] ? errorText : curl_easy_strerror(result)));
    long status = 0;
    curl_easy_getinfo(curlHandle, CURLINFO_RESPONSE_CODE, &status);
    // A service error keeps its own code whatever the status; anything else needs a 2xx.
    checkError(*parseReply(reply), method);
    if (status < 200 || status > 299)
        throw online::NubiloException(method, 7);
    return reply;
}

bool OmbrelAccount::createAccount(const std::string& login, const std::string& newPassword,
                                  const std::string& language) {
    std::lock_guard guard(requestLock());
    // Stored before the request is sent, so that relogin can repeat the attempt even when
    // sendRequest throws.
    loginText = login;
    password = newPassword;
    PairList pairs{{"partnerId", settings.partnerId}, {"login", login}, {"password", newPassword}};
    const std::string locale = requestLanguage(language);
    if (!locale.empty())
        pairs.push_back({"language", locale});
    readAccountResult("createAccount",
                      sendRequest("createAccount", buildQuery("createAccount", pairs, true)));
    return true;
}

// Expects a reply that sendRequest has accepted. Without a result element the stored login and
// password are cleared, so a later relogin sends empty ones; the ids keep their old values. The
// token is read for a login only, and createAccount leaves it alone.
void OmbrelAccount::readAccountResult(const std::string& method, const std::string& reply) {
    const auto document = parseReply(reply);
    const TiXmlElement* result = document->FirstChildElement("result");
    if (!result) {
        loginText.clear();
        password.clear();
        throw online::NubiloException(method, 7);
    }
    customerId = tools::readChildText(result, "customerId", "", true);
    storageId = tools::readChildText(result, "storageId", "", true);
    if (method == "login")
        uat = tools::readChildText(result, "uat", "", true);
}

bool OmbrelAccount::login(const std::string& login, const std::string& newPassword) {
    std::lock_guard guard(requestLock());
    return loginLocked(login, newPassword);
}

bool OmbrelAccount::loginLocked(const std::string& login, const std::string& newPassword) {
    loginText = login;
    password = newPassword;
    const PairList pairs{
        {"partnerId", settings.partnerId}, {"login", login}, {"password", newPassword}};
    readAccountResult("login", sendRequest("login", buildQuery("login", pairs, true)));
    return true;
}

bool OmbrelAccount::relogin() {
    std::lock_guard guard(requestLock());
    // loginLocked takes references and assigns to the very members the pair comes from, and its
    // reply reader may clear them, so it is given copies.
    const std::string storedLogin = loginText;
    const std::string storedPassword = password;
    return loginLocked(storedLogin, storedPassword);
}

// Nothing is cleared on this side: ids, token and credentials stay stored, and relogin still works
// afterwards. The reply body is not read, so a 2xx page without a result counts as success.
bool OmbrelAccount::logout() {
    std::lock_guard guard(requestLock());
    const PairList pairs{{"partnerId", settings.partnerId}, {"customerId", customerId}};
    sendRequest("logout", buildQuery("logout", pairs, true));
    return true;
}

ParameterMap OmbrelAccount::readParameters(const std::string& method, const std::string& reply,
                                           ParameterMap& target) {
    // Cleared before the reply is parsed, so a reply without a result leaves the stored map empty.
    // When a key occurs twice, the later element wins.
    target.clear();
    const auto document = parseReply(reply);
    const TiXmlElement* result = document->FirstChildElement("result");
    if (!result)
        throw online::NubiloException(method, 7);
    for (const TiXmlElement* parameter = result->FirstChildElement("parameter"); parameter;
         parameter = parameter->NextSiblingElement("parameter"))
        target[tools::readAttribute(parameter, "key", "", true)] =
            tools::readText(parameter, "", true);
    return target;
}

ParameterMap OmbrelAccount::getParameters(const std::string& language) {
    std::lock_guard guard(requestLock());
    PairList pairs{{"partnerId", settings.partnerId}};
    const std::string locale = requestLanguage(language);
    if (!locale.empty())
        pairs.push_back({"language", locale});
    const std::string reply =
        sendRequest("getParameters", buildQuery("getParameters", pairs, false));
    return readParameters("getParameters", reply, parameters);
}

bool OmbrelAccount::setUserParameters(const ParameterMap& given, const std::string& language) {
    // Checked before the lock is taken and before anything is sent. Only the presence of a key
    // counts, its value may be empty; the message drops the colon, as in "productId not found".
    for (const char* key : {"productId:", "productVID:", "productPID:"}) {
        if (!given.count(key))
            throw std::invalid_argument(std::string(key, std::char_traits<char>::length(key) - 1) +
                                        " not found");
    }
    std::string signedText;
    std::string queryText;
    for (const auto& [key, value] : given) {
        if (value.empty())
            continue;
        // Both texts grow together in key order. "Tessaro 8", "0x1&2" and "0781" sign as
        // "productId:Tessaro 8;productPID:0x1&2;productVID:0781" and travel as
        // "productId:Tessaro%208;productPID:0x1%262;productVID:0781".
        signedText += key + value + ";";
        queryText += key + percentEncode(value) + ";";
    }
    // With every value empty the parameters go out empty.
    if (!signedText.empty()) {
        signedText.pop_back();
        queryText.pop_back();
    }
    std::lock_guard guard(requestLock());
    PairList pairs{{"partnerId", settings.partnerId}, {"customerId", customerId}};
    const std::string locale = requestLanguage(language);
    // The query carries the encoded text, the signature the typed one.
    const std::string method = "setUserParameters";
    PairList signedPairs = pairs;
    signedPairs.push_back({"parameters", signedText});
    pairs.push_back({"parameters", queryText});
    if (!locale.empty()) {
        pairs.push_back({"language", locale});
        signedPairs.push_back({"language", locale});
    }
    pairs.push_back({"data", timeStamp()});
    ParameterMap signedMap{{"method", method}};
    for (const Pair& pair : signedPairs)
        signedMap[pair.key] = pair.value;
    // The stamp is read back from the pair just added. A second call to timeStamp could fall into
    // the next second, and the signature would no longer match the query.
    signedMap["data"] = pairs.back().value;
    pairs.push_back({"scred", sign(signedMap)});
    // Passing true here would append a second stamp and a second signature, the latter made over
    // the encoded text.
    sendRequest(method, buildQuery(method, pairs, false));
    return true;
}

ParameterMap OmbrelAccount::getUserParameters() {
    std::lock_guard guard(requestLock());
    const PairList pairs{{"partnerId", settings.partnerId}, {"customerId", customerId}};
    const std::string reply =
        sendRequest("getUserParameters", buildQuery("getUserParameters", pairs, true));
    return readParameters("getUserParameters", reply, userParameters);
}

// Returns a copy made under the lock, because another thread may be replacing the string while it
// reads a reply.
std::string OmbrelAccount::getStorageId() const {
    std::lock_guard guard(requestLock());
    return storageId;
}
std::string OmbrelAccount::getCustomerId() const {
    std::lock_guard guard(requestLock());
    return customerId;
}
std::string OmbrelAccount::getUat() const {
    std::lock_guard guard(requestLock());
    return uat;
}
std::string OmbrelAccount::getPartnerId() const {
    // Needs no lock, since the settings do not change after construction.
    return settings.partnerId;
}

} // namespace tvn::ombrel
