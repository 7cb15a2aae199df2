// The Outlook Express source against what a hostile peer hands it: mail ids
// that are almost ours, and messages in the store written to hurt the reader.

#include "tessaro/adaptors/oexpress/express_db.h"

#include "platform/oestore/test_support/oe_store_builder.h"
#include "platform/registry/registry_fixture.h"
#include "platform/text/encoding.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace tvnDB;
using platform::oestore::FOLDER_INBOX;
using platform::oestore::OeStoreBuilder;
using tvnItem::CMailItem;

// Spells a store number the way ids do, in plain decimal.
std::u16string HostileNumber16(unsigned number) {
    return platform::Utf8ToUtf16(std::to_string(number));
}

// Gives each test a fresh store with one mail, "kept", in the inbox. The source is left closed, so
// a test can add to the store with a builder of its own before it calls Open.
class ExpressHostile : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UseRegistryFile(folder.path() / "registry.reg");
        OeStoreBuilder builder(folder.path() / "OE");
        inbox = builder.Special(FOLDER_INBOX);
        kept = builder.AddMessage(inbox, "From: a@example.org\r\nSubject: kept\r\n\r\nkept\r\n");
    }
    // Also runs after tests that never opened this source, as when they use a derived one, so
    // Close has to cope with that.
    void TearDown() override {
        source.Close();
        platform::UseRegistryFile({});
    }

    // Copies the ids out before the items are freed. It uses EXPECT because ASSERT cannot stand in
    // a function that returns a value.
    std::vector<std::u16string> IdsIn(const std::u16string& folderId, int option) {
        ItemList mails;
        EXPECT_EQ(source.GetItemList(mails, folderId, option, tvnItem::kKindMail), 0);
        std::vector<std::u16string> ids;
        for (ISynchronizableItem* mail : mails)
            ids.push_back(mail->GetcId());
        source.FreeList(mails);
        return ids;
    }

    // Declared before source, so it is destroyed after it and the store's files outlast the object
    // that reads them.
    tvn::testfiles::TemporaryFolder folder;
    CExpressDBv2 source;
    unsigned inbox = 0;
    unsigned kept = 0;
};

// Each id differs a little from that of a real mail. Search must not find it, removal must fail,
// and at the end the real mail must still be there.
TEST_F(ExpressHostile, MailIdsThatAreNotExactlyOursNameNoMail) {
    ASSERT_EQ(source.Open(0, u""), 0);
    const std::u16string in = HostileNumber16(inbox);
    const std::u16string mail = HostileNumber16(kept);
    // With inbox 7 and mail 3 these include "7-3x", "7-03", "7-+3", "7-3-2" and "7-3.0". Number
    // parsers that skip blanks, accept a sign or stop at the first odd character would read
    // several of them as mail 3. 99999999999 is above 4294967295, the largest 32-bit number, and
    // must not wrap round to some other message.
    const std::u16string ids[] = {in + u"-" + mail + u"x",   in + u"-0" + mail,     in + u"-+" + mail,
                                  in + u"- " + mail,         in + u"-" + mail + u"-2",
                                  in + u"x-" + mail,         u" " + in + u"-" + mail,
                                  in + u"-99999999999",      u"-" + mail,           in + u"-",
                                  u"x-" + mail,              in + u"-" + mail + u".0"};
    for (const std::u16string& id : ids) {
        SCOPED_TRACE(platform::Utf16ToUtf8(id));
        CMailItem item;
        item.SetcId(id);
        // Starts at the opposite of the expected answer, so a search that forgets to write it is
        // noticed.
        int found = kSearchFound;
        EXPECT_EQ(source.SearchItem(&item, found, FULL_ITEM), 0);
        EXPECT_EQ(found, kSearchNotFound);
        // Removing nothing is not enough: the caller must also be told that it failed.
        EXPECT_NE(source.RemoveItem(&item, 0), 0);
    }
    // The light option will do, since only the ids are compared.
    EXPECT_EQ(IdsIn(in, EXTRA_LIGHT_ITEM), std::vector<std::u16string>{in + u"-" + mail});
}

// Nested without end, cut short mid-part and mid-boundary, with boundaries
// missing or repeated, encoded words that decode to line breaks and NUL, and
// attachment names that are paths: each is listed in full without harm.
TEST_F(ExpressHostile, MessagesWrittenToHurtTheReaderAreListed) {
    // Each round opens a multipart and goes straight into its first part, whose headers are
    // written by the next round. The result is 5000 levels, none of them closed, which a reader
    // that calls itself once per level would pay for in stack.
    std::string nested = "From: a@example.org\r\nSubject: deep\r\nMIME-Version: 1.0\r\n";
    for (int i = 0; i < 5000; ++i)
        nested += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" +
                  std::to_string(i) + "\r\n";
    nested += "Content-Type: text/plain\r\n\r\ndeep\r\n";
    // Stops inside the quotes of the attachment's name. Each use adds the name, the closing quote,
    // the contents and the last boundary.
    const std::string attachmentOf = "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n"
                                     "Content-Type: text/plain\r\n\r\nbody\r\n--x\r\n"
                                     "Content-Type: application/octet-stream; name=\"";
    // In the drive path, four backslashes in the source are two in the message, which a quoted
    // header value reads as one. The last message has a subject of 1,048,576 characters and a body
    // of 8,388,608.
    const std::string messages[] = {
        nested,
        "Subject: cut mid-part\r\nContent-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n"
        "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\nYWJj",
        "Subject: cut mid-boundary\r\nContent-Type: multipart/mixed; boundary=abcdef\r\n\r\n--abc",
        "Subject: no boundary\r\nContent-Type: multipart/mixed\r\n\r\n--x\r\n\r\ntext\r\n--x--\r\n",
        "Subject: twice\r\nContent-Type: multipart/mixed; boundary=x; boundary=y\r\n\r\n--x\r\n\r\n"
        "a\r\n--y\r\n\r\nb\r\n--x--\r\n--y--\r\n",
        "Subject: =?UTF-8?Q?a=0D=0ABcc:_evil@example.org=00b?=\r\n"
        "From: =?UTF-8?Q?M=0D=0Aallory?= <m@example.org>\r\nTo: =?UTF-8?B?AAAA?= <t@example.org>\r\n"
        "\r\nbody\r\n",
        attachmentOf + "../../../../etc/passwd\"\r\n\r\nx\r\n--x--\r\n",
        attachmentOf + "=?UTF-8?Q?..=2F..=2Fevil=0D=0A=00.exe?=\"\r\n\r\nx\r\n--x--\r\n",
        attachmentOf + "C:\\\\Windows\\\\evil.dll\"\r\n\r\nx\r\n--x--\r\n",
        attachmentOf + std::string(20000, 'n') + "\"\r\n\r\nx\r\n--x--\r\n",
        "Subject: " + std::string(1 << 20, 's') + "\r\n\r\n" + std::string(8 << 20, 'b') + "\r\n",
    };
    {
        // Opens the store that SetUp built and adds to it, before the source is opened. AddMessage
        // returns 0 when it fails.
        OeStoreBuilder builder(folder.path() / "OE");
        for (const std::string& bytes : messages)
            ASSERT_NE(builder.AddMessage(inbox, bytes), 0u);
    }
    ASSERT_EQ(source.Open(0, u""), 0);
    const std::u16string in = HostileNumber16(inbox);
    ItemList listed;
    ASSERT_EQ(source.GetItemList(listed, in, FULL_ITEM,
                                 tvnItem::kKindMail | tvnItem::kKindAttachment | tvnItem::kKindDest),
              0);
    // Recipients and attachments arrive in the same list, so mails are counted by their type and
    // not by the length of the list.
    std::size_t mails = 0;
    for (ISynchronizableItem* item : listed)
        mails += item->GetcObjectType() == tvnItem::kKindMail ? 1 : 0;
    // The 11 messages and the "kept" mail of SetUp make 12. A message that is dropped shows up
    // here even though the listing returned 0.
    EXPECT_EQ(mails, std::size(messages) + 1);
    source.FreeList(listed);
}

} // namespace

namespace {

// Tries a single folder and then the whole store, since a walk over many folders could swallow the
// error of one and return a short list as if it were complete.
TEST_F(ExpressHostile, AListingThatFailsIsNeverReportedAsSuccess) {
    unsigned projects = 0;
    {
        OeStoreBuilder builder(folder.path() / "OE");
        projects = builder.AddFolder(platform::oestore::FOLDERID_LOCAL_STORE, "Projects");
        builder.AddMessage(projects, "Subject: p\r\n\r\np\r\n");
    }
    ASSERT_EQ(source.Open(0, u""), 0);
    for (const std::u16string& parent : {HostileNumber16(projects), std::u16string(u"ALL")}) {
        SCOPED_TRACE(platform::Utf16ToUtf8(parent));
        // Set after Open, so that the listing meets the failure and not the opening of the store.
        platform::oestore::InjectStoreFailure("OpenFolder", E_ACCESSDENIED);
        ItemList listed;
        EXPECT_EQ(source.GetItemList(listed, parent, FULL_ITEM, tvnItem::kKindMail), E_ACCESSDENIED);
        // The list may hold items gathered before the failure, and they still have to be released.
        source.FreeList(listed);
        // Cleared in each round, so that the failure does not reach later store calls.
        platform::oestore::ClearStoreFailures();
    }
}

} // namespace

namespace {

// A window message pumped during a listing closes the source.
class ClosingWhileListing : public CExpressDBv2 {
public:
    // The mail is filled first and the source closed afterwards, so the listing gets a good item
    // and then finds its connection gone. The mark is set before Close, so that a further FillMail
    // does not close again.
    int FillMail(MESSAGEPROPS props, ISynchronizableItem* item, int option, IStoreFolder* folder) override {
        const int result = CExpressDBv2::FillMail(props, item, option, folder);
        if (!closed) {
            closed = true;
            Close();
        }
        return result;
    }
    // Setting it back to false makes the next listing close the source once more.
    bool closed = false;
};

// The store holds two mails in different folders, so the listing still has work left when the
// first mail closes the source.
TEST_F(ExpressHostile, ASourceClosedDuringAListingEndsItWithoutHarm) {
    {
        OeStoreBuilder builder(folder.path() / "OE");
        const unsigned projects = builder.AddFolder(platform::oestore::FOLDERID_LOCAL_STORE, "Projects");
        builder.AddMessage(projects, "Subject: p\r\n\r\np\r\n");
    }
    ClosingWhileListing closing;
    ASSERT_EQ(closing.Open(0, u""), 0);
    ItemList listed;
    // The result is not checked: what counts is that the call returns and that its list can be
    // freed.
    closing.GetItemList(listed, u"ALL", FULL_ITEM,
                        tvnItem::kKindMail | tvnItem::kKindFolder | tvnItem::kKindAttachment);
    closing.FreeList(listed);
    // Now the source is closed before the listing starts, which is an error, unlike a close while
    // one is running.
    EXPECT_EQ(closing.GetItemList(listed, u"ALL", FULL_ITEM, tvnItem::kKindMail), kNotOpen);
    EXPECT_EQ(closing.Open(0, u""), 0);
    closing.closed = false;
    // Closed under way once again, yet 0 is expected: a close from inside ends the listing and
    // does not make it fail.
    EXPECT_EQ(closing.GetItemList(listed, u"ALL", FULL_ITEM, tvnItem::kKindMail), 0);
    closing.FreeList(listed);
    // A third Open goes through the turnover of cRetiredNamespace, which has room for only one
    // earlier connection.
    EXPECT_EQ(closing.Open(0, u""), 0);
    EXPECT_EQ(closing.Close(), 0);
}

} // namespace

namespace {

// A folder removal takes its contents along, so a loosely read id would cost more than one item.
// After each attempt the folder is looked up by its exact id.
TEST_F(ExpressHostile, FolderIdsThatAreNotExactlyOursRemoveNoFolder) {
    unsigned projects = 0;
    {
        OeStoreBuilder builder(folder.path() / "OE");
        projects = builder.AddFolder(platform::oestore::FOLDERID_LOCAL_STORE, "Projects");
    }
    ASSERT_EQ(source.Open(0, u""), 0);
    const std::u16string number = HostileNumber16(projects);
    // For folder 7 these are "7x", "07", " 7", "+7", "7-1" and "7.0". "7-1" has the form of a mail
    // id, and must not be cut down to its folder when a folder is asked for.
    for (const std::u16string& id : {number + u"x", u"0" + number, u" " + number, u"+" + number,
                                     number + u"-1", number + u".0"}) {
        SCOPED_TRACE(platform::Utf16ToUtf8(id));
        EXPECT_NE(source.RemoveItem(id, tvnItem::kKindFolder, 0), 0);
        tvnItem::CFolder found;
        found.SetcId(number);
        int state = kSearchNotFound;
        ASSERT_EQ(source.SearchItem(&found, state, FULL_ITEM), 0);
        EXPECT_EQ(state, kSearchFound);
    }
}

} // namespace

namespace {

// Name and parent of a folder at one moment. Comparing two of them reveals a rename as well as a
// move.
struct FolderSeen {
    std::u16string name;
    std::u16string parent;
    bool operator==(const FolderSeen&) const = default;
};

// Every operation taking a folder id reads it exactly: "7x" or "07" never
// reach folder 7.
TEST_F(ExpressHostile, LooseFolderIdsNameNoFolderInAnyOperation) {
    unsigned projects = 0;
    unsigned other = 0;
    {
        OeStoreBuilder builder(folder.path() / "OE");
        projects = builder.AddFolder(platform::oestore::FOLDERID_LOCAL_STORE, "Projects");
        other = builder.AddFolder(platform::oestore::FOLDERID_LOCAL_STORE, "Other");
        // The child folder and the mail give RemoveAllItem something to lose. Both are looked for
        // at the end.
        builder.AddFolder(projects, "Child");
        builder.AddMessage(projects, "Subject: p\r\n\r\np\r\n");
    }
    ASSERT_EQ(source.Open(0, u""), 0);
    const std::u16string number = HostileNumber16(projects);
    const std::u16string otherId = HostileNumber16(other);
    // Looks a folder up by its exact id. If it is gone, the EXPECT fails and the lambda still
    // returns a value, which ASSERT would not allow.
    auto seen = [this](const std::u16string& id) {
        tvnItem::CFolder found;
        found.SetcId(id);
        int state = kSearchNotFound;
        EXPECT_EQ(source.SearchItem(&found, state, FULL_ITEM), 0);
        EXPECT_EQ(state, kSearchFound);
        return FolderSeen{found.GetcNom(), found.GetcIdParent()};
    };
    const FolderSeen projectsBefore = seen(number);
    const FolderSeen otherBefore = seen(otherId);

    // The same forms as for removal, and one with a trailing blank.
    for (const std::u16string& id : {number + u"x", u"0" + number, u" " + number, u"+" + number,
                                     number + u"-1", number + u".0", number + u" "}) {
        SCOPED_TRACE(platform::Utf16ToUtf8(id));
        tvnItem::CFolder searched;
        searched.SetcId(id);
        int state = kSearchFound;
        EXPECT_EQ(source.SearchItem(&searched, state, FULL_ITEM), 0);
        EXPECT_EQ(state, kSearchNotFound);

        // Asked one kind at a time, so that an error for mails cannot hide a folder listing that
        // accepts the id.
        for (DWORD kind : {DWORD{tvnItem::kKindMail}, DWORD{tvnItem::kKindFolder}}) {
            ItemList listed;
            EXPECT_NE(source.GetItemList(listed, id, FULL_ITEM, kind), 0) << kind;
            EXPECT_TRUE(listed.empty()) << kind;
            source.FreeList(listed);
        }

        tvnItem::CFolder renamed;
        renamed.SetcNom(u"Renamed");
        // A new name and a new parent together: if the id were read loosely, either change would
        // show in the comparison below.
        renamed.SetcIdParent(u"1");
        EXPECT_NE(source.UpdateItem(&renamed, id, 1), 0);

        tvnItem::CFolder moved;
        moved.SetcId(id);
        // Carries the folder's real name, so the id is the only thing wrong with the request.
        moved.SetcNom(u"Projects");
        EXPECT_NE(source.MoveTo(&moved, otherId), 0);

        // The other way round: the moved folder is exact and the target is loose.
        tvnItem::CFolder intoLoose;
        intoLoose.SetcId(otherId);
        intoLoose.SetcNom(u"Other");
        EXPECT_NE(source.MoveTo(&intoLoose, id), 0);

        EXPECT_NE(source.RemoveAllItem(tvnItem::kKindMail | tvnItem::kKindFolder, id), 0);

        // Checked inside the loop, so that a failure is reported with the id that caused it.
        EXPECT_EQ(seen(number), projectsBefore);
        EXPECT_EQ(seen(otherId), otherBefore);
    }
    EXPECT_EQ(IdsIn(number, EXTRA_LIGHT_ITEM).size(), 1U);
    ItemList children;
    EXPECT_EQ(source.GetItemList(children, number, FULL_ITEM, tvnItem::kKindFolder), 0);
    ASSERT_EQ(children.size(), 1U);
    EXPECT_EQ(children.front()->GetcIdParent(), number);
    source.FreeList(children);
}

} // namespace

namespace {

// A mail whose file is gone (lost, or removed by a process killed before it
// saved the index) is no longer listed, and the listing still succeeds.
TEST_F(ExpressHostile, AMailWhoseFileIsGoneLeavesTheListingWhole) {
    unsigned other = 0;
    {
        OeStoreBuilder builder(folder.path() / "OE");
        other = builder.AddMessage(inbox, "Subject: other\r\n\r\nother\r\n");
    }
    // The index is read directly to learn which file holds the mail, since the builder only
    // returned its number.
    std::ifstream index(folder.path() / "OE" / "store.index", std::ios::binary);
    std::string line;
    std::smatch found;
    // Matches a record by message number and captures the rest of the line, blanks included, as
    // the path below "Local Folders". The number alone is enough here because only the inbox was
    // given mails.
    const std::regex record("message " + std::to_string(kept) + " \\d+ \\d+ (.*)");
    // Stops at the match, before line is read again, because found points into that string. If no
    // record matches, found is left empty and the next check ends the test.
    while (std::getline(index, line) && !std::regex_match(line, found, record)) {
    }
    ASSERT_FALSE(found.empty());
    // Only the file goes. The index still has the record, so the two disagree when the source
    // opens the store.
    ASSERT_TRUE(std::filesystem::remove(folder.path() / "OE" / "Local Folders" / found[1].str()));

    ASSERT_EQ(source.Open(0, u""), 0);
    const std::u16string in = HostileNumber16(inbox);
    // The missing mail is left out and the one after it still appears. IdsIn also checks that the
    // listing returned 0.
    EXPECT_EQ(IdsIn(in, FULL_ITEM),
              std::vector<std::u16string>{in + u"-" + HostileNumber16(other)});
    // The walk over the whole store must pass over the missing file in the same way as the listing
    // of one folder.
    EXPECT_EQ(IdsIn(u"ALL", FULL_ITEM),
              std::vector<std::u16string>{in + u"-" + HostileNumber16(other)});
}

} // namespace
