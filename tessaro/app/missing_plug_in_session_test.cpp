#include "tessaro/app/test_support/program_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using namespace program_session;

// The program copied into a folder of its own (it looks for the plug-in beside itself),
// with what it links and its resources reached through links.
class MissingPlugInSessionTest : public ProgramSessionTest {
protected:
    MissingPlugInSessionTest() {
        const fs::path built = fs::path(PROGRAM_PATH).parent_path();
        fs::create_directories(Folder());
        fs::copy_file(PROGRAM_PATH, Folder() / "tessaro");
        for (const char* beside : {"libtessaro_platform.so", "resources"})
            fs::create_symlink(built / beside, Folder() / beside);
        programPath_ = (Folder() / "tessaro").string();
    }
    fs::path Folder() const { return root_.path() / "program"; }
};

TEST_F(MissingPlugInSessionTest,
       WithoutAPlugInThatLoadsTheProgramAnswersTheOnlineFolderAndEndsWhenClosed) {
    if (!OnPath("Xvfb") || !OnPath("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool make the session (scripts/install-deps.sh installs them)";
    struct Case {
        const char* name;
        std::function<void(const fs::path& plugIn)> make;
    };
    const Case cases[] = {
        {"no file", [](const fs::path&) {}},
        {"a file that is no library",
         [](const fs::path& plugIn) { std::ofstream(plugIn) << "not a library\n"; }},
        // A real library, without one of the plug-in's exports.
        {"a library without the exports",
         [](const fs::path& plugIn) { fs::copy_file(PARTNER_LIBRARY_PATH, plugIn); }},
    };
    ASSERT_TRUE(MakeProfile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Folder() / "libNubilo.so");
        c.make(Folder() / "libNubilo.so");
        VirtualDisplay display;
        const std::string window = ShowMainWindow(display);
        ASSERT_FALSE(window.empty());
        const MainWindowPlaces places = ReadMainWindowPlaces();
        ASSERT_TRUE(places.read);
        // The online folder, first in the bar: without the plug-in a folder view shows instead.
        Xdotool({"mousemove", "--window", window, places.bar.CentreX(), places.bar.Y(12), "click",
                 "1"});
        Xdotool({"mousemove", "--window", window, places.bar.CentreX(), places.bar.Y(12), "click",
                 "1"});
        EXPECT_EQ(WaitForWindow("Tolvane Sync"), window);
        ASSERT_TRUE(AskWindowToClose(display.Name(), std::stoul(window)));
        const auto asked = Clock::now();
        EXPECT_EQ(ProgramEnd(), 0);
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(20));
        program_.reset();
    }
}

} // namespace
