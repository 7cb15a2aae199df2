#pragma once

// The shapes the mail stores' callers pass to the MIME objects: typed property
// values, memory streams, address records, body handles and result codes.
// Strings handed out in these records are allocated with CoTaskMemAlloc and
// go back through PropVariantClear or the allocator that gave them.

#include "platform/win32/com.h"
#include "platform/win32/time.h"

#include <cstdint>
#include <string>

namespace platform::mime {

inline constexpr HRESULT MIME_E_NOT_FOUND = static_cast<HRESULT>(0x800CCE05);
inline constexpr HRESULT MIME_E_INVALID_HANDLE = static_cast<HRESULT>(0x800CCE0C);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001);

// A body handle; HBODY_ROOT names the root body where a handle is asked for.
using HBODY = std::uintptr_t;
inline constexpr HBODY HBODY_ROOT = 0xFFFFFFFF;
inline constexpr DWORD IBL_ROOT = 0;

// Text body types and body encodings.
inline constexpr DWORD TXT_PLAIN = 1;
inline constexpr DWORD TXT_HTML = 2;
inline constexpr DWORD IET_BINARY = 0;
inline constexpr DWORD IET_UNICODE = 7;

// Body types.
inline constexpr DWORD IBT_ATTACHMENT = 1;

// Property flags: 0x10 asks for wide text.
inline constexpr DWORD NOFLAGS = 0;
inline constexpr DWORD OID_HIDE_TNEF_ATTACHMENTS = 1;
inline constexpr DWORD PDF_ENCODED = 1;
inline constexpr DWORD PDF_UNICODE = 0x10;
inline constexpr DWORD COMMIT_ONLYIFDIRTY = 1;

// Address kinds and the fields of an address record.
inline constexpr DWORD IAT_TO = 0x4;
inline constexpr DWORD IAT_CC = 0x8;
inline constexpr DWORD IAT_BCC = 0x10;
inline constexpr DWORD IAT_RECIPS = IAT_TO | IAT_CC | IAT_BCC;
inline constexpr DWORD IAP_ADRTYPE = 0x4;
inline constexpr DWORD IAP_FRIENDLY = 0x8;
inline constexpr DWORD IAP_EMAIL = 0x20;
inline constexpr DWORD IAP_ALL = 0xFFFFFFFF;

using VARTYPE = std::uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_LPSTR = 30;
inline constexpr VARTYPE VT_LPWSTR = 31;
inline constexpr VARTYPE VT_FILETIME = 64;

struct PROPVARIANT {
    VARTYPE vt = VT_EMPTY;
    union {
        LPSTR pszVal;
        LPWSTR pwszVal;
        FILETIME filetime;
    };
    PROPVARIANT() : pszVal(nullptr) {}
};
// Frees the text a property value holds and empties it.
HRESULT PropVariantClear(PROPVARIANT* value);
// Task-allocated copies for handing text out.
LPSTR CopyToTaskMemory(const std::string& text);
LPWSTR CopyToTaskMemory(const std::u16string& text);

// One address of a message. The texts are ANSI (Windows-1252).
struct ADDRESSPROPS {
    DWORD dwProps = 0;
    DWORD dwAdrType = 0;
    LPSTR pszFriendly = nullptr;
    LPSTR pszEmail = nullptr;
};
struct ADDRESSLIST {
    ULONG cAdrs = 0;
    ADDRESSPROPS* prgAdr = nullptr;
};

// What every object handed out here has: a reference count.
class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    ULONG AddRef() { return ++references_; }
    ULONG Release() {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~RefCounted() = default;

private:
    ULONG references_ = 1;
};

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;
inline constexpr DWORD STATFLAG_NONAME = 1;

struct STATSTG {
    ULONGLONG cbSize = 0;
};

// A stream over bytes in memory.
class IStream : public RefCounted {
public:
    HRESULT Read(void* buffer, ULONG count, ULONG* read);
    HRESULT Write(const void* data, ULONG count, ULONG* written);
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* position);
    HRESULT Stat(STATSTG* record, DWORD flags);

    const std::string& Bytes() const { return bytes_; }
    explicit IStream(std::string bytes = {}) : bytes_(std::move(bytes)) {}

private:
    std::string bytes_;
    std::size_t position_ = 0;
};

// A new empty memory stream (the handle argument must be null).
HRESULT CreateStreamOnHGlobal(void* memory, BOOL deleteOnRelease, IStream** stream);

// Interface ids the stores' OpenMessage and the message's BindToObject accept.
inline constexpr IID IID_IMimeMessage = {
    0xFD853CD5, 0x7F86, 0x11D0, {0x82, 0x52, 0x00, 0xC0, 0x4F, 0xD8, 0x5A, 0xB4}};
inline constexpr IID IID_IMimeBody = {
    0xC558834C, 0x7F86, 0x11D0, {0x82, 0x52, 0x00, 0xC0, 0x4F, 0xD8, 0x5A, 0xB4}};
inline constexpr IID IID_IStream = {
    0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// FILETIME (hundreds of nanoseconds since 1601) from seconds since 1970, and back.
FILETIME FileTimeFromUnixSeconds(std::int64_t seconds);
std::int64_t UnixSecondsFromFileTime(const FILETIME& time);

} // namespace platform::mime
