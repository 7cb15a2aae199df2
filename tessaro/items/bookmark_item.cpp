/*
 * Stores a name and a web link on top of CPyxItem and gives them comparison, copying and test
 * values. The overloads taking any item check its type and pass a match on to the typed ones.
 * Those handle the CPyxItem part first and then the two fields declared here.
 */
#include "tessaro/items/bookmark_item.h"

#include "platform/text/format.h"
#include "tessaro/items/item_trace.h"

namespace tvnItem {

CBookMarkItem::CBookMarkItem() {
    cObjectType = kKindBookmark;
    SetcEditable(0x1000);
}

CBookMarkItem::CBookMarkItem(const CBookMarkItem& other) : CPyxItem(other) {
    CBookMarkItem::operator=(other);
}

// Null and items of other types answer false. A derived favourite is accepted, but only its
// CBookMarkItem part is compared.
bool CBookMarkItem::isAllTheSame(const ISynchronizableItem* other) const {
    const auto* favourite = dynamic_cast<const CBookMarkItem*>(other);
    if (favourite == nullptr)
        return false;
    return CBookMarkItem::isAllTheSame(favourite);
}

// Assigning an item of another type changes nothing and reports nothing.
CBookMarkItem& CBookMarkItem::operator=(const ISynchronizableItem& other) {
    if (const auto* favourite = dynamic_cast<const CBookMarkItem*>(&other))
        CBookMarkItem::operator=(*favourite);
    return *this;
}

void CBookMarkItem::Reset() {}

CBookMarkItem& CBookMarkItem::operator=(const CBookMarkItem& other) {
    TraceCall trace(kItemDetailLevel, u"CBookMarkItem::operator=");
    if (this == &other)
        return *this;
    CPyxItem::operator=(static_cast<const CPyxItem&>(other));
    cName = other.cName;
    cWebLink = other.cWebLink;
    return *this;
}

bool CBookMarkItem::isAllTheSame(const CBookMarkItem* other) const {
    TraceCall trace(kItemInfoLevel, u"CBookMarkItem::isAllTheSame");
    if (other == nullptr)
        return false;
    // Every field is checked even after a difference, so that one call traces them all.
    bool same = CPyxItem::isAllTheSame(static_cast<const CPyxItem*>(other));
    same &= SameField(u"CBookMarkItem::isAllTheSame p->cWebLink != this->cWebLink", cWebLink,
                      other->cWebLink);
    same &= SameField(u"CBookMarkItem::isAllTheSame p->cName != this->cName", cName, other->cName);
    return same;
}

// The unicode flag goes only to the base call. The id is set after that call so that this value
// stands; n = 7 gives "id_FileItem7" and the name "BookMark_Name_7". Only the base result is
// returned.
int CBookMarkItem::SetDefaultValue(unsigned int n, bool unicode) {
    const int result = CPyxItem::SetDefaultValue(n, unicode);
    SetcId(platform::Format(u"id_FileItem%d", n));
    SetcWebLink(platform::Format(u"http://www.example.com/?param=%d", n));
    SetcName(platform::Format(u"BookMark_Name_%d", n));
    return result;
}

int CBookMarkItem::SetcWebLink(const std::u16string& value) {
    return StoreField(u"CBookMarkItem::SetcWebLink", cWebLink, value);
}
const std::u16string& CBookMarkItem::GetcWebLink() const {
    return cWebLink;
}
int CBookMarkItem::GetcWebLink(std::u16string& out) const {
    return CopyField(u"CBookMarkItem::GetcWebLink", cWebLink, out);
}
int CBookMarkItem::SetcName(const std::u16string& value) {
    return StoreField(u"CBookMarkItem::SetcName", cName, value);
}
const std::u16string& CBookMarkItem::GetcName() const {
    return cName;
}
int CBookMarkItem::GetcName(std::u16string& out) const {
    return CopyField(u"CBookMarkItem::GetcName", cName, out);
}

} // namespace tvnItem
