/*
 * Implements a file item on top of an attached item, adding two dates, an attribute word and a
 * bookmark value. The overloads for general items check the kind and hand over to the typed ones,
 * which let the base do its part and then treat the four own fields. Most access goes through the
 * traced helpers StoreField and CopyField. SetListedFields has a second path that writes fields
 * directly, and both paths must leave the same result.
 */
#include "tessaro/items/file_item.h"

#include "platform/text/format.h"
#include "tessaro/items/item_trace.h"

#include <utility>

namespace tvnItem {

CFileItem::CFileItem() {
    CFileItem::Reset();
    cObjectType = kKindFile;
    // Reset sets neither the kind nor the editable value, so both are given here and outlast a
    // later Reset.
    SetcEditable(0x1000);
}

CFileItem::CFileItem(const CFileItem& other) : CAttachedItem(other) {
    // The base was already copied by the initializer; this call copies it once more and brings
    // over the four own fields.
    CFileItem::operator=(other);
}

bool CFileItem::isAllTheSame(const ISynchronizableItem* other) const {
    // Null and an attached item that is not a file both end up as null here and count as
    // different.
    const auto* file = dynamic_cast<const CFileItem*>(other);
    if (file == nullptr)
        return false;
    return CFileItem::isAllTheSame(file);
}

CFileItem& CFileItem::operator=(const ISynchronizableItem& other) {
    // An attached item that is not a file copies nothing, not even the fields the two classes
    // share.
    if (const auto* file = dynamic_cast<const CFileItem*>(&other))
        CFileItem::operator=(*file);
    return *this;
}

// Clears only what this class adds; id, name, size and modification date stay.
void CFileItem::Reset() {
    cDateCreat = Time64Value();
    cDateAcces = Time64Value();
    cFlagSecu = 0;
    cIsBookMark = 0;
}

CFileItem& CFileItem::operator=(const CFileItem& other) {
    TraceCall trace(kItemDetailLevel, u"CFileItem::operator=");
    // Assigning an item to itself leaves before the base assignment is reached.
    if (this == &other)
        return *this;
    CAttachedItem::operator=(static_cast<const CAttachedItem&>(other));
    cDateCreat = other.cDateCreat;
    cDateAcces = other.cDateAcces;
    cFlagSecu = other.cFlagSecu;
    cIsBookMark = other.cIsBookMark;
    return *this;
}

bool CFileItem::isAllTheSame(const CFileItem* other) const {
    TraceCall trace(kItemInfoLevel, u"CFileItem::isAllTheSame");
    if (other == nullptr)
        return false;
    // Written before the comparisons so that the lines which follow can be traced back to this
    // file.
    TraceWrite(kItemInfoLevel, u"CFileItem::isAllTheSame Id:<%s>", cId);
    // The results are joined with &=, which does not stop at a difference. If both the attribute
    // word and the bookmark value differ, both comparisons still run, and one false result is
    // enough for the answer.
    bool same = CAttachedItem::isAllTheSame(static_cast<const CAttachedItem*>(other));
    same &= SameField(u"CFileItem::isAllTheSame p->cFlagSecu != this->cFlagSecu", cFlagSecu,
                      other->cFlagSecu);
    same &= SameField(u"CFileItem::isAllTheSame p->cDateCreat != this->cDateCreat",
                      cDateCreat.Get(), other->cDateCreat.Get());
    same &= SameField(u"CFileItem::isAllTheSame p->cDateAcces != this->cDateAcces",
                      cDateAcces.Get(), other->cDateAcces.Get());
    same &= SameField(u"CFileItem::isAllTheSame p->cIsBookMark != this->cIsBookMark", cIsBookMark,
                      other->cIsBookMark);
    return same;
}

int CFileItem::SetDefaultValue(unsigned int n, bool unicode) {
    // Only this result is returned; the codes of the setters below are dropped.
    const int result = CAttachedItem::SetDefaultValue(n, unicode);
    // Odd numbers get .dat and even ones .txt: 3 gives id_FileItem3.dat and FileItemName_3.dat, 4
    // gives the .txt forms.
    const char16_t* extension = n % 2 == 1 ? u".dat" : u".txt";
    SetcId(platform::Format(u"id_FileItem%d%s", n, extension));
    SetcName(platform::Format(u"FileItemName_%d%s", n, extension));
    const Time64Value sample(static_cast<std::int64_t>(n));
    SetcDateCreat(sample);
    SetcDateAcces(sample);
    SetcFlagSecu(static_cast<int>(n));
    // The bookmark value takes n itself, so samples can hold numbers other than 0 and 1.
    SetcIsBookMark(static_cast<int>(n));
    return result;
}

int CFileItem::GetcDateCreat(Time64Value& out) const {
    return CopyField(u"CFileItem::GetcDateCreat", cDateCreat, out);
}
// The reference shows later changes of the date, while the overload with an out parameter hands
// over a copy.
const Time64Value& CFileItem::GetcDateCreat() const {
    return cDateCreat;
}
int CFileItem::SetcDateCreat(const Time64Value& value) {
    return StoreField(u"CFileItem::SetcDateCreat", cDateCreat, value);
}

int CFileItem::GetcDateAcces(Time64Value& out) const {
    return CopyField(u"CFileItem::GetcDateAcces", cDateAcces, out);
}
const Time64Value& CFileItem::GetcDateAcces() const {
    return cDateAcces;
}
int CFileItem::SetcDateAcces(const Time64Value& value) {
    return StoreField(u"CFileItem::SetcDateAcces", cDateAcces, value);
}

int CFileItem::SetcFlagSecu(int value) {
    return StoreField(u"CFileItem::SetcFlagSecu", cFlagSecu, value);
}
const int& CFileItem::GetcFlagSecu() const {
    return cFlagSecu;
}
int CFileItem::GetcFlagSecu(int& out) const {
    return CopyField(u"CFileItem::GetcFlagSecu", cFlagSecu, out);
}

int CFileItem::SetcIsBookMark(int value) {
    return StoreField(u"CFileItem::SetcIsBookMark", cIsBookMark, value);
}
const int& CFileItem::GetcIsBookMark() const {
    return cIsBookMark;
}
int CFileItem::GetcIsBookMark(int& out) const {
    return CopyField(u"CFileItem::GetcIsBookMark", cIsBookMark, out);
}

void CFileItem::SetListedFields(const std::u16string& parentId, std::u16string name,
                                std::uint64_t size, const Time64Value& modified) {
    // The setters are called only when their trace lines would be wanted. They take the name by
    // reference, so on this path it is copied and not moved.
    if (trace_log_detail::Wanted(kItemDetailLevel)) {
        SetcIdParent(parentId);
        SetcName(name);
        SetcSize(size);
        SetcDateModif(modified);
        return;
    }
    // These writes skip the virtual setters. Whatever else SetcIdParent, SetcName, SetcSize or
    // SetcDateModif comes to do must be repeated here, or the result would depend on the trace
    // level.
    cIdParent = parentId;
    cName = std::move(name);
    cSize = size;
    cDateModif = modified;
}

} // namespace tvnItem
