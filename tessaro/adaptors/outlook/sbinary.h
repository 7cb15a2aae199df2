#pragma once

// One MAPI entry id with its own copy of the bytes, laid out as SBinary so
// that it can stand wherever an SBinary is expected, and its text form: the
// bytes as upper-case hexadecimal, two digits per byte. The text form is the
// id of every Outlook item.

#include "platform/mapi/mapi_types.h"

#include <string>

namespace tvnDB {

class CSBinary {
public:
    CSBinary() = default;
    explicit CSBinary(const std::u16string& text);
    explicit CSBinary(const std::string& text);
    explicit CSBinary(const SBinary* binary);
    CSBinary(const CSBinary& other);
    CSBinary& operator=(const CSBinary& other);
    ~CSBinary();

    // The text is read from its end, two digits a byte, so that an odd first
    // digit stands alone; a character that is not a hexadecimal digit counts
    // as 0. Always 0.
    int SetEntryID(const std::u16string& text);
    int SetEntryID(const std::string& text);
    int SetEntryID(const SBinary* binary);
    int GetEntryID(std::u16string& text) const;
    std::u16string GetEntryID() const;
    // Null bytes leave the text as it was.
    static int GetStaticEntryID(std::u16string& text, const BYTE* bytes, ULONG count);
    static int GetStaticEntryID(std::u16string& text, const SBinary* binary);
    int Clear();

    ULONG Count() const { return cb; }
    LPBYTE Bytes() const { return lpb; }
    LPENTRYID EntryId() const { return reinterpret_cast<LPENTRYID>(lpb); }
    SBinary* AsSBinary() { return reinterpret_cast<SBinary*>(this); }

    // The members of SBinary, in its order.
    ULONG cb = 0;
    LPBYTE lpb = nullptr;

private:
    template <class Text> void Parse(const Text& text);
    void CopyBytes(const BYTE* bytes, ULONG count);
};

static_assert(sizeof(CSBinary) == sizeof(SBinary));

} // namespace tvnDB
