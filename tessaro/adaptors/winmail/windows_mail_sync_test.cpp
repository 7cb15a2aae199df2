// The Windows Mail source bridged as the controller bridges it, synchronised
// with a real own store.

#include "tessaro/adaptors/winmail/windows_mail_db.h"

#include "platform/winmail/test_support/winmail_store_builder.h"
#include "tessaro/adaptors/winmail/test_support/mail_store_sync.h"

#include <cstddef>
#include <functional>
#include <string>

namespace {

using platform::winmail::WinMailStoreBuilder;
using tvnDB::CWindowsMailDB;

// Gives the shared test the registry text that makes a folder the store root, in the form of the
// callback it takes.
std::string WindowsMailRootText(const std::filesystem::path& folder) {
    return platform::winmail::StoreRootRegistryText(folder);
}

// The scenario itself lives in mail_sync_test; this runs it with the Windows Mail builder and
// database class.
TEST(WindowsMailSync, MailFoldersAndAttachmentsReachTheStoreAndASecondPassChangesNothing) {
    mail_sync_test::MailFoldersAndAttachmentsReachTheStoreAndASecondPassChangesNothing<
        WinMailStoreBuilder, CWindowsMailDB>();
}

TEST(WindowsMailSync, MailsComeBackFromTheStoreIntoAnotherWindowsMailStore) {
    mail_sync_test::MailsComeBackFromTheStoreIntoAnotherStore<WinMailStoreBuilder, CWindowsMailDB>(
        WindowsMailRootText);
}

// A home of two folders of the same number of mails, bridged as the
// controller bridges it, and an empty drive filled with its folders.
struct FirstPassHome {
    // The registry file is in place before the source opens, and the inner block ends the
    // builder's life first, so the store is complete by then.
    FirstPassHome(const std::function<std::string(std::size_t)>& mail, std::size_t perFolder) {
        platform::UseRegistryFile(folder.path() / "registry.reg");
        {
            WinMailStoreBuilder builder(folder.path() / "Windows Mail");
            for (const char* name : {"One", "Two"})
                builder.AddMessages(builder.AddFolder(mail_sync_test::FOLDERID_LOCAL_STORE, name),
                                    mail, perFolder);
        }
        EXPECT_EQ(drive.Create(), 0);
        EXPECT_EQ(pc.Open(tvnDB::FORCE_READ, u""), 0);
        EXPECT_EQ(tvnSync::FillWithDefaultRoot(drive.store.get(), &pc), 0);
    }
    // The source is closed while the registry file is still in use. Members are destroyed after
    // this body, so the temporary folder still exists at that point.
    ~FirstPassHome() {
        pc.Close(0);
        platform::UseRegistryFile({});
    }
    int Pass() {
        int changes = 0;
        return tvnSync::AIGlobal(drive.store.get(), &pc, nullptr, &changes, nullptr, nullptr,
                                 &option, tvnSync::PassAll, nullptr);
    }
    tvnDB::SuperItemList StoredMails() {
        tvnDB::SuperItemList mails;
        EXPECT_EQ(drive.store->GetItemList(mails, u"ALL", tvnDB::kDetailFull, tvnItem::kKindMail), 0);
        return mails;
    }

    tvn::testfiles::TemporaryFolder folder;
    store_test::StoreInFolder drive;
    sync_test::SourcePcOption option;
    // Must stay declared before pc, whose initialiser takes the address of this pointer.
    tvnDB::IDB* source = new CWindowsMailDB();
    tvnDB::CDBAdaptor pc{&source};
};

// The first pass of a home costs each mail the same few reads of its file,
// whatever the number of mails: the listing's of its header block and the
// transfer's of the whole file, no more.
TEST(WindowsMailSync, AFirstPassReadsEachMailOnceAndItsHeaderOnceWhateverTheirNumber) {
    // The body of 40000 bytes dwarfs the header, so a second read of a whole file would stand out
    // in the byte count.
    const auto mail = [](std::size_t index) {
        return "Subject: mail " + std::to_string(index) + "\r\nX-Priority: 1\r\n\r\n" +
               std::string(40000, 'b') + "\r\n";
    };
    // Two sizes show that the cost grows in step with the number of mails: a total that fits 5 but
    // not 50 would fail.
    for (const std::size_t perFolder : {5u, 50u}) {
        SCOPED_TRACE(perFolder);
        FirstPassHome home(mail, perFolder);
        std::size_t stored = 0;
        // Both folders hold the same mails, hence the factor of two.
        for (std::size_t index = 0; index < perFolder; ++index)
            stored += 2 * mail(index).size();
        // The counters run on across homes, so only the difference over the pass is compared.
        const std::size_t before = platform::winmail::MessageFileReads();
        const std::size_t bytesBefore = platform::winmail::MessageBytesRead();
        ASSERT_EQ(home.Pass(), 0);
        const std::size_t reads = platform::winmail::MessageFileReads() - before;
        // Two folders times two reads for each mail: 20 reads for 5 mails per folder, 200 for 50.
        EXPECT_EQ(reads, 2 * 2 * perFolder);
        const std::size_t bytes = platform::winmail::MessageBytesRead() - bytesBefore;
        // With 5 mails per folder a little over 400000 bytes are stored, and the limit is a little
        // over 500000. That leaves room for the header reads, but reading every file twice would
        // take over 800000.
        EXPECT_LE(bytes, stored * 5 / 4) << bytes << " bytes read for " << stored << " stored";

        const tvnDB::SuperItemList mails = home.StoredMails();
        ASSERT_EQ(mails.size(), 2 * perFolder);
        // The X-Priority value of 1 in the source has to arrive in the store as importance 2.
        for (const tvnItem::CSuperItem& mail : mails)
            EXPECT_EQ(dynamic_cast<const tvnItem::CMailItem*>(mail.GetItem())->GetcImportance(), 2);
    }
}

// The first pass parses each mail once, in its transfer: the listing before
// it reads the header's fields without parsing them, and tells whether a
// mail of several parts has attachments from its boundaries.
TEST(WindowsMailSync, AFirstPassParsesEachMailOnceWhateverTheirNumber) {
    const std::string header =
        "Received: from mx by here; Tue, 10 Mar 2009 10:05:00 +0000\r\n"
        "Date: Tue, 10 Mar 2009 10:00:00 +0000\r\nFrom: Ann <ann@example.org>\r\n"
        "To: bob@example.org\r\nMIME-Version: 1.0\r\n";
    // The second and third shapes both have several parts, but only the third has a file. Counting
    // parts would therefore not be enough to get the attachments right. The first boundary itself
    // begins with dashes and sits on a folded header line.
    const struct {
        const char* shape;
        std::string fields;
        std::string body;
        int attachments;
    } shapes[] = {
        {"one text part", "Content-Type: text/plain; charset=utf-8\r\n", "Hello.\r\n", 0},
        {"text and html",
         "Content-Type: multipart/alternative;\r\n boundary=\"----=_Part_1\"\r\n",
         "------=_Part_1\r\nContent-Type: text/plain\r\n\r\nHello.\r\n------=_Part_1\r\n"
         "Content-Type: text/html\r\n\r\n<p>Hello.</p>\r\n------=_Part_1--\r\n",
         0},
        {"text and a file", "Content-Type: multipart/mixed; boundary=\"outer\"\r\n",
         "This is a multi-part message in MIME format.\r\n--outer\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\nSee the file.\r\n--outer\r\n"
         "Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-Disposition: attachment; "
         "filename=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n"
         "--outer--\r\n",
         1},
    };
    for (const auto& shape : shapes) {
        const auto mail = [&](std::size_t index) {
            return header + shape.fields + "Subject: mail " + std::to_string(index) + "\r\n\r\n" +
                   shape.body;
        };
        for (const std::size_t perFolder : {5u, 50u}) {
            SCOPED_TRACE(std::string(shape.shape) + ", " + std::to_string(perFolder));
            FirstPassHome home(mail, perFolder);
            // Taken after the home is built, so parsing done during its setup does not count.
            const std::size_t before = platform::mime::MimeParses();
            ASSERT_EQ(home.Pass(), 0);
            // One parse for each mail in two folders: 10 for 5 per folder and 100 for 50.
            EXPECT_EQ(platform::mime::MimeParses() - before, 2 * perFolder);
            const tvnDB::SuperItemList mails = home.StoredMails();
            ASSERT_EQ(mails.size(), 2 * perFolder);
            // The mails of a shape differ only in their subject, so the first one speaks for them
            // all.
            const auto* stored = dynamic_cast<const tvnItem::CMailItem*>(mails.front().GetItem());
            EXPECT_EQ(stored->cAttachedFiles.size(), static_cast<std::size_t>(shape.attachments));
        }
    }
}

} // namespace
