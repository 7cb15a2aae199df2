/*
 * Checks which texts and lists CISIRequestMapper gives for items built on the stack. Each test
 * fills its items, puts their addresses in a list, selects an entry by index and then reads its
 * values by number. The mappers are made with OwnsNothing because neither the list nor its items
 * come from new. Selection is the state that all reads depend on, so an expectation belongs to the
 * Select call before it. Lists fetched with GetList are mappers of their own, which the tests give
 * back with Release.
 */
#include "tessaro/adaptors/exchange/isi_request_mapper.h"

#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/items/task_item.h"
#include "tessaro/toolbox/base64.h"
#include "tessaro/toolbox/conversions.h"

#include <gtest/gtest.h>

namespace {

using namespace tvnItem;
using MapperEntries = std::list<ISynchronizableItem*>;

// Builds one id out of several named parts. The pairs read name first, while PackSpecialID takes
// the value first, so the two are swapped in the call.
std::u16string Packed(std::initializer_list<std::pair<const char16_t*, const char16_t*>> parts) {
    std::u16string id;
    for (const auto& [name, value] : parts)
        CPyxItem::PackSpecialID(value, name, id);
    return id;
}

// The first item has packed ids and the second a bare one, which must come back whole under the
// same number.
TEST(ISIRequestMapper, IdsComeFromTheirPackedParts) {
    CMailItem packed, plain;
    packed.SetcId(Packed({{u"EX2007", u"AAMk1"}, {u"DEFAULT", u"00FF"}}));
    packed.SetcIdParent(Packed({{u"EX2007", u"F1"}, {u"CHKEY", u"CK9"}}));
    plain.SetcId(u"plain-id");
    MapperEntries entries{&packed, &plain};
    CISIRequestMapper mapper(&entries, CISIRequestMapper::OwnsNothing);
    ASSERT_EQ(mapper.GetCount(), 2);
    EXPECT_EQ(mapper.GetItemType(), 0) << "nothing selected yet";
    mapper.Select(0);
    EXPECT_EQ(mapper.GetItemType(), EwsItemTypeMessage);
    EXPECT_EQ(mapper.GetValue(2), u"AAMk1");
    // The item's own id was packed without a CHKEY part, so this value is empty, while the
    // parent's CHKEY part shows up under 5.
    EXPECT_EQ(mapper.GetValue(3), u"");
    EXPECT_EQ(mapper.GetValue(4), u"F1");
    EXPECT_EQ(mapper.GetValue(5), u"CK9");
    mapper.Select(1);
    EXPECT_EQ(mapper.GetValue(2), u"plain-id");
    // Index 7 is outside the two entries. It must also drop the earlier selection, so the type
    // falls back to 0 and no value is found.
    mapper.Select(7);
    EXPECT_EQ(mapper.GetItemType(), 0);
    EXPECT_FALSE(mapper.FindValue(2, nullptr));
}

// The entries' order in the list matters here: the Select indexes 0 to 6 below follow it.
TEST(ISIRequestMapper, ValuesOfEachKindInTheServiceForms) {
    CMailItem mail;
    mail.SetcRead(2);
    mail.SetcImportance(0);
    mail.SetcDateReciep(Time64Value(std::int64_t{0}));
    CTaskItem task;
    task.SetcAdvance(0.25);
    task.SetcStatus(7);
    CFolder folder;
    folder.SetcId(u"folder-id");
    folder.SetcItemType(kKindCalendar);
    CNotesItem single, threeLines;
    single.SetcData(u"Only line");
    threeLines.SetcData(u"Title\r\nsecond\r\nthird");
    CAttachedItem empty;
    empty.SetcName(u"empty.bin");
    CDestItem recipient;
    recipient.SetcAdress(u"x400:addr");
    recipient.SetcSMTPAdress(u"smtp@example.org");
    MapperEntries entries{&mail, &task, &folder, &single, &threeLines, &empty, &recipient};
    CISIRequestMapper mapper(&entries, CISIRequestMapper::OwnsNothing);

    mapper.Select(0);
    EXPECT_EQ(mapper.GetValue(47), u"false") << "an unread mail stays unread";
    EXPECT_EQ(mapper.GetValue(17), u"Low");
    EXPECT_EQ(mapper.GetValue(14), u"") << "a mail without a date gets none, not 1970-01-01";
    EXPECT_EQ(mapper.GetValue(25), u"");
    mapper.Select(1);
    EXPECT_EQ(mapper.GetItemType(), EwsItemTypeTask);
    // The item holds progress as a fraction and the mapper gives a percentage: 0.25 becomes
    // 25.000000.
    EXPECT_EQ(mapper.GetValue(68), u"25.000000");
    EXPECT_EQ(mapper.GetValue(71), u"");
    mapper.Select(2);
    EXPECT_EQ(mapper.GetValue(114), u"folder-id") << "a folder without a name is named by its id";
    EXPECT_EQ(mapper.GetValue(163), u"IPF.Appointment");
    mapper.Select(3);
    EXPECT_EQ(mapper.GetValue(7), u"Only line");
    EXPECT_EQ(mapper.GetValue(11), u"Only line");
    mapper.Select(4);
    EXPECT_EQ(mapper.GetValue(7), u"Title");
    // The first line alone serves as value 7, while value 11 keeps all the lines with each CR LF
    // turned into a single LF.
    EXPECT_EQ(mapper.GetValue(11), u"Title\nsecond\nthird");
    mapper.Select(5);
    EXPECT_EQ(mapper.GetValue(172), u"");
    EXPECT_EQ(mapper.GetValue(114), u"empty.bin");
    EXPECT_EQ(empty.GetcDisplayName(), u"empty.bin");
    mapper.Select(6);
    EXPECT_EQ(mapper.GetItemType(), 0);
    // With both addresses set, the SMTP one is given and not the x400 one.
    EXPECT_EQ(mapper.GetValue(122), u"smtp@example.org");
}

TEST(ISIRequestMapper, AnAttachmentIsSentWholeWhateverItsSizeFieldSays) {
    // The store reads the size field from another column than the data.
    std::string bytes(200000, '\0');
    // The factor 7 is odd, so the pattern runs through all 256 byte values before it repeats, zero
    // bytes included.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    // The claims cover zero, too small, far too large and the largest 64-bit value; the real
    // length is 200000 each time.
    for (const std::uint64_t claimed : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000},
                                        std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
        CAttachedItem attachment;
        attachment.SetcName(u"data.bin");
        attachment.SetcRawData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        // Set after the data, so that storing the data cannot replace the claimed size.
        attachment.SetcDataSize(claimed);
        MapperEntries entries{&attachment};
        CISIRequestMapper mapper(&entries, CISIRequestMapper::OwnsNothing);
        mapper.Select(0);
        std::string text;
        WStringToString(mapper.GetValue(172), text, 0);
        std::size_t length = 0;
        Base64Decode(text, nullptr, length);
        std::string sent(length, '\0');
        Base64Decode(text, reinterpret_cast<unsigned char*>(sent.data()), length);
        // Compared inside EXPECT_TRUE so that a failure prints the claim and the length, not
        // 200000 bytes.
        EXPECT_TRUE(sent == bytes) << claimed << ": " << length;
    }
}

TEST(ISIRequestMapper, ListsOfMailsAndContacts) {
    CMailItem mail;
    mail.SetcFrom(u"Ann");
    mail.SetcFromAdress(u"ann@example.org");
    // Flag 1 occurs twice among the four recipients, which is why list 38 is expected to hold two
    // entries.
    for (int flag : {1, 2, 1, 3}) {
        CDestItem recipient;
        recipient.SetcSMTPAdress(u"r" + std::u16string(1, static_cast<char16_t>(u'0' + flag)) + u"@x.org");
        recipient.SetcFlag(flag);
        mail.AddcTo(recipient);
    }
    CAttachedItem attachment;
    attachment.SetcName(u"a.txt");
    const unsigned char bytes[] = {'a', 'b', 'c'};
    attachment.SetcRawData(bytes, 3);
    mail.AddcAttachedFiles(attachment);
    CContactItem contact;
    // Only the second address is set. The list must still have three entries, with the first one
    // empty, so that a position keeps its meaning.
    contact.SetcEmail2(u"second@x.org");
    CCalendarItem entry;
    MapperEntries entries{&mail, &contact, &entry};
    CISIRequestMapper mapper(&entries, CISIRequestMapper::OwnsNothing);

    mapper.Select(0);
    IRequestMapper* to = mapper.GetList(38);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(to->GetCount(), 2);
    to->Release();
    IRequestMapper* from = mapper.GetList(45);
    ASSERT_NE(from, nullptr);
    from->Select(0);
    EXPECT_EQ(from->GetValue(114), u"Ann");
    EXPECT_EQ(from->GetValue(122), u"ann@example.org");
    EXPECT_EQ(from->GetValue(123), u"SMTP");
    from->Release();
    IRequestMapper* files = mapper.GetList(13);
    ASSERT_NE(files, nullptr);
    files->Select(0);
    EXPECT_EQ(files->GetItemType(), EwsItemTypeFileAttachment);
    EXPECT_EQ(files->GetValue(172), u"YWJj");
    files->Release();

    mapper.Select(1);
    IRequestMapper* addresses = mapper.GetList(124);
    ASSERT_NE(addresses, nullptr);
    ASSERT_EQ(addresses->GetCount(), 3);
    addresses->Select(0);
    EXPECT_EQ(addresses->GetValue(122), u"");
    addresses->Select(1);
    EXPECT_EQ(addresses->GetValue(122), u"second@x.org");
    addresses->Release();

    mapper.Select(2);
    // A calendar entry with nothing filled in gives null for each of these lists, not an empty
    // mapper, so callers have to test the pointer.
    for (int key : {13, 38, 45, 124})
        EXPECT_EQ(mapper.GetList(key), nullptr);
}

} // namespace
