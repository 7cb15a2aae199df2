/*
 * Turns build-time macros into the shared AES key and the sites' base addresses; the key is
 * decoded once, on first use, while an address is built anew on each call.
 */
#include "tessaro/app_services/build_settings.h"

#include "catalogue/placeholders/catalogue_placeholders.h"
#include "platform/text/hex_digits.h"

#include <string_view>

namespace {

// Takes two digits per byte, high one first, so "1f" gives 1 * 16 + 15 = 31. The text must hold at
// least 32 valid digits, as neither is checked here.
std::array<unsigned char, 16> KeyFromHex(std::string_view hex) {
    std::array<unsigned char, 16> key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<unsigned char>(platform::HexDigitValue(hex[2 * i]) * 16 +
                                            platform::HexDigitValue(hex[2 * i + 1]));
    return key;
}

} // namespace

const std::array<unsigned char, 16>& BuiltInAesKey() {
    // CMake checks that the setting holds exactly 32 hexadecimal digits.
    static const std::array<unsigned char, 16> key = KeyFromHex(TESSARO_BUILTIN_AES_KEY);
    return key;
}

std::u16string RedirectBaseAddress() {
    // The leading u"" lets the macro be a plain string literal: adjacent literals join into one
    // UTF-16 literal.
    return u"" TESSARO_REDIRECT_HOST u"/logiciel/redirect/";
}

std::u16string WelcomeScreenBaseAddress() {
    return u"" TESSARO_WELCOME_HOST u"/onlineservices/welcomescreen/";
}

std::u16string MovieBaseAddress() {
    return GetSupportHost() + u"/client/flashanim/";
}

std::u16string FrenchWebSiteAddress() {
    return u"" TESSARO_WEBSITE_FR;
}

std::u16string InternationalWebSiteAddress() {
    return u"" TESSARO_WEBSITE_INTL;
}
