/*
 * Converts numbers and text to and from the little-endian bytes of registry data, using shifts so
 * that the result does not depend on the machine's own byte order.
 */
#include "tessaro/toolbox/registry_key.h"

std::array<BYTE, 4> DwordToRegistryBytes(DWORD value) {
    return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
            static_cast<BYTE>(value >> 24)};
}

DWORD DwordFromRegistryBytes(const BYTE* bytes) {
    return static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) |
           (static_cast<DWORD>(bytes[2]) << 16) | (static_cast<DWORD>(bytes[3]) << 24);
}

std::u16string RegistryTextUpToZero(const BYTE* bytes, std::size_t size) {
    std::u16string text;
    // Both bytes of a unit must lie inside the data: five bytes give units at 0 and 2.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0)
            break;
        text += unit;
    }
    return text;
}
