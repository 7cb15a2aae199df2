// A contact item to and from the properties of a Windows Contacts contact.
//
// Phone numbers, postal addresses and web addresses live in labelled array
// nodes; one rule decides, by the labels, which field a node holds, and the
// same rule finds the node a field is written to, so that every field reads
// back as written. Nodes no field maps to are never touched.

#include "tessaro/adaptors/wincontacts/windows_contact_db.h"

#include "platform/wincontacts/contacts.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <optional>

namespace tvnDB {

using tvnItem::CContactItem;

namespace {

// Moves data along two routes: name, position and the first three e-mail addresses sit at fixed
// paths, while phones, postal addresses and links are found by listing a collection and
// classifying each node by its labels. Reading clears the label-driven fields and then fills them
// from the nodes found. Writing skips values that already match and creates a node when a
// non-empty value has no place yet. Both entry points take the property interface from
// PropertiesFor and must release it on each path after that. The slot functions, LabelsFor and the
// field tables have to agree, or a written field is not found again.
constexpr DWORD kValueCapacity = 260;
// The index in these paths counts from 1, so name and position use the first node of their
// collection, whatever its labels.
constexpr char16_t kName[] = u"NameCollection/Name[1]/";
constexpr char16_t kPosition[] = u"PositionCollection/Position[1]/";

// What a labelled node means to the item. None marks a node that the reader skips and the writer
// does not pick.
enum class Slot {
    None,
    HomeTelephone,
    HomeFax,
    OfficeTelephone,
    Fax,
    Cellular,
    Pager,
    HomeAddress,
    OfficeAddress,
    PersonalUrl,
    BusinessUrl,
};

using Labels = std::vector<std::u16string>;

// Compares whole labels with case, so "voice" does not count as "Voice".
bool Has(const Labels& labels, std::u16string_view name) {
    return std::find(labels.begin(), labels.end(), name) != labels.end();
}

// What a phone node holds, by its labels.
Slot PhoneSlot(const Labels& labels) {
    const bool personal = Has(labels, u"Personal");
    const bool business = Has(labels, u"Business");
    // Pager and Cellular are tested before Fax and Voice and need no Personal or Business beside
    // them. A node labelled Voice, Cellular and Business is therefore Cellular, not
    // OfficeTelephone.
    if (Has(labels, u"Pager"))
        return Slot::Pager;
    if (Has(labels, u"Cellular"))
        return Slot::Cellular;
    // With both Personal and Business present, Personal wins. With neither, a fax or voice number
    // belongs to no field and is left alone.
    if (Has(labels, u"Fax"))
        return personal ? Slot::HomeFax : business ? Slot::Fax : Slot::None;
    if (Has(labels, u"Voice"))
        return personal ? Slot::HomeTelephone : business ? Slot::OfficeTelephone : Slot::None;
    return Slot::None;
}

// Does not return None: an address without the Personal label counts as the office address, even
// when it has no labels at all. Such a node is therefore also the one that office address parts
// are written to.
Slot AddressSlot(const Labels& labels) {
    return Has(labels, u"Personal") ? Slot::HomeAddress : Slot::OfficeAddress;
}

Slot UrlSlot(const Labels& labels) {
    if (Has(labels, u"Personal"))
        return Slot::PersonalUrl;
    // A business link gets a slot of its own so that it is not taken for the personal one,
    // although no item field is read from it or written to it.
    return Has(labels, u"Business") ? Slot::BusinessUrl : Slot::None;
}

// Ties a collection to the function that classifies its nodes. Reader and writer both go through
// these constants, which keeps them on the same rule.
struct NodeKind {
    const char16_t* collection;
    Slot (*slotOf)(const Labels&);
};
constexpr NodeKind kPhones{u"PhoneNumberCollection", PhoneSlot};
constexpr NodeKind kAddresses{u"PhysicalAddressCollection", AddressSlot};
constexpr NodeKind kUrls{u"UrlCollection", UrlSlot};

// The labels a node gets when a field needs one and the contact has none.
Labels LabelsFor(Slot slot) {
    // Each set must classify back to its own slot: Fax with Personal gives HomeFax in PhoneSlot.
    // If it did not, NodeFor would miss the node it had made and append another one at the next
    // write.
    switch (slot) {
    case Slot::HomeTelephone: return {u"Voice", u"Personal"};
    case Slot::HomeFax: return {u"Fax", u"Personal"};
    case Slot::OfficeTelephone: return {u"Voice", u"Business"};
    case Slot::Fax: return {u"Fax", u"Business"};
    case Slot::Cellular: return {u"Cellular"};
    case Slot::Pager: return {u"Pager", u"Business"};
    case Slot::HomeAddress: return {u"Personal"};
    case Slot::OfficeAddress: return {u"Business"};
    case Slot::PersonalUrl: return {u"Personal"};
    case Slot::BusinessUrl: return {u"Business"};
    case Slot::None: break;
    }
    return {};
}

std::u16string GetContactProperty(IContactProperties* properties, const std::u16string& name) {
    std::array<char16_t, kValueCapacity> buffer{};
    // A failed read and a missing property both give an empty string, so callers cannot tell them
    // from an empty value.
    if (FAILED(properties->GetString(name.c_str(), 0, buffer.data(), kValueCapacity, nullptr)))
        return {};
    return buffer.data();
}

Labels GetLabels(IContactProperties* properties, const std::u16string& node) {
    DWORD needed = 0;
    // The first call passes no buffer and serves to learn the size. Its result is not checked,
    // because needed stays 0 when no size is reported.
    properties->GetLabels(node.c_str(), 0, nullptr, 0, &needed);
    Labels labels;
    // The list ends with an extra null, so a length of two or less has no room for a label.
    if (needed <= 2)
        return labels;
    std::u16string buffer(needed + 4, u'\0');
    if (FAILED(properties->GetLabels(node.c_str(), 0, buffer.data(), needed + 4, &needed)))
        return labels;
    // Labels lie one after another, each closed by a null, and an empty one ends the list. For
    // Voice and Personal the first label spans 0 to 5, the next starts at 6 and ends at 14, and
    // the null at 15 stops the loop. The spare zeros in the buffer guarantee that find meets a
    // null.
    for (std::size_t at = 0; at < buffer.size() && buffer[at] != 0;) {
        const std::size_t end = buffer.find(u'\0', at);
        labels.push_back(buffer.substr(at, end - at));
        at = end + 1;
    }
    return labels;
}

// The array nodes of a collection ("UrlCollection/Url[2]") in order, with labels.
std::vector<std::pair<std::u16string, Labels>> NodesOf(IContactProperties* properties,
                                                       const std::u16string& collection) {
    std::vector<std::pair<std::u16string, Labels>> nodes;
    IContactPropertyCollection* walk = nullptr;
    // No name or label filter is passed, so the walk covers all properties of the contact and the
    // selection happens below.
    if (FAILED(properties->GetPropertyCollection(&walk, 0, nullptr, 0, nullptr, TRUE)) || !walk)
        return nodes;
    walk->Reset();
    while (walk->Next() == S_OK) {
        DWORD needed = 0;
        walk->GetPropertyName(nullptr, 0, &needed);
        if (needed == 0)
            continue;
        std::u16string name(needed + 2, u'\0');
        if (FAILED(walk->GetPropertyName(name.data(), needed + 2, &needed)))
            continue;
        // Cuts the padding off at the first null. Left in, it would sit in the middle of the path
        // once a leaf name is appended.
        name.resize(name.find(u'\0'));
        DWORD type = 0;
        walk->GetPropertyType(&type);
        // The type test drops leaves such as "UrlCollection/Url[1]/Value", which share the prefix.
        // The added slash keeps out a collection whose name merely begins with the same text.
        if (type == CGD_ARRAY_NODE && name.starts_with(collection + u"/"))
            nodes.emplace_back(name, GetLabels(properties, name));
    }
    walk->Release();
    return nodes;
}

// The first node of the collection that holds the slot; created with the
// slot's labels when there is none and create is set.
std::optional<std::u16string> NodeFor(IContactProperties* properties, const NodeKind& kind,
                                      Slot slot, bool create) {
    // Searches in the order in which ReadLabelledNodes walks, so with two nodes for one slot both
    // settle on the first.
    for (const auto& [node, labels] : NodesOf(properties, kind.collection)) {
        if (kind.slotOf(labels) == slot)
            return node;
    }
    if (!create)
        return std::nullopt;
    std::array<char16_t, kValueCapacity + 1> created{};
    DWORD needed = 0;
    // TRUE appends the node at the end, so the indexes of existing nodes stay valid. The path of
    // the new node comes back in created.
    if (FAILED(properties->CreateArrayNode(kind.collection, 0, TRUE, created.data(),
                                           kValueCapacity, &needed)))
        return std::nullopt;
    const Labels labels = LabelsFor(slot);
    // The pointers refer to the strings in labels, which must stay alive and unchanged until
    // SetLabels returns.
    std::vector<LPCWSTR> pointers;
    for (const std::u16string& label : labels)
        pointers.push_back(label.c_str());
    properties->SetLabels(created.data(), 0, static_cast<DWORD>(pointers.size()), pointers.data());
    return std::u16string(created.data());
}

// Writes a leaf when its value changes; a node is made only for a value.
void SetLeaf(IContactProperties* properties, const NodeKind& kind, Slot slot,
             const std::u16string& leaf, const std::u16string& value) {
    // An empty value finds an existing node but does not create one. Clearing a field thus blanks
    // the leaf in its node, and does nothing when the contact has no such node.
    const std::optional<std::u16string> node = NodeFor(properties, kind, slot, !value.empty());
    if (!node)
        return;
    const std::u16string name = *node + u"/" + leaf;
    if (GetContactProperty(properties, name) != value)
        properties->SetString(name.c_str(), 0, value.c_str());
}

// A property of the one name or position node, made when a value needs it.
void SetSingle(IContactProperties* properties, const char16_t* collection,
               const std::u16string& prefix, const std::u16string& leaf,
               const std::u16string& value, const Labels& labels) {
    const std::u16string name = prefix + leaf;
    // A missing property reads as empty, so an empty value for it ends here without a write.
    if (GetContactProperty(properties, name) == value)
        return;
    // Setting a leaf fails while its node does not exist. The node is then appended and the write
    // repeated; in an empty collection the new node gets index 1, which is where prefix points. An
    // empty value is not worth a node.
    if (FAILED(properties->SetString(name.c_str(), 0, value.c_str())) && !value.empty()) {
        std::array<char16_t, kValueCapacity + 1> created{};
        DWORD needed = 0;
        if (FAILED(properties->CreateArrayNode(collection, 0, TRUE, created.data(), kValueCapacity,
                                               &needed)))
            return;
        std::vector<LPCWSTR> pointers;
        for (const std::u16string& label : labels)
            pointers.push_back(label.c_str());
        properties->SetLabels(created.data(), 0, static_cast<DWORD>(pointers.size()),
                              pointers.data());
        properties->SetString(name.c_str(), 0, value.c_str());
    }
}

// One text field of the item, read and written through its accessors.
struct Field {
    std::u16string (*get)(const CContactItem&);
    void (*set)(CContactItem&, const std::u16string&);
};
// Pastes the name onto both accessors: CONTACT_FIELD(HomeCity) calls GetcHomeCity and
// SetcHomeCity. The macro is undefined after the last table.
#define CONTACT_FIELD(name)                                                                        \
    Field {                                                                                        \
        [](const CContactItem& c) { return std::u16string(c.Getc##name()); },                     \
            [](CContactItem& c, const std::u16string& v) { c.Setc##name(v); }                      \
    }

// One leaf name serves both addresses; the node it is appended to decides between home and office.
struct AddressPart {
    const char16_t* leaf;
    Field home;
    Field office;
};
const std::array<AddressPart, 5> kAddressParts = {{
    {u"Street", CONTACT_FIELD(HomeStreet), CONTACT_FIELD(OfficeStreet)},
    {u"Locality", CONTACT_FIELD(HomeCity), CONTACT_FIELD(OfficeCity)},
    {u"Region", CONTACT_FIELD(HomeState), CONTACT_FIELD(OfficeState)},
    {u"PostalCode", CONTACT_FIELD(HomeZipcode), CONTACT_FIELD(OfficeZipcode)},
    {u"Country", CONTACT_FIELD(HomeCountry), CONTACT_FIELD(OfficeCountry)},
}};

struct PhoneField {
    Slot slot;
    Field field;
};
// Drives clearing, reading and writing of phones alike, so a new phone slot needs an entry here
// besides its rule in PhoneSlot and its labels in LabelsFor.
const std::array<PhoneField, 6> kPhoneFields = {{
    {Slot::HomeTelephone, CONTACT_FIELD(HomeTelephone)},
    {Slot::HomeFax, CONTACT_FIELD(HomeFax)},
    {Slot::Cellular, CONTACT_FIELD(CellularPhone)},
    {Slot::OfficeTelephone, CONTACT_FIELD(OfficeTelephone)},
    {Slot::Fax, CONTACT_FIELD(Fax)},
    {Slot::Pager, CONTACT_FIELD(Pager)},
}};
#undef CONTACT_FIELD

// Builds paths such as "EmailAddressCollection/EmailAddress[2]/Type". The digits are plain ASCII,
// so widening them character by character is enough.
std::u16string EmailName(int n, const char16_t* leaf) {
    const std::string index = std::to_string(n);
    return u"EmailAddressCollection/EmailAddress[" + std::u16string(index.begin(), index.end()) +
           u"]/" + leaf;
}

// The labelled walk: every phone, address and web node read by its labels;
// the first node of a field wins.
void ReadLabelledNodes(IContactProperties* properties, CContactItem& contact) {
    // Shared by the three walks without conflict, since no slot is returned by more than one
    // classifying function.
    std::map<Slot, bool> seen;
    const auto read = [&](const NodeKind& kind, auto apply) {
        for (const auto& [node, labels] : NodesOf(properties, kind.collection)) {
            const Slot slot = kind.slotOf(labels);
            if (slot == Slot::None || seen[slot])
                continue;
            // Marked before the value is read: a first node with an empty number still wins over a
            // later filled one, matching the node that NodeFor would choose for writing.
            seen[slot] = true;
            apply(slot, node);
        }
    };
    read(kPhones, [&](Slot slot, const std::u16string& node) {
        for (const PhoneField& phone : kPhoneFields) {
            if (phone.slot == slot)
                phone.field.set(contact, GetContactProperty(properties, node + u"/Number"));
        }
    });
    read(kAddresses, [&](Slot slot, const std::u16string& node) {
        for (const AddressPart& part : kAddressParts) {
            // AddressSlot yields one of two slots, so anything but HomeAddress is the office
            // address here.
            const Field& field = slot == Slot::HomeAddress ? part.home : part.office;
            field.set(contact, GetContactProperty(properties, node + u"/" + part.leaf));
        }
    });
    read(kUrls, [&](Slot slot, const std::u16string& node) {
        if (slot == Slot::PersonalUrl)
            contact.SetcWebpage(GetContactProperty(properties, node + u"/Value"));
    });
}

// Replaces separators and control characters, so that a slash within a name does not split the
// path: "A/C Smith" becomes "A_C Smith".
std::u16string PlainFileName(std::u16string name) {
    for (char16_t& c : name) {
        if (c == u'/' || c == u'\\' || c < 0x20)
            c = u'_';
    }
    return name;
}

// The property interface of the contact and the item as a contact item;
// the interface is released again when the item is none.
HRESULT PropertiesFor(IContact* contact, ISynchronizableItem* item,
                      IContactProperties*& properties, CContactItem*& contactItem) {
    // Callers must tell three outcomes apart: a failure code, S_OK with a null interface for an
    // item that is no contact item, and S_OK with both set. In the last case the caller owns the
    // reference and has to release it.
    properties = nullptr;
    contactItem = nullptr;
    const HRESULT asked =
        contact->QueryInterface(IID_IContactProperties, reinterpret_cast<void**>(&properties));
    if (FAILED(asked))
        return asked;
    contactItem = dynamic_cast<CContactItem*>(item);
    if (!contactItem) {
        properties->Release();
        properties = nullptr;
    }
    return S_OK;
}

} // namespace

// Fills the item from the contact and returns 0, also when the item is no contact item and nothing
// is done. A failure code is returned before the first field is touched, so the item then keeps
// its former content.
int CWindowsContactDB::GetContactProperties(ISynchronizableItem* item, IContact* contact, bool) {
    IContactProperties* properties = nullptr;
    CContactItem* target = nullptr;
    if (const HRESULT asked = PropertiesFor(contact, item, properties, target); FAILED(asked))
        return asked;
    if (!properties)
        return 0;
    // A contact of the collection is read when first looked into: one whose
    // file does not read answers that to every call and has no content, not
    // an empty one that would be copied over a good one.
    DWORD needed = 0;
    const std::u16string probe = std::u16string(kName) + u"FormattedName";
    // Only these two codes stop the read. The call passes no buffer, so other failures are
    // expected here, for instance when the contact simply has no formatted name.
    if (const HRESULT read = properties->GetString(probe.c_str(), 0, nullptr, 0, &needed);
        read == E_CONTACT_INVALID_DATA || read == E_CONTACT_FILE_NOT_FOUND) {
        properties->Release();
        return read;
    }
    CContactItem& contactItem = *target;
    // A field the contact does not hold reads as empty.
    for (const PhoneField& phone : kPhoneFields)
        phone.field.set(contactItem, u"");
    for (const AddressPart& part : kAddressParts) {
        part.home.set(contactItem, u"");
        part.office.set(contactItem, u"");
    }
    contactItem.SetcWebpage(u"");
    // Has to follow the clearing above: it sets just the fields whose nodes exist, so a number
    // removed from the contact would otherwise survive in the item. The fields below need no
    // clearing, since they are set in any case.
    ReadLabelledNodes(properties, contactItem);
    contactItem.SetcSubject(GetContactProperty(properties, std::u16string(kName) + u"FormattedName"));
    contactItem.SetcFirstName(GetContactProperty(properties, std::u16string(kName) + u"GivenName"));
    contactItem.SetcLastName(GetContactProperty(properties, std::u16string(kName) + u"FamilyName"));
    contactItem.SetcTitle(GetContactProperty(properties, std::u16string(kPosition) + u"JobTitle"));
    contactItem.SetcEmail1(GetContactProperty(properties, EmailName(1, u"Address")));
    contactItem.SetcEmail1Type(GetContactProperty(properties, EmailName(1, u"Type")));
    contactItem.SetcEmail2(GetContactProperty(properties, EmailName(2, u"Address")));
    contactItem.SetcEmail2Type(GetContactProperty(properties, EmailName(2, u"Type")));
    contactItem.SetcEmail3(GetContactProperty(properties, EmailName(3, u"Address")));
    contactItem.SetcEmail3Type(GetContactProperty(properties, EmailName(3, u"Type")));
    contactItem.SetcCompany(GetContactProperty(properties, std::u16string(kPosition) + u"Company"));
    contactItem.SetcBody(GetContactProperty(properties, u"Notes"));
    contactItem.ClearMailFields();
    properties->Release();
    return 0;
}

// Writes the item's fields into the contact's property interface and may give the item a new id.
// It does not itself commit the contact. As in reading, an item that is no contact item gives 0
// with nothing written.
int CWindowsContactDB::SetContactProperty(ISynchronizableItem* item, IContact* contact,
                                          const std::u16string& ownFile) {
    IContactProperties* properties = nullptr;
    CContactItem* source = nullptr;
    if (const HRESULT asked = PropertiesFor(contact, item, properties, source); FAILED(asked))
        return asked;
    if (!properties)
        return 0;
    CContactItem& contactItem = *source;
    const std::u16string name(kName);
    SetSingle(properties, u"NameCollection", name, u"FormattedName", contactItem.GetcSubject(), {});
    SetSingle(properties, u"NameCollection", name, u"GivenName", contactItem.GetcFirstName(), {});
    SetSingle(properties, u"NameCollection", name, u"FamilyName", contactItem.GetcLastName(), {});

    const std::u16string id = contactItem.GetcId();
    if (!id.empty()) {
        // Keeps the folder of the id and replaces only the file name: an id ending in
        // "Friends\Old.contact" for Ann Lee becomes "Friends\AnnLee.contact" if that name is free
        // or is ownFile. An empty id is left empty.
        const std::u16string folder = std::filesystem::path(id).parent_path().u16string();
        contactItem.SetcId(ChooseFileName(folder, contactItem.GetcFirstName(),
                                          contactItem.GetcLastName(), ownFile));
    }

    const std::u16string position(kPosition);
    SetSingle(properties, u"PositionCollection", position, u"JobTitle", contactItem.GetcTitle(),
              {u"Business"});
    SetSingle(properties, u"PositionCollection", position, u"Company", contactItem.GetcCompany(),
              {u"Business"});

    // The item's addresses in order into the first three nodes; further
    // addresses of the contact stay.
    std::vector<std::pair<std::u16string, std::u16string>> emails;
    // Blank addresses are dropped and the rest move up. If just the second is filled, it goes to
    // node 1 and reads back as the first. An address without a type is written as SMTP.
    for (const auto& [address, type] :
         {std::pair(contactItem.GetcEmail1(), contactItem.GetcEmail1Type()),
          std::pair(contactItem.GetcEmail2(), contactItem.GetcEmail2Type()),
          std::pair(contactItem.GetcEmail3(), contactItem.GetcEmail3Type())}) {
        if (!address.empty())
            emails.emplace_back(address, type.empty() ? u"SMTP" : type);
    }
    // Always visits three nodes, so with one address left in the item, nodes 2 and 3 are blanked
    // but not removed.
    for (int n = 1; n <= 3; ++n) {
        const bool wanted = n <= static_cast<int>(emails.size());
        const std::u16string address = wanted ? emails[static_cast<std::size_t>(n - 1)].first : u"";
        const std::u16string type = wanted ? emails[static_cast<std::size_t>(n - 1)].second : u"";
        if (GetContactProperty(properties, EmailName(n, u"Address")) == address)
            continue;
        // The write fails when node n does not exist. Going upwards matters for the append that
        // follows: nodes 1 and 2 are dealt with before 3, so an address added after two existing
        // nodes lands at index 3.
        if (FAILED(properties->SetString(EmailName(n, u"Address").c_str(), 0, address.c_str()))) {
            if (!wanted)
                continue;
            properties->CreateArrayNode(u"EmailAddressCollection", 0, TRUE, nullptr, 0, nullptr);
            properties->SetString(EmailName(n, u"Address").c_str(), 0, address.c_str());
        }
        properties->SetString(EmailName(n, u"Type").c_str(), 0, type.c_str());
    }

    for (const PhoneField& phone : kPhoneFields) {
        const std::u16string number = phone.field.get(contactItem);
        // The own store keeps neither of these two: an item without them
        // leaves the contact's own numbers.
        if (number.empty() && (phone.slot == Slot::HomeFax || phone.slot == Slot::Pager))
            continue;
        SetLeaf(properties, kPhones, phone.slot, u"Number", number);
    }
    // The first non-empty part creates the address node, and the parts after it find that node
    // again by its labels, so one address does not spread over several nodes.
    for (const AddressPart& part : kAddressParts) {
        SetLeaf(properties, kAddresses, Slot::HomeAddress, part.leaf, part.home.get(contactItem));
        SetLeaf(properties, kAddresses, Slot::OfficeAddress, part.leaf,
                part.office.get(contactItem));
    }
    // Written to the Personal link only, which leaves a business link of the contact as it is.
    SetLeaf(properties, kUrls, Slot::PersonalUrl, u"Value", contactItem.GetcWebpage());

    // An empty body removes the property altogether, unlike the fields above, which are set to an
    // empty string.
    if (contactItem.GetcBody().empty())
        properties->DeleteProperty(u"Notes", 0);
    else if (GetContactProperty(properties, u"Notes") != contactItem.GetcBody())
        properties->SetString(u"Notes", 0, contactItem.GetcBody().c_str());
    contactItem.ClearMailFields();
    properties->Release();
    return 0;
}

// Tries "AnnLee.contact", then "AnnLee (1).contact", "AnnLee (2).contact" and so on, until a name
// is free or is the contact's own. It only picks the name and creates no file, so the result holds
// just as long as nobody else takes it.
std::u16string CWindowsContactDB::ChooseFileName(const std::u16string& folder,
                                                 const std::u16string& firstName,
                                                 const std::u16string& lastName,
                                                 const std::u16string& ownFile) {
    namespace fs = std::filesystem;
    const std::u16string base = PlainFileName(firstName + lastName);
    for (int n = 0;; ++n) {
        std::u16string name = base;
        if (n > 0) {
            const std::string number = std::to_string(n);
            name += u" (" + std::u16string(number.begin(), number.end()) + u")";
        }
        const std::u16string candidate = (fs::path(folder) / fs::path(name + u".contact")).u16string();
        std::error_code error;
        // Without the comparison a contact would find its own file in the way and be renamed at
        // each write. Paths are compared as text, so ownFile must spell the folder exactly as the
        // item's id does. The error argument selects the overload that does not throw on file
        // system errors.
        if (candidate == ownFile || !fs::exists(fs::path(candidate), error))
            return candidate;
    }
}

} // namespace tvnDB
