/*
 * Turns the XML elements of Exchange Web Services responses into the program's items. Elements
 * come in either one by one through Take, which queues the mapped items, or together through Map,
 * which moves the queued items and then the remaining elements to the output and records an
 * outcome for each message. MapElement picks the item class from the element's name and calls the
 * matching mapper; the mappers build on each other, from ids through common fields and mail to
 * contact, calendar entry and task. They share the types prefix, the name of the id element and an
 * index of one element's children, and a nested MapElement call changes the last two.
 */
#include "tessaro/adaptors/exchange/isi_response_mapper.h"

#include "tessaro/adaptors/exchange/ews_conversions.h"
#include "tessaro/adaptors/exchange/response_helpers.h"
#include "tessaro/adaptors/exchange/response_messages.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/date_time_value.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/items/post_item.h"
#include "tessaro/items/recurrence_pattern.h"
#include "tessaro/items/task_item.h"
#include "tessaro/toolbox/base64.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/iso8601.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace tvnItem;
using namespace tvnEws;

namespace {

// The MAPI "no end" value: an occurrence without that child.
constexpr std::uint32_t NoEndMinutes = 0x5AE980DF;

// Gives the converted text as a return value, so that conversions can be nested in setter calls.
std::u16string WideFromUtf8(const std::string& utf8) {
    std::u16string text;
    Utf8TextToWide(utf8, text);
    return text;
}

// Decodes in two passes: the call without a buffer yields the length, the second fills the string.
// The final resize trims the string to the count the second pass reports.
std::string Base64Bytes(const std::string& text) {
    std::size_t count = 0;
    Base64Decode(text, nullptr, count);
    std::string bytes(count, '\0');
    Base64Decode(text, reinterpret_cast<unsigned char*>(bytes.data()), count);
    bytes.resize(count);
    return bytes;
}

// The loop variable is unsigned because a plain char above 127 could be negative and index before
// the digits. The byte 0x0A gives "0A", so each byte takes two characters.
std::string UpperHex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// Adds one named part to an id in place. Value and key are in the opposite order here to the order
// in which callers think of a name and its value; both are text, so a swap would compile.
void PackInto(std::u16string& id, const std::u16string& value, const char16_t* key) {
    CPyxItem::PackSpecialID(value, key, id);
}

// Converts an element's ISO time to MAPI minutes. A missing element yields NoEndMinutes, so
// callers compare with that value before they calculate with the result.
std::uint32_t OccurrenceMinutes(const TiXmlElement* element) {
    if (element == nullptr)
        return NoEndMinutes;
    return DateTimeValue(Time64Value(ParseIsoDateTime(GetElementText(element)))).ToMapiMinutes();
}

// A range's StartDate or EndDate ("2026-02-05Z", "2026-02-05-08:00"): the
// calendar day as written, whatever zone follows it.
std::optional<DateValue> RangeDate(const std::string& text) {
    int year = 0, month = 0, day = 0, used = 0;
    // The count written by %n is not part of sscanf's result, hence 3 for three numbers. Requiring
    // 10 characters refuses short forms: "2026-2-5" yields three numbers but stops after 8. A zone
    // after the tenth character is not looked at.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10)
        return std::nullopt;
    // MAPI minutes count from 1601, so an earlier year gives no date. Zero months and days are
    // refused here as well.
    if (year < 1601 || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    return DateValue(DateTimeValue(year, month, day, 0, 0, 0));
}

} // namespace

// Indexes the direct children of one element by local name, so that the many lookups in the
// mappers need not walk the siblings each time. The index holds one element at a time and is
// replaced by the next call.
void CISIResponseMapper::IndexChildren(const TiXmlElement* element) {
    indexed_ = element;
    children_.clear();
    for (const TiXmlElement* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        std::string_view name = child->ValueStr();
        // With the prefix "t", "t:Subject" is indexed as "Subject", while "m:Subject" and a bare
        // "Subject" are passed over. The colon test keeps a longer prefix such as "tx" from
        // matching. Without a prefix the names are indexed as they stand.
        if (!typesPrefix_.empty()) {
            if (name.size() <= typesPrefix_.size() || name.compare(0, typesPrefix_.size(), typesPrefix_) != 0 ||
                name[typesPrefix_.size()] != ':')
                continue;
            name.remove_prefix(typesPrefix_.size() + 1);
        }
        // try_emplace keeps the first of several children with the same name. For repeated
        // elements such as ExtendedProperty the index therefore tells that there is one, not how
        // many.
        children_.try_emplace(name, child);
    }
}

const TiXmlElement* CISIResponseMapper::Child(const TiXmlElement* element, std::string_view name) const {
    // The index answers for its own element alone; nested elements, and an outer element after a
    // nested MapElement call, go through FindChild. The null test comes first because indexed_ is
    // null between elements, and a null element would otherwise match it and be answered from the
    // previous children.
    if (element == nullptr || element != indexed_)
        return FindChild(element, name, typesPrefix_);
    const auto indexed = children_.find(name);
    return indexed != children_.end() ? indexed->second : nullptr;
}

// Leaves value untouched when the child or its attribute is missing. Callers reuse one string for
// several lookups, so they must go by the result and not by the string. The attribute name is a
// std::string because that TinyXML overload returns a pointer to a std::string.
bool CISIResponseMapper::ChildAttribute(const TiXmlElement* element, std::string_view name,
                                        const std::string& attribute, std::string& value) const {
    const TiXmlElement* child = Child(element, name);
    const std::string* found = child != nullptr ? child->Attribute(attribute) : nullptr;
    if (found == nullptr)
        return false;
    value = *found;
    return true;
}

// The found flag tells an absent child from an empty one. The mappers rely on this: an empty
// element overwrites the field, an absent one leaves it as it was.
std::string CISIResponseMapper::ChildText(const TiXmlElement* element, const char* name,
                                          bool* found) const {
    const TiXmlElement* child = Child(element, name);
    if (found != nullptr)
        *found = child != nullptr;
    return GetElementText(child);
}

std::u16string CISIResponseMapper::ChildWide(const TiXmlElement* element, const char* name,
                                             bool* found) const {
    return WideFromUtf8(ChildText(element, name, found));
}

bool CISIResponseMapper::ExtendedProperty(const TiXmlElement* element, const char* tag,
                                          std::string& value) const {
    // One look in the index spares elements without any extended property the search by tag. The
    // property's type is read because the helper returns it, but it is not passed on.
    if (Child(element, "ExtendedProperty") == nullptr)
        return false;
    std::int32_t type = 0;
    return GetExtendedPropertyValue(tag, typesPrefix_, element, value, type);
}

// Map writes through this pointer without testing it, so the output has to exist for as long as
// Map may be called.
CISIResponseMapper::CISIResponseMapper(Output* output) : output_(output) {}

CISIResponseMapper::~CISIResponseMapper() = default;

// Maps an element at once and queues the result until Map runs. The prefix has to be set first,
// since the child lookups depend on it. An element that maps to nothing is queued as null, so the
// queue stays in step with the number of elements taken.
bool CISIResponseMapper::Take(const CResponseMessages& messages, const TiXmlElement& element) {
    typesPrefix_ = messages.GetTypesPrefix();
    taken_.emplace_back(MapElement(&element));
    return true;
}

// Deletes the queued items that have not yet gone to the output, for when the response they came
// from is not going to be mapped.
void CISIResponseMapper::DropTaken() {
    taken_.clear();
}

// Hands over the items of all messages and rebuilds the outcomes from scratch. Returns false when
// there are no messages, and then the outcomes are empty. An error code in a message does not make
// it return false, so callers have to look at the outcomes too.
bool CISIResponseMapper::Map(CResponseMessages& messages) {
    typesPrefix_ = messages.GetTypesPrefix();
    outcomes_.clear();
    if (messages.messages.empty())
        return false;
    for (const auto& message : messages.messages) {
        MessageOutcome& outcome = outcomes_.emplace_back();
        // An empty response code is not "NoError" either; it is recorded as "?" so that the error
        // does not look like an empty code.
        if (message->responseCode != "NoError")
            outcome.errorCode = message->responseCode.empty() ? "?" : message->responseCode;
        for (const auto& list : message->nodeLists) {
            // Counts elements received, not items made: with 2 taken and 3 still in the list it
            // adds 5, even if some of them map to nothing. One list that lacks the last item of
            // the range is enough to make the whole message incomplete.
            outcome.elements += list->taken + list->elements.size();
            outcome.complete = outcome.complete && list->includesLastItemInRange;
            if (list->indexedPagingOffset >= 0)
                outcome.nextOffset = list->indexedPagingOffset;
            // The taken elements go out before the ones still in the list, which keeps the order
            // of the response. The queue runs across all lists, so each list removes just its own
            // number from the front. Null entries are removed but not output, and release passes
            // ownership to the output.
            for (std::size_t index = 0; index < list->taken && !taken_.empty(); ++index) {
                if (taken_.front())
                    output_->push_back(taken_.front().release());
                taken_.pop_front();
            }
            for (const TiXmlElement* element : list->elements) {
                if (ISynchronizableItem* item = MapElement(element))
                    output_->push_back(item);
            }
        }
    }
    return true;
}

// Creates the item that fits the element's local name and returns it to the caller, who owns it.
// Unknown names give null. MapMail calls this again for attachments, so the shared state set here
// does not survive such a call.
ISynchronizableItem* CISIResponseMapper::MapElement(const TiXmlElement* element) {
    if (element == nullptr)
        return nullptr;
    const std::string name = GetLocalName(element->ValueStr());
    // The default for all items; MapFolder and MapAttachment replace it before they read ids.
    // Setting it here keeps the name left by a previous folder or attachment from being used for
    // the next item.
    idElementName_ = "ItemId";
    IndexChildren(element);
    std::unique_ptr<ISynchronizableItem> item;
    bool mapped = false;
    if (name == "Message") {
        auto mail = std::make_unique<CMailItem>();
        mapped = MapMail(element, *mail);
        item = std::move(mail);
    } else if (name == "Contact") {
        auto contact = std::make_unique<CContactItem>();
        mapped = MapContact(element, *contact);
        item = std::move(contact);
    } else if (name == "CalendarItem") {
        auto entry = std::make_unique<CCalendarItem>();
        mapped = MapCalendarItem(element, *entry);
        item = std::move(entry);
    } else if (name == "Task") {
        auto task = std::make_unique<CTaskItem>();
        mapped = MapTask(element, *task);
        item = std::move(task);
    } else if (name == "Item") {
        // A plain Item is told apart by its exact class text. Any other class, including one that
        // merely begins with "IPM.Post", becomes a basic item that carries ids and nothing else.
        const std::string itemClass = ChildText(element, "ItemClass");
        if (itemClass == "IPM.Post") {
            auto post = std::make_unique<CPostItem>();
            mapped = MapPost(element, *post);
            item = std::move(post);
        } else if (itemClass == "IPM.StickyNote") {
            auto note = std::make_unique<CNotesItem>();
            mapped = MapNote(element, *note);
            item = std::move(note);
        } else {
            auto plain = std::make_unique<CPyxItem>();
            mapped = MapIds(element, *plain);
            item = std::move(plain);
        }
    } else if (name == "Folder" || name == "CalendarFolder" || name == "ContactsFolder" ||
               name == "TasksFolder" || name == "SearchFolder") {
        auto folder = std::make_unique<CFolder>();
        mapped = MapFolder(element, *folder);
        item = std::move(folder);
    } else if (name == "FileAttachment" || name == "ItemAttachment") {
        auto attachment = std::make_unique<CAttachedItem>();
        mapped = MapAttachment(element, *attachment);
        item = std::move(attachment);
    } else if (name == "DLExpansion") {
        auto list = std::make_unique<CDistributionList>();
        mapped = MapDistributionList(element, *list);
        item = std::move(list);
    }
    // Drops the link to this element, as its memory may later be reused for another one at the
    // same address, which would then be answered from the old children. After a nested call it
    // also sends the outer element's lookups to FindChild.
    indexed_ = nullptr;
    return mapped ? item.release() : nullptr;
}

// Collects the ids as named parts of one text: EX2007 for the service's id, CHKEY for its change
// key and DEFAULT for the hexadecimal form. It starts from the ids the item already has and stores
// both at the end. Which child holds the id depends on idElementName_, so that must be set before
// the call.
bool CISIResponseMapper::MapIds(const TiXmlElement* element, CPyxItem& item) {
    std::u16string id = item.GetcId();
    std::string value;
    static const std::string idName = "Id";
    static const std::string changeKeyName = "ChangeKey";
    if (ChildAttribute(element, idElementName_, idName, value))
        PackInto(id, WideFromUtf8(value), u"EX2007");
    if (readChangeKey_ && ChildAttribute(element, idElementName_, changeKeyName, value))
        PackInto(id, WideFromUtf8(value), u"CHKEY");
    std::u16string parent = item.GetcIdParent();
    if (ChildAttribute(element, "ParentFolderId", idName, value))
        PackInto(parent, WideFromUtf8(value), u"EX2007");
    // The property arrives as Base64 and is stored as hexadecimal text: "AP8=" decodes to the
    // bytes 00 and FF and becomes "00FF". The parent's property below goes the same way.
    if (ExtendedProperty(element, "0xfff", value))
        PackInto(id, WideFromUtf8(UpperHex(Base64Bytes(value))), u"DEFAULT");
    if (ExtendedProperty(element, "0xe09", value))
        PackInto(parent, WideFromUtf8(UpperHex(Base64Bytes(value))), u"DEFAULT");
    item.SetcId(id);
    item.SetcIdParent(parent);
    return true;
}

// Reads what mails, notes, folders and attachments have in common. Mappers that set one of these
// fields differently, such as MapFolder with the date, have to do so after this call.
bool CISIResponseMapper::MapCommon(const TiXmlElement* element, CPyxItem& item) {
    MapIds(element, item);
    std::string value;
    if (ExtendedProperty(element, "0x3008", value))
        item.SetcDateModif(Time64Value(ParseIsoDateTime(value)));
    bool found = false;
    const std::string size = ChildText(element, "Size", &found);
    if (found) {
        std::uint64_t bytes = 0;
        TextToSize(size, bytes);
        item.SetcSize(bytes);
    }
    const std::string draft = ChildText(element, "IsDraft", &found);
    if (found)
        item.SetcEditable(static_cast<DWORD>(EditableFromDraftText(draft)));
    return true;
}

// Besides mails this fills contacts, calendar entries, posts and, through the calendar entry,
// tasks. A change here therefore reaches all of these kinds. The more specific mappers call it
// first and then overwrite what differs for them.
bool CISIResponseMapper::MapMail(const TiXmlElement* element, CMailItem& mail) {
    MapCommon(element, mail);
    bool found = false;
    std::u16string text = ChildWide(element, "Subject", &found);
    if (found)
        mail.SetcSubject(text);
    std::string value;
    // Brings line ends to CR LF in two steps. "a\nb" becomes "a\r\nb" in the first. "a\r\nb"
    // becomes "a\r\r\nb" and the second step takes the extra CR away again. In the reverse order
    // the doubled CR would stay.
    if (ExtendedProperty(element, "0x1000", value))
        mail.SetcBody(ReplaceAll(ReplaceAll(WideFromUtf8(value), u"\n", u"\r\n"), u"\r\r", u"\r"));
    // The HTML arrives as Base64, and the decoded bytes are read as UTF-8.
    if (ExtendedProperty(element, "0x1013", value))
        mail.SetcHTMLBody(WideFromUtf8(Base64Bytes(value)));
    const std::u16string hasAttachments = ChildWide(element, "HasAttachments", &found);
    if (found)
        mail.SetcHasAttached(hasAttachments == u"true" ? 1 : 0);
    // Attachments are read when the flag is exactly "true"; the list is not looked at when the
    // flag is missing or has another text.
    if (hasAttachments == u"true") {
        for (const TiXmlElement* child = Child(element, "Attachments") == nullptr
                                             ? nullptr
                                             : Child(element, "Attachments")->FirstChildElement();
             child != nullptr; child = child->NextSiblingElement()) {
            // The mapped item lives until the end of this pass, so the mail is given the object
            // and not the pointer. The cast drops children that map to another kind of item. Each
            // MapElement call here also replaces the index, so the lookups further down search the
            // mail's element directly.
            std::unique_ptr<ISynchronizableItem> attachment(MapElement(child));
            if (auto* attached = dynamic_cast<CAttachedItem*>(attachment.get()))
                mail.AddcAttachedFiles(*attached);
        }
        // Mapping an attachment leaves "AttachmentId" behind; the mail's own name is put back for
        // any id lookup that follows.
        idElementName_ = "ItemId";
    }
    // The numbers 1, 2 and 3 end up in each recipient's flag and are what tells To, Cc and Bcc
    // apart once all of them are in the mail's one recipient list.
    MapRecipients(element, "ToRecipients", 1, mail);
    MapRecipients(element, "CcRecipients", 2, mail);
    MapRecipients(element, "BccRecipients", 3, mail);
    value = ChildText(element, "Importance", &found);
    if (found)
        mail.SetcImportance(ImportanceFromText(value));
    // Either level may be missing: without a Sender the inner call gives null, and the outer one
    // is still made with it. Name and address are then stored independently, so a sender with just
    // one of them is kept.
    const TiXmlElement* mailbox = Child(Child(element, "Sender"), "Mailbox");
    if (mailbox != nullptr) {
        text = ChildWide(mailbox, "Name", &found);
        if (found)
            mail.SetcFrom(text);
        text = ChildWide(mailbox, "EmailAddress", &found);
        if (found)
            mail.SetcFromAdress(text);
    }
    value = ChildText(element, "DateTimeReceived", &found);
    if (found)
        mail.SetcDateReciep(Time64Value(ParseIsoDateTime(value)));
    value = ChildText(element, "DateTimeSent", &found);
    if (found)
        mail.SetcDateSend(Time64Value(ParseIsoDateTime(value)));
    value = ChildText(element, "IsRead", &found);
    if (found)
        mail.SetcRead(ReadStateFromText(value));
    return true;
}

// Adds the mailboxes of one container to the mail and returns whether there were any. A missing
// container adds nothing, which is the usual case for a mail without copies.
bool CISIResponseMapper::MapRecipients(const TiXmlElement* element, const char* container, int kind,
                                       CMailItem& mail) {
    const TiXmlElement* list = Child(element, container);
    if (list == nullptr)
        return false;
    // TinyXML compares whole element names, so the prefix has to be part of the name searched for.
    const std::string mailboxName = MakeQualifiedName("Mailbox", typesPrefix_);
    bool added = false;
    for (const TiXmlElement* mailbox = list->FirstChildElement(mailboxName); mailbox != nullptr;
         mailbox = mailbox->NextSiblingElement(mailboxName)) {
        CDestItem recipient;
        recipient.SetcPhoneNumber(u"");
        bool hasAddress = false;
        const std::u16string address = ChildWide(mailbox, "EmailAddress", &hasAddress);
        recipient.SetcSMTPAdress(hasAddress ? address : u"");
        recipient.SetcAdress(hasAddress ? address : u"");
        recipient.SetcDisplayName(ChildWide(mailbox, "Name"));
        recipient.SetcAdressType(ChildWide(mailbox, "RoutingType"));
        recipient.SetcFlag(kind);
        std::u16string kindText;
        IntToWString(kind, kindText);
        recipient.SetcId((hasAddress ? address : u"") + recipient.GetcDisplayName() +
                         recipient.GetcAdressType() + kindText);
        mail.AddcTo(recipient);
        added = true;
    }
    return added;
}

// Fills a contact in passes over tables that pair an element name or entry key with a setter. A
// new field of the same sort needs just one more table row. What the response does not contain is
// left as it was.
bool CISIResponseMapper::MapContact(const TiXmlElement* element, CContactItem& contact) {
    MapMail(element, contact);
    // Replaces the received date that MapMail may have stored; a contact carries zero there
    // whatever the response says.
    contact.SetcDateReciep(Time64Value(std::int64_t{0}));
    using Setter = int (CContactItem::*)(const std::u16string&);
    const std::pair<const char*, Setter> fields[] = {{"GivenName", &CContactItem::SetcFirstName},
                                                     {"Surname", &CContactItem::SetcLastName},
                                                     {"JobTitle", &CContactItem::SetcTitle},
                                                     {"CompanyName", &CContactItem::SetcCompany},
                                                     {"BusinessHomePage", &CContactItem::SetcWebpage}};
    bool found = false;
    for (const auto& [name, setter] : fields) {
        const std::u16string value = ChildWide(element, name, &found);
        if (found)
            (contact.*setter)(value);
    }
    const std::pair<const char*, Setter> emails[] = {{"EmailAddress1", &CContactItem::SetcEmail1},
                                                     {"EmailAddress2", &CContactItem::SetcEmail2},
                                                     {"EmailAddress3", &CContactItem::SetcEmail3}};
    // These are entries of one container told apart by their key, not children with names of their
    // own, so they are found by FindEntryIn and not through the index.
    for (const auto& [key, setter] : emails) {
        if (const TiXmlElement* entry = FindEntryIn(element, "EmailAddresses", key, typesPrefix_))
            (contact.*setter)(WideFromUtf8(GetElementText(entry)));
    }
    // Business and home addresses have the same five parts, so each key brings its own set of
    // setters and one loop serves both.
    struct AddressSetters {
        const char* key;
        Setter street, city, state, country, postalCode;
    };
    const AddressSetters addresses[] = {
        {"Business", &CContactItem::SetcOfficeStreet, &CContactItem::SetcOfficeCity,
         &CContactItem::SetcOfficeState, &CContactItem::SetcOfficeCountry, &CContactItem::SetcOfficeZipcode},
        {"Home", &CContactItem::SetcHomeStreet, &CContactItem::SetcHomeCity, &CContactItem::SetcHomeState,
         &CContactItem::SetcHomeCountry, &CContactItem::SetcHomeZipcode}};
    for (const AddressSetters& address : addresses) {
        const TiXmlElement* entry = FindEntryIn(element, "PhysicalAddresses", address.key, typesPrefix_);
        if (entry == nullptr)
            continue;
        const std::pair<const char*, Setter> parts[] = {{"Street", address.street},
                                                        {"City", address.city},
                                                        {"State", address.state},
                                                        {"CountryOrRegion", address.country},
                                                        {"PostalCode", address.postalCode}};
        // The entry is not the indexed element, so these lookups search its own children. A part
        // missing from the entry leaves that part of the address unchanged.
        for (const auto& [name, setter] : parts) {
            const std::u16string value = ChildWide(entry, name, &found);
            if (found)
                (contact.*setter)(value);
        }
    }
    const std::pair<const char*, Setter> phones[] = {{"BusinessFax", &CContactItem::SetcFax},
                                                     {"BusinessPhone", &CContactItem::SetcOfficeTelephone},
                                                     {"HomeFax", &CContactItem::SetcHomeFax},
                                                     {"HomePhone", &CContactItem::SetcHomeTelephone},
                                                     {"MobilePhone", &CContactItem::SetcCellularPhone},
                                                     {"Pager", &CContactItem::SetcPager}};
    for (const auto& [key, setter] : phones) {
        if (const TiXmlElement* entry = FindEntryIn(element, "PhoneNumbers", key, typesPrefix_))
            (contact.*setter)(WideFromUtf8(GetElementText(entry)));
    }
    // Runs after the addresses are stored, as it goes by what the contact now holds. If just the
    // second address is filled, just the second type becomes SMTP. A response without the
    // container leaves the types alone.
    if (Child(element, "EmailAddresses") != nullptr) {
        if (!contact.GetcEmail1().empty())
            contact.SetcEmail1Type(u"SMTP");
        if (!contact.GetcEmail2().empty())
            contact.SetcEmail2Type(u"SMTP");
        if (!contact.GetcEmail3().empty())
            contact.SetcEmail3Type(u"SMTP");
    }
    return true;
}

// Adds times, place, reminder and recurrence to what MapMail read. Tasks pass through here as
// well, so MapTask can rely on these fields having been handled before its own.
bool CISIResponseMapper::MapCalendarItem(const TiXmlElement* element, CCalendarItem& entry) {
    MapMail(element, entry);
    bool found = false;
    std::string value = ChildText(element, "Start", &found);
    if (found)
        entry.SetcDate1(Time64Value(ParseIsoDateTime(value)));
    value = ChildText(element, "End", &found);
    if (found)
        entry.SetcDate2(Time64Value(ParseIsoDateTime(value)));
    value = ChildText(element, "IsAllDayEvent", &found);
    if (found)
        entry.SetcIsAllDayEvent(FlagFromText(value));
    const std::u16string location = ChildWide(element, "Location", &found);
    if (found)
        entry.SetcLocation(location);
    value = ChildText(element, "IsRecurring", &found);
    if (found)
        entry.SetcIsRecurring(FlagFromText(value));
    // Stays false when there is no Recurrence element, no pattern or a pattern that MapRecurrence
    // could not read fully; the series' dates below are then not set.
    bool recurring = false;
    if (const TiXmlElement* recurrence = Child(element, "Recurrence")) {
        ::RecurrencePattern* pattern = entry.GetRecurrencePattern(true);
        if (pattern != nullptr)
            recurring = MapRecurrence(*pattern, recurrence, element);
    }
    value = ChildText(element, "ReminderDueBy", &found);
    if (found)
        entry.SetcDateReminder(Time64Value(ParseIsoDateTime(value)));
    value = ChildText(element, "ReminderIsSet", &found);
    unsigned char set = 0;
    // Text that does not read as a boolean leaves the reminder as it was, as if the element were
    // missing. The minutes below follow the same rule.
    if (found && TextToBool(value, set))
        entry.SetcReminderSet(set != 0);
    value = ChildText(element, "ReminderMinutesBeforeStart", &found);
    std::int32_t minutes = 0;
    if (found && TextToInt(value, minutes))
        entry.SetcReminderMinutesBeforeStart(minutes);
    // True here means that a pattern was obtained above and read successfully, which is why the
    // pattern is used without a null test.
    if (recurring) {
        ::RecurrencePattern* pattern = entry.GetRecurrencePattern(false);
        // MAPI minutes, not seconds: what the recurrence data of other sources hold.
        entry.SetcDateR1(Time64Value(static_cast<std::int64_t>(
            pattern->GetPatternStartDate().ToMapiMinutes() + pattern->GetStartTime().ToMinutes())));
        // The day's minutes plus the time of day: an end time of 10:30 adds 630 to the minutes of
        // the end date. This has to come after MapRecurrence, which sets both.
        entry.SetcDateR2(Time64Value(static_cast<std::int64_t>(
            pattern->GetPatternEndDate().ToMapiMinutes() + pattern->GetEndTime().ToMinutes())));
        // A recurrence that was read counts for more than the IsRecurring text, which may be
        // missing or say otherwise.
        entry.SetcIsRecurring(1);
    }
    // Replaces the value that MapCommon may have taken from IsDraft, so it must stay after
    // MapMail.
    entry.SetcEditable(0x1000);
    return true;
}

// Fills the pattern in order: kind of recurrence, start and times of day, end of the range, then
// changed and deleted occurrences. Returns false when the kind is unknown or the range gives no
// end; the pattern may already be partly filled by then, so the caller must go by the result. The
// prefix is taken from the Recurrence element itself, not from the response.
bool CISIResponseMapper::MapRecurrence(::RecurrencePattern& pattern, const TiXmlElement* recurrence,
                                       const TiXmlElement* entry) {
    const std::string prefix = GetPrefix(recurrence->ValueStr());
    auto text = [&](const TiXmlElement* element, const char* name, bool* found = nullptr) {
        const TiXmlElement* child = FindChild(element, name, prefix);
        if (found != nullptr)
            *found = child != nullptr;
        return GetElementText(child);
    };
    // Position counts here: the first child says how the series repeats, and the sibling after it
    // is the range that says when it ends.
    const TiXmlElement* kind = recurrence->FirstChildElement();
    if (kind == nullptr)
        return false;
    const std::string kindName = GetLocalName(kind->ValueStr());
    bool found = false;
    // This and the following helpers each copy one child of the kind element and leave the
    // pattern's value alone when that child is missing. Which of them are called depends on the
    // kind.
    auto interval = [&] {
        const std::string value = text(kind, "Interval", &found);
        if (found)
            pattern.SetInterval(static_cast<std::uint32_t>(TextToCount(value)));
    };
    auto days = [&] {
        const std::string value = text(kind, "DaysOfWeek", &found);
        if (found)
            pattern.SetDayOfWeekMask(static_cast<std::uint32_t>(DaysOfWeekMaskFromText(value)));
    };
    auto dayOfMonth = [&] {
        const std::string value = text(kind, "DayOfMonth", &found);
        if (found)
            pattern.SetDayOfMonth(static_cast<std::uint32_t>(TextToCount(value)));
    };
    auto index = [&] {
        const std::string value = text(kind, "DayOfWeekIndex", &found);
        if (found)
            pattern.SetInstance(static_cast<std::uint32_t>(WeekIndexFromText(value)));
    };
    auto month = [&] {
        const std::string value = text(kind, "Month", &found);
        if (found)
            pattern.SetMonthOfYear(static_cast<std::uint32_t>(MonthFromText(value)));
    };
    if (kindName == "DailyRecurrence") {
        pattern.SetRecurrenceType(1);
        interval();
    } else if (kindName == "WeeklyRecurrence") {
        pattern.SetRecurrenceType(2);
        interval();
        days();
    } else if (kindName == "AbsoluteMonthlyRecurrence") {
        pattern.SetRecurrenceType(3);
        interval();
        dayOfMonth();
    } else if (kindName == "RelativeMonthlyRecurrence") {
        pattern.SetRecurrenceType(4);
        interval();
        days();
        // Week index and day mask work together, as in the second Tuesday of a month. The yearly
        // kinds below add the month and read no interval.
        index();
    } else if (kindName == "AbsoluteYearlyRecurrence") {
        pattern.SetRecurrenceType(5);
        dayOfMonth();
        month();
    } else if (kindName == "RelativeYearlyRecurrence") {
        pattern.SetRecurrenceType(6);
        days();
        index();
        month();
    } else {
        return false;
    }
    const TiXmlElement* range = kind->NextSiblingElement();
    if (const TiXmlElement* first = FindChild(entry, "FirstOccurrence", prefix)) {
        // The first occurrence left: a changed one keeps the series' times
        // only as its original start, and a deleted first one is listed apart.
        const TiXmlElement* original = FindChild(first, "OriginalStart", prefix);
        // For an occurrence moved from 9:00 to 14:00, the original start of 9:00 is the one that
        // describes the series.
        const TiXmlElement* firstStart = original != nullptr ? original : FindChild(first, "Start", prefix);
        std::uint32_t start = OccurrenceMinutes(firstStart);
        if (const TiXmlElement* deleted = FindChild(entry, "DeletedOccurrences", prefix)) {
            // Takes the earliest of all starts: if the first occurrence left is on 10 February and
            // one on 3 February was deleted, the series starts on the 3rd. A deleted entry without
            // a Start yields NoEndMinutes, which is so large that it does not win against a real
            // date.
            for (const TiXmlElement* occurrence = deleted->FirstChildElement(); occurrence != nullptr;
                 occurrence = occurrence->NextSiblingElement())
                start = std::min(start, OccurrenceMinutes(FindChild(occurrence, "Start", prefix)));
        }
        if (start != NoEndMinutes) {
            const DateTimeValue startTime(start);
            pattern.SetPatternStartDate(startTime.GetDate());
            pattern.SetStartTime(startTime.GetTime().GetHour(), startTime.GetTime().GetMinute());
        }
        // The series' length: the entry's own, else the first occurrence's.
        const TiXmlElement* from = FindChild(entry, "Start", prefix);
        const TiXmlElement* to = FindChild(entry, "End", prefix);
        if (from == nullptr || to == nullptr) {
            from = FindChild(first, "Start", prefix);
            to = FindChild(first, "End", prefix);
        }
        if (start != NoEndMinutes && from != nullptr && to != nullptr) {
            const std::uint32_t begin = OccurrenceMinutes(from);
            const std::uint32_t end = OccurrenceMinutes(to);
            // The values are unsigned, so an end before its begin would turn into a huge length;
            // the end time is then left unset.
            if (begin != NoEndMinutes && end != NoEndMinutes && end >= begin) {
                // The length is added to the start of the series and wrapped at midnight: 23:00 is
                // 1380, two hours make 1500, and 1500 % 1440 is 60, so the end time is 01:00.
                const std::uint32_t endOfDay = (MapiMinutesToMinutesOfDay(start) + end - begin) % 1440;
                pattern.SetEndTime(static_cast<int>(endOfDay / 60), static_cast<int>(endOfDay % 60));
            }
        }
    } else if (const std::optional<DateValue> day = RangeDate(text(range, "StartDate"))) {
        // Without its occurrences listed, the series starts on its range's day
        // at the entry's own times.
        pattern.SetPatternStartDate(*day);
        const std::uint32_t begin = OccurrenceMinutes(FindChild(entry, "Start", prefix));
        const std::uint32_t end = OccurrenceMinutes(FindChild(entry, "End", prefix));
        // Without usable times the pattern keeps the day set above and gets no times of day.
        if (begin != NoEndMinutes && end != NoEndMinutes && end >= begin) {
            const std::uint32_t startOfDay = MapiMinutesToMinutesOfDay(begin);
            // The same sum from the entry's own start: 9:30 is 570, and one hour more gives 630,
            // which is stored as 10:30.
            const std::uint32_t endOfDay = (startOfDay + end - begin) % 1440;
            pattern.SetStartTime(static_cast<int>(startOfDay / 60), static_cast<int>(startOfDay % 60));
            pattern.SetEndTime(static_cast<int>(endOfDay / 60), static_cast<int>(endOfDay % 60));
        }
    }
    // Becomes true once the range has told how the series ends. A missing range or an end date
    // that cannot be read leaves it false, and the recurrence is then refused as a whole.
    bool read = false;
    const std::string rangeName = range == nullptr ? "" : GetLocalName(range->ValueStr());
    if (rangeName == "NumberedRecurrence") {
        pattern.SetOccurrences(TextToCount(text(range, "NumberOfOccurrences")));
        read = true;
    } else if (rangeName == "EndDateRecurrence") {
        // Servers often leave out the last occurrence: the range says its own end.
        if (const TiXmlElement* last = FindChild(entry, "LastOccurrence", prefix)) {
            // If the last occurrence is listed, its original start supplies the end day and the
            // range's EndDate is not consulted. The original start is its place in the series,
            // even if the occurrence itself was moved.
            const std::string originalStart = text(last, "OriginalStart");
            pattern.SetPatternEndDate(DateValue(DateTimeValue(Time64Value(ParseIsoDateTime(originalStart)))));
            read = true;
        } else if (const std::optional<DateValue> end = RangeDate(text(range, "EndDate"))) {
            pattern.SetPatternEndDate(*end);
            read = true;
        }
    } else if (rangeName == "NoEndRecurrence") {
        pattern.SetNoEnd(true);
        read = true;
    }
    if (!read)
        return false;
    const std::string occurrenceName = MakeQualifiedName("Occurrence", prefix);
    if (const TiXmlElement* modified = FindChild(entry, "ModifiedOccurrences", prefix)) {
        for (const TiXmlElement* occurrence = modified->FirstChildElement(occurrenceName); occurrence != nullptr;
             occurrence = occurrence->NextSiblingElement(occurrenceName)) {
            // The original start identifies which occurrence was changed, so an entry without one
            // is skipped.
            const std::uint32_t original = OccurrenceMinutes(FindChild(occurrence, "OriginalStart", prefix));
            if (original == NoEndMinutes)
                continue;
            const std::uint32_t start = OccurrenceMinutes(FindChild(occurrence, "Start", prefix));
            const std::uint32_t end = OccurrenceMinutes(FindChild(occurrence, "End", prefix));
            RecurrenceException* exception = pattern.AddException(original);
            if (exception == nullptr)
                continue;
            exception->SetStartDateTime(start);
            exception->SetEndDateTime(end);
            // Exactly 1440 minutes from midnight marks an all-day occurrence. A day's length from
            // 9:00 to 9:00 does not count, since its start is not at minute 0 of the day.
            if (end - start == 1440 && MapiMinutesToMinutesOfDay(start) == 0)
                exception->SetSubType(true);
        }
    }
    const std::string deletedName = MakeQualifiedName("DeletedOccurrence", prefix);
    if (const TiXmlElement* deleted = FindChild(entry, "DeletedOccurrences", prefix)) {
        for (const TiXmlElement* occurrence = deleted->FirstChildElement(deletedName); occurrence != nullptr;
             occurrence = occurrence->NextSiblingElement(deletedName)) {
            const std::uint32_t start = OccurrenceMinutes(FindChild(occurrence, "Start", prefix));
            // A deleted occurrence is recorded by its day: one at 14:00 on 10 February is stored
            // as midnight of that day. A changed occurrence, in contrast, is found by its full
            // original start.
            if (start != NoEndMinutes)
                pattern.AddDeletedInstance(MidnightOf(start));
        }
    }
    return true;
}

// A task's StartDate and DueDate go into the same two fields as a calendar entry's Start and End.
// They are read after MapCalendarItem so that the task's own dates win when both are present.
bool CISIResponseMapper::MapTask(const TiXmlElement* element, CTaskItem& task) {
    MapCalendarItem(element, task);
    bool found = false;
    std::string value = ChildText(element, "PercentComplete", &found);
    if (found)
        task.SetcAdvance(PercentFromText(value));
    value = ChildText(element, "StartDate", &found);
    if (found)
        task.SetcDate1(Time64Value(ParseIsoDateTime(value)));
    value = ChildText(element, "DueDate", &found);
    if (found)
        task.SetcDate2(Time64Value(ParseIsoDateTime(value)));
    value = ChildText(element, "Status", &found);
    if (found)
        task.SetcStatus(TaskStatusFromText(value));
    return true;
}

// Uses MapCommon rather than MapMail, so a note takes over no subject, recipients or attachments;
// its text goes into the data field with the same line-end steps as a mail's body.
bool CISIResponseMapper::MapNote(const TiXmlElement* element, CNotesItem& note) {
    MapCommon(element, note);
    std::string value;
    if (ExtendedProperty(element, "0x1000", value))
        note.SetcData(ReplaceAll(ReplaceAll(WideFromUtf8(value), u"\n", u"\r\n"), u"\r\r", u"\r"));
    // Runs on whatever the note holds, so doubled CRs are also reduced when the response brought
    // no text.
    note.SetcData(ReplaceAll(note.GetcData(), u"\r\r", u"\r"));
    return true;
}

// Starts as a mail and then lets two extended properties replace the sender's name and address. If
// a property is missing, what MapMail found in Sender remains.
bool CISIResponseMapper::MapPost(const TiXmlElement* element, CPostItem& post) {
    MapMail(element, post);
    post.SetcEditable(0x1000);
    std::string value;
    if (ExtendedProperty(element, "0xc1a", value))
        post.SetcFrom(WideFromUtf8(value));
    if (ExtendedProperty(element, "0xc1f", value))
        post.SetcFromAdress(WideFromUtf8(value));
    return true;
}

bool CISIResponseMapper::MapFolder(const TiXmlElement* element, CFolder& folder) {
    // Must come before MapCommon, because MapIds looks for the id under this name.
    idElementName_ = "FolderId";
    MapCommon(element, folder);
    bool found = false;
    std::string value = ChildText(element, "FolderClass", &found);
    if (found)
        folder.SetcItemType(ItemTypeFromFolderClass(value));
    const std::u16string name = ChildWide(element, "DisplayName", &found);
    if (found)
        folder.SetcNom(name);
    // Both counts start at zero, so a missing element counts as none and the sum below can be
    // formed in any case.
    int total = 0, children = 0;
    value = ChildText(element, "TotalCount", &found);
    if (found)
        total = TextToCount(value);
    value = ChildText(element, "ChildFolderCount", &found);
    if (found) {
        children = TextToCount(value);
        folder.SetcSubFolders(children);
    }
    // Items and subfolders together: 12 items and 3 subfolders give 15. The sum is formed in 64
    // bits and held at INT32_MAX, because two large counts would overflow an int.
    folder.SetcNbSubItems(static_cast<int>(std::min<long long>(INT32_MAX, static_cast<long long>(total) + children)));
    // Replaces the modification date that MapCommon may have read; a folder gets -1 whatever the
    // response says.
    folder.SetcDateModif(Time64Value(static_cast<std::int64_t>(-1)));
    folder.SetcSync(0x1000000);
    return true;
}

bool CISIResponseMapper::MapAttachment(const TiXmlElement* element, CAttachedItem& attachment) {
    // Must be set before MapCommon, as for folders. It stays set afterwards, which is why MapMail
    // puts its own name back after its attachments.
    idElementName_ = "AttachmentId";
    MapCommon(element, attachment);
    std::string root;
    // The id element of an attachment also names the item it belongs to. That id goes into the
    // parent id under EX2007, the part name that items use for their own service id.
    if (GetChildAttribute(MakeQualifiedName("AttachmentId", typesPrefix_), "RootItemId", element, &root)) {
        std::u16string parent = attachment.GetcIdParent();
        PackInto(parent, WideFromUtf8(root), u"EX2007");
        attachment.SetcIdParent(parent);
    }
    bool found = false;
    const std::u16string name = ChildWide(element, "Name", &found);
    if (found) {
        attachment.SetcName(name);
        attachment.SetcDisplayName(name);
    }
    const std::string content = ChildText(element, "Content", &found);
    // The content is stored for file attachments alone; an ItemAttachment keeps its ids, size and
    // name.
    if (GetLocalName(element->ValueStr()) == "FileAttachment" && found) {
        const std::string bytes = Base64Bytes(content);
        attachment.SetcRawData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        // The decoded length takes the place of the Size from the response: the content "YWJj" is
        // 4 characters long but counts as 3 bytes.
        attachment.SetcSize(bytes.size());
    }
    return true;
}

// Reads an expanded list: each Mailbox child becomes one member. No ids are read for the list
// itself, and a list without members still succeeds.
bool CISIResponseMapper::MapDistributionList(const TiXmlElement* element, CDistributionList& list) {
    bool found = false;
    const std::u16string name = ChildWide(element, "Name", &found);
    if (found)
        list.SetcName(name);
    const std::string mailboxName = MakeQualifiedName("Mailbox", typesPrefix_);
    for (const TiXmlElement* mailbox = element->FirstChildElement(mailboxName); mailbox != nullptr;
         mailbox = mailbox->NextSiblingElement(mailboxName)) {
        CDestItem member;
        bool hasAddress = false;
        const std::u16string address = ChildWide(mailbox, "EmailAddress", &hasAddress);
        // The address doubles as the member's id. A member without an address is still added, with
        // its name and routing type, but gets neither.
        if (hasAddress) {
            member.SetcSMTPAdress(address);
            member.SetcId(address);
        }
        member.SetcAdress(u"");
        member.SetcPhoneNumber(u"");
        member.SetcDisplayName(ChildWide(mailbox, "Name"));
        member.SetcAdressType(ChildWide(mailbox, "RoutingType"));
        member.SetcFlag(0);
        list.AddDest(member);
    }
    return true;
}
