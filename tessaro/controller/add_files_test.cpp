/*
 * Tests how the controller adds files to a store and how it creates and deletes folders there. A
 * test lays out real files, calls the controller with a selection, then compares the result code,
 * the names now stored and the messages the scripted presenter recorded. The data folder, the
 * free-space figure and the scripted answer decide which checks a selection meets. The application
 * pointer and the free-space figure are process-wide, so the fixture sets them on construction and
 * takes them back at its end.
 */
#include "tessaro/controller/action_manager.h"

#include "platform/drives/test_support/fake_drive_tree.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/interfaces/test_support/scripted_copy_windows.h"
#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/store/file_deposit.h"
#include "tessaro/store/test_support/item_store_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace store_test;

// 4294967296 bytes. The cases below treat a file of this size as too big for the data drive and
// one of 4294967295 bytes as acceptable.
constexpr std::uint64_t FourGiB = std::uint64_t{1} << 32;
constexpr int AnswerOk = 1;
constexpr int AnswerCancel = 2;
const std::u16string TargetFolder = u"C:\\Stored";
// The catalogue's text, its product name as the catalogue's placeholders give it.
std::u16string NoSpace() {
    return GetLocalizedString(2);
}

std::u16string Windows(const fs::path& path) {
    return platform::ToWindowsPath(path);
}

// A file of that size that takes no room on disk.
void SparseFile(const fs::path& path, std::uint64_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path).close();
    // A failed ASSERT leaves this helper, not the calling test, which goes on with a file of the
    // wrong size.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
}

void SmallFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

class AddFilesTest : public ::testing::Test {
protected:
    AddFilesTest() {
        // EXPECT, because googletest's ASSERT macros need a function that returns void and cannot
        // be used in a constructor.
        EXPECT_EQ(stored_.Create(), 0);
        controller_.SetCurrentDB(Store());
        SetApplication(&application_);
        UseDataFolderOn(tree_.MountPoint("stick"));
        // 2^40 bytes, so that the space check passes for the small test files whatever the real
        // disk has left.
        ActionManager::SetFreeBytesForTests(std::uint64_t{1} << 40);
    }
    // Runs before the members are destroyed, so the global application pointer is cleared while
    // application_ still exists. Left set, it would dangle into the next test.
    ~AddFilesTest() override {
        ActionManager::SetFreeBytesForTests(std::nullopt);
        SetApplication(nullptr);
    }

    // The path is read back from the application instead of reusing the argument, because the data
    // folder lies below the folder given: a later test finds it there under the name TolvaneData.
    void UseDataFolderOn(const fs::path& folder) {
        application_.SetDataPath(Windows(folder));
        fs::create_directories(platform::ToLinuxPath(application_.GetDataPath()));
    }

    tvnDB::CSQLLiteDB_v40* Store() { return stored_.store.get(); }

    // The names of the files stored in the target folder.
    std::set<std::u16string> StoredNames() {
        // The cast result is dereferenced directly, so this relies on GetFileList returning file
        // items. The set drops the order and would merge two files of the same name.
        tvnDB::SuperItemList files;
        Store()->GetFileList(files, TargetFolder, 2);
        std::set<std::u16string> names;
        for (const CSuperItem& file : files)
            names.insert(dynamic_cast<const CFileItem*>(file.GetItem())->GetcName());
        return names;
    }

    // Builds the form a multiple choice takes: the folder first, then bare names, as in {folder,
    // "big.iso", "small.txt"}. A single file is passed differently, as one entry holding its full
    // path.
    std::list<std::u16string> Selection(const fs::path& folder, std::initializer_list<const char*> names) {
        std::list<std::u16string> selection{Windows(folder)};
        for (const char* name : names)
            selection.push_back(platform::Utf8ToUtf16(name));
        return selection;
    }

    platform::FakeDriveTree tree_;
    tvn::testfiles::TemporaryFolder files_;
    StoreInFolder stored_;
    IApplication application_;
    ScriptedPresenter presenter_;
    ScriptedCopyWindows windows_;
    // Declared last and so destroyed first, while the store it was given still exists.
    ActionManager controller_;
};

TEST_F(AddFilesTest, TheBigFileAndSpaceChecksOfAFatDataDrive) {
    SparseFile(files_.path() / "big.iso", FourGiB);
    SparseFile(files_.path() / "almost.iso", FourGiB - 1);
    SmallFile(files_.path() / "small.txt", "ten bytes!");
    // One run of rAddFile: what is chosen, what the message box answers, and what must be shown
    // and stored. An empty freeBytes means the roomy default.
    struct Case {
        const char* name;
        std::list<std::u16string> selection;
        int answer;
        std::optional<std::uint64_t> freeBytes;
        std::vector<std::u16string> messages;
        std::set<std::u16string> added;
    };
    // The space rows pin a strict comparison: 4294967295 bytes with as many free is refused, while
    // 10 bytes with 11 free is accepted. In the Cancel row small.txt comes before big.iso and must
    // still not be stored, so a Cancel also covers files named earlier in the selection.
    const Case cases[] = {
        {"one big file: told, nothing added",
         {Windows(files_.path() / "big.iso")}, AnswerOk, std::nullopt,
         {u"File big.iso to big for destination file system"}, {}},
        {"one byte less is no big file, but exactly the free space is too much",
         {Windows(files_.path() / "almost.iso")}, AnswerOk, FourGiB - 1, {NoSpace()}, {}},
        {"of several, a big file is skipped on OK",
         Selection(files_.path(), {"big.iso", "small.txt"}), AnswerOk, std::nullopt,
         {u"File big.iso to big for destination file system. Skip this file?"}, {u"small.txt"}},
        {"and Cancel ends the whole operation",
         Selection(files_.path(), {"small.txt", "big.iso"}), AnswerCancel, std::nullopt,
         {u"File big.iso to big for destination file system. Skip this file?"}, {}},
        {"one byte more than the selection fits",
         {Windows(files_.path() / "small.txt")}, AnswerOk, 11, {}, {u"small.txt"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The store, the messages and the answer outlive a round, so each round resets them;
        // otherwise a name stored by one row would show up in the next.
        Store()->RemoveAllItem(tvnItem::kKindFile, TargetFolder);
        presenter_.messages.clear();
        presenter_.answer = test.answer;
        // A missing figure becomes 2^40 here. Passing nullopt on would make the controller measure
        // the real disk.
        ActionManager::SetFreeBytesForTests(test.freeBytes ? *test.freeBytes : std::uint64_t{1} << 40);
        // The result is 0 in the refused and cancelled rows as well: a refusal told to the user is
        // not an error code.
        EXPECT_EQ(controller_.rAddFile(TargetFolder, test.selection), 0);
        EXPECT_EQ(presenter_.messages, test.messages);
        EXPECT_EQ(StoredNames(), test.added);
    }
}

TEST_F(AddFilesTest, FilesOfTheProgramsOwnDataAreNeverAdded) {
    const fs::path data = platform::ToLinuxPath(application_.GetDataPath());
    const fs::path chosen = data.parent_path();
    // These two are named first and last in the selection, around the rejected entries, so finding
    // both stored shows that a rejected name does not end the run.
    SmallFile(chosen / "a.txt", "first");
    SmallFile(chosen / "b.txt", "second");
    SmallFile(data / "Sync.4.0.db", "the store");
    // The link lies outside the data folder by its text alone; it is recognised only if the path
    // is resolved.
    fs::create_directory_symlink(data, chosen / "shortcut");
    // Chosen in the file dialog: three names, one of them the data folder and one a link to it.
    windows_.chosen = Selection(chosen, {"a.txt", "TolvaneData", "shortcut", "b.txt"});
    EXPECT_EQ(controller_.AddFile(TargetFolder), 0);
    EXPECT_EQ(windows_.dialogText, u"Please select the files you would like to attach.");
    EXPECT_EQ(windows_.calls.front(), "ChooseFilesToOpen 1");
    EXPECT_EQ(StoredNames(), (std::set<std::u16string>{u"a.txt", u"b.txt"}));
    EXPECT_TRUE(presenter_.messages.empty());

    // Alone, a file inside the data folder stops the operation without a word.
    Store()->RemoveAllItem(tvnItem::kKindFile, TargetFolder);
    // The path leads through the link, so this too depends on resolving it. The result is still 0.
    EXPECT_EQ(controller_.rAddFile(TargetFolder, {Windows(chosen / "shortcut" / "Sync.4.0.db")}), 0);
    EXPECT_TRUE(StoredNames().empty());
    EXPECT_TRUE(presenter_.messages.empty());
}

TEST_F(AddFilesTest, TheFileSystemsFreeSpaceRefusesAFileLargerThanTheDisk) {
    // Removes the fixed figure, so the check asks the file system itself.
    ActionManager::SetFreeBytesForTests(std::nullopt);
    // A drive that is no FAT drive: no big-file question comes first.
    UseDataFolderOn(files_.path() / "home");
    const fs::path huge = files_.path() / "huge.img";
    std::ofstream(huge).close();
    // 2^43 bytes, taken to be more than the test disk has free. Truncated here and not through
    // SparseFile, because a file system that cannot hold such a length should skip the test, and
    // GTEST_SKIP returns from the function it stands in.
    if (::truncate(huge.c_str(), static_cast<off_t>(std::uint64_t{1} << 43)) != 0)
        GTEST_SKIP() << "no sparse file of 8 TiB here";
    EXPECT_EQ(controller_.rAddFile(TargetFolder, {Windows(huge)}), 0);
    EXPECT_EQ(presenter_.messages, std::vector<std::u16string>{NoSpace()});
    EXPECT_TRUE(StoredNames().empty());
}

TEST_F(AddFilesTest, AChosenFolderCountsNothingInTheSpaceCheck) {
    SmallFile(files_.path() / "small.txt", "ten bytes!");
    fs::create_directories(files_.path() / "folder");
    // small.txt has 10 bytes, so the selection passes with 11 free only if the folder adds
    // nothing; one byte more would be refused.
    ActionManager::SetFreeBytesForTests(11);
    // The store takes files only: the folder's copy fails and is the result.
    EXPECT_NE(controller_.rAddFile(TargetFolder, Selection(files_.path(), {"small.txt", "folder"})), 0);
    EXPECT_TRUE(presenter_.messages.empty());
    // The file stays stored although the call as a whole failed: a failing entry does not undo the
    // one before it.
    EXPECT_EQ(StoredNames(), std::set<std::u16string>{u"small.txt"});
}

TEST_F(AddFilesTest, StopDuringTheCopyAddsNothingAndIsNoFailure) {
    SmallFile(files_.path() / "large.bin", std::string(3 * 1048576, 'x'));
    // Noted before the run, because whatever receiver the copy uses meanwhile, this one must be
    // back in place afterwards, even when the copy was stopped.
    IProgress* receiver = Store()->GetDeposit()->GetProgress();
    windows_.stopAfterQueries = 0;
    EXPECT_EQ(controller_.rAddFile(TargetFolder, {Windows(files_.path() / "large.bin")}), 0);
    EXPECT_TRUE(StoredNames().empty());
    EXPECT_EQ(Store()->GetDeposit()->GetProgress(), receiver);
    // The exact list also proves that the progress window is taken down on the stopped path.
    EXPECT_EQ(windows_.calls, (std::vector<std::string>{"CreateProgressWindow 16 1", "StopPicture",
                                                         "DestroyProgressWindow"}));
}

TEST_F(AddFilesTest, AFolderTooLongForTheFileSourceIsSkipped) {
    SmallFile(files_.path() / "a.txt", "a");
    controller_.SetFileDB(new tvnDB::CFileDB(false));
    // 3 + 250 = 253 characters before any file name is added.
    controller_.GetFileDB()->SetFilePath(u"C:\\" + std::u16string(250, u'x'));
    EXPECT_EQ(controller_.rAddFile(TargetFolder, Selection(files_.path(), {"a.txt"})), 0);
    // ASSERT, since the next line indexes the first message and must not run on an empty list.
    ASSERT_EQ(presenter_.messages.size(), 1u);
    EXPECT_TRUE(presenter_.messages[0].starts_with(u"The file name you specified is not valid"));
    EXPECT_TRUE(StoredNames().empty());
}

// Reuses the store, controller and presenter of the file tests for commands on folders.
class FolderCommandsTest : public AddFilesTest {
protected:
    // Stores a folder and returns the item for handing to a command. The tests use item type 2 for
    // mail folders and 512 for a file folder.
    CSuperItem StoredFolder(const std::u16string& id, const std::u16string& parent, const std::u16string& name,
                            int itemType, DWORD state = 1) {
        CSuperItem folder(tvnItem::kKindFolder);
        folder.SetcId(id);
        folder.SetcIdParent(parent);
        folder.SetcState(state);
        auto* data = dynamic_cast<CFolder*>(folder.GetItem());
        data->SetcNom(name);
        data->SetcItemType(itemType);
        EXPECT_EQ(Store()->InsertItem(&folder), 0);
        return folder;
    }
    // The search can succeed as a call without finding anything, so both its result and the state
    // are checked; either one failing gives nullopt.
    std::optional<CSuperItem> Find(const std::u16string& id) {
        CSuperItem found(tvnItem::kKindFolder);
        int state = 0;
        if (Store()->SearchItem(id, &found, &state, 3) != 0 || state != tvnDB::kSearchFound)
            return std::nullopt;
        return found;
    }
};

TEST_F(FolderCommandsTest, ANewFolderNamedExactlyAsASiblingIsRefused) {
    StoredFolder(u"root", u"", u"root", 2);
    StoredFolder(u"work", u"root", u"Work", 2);
    struct Case {
        const char16_t* name;
        int result;
        std::size_t messages;
    };
    // The message count is cumulative, as the presenter is not cleared between rounds: "Work" adds
    // one, and "work", which differs in case and is accepted, leaves it at one.
    const Case cases[] = {{u"Work", 1, 1}, {u"work", 0, 1}};
    for (const Case& test : cases) {
        CSuperItem folder(tvnItem::kKindFolder);
        folder.SetcId(std::u16string(u"new-") + test.name);
        folder.SetcIdParent(u"root");
        dynamic_cast<CFolder*>(folder.GetItem())->SetcNom(test.name);
        EXPECT_EQ(controller_.QueryParentFolderItems(&folder), test.result) << platform::Utf16ToUtf8(test.name);
        EXPECT_EQ(presenter_.messages.size(), test.messages);
        // An accepted folder is also inserted by this call, despite its name, and a refused one is
        // not.
        EXPECT_EQ(Find(std::u16string(u"new-") + test.name).has_value(), test.result == 0);
    }
    EXPECT_EQ(presenter_.messages[0], u"An item with this name already exists. \r\nPlease use another name");
}

TEST_F(FolderCommandsTest, AMailFolderGoesToTheTrashAndAFileFolderIsDeleted) {
    StoredFolder(u"root", u"", u"root", 2);
    StoredFolder(u"trash", u"root", u"Deleted", 2);
    CSuperItem mail = StoredFolder(u"letters", u"root", u"Letters", 2);
    CSuperItem files = StoredFolder(u"C:\\Docs", u"", u"Docs", 512, 32);
    // The trash is found through the id the presenter holds, not by the folder's name.
    presenter_.DefaultFolderId(tvnDB::kDefaultDeleted) = u"trash";

    EXPECT_EQ(controller_.DeleteFolder(&mail), 0);
    // ASSERT guards the dereference of the optional on the next line.
    ASSERT_TRUE(Find(u"letters"));
    EXPECT_EQ(Find(u"letters")->GetIdParent(), u"trash");
    // Made here and never synchronised: it goes at once.
    EXPECT_EQ(controller_.DeleteFolder(&files), 0);
    EXPECT_FALSE(Find(u"C:\\Docs"));
}

TEST_F(FolderCommandsTest, AMailFolderStaysWhereItIsWhenNoDeletedItemsFolderIsKnown) {
    StoredFolder(u"root", u"", u"root", 2);
    CSuperItem mail = StoredFolder(u"letters", u"root", u"Letters", 2);
    // With an empty id there is nowhere to move the folder, and the command must fail rather than
    // delete it.
    presenter_.DefaultFolderId(tvnDB::kDefaultDeleted).clear();
    EXPECT_NE(controller_.DeleteFolder(&mail), 0);
    ASSERT_TRUE(Find(u"letters"));
    EXPECT_EQ(Find(u"letters")->GetIdParent(), u"root");
}

} // namespace
