#pragma once

// Single registry values read or written in one call, without the registry
// class: the key is opened for that call and closed again.

#include "platform/registry/registry.h"

#include <string>

// The value as text: REG_SZ as it stands, REG_DWORD in signed decimal,
// REG_BINARY with the hex flag as its first four bytes read as a
// little-endian number (eight lower-case hexadecimal digits, high half
// first), without it as UTF-16 text up to the first zero character. Any
// other type, a missing key or a missing value: empty.
std::u16string ReadRegistryValue(HKEY root, const std::u16string& subKey,
                                 const std::u16string& valueName, bool hexMode = false);

// A REG_BINARY value into the buffer, zeroed first, which keeps one byte
// free: answers the bytes read, 0 when the key or value is missing, not
// binary or longer than bufferSize - 1.
int ReadBinaryRegistryValue(HKEY root, const std::string& subKey, const std::string& valueName,
                            BYTE* buffer, int bufferSize);

// Sets the value as 4 bytes of REG_BINARY (little-endian) in an existing key;
// a missing key is not created and nothing happens.
void WriteRegistryValue(HKEY root, const std::u16string& subKey, const std::u16string& valueName,
                        DWORD value);
