// Contact items to and from "IPM.Contact" messages.

#include "tessaro/adaptors/outlook/mapi_mapping_internal.h"
#include "tessaro/adaptors/outlook/outlook_item_values.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/toolbox/trace_log.h"

namespace tvnDB {

using tvnItem::CContactItem;

namespace {

using Setter = int (*)(CContactItem&, const std::u16string&);
using Getter = std::u16string (*)(const CContactItem&);

// One contact field that maps to a single standard property. The id carries no type; the code adds
// PT_UNICODE or PT_STRING8 when it builds the tag, so 0x3A06 becomes 0x3A06001F or 0x3A06001E.
struct PlainField {
    ULONG id;
    Setter set;
    Getter get;
};

// Makes a table row from an id and the name shared by the item's Setc and Getc methods. The
// lambdas capture nothing, which is what lets them convert to the plain function pointers in the
// row.
#define CONTACT_FIELD(id, name)                                                                    \
    PlainField {                                                                                   \
        id, [](CContactItem& c, const std::u16string& v) { return c.Setc##name(v); },              \
            [](const CContactItem& c) { return std::u16string(c.Getc##name()); }                   \
    }

// Table order is write order.
const PlainField kPlainFields[] = {
    CONTACT_FIELD(0x3A06, FirstName),       CONTACT_FIELD(0x3A11, LastName),
    CONTACT_FIELD(0x3A51, Webpage),         CONTACT_FIELD(0x3A24, Fax),
    CONTACT_FIELD(0x3A16, Company),         CONTACT_FIELD(0x3A1C, CellularPhone),
    CONTACT_FIELD(0x3A08, OfficeTelephone), CONTACT_FIELD(0x3A09, HomeTelephone),
    CONTACT_FIELD(0x3A21, Pager),           CONTACT_FIELD(0x3A17, Title),
    CONTACT_FIELD(0x3A5D, HomeStreet),      CONTACT_FIELD(0x3A5B, HomeZipcode),
    CONTACT_FIELD(0x3A59, HomeCity),        CONTACT_FIELD(0x3A5C, HomeState),
    CONTACT_FIELD(0x3A5A, HomeCountry),     CONTACT_FIELD(0x3A25, HomeFax),
};

// An office address part is stored twice, under a standard property and under a named one.
// WriteContact fills both; GetContactData reads only the named one.
struct OfficeField {
    ULONG businessId;
    LONG namedId;
    Setter set;
    Getter get;
};

#define OFFICE_FIELD(business, named, name)                                                        \
    OfficeField {                                                                                  \
        business, named, [](CContactItem& c, const std::u16string& v) { return c.Setc##name(v); }, \
            [](const CContactItem& c) { return std::u16string(c.Getc##name()); }                   \
    }

// GetContactData asks for these right after the plain fields and hands the values out by position,
// so a new row needs no other change there.
const OfficeField kOfficeFields[] = {
    OFFICE_FIELD(0x3A29, 0x8045, OfficeStreet),  OFFICE_FIELD(0x3A2A, 0x8048, OfficeZipcode),
    OFFICE_FIELD(0x3A27, 0x8046, OfficeCity),    OFFICE_FIELD(0x3A28, 0x8047, OfficeState),
    OFFICE_FIELD(0x3A26, 0x8049, OfficeCountry),
};

// The properties of one e-mail address. The type decides where the address is read from:
// originalId for "EX", addressId otherwise.
struct EmailSlot {
    LONG typeId;
    LONG addressId;
    LONG originalId;
    Setter setType;
    Getter getType;
    Setter setAddress;
    Getter getAddress;
};

// The three ids sit at fixed distances from the base, so slot 1 with base 0x8080 gets 0x8082,
// 0x8083 and 0x8084. The number n is pasted into the method names, as in SetcEmail1Type, and must
// therefore be a literal.
#define EMAIL_SLOT(base, n)                                                                        \
    EmailSlot {                                                                                    \
        base + 2, base + 3, base + 4,                                                              \
            [](CContactItem& c, const std::u16string& v) { return c.SetcEmail##n##Type(v); },      \
            [](const CContactItem& c) { return std::u16string(c.GetcEmail##n##Type()); },          \
            [](CContactItem& c, const std::u16string& v) { return c.SetcEmail##n(v); },            \
            [](const CContactItem& c) { return std::u16string(c.GetcEmail##n()); }                 \
    }

const EmailSlot kEmailSlots[] = {EMAIL_SLOT(0x8080, 1), EMAIL_SLOT(0x8090, 2),
                                 EMAIL_SLOT(0x80A0, 3)};

// Whole addresses as one text, put together from the contact's single parts. WriteContact writes
// them along with the parts; GetContactData does not read them back.
constexpr LONG kHomeAddress = 0x801A;
constexpr LONG kWorkAddress = 0x801B;

} // namespace

// After the mail fields come three separate reads: the table fields in one GetProps call, then the
// categories, then the e-mail slots. A null item is turned into an empty id, which ends the method
// with GetMailData's result, as mode 3 does.
int CMAPIDBv2Mapping::GetContactData(ISynchronizableItem* item, int mode) {
    int result = GetMailData(item, mode);
    const std::u16string id = item == nullptr ? u"" : item->GetcId();
    if (id.empty() || result != 0 || mode == 3)
        return result;
    auto* contact = dynamic_cast<CContactItem*>(item);
    if (contact == nullptr)
        return result;

    IMessage* place = nullptr;
    const std::u16string messageClass = GET_MAIL_PROPERTY(id, PR_MESSAGE_CLASS_A, &place);
    // Reading the class has left an open message in place. The wrapper takes ownership of it from
    // here on, so it must be built after that read; place stays usable as a plain pointer for the
    // calls below.
    MapiObject<IMessage> message(place);
    if (!outlook::IsContactClass(ToAnsi(messageClass)))
        return kMappingNotContact;

    const ULONG type = StringType(id);
    std::vector<ULONG> tags;
    for (const PlainField& field : kPlainFields)
        tags.push_back(PROP_TAG(type, field.id));
    for (const OfficeField& field : kOfficeFields)
        tags.push_back(NamedTag(id, PSETID_Address_Data1, field.namedId, type));
    // An SPropTagArray is a count followed by the tags, all ULONGs, so a vector with the count in
    // front can stand in for it. With 16 plain and 5 office fields the first element is 21 and the
    // vector holds 22.
    std::vector<ULONG> array{static_cast<ULONG>(tags.size())};
    array.insert(array.end(), tags.begin(), tags.end());
    ULONG count = 0;
    SPropValue* raw = nullptr;
    const HRESULT fetched = place->GetProps(reinterpret_cast<SPropTagArray*>(array.data()),
                                            UnicodeOf(id) ? MAPI_UNICODE : 0, &count, &raw);
    MapiAllocation<SPropValue> values(raw);
    // FAILED lets warnings pass, and that matters: GetProps answers with a warning when the
    // message lacks some of the properties, while the others are still delivered. A real failure
    // gives 1, but categories and addresses are read all the same.
    result = FAILED(fetched) ? 1 : 0;
    if (result == 0 && raw != nullptr && count > 0) {
        // One index runs through both loops, so they must visit the tables in the order in which
        // the tags were collected.
        std::size_t index = 0;
        for (const PlainField& field : kPlainFields)
            field.set(*contact, FindOneProp(tags[index++], raw, count));
        for (const OfficeField& field : kOfficeFields)
            field.set(*contact, FindOneProp(tags[index++], raw, count));
    }

    // Categories are a multi-valued string property known by name, not by number, so the tag is
    // looked up with MV_FLAG added to the string type. If the lookup fails, the item's category is
    // left alone.
    ULONG keywords = 0;
    if (TranslateName(id, PS_PUBLIC_STRINGS_Data1, u"Keywords", keywords, MV_FLAG | type) == 0)
        contact->SetcCategory(
            outlook::CategoryTextFromStore(GET_MAIL_PROPERTY(id, keywords, &place)));

    for (const EmailSlot& slot : kEmailSlots) {
        const std::u16string addressType = GET_MAIL_PROPERTY(
            id, NamedTag(id, PSETID_Address_Data1, slot.typeId, PT_STRING8), &place);
        slot.setType(*contact, addressType);
        // SetContactData keeps to the same rule: it stores the address under originalId for each
        // slot and leaves addressId out when the type is "EX".
        const LONG addressId = addressType == u"EX" ? slot.originalId : slot.addressId;
        slot.setAddress(*contact,
                        GET_MAIL_PROPERTY(
                            id, NamedTag(id, PSETID_Address_Data1, addressId, PT_STRING8), &place));
    }
    return result;
}

// Saves in stages: the mail fields, then the table fields, addresses and categories through
// WriteContact, and last the e-mail slots and the message class on a message opened here. The
// value returned is that of this last save.
int CMAPIDBv2Mapping::SetContactData(ISynchronizableItem* item) {
    auto* contact = dynamic_cast<CContactItem*>(item);
    if (contact == nullptr)
        return 0;
    const std::u16string id = contact->GetcId();
    SetMailData(contact, nullptr);
    if (UnicodeOf(id))
        SetContactDataW(contact, nullptr);
    else
        SetContactDataA(contact, nullptr);

    // The writers above were given no message and opened their own, so a fresh one is needed for
    // the e-mail slots.
    MapiObject<IMessage> message(OpenMessageOf(*this, id, MAPI_BEST_ACCESS));
    if (!message)
        return WithPcSourceBit(kMappingNoMessage);

    // Holds the texts and tags of one slot until SetProps has run. An addressTag of 0 means that
    // the address property is not to be written.
    struct SlotValues {
        std::string type;
        std::string address;
        ULONG originalTag;
        ULONG typeTag;
        ULONG addressTag = 0;
    };
    std::vector<SlotValues> slots;
    for (const EmailSlot& slot : kEmailSlots) {
        SlotValues values{ToAnsi(slot.getType(*contact)), ToAnsi(slot.getAddress(*contact)),
                          NamedTag(id, PSETID_Address_Data1, slot.originalId, PT_STRING8),
                          NamedTag(id, PSETID_Address_Data1, slot.typeId, PT_STRING8)};
        slots.push_back(values);
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].type != "EX")
            slots[i].addressTag =
                NamedTag(id, PSETID_Address_Data1, kEmailSlots[i].addressId, PT_STRING8);
    }
    // The properties only point into the strings held by slots, so slots must be complete before
    // the first of them is added and must not change until SetProps returns. A short string keeps
    // its characters inside the object, and moving it would leave the pointer behind.
    std::vector<SPropValue> values;
    // Stores the address of the caller's string, not a copy, so it must not be given a temporary.
    auto text = [&](ULONG tag, const std::string& value) {
        SPropValue property{};
        property.ulPropTag = tag;
        property.Value.lpszA = const_cast<char*>(value.c_str());
        values.push_back(property);
    };
    for (const SlotValues& slot : slots) {
        text(slot.originalTag, slot.address);
        text(slot.typeTag, slot.type);
    }
    static const std::string kContactClass = "IPM.Contact";
    text(PR_MESSAGE_CLASS_A, kContactClass);
    for (const SlotValues& slot : slots) {
        if (slot.addressTag != 0)
            text(slot.addressTag, slot.address);
    }
    DropUnresolved(values, u"SetContactData");
    SPropProblemArray* problems = nullptr;
    message->SetProps(static_cast<ULONG>(values.size()), values.data(), &problems);
    const int result = message->SaveChanges(KEEP_OPEN_READWRITE);
    // SetProps can succeed as a whole and still refuse single properties; those are listed in this
    // array, which the caller has to free with MAPIFreeBuffer.
    if (problems != nullptr) {
        TraceWrite(kMappingTraceError, u"CMAPIDBv2::SetContactData [lPropProblems->cProblem = %ld]",
                   problems->cProblem);
        MAPIFreeBuffer(problems);
    }
    IMessage* place = message.get();
    contact->SetcSize(GET_MAIL_PROPERTY_TAG(id, PR_MESSAGE_SIZE, &place));
    contact->SetcDateModif(
        Time64Value(GET_MAIL_PROPERTY_TIME(id, PR_LAST_MODIFICATION_TIME, &place)));
    return result;
}

int CMAPIDBv2Mapping::SetContactDataA(ISynchronizableItem* item, IMessage* message) {
    return WriteContact(item, message, false);
}

int CMAPIDBv2Mapping::SetContactDataW(ISynchronizableItem* item, IMessage* message) {
    return WriteContact(item, message, true);
}

// Does the work for both string widths. A message passed in stays the caller's and is not released
// here; without one, the message is opened by id and released on return. If it cannot be opened
// the result is 0, and SetContactData finds out by its own attempt to open it.
int CMAPIDBv2Mapping::WriteContact(ISynchronizableItem* item, IMessage* given, bool unicode) {
    auto* contact = dynamic_cast<CContactItem*>(item);
    if (contact == nullptr)
        return 0;
    const std::u16string id = contact->GetcId();
    IMessage* place = given;
    MapiObject<IMessage> opened;
    if (place == nullptr) {
        opened.reset(OpenMessageOf(*this, id, MAPI_BEST_ACCESS));
        place = opened.get();
    }
    if (place == nullptr)
        return 0;
    const ULONG type = unicode ? PT_UNICODE : PT_STRING8;

    // Both vectors are filled completely before pointers into them are taken, because a growing
    // vector moves its strings.
    std::vector<std::u16string> wide;
    std::vector<std::string> narrow;
    for (const PlainField& field : kPlainFields) {
        wide.push_back(field.get(*contact));
        narrow.push_back(ToAnsi(wide.back()));
    }
    std::vector<SPropValue> values(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        values[i].ulPropTag = PROP_TAG(type, kPlainFields[i].id);
        if (unicode)
            values[i].Value.lpszW = wide[i].data();
        else
            values[i].Value.lpszA = narrow[i].data();
    }
    SPropProblemArray* problems = nullptr;
    place->SetProps(static_cast<ULONG>(values.size()), values.data(), &problems);
    int result = place->SaveChanges(KEEP_OPEN_READWRITE);
    if (problems != nullptr) {
        TraceWrite(kMappingTraceError, u"CMAPIDBv2::SetContactData [lPropProblems->cProblem = %ld]",
                   problems->cProblem);
        MAPIFreeBuffer(problems);
    }

    // Keeps only the id of the tag it is given and sets the type to match the chosen width. That
    // is why the callers below may pass a _W tag in either case: PR_SUBJECT_W, 0x0037001F, is
    // written as 0x0037001E when unicode is false.
    auto write = [&](ULONG tag, const std::u16string& text) {
        if (unicode)
            SET_MAIL_PROPERTY(id, PROP_TAG(PT_UNICODE, PROP_ID(tag)),
                              reinterpret_cast<std::uintptr_t>(&text), kSetUnicode, &place);
        else {
            const std::string bytes = ToAnsi(text);
            SET_MAIL_PROPERTY(id, PROP_TAG(PT_STRING8, PROP_ID(tag)),
                              reinterpret_cast<std::uintptr_t>(&bytes), kSetString8, &place);
        }
    };
    auto named = [&](LONG number) { return NamedTag(id, PSETID_Address_Data1, number, type); };

    write(named(kHomeAddress), outlook::HomeAddressText(*contact));
    // Display name, file-under text and subject are kept equal, all taken from the item's subject.
    const std::u16string subject = contact->GetcSubject();
    write(PR_DISPLAY_NAME_W, subject);
    write(named(kPidLidFileUnder), subject);
    write(PR_SUBJECT_W, subject);
    for (const OfficeField& field : kOfficeFields) {
        const std::u16string value = field.get(*contact);
        write(PROP_TAG(type, field.businessId), value);
        write(named(field.namedId), value);
    }
    const std::u16string workAddress = outlook::WorkAddressText(*contact);
    write(PR_POSTAL_ADDRESS_W, workAddress);
    write(named(kWorkAddress), workAddress);

    ULONG keywords = 0;
    if (TranslateName(id, PS_PUBLIC_STRINGS_Data1, u"Keywords", keywords, MV_FLAG | type) == 0) {
        const std::u16string categoryText = contact->GetcCategory();
        std::vector<std::u16string> pieces = outlook::SplitCategories(categoryText);
        // Adds an empty piece so that clearing the categories of a Unicode contact still writes a
        // value. This has to happen before the pointers into pieces are collected.
        if (unicode && categoryText.empty())
            pieces.emplace_back();
        std::vector<std::string> narrowPieces;
        std::vector<LPSTR> narrowValues;
        std::vector<LPWSTR> wideValues;
        for (std::u16string& piece : pieces) {
            wideValues.push_back(piece.data());
            narrowPieces.push_back(ToAnsi(piece));
        }
        // A second loop is needed because narrowPieces has to stop growing before pointers to its
        // strings are stored.
        for (std::string& piece : narrowPieces)
            narrowValues.push_back(piece.data());
        SPropValue categories{};
        categories.ulPropTag = keywords;
        if (unicode) {
            categories.Value.MVszW.cValues = static_cast<ULONG>(wideValues.size());
            categories.Value.MVszW.lppszW = wideValues.data();
        } else {
            categories.Value.MVszA.cValues = static_cast<ULONG>(narrowValues.size());
            categories.Value.MVszA.lppszA = narrowValues.data();
        }
        const HRESULT written = HrSetOneProp(place, &categories);
        if (written != 0)
            TraceWrite(kMappingTraceError,
                       unicode ? u"SET_MAIL_PROPERTY error %x"
                               : u"CMAPIDBv2::SetContactDataA SET_MAIL_PROPERTY error %x",
                       written);
        // Replaces the result of the earlier save, which stands only when the Keywords name could
        // not be resolved.
        result = place->SaveChanges(KEEP_OPEN_READWRITE);

        ULONG readBack = 0;
        if (TranslateName(id, PS_PUBLIC_STRINGS_Data1, u"Keywords", readBack, MV_FLAG | type) == 0)
            contact->SetcCategory(
                outlook::CategoryTextFromStore(GET_MAIL_PROPERTY(id, readBack, &place)));
    }
    return result;
}

} // namespace tvnDB
