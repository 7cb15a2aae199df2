#pragma once

// A mail attachment: a named block of bytes, held only in the escaped text
// form in which the own store keeps it, and decoded on request.

#include "tessaro/items/pyx_item.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tvnItem {

// Result of the raw-data escape when its buffer cannot be had.
inline constexpr int kOutOfMemory = 666;

class CAttachedItem : public CPyxItem {
public:
    CAttachedItem();
    CAttachedItem(const CAttachedItem& other);

    using CPyxItem::isAllTheSame;
    using CPyxItem::operator=;
    // Answers false unless other is an attachment (or a file).
    bool isAllTheSame(const ISynchronizableItem* other) const override;
    CAttachedItem& operator=(const ISynchronizableItem& other) override;
    // The size getters and setter read and write the attachment's own size.
    const std::uint64_t& GetcSize() const override;
    int GetcSize(std::uint64_t& out) const override;
    int SetcSize(const std::uint64_t& size) override;
    int SetDefaultValue(unsigned int n, bool unicode) override;
    void Reset() override;

    // The photo flag does not take part.
    virtual bool isAllTheSame(const CAttachedItem* other) const;
    virtual CAttachedItem& operator=(const CAttachedItem& other);
    virtual int SetcDisplayName(const std::u16string& value);
    virtual const std::u16string& GetcDisplayName() const;
    virtual int GetcDisplayName(std::u16string& out) const;
    virtual int SetcName(const std::u16string& value);
    virtual const std::u16string& GetcName() const;
    virtual int GetcName(std::u16string& out) const;
    // Takes escaped text; cDataSize becomes its length.
    virtual int SetcData(const std::string& escaped);
    virtual const std::string& GetcData() const;
    virtual int GetcData(std::string& out) const;
    virtual int SetcDataSize(const std::uint64_t& value);
    virtual const std::uint64_t& GetcDataSize() const;
    virtual int GetcDataSize(std::uint64_t& out) const;
    // Escapes the bytes and keeps them; 666 (and empty data) when out of memory.
    virtual int SetcRawData(const unsigned char* bytes, const std::uint64_t& length);
    // Decodes into buffer (GetcData().size() + 1 bytes suffice) and ends it
    // with a zero byte; length gets the byte count, negative for a broken escape.
    virtual int GetcRawData(unsigned char* buffer, std::int64_t& length) const;
    // The decoded bytes, in a buffer sized from the escaped text: the data
    // size field is stored apart from the data and may say less or more.
    // Empty for empty data and for a broken escape.
    std::vector<unsigned char> DecodedData() const;
    virtual int GetExtension(std::u16string* out) const;
    virtual void SetcIsPhoto(bool value);
    virtual const bool& GetcIsPhoto() const;

    // Escapes length bytes into out; an empty source gives an empty text.
    static int SetcRawData(const unsigned char* bytes, const std::uint64_t& length,
                           std::string& out);
    // The lower-case text after the last dot (not a leading one) of name;
    // 0x10004 without out.
    static int GetExtension(const std::u16string& name, std::u16string* out);

    bool cIsPhoto = false;
    std::u16string cDisplayName;
    std::u16string cName;
    std::string cData;
    std::uint64_t cSize = 0;
    std::uint64_t cDataSize = 0;
};

} // namespace tvnItem
