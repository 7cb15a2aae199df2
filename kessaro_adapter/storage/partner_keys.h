#pragma once

#include <string>

// The partner keys of the online services and the addresses of the storage service,
// all settings of the edition read through the property layer: no key and no service
// host is built into the program.
namespace tvn::ombrel {

// The edition's partner ("OMBREL_PARTNER_ID"), as the property layer gives it: the one
// name the account service and the keys know the partner by.
std::u16string getPartnerId();

// The key of the given kind ("W" web, "S" storage) for the edition's partner
// ("OMBREL_PARTNER_ID"), joined from the three pieces kind + "PK1".."PK3" + partner:
// the hexadecimal form of the key's Base64 text. Throws std::invalid_argument
// "partnerID not found..." or "key not found : <kind>PKx<partner>".
std::string getPartnerKey(const std::u16string& kind);
std::string getWebPartnerKey();
std::string getStoragePartnerKey();

// "OMBREL_SERVICE_BASE_URL" + "partners.do?", "LUNDER_SERVICE_BASE_URL" + "ws" and
// + "ws-storage/EndPointImpl", in UTF-8.
std::string getAccountServiceUrl();
std::string getStorageWebUrl();
std::string getStorageEndpointUrl();

} // namespace tvn::ombrel
