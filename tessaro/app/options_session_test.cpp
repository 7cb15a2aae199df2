#include "tessaro/app/test_support/online_account.h"
#include "tessaro/controller/action_manager.h"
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

// The captions the journey finds its controls by, in the language the program shows.
struct Captions {
    const char* contact;
    const char* spreadsheets;
    const char* wallpaper;
    const char* music;
    const char* ok;
    const char* cancel;
};
constexpr Captions kEnglish{"Contact", "Spreadsheets", "Wallpaper", "Music", "OK", "Cancel"};
// As the Japanese catalogue gives them, its closing blanks kept.
constexpr Captions kJapanese{"連絡先 ", "Excel", "壁紙 ", "ミュージック ", "OK", "キャンセル "};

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

    // The button that shows `text` in whichever of the program's windows shows it (a
    // please-wait window may have come with the page): its top-level X id and its place on
    // the screen; nullopt when none shows it.
    struct ShownButton {
        unsigned long window = 0;
        int left = 0, top = 0, right = 0, bottom = 0;
    };
    std::optional<ShownButton> FindButton(const std::string& text) {
        if (!screen_->Settle())
            return std::nullopt;
        for (const unsigned long shown : screen_->Windows()) {
            ShownButton button{shown};
            if (!screen_->PlaceOf(shown, "Button", button.left, button.top, button.right, button.bottom, text))
                continue;
            int x = 0, y = 0, width = 0, height = 0;
            if (!ScreenRectOf(displayName_, shown, x, y, width, height))
                return std::nullopt;
            button.left += x, button.right += x, button.top += y, button.bottom += y;
            return button;
        }
        return std::nullopt;
    }
    // A press on that button at `where` of its place; its top-level X id, empty when none shows it.
    using Where = std::function<std::pair<int, int>(int left, int top, int right, int bottom)>;
    std::string ClickOn(const std::string& text, const Where& where) {
        const std::optional<ShownButton> button = FindButton(text);
        if (!button)
            return {};
        const auto [atX, atY] = where(button->left, button->top, button->right, button->bottom);
        Xdotool({"mousemove", std::to_string(atX), std::to_string(atY), "click", "1"});
        return std::to_string(button->window);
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

    // Whether the check box that shows `text` shows its mark on the screen (the mark's dark
    // pixels inside the box at the control's left); nullopt when no window shows the box.
    std::optional<bool> BoxShowsChecked(const std::string& text) {
        const std::optional<ShownButton> button = FindButton(text);
        if (!button)
            return std::nullopt;
        constexpr int kBox = 14;
        const std::vector<unsigned char> box =
            ScreenArea(displayName_, button->left, button->top, kBox, button->bottom - button->top);
        int dark = 0;
        for (std::size_t at = 0; at + 2 < box.size(); at += 3)
            dark += std::max({box[at], box[at + 1], box[at + 2]}) < 110 ? 1 : 0;
        return dark > 4;
    }

    // The choices the options pages keep, as the profile's next opening finds them (in a
    // copy: the running program may hold the original).
    struct Kept {
        bool contacts = false;
        bool spreadsheets = false;
        bool wallpaper = false;
        bool automatic = false;
        bool onlineMusic = false;
        bool operator==(const Kept&) const = default;
    };
    void Journey(const Captions& captions);

    // The Online Settings entry of the Options menu, counted as OpenOptionsEntry counts.
    static constexpr int kOnlineSettingsEntry = 7;
    std::string mainWindow_;
    fs::path storedNames_ = root_.path() / "stored names";
    FakeOnlineServices services_{storedNames_, environment_};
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
        COptionsOnline online(profile->GetOnlineDataPath(), u"onlineoptions.kro");
        if (online.LoadOnlineOptions() != 0)
            ADD_FAILURE() << "the online options did not open";
        kept.onlineMusic = online.GetMUS();
        manager.CloseCurrentProfile();
        return kept;
    }
};

void OptionsSessionTest::Journey(const Captions& captions) {
    if (!SessionToolsPresent())
        return;
    ASSERT_TRUE(PlugInBeside(PROGRAM_PATH)) << "build the nubilo target: the session starts on the online folder";
    ASSERT_TRUE(MakeProfile());
    // An account of the online services makes the online settings reachable; the backup
    // starts only when asked, so that the start's synchronisation runs none.
    const fs::path backedUp = root_.path() / "home" / "Backed up";
    fs::create_directories(backedUp);
    ASSERT_TRUE(GiveTheProfileAnOnlineAccount(root_, backedUp, true));
    VirtualDisplay display;
    std::optional<WindowManager> manager;
    ASSERT_TRUE(StartWindowManager(display, manager));
    const std::string window = ShowMainWindow(display);
    ASSERT_FALSE(window.empty());
    mainWindow_ = window;
    Step("main window");
    const Kept before = Read();

    // Email options: the page shows the kept choice, the contacts turned over, OK.
    ASSERT_FALSE(OpenOptionsEntry(0).empty()) << "the email options did not open";
    Step("email options");
    EXPECT_EQ(BoxShowsChecked(captions.contact), std::optional<bool>(before.contacts))
        << "the contacts' box at the first opening";
    const std::string mail = ClickButton(captions.contact);
    ASSERT_FALSE(mail.empty());
    Step("email options, contacts turned over");
    // The page takes input again once the contacts' folders are turned over with them.
    EXPECT_TRUE(WaitUntilItTakesInput(mail, std::chrono::seconds(5))) << "the email options page stays disabled";
    EXPECT_EQ(BoxShowsChecked(captions.contact), std::optional<bool>(!before.contacts));
    EXPECT_EQ(ClickButton(captions.ok), mail);
    EXPECT_TRUE(WaitForWindowIdToGo(mail)) << "the email options page did not close";
    // The confirmed choice is synchronised at once; its report waits for OK.
    EXPECT_TRUE(CloseSyncReport());
    ASSERT_TRUE(WaitUntilItTakesInput(window));
    Step("after email options");
    // File options: the spreadsheets turned over, OK.
    ASSERT_FALSE(OpenOptionsEntry(1).empty()) << "the file options did not open";
    Step("file options");
    EXPECT_EQ(BoxShowsChecked(captions.spreadsheets), std::optional<bool>(before.spreadsheets));
    const std::string files = ClickButton(captions.spreadsheets);
    ASSERT_FALSE(files.empty());
    Step("file options, spreadsheets turned over");
    EXPECT_EQ(ClickButton(captions.ok), files);
    EXPECT_TRUE(WaitForWindowIdToGo(files)) << "the file options page did not close";
    EXPECT_TRUE(CloseSyncReport());
    ASSERT_TRUE(WaitUntilItTakesInput(window));
    Step("after file options");

    // Desktop settings: the wallpaper turned over, OK.
    ASSERT_FALSE(OpenOptionsEntry(2).empty()) << "the desktop settings did not open";
    Step("desktop settings");
    const std::string desktop = ClickFirstBoxOf(captions.wallpaper);
    ASSERT_FALSE(desktop.empty());
    Step("desktop settings, wallpaper turned over");
    EXPECT_EQ(ClickButton(captions.ok), desktop);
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

    // Online settings: the music turned over, OK.
    const std::string online = OpenOptionsEntry(kOnlineSettingsEntry);
    ASSERT_FALSE(online.empty()) << "the online settings did not open";
    Step("online settings");
    EXPECT_EQ(BoxShowsChecked(captions.music), std::optional<bool>(before.onlineMusic));
    EXPECT_EQ(ClickButton(captions.music), online);
    Step("online settings, music turned over");
    EXPECT_EQ(ClickButton(captions.ok), online);
    EXPECT_TRUE(WaitForWindowIdToGo(online)) << "the online settings did not close";
    ASSERT_TRUE(WaitUntilItTakesInput(window));
    Step("after online settings");

    ASSERT_TRUE(AskWindowToClose(display.Name(), std::stoul(window)));
    EXPECT_EQ(ProgramEnd(), 0);
    const Kept after = Read();
    EXPECT_EQ(after.contacts, !before.contacts);
    EXPECT_EQ(after.spreadsheets, !before.spreadsheets);
    EXPECT_EQ(after.wallpaper, !before.wallpaper);
    EXPECT_EQ(after.automatic, !before.automatic);
    EXPECT_EQ(after.onlineMusic, !before.onlineMusic);

    // Started again, the program shows the pages as they were left and keeps what they hold;
    // with the automatic synchronisation off the start runs none.
    startShowsNoSync_ = !after.automatic;
    const std::string again = ShowMainWindow(display);
    ASSERT_FALSE(again.empty());
    mainWindow_ = again;
    Step("started again");
    struct Page {
        int entry;
        const char* name;
        const char* box;
        bool checked;
    };
    for (const Page& page : {Page{0, "email options again", captions.contact, after.contacts},
                             Page{1, "file options again", captions.spreadsheets, after.spreadsheets},
                             Page{2, "desktop settings again", nullptr, false},
                             Page{kOnlineSettingsEntry, "online settings again", captions.music, after.onlineMusic}}) {
        ASSERT_FALSE(OpenOptionsEntry(page.entry).empty()) << page.name;
        Step(page.name);
        if (page.box != nullptr) {
            EXPECT_EQ(BoxShowsChecked(page.box), std::optional<bool>(page.checked)) << page.name;
        }
        const std::string shown = ClickButton(captions.cancel);
        EXPECT_FALSE(shown.empty()) << page.name;
        EXPECT_TRUE(WaitForWindowIdToGo(shown)) << page.name;
        ASSERT_TRUE(WaitUntilItTakesInput(again));
    }
    ASSERT_TRUE(AskWindowToClose(display.Name(), std::stoul(again)));
    EXPECT_EQ(ProgramEnd(), 0);
    EXPECT_TRUE(Read() == after);
}

TEST_F(OptionsSessionTest, EveryOptionsPageChangedByMouseAndKeyboardIsFoundAfterARestart) { Journey(kEnglish); }

TEST_F(OptionsSessionTest, EveryOptionsPageChangedInJapaneseIsFoundAfterARestart) {
    extraArguments_ = {"--language=1041"};
    Journey(kJapanese);
}

} // namespace
