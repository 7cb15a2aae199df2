/*
 * Reads the partner's keys and the service addresses from settings at each call and keeps no copy.
 * A key passes through three forms: pieces joined to hexadecimal text, that text decoded to
 * Base64, and the Base64 decoded to the key. Missing settings throw, while a key that fails to
 * decode comes back empty, so callers have both outcomes to handle.
 */
#include "kessaro_adapter/storage/partner_keys.h"

#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/base64.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/string_conversion.h"

#include <stdexcept>

namespace tvn::ombrel {

namespace {

const std::u16string kUnknownMarker = u"@@__UNKNOWN__@@";

// The marker counts anywhere in the value. An empty value does not count as unknown.
bool isUnknown(const std::u16string& value) {
    return value.find(kUnknownMarker) != std::u16string::npos;
}

} // namespace

std::u16string getPartnerId() {
    return options::getProperty(u"OMBREL_PARTNER_ID");
}

std::string getPartnerKey(const std::u16string& kind) {
    const std::u16string partner = getPartnerId();
    if (isUnknown(partner))
        throw std::invalid_argument("partnerID not found" + tools::toUtf8(partner));
    std::string joined;
    for (const char16_t* number : {u"1", u"2", u"3"}) {
        // Each piece is read at every call, so that a changed setting takes effect.
        const std::u16string piece = options::getProperty(kind + u"PK" + number + partner);
        if (isUnknown(piece))
            throw std::invalid_argument("key not found : " + tools::toUtf8(kind) + "PKx" +
                                        tools::toUtf8(partner));
        joined += tools::toUtf8(piece);
    }
    const std::string base64 = tools::fromHexString(joined);
    // One byte is held back from the decoder, so the zeroed buffer stays terminated. The result
    // ends at the first zero byte.
    unsigned char key[64] = {};
    if (b64Decode(base64.data(), base64.size(), key, sizeof key - 1) < 0)
        return {};
    return std::string(reinterpret_cast<const char*>(key));
}

std::string getWebPartnerKey() {
    return getPartnerKey(u"W");
}
std::string getStoragePartnerKey() {
    return getPartnerKey(u"S");
}

// The parts are joined as they are, so the setting has to end with its own slash.
std::string getAccountServiceUrl() {
    return tools::toUtf8(options::getProperty(u"OMBREL_SERVICE_BASE_URL")) + "partners.do?";
}

std::string getStorageWebUrl() {
    return tools::toUtf8(options::getProperty(u"LUNDER_SERVICE_BASE_URL")) + "ws";
}

std::string getStorageEndpointUrl() {
    return tools::toUtf8(options::getProperty(u"LUNDER_SERVICE_BASE_URL")) +
           "ws-storage/EndPointImpl";
}

} // namespace tvn::ombrel
