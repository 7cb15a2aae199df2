/*
 * Checks how COptionsOnline loads, interprets and saves the choices kept in onlineoptions.kro. The
 * fixture gives each test its own temporary folder. Store writes the file through COptionTolvane
 * directly and Bytes reads it back raw, so loading and saving are checked against something other
 * than the class itself. A test that needs several stored states removes the file between them,
 * and each state is loaded into a new record.
 */
#include "tessaro/controller/action_manager.h"

#include "platform/files/test_support/child_process.h"
#include "platform/text/encoding.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/sync/file_sync_option.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using tvn::testfiles::TemporaryFolder;
using Strings = std::list<std::u16string>;

// Returns what the class itself appends for a kind, so the expectations follow its own extension
// lists.
Strings KindList(int kind) {
    Strings list;
    COptionsOnline::AppendKindExtensions(kind, list);
    return list;
}

class OnlineOptionsTest : public ::testing::Test {
protected:
    std::u16string Folder() { return root_.Wide("OnlineData"); }
    std::filesystem::path File() { return root_.path() / "OnlineData" / "onlineoptions.kro"; }
    // Only the folder is made; the file appears on the first load or through Store.
    void SetUp() override { std::filesystem::create_directories(root_.path() / "OnlineData"); }
    // Writes records as an older program did.
    void Store(std::function<void(COptionTolvane&)> write) {
        COptionTolvane file;
        ASSERT_EQ(file.Open(Folder() + u"\\onlineoptions.kro"), OPTION_OK);
        write(file);
        ASSERT_EQ(file.Close(OptionCloseAfterSaving), OPTION_OK);
    }
    // The file's text (UTF-16 little-endian) as UTF-8.
    std::string Bytes() {
        std::ifstream in(File(), std::ios::binary);
        const std::string raw{std::istreambuf_iterator<char>(in), {}};
        std::u16string wide;
        // Joins two bytes, low one first: 0x41 0x00 becomes 0x0041. The casts to unsigned char
        // keep a byte from 0x80 up from turning negative, and an odd last byte is ignored.
        for (size_t at = 0; at + 1 < raw.size(); at += 2)
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[at]) |
                                                 static_cast<unsigned char>(raw[at + 1]) << 8));
        return platform::Utf16ToUtf8(wide);
    }
    TemporaryFolder root_;
};

TEST_F(OnlineOptionsTest, ANeverSavedRecordIsCreatedEmptyAndChoosesNothing) {
    COptionsOnline record(Folder(), u"onlineoptions.kro");
    EXPECT_EQ(record.LoadOnlineOptions(), 0);
    EXPECT_TRUE(std::filesystem::exists(File()));
    // The marker stays 0 although the load has created the file; a save makes it 1.
    EXPECT_EQ(record.GetSavedMarker(), 0u);
    EXPECT_FALSE(record.GetALL() || record.GetDOC() || record.GetCUSTOM());
    EXPECT_TRUE(record.GetFolderList().empty());
    EXPECT_TRUE(record.GetExtensionList().empty());
}

TEST_F(OnlineOptionsTest, StoredKindsGiveTheExtensionList) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char16_t*, int>> kinds;
        std::u16string custom;
        Strings expected;
    };
    // Order matters in the comparison: the extensions of kind 20 come first, then those of kind
    // 23.
    Strings docsThenPictures = KindList(20);
    for (const auto& e : KindList(23))
        docsThenPictures.push_back(e);
    const Case cases[] = {
        {"ALL on: no restriction whatever else", {{u"ALL", 1}, {u"DOC", 0}, {u"CUSTOM", 1}}, u"mp3", {}},
        {"documents then pictures", {{u"ALL", 0}, {u"DOC", 1}, {u"PIC", 1}, {u"CUSTOM", 0}}, u"mp3",
         docsThenPictures},
        {"custom list ending in ;", {{u"CUSTOM", 1}}, u"mp3;ogg;", {u"mp3", u"ogg"}},
        {"custom list as the page stored '.mp3, .ogg'", {{u"CUSTOM", 1}}, u";mp3;;;ogg", {u"mp3", u"ogg"}},
        {"pieces with blanks around them", {{u"CUSTOM", 1}}, u" mp3 ; ogg;  ;flac", {u"mp3", u"ogg", u"flac"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store([&](COptionTolvane& file) {
            // The marker is stored encrypted, as is the custom text, while the kind flags go
            // through the plain call.
            file.SetOptionEncrypted(u"OPT0", 1);
            for (const auto& [key, value] : c.kinds)
                file.SetOption(key, value);
            file.SetOptionEncrypted(u"OPT2", c.custom);
        });
        COptionsOnline record(Folder(), u"onlineoptions.kro");
        ASSERT_EQ(record.LoadOnlineOptions(), 0);
        EXPECT_EQ(record.GetExtensionList(), c.expected);
        // The next case starts without a file, so a key it does not store, such as ALL, cannot
        // carry over from this one.
        std::filesystem::remove(File());
    }
}

TEST_F(OnlineOptionsTest, AllOnSetsEveryFlagAndAMissingKindLoadsAsOff) {
    Store([](COptionTolvane& file) {
        file.SetOptionEncrypted(u"OPT0", 1);
        file.SetOption(u"ALL", 1);
    });
    // Only ALL is stored, yet each kind's getter must answer true after the load.
    COptionsOnline all(Folder(), u"onlineoptions.kro");
    ASSERT_EQ(all.LoadOnlineOptions(), 0);
    EXPECT_TRUE(all.GetALL() && all.GetDOC() && all.GetXLS() && all.GetPPT() && all.GetPIC() && all.GetMUS() &&
                all.GetVID() && all.GetARC() && all.GetCUSTOM());
    std::filesystem::remove(File());
    Store([](COptionTolvane& file) {
        file.SetOptionEncrypted(u"OPT0", 1);
        file.SetOption(u"DOC", 1);
    });
    COptionsOnline some(Folder(), u"onlineoptions.kro");
    ASSERT_EQ(some.LoadOnlineOptions(), 0);
    EXPECT_TRUE(some.GetDOC());
    EXPECT_FALSE(some.GetALL() || some.GetXLS() || some.GetCUSTOM());
}

TEST_F(OnlineOptionsTest, FolderTextSplitsIntoFolders) {
    COptionsOnline record(Folder(), u"onlineoptions.kro");
    // No load or save is needed first: the split works on the text just set.
    record.SetFolderText(u"C:\\A;D:\\B");
    EXPECT_EQ(record.GetFolderList(), (Strings{u"C:\\A", u"D:\\B"}));
    record.SetFolderText(u"");
    EXPECT_TRUE(record.GetFolderList().empty());
    // An empty piece in the middle no longer ends the list handed to the backup.
    record.SetFolderText(u"C:\\A;;D:\\B;");
    EXPECT_EQ(record.GetFolderList(), (Strings{u"C:\\A", u"D:\\B"}));
}

TEST_F(OnlineOptionsTest, ASaveWritesTheRecordsInOrderWithTheTextsOnlyEncrypted) {
    COptionsOnline record(Folder(), u"onlineoptions.kro");
    ASSERT_EQ(record.LoadOnlineOptions(), 0);
    record.SetDOC(1);
    record.SetCUSTOM(1);
    record.SetFolderText(u"/home/secretfolder");
    record.SetCustomExtensionText(u"mp3;ogg");
    ASSERT_EQ(record.SaveOnlineOptions(), 0);

    const std::string bytes = Bytes();
    // Each search starts at the previous hit, so a tag stored only before its predecessor is not
    // found and the test stops. The flags stand in alphabetical order between OPT0 and the two
    // texts.
    size_t last = 0;
    for (const char* tag : {"OPT0", "ALL", "ARC", "CUSTOM", "DOC", "MUS", "PIC", "PPT", "VID", "XLS", "OPT1", "OPT2"}) {
        const size_t at = bytes.find(tag, last);
        ASSERT_NE(at, std::string::npos) << tag;
        last = at;
    }
    EXPECT_EQ(bytes.find("secretfolder"), std::string::npos);
    EXPECT_EQ(bytes.find("mp3"), std::string::npos);

    // A second object has to get everything from the file, so values left in the first one's
    // memory cannot satisfy the checks.
    COptionsOnline again(Folder(), u"onlineoptions.kro");
    ASSERT_EQ(again.LoadOnlineOptions(), 0);
    EXPECT_EQ(again.GetSavedMarker(), 1u);
    EXPECT_TRUE(again.GetDOC() && again.GetCUSTOM());
    EXPECT_FALSE(again.GetALL() || again.GetPIC());
    EXPECT_TRUE(again.GetFolderText() == u"/home/secretfolder");
    EXPECT_TRUE(again.GetCustomExtensionText() == u"mp3;ogg");
    COptionTolvane file;
    ASSERT_EQ(file.Open(Folder() + u"\\onlineoptions.kro"), OPTION_OK);
    std::u16string marker;
    ASSERT_EQ(file.GetOptionEncrypted(u"OPT0", &marker), OPTION_OK);
    EXPECT_TRUE(marker == u"1");
    // The file was opened only to look at the marker, so it is closed without writing.
    file.Close(OptionCloseWithoutSaving);
}

TEST_F(OnlineOptionsTest, ASaveTheDiskRefusesSaysSoAndLeavesTheFileAsItWas) {
    COptionsOnline record(Folder(), u"onlineoptions.kro");
    ASSERT_EQ(record.LoadOnlineOptions(), 0);
    record.SetFolderText(u"/home/first");
    ASSERT_EQ(record.SaveOnlineOptions(), 0);
    const std::string before = Bytes();
    // The new folder list no longer fits: the disk is full for it.
    const int saved = platform::RunWithFileSizeLimit(static_cast<rlim_t>(std::filesystem::file_size(File()) + 64), [&] {
        // The limit leaves 64 bytes beyond the present size, while 4096 characters take far more.
        // The lambda's 1 stands for a refused save and comes back in saved.
        record.SetFolderText(std::u16string(4096, u'f'));
        return record.SaveOnlineOptions() == 0 ? 0 : 1;
    });
    EXPECT_EQ(saved, 1) << "a refused save is not reported as done";
    // Compares the whole text, so a partly written or shortened file would fail as well.
    EXPECT_EQ(Bytes(), before);
}

TEST_F(OnlineOptionsTest, AnEmptyPathIsRefusedAndNothingIsWritten) {
    COptionsOnline record(std::u16string{});
    // Both calls go to the same object: the save must fail by itself after the failed load.
    EXPECT_NE(record.LoadOnlineOptions(), 0);
    EXPECT_NE(record.SaveOnlineOptions(), 0);
}

} // namespace
