// The online backup from the program: with an account in the profile's online settings
// and no manual start asked, the program backs up on its own after its start's
// synchronisation. The plug-in and the engine it loads are the real ones, against the
// fake account and storage services on the loopback, run in a process of their own.

#include "tessaro/app/test_support/program_session.h"

#include "platform/places/places.h"
#include "tessaro/app_services/option_tolvane.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>

namespace {

using namespace program_session;
using tvn::testfiles::WaitFor;

// The engine the program's own online services run on.
constexpr int OwnEngineProvider = 2;

class OnlineBackupSessionTest : public MainWindowSession {
protected:
    OnlineBackupSessionTest() {
        // The services' settings, as the engine inside the program reads them from its
        // environment.
        for (std::string line = services_.ReadLine(); !line.empty() && line != "ready"; line = services_.ReadLine()) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos)
                environment_.Set("TESSARO_ENGINE_VARIABLE_" + line.substr(0, equals), line.substr(equals + 1));
        }
        // A fifth of each of the plug-in's waits keeps the run short.
        environment_.Set("TESSARO_NUBILO_WAIT_PERCENT", std::string("20"));
    }
    ~OnlineBackupSessionTest() override {
        services_.CloseInput();
        services_.Wait();
    }

    // The account of the fake services in the profile's online settings, with the backup
    // starting on its own, and `folder` as the one folder it backs up; false when the
    // profile's files could not be written.
    bool GiveTheProfileAnAccount(const fs::path& folder) {
        tvnSync::CSyncRules rules;
        tvnSync::CProfileManager manager(root_.Wide("drive") + u"\\TolvaneData", rules);
        tvnSync::IProfile* profile = nullptr;
        if (manager.SelectProfile(u"Sample") != 0 || manager.GetCurrentProfile(profile) != 0 || profile == nullptr)
            return false;
        const std::u16string online = profile->GetOnlineDataPath();
        manager.CloseCurrentProfile();
        fs::create_directories(platform::ToLinuxPath(online));
        COptionTolvane settings;
        if (settings.Open(online + u"\\settings.kro") != OPTION_OK)
            return false;
        settings.SetOptionEncrypted(u"OPTION1", std::u16string(u"anna"));
        settings.SetOptionEncrypted(u"OPTION2", std::u16string(u"se&cr+t"));
        settings.SetOption(u"OPTION3", 1);
        settings.SetOption(u"OPTION4", 0);
        settings.SetOption(u"OPTION5", OwnEngineProvider);
        if (settings.Close(OptionCloseAfterSaving) != OPTION_OK)
            return false;
        COptionTolvane choice;
        if (choice.Open(online + u"\\onlineoptions.kro") != OPTION_OK)
            return false;
        choice.SetOptionEncrypted(u"OPT0", 1);
        choice.SetOptionEncrypted(u"OPT1", platform::ToWindowsPath(folder));
        choice.SetOption(u"ALL", 1);
        return choice.Close(OptionCloseAfterSaving) == OPTION_OK;
    }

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
        if (!GiveTheProfileAnAccount(chosen)) {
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
    ChildProcess services_{ONLINE_SERVICES_PEER_PATH, {storedNames_.string()}};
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

// The run's progress window, which the plug-in runs on the backup's own thread, never
// reaches the screen: the presenter shows the windows of the program's first thread only.
TEST_F(OnlineBackupSessionTest, DISABLED_TheRunShowsItsProgressWindowAndClosesItWithEnter) {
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
