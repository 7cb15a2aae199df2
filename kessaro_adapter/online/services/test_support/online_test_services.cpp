/*
 * Brings up both fake services on one shared test certificate and points the adapter's settings at
 * them. The constructor fills the account service, gathers name and value pairs, then sets each
 * one and notes its name in variables. The destructor walks those names and sets each to an empty
 * text, so values from before the object existed do not come back.
 */
#include "kessaro_adapter/online/services/test_support/online_test_services.h"

#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/base64.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::ombrel::testing {

namespace {

// The three pieces of a key as the settings keep it: the hex of its Base64, in thirds.
std::vector<std::pair<std::u16string, std::u16string>> keyPieces(const std::u16string& kind,
                                                                 const std::string& key) {
    // The zero fill keeps the text terminated while the encoding stays under 128 characters, which
    // holds for keys of up to 93 bytes.
    char base64[128] = {};
    b64Encode(reinterpret_cast<const unsigned char*>(key.data()), key.size(), base64,
              sizeof base64);
    const std::u16string hex = tools::fromUtf8(tools::toHexString(base64));
    // Dividing by 6 and doubling makes the cut even, so no byte's two digits are split; the last
    // piece takes the rest. The 20-byte web key gives 28 Base64 characters and 56 digits, cut as
    // 18, 18 and 20.
    const std::size_t third = hex.size() / 6 * 2;
    return {{kind + u"PK1TestPartner", hex.substr(0, third)},
            {kind + u"PK2TestPartner", hex.substr(third, third)},
            {kind + u"PK3TestPartner", hex.substr(2 * third)}};
}

} // namespace

OnlineTestServices::OnlineTestServices()
    : certificates(folder.path() / "certificates"),
      accounts(certificates.ServerFile(), kTestWebKey, "acc-1"),
      storage(certificates.ServerFile(), kTestStorageKey, "acc-1") {
    accounts.addAccount("anna", "se&cr+t", "t/k&n");
    accounts.setParameter("BACKUP_RESOURCE", "Backup");
    storage.addResource("Backup");
    // The test keys are this partner's: the service refuses any other name.
    accounts.acceptOnlyPartner("TestPartner");
    std::vector<std::pair<std::u16string, std::u16string>> values = {
        {u"OMBREL_PARTNER_ID", u"TestPartner"},
        {u"OMBREL_SERVICE_BASE_URL",
         u"https://127.0.0.1:" + tools::fromUtf8(std::to_string(accounts.port())) + u"/"},
        {u"LUNDER_SERVICE_BASE_URL", tools::fromUtf8(storage.baseUrl())},
        {u"ONLINE_CA_FILE", tools::fromUtf8(authorityFile())}};
    for (auto& piece : keyPieces(u"W", kTestWebKey))
        values.push_back(piece);
    for (auto& piece : keyPieces(u"S", kTestStorageKey))
        values.push_back(piece);
    for (const auto& [name, value] : values) {
        options::setVariable(name, value);
        variables.push_back(name);
    }
}

OnlineTestServices::~OnlineTestServices() {
    for (const auto& name : variables)
        options::setVariable(name, u"");
}

} // namespace tvn::ombrel::testing
