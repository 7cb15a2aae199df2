/*
 * Builds the note item on top of the common item, adding text, subject and creation time to the
 * ids, date and state held by CPyxItem. Text enters through SetcData, which also refreshes the
 * subject through SetcSubject, while assignment and comparison leave the subject out. The
 * overloads taking an ISynchronizableItem check the class with dynamic_cast and hand over to the
 * ones taking a note.
 */
#include "tessaro/items/notes_item.h"

#include "platform/text/format.h"
#include "tessaro/items/item_trace.h"

namespace tvnItem {

CNotesItem::CNotesItem() {
    // The base constructor has already reset the common fields and set the base kind, so the
    // note's kind and editable bits have to be stored after it.
    CNotesItem::Reset();
    cObjectType = kKindNotes;
    SetcEditable(0x1000);
}

CNotesItem::CNotesItem(const CNotesItem& other) : CPyxItem(other) {
    // Assignment leaves the subject alone, so without this line a copy would start with an empty
    // one.
    cSubject = other.cSubject;
    CNotesItem::operator=(other);
}

bool CNotesItem::isAllTheSame(const ISynchronizableItem* other) const {
    const auto* note = dynamic_cast<const CNotesItem*>(other);
    if (note == nullptr)
        return false;
    return CNotesItem::isAllTheSame(note);
}

CNotesItem& CNotesItem::operator=(const ISynchronizableItem& other) {
    if (const auto* note = dynamic_cast<const CNotesItem*>(&other))
        CNotesItem::operator=(*note);
    return *this;
}

void CNotesItem::Reset() {
    cData.clear();
    cDateCreation = Time64Value();
}

bool CNotesItem::isAllTheSame(const CNotesItem* other) const {
    TraceCall trace(kItemInfoLevel, u"CNotesItem::isAllTheSame");
    if (other == nullptr)
        return false;
    bool same = CPyxItem::isAllTheSame(static_cast<const CPyxItem*>(other));
    // &= calls the helper even when same is already false, so one comparison can trace several
    // differing fields.
    same &= SameMaskedText(u"CNotesItem::isAllTheSame this->cData!= p->cData", cData, other->cData);
    same &= SameField(u"CNotesItem::isAllTheSame this->cDateCreation!= p->cDateCreation",
                      cDateCreation.Get(), other->cDateCreation.Get());
    return same;
}

CNotesItem& CNotesItem::operator=(const CNotesItem& other) {
    TraceCall trace(kItemDetailLevel, u"CNotesItem::operator=");
    if (this == &other)
        return *this;
    CPyxItem::operator=(static_cast<const CPyxItem&>(other));
    cData = other.cData;
    cDateCreation = other.cDateCreation;
    return *this;
}

int CNotesItem::SetDefaultValue(unsigned int n, bool unicode) {
    // The base writes id4 for n = 4, so it runs first and idNotes4 then replaces it.
    const int result = CPyxItem::SetDefaultValue(n, unicode);
    SetcId(platform::Format(u"idNotes%d", n));
    SetcData(platform::Format(unicode ? u"Coprs de texte de la note %d \u4ECA\u6708"
                                      : u"Coprs de texte de la note %d non unicode",
                              n));
    return result;
}

int CNotesItem::SetcData(const std::u16string& value) {
    StoreField(u"CNotesItem::SetcData", cData, value);
    return SetcSubject(value);
}
const std::u16string& CNotesItem::GetcData() const {
    return cData;
}
int CNotesItem::GetcData(std::u16string& out) const {
    return CopyField(u"CNotesItem::GetcData", cData, out);
}

int CNotesItem::SetcSubject(const std::u16string& value) {
    // Without a break find gives npos and substr keeps the whole text; "a\r\nb" gives "a", and a
    // lone "\n" does not cut.
    return StoreField(u"CNotesItem::SetcSubject", cSubject, value.substr(0, value.find(u"\r\n")));
}
const std::u16string& CNotesItem::GetcSubject() const {
    return cSubject;
}
int CNotesItem::GetcSubject(std::u16string& out) const {
    return CopyField(u"CNotesItem::GetcSubject", cSubject, out);
}

int CNotesItem::SetcDateCreation(const Time64Value& value) {
    return StoreField(u"CNotesItem::SetcDateCreation", cDateCreation, value);
}
const Time64Value& CNotesItem::GetcDateCreation() const {
    return cDateCreation;
}
int CNotesItem::GetcDateCreation(Time64Value& out) const {
    return CopyField(u"CNotesItem::GetcDateCreation", cDateCreation, out);
}

} // namespace tvnItem
