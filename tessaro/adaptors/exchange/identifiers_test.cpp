/*
 * Checks the small parts that requests are built from: folder and item ids, property paths, custom
 * items and the owning pointer list. The first three tests compare exact XML, including escaping
 * and out-of-range values. The last two cover ownership, where raw pointers are handed over and
 * freed by their container.
 */
#include "tessaro/adaptors/exchange/custom_item.h"
#include "tessaro/adaptors/exchange/folder_id.h"
#include "tessaro/adaptors/exchange/property_path.h"
#include "tessaro/adaptors/exchange/xml_writer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::string PathXml(IPropertyPath& path) {
    XmlWriter writer;
    path.GetAsXML(writer);
    return writer.GetXml();
}

TEST(IdentifiersTest, FolderIdsWriteTheirElements) {
    EXPECT_EQ(CSpecialFolderId(4).GetFolderIdXML(), "<t:DistinguishedFolderId Id=\"inbox\"/>");
    EXPECT_EQ(CSpecialFolderId(14).GetFolderIdXML(), "<t:DistinguishedFolderId Id=\"voicemail\"/>");
    // 15 and -1 lie just outside the name table on either side. The element is still written, with
    // an empty Id, so a bad folder number does not show up as a missing element.
    EXPECT_EQ(CSpecialFolderId(15).GetFolderIdXML(), "<t:DistinguishedFolderId Id=\"\"/>");
    EXPECT_EQ(CSpecialFolderId(-1).GetFolderIdXML(), "<t:DistinguishedFolderId Id=\"\"/>");
    EXPECT_EQ(CFolderId("AAMk+/=").GetFolderIdXML(), "<t:FolderId Id=\"AAMk+/=\"/>");
    EXPECT_EQ(CItemId("AAMk").GetItemXML(), "<t:ItemId Id=\"AAMk\"/>");
    const CSpecialFolderId original(8);
    EXPECT_EQ(CSpecialFolderId(original).GetFolderIdXML(), "<t:DistinguishedFolderId Id=\"sentitems\"/>");
}

TEST(IdentifiersTest, IdTextsAreEscaped) {
    // Ids may come from packed ids of other sources; a quote must not end the attribute.
    EXPECT_EQ(CFolderId("a\"/><x y=\"&").GetFolderIdXML(), "<t:FolderId Id=\"a&quot;/&gt;&lt;x y=&quot;&amp;\"/>");
    EXPECT_EQ(CItemId("<").GetItemXML(), "<t:ItemId Id=\"&lt;\"/>");
}

TEST(IdentifiersTest, PropertyPathsWriteOneEmptyElement) {
    CFieldURI field("item:Subject");
    EXPECT_EQ(PathXml(field), "<t:FieldURI FieldURI=\"item:Subject\"/>");
    CFiledConstant constant("IPF.Note");
    EXPECT_EQ(PathXml(constant), "<t:Constant Value=\"IPF.Note\"/>");

    CExtendedFieldURI tagOnly;
    // The tag text is written as given, leading zero and capitals included, while the type number
    // 2 is translated to "Binary".
    tagOnly.SetPropertyTag("0x0FFF");
    tagOnly.SetPropertyType(2);
    EXPECT_EQ(PathXml(tagOnly), "<t:ExtendedFieldURI PropertyTag=\"0x0FFF\" PropertyType=\"Binary\"/>");

    CExtendedFieldURI named;
    named.SetDistinguishedPropertySetId(PropertySetPublicStrings);
    named.SetPropertyName("Keywords");
    named.SetPropertyType(PropertyTypeStringArray);
    EXPECT_EQ(PathXml(named),
              "<t:ExtendedFieldURI DistinguishedPropertySetId=\"PublicStrings\" PropertyName=\"Keywords\" "
              "PropertyType=\"StringArray\"/>");

    // The two set ids exclude each other, and so do the name and the id: whichever is set later
    // removes the earlier one from the output. The unknown type 99 still writes the PropertyType
    // attribute, but empty.
    CExtendedFieldURI lastWins;
    lastWins.SetDistinguishedPropertySetId(PropertySetTask);
    lastWins.SetPropertySetId("{00062003-0000-0000-C000-000000000046}");
    lastWins.SetPropertyName("x");
    lastWins.SetPropertyId("0x8101");
    lastWins.SetPropertyType(99);
    EXPECT_EQ(PathXml(lastWins),
              "<t:ExtendedFieldURI PropertySetId=\"{00062003-0000-0000-C000-000000000046}\" PropertyId=\"0x8101\" "
              "PropertyType=\"\"/>");

    // GetCopy hands over a new object that the caller must delete, hence the unique_ptr.
    std::unique_ptr<IPropertyPath> copy(lastWins.GetCopy());
    EXPECT_EQ(PathXml(*copy), PathXml(lastWins));
    std::unique_ptr<IPropertyPath> fieldCopy(field.GetCopy());
    EXPECT_EQ(PathXml(*fieldCopy), PathXml(field));
}

TEST(IdentifiersTest, CustomItemsHoldValuesAndOwnTheirChildren) {
    CCustomItem item;
    EXPECT_EQ(item.GetPropertyValue("missing"), "");
    // Reading a missing property also creates it with an empty value, so a later count finds one
    // entry.
    EXPECT_EQ(item.GetProperties().count("missing"), 1u);
    item.SetPropertyValue("a", "1");
    item.SetPropertyValue("a", "2");
    EXPECT_EQ(item.GetPropertyValue("a"), "2");
    // The test never deletes these pointers, since AddChild passes ownership to the item. After
    // RemoveChilds, child must not be used any more.
    auto* child = new CCustomItem;
    child->AddChild(new CCustomItem);
    item.AddChild(child);
    item.AddChild(new CCustomItem);
    EXPECT_EQ(item.GetChildCount(), 2);
    EXPECT_EQ(item.GetChild(0), child);
    // -1 and 2 are the nearest indexes outside a list of two; both give null.
    EXPECT_EQ(item.GetChild(-1), nullptr);
    EXPECT_EQ(item.GetChild(2), nullptr);
    item.RemoveChilds();
    EXPECT_EQ(item.GetChildCount(), 0);
}

TEST(IdentifiersTest, ClearingAnOwnedListTwiceIsHarmless) {
    CAutoFreeList<IFolderId*> list;
    list.push_back(new CFolderId("x"));
    // A null entry and entries of different concrete classes must both survive being deleted
    // through IFolderId pointers.
    list.push_back(nullptr);
    list.push_back(new CSpecialFolderId(1));
    list.Clear();
    EXPECT_TRUE(list.empty());
    // The second call would free the same objects again if the first had left their pointers in
    // the list.
    list.Clear();
    EXPECT_TRUE(list.empty());
}

} // namespace
