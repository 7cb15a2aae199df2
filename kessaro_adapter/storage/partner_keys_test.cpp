/*
 * Checks how keys are assembled and addresses are built, using run-time variables in place of the
 * edition's settings. Each test sets its variables through a scope object that clears them at the
 * end, so the tests can share one process. Keys are supplied as Base64 text cut into three
 * hexadecimal pieces, the reverse of what the code under test does.
 */
#include "kessaro_adapter/storage/partner_keys.h"

#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/string_conversion.h"

#include <gtest/gtest.h>

namespace tvn::ombrel {
namespace {

// Sets run-time variables (which win over the edition's table) for one test.
class ScopedVariables {
public:
    using Values = std::vector<std::pair<std::u16string, std::u16string>>;
    explicit ScopedVariables(Values values) : values(std::move(values)) {
        // The parameter of the same name has been moved from, so the loop must go over the member.
        for (const auto& [name, value] : this->values)
            options::setVariable(name, value);
    }
    ScopedVariables(const ScopedVariables&) = delete;
    ScopedVariables& operator=(const ScopedVariables&) = delete;
    // Variables are set to empty text, not back to an earlier value. MissingOrBrokenPiecesFail
    // needs cleared pieces to read as missing, since another test sets the same names.
    ~ScopedVariables() {
        for (const auto& [name, value] : values)
            options::setVariable(name, u"");
    }

private:
    std::vector<std::pair<std::u16string, std::u16string>> values;
};

std::vector<std::pair<std::u16string, std::u16string>> piecesOf(const std::u16string& kind,
                                                                const std::string& base64) {
    const std::u16string hex = tools::fromUtf8(tools::toHexString(base64));
    // The last piece takes any remainder. The 12 characters of the web key's Base64 make 24
    // digits, hence three pieces of 8.
    const std::size_t third = hex.size() / 3;
    return {{kind + u"PK1TestPartner", hex.substr(0, third)},
            {kind + u"PK2TestPartner", hex.substr(third, third)},
            {kind + u"PK3TestPartner", hex.substr(2 * third)}};
}

TEST(PartnerKeysTest, KeysAreJoinedFromTheirThreePieces) {
    auto values = piecesOf(u"S", "dGVzdCBwYXJ0bmVyIGtleQ=="); // "test partner key"
    for (auto& web : piecesOf(u"W", "d2ViIGtleQ=="))          // "web key"
        values.push_back(web);
    values.emplace_back(u"OMBREL_PARTNER_ID", u"TestPartner");
    ScopedVariables scope(values);
    EXPECT_EQ(getStoragePartnerKey(), "test partner key");
    EXPECT_EQ(getWebPartnerKey(), "web key");
}

TEST(PartnerKeysTest, MissingOrBrokenPiecesFail) {
    ScopedVariables partner(ScopedVariables::Values{{u"OMBREL_PARTNER_ID", u"TestPartner"}});
    try {
        getStoragePartnerKey();
        FAIL() << "a key without pieces";
    } catch (const std::invalid_argument& error) {
        // The message has "PKx" for whichever piece is missing, not its number.
        EXPECT_STREQ(error.what(), "key not found : SPKxTestPartner");
    }
    // Joins the partner variable, which is still in scope. All three pieces exist now, so nothing
    // is thrown and the undecodable key comes back empty.
    ScopedVariables odd(ScopedVariables::Values{
        {u"SPK1TestPartner", u"616"}, {u"SPK2TestPartner", u"26"}, {u"SPK3TestPartner", u"3"}});
    EXPECT_EQ(getStoragePartnerKey(), "");
}

TEST(PartnerKeysTest, ServiceAddressesFollowTheSetting) {
    ScopedVariables base(
        ScopedVariables::Values{{u"LUNDER_SERVICE_BASE_URL", u"https://127.0.0.1:4433/"},
                                {u"OMBREL_SERVICE_BASE_URL", u"https://127.0.0.1:4434/"}});
    EXPECT_EQ(getStorageWebUrl(), "https://127.0.0.1:4433/ws");
    EXPECT_EQ(getStorageEndpointUrl(), "https://127.0.0.1:4433/ws-storage/EndPointImpl");
    EXPECT_EQ(getAccountServiceUrl(), "https://127.0.0.1:4434/partners.do?");
}

} // namespace
} // namespace tvn::ombrel
