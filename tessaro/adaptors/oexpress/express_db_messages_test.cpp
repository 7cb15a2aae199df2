// Mails the Outlook Express source writes, read back by the source and by
// Python's email package; removals that go through Deleted Items.

#include "tessaro/adaptors/oexpress/express_db.h"

#include "platform/oestore/test_support/oe_store_builder.h"
#include "platform/registry/registry_fixture.h"
#include "platform/text/encoding.h"
#include "tessaro/adaptors/oexpress/test_support/python_email.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace tvnDB;
using platform::oestore::FOLDER_DELETED;
using platform::oestore::FOLDER_INBOX;
using platform::oestore::FOLDERID_LOCAL_STORE;
using platform::oestore::OeStoreBuilder;
using tvnItem::CAttachedItem;
using tvnItem::CDestItem;
using tvnItem::CMailItem;
namespace fs = std::filesystem;

// The source writes folder and message numbers as decimal text, so a test can build an id from the
// builder's numbers: folder 4 becomes "4", and message 26 in it becomes "4-26".
std::u16string Number16(unsigned number) {
    return platform::Utf8ToUtf16(std::to_string(number));
}

// The flag carries the kind of recipient: the Python test finds flag 1 in the To header and flag 2
// in the Cc header. The id is left empty for InsertItem to fill.
CDestItem Recipient(int flag, const std::u16string& name, const std::u16string& address) {
    CDestItem recipient;
    recipient.SetcFlag(flag);
    recipient.SetcDisplayName(name);
    recipient.SetcAdress(address);
    return recipient;
}

// The data goes in with an explicit length, so NUL bytes inside it survive. The size is set beside
// it because InsertItem goes by that field: at 0 the attachment is left out, and a size without
// data is refused.
CAttachedItem Attachment(const std::u16string& name, const std::string& data) {
    CAttachedItem attachment;
    attachment.SetcName(name);
    attachment.SetcRawData(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    attachment.SetcSize(data.size());
    return attachment;
}

// GetcRawData reports through length how many bytes it wrote, and the result is cut to that. The
// extra byte keeps the buffer non-empty for an attachment without data, and a negative length
// yields an empty string.
std::string DataOf(const CAttachedItem& attachment) {
    std::string data(attachment.GetcDataSize() + 1, '\0');
    std::int64_t length = 0;
    attachment.GetcRawData(reinterpret_cast<unsigned char*>(data.data()), length);
    data.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    return data;
}

// What Python's email package reads in a stored message.
const char* const ReadFields = R"(
import email, email.header, email.policy, email.utils, sys
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
print('subject', m['subject'])
print('from', m['from'].addresses[0].display_name, m['from'].addresses[0].addr_spec)
for h in ('to', 'cc'):
    for a in (m[h].addresses if m[h] else ()):
        print(h, a.display_name + '|' + a.addr_spec)
print('priority', m['x-priority'])
print('date', email.utils.parsedate_to_datetime(m['date']).isoformat())
print('received', m['received'])
for part in m.iter_attachments():
    print('attachment', part.get_filename(), len(part.get_content()))
print('body', m.get_body(('plain',)).get_content().replace('\r', '').strip())
print('defects', len(m.defects) + sum(len(p.defects) for p in m.walk()))
)";

// Each test gets a fresh store in its own temporary folder, with an empty Inbox, a user folder
// named Projects and one old mail in Deleted Items.
class ExpressMessages : public ::testing::Test {
protected:
    // The registry file must be in place before the source opens. The builder sits in a scope of
    // its own so that it is gone before Open reads the same store.
    void SetUp() override {
        platform::UseRegistryFile(folder.path() / "registry.reg");
        {
            OeStoreBuilder builder(folder.path() / "OE");
            inbox = builder.Special(FOLDER_INBOX);
            trash = builder.Special(FOLDER_DELETED);
            projects = builder.AddFolder(FOLDERID_LOCAL_STORE, "Projects");
            // This mail stands in Deleted Items before a test starts. Removal tests look for its
            // subject "earlier" afterwards, which shows at once when a purge took too much or left
            // something behind.
            earlierTrash = builder.AddMessage(trash, "From: old@example.org\r\nSubject: earlier\r\n\r\nkept\r\n");
        }
        ASSERT_EQ(source.Open(0, u""), 0);
    }
    // The source closes while its registry file is still in use; only then is the file given up.
    void TearDown() override {
        source.Close();
        platform::UseRegistryFile({});
    }

    // Every field is filled, with values that are hard to write into a header: accents and a dash
    // in the subject, quotes in the sender's name, a comma in a display name, and one recipient
    // without a name. A change here also changes what the Python test must find.
    CMailItem FullMail() {
        CMailItem mail;
        mail.SetcSubject(u"Rapport d'été – mise à jour");
        mail.SetcBody(u"Bonjour,\r\nvoici le rapport.\r\n");
        mail.SetcFrom(u"Ann \"the\" Example");
        mail.SetcFromAdress(u"ann@example.org");
        // The Cc stands between the two To recipients on purpose. After a round trip they come
        // back grouped by kind: Bob, cy, then Zoë.
        std::vector<CDestItem> recipients{Recipient(1, u"Bob, Jr.", u"bob@example.org"),
                                          Recipient(2, u"Zoë Ünal", u"zoe@example.org"),
                                          Recipient(1, u"", u"cy@example.org")};
        mail.SetcTo(recipients);
        // The first name is long and not plain ASCII, so it cannot stand in a header as it is. Its
        // data begins with a NUL, which is why the string is built with the length 4; without it
        // the string would end up empty.
        std::vector<CAttachedItem> attachments{
            Attachment(u"Überweisungsbestätigung für das Quartal eins zwei drei vier fünf.pdf",
                       std::string("\x00\x01\x02\xff", 4)),
            Attachment(u"notes.txt", "plain notes")};
        mail.SetcAttachedFiles(attachments);
        // Importance 2 is the highest of the three values and reaches the stored mail as
        // X-Priority 1.
        mail.SetcImportance(2);
        // This is 10 March 2009, 10:00:00 UTC. The received date below is 300 seconds later,
        // 10:05:00, so a mix-up of the two dates cannot go unnoticed.
        mail.SetcDateSend(Time64Value(std::int64_t{1236679200}));
        mail.SetcDateReciep(Time64Value(std::int64_t{1236679500}));
        mail.SetcInternetId(u"<one@example.org>");
        // 2 stands for unread, and 0x1000 below for a mail not yet sent. ExtractFlagFromMail gives
        // the same values when it reads the state bits back.
        mail.SetcRead(2);
        mail.SetcEditable(0x1000);
        return mail;
    }
    // Finds a mail's file by the number after the "-" in its id, written as eight hex digits:
    // "4-26" leads to message-0000001a.eml. The folder part of the id is not compared; the first
    // match in path order is taken. An empty path means that no such file exists.
    fs::path FileOf(const std::u16string& mailId) {
        std::set<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder.path() / "OE"))
            if (entry.path().extension() == ".eml")
                files.insert(entry.path());
        // "message-", eight digits, ".eml" and the closing NUL take 21 bytes, so the name fits.
        char name[32];
        std::snprintf(name, sizeof name, "message-%08x.eml",
                      static_cast<unsigned>(std::stoul(platform::Utf16ToUtf8(mailId.substr(mailId.find(u'-') + 1)))));
        for (const fs::path& file : files)
            if (file.filename() == name)
                return file;
        return {};
    }
    // Ids are enough here, so the lightest kind of item is asked for. The ids are copied out
    // before FreeList releases the items. The check is an EXPECT because a fatal ASSERT can only
    // be used in a function that returns void.
    std::vector<std::u16string> MailIds(const std::u16string& folderId) {
        ItemList mails;
        EXPECT_EQ(source.GetItemList(mails, folderId, EXTRA_LIGHT_ITEM, tvnItem::kKindMail), 0);
        std::vector<std::u16string> ids;
        for (ISynchronizableItem* mail : mails)
            ids.push_back(mail->GetcId());
        source.FreeList(mails);
        return ids;
    }
    // Full items are needed: FillMail reads the subject only when the option is not
    // EXTRA_LIGHT_ITEM. The cast holds because only mails are asked for.
    std::vector<std::u16string> SubjectsIn(const std::u16string& folderId) {
        ItemList mails;
        EXPECT_EQ(source.GetItemList(mails, folderId, FULL_ITEM, tvnItem::kKindMail), 0);
        std::vector<std::u16string> subjects;
        for (ISynchronizableItem* mail : mails)
            subjects.push_back(static_cast<CMailItem*>(mail)->GetcSubject());
        source.FreeList(mails);
        return subjects;
    }

    // Members are destroyed in reverse order, so the source goes before the folder that holds its
    // store.
    tvn::testfiles::TemporaryFolder folder;
    CExpressDBv2 source;
    unsigned inbox = 0, trash = 0, projects = 0, earlierTrash = 0;
};

// InsertItem writes the new ids back into the mail passed in, its recipients and its attachments
// included. The second half reads the mail into a fresh item that knows nothing but the id, so
// whatever matches there came from the store.
TEST_F(ExpressMessages, AnInsertedMailGetsItsStoreIdAndReadsBackWhole) {
    CMailItem mail = FullMail();
    ASSERT_EQ(source.InsertItem(&mail), 0);
    EXPECT_EQ(mail.GetcIdParent(), Number16(inbox));
    // rfind with position 0 can only match at the start, so this asks whether the id begins with
    // the Inbox number and a "-".
    EXPECT_EQ(mail.GetcId().rfind(Number16(inbox) + u"-", 0), 0u);
    EXPECT_EQ(mail.GetcState(), 1u);
    for (const CDestItem& recipient : mail.cTo) {
        EXPECT_EQ(recipient.GetcId(), recipient.GetcAdress());
        EXPECT_EQ(recipient.GetcSMTPAdress(), recipient.GetcAdress());
        EXPECT_EQ(recipient.GetcAdressType(), u"SMTP");
        EXPECT_EQ(recipient.GetcIdParent(), mail.GetcId());
    }
    // The file name serves as the attachment's id, which is how a single attachment is later named
    // for removal.
    EXPECT_EQ(mail.cAttachedFiles.front().GetcId(), mail.cAttachedFiles.front().GetcName());

    CMailItem read;
    read.SetcId(mail.GetcId());
    int found = 0;
    // The return value alone says too little: a mail that does not exist also gives 0, so found
    // has to be checked as well.
    ASSERT_EQ(source.SearchItem(&read, found, FULL_ITEM), 0);
    ASSERT_EQ(found, kSearchFound);
    EXPECT_EQ(read.GetcSubject(), mail.GetcSubject());
    EXPECT_EQ(read.GetcBody(), mail.GetcBody());
    EXPECT_EQ(read.GetcFrom(), mail.GetcFrom());
    EXPECT_EQ(read.GetcFromAdress(), u"ann@example.org");
    EXPECT_EQ(read.GetcImportance(), 2);
    EXPECT_EQ(read.GetcRead(), 2);
    EXPECT_EQ(read.GetcEditable(), 0x1000u);
    EXPECT_EQ(read.GetcDateReciep().Get(), 1236679500);
    EXPECT_EQ(read.GetcInternetId(), u"<one@example.org>");
    // The size is that of the whole stored message, headers and encoded attachments included, and
    // equals the length of the .eml file on disk.
    EXPECT_EQ(read.GetcSize(), mail.GetcSize());
    EXPECT_EQ(read.GetcSize(), fs::file_size(FileOf(mail.GetcId())));
    ASSERT_EQ(read.cTo.size(), 3u);
    EXPECT_EQ(read.cTo[0].GetcDisplayName(), u"Bob, Jr.");
    EXPECT_EQ(read.cTo[1].GetcFlag(), 1);
    EXPECT_EQ(read.cTo[2].GetcDisplayName(), u"Zoë Ünal");
    EXPECT_EQ(read.cTo[2].GetcFlag(), 2);
    ASSERT_EQ(read.cAttachedFiles.size(), 2u);
    EXPECT_EQ(read.cAttachedFiles[0].GetcName(), mail.cAttachedFiles[0].GetcName());
    EXPECT_EQ(DataOf(read.cAttachedFiles[0]), std::string("\x00\x01\x02\xff", 4));
    EXPECT_EQ(read.cAttachedFiles[1].GetcIdParent(), read.GetcId());
}

TEST_F(ExpressMessages, AnAttachmentIsStoredWholeWhateverItsSizeFieldSays) {
    // The own store reads the size field from another column than the data.
    std::string bytes(50000, '\0');
    // 7 and 256 have no common factor, so the pattern runs through all 256 byte values, NUL
    // included, before it repeats.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    // The claims run from 0 through too small to far too large: 2^40 and the largest 64-bit
    // number. A writer that trusted them would cut the data off or read past its end.
    for (const std::uint64_t claimed : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000},
                                        std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
        CMailItem mail = FullMail();
        std::vector<CAttachedItem> attachments{Attachment(u"data.bin", bytes)};
        // The claim has to come after the raw data was set, so that it is what the field holds
        // when the mail is inserted.
        attachments[0].SetcDataSize(claimed);
        mail.SetcAttachedFiles(attachments);
        ASSERT_EQ(source.InsertItem(&mail), 0) << claimed;
        CMailItem read;
        read.SetcId(mail.GetcId());
        int found = 0;
        ASSERT_EQ(source.SearchItem(&read, found, FULL_ITEM), 0);
        ASSERT_EQ(read.cAttachedFiles.size(), 1u) << claimed;
        const std::vector<unsigned char> stored = read.cAttachedFiles[0].DecodedData();
        // Comparing to a bool keeps 50000 bytes of binary data out of a failure message; the claim
        // and the stored length are printed in their place.
        EXPECT_TRUE(std::string(stored.begin(), stored.end()) == bytes)
            << claimed << ": " << stored.size();
    }
}

// A second, independent reader finds mistakes that the source's writer and reader would share and
// so hide from each other in a plain round trip.
TEST_F(ExpressMessages, PythonReadsTheFieldsTheSourceWrote) {
    CMailItem mail = FullMail();
    ASSERT_EQ(source.InsertItem(&mail), 0);
    // After "-c" and the script, the file's path arrives in the script as sys.argv[1].
    const std::string seen = tvn::oetest::RunPython({"-c", ReadFields, FileOf(mail.GetcId()).string()});
    EXPECT_NE(seen.find("subject Rapport d'été – mise à jour\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("from Ann \"the\" Example ann@example.org\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("to Bob, Jr.|bob@example.org\nto |cy@example.org\ncc Zoë Ünal|zoe@example.org\n"),
              std::string::npos)
        << seen;
    EXPECT_NE(seen.find("priority 1\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("date 2009-03-10T10:00:00+00:00\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Tue, 10 Mar 2009 10:05:00 +0000"), std::string::npos) << seen;
    // The number at the end is the length of the decoded content: 4 for the binary data, and 11
    // characters for "plain notes" below.
    EXPECT_NE(seen.find("attachment Überweisungsbestätigung für das Quartal eins zwei drei vier fünf.pdf 4\n"),
              std::string::npos)
        << seen;
    EXPECT_NE(seen.find("attachment notes.txt 11\n"), std::string::npos) << seen;
    // The script drops carriage returns and the outer blank space, so the "\r\n" pairs of the body
    // show here as single line feeds.
    EXPECT_NE(seen.find("body Bonjour,\nvoici le rapport.\n"), std::string::npos) << seen;
    // The script counts the message's own defects twice, since walk() starts with the message
    // itself; for a comparison with 0 that makes no difference.
    EXPECT_NE(seen.find("defects 0\n"), std::string::npos) << seen;
}

// A signed 32-bit count of seconds ends at 2147483647, in January 2038. The date used here lies
// beyond that, so a narrowing anywhere on the way would show.
TEST_F(ExpressMessages, DatesAfter2038SurviveTheStore) {
    const std::int64_t later = 2240524800; // 2040-12-31
    CMailItem mail;
    mail.SetcSubject(u"later");
    mail.SetcDateSend(Time64Value(later));
    mail.SetcDateReciep(Time64Value(later + 60));
    ASSERT_EQ(source.InsertItem(&mail), 0);
    CMailItem read;
    read.SetcId(mail.GetcId());
    int found = 0;
    ASSERT_EQ(source.SearchItem(&read, found, FULL_ITEM), 0);
    // The received date comes back through the Received header, and the sent date is checked in
    // the file below.
    EXPECT_EQ(read.GetcDateReciep().Get(), later + 60);
    const std::string seen = tvn::oetest::RunPython({"-c", ReadFields, FileOf(mail.GetcId()).string()});
    EXPECT_NE(seen.find("date 2040-12-31T00:00:00+00:00\n"), std::string::npos) << seen;
}

// A line break inside a header value would begin a new header line, here a Bcc the caller never
// set. The cases cover a CR LF in the sender's name, a bare LF in the address, and a recipient's
// name.
TEST_F(ExpressMessages, LineBreaksInNamesOrAddressesAreRefusedAndNothingIsStored) {
    const std::vector<std::pair<std::u16string, std::u16string>> senders = {
        {u"Ann\r\nBcc: victim@example.org", u"ann@example.org"}, {u"Ann", u"ann@example.org\nX: y"}};
    for (const auto& [name, address] : senders) {
        CMailItem mail;
        mail.SetcSubject(u"s");
        mail.SetcFrom(name);
        mail.SetcFromAdress(address);
        EXPECT_EQ(source.InsertItem(&mail), E_INVALIDARG);
    }
    CMailItem mail;
    std::vector<CDestItem> recipients{Recipient(1, u"Bob\r\nX-Evil: 1", u"bob@example.org")};
    mail.SetcTo(recipients);
    EXPECT_EQ(source.InsertItem(&mail), E_INVALIDARG);
    // The Inbox starts out empty and is where mails without a parent go, so an empty list shows
    // that the refusals came before anything was written.
    EXPECT_TRUE(MailIds(Number16(inbox)).empty());
}

// An empty parent, "ROOT" and "1" lead to the Inbox, and the number of an existing folder is kept.
// A text that names no folder, such as "Imported", creates one by that name.
TEST_F(ExpressMessages, WhereAnInsertedMailGoes) {
    struct Case {
        std::u16string parent;
        std::u16string expected; // empty: a new top-level folder
    };
    const Case cases[] = {{u"", Number16(inbox)},
                          {u"ROOT", Number16(inbox)},
                          {u"1", Number16(inbox)},
                          {Number16(projects), Number16(projects)},
                          {u"Imported", u""}};
    for (const Case& test : cases) {
        CMailItem mail;
        mail.SetcSubject(u"placed");
        mail.SetcIdParent(test.parent);
        ASSERT_EQ(source.InsertItem(&mail), 0);
        // The number of a new folder is not known beforehand, so it is looked up by name after the
        // insertion.
        if (!test.expected.empty()) {
            EXPECT_EQ(mail.GetcIdParent(), test.expected);
            continue;
        }
        std::u16string name = u"Imported";
        STOREFOLDERID created = 0;
        ASSERT_EQ(source.GetFolderIdByName(name, created), 0);
        EXPECT_EQ(mail.GetcIdParent(), Number16(created));
    }
    CMailItem empty;
    std::vector<CAttachedItem> attachments{Attachment(u"empty.bin", "")};
    attachments[0].SetcSize(0);
    empty.SetcAttachedFiles(attachments);
    ASSERT_EQ(source.InsertItem(&empty), 0);
    CMailItem stored;
    stored.SetcId(empty.GetcId());
    int found = 0;
    ASSERT_EQ(source.SearchItem(&stored, found, FULL_ITEM), 0);
    EXPECT_TRUE(stored.cAttachedFiles.empty()) << "an attachment of size 0 is left out";
    // The counterpart to the empty attachment: a size of 10 with no data at all is an error, and
    // the mail is refused.
    CMailItem withoutData;
    CAttachedItem sized;
    sized.SetcName(u"lost.bin");
    sized.SetcSize(10);
    std::vector<CAttachedItem> lost{sized};
    withoutData.SetcAttachedFiles(lost);
    EXPECT_EQ(source.InsertItem(&withoutData), kExpressNoAttachmentData);
}

// The first two cases hold traps for a simpler search: "saturn" contains a weekday's short form,
// and the comment "(b; c)" contains an earlier semicolon. The last two yield no usable date, the
// one for want of a semicolon and the other because 1920 lies before the epoch.
TEST_F(ExpressMessages, TheReceivedDateIsTheOneAfterTheLastSemicolon) {
    struct Case {
        const char* received;
        std::int64_t expected; // 0: the store's arrival time
    };
    const Case cases[] = {
        {"from saturn.example.org by mx.example.org; Tue, 10 Mar 2009 10:05:00 +0000", 1236679500},
        {"from a (b; c) by d with SMTP; 10 Mar 2009 10:05:00 +0000", 1236679500},
        {"from monday.example.org by sunday.example.org", 0},
        {"by x; Thu, 01 Jan 1920 00:00:00 +0000", 0},
    };
    std::vector<unsigned> numbers;
    {
        // The builder changes the store on disk, so the source must not have it open meanwhile.
        source.Close();
        OeStoreBuilder builder(folder.path() / "OE");
        for (const Case& test : cases)
            numbers.push_back(builder.AddMessage(
                projects, std::string("Received: ") + test.received + "\r\nSubject: r\r\n\r\nx\r\n"));
        // The builder is still in scope when the source opens the store again, so its work is
        // ended explicitly here and not left to the destructor.
        builder.Finish();
        ASSERT_EQ(source.Open(0, u""), 0);
    }
    const std::int64_t now = std::time(nullptr);
    for (std::size_t index = 0; index < numbers.size(); ++index) {
        CMailItem mail;
        mail.SetcId(Number16(projects) + u"-" + Number16(numbers[index]));
        int found = 0;
        ASSERT_EQ(source.SearchItem(&mail, found, FULL_ITEM), 0);
        ASSERT_EQ(found, kSearchFound);
        if (cases[index].expected != 0) {
            EXPECT_EQ(mail.GetcDateReciep().Get(), cases[index].expected) << cases[index].received;
            continue;
        }
        // The messages were added shortly before now was taken; two minutes leave room for a slow
        // machine.
        EXPECT_NEAR(static_cast<double>(mail.GetcDateReciep().Get()), static_cast<double>(now), 120.0)
            << cases[index].received;
        // Only the received date falls back on the store's arrival time. The modification date
        // stays 0 and so shows that the header gave nothing.
        EXPECT_EQ(mail.GetcDateModif().Get(), 0) << cases[index].received;
    }
}

// Adding or removing a recipient or an attachment rewrites the mail but keeps its id, unlike an
// update, which hands out a new one. The last check relies on this.
TEST_F(ExpressMessages, RecipientsAndAttachmentsChangeInPlace) {
    CMailItem mail = FullMail();
    ASSERT_EQ(source.InsertItem(&mail), 0);
    const std::u16string id = mail.GetcId();

    CDestItem added = Recipient(3, u"Dee", u"dee@example.org");
    added.SetcIdParent(id);
    ASSERT_EQ(source.InsertItem(&added), 0);
    EXPECT_EQ(added.GetcId(), u"dee@example.org");
    // A recipient is found for removal by the parent mail's id and its own id, which is its
    // address.
    CDestItem gone;
    gone.SetcIdParent(id);
    gone.SetcAdress(u"bob@example.org");
    gone.SetcId(u"bob@example.org");
    ASSERT_EQ(source.RemoveItem(&gone, 0), 0);

    CAttachedItem extra = Attachment(u"more.txt", "more");
    extra.SetcIdParent(id);
    ASSERT_EQ(source.InsertItem(&extra), 0);
    CAttachedItem dropped;
    dropped.SetcIdParent(id);
    dropped.SetcId(u"notes.txt");
    ASSERT_EQ(source.RemoveItem(&dropped, 0), 0);

    CMailItem read;
    read.SetcId(id);
    int found = 0;
    ASSERT_EQ(source.SearchItem(&read, found, FULL_ITEM), 0);
    ASSERT_EQ(found, kSearchFound);
    std::vector<std::u16string> addresses, names;
    for (const CDestItem& recipient : read.cTo)
        addresses.push_back(recipient.GetcAdress());
    for (const CAttachedItem& attachment : read.cAttachedFiles)
        names.push_back(attachment.GetcName());
    // The new recipient, flag 3, comes after the To and the Cc recipients; those that stay keep
    // their order.
    EXPECT_EQ(addresses, (std::vector<std::u16string>{u"cy@example.org", u"zoe@example.org", u"dee@example.org"}));
    EXPECT_EQ(names, (std::vector<std::u16string>{mail.cAttachedFiles[0].GetcName(), u"more.txt"}));
    EXPECT_EQ(read.GetcSubject(), mail.GetcSubject());
    EXPECT_EQ(read.GetcBody(), mail.GetcBody());

    ASSERT_EQ(source.RemoveAllItem(tvnItem::kKindAttachment | tvnItem::kKindDest, id), 0);
    // The item still holds the lists of the first search, so this also shows that reading replaces
    // them with empty ones.
    ASSERT_EQ(source.SearchItem(&read, found, FULL_ITEM), 0);
    EXPECT_TRUE(read.cTo.empty());
    EXPECT_TRUE(read.cAttachedFiles.empty());
    EXPECT_EQ(read.GetcHasAttached(), 0);
    EXPECT_EQ(MailIds(Number16(inbox)), std::vector<std::u16string>{id});
}

// An update inserts the changed mail and removes the old one, so the id changes. The old mail's
// copy must not stay behind in Deleted Items, where only "earlier" may be left.
TEST_F(ExpressMessages, AnUpdatedMailIsStoredAnewAndLeavesNothingInDeletedItems) {
    CMailItem mail = FullMail();
    ASSERT_EQ(source.InsertItem(&mail), 0);
    const std::u16string oldId = mail.GetcId();
    CMailItem changed = mail;
    changed.SetcSubject(u"changed");
    ASSERT_EQ(source.UpdateItem(&changed, oldId, 1), 0);
    EXPECT_NE(changed.GetcId(), oldId);
    EXPECT_EQ(MailIds(Number16(inbox)), std::vector<std::u16string>{changed.GetcId()});
    EXPECT_EQ(SubjectsIn(Number16(trash)), std::vector<std::u16string>{u"earlier"});
    // No mail has the number 999 here: an update whose old mail does not exist still returns 0.
    EXPECT_EQ(source.UpdateItem(&changed, Number16(inbox) + u"-999", 1), 0);
    EXPECT_EQ(source.UpdateItem(&changed, changed.GetcId(), 2), 0);
}

// Another mail lands in Deleted Items between the move and the purge: the
// purge must still take the removed mail's copy, not the newest arrival.
class ArrivingTrashSource : public CExpressDBv2 {
public:
    // While this is empty, the class behaves like its base.
    std::function<void()> beforePurge;
    // RemoveItem first moves a mail to Deleted Items and then calls this virtual method.
    // Overriding it lets a test act exactly between the two steps.
    int DeleteLastTrashedMessage() override {
        if (beforePurge)
            beforePurge();
        return CExpressDBv2::DeleteLastTrashedMessage();
    }
};

TEST_F(ExpressMessages, ARemovalPurgesItsOwnCopyEvenWhenAnotherMailArrivedMeanwhile) {
    // The builder and the second source work on the same store, so the fixture's source is closed
    // until both are done.
    source.Close();
    unsigned removed = 0;
    {
        OeStoreBuilder builder(folder.path() / "OE");
        removed = builder.AddMessage(inbox, "From: a@example.org\r\nSubject: removed\r\n\r\ngo\r\n");
    }
    ArrivingTrashSource arriving;
    ASSERT_EQ(arriving.Open(0, u""), 0);
    // The newcomer goes into Deleted Items after the removed mail and is therefore the newest
    // there. A purge that simply took the last message would delete it and leave "removed" behind.
    arriving.beforePurge = [&] {
        CMailItem newcomer;
        newcomer.SetcSubject(u"arrived meanwhile");
        newcomer.SetcIdParent(Number16(trash));
        ASSERT_EQ(arriving.InsertItem(&newcomer), 0);
    };
    CMailItem mail;
    mail.SetcId(Number16(inbox) + u"-" + Number16(removed));
    ASSERT_EQ(arriving.RemoveItem(&mail, 0), 0);
    arriving.Close();
    ASSERT_EQ(source.Open(0, u""), 0);
    EXPECT_TRUE(MailIds(Number16(inbox)).empty());
    const std::vector<std::u16string> left = SubjectsIn(Number16(trash));
    // Compared as sets, since the order in the folder does not matter here.
    EXPECT_EQ(std::set<std::u16string>(left.begin(), left.end()),
              (std::set<std::u16string>{u"earlier", u"arrived meanwhile"}));
}

// A mail already in Deleted Items has nowhere to be moved to; one removal has to be enough, with
// no second copy appearing.
TEST_F(ExpressMessages, RemovingAMailInDeletedItemsTakesItForGood) {
    CMailItem mail;
    mail.SetcId(Number16(trash) + u"-" + Number16(earlierTrash));
    ASSERT_EQ(source.RemoveItem(&mail, 0), 0);
    EXPECT_TRUE(MailIds(Number16(trash)).empty());
}

TEST_F(ExpressMessages, BulkRemovalsPurgeOnlyWhatTheyMoved) {
    // Two mails go to Projects and one to the Inbox, all with the same subject, so a purge that
    // matched by text could not tell them apart.
    for (const std::u16string& parent : {Number16(projects), Number16(projects), Number16(inbox)}) {
        CMailItem mail;
        mail.SetcSubject(u"same text");
        mail.SetcIdParent(parent);
        ASSERT_EQ(source.InsertItem(&mail), 0);
    }
    ASSERT_EQ(source.RemoveAllItem(tvnItem::kKindMail, Number16(projects)), 0);
    EXPECT_TRUE(MailIds(Number16(projects)).empty());
    EXPECT_EQ(SubjectsIn(Number16(trash)), std::vector<std::u16string>{u"earlier"});
    // "ALL" covers mails in all folders, yet the one that was in Deleted Items beforehand stays.
    ASSERT_EQ(source.RemoveAllItem(tvnItem::kKindMail, u"ALL"), 0);
    EXPECT_TRUE(MailIds(Number16(inbox)).empty());
    EXPECT_EQ(SubjectsIn(Number16(trash)), std::vector<std::u16string>{u"earlier"});
}

TEST_F(ExpressMessages, RemoveAllFoldersOfAFolderLeavesTheSpecialOnes) {
    tvnItem::CFolder inner;
    inner.SetcNom(u"Inner");
    inner.SetcIdParent(u"1");
    ASSERT_EQ(source.InsertItem(&inner), 0);
    ASSERT_EQ(source.RemoveAllItem(tvnItem::kKindFolder, u"1"), 0);
    ItemList folders;
    ASSERT_EQ(source.GetItemList(folders, u"1", FULL_ITEM, tvnItem::kKindFolder), 0);
    // Projects and Inner are gone; the five left are Inbox, Outbox, Sent Items, Deleted Items and
    // Drafts.
    EXPECT_EQ(folders.size(), 5u);
    source.FreeList(folders);
    EXPECT_EQ(SubjectsIn(Number16(trash)), std::vector<std::u16string>{u"earlier"});
}

// Inner lies inside Projects, so the removal has to cope with nested folders. The mail in the
// Inbox shows that special folders are kept along with their contents.
TEST_F(ExpressMessages, RemoveAllFoldersTakesTheUserFoldersAndKeepsTheSpecialOnes) {
    tvnItem::CFolder inner;
    inner.SetcNom(u"Inner");
    inner.SetcIdParent(Number16(projects));
    ASSERT_EQ(source.InsertItem(&inner), 0);
    CMailItem kept;
    kept.SetcSubject(u"in the inbox");
    ASSERT_EQ(source.InsertItem(&kept), 0);
    ASSERT_EQ(source.RemoveAllFolders(tvnItem::kKindFolder), 0);
    ItemList folders;
    ASSERT_EQ(source.GetItemList(folders, u"ALL", FULL_ITEM, tvnItem::kKindFolder), 0);
    std::vector<std::u16string> names;
    for (ISynchronizableItem* folderItem : folders)
        names.push_back(static_cast<tvnItem::CFolder*>(folderItem)->GetcNom());
    source.FreeList(folders);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"", u"Local Folders", u"Inbox", u"Outbox", u"Sent Items",
                                                  u"Deleted Items", u"Drafts"}));
    EXPECT_EQ(MailIds(Number16(inbox)), std::vector<std::u16string>{kept.GetcId()});
    EXPECT_EQ(SubjectsIn(Number16(trash)), std::vector<std::u16string>{u"earlier"});
}

TEST_F(ExpressMessages, SizesOfFoldersAndTheEstimate) {
    CMailItem plain;
    plain.SetcBody(u"short");
    plain.SetcIdParent(Number16(projects));
    ASSERT_EQ(source.InsertItem(&plain), 0);
    CMailItem attached = FullMail();
    attached.SetcIdParent(Number16(projects));
    ASSERT_EQ(source.InsertItem(&attached), 0);

    tvnItem::CFolder folderItem;
    folderItem.SetcId(Number16(projects));
    int found = 0;
    ASSERT_EQ(source.SearchItem(&folderItem, found, FULL_ITEM), 0);
    EXPECT_EQ(folderItem.GetcSize(), plain.GetcSize() + attached.GetcSize());

    struct Case {
        DWORD kinds;
        std::uint64_t expected;
    };
    // Without the attachment kind, a mail that has attachments counts as a fixed amount in place
    // of its real size; a mail without any counts in full either way.
    const Case cases[] = {{tvnItem::kKindMail, plain.GetcSize() + kExpressMailWithoutAttachments},
                          {tvnItem::kKindMail | tvnItem::kKindAttachment, plain.GetcSize() + attached.GetcSize()}};
    for (const Case& test : cases) {
        // FreeList releases the items in the list, so it gets a copy made with new and not the
        // local folder item.
        ItemList chosen{new tvnItem::CFolder(folderItem)};
        // Starting at 1 shows that the estimate overwrites the value and does not add to it.
        std::uint32_t size = 1;
        EXPECT_EQ(source.GetEstimatedStoreSize(size, chosen, test.kinds), 0);
        EXPECT_EQ(size, test.expected) << test.kinds;
        source.FreeList(chosen);
    }
    // A size filter refuses the attachment-bearing mail's attachments: it counts 500.
    CSizeFilter small(static_cast<std::uint64_t>(std::min(plain.GetcSize(), attached.GetcSize())) + 1);
    source.AddFilter(&small, tvnItem::kKindAttachment);
    {
        ItemList chosen{new tvnItem::CFolder(folderItem)};
        std::uint32_t size = 0;
        EXPECT_EQ(source.GetEstimatedStoreSize(size, chosen, tvnItem::kKindMail | tvnItem::kKindAttachment), 0);
        EXPECT_EQ(size, plain.GetcSize() + kExpressMailWithoutAttachments);
        source.FreeList(chosen);
    }
    // The totals below count both mails in full, which needs the size filter gone.
    source.ResetFilters();

    // The counts run in 64 bits: a store past 4 GiB does not wrap.
    std::uint64_t large = 0xFFFFFFF0u;
    EXPECT_EQ(source.GetAllFoldersSize(large, tvnItem::kKindMail | tvnItem::kKindAttachment,
                                       {Number16(projects)}, 0),
              0);
    EXPECT_EQ(large, 0xFFFFFFF0u + plain.GetcSize() + attached.GetcSize());
    large = 0xFFFFFFF0u;
    EXPECT_EQ(source.GetObjectSize(projects, large, nullptr), 0);
    EXPECT_EQ(large, 0xFFFFFFF0u + plain.GetcSize() + attached.GetcSize());

    // With nothing chosen, the estimate is set to 0 and not left at its earlier value.
    ItemList none;
    std::uint32_t size = 1;
    EXPECT_EQ(source.GetEstimatedStoreSize(size, none, tvnItem::kKindMail), 0);
    EXPECT_EQ(size, 0u);
}

} // namespace
