#include "tessaro/app/test_support/program_session.h"
#include "tessaro/sync/sync_option.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace program_session;
using tvn::testfiles::WaitFor;

// A contact as the address book keeps it: one file per person in the user's Contacts folder.
constexpr const char* kContact =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<c:contact c:Version=\"1\" xmlns:c=\"http://schemas.microsoft.com/Contact\">\r\n"
    "\t<c:NameCollection><c:Name><c:FormattedName>Ada Lovelace</c:FormattedName></c:Name></c:NameCollection>\r\n"
    "</c:contact>\r\n";

class OptionsSessionTest : public ProgramSessionTest {
protected:
    OptionsSessionTest() {
        fs::create_directories(root_.path() / "home" / "Contacts");
        std::ofstream(root_.path() / "home" / "Contacts" / "AdaLovelace.contact", std::ios::binary) << kContact;
    }
    void Step(const std::string& name) { EXPECT_EQ(screen_->Check(name, std::chrono::seconds(10)), "") << name; }

    // The Options menu of the bar, by the keyboard: F10 takes the bar, two steps right
    // reach Options, Enter drops it down, Down takes its first entry; `downs` entries further down (separators are
    // passed over), Enter opens the page. The page's X id, empty when none opened.
    std::string OpenOptionsEntry(int downs) {
        Xdotool({"windowactivate", "--sync", mainWindow_});
        const std::string menu = XdotoolOpeningAWindow({"key", "--delay", "60", "F10", "Right", "Right", "Return"});
        if (menu.empty()) {
            ADD_FAILURE() << "the Options menu did not drop down";
            return {};
        }

        std::vector<std::string> keys = {"key", "--delay", "60"};
        for (int i = 0; i <= downs; ++i)
            keys.push_back("Down");
        keys.push_back("Return");
        return XdotoolOpeningAWindow(keys);
    }

    // A press on the button that shows `text` in whichever of the program's windows shows
    // it (a please-wait window may have come with the page), at `where` of its place on the
    // screen; its top-level X id, empty when none shows it.
    using Where = std::function<std::pair<int, int>(int left, int top, int right, int bottom)>;
    std::string ClickOn(const std::string& text, const Where& where) {
        if (!screen_->Settle())
            return {};
        for (const unsigned long shown : screen_->Windows()) {
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!screen_->PlaceOf(shown, "Button", left, top, right, bottom, text))
                continue;
            int x = 0, y = 0, width = 0, height = 0;
            if (!ScreenRectOf(displayName_, shown, x, y, width, height))
                return {};
            const auto [atX, atY] = where(left, top, right, bottom);
            Xdotool({"mousemove", std::to_string(x + atX), std::to_string(y + atY), "click", "1"});
            return std::to_string(shown);
        }
        return {};
    }
    // A check box takes the press on its box at the left; a push button anywhere.
    std::string ClickButton(const std::string& text) {
        return ClickOn(text, [](int left, int top, int right, int bottom) {
            return std::pair{std::min(left + 8, (left + right) / 2), (top + bottom) / 2};
        });
    }
    // The first box of the group that shows `text` (the desktop settings' boxes have their
    // captions beside them, not on them), 45 and 37 pixels from the group's corner.
    std::string ClickFirstBoxOf(const std::string& text) {
        return ClickOn(text, [](int left, int top, int, int) { return std::pair{left + 45, top + 37}; });
    }

    // The choices the options pages keep, as the profile's next opening finds them (in a
    // copy: the running program may hold the original).
    struct Kept {
        bool contacts = false;
        bool spreadsheets = false;
        bool wallpaper = false;
        bool automatic = false;
        bool operator==(const Kept&) const = default;
    };
    std::string mainWindow_;
    Kept Read() {
        Kept kept;
        tvn::testfiles::TemporaryFolder copy;
        fs::copy(root_.path() / "drive", copy.path(), fs::copy_options::recursive);
        tvnSync::CSyncRules rules;
        tvnSync::CProfileManager manager(copy.Wide() + u"\\TolvaneData", rules);
        tvnSync::IProfile* profile = nullptr;
        if (manager.SelectProfile(u"Sample") != 0 || manager.GetCurrentProfile(profile) != 0 ||
            profile->LoadCompleteData(u"sample-password") != 0) {
            ADD_FAILURE() << "the profile did not open";
            return kept;
        }
        const tvnSync::ISyncOption* options = profile->GetSyncOption();
        kept = {options->GetSyncContact(), options->GetSyncXls(), options->GetSyncWallpaper(), options->GetSyncAuto()};
        manager.CloseCurrentProfile();
        return kept;
    }
};

TEST_F(OptionsSessionTest, EveryOptionsPageChangedByMouseAndKeyboardIsFoundAfterARestart) {
    if (!SessionToolsPresent())
        return;
    ASSERT_TRUE(PlugInBeside(PROGRAM_PATH)) << "build the nubilo target: the session starts on the online folder";
    ASSERT_TRUE(MakeProfile());
    VirtualDisplay display;
    std::optional<WindowManager> manager;
    ASSERT_TRUE(StartWindowManager(display, manager));
    const std::string window = ShowMainWindow(display);
    ASSERT_FALSE(window.empty());
    mainWindow_ = window;
    Step("main window");
    const Kept before = Read();

    // Email options: the contacts turned over, OK.
    ASSERT_FALSE(OpenOptionsEntry(0).empty()) << "the email options did not open";
    Step("email options");
    const std::string mail = ClickButton("Contact");
    ASSERT_FALSE(mail.empty());
    Step("email options, contacts turned over");
    // The page takes input again once the contacts' folders are turned over with them.
    EXPECT_TRUE(WaitUntilItTakesInput(mail, std::chrono::seconds(5))) << "the email options page stays disabled";
    EXPECT_EQ(ClickButton("OK"), mail);
    EXPECT_TRUE(WaitForWindowIdToGo(mail)) << "the email options page did not close";
    // The confirmed choice is synchronised at once; its report waits for OK.
    EXPECT_TRUE(CloseSyncReport());
    ASSERT_TRUE(WaitUntilItTakesInput(window));
    Step("after email options");
    // File options: the spreadsheets turned over, OK.
    ASSERT_FALSE(OpenOptionsEntry(1).empty()) << "the file options did not open";
    Step("file options");
    const std::string files = ClickButton("Spreadsheets");
    ASSERT_FALSE(files.empty());
    Step("file options, spreadsheets turned over");
    EXPECT_EQ(ClickButton("OK"), files);
    EXPECT_TRUE(WaitForWindowIdToGo(files)) << "the file options page did not close";
    EXPECT_TRUE(CloseSyncReport());
    ASSERT_TRUE(WaitUntilItTakesInput(window));
    Step("after file options");

    // Desktop settings: the wallpaper turned over, OK.
    ASSERT_FALSE(OpenOptionsEntry(2).empty()) << "the desktop settings did not open";
    Step("desktop settings");
    const std::string desktop = ClickFirstBoxOf("Wallpaper");
    ASSERT_FALSE(desktop.empty());
    Step("desktop settings, wallpaper turned over");
    EXPECT_EQ(ClickButton("OK"), desktop);
    EXPECT_TRUE(WaitForWindowIdToGo(desktop)) << "the desktop settings did not close";
    EXPECT_TRUE(CloseSyncReport());
    ASSERT_TRUE(WaitUntilItTakesInput(window));
    Step("after desktop settings");

    // Automatic synchronisation, an entry of the menu itself: Enter turns it over.
    const std::string menu = XdotoolOpeningAWindow({"key", "--delay", "60", "F10", "Right", "Right", "Return"});
    ASSERT_FALSE(menu.empty());
    Xdotool({"key", "--delay", "60", "Down", "Down", "Down", "Down", "Return"});
    EXPECT_TRUE(WaitForWindowIdToGo(menu));
    ASSERT_TRUE(WaitUntilItTakesInput(window));
    Step("after automatic synchronisation");

    ASSERT_TRUE(AskWindowToClose(display.Name(), std::stoul(window)));
    EXPECT_EQ(program_->Wait(), 0);
    const Kept after = Read();
    EXPECT_EQ(after.contacts, !before.contacts);
    EXPECT_EQ(after.spreadsheets, !before.spreadsheets);
    EXPECT_EQ(after.wallpaper, !before.wallpaper);
    EXPECT_EQ(after.automatic, !before.automatic);

    // Started again, the program shows the pages as they were left and keeps what they hold;
    // with the automatic synchronisation off the start runs none.
    startShowsNoSync_ = !after.automatic;
    const std::string again = ShowMainWindow(display);
    ASSERT_FALSE(again.empty());
    mainWindow_ = again;
    Step("started again");
    for (const auto& [downs, name] : {std::pair{0, "email options again"}, std::pair{1, "file options again"},
                                      std::pair{2, "desktop settings again"}}) {
        ASSERT_FALSE(OpenOptionsEntry(downs).empty()) << name;
        Step(name);
        const std::string page = ClickButton("Cancel");
        EXPECT_FALSE(page.empty()) << name;
        EXPECT_TRUE(WaitForWindowIdToGo(page)) << name;
        ASSERT_TRUE(WaitUntilItTakesInput(again));
    }
    ASSERT_TRUE(AskWindowToClose(display.Name(), std::stoul(again)));
    EXPECT_EQ(program_->Wait(), 0);
    EXPECT_TRUE(Read() == after);
}

} // namespace
