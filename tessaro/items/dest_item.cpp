/*
 * Implements a recipient item on top of CPyxItem: copying, comparison, sample data, tracing and
 * field access. Copying and comparison come in two layers, where the overloads taking a general
 * item find the real type with dynamic_cast and hand over to the overloads taking a CDestItem.
 * Those let the base class handle its part first and then go through the six fields declared here.
 * A new field has to be added to assignment, comparison and trace alike, or copies and comparisons
 * will silently ignore it.
 */
#include "tessaro/items/dest_item.h"

#include "platform/text/format.h"
#include "tessaro/items/item_trace.h"

namespace tvnItem {

namespace {
// The sample addresses live in a domain reserved for examples.
constexpr std::u16string_view kSampleDomain = u"example.com";
} // namespace

CDestItem::CDestItem() {
    cObjectType = kKindDest;
}

// The qualified call picks this class's assignment without virtual dispatch, so the field list is
// kept in one place for construction and assignment.
CDestItem::CDestItem(const CDestItem& other) : CPyxItem(other) {
    CDestItem::operator=(other);
}

bool CDestItem::isAllTheSame(const ISynchronizableItem* other) const {
    // dynamic_cast turns both null and an item of another type into null. A null pointer therefore
    // answers true here but false in the CDestItem overload, and the pointer's static type decides
    // which of them runs.
    const auto* recipient = dynamic_cast<const CDestItem*>(other);
    if (recipient == nullptr)
        return true;
    return CDestItem::isAllTheSame(recipient);
}

// An item that is not a recipient leaves this one unchanged, and the caller gets no sign of it.
CDestItem& CDestItem::operator=(const ISynchronizableItem& other) {
    if (const auto* recipient = dynamic_cast<const CDestItem*>(&other))
        CDestItem::operator=(*recipient);
    return *this;
}

bool CDestItem::isAllTheSame(const CDestItem* other) const {
    TraceCall trace(kItemInfoLevel, u"CDestItem::isAllTheSame");
    if (other == nullptr)
        return false;
    bool same = CPyxItem::isAllTheSame(static_cast<const CPyxItem*>(other));
    // Only writes a trace line; the result comes from the comparisons below.
    if (cAdress == other->cAdress)
        TraceWrite(kItemDetailLevel, u"CDestItem::isAllTheSame %s == %s", cAdress, other->cAdress);
    // The &= operator does not short-circuit, so SameField is called for every field even after a
    // difference is found. Changing it to && would skip the later calls.
    same &= SameField(u"CDestItem::isAllTheSame cAdress", cAdress, other->cAdress);
    same &= SameField(u"CDestItem::isAllTheSame cPhoneNumber", cPhoneNumber, other->cPhoneNumber);
    same &= SameField(u"CDestItem::isAllTheSame cSMTPAdress", cSMTPAdress, other->cSMTPAdress);
    same &= SameField(u"CDestItem::isAllTheSame cDisplayName", cDisplayName, other->cDisplayName);
    same &= SameField(u"CDestItem::isAllTheSame cAdressType", cAdressType, other->cAdressType);
    same &= SameField(u"CDestItem::isAllTheSame cFlag", cFlag, other->cFlag);
    return same;
}

CDestItem& CDestItem::operator=(const CDestItem& other) {
    TraceCall trace(kItemDetailLevel, u"CDestItem::operator=");
    // Assigning an item to itself ends before the base class and the strings are touched.
    if (this == &other)
        return *this;
    CPyxItem::operator=(static_cast<const CPyxItem&>(other));
    cAdress = other.cAdress;
    cPhoneNumber = other.cPhoneNumber;
    cSMTPAdress = other.cSMTPAdress;
    cDisplayName = other.cDisplayName;
    cAdressType = other.cAdressType;
    cFlag = other.cFlag;
    return *this;
}

int CDestItem::SetDefaultValue(unsigned int n, bool unicode) {
    int result = CPyxItem::SetDefaultValue(n, unicode);
    result += SetcId(platform::Format(u"destid%d", n));
    const std::u16string address = platform::Format(u"test%d@%s", n, kSampleDomain);
    result += SetcAdress(address);
    result += SetcSMTPAdress(address);
    // The unicode variant adds two CJK characters, which a Western 8-bit code page cannot hold;
    // the other variant stays pure ASCII.
    result += SetcDisplayName(
        platform::Format(unicode ? u"test_%d \u4E2D\u6587" : u"test_%d notunicode", n));
    result += SetcAdressType(u"SMTP");
    // Only 1 to 3 are passed on as the flag; 0 and anything from 4 up become 1, so n = 7 gives 1.
    result += SetcFlag(n >= 1 && n <= 3 ? static_cast<int>(n) : 1);
    return result;
}

// Writes the base class's lines first, then this class's fields, all at the level the caller
// chose.
void CDestItem::WriteIdentityTrace(int level) const {
    CPyxItem::WriteIdentityTrace(level);
    TraceWrite(level, u"CDestItem::WriteIdentityTrace cAdress: %s", cAdress);
    TraceWrite(level, u"CDestItem::WriteIdentityTrace cMobilePhoneNumber: %s", cPhoneNumber);
    TraceWrite(level, u"CDestItem::WriteIdentityTrace cSMTPAdress: %s", cSMTPAdress);
    TraceWrite(level, u"CDestItem::WriteIdentityTrace cDisplayName: %s", cDisplayName);
    TraceWrite(level, u"CDestItem::WriteIdentityTrace cAdressType: %s", cAdressType);
    TraceWrite(level, u"CDestItem::WriteIdentityTrace cFlag: %d", cFlag);
}

// The setters here share one pattern: StoreField gets the method's name, the member and the new
// value, and its code is returned to the caller.
int CDestItem::SetcAdress(const std::u16string& value) {
    return StoreField(u"CDestItem::SetcAdress", cAdress, value);
}
// Answers a reference to the member itself, so it shows later changes and must not outlive the
// item. Use the overload with an out parameter for an independent copy.
const std::u16string& CDestItem::GetcAdress() const {
    return cAdress;
}
int CDestItem::GetcAdress(std::u16string& out) const {
    return CopyField(u"CDestItem::GetcAdress", cAdress, out);
}

int CDestItem::SetcPhoneNumber(const std::u16string& value) {
    return StoreField(u"CDestItem::SetcPhoneNumber", cPhoneNumber, value);
}
const std::u16string& CDestItem::GetcPhoneNumber() const {
    return cPhoneNumber;
}
int CDestItem::GetcPhoneNumber(std::u16string& out) const {
    return CopyField(u"CDestItem::GetcPhoneNumber", cPhoneNumber, out);
}

int CDestItem::SetcSMTPAdress(const std::u16string& value) {
    return StoreField(u"CDestItem::SetcSMTPAdress", cSMTPAdress, value);
}
const std::u16string& CDestItem::GetcSMTPAdress() const {
    return cSMTPAdress;
}
int CDestItem::GetcSMTPAdress(std::u16string& out) const {
    return CopyField(u"CDestItem::GetcSMTPAdress", cSMTPAdress, out);
}

int CDestItem::SetcDisplayName(const std::u16string& value) {
    return StoreField(u"CDestItem::SetcDisplayName", cDisplayName, value);
}
const std::u16string& CDestItem::GetcDisplayName() const {
    return cDisplayName;
}
int CDestItem::GetcDisplayName(std::u16string& out) const {
    return CopyField(u"CDestItem::GetcDisplayName", cDisplayName, out);
}

int CDestItem::SetcAdressType(const std::u16string& value) {
    return StoreField(u"CDestItem::SetcAdressType", cAdressType, value);
}
const std::u16string& CDestItem::GetcAdressType() const {
    return cAdressType;
}
int CDestItem::GetcAdressType(std::u16string& out) const {
    return CopyField(u"CDestItem::GetcAdressType", cAdressType, out);
}

int CDestItem::SetcFlag(int value) {
    return StoreField(u"CDestItem::SetcFlag", cFlag, value);
}
// Also a reference, even for an int: a caller that needs the present value must copy it before the
// flag is set again.
const int& CDestItem::GetcFlag() const {
    return cFlag;
}
int CDestItem::GetcFlag(int& out) const {
    return CopyField(u"CDestItem::GetcFlag", cFlag, out);
}

} // namespace tvnItem
