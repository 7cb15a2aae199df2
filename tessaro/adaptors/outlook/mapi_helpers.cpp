/*
 * Converts MAPI binary values to hex text and back, names result codes and tells whether a text
 * has the form of an entry id. The text form has two digits a byte, high half first; it is written
 * in upper case and read in either. Reading replaces bad digits instead of failing, so a caller
 * that needs strictness asks IsEntryIdText first.
 */
#include "tessaro/adaptors/outlook/mapi_helpers.h"

#include "platform/mapi/mapi_tags.h"

#include <array>
#include <utility>

namespace tvnDB {

namespace {

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// The length is part of the type, so a new row needs it raised as well.
constexpr std::array<std::pair<std::uint32_t, const char*>, 30> kMapiResultNames{{
    {0x00000000, "S_OK"},
    {0x00000001, "S_FALSE"},
    {0x8000FFFF, "E_UNEXPECTED"},
    {0x80010106, "RPC_E_CHANGED_MODE"},
    {0x80040102, "Set Permissions on Public Folders"},
    {0x80040103, "MAPI_E_BAD_CHARWIDTH"},
    {0x80040106, "MAPI_E_UNKNOWN_FLAGS"},
    {0x80040107, "MAPI_E_INVALID_ENTRYID"},
    {0x80040108, "MAPI_E_INVALID_OBJECT"},
    {0x80040109, "MAPI_E_OBJECT_CHANGED"},
    {0x8004010A, "MAPI_E_OBJECT_DELETED"},
    {0x8004010E, "MAPI_E_NOT_ENOUGH_RESOURCES"},
    {0x8004010F, "MAPI_E_NOT_FOUND"},
    {0x80040110, "MAPI_E_VERSION"},
    {0x80040111, "MAPI_E_LOGON_FAILED"},
    {0x80040112, "MAPI_E_SESSION_LIMIT"},
    {0x80040113, "MAPI_E_USER_CANCE_TVN("},
    {0x80040117, "MAPI_E_TOO_COMPLEX"},
    {0x8004011A, "MAPI_E_COMPUTED"},
    {0x80040201, "MAPI_E_UNKNOWN_ENTRYID"},
    {0x80040202, "MAPI_E_MISSING_REQUIRED_COLUMN"},
    {0x80040302, "MAPI_E_INVALID_TYPE"},
    {0x80040304, "MAPI_E_UNEXPECTED_TYPE"},
    {0x80040401, "MAPI_E_TIMEOUT"},
    {0x80040605, "MAPI_E_NOT_INITIALIZED"},
    {0x80040608, "MAPI_E_SUBMITTED"},
    {0x80040700, "MAPI_E_AMBIGUOUS_RECIP"},
    {0x80070005, "MAPI_E_NO_ACCESS"},
    {0x8007000E, "MAPI_E_NOT_ENOUGH_MEMORY"},
    {0x80070057, "MAPI_E_INVALID_PARAMETER"},
}};

template <class Char> bool IsHexDigit(Char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Expects a character that passed IsHexDigit; anything that is neither a digit nor A to F is
// computed as lower case. 'c' gives 12.
BYTE HexValue(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<BYTE>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<BYTE>(c - 'A' + 10);
    return static_cast<BYTE>(c - 'a' + 10);
}

// Checks the form only, not whether such an object exists. "0A1" is refused because a byte needs
// two digits.
template <class Text> bool IsEntryIdTextOf(Text text) {
    if (text.empty() || text.size() % 2 != 0)
        return false;
    for (const auto c : text) {
        if (!IsHexDigit(c))
            return false;
    }
    return true;
}

} // namespace

// The bytes 0A FF give "0AFF"; a null pointer gives an empty text whatever the count.
std::string MapiBinaryToHex(ULONG count, const BYTE* bytes) {
    std::string text;
    if (bytes == nullptr)
        return text;
    text.reserve(std::size_t{count} * 2);
    for (ULONG i = 0; i < count; ++i) {
        text += kUpperHexDigits[bytes[i] >> 4];
        text += kUpperHexDigits[bytes[i] & 0xF];
    }
    return text;
}

std::string MapiBinaryPropToHex(const SPropValue* value) {
    // Value is a union, so its binary member may be read only once the tag says PT_BINARY.
    if (value == nullptr || PROP_TYPE(value->ulPropTag) != PT_BINARY)
        return {};
    return MapiBinaryToHex(value->Value.bin.cb, value->Value.bin.lpb);
}

// The caller provides the buffer behind lpb, with room for half as many bytes as hex has
// characters; nothing is allocated here. An odd last character is dropped.
void HexToMapiEntryIdProp(std::string hex, SPropValue* property) {
    if (property == nullptr)
        return;
    const std::size_t count = hex.size() / 2;
    for (std::size_t k = 0; k < count && property->Value.bin.lpb != nullptr; ++k) {
        const char high = hex[2 * k];
        const char low = hex[2 * k + 1];
        // A bad pair still fills its byte, so later bytes keep their places: "G1" gives FF, "1G"
        // gives 01 and "1A" gives 1A.
        if (!IsHexDigit(high)) {
            property->Value.bin.lpb[k] = 0xFF;
            continue;
        }
        // The leading digits of the pair: a second character that is no
        // digit leaves the first alone.
        BYTE value = HexValue(high);
        if (IsHexDigit(low))
            value = static_cast<BYTE>(value << 4 | HexValue(low));
        property->Value.bin.lpb[k] = value;
    }
    property->ulPropTag = PR_ENTRYID;
    property->Value.bin.cb = static_cast<ULONG>(count);
}

std::string MapiErrorToText(std::int32_t code) {
    // The table holds unsigned values, while failure codes arrive negative: -2147221233 is
    // 0x8004010F and gives "MAPI_E_NOT_FOUND".
    const auto wanted = static_cast<std::uint32_t>(code);
    for (const auto& [value, name] : kMapiResultNames) {
        if (value == wanted)
            return name;
    }
    return "code inconnu";
}

bool IsEntryIdText(std::u16string_view text) {
    return IsEntryIdTextOf(text);
}

bool IsEntryIdText(std::string_view text) {
    return IsEntryIdTextOf(text);
}

} // namespace tvnDB
