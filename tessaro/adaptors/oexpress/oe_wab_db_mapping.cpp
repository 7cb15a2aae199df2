// The Outlook Express address book: one row of entry properties to a contact
// or a group, and a contact's fields into an entry.

#include "tessaro/adaptors/oexpress/oe_wab_db.h"

#include "platform/wab/wab.h"
#include "tessaro/adaptors/outlook/mapi_objects.h"
#include "tessaro/datasources/item_factory.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/time_conversions.h"
#include "tessaro/toolbox/trace_log.h"

#include <array>
#include <cstring>

namespace tvnDB {

using tvnItem::CContactItem;
using tvnItem::CDestItem;
using tvnItem::CDistributionList;

namespace {

using ContactSetter = int (CContactItem::*)(const std::u16string&);
using ContactGetter = const std::u16string& (CContactItem::*)() const;

// The two pointers have to be null together: FieldOf tests get and SetField tests set, and a null
// one sends the text to or from the body.
struct TextField {
    ULONG tag;
    ContactSetter set;
    ContactGetter get;
};

// The single-valued texts of a contact, in the order they are written.
const TextField kContactTexts[] = {
    {PR_GIVEN_NAME_W, &CContactItem::SetcFirstName, &CContactItem::GetcFirstName},
    {PR_SURNAME_W, &CContactItem::SetcLastName, &CContactItem::GetcLastName},
    {PR_DISPLAY_NAME_W, &CContactItem::SetcSubject, &CContactItem::GetcSubject},
    {PR_MOBILE_TELEPHONE_NUMBER_W, &CContactItem::SetcCellularPhone, &CContactItem::GetcCellularPhone},
    {PR_BUSINESS_TELEPHONE_NUMBER_W, &CContactItem::SetcOfficeTelephone, &CContactItem::GetcOfficeTelephone},
    {PR_HOME_TELEPHONE_NUMBER_W, &CContactItem::SetcHomeTelephone, &CContactItem::GetcHomeTelephone},
    {PR_COMMENT_W, nullptr, nullptr},
    {PR_COUNTRY_W, &CContactItem::SetcOfficeCountry, &CContactItem::GetcOfficeCountry},
    {PR_LOCALITY_W, &CContactItem::SetcOfficeCity, &CContactItem::GetcOfficeCity},
    {PR_STATE_OR_PROVINCE_W, &CContactItem::SetcOfficeState, &CContactItem::GetcOfficeState},
    {PR_POSTAL_CODE_W, &CContactItem::SetcOfficeZipcode, &CContactItem::GetcOfficeZipcode},
    {PR_STREET_ADDRESS_W, &CContactItem::SetcOfficeStreet, &CContactItem::GetcOfficeStreet},
    {PR_TITLE_W, &CContactItem::SetcTitle, &CContactItem::GetcTitle},
    {PR_COMPANY_NAME_W, &CContactItem::SetcCompany, &CContactItem::GetcCompany},
    {PR_HOME_ADDRESS_COUNTRY_W, &CContactItem::SetcHomeCountry, &CContactItem::GetcHomeCountry},
    {PR_HOME_ADDRESS_CITY_W, &CContactItem::SetcHomeCity, &CContactItem::GetcHomeCity},
    {PR_HOME_ADDRESS_STATE_OR_PROVINCE_W, &CContactItem::SetcHomeState, &CContactItem::GetcHomeState},
    {PR_HOME_ADDRESS_POSTAL_CODE_W, &CContactItem::SetcHomeZipcode, &CContactItem::GetcHomeZipcode},
    {PR_HOME_ADDRESS_STREET_W, &CContactItem::SetcHomeStreet, &CContactItem::GetcHomeStreet},
    {PR_BUSINESS_FAX_NUMBER_W, &CContactItem::SetcFax, &CContactItem::GetcFax},
    {PR_PERSONAL_HOME_PAGE_W, &CContactItem::SetcWebpage, &CContactItem::GetcWebpage},
};
// The same table serves both directions: ReadContactFields fills a contact from it, and
// SetTextProps writes one and sizes its buffers by this count. A new row also needs its tag among
// the full columns of the listing, or the field would read as empty there.
constexpr ULONG kContactTextCount = sizeof(kContactTexts) / sizeof(kContactTexts[0]);

// The comment is the item's body, which has no setter of the field's shape.
std::u16string FieldOf(const CContactItem& contact, const TextField& field) {
    return field.get != nullptr ? (contact.*field.get)() : contact.GetcBody();
}

void SetField(CContactItem& contact, const TextField& field, const std::u16string& value) {
    if (field.set != nullptr)
        (contact.*field.set)(value);
    else
        contact.SetcBody(value);
}

// Address and type move as one unit, so reordering cannot separate them. A contact has three such
// places.
struct EmailPair {
    std::u16string address;
    std::u16string type;
};
using EmailPairs = std::array<EmailPair, 3>;

// Text of the first value with the tag's property id, in either width; an
// error value or any other type reads as empty.
std::u16string ContactText(const SPropValue* values, ULONG count, ULONG tag) {
    // The property id is compared, not the whole tag, because a row may carry the property as
    // PT_STRING8 or PT_ERROR although the wide type was asked for.
    for (ULONG i = 0; values != nullptr && i < count; ++i) {
        if (PROP_ID(values[i].ulPropTag) == PROP_ID(tag))
            return TextOf(&values[i]);
    }
    return {};
}

// The first three values of a multi-valued text, in either width.
std::array<std::u16string, 3> ContactTexts(const SPropValue* values, ULONG count, ULONG tag) {
    // There are three texts whatever the input: absent values stay empty and a fourth is ignored.
    // Place n in the address list therefore still matches place n in the type list.
    std::array<std::u16string, 3> texts;
    for (ULONG i = 0; values != nullptr && i < count; ++i) {
        if (PROP_ID(values[i].ulPropTag) != PROP_ID(tag))
            continue;
        const SPropValue& value = values[i];
        if (PROP_TYPE(value.ulPropTag) == PT_MV_UNICODE) {
            // A null string is passed over and its place stays empty, since a string cannot be
            // assigned from a null pointer.
            for (ULONG n = 0; n < value.Value.MVszW.cValues && n < 3; ++n)
                if (value.Value.MVszW.lppszW[n] != nullptr)
                    texts[n] = value.Value.MVszW.lppszW[n];
        } else if (PROP_TYPE(value.ulPropTag) == PT_MV_STRING8) {
            for (ULONG n = 0; n < value.Value.MVszA.cValues && n < 3; ++n) {
                // Each narrow string is wrapped as a single PT_STRING8 value, so that TextOf
                // converts it just as it does single-valued texts.
                SPropValue one{};
                one.ulPropTag = PT_STRING8;
                one.Value.lpszA = value.Value.MVszA.lppszA[n];
                texts[n] = TextOf(&one);
            }
        }
        break;
    }
    return texts;
}

// A lone blank stood for an empty field in stores written by older versions.
std::u16string WithoutLoneBlank(std::u16string text) {
    // The match is exact: two blanks, or a blank inside a longer text, are kept.
    if (text == u" ")
        text.clear();
    return text;
}

Time64Value StampOf(const SPropValue* values, ULONG count) {
    std::int64_t seconds = 0;
    if (const SPropValue* time = FindValue(values, count, PR_LAST_MODIFICATION_TIME))
        FileTimePartsToTime64(time->Value.ft.dwLowDateTime, time->Value.ft.dwHighDateTime, seconds);
    // A missing stamp never equals a stored one, so the entry is always compared.
    return Time64Value(seconds != 0 ? seconds : std::int64_t{-1});
}

// The default address goes first; where it was also listed further down, the
// address that stood first takes its place, so that none is lost.
void OrderEmails(EmailPairs& pairs, const EmailPair& defaultPair) {
    // With a, b, c stored and c as the default, a moves to the third place and c to the first,
    // which gives c, b, a. The search starts at 1 because the first place is overwritten in any
    // case. Without a default address the stored order stands.
    if (!defaultPair.address.empty()) {
        for (size_t i = 1; i < pairs.size(); ++i) {
            if (pairs[i].address == defaultPair.address) {
                pairs[i] = pairs[0];
                break;
            }
        }
        pairs[0] = defaultPair;
    }
    // A type is filled in only beside an address, so an empty place keeps an empty type.
    for (EmailPair& pair : pairs)
        if (!pair.address.empty() && pair.type.empty())
            pair.type = u"SMTP";
}

// Two steps of moving the next address into an empty place, as stored
// address books expect: empty, a, b become a, empty, b.
void CompactEmails(EmailPairs& pairs) {
    // a, empty, c becomes a, c, empty: the first step moves the cursor on, the second pulls c
    // forward. With only the third place filled, both steps are spent on the empty first place and
    // nothing changes, so SetContactEmails still has to deal with an empty first address.
    size_t cursor = 0;
    for (int step = 0; step < 2 && cursor + 1 < pairs.size(); ++step) {
        if (pairs[cursor].address.empty()) {
            pairs[cursor] = pairs[cursor + 1];
            pairs[cursor + 1] = {};
            cursor = 0;
        } else {
            ++cursor;
        }
    }
}

// Fills in the names from the display name, but only when both are empty, so a stored name is not
// overwritten. The split is at the last blank: "A B C" gives first name "A B" and last name "C". A
// text without a blank becomes the last name.
void SplitDisplayName(CContactItem& contact) {
    if (!contact.GetcFirstName().empty() || !contact.GetcLastName().empty())
        return;
    const std::u16string& name = contact.GetcSubject();
    if (name.empty())
        return;
    const size_t blank = name.rfind(u' ');
    if (blank == std::u16string::npos) {
        contact.SetcLastName(name);
        return;
    }
    contact.SetcFirstName(name.substr(0, blank));
    contact.SetcLastName(name.substr(blank + 1));
}

// Works on one row in three parts: the single texts, the names derived from them, and the emails
// with the default address put first. All six email fields are set each time, also to empty, while
// the other texts follow the rule in the loop.
void ReadContactFields(CContactItem& contact, const SPropValue* values, ULONG count) {
    for (const auto& field : kContactTexts) {
        const std::u16string text = WithoutLoneBlank(ContactText(values, count, field.tag));
        // An empty text is not set, so the contact keeps what it held in that field. The comment
        // is the exception: an empty one clears the body.
        if (!text.empty() || field.tag == PR_COMMENT_W)
            SetField(contact, field, text);
    }
    // This must follow the loop, which sets the display name and the two names that the split
    // depends on.
    SplitDisplayName(contact);

    const auto addresses = ContactTexts(values, count, PR_CONTACT_EMAIL_ADDRESSES_W);
    const auto types = ContactTexts(values, count, PR_CONTACT_ADDRTYPES_W);
    EmailPairs pairs;
    // A type without an address is dropped here, so it cannot end up beside another address later.
    for (size_t i = 0; i < pairs.size(); ++i)
        pairs[i] = {addresses[i], addresses[i].empty() ? std::u16string() : types[i]};
    OrderEmails(pairs, {ContactText(values, count, PR_EMAIL_ADDRESS_W),
                        ContactText(values, count, PR_ADDRTYPE_W)});
    contact.SetcEmail1(pairs[0].address);
    contact.SetcEmail1Type(pairs[0].type);
    contact.SetcEmail2(pairs[1].address);
    contact.SetcEmail2Type(pairs[1].type);
    contact.SetcEmail3(pairs[2].address);
    contact.SetcEmail3Type(pairs[2].type);

    // A missing or zero size leaves the contact's size as it is. The cast through ULONG keeps a
    // value with the top bit set positive: -1 in the LONG becomes 4294967295 and is not
    // sign-extended to 64 bits.
    const LONG size = LongOf(FindValue(values, count, PR_MESSAGE_SIZE));
    if (size != 0)
        contact.SetcSize(static_cast<std::uint64_t>(static_cast<ULONG>(size)));
}

} // namespace

// Fills the item in *item, or creates one from the row's object type when *item is null. A result
// of 0 does not promise an item: for a row of another type *item can still be null. A new item
// belongs to the caller.
int COutlookExpressWabDB::FillContact(ISynchronizableItem** item, const SPropValue* values,
                                      ULONG count, const std::u16string& parentId, int detail) {
    if (!isOpen())
        return kNotOpen;
    const LONG objectType = LongOf(FindValue(values, count, PR_OBJECT_TYPE));
    // Containers and rows of type 3 are passed over before anything is created or changed.
    if (objectType == static_cast<LONG>(MAPI_ABCONT) || objectType == 3)
        return 0;
    if (*item == nullptr) {
        if (objectType == static_cast<LONG>(MAPI_MAILUSER))
            *item = CreateItemByType(tvnItem::kKindContact);
        else if (objectType == static_cast<LONG>(MAPI_DISTLIST))
            *item = CreateItemByType(tvnItem::kKindDistributionList);
        if (*item == nullptr)
            return 0;
    }
    ISynchronizableItem* target = *item;
    // An empty parentId means that the parent is not known here, and the item keeps the one it
    // has.
    if (!parentId.empty())
        target->SetcIdParent(parentId);
    const std::u16string id = IdTextOf(FindValue(values, count, PR_ENTRYID));
    // From here the class of the item decides, not the object type of the row. A contact keeps its
    // own id when the row has none, while a group takes the row's id as it is.
    if (auto* contact = dynamic_cast<CContactItem*>(target)) {
        if (!id.empty())
            contact->SetcId(id);
        contact->SetcDateModif(StampOf(values, count));
        if (detail != kDetailIdentity)
            ReadContactFields(*contact, values, count);
        contact->ClearMailFields();
        return 0;
    }
    auto* group = dynamic_cast<CDistributionList*>(target);
    if (group == nullptr)
        return 0;
    group->SetcId(id);
    group->SetcDateModif(StampOf(values, count));
    // Both light levels stop before the name and the members, because reading the members opens
    // the group and queries a table of its own for each one.
    if (detail == kDetailIdentity || detail == 0)
        return 0;
    group->SetcName(WithoutLoneBlank(ContactText(values, count, PR_DISPLAY_NAME_W)));
    return ReadGroupMembers(*group, id);
}

// The members as they stand in the group: address-book entries and one-off
// addresses; a group inside a group is left out, it has no address.
int COutlookExpressWabDB::ReadGroupMembers(CDistributionList& group, const std::u16string& groupId) {
    // The group's member list is replaced in a single step at the end, so an error on the way
    // leaves the old list in place.
    MapiObject<IUnknown> opened;
    int result = OpenEntry(groupId, tvnItem::kKindDistributionList, 0, opened.put());
    if (result != 0)
        return result;
    MapiObject<IMAPITable> table;
    result = AsInterface<IDistList>(opened.get())->GetContentsTable(MAPI_UNICODE, table.put());
    // A group without a contents table counts as a group without members: its list is cleared and
    // the result is 0.
    if (result == MAPI_E_NO_SUPPORT || result == MAPI_E_NOT_FOUND) {
        group.SetcDestList({});
        return 0;
    }
    if (result != S_OK)
        return result;
    auto columns = MakeTags(PR_ENTRYID, PR_OBJECT_TYPE, PR_DISPLAY_NAME_W, PR_ADDRTYPE_W,
                            PR_EMAIL_ADDRESS_W);
    MapiRows rows;
    // HrQueryAllRows sets the columns and fetches the rows in one call; the 0 means no upper limit
    // on their number.
    result = HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, rows.put());
    if (result != S_OK)
        return result;
    std::vector<CDestItem> members;
    for (ULONG i = 0; i < rows.size(); ++i) {
        const SRow& row = rows[i];
        if (LongOf(FindValue(row, PR_OBJECT_TYPE)) != static_cast<LONG>(MAPI_MAILUSER))
            continue;
        CDestItem member;
        member.SetcId(IdTextOf(FindValue(row, PR_ENTRYID)));
        member.SetcDisplayName(ContactText(row.lpProps, row.cValues, PR_DISPLAY_NAME_W));
        // The same text goes into both address fields, whatever the address type says.
        const std::u16string address = ContactText(row.lpProps, row.cValues, PR_EMAIL_ADDRESS_W);
        member.SetcAdress(address);
        member.SetcSMTPAdress(address);
        member.SetcAdressType(ContactText(row.lpProps, row.cValues, PR_ADDRTYPE_W));
        members.push_back(std::move(member));
    }
    group.SetcDestList(std::move(members));
    return 0;
}

// SetProps can succeed as a whole and still refuse single properties, which it lists in problems.
// Those refused for their character width are converted to narrow text and written in a second
// call; the accepted ones are not sent again. A refusal for another reason ends the method with
// that code.
HRESULT COutlookExpressWabDB::WriteProps(IMAPIProp* entry, ULONG count, SPropValue* values) {
    MapiAllocation<SPropProblemArray> problems;
    HRESULT result = entry->SetProps(count, values, problems.put());
    if (FAILED(result) || !problems)
        return result;
    std::vector<SPropValue> narrow;
    // These two own the memory that the values in narrow point to, so they must live until the
    // second SetProps.
    std::vector<std::string> texts;
    std::vector<std::vector<LPSTR>> lists;
    // Every text is converted before any pointer to it is taken.
    texts.reserve(count * 3);
    // Growing texts would move its strings, and a short string keeps its characters inside the
    // object, so pointers already taken would dangle. The room reserved, count * 3, suffices while
    // no list holds more than three values, as with those from SetContactEmails.
    lists.reserve(count);
    for (ULONG i = 0; i < problems->cProblem; ++i) {
        const SPropProblem& problem = problems->aProblem[i];
        // The index comes from the provider, so it is checked against count before it is used on
        // values.
        if (problem.scode != MAPI_E_BAD_CHARWIDTH || problem.ulIndex >= count)
            return problem.scode;
        // A copy is changed, so the caller's array keeps its wide tags and pointers.
        SPropValue value = values[problem.ulIndex];
        if (PROP_TYPE(value.ulPropTag) == PT_UNICODE) {
            WStringToString(value.Value.lpszW, texts.emplace_back(), 0);
            // Only the type half of the tag changes; the property id stays, so the narrow text
            // lands in the same property.
            value.ulPropTag = CHANGE_PROP_TYPE(value.ulPropTag, PT_STRING8);
            value.Value.lpszA = texts.back().data();
        } else if (PROP_TYPE(value.ulPropTag) == PT_MV_UNICODE) {
            std::vector<LPSTR>& list = lists.emplace_back();
            for (ULONG n = 0; n < value.Value.MVszW.cValues; ++n) {
                WStringToString(value.Value.MVszW.lppszW[n], texts.emplace_back(), 0);
                list.push_back(texts.back().data());
            }
            value.ulPropTag = CHANGE_PROP_TYPE(value.ulPropTag, PT_MV_STRING8);
            value.Value.MVszA = {static_cast<ULONG>(list.size()), list.data()};
        } else {
            return problem.scode;
        }
        narrow.push_back(value);
    }
    // An empty problem list means that everything was accepted, and the first result stands.
    if (narrow.empty())
        return result;
    return entry->SetProps(static_cast<ULONG>(narrow.size()), narrow.data(), nullptr);
}

// Sorts the fields into two groups: filled ones are written in one WriteProps call, empty ones are
// deleted from the entry. Since the whole table is covered, a field cleared in the contact
// disappears from the entry too.
int COutlookExpressWabDB::SetTextProps(const CContactItem& contact, IMAPIProp* entry) {
    // The values below point into these strings. The array has a fixed size, so the strings do not
    // move while values grows.
    std::array<std::u16string, kContactTextCount> texts;
    std::vector<SPropValue> values;
    // Has room for every tag of the table, so a contact with all its texts empty still fits.
    TagList<kContactTextCount> emptyTags{0, {}};
    for (ULONG i = 0; i < kContactTextCount; ++i) {
        texts[i] = FieldOf(contact, kContactTexts[i]);
        if (texts[i].empty()) {
            emptyTags.aulPropTag[emptyTags.cValues++] = kContactTexts[i].tag;
            continue;
        }
        SPropValue value{};
        value.ulPropTag = kContactTexts[i].tag;
        value.Value.lpszW = texts[i].data();
        values.push_back(value);
    }
    HRESULT result = S_OK;
    if (!values.empty())
        result = WriteProps(entry, static_cast<ULONG>(values.size()), values.data());
    // An empty field is removed: a blank in its place would read back as text.
    if (emptyTags.cValues != 0)
        entry->DeleteProps(emptyTags.get(), nullptr);
    return result;
}

// Writes the texts, the size and the emails of a contact into an open entry. None of these steps
// calls SaveChanges, which MAPI needs before changes become permanent. An item that is not a
// contact writes nothing and returns 0.
int COutlookExpressWabDB::SetAllMailUserProps(ISynchronizableItem* item, IMAPIProp* entry) {
    if (!isOpen())
        return kNotOpen;
    const auto* contact = dynamic_cast<const CContactItem*>(item);
    if (contact == nullptr)
        return 0;
    SetTextProps(*contact, entry);
    SPropValue size{};
    size.ulPropTag = PR_MESSAGE_SIZE;
    // The property holds 32 bits, so the low half of the size is stored: 4294967301 is written as
    // 5. ReadContactFields takes the value back as unsigned.
    size.Value.l = static_cast<LONG>(static_cast<ULONG>(contact->GetcSize()));
    entry->SetProps(1, &size, nullptr);
    // The caller's item is left as it is: it may hold fields this address
    // book does not keep.
    return SetContactEmails(*contact, entry);
}

// Writes the three addresses, their types and the default address so that they agree with each
// other. With no address at all the four properties are deleted; otherwise both lists are written
// with three places each. The default index is set in both cases.
int COutlookExpressWabDB::SetContactEmails(const CContactItem& contact, IMAPIProp* entry) {
    EmailPairs pairs{{{contact.GetcEmail1(), contact.GetcEmail1().empty()
                                                 ? std::u16string()
                                                 : contact.GetcEmail1Type()},
                      {contact.GetcEmail2(), contact.GetcEmail2Type()},
                      {contact.GetcEmail3(), contact.GetcEmail3Type()}}};
    CompactEmails(pairs);
    // This runs after the compaction, when the places are final: an empty place loses its type,
    // and an address without one gets SMTP.
    for (EmailPair& pair : pairs)
        if (pair.address.empty())
            pair.type.clear();
        else if (pair.type.empty())
            pair.type = u"SMTP";

    // All three places are tested, because the compaction can leave the first one empty while the
    // third still holds an address.
    const bool none = pairs[0].address.empty() && pairs[1].address.empty() &&
                      pairs[2].address.empty();
    if (none) {
        auto tags = MakeTags(PR_CONTACT_EMAIL_ADDRESSES_W, PR_CONTACT_ADDRTYPES_W,
                             PR_EMAIL_ADDRESS_W, PR_ADDRTYPE_W);
        entry->DeleteProps(tags.get(), nullptr);
    } else {
        // The lists are the library's buffers, as it expects for multi-valued texts.
        LPWSTR* addresses = nullptr;
        LPWSTR* types = nullptr;
        // One block holds both lists, 2 lists of 3 pointers each: the first three are the
        // addresses and types starts at the fourth.
        HRESULT result = AllocateBuffer(2 * 3 * sizeof(LPWSTR), reinterpret_cast<void**>(&addresses));
        if (FAILED(result))
            return result;
        types = addresses + 3;
        for (size_t i = 0; i < pairs.size() && SUCCEEDED(result); ++i) {
            for (auto [text, place] : {std::pair{&pairs[i].address, &addresses[i]},
                                       std::pair{&pairs[i].type, &types[i]}}) {
                void* copy = nullptr;
                // Each copy is tied to the addresses block, so a single FreeBuffer releases the
                // lists and their strings. The size is in bytes and includes the terminator: a
                // text of 5 characters takes (5 + 1) * 2 = 12.
                result = AllocateMore(static_cast<ULONG>((text->size() + 1) * sizeof(char16_t)),
                                      addresses, &copy);
                // The break leaves just the inner loop; the outer one ends through its own
                // SUCCEEDED test, and the block is still freed below.
                if (FAILED(result))
                    break;
                std::memcpy(copy, text->c_str(), (text->size() + 1) * sizeof(char16_t));
                *place = static_cast<LPWSTR>(copy);
            }
        }
        if (SUCCEEDED(result)) {
            SPropValue lists[4]{};
            lists[0].ulPropTag = PR_CONTACT_EMAIL_ADDRESSES_W;
            // The length is 3 even with fewer addresses. Unused places hold empty texts, so an
            // address and its type keep the same position in both lists.
            lists[0].Value.MVszW = {3, addresses};
            lists[1].ulPropTag = PR_CONTACT_ADDRTYPES_W;
            lists[1].Value.MVszW = {3, types};
            // The default address is the first one, so that reading it back
            // never brings back an address the user changed.
            lists[2].ulPropTag = PR_EMAIL_ADDRESS_W;
            lists[2].Value.lpszW = addresses[0];
            lists[3].ulPropTag = PR_ADDRTYPE_W;
            lists[3].Value.lpszW = types[0];
            // With an empty first place, as in empty, empty, c, only the two lists are written.
            // The default address and its type are then deleted, so that an earlier default does
            // not stay behind in the entry.
            result = WriteProps(entry, pairs[0].address.empty() ? 2 : 4, lists);
            if (pairs[0].address.empty()) {
                auto tags = MakeTags(PR_EMAIL_ADDRESS_W, PR_ADDRTYPE_W);
                entry->DeleteProps(tags.get(), nullptr);
            }
        }
        // Comes after WriteProps, whose values point into this block, and before the result is
        // checked, so the block is freed on failure too.
        FreeBuffer(addresses);
        if (FAILED(result))
            return result;
    }
    // Index 0 matches the default address written above, which is the one in the first place.
    SPropValue index{};
    index.ulPropTag = PR_CONTACT_DEFAULT_ADDRESS_INDEX;
    index.Value.l = 0;
    return entry->SetProps(1, &index, nullptr);
}

} // namespace tvnDB
