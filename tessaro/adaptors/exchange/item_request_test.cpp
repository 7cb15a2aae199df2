/*
 * Checks the XML fragments that CItemRequest writes for its derived requests. Each test sets up a
 * request, often over a fake mapper whose entries are maps from numeric keys to text, and passes
 * one writer call to Written. The comparison is with the whole resulting string, so element order,
 * prefixes, escaping and omitted attributes all count. No request is sent; the writers are called
 * directly.
 */
#include "tessaro/adaptors/exchange/item_request.h"

#include "tessaro/adaptors/exchange/test_support/fake_request_mapper.h"
#include "tessaro/adaptors/exchange/xml_writer.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Supplies GetRequestXML by returning the inherited requestXml_, so that the tests can create a
// request and call the base's writers on it.
class FragmentRequest : public CItemRequest {
public:
    explicit FragmentRequest(std::int32_t itemType = AnyItemType) : CItemRequest(itemType) {}
    const std::string& GetRequestXML() override { return requestXml_; }
};

// Key 2 holds the id and key 3 the change key. An empty change key leaves key 3 out altogether, so
// the entry has no such value rather than an empty one.
FakeMapperEntry Entry(std::int32_t type, std::u16string id, std::u16string changeKey = u"") {
    FakeMapperEntry entry;
    entry.type = type;
    entry.values[2] = std::move(id);
    if (!changeKey.empty())
        entry.values[3] = std::move(changeKey);
    return entry;
}

// Runs the fragment inside an r element that is never closed here: GetXml closes whatever is still
// open. A fragment that writes nothing is expected to give an empty string, not an empty r
// element.
std::string Written(const std::function<void(XmlWriter&)>& fragment) {
    XmlWriter writer;
    writer.OpenTag("r");
    fragment(writer);
    return writer.GetXml();
}

TEST(ItemRequestTest, DefaultsAreThoseOfTheOperations) {
    FragmentRequest request(EwsItemTypeTask);
    EXPECT_EQ(request.GetItemType(), EwsItemTypeTask);
    EXPECT_EQ(request.GetMessageDisposition(), "SaveOnly");
    EXPECT_EQ(request.GetSendMeetingInvitationTo(), "SendToNone");
    EXPECT_EQ(request.GetConflictResolution(), "AlwaysOverwrite");
    EXPECT_FALSE(request.GetIncludeMIMEContent());
    EXPECT_EQ(request.GetExecutionError(), 0);
    EXPECT_EQ(request.GetItems(), nullptr);
    EXPECT_FALSE(request.HasResponse());
}

TEST(ItemRequestTest, ItemIdsFollowTheSubsetRule) {
    // The entry of type 0 matters most here: having no type bits, it lies within every mask, so z1
    // turns up in results that otherwise hold a single type.
    FakeRequestMapper items({Entry(EwsItemTypeMessage, u"m1", u"k1"), Entry(EwsItemTypeContact, u"c1"),
                             Entry(0, u"z1"), Entry(EwsItemTypeFolder, u"f1"),
                             Entry(EwsItemTypeFileAttachment, u"a\"1")});
    struct Case {
        std::int32_t mask;
        bool onlyFirst;
        bool withChangeKey;
        std::string expected;
    };
    // An entry is written when its type has no bit outside the mask. Mask EwsItemTypeMessage
    // therefore gives m1 and z1, and z1 gets an empty ChangeKey because it has none. With
    // onlyFirst the first match counts, not the first entry: for EwsItemTypeFolder that is z1,
    // which stands before f1. The element name follows the entry's type, and the quote in a"1 is
    // escaped.
    const Case cases[] = {
        {EwsItemTypeMessage, false, true,
         "<r><t:ItemId Id=\"m1\" ChangeKey=\"k1\"/><t:ItemId Id=\"z1\" ChangeKey=\"\"/></r>"},
        {AnyItemType, false, false,
         "<r><t:ItemId Id=\"m1\"/><t:ItemId Id=\"c1\"/><t:ItemId Id=\"z1\"/><t:FolderId Id=\"f1\"/>"
         "<t:AttachmentId Id=\"a&quot;1\"/></r>"},
        {AnyItemType, true, false, "<r><t:ItemId Id=\"m1\"/></r>"},
        {EwsItemTypeFolder, true, false, "<r><t:ItemId Id=\"z1\"/></r>"},
        {EwsItemTypeTask | EwsItemTypeFolder, false, false, "<r><t:ItemId Id=\"z1\"/><t:FolderId Id=\"f1\"/></r>"},
    };
    for (const Case& c : cases) {
        FragmentRequest request(c.mask);
        request.SetItems(&items);
        EXPECT_EQ(Written([&](XmlWriter& w) { request.GetItemIDsXML(w, c.onlyFirst, c.withChangeKey); }), c.expected)
            << c.mask;
    }
    // A request that was never given a mapper holds a null items_ and must write nothing.
    FragmentRequest withoutItems;
    EXPECT_EQ(Written([&](XmlWriter& w) { withoutItems.GetItemIDsXML(w, false, true); }), "");
}

TEST(ItemRequestTest, BaseShapeByDetailLevel) {
    // Levels outside 0 to 2, here 3 and -1, fall back to IdOnly instead of failing.
    const std::pair<int, const char*> cases[] = {
        {0, "IdOnly"}, {1, "Default"}, {2, "AllProperties"}, {3, "IdOnly"}, {-1, "IdOnly"}};
    for (const auto& [level, shape] : cases) {
        FragmentRequest request;
        request.SetDetailLevel(level);
        EXPECT_EQ(Written([&](XmlWriter& w) { request.GetXMLBaseShape(w); }),
                  std::string("<r><t:BaseShape>") + shape + "</t:BaseShape></r>");
    }
    FragmentRequest request;
    request.SetIncludeMIMEContent(true);
    EXPECT_EQ(Written([&](XmlWriter& w) { request.GetXMLIncludeMIMEContentShape(w); }),
              "<r><t:IncludeMimeContent>true</t:IncludeMimeContent></r>");
}

TEST(ItemRequestTest, AdditionalPropertiesByItemType) {
    // These fields come first for every item type, folders included; what depends on the type
    // follows them.
    const std::string extended =
        "<t:ExtendedFieldURI PropertyTag=\"0xfff\" PropertyType=\"Binary\"/>"
        "<t:ExtendedFieldURI PropertyTag=\"0xe09\" PropertyType=\"Binary\"/>"
        "<t:ExtendedFieldURI PropertyTag=\"0x3008\" PropertyType=\"SystemTime\"/>"
        "<t:ExtendedFieldURI PropertyTag=\"0xe08\" PropertyType=\"Integer\"/>"
        "<t:ExtendedFieldURI PropertyTag=\"0x1000\" PropertyType=\"String\"/>"
        "<t:ExtendedFieldURI PropertyTag=\"0x1013\" PropertyType=\"Binary\"/>"
        "<t:ExtendedFieldURI PropertyTag=\"0xc1a\" PropertyType=\"String\"/>"
        "<t:ExtendedFieldURI PropertyTag=\"0xc1f\" PropertyType=\"String\"/>";
    const std::string item = "<t:FieldURI FieldURI=\"item:ParentFolderId\"/><t:FieldURI FieldURI=\"item:Size\"/>";
    // A folder gets its own parent field in place of the two item fields. Messages and calendar
    // items add fields after the item ones, while AnyItemType adds nothing.
    const std::pair<std::int32_t, std::string> cases[] = {
        {EwsItemTypeFolder, extended + "<t:FieldURI FieldURI=\"folder:ParentFolderId\"/>"},
        {EwsItemTypeMessage, extended + item +
                                 "<t:FieldURI FieldURI=\"message:InternetMessageId\"/>"
                                 "<t:FieldURI FieldURI=\"item:IsDraft\"/>"},
        {EwsItemTypeCalendarItem, extended + item + "<t:FieldURI FieldURI=\"calendar:IsRecurring\"/>"},
        {AnyItemType, extended + item},
    };
    for (const auto& [type, properties] : cases) {
        FragmentRequest request(type);
        EXPECT_EQ(Written([&](XmlWriter& w) {
                      request.GetAdditionalPropertiesXML(w, true);
                      // Written would close a forgotten element by itself and hide the mistake.
                      // The extra tag shows the difference: it lands beside AdditionalProperties
                      // only if that was really closed.
                      w.OpenTag("after", true);
                  }),
                  "<r><t:AdditionalProperties>" + properties + "</t:AdditionalProperties><after/></r>")
            << type;
    }
    // With close false the element stays open, so a caller can append fields of its own; the next
    // tag ends up inside it.
    FragmentRequest open(EwsItemTypeTask);
    EXPECT_EQ(Written([&](XmlWriter& w) {
                  open.GetAdditionalPropertiesXML(w, false);
                  w.OpenTag("FieldURI", "t", true);
              }),
              "<r><t:AdditionalProperties>" + extended + item + "<t:FieldURI/></t:AdditionalProperties></r>");
}

TEST(ItemRequestTest, FolderIdsAreCopiesInOrder) {
    FragmentRequest request;
    {
        // This id is destroyed at the end of the block, before anything is written, so the request
        // must have kept a copy rather than a pointer to it.
        CFolderId own("AQMk");
        request.AddFolderID(own);
        request.AddFolderID(CSpecialFolderId(DistinguishedFolderInbox));
    }
    EXPECT_EQ(Written([&](XmlWriter& w) { request.GetFolderIDXML(w, true); }), "<r><t:FolderId Id=\"AQMk\"/></r>");
    EXPECT_EQ(Written([&](XmlWriter& w) { request.GetFolderIDXML(w, false); }),
              "<r><t:FolderId Id=\"AQMk\"/><t:DistinguishedFolderId Id=\"inbox\"/></r>");
    request.ClearFolderIDs();
    EXPECT_EQ(Written([&](XmlWriter& w) { request.GetFolderIDXML(w, false); }), "");
}

TEST(ItemRequestTest, ParentItemIdWritesTheChangeKeyOnlyWhenKnown) {
    // Key 4 is the parent's id and key 5 its change key. Without key 5 the attribute is left out,
    // unlike in GetItemIDsXML, which writes it empty.
    FakeMapperEntry attachment = Entry(EwsItemTypeFileAttachment, u"a1");
    attachment.values[4] = u"p1";
    FakeMapperEntry keyed = attachment;
    keyed.values[5] = u"pk";
    FakeRequestMapper items({attachment, keyed});
    FragmentRequest request;
    request.SetItems(&items);
    // The writer reads the entry that is selected when it is called, so each selection must come
    // before its write.
    items.Select(0);
    EXPECT_EQ(Written([&](XmlWriter& w) { request.GetParentItemIDXML(w, true); }), "<r><ParentItemId Id=\"p1\"/></r>");
    items.Select(1);
    EXPECT_EQ(Written([&](XmlWriter& w) { request.GetParentItemIDXML(w, true); }),
              "<r><ParentItemId Id=\"p1\" ChangeKey=\"pk\"/></r>");
    EXPECT_EQ(Written([&](XmlWriter& w) { request.GetParentItemIDXML(w, false); }), "<r><ParentItemId Id=\"p1\"/></r>");
}

TEST(ItemRequestTest, MailboxesSkipRecipientsWithoutAddress) {
    // Keys 114, 122 and 123 give the name, the address and the routing type. Only the address is
    // required: an entry with just 122 yields a Mailbox with a single child.
    FakeMapperEntry full;
    full.values = {{114, u"Ann <A>"}, {122, u"ann@example.org"}, {123, u"SMTP"}};
    FakeMapperEntry bare;
    bare.values = {{122, u"bob@example.org"}};
    FakeMapperEntry none;
    none.values = {{114, u"Nobody"}};
    // The entry without an address stands in the middle, so the test also shows that the writer
    // skips it and goes on to bob.
    FakeRequestMapper list({full, none, bare});
    FragmentRequest request;
    EXPECT_EQ(Written([&](XmlWriter& w) { request.GetMailboxesXML(w, list); }),
              "<r><t:Mailbox><t:Name>Ann &lt;A&gt;</t:Name><t:EmailAddress>ann@example.org</t:EmailAddress>"
              "<t:RoutingType>SMTP</t:RoutingType></t:Mailbox><t:Mailbox><t:EmailAddress>bob@example.org"
              "</t:EmailAddress></t:Mailbox></r>");
}

TEST(ItemRequestTest, ExtendedPropertiesWithAndWithoutValue) {
    FragmentRequest request;
    // The value arrives as UTF-16 and is written as UTF-8: U+00E9 becomes the bytes C3 A9.
    EXPECT_EQ(Written([&](XmlWriter& w) { request.PutExtendedProperty(w, "0x1000", "String", u"b\u00e9"); }),
              "<r><t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x1000\" PropertyType=\"String\"/>"
              "<t:Value>b\xC3\xA9</t:Value></t:ExtendedProperty></r>");
    // An empty value drops the Value element, but the property is still named by its
    // ExtendedFieldURI.
    EXPECT_EQ(Written([&](XmlWriter& w) { request.PutExtendedProperty(w, "0x1000", "String", u""); }),
              "<r><t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0x1000\" PropertyType=\"String\"/>"
              "</t:ExtendedProperty></r>");
}

} // namespace
