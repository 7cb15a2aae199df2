#include "tessaro/app/test_support/program_session.h"
#include "tessaro/app/test_support/window_session.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace program_session;
using tvn::testfiles::WaitFor;

// What a folder holds below it, as a copy must give it back: each entry's bytes (none
// for a folder) and modification time, by its path inside the folder.
struct Entry {
    std::string bytes;
    bool folder = false;
    long long seconds = 0;
    long nanoseconds = 0;
    bool operator==(const Entry&) const = default;
};
std::map<std::string, Entry> EntriesBelow(const fs::path& folder) {
    std::map<std::string, Entry> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        struct stat status {};
        if (::lstat(walk->path().c_str(), &status) != 0)
            continue;
        Entry entry;
        entry.folder = S_ISDIR(status.st_mode);
        if (!entry.folder)
            entry.bytes = tvn::testfiles::ReadWholeFile(walk->path());
        entry.seconds = status.st_mtim.tv_sec;
        entry.nanoseconds = status.st_mtim.tv_nsec;
        entries[fs::relative(walk->path(), folder).string()] = entry;
    }
    return entries;
}

// The first folder named `name` somewhere below `folder`; empty when none.
fs::path FolderNamed(const fs::path& folder, const std::string& name) {
    std::error_code error;
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error))
        if (walk->is_directory() && walk->path().filename() == name)
            return walk->path();
    return {};
}

// The session's own tools and the X library, whose documentation is there when a session runs.
constexpr const char* kPackages[] = {"openbox", "xdotool", "xvfb", "x11-utils", "libx11-dev", "libx11-data"};
// Git's release notes, one file a release (the repository is checked out with git).
constexpr const char* kReleaseNotes = "/usr/share/doc/git/RelNotes";

// A user's manuals backed up by the start's synchronisation: the documentation of a few
// installed packages, copied as they are (`cp -a`) into the user's documents and, as the
// peer the restore is held to, from there beside them.
class RestoreSessionTest : public MainWindowSession {
protected:
    RestoreSessionTest() {
        fs::create_directories(Manuals());
        fs::create_directories(Peer());
        fs::create_directories(Scratch());
        for (const char* package : kPackages)
            RunCommand({"cp", "-a", "/usr/share/doc/" + std::string(package), Manuals().string()});
        // Hundreds of files more, so that the copy shows its progress long enough to be seen.
        if (fs::exists(kReleaseNotes))
            RunCommand({"cp", "-a", kReleaseNotes, Manuals().string()});
        // Packages keep whole seconds; a file the user touched has a fraction too, which
        // must not carry its copy into the next second.
        RunCommand({"touch", "-m", "-d", "@1614834367.123456789", (Manuals() / "openbox" / "README").string()});
        for (const auto& entry : fs::directory_iterator(Manuals()))
            RunCommand({"cp", "-a", entry.path().string(), Peer().string()});
    }
    fs::path Manuals() const { return root_.path() / "home" / "Documents" / "Manuals"; }
    fs::path Peer() const { return root_.path() / "peer"; }
    fs::path Scratch() const { return root_.path() / "restored here"; }

    // Clicks the middle of a place of `window` (an X id), from the window's corner.
    void ClickPlace(const std::string& window, const Place& place) {
        MoveTo(window, (place.left + place.right) / 2, (place.top + place.bottom) / 2);
        Xdotool({"click", "1"});
    }
    // The place of a window of `className` showing `text` in the top-level window `window`.
    Place PlaceIn(const std::string& window, const std::string& className, const std::string& text) {
        Place place;
        EXPECT_TRUE(WaitFor([&] {
            return screen_->Settle() && screen_->PlaceOf(std::stoul(window), className, place.left, place.top,
                                                         place.right, place.bottom, text);
        }))
            << "no " << className << " \"" << text << "\" shows";
        return place;
    }

    // The check box of the export tree's row reading `folder`, clicked; the tree is
    // wheeled down until the row shows.
    void ClickFoldersBox(const std::string& dialog, const std::string& folder) {
        const Place tree = PlaceIn(dialog, "SysTreeView32", "");
        Place row;
        for (int notch = 0; notch < 40; ++notch) {
            ASSERT_TRUE(screen_->Settle());
            if (screen_->PlaceOfTreeRow(std::stoul(dialog), folder, row.left, row.top, row.right, row.bottom))
                break;
            MoveTo(dialog, (tree.left + tree.right) / 2, (tree.top + tree.bottom) / 2);
            Xdotool({"click", "5"});
            ASSERT_TRUE(WaitUntilItTakesInput(dialog));
        }
        ASSERT_TRUE(screen_->PlaceOfTreeRow(std::stoul(dialog), folder, row.left, row.top, row.right, row.bottom))
            << "the tree shows no folder " << folder;
        // The box stands left of the folder's 16-pixel icon, 13 pixels wide.
        MoveTo(dialog, row.left - 2 - 16 - 2 - 7, (row.top + row.bottom) / 2);
        Xdotool({"click", "1"});
        ASSERT_TRUE(WaitUntilItTakesInput(dialog));
    }
};

// Restore → Copy files, one folder chosen in the tree and a folder of the PC chosen for
// it: the progress window runs to its report, and the files come back as `cp -a` copies
// them, byte for byte and with their times to the second.
TEST_F(RestoreSessionTest, CopyFilesGivesAChosenFolderBackIntoAChosenFolderAsCpDoes) {
    if (!SessionToolsPresent())
        return;
    const std::map<std::string, Entry> peer = EntriesBelow(Peer());
    ASSERT_GT(peer.size(), 20u);
    ASSERT_EQ(EntriesBelow(Manuals()), peer);
    window_ = ShowMainWindowUnderAWindowManager(display_, manager_);
    ASSERT_FALSE(window_.empty());
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    Step("the main window");

    // The Restore button drops its menu; Copy files is its last entry.
    const Place restore = PlaceIn(window_, "Button", "Restore");
    MoveTo(window_, (restore.left + restore.right) / 2, (restore.top + restore.bottom) / 2);
    const std::string menu = XdotoolOpeningAWindow({"click", "1"});
    ASSERT_FALSE(menu.empty()) << "the Restore button dropped no menu";
    int left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(ScreenRectOf(display_.Name(), std::stoul(menu), left, top, width, height));
    const std::string dialog = XdotoolOpeningAWindow(
        {"mousemove", std::to_string(left + width / 2), std::to_string(top + height - height / 6), "click", "1"});
    ASSERT_FALSE(dialog.empty()) << "Copy files opened no window";
    ASSERT_TRUE(WaitUntilItTakesInput(dialog));
    Step("the folders to copy");

    // Everything the profile synchronises is checked: home's box clears it all, then
    // the manuals' box checks them and their folders.
    ClickFoldersBox(dialog, "home");
    ClickFoldersBox(dialog, "Manuals");
    Step("the manuals chosen");

    // Copy in: the folder browser takes the scratch folder typed as a Linux path.
    ClickPlace(dialog, PlaceIn(dialog, "Button", "Copy in"));
    std::string browser;
    ASSERT_TRUE(WaitFor([&] {
        for (const std::string& shown : VisibleWindowsOf(program_->pid()))
            if (shown != window_ && shown != dialog)
                browser = shown;
        return !browser.empty();
    })) << "Copy in opened no folder browser";
    ASSERT_TRUE(WaitUntilItTakesInput(browser));
    Step("the folder browser");
    ClickPlace(browser, PlaceIn(browser, "Edit", ""));
    Xdotool({"key", "ctrl+a"});
    Xdotool({"type", "--delay", "10", Scratch().string()});
    ASSERT_TRUE(WaitUntilItTakesInput(browser));
    Step("the scratch folder typed");
    ClickPlace(browser, PlaceIn(browser, "Button", "OK"));
    ASSERT_TRUE(WaitForWindowIdToGo(browser));
    ASSERT_TRUE(WaitUntilItTakesInput(dialog));
    PlaceIn(dialog, "Static", "Your files will be copied in : " + Scratch().string());
    Step("the destination shown");

    // OK: the dialog gives way to the progress window with its Stop, which ends in the
    // report with its OK. (The window names each file as it goes, faster than the screen
    // follows under load: it is seen, not held to the fresh paint.)
    ClickPlace(dialog, PlaceIn(dialog, "Button", "OK"));
    std::string progress;
    std::string report;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const std::string& shown : VisibleWindowsOf(program_->pid())) {
                if (shown == window_ || shown == dialog || shown == progress)
                    continue;
                int l = 0, t = 0, r = 0, b = 0;
                if (!screen_->Settle())
                    continue;
                if (screen_->PlaceOf(std::stoul(shown), "Button", l, t, r, b, "OK"))
                    report = shown;
                else if (screen_->PlaceOf(std::stoul(shown), "Button", l, t, r, b, "Stop"))
                    progress = shown;
            }
            return !report.empty();
        },
        std::chrono::seconds(60)))
        << "the copy ended in no report";
    if (fs::exists(kReleaseNotes)) {
        EXPECT_FALSE(progress.empty()) << "the copy showed no progress window with its Stop";
    }
    ASSERT_TRUE(WaitUntilItTakesInput(report));
    Step("the report");
    EXPECT_NE(WindowsAtStep("the report").find("Your data have been correctly copied to:"), std::string::npos)
        << WindowsAtStep("the report");
    ClickPlace(report, PlaceIn(report, "Button", "OK"));
    ASSERT_TRUE(WaitForWindowIdToGo(report));
    ASSERT_TRUE(WaitUntilItTakesInput(window_));
    Step("the main window after the copy");

    const fs::path restored = FolderNamed(Scratch(), "Manuals");
    ASSERT_FALSE(restored.empty()) << "nothing came back into the scratch folder";
    const std::map<std::string, Entry> back = EntriesBelow(restored);
    for (const auto& [name, entry] : peer) {
        const auto found = back.find(name);
        if (found == back.end()) {
            ADD_FAILURE() << name << " did not come back";
            continue;
        }
        EXPECT_EQ(found->second.bytes, entry.bytes) << name;
        EXPECT_EQ(found->second.folder, entry.folder) << name;
        // The store keeps a file's times in whole seconds and no times of folders: a copy's
        // folders are as new as the copy.
        if (!entry.folder) {
            EXPECT_EQ(found->second.seconds, entry.seconds) << name;
        }
    }
    EXPECT_EQ(back.size(), peer.size());
    EndProgram();
}

} // namespace
