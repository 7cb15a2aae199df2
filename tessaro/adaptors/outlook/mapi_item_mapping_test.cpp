/*
 * Runs the Outlook source against a test profile, with the fixture's tests repeated for a Unicode
 * store and an 8-bit store. A typical test creates a message through the profile builder, gives
 * its id as text to an item, writes the item through the source and reads it back into a fresh
 * one. Many also look at the stored properties directly, since a writer and a reader with matching
 * mistakes would still agree with each other. Failures set with FailCall stay in the shared
 * profile until ClearFailures, so tests lift them before they inspect or retry.
 */
#include "tessaro/adaptors/outlook/mapi_item_mapping.h"

#include "platform/mapi/mapi_profile.h"
#include "platform/text/encoding.h"
#include "tessaro/adaptors/outlook/mapi_db_v2.h"
#include "tessaro/adaptors/outlook/mapi_mapping_internal.h"
#include "tessaro/adaptors/outlook/outlook_item_values.h"
#include "tessaro/adaptors/outlook/test_support/outlook_test_profile.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/items/task_item.h"
#include "tessaro/toolbox/test_support/trace_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace tvnDB {
namespace {

using platform::mapi::EntryIdBytes;
using platform::mapi::ProfileBuilder;
using platform::mapi::PropertyData;
using platform::mapi::StandardFolder;
using platform::mapi::StoreKind;

// The profile names messages by bytes and the items name them by text; the tests cross from one to
// the other here.
std::u16string IdText(const EntryIdBytes& bytes) {
    return BinaryToIdText(static_cast<ULONG>(bytes.size()), bytes.data());
}

// The recipient rows of a message, counted by their row ids.
std::size_t RecipientRows(const ProfileBuilder& profile, const EntryIdBytes& message) {
    std::size_t rows = 0;
    // The rows come as one flat list of properties, so the row id serves as the mark of a row: two
    // recipients with several properties apiece still count as 2.
    for (const platform::mapi::Property& property : profile.Recipients(message))
        rows += property.tag == PR_ROWID ? 1 : 0;
    return rows;
}

// Copies an item's contents out as a string that can be compared with the placeholder texts. The
// buffer is five bytes longer than the reported size, so it is not empty for an item of size 0,
// and a length of zero or less gives an empty string.
std::string RawData(const tvnItem::CAttachedItem& item) {
    std::vector<unsigned char> buffer(item.GetcDataSize() + 5);
    std::int64_t length = 0;
    item.GetcRawData(buffer.data(), length);
    return std::string(reinterpret_cast<const char*>(buffer.data()),
                       length > 0 ? static_cast<std::size_t>(length) : 0);
}

// Builds an SMTP recipient whose address and SMTP address are the same text. The parent id is left
// unset: a test that calls AddDest sets it first, while recipients placed in a mail or a list go
// without it. Tests of other address types overwrite the type and the SMTP address afterwards.
tvnItem::CDestItem Recipient(int flag, const std::u16string& name, const std::u16string& address) {
    tvnItem::CDestItem recipient;
    recipient.SetcFlag(flag);
    recipient.SetcDisplayName(name);
    recipient.SetcAdressType(u"SMTP");
    recipient.SetcAdress(address);
    recipient.SetcSMTPAdress(address);
    return recipient;
}

// The real Outlook source, open on the standard stand-in profile; each test
// writes and reads in one of its stores.
class OutlookMappingTest : public ::testing::TestWithParam<StoreKind> {
protected:
    // The initialisers depend on the order in which the members are declared: the profile exists
    // before the reference to its builder is taken, and the store id is picked from it. The source
    // is opened in the body, once every member is there.
    OutlookMappingTest()
        : profile_(testProfile_.Builder()),
          store_(GetParam() == StoreKind::Unicode ? testProfile_.Personal()
                                                  : testProfile_.Archive()),
          source_(&openSource_) {
        // A fatal assertion contains a return with an expression, which a constructor does not
        // allow, so a failed opening is recorded and the test body still runs.
        EXPECT_EQ(openSource_.Open(0, u""), 0);
    }
    // Closing comes before the members are destroyed. They go in reverse order, so the source is
    // gone before the profile it was opened on.
    ~OutlookMappingTest() override { openSource_.Close(); }

    // Puts an otherwise empty message of the given class in a standard folder of the store under
    // test. The properties are stored without passing through the source, which lets a test
    // prepare what another writer would have left.
    EntryIdBytes NewMessage(StandardFolder folder, const std::string& messageClass,
                            const platform::mapi::PropertyList& properties = {}) {
        return profile_.AddMessage(profile_.Folder(store_, folder), messageClass, properties);
    }
    // A missing class, or one held in another form, gives an empty string. That equals none of the
    // expected names, so the test fails on a comparison and not on an exception from std::get.
    std::string StoredClass(const EntryIdBytes& message) {
        const PropertyData value = profile_.Get(message, PR_MESSAGE_CLASS_A);
        return std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : "";
    }
    // Gives the full tag of a named property in the store under test. The id is looked up because
    // a store assigns its own: the number in the call, such as 0x8213, is the name and not the id.
    // A result above 0xFFFF is taken as a whole tag and reduced to its id first, so 0x80010003
    // gives 0x8001, which is then joined with the wanted type.
    ULONG Named(const GUID& set, LONG id, ULONG type) {
        const ULONG named = profile_.NamedPropertyId(store_, set, id);
        return PROP_TAG(type, named > 0xFFFF ? PROP_ID(named) : named);
    }
    bool Unicode() const { return GetParam() == StoreKind::Unicode; }

    outlook_test::OutlookTestProfile testProfile_;
    ProfileBuilder& profile_;
    EntryIdBytes store_;
    CMAPIDBv2 openSource_;
    // Points at openSource_ and owns nothing.
    CMAPIDBv2* source_;
};

// Runs the fixture's tests once per store kind; the constructor maps Unicode to the personal store
// and EightBit to the archive. The last argument puts the kind in the test's name, so a failure
// report tells which store was in use.
INSTANTIATE_TEST_SUITE_P(Stores, OutlookMappingTest,
                         ::testing::Values(StoreKind::Unicode, StoreKind::EightBit),
                         [](const auto& info) {
                             return info.param == StoreKind::Unicode ? "Unicode" : "EightBit";
                         });

TEST_P(OutlookMappingTest, MailRoundTripsWithBodiesRecipientsAndThreeAttachments) {
    const EntryIdBytes message = NewMessage(StandardFolder::Inbox, "IPM.Note",
                                            {platform::mapi::BoolProperty(0x0029000B, true)});
    tvnItem::CMailItem mail;
    mail.SetcId(IdText(message));
    mail.SetcSubject(u"Quarterly report");
    mail.SetcFrom(u"Ann Smith");
    mail.SetcFromAdress(u"ann@example.com");
    mail.SetcInternetId(u"<1234@example.com>");
    mail.SetcImportance(2);
    mail.SetcRead(1);
    // The received and sent dates lie 1000 seconds apart, so a reader that mixed them up would
    // fail the check on 1300000000.
    mail.SetcDateReciep(Time64Value(std::int64_t{1300000000}));
    mail.SetcDateSend(Time64Value(std::int64_t{1299999000}));
    mail.SetcHTMLBody(u"<HTML><BODY><p>Figures &amp; notes</p></BODY></HTML>");
    mail.SetcBody(u"Figures & notes");
    std::vector<tvnItem::CDestItem> recipients = {Recipient(1, u"Bob", u"bob@example.com"),
                                                  Recipient(2, u"Carol", u"carol@example.com"),
                                                  Recipient(3, u"Dave", u"dave@example.com")};
    mail.SetcTo(recipients);
    tvnItem::CAttachedItem plain;
    plain.SetcName(u"figures.csv");
    plain.SetcDisplayName(u"figures.csv");
    const std::string contents = "a,b\r\n1,2\r\n";
    plain.SetcRawData(reinterpret_cast<const unsigned char*>(contents.data()), contents.size());
    std::vector<tvnItem::CAttachedItem> attachments = {plain};
    mail.SetcAttachedFiles(attachments);

    // No message place is passed, so the test has no open message to share with the call or to
    // release after it.
    EXPECT_EQ(source_->SetMailData(&mail, nullptr), 0);
    // These two go straight into the store after the item has been written. The first has exactly
    // the limit, 0xF00000 or 15,728,640 bytes, the smallest size whose contents are not loaded.
    // The second is an embedded message, which has no plain bytes to load.
    profile_.AddAttachment(message,
                           {platform::mapi::TextProperty(PR_ATTACH_LONG_FILENAME_W, u"big.iso")},
                           std::string(kAttachmentLoadLimit, 'x'));
    profile_.AddEmbeddedMessage(
        message, {platform::mapi::TextProperty(PR_DISPLAY_NAME_W, u"Forwarded")}, "IPM.Note", {});
    // The boolean property given when the message was created is its request for a read receipt.
    // Without that request an empty list would prove nothing about how the write sets the read
    // state.
    EXPECT_TRUE(profile_.SentReadReceipts().empty());
    // The item was given a name and an address but no entry id for the sender, so the stored one
    // has to be composed from those texts.
    EXPECT_EQ(profile_.Get(message, PR_SENDER_ENTRYID),
              PropertyData(platform::mapi::MakeOneOffEntryId(u"Ann Smith", u"SMTP",
                                                             u"ann@example.com", true, true)));

    tvnItem::CMailItem read;
    read.SetcId(IdText(message));
    EXPECT_EQ(source_->GetMailData(&read, 1), 0);
    EXPECT_EQ(read.GetcSubject(), u"Quarterly report");
    EXPECT_EQ(read.GetcFrom(), u"Ann Smith");
    EXPECT_EQ(read.GetcFromAdress(), u"ann@example.com");
    EXPECT_EQ(read.GetcInternetId(), u"<1234@example.com>");
    EXPECT_EQ(read.GetcImportance(), 2);
    EXPECT_EQ(read.GetcRead(), 1);
    EXPECT_EQ(read.GetcDateReciep().Get(), 1300000000);
    EXPECT_EQ(read.GetcHTMLBody(), mail.GetcHTMLBody());
    EXPECT_EQ(read.GetcBody(), mail.GetcBody());
    // Fatal, because the loop below indexes three elements.
    ASSERT_EQ(read.GetcTo().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The flags 1, 2 and 3 were given in list order, so comparing with i + 1 checks both the
        // flag and the order of the recipients.
        EXPECT_EQ(read.GetcTo()[i].GetcFlag(), static_cast<int>(i + 1));
        EXPECT_EQ(read.GetcTo()[i].GetcAdress(), recipients[i].GetcAdress());
        EXPECT_EQ(read.GetcTo()[i].GetcDisplayName(), recipients[i].GetcDisplayName());
    }
    std::vector<tvnItem::CAttachedItem> stored;
    read.GetcAttachedFiles(stored);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].GetcName(), u"figures.csv");
    EXPECT_EQ(RawData(stored[0]), contents);
    EXPECT_EQ(RawData(stored[1]), "TooBig");
    // The size still tells the real length, although the item holds just the six characters of the
    // placeholder.
    EXPECT_EQ(stored[1].GetcSize(), kAttachmentLoadLimit);
    EXPECT_EQ(RawData(stored[2]), "Unavailable");
    EXPECT_EQ(read.GetcHasAttached(), 1);
}

TEST_P(OutlookMappingTest, PlaceholdersNeverOverwriteOrBecomeAttachments) {
    const EntryIdBytes message = NewMessage(StandardFolder::Inbox, "IPM.Note");
    const std::string big(kAttachmentLoadLimit, 'y');
    const LONG number = profile_.AddAttachment(
        message, {platform::mapi::TextProperty(PR_ATTACH_LONG_FILENAME_W, u"big.iso")}, big);
    tvnItem::CMailItem read;
    read.SetcId(IdText(message));
    ASSERT_EQ(source_->GetMailData(&read, 1), 0);
    std::vector<tvnItem::CAttachedItem> stored;
    read.GetcAttachedFiles(stored);
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(RawData(stored[0]), "TooBig");

    // The item now carries "TooBig" as its data. The update has to succeed without storing those
    // six bytes over the 15 MiB in the message.
    EXPECT_EQ(source_->UpdateAttached(&stored[0], tvnItem::kKindAttachment), 0);
    platform::mapi::PropertyList properties = profile_.AttachmentProperties(message, number);
    // Starts as false so that an attachment whose data property has vanished fails as well as one
    // whose data has shrunk.
    bool bytesKept = false;
    for (const platform::mapi::Property& property : properties) {
        if (property.tag == PR_ATTACH_DATA_BIN)
            bytesKept = std::get<EntryIdBytes>(property.data).size() == big.size();
    }
    EXPECT_TRUE(bytesKept);

    // Copied into another message, the placeholder makes no attachment.
    const EntryIdBytes other = NewMessage(StandardFolder::Inbox, "IPM.Note");
    // The item keeps its placeholder and its old id; the new parent id alone directs the add to
    // the other message.
    stored[0].SetcIdParent(IdText(other));
    // Skipping a placeholder counts as success, so a caller can't tell from the result that no
    // attachment was made.
    EXPECT_EQ(source_->AddAttached(&stored[0], 0), 0);
    EXPECT_TRUE(profile_.Attachments(other).empty());
}

TEST_P(OutlookMappingTest, AnAttachmentIsStoredWholeWhateverItsSizeFieldSays) {
    // The own store reads the size field from another column than the data.
    std::string bytes(200000, '\0');
    // Steps of 7 pass through all 256 byte values before the pattern repeats, since 7 and 256
    // share no factor. The data therefore holds zero bytes and bytes above 0x7F, and a lost or
    // shifted stretch shows up unless it is a multiple of 256 long, in which case the length gives
    // a loss away.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    // The claims lie on both sides of the real 200,000 bytes: none, one and 1000 would cut the
    // data short, while 2^40 and the largest 64-bit value would read past its end or ask for a
    // huge buffer. Adding one to the last would wrap to 0.
    for (const std::uint64_t claimed : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000},
                                        std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
        const EntryIdBytes message = NewMessage(StandardFolder::Inbox, "IPM.Note");
        tvnItem::CAttachedItem attached;
        attached.SetcIdParent(IdText(message));
        attached.SetcName(u"data.bin");
        attached.SetcRawData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        // Set after the contents, so that the claim is the last word on the size field.
        attached.SetcDataSize(claimed);
        EXPECT_EQ(source_->AddAttached(&attached, 0), 0) << claimed;
        const std::vector<LONG> numbers = profile_.Attachments(message);
        ASSERT_EQ(numbers.size(), 1u) << claimed;
        std::size_t storedSize = 0;
        bool same = false;
        for (const platform::mapi::Property& property :
             profile_.AttachmentProperties(message, numbers[0])) {
            if (property.tag != PR_ATTACH_DATA_BIN)
                continue;
            const EntryIdBytes& data = std::get<EntryIdBytes>(property.data);
            storedSize = data.size();
            // The form of std::equal with two ends also compares the lengths. The cast is needed
            // where char is signed: byte 35 of the pattern is 0xF5, which would otherwise compare
            // as -11 and differ from the stored 245.
            same = std::equal(data.begin(), data.end(), bytes.begin(), bytes.end(),
                              [](auto a, char b) { return a == static_cast<unsigned char>(b); });
        }
        EXPECT_TRUE(same) << claimed << ": " << storedSize;
    }
}

TEST_P(OutlookMappingTest, RecipientTextsAreWrittenInTheFormOfTheMessagesStore) {
    const EntryIdBytes message = NewMessage(StandardFolder::Inbox, "IPM.Note");
    // Wide texts survive only where the store takes them; the 8-bit store
    // keeps what its code page holds.
    const std::u16string name = Unicode() ? u"Дмитрий Ølsen 日本" : u"Zoë Ølsen";
    tvnItem::CDestItem recipient = Recipient(1, name, u"dmitri@example.com");
    recipient.SetcIdParent(IdText(message));
    // The empty second argument means that there is no earlier row to replace.
    ASSERT_EQ(source_->AddDest(&recipient, u""), 0);
    ItemList listed;
    ASSERT_EQ(source_->GetDestList(listed, IdText(message), 0), 0);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(static_cast<tvnItem::CDestItem*>(listed.front())->GetcDisplayName(), name);
    // The listing filled the list with items of its own making, and the test hands them back
    // through the source when it has finished with them.
    source_->FreeList(listed);
}

TEST_P(OutlookMappingTest, RecipientsWithoutAnSmtpAddressKeepTheirOwnRows) {
    const EntryIdBytes message = NewMessage(StandardFolder::Inbox, "IPM.Note");
    tvnItem::CDestItem bob = Recipient(1, u"Bob", u"/o=Org/cn=bob");
    tvnItem::CDestItem carol = Recipient(1, u"Carol", u"/o=Org/cn=carol");
    // Both recipients end with the same empty SMTP address and differ in their EX addresses. A
    // match on the SMTP address alone would take Bob's row for Carol's, and the two would share an
    // id.
    for (tvnItem::CDestItem* recipient : {&bob, &carol}) {
        recipient->SetcAdressType(u"EX");
        recipient->SetcSMTPAdress(u"");
        recipient->SetcIdParent(IdText(message));
        ASSERT_EQ(source_->AddDest(recipient, u""), 0);
    }
    EXPECT_NE(carol.GetcId(), bob.GetcId());
    // Removing Carol by her id leaves Bob.
    EXPECT_EQ(source_->RemoveItem(&carol, 0), 0);
    ItemList listed;
    ASSERT_EQ(source_->GetDestList(listed, IdText(message), 0), 0);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(static_cast<tvnItem::CDestItem*>(listed.front())->GetcDisplayName(), u"Bob");
    source_->FreeList(listed);
}

TEST_P(OutlookMappingTest, ReplacingARecipientAddsBeforeItRemoves) {
    const EntryIdBytes message = NewMessage(StandardFolder::Inbox, "IPM.Note");
    tvnItem::CDestItem recipient = Recipient(1, u"Bob", u"bob@example.com");
    recipient.SetcIdParent(IdText(message));
    ASSERT_EQ(source_->AddDest(&recipient, u""), 0);
    // Copied before the next call, because a successful AddDest stores the id of the new row in
    // the item.
    const std::u16string oldId = recipient.GetcId();
    ASSERT_FALSE(oldId.empty());

    // Makes the first call to ModifyRecipients fail. As the new row is added first, the failure
    // comes before Bob's old row is touched and the message still has one recipient. With the
    // removal first, a failure between the two steps could lose him.
    profile_.FailCall("IMessage::ModifyRecipients", MAPI_E_DISK_ERROR, 0, 1);
    recipient.SetcDisplayName(u"Robert");
    EXPECT_NE(source_->AddDest(&recipient, oldId), 0);
    EXPECT_EQ(RecipientRows(profile_, message), 1u);

    profile_.ClearFailures();
    EXPECT_EQ(source_->AddDest(&recipient, oldId), 0);
    tvnItem::CMailItem read;
    read.SetcId(IdText(message));
    ASSERT_EQ(source_->GetMailData(&read, 0), 0);
    ASSERT_EQ(read.GetcTo().size(), 1u);
    EXPECT_EQ(read.GetcTo()[0].GetcDisplayName(), u"Robert");
    // The item has to leave the call with the id of the new row, or a later update or removal
    // through it would look for a row that is gone.
    EXPECT_EQ(read.GetcTo()[0].GetcId(), recipient.GetcId());
}

TEST_P(OutlookMappingTest, RecipientsAreMatchedByTheirAddresses) {
    const EntryIdBytes message = NewMessage(StandardFolder::Inbox, "IPM.Note");
    tvnItem::CMailItem mail;
    mail.SetcId(IdText(message));
    std::vector<tvnItem::CDestItem> recipients = {Recipient(1, u"Bob", u"bob@example.com"),
                                                  Recipient(2, u"Carol", u"carol@example.com")};
    mail.SetcTo(recipients);
    ASSERT_EQ(source_->SetDestToMail(&mail), 0);
    // SetDestToMail writes the row ids back into the mail's recipients, which is where this one
    // comes from.
    const std::u16string bobId = mail.GetcTo()[0].GetcId();

    // Bob stays as he is; Carol's new SMTP address makes her a new row.
    recipients = mail.GetcTo();
    recipients[1].SetcSMTPAdress(u"carol@new.example.com");
    mail.SetcTo(recipients);
    EXPECT_EQ(source_->SetDestToMail(&mail), 0);
    // Two rows mean that Carol's former row went when the new one came; three would mean that both
    // were kept.
    EXPECT_EQ(RecipientRows(profile_, message), 2u);
    ItemList listing;
    ASSERT_EQ(source_->GetDestList(listing, IdText(message), 0), 0);
    ASSERT_EQ(listing.size(), 2u);
    // An unchanged id shows that Bob's row was matched and left alone, not removed and written
    // again.
    EXPECT_EQ(listing.front()->GetcId(), bobId);
    auto* carol = dynamic_cast<tvnItem::CDestItem*>(listing.back());
    ASSERT_NE(carol, nullptr);
    EXPECT_EQ(carol->GetcSMTPAdress(), u"carol@new.example.com");
    source_->FreeList(listing);

    int status = 0;
    tvnItem::CDestItem missing;
    missing.SetcIdParent(IdText(message));
    missing.SetcId(u"999");
    // The null status is refused with a result code of its own. With a status to fill, the same
    // lookup returns 0 and reports the miss there and by emptying the item's id, so callers have
    // to look at the status and not just at the result.
    EXPECT_EQ(source_->GetDestData(&missing, nullptr), kMappingNoStatus);
    EXPECT_EQ(source_->GetDestData(&missing, &status), 0);
    EXPECT_EQ(status, kMappingNotFound);
    EXPECT_EQ(missing.GetcId(), u"");
}

TEST_P(OutlookMappingTest, AttachmentEdgeCases) {
    const EntryIdBytes message = NewMessage(StandardFolder::Inbox, "IPM.Note");
    const LONG unnamed = profile_.AddAttachment(message, {}, "data");
    // One byte below the limit, the largest contents that are still loaded. The mail round trip
    // above covers the limit itself.
    const LONG largestLoaded = profile_.AddAttachment(
        message, {platform::mapi::TextProperty(PR_ATTACH_FILENAME_W, u"edge.bin")},
        std::string(kAttachmentLoadLimit - 1, 'z'));

    tvnItem::CAttachedItem item;
    item.SetcIdParent(IdText(message));
    // An attachment's id is its number as decimal text. Adding the number to the character 0 works
    // for a single digit, which holds for the first two attachments of a new message.
    item.SetcId(std::u16string(1, static_cast<char16_t>(u'0' + unnamed)));
    // Mode 3 fills in the name and the size, 4 for "data", and leaves the contents out. The
    // attachment was stored without a name, so the item gets the default "Attachment".
    EXPECT_EQ(source_->GetAttachedData(&item, 3), 0);
    EXPECT_EQ(item.GetcName(), u"Attachment");
    EXPECT_EQ(item.GetcSize(), 4u);
    EXPECT_EQ(RawData(item), "");

    tvnItem::CAttachedItem edge;
    edge.SetcIdParent(IdText(message));
    edge.SetcId(std::u16string(1, static_cast<char16_t>(u'0' + largestLoaded)));
    EXPECT_EQ(source_->GetAttachedData(&edge, 1), 0);
    EXPECT_EQ(RawData(edge).size(), kAttachmentLoadLimit - 1);

    // The expected value is kMappingNotFound, 0x10011, with the bit 0x20000000 added.
    EXPECT_EQ(source_->MAPI_RemoveAttached(IdText(message), 77), 0x20010011);
    tvnItem::CAttachedItem gone;
    gone.SetcIdParent(IdText(message));
    gone.SetcId(u"77");
    // Reading an attachment that is not there returns 0 and empties the id, whereas removing one
    // reports an error. A reader has to test the id.
    EXPECT_EQ(source_->GetAttachedData(&gone, 1), 0);
    EXPECT_EQ(gone.GetcId(), u"");
}

TEST_P(OutlookMappingTest, AnIdThatNamesNoMessageEmptiesTheItem) {
    tvnItem::CMailItem mail;
    // Valid hexadecimal for eight bytes, so the text passes as an entry id and it is the opening
    // of the message that finds nothing. The read still returns 0; the emptied id is the sign that
    // the message does not exist.
    mail.SetcId(u"00000000DEADBEEF");
    EXPECT_EQ(source_->GetMailData(&mail, 0), 0);
    EXPECT_EQ(mail.GetcId(), u"");
    tvnItem::CContactItem contact;
    // This text is no entry id at all: it has blanks and letters beyond F. A write that finds no
    // message returns an error, unlike the read above.
    contact.SetcId(u"not an id");
    EXPECT_EQ(source_->SetContactData(&contact), kMappingNoMessage | kPcSourceBit);
}

TEST_P(OutlookMappingTest, ZeroReceivedDateAndTextOnlyBodyRoundTrip) {
    const EntryIdBytes message = NewMessage(StandardFolder::Inbox, "IPM.Note");
    tvnItem::CMailItem mail;
    mail.SetcId(IdText(message));
    // No HTML body and no received date are set. The text has the three characters that HTML
    // reserves and a line break, so the body made from it shows how each of them is converted.
    mail.SetcBody(u"1 < 2 & 3 > 2\r\nbye");
    mail.SetcRead(2);
    ASSERT_EQ(source_->SetMailData(&mail, nullptr), 0);
    // SetMailData puts the HTML body it made into the caller's item. The ampersand has to be
    // escaped before the angle brackets: the other order would turn &lt; into &amp;lt;. The CR LF
    // pair becomes a single <BR>.
    EXPECT_EQ(mail.GetcHTMLBody(), u"<HTML><BODY>1 &lt; 2 &amp; 3 &gt; 2<BR>bye</BODY></HTML>");

    tvnItem::CMailItem read;
    read.SetcId(IdText(message));
    ASSERT_EQ(source_->GetMailData(&read, 0), 0);
    // The unset date comes back as 0 and not as the time of the write.
    EXPECT_EQ(read.GetcDateReciep().Get(), 0);
    EXPECT_EQ(read.GetcRead(), 2);
    EXPECT_EQ(read.GetcBody(), u"1 < 2 & 3 > 2\r\nbye");
    EXPECT_EQ(read.GetcHTMLBody(), mail.GetcHTMLBody());
}

// The stored HTML body as it was written: its type and its bytes.
struct StoredHtmlBody {
    // 0 when the message has no HTML body.
    ULONG type = 0;
    std::string bytes;
};

// Looks for the property by its id and leaves the type aside, because the body can be stored as
// 8-bit text or as binary under the same id. The type is returned so that a test can tell which
// form was written.
StoredHtmlBody StoredHtmlOf(const ProfileBuilder& profile, const EntryIdBytes& message) {
    for (const platform::mapi::Property& property : profile.Properties(message)) {
        if (PROP_ID(property.tag) != PROP_ID(PR_HTML))
            continue;
        if (const auto* narrow = std::get_if<std::string>(&property.data))
            return {PROP_TYPE(property.tag), *narrow};
        if (const auto* bytes = std::get_if<EntryIdBytes>(&property.data))
            return {PROP_TYPE(property.tag), std::string(bytes->begin(), bytes->end())};
        // Any other form, such as wide text, keeps its type but gives no bytes, so a comparison
        // with a real body fails.
        return {PROP_TYPE(property.tag), {}};
    }
    return {};
}

// 0 stands for a message that names no code page, the same meaning it has in the tables of the
// tests below.
LONG StoredCodePage(const ProfileBuilder& profile, const EntryIdBytes& message) {
    const PropertyData value = profile.Get(message, PR_INTERNET_CPID);
    return std::holds_alternative<LONG>(value) ? std::get<LONG>(value) : 0;
}

TEST_P(OutlookMappingTest, BodiesBeyondWindows1252RoundTripInUtf8) {
    // Greek, Cyrillic, Japanese with Chinese, and Latin with emoji. In the last text é exists in
    // Windows-1252 while the emoji are surrogate pairs: one pair has to become one sequence of
    // four UTF-8 bytes, not two of three.
    const std::u16string texts[] = {
        u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u03BA\u03CC\u03C3\u03BC\u03B5",
        u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440",
        u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8 \u4E2D\u6587",
        u"Caf\u00E9 party \U0001F389 at 8 \U0001F600",
    };
    for (const std::u16string& text : texts) {
        // Without an HTML body the source makes one from the text, and that body has to take the
        // same path to UTF-8 as one that was supplied.
        for (const bool withHtml : {true, false}) {
            SCOPED_TRACE(platform::Utf16ToUtf8(text) + (withHtml ? " html" : " text only"));
            const EntryIdBytes message = NewMessage(StandardFolder::Inbox, "IPM.Note");
            const std::u16string html = withHtml ? u"<HTML><BODY><p>" + text + u"</p></BODY></HTML>"
                                                 : outlook::HtmlBodyFromText(text);
            tvnItem::CMailItem mail;
            mail.SetcId(IdText(message));
            mail.SetcSubject(u"Greetings");
            if (withHtml)
                mail.SetcHTMLBody(html);
            mail.SetcBody(text);
            ASSERT_EQ(source_->SetMailData(&mail, nullptr), 0);
            EXPECT_EQ(mail.GetcHTMLBody(), html);
            // 65001 is the Windows number for UTF-8. The stored code page and the stored bytes
            // have to change together, since a reader decodes the bytes by that number.
            EXPECT_EQ(StoredCodePage(profile_, message), 65001);
            EXPECT_EQ(StoredHtmlOf(profile_, message).bytes, platform::Utf16ToUtf8(html));

            tvnItem::CMailItem read;
            read.SetcId(IdText(message));
            ASSERT_EQ(source_->GetMailData(&read, 0), 0);
            EXPECT_EQ(read.GetcHTMLBody(), html);
            // An 8-bit store keeps its text body in its own code page; the
            // HTML body carries every character there.
            if (Unicode()) {
                EXPECT_EQ(mail.GetcBody(), text);
                EXPECT_EQ(read.GetcBody(), text);
            }
        }
    }
}

TEST_P(OutlookMappingTest, AWindows1252HtmlBodyIsStoredAsItAlwaysWas) {
    const std::u16string html =
        u"<HTML><BODY><p>Caf\u00E9 \u20AC 5 \u2013 na\u00EFve</p></BODY></HTML>";
    // The euro sign and the en dash are the bytes 0x80 and 0x96 in Windows-1252. Latin-1 has
    // control characters there, so a conversion by Latin-1 would fail on them even though é and ï
    // are the same in both.
    const std::string bytes = "<HTML><BODY><p>Caf\xE9 \x80 5 \x96 na\xEFve</p></BODY></HTML>";
    // The message names no code page, the wrong one or the right one before the write. The wrong
    // one has to be replaced: read as UTF-8, the byte 0xE9 followed by a blank is not a valid
    // sequence.
    for (const LONG earlierCodePage : {0, 65001, 1252}) {
        SCOPED_TRACE(earlierCodePage);
        platform::mapi::PropertyList earlier;
        if (earlierCodePage != 0)
            earlier.push_back(platform::mapi::LongProperty(PR_INTERNET_CPID, earlierCodePage));
        const EntryIdBytes message = NewMessage(StandardFolder::Inbox, "IPM.Note", earlier);
        tvnItem::CMailItem mail;
        mail.SetcId(IdText(message));
        mail.SetcHTMLBody(html);
        ASSERT_EQ(source_->SetMailData(&mail, nullptr), 0);
        const StoredHtmlBody stored = StoredHtmlOf(profile_, message);
        EXPECT_EQ(stored.type, ULONG(PT_STRING8));
        EXPECT_EQ(stored.bytes, bytes);
        // A message that named no code page names none; one that named
        // another now names the one its bytes are in.
        EXPECT_EQ(StoredCodePage(profile_, message), earlierCodePage == 0 ? 0 : 1252);

        tvnItem::CMailItem read;
        read.SetcId(IdText(message));
        ASSERT_EQ(source_->GetMailData(&read, 0), 0);
        EXPECT_EQ(read.GetcHTMLBody(), html);
        // The item was written without a text body, so this text comes from the HTML, with its
        // tags left out.
        EXPECT_EQ(read.GetcBody(), u"Caf\u00E9 \u20AC 5 \u2013 na\u00EFve");
    }
}

TEST_P(OutlookMappingTest, HtmlBodiesOfOtherWritersReadInTheCodePageTheyName) {
    struct Case {
        std::string bytes;
        LONG codePage; // 0: none named
        std::u16string html;
    } cases[] = {
        {"<p>\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7 \xF0\x9F\x98\x80</p>", 65001,
         u"<p>\u039A\u03B1\u03BB\u03B7 \U0001F600</p>"},
        {"<p>\xCF\xF0\xE8\xE2\xE5\xF2</p>", 1251, u"<p>\u041F\u0440\u0438\u0432\u0435\u0442</p>"},
        {"<p>\x93\xFA\x96\x7B</p>", 932, u"<p>\u65E5\u672C</p>"},
        {"<p>caf\xE9</p>", 1252, u"<p>caf\u00E9</p>"},
        // A code page the platform does not know reads as the ANSI one.
        {"<p>caf\xE9</p>", 4242, u"<p>caf\u00E9</p>"},
        {"<p>caf\xE9</p>", 0, u"<p>caf\u00E9</p>"},
    };
    // The bytes alone do not tell their code page. CF F0 E8 E2 E5 F2 is a Russian greeting in 1251
    // and six accented Latin letters in 1252, so the reader depends on the number stored beside
    // them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        // Stored as binary and without the source's writer, in the way another program could have
        // left it.
        platform::mapi::PropertyList properties = {
            platform::mapi::BinaryProperty(PR_HTML, EntryIdBytes(c.bytes.begin(), c.bytes.end()))};
        // For 0 the property is left out, since a stored 0 would be a different case from a
        // missing code page.
        if (c.codePage != 0)
            properties.push_back(platform::mapi::LongProperty(PR_INTERNET_CPID, c.codePage));
        const EntryIdBytes message = NewMessage(StandardFolder::Inbox, "IPM.Note", properties);
        tvnItem::CMailItem read;
        read.SetcId(IdText(message));
        ASSERT_EQ(source_->GetMailData(&read, 0), 0);
        EXPECT_EQ(read.GetcHTMLBody(), c.html);
        // Reading changes nothing in the store.
        EXPECT_EQ(StoredHtmlOf(profile_, message).bytes, c.bytes);
    }
    if (!Unicode())
        return;
    // A writer of the wide form leaves the store to keep its bytes.
    const std::u16string html = u"<p>\u65E5\u672C \u041F\u0440\u0438</p>";
    // The code page describes 8-bit bytes. A body written as wide text has to come back unchanged
    // with 65001 beside it, and not be decoded a second time.
    const EntryIdBytes wide = NewMessage(StandardFolder::Inbox, "IPM.Note",
                                         {platform::mapi::TextProperty(PR_BODY_HTML_W, html),
                                          platform::mapi::LongProperty(PR_INTERNET_CPID, 65001)});
    tvnItem::CMailItem read;
    read.SetcId(IdText(wide));
    ASSERT_EQ(source_->GetMailData(&read, 0), 0);
    EXPECT_EQ(read.GetcHTMLBody(), html);
}

TEST_P(OutlookMappingTest, AUtf8HtmlBodyDeclaresTheCharsetItsBytesAreIn) {
    const EntryIdBytes message = NewMessage(StandardFolder::Inbox, "IPM.Note");
    tvnItem::CMailItem mail;
    mail.SetcId(IdText(message));
    // The omega is not in Windows-1252 and forces UTF-8, while the markup declares windows-1252.
    // Left as it is, that declaration would lead a reader of the markup to the wrong decoding.
    mail.SetcHTMLBody(u"<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
                      u"charset=windows-1252\"></HEAD><BODY>\u03A9</BODY></HTML>");
    ASSERT_EQ(source_->SetMailData(&mail, nullptr), 0);
    const std::u16string declared = u"<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" "
                                    u"CONTENT=\"text/html; charset=utf-8\"></HEAD><BODY>\u03A9"
                                    u"</BODY></HTML>";
    // The name of the charset is the one part of the markup that changes. The read below returns
    // the corrected declaration, so the body that comes back differs from the one that was set.
    EXPECT_EQ(StoredHtmlOf(profile_, message).bytes, platform::Utf16ToUtf8(declared));
    tvnItem::CMailItem read;
    read.SetcId(IdText(message));
    ASSERT_EQ(source_->GetMailData(&read, 0), 0);
    EXPECT_EQ(read.GetcHTMLBody(), declared);
}

TEST_P(OutlookMappingTest, ContactRoundTripsWithThreeEmailSlotsAndCategories) {
    // Created with the class of a mail, so that the write has to turn the message into a contact.
    const EntryIdBytes message = NewMessage(StandardFolder::Contacts, "IPM.Note");
    tvnItem::CContactItem contact;
    contact.SetcId(IdText(message));
    contact.SetcSubject(u"Smith, Ann");
    contact.SetcFirstName(u"Ann");
    contact.SetcLastName(u"Smith");
    contact.SetcCompany(u"Example Ltd");
    contact.SetcCellularPhone(u"+33 6 12 34 56 78");
    contact.SetcHomeCity(u"Lyon");
    contact.SetcOfficeStreet(u"1 Rue de la Paix");
    contact.SetcOfficeCountry(u"France");
    contact.SetcEmail1Type(u"SMTP");
    contact.SetcEmail1(u"ann@example.com");
    contact.SetcEmail2Type(u"EX");
    contact.SetcEmail2(u"ann.smith@corp.example.com");
    contact.SetcEmail3Type(u"SMTP");
    contact.SetcEmail3(u"ann@home.example");
    // Both separators, blanks around the names and two empty entries, one between the commas and
    // one after the last semicolon. Splitting, trimming and dropping the empty ones leaves Work,
    // Family and Friends.
    contact.SetcCategory(u" Work ; Family,,Friends ;");

    EXPECT_EQ(source_->SetContactData(&contact), 0);
    EXPECT_EQ(StoredClass(message), "IPM.Contact");
    const ULONG email2 = Named(PSETID_Address, 0x8093, PT_STRING8);
    // The second slot holds an EX address, and nothing is stored under this tag. The address still
    // reads back below, so the source has to keep it under another tag.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(profile_.Get(message, email2)));

    tvnItem::CContactItem read;
    read.SetcId(IdText(message));
    EXPECT_EQ(source_->GetContactData(&read, 0), 0);
    EXPECT_EQ(read.GetcFirstName(), u"Ann");
    EXPECT_EQ(read.GetcLastName(), u"Smith");
    EXPECT_EQ(read.GetcCompany(), u"Example Ltd");
    EXPECT_EQ(read.GetcCellularPhone(), u"+33 6 12 34 56 78");
    EXPECT_EQ(std::u16string(read.GetcHomeCity()), u"Lyon");
    EXPECT_EQ(std::u16string(read.GetcOfficeStreet()), u"1 Rue de la Paix");
    EXPECT_EQ(std::u16string(read.GetcOfficeCountry()), u"France");
    EXPECT_EQ(read.GetcEmail1(), u"ann@example.com");
    EXPECT_EQ(read.GetcEmail2Type(), u"EX");
    EXPECT_EQ(read.GetcEmail2(), u"ann.smith@corp.example.com");
    EXPECT_EQ(read.GetcEmail3(), u"ann@home.example");
    // The Unicode store's form ends in a separator and the 8-bit form does not. Code that splits
    // the text again has to accept both.
    EXPECT_EQ(read.GetcCategory(),
              Unicode() ? u"Work; Family; Friends; " : u"Work; Family; Friends");
    // The write also puts the tidied form into the caller's item, so it equals what a later read
    // gives and does not look like a change.
    EXPECT_EQ(contact.GetcCategory(), read.GetcCategory());
}

TEST_P(OutlookMappingTest, EmptyCategoriesReadBackEmpty) {
    const EntryIdBytes message = NewMessage(StandardFolder::Contacts, "IPM.Contact");
    tvnItem::CContactItem contact;
    contact.SetcId(IdText(message));
    contact.SetcCategory(u"");
    EXPECT_EQ(source_->SetContactData(&contact), 0);
    // No names give no text at all, not a lone separator, even in the store whose form ends in
    // one.
    EXPECT_EQ(contact.GetcCategory(), u"");
    tvnItem::CContactItem read;
    read.SetcId(IdText(message));
    EXPECT_EQ(source_->GetContactData(&read, 0), 0);
    EXPECT_EQ(read.GetcCategory(), u"");
}

TEST_P(OutlookMappingTest, ReadersRefuseMessagesOfAnotherClass) {
    struct Case {
        const char* messageClass;
        int kind;
        int expected;
    };
    // The readers differ in how strict they are. IPM.Contact.Custom is accepted as a contact, but
    // the same suffix is refused for tasks and notes. Of the two meeting classes, the request is
    // read as an appointment and the cancellation is not. Tasks and distribution lists share one
    // refusal code.
    const Case cases[] = {
        {"IPM.DistList", tvnItem::kKindContact, kMappingNotContact},
        {"IPM.Contact.Custom", tvnItem::kKindContact, 0},
        {"IPM.Schedule.Meeting.Request", tvnItem::kKindCalendar, 0},
        {"IPM.Schedule.Meeting.Canceled", tvnItem::kKindCalendar, kMappingNotAppointment},
        {"IPM.Task.Custom", tvnItem::kKindTask, kMappingNotTaskOrList},
        {"IPM.StickyNote.Custom", tvnItem::kKindNotes, kMappingNotNote},
        {"IPM.Note", tvnItem::kKindDistributionList, kMappingNotTaskOrList},
    };
    for (const Case& c : cases) {
        const EntryIdBytes message = NewMessage(StandardFolder::Inbox, c.messageClass);
        // Equals none of the expected codes, so a result that was not assigned can't pass for a
        // success.
        int result = -1;
        switch (c.kind) {
        case tvnItem::kKindContact: {
            tvnItem::CContactItem item;
            item.SetcId(IdText(message));
            result = source_->GetContactData(&item, 0);
            break;
        }
        case tvnItem::kKindCalendar: {
            tvnItem::CCalendarItem item;
            item.SetcId(IdText(message));
            result = source_->GetCalendarData(&item, 0);
            break;
        }
        case tvnItem::kKindTask: {
            tvnItem::CTaskItem item;
            item.SetcId(IdText(message));
            result = source_->GetTaskData(&item, 0);
            break;
        }
        case tvnItem::kKindNotes: {
            tvnItem::CNotesItem item;
            item.SetcId(IdText(message));
            result = source_->GetNoteData(&item, 0);
            break;
        }
        // Distribution lists, the one kind in the table without a case of its own.
        default: {
            tvnItem::CDistributionList item;
            item.SetcId(IdText(message));
            result = source_->GetDListData(&item, 0);
        }
        }
        EXPECT_EQ(result, c.expected) << c.messageClass;
    }
}

TEST_P(OutlookMappingTest, EveryKindIsStoredUnderItsFinalClassFromTheFirstSave) {
    struct Case {
        tvnItem::CMailItem* item;
        const char* messageClass;
        // The three writers take different arguments. The lambdas capture nothing, so they convert
        // to this one pointer type and the loop can call them alike.
        int (*write)(CMAPIDBv2Mapping&, tvnItem::CMailItem*);
    };
    tvnItem::CContactItem contact;
    tvnItem::CCalendarItem appointment;
    tvnItem::CTaskItem task;
    const Case cases[] = {
        {&contact, "IPM.Contact",
         [](CMAPIDBv2Mapping& s, tvnItem::CMailItem* i) { return s.SetContactData(i); }},
        {&appointment, "IPM.Appointment",
         [](CMAPIDBv2Mapping& s, tvnItem::CMailItem* i) { return s.SetCalendarData(i, nullptr); }},
        {&task, "IPM.Task",
         [](CMAPIDBv2Mapping& s, tvnItem::CMailItem* i) { return s.SetTaskData(i); }},
    };
    for (const Case& c : cases) {
        const EntryIdBytes message = NewMessage(StandardFolder::Inbox, "IPM.Note");
        c.item->SetcId(IdText(message));
        // Every write after the first save fails, as when the store goes away.
        profile_.FailCall("IMessage::SetProps", MAPI_E_DISK_ERROR, 1);
        profile_.FailCall("IMessage::SaveChanges", MAPI_E_DISK_ERROR, 1);
        // The result is ignored because the later calls are meant to fail. What counts is the
        // class left behind: a message still stored as IPM.Note would be refused by its own kind's
        // reader.
        c.write(*source_, c.item);
        profile_.ClearFailures();
        EXPECT_EQ(StoredClass(message), c.messageClass);
    }
}

TEST_P(OutlookMappingTest, AppointmentRoundTripsWithRecurrenceAndReminder) {
    // A published example: every three days from 4/7/2011 until 5/4/2011.
    const std::string recurrence =
        "043004300A2000000000A0050000E010000000000000212000000A0000000000000002000000A0C1DC0C80D2"
        "DC0C00000000207EDC0C0016DD0C0630000009300000E0010000FE01000000000000000000000000";
    const EntryIdBytes message = NewMessage(StandardFolder::Calendar, "IPM.Appointment");
    tvnItem::CCalendarItem appointment;
    appointment.SetcId(IdText(message));
    appointment.SetcSubject(u"Stand-up");
    appointment.SetcLocation(u"Room 4");
    appointment.SetcDate1(Time64Value(std::int64_t{1302163200}));
    // One second short of an hour. The duration is stored in whole minutes, and 3599 / 60 leaves
    // 59.
    appointment.SetcDate2(Time64Value(std::int64_t{1302163200 + 3599}));
    appointment.SetcIsRecurring(1);
    appointment.SetcRecurrenceStateData(recurrence);
    appointment.SetcReminderSet(true);
    appointment.SetcReminderMinutesBeforeStart(15);
    // 900 seconds before the start, which agrees with the 15 minutes set above. Both values are
    // stored and both are checked below.
    appointment.SetcDateReminder(Time64Value(std::int64_t{1302162300}));
    EXPECT_EQ(source_->SetCalendarData(&appointment, nullptr), 0);
    EXPECT_EQ(std::get<LONG>(profile_.Get(message, Named(PSETID_Appointment, 0x8213, PT_LONG))),
              59);

    tvnItem::CCalendarItem read;
    read.SetcId(IdText(message));
    EXPECT_EQ(source_->GetCalendarData(&read, 0), 0);
    EXPECT_EQ(read.GetcSubject(), u"Stand-up");
    EXPECT_EQ(read.GetcLocation(), u"Room 4");
    EXPECT_EQ(read.GetcDate1().Get(), 1302163200);
    // The end comes back to the second, so it is not rebuilt from the start and the 59 minutes,
    // which would give 3540 seconds.
    EXPECT_EQ(read.GetcDate2().Get(), 1302163200 + 3599);
    int recurring = 0;
    read.GetcIsRecurring(recurring);
    EXPECT_EQ(recurring, 1);
    EXPECT_EQ(read.GetcRecurrencyData(), recurrence);
    EXPECT_TRUE(read.GetcReminderSet());
    EXPECT_EQ(read.GetcReminderMinutesBeforeStart(), 15);
    Time64Value reminder;
    read.GetcDateReminder(reminder);
    EXPECT_EQ(reminder.Get(), 1302162300);
}

TEST_P(OutlookMappingTest, ARecurrenceTextThatIsNoHexLeavesTheStoredOneAlone) {
    const std::string recurrence =
        "043004300A2000000000A0050000E010000000000000212000000A0000000000000002000000A0C1DC0C80D2"
        "DC0C00000000207EDC0C0016DD0C0630000009300000E0010000FE01000000000000000000000000";
    const EntryIdBytes message = NewMessage(StandardFolder::Calendar, "IPM.Appointment");
    // The tag under which the recurrence is stored as binary; the test compares the value itself,
    // not what the reader makes of it.
    const ULONG recur = Named(PSETID_Appointment, 0x8216, PT_BINARY);
    // HexToMapiEntryIdProp does not fail on such text: it turns ZZ into 0xFF and drops a last
    // single digit. The text therefore has to be checked as a whole before the conversion, or a
    // damaged recurrence would replace the good one. The first text has an even length and is
    // refused for its letters alone.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {{"letters beyond F", "043004300A2000000000A005ZZ"},
                 {"an odd number of digits", recurrence.substr(0, recurrence.size() - 1)},
                 {"blanks inside", "0430 0430"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tvnItem::CCalendarItem stored;
        stored.SetcId(IdText(message));
        stored.SetcIsRecurring(1);
        stored.SetcRecurrenceStateData(recurrence);
        ASSERT_EQ(source_->SetCalendarData(&stored, nullptr), 0);
        const PropertyData before = profile_.Get(message, recur);
        // Without a stored value here, the comparison after the second write would also pass when
        // neither write had stored anything.
        ASSERT_TRUE(std::holds_alternative<EntryIdBytes>(before));

        tvnItem::CCalendarItem hostile;
        hostile.SetcId(IdText(message));
        hostile.SetcIsRecurring(1);
        hostile.SetcRecurrenceStateData(c.text);
        // The result is left unchecked, since the test is about what stays in the store.
        source_->SetCalendarData(&hostile, nullptr);
        EXPECT_EQ(profile_.Get(message, recur), before);
    }
}

TEST_P(OutlookMappingTest, NamedPropertiesThatCannotBeResolvedAreNotWrittenUnderIdZero) {
    const EntryIdBytes message = NewMessage(StandardFolder::Calendar, "IPM.Appointment");
    tvnItem::CCalendarItem appointment;
    appointment.SetcId(IdText(message));
    appointment.SetcLocation(u"Room 4");
    appointment.SetcDate1(Time64Value(std::int64_t{1302163200}));
    appointment.SetcDate2(Time64Value(std::int64_t{1302166800}));
    // The star covers the call on whichever interface makes it. With no counts given, lookups of
    // named properties go on failing through both the write and the read below.
    profile_.FailCall("*::GetIDsFromNames", MAPI_E_CALL_FAILED);
    source_->SetCalendarData(&appointment, nullptr);

    // Start, end and location would share one property and read back as each other.
    for (const platform::mapi::Property& property : profile_.Properties(message))
        EXPECT_NE(PROP_ID(property.tag), 0u) << std::hex << property.tag;
    tvnItem::CCalendarItem read;
    read.SetcId(IdText(message));
    source_->GetCalendarData(&read, 0);
    // 1302166800 is the end. If the properties had shared id 0, the end, written after the start,
    // would have replaced it and come back as the start.
    EXPECT_NE(read.GetcDate1().Get(), 1302166800);
    profile_.ClearFailures();
}

TEST_P(OutlookMappingTest, WritesSkipNamedPropertiesThatCannotBeResolvedAndKeepTheRest) {
    struct Case {
        const char* name;
        StandardFolder folder;
        const char* messageClass;
        // Fills and writes one kind of item. In each case the subject ends up as "Kept": the
        // appointment and the contact set it, the note takes it from its first line and the list
        // from its name.
        std::function<void(CMAPIDBv2&, const std::u16string&)> write;
    } cases[] = {
        {"appointment", StandardFolder::Calendar, "IPM.Appointment",
         [](CMAPIDBv2& source, const std::u16string& id) {
             tvnItem::CCalendarItem item;
             item.SetcId(id);
             item.SetcSubject(u"Kept");
             item.SetcLocation(u"Room 4");
             item.SetcIsRecurring(1);
             // Two valid bytes, so the text passes the hexadecimal check and the unresolved tag is
             // what stops the recurrence from being written.
             item.SetcRecurrenceStateData("0A0B");
             item.SetcDate1(Time64Value(std::int64_t{1302163200}));
             item.SetcDate2(Time64Value(std::int64_t{1302166800}));
             source.SetCalendarData(&item, nullptr);
         }},
        {"contact", StandardFolder::Contacts, "IPM.Contact",
         [](CMAPIDBv2& source, const std::u16string& id) {
             tvnItem::CContactItem item;
             item.SetcId(id);
             item.SetcSubject(u"Kept");
             item.SetcCompany(u"Example Ltd");
             item.SetcEmail1Type(u"SMTP");
             item.SetcEmail1(u"ann@example.com");
             item.SetcEmail2Type(u"EX");
             item.SetcEmail2(u"ann.smith@corp.example.com");
             source.SetContactData(&item);
         }},
        {"note", StandardFolder::Notes, "IPM.StickyNote",
         [](CMAPIDBv2& source, const std::u16string& id) {
             tvnItem::CNotesItem item;
             item.SetcId(id);
             item.SetcData(u"Kept\r\nmilk, eggs");
             source.SetNoteData(&item, nullptr);
         }},
        {"list", StandardFolder::Contacts, "IPM.DistList",
         [](CMAPIDBv2& source, const std::u16string& id) {
             tvnItem::CDistributionList item;
             item.SetcId(id);
             item.SetcName(u"Kept");
             std::vector<tvnItem::CDestItem> members = {Recipient(0, u"Bob", u"bob@example.com")};
             item.SetcDestList(members);
             source.SetDListData(&item, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EntryIdBytes message = NewMessage(c.folder, c.messageClass);
        profile_.FailCall("*::GetIDsFromNames", MAPI_E_CALL_FAILED);
        std::string traced;
        {
            // Has a block of its own so that the capture ends right after the write, and the text
            // is copied out before it does.
            TraceCapture capture;
            c.write(*source_, IdText(message));
            traced = capture.Text();
        }
        // Lifted before the checks, so that they look at the store in its normal state.
        profile_.ClearFailures();

        for (const platform::mapi::Property& property : profile_.Properties(message))
            EXPECT_NE(PROP_ID(property.tag), 0u) << std::hex << property.tag;
        // The write under id 0 is not even tried: the store refuses none.
        EXPECT_NE(traced.find("Unresolved named property skipped"), std::string::npos);
        // A write under id 0 that the store turned down would leave no property behind and pass
        // the loop above. The trace tells such an attempt from a property that was skipped.
        EXPECT_EQ(traced.find("SET_MAIL_PROPERTY error"), std::string::npos) << traced;
        EXPECT_EQ(traced.find("cProblem"), std::string::npos) << traced;
        EXPECT_EQ(StoredClass(message), c.messageClass);
        // The subject has a fixed tag and needs no lookup, so it has to be stored even while named
        // properties fail. The profile may return either width of text, and both are accepted.
        const PropertyData subject = profile_.Get(message, Unicode() ? PR_SUBJECT_W : PR_SUBJECT_A);
        EXPECT_TRUE(subject == PropertyData(std::u16string(u"Kept")) ||
                    subject == PropertyData(std::string("Kept")));
    }
}

TEST_P(OutlookMappingTest, TimesBefore1970RoundTripAndClearedDatesDeleteTheProperty) {
    const EntryIdBytes message = NewMessage(StandardFolder::Tasks, "IPM.Task");
    tvnItem::CTaskItem task;
    task.SetcId(IdText(message));
    task.SetcSubject(u"Archive the 1960s");
    // Exactly 3653 days before the start of 1970. Together with 3600 on the next line it shows
    // that 0 alone means an unset date: a test for values of zero or less, or for less than a day,
    // would lose one of the two.
    task.SetcDate1(Time64Value(std::int64_t{-315619200})); // 1960-01-01
    task.SetcDate2(Time64Value(std::int64_t{3600}));       // within the first day of 1970
    task.SetcStatus(2);
    task.SetcAdvance(1.0);
    task.SetcReminderSet(true);
    task.SetcReminderMinutesBeforeStart(30);
    task.SetcDateReminder(Time64Value(std::int64_t{1500000000}));
    EXPECT_EQ(source_->SetTaskData(&task), 0);

    tvnItem::CTaskItem read;
    read.SetcId(IdText(message));
    EXPECT_EQ(source_->GetTaskData(&read, 0), 0);
    EXPECT_EQ(read.GetcDate1().Get(), -315619200);
    EXPECT_EQ(read.GetcDate2().Get(), 3600);
    EXPECT_EQ(read.GetcStatus(), 2);
    EXPECT_DOUBLE_EQ(read.GetcAdvance(), 1.0);
    EXPECT_TRUE(read.GetcReminderSet());
    EXPECT_EQ(read.GetcReminderMinutesBeforeStart(), 30);

    // Clearing the due date and the reminder time removes them.
    read.SetcDate2(Time64Value());
    read.SetcDateReminder(Time64Value());
    EXPECT_EQ(source_->SetTaskData(&read), 0);
    // The properties have to be gone from the store. A stored zero time would read back as 0 too
    // and hide the difference.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        profile_.Get(message, Named(PSETID_Task, 0x8105, PT_SYSTIME))));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        profile_.Get(message, Named(PSETID_Common, 0x8502, PT_SYSTIME))));
    tvnItem::CTaskItem again;
    again.SetcId(IdText(message));
    EXPECT_EQ(source_->GetTaskData(&again, 0), 0);
    EXPECT_EQ(again.GetcDate2().Get(), 0);
    // The start, before 1970, survives a second write while the two dates beside it are removed.
    EXPECT_EQ(again.GetcDate1().Get(), -315619200);
}

TEST_P(OutlookMappingTest, NoteRoundTripsWithItsSubjectAndFixedGeometry) {
    const EntryIdBytes message = NewMessage(StandardFolder::Notes, "IPM.StickyNote");
    tvnItem::CNotesItem note;
    note.SetcId(IdText(message));
    note.SetcData(u"Shopping\r\nmilk, eggs");
    EXPECT_EQ(source_->SetNoteData(&note, nullptr), 0);
    // The item has no geometry to give; 300 comes from the writer itself.
    EXPECT_EQ(std::get<LONG>(profile_.Get(message, Named(PSETID_Note, 0x8B02, PT_LONG))), 300);

    tvnItem::CNotesItem read;
    read.SetcId(IdText(message));
    EXPECT_EQ(source_->GetNoteData(&read, 0), 0);
    EXPECT_EQ(read.GetcData(), u"Shopping\r\nmilk, eggs");
    // No subject was set. It is the first line of the text, which ends at the CR LF pair.
    EXPECT_EQ(read.GetcSubject(), u"Shopping");
    const PropertyData subject = profile_.Get(message, Unicode() ? PR_SUBJECT_W : PR_SUBJECT_A);
    EXPECT_TRUE(subject == PropertyData(std::u16string(u"Shopping")) ||
                subject == PropertyData(std::string("Shopping")));
}

TEST_P(OutlookMappingTest, ListWithOneOffMembersRoundTripsThroughNamedMemberProperties) {
    const EntryIdBytes message = NewMessage(StandardFolder::Contacts, "IPM.DistList");
    // Whatever else the store keeps under the ids the old writer used stays.
    const ULONG foreign = 0x808C1102;
    profile_.SetProperties(message, {platform::mapi::MultiBinaryProperty(foreign, {{1, 2, 3}})});
    tvnItem::CDistributionList list;
    list.SetcId(IdText(message));
    list.SetcName(u"Team");
    std::vector<tvnItem::CDestItem> members = {Recipient(0, u"Bob", u"bob@example.com"),
                                               Recipient(0, u"Carol", u"carol@example.com")};
    list.SetcDestList(members);
    EXPECT_EQ(source_->SetDListData(&list, nullptr), 0);
    EXPECT_EQ(StoredClass(message), "IPM.DistList");
    // The store may by chance have given this very id to the list's members. The write then
    // rightly replaces the value, so the check applies when the two tags differ.
    if (Named(PSETID_Address, 0x8055, PT_MV_BINARY) != foreign) {
        EXPECT_EQ(profile_.Get(message, foreign),
                  PropertyData(std::vector<EntryIdBytes>{{1, 2, 3}}));
    }
    const PropertyData stored = profile_.Get(message, Named(PSETID_Address, 0x8055, PT_MV_BINARY));
    ASSERT_TRUE(std::holds_alternative<std::vector<EntryIdBytes>>(stored));
    // One entry per member, in a single property.
    EXPECT_EQ(std::get<std::vector<EntryIdBytes>>(stored).size(), 2u);

    tvnItem::CDistributionList read;
    read.SetcId(IdText(message));
    EXPECT_EQ(source_->GetDListData(&read, 0), 0);
    EXPECT_EQ(read.GetcName(), u"Team");
    ASSERT_EQ(read.GetcDestList().size(), 2u);
    EXPECT_EQ(read.GetcDestList()[0].GetcDisplayName(), u"Bob");
    EXPECT_EQ(read.GetcDestList()[0].GetcAdress(), u"bob@example.com");
    EXPECT_EQ(read.GetcDestList()[1].GetcAdressType(), u"SMTP");
    // The write puts the members' ids into the caller's list, and the reader has to arrive at the
    // same ones.
    EXPECT_EQ(read.GetcDestList()[1].GetcId(), list.GetcDestList()[1].GetcId());
}

// Answers every read with at most three bytes.
class TrickleStream : public IStream {
public:
    explicit TrickleStream(std::string data) : data_(std::move(data)) {}
    HRESULT QueryInterface(REFGUID, void**) override { return E_NOINTERFACE; }
    // The stream lives on the test's stack, so references are not counted and Release destroys
    // nothing.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // Gives the least of the wanted size, three bytes and what is left. At the end that is 0 bytes
    // with S_OK, so the count and not the result code tells a caller to stop. Ten bytes take four
    // reads that give 3, 3, 3 and 1.
    HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
        const ULONG count =
            std::min<ULONG>({size, 3, static_cast<ULONG>(data_.size() - position_)});
        std::memcpy(buffer, data_.data() + position_, count);
        position_ += count;
        *read = count;
        return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_FAIL; }
    HRESULT Commit(DWORD) override { return S_OK; }

private:
    std::string data_;
    std::size_t position_ = 0;
};

TEST(OutlookAttachmentReading, ReadsUntilTheSizeOrTheEndOfAShortReadingStream) {
    struct Case {
        std::string data;
        ULONG size;
        std::string expected;
    };
    // For the second case the first read gives 3 bytes and the next may ask for just 1 more;
    // asking for 4 again would run past the size. The third asks for 10 and has to accept 4 when a
    // read gives nothing.
    const Case cases[] = {
        {"0123456789", 10, "0123456789"}, // many short reads
        {"0123456789", 4, "0123"},        // stops at the size
        {"0123", 10, "0123"},             // stops at the end
        {"", 5, ""},
    };
    for (const Case& c : cases) {
        TrickleStream stream(c.data);
        std::vector<unsigned char> buffer(c.size + 1);
        const ULONG read = ReadStreamUpTo(&stream, buffer.data(), c.size);
        // The string takes its length from the returned count, so one comparison checks both the
        // bytes and the count.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), read), c.expected);
    }
}

} // namespace
} // namespace tvnDB
