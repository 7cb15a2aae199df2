/*
 * Reads and writes one registry text by a path that names both the key and the value. Both
 * directions cut the path with SplitLastPart; the write does so twice, to get the value's name,
 * its key and that key's parent. Handles are held by OpenKey, so a return at any step closes what
 * was opened before it.
 */
#include "kessaro_crawler/upload/registry_strings.h"

#include <vector>

namespace tvn::crawler {

namespace {

constexpr std::size_t ValueBufferCharacters = 1040;
constexpr std::size_t KeyPathLimit = 500;

class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey() {
        if (key_)
            RegCloseKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    // Pass this only from a holder that is still empty: a second handle would overwrite the first
    // without closing it.
    PHKEY Out() { return &key_; }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

} // namespace

std::optional<std::pair<std::u16string, std::u16string>> SplitLastPart(const std::u16string& path) {
    const std::size_t split = path.find_last_of(u'\\');
    if (split == std::u16string::npos || split + 1 == path.size())
        return std::nullopt;
    return std::make_pair(path.substr(0, split), path.substr(split + 1));
}

std::u16string RegistryReadString(HKEY root, const std::u16string& path, bool* found) {
    if (found)
        *found = false;
    const auto parts = SplitLastPart(path);
    if (!parts)
        return {};
    OpenKey key;
    if (RegOpenKeyExW(root, parts->first.c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS)
        return {};
    std::vector<char16_t> buffer(ValueBufferCharacters, u'\0');
    // The size goes in as the buffer's 2080 bytes and comes back as the bytes of the value.
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
    if (RegQueryValueExW(key.Get(), parts->second.c_str(), nullptr, nullptr,
                         reinterpret_cast<LPBYTE>(buffer.data()), &bytes) != ERROR_SUCCESS)
        return {};
    // The last character of the zeroed buffer is the terminator: a value that
    // fills it has not been read completely.
    if (buffer[ValueBufferCharacters - 1] != u'\0')
        return {};
    if (found)
        *found = true;
    // The returned size can include the terminator, so the text is cut at its first zero. Without
    // one, find gives npos and substr keeps everything.
    const std::u16string text(buffer.data(), bytes / sizeof(char16_t));
    return text.substr(0, text.find(u'\0'));
}

bool RegistryWriteString(HKEY root, const std::u16string& path, const std::u16string& text) {
    const auto value = SplitLastPart(path);
    if (!value)
        return false;
    const auto key = SplitLastPart(value->first);
    if (!key)
        return false;
    const std::u16string keyPath = key->first + u"\\" + key->second;
    if (keyPath.size() >= KeyPathLimit)
        return false;
    OpenKey opened;
    if (RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_ALL_ACCESS, opened.Out()) != ERROR_SUCCESS) {
        // The parent is needed just for the creation and closes at the end of this block, while
        // the new key stays open in opened.
        OpenKey parent;
        if (RegOpenKeyExW(root, key->first.c_str(), 0, KEY_ALL_ACCESS, parent.Out()) !=
            ERROR_SUCCESS)
            return false;
        if (RegCreateKeyExW(parent.Get(), key->second.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, opened.Out(), nullptr) != ERROR_SUCCESS)
            return false;
    }
    // The extra character is the zero at the end of c_str(): "C:\Data" has 7 characters and is
    // stored as 16 bytes.
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
    return RegSetValueExW(opened.Get(), value->second.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()), bytes) == ERROR_SUCCESS;
}

} // namespace tvn::crawler
