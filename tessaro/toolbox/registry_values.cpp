/*
 * Reads and writes single registry values through free functions, each holding its key in an
 * OpenedRegistryKey that closes it on every way out. ReadRegistryValue asks for the size, fetches
 * the data into a padded buffer and lets ValueAsText choose the text form by type.
 * ReadBinaryRegistryValue fills the caller's buffer instead, and WriteRegistryValue stores a
 * number as four bytes. Failures appear only as an empty text or 0, and the writer reports none.
 */
#include "tessaro/toolbox/registry_values.h"

#include "platform/text/format.h"
#include "tessaro/toolbox/registry_key.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// `bytes` holds at least the four bytes the number forms read.
std::u16string ValueAsText(DWORD type, const std::vector<BYTE>& bytes, bool hexMode) {
    // Computed before the type is known, which is why the buffer needs four bytes even for shorter
    // values. A single byte 0a is padded to 0a 00 00 00 and reads as 10.
    const DWORD number = DwordFromRegistryBytes(bytes.data());
    switch (type) {
    case REG_SZ:
        return RegistryTextUpToZero(bytes.data(), bytes.size());
    case REG_DWORD:
        // The cast makes dword ffffffff come out as -1.
        return platform::Format(u"%d", static_cast<std::int32_t>(number));
    case REG_BINARY:
        if (!hexMode)
            return RegistryTextUpToZero(bytes.data(), bytes.size());
        // The precision pads each half to four digits: bytes 01 02 03 04 give 0x04030201, printed
        // as 0403 and then 0201.
        return platform::Format(u"%0.4x%0.4x", number >> 16, number & 0xFFFF);
    default:
        return {};
    }
}

} // namespace

std::u16string ReadRegistryValue(HKEY root, const std::u16string& subKey,
                                 const std::u16string& valueName, bool hexMode) {
    TraceWrite(20, u"ReadRegistryValue IN");
    TraceWrite(20, u"ReadRegistryValue  pRootKey = <%s>", subKey);
    TraceWrite(20, u"ReadRegistryValue  pKey     = <%s>", valueName);
    std::u16string result;
    OpenedRegistryKey key;
    DWORD type = 0;
    DWORD size = 0;
    // The order matters: the key must be open before it is queried, and the query without a buffer
    // only fetches the size.
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE, key.out()) == ERROR_SUCCESS &&
        RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size) ==
            ERROR_SUCCESS) {
        // Room for a terminator, and for the four bytes the number forms read.
        std::vector<BYTE> bytes(std::max<std::size_t>(size + 2, 4), 0);
        if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, bytes.data(), &size) ==
            ERROR_SUCCESS) {
            result = ValueAsText(type, bytes, hexMode);
        }
    }
    TraceWrite(20, u"ReadRegistryValue OUT lResult = <%s>", result);
    return result;
}

int ReadBinaryRegistryValue(HKEY root, const std::string& subKey, const std::string& valueName,
                            BYTE* buffer, int bufferSize) {
    TraceWrite(20, u"ReadBinaryRegistryValue IN");
    // Checked before the size is cast to an unsigned type and used to clear the buffer.
    if (buffer == nullptr || bufferSize <= 0)
        return 0;
    std::memset(buffer, 0, static_cast<std::size_t>(bufferSize));
    int result = 0;
    OpenedRegistryKey key;
    DWORD type = 0;
    DWORD size = 0;
    // Type and size are tested before the second query touches the buffer. With bufferSize 9 a
    // value of 8 bytes is the longest accepted. An empty binary value answers 0, just like a
    // failure.
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ, key.out()) == ERROR_SUCCESS &&
        RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size) ==
            ERROR_SUCCESS &&
        type == REG_BINARY && size <= static_cast<DWORD>(bufferSize - 1) &&
        RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, buffer, &size) ==
            ERROR_SUCCESS) {
        result = static_cast<int>(size);
    }
    // The byte kept free is still zero after a successful read, so it ends the text traced here.
    TraceWrite(20, u"ReadBinaryRegistryValue OUT pBufferResult = <%s>",
               reinterpret_cast<const char*>(buffer));
    return result;
}

void WriteRegistryValue(HKEY root, const std::u16string& subKey, const std::u16string& valueName,
                        DWORD value) {
    TraceWrite(20, u"WriteRegistryValue IN");
    TraceWrite(20, u"WriteRegistryValue  pRootKey = <%s>", subKey);
    TraceWrite(20, u"WriteRegistryValue  pKey     = <%s>", valueName);
    OpenedRegistryKey key;
    // Opens without creating, so a missing key stays missing.
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_WRITE, key.out()) == ERROR_SUCCESS) {
        const std::array<BYTE, 4> bytes = DwordToRegistryBytes(value);
        RegSetValueExW(key.get(), valueName.c_str(), 0, REG_BINARY, bytes.data(), bytes.size());
    }
    TraceWrite(20, u"WriteRegistryValue OUT");
}
