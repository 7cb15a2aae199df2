/*
 * Implements the contact entry on top of the mail item: names, company, e-mail addresses and
 * category are plain text fields, while phone numbers and postal addresses sit in lists of number
 * and text pairs. The named phone and address accessors are thin wrappers that pass a fixed number
 * to SetPairValue or GetPairValue. Reads from those lists go through one shared member,
 * resultBuffer_, so a returned reference holds its text only until the next such read on the same
 * contact. Copying runs through AssignContact and comparing through isAllTheSameContact, each
 * handling the mail part first.
 */
#include "tessaro/items/contact_item.h"

#include "platform/text/format.h"
#include "tessaro/items/item_trace.h"

namespace tvnItem {

namespace {
// The domain is reserved for examples, so the sample addresses belong to no real mailbox.
constexpr std::u16string_view kSampleDomain = u"example.com";
} // namespace

// The kind is set in the body, after the mail part has been constructed, so it replaces whatever
// kind that part chose. Reset is called by its qualified name because a derived class does not
// exist yet at this point.
CContactItem::CContactItem() {
    CContactItem::Reset();
    cObjectType = kKindContact;
    SetcEditable(0x1000);
}

// The kind and the editable flag are not set here, so a copy depends on the mail part to bring
// them along. AssignContact assigns the mail part once more and then the contact's own fields.
CContactItem::CContactItem(const CContactItem& other) : CMailItem(other) {
    AssignContact(other);
}

CContactItem& CContactItem::operator=(const CContactItem& other) {
    // Assigning a contact to itself ends here, without a trace and without touching a field.
    if (this != &other)
        AssignContact(other);
    return *this;
}

bool CContactItem::isAllTheSame(const ISynchronizableItem* other) const {
    // A null pointer and an item of another kind both give null here and so count as different; a
    // class derived from the contact is accepted and compared by its contact part.
    const auto* contact = dynamic_cast<const CContactItem*>(other);
    if (contact == nullptr)
        return false;
    return isAllTheSameContact(*contact);
}

CContactItem& CContactItem::operator=(const ISynchronizableItem& other) {
    // An item of another kind changes nothing at all: not even its mail part is taken over, and
    // the caller gets no sign of it.
    if (const auto* contact = dynamic_cast<const CContactItem*>(&other))
        *this = *contact;
    return *this;
}

void CContactItem::Reset() {
    cFirstName.clear();
    cLastName.clear();
    cPhoneList.clear();
    cAddressHome.clear();
    cAddressOffice.clear();
    cAddressOther.clear();
}

// Blanks the mail fields listed here through their setters and sets the read flag to 1.
// SetcCategory is the contact's own setter, so this also empties a field that isAllTheSameContact
// compares.
void CContactItem::ClearMailFields() {
    SetcHTMLBody(u"");
    SetcDateReciep(Time64Value());
    SetcRead(1);
    SetcFrom(u"");
    SetcFromAdress(u"");
    SetcCategory(u"");
}

// The contact chooses the visitor's method for its kind, so the visitor needs no cast; the
// visitor's result goes back unchanged.
int CContactItem::AcceptVisitor(IItemVisitor& visitor) {
    return visitor.VisitContact(this);
}

int CContactItem::GetIdentityText(std::u16string& out) const {
    // The modification time is cut to its low 32 bits and written as eight hexadecimal digits:
    // 1267949109 becomes 4b935e35. The cast gives the formatter the unsigned 32-bit argument that
    // %x reads.
    out = u"Contact's details = " + cFirstName + u" " + cLastName + u" [" + cEmail1 + u"] " +
          platform::Format(u"%.08x", static_cast<std::uint32_t>(cDateModif.Get() & 0xFFFFFFFF));
    return 0;
}

// Shared by the copy constructor and the assignment. A field added to the contact has to be listed
// both here and in isAllTheSameContact, or a copy would differ from its source or a change would
// go unnoticed. The read buffer is left out, as it holds only the last answer.
void CContactItem::AssignContact(const CContactItem& other) {
    TraceCall trace(kItemDetailLevel, u"CContactItem::operator=");
    // The qualified name runs the mail item's own operator and not an override, and the cast
    // selects its overload for mail items. It comes first, so the contact fields below have the
    // last word.
    CMailItem::operator=(static_cast<const CMailItem&>(other));
    cFirstName = other.cFirstName;
    cLastName = other.cLastName;
    cCompany = other.cCompany;
    cEmail1 = other.cEmail1;
    cEmail2 = other.cEmail2;
    cEmail3 = other.cEmail3;
    cEmail1Type = other.cEmail1Type;
    cEmail2Type = other.cEmail2Type;
    cEmail3Type = other.cEmail3Type;
    cPhoneList = other.cPhoneList;
    cTitle = other.cTitle;
    cWebpage = other.cWebpage;
    cAddressHome = other.cAddressHome;
    cAddressOffice = other.cAddressOffice;
    cAddressOther = other.cAddressOther;
    cCategory = other.cCategory;
}

bool CContactItem::isAllTheSameContact(const CContactItem& p) const {
    TraceCall trace(kItemDetailLevel, u"CContactItem::isAllTheSame");
    // The result is gathered with &= and not with &&, which would stop at the first difference.
    // This way each field is looked at and one run traces all the differences.
    bool same = CMailItem::isAllTheSame(static_cast<const CMailItem*>(&p));
    same &=
        SameField(u"CContactItem::isAllTheSame this->cEmail1 != p->cEmail1", cEmail1, p.cEmail1);
    same &=
        SameField(u"CContactItem::isAllTheSame this->cEmail2 != p->cEmail2", cEmail2, p.cEmail2);
    same &=
        SameField(u"CContactItem::isAllTheSame this->cEmail3 != p->cEmail3", cEmail3, p.cEmail3);
    same &= SameField(u"CContactItem::isAllTheSame this->cEmail1Type != p->cEmail1Type",
                      cEmail1Type, p.cEmail1Type);
    same &= SameField(u"CContactItem::isAllTheSame this->cEmail2Type != p->cEmail2Type",
                      cEmail2Type, p.cEmail2Type);
    same &= SameField(u"CContactItem::isAllTheSame this->cEmail3Type != p->cEmail3Type",
                      cEmail3Type, p.cEmail3Type);
    same &= SameField(u"CContactItem::isAllTheSame this->cFirstName != p->cFirstName", cFirstName,
                      p.cFirstName);
    same &= SameField(u"CContactItem::isAllTheSame this->cLastName != p->cLastName", cLastName,
                      p.cLastName);
    // The lists are compared by the number in each pair and not by position, so two contacts whose
    // phones were entered in a different order are still the same.
    same &= isAllTheSameInTheList(cPhoneList, p.cPhoneList, u"cPhoneList");
    same &= isAllTheSameInTheList(cAddressHome, p.cAddressHome, u"cAddressHome");
    same &= isAllTheSameInTheList(cAddressOffice, p.cAddressOffice, u"cAddressOffice");
    same &= isAllTheSameInTheList(cAddressOther, p.cAddressOther, u"cAddressOther");
    same &= SameField(u"CContactItem::isAllTheSame this->cTitle != p->cTitle", cTitle, p.cTitle);
    same &= SameField(u"CContactItem::isAllTheSame this->cWebpage != p->cWebpage", cWebpage,
                      p.cWebpage);
    same &= SameField(u"CContactItem::isAllTheSame this->cCompany != p->cCompany", cCompany,
                      p.cCompany);
    same &= SameField(u"CContactItem::isAllTheSame this->cCategory != p->cCategory", cCategory,
                      p.cCategory);
    TraceWrite(kItemInfoLevel, u"CContactItem::isAllTheSame OUT <%d>", same ? 1 : 0);
    return same;
}

// Looks up each pair of the first list in the second by its number. A number that is missing or
// has another text makes the lists differ, and the walk goes on so that further differences are
// traced too. Order does not matter: (1, a), (7, b) equals (7, b), (1, a).
bool CContactItem::isAllTheSameInTheList(const TypedValueList& first, const TypedValueList& second,
                                         const char16_t* name) {
    TraceWrite(kItemInfoLevel, u"CContactItem::isAllTheSameInTheList IN [%s]", name);
    bool same = true;
    for (const TypedValue& pair : first) {
        auto match = second.begin();
        // Stops at the first pair with the same number, which is enough because SetPairValue keeps
        // at most one pair per number.
        while (match != second.end() && match->first != pair.first)
            ++match;
        if (match != second.end() && match->second == pair.second)
            continue;
        same = false;
        TraceWrite(kItemInfoLevel, u"CContactItem::isAllTheSameInTheList pList1 != pList2");
        // Without a partner the iterator is at the end and must not be read, so the two traces
        // below are skipped.
        if (match == second.end())
            continue;
        TraceWrite(
            kItemInfoLevel,
            u"CContactItem::isAllTheSameInTheList lItFirst->first [%d] <-> lItSecond->first [%d]",
            pair.first, match->first);
        TraceWrite(
            kItemInfoLevel,
            u"CContactItem::isAllTheSameInTheList lItFirst->second [%s] <-> lItSecond->second [%s]",
            pair.second, match->second);
    }
    // The loop cannot see a number that only the second list has. With (1, a) against (1, a), (7,
    // b) it finds nothing wrong, and only the sizes 1 and 2 give the difference away.
    if (first.size() != second.size()) {
        TraceWrite(kItemInfoLevel,
                   u"CContactItem::isAllTheSameInTheList pList1.size() != pList2.size()");
        TraceWrite(kItemInfoLevel, u"CContactItem::isAllTheSameInTheList [%d] != [%d]",
                   first.size(), second.size());
        same = false;
    }
    return same;
}

// Fills the contact with recognisable samples. The texts carry the setter's name and n, so a value
// that lands in the wrong field, or in another contact, shows at once: n = 3 without unicode gives
// SetcFirstName_3 notunicode. The answer is the mail part's result; the results of the setters are
// not looked at.
int CContactItem::SetDefaultValue(unsigned int n, bool unicode) {
    const int result = CMailItem::SetDefaultValue(n, unicode);
    // Has to follow the mail part's samples, or a value set there would remain.
    SetcInternetId(u"");
    // The unicode word consists of two characters outside every Latin code page, so a step that
    // narrows the text to such a page damages it visibly; the other word is plain ASCII.
    const char16_t* word = unicode ? u"\u4ECA\u6708" : u"notunicode";
    SetcFirstName(platform::Format(u"SetcFirstName_%d %s", n, word));
    SetcLastName(platform::Format(u"SetcLastName_%d %s", n, word));
    SetcCompany(platform::Format(u"SetcCompany_%d %s", n, word));
    SetcTitle(platform::Format(u"SetcTitle_%d %s", n, word));
    SetcWebpage(platform::Format(u"SetcWebpage_%d %s", n, word));
    SetcEmail1(platform::Format(u"email%d_%d@%s", 1, n, kSampleDomain));
    SetcEmail2(platform::Format(u"email%d_%d@%s", 2, n, kSampleDomain));
    SetcEmail3(platform::Format(u"email%d_%d@%s", 3, n, kSampleDomain));
    SetcEmail1Type(u"SMTP");
    SetcEmail2Type(u"SMTP");
    SetcEmail3Type(u"SMTP");
    // Pairs each list-backed setter with its sample format, so that one loop can serve them all. A
    // new phone or address setter gets its sample by a new row, provided it has the same
    // signature. The third address list gets no sample here.
    const struct {
        int (CContactItem::*setter)(const std::u16string&);
        const char16_t* format;
    } samples[] = {
        {&CContactItem::SetcCellularPhone, u"SetcCellularPhone_%d %s"},
        {&CContactItem::SetcOfficeTelephone, u"SetcOfficeTelephone_%d %s"},
        {&CContactItem::SetcHomeTelephone, u"SetcHomeTelephone_%d %s"},
        {&CContactItem::SetcFax, u"SetcFax_%d %s"},
        {&CContactItem::SetcHomeFax, u"SetcHomeFax_%d %s"},
        {&CContactItem::SetcPager, u"SetcPager_%d %s"},
        {&CContactItem::SetcHomeStreet, u"SetcHomeStreet_%d %s"},
        {&CContactItem::SetcHomeZipcode, u"SetcHomeZipcode_%d %s"},
        {&CContactItem::SetcHomeCity, u"SetcHomeCity_%d %s"},
        {&CContactItem::SetcHomeState, u"SetcHomeState_%d %s"},
        {&CContactItem::SetcHomeCountry, u"SetcHomeCountry_%d %s"},
        {&CContactItem::SetcOfficeStreet, u"SetcOfficeStreet_%d %s"},
        {&CContactItem::SetcOfficeZipcode, u"SetcOfficeZipcode_%d %s"},
        {&CContactItem::SetcOfficeCity, u"SetcOfficeCity_%d %s"},
        {&CContactItem::SetcOfficeState, u"SetcOfficeState_%d %s"},
        {&CContactItem::SetcOfficeCountry, u"SetcOfficeCountry_%d %s"},
    };
    for (const auto& sample : samples)
        (this->*sample.setter)(platform::Format(sample.format, n, word));
    // The category is a single text with its names separated by semicolons. Unlike the samples
    // above it does not contain n, so contacts made with different numbers share it.
    SetcCategory(platform::Format(u"cat1; cat2; cat3; %s", word));
    return result;
}

// The general way in for phone numbers; the named setters below call it with their fixed type. An
// empty text removes the number.
void CContactItem::SetPhoneByType(const TypedValue& pair) {
    SetPairValue(pair, cPhoneList);
}
// The reference points to resultBuffer_, which the next phone or address read on this contact
// overwrites. Two results that are needed together have to be copied first. Although const, the
// method writes to that member, so threads that read the same contact at once need a lock.
const std::u16string& CContactItem::GetPhoneByType(int type) const {
    TraceWrite(kItemDetailLevel, u"CContactItem::GetPhoneByType IN  [%d]", type);
    resultBuffer_ = GetPairValue(type, cPhoneList);
    TraceWrite(kItemDetailLevel, u"CContactItem::GetPhoneByType OUT [%s]", resultBuffer_);
    return resultBuffer_;
}
// The first member of the pair selects the part of the address. The named accessors below use 0
// for the street, 1 for the city, 2 for the state, 3 for the zip code and 4 for the country.
void CContactItem::SetAddressHome(const TypedValue& pair) {
    SetPairValue(pair, cAddressHome);
}
// Uses the same buffer as the phone numbers, so reading an address part also ends the life of a
// phone text returned by reference.
const std::u16string& CContactItem::GetAddressHome(int part) const {
    resultBuffer_ = GetPairValue(part, cAddressHome);
    return resultBuffer_;
}
void CContactItem::SetAddressOffice(const TypedValue& pair) {
    SetPairValue(pair, cAddressOffice);
}
const std::u16string& CContactItem::GetAddressOffice(int part) const {
    resultBuffer_ = GetPairValue(part, cAddressOffice);
    return resultBuffer_;
}
// This list has no named accessors below; its parts are reached by number only.
void CContactItem::SetAddressOther(const TypedValue& pair) {
    SetPairValue(pair, cAddressOther);
}
const std::u16string& CContactItem::GetAddressOther(int part) const {
    resultBuffer_ = GetPairValue(part, cAddressOther);
    return resultBuffer_;
}

// Replaces, removes or adds the pair for one number. It keeps two rules the rest relies on: a
// number occurs at most once, and no pair has an empty text. Starting from nothing, (11, a) adds a
// pair, (11, b) changes it in place and (11, empty) removes it again.
void CContactItem::SetPairValue(const TypedValue& pair, TypedValueList& list) {
    auto found = list.begin();
    while (found != list.end() && found->first != pair.first)
        ++found;
    if (found != list.end()) {
        // An empty text means that the value is gone. Storing it instead would make this contact
        // differ from one that never had the number, because the comparison counts pairs.
        if (pair.second.empty())
            list.erase(found);
        else
            found->second = pair.second;
        // Leaves at once, since erase has made the iterator invalid and a changed pair must not be
        // added a second time.
        return;
    }
    // Clearing a number that is not there leaves the list as it is.
    if (!pair.second.empty())
        list.push_back(pair);
}

// Answers the empty text for a number that is not in the list. As empty texts are not stored, a
// caller cannot mistake one case for the other. The result is a copy, so callers can assign it to
// resultBuffer_ itself.
std::u16string CContactItem::GetPairValue(int type, const TypedValueList& list) const {
    // Without this, a number that is not found would return the text of the previous read.
    resultBuffer_.clear();
    for (const TypedValue& pair : list) {
        if (pair.first != type)
            continue;
        resultBuffer_ = pair.second;
        break;
    }
    return resultBuffer_;
}

// The plain text fields down to the category share one pattern: the setter and the reader with an
// out parameter go through StoreField and CopyField, each passing its own name for the trace, so a
// copied accessor needs both the name and the field changed.
int CContactItem::SetcFirstName(const std::u16string& value) {
    return StoreField(u"CContactItem::SetcFirstName", cFirstName, value);
}
// Returns the field itself and not the shared buffer, so the reference stays good while the
// contact lives, is not disturbed by other reads, and shows a later change of the name.
const std::u16string& CContactItem::GetcFirstName() const {
    return cFirstName;
}
int CContactItem::GetcFirstName(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcFirstName", cFirstName, out);
}

int CContactItem::SetcCompany(const std::u16string& value) {
    return StoreField(u"CContactItem::SetcCompany", cCompany, value);
}
const std::u16string& CContactItem::GetcCompany() const {
    return cCompany;
}
int CContactItem::GetcCompany(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcCompany", cCompany, out);
}

int CContactItem::SetcLastName(const std::u16string& value) {
    return StoreField(u"CContactItem::SetcLastName", cLastName, value);
}
const std::u16string& CContactItem::GetcLastName() const {
    return cLastName;
}
int CContactItem::GetcLastName(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcLastName", cLastName, out);
}

// The three addresses are separate fields and not a list. Nothing here moves a later one up when
// an earlier one is emptied, so a caller may find the first empty and the second filled.
int CContactItem::SetcEmail1(const std::u16string& value) {
    return StoreField(u"CContactItem::SetcEmail1", cEmail1, value);
}
const std::u16string& CContactItem::GetcEmail1() const {
    return cEmail1;
}
int CContactItem::GetcEmail1(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcEmail1", cEmail1, out);
}

int CContactItem::SetcEmail2(const std::u16string& value) {
    return StoreField(u"CContactItem::SetcEmail2", cEmail2, value);
}
const std::u16string& CContactItem::GetcEmail2() const {
    return cEmail2;
}
int CContactItem::GetcEmail2(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcEmail2", cEmail2, out);
}

int CContactItem::SetcEmail3(const std::u16string& value) {
    return StoreField(u"CContactItem::SetcEmail3", cEmail3, value);
}
const std::u16string& CContactItem::GetcEmail3() const {
    return cEmail3;
}
int CContactItem::GetcEmail3(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcEmail3", cEmail3, out);
}

// The type is stored apart from its address; setting one leaves the other alone, so a caller that
// replaces an address of another type has to set both. The samples use SMTP.
int CContactItem::SetcEmail1Type(const std::u16string& value) {
    return StoreField(u"CContactItem::SetcEmail1Type", cEmail1Type, value);
}
const std::u16string& CContactItem::GetcEmail1Type() const {
    return cEmail1Type;
}
int CContactItem::GetcEmail1Type(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcEmail1Type", cEmail1Type, out);
}

int CContactItem::SetcEmail2Type(const std::u16string& value) {
    return StoreField(u"CContactItem::SetcEmail2Type", cEmail2Type, value);
}
const std::u16string& CContactItem::GetcEmail2Type() const {
    return cEmail2Type;
}
int CContactItem::GetcEmail2Type(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcEmail2Type", cEmail2Type, out);
}

int CContactItem::SetcEmail3Type(const std::u16string& value) {
    return StoreField(u"CContactItem::SetcEmail3Type", cEmail3Type, value);
}
const std::u16string& CContactItem::GetcEmail3Type() const {
    return cEmail3Type;
}
int CContactItem::GetcEmail3Type(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcEmail3Type", cEmail3Type, out);
}

int CContactItem::SetcTitle(const std::u16string& value) {
    return StoreField(u"CContactItem::SetcTitle", cTitle, value);
}
const std::u16string& CContactItem::GetcTitle() const {
    return cTitle;
}
int CContactItem::GetcTitle(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcTitle", cTitle, out);
}

int CContactItem::SetcWebpage(const std::u16string& value) {
    return StoreField(u"CContactItem::SetcWebpage", cWebpage, value);
}
const std::u16string& CContactItem::GetcWebpage() const {
    return cWebpage;
}
int CContactItem::GetcWebpage(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcWebpage", cWebpage, out);
}

// Takes the whole semicolon-separated text as it comes. Because the comparison works on that text,
// the same names in another order count as a difference.
int CContactItem::SetcCategory(const std::u16string& value) {
    return StoreField(u"CContactItem::SetcCategory", cCategory, value);
}
const std::u16string& CContactItem::GetcCategory() const {
    return cCategory;
}
int CContactItem::GetcCategory(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcCategory", cCategory, out);
}

// The number 11 is the key of this entry in the phone list and has to be the same in the setter
// and both readers, or a stored number could not be found again. The setter answers 0 also when an
// empty text removes the entry.
int CContactItem::SetcCellularPhone(const std::u16string& value) {
    TraceCall trace(kItemDetailLevel, u"CContactItem::SetcCellularPhone");
    SetPhoneByType({11, value});
    return 0;
}
// The reference leads to the shared buffer and not to the list, so it does not follow later
// changes and is overwritten by the next phone or address read.
const std::u16string& CContactItem::GetcCellularPhone() const {
    return GetPhoneByType(11);
}
int CContactItem::GetcCellularPhone(std::u16string& out) const {
    // The buffer is handed to CopyField straight away, before another read can replace it, so
    // callers that need several numbers at a time are better served by this form.
    return CopyField(u"CContactItem::GetcCellularPhone", GetPhoneByType(11), out);
}

int CContactItem::SetcOfficeTelephone(const std::u16string& value) {
    TraceCall trace(kItemDetailLevel, u"CContactItem::SetcOfficeTelephone");
    SetPhoneByType({1, value});
    return 0;
}
const std::u16string& CContactItem::GetcOfficeTelephone() const {
    return GetPhoneByType(1);
}
int CContactItem::GetcOfficeTelephone(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcOfficeTelephone", GetPhoneByType(1), out);
}

// Home and office numbers are entries of the same list, told apart only by their type, 7 here and
// 1 for the office.
int CContactItem::SetcHomeTelephone(const std::u16string& value) {
    TraceCall trace(kItemDetailLevel, u"CContactItem::SetcHomeTelephone");
    SetPhoneByType({7, value});
    return 0;
}
const std::u16string& CContactItem::GetcHomeTelephone() const {
    return GetPhoneByType(7);
}
int CContactItem::GetcHomeTelephone(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcHomeTelephone", GetPhoneByType(7), out);
}

// Type 3 is the fax without a home or office mark; the home fax has its own type 9, so setting one
// leaves the other as it is.
int CContactItem::SetcFax(const std::u16string& value) {
    TraceCall trace(kItemDetailLevel, u"CContactItem::SetcFax");
    SetPhoneByType({3, value});
    return 0;
}
const std::u16string& CContactItem::GetcFax() const {
    return GetPhoneByType(3);
}
int CContactItem::GetcFax(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcFax", GetPhoneByType(3), out);
}

int CContactItem::SetcHomeFax(const std::u16string& value) {
    TraceCall trace(kItemDetailLevel, u"CContactItem::SetcHomeFax");
    SetPhoneByType({9, value});
    return 0;
}
const std::u16string& CContactItem::GetcHomeFax() const {
    return GetPhoneByType(9);
}
int CContactItem::GetcHomeFax(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcHomeFax", GetPhoneByType(9), out);
}

int CContactItem::SetcPager(const std::u16string& value) {
    TraceCall trace(kItemDetailLevel, u"CContactItem::SetcPager");
    SetPhoneByType({14, value});
    return 0;
}
const std::u16string& CContactItem::GetcPager() const {
    return GetPhoneByType(14);
}
int CContactItem::GetcPager(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcPager", GetPhoneByType(14), out);
}

// The address setters differ from the phone setters only in the list they write to. Part 0 here
// cannot clash with a phone type, because each list is searched on its own.
int CContactItem::SetcHomeStreet(const std::u16string& value) {
    TraceCall trace(kItemDetailLevel, u"CContactItem::SetcHomeStreet");
    SetAddressHome({0, value});
    return 0;
}
const std::u16string& CContactItem::GetcHomeStreet() const {
    return GetAddressHome(0);
}
int CContactItem::GetcHomeStreet(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcHomeStreet", GetAddressHome(0), out);
}

// The part numbers do not follow the order of the methods: the zip code is part 3, although it
// comes before the city, part 1, and the state, part 2.
int CContactItem::SetcHomeZipcode(const std::u16string& value) {
    TraceCall trace(kItemDetailLevel, u"CContactItem::SetcHomeZipcode");
    SetAddressHome({3, value});
    return 0;
}
const std::u16string& CContactItem::GetcHomeZipcode() const {
    return GetAddressHome(3);
}
int CContactItem::GetcHomeZipcode(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcHomeZipcode", GetAddressHome(3), out);
}

int CContactItem::SetcHomeCity(const std::u16string& value) {
    TraceCall trace(kItemDetailLevel, u"CContactItem::SetcHomeCity");
    SetAddressHome({1, value});
    return 0;
}
const std::u16string& CContactItem::GetcHomeCity() const {
    return GetAddressHome(1);
}
int CContactItem::GetcHomeCity(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcHomeCity", GetAddressHome(1), out);
}

int CContactItem::SetcHomeState(const std::u16string& value) {
    TraceCall trace(kItemDetailLevel, u"CContactItem::SetcHomeState");
    SetAddressHome({2, value});
    return 0;
}
const std::u16string& CContactItem::GetcHomeState() const {
    return GetAddressHome(2);
}
int CContactItem::GetcHomeState(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcHomeState", GetAddressHome(2), out);
}

int CContactItem::SetcHomeCountry(const std::u16string& value) {
    TraceCall trace(kItemDetailLevel, u"CContactItem::SetcHomeCountry");
    SetAddressHome({4, value});
    return 0;
}
const std::u16string& CContactItem::GetcHomeCountry() const {
    return GetAddressHome(4);
}
int CContactItem::GetcHomeCountry(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcHomeCountry", GetAddressHome(4), out);
}

// The office address uses the same part numbers as the home address in a list of its own, so
// street 0 exists once in each and clearing one does not touch the other.
int CContactItem::SetcOfficeStreet(const std::u16string& value) {
    TraceCall trace(kItemDetailLevel, u"CContactItem::SetcOfficeStreet");
    SetAddressOffice({0, value});
    return 0;
}
const std::u16string& CContactItem::GetcOfficeStreet() const {
    return GetAddressOffice(0);
}
int CContactItem::GetcOfficeStreet(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcOfficeStreet", GetAddressOffice(0), out);
}

// Part 3 as for the home address; a changed number would have to be changed in all three office
// zip code methods together.
int CContactItem::SetcOfficeZipcode(const std::u16string& value) {
    TraceCall trace(kItemDetailLevel, u"CContactItem::SetcOfficeZipcode");
    SetAddressOffice({3, value});
    return 0;
}
const std::u16string& CContactItem::GetcOfficeZipcode() const {
    return GetAddressOffice(3);
}
int CContactItem::GetcOfficeZipcode(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcOfficeZipcode", GetAddressOffice(3), out);
}

int CContactItem::SetcOfficeCity(const std::u16string& value) {
    TraceCall trace(kItemDetailLevel, u"CContactItem::SetcOfficeCity");
    SetAddressOffice({1, value});
    return 0;
}
const std::u16string& CContactItem::GetcOfficeCity() const {
    return GetAddressOffice(1);
}
int CContactItem::GetcOfficeCity(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcOfficeCity", GetAddressOffice(1), out);
}

int CContactItem::SetcOfficeState(const std::u16string& value) {
    TraceCall trace(kItemDetailLevel, u"CContactItem::SetcOfficeState");
    SetAddressOffice({2, value});
    return 0;
}
const std::u16string& CContactItem::GetcOfficeState() const {
    return GetAddressOffice(2);
}
int CContactItem::GetcOfficeState(std::u16string& out) const {
    return CopyField(u"CContactItem::GetcOfficeState", GetAddressOffice(2), out);
}

// Part 4 is the highest number the named accessors use. A further part would need a new number,
// since an existing one would overwrite that part in the list.
int CContactItem::SetcOfficeCountry(const std::u16string& value) {
    TraceCall trace(kItemDetailLevel, u"CContactItem::SetcOfficeCountry");
    SetAddressOffice({4, value});
    return 0;
}
const std::u16string& CContactItem::GetcOfficeCountry() const {
    return GetAddressOffice(4);
}
int CContactItem::GetcOfficeCountry(std::u16string& out) const {
    // An office address without a country gives an empty text here, the same as one whose country
    // was cleared.
    return CopyField(u"CContactItem::GetcOfficeCountry", GetAddressOffice(4), out);
}
} // namespace tvnItem
