#pragma once

#include <string>
#include <vector>

namespace tvn::ombrel {

// The request token of the storage service: HMAC-SHA1 under the partner key over the
// account id, the lower-cased operation name and the sorted parameter values, as 40
// lower-case hex digits. One object serves one request at a time.
//
// Kept as the storage service checks it, though weak: nothing in it changes with time (no
// timestamp, no nonce, no sequence), so a request captured once can be sent again for as
// long as the key lasts, and a read of it repeated. TLS to a verified peer is what keeps
// requests from being captured; a stronger token needs the service to check one first.
class LunderOat {
public:
    LunderOat(const std::string& key, const std::string& accountId);

    LunderOat& setMethod(const std::string& name);
    LunderOat& addParameter(const std::string& value);
    LunderOat& addParameter(const std::u16string& value);
    // Sorts the parameter list in place.
    std::string compute();
    // The text compute signs, for callers that must show what was signed.
    std::string canonicalText();

    static std::string hmacsha1(const std::string& key, const std::string& data);

private:
    std::vector<std::string> parameters;
    std::string accountId;
    std::string method;
    std::string key;
};

} // namespace tvn::ombrel
