#pragma once

// What the registry helpers of the toolbox share: a key handle closed when it
// goes, and the little-endian layouts of registry data.

#include "platform/registry/registry.h"

#include <array>
#include <cstddef>
#include <string>

class OpenedRegistryKey {
public:
    OpenedRegistryKey() = default;
    explicit OpenedRegistryKey(HKEY key) : key_(key) {}
    ~OpenedRegistryKey() {
        if (key_ != nullptr)
            RegCloseKey(key_);
    }
    OpenedRegistryKey(const OpenedRegistryKey&) = delete;
    OpenedRegistryKey& operator=(const OpenedRegistryKey&) = delete;

    // For the open call to fill; only on a key that holds nothing yet.
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }

private:
    HKEY key_ = nullptr;
};

std::array<BYTE, 4> DwordToRegistryBytes(DWORD value);
DWORD DwordFromRegistryBytes(const BYTE* bytes);

// UTF-16LE registry data up to its first zero character; an odd last byte is ignored.
std::u16string RegistryTextUpToZero(const BYTE* bytes, std::size_t size);
