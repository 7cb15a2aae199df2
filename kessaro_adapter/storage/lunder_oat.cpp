/*
 * Builds the text to be signed for one request and turns it into a hex HMAC-SHA1 token. setMethod
 * starts a request and drops the values of the one before, addParameter collects values, and
 * compute signs what canonicalText assembles. Values are sorted, so the order of the addParameter
 * calls does not affect the token.
 */
#include "kessaro_adapter/storage/lunder_oat.h"

#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/string_conversion.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tvn::ombrel {

// The account id is itself one of the sorted values, besides having its own line in the text;
// setMethod puts it back after clearing.
LunderOat::LunderOat(const std::string& key, const std::string& accountId)
    : parameters{accountId}, accountId(accountId), key(key) {}

LunderOat& LunderOat::setMethod(const std::string& name) {
    method = name;
    parameters.assign(1, accountId);
    return *this;
}

LunderOat& LunderOat::addParameter(const std::string& value) {
    parameters.push_back(value);
    return *this;
}

LunderOat& LunderOat::addParameter(const std::u16string& value) {
    return addParameter(tools::toUtf8(value));
}

std::string LunderOat::canonicalText() {
    // Byte order as unsigned values: std::string compares through char_traits<char>,
    // which compares as unsigned char.
    std::stable_sort(parameters.begin(), parameters.end());
    std::string lowered = method;
    // The cast keeps tolower defined for bytes above 0x7F, which may be negative as char.
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string text = "accountid=" + accountId + "\nmethod=" + lowered + "\n";
    for (const auto& value : parameters)
        text += value + "\n";
    return text;
}

std::string LunderOat::compute() {
    dbg::CallTracer tracer("tvn::ombrel::LunderOat::compute");
    return hmacsha1(key, canonicalText());
}

std::string LunderOat::hmacsha1(const std::string& key, const std::string& data) {
    dbg::CallTracer tracer("tvn::ombrel::LunderOat::hmacsha1");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest,
             &length) == nullptr)
        throw std::runtime_error("HMAC-SHA1 failed");
    // The length is passed in hex digits: 20 digest bytes give 40.
    return tools::digestToHex(digest, length * 2);
}

} // namespace tvn::ombrel
