// The online backup from the program: with an account in the profile's online settings
// and no manual start asked, the program backs up on its own after its start's
// synchronisation. The plug-in and the engine it loads are the real ones, against the
// fake account and storage services on the loopback, run in a process of their own.

#include "tessaro/app/test_support/online_account.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>

namespace {

using namespace program_session;
using tvn::testfiles::WaitFor;

class OnlineBackupSessionTest : public MainWindowSession {
protected:
    // The profile made with an account and a folder of three files to back up, and the
    // program shown under openbox; false (with the test failed or skipped) when it is not.
    bool Begin() {
        if (!SessionToolsPresent())
            return false;
        const fs::path chosen = root_.path() / "home" / "Backed up";
        fs::create_directories(chosen);
        for (const char* name : {"letter.txt", "budget.csv", "notes.md"})
            std::ofstream(chosen / name) << "the content of " << name << "\n";
        if (!MakeProfileWithThePlugIn())
            return false;
        if (!GiveTheProfileAnOnlineAccount(root_, chosen, false)) {
            ADD_FAILURE() << "the profile could not be made (build the nubilo target)";
            return false;
        }
        if (!StartWindowManager(display_, manager_))
            return false;
        window_ = ShowMainWindow(display_);
        if (window_.empty()) {
            ADD_FAILURE() << "the main window did not show";
            return false;
        }
        return true;
    }

    // The names of the files the storage holds, as the services' process keeps them.
    std::set<std::string> StoredNames() const {
        std::set<std::string> names;
        std::ifstream in(storedNames_);
        for (std::string name; std::getline(in, name);)
            names.insert(name);
        return names;
    }

    fs::path storedNames_ = root_.path() / "stored names";
    FakeOnlineServices services_{storedNames_, environment_};
};

// The backup that starts on its own after the start's synchronisation puts the chosen
// folder's files into the account's online storage.
TEST_F(OnlineBackupSessionTest, TheBackupAfterTheStartsSynchronisationPutsTheChosenFilesOnline) {
    if (!Begin())
        return;
    EXPECT_TRUE(WaitFor([&] { return StoredNames().size() >= 3; }, std::chrono::seconds(60)));
    EXPECT_EQ(StoredNames(), (std::set<std::string>{"letter.txt", "budget.csv", "notes.md"}));
    EndProgram();
}

// The run's progress window, which the plug-in runs on the backup's own thread, shows on
// the screen as the program's own windows do, and its button takes the keyboard.
TEST_F(OnlineBackupSessionTest, TheRunShowsItsProgressWindowAndClosesItWithEnter) {
    if (!Begin())
        return;
    std::string progress;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const std::string& shown : VisibleWindowsOf(program_->pid()))
                if (shown != window_)
                    progress = shown;
            return !progress.empty();
        },
        std::chrono::seconds(20)))
        << "no progress window showed";
    EXPECT_TRUE(WaitFor([&] { return StoredNames().size() >= 3; }, std::chrono::seconds(60)));
    EXPECT_EQ(screen_->Check("the backup's progress"), "");
    // The finished run's window closes with Enter, its button then being OK.
    Xdotool({"windowactivate", "--sync", progress});
    Xdotool({"key", "Return"});
    EXPECT_TRUE(WaitForWindowIdToGo(progress)) << "the progress window stayed";
    EndProgram();
}

} // namespace
