// Contacts and groups of the Outlook Express address book read from and
// written to a real address-book file through the library stand-in.

#include "tessaro/adaptors/oexpress/oe_wab_db.h"

#include "tessaro/adaptors/oexpress/test_support/oe_wab_fixture.h"
#include "tessaro/items/dest_item.h"

#include <memory>

namespace {

using namespace oe_wab_test;
using platform::mapi::MultiTextProperty;
using platform::mapi::PropertyList;
using platform::mapi::TextProperty;
using tvnItem::CContactItem;
using tvnItem::CDestItem;
using tvnItem::CDistributionList;

// Checks how contact and group fields are translated between item objects and address-book
// properties, in both directions. Reading tests seed raw properties through wab_, open the source
// and list the entries back as items; writing tests insert or update through source_, then list
// again or look at the raw properties through Live(). Seeding comes before OpenSource, and an
// item's id is known only once its insert has succeeded. Expected tables pair each stored form
// with what a caller sees, so a change to the mapping shows up as one failing row.
class OeWabMappingTest : public OeWabFixture {
protected:
    // The contact of one entry as the source lists it.
    std::unique_ptr<CContactItem> ReadContact(const EntryIdBytes& id) {
        // Going through a listing rather than a search means each contact checked here has passed
        // the same row-to-item step that callers see.
        ListOwner listed(source_, List(IdText(pab_), tvnItem::kKindContact));
        auto* found = dynamic_cast<CContactItem*>(listed.Find(IdText(id)));
        EXPECT_NE(found, nullptr);
        // Returns a copy, because the listing ends with this function. A missing entry gives an
        // empty contact instead of null, so callers can dereference the result; the expectation
        // above has already failed the test by then.
        return std::make_unique<CContactItem>(found != nullptr ? *found : CContactItem());
    }

    // Sets the two names and no display name, which leaves it to the insert to compose one.
    static CContactItem Contact(const std::u16string& first, const std::u16string& last) {
        CContactItem contact;
        contact.SetcFirstName(first);
        contact.SetcLastName(last);
        return contact;
    }

    // Fills the SMTP address, not the general one.
    static CDestItem Member(const std::u16string& name, const std::u16string& address) {
        CDestItem member;
        member.SetcDisplayName(name);
        member.SetcSMTPAdress(address);
        member.SetcAdressType(u"SMTP");
        return member;
    }
};

TEST_F(OeWabMappingTest, NamesSplitAndLoneBlanksReadEmpty) {
    // A display name is split at its last blank: "Jean Paul Sartre" gives "Jean Paul" and
    // "Sartre", while the single word "Madonna" becomes the last name. A stored name part switches
    // the split off: "Bo Ek" with the surname "Ekdahl" leaves the first name empty rather than
    // taking "Bo".
    const struct {
        PropertyList stored;
        std::u16string first, last, display, body;
    } cases[] = {
        {{TextProperty(PR_DISPLAY_NAME_W, u"Ann Lee")}, u"Ann", u"Lee", u"Ann Lee", u""},
        {{TextProperty(PR_DISPLAY_NAME_W, u"Madonna")}, u"", u"Madonna", u"Madonna", u""},
        {{TextProperty(PR_DISPLAY_NAME_W, u"Jean Paul Sartre")}, u"Jean Paul", u"Sartre",
         u"Jean Paul Sartre", u""},
        {{TextProperty(PR_DISPLAY_NAME_W, u"Bo Ek"), TextProperty(PR_SURNAME_W, u"Ekdahl")}, u"",
         u"Ekdahl", u"Bo Ek", u""},
        // Older versions stored a blank for every empty field.
        {{TextProperty(PR_DISPLAY_NAME_W, u" "), TextProperty(PR_COMMENT_W, u" "),
          TextProperty(PR_GIVEN_NAME_W, u"Cy"), TextProperty(PR_COMPANY_NAME_W, u" ")},
         u"Cy", u"", u"", u""},
        // The note keeps its line ends, the last one included.
        {{TextProperty(PR_DISPLAY_NAME_W, u"Di Ro"), TextProperty(PR_COMMENT_W, u"Line\r\nend\r\n")},
         u"Di", u"Ro", u"Di Ro", u"Line\r\nend\r\n"},
    };
    // Ids are collected in table order, so index i below joins an entry to its expected row.
    std::vector<EntryIdBytes> ids;
    for (const auto& c : cases)
        ids.push_back(wab_.AddMailUser(pab_, c.stored));
    OpenSource();
    for (size_t i = 0; i < ids.size(); ++i) {
        const auto contact = ReadContact(ids[i]);
        EXPECT_EQ(contact->GetcFirstName(), cases[i].first) << i;
        EXPECT_EQ(contact->GetcLastName(), cases[i].last) << i;
        EXPECT_EQ(contact->GetcSubject(), cases[i].display) << i;
        EXPECT_EQ(contact->GetcBody(), cases[i].body) << i;
        // Holds for every row, including the one that stores a lone blank as its company.
        EXPECT_EQ(contact->GetcCompany(), u"") << i;
    }
}

TEST_F(OeWabMappingTest, TheDefaultAddressComesFirstAndTypesTravelWithTheirAddresses) {
    using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;
    // The default address changes places with the first one instead of pushing the others down: a,
    // b, c with default c reads c, b, a. A non-empty address without a stored type reads as SMTP,
    // and an empty slot has an empty type. In the third row d@x takes the place of a@x, which is
    // then no longer read at all.
    const struct {
        std::vector<std::u16string> addresses, types;
        std::u16string defaultAddress, defaultType;
        Pairs read;
    } cases[] = {
        {{u"a@x", u"b@x", u"c@x"}, {u"SMTP", u"X400", u""}, u"c@x", u"SMTP",
         {{u"c@x", u"SMTP"}, {u"b@x", u"X400"}, {u"a@x", u"SMTP"}}},
        {{u"a@x", u"b@x"}, {u"", u"X400"}, u"b@x", u"X400",
         {{u"b@x", u"X400"}, {u"a@x", u"SMTP"}, {u"", u""}}},
        // A default address missing from the list replaces the first.
        {{u"a@x", u"b@x"}, {u"SMTP", u"SMTP"}, u"d@x", u"",
         {{u"d@x", u"SMTP"}, {u"b@x", u"SMTP"}, {u"", u""}}},
        {{u"a@x", u"", u"c@x"}, {}, u"", u"", {{u"a@x", u"SMTP"}, {u"", u""}, {u"c@x", u"SMTP"}}},
        // Compared as stored: another case is another address.
        {{u"a@x", u"B@x"}, {}, u"b@x", u"SMTP", {{u"b@x", u"SMTP"}, {u"B@x", u"SMTP"}, {u"", u""}}},
    };
    std::vector<EntryIdBytes> ids;
    int n = 0;
    for (const auto& c : cases) {
        // The counter moves the letter on, giving "Case a", "Case b" and so on, so each entry has
        // a name of its own.
        PropertyList stored{TextProperty(PR_DISPLAY_NAME_W, u"Case " + std::u16string(1, u'a' + n++)),
                            MultiTextProperty(PR_CONTACT_EMAIL_ADDRESSES_W, c.addresses)};
        // Empty table values leave the property out altogether instead of storing an empty text.
        // The fourth row therefore has addresses but no types, no default address and no default
        // type.
        if (!c.types.empty())
            stored.push_back(MultiTextProperty(PR_CONTACT_ADDRTYPES_W, c.types));
        if (!c.defaultAddress.empty())
            stored.push_back(TextProperty(PR_EMAIL_ADDRESS_W, c.defaultAddress));
        if (!c.defaultType.empty())
            stored.push_back(TextProperty(PR_ADDRTYPE_W, c.defaultType));
        ids.push_back(wab_.AddMailUser(pab_, stored));
    }
    OpenSource();
    for (size_t i = 0; i < ids.size(); ++i) {
        const auto contact = ReadContact(ids[i]);
        // Address and type are compared as pairs, so a type left behind when its address moves
        // makes the row fail.
        const Pairs read{{contact->GetcEmail1(), contact->GetcEmail1Type()},
                         {contact->GetcEmail2(), contact->GetcEmail2Type()},
                         {contact->GetcEmail3(), contact->GetcEmail3Type()}};
        EXPECT_EQ(read, cases[i].read) << i;
    }
}

TEST_F(OeWabMappingTest, ReadingResetsTheMailFieldsAtEveryLevel) {
    const auto ann = wab_.AddMailUser(pab_, {TextProperty(PR_DISPLAY_NAME_W, u"Ann Lee")});
    OpenSource();
    // The same expectations hold at each detail level except for the subject: level 3 leaves it
    // empty, yet still supplies id, parent and modification date.
    for (int detail : {1, 2, 3}) {
        CContactItem contact;
        contact.SetcHTMLBody(u"<p>x</p>");
        contact.SetcRead(0);
        contact.SetcFrom(u"someone");
        contact.SetcCategory(u"Friends");
        ListOwner listed(source_, List(IdText(pab_), tvnItem::kKindContact, detail));
        // Must stop the test on a wrong count, since front() on an empty list is undefined.
        ASSERT_EQ(listed.size(), 1u);
        contact = *dynamic_cast<CContactItem*>(listed.items().front());
        EXPECT_EQ(contact.GetcHTMLBody(), u"") << detail;
        EXPECT_EQ(contact.GetcRead(), 1) << detail;
        EXPECT_EQ(contact.GetcFrom(), u"") << detail;
        EXPECT_EQ(contact.GetcCategory(), u"") << detail;
        EXPECT_EQ(contact.GetcId(), IdText(ann)) << detail;
        EXPECT_EQ(contact.GetcIdParent(), IdText(pab_)) << detail;
        EXPECT_NE(contact.GetcDateModif().Get(), 0) << detail;
        EXPECT_EQ(contact.GetcSubject(), detail == 3 ? u"" : u"Ann Lee") << detail;
    }
}

TEST_F(OeWabMappingTest, AContactWrittenReadsBackFieldByField) {
    OpenSource();
    CContactItem contact = Contact(u"Ann", u"Lee");
    // Each setter gets a value of its own, so two fields mapped to each other's property cannot go
    // unnoticed. The Greek home address shows that text beyond the Western letters survives the
    // round trip.
    const std::vector<std::pair<int (CContactItem::*)(const std::u16string&), std::u16string>> fields{
        {&CContactItem::SetcCellularPhone, u"+33 6"},  {&CContactItem::SetcOfficeTelephone, u"+33 1"},
        {&CContactItem::SetcHomeTelephone, u"+33 2"},  {&CContactItem::SetcOfficeCountry, u"France"},
        {&CContactItem::SetcOfficeCity, u"Paris"},     {&CContactItem::SetcOfficeState, u"IDF"},
        {&CContactItem::SetcOfficeZipcode, u"75001"},  {&CContactItem::SetcOfficeStreet, u"1 rue A"},
        {&CContactItem::SetcTitle, u"Dr"},             {&CContactItem::SetcCompany, u"Acme"},
        {&CContactItem::SetcHomeCountry, u"Ελλάδα"},   {&CContactItem::SetcHomeCity, u"Αθήνα"},
        {&CContactItem::SetcHomeState, u"Attica"},     {&CContactItem::SetcHomeZipcode, u"10558"},
        {&CContactItem::SetcHomeStreet, u"Odos 2"},    {&CContactItem::SetcFax, u"+33 9"},
        {&CContactItem::SetcWebpage, u"https://ann.example"},
    };
    for (const auto& [set, value] : fields)
        (contact.*set)(value);
    // The closing line break is part of the value and has to come back with it.
    contact.SetcBody(u"Met at the fair\r\n");
    contact.SetcEmail1(u"ann@example.org");
    contact.SetcEmail2(u"ann@work.example");
    // Only the second address is given a type; the first shows what an untyped address turns into.
    contact.SetcEmail2Type(u"X400");
    // The insert writes back into the caller's item: composed display name, parent, id and
    // modification date. No parent was set, so the contact goes to the default container.
    ASSERT_EQ(source_.InsertItem(&contact), 0);
    EXPECT_EQ(contact.GetcSubject(), u"Ann Lee") << "the display name is made of the names";
    EXPECT_EQ(contact.GetcIdParent(), IdText(pab_));

    const auto back = ReadContact(Bytes(contact.GetcId()));
    // Copied after the insert so that it carries the id and date just assigned. The type of the
    // first address is the one difference a reader sees: it was left unset and comes back as SMTP.
    CContactItem expected = contact;
    expected.SetcEmail1Type(u"SMTP");
    EXPECT_TRUE(back->isAllTheSame(&expected));
    EXPECT_EQ(back->GetcHomeCity(), u"Αθήνα");
    EXPECT_EQ(back->GetcBody(), u"Met at the fair\r\n");
    EXPECT_EQ(back->GetcEmail2Type(), u"X400");
    // The stamp handed back by the insert is the one a later listing reads, so a caller can keep
    // it for comparison.
    EXPECT_EQ(back->GetcDateModif(), contact.GetcDateModif());
}

TEST_F(OeWabMappingTest, AddressesAreCompactedAndTheFirstIsTheDefault) {
    OpenSource();
    // A gap is filled from the next slot only, and once. With the first empty, the second moves up
    // and the third stays: "", a, b becomes a, "", b. With only the second empty, the third moves
    // up. With the first two empty nothing reaches the front, so no default address is written.
    const struct {
        std::u16string one, two, three;
        std::vector<std::u16string> stored;
        std::u16string defaultAddress;
    } cases[] = {
        {u"", u"a@x", u"b@x", {u"a@x", u"", u"b@x"}, u"a@x"},
        {u"a@x", u"", u"b@x", {u"a@x", u"b@x", u""}, u"a@x"},
        {u"", u"", u"c@x", {u"", u"", u"c@x"}, u"<none>"},
        {u"a@x", u"b@x", u"c@x", {u"a@x", u"b@x", u"c@x"}, u"a@x"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The names must differ, because an insert under a taken name is refused.
        CContactItem contact = Contact(u"Case", std::u16string(1, u'a' + n++));
        contact.SetcEmail1(c.one);
        contact.SetcEmail2(c.two);
        contact.SetcEmail3(c.three);
        ASSERT_EQ(source_.InsertItem(&contact), 0);
        const EntryIdBytes id = Bytes(contact.GetcId());
        // Looks at the raw property, since reading through the source could reorder the addresses
        // and hide how they were stored.
        const PropertyData stored = Live().Profile().Get(id, PR_CONTACT_EMAIL_ADDRESSES_W);
        EXPECT_EQ(std::get<std::vector<std::u16string>>(stored), c.stored);
        // The default index is 0 in every row, even where the first slot is empty.
        EXPECT_EQ(std::get<LONG>(Live().Profile().Get(id, PR_CONTACT_DEFAULT_ADDRESS_INDEX)), 0);
        EXPECT_EQ(Text(contact.GetcId(), PR_EMAIL_ADDRESS_W), c.defaultAddress);
        // The caller's contact keeps what it was given.
        EXPECT_EQ(contact.GetcEmail1(), c.one);
    }
}

TEST_F(OeWabMappingTest, EmptyFieldsAreRemovedAndTheCallersItemIsNeverCleared) {
    OpenSource();
    CContactItem contact = Contact(u"Ann", u"Lee");
    contact.SetcCompany(u"Acme");
    contact.SetcEmail1(u"ann@example.org");
    contact.SetcCategory(u"Friends");
    contact.SetcHTMLBody(u"<p>note</p>");
    contact.SetcPager(u"+33 7");
    ASSERT_EQ(source_.InsertItem(&contact), 0);
    EXPECT_EQ(contact.GetcCategory(), u"Friends");
    EXPECT_EQ(contact.GetcHTMLBody(), u"<p>note</p>");
    EXPECT_EQ(contact.GetcPager(), u"+33 7");
    const std::u16string id = contact.GetcId();
    EXPECT_EQ(Text(id, PR_COMPANY_NAME_W), u"Acme");
    EXPECT_EQ(Text(id, PR_TITLE_W), u"<none>") << "no blank stands for an empty field";
    EXPECT_EQ(Text(id, PR_COMMENT_W), u"<none>");

    // Clearing a field and updating has to delete the stored property; skipping empty fields would
    // leave the old company and address in place.
    contact.SetcCompany(u"");
    contact.SetcEmail1(u"");
    ASSERT_EQ(source_.UpdateItem(&contact, id, 1), 0);
    EXPECT_EQ(Text(id, PR_COMPANY_NAME_W), u"<none>");
    EXPECT_EQ(Text(id, PR_EMAIL_ADDRESS_W), u"<none>");
    // Index 0 is the variant's first alternative, expected here once the address list is gone.
    // With all three addresses empty, no list of empty texts is kept.
    EXPECT_EQ(Live().Profile().Get(Bytes(id), PR_CONTACT_EMAIL_ADDRESSES_W).index(), 0u);
    EXPECT_EQ(contact.GetcCategory(), u"Friends");
    const auto back = ReadContact(Bytes(id));
    EXPECT_EQ(back->GetcCompany(), u"");
    EXPECT_EQ(back->GetcEmail1(), u"");
    EXPECT_EQ(back->GetcLastName(), u"Lee");
}

TEST_F(OeWabMappingTest, GroupsKeepTheirMembersBothWays) {
    // The group "Family" holds a contact with an address and a nested group without one, so only
    // one of its two members can come back as a destination.
    const auto ann = wab_.AddMailUser(pab_, {TextProperty(PR_DISPLAY_NAME_W, u"Ann Lee"),
                                             TextProperty(PR_EMAIL_ADDRESS_W, u"ann@example.org"),
                                             TextProperty(PR_ADDRTYPE_W, u"SMTP")});
    const auto inner = wab_.AddDistList(pab_, u"Inner");
    const auto stored = wab_.AddDistList(pab_, u"Family", {ann, inner});
    OpenSource();

    CDistributionList group;
    group.SetcName(u"Ομάδα");
    group.SetcDestList({Member(u"Ζωή", u"zoe@example.org"), Member(u"Bo Ek", u"bo@example.org")});
    ASSERT_EQ(source_.InsertItem(&group), 0);
    EXPECT_EQ(group.GetcIdParent(), IdText(pab_));

    ListOwner listed(source_, List(IdText(pab_), tvnItem::kKindDistributionList));
    // Inner, Family and the group just inserted.
    ASSERT_EQ(listed.size(), 3u);
    // The cast gives null both for an id that is not listed and for an item of another kind, so
    // the next check covers both.
    const auto* back = dynamic_cast<CDistributionList*>(listed.Find(group.GetcId()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetcName(), u"Ομάδα");
    ASSERT_EQ(back->GetcDestList().size(), 2u);
    EXPECT_EQ(back->GetcDestList()[0].GetcDisplayName(), u"Ζωή");
    EXPECT_EQ(back->GetcDestList()[0].GetcSMTPAdress(), u"zoe@example.org");
    EXPECT_EQ(back->GetcDestList()[1].GetcAdressType(), u"SMTP");
    // Adding members changes the entry again, so the date given to the caller has to be taken
    // after that step.
    EXPECT_EQ(back->GetcDateModif(), group.GetcDateModif()) << "the stamp is the one after the members";

    const auto* family = dynamic_cast<CDistributionList*>(listed.Find(IdText(stored)));
    ASSERT_NE(family, nullptr);
    ASSERT_EQ(family->GetcDestList().size(), 1u) << "a group inside a group has no address";
    EXPECT_EQ(family->GetcDestList()[0].GetcAdress(), u"ann@example.org");

    // A changed name and member list are written; the members are replaced.
    CDistributionList changed = *back;
    changed.SetcName(u"Team");
    // One member replaces two. A size of 1 afterwards shows that the update does not append to the
    // old list.
    changed.SetcDestList({Member(u"Cy", u"cy@example.org")});
    ASSERT_EQ(source_.UpdateItem(&changed, group.GetcId(), 1), 0);
    // A fresh listing is needed: the items of the earlier one are snapshots and still show the old
    // name.
    ListOwner again(source_, List(IdText(pab_), tvnItem::kKindDistributionList));
    const auto* updated = dynamic_cast<CDistributionList*>(again.Find(group.GetcId()));
    ASSERT_NE(updated, nullptr);
    EXPECT_EQ(updated->GetcName(), u"Team");
    ASSERT_EQ(updated->GetcDestList().size(), 1u);
    EXPECT_EQ(updated->GetcDestList()[0].GetcSMTPAdress(), u"cy@example.org");
    EXPECT_EQ(updated->GetcDateModif(), changed.GetcDateModif());
}

TEST_F(OeWabMappingTest, AFolderOf8BitTextsTakesTheTextInTheAnsiCodePage) {
    // Unlike the default container, this folder keeps 8-bit text, so names are converted on the
    // way in and back again on the way out. The accented letters used here exist in the Western
    // code page.
    const auto old = wab_.AddFolder(u"Old", false, false);
    OpenSource();
    CContactItem contact = Contact(u"Zoë", u"Müller");
    contact.SetcIdParent(IdText(old));
    contact.SetcEmail1(u"zoe@example.org");
    // The accent sits in the second address, which is not the default one, so the list of
    // addresses has to be converted as well as the single texts.
    contact.SetcEmail2(u"zoë@example.org");
    ASSERT_EQ(source_.InsertItem(&contact), 0);
    EXPECT_EQ(contact.GetcIdParent(), IdText(old));
    ListOwner listed(source_, List(IdText(old), tvnItem::kKindContact));
    ASSERT_EQ(listed.size(), 1u);
    const auto* back = dynamic_cast<CContactItem*>(listed.items().front());
    EXPECT_EQ(back->GetcSubject(), u"Zoë Müller");
    EXPECT_EQ(back->GetcFirstName(), u"Zoë");
    EXPECT_EQ(back->GetcEmail1(), u"zoe@example.org");
    EXPECT_EQ(back->GetcEmail2(), u"zoë@example.org");

    // Groups are written by a path of their own, so the conversion is checked for them too.
    CDistributionList group;
    group.SetcName(u"Équipe");
    group.SetcIdParent(IdText(old));
    ASSERT_EQ(source_.InsertItem(&group), 0);
    ListOwner groups(source_, List(IdText(old), tvnItem::kKindDistributionList));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(dynamic_cast<CDistributionList*>(groups.items().front())->GetcName(), u"Équipe");
}

TEST_F(OeWabMappingTest, UnnamedGroupsAreNumberedInTheirOrder) {
    OpenSource();
    CDistributionList first;
    CDistributionList second;
    ASSERT_EQ(source_.InsertItem(&first), 0);
    ASSERT_EQ(source_.InsertItem(&second), 0);
    // The starting number is not fixed by the test: it is read from the first name, and the second
    // must be one higher, as 5 follows 4. Taking the characters one by one into a narrow string is
    // enough for digits, and stoi throws if none follow the prefix.
    const std::u16string prefix = u"Name_listcontact";
    ASSERT_TRUE(first.GetcName().starts_with(prefix));
    const std::string number(first.GetcName().begin() + prefix.size(), first.GetcName().end());
    const std::string next = std::to_string(std::stoi(number) + 1);
    EXPECT_EQ(second.GetcName(), prefix + std::u16string(next.begin(), next.end()));
    EXPECT_EQ(Text(second.GetcId(), PR_ADDRTYPE_W), u"MAPIPDL");
}

TEST_F(OeWabMappingTest, NothingIsWrittenIntoAFolderThatTakesNoEntries) {
    const auto locked = wab_.AddFolder(u"Locked", true);
    OpenSource();
    CContactItem contact = Contact(u"Ann", u"Lee");
    // The parent is named explicitly, so a refusal must reach the caller instead of the entry
    // landing in the default container. Both containers are checked to be empty below.
    contact.SetcIdParent(IdText(locked));
    EXPECT_EQ(source_.InsertItem(&contact), MAPI_E_NO_ACCESS);
    CDistributionList group;
    group.SetcName(u"Team");
    group.SetcIdParent(IdText(locked));
    EXPECT_EQ(source_.InsertItem(&group), MAPI_E_NO_ACCESS);
    EXPECT_TRUE(Live().Entries(locked).empty());
    EXPECT_TRUE(Live().Entries(pab_).empty());
    // A failed insert leaves no id behind, so the item cannot be mistaken for a stored one.
    EXPECT_TRUE(contact.GetcId().empty());
}

TEST_F(OeWabMappingTest, ATakenNameIsRefusedAndTheEntryThereKept) {
    const auto ann = wab_.AddMailUser(pab_, {TextProperty(PR_DISPLAY_NAME_W, u"Ann Lee"),
                                             TextProperty(PR_COMPANY_NAME_W, u"Acme")});
    OpenSource();
    // Its composed display name, "Ann Lee", is what collides. The differing company would show if
    // the insert had overwritten the entry already there.
    CContactItem contact = Contact(u"Ann", u"Lee");
    contact.SetcCompany(u"Other");
    EXPECT_EQ(source_.InsertItem(&contact), MAPI_E_COLLISION);
    EXPECT_EQ(Live().Entries(pab_).size(), 1u);
    EXPECT_EQ(Text(IdText(ann), PR_COMPANY_NAME_W), u"Acme");
}

TEST_F(OeWabMappingTest, ContainerRowsAreSkippedAndAClosedSourceFillsNothing) {
    OpenSource();
    // Zeroed, so the entry id is empty; the object type alone decides the outcome here.
    SPropValue row[2]{};
    row[0].ulPropTag = PR_OBJECT_TYPE;
    row[1].ulPropTag = PR_ENTRYID;
    for (LONG type : {LONG(MAPI_ABCONT), LONG(3)}) {
        row[0].Value.l = type;
        tvnItem::ISynchronizableItem* item = nullptr;
        // A skipped row answers 0 with a null item, so callers have to test the pointer and not
        // just the code.
        EXPECT_EQ(source_.FillContact(&item, row, 2, u"", 1), 0);
        EXPECT_EQ(item, nullptr);
    }
    source_.Close();
    // A row type that would give a contact on an open source, so the refusal comes from the closed
    // state.
    row[0].Value.l = MAPI_MAILUSER;
    tvnItem::ISynchronizableItem* item = nullptr;
    EXPECT_EQ(source_.FillContact(&item, row, 2, u"", 1), tvnDB::kNotOpen);
    EXPECT_EQ(item, nullptr);
    CContactItem contact;
    // The closed state is answered even with null as the second argument.
    EXPECT_EQ(source_.SetAllMailUserProps(&contact, nullptr), tvnDB::kNotOpen);
}

} // namespace
