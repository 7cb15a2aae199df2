#include "tessaro/app/test_support/program_session.h"
#include "tessaro/app/test_support/window_session.h"

#include "catalogue/catalogue.h"
#include "platform/text/encoding.h"
#include "tessaro/sync/profile_sync_option.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace program_session;
using tvn::testfiles::WaitFor;

// The program under openbox, checked against its window tree after every step.
class WindowJourneyTest : public MainWindowSession {
protected:
    // The main window shown and checked once; false (with the test failed or skipped) when it is not.
    bool Begin() {
        if (!SessionToolsPresent() || !MakeProfileWithThePlugIn() || !StartWindowManager(display_, manager_))
            return false;
        window_ = ShowMainWindow(display_);
        places_ = ReadMainWindowPlaces();
        if (window_.empty() || !places_.read || !TakesInputAgain(window_)) {
            ADD_FAILURE() << "the main window did not show";
            return false;
        }
        Step("the main window shown");
        return true;
    }

    // A step's own work is short: a journey that a fault stops ends in seconds, not minutes.
    bool TakesInputAgain(const std::string& window) { return WaitUntilItTakesInput(window, std::chrono::seconds(10)); }

    // The bar where the tree has it now: the window manager may have resized the
    // window (it maximises the main window) since the window logged its places.
    void FindTheBar() {
        Place bar;
        if (screen_->Settle() &&
            screen_->PlaceOf(std::stoul(window_), "TolvaneOutlookBar", bar.left, bar.top, bar.right, bar.bottom))
            places_.bar = bar;
    }

    // The bar's folder buttons, 26 pixels each: the chosen one and those before it
    // stack down from its top, the others up from its bottom.
    int FolderCentre(int folder) const {
        if (folder <= chosen_)
            return places_.bar.top + 12 + 26 * folder;
        return places_.bar.bottom - 13 - 26 * (folders_ - 1 - folder);
    }
    void ClickFolder(int folder) {
        FindTheBar();
        Click(window_, (places_.bar.left + places_.bar.right) / 2, FolderCentre(folder));
        chosen_ = folder;
        EXPECT_TRUE(TakesInputAgain(window_));
    }
    // The chosen folder's New button, under it; the item window it opens, empty when none did.
    std::string ClickNew() {
        FindTheBar();
        return XdotoolOpeningAWindow(
            ClickAt(window_, (places_.bar.left + places_.bar.right) / 2, FolderCentre(chosen_) + 45));
    }

    MainWindowPlaces places_;
    // The bar's folders: the online one and those the profile synchronises.
    int folders_ = 6;
    int chosen_ = 0;
};

struct View {
    const char* name;
    int folder;
};
// The bar's folders after the online one, which the journeys start and end on.
const View kViews[] = {{"Email", 1}, {"Contacts", 2}, {"Calendar", 3}, {"Favorites", 4}, {"My Files", 5}};

// Every view in turn and back, then a minimise and restore and a window passed over.
TEST_F(WindowJourneyTest, EveryViewInTurnAndBackWithAMinimiseAndAWindowPassedOver) {
    if (!Begin())
        return;
    for (const View& view : kViews) {
        ClickFolder(view.folder);
        Step(std::string("the ") + view.name + " view");
    }
    for (auto view = std::rbegin(kViews); view != std::rend(kViews); ++view) {
        ClickFolder(view->folder);
        Step(std::string("back to the ") + view->name + " view");
    }
    ClickFolder(0);
    Step("back to the online folder");
    Xdotool({"windowminimize", "--sync", window_});
    Xdotool({"windowactivate", "--sync", window_});
    EXPECT_TRUE(TakesInputAgain(window_));
    Step("minimised and restored");
    int left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(ScreenRectOf(display_.Name(), std::stoul(window_), left, top, width, height));
    PassAWindowOver(display_.Name(), left - 200, left + width, top + height / 3, 200, 150);
    Step("a window passed over it");
    EndProgram();
}

// The views whose New opens an item window in the profile the session makes: it leaves
// contacts out of the synchronisation, and New there opens nothing.
TEST_F(WindowJourneyTest, AnItemWindowOpenedAndClosedOverEachView) {
    if (!Begin())
        return;
    for (const View& view : {kViews[0], kViews[2]}) {
        ClickFolder(view.folder);
        Step(std::string("the ") + view.name + " view");
        const std::string item = ClickNew();
        ASSERT_FALSE(item.empty()) << "no item window opened over the " << view.name << " view";
        Step(std::string("a new item over the ") + view.name + " view");
        ASSERT_TRUE(AskWindowToClose(display_.Name(), std::stoul(item)));
        EXPECT_TRUE(WaitForWindowIdToGo(item));
        EXPECT_TRUE(TakesInputAgain(window_));
        Step(std::string("the item closed over the ") + view.name + " view");
    }
    EndProgram();
}

// Japanese, as the command line offers it: every view in turn.
TEST_F(WindowJourneyTest, EveryViewInJapanese) {
    extraArguments_ = {"--language=1041"};
    if (!Begin())
        return;
    for (const View& view : kViews) {
        ClickFolder(view.folder);
        Step(std::string("the ") + view.name + " view in Japanese");
    }
    EndProgram();
}

// A probe request of the test's own, named `name`, sent at once (the program may be
// stopped); the connection, for `Answered`.
int AskTheProbe(const fs::path& probe, const std::string& name) {
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (probe / "probe.socket").string();
    std::copy(path.begin(), path.end(), address.sun_path);
    const std::string line = "check " + name + "\n";
    if (client < 0 || ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::send(client, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        if (client >= 0)
            ::close(client);
        return -1;
    }
    return client;
}
bool Answered(int client, const std::string& name) {
    pollfd ready{client, POLLIN, 0};
    char buffer[64] = {};
    const bool answered = ::poll(&ready, 1, 20000) == 1 && ::read(client, buffer, sizeof buffer - 1) > 0 &&
                          std::string(buffer) == "done " + name + "\n";
    ::close(client);
    return answered;
}
// Whether the probe's answer `name` shows the mail view's preview pane (an edit shown).
bool ShowsThePreview(const fs::path& probe, const std::string& name) {
    std::ifstream in(probe / name / "windows.txt");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind, top, index, handle, visible, left, upper, right, bottom, className;
        fields >> kind >> top >> index >> handle >> visible >> left >> upper >> right >> bottom >> className;
        if (kind == "window" && className == "Edit" && visible == "1")
            return true;
    }
    return false;
}

// A click the program has not read yet when the probe asks (the program is stopped
// between them) is handled before the answer: it shows the view the click chose.
TEST_F(WindowJourneyTest, AClickNotYetReadWhenTheProbeAsksIsHandledBeforeTheAnswer) {
    if (!Begin())
        return;
    ClickFolder(1);
    const fs::path probe = root_.path() / "probe";
    ASSERT_TRUE(Answered(AskTheProbe(probe, "9000"), "9000"));
    ASSERT_TRUE(ShowsThePreview(probe, "9000")) << "the mail view shows no preview";
    FindTheBar();
    ASSERT_EQ(::kill(program_->pid(), SIGSTOP), 0);
    // A move after the click: once the display has put the pointer there, it has made
    // the click's events too, waiting for the stopped program.
    const std::vector<std::string> at = PointOf(window_, (places_.bar.left + places_.bar.right) / 2, FolderCentre(2));
    const std::string past = std::to_string(std::stoi(at[0]) + 1);
    Xdotool({"mousemove", at[0], at[1], "click", "1", "mousemove", past, at[1]});
    EXPECT_TRUE(WaitFor([&] {
        return Capture({"/usr/bin/xdotool", "getmouselocation"}).rfind("x:" + past + " y:" + at[1] + " ", 0) == 0;
    }));
    const int client = AskTheProbe(probe, "9001");
    ::kill(program_->pid(), SIGCONT);
    ASSERT_TRUE(Answered(client, "9001"));
    chosen_ = 2;
    EXPECT_FALSE(ShowsThePreview(probe, "9001")) << "the answer came before the click was handled";
    ASSERT_TRUE(TakesInputAgain(window_));
    Step("the contacts view");
    EndProgram();
}

// The menu drops below its button, where the window manager's frame puts the button.
TEST_F(WindowJourneyTest, ADropDownMenuOpenedAndLeftWithEscape) {
    if (!Begin())
        return;
    const Place& button = places_.synchronize;
    const std::string menu =
        XdotoolOpeningAWindow(ClickAt(window_, (button.left + button.right) / 2, (button.top + button.bottom) / 2));
    ASSERT_FALSE(menu.empty()) << "the synchronise button's menu did not open";
    // The open menu runs a loop of its own, so the probe answers once it is closed.
    int left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(ScreenRectOf(display_.Name(), std::stoul(menu), left, top, width, height));
    int windowLeft = 0, windowTop = 0, windowWidth = 0, windowHeight = 0;
    ASSERT_TRUE(ScreenRectOf(display_.Name(), std::stoul(window_), windowLeft, windowTop, windowWidth, windowHeight));
    // It drops below its button, from the button's left edge.
    EXPECT_GE(top, windowTop + button.bottom) << "the menu covers its own button";
    EXPECT_EQ(left, windowLeft + button.left);
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(WaitForWindowIdToGo(menu));
    EXPECT_TRUE(TakesInputAgain(window_));
    Step("the menu left with Escape");
    EndProgram();
}

// The set-up wizard, on a drive that holds no profile yet.
class SetUpWizardJourneyTest : public WindowJourneyTest {
protected:
    // The wizard's first step shown and checked; false when it did not show.
    bool BeginWizard() {
        if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("openbox")) {
            // As the other sessions do: a machine without them runs the rest of the suite.
            [&] { GTEST_SKIP() << "Xvfb, xdotool and openbox make the session (scripts/install-deps.sh installs them)"; }();
            return false;
        }
        manager_.emplace(display_.Name());
        environment_.Set("DISPLAY", display_.Name());
        screen_ = std::make_unique<ScreenChecks>(display_.Name(), root_.path() / "probe", PicturesFolder());
        std::vector<std::string> arguments{"--datapath=" + root_.Narrow("drive")};
        arguments.insert(arguments.end(), extraArguments_.begin(), extraArguments_.end());
        program_.emplace(programPath_, arguments);
        std::vector<std::string> shown;
        if (!manager_->Ready() || !WaitFor([&] { return !(shown = VisibleWindowsOf(program_->pid())).empty(); }) ||
            !TakesInputAgain(shown.front())) {
            ADD_FAILURE() << "the wizard did not show";
            return false;
        }
        window_ = shown.front();
        Step("the wizard's first step");
        return true;
    }

    // The language list's row of each language, as it lists them. The list holds as many
    // whole rows as its height gives room for (inside a 1-pixel border) and opens scrolled
    // to the language chosen: the wheel, three rows a notch, brings the row into sight.
    void ChooseLanguage(int row, const std::string& name) {
        const std::string list = XdotoolOpeningAWindow(ClickAt(window_, 326, 57));
        ASSERT_FALSE(list.empty()) << "the language list did not open";
        int left = 0, top = 0, width = 0, height = 0;
        ASSERT_TRUE(ScreenRectOf(display_.Name(), std::stoul(list), left, top, width, height));
        const int shown = (height - 2) / kListRow;
        const int notches = row < shown ? 0 : (row - shown) / 3 + 1;
        const int first = std::min(3 * notches, kLanguages - shown);
        const std::vector<std::string> over = PointOf(list, width / 2, height / 2);
        Xdotool({"mousemove", over[0], over[1], "click", "--repeat", std::to_string(kLanguages / 3 + 1), "4"});
        if (notches > 0)
            Xdotool({"click", "--repeat", std::to_string(notches), "5"});
        Click(list, width / 2, 1 + kListRow * (row - first) + kListRow / 2);
        EXPECT_TRUE(WaitForWindowIdToGo(list));
        EXPECT_TRUE(TakesInputAgain(window_));
        Step("the wizard in " + name);
    }

    // The busy box of a step's work stays a moment after the wizard takes input again (so
    // that one piece of work after another does not flicker), over the buttons: a user
    // waits for it to go before the next click.
    void Next(const std::string& step) {
        // The please-wait window goes a moment after its work: a click before that lands on it.
        WaitFor([&] { return VisibleWindowsOf(program_->pid()).size() == 1; }, std::chrono::seconds(5));
        EXPECT_TRUE(TakesInputAgain(window_));
        const std::string before = screen_->ShownWindows(std::stoul(window_));
        Click(window_, 815, 509);
        // A step's work (the password step makes the profile) may end after the wizard
        // takes input again: the step has come once its page shows.
        EXPECT_TRUE(WaitFor(
            [&] { return WaitUntilOnlyTheWizardShows() && screen_->ShownWindows(std::stoul(window_)) != before; },
            std::chrono::seconds(30)))
            << step << " did not show";
        Step(step);
    }

    bool WaitUntilOnlyTheWizardShows() {
        return WaitFor([&] { return VisibleWindowsOf(program_->pid()).size() == 1; }, std::chrono::seconds(20)) &&
               TakesInputAgain(window_);
    }

    // The first step's licence accepted, the second's profile given a password.
    void ThroughTheFirstTwoSteps() {
        Click(window_, 230, 437);
        EXPECT_TRUE(TakesInputAgain(window_));
        Next("the wizard's second step");
        for (int y : {131, 165}) {
            Click(window_, 483, y);
            Xdotool({"type", "--delay", "20", "sample-password"});
        }
        EXPECT_TRUE(TakesInputAgain(window_));
        Step("the password given");
    }

    // Every step forward from the second up to `last`, and Back to the first.
    void ForwardAndBack(int last) {
        const char* const names[] = {"first", "second", "third", "fourth", "fifth"};
        for (int step = 3; step <= last; ++step)
            Next(std::string("the wizard's ") + names[step - 1] + " step");
        for (int step = last - 1; step >= 1; --step) {
            const std::string name = std::string("back to the ") + names[step - 1] + " step";
            Click(window_, 710, 509);
            if (!TakesInputAgain(window_)) {
                ADD_FAILURE() << name << ": the wizard no longer takes input";
                break;
            }
            Step(name);
        }
    }

    // A click on a Back the step shows disabled: the step stays, still taking input.
    void BackWhereItShows(const std::string& step) {
        Click(window_, 710, 509);
        EXPECT_TRUE(TakesInputAgain(window_));
        Step("Back on " + step);
    }

    // True once the last step's run has ended and its Next has become Open.
    bool WaitForTheFirstSynchronisation(const std::string& open = "Open") {
        int left = 0, top = 0, right = 0, bottom = 0;
        return WaitFor(
            [&] {
                return screen_->Settle(std::chrono::seconds(5)) &&
                       screen_->PlaceOf(std::stoul(window_), "Button", left, top, right, bottom, open);
            },
            std::chrono::seconds(120));
    }

    // Open, where Next is, ends the wizard on the main window of the new profile.
    void OpenTheMainWindow() {
        ASSERT_TRUE(WaitUntilOnlyTheWizardShows());
        Click(window_, 815, 509);
        std::string main;
        ASSERT_TRUE(WaitFor([&] { return !(main = VisibleWindowsNamed("Tolvane Sync - ")).empty(); },
                            std::chrono::seconds(60)))
            << "the main window did not open";
        window_ = main;
        ASSERT_TRUE(TakesInputAgain(window_));
        places_ = ReadMainWindowPlaces();
        Step("the main window");
    }

    // The language list opened by a click on its field, and where it and the wizard's
    // client area are on the screen; no list when none opened.
    struct OpenList {
        std::string list;
        int left = 0, top = 0, width = 0, height = 0, wizardLeft = 0, wizardTop = 0;
    };
    OpenList OpenTheLanguageList() {
        OpenList opened;
        opened.list = XdotoolOpeningAWindow(ClickAt(window_, 326, 57));
        int width = 0, height = 0;
        if (opened.list.empty() || !TakesInputAgain(window_) ||
            !ScreenRectOf(display_.Name(), std::stoul(window_), opened.wizardLeft, opened.wizardTop, width, height) ||
            !ScreenRectOf(display_.Name(), std::stoul(opened.list), opened.left, opened.top, opened.width,
                          opened.height))
            opened.list.clear();
        return opened;
    }

    // The list's rows in the wizard's font, and the languages it lists.
    static constexpr int kListRow = 15;
    static constexpr int kLanguages = 19;

    // The folders on the drive that hold a profile's options.
    std::vector<std::string> ProfilesOnTheDrive() const {
        std::vector<std::string> found;
        std::error_code error;
        for (fs::recursive_directory_iterator entry(root_.path() / "drive", error), end; !error && entry != end;
             entry.increment(error)) {
            if (entry->path().filename() == "Sync.4.0.option")
                found.push_back(entry->path().parent_path().parent_path().filename().string());
        }
        return found;
    }

    // Forward to the options step, back where the wizard allows it, then the close box and
    // its question answered with OK: the wizard ends and takes its profile with it.
    void CancelOnTheOptionsStep() {
        ThroughTheFirstTwoSteps();
        Next("the wizard's third step");
        EXPECT_EQ(ProfilesOnTheDrive().size(), 1u) << "the password step made the profile";
        // Back does nothing on the options step: still there, still taking input.
        Click(window_, 710, 509);
        EXPECT_TRUE(TakesInputAgain(window_));
        Step("Back on the third step");
        // Away from the screen's centre, where a question centred on the screen would stand.
        Xdotool({"windowmove", "--sync", window_, "40", "30"});
        EXPECT_TRUE(TakesInputAgain(window_));
        std::string question;
        const std::vector<std::string> before = VisibleWindowsOf(program_->pid());
        ASSERT_TRUE(AskWindowToClose(display_.Name(), std::stoul(window_)));
        ASSERT_TRUE(WaitFor([&] {
            for (const std::string& window : VisibleWindowsOf(program_->pid()))
                if (std::find(before.begin(), before.end(), window) == before.end())
                    question = window;
            return !question.empty();
        })) << "the close box asked nothing";
        ASSERT_TRUE(TakesInputAgain(question));
        Step("the cancel question");
        // Over the wizard, not in a corner of the screen.
        int wizardLeft = 0, wizardTop = 0, wizardWidth = 0, wizardHeight = 0;
        int left = 0, top = 0, width = 0, height = 0;
        ASSERT_TRUE(ScreenRectOf(display_.Name(), std::stoul(window_), wizardLeft, wizardTop, wizardWidth, wizardHeight));
        ASSERT_TRUE(ScreenRectOf(display_.Name(), std::stoul(question), left, top, width, height));
        EXPECT_NEAR(left + width / 2, wizardLeft + wizardWidth / 2, 30) << "the question is not over the wizard";
        EXPECT_NEAR(top + height / 2, wizardTop + wizardHeight / 2, 30) << "the question is not over the wizard";
        // The close box again while the question is up asks no second one.
        ASSERT_TRUE(AskWindowToClose(display_.Name(), std::stoul(window_)));
        ASSERT_TRUE(TakesInputAgain(question));
        EXPECT_EQ(VisibleWindowsOf(program_->pid()).size(), before.size() + 1) << "one question at a time";
        Xdotool({"key", "--window", question, "Return"});
        if (!WaitFor([&] { return VisibleWindowsOf(program_->pid()).empty(); }, std::chrono::seconds(20))) {
            ADD_FAILURE() << "the wizard stayed";
            program_->KillHard();
            return;
        }
        ProgramEnd();
        EXPECT_TRUE(ProfilesOnTheDrive().empty()) << "the cancelled set-up left its profile";
    }

    static constexpr int kEnglish = 0;
    static constexpr int kArabic = 14;
    static constexpr int kJapanese = 17;
};

// The harness end to end on a window that shows its tree today: the wizard's first step
// as openbox frames it, compared pixel for pixel.
TEST_F(SetUpWizardJourneyTest, TheFirstStepOnTheScreenIsItsTree) {
    if (!BeginWizard())
        return;
    EXPECT_EQ(screen_->Windows().size(), 1u);
    program_->KillHard();
}

// The wizard forward to its fourth step and back, in the language it opens in.
TEST_F(SetUpWizardJourneyTest, ToTheFourthStepAndBack) {
    if (!BeginWizard())
        return;
    ThroughTheFirstTwoSteps();
    ForwardAndBack(4);
    program_->KillHard();
}

// The same in Japanese, the language given on the command line.
TEST_F(SetUpWizardJourneyTest, ToTheFourthStepAndBackInJapanese) {
    extraArguments_ = {"--language=1041"};
    if (!BeginWizard())
        return;
    ThroughTheFirstTwoSteps();
    ForwardAndBack(4);
    program_->KillHard();
}

TEST_F(SetUpWizardJourneyTest, CancelledOnTheOptionsStepLeavesNoProfileOnTheDrive) {
    if (!BeginWizard())
        return;
    CancelOnTheOptionsStep();
}

TEST_F(SetUpWizardJourneyTest, CancelledOnTheOptionsStepInJapaneseLeavesNoProfileOnTheDrive) {
    extraArguments_ = {"--language=1041"};
    if (!BeginWizard())
        return;
    CancelOnTheOptionsStep();
}

// The whole wizard forward to the main window. Back shows on the second, third and fourth
// steps, disabled: the profile is made on the second and its choices kept on the third, so
// a click on it leaves the step as it is, and the journey goes on. The fifth, which
// synchronises, shows none until its run ends, when Back becomes Close and Next Open.
TEST_F(SetUpWizardJourneyTest, EveryStepForwardToTheMainWindow) {
    if (!BeginWizard())
        return;
    ThroughTheFirstTwoSteps();
    BackWhereItShows("the second step");
    Next("the wizard's third step");
    BackWhereItShows("the third step");
    Next("the wizard's fourth step");
    BackWhereItShows("the fourth step");
    Next("the wizard's fifth step");
    ASSERT_TRUE(WaitForTheFirstSynchronisation()) << "the first synchronisation did not end";
    Step("the first synchronisation ended");
    OpenTheMainWindow();
    EndProgram();
}

// A new user's set-up from the first step to the main window, in English and in Japanese:
// a profile name of their own, a password with its hint, the mail program, the files and
// the favourites chosen (and the mail program's contacts), the first synchronisation
// awaited and Open. The program's own reader then finds on the drive the profile under
// that name with every choice kept.
struct NewUser {
    const char* language;
    std::vector<std::string> arguments;
    std::u16string open;
    std::u16string mailSettings;
    std::string name;
    std::string hint;
};

TEST_F(SetUpWizardJourneyTest, ANewUsersSetUpEndsInTheMainWindowWithEveryChoiceKept) {
    // Names and hints with letters beyond the keyboard's plain ones, in both languages.
    const NewUser users[] = {
        {"English", {}, EnglishCatalogueTable(1045), EnglishCatalogueTable(657), "Zoë 日本", "the blue door ü"},
        {"Japanese", {"--language=1041"}, GetCatalogueText_ja(1045), GetCatalogueText_ja(657), "Zoë 日本",
         "青いドア ë"},
    };
    for (const NewUser& user : users) {
        SCOPED_TRACE(user.language);
        extraArguments_ = user.arguments;
        if (!BeginWizard())
            return;
        Click(window_, 230, 437);
        EXPECT_TRUE(TakesInputAgain(window_));
        Next("the password step");
        // The name the step offers is replaced by the user's own.
        const auto typeInto = [&](int x, int y, const std::string& text) {
            Click(window_, x, y);
            ASSERT_TRUE(WaitForThePointerToBeFree(display_.Name(), std::chrono::seconds(10)));
            EXPECT_TRUE(TakesInputAgain(window_));
            if (y == 34)
                Xdotool({"key", "End", "shift+Home"});
            // The keyboard holds every character typed, as the user's own does.
            ASSERT_TRUE(GiveTheKeyboardKeysFor(display_.Name(), text));
            Xdotool({"type", "--delay", "20", text});
            EXPECT_TRUE(TakesInputAgain(window_));
        };
        typeInto(483, 34, user.name);
        typeInto(483, 131, "sample-password");
        typeInto(483, 165, "sample-password");
        typeInto(406, 236, user.hint);
        Step("the profile named, its password and hint given");
        Next("the options step");
        // Windows Mail, whose store the home holds; media files besides the office ones;
        // no favourites; no wallpaper.
        for (const auto& [x, y, what] : {std::tuple{386, 48, "Windows Mail chosen"}, {519, 134, "media files chosen"},
                                         {560, 194, "no favourites"}, {254, 305, "no wallpaper"}}) {
            Click(window_, x, y);
            EXPECT_TRUE(WaitUntilOnlyTheWizardShows()) << what;
            Step(what);
        }
        // The mail program's settings: its contacts besides its mail and calendar.
        // A please-wait box comes and goes before the dialog.
        Click(window_, 618, 61);
        const std::string mail = WaitForWindow(platform::Utf16ToUtf8(user.mailSettings));
        ASSERT_FALSE(mail.empty()) << "the mail settings did not open";
        ASSERT_TRUE(TakesInputAgain(mail));
        Step("the mail settings");
        Click(mail, 310, 217);
        EXPECT_TRUE(TakesInputAgain(mail));
        Step("contacts chosen");
        // OK, wherever the dialog's own layout puts it.
        int left = 0, top = 0, right = 0, bottom = 0;
        ASSERT_TRUE(screen_->PlaceOf(std::stoul(mail), "Button", left, top, right, bottom, "OK"));
        Click(mail, (left + right) / 2, (top + bottom) / 2);
        EXPECT_TRUE(WaitForWindowIdToGo(mail));
        EXPECT_TRUE(WaitUntilOnlyTheWizardShows());
        Step("the mail settings kept");
        Next("the Skype step");
        Next("the first synchronisation");
        ASSERT_TRUE(WaitForTheFirstSynchronisation(platform::Utf16ToUtf8(user.open)))
            << "the first synchronisation did not end";
        Step("the first synchronisation ended");
        OpenTheMainWindow();
        EndProgram();
        program_.reset();

        EXPECT_EQ(ProfilesOnTheDrive(), std::vector<std::string>{user.name});
        tvnSync::CSyncRules rules;
        tvnSync::CProfileManager manager(root_.Wide("drive") + u"\\TolvaneData", rules);
        tvnSync::IProfile* profile = nullptr;
        ASSERT_EQ(manager.SelectProfile(platform::Utf8ToUtf16(user.name)), 0);
        ASSERT_EQ(manager.GetCurrentProfile(profile), 0);
        ASSERT_EQ(profile->LoadCompleteData(u"sample-password"), 0);
        EXPECT_EQ(platform::Utf16ToUtf8(profile->GetHint()), user.hint);
        const tvnSync::CSyncOption& options = *profile->GetSyncOption();
        EXPECT_EQ(options.GetSyncOutlook(), 3) << "Windows Mail";
        EXPECT_TRUE(options.GetSyncMail());
        EXPECT_TRUE(options.GetSyncContact());
        EXPECT_TRUE(options.GetSyncCalendar());
        EXPECT_TRUE(options.GetSyncDoc() && options.GetSyncXls() && options.GetSyncPpt()) << "office files";
        EXPECT_TRUE(options.GetSyncMusic() && options.GetSyncPictures() && options.GetSyncVideo()) << "media files";
        EXPECT_FALSE(options.GetSyncFFBookmark() || options.GetSyncIEBookmark()) << "no favourites";
        EXPECT_FALSE(options.GetSyncWallpaper());
        EXPECT_TRUE(options.GetFirstSyncDone());
        manager.CloseCurrentProfile();
        // The next language's user starts on a new drive, asked by a new probe.
        for (const char* folder : {"drive", "probe"}) {
            fs::remove_all(root_.path() / folder);
            fs::create_directories(root_.path() / folder);
        }
    }
}

// The language list, its owner's transient, opens above the wizard: the clicks on its
// rows reach it. Forward to the fourth step and back: the fifth, which synchronises, has
// no Back (the whole journey's, above).
TEST_F(SetUpWizardJourneyTest, ForwardWithALanguageChangeAndBack) {
    if (!BeginWizard())
        return;
    ChooseLanguage(kJapanese, "Japanese");
    ChooseLanguage(kEnglish, "English");
    ThroughTheFirstTwoSteps();
    ForwardAndBack(4);
    program_->KillHard();
}

// The wizard's refusal, which names no owner, belongs to the wizard and opens centred over it.
TEST_F(SetUpWizardJourneyTest, AMessageBoxOverTheWizard) {
    if (!BeginWizard())
        return;
    Click(window_, 230, 437);
    EXPECT_TRUE(TakesInputAgain(window_));
    Next("the wizard's second step");
    // A password its confirmation does not repeat is refused with a message.
    Click(window_, 483, 131);
    Xdotool({"type", "--delay", "20", "sample-password"});
    const std::string box = XdotoolOpeningAWindow(ClickAt(window_, 815, 509));
    ASSERT_FALSE(box.empty()) << "no message refused the password";
    ASSERT_TRUE(TakesInputAgain(box));
    Step("the refusal over the wizard");
    int boxLeft = 0, boxTop = 0, boxWidth = 0, boxHeight = 0, left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(ScreenRectOf(display_.Name(), std::stoul(box), boxLeft, boxTop, boxWidth, boxHeight));
    ASSERT_TRUE(ScreenRectOf(display_.Name(), std::stoul(window_), left, top, width, height));
    // Centred over its owner (within the frame the window manager adds).
    EXPECT_NEAR(boxLeft + boxWidth / 2, left + width / 2, 30);
    EXPECT_NEAR(boxTop + boxHeight / 2, top + height / 2, 30);
    Xdotool({"key", "Return"});
    EXPECT_TRUE(WaitForWindowIdToGo(box));
    EXPECT_TRUE(TakesInputAgain(window_));
    Step("the refusal acknowledged");
    program_->KillHard();
}

// The wizard stays where the window manager moves it and its list opens above the combo,
// whole on the screen; Escape closes the open list rather than cancel the wizard.
TEST_F(SetUpWizardJourneyTest, ThePopUpListOfACloseToTheScreensBottomEdge) {
    if (!BeginWizard())
        return;
    int left = 0, top = 0, width = 0, height = 0;
    Xdotool({"windowmove", "--sync", window_, "100", "700"});
    EXPECT_TRUE(TakesInputAgain(window_));
    ASSERT_TRUE(ScreenRectOf(display_.Name(), std::stoul(window_), left, top, width, height));
    EXPECT_GT(top, 650) << "the wizard went back to where it was";
    Step("the wizard near the screen's bottom edge");
    const std::string list = XdotoolOpeningAWindow(ClickAt(window_, 326, 57));
    ASSERT_FALSE(list.empty()) << "the language list did not open";
    ASSERT_TRUE(TakesInputAgain(window_));
    Step("the language list open near the bottom edge");
    int listLeft = 0, listTop = 0, listWidth = 0, listHeight = 0;
    ASSERT_TRUE(ScreenRectOf(display_.Name(), std::stoul(list), listLeft, listTop, listWidth, listHeight));
    // Whole on the screen, and above the combo (which ends 70 pixels down the wizard).
    EXPECT_LE(listTop + listHeight, 800);
    EXPECT_LE(listTop + listHeight, top + 46);
    EXPECT_NEAR(listLeft, left + 224, 2);
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(WaitForWindowIdToGo(list));
    Step("the list closed");
    program_->KillHard();
}

// The language list drops right below its field (which ends 67 pixels down the wizard,
// 224 from its left), where the window manager's frame puts the field; it goes with the
// wizard when the user minimises it, and comes back with it.
TEST_F(SetUpWizardJourneyTest, TheLanguageListGoesWithTheMinimisedWizard) {
    if (!BeginWizard())
        return;
    const OpenList opened = OpenTheLanguageList();
    ASSERT_FALSE(opened.list.empty()) << "the language list did not open";
    const std::string& list = opened.list;
    EXPECT_EQ(opened.top, opened.wizardTop + 67) << "the list does not drop below its field";
    EXPECT_EQ(opened.left, opened.wizardLeft + 224);
    Xdotool({"windowminimize", "--sync", window_});
    EXPECT_TRUE(WaitForWindowIdToGo(list)) << "the list stayed on the screen without its wizard";
    Xdotool({"windowactivate", "--sync", window_});
    EXPECT_TRUE(TakesInputAgain(window_));
    Step("the wizard restored with its list");
    // A second click on the field closes the list.
    Click(window_, 326, 57);
    EXPECT_TRUE(WaitForWindowIdToGo(list));
    EXPECT_TRUE(TakesInputAgain(window_));
    Step("the list closed");
    program_->KillHard();
}

// With the wizard low on the screen the list would run off its bottom edge below the field,
// though the layer, which the window manager's frame leaves 22 pixels higher, sees room
// there: it opens above the field, ending where the field starts (44 pixels down the
// wizard).
TEST_F(SetUpWizardJourneyTest, TheLanguageListLowOnTheScreenOpensAboveItsField) {
    if (!BeginWizard())
        return;
    Xdotool({"windowmove", "--sync", window_, "100", "520"});
    ASSERT_TRUE(TakesInputAgain(window_));
    const OpenList opened = OpenTheLanguageList();
    ASSERT_FALSE(opened.list.empty()) << "the language list did not open";
    const std::string& list = opened.list;
    EXPECT_LE(opened.top + opened.height, 800) << "the list runs off the screen";
    EXPECT_EQ(opened.top + opened.height, opened.wizardTop + 44);
    Step("the list open above its field");
    Click(window_, 326, 57);
    EXPECT_TRUE(WaitForWindowIdToGo(list));
    program_->KillHard();
}

// A profile made in Arabic, through every step, and the main window it opens on.
TEST_F(SetUpWizardJourneyTest, AProfileMadeInArabicOpensTheMainWindowInArabic) {
    if (!BeginWizard())
        return;
    ChooseLanguage(kArabic, "Arabic");
    ThroughTheFirstTwoSteps();
    for (const char* step : {"the wizard's third step", "the wizard's fourth step", "the wizard's fifth step"})
        Next(step);
    // The last step, which synchronises, opens the program with the button where Next is
    // (and Skype's, when it shows, is skipped with it).
    std::string main;
    for (int click = 0; click < 3 && main.empty(); ++click) {
        const std::vector<std::string> shown = VisibleWindowsOf(program_->pid());
        if (std::find(shown.begin(), shown.end(), window_) == shown.end())
            break;
        if (!WaitUntilOnlyTheWizardShows())
            break;
        Step("the wizard before click " + std::to_string(click + 1) + " on its last steps");
        Click(window_, 815, 509);
        WaitFor([&] { return !(main = VisibleWindowsNamed("Tolvane Sync - ")).empty(); }, std::chrono::seconds(5));
    }
    if (main.empty())
        WaitFor([&] { return !(main = VisibleWindowsNamed("Tolvane Sync - ")).empty(); }, std::chrono::seconds(60));
    ASSERT_FALSE(main.empty()) << "the main window did not open";
    window_ = main;
    ASSERT_TRUE(TakesInputAgain(window_));
    places_ = ReadMainWindowPlaces();
    Step("the main window in Arabic");
    // The wizard's own choices leave the calendar out of the bar.
    folders_ = 5;
    const View views[] = {{"Email", 1}, {"Contacts", 2}, {"Favorites", 3}, {"My Files", 4}};
    for (const View& view : views) {
        ClickFolder(view.folder);
        Step(std::string("the ") + view.name + " view in Arabic");
    }
    EndProgram();
}

} // namespace
