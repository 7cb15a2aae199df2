/*
 * Runs CWindowsMailDB against a store in a temporary folder and compares what the class reports
 * with what it leaves on disk. The fixture redirects the registry to a private file, writes Store
 * Root there and opens the source, so a test body starts with an open source. Mails go in through
 * InsertItem; PathOf then leads to the written file, which is read as bytes, parsed by Python or
 * read back through SearchItem. Store failures and read counts come from hooks in
 * platform::winmail. Listed items are handed back through FreeList, and a mail's id must be taken
 * again after a change that rewrites it.
 */
#include "tessaro/adaptors/winmail/windows_mail_db.h"

#include "platform/registry/registry_fixture.h"
#include "platform/text/encoding.h"
#include "platform/winmail/store_namespace.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace tvnDB;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::WriteWholeFile;
using tvnItem::CDestItem;
using tvnItem::CFolder;
using tvnItem::CMailItem;

// The shell receives the script and the path in single quotes, so neither may contain one; the
// scripts below use double quotes throughout. Standard output is the only result: a script that
// stops early shows up as missing text in the caller's comparison.
std::string RunPython(const std::string& script, const std::string& file) {
    const std::string command = "/usr/bin/python3 -c '" + script + "' '" + file + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    // Appending by the count read keeps every byte, and a count of 0 at the end of the output ends
    // the loop.
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        out.append(buffer, read);
    return out;
}

// Test bodies rely on the state built here: a private registry, a store root inside the temporary
// folder and a source that is already open.
class WindowsMailStore : public ::testing::Test {
protected:
    // The order matters: the registry is redirected before it is seeded, so that the value lands
    // in the private file, and the source is opened last, when Store Root already names the
    // temporary store.
    void SetUp() override {
        platform::UseRegistryFile(folder.path() / "registry.reg");
        platform::SeedRegistry("Windows Registry Editor Version 5.00\r\n\r\n"
                               "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows Mail]\r\n"
                               "\"Store Root\"=\"" +
                               folder.Narrow("Windows Mail") + "\"\r\n");
        ASSERT_EQ(source.Open(0, u""), 0);
    }
    // The source closes while the private registry is still in place, because closing puts a
    // registry value back. A test that has already closed the source only gets an error code here,
    // which is ignored.
    void TearDown() override {
        source.Close();
        platform::UseRegistryFile({});
    }

    // The flag picks the header line the recipient is written to: 1 for To, 2 for Cc, 3 for Bcc.
    CDestItem Recipient(const std::u16string& name, const std::u16string& address, int flag) {
        CDestItem recipient;
        recipient.SetcDisplayName(name);
        recipient.SetcAdress(address);
        recipient.SetcFlag(flag);
        return recipient;
    }

    // With an empty parent the mail lands in the Inbox. InsertItem writes the new id into the
    // mail, and that id is the return value. The check is an EXPECT because a gtest ASSERT cannot
    // be used in a function that returns a value.
    std::u16string Insert(const std::u16string& subject, const std::u16string& parent = u"") {
        CMailItem mail;
        mail.SetcSubject(subject);
        mail.SetcIdParent(parent);
        mail.SetcBody(u"Body of " + subject + u"\r\n");
        mail.SetcFrom(u"Sender");
        mail.SetcFromAdress(u"sender@example.org");
        EXPECT_EQ(source.InsertItem(&mail), 0);
        return mail.GetcId();
    }

    // The path goes in holding the store root and comes out naming the message file, so it has to
    // be filled from StorePath before the call.
    std::u16string PathOf(const std::u16string& id) {
        std::u16string path = source.StorePath();
        EXPECT_EQ(source.GetMailPath(id, path), kSearchFound);
        return path;
    }

    // Declared before the source so that it is destroyed after it: the directory outlives the
    // object working in it.
    tvn::testfiles::TemporaryFolder folder;
    CWindowsMailDB source;
};

// Checks the written file with an independent parser first and with SearchItem afterwards, so an
// error made the same way in writing and reading cannot hide itself.
TEST_F(WindowsMailStore, InsertedMailParsesBackInPythonWithTheSameFields) {
    CMailItem mail;
    const std::u16string subject =
        u"Réunion du comité: ordre du jour très long qui dépasse une ligne de soixante-quinze";
    mail.SetcSubject(subject);
    mail.SetcBody(u"Hello\r\nsecond line\r\n");
    // The name holds a comma, quotes and a line break. Only the line break may disappear; the rest
    // has to come back as one display name, and no Bcc header may arise from it.
    mail.SetcFrom(u"Doe, \"Jane\"\r\nBcc: evil@example.org");
    mail.SetcFromAdress(u"jane@example.org");
    std::vector<CDestItem> recipients{Recipient(u"Zoë Ünal", u"zoe@example.org", 1),
                                      Recipient(u"Plain Name", u"plain@example.org", 2)};
    mail.SetcTo(recipients);
    // The value is above 2147483647, the largest signed 32-bit time, so a narrowing anywhere on
    // the way would change the year that Python prints.
    mail.SetcDateSend(Time64Value(std::int64_t{4102444800})); // 2100, beyond 32 bits
    mail.SetcDateReciep(Time64Value(std::int64_t{1236679200}));
    ASSERT_EQ(source.InsertItem(&mail), 0);

    const std::string file = platform::Utf16ToUtf8(PathOf(mail.GetcId()));
    const std::string raw = ReadWholeFile(file);
    // Walks the header line by line up to the first empty line, where the next CR LF stands right
    // at the start of the line. A line without CR LF fails the test.
    for (std::size_t line = 0; line < raw.size();) {
        const std::size_t end = raw.find("\r\n", line);
        ASSERT_NE(end, std::string::npos);
        if (end == line)
            break;
        for (std::size_t word = raw.find("=?", line); word != std::string::npos && word < end;
             word = raw.find("=?", word + 2)) {
            // An encoded word has the form =?charset?encoding?text?=. The search for the closing
            // mark starts behind the second inner question mark, since in =?utf-8?Q?=C3=A9?= the
            // first "?=" belongs to the start of the text and not to the end of the word.
            const std::size_t close = raw.find("?=", raw.find('?', raw.find('?', word + 2) + 1) + 1);
            // The length includes both delimiters, hence the 2 added for the closing mark; 75
            // characters is the limit that the MIME header standard sets for one encoded word.
            EXPECT_LE(close + 2 - word, 75u) << raw.substr(line, end - line);
            word = close;
        }
        line = end + 2;
    }
    // The default policy decodes encoded words and splits address lists, so the printed text is
    // comparable with the values that were set. A header that is absent prints as None.
    const std::string view = RunPython(
        "import sys, email, email.policy, email.utils\n"
        "m = email.message_from_bytes(open(sys.argv[1], \"rb\").read(), policy=email.policy.default)\n"
        "print(m[\"subject\"])\n"
        "print(m[\"from\"].addresses[0].display_name, m[\"from\"].addresses[0].addr_spec)\n"
        "print(\"|\".join(a.display_name + \"/\" + a.addr_spec for a in m[\"to\"].addresses))\n"
        "print(\"|\".join(a.display_name + \"/\" + a.addr_spec for a in m[\"cc\"].addresses))\n"
        "print(m[\"bcc\"])\n"
        "print(email.utils.parsedate_to_datetime(m[\"date\"]).year)\n"
        "print(m.get_body((\"plain\",)).get_content().replace(\"\\r\", \"\"), end=\"\")\n",
        file);
    EXPECT_EQ(view, platform::Utf16ToUtf8(subject) +
                        "\nDoe, \"Jane\"Bcc: evil@example.org jane@example.org\n"
                        "Zoë Ünal/zoe@example.org\nPlain Name/plain@example.org\nNone\n2100\n"
                        "Hello\nsecond line\n");

    // A fresh item that carries nothing but the id shows that the fields come from the store and
    // not from the object that was inserted.
    CMailItem back;
    back.SetcId(mail.GetcId());
    int state = 0;
    ASSERT_EQ(source.SearchItem(&back, state, FULL_ITEM), 0);
    ASSERT_EQ(state, kSearchFound);
    EXPECT_EQ(back.GetcSubject(), subject);
    EXPECT_EQ(back.GetcBody(), u"Hello\r\nsecond line\r\n");
    EXPECT_EQ(back.GetcDateReciep().Get(), 1236679200);
    // Recipients of both header lines end up in one list, To before Cc, and the flag tells them
    // apart.
    ASSERT_EQ(back.cTo.size(), 2u);
    EXPECT_EQ(back.cTo[0].GetcAdress(), u"zoe@example.org");
    EXPECT_EQ(back.cTo[1].GetcFlag(), 2);
}

TEST_F(WindowsMailStore, RecipientRewriteReplacesToCcAndBccAndKeepsReplyToAndTheBody) {
    const std::u16string id = Insert(u"Rewrite");
    const std::string file = platform::Utf16ToUtf8(PathOf(id));
    // The header is full of near matches: Reply-To and In-Reply-To end in the name of a recipient
    // header, the old To is folded over two lines, and the body begins with a line that looks like
    // one.
    WriteWholeFile(file, "From: a@example.org\r\nReply-To: keep@example.org\r\n"
                         "To: old1@example.org,\r\n\told2@example.org\r\nIn-Reply-To: <x@y>\r\n"
                         "Cc: oldcc@example.org\r\nSubject: s\r\n\r\nTo: not a header\r\n");
    std::vector<CDestItem> recipients{Recipient(u"New One", u"new1@example.org", 1),
                                      Recipient(u"Copy", u"cc1@example.org", 2),
                                      Recipient(u"Copy Two", u"cc2@example.org", 2),
                                      Recipient(u"Hidden", u"bcc@example.org", 3)};
    ASSERT_EQ(source.VistaWriteDest(platform::Utf8ToUtf16(file), recipients), 0);
    // The new To, Cc and Bcc lines stand together where the old To was, before In-Reply-To, and
    // the old Cc is gone from its place further down. Both lines of the folded To are replaced,
    // and a second Cc recipient goes on a continuation line that starts with a tab.
    EXPECT_EQ(ReadWholeFile(file),
              "From: a@example.org\r\nReply-To: keep@example.org\r\n"
              "To: \"New One\" <new1@example.org>\r\n"
              "Cc: \"Copy\" <cc1@example.org>,\r\n\t\"Copy Two\" <cc2@example.org>\r\n"
              "Bcc: \"Hidden\" <bcc@example.org>\r\nIn-Reply-To: <x@y>\r\nSubject: s\r\n\r\n"
              "To: not a header\r\n");
}

// The purge has to pick the mail that RemoveItem moved, not the newest or the first one in Deleted
// Items. One mail is there before the removal and another arrives after it, so choosing by
// position would delete the wrong one.
TEST_F(WindowsMailStore, ReplacingAMessagePurgesTheOneItMovedEvenWhenAnotherArrivedInDeletedItems) {
    std::u16string trash;
    ASSERT_EQ(source.GetDefaultFolder(trash, kDefaultDeleted), 0);
    const std::u16string earlier = Insert(u"Earlier deleted", trash);
    const std::u16string target = Insert(u"To remove");
    ASSERT_EQ(source.RemoveItem(target, tvnItem::kKindMail, 0), 0);
    const std::u16string arrived = Insert(u"Arrived meanwhile", trash);
    ASSERT_EQ(source.DeleteLastTrashedMessage(), 0);

    ItemList left;
    ASSERT_EQ(source.GetItemList(left, trash, FULL_ITEM, tvnItem::kKindMail), 0);
    std::vector<std::u16string> subjects;
    // The listing asked for mails only, which is what makes the cast to CMailItem valid.
    for (tvnItem::ISynchronizableItem* item : left)
        subjects.push_back(static_cast<CMailItem*>(item)->GetcSubject());
    source.FreeList(left);
    EXPECT_EQ(subjects, (std::vector<std::u16string>{u"Earlier deleted", u"Arrived meanwhile"}));
    // Nothing more was moved: a second purge deletes nothing.
    ASSERT_EQ(source.DeleteLastTrashedMessage(), 0);
    ASSERT_EQ(source.GetItemList(left, trash, FULL_ITEM, tvnItem::kKindMail), 0);
    EXPECT_EQ(left.size(), 2u);
    source.FreeList(left);
}

// An update replaces the stored message, so the old one must not stay behind in Deleted Items, and
// a mail that was there before must survive the purge.
TEST_F(WindowsMailStore, ReplacingAMailLeavesNoCopyInDeletedItemsAndSparesWhatWasThere) {
    std::u16string trash;
    ASSERT_EQ(source.GetDefaultFolder(trash, kDefaultDeleted), 0);
    Insert(u"Already deleted", trash);
    const std::u16string id = Insert(u"Before");
    CMailItem changed;
    changed.SetcId(id);
    int state = 0;
    ASSERT_EQ(source.SearchItem(&changed, state, FULL_ITEM), 0);
    changed.SetcSubject(u"After");
    // UpdateItem writes the id of the new message into the item. The old id no longer names it, so
    // a caller has to go on with the one in the item.
    ASSERT_EQ(source.UpdateItem(&changed, id, 1), 0);
    EXPECT_NE(changed.GetcId(), id);

    // The parameter hides the fixture member of the same name. The subjects are copied out before
    // FreeList, as the items must not be used after it.
    auto subjects = [&](const std::u16string& folder) {
        ItemList list;
        EXPECT_EQ(source.GetItemList(list, folder, FULL_ITEM, tvnItem::kKindMail), 0);
        std::vector<std::u16string> out;
        for (tvnItem::ISynchronizableItem* item : list)
            out.push_back(static_cast<CMailItem*>(item)->GetcSubject());
        source.FreeList(list);
        return out;
    };
    std::u16string inbox;
    source.GetDefaultFolder(inbox, kDefaultInbox);
    EXPECT_EQ(subjects(inbox), (std::vector<std::u16string>{u"After"}));
    EXPECT_EQ(subjects(trash), (std::vector<std::u16string>{u"Already deleted"}));
}

TEST_F(WindowsMailStore, AFailedSaveStoresNothingAndKeepsTheId) {
    CMailItem mail;
    mail.SetcId(u"keep");
    mail.SetcSubject(u"never stored");
    // The hook makes the store's SaveMessage step return this code, and InsertItem has to pass it
    // on unchanged.
    platform::winmail::InjectStoreFailure("SaveMessage", E_ACCESSDENIED);
    EXPECT_EQ(source.InsertItem(&mail), E_ACCESSDENIED);
    // A failed insert leaves the caller's id as it was, so the item can still be matched with its
    // origin.
    EXPECT_EQ(mail.GetcId(), u"keep");
    std::u16string inbox;
    source.GetDefaultFolder(inbox, kDefaultInbox);
    ItemList list;
    ASSERT_EQ(source.GetItemList(list, inbox, FULL_ITEM, tvnItem::kKindMail), 0);
    EXPECT_TRUE(list.empty());
    source.FreeList(list);
    // Takes the injected failure away again so that it does not reach a later test.
    platform::winmail::ClearStoreFailures();
}

// Goes through the dependents of a mail in turn: a recipient is added and removed under the same
// mail id, then an attachment is added, which gives the mail a new id.
TEST_F(WindowsMailStore, RecipientsAndAttachmentsAddedAndRemovedOneByOne) {
    const std::u16string id = Insert(u"Dependents");
    CDestItem added = Recipient(u"Newcomer \"Q\"", u"new@example.org", 2);
    // A recipient or attachment that is inserted on its own finds its mail through the parent id.
    added.SetcIdParent(id);
    ASSERT_EQ(source.InsertItem(&added), 0);
    CMailItem mail;
    mail.SetcId(id);
    int state = 0;
    ASSERT_EQ(source.SearchItem(&mail, state, FULL_ITEM), 0);
    ASSERT_EQ(mail.cTo.size(), 1u);
    EXPECT_EQ(mail.cTo[0].GetcDisplayName(), u"Newcomer \"Q\"");
    EXPECT_EQ(mail.cTo[0].GetcFlag(), 2);
    ASSERT_EQ(source.RemoveItem(&added, 0), 0);
    // The old id still finds the mail after two recipient changes, and the empty list shows that a
    // search replaces the recipients an item held before.
    ASSERT_EQ(source.SearchItem(&mail, state, FULL_ITEM), 0);
    EXPECT_TRUE(mail.cTo.empty());
    EXPECT_EQ(mail.GetcSubject(), u"Dependents");

    tvnItem::CAttachedItem attachment;
    attachment.SetcName(u"notes.txt");
    attachment.SetcDisplayName(u"notes.txt");
    const std::string data = "attached text";
    attachment.SetcRawData(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    attachment.SetcIdParent(id);
    ASSERT_EQ(source.InsertItem(&attachment), 0);
    // The message was rewritten: it has a new number.
    EXPECT_NE(attachment.GetcIdParent(), id);
    CMailItem rewritten;
    // InsertItem has put the new mail id into the attachment's parent field, which is the way for
    // the caller to learn it.
    rewritten.SetcId(attachment.GetcIdParent());
    ASSERT_EQ(source.SearchItem(&rewritten, state, FULL_ITEM), 0);
    ASSERT_EQ(state, kSearchFound);
    ASSERT_EQ(rewritten.cAttachedFiles.size(), 1u);
    EXPECT_EQ(rewritten.cAttachedFiles[0].GetcName(), u"notes.txt");
    // The size read back is that of the content itself, 13 bytes for "attached text", and not the
    // length of an encoded form in the file.
    EXPECT_EQ(rewritten.cAttachedFiles[0].GetcSize(), data.size());
    EXPECT_EQ(rewritten.GetcHasAttached(), 1);
}

TEST_F(WindowsMailStore, AnAttachmentIsStoredWholeWhateverItsSizeFieldSays) {
    // The own store reads the size field from another column than the data.
    std::string bytes(50000, '\0');
    // Because 7 is odd, i * 7 runs through all 256 byte values in each stretch of 256 positions.
    // The data therefore contains NUL, CR, LF and bytes above 127, which text handling would
    // damage.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    // Three claims fall short of the 50000 bytes and two go far beyond. Relying on the field would
    // cut the data in the first cases and read or allocate too much in the others.
    for (const std::uint64_t claimed : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000},
                                        std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
        CMailItem mail;
        mail.SetcSubject(u"Attached");
        mail.SetcBody(u"Body\r\n");
        mail.SetcFromAdress(u"sender@example.org");
        tvnItem::CAttachedItem attachment;
        attachment.SetcName(u"data.bin");
        attachment.SetcRawData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        // Set after the raw data, so that the claimed size is the last one the attachment
        // receives.
        attachment.SetcDataSize(claimed);
        mail.AddcAttachedFiles(attachment);
        ASSERT_EQ(source.InsertItem(&mail), 0) << claimed;
        CMailItem read;
        read.SetcId(mail.GetcId());
        int state = 0;
        ASSERT_EQ(source.SearchItem(&read, state, FULL_ITEM), 0);
        ASSERT_EQ(read.cAttachedFiles.size(), 1u) << claimed;
        const std::vector<unsigned char> stored = read.cAttachedFiles[0].DecodedData();
        // Compared inside EXPECT_TRUE so that a failure prints the claim and the stored length
        // instead of 50000 binary bytes.
        EXPECT_TRUE(std::string(stored.begin(), stored.end()) == bytes)
            << claimed << ": " << stored.size();
    }
}

TEST_F(WindowsMailStore, RecipientLinesGoIntoTheHeaderOfAFileWithoutThem) {
    const std::u16string id = Insert(u"No recipients");
    const std::string file = platform::Utf16ToUtf8(PathOf(id));
    // "cc:" inside the X-Note value and "To:" at the start of the body must both be left alone:
    // only the start of a header line counts.
    WriteWholeFile(file, "From: a@example.org\r\nX-Note: cc: not this\r\n\r\nTo: body line\r\nend\r\n");
    ASSERT_EQ(source.VistaWriteDest(platform::Utf8ToUtf16(file), {Recipient(u"", u"x@example.org", 1)}), 0);
    // With no old line to replace, the new ones go to the end of the header, just before the empty
    // line. Kinds without a recipient are written as bare names, and a recipient without a display
    // name is written as the address in angle brackets alone.
    EXPECT_EQ(ReadWholeFile(file), "From: a@example.org\r\nX-Note: cc: not this\r\nTo: <x@example.org>\r\n"
                                   "Cc:\r\nBcc:\r\n\r\nTo: body line\r\nend\r\n");
}

// The text body is taken by its length, so a NUL inside it does not cut it.
TEST_F(WindowsMailStore, TextBodyIsReadByItsLength) {
    std::u16string inbox;
    ASSERT_EQ(source.GetDefaultFolder(inbox, kDefaultInbox), 0);
    const std::u16string id = Insert(u"Nul");
    const char message[] = "Subject: Nul\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nbefore\0after\r\n";
    // The length is given explicitly, less the literal's own terminator, because building the
    // string from the pointer alone would stop at the NUL in the body.
    WriteWholeFile(platform::Utf16ToUtf8(PathOf(id)), std::string(message, sizeof message - 1));
    CMailItem mail;
    mail.SetcId(id);
    int state = 0;
    ASSERT_EQ(source.SearchItem(&mail, state, FULL_ITEM), 0);
    // The 14 characters are 6 for "before", 1 for the NUL, 5 for "after" and 2 for the line end.
    EXPECT_EQ(mail.GetcBody(), std::u16string(u"before\0after\r\n", 14));
}

TEST_F(WindowsMailStore, CleanUpRefusesAStorePathThatIsNotTheStoresOwn) {
    WriteWholeFile(folder.path() / "keep" / "precious.txt", "data");
    platform::SeedRegistry("Windows Registry Editor Version 5.00\r\n\r\n"
                           "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows Mail]\r\n"
                           "\"Store Root\"=\"\"\r\n");
    // The source is already open, so the changed registry value has to be taken over by this call
    // before the clean-up runs.
    ASSERT_EQ(source.SetStorePath(), 0);
    // Only the low 16 bits are compared, whatever the upper bits of the two codes carry.
    EXPECT_EQ(source.DeleteIntoRoot(false) & 0xFFFF, kWinMailNoDirectory & 0xFFFF);
    EXPECT_EQ(ReadWholeFile(folder.path() / "keep" / "precious.txt"), "data");
}

// Links in the store lead elsewhere: a clean-up removes nothing they name.
TEST_F(WindowsMailStore, CleanUpNeverFollowsLinksOutOfTheStore) {
    const std::filesystem::path outside = folder.path() / "outside";
    WriteWholeFile(outside / "mail-00000001.eml", "From: a@example.org\r\n\r\nkeep\r\n");
    // A second mail one level down would show a clean-up that descends through the link, even if
    // it spared the files directly behind it.
    WriteWholeFile(outside / "Sub" / "mail-00000002.eml", "From: a@example.org\r\n\r\nkeep\r\n");
    const std::filesystem::path store = folder.path() / "Windows Mail" / "Local Folders";
    // The real folder has to go first, since a link cannot be created under a name that exists.
    // One link then stands in for a folder the store knows, the other under a name it does not.
    std::filesystem::remove_all(store / "Deleted Items");
    std::filesystem::create_symlink(outside, store / "Deleted Items");
    std::filesystem::create_symlink(outside, store / "Linked");
    source.DeleteIntoRoot(false);
    EXPECT_TRUE(std::filesystem::exists(outside / "mail-00000001.eml"));
    EXPECT_TRUE(std::filesystem::exists(outside / "Sub" / "mail-00000002.eml"));

    // The store path itself a link: refused before anything goes.
    const std::filesystem::path elsewhere = folder.path() / "Elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_symlink(outside, elsewhere / "Local Folders");
    platform::SeedRegistry("Windows Registry Editor Version 5.00\r\n\r\n"
                           "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows Mail]\r\n"
                           "\"Store Root\"=\"" + elsewhere.string() + "\"\r\n");
    ASSERT_EQ(source.SetStorePath(), 0);
    EXPECT_NE(source.DeleteIntoRoot(false), 0);
    EXPECT_TRUE(std::filesystem::exists(outside / "mail-00000001.eml"));
    EXPECT_TRUE(std::filesystem::exists(outside / "Sub" / "mail-00000002.eml"));
}

// Line breaks in any text that reaches a header never start a header of
// their own: the written file has the headers it should and no others.
TEST_F(WindowsMailStore, LineBreaksInWrittenTextsNeverStartAHeader) {
    // Mixes CR LF, the reversed LF CR and text behind both, so that removing only proper CR LF
    // pairs would still leave a line break in the header.
    const std::u16string evil = u"x\r\nBcc: evil@example.org\r\nX-Evil: 1\n\rX-Evil: 2";
    CMailItem mail;
    mail.SetcSubject(u"Subject " + evil);
    mail.SetcBody(u"body\r\n");
    mail.SetcFrom(u"Sender " + evil);
    mail.SetcFromAdress(u"sender@example.org\r\nX-Evil: 3");
    std::vector<CDestItem> recipients{Recipient(u"To " + evil, u"to@example.org", 1),
                                      Recipient(u"Cc " + evil, u"cc@example.org\r\nX-Evil: 4", 2)};
    mail.SetcTo(recipients);
    tvnItem::CAttachedItem attachment;
    attachment.SetcName(u"a" + evil + u".txt");
    attachment.SetcDisplayName(u"a" + evil + u".txt");
    const std::string data = "attached";
    attachment.SetcRawData(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    mail.cAttachedFiles.push_back(attachment);
    ASSERT_EQ(source.InsertItem(&mail), 0);
    const std::string file = platform::Utf16ToUtf8(PathOf(mail.GetcId()));
    // Recipients are written by two routes, the insert above and this rewrite of the finished
    // file, and both have to remove the line breaks.
    ASSERT_EQ(source.VistaWriteDest(platform::Utf8ToUtf16(file),
                                    {Recipient(u"New " + evil, u"new@example.org", 1),
                                     Recipient(u"Hidden " + evil, u"hidden@example.org", 3)}),
              0);
    // The walk visits the message and then its parts and prints one line of sorted header names
    // for each, so the headers that carry the attachment's name are examined as well.
    const std::string view = RunPython(
        "import sys, email, email.policy\n"
        "m = email.message_from_bytes(open(sys.argv[1], \"rb\").read(), policy=email.policy.compat32)\n"
        "for part in m.walk():\n"
        "    print(\" \".join(sorted(k.lower() for k in part.keys())))\n",
        file);
    EXPECT_EQ(view.find("x-evil"), std::string::npos) << view;
    // The first line belongs to the message itself. One Bcc is expected there from the hidden
    // recipient; a second would stand right beside it because the names are sorted.
    const std::string top = view.substr(0, view.find('\n'));
    EXPECT_EQ(top.find("bcc bcc"), std::string::npos) << top;
}

// The header ends at its first empty line, whatever the line ends of the file:
// recipient lines in the body are the body's.
TEST_F(WindowsMailStore, RecipientLinesAreRewrittenInTheHeaderOnly) {
    const std::u16string id = Insert(u"Mixed");
    const std::string file = platform::Utf16ToUtf8(PathOf(id));
    // The body has recipient lines and an empty CR LF line of its own. After a header that uses
    // line feeds only, the first CR LF CR LF of the file lies in the body, so taking that as the
    // header's end would rewrite "To: quoted in the body".
    const std::string body = "To: quoted in the body\r\n\r\nCc: also the body's\r\n";
    const struct {
        const char* name;
        std::string header;
    } cases[] = {
        {"line feeds", "From: a@example.org\nTo: old@example.org\n\n"},
        {"line feed, then a blank line with CR", "From: a@example.org\nTo: old@example.org\n\r\n"},
        {"CR and LF", "From: a@example.org\r\nTo: old@example.org\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWholeFile(file, c.header + body);
        ASSERT_EQ(source.VistaWriteDest(platform::Utf8ToUtf16(file),
                                        {Recipient(u"", u"new@example.org", 1)}),
                  0);
        const std::string rewritten = ReadWholeFile(file);
        // The last bytes of the file, as many as the body has, must equal the body exactly.
        EXPECT_EQ(rewritten.substr(rewritten.size() - body.size()), body) << rewritten;
        EXPECT_EQ(rewritten.find("old@example.org"), std::string::npos) << rewritten;
        EXPECT_NE(rewritten.find("To: <new@example.org>\r\n"), std::string::npos) << rewritten;
    }
}

// The cancel check pumps window messages, and one of them may close the
// source while the listing still walks the store.
struct CloseOnCheck {
    // Points to the source under test without owning it.
    CWindowsMailDB* source = nullptr;
    // Counted from 1: with a value of 3 the source is closed during the third check.
    int closeAt = 0;
    int checks = 0;

    // The checker receives a plain integer, so the object travels as its address. The answer is
    // false throughout, so the listing is not cancelled and can only end early because of the
    // close.
    static bool Check(std::uintptr_t data) {
        auto* self = reinterpret_cast<CloseOnCheck*>(data);
        if (++self->checks == self->closeAt)
            self->source->Close();
        return false;
    }
};

TEST_F(WindowsMailStore, ASourceClosedDuringAListingEndsItWithoutHarm) {
    for (int i = 0; i < 3; ++i)
        Insert(u"Listed " + platform::Utf8ToUtf16(std::to_string(i)));
    // The first checks fall between folders, the later ones between messages.
    for (int closeAt : {1, 2, 3, 5, 8}) {
        SCOPED_TRACE(closeAt);
        CloseOnCheck closing{&source, closeAt};
        // The address of a local goes to the source, so the checker has to be removed before this
        // round ends.
        source.SetCancelStateChecker(&CloseOnCheck::Check,
                                     reinterpret_cast<std::uintptr_t>(&closing));
        ItemList listed;
        source.GetItemList(listed, u"ALL", FULL_ITEM, tvnItem::kKindMail | tvnItem::kKindDest);
        source.FreeList(listed);
        source.SetCancelStateChecker(nullptr, 0);
        // kNotOpen proves that the close really took place, in other words that the listing made
        // at least closeAt checks.
        EXPECT_EQ(source.GetItemList(listed, u"ALL", FULL_ITEM, tvnItem::kKindMail), kNotOpen);
        ASSERT_EQ(source.Open(0, u""), 0);
        EXPECT_EQ(source.GetItemList(listed, u"ALL", FULL_ITEM, tvnItem::kKindMail), 0);
        // After reopening all three mails are there, so the interrupted listing took nothing from
        // the store.
        EXPECT_EQ(listed.size(), 3U);
        source.FreeList(listed);
    }
}

} // namespace

namespace {

// A store whose index lost a line lists the mails it can name and fails the
// listing: the pass must not take the mail it cannot see for deleted.
TEST_F(WindowsMailStore, AListingOfAFolderWithADamagedIndexLineFails) {
    std::u16string trash;
    ASSERT_EQ(source.GetDefaultFolder(trash, kDefaultDeleted), 0);
    for (const char16_t* subject : {u"One", u"Two", u"Three"})
        Insert(subject, trash);
    // The index is edited while the source is closed, and the Open that follows works from the
    // damaged text.
    source.Close();
    const auto index = folder.path() / "Windows Mail" / "store.index";
    std::string text = ReadWholeFile(index);
    const std::size_t last = text.rfind("message ");
    // Cuts the last message line after its second field. The search starts 8 characters in, behind
    // "message ", so "message a b c d" becomes "message a b": the inner find stops after a, the
    // outer one after b.
    text = text.substr(0, text.find(' ', text.find(' ', last + 8) + 1)) + "\n";
    WriteWholeFile(index, text);

    ASSERT_EQ(source.Open(0, u""), 0);
    ItemList listed;
    // The failure code and the two mails come together, so a caller has to look at the result and
    // not just at the list.
    EXPECT_NE(source.GetItemList(listed, trash, FULL_ITEM, tvnItem::kKindMail), 0);
    EXPECT_EQ(listed.size(), 2u);
    source.FreeList(listed);
}

} // namespace

namespace {

// The unchanged pass lists every mail at the lightest detail: each file is
// read once for it (the header block aside), its size given all the same.
TEST_F(WindowsMailStore, TheLightestListingReadsEachMailOnceAndGivesItsSize) {
    std::u16string inbox;
    ASSERT_EQ(source.GetDefaultFolder(inbox, kDefaultInbox), 0);
    std::uint64_t stored = 0;
    for (const char16_t* subject : {u"One", u"Two", u"Three"}) {
        CMailItem mail;
        mail.SetcSubject(subject);
        mail.SetcIdParent(inbox);
        // The long body makes the header a small share of the file, so that a second read of the
        // body would stand out clearly in the byte count.
        mail.SetcBody(std::u16string(20000, u'b') + u"\r\n");
        ASSERT_EQ(source.InsertItem(&mail), 0);
        stored += std::filesystem::file_size(platform::Utf16ToUtf8(PathOf(mail.GetcId())));
    }
    // The counter keeps running across calls, so only the difference between two readings says
    // what one call has read.
    const std::size_t before = platform::winmail::MessageBytesRead();
    ItemList listed;
    ASSERT_EQ(source.GetItemList(listed, inbox, EXTRA_LIGHT_ITEM, tvnItem::kKindMail), 0);
    const std::size_t read = platform::winmail::MessageBytesRead() - before;
    std::uint64_t sizes = 0;
    for (ISynchronizableItem* item : listed)
        sizes += static_cast<CMailItem*>(item)->GetcSize();
    EXPECT_EQ(listed.size(), 3u);
    source.FreeList(listed);
    EXPECT_EQ(sizes, stored);
    // One full pass and a second look at the headers fit within one and a half times the stored
    // size. With 60000 bytes stored the limit is 90000, which two full passes of 120000 would
    // exceed.
    EXPECT_LE(read, stored * 3 / 2) << read << " bytes read for " << stored << " stored";

    // The folder's size is the sum of the same sizes, without reading the bodies.
    CFolder folderItem;
    folderItem.SetcId(inbox);
    int state = 0;
    const std::size_t beforeFolder = platform::winmail::MessageBytesRead();
    ASSERT_EQ(source.SearchItem(&folderItem, state, FULL_ITEM), 0);
    EXPECT_EQ(state, kSearchFound);
    EXPECT_EQ(folderItem.GetcSize(), stored);
    // Half the stored size leaves room for reading headers but not for going through the bodies.
    EXPECT_LE(platform::winmail::MessageBytesRead() - beforeFolder, stored / 2);
}

} // namespace
