/*
 * Runs a whole synchronisation over a folder tree twice, in opposite directions, and checks that
 * the files survive the round trip. The first pass reads the folders through CFileDB and fills the
 * store. The files are then deleted and the stored items marked as made on the drive, so that the
 * second pass writes them back. The store, the option and the log live across both passes, while
 * each pass opens a CFileDB of its own.
 */
#include "tessaro/adaptors/files/file_db.h"

#include "tessaro/adaptors/files/test_support/stick_tree.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/sync/test_support/sync_pair.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

namespace {

using namespace tvnDB;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::WriteWholeFile;
namespace fs = std::filesystem;

std::int64_t WriteTime(const std::u16string& path) {
    Time64Value modified, accessed, created;
    CFileDB::GetFilesDates(path, modified, accessed, created, 0);
    return modified.Get();
}

// A PC's folders synchronised with a real own store; then a second PC (the
// same folders, emptied) gets them back from the store.
TEST(FileTreeSync, FilesComeBackFromTheStoreByteIdenticalWithTheirModificationTimes) {
    filetree_test::StickTree stick;
    // The explicit length is needed because the text starts with a zero byte, where the plain
    // constructor would stop and give an empty string.
    const std::string binary("\0\x01\xFF\r\n\x80 tail", 10);
    WriteWholeFile(stick.OnStick("Data/binary.bin"), binary);
    WriteWholeFile(stick.OnStick("Data/Sub/notes.txt"), "notes");
    // Fixed times long past cannot be confused with the moment at which the second pass writes the
    // files back.
    ASSERT_EQ(CFileDB::SetFilesDates(u"D:\\Data\\binary.bin", Time64Value(std::int64_t{1500000000}),
                                     Time64Value(std::int64_t{1500000000}), Time64Value()),
              0);
    ASSERT_EQ(CFileDB::SetFilesDates(u"D:\\Data\\Sub\\notes.txt",
                                     Time64Value(std::int64_t{1400000000}),
                                     Time64Value(std::int64_t{1400000000}), Time64Value()),
              0);

    store_test::StoreInFolder drive;
    ASSERT_EQ(drive.Create(), 0);
    sync_test::SourcePcOption option;
    sync_test::RecordingLog log;
    {
        CFileDB pc(false);
        pc.SetFilePath(u"D:\\");
        ASSERT_EQ(pc.Open(FORCE_READ, u""), 0);
        ASSERT_EQ(tvnSync::FillWithDefaultRoot(drive.store.get(), &pc), 0);
        int changes = 0;
        ASSERT_EQ(tvnSync::AIGlobal(drive.store.get(), &pc, nullptr, &changes, nullptr, nullptr,
                                    &option, tvnSync::PassAll, &log),
                  0);
        EXPECT_GT(changes, 0);
    }
    SuperItemList stored;
    ASSERT_EQ(drive.store->GetItemList(stored, u"ALL", kDetailIdentity, tvnItem::kKindFile), 0);
    // The two files only: the kind mask leaves the folder Sub out.
    EXPECT_EQ(stored.size(), 2u);

    // The files are lost on the PC; the store holds them as made on the drive.
    fs::remove_all(stick.OnStick("Data"));
    fs::create_directories(stick.OnStick("Data/Sub"));
    for (const tvnItem::CSuperItem& listed : stored) {
        // The listing was read at identity detail, so the full item is fetched before its state is
        // changed and stored again.
        tvnItem::CSuperItem file(tvnItem::kKindFile);
        file.SetcId(listed.GetId());
        int found = 0;
        ASSERT_EQ(drive.store->SearchItem(&file, &found, kDetailFull), 0);
        file.SetcState(tvnSync::ItemCreatedOnDrive);
        ASSERT_EQ(drive.store->UpdateItem(&file, file.GetId(), 1), 0);
    }
    // From here on the folders are the receiving side.
    option.sourcePc = false;
    {
        CFileDB pc(false);
        pc.SetFilePath(u"D:\\");
        ASSERT_EQ(pc.Open(FORCE_READ, u""), 0);
        ASSERT_EQ(tvnSync::AIGlobal(drive.store.get(), &pc, nullptr, nullptr, nullptr, nullptr,
                                    &option, tvnSync::PassAll, &log),
                  0);
    }
    EXPECT_EQ(ReadWholeFile(stick.OnStick("Data/binary.bin")), binary);
    EXPECT_EQ(ReadWholeFile(stick.OnStick("Data/Sub/notes.txt")), "notes");
    EXPECT_EQ(WriteTime(u"D:\\Data\\binary.bin"), 1500000000);
    EXPECT_EQ(WriteTime(u"D:\\Data\\Sub\\notes.txt"), 1400000000);
}

} // namespace
