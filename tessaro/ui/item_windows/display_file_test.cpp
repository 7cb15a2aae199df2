/*
 * Runs the file window against a store, a temporary profile folder and a shell script that plays
 * the part of the user's program. The fixture stores a file under the id f1, opens a window on it
 * and lets a test compare the working copy on disk, the contents the store gives back and the
 * paths handed to the script. Tests alter, remove or replace the copy, send the window a message
 * and pump until idle before they look at the outcome. Message answers, choosers and the progress
 * watcher are set ahead of the step that calls on them.
 */
#include "tessaro/ui/item_windows/display_file.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "tessaro/items/file_item.h"
#include "tessaro/toolbox/shell_helpers.h"
#include "tessaro/ui/item_windows/item_window_choosers.h"
#include "tessaro/ui/item_windows/item_windows.h"
#include "tessaro/ui/item_windows/test_support/item_windows_fixture.h"
#include "testing/files/temporary_folder.h"

#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

namespace {

using namespace item_windows_test;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, which is why Opened() is empty as long as
// the script has not run.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FileWindowTest : public ItemWindowsTest {
protected:
    FileWindowTest() {
        opener_ = fixture_.folder.Narrow("opener.sh");
        // The script appends its first argument as a line to opened.txt, so each start leaves one
        // line there.
        std::ofstream(opener_) << "#!/bin/sh\necho \"$1\" >> '" << fixture_.folder.Narrow("opened.txt") << "'\n";
        // Without the execute bit the script could not be started as a program.
        chmod(opener_.c_str(), 0755);
        SetShellOpenerForTests(opener_);
    }
    // The opener is set outside the fixture object and would outlast it, so it is cleared for
    // whatever runs next.
    ~FileWindowTest() override { SetShellOpenerForTests({}); }

    tvnItem::CSuperItem StoredFile(const std::u16string& name, const std::string& contents) {
        const auto source = fixture_.folder.Write("in/source.bin", contents);
        // State 1 is the starting point here; a later read-back is expected to turn it into 2.
        EXPECT_EQ(Store()->InsertFromFileSystem(u"f1", u"files", name, 1, Time64Value(std::int64_t{1500000000}),
                                                fixture_.folder.Wide("in/source.bin"), nullptr),
                  0);
        tvnItem::CSuperItem item(tvnItem::kKindFile);
        int found = 0;
        // The item is read back from the store instead of being filled in by hand, so the window
        // gets what was really recorded.
        EXPECT_EQ(Store()->SearchItem(u"f1", &item, &found, 2), 0);
        return item;
    }
    std::string StoredContents() {
        const std::u16string out = fixture_.folder.Wide("out.bin");
        if (Store()->CopyToFileSystem(u"f1", out, 0, Time64Value(), Time64Value(), Time64Value()) != 0)
            return "<none>";
        return Read(fixture_.folder.Narrow("out.bin"));
    }
    // Pumps until idle, so a posted early end has already run on return. After a start that
    // failed, the window has deleted itself and the returned pointer must not be used.
    CDisplayFile* Open(const tvnItem::CSuperItem& item) {
        auto* window = new CDisplayFile(item, &sync_);
        EXPECT_TRUE(window->Create());
        driver_.RunUntilIdle();
        return window;
    }
    std::string Opened() { return Read(fixture_.folder.Narrow("opened.txt")); }

    std::string opener_;
};

TEST_F(FileWindowTest, AnUnchangedCopyIsNotReadBackAndGoes) {
    CDisplayFile* window = Open(StoredFile(u"report.txt", "first\n"));
    const HWND hwnd = window->m_hWnd;
    const fs::path copy = window->WorkingCopy();
    EXPECT_EQ(copy, fs::path(fixture_.folder.Narrow("Temp")) / "report.txt");
    EXPECT_EQ(Read(copy), "first\n");
    EXPECT_NE(Opened().find("Temp/report.txt"), std::string::npos);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(fs::exists(copy));
    // ReimportFile refreshes the main windows after a success, so an empty list shows that nothing
    // was read back.
    EXPECT_TRUE(host_.refreshed.empty());
    EXPECT_EQ(StoredContents(), "first\n");
}

TEST_F(FileWindowTest, AChangedCopyReplacesTheStoredFileInOneTransaction) {
    CDisplayFile* window = Open(StoredFile(u"report.txt", "first\n"));
    const HWND hwnd = window->m_hWnd;
    const fs::path copy = window->WorkingCopy();
    // Same size, another write time: a change.
    std::ofstream(copy, std::ios::trunc) << "Second";
    // Both texts are six bytes long, so the time alone has to tell them apart. Five seconds are
    // added because the rewrite could otherwise fall too close to the first stamp to differ from
    // it.
    fs::last_write_time(copy, fs::last_write_time(copy) + std::chrono::seconds(5));
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(StoredContents(), "Second");
    EXPECT_EQ(host_.refreshed, std::vector<int>{tvnItem::kKindFile});
    auto stored = Committed(u"f1", tvnItem::kKindFile);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetIdParent(), u"files");
    DWORD state = 0;
    stored->GetcState(state);
    // The file went in with state 1; ReimportFile marked it as changed on the way back.
    EXPECT_EQ(state, 2u);
}

TEST_F(FileWindowTest, AFailedReadBackLeavesTheStoreAndTheWindow) {
    CDisplayFile* window = Open(StoredFile(u"report.txt", "first\n"));
    const HWND hwnd = window->m_hWnd;
    // The copy is gone when the window saves: the stored file is removed, then
    // nothing can be read back, and the whole transaction is undone.
    fs::remove(window->WorkingCopy());
    std::u16string shown;
    AnswerMessage(Ok, &shown);
    // This command sets cModified, so QueryClose tries a read-back even though there is no copy
    // left whose stamp could be compared.
    SendMessageW(hwnd, WM_COMMAND, 1047, 0);
    driver_.RunUntilIdle();
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_NE(shown.find(u"|0x"), std::u16string::npos);
    EXPECT_EQ(StoredContents(), "first\n");
    ASSERT_TRUE(Committed(u"f1", tvnItem::kKindFile));
    // Goes past QueryClose, which would keep the window open as long as the copy is missing.
    window->DestroyWindow();
}

// Opening the file again while its window is open hands the copy to its program
// once more; the window, which has nothing to show, stays hidden.
TEST_F(FileWindowTest, AFileOpenedAgainIsHandedToItsProgramAndItsWindowStaysHidden) {
    const tvnItem::CSuperItem item = StoredFile(u"BSD.txt", "licence\n");
    CItemWindowList list;
    std::unique_ptr<CDisplayItem> made = MakeItemWindow(item, &sync_);
    // Taken before the move below empties the unique_ptr; the test still needs the window to read
    // its handle and to take it off the list.
    CDisplayItem* window = made.get();
    ASSERT_TRUE(list.Display(std::move(made)));
    driver_.RunUntilIdle();
    const HWND hwnd = window->m_hWnd;
    EXPECT_FALSE(IsWindowVisible(hwnd));
    // Counts line ends in opened.txt, one for each start of the script.
    const auto timesOpened = [&] {
        const std::string opened = Opened();
        return std::count(opened.begin(), opened.end(), '\n');
    };
    EXPECT_EQ(timesOpened(), 1);
    // Through the list's id (a double-click on the row) and as a second window of the same item.
    EXPECT_TRUE(list.BringForward(u"f1"));
    // The second window is turned down and the first one hands its copy over again. That makes
    // three openings: one at the start, one through the id and one here.
    EXPECT_FALSE(list.Display(MakeItemWindow(item, &sync_)));
    driver_.RunUntilIdle();
    EXPECT_EQ(timesOpened(), 3);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(list.Count(), 1u);
    // On closing, the window reports to the host and not to this local list, so the test takes it
    // off by hand before the object goes.
    list.Remove(window);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
}

// Of the name ../../escape.txt only the last part is used for the copy, so the parent steps do not
// lead out of Temp.
TEST_F(FileWindowTest, AStoredNameWithParentsStaysInsideTemp) {
    CDisplayFile* window = Open(StoredFile(u"../../escape.txt", "x"));
    EXPECT_EQ(window->WorkingCopy(), fs::path(fixture_.folder.Narrow("Temp")) / "escape.txt");
    EXPECT_FALSE(fs::exists(fixture_.folder.path() / "escape.txt"));
    SendMessageW(window->m_hWnd, WM_CLOSE, 0, 0);
    driver_.RunUntilIdle();
}

// The profile names its Temp folder in the drive-letter form: the copy lands in that
// folder on the disk and the window names it by its Linux path.
TEST_F(FileWindowTest, TheCopyOfAProfileTempNamedInWindowsFormIsMadeAndShownOnTheDisk) {
    const fs::path temp = fixture_.folder.path() / "Profile" / "Temp";
    host_.tempFolder = platform::ToWindowsPath(temp);
    CDisplayFile* window = Open(StoredFile(u"BSD.txt", "licence\n"));
    EXPECT_EQ(window->WorkingCopy(), temp / "BSD.txt");
    EXPECT_EQ(Read(temp / "BSD.txt"), "licence\n");
    EXPECT_EQ(window->GetWindowText(), platform::Utf8ToUtf16((temp / "BSD.txt").string()));
    // Taken as a plain Linux name, the drive-letter form must not exist: the path has to be
    // converted before folders are made from it.
    EXPECT_FALSE(fs::exists(platform::Utf16ToUtf8(host_.tempFolder)));
    SendMessageW(window->m_hWnd, WM_CLOSE, 0, 0);
    driver_.RunUntilIdle();
}

TEST_F(FileWindowTest, ACopyOpenElsewhereIsKeptAndCheckedAgain) {
    CDisplayFile* window = Open(StoredFile(u"report.txt", "first\n"));
    const HWND hwnd = window->m_hWnd;
    const fs::path copy = window->WorkingCopy();
    // The shell opens the copy as descriptor 3 and keeps it for the second it sleeps; the
    // descriptor closes when the shell ends.
    const std::string command = "sh -c \"exec 3<'" + copy.string() + "'; sleep 1\"";
    // std::system waits for its command to end, so it runs on a thread of its own while the test
    // goes on.
    std::thread holder([command] { std::system(command.c_str()); });
    bool held = false;
    // The shell needs a moment to open the file. The loop asks up to 40 times, 25 milliseconds
    // apart, so it sleeps for one second at the most.
    for (int i = 0; i < 40 && !held; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        held = IsOpenElsewhere(copy);
    }
    ASSERT_TRUE(held);
    std::u16string shown;
    AnswerMessage(Ok, &shown);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    driver_.RunUntilIdle();
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_NE(shown.find(u"could not be opened for update"), std::u16string::npos);
    // Waits for the shell to end and let go of the file, so the second close finds the copy free
    // and may delete it.
    holder.join();
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(fs::exists(copy));
}

TEST_F(FileWindowTest, AProgramIsOpenedOnlyAfterYes) {
    for (const int answer : {No, Yes}) {
        // Both rounds use the same folder and the id f1, so the openings and the stored file of
        // the round before are cleared first.
        fs::remove(fixture_.folder.Narrow("opened.txt"));
        Store()->RemoveItem(u"f1", tvnItem::kKindFile, 1);
        std::u16string shown;
        // Queued ahead of Open, because the question comes up while the window is being created.
        AnswerMessage(answer, &shown);
        CDisplayFile* window = Open(StoredFile(u"install.desktop", "[Desktop Entry]\nExec=rm -rf ~\n"));
        EXPECT_NE(shown.find(u"install.desktop"), std::u16string::npos);
        EXPECT_EQ(Opened().empty(), answer == No);
        // A No holds back the program but does not end the window, so it is closed the same way in
        // both rounds.
        SendMessageW(window->m_hWnd, WM_CLOSE, 0, 0);
        driver_.RunUntilIdle();
    }
}

TEST_F(FileWindowTest, OnlyAFileAboveOneMebibyteIsReadBackUnderAProgressWindow) {
    // The first size is the threshold itself and gets no window, since ReimportFile asks for more
    // than that; the second is one byte above it.
    const struct {
        std::size_t size;
        bool progress;
    } cases[] = {{1048576, false}, {1048577, true}};
    for (const auto& [size, progress] : cases) {
        SCOPED_TRACE(size);
        Store()->RemoveItem(u"f1", tvnItem::kKindFile, 1);
        CDisplayFile* window = Open(StoredFile(u"big.txt", std::string(size, 'a')));
        const HWND hwnd = window->m_hWnd;
        const fs::path copy = window->WorkingCopy();
        // The new text is as long as the old one, so the stored size and the copy's size fall on
        // the same side of the threshold.
        std::ofstream(copy, std::ios::binary | std::ios::trunc) << std::string(size, 'b');
        fs::last_write_time(copy, fs::last_write_time(copy) + std::chrono::seconds(5));
        std::vector<HWND> shown;
        bool visible = false;
        // Runs in the middle of the read-back, while the progress window exists; what it sees is
        // noted here and checked after the close.
        SetFileProgressWatcherForTests([&](HWND window) {
            shown.push_back(window);
            visible = IsWindowVisible(window);
        });
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        driver_.RunUntilIdle();
        // The watcher refers to variables of this round, so it is removed before they go out of
        // scope.
        SetFileProgressWatcherForTests({});
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_EQ(shown.size(), progress ? 1u : 0u);
        if (!shown.empty()) {
            EXPECT_TRUE(visible);
            EXPECT_FALSE(IsWindow(shown.front())) << "gone with the read-back";
        }
        EXPECT_EQ(StoredContents(), std::string(size, 'b'));
        EXPECT_EQ(driver_.UnexpectedDialogs(), std::vector<int>{});
    }
}

TEST_F(FileWindowTest, WithoutRoomInTempTheUserPicksThePlaceOrTheWindowEnds) {
    // A stored size above any free space: Temp has no room for the copy.
    const fs::path elsewhere = fixture_.folder.path() / "elsewhere.txt";
    for (const bool picks : {false, true}) {
        SCOPED_TRACE(picks);
        Store()->RemoveItem(u"f1", tvnItem::kKindFile, 1);
        fs::remove(fixture_.folder.Narrow("opened.txt"));
        tvnItem::CSuperItem item = StoredFile(u"report.txt", "first\n");
        // Changes the item in memory and not the store, which still holds the six real bytes. The
        // window compares this size, 2 to the power of 62, with the free space and finds no room.
        item.GetItem()->SetcSize(std::uint64_t{1} << 62);
        std::u16string proposed, title;
        ItemWindowChoosers choosers;
        choosers.saveFile = [&](const std::u16string& caption, std::u16string& path, CWnd*) {
            title = caption;
            proposed = path;
            // Written even when the answer is 1, so a window that used the path after a cancel
            // would leave a file there and fail the check below.
            path = elsewhere.u16string();
            return picks ? 0 : 1;
        };
        SetItemWindowChoosers(choosers);
        std::u16string shown;
        AnswerMessage(Ok, &shown);
        CDisplayFile* window = Open(item);
        // The chooser refers to variables of this round and is needed during the start alone, so
        // it is dropped right after.
        SetItemWindowChoosers({});
        EXPECT_NE(shown.find(u"No free space left"), std::u16string::npos);
        EXPECT_EQ(title, u"Open in");
        EXPECT_EQ(proposed, u"report.txt");
        EXPECT_FALSE(fs::exists(fs::path(fixture_.folder.Narrow("Temp")) / "report.txt"));
        // The window pointer is stale in this branch, so the checks look at the disk and not at
        // the window.
        if (!picks) {
            // The window ended itself (and is gone): nothing was written or opened.
            EXPECT_FALSE(fs::exists(elsewhere));
            EXPECT_TRUE(Opened().empty());
            continue;
        }
        const HWND hwnd = window->m_hWnd;
        EXPECT_EQ(window->WorkingCopy(), elsewhere);
        EXPECT_EQ(Read(elsewhere), "first\n");
        EXPECT_NE(Opened().find("elsewhere.txt"), std::string::npos);
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        driver_.RunUntilIdle();
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_FALSE(fs::exists(elsewhere)) << "the copy outside the profile goes too";
        EXPECT_EQ(StoredContents(), "first\n");
    }
}

// The save chooser answers as the program's file dialog does, in the drive-letter form:
// the copy goes to that file on the disk, not to a file of that literal name.
TEST_F(FileWindowTest, APlacePickedInWindowsFormTakesTheCopy) {
    const fs::path elsewhere = fixture_.folder.path() / "picked" / "report.txt";
    // The window makes the Temp folder when it is missing but not the folder of a picked place, so
    // the test has to make this one.
    fs::create_directories(elsewhere.parent_path());
    tvnItem::CSuperItem item = StoredFile(u"report.txt", "first\n");
    item.GetItem()->SetcSize(std::uint64_t{1} << 62);
    ItemWindowChoosers choosers;
    choosers.saveFile = [&](const std::u16string&, std::u16string& path, CWnd*) {
        path = platform::ToWindowsPath(elsewhere);
        return 0;
    };
    SetItemWindowChoosers(choosers);
    AnswerMessage(Ok);
    CDisplayFile* window = Open(item);
    SetItemWindowChoosers({});
    EXPECT_EQ(window->WorkingCopy(), elsewhere);
    EXPECT_EQ(Read(elsewhere), "first\n");
    // The drive-letter spelling must not turn up as a file name of its own beside the real target.
    EXPECT_FALSE(fs::exists(platform::Utf16ToUtf8(platform::ToWindowsPath(elsewhere))));
    SendMessageW(window->m_hWnd, WM_CLOSE, 0, 0);
    driver_.RunUntilIdle();
}

TEST_F(FileWindowTest, ALinkInPlaceOfTheCopyIsNeverReadIntoTheStore) {
    const auto outside = fixture_.folder.Write("secret.txt", "not the document");
    // Covers both ways into ReimportFile: 1047 goes through OnSave and QueryClose, IDOK through
    // OnOK.
    for (const int command : {1047, IDOK}) {
        SCOPED_TRACE(command);
        Store()->RemoveItem(u"f1", tvnItem::kKindFile, 1);
        CDisplayFile* window = Open(StoredFile(u"report.txt", "first\n"));
        const HWND hwnd = window->m_hWnd;
        const fs::path copy = window->WorkingCopy();
        fs::remove(copy);
        // The link leads to an existing regular file, so a check that followed it would pass and
        // this text would land in the store.
        fs::create_symlink(outside, copy);
        std::u16string shown;
        AnswerMessage(Ok, &shown);
        SendMessageW(hwnd, WM_COMMAND, static_cast<WPARAM>(command), 0);
        driver_.RunUntilIdle();
        EXPECT_TRUE(IsWindow(hwnd)) << "kept, with the code shown";
        EXPECT_NE(shown.find(u"|0x"), std::u16string::npos);
        EXPECT_EQ(StoredContents(), "first\n");
        EXPECT_EQ(Read(outside), "not the document");
        // Removes the link itself, not the file it names.
        fs::remove(copy);
        window->DestroyWindow();
    }
}

} // namespace
