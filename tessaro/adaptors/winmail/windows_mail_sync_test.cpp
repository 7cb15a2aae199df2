// The Windows Mail source bridged as the controller bridges it, synchronised
// with a real own store.

#include "tessaro/adaptors/winmail/windows_mail_db.h"

#include "platform/winmail/test_support/winmail_store_builder.h"
#include "tessaro/adaptors/winmail/test_support/mail_store_sync.h"

#include <cstddef>
#include <string>

namespace {

using platform::winmail::WinMailStoreBuilder;
using tvnDB::CWindowsMailDB;

std::string WindowsMailRootText(const std::filesystem::path& folder) {
    return platform::winmail::StoreRootRegistryText(folder);
}

TEST(WindowsMailSync, MailFoldersAndAttachmentsReachTheStoreAndASecondPassChangesNothing) {
    mail_sync_test::MailFoldersAndAttachmentsReachTheStoreAndASecondPassChangesNothing<
        WinMailStoreBuilder, CWindowsMailDB>();
}

TEST(WindowsMailSync, MailsComeBackFromTheStoreIntoAnotherWindowsMailStore) {
    mail_sync_test::MailsComeBackFromTheStoreIntoAnotherStore<WinMailStoreBuilder, CWindowsMailDB>(
        WindowsMailRootText);
}

// The first pass of a home costs each mail the same few reads of its file,
// whatever the number of mails: the listing's of its header block and the
// transfer's of the whole file, no more.
TEST(WindowsMailSync, AFirstPassReadsEachMailOnceAndItsHeaderOnceWhateverTheirNumber) {
    const auto mail = [](std::size_t index) {
        return "Subject: mail " + std::to_string(index) + "\r\nX-Priority: 1\r\n\r\n" +
               std::string(40000, 'b') + "\r\n";
    };
    for (const std::size_t perFolder : {5u, 50u}) {
        SCOPED_TRACE(perFolder);
        tvn::testfiles::TemporaryFolder folder;
        platform::UseRegistryFile(folder.path() / "registry.reg");
        {
            WinMailStoreBuilder builder(folder.path() / "Windows Mail");
            for (const char* name : {"One", "Two"})
                builder.AddMessages(builder.AddFolder(mail_sync_test::FOLDERID_LOCAL_STORE, name),
                                    mail, perFolder);
        }
        std::size_t stored = 0;
        for (std::size_t index = 0; index < perFolder; ++index)
            stored += 2 * mail(index).size();
        store_test::StoreInFolder drive;
        ASSERT_EQ(drive.Create(), 0);
        sync_test::SourcePcOption option;
        tvnDB::IDB* source = new CWindowsMailDB();
        tvnDB::CDBAdaptor pc(&source);
        ASSERT_EQ(pc.Open(tvnDB::FORCE_READ, u""), 0);
        ASSERT_EQ(tvnSync::FillWithDefaultRoot(drive.store.get(), &pc), 0);
        const std::size_t before = platform::winmail::MessageFileReads();
        const std::size_t bytesBefore = platform::winmail::MessageBytesRead();
        int changes = 0;
        ASSERT_EQ(tvnSync::AIGlobal(drive.store.get(), &pc, nullptr, &changes, nullptr, nullptr,
                                    &option, tvnSync::PassAll, nullptr),
                  0);
        const std::size_t reads = platform::winmail::MessageFileReads() - before;
        EXPECT_EQ(reads, 2 * 2 * perFolder);
        const std::size_t bytes = platform::winmail::MessageBytesRead() - bytesBefore;
        EXPECT_LE(bytes, stored * 5 / 4) << bytes << " bytes read for " << stored << " stored";

        tvnDB::SuperItemList mails;
        ASSERT_EQ(drive.store->GetItemList(mails, u"ALL", tvnDB::kDetailFull, tvnItem::kKindMail), 0);
        ASSERT_EQ(mails.size(), 2 * perFolder);
        for (const tvnItem::CSuperItem& mail : mails)
            EXPECT_EQ(dynamic_cast<const tvnItem::CMailItem*>(mail.GetItem())->GetcImportance(), 2);
        pc.Close(0);
        platform::UseRegistryFile({});
    }
}

} // namespace
