/*
 * Keeps an attachment's names, sizes and content, and compares, copies and converts them. Content
 * comes in as raw bytes, is escaped into text and stored through SetcData; GetcRawData and
 * DecodedData turn that text back into bytes. Two sizes live side by side: cDataSize follows the
 * escaped text whenever SetcData runs, while cSize changes only when it is set, copied or reset.
 * Comparison and assignment each come in two forms, one for any item, which checks the type first,
 * and one for attachments, which does the work on top of CPyxItem.
 */
#include "tessaro/items/attached_item.h"

#include "platform/text/format.h"
#include "tessaro/items/item_trace.h"
#include "tessaro/toolbox/binary_for_sql.h"
#include "tessaro/toolbox/conversions.h"

#include <memory>
#include <new>

namespace tvnItem {

// Reset does not touch the object type, so the kind set here also survives later resets.
CAttachedItem::CAttachedItem() {
    CAttachedItem::Reset();
    cObjectType = kKindAttachment;
}

// The fields of this class still have their header defaults when the body runs; the assignment
// fills them in.
CAttachedItem::CAttachedItem(const CAttachedItem& other) : CPyxItem(other) {
    CAttachedItem::operator=(other);
}

// The cast gives null for a null pointer as well as for an item of another type, so both answer
// false. The qualified call with the cast pointer selects the typed overload below and bypasses
// virtual dispatch.
bool CAttachedItem::isAllTheSame(const ISynchronizableItem* other) const {
    const auto* attachment = dynamic_cast<const CAttachedItem*>(other);
    if (attachment == nullptr)
        return false;
    return CAttachedItem::isAllTheSame(attachment);
}

// An item that is not an attachment leaves this one unchanged, and the caller gets no sign of it.
CAttachedItem& CAttachedItem::operator=(const ISynchronizableItem& other) {
    if (const auto* attachment = dynamic_cast<const CAttachedItem*>(&other))
        CAttachedItem::operator=(*attachment);
    return *this;
}

const std::uint64_t& CAttachedItem::GetcSize() const {
    return cSize;
}

int CAttachedItem::GetcSize(std::uint64_t& out) const {
    return CopyField(u"CAttachedItem::GetcSize", cSize, out);
}

int CAttachedItem::SetcSize(const std::uint64_t& size) {
    return StoreField(u"CAttachedItem::SetcSize", cSize, size);
}

// Clears the fields declared in this class only; those of CPyxItem keep their values.
void CAttachedItem::Reset() {
    cIsPhoto = false;
    cDisplayName.clear();
    cName.clear();
    cData.clear();
    cSize = 0;
    cDataSize = 0;
}

bool CAttachedItem::isAllTheSame(const CAttachedItem* other) const {
    TraceCall trace(kItemInfoLevel, u"CAttachedItem::isAllTheSame");
    if (other == nullptr)
        return false;
    // Results are joined with &= instead of returning at the first difference, so that every
    // differing field reaches the trace.
    bool same = CPyxItem::isAllTheSame(static_cast<const CPyxItem*>(other));
    same &= SameField(u"CAttachedItem::isAllTheSame this->cDisplayName != p->cDisplayName",
                      cDisplayName, other->cDisplayName);
    same &= SameField(u"CAttachedItem::isAllTheSame this->cName !=p->cName", cName, other->cName);
    if (cData != other->cData) {
        // The content is personal data: its lengths only.
        TraceWrite(kItemInfoLevel,
                   u"CAttachedItem::isAllTheSame this->cData != p->cData %I64u %I64u",
                   static_cast<std::uint64_t>(cData.size()),
                   static_cast<std::uint64_t>(other->cData.size()));
        same = false;
    }
    same &= SameField(u"CAttachedItem::isAllTheSame this->cDataSize != p->cDataSize", cDataSize,
                      other->cDataSize);
    same &= SameField(u"CAttachedItem::isAllTheSame this->cSize != p->cSize", cSize, other->cSize);
    return same;
}

CAttachedItem& CAttachedItem::operator=(const CAttachedItem& other) {
    TraceCall trace(kItemDetailLevel, u"CAttachedItem::operator=");
    if (this == &other)
        return *this;
    CPyxItem::operator=(static_cast<const CPyxItem&>(other));
    cIsPhoto = other.cIsPhoto;
    cDisplayName = other.cDisplayName;
    cName = other.cName;
    cData = other.cData;
    cSize = other.cSize;
    cDataSize = other.cDataSize;
    return *this;
}

// Fills the item with values derived from n and adds up the results of the setters that return
// one. With unicode set, both names contain two non-ASCII characters; the file name ends in ".txt"
// either way.
int CAttachedItem::SetDefaultValue(unsigned int n, bool unicode) {
    int result = CPyxItem::SetDefaultValue(n, unicode);
    result += SetcId(platform::Format(u"idAttached_%d", n));
    result += SetcDisplayName(platform::Format(unicode ? u"SetcDisplayName_Attached%d \u4ECA\u6708"
                                                       : u"SetcDisplayName_Attached%d notunicode",
                                               n));
    result += SetcName(platform::Format(unicode ? u"SetcName_Attached%d\u4ECA\u6708.txt"
                                                : u"SetcName_Attached%dnotunicode.txt",
                                        n));
    const std::string data = platform::Format("SetdddddddddddddcData%d", n);
    result += SetcRawData(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // cSize gets the length before escaping, whereas SetcRawData has just set cDataSize to the
    // length after it.
    result += SetcSize(data.size());
    SetcIsPhoto(false);
    return result;
}

int CAttachedItem::SetcDisplayName(const std::u16string& value) {
    return StoreField(u"CAttachedItem::SetcDisplayName", cDisplayName, value);
}
const std::u16string& CAttachedItem::GetcDisplayName() const {
    return cDisplayName;
}
int CAttachedItem::GetcDisplayName(std::u16string& out) const {
    return CopyField(u"CAttachedItem::GetcDisplayName", cDisplayName, out);
}

int CAttachedItem::SetcName(const std::u16string& value) {
    return StoreField(u"CAttachedItem::SetcName", cName, value);
}
const std::u16string& CAttachedItem::GetcName() const {
    return cName;
}
int CAttachedItem::GetcName(std::u16string& out) const {
    return CopyField(u"CAttachedItem::GetcName", cName, out);
}

int CAttachedItem::SetcData(const std::string& escaped) {
    TraceCall trace(kItemDetailLevel, u"CAttachedItem::SetcData");
    cData = escaped;
    // A different stored size must be set after this call, because SetcDataSize would otherwise be
    // overwritten here.
    cDataSize = escaped.size();
    return 0;
}
const std::string& CAttachedItem::GetcData() const {
    return cData;
}
int CAttachedItem::GetcData(std::string& out) const {
    TraceWrite(kItemDetailLevel, u"CAttachedItem::GetcData IN %d long ", cData.size());
    out = cData;
    TraceWrite(kItemDetailLevel, u"CAttachedItem::GetcData OUT");
    return 0;
}

int CAttachedItem::SetcDataSize(const std::uint64_t& value) {
    return StoreField(u"CAttachedItem::SetcDataSize", cDataSize, value);
}
const std::uint64_t& CAttachedItem::GetcDataSize() const {
    return cDataSize;
}
int CAttachedItem::GetcDataSize(std::uint64_t& out) const {
    return CopyField(u"CAttachedItem::GetcDataSize", cDataSize, out);
}

int CAttachedItem::SetcRawData(const unsigned char* bytes, const std::uint64_t& length,
                               std::string& out) {
    TraceCall trace(kItemDetailLevel, u"CAttachedItem::SetcRawData");
    // Returning early means bytes is not read, so it may be null when length is 0.
    if (length == 0) {
        out.clear();
        return 0;
    }
    // Allows two output bytes per input byte plus two: 3 bytes get a buffer of 8. The nothrow form
    // yields null instead of an exception, which lets the failure go back as a result code with
    // out left untouched.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[2 * length + 2]());
    if (!buffer)
        return kOutOfMemory;
    const int written = EncodeBinaryForSql(bytes, static_cast<std::size_t>(length), buffer.get());
    out.assign(reinterpret_cast<const char*>(buffer.get()), static_cast<std::size_t>(written));
    return 0;
}

// The text is stored even when escaping fails. It is then still empty, so old content is dropped
// and cDataSize becomes 0. cSize is left alone.
int CAttachedItem::SetcRawData(const unsigned char* bytes, const std::uint64_t& length) {
    std::string escaped;
    const int result = SetcRawData(bytes, length, escaped);
    SetcData(escaped);
    return result;
}

// Returns 0 even for a broken escape, so callers must check length, not the result. The buffer
// needs at least one byte even when there is no data, as the closing zero is written then too.
int CAttachedItem::GetcRawData(unsigned char* buffer, std::int64_t& length) const {
    TraceCall trace(kItemDetailLevel, u"CAttachedItem::GetcRawData");
    if (cData.empty()) {
        length = 0;
        buffer[0] = 0;
        return 0;
    }
    length = DecodeBinaryFromSql(reinterpret_cast<const unsigned char*>(cData.c_str()), buffer);
    // A negative length reports a broken escape, and using it as an index would write in front of
    // the buffer.
    if (length >= 0)
        buffer[length] = 0;
    return 0;
}

std::vector<unsigned char> CAttachedItem::DecodedData() const {
    // Decoding never gives more bytes than the escaped text holds.
    std::vector<unsigned char> bytes(GetcData().size() + 1);
    std::int64_t length = 0;
    GetcRawData(bytes.data(), length);
    // Cuts off the closing zero and the unused tail. Zero and negative lengths both give an empty
    // vector.
    bytes.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return bytes;
}

int CAttachedItem::GetExtension(std::u16string* out) const {
    return GetExtension(GetcName(), out);
}

int CAttachedItem::GetExtension(const std::u16string& name, std::u16string* out) {
    if (out == nullptr)
        return kEntryMissing;
    // Cleared before the search, so a name without an extension does not leave the caller's old
    // text in place.
    out->clear();
    // The last dot counts: "archive.tar.gz" gives "gz". ".profile" has its only dot at 0 and gives
    // nothing, and in "ends." the text after the dot is empty.
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || dot == 0)
        return 0;
    *out = ToLower(name.substr(dot + 1));
    return 0;
}

void CAttachedItem::SetcIsPhoto(bool value) {
    cIsPhoto = value;
}
const bool& CAttachedItem::GetcIsPhoto() const {
    return cIsPhoto;
}

} // namespace tvnItem
