#include "tessaro/controller/action_manager.h"

#include "platform/drives/test_support/fake_drive_tree.h"
#include "platform/files/test_support/child_process.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/text/encoding.h"
#include "tessaro/adaptors/browsers/places_db.h"
#include "tessaro/adaptors/browsers/test_support/places_profile.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/interfaces/test_support/scripted_copy_windows.h"
#include "tessaro/interfaces/thread_safe_progress.h"
#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/store/file_deposit.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "testing/files/scoped_environment.h"

#include "tessaro/app_services/localization.h"
#include "tessaro/toolbox/conversions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace store_test;

// Values for presenter_.answer, which decide how the question about replacing an existing file is
// answered during a restore.
constexpr int AnswerYes = 6;
constexpr int AnswerNo = 7;

// A path that cannot be opened reads as an empty string, so a comparison with non-empty expected
// bytes also proves that the file exists.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Missing parent folders are made first, and an existing file is truncated. The stream is a
// temporary, so it is flushed and closed at the end of the statement and the bytes are on disk for
// the next reader.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The generator is seeded, so the same size and seed give the same bytes in each run and a failure
// can be repeated. Each byte keeps the low eight bits of one draw, so zero bytes and line ends
// occur as well and a copy in text mode would show.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}


// Every regular file below the folder, by its path below it.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // The map is ordered by path, so the order in which the disk lists the entries does not
    // matter. Empty folders leave no entry, and a folder that does not exist makes the iterator
    // throw.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // is_regular_file follows links, so without the second check a link to a file would be
        // counted as a file.
        if (entry.is_regular_file() && !entry.is_symlink())
            files[fs::relative(entry.path(), folder).string()] = ReadBytes(entry.path());
    }
    return files;
}

// A folder item of that type, inserted into the store.
CSuperItem StoredFolder(tvnDB::CDB& store, const std::u16string& id, const std::u16string& parent,
                        const std::u16string& name, int itemType) {
    // The kind given here decides what GetItem returns, and the cast to CFolder relies on it. The
    // tests pass 512 for folders of a files export, 1024 for favourites, and 2 or 4 for mail and
    // contacts.
    CSuperItem folder(tvnItem::kKindFolder);
    folder.SetcId(id);
    folder.SetcIdParent(parent);
    auto* data = dynamic_cast<CFolder*>(folder.GetItem());
    data->SetcNom(name);
    data->SetcItemType(itemType);
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return nothing. The
    // folder is returned even if the insertion failed.
    EXPECT_EQ(store.InsertItem(&folder), 0);
    return folder;
}

// Fixture for the commands that copy data out of the store. The helpers Folder, StoreFile and
// StoreFavourite fill the store, RunExport runs the command, and presenter_ and windows_ record
// what the user would have seen.
class CopyCommandsTest : public ::testing::Test {
protected:
    CopyCommandsTest() {
        // Both variables are set before the profile manager is created and before an export runs,
        // so that the configuration and the documents folder lie below the temporary root. An
        // export without a destination is then expected in root_/documents.
        environment_.Set("XDG_CONFIG_HOME", root_.Narrow("config"));
        environment_.Set("XDG_DOCUMENTS_DIR", root_.Narrow("documents"));
        fs::create_directories(root_.path() / "profiles");
        tvnSync::CProfileManager::CreateInstance(root_.Wide("profiles"), u"", rules_);
        tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Home", u"pw", u"4.0.1", u"", 0, 1);
        tvnSync::CProfileManager::GetInstance()->GetCurrentProfile(profile_);
        EXPECT_EQ(stored_.Create(), 0);
        controller_.SetCurrentDB(Store());
    }
    // The body runs before the members are destroyed, so the profile manager goes while rules_ and
    // the folder it was created with still exist. The next test can then create its own instance.
    ~CopyCommandsTest() override { tvnSync::CProfileManager::DeleteInstance(); }

    tvnDB::CSQLLiteDB_v40* Store() { return stored_.store.get(); }

    CSuperItem Folder(const std::u16string& id, const std::u16string& parent, const std::u16string& name,
                      int itemType) {
        return StoredFolder(*Store(), id, parent, name, itemType);
    }

    // A file of the PC put into the store under the folder.
    void StoreFile(const std::u16string& id, const std::u16string& parent, const std::u16string& name,
                   const std::string& bytes) {
        // The counter gives each source its own path, sources/1, sources/2 and so on. The name in
        // the store is passed separately, so even a name such as ".." never touches the source
        // path.
        const fs::path source = root_.path() / "sources" / std::to_string(++sources_);
        WriteBytes(source, bytes);
        ASSERT_EQ(Store()->InsertFromFileSystem(id, parent, name, 1, Time64Value(0), platform::ToWindowsPath(source), nullptr), 0);
    }

    void StoreFavourite(const std::u16string& id, const std::u16string& parent, const std::u16string& name,
                        const std::u16string& link) {
        CSuperItem favourite(tvnItem::kKindBookmark);
        favourite.SetcId(id);
        favourite.SetcIdParent(parent);
        auto* data = dynamic_cast<CBookMarkItem*>(favourite.GetItem());
        data->SetcName(name);
        data->SetcWebLink(link);
        ASSERT_EQ(Store()->InsertItem(&favourite), 0);
    }

    // What one export gave back. The controller fills stopped and path through references, and
    // result starts at -1 so that a value which was never set does not pass for success.
    struct Export {
        int result = -1;
        int stopped = 0;
        std::u16string path;
    };
    // An empty destination is passed on as an empty string, which leaves the choice of the folder
    // to the controller. Any other path is turned into the Windows form that the controller takes.
    Export RunExport(const std::list<CSuperItem>& folders, int kind, const fs::path& destination, int asUrl = 0) {
        Export run;
        run.result = controller_.ExportData(folders, kind, run.stopped, run.path,
                                            destination.empty() ? u"" : platform::ToWindowsPath(destination), asUrl);
        return run;
    }

    bool ShowsSuccess() const {
        // Only the beginning is compared, because the path of the copy follows it and differs from
        // run to run.
        for (const std::u16string& message : presenter_.messages) {
            if (message.starts_with(u"Your data have been correctly copied to:"))
                return true;
        }
        return false;
    }

    // Members are built from top to bottom and destroyed in reverse. The root comes first because
    // the others live below it, and the controller comes after the store, the presenter and the
    // windows so that it is gone before they are.
    tvn::testfiles::TemporaryFolder root_;
    tvn::testfiles::ScopedEnvironment environment_;
    tvnSync::RecordingStoreRules rules_;
    tvnSync::IProfile* profile_ = nullptr;
    StoreInFolder stored_;
    ScriptedPresenter presenter_;
    ScriptedCopyWindows windows_;
    ActionManager controller_;
    int sources_ = 0;
};

TEST_F(CopyCommandsTest, StoredFoldersAreExportedAsATreeOfIdenticalFiles) {
    // 3 * 1048576 + 17 is 3145745 bytes, which is no whole number of mebibytes, so the last piece
    // of a copy made in chunks is a short one. The second file fits into a single small read.
    const std::string first = RandomBytes(3 * 1048576 + 17, 1);
    const std::string second = RandomBytes(4000, 2);
    const CSuperItem documents = Folder(u"C:\\Docs", u"", u"Docs", 512);
    Folder(u"C:\\Docs\\Sub", u"C:\\Docs", u"Sub", 512);
    const CSuperItem links = Folder(u"FAV\\Links", u"FAV", u"Links", 1024);
    StoreFile(u"C:\\Docs\\report.bin", u"C:\\Docs", u"report.bin", first);
    StoreFile(u"C:\\Docs\\Sub\\notes.txt", u"C:\\Docs\\Sub", u"notes.txt", second);
    StoreFavourite(u"FAV\\Links\\a.url", u"FAV\\Links", u"a", u"https://example.org/");

    // No destination: a folder named by the copy name and the date inside My Documents.
    const Export run = RunExport({documents, links}, ActionManager::EXPORT_FILES, {});
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.stopped, 0);
    const std::u16string documentsFolder = platform::ToWindowsPath(root_.path() / "documents");
    ASSERT_TRUE(run.path.starts_with(documentsFolder + u"\\_Copy of "));
    ASSERT_TRUE(run.path.ends_with(u"\\"));
    // The part after the last blank is the date with the closing backslash still on it. That is
    // why the search covers only the slash and the colon, which would break the folder name.
    const std::u16string date = run.path.substr(run.path.rfind(u' ') + 1);
    EXPECT_EQ(date.find_first_of(u"/:"), std::u16string::npos);

    const fs::path exported = platform::ToLinuxPath(run.path);
    // The drive letter becomes a folder of its own: C:\\Docs\\Sub with notes.txt arrives as
    // C/Docs/Sub/notes.txt. The whole map is compared, so a surplus file fails the test as much as
    // a missing one.
    const std::map<std::string, std::string> expected{{"C/Docs/report.bin", first}, {"C/Docs/Sub/notes.txt", second}};
    // The favourites folder is not of a files export.
    EXPECT_EQ(FilesBelow(exported), expected);
    EXPECT_EQ(windows_.calls.front(), "CreateProgressWindow 8 1");
    // Zero shows that each progress window opened by the export was closed again.
    EXPECT_EQ(windows_.openWindows, 0);

    ActionManager::ShowExportOutcome(run.result, run.stopped, run.path);
    EXPECT_TRUE(ShowsSuccess());
}

TEST_F(CopyCommandsTest, NamesFromTheStoreStayInsideTheTarget) {
    const CSuperItem documents = Folder(u"C:\\Docs", u"", u"Docs", 512);
    // Names that would leave the folder, name an absolute path, hold a colon or be empty if they
    // were used as they are. The ids are the harmless C:\\Docs\\a to C:\\Docs\\f, so only the name
    // is under test here.
    const char16_t* names[] = {u"../../escaped.txt", u"..", u"a\\..\\..\\b.txt", u"/etc/passwd", u"con:name", u""};
    int n = 0;
    for (const char16_t* name : names)
        StoreFile(u"C:\\Docs\\" + std::u16string(1, static_cast<char16_t>(u'a' + n++)), u"C:\\Docs", name, "x");
    // A folder id that climbs out of the export folder.
    const CSuperItem climbing = Folder(u"C:\\..\\..\\..\\..\\outside", u"", u"outside", 512);
    // The id of the file looks ordinary, but its parent is the climbing folder. If that folder
    // were made after all, the file would turn up outside the export and the walk below would meet
    // it.
    StoreFile(u"C:\\outside\\f", u"C:\\..\\..\\..\\..\\outside", u"f.txt", "y");

    const fs::path destination = root_.path() / "out";
    const Export run = RunExport({documents, climbing}, ActionManager::EXPORT_FILES, destination);
    // The climbing folder could not be made where it asked to be.
    EXPECT_EQ(run.result, 0x10010);
    ASSERT_FALSE(presenter_.messages.empty());
    EXPECT_TRUE(presenter_.messages.back().starts_with(u"Could not create this folder:"));
    // The folder is named in the Linux form.
    EXPECT_EQ(presenter_.messages.back().find(u'\\'), std::u16string::npos)
        << platform::Utf16ToUtf8(presenter_.messages.back());

    const fs::path exported = platform::ToLinuxPath(run.path);
    std::size_t found = 0;
    // The walk covers the whole temporary root and not just the export folder, because an escaped
    // file would lie outside the latter.
    for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
        if (!entry.is_regular_file())
            continue;
        const std::string below = fs::relative(entry.path(), root_.path()).string();
        // Only the store, its sources and the export's own folder hold files.
        if (below.starts_with("sources/") || below.starts_with("config/") || below.starts_with("profiles/"))
            continue;
        ASSERT_EQ(entry.path().parent_path(), exported / "C" / "Docs") << below;
        ++found;
    }
    // Six names must give six files. Fewer would mean that two names, for instance \"..\" and the
    // empty one, ended up as the same file or that one was dropped.
    EXPECT_EQ(found, std::size(names));
    EXPECT_FALSE(fs::exists(root_.path() / "outside"));
    ActionManager::ShowExportOutcome(run.result, run.stopped, run.path);
    EXPECT_FALSE(ShowsSuccess());
}

TEST_F(CopyCommandsTest, AChainOfFoldersDeeperThanAnyDiskEndsInAFailureNotACrash) {
    // One transaction spans all 30000 insertions, so that they are not committed one by one.
    ASSERT_EQ(Store()->beginTransaction(), 0);
    std::u16string parent;
    // The chain is made by the parent links and not by the ids: C:\\d1 has the parent C:\\d0,
    // C:\\d2 has C:\\d1, and so on to C:\\d29999. The first folder has an empty parent.
    for (int level = 0; level < 30000; ++level) {
        const std::u16string id = u"C:\\d" + platform::Utf8ToUtf16(std::to_string(level));
        Folder(id, parent, u"d", 512);
        parent = id;
    }
    ASSERT_EQ(Store()->CommitTransaction(), 0);
    StoreFile(u"C:\\d0\\f", u"C:\\d0", u"f.txt", "first level");
    // The loop does not keep the folders it makes, so the top one is read back from the store to
    // be handed to the export.
    CSuperItem first(tvnItem::kKindFolder);
    int state = 0;
    ASSERT_EQ(Store()->SearchItem(u"C:\\d0", &first, &state, 3), 0);

    const Export run = RunExport({first}, ActionManager::EXPORT_FILES, root_.path() / "out");
    EXPECT_EQ(run.result, 0x10010);
    // The failure deep down does not undo what was already exported: the file of the first level
    // is still there.
    EXPECT_EQ(ReadBytes(platform::ToLinuxPath(run.path) / "C" / "d0" / "f.txt"), "first level");
}

TEST_F(CopyCommandsTest, OnAFatTargetAFileOfFourGibibytesIsAskedFor) {
    const platform::FakeDriveTree drives;
    const CSuperItem documents = Folder(u"C:\\Docs", u"", u"Docs", 512);
    StoreFile(u"C:\\Docs\\big.iso", u"C:\\Docs", u"big.iso", "stands for a big file");
    // The stored size says what the file was on the PC.
    const auto storeSize = [&](std::uint64_t size) {
        CSuperItem file(tvnItem::kKindFile);
        int state = 0;
        ASSERT_EQ(Store()->SearchItem(u"C:\\Docs\\big.iso", &file, &state, 3), 0);
        // Only the size field changes; the content stays the 21 bytes stored above. The export
        // must therefore judge by the stored size, and no test file of 4 GiB is needed.
        dynamic_cast<CFileItem*>(file.GetItem())->SetcSize(size);
        ASSERT_EQ(Store()->UpdateFileItem(&file, u"C:\\Docs\\big.iso"), 0);
    };
    struct Case {
        const char* name;
        std::uint64_t size;
        const char* stick; // the drive mounted there, or none
        bool asked;
    };
    // The limit lies between the first two cases: 4294967296 bytes is refused on FAT32 and
    // 4294967295 is accepted. The other two use the larger size on targets without that limit.
    const Case cases[] = {
        {"4 GiB on FAT32", std::uint64_t{1} << 32, "stick", true},
        {"a byte less on FAT32", (std::uint64_t{1} << 32) - 1, "stick", false},
        {"4 GiB elsewhere", std::uint64_t{1} << 32, nullptr, false},
        // exFAT holds files of any size, though its name says FAT.
        {"4 GiB on exFAT", std::uint64_t{1} << 32, "card-b", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        storeSize(test.size);
        presenter_.messages.clear();
        const fs::path destination = test.stick != nullptr ? drives.MountPoint(test.stick) / "out" : root_.path() / test.name;
        // Two cases share the drive \"stick\", so the folder left by one must go before the next,
        // or the check for the file could see an old copy.
        fs::remove_all(destination);
        const Export run = RunExport({documents}, ActionManager::EXPORT_FILES, destination);
        EXPECT_EQ(run.result, 0);
        const std::vector<std::u16string> question{u"File big.iso to big for destination file system"};
        // The comparison is with the full list, so a case without a question also proves that no
        // other message came up.
        EXPECT_EQ(presenter_.messages, test.asked ? question : std::vector<std::u16string>{});
        // OK on the question skips the file.
        EXPECT_EQ(fs::exists(platform::ToLinuxPath(run.path) / "C" / "Docs" / "big.iso"), !test.asked);
    }
}

TEST_F(CopyCommandsTest, AFailureAnywhereIsTheResultAndNoSuccessIsShown) {
    const CSuperItem broken = Folder(u"C:\\Broken", u"", u"Broken", 512);
    StoreFile(u"C:\\Broken\\lost.bin", u"C:\\Broken", u"lost.bin", "lost");
    const CSuperItem fine = Folder(u"C:\\Fine", u"", u"Fine", 512);
    StoreFile(u"C:\\Fine\\kept.bin", u"C:\\Fine", u"kept.bin", "kept");
    // A folder stands where the first file is to be written; the export folder's name
    // comes from an export of nothing.
    const fs::path exported = platform::ToLinuxPath(RunExport({}, ActionManager::EXPORT_FILES, root_.path() / "out").path);
    // A file cannot be opened for writing where a folder stands, so lost.bin fails while the rest
    // of the target stays usable. Both exports get the same destination, so the path learnt from
    // the empty one is where the second one writes.
    fs::create_directories(exported / "C" / "Broken" / "lost.bin");

    const Export run = RunExport({broken, fine}, ActionManager::EXPORT_FILES, root_.path() / "out");
    EXPECT_NE(run.result, 0);
    // The folder after the failure was still exported.
    EXPECT_EQ(ReadBytes(exported / "C" / "Fine" / "kept.bin"), "kept");
    ActionManager::ShowExportOutcome(run.result, run.stopped, run.path);
    EXPECT_FALSE(ShowsSuccess());
    char warning[32];
    // The recorded call holds the code as eight hexadecimal digits, so 0x10010 would read
    // \"WarnUser 0x00010010\". The user must be shown the same code that the export returned.
    std::snprintf(warning, sizeof warning, "WarnUser 0x%08x", static_cast<unsigned>(run.result));
    EXPECT_NE(std::find(presenter_.calls.begin(), presenter_.calls.end(), warning), presenter_.calls.end());
}

TEST_F(CopyCommandsTest, StopEndsTheExportAndNoSuccessFollows) {
    std::list<CSuperItem> folders;
    for (int i = 0; i < 4; ++i) {
        const std::u16string id = u"C:\\F" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        folders.push_back(Folder(id, u"", u"F", 512));
        StoreFile(id + u"\\f", id, u"f.txt", "z");
    }
    // Set after the store has been filled, so that the stop falls into the export itself.
    windows_.stopAfterQueries = 1;
    const Export run = RunExport(folders, ActionManager::EXPORT_FILES, root_.path() / "out");
    EXPECT_EQ(run.stopped, 1);
    // Fewer than four files proves that the walk ended early. The exact number is left open.
    EXPECT_LT(FilesBelow(platform::ToLinuxPath(run.path)).size(), folders.size());
    ActionManager::ShowExportOutcome(run.result, run.stopped, run.path);
    EXPECT_FALSE(ShowsSuccess());
    EXPECT_TRUE(presenter_.messages.empty());
    // A stop is the user's own wish, so it must bring neither a success message nor a warning.
    for (const std::string& call : presenter_.calls)
        EXPECT_FALSE(call.starts_with("WarnUser")) << call;
}

// Each line "name=URL" of the files, as Python's INI reader reads them.
std::string ReadShortcutsWithPython(const fs::path& folder) {
    // Interpolation is switched off because the reader would otherwise take the percent sign in a
    // URL such as c=%20 for its own syntax. Errors are sent into the same output, so a file that
    // does not parse shows up in the failed comparison.
    const std::string command =
        "python3 -c \"import configparser,pathlib,sys\n"
        "for p in sorted(pathlib.Path(sys.argv[1]).rglob('*.url')):\n"
        "    c=configparser.ConfigParser(interpolation=None); c.read(p, encoding='cp1252')\n"
        "    print(p.relative_to(sys.argv[1]).as_posix()+'='+c['InternetShortcut']['URL'])\" '" +
        folder.string() + "' 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[1024];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    ::pclose(pipe);
    return output;
}

TEST_F(CopyCommandsTest, FavouritesExportAsShortcutFilesThatParseAsIni) {
    Store()->SetDefaultFolder(u"FAV", 11);
    Folder(u"FAV", u"", u"Favorites", 1024);
    const CSuperItem links = Folder(u"FAV\\Links", u"FAV", u"Links", 1024);
    Folder(u"FAV\\Links\\News", u"FAV\\Links", u"News", 1024);
    StoreFavourite(u"FAV\\Links\\one.url", u"FAV\\Links", u"Example site", u"https://example.org/a?b=1&c=%20");
    // The name holds separators on purpose. They are dropped and the dots stay, so ../../Climber
    // becomes the file ....Climber.url inside Links.
    StoreFavourite(u"FAV\\Links\\two.url", u"FAV\\Links", u"../../Climber", u"http://example.net/");
    StoreFavourite(u"FAV\\Links\\News\\n.url", u"FAV\\Links\\News", u"Daily", u"https://news.example/");

    struct Case {
        bool internetExplorer;
        const char* folder;
        std::string expected;
    };
    const Case cases[] = {
        // The folder branch: chosen folders below the favourites root.
        {true, "ie", "Links/....Climber.url=http://example.net/\n"
                     "Links/Example site.url=https://example.org/a?b=1&c=%20\n"
                     "Links/News/Daily.url=https://news.example/\n"},
        // The browser branch in its file form: the whole favourites tree.
        {false, "firefox", "Links/....Climber.url=http://example.net/\n"
                           "Links/Example site.url=https://example.org/a?b=1&c=%20\n"
                           "Links/News/Daily.url=https://news.example/\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.folder);
        // The two options are set to opposite values, so each case takes exactly one of the
        // branches. The expected lines are the same, because both must write the same tree.
        profile_->GetSyncOption()->SetSyncIEBookmark(test.internetExplorer);
        profile_->GetSyncOption()->SetSyncFFBookmark(!test.internetExplorer);
        const fs::path destination = root_.path() / test.folder;
        const Export run = RunExport({links}, ActionManager::EXPORT_FAVORITES, destination, 1);
        EXPECT_EQ(run.result, 0);
        // The paths are taken relative to the destination itself and begin with Links, so no dated
        // folder stands in between when a destination is given. The dot sorts before the letters,
        // which puts the Climber line first.
        EXPECT_EQ(ReadShortcutsWithPython(destination), test.expected);
        EXPECT_EQ(windows_.calls.back(), "DestroyProgressWindow");
    }
    EXPECT_EQ(windows_.calls.front(), "CreateProgressWindow 128 1");
}

TEST_F(CopyCommandsTest, TheFavouritesFolderMadeFromTheCatalogueIsNamedWithSingleBlanks) {
    Store()->SetDefaultFolder(u"FAV", 11);
    Folder(u"FAV", u"", u"Favorites", 1024);
    const CSuperItem links = Folder(u"FAV\\Links", u"FAV", u"Links", 1024);
    StoreFavourite(u"FAV\\Links\\one.url", u"FAV\\Links", u"Example site", u"https://example.org/");
    profile_->GetSyncOption()->SetSyncIEBookmark(true);
    profile_->GetSyncOption()->SetSyncFFBookmark(false);
    // Arabic: the catalogue's text for the folder holds double blanks and a trailing one.
    GetLocalization().SetLanguage(9);
    const Export run = RunExport({links}, ActionManager::EXPORT_FAVORITES, {}, 1);
    // The language is shared by all tests of the process, so it is put back before the checks.
    GetLocalization().SetLanguage(1);
    EXPECT_EQ(run.result, 0);
    const std::u16string folder = ExtractFileName(run.path);
    EXPECT_FALSE(folder.empty());
    EXPECT_EQ(folder.find(u"  "), std::u16string::npos) << platform::Utf16ToUtf8(folder);
    EXPECT_NE(folder.back(), u' ') << platform::Utf16ToUtf8(folder);
    EXPECT_TRUE(fs::is_directory(platform::ToLinuxPath(run.path)));
}

// Adds one stored file of several mebibytes and an empty target folder. The file is large enough
// that the restore can be cut off by a size limit or a kill before it is complete.
class RestoreTest : public CopyCommandsTest {
protected:
    RestoreTest() {
        Folder(u"C:\\Docs", u"", u"Docs", 512);
        StoreFile(u"C:\\Docs\\report.bin", u"C:\\Docs", u"report.bin", content_);
        fs::create_directories(destination_);
    }

    int Restore() { return controller_.OnRestoreTo({u"C:\\Docs\\report.bin"}, platform::ToWindowsPath(destination_)); }
    fs::path Target() const { return destination_ / "report.bin"; }

    // Both members have initializers here because the constructor's body already uses them;
    // members are set before the body runs, and root_ belongs to the base class and is ready
    // earlier still.
    const std::string content_ = RandomBytes(3 * 1048576 + 5, 7);
    const fs::path destination_ = root_.path() / "restored";
};

TEST_F(RestoreTest, AStoredFileIsRestoredByteIdenticalAndNoKeepsTheFileThere) {
    ASSERT_EQ(Restore(), 0);
    EXPECT_EQ(ReadBytes(Target()), content_);
    // Nothing stands at the target yet, so the restore has nothing to ask.
    EXPECT_TRUE(presenter_.messages.empty());

    WriteBytes(Target(), "the user's newer text");
    presenter_.answer = AnswerNo;
    EXPECT_EQ(Restore(), 0);
    EXPECT_EQ(ReadBytes(Target()), "the user's newer text");
    // The first restore asked nothing, so the one message is from the second. Its text holds the
    // characters backslash, n and r as they are and no real line breaks, hence the doubled
    // backslashes in the expected string.
    ASSERT_EQ(presenter_.messages.size(), 1u);
    // The file is named as the user knows it, by its Linux path.
    EXPECT_EQ(presenter_.messages[0],
              platform::Utf8ToUtf16(Target().string()) + u" already exists.\\n\\r\\n\\rDo you want to replace it?");

    presenter_.answer = AnswerYes;
    EXPECT_EQ(Restore(), 0);
    EXPECT_EQ(ReadBytes(Target()), content_);
}

TEST_F(RestoreTest, ALinkAtTheTargetIsReplacedNeverWrittenThrough) {
    const fs::path elsewhere = root_.path() / "elsewhere.txt";
    WriteBytes(elsewhere, "not to be touched");
    // Writing through the link would change elsewhere.txt and leave the link in place. The three
    // checks after the restore tell the two outcomes apart.
    fs::create_symlink(elsewhere, Target());
    presenter_.answer = AnswerYes;
    EXPECT_EQ(Restore(), 0);
    EXPECT_EQ(ReadBytes(elsewhere), "not to be touched");
    EXPECT_FALSE(fs::is_symlink(Target()));
    EXPECT_EQ(ReadBytes(Target()), content_);
}

TEST_F(RestoreTest, AFullDiskLeavesTheOldFileAndSaysSo) {
    WriteBytes(Target(), "old content");
    presenter_.answer = AnswerYes;
    // Files of the child may not grow beyond 1 MiB, as on a disk that fills up.
    const int exitCode = platform::RunWithFileSizeLimit(1048576, [&] {
        const int result = Restore();
        const bool told = !presenter_.messages.empty() && presenter_.messages.back() == u"Error during restore operation";
        // The checks run in the child, so their outcome has to travel back as its exit code: 0
        // only if the restore failed and the user was told, otherwise 1. The content is 3145733
        // bytes and so cannot fit under the limit of 1048576.
        return result != 0 && told ? 0 : 1;
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(ReadBytes(Target()), "old content");
    // The one file is the old one, so no half-written copy was left beside it.
    EXPECT_EQ(FilesBelow(destination_).size(), 1u);
}

// Kills the process once the first chunk of a copy is written.
class KillingProgress : public ThreadSafeProgress {
public:
    explicit KillingProgress(const std::function<void()>& kill) : kill_(kill) {}
    void IncrementBar() override { kill_(); }

private:
    // Held by reference, so the function must outlive the progress object. In the test it is a
    // parameter of the enclosing lambda and does.
    const std::function<void()>& kill_;
};

TEST_F(RestoreTest, AKillMidWriteLeavesTheOldFile) {
    WriteBytes(Target(), "old content");
    presenter_.answer = AnswerYes;
    const bool killed = platform::KillChildWhenItSignals([&](const std::function<void()>& killHere) {
        KillingProgress progress(killHere);
        // The restore reports its progress through the deposit, so this object is called in the
        // middle of the copy, when part of the content has been written and the rest has not.
        Store()->GetDeposit()->SetProgress(&progress);
        Restore();
    });
    // Without this check the test would also pass if the restore ended before the kill came.
    EXPECT_TRUE(killed);
    EXPECT_EQ(ReadBytes(Target()), "old content");
    EXPECT_EQ(FilesBelow(destination_).size(), 1u);
}

TEST_F(RestoreTest, StopEndsTheRestoreAndKeepsTheFilesRestoredSoFar) {
    std::list<std::u16string> ids;
    for (int i = 0; i < 4; ++i) {
        const std::u16string name = u"note" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u".txt";
        StoreFile(u"C:\\Docs\\" + name, u"C:\\Docs", name, "note");
        ids.push_back(u"C:\\Docs\\" + name);
    }
    // Stop pressed while the second file is copied.
    windows_.stopAfterQueries = 1;
    // A stop is not a failure of a restore: the result stays 0 and no message is shown.
    EXPECT_EQ(controller_.OnRestoreTo(ids, platform::ToWindowsPath(destination_)), 0);
    // Two of the four files are there, note0.txt and the one in progress when the stop came, which
    // is finished and not cut off.
    EXPECT_EQ(FilesBelow(destination_).size(), 2u);
    EXPECT_EQ(ReadBytes(destination_ / "note0.txt"), "note");
    EXPECT_EQ(windows_.calls.front(), "CreateProgressWindow 8 1");
    EXPECT_EQ(windows_.calls.back(), "DestroyProgressWindow");
    EXPECT_TRUE(presenter_.messages.empty());
}

TEST_F(RestoreTest, AMissingFileEndsTheRestoreWithNotFound) {
    // The missing id comes first, and the existing file after it is not restored. A restore ends
    // at its first failure, whereas an export of files goes on with the next folder.
    EXPECT_EQ(controller_.OnRestoreTo({u"C:\\Docs\\none", u"C:\\Docs\\report.bin"}, platform::ToWindowsPath(destination_)),
              tvnDB::kSearchNotFound);
    EXPECT_FALSE(fs::exists(Target()));
}

} // namespace

namespace {

// The mail client is a second store of the same kind: it takes folders and items as a
// mail client's source does.
class MailExportTest : public CopyCommandsTest {
protected:
    MailExportTest() {
        EXPECT_EQ(client_.Create(), 0);
        controller_.SetMailDB(Client());
        // The client gets a mailbox with its own Inbox and Contacts, and both are registered as
        // default folders. The export is expected to make its new folder beside them, below
        // c-root.
        ClientFolder(u"c-root", u"ROOT", u"Mailbox", 2);
        ClientFolder(u"c-inbox", u"c-root", u"Inbox", 2);
        ClientFolder(u"c-contacts", u"c-root", u"Contacts", 4);
        Client()->SetDefaultFolder(u"c-inbox", tvnDB::kDefaultInbox);
        Client()->SetDefaultFolder(u"c-contacts", tvnDB::kDefaultContacts);

        Folder(u"s-root", u"ROOT", u"Personal", 2);
        Folder(u"s-inbox", u"s-root", u"Inbox", 2);
        Store()->SetDefaultFolder(u"s-inbox", tvnDB::kDefaultInbox);
        Folder(u"s-projects", u"s-root", u"Projects", 2);
        // The chosen folder lies two levels below Personal, so an export of it alone has parents
        // to recreate. It is kept for the tests because they hand it to RunExport.
        chosen_ = Folder(u"s-2026", u"s-projects", u"2026", 2);
        for (const char16_t* id : {u"m1", u"m2"}) {
            CSuperItem mail = Mail(id, u"s-2026", 0);
            EXPECT_EQ(Store()->InsertItem(&mail), 0);
        }
        contacts_ = Folder(u"s-contacts", u"ROOT", u"Friends", 4);
        CSuperItem contact(tvnItem::kKindContact);
        contact.SetcId(u"c1");
        contact.SetcIdParent(u"s-contacts");
        EXPECT_EQ(Store()->InsertItem(&contact), 0);
    }

    tvnDB::CSQLLiteDB_v40* Client() { return client_.store.get(); }
    void ClientFolder(const std::u16string& id, const std::u16string& parent, const std::u16string& name,
                      int itemType) {
        StoredFolder(*Client(), id, parent, name, itemType);
    }

    // The client's folder tree below the folder, as "name/name: items" lines.
    std::vector<std::string> ClientTree(const std::u16string& parent, const std::string& path = {}) {
        std::vector<std::string> lines;
        tvnDB::SuperItemList folders;
        Client()->GetFolderList(folders, parent, 1);
        for (const CSuperItem& folder : folders) {
            const auto* data = dynamic_cast<const CFolder*>(folder.GetItem());
            // The name of an export folder carries a date, so it is replaced by a fixed word to
            // keep the expected lines constant.
            std::string name = platform::Utf16ToUtf8(data->GetcNom());
            if (name.starts_with("_Copy of"))
                name = "<export>";
            const std::string below = path.empty() ? name : path + "/" + name;
            tvnDB::SuperItemList items;
            // 2 | 4 asks for mails and contacts together, so one count serves both kinds of
            // folder.
            Client()->GetItemList(items, folder.GetId(), 1, 2 | 4);
            lines.push_back(below + ": " + std::to_string(items.size()));
            for (const std::string& line : ClientTree(folder.GetId(), below))
                lines.push_back(line);
        }
        // The slash sorts before the colon, so \"<export>/Personal: 0\" comes before \"<export>:
        // 0\". Sorting also makes the result independent of the order in which the store lists its
        // folders.
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    StoreInFolder client_;
    CSuperItem chosen_{tvnItem::kKindFolder};
    CSuperItem contacts_{tvnItem::kKindFolder};
};

TEST_F(MailExportTest, AChosenSubFolderBringsItsParentsFirst) {
    profile_->GetSyncOption()->SetSyncOutlook(1);
    const Export run = RunExport({chosen_}, ActionManager::EXPORT_MAIL, {});
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.path.starts_with(u"_Copy of "));
    // Sorted: a folder's line follows those of its sub-folders.
    EXPECT_EQ(ClientTree(u"c-root"),
              (std::vector<std::string>{"<export>/Personal/Projects/2026: 2", "<export>/Personal/Projects: 0",
                                        "<export>/Personal: 0", "<export>: 0", "Contacts: 0", "Inbox: 0"}));
}

TEST_F(MailExportTest, OutlookExpressKeepsContactsInItsOwnFolder) {
    profile_->GetSyncOption()->SetSyncOutlook(2);
    const Export run = RunExport({contacts_}, ActionManager::EXPORT_MAIL, {});
    EXPECT_EQ(run.result, 0);
    // Two folders with the export prefix are made, and ClientTree gives both the same name, so the
    // line stands twice. The contact itself is in the client's default Contacts folder, which now
    // counts 1.
    EXPECT_EQ(ClientTree(u"c-root"),
              (std::vector<std::string>{"<export>: 0", "<export>: 0", "Contacts: 1", "Inbox: 0"}));
}

TEST_F(MailExportTest, AnExportStartedDuringAnotherKeepsTheOthersFailure) {
    profile_->GetSyncOption()->SetSyncOutlook(1);
    // Every folder the walk makes on the mail client fails.
    Client()->Close(0);
    // Each time the walk lets messages through, the user starts another export.
    int nested = 0;
    bool inNested = false;
    windows_.onRefresh = [&] {
        // The nested export refreshes its windows too and would start a third one, and so on
        // without end. The flag lets only the outer export start others.
        if (inNested)
            return;
        inNested = true;
        ++nested;
        RunExport({}, ActionManager::EXPORT_MAIL, {});
        inNested = false;
    };
    const Export run = RunExport({chosen_}, ActionManager::EXPORT_MAIL, {});
    // Proves that the hook really ran. Without it the test would say nothing about overlapping
    // exports.
    EXPECT_GT(nested, 0);
    EXPECT_NE(run.result, 0);

}

TEST_F(MailExportTest, AStoreThatCannotBeReadIsTheResult) {
    profile_->GetSyncOption()->SetSyncOutlook(1);
    Store()->SetDefaultFolder(u"", tvnDB::kDefaultInbox);
    // This time the store that is read from is closed and the client stays open, so the failure
    // arises on the reading side. chosen_ was filled by the fixture and can still be passed.
    Store()->Close(0);
    const Export run = RunExport({chosen_}, ActionManager::EXPORT_MAIL, {});
    EXPECT_NE(run.result, 0);
    ActionManager::ShowExportOutcome(run.result, run.stopped, run.path);
    EXPECT_FALSE(ShowsSuccess());
}

} // namespace

namespace {

// The browser's own favourites: a Firefox profile's places database behind the bridge
// the controller's favourites source is made of.
class BrowserFavouritesExportTest : public CopyCommandsTest {
protected:
    BrowserFavouritesExportTest() {
        places_.CopyFirefoxEsrDatabase();
        profile_->GetSyncOption()->SetSyncIEBookmark(false);
        profile_->GetSyncOption()->SetSyncFFBookmark(true);
        Store()->SetDefaultFolder(u"FAV", 11);
        Folder(u"FAV", u"ROOT", u"Favorites", 1024);
        Folder(u"FAV\\Links", u"FAV", u"Links", 1024);
        StoreFavourite(u"FAV\\top.url", u"FAV", u"Top site", u"https://top.example/");
        StoreFavourite(u"FAV\\Links\\one.url", u"FAV\\Links", u"Example site", u"https://example.org/");
    }

    // The controller owns the favourites source; it goes before the browser it wraps.
    ~BrowserFavouritesExportTest() override { controller_.SetFavoritesDB(nullptr); }

    tvnDB::places_test::PlacesProfile places_;
    tvnDB::CFirefoxDBv3 firefox_;
    tvnDB::IDB* reference_ = &firefox_;
};

TEST_F(BrowserFavouritesExportTest, TheStoredFavouritesGoIntoANewFolderOfTheBrowser) {
    // The adaptor gets the address of the pointer and not the pointer itself, so reference_ has to
    // live as long as the adaptor does.
    controller_.SetFavoritesDB(new tvnDB::CDBAdaptor(&reference_));
    // No folder is chosen, and the stored favourites are exported all the same, from the
    // favourites root down. The returned path is the title of the new browser folder and not a
    // place on disk.
    const Export run = RunExport({}, ActionManager::EXPORT_FAVORITES, {});
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.path.starts_with(u"Copied Internet Favorites "));
    // The export closes the browser's source again when it is done.
    EXPECT_FALSE(controller_.GetFavoritesDB()->isOpen());
    const std::string title = platform::Utf16ToUtf8(run.path);
    // Type 2 marks a folder in this table. Its id, found by the title, ties the next two queries
    // to the folder this export made.
    const std::string folder = places_.Value("SELECT id FROM moz_bookmarks WHERE type = 2 AND title = '" + title + "'");
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(places_.Value("SELECT GROUP_CONCAT(title, '|') FROM (SELECT title FROM moz_bookmarks WHERE parent = " +
                            folder + " ORDER BY title)"),
              "Links|Top site");
    // A bookmark's address is kept in moz_places and reached through fk. The condition on f.parent
    // is needed because the profile may hold another folder called Links.
    EXPECT_EQ(places_.Value("SELECT p.url FROM moz_bookmarks b JOIN moz_places p ON p.id = b.fk JOIN moz_bookmarks f "
                            "ON f.id = b.parent WHERE f.title = 'Links' AND f.parent = " + folder),
              "https://example.org/");
}

TEST_F(BrowserFavouritesExportTest, WithoutAFavouritesSourceNothingIsExported) {
    // The last argument keeps its default of 0, so the export aims at the browser source, and the
    // fixture sets none. The exports to shortcut files pass 1 and succeed without a source.
    const Export run = RunExport({}, ActionManager::EXPORT_FAVORITES, {});
    EXPECT_EQ(run.result, 0x1008D);
}

} // namespace
