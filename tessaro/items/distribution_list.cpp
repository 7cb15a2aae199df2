/*
 * Implements a named list of recipients: copying, comparing, sample data and access to the name
 * and members. The overloads taking a general item find out whether it is a list and pass it to
 * the typed versions, which handle the base part first and then the name and members. Members are
 * tied to the list through their parent id, which SetcDestList writes and AddDest leaves alone, so
 * the list needs its id before SetcDestList is called.
 */
#include "tessaro/items/distribution_list.h"

#include "platform/text/format.h"
#include "tessaro/items/item_trace.h"

namespace tvnItem {

CDistributionList::CDistributionList() {
    CDistributionList::Reset();
    // Reset does not touch the kind, so it is set here once and survives later resets.
    cObjectType = kKindDistributionList;
}

CDistributionList::CDistributionList(const CDistributionList& other) : CPyxItem(other) {
    CDistributionList::operator=(other);
}

bool CDistributionList::isAllTheSame(const ISynchronizableItem* other) const {
    const auto* list = dynamic_cast<const CDistributionList*>(other);
    if (list == nullptr)
        return true;
    return CDistributionList::isAllTheSame(list);
}

CDistributionList& CDistributionList::operator=(const ISynchronizableItem& other) {
    // The pointer form of the cast gives null for another kind instead of throwing, and this list
    // then stays unchanged.
    if (const auto* list = dynamic_cast<const CDistributionList*>(&other))
        CDistributionList::operator=(*list);
    return *this;
}

// The base Reset is not called, so apart from the editable value the base fields, the id among
// them, keep their contents.
void CDistributionList::Reset() {
    SetcEditable(0x2000);
    cName.clear();
}

CDistributionList& CDistributionList::operator=(const CDistributionList& other) {
    TraceCall trace(kItemDetailLevel, u"CDistributionList::operator=");
    if (this == &other)
        return *this;
    CPyxItem::operator=(static_cast<const CPyxItem&>(other));
    cName = other.cName;
    // Members are copied as they are, parent ids included; nothing is rewritten as in
    // SetcDestList.
    cDestList = other.cDestList;
    return *this;
}

bool CDistributionList::isAllTheSame(const CDistributionList* other) const {
    TraceCall trace(kItemInfoLevel, u"CDistributionList::isAllTheSame");
    // Null means different here, whereas the overload taking a general item answers true for null
    // before it gets this far.
    if (other == nullptr)
        return false;
    if (!CPyxItem::isAllTheSame(static_cast<const CPyxItem*>(other)))
        return false;
    if (cName != other->cName) {
        TraceWrite(kItemInfoLevel, u"CDistributionList::isAllTheSame this->cName != p->cName %s %s",
                   cName, other->cName);
        return false;
    }
    // The counts are compared before the matching, so [a] against [a, b] ends here and no member
    // is looked up.
    if (cDestList.size() != other->cDestList.size()) {
        TraceWrite(kItemInfoLevel, u"CDistributionList::isAllTheSame this->cSize != p->cSize %d %d",
                   cDestList.size(), other->cDestList.size());
        return false;
    }
    // The first function supplies the address by which members are paired, the second reports a
    // member whose address has no partner. Order in the lists therefore does not matter.
    return MatchRecipientsOneToOne(
        cDestList, other->cDestList, [](const CDestItem& member) { return member.cAdress; },
        [](const CDestItem& member) {
            TraceWrite(kItemInfoLevel,
                       u"CDistributionList::isAllTheSame cAdress <%s> not found in the other list",
                       member.cAdress);
        });
}

int CDistributionList::SetDefaultValue(unsigned int n, bool unicode) {
    // Runs first because the members below take cId as their parent id.
    int result = CPyxItem::SetDefaultValue(n, unicode);
    result += SetcName(platform::Format(u"Name_listcontact%d \uC3E2\uB7D1", n));
    // Without this a second call would leave eight members instead of four.
    cDestList.clear();
    for (unsigned int sample = 0; sample < 4; ++sample) {
        CDestItem member;
        // Members are numbered 0 to 3 whatever n is, and their result codes are not added to the
        // sum.
        member.SetDefaultValue(sample, unicode);
        member.SetcIdParent(cId);
        AddDest(member);
    }
    return result;
}

int CDistributionList::SetcName(const std::u16string& value) {
    return StoreField(u"CDistributionList::SetcName", cName, value);
}
const std::u16string& CDistributionList::GetcName() const {
    return cName;
}
int CDistributionList::GetcName(std::u16string& out) const {
    return CopyField(u"CDistributionList::GetcName", cName, out);
}

int CDistributionList::SetcDestList(std::vector<CDestItem> members) {
    TraceCall trace(kItemDetailLevel, u"CDistributionList::SetcDestList");
    // The members get the id the list has at this moment; a later change of the id does not reach
    // them.
    for (CDestItem& member : members)
        member.SetcIdParent(cId);
    // The argument is the method's own copy, so it can be moved from. It replaces the former
    // members, it does not add to them.
    cDestList = std::move(members);
    return 0;
}
// Refers to the live vector, so AddDest may invalidate references to its elements.
const std::vector<CDestItem>& CDistributionList::GetcDestList() const {
    return cDestList;
}
int CDistributionList::GetcDestList(std::vector<CDestItem>& out) const {
    return CopyField(u"CDistributionList::GetcDestList", cDestList, out);
}

int CDistributionList::AddDest(const CDestItem& member) {
    TraceCall trace(kItemDetailLevel, u"CDistributionList::AddDest");
    // Duplicates are accepted; an address added twice counts as two members when lists are
    // compared.
    cDestList.push_back(member);
    return 0;
}

} // namespace tvnItem
