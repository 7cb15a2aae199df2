/*
 * Frees property values, copies text into task memory, keeps a byte stream in a string, and
 * converts between FILETIME and Unix seconds. Text copied here comes from CoTaskMemAlloc, which is
 * why PropVariantClear can release it with CoTaskMemFree. Reads, writes and seeks on a stream
 * share one position, so a caller that has just written must seek back before it can read the same
 * bytes.
 */
#include "platform/mime/mime_types.h"

#include <algorithm>
#include <cstring>

namespace platform::mime {

HRESULT PropVariantClear(PROPVARIANT* value) {
    if (value == nullptr)
        return E_POINTER;
    if (value->vt == VT_LPSTR)
        CoTaskMemFree(value->pszVal);
    if (value->vt == VT_LPWSTR)
        CoTaskMemFree(value->pwszVal);
    // Marking the value empty means a second clear frees nothing. Types other than the two texts
    // own no memory here and are only reset.
    value->vt = VT_EMPTY;
    value->pszVal = nullptr;
    return S_OK;
}

LPSTR CopyToTaskMemory(const std::string& text) {
    auto* copy = static_cast<LPSTR>(CoTaskMemAlloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

LPWSTR CopyToTaskMemory(const std::u16string& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

HRESULT IStream::Read(void* buffer, ULONG count, ULONG* read) {
    // A seek may leave the position past the end; counting that as zero bytes available keeps the
    // unsigned subtraction from wrapping.
    const std::size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const std::size_t taken = std::min<std::size_t>(count, available);
    if (taken > 0)
        std::memcpy(buffer, bytes_.data() + position_, taken);
    position_ += taken;
    if (read != nullptr)
        *read = static_cast<ULONG>(taken);
    return taken < count ? S_FALSE : S_OK;
}

HRESULT IStream::Write(const void* data, ULONG count, ULONG* written) {
    if (data == nullptr && count > 0)
        return E_POINTER;
    if (position_ > bytes_.size())
        bytes_.resize(position_, '\0');
    // Overwrites what lies ahead and appends the rest: with 10 bytes, position 8 and count 5, two
    // bytes are replaced and the size becomes 13.
    bytes_.replace(position_, std::min<std::size_t>(count, bytes_.size() - position_),
                   static_cast<const char*>(data), count);
    position_ += count;
    if (written != nullptr)
        *written = count;
    return S_OK;
}

HRESULT IStream::Seek(LONGLONG move, DWORD origin, ULONGLONG* position) {
    LONGLONG base = 0;
    if (origin == STREAM_SEEK_CUR)
        base = static_cast<LONGLONG>(position_);
    else if (origin == STREAM_SEEK_END)
        base = static_cast<LONGLONG>(bytes_.size());
    else if (origin != STREAM_SEEK_SET)
        return STG_E_INVALIDFUNCTION;
    if (base + move < 0)
        return STG_E_INVALIDFUNCTION;
    position_ = static_cast<std::size_t>(base + move);
    if (position != nullptr)
        *position = position_;
    return S_OK;
}

HRESULT IStream::Stat(STATSTG* record, DWORD) {
    if (record == nullptr)
        return E_POINTER;
    record->cbSize = bytes_.size();
    return S_OK;
}

HRESULT CreateStreamOnHGlobal(void* memory, BOOL, IStream** stream) {
    if (stream == nullptr)
        return E_POINTER;
    if (memory != nullptr)
        return E_INVALIDARG;
    *stream = new IStream();
    return S_OK;
}

namespace {
constexpr std::int64_t kFileTimeOf1970 = 116444736000000000LL;
constexpr std::int64_t kTicksPerSecond = 10000000LL;
} // namespace

FILETIME FileTimeFromUnixSeconds(std::int64_t seconds) {
    const auto ticks = static_cast<std::uint64_t>(seconds * kTicksPerSecond + kFileTimeOf1970);
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

std::int64_t UnixSecondsFromFileTime(const FILETIME& time) {
    const auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime)
                                                  << 32) |
                                                 time.dwLowDateTime);
    // The division truncates toward zero: 1.9 seconds after 1970 gives 1, and half a second before
    // 1970 gives 0.
    return (ticks - kFileTimeOf1970) / kTicksPerSecond;
}

} // namespace platform::mime
