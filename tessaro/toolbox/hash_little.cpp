#include "tessaro/toolbox/hash_little.h"

namespace {

constexpr std::uint32_t Rotate(std::uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

// The published steps, kept in their published layout.
// clang-format off
void Mix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
    a -= c; a ^= Rotate(c, 4);  c += b;
    b -= a; b ^= Rotate(a, 6);  a += c;
    c -= b; c ^= Rotate(b, 8);  b += a;
    a -= c; a ^= Rotate(c, 16); c += b;
    b -= a; b ^= Rotate(a, 19); a += c;
    c -= b; c ^= Rotate(b, 4);  b += a;
}

void Final(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
    c ^= b; c -= Rotate(b, 14);
    a ^= c; a -= Rotate(c, 11);
    b ^= a; b -= Rotate(a, 25);
    c ^= b; c -= Rotate(b, 16);
    a ^= c; a -= Rotate(c, 4);
    b ^= a; b -= Rotate(a, 14);
    c ^= b; c -= Rotate(b, 24);
}
// clang-format on

// Up to four bytes as a little-endian word; missing bytes count as zero.
std::uint32_t LittleEndianWord(const unsigned char* bytes, std::size_t available) {
    std::uint32_t word = 0;
    for (std::size_t index = 0; index < 4 && index < available; ++index)
        word |= static_cast<std::uint32_t>(bytes[index]) << (8 * index);
    return word;
}

} // namespace

std::uint32_t HashLittle(const void* bytes, std::size_t count, std::uint32_t initialValue) {
    const auto* key = static_cast<const unsigned char*>(bytes);
    std::uint32_t a = 0xDEADBEEF + static_cast<std::uint32_t>(count) + initialValue;
    std::uint32_t b = a;
    std::uint32_t c = a;
    while (count > 12) {
        a += LittleEndianWord(key, 4);
        b += LittleEndianWord(key + 4, 4);
        c += LittleEndianWord(key + 8, 4);
        Mix(a, b, c);
        count -= 12;
        key += 12;
    }
    // The last block (1 to 12 bytes) is added without mixing, then finalised.
    if (count == 0)
        return c;
    a += LittleEndianWord(key, count);
    if (count > 4)
        b += LittleEndianWord(key + 4, count - 4);
    if (count > 8)
        c += LittleEndianWord(key + 8, count - 8);
    Final(a, b, c);
    return c;
}
