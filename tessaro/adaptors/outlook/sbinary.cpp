/*
 * Holds a binary entry identifier as bytes that it owns, and converts it from and to hexadecimal
 * text. Each setter first frees the old bytes and then fills the object from text or from another
 * binary, so the filling helpers can expect an empty object. An empty identifier is a null pointer
 * with a count of 0.
 */
#include "tessaro/adaptors/outlook/sbinary.h"

#include "tessaro/adaptors/outlook/mapi_helpers.h"

#include <cstring>

namespace tvnDB {

namespace {

template <class Char> BYTE DigitValue(Char c) {
    if (c >= '0' && c <= '9')
        return static_cast<BYTE>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<BYTE>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<BYTE>(c - 'a' + 10);
    // Any other character counts as 0 instead of failing, so "G1" is read as the byte 01.
    return 0;
}

} // namespace

CSBinary::CSBinary(const std::u16string& text) {
    SetEntryID(text);
}

CSBinary::CSBinary(const std::string& text) {
    SetEntryID(text);
}

CSBinary::CSBinary(const SBinary* binary) {
    SetEntryID(binary);
}

CSBinary::CSBinary(const CSBinary& other) {
    // There is nothing to free in a new object; each copy gets its own array, so the two can be
    // destroyed independently.
    CopyBytes(other.lpb, other.cb);
}

CSBinary& CSBinary::operator=(const CSBinary& other) {
    // Without this test, assigning an object to itself would free the bytes before copying them.
    if (this != &other) {
        Clear();
        CopyBytes(other.lpb, other.cb);
    }
    return *this;
}

CSBinary::~CSBinary() {
    Clear();
}

int CSBinary::SetEntryID(const std::u16string& text) {
    Clear();
    Parse(text);
    return 0;
}

int CSBinary::SetEntryID(const std::string& text) {
    Clear();
    Parse(text);
    return 0;
}

int CSBinary::SetEntryID(const SBinary* binary) {
    Clear();
    if (binary != nullptr)
        CopyBytes(binary->lpb, binary->cb);
    return 0;
}

int CSBinary::GetEntryID(std::u16string& text) const {
    // Needed because the static form leaves the text untouched for null bytes; an empty identifier
    // would otherwise keep the caller's old text.
    text.clear();
    return GetStaticEntryID(text, lpb, cb);
}

std::u16string CSBinary::GetEntryID() const {
    std::u16string text;
    GetEntryID(text);
    return text;
}

int CSBinary::GetStaticEntryID(std::u16string& text, const BYTE* bytes, ULONG count) {
    if (bytes == nullptr)
        return 0;
    const std::string hex = MapiBinaryToHex(count, bytes);
    text.assign(hex.begin(), hex.end());
    return 0;
}

int CSBinary::GetStaticEntryID(std::u16string& text, const SBinary* binary) {
    if (binary == nullptr)
        return 0;
    return GetStaticEntryID(text, binary->lpb, binary->cb);
}

int CSBinary::Clear() {
    delete[] lpb;
    lpb = nullptr;
    cb = 0;
    return 0;
}

template <class Text> void CSBinary::Parse(const Text& text) {
    if (text.empty())
        return;
    // Rounds up, so an odd number of digits still gets a byte for the single leading one.
    const std::size_t count = (text.size() + 1) / 2;
    lpb = new BYTE[count]();
    cb = static_cast<ULONG>(count);
    std::size_t end = text.size();
    // Works from the last digit backwards, so that an odd length leaves the first digit alone in a
    // low half. "ABC" gives two bytes: BC from the last pair, then 0A.
    for (std::size_t k = count; k-- > 0;) {
        BYTE value = DigitValue(text[end - 1]);
        if (end >= 2)
            value = static_cast<BYTE>(value | DigitValue(text[end - 2]) << 4);
        lpb[k] = value;
        end = end >= 2 ? end - 2 : 0;
    }
}

void CSBinary::CopyBytes(const BYTE* bytes, ULONG count) {
    // Returns without touching the members, which is right only because they are already null and
    // 0 here.
    if (bytes == nullptr || count == 0)
        return;
    lpb = new BYTE[count];
    std::memcpy(lpb, bytes, count);
    cb = count;
}

} // namespace tvnDB
