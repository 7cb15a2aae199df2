#include "tessaro/adaptors/files/file_db.h"

#include "tessaro/adaptors/files/test_support/stick_tree.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/file_item.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace tvnDB;
using tvnItem::CFileItem;
using tvnItem::CSuperItem;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::WriteWholeFile;
namespace fs = std::filesystem;

class FileTreeStoreTest : public ::testing::Test {
protected:
    FileTreeStoreTest() {
        stick.RunProgramFromStick();
        fs::create_directories(stick.OnStick("Data"));
        source.SetFilePath(u"D:\\");
        EXPECT_EQ(source.Open(FORCE_READ, u""), 0);
        EXPECT_EQ(drive.Create(), 0);
    }

    SuperItemList FilesIn(CDB& db, const std::u16string& folder) {
        SuperItemList files;
        EXPECT_EQ(db.GetFileList(files, folder, kDetailIdentity), 0);
        return files;
    }

    filetree_test::StickTree stick;
    CFileDB source{false};
    store_test::StoreInFolder drive;
};

TEST_F(FileTreeStoreTest, FilesComeBackFromTheStoreByteIdenticalWithTheirTimes) {
    const std::string binary("\0\x01\xFF\r\n tail", 9);
    WriteWholeFile(stick.OnStick("Data/binary.bin"), binary);
    WriteWholeFile(stick.OnStick("Data/Caf\xC3\xA9.txt"), "text");
    ASSERT_EQ(CFileDB::SetFilesDates(u"D:\\Data\\binary.bin", Time64Value(std::int64_t{1500000000}),
                                     Time64Value(std::int64_t{1500000100}), Time64Value()),
              0);
    for (CSuperItem& file : FilesIn(source, u"D:\\Data"))
        ASSERT_EQ(source.TransferItem(&file, drive.store.get(), 0, 1), 0);

    // Out again into another folder, the way the store's caller does it: the
    // store writes the bytes, the file tree sets the stored times.
    fs::create_directories(stick.OnStick("Back"));
    SuperItemList stored = FilesIn(*drive.store, u"D:\\Data");
    ASSERT_EQ(stored.size(), 2u);
    for (CSuperItem& file : stored) {
        const auto stamps = *dynamic_cast<const CFileItem*>(file.GetItem());
        file.SetcIdParent(u"D:\\Back");
        ASSERT_EQ(drive.store->TransferItem(&file, &source, 0, 1), 0);
        ASSERT_EQ(CFileDB::SetFilesDates(file.GetId(), stamps.GetcDateModif(),
                                         stamps.GetcDateAcces(), stamps.GetcDateCreat()),
                  0);
    }
    EXPECT_EQ(ReadWholeFile(stick.OnStick("Back/binary.bin")), binary);
    EXPECT_EQ(ReadWholeFile(stick.OnStick("Back/Caf\xC3\xA9.txt")), "text");
    Time64Value modified, accessed, created;
    ASSERT_EQ(CFileDB::GetFilesDates(u"D:\\Back\\binary.bin", modified, accessed, created, 0), 0);
    EXPECT_EQ(modified.Get(), 1500000000);
}

TEST_F(FileTreeStoreTest, AFileOfFourGibibytesIsRefusedWhenTheProgramDriveIsFat) {
    const fs::path big = stick.OnStick("Data/big.iso");
    {
        const int file = ::open(big.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(::ftruncate(file, off_t{1} << 32), 0); // sparse: no space taken
        ::close(file);
    }
    WriteWholeFile(stick.OnStick("Data/small.txt"), "small");
    for (CSuperItem& file : FilesIn(source, u"D:\\Data")) {
        const int expected = file.GetItem()->GetcSize() == (std::uint64_t{1} << 32)
                                 ? kTooLargeForDrive
                                 : 0;
        EXPECT_EQ(source.TransferItem(&file, drive.store.get(), 0, 1), expected);
    }
    SuperItemList stored = FilesIn(*drive.store, u"D:\\Data");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().GetId(), u"D:\\Data\\small.txt");
}

TEST_F(FileTreeStoreTest, ShortcutFilesRoundTripThroughTheStoreAsFavourites) {
    WriteWholeFile(stick.OnStick("Favorites/News.url"),
                   "[InternetShortcut]\r\nURL=http://news.example/a%20b?q=1\r\nIconIndex=0\r\n");
    CFileDB favourites(false);
    favourites.SetFilePath(u"D:\\Favorites");
    favourites.AddAuthorizedExtension(u"url");
    favourites.SetFavouritesSwitch(true);
    ASSERT_EQ(favourites.Open(FORCE_READ, u""), 0);
    SuperItemList listed;
    ASSERT_EQ(favourites.GetBookMarkList(listed, u"D:\\Favorites", kDetailFull), 0);
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_EQ(favourites.TransferItem(&listed.front(), drive.store.get(), 0, 1), 0);

    // Back into an emptied folder: the store hands the favourite to the tree.
    std::filesystem::remove(stick.OnStick("Favorites/News.url"));
    SuperItemList stored;
    ASSERT_EQ(drive.store->GetBookMarkList(stored, u"D:\\Favorites", kDetailFull), 0);
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(drive.store->TransferItem(&stored.front(), &favourites, 0, 1), 0);
    EXPECT_EQ(ReadWholeFile(stick.OnStick("Favorites/News.url")),
              "[DEFAULT]\nBASEURL=http://news.example/a%20b?q=1\n[InternetShortcut]\n"
              "URL=http://news.example/a%20b?q=1\n");
    SuperItemList again;
    ASSERT_EQ(favourites.GetBookMarkList(again, u"D:\\Favorites", kDetailFull), 0);
    ASSERT_EQ(again.size(), 1u);
    const auto& favourite = *dynamic_cast<const tvnItem::CBookMarkItem*>(again.front().GetItem());
    EXPECT_EQ(favourite.GetcName(), u"News");
    EXPECT_EQ(favourite.GetcWebLink(), u"http://news.example/a%20b?q=1");
}

} // namespace
