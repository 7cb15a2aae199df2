#pragma once

// What the tests that run the real program under a virtual display share: the
// X server, the window manager's close request, a scratch machine made from the
// sample data (home, drive, configuration) and xdotool driving the windows.

#include "tessaro/app/test_support/window_session.h"
#include "tessaro/store/sqlite_db.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_rules.h"
#include "testing/files/child_process.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/source_path.h"
#include "testing/files/temporary_folder.h"
#include "testing/files/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace program_session {

namespace fs = std::filesystem;
using tvn::testfiles::ChildProcess;

inline bool OnPath(const char* program) {
    for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        if (::access((std::string(folder) + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// Runs a program with its arguments (no shell) and answers its exit status.
inline int RunCommand(const std::vector<std::string>& arguments) {
    std::vector<char*> pointers;
    for (const std::string& argument : arguments)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Capture(const std::vector<std::string>& arguments) {
    ChildProcess child(arguments[0], std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    std::string line = child.ReadLine();
    child.Wait();
    return line;
}

// The ids of the visible windows whose title matches `name` (a regular expression), one a line.
inline std::string VisibleWindowsNamed(const std::string& name) {
    return Capture({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", name});
}

// The id of the first visible window whose title matches `name`, once it shows; empty
// when none shows within a minute.
inline std::string WaitForWindow(const std::string& name) {
    std::string window;
    tvn::testfiles::WaitFor([&] { return !(window = VisibleWindowsNamed(name)).empty(); },
                            std::chrono::seconds(60));
    return window;
}

// True once no visible window's title matches `name`.
inline bool WaitForWindowToGo(const std::string& name) {
    return tvn::testfiles::WaitFor([&] { return VisibleWindowsNamed(name).empty(); });
}

// The visible X windows of a process (its menus and lists among them), as xdotool lists them.
inline std::vector<std::string> VisibleWindowsOf(pid_t process) {
    ChildProcess search("/usr/bin/xdotool", {"search", "--onlyvisible", "--pid", std::to_string(process)});
    std::vector<std::string> windows;
    for (std::string line = search.ReadLine(); !line.empty(); line = search.ReadLine())
        windows.push_back(line);
    search.Wait();
    return windows;
}

// What each thread of a process waits on, for a test's failure message: the kernel's
// view, and the debugger's stacks where one is installed.
inline std::string ThreadsOf(pid_t process) {
    std::string text;
    std::error_code error;
    const fs::path tasks = fs::path("/proc") / std::to_string(process) / "task";
    for (auto task = fs::directory_iterator(tasks, error); !error && task != fs::directory_iterator();
         task.increment(error)) {
        std::string name, channel;
        std::getline(std::ifstream(task->path() / "comm"), name);
        std::getline(std::ifstream(task->path() / "wchan"), channel);
        text += "thread " + task->path().filename().string() + " " + name + " waits in " + channel + "\n";
    }
    if (OnPath("gdb")) {
        ChildProcess debugger("/usr/bin/gdb", {"-p", std::to_string(process), "-batch", "-ex", "thread apply all bt 30"});
        std::string line;
        while (debugger.ReadLineWithin(std::chrono::seconds(30), line)) {
            if (line.starts_with("#") || line.starts_with("Thread "))
                text += line + "\n";
        }
    }
    return text;
}

// The online-backup plug-in beside `program`: the main window opens on the online
// folder only when it loads, and the sessions' clicks count on that.
inline bool PlugInBeside(const std::string& program) {
    return fs::exists(fs::path(program).parent_path() / "libNubilo.so");
}

// The X server of the session, on a display number it chose itself.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            return;
        const std::string fd = std::to_string(pipeEnds[1]);
        // -noreset: without it the server starts over whenever its last client leaves, and a
        // client connecting meanwhile (the next program of the same session) is refused.
        std::vector<std::string> arguments = {"Xvfb",       "-displayfd", fd,  "-screen", "0", "1280x800x24",
                                              "-nolisten", "tcp",        "-noreset"};
        std::vector<char*> pointers;
        for (std::string& argument : arguments)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        if (::posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, pointers.data(), environ) != 0) {
            pid_ = 0;
            return;
        }
        ::close(pipeEnds[1]);
        char buffer[16] = {};
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer - 1);
        ::close(pipeEnds[0]);
        if (got > 0)
            name_ = ":" + std::string(buffer, static_cast<std::size_t>(got)).substr(0, std::string(buffer).find('\n'));
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Name() const { return name_; }

private:
    pid_t pid_ = 0;
    std::string name_;
};

// One word of a client message's data: an atom's number when it names one, else the value.
struct MessageWord {
    const char* atom = nullptr;
    long value = 0;
};

// A client message of `type` about `window` through the X library, sent to the window
// itself or, as pagers ask the window manager, to the root window; false when the
// display cannot be reached.
inline bool SendClientMessage(const std::string& display, unsigned long window, const char* type,
                              const std::vector<MessageWord>& words, bool toRoot) {
    void* x11 = ::dlopen("libX11.so.6", RTLD_NOW);
    if (x11 == nullptr)
        return false;
    using OpenDisplay = void* (*)(const char*);
    using InternAtom = unsigned long (*)(void*, const char*, int);
    using RootWindow = unsigned long (*)(void*);
    using SendEvent = int (*)(void*, unsigned long, int, long, void*);
    using Flush = int (*)(void*);
    using CloseDisplay = int (*)(void*);
    auto open = reinterpret_cast<OpenDisplay>(::dlsym(x11, "XOpenDisplay"));
    auto intern = reinterpret_cast<InternAtom>(::dlsym(x11, "XInternAtom"));
    auto root = reinterpret_cast<RootWindow>(::dlsym(x11, "XDefaultRootWindow"));
    auto send = reinterpret_cast<SendEvent>(::dlsym(x11, "XSendEvent"));
    auto flush = reinterpret_cast<Flush>(::dlsym(x11, "XFlush"));
    auto close = reinterpret_cast<CloseDisplay>(::dlsym(x11, "XCloseDisplay"));
    void* connection = open != nullptr ? open(display.c_str()) : nullptr;
    if (connection == nullptr)
        return false;
    // XClientMessageEvent, laid out as Xlib has it on 64-bit Linux.
    struct {
        int type;
        unsigned long serial;
        int sendEvent;
        void* display;
        unsigned long window;
        unsigned long messageType;
        int format;
        long data[5];
    } message{};
    message.type = 33; // ClientMessage
    message.display = connection;
    message.window = window;
    message.messageType = intern(connection, type, 0);
    message.format = 32;
    for (std::size_t at = 0; at < words.size() && at < 5; ++at)
        message.data[at] = words[at].atom != nullptr ? static_cast<long>(intern(connection, words[at].atom, 0))
                                                     : words[at].value;
    char event[192] = {};
    static_assert(sizeof message <= sizeof event);
    std::memcpy(event, &message, sizeof message);
    constexpr long SubstructureNotifyAndRedirect = (1L << 19) | (1L << 20);
    const int sent = toRoot ? send(connection, root(connection), 0, SubstructureNotifyAndRedirect, event)
                            : send(connection, window, 0, 0, event);
    flush(connection);
    close(connection);
    return sent != 0;
}

// What a window manager's close box sends: WM_DELETE_WINDOW (at no particular time).
inline bool AskWindowToClose(const std::string& display, unsigned long window) {
    return SendClientMessage(display, window, "WM_PROTOCOLS", {{"WM_DELETE_WINDOW"}, {nullptr, 0}}, false);
}

class ProgramSessionTest : public ::testing::Test {
protected:
    ProgramSessionTest() {
        const fs::path samples = tvn::testfiles::SourcePath("resources/sample_data");
        for (const char* folder : {"home", "drive", "config", "state", "runtime", "probe"})
            fs::create_directories(root_.path() / folder);
        fs::permissions(root_.path() / "runtime", fs::perms::owner_all);
        fs::copy(samples / "home", root_.path() / "home", fs::copy_options::recursive);
        fs::copy_file(samples / "registry.reg", root_.path() / "config" / "registry.reg");
        const fs::path drives = root_.path() / "drives";
        fs::create_directories(drives / "sys" / "dev" / "block" / "8:17");
        std::ofstream(drives / "mountinfo") << "1 0 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                                            << "40 1 8:17 / " << (root_.path() / "drive").string()
                                            << " rw,relatime shared:20 - vfat /dev/sdb1 rw\n";
        std::ofstream(drives / "sys" / "dev" / "block" / "8:17" / "removable") << "1\n";
        environment_.Set("HOME", root_.Narrow("home"));
        environment_.Set("USERPROFILE", root_.Narrow("home"));
        environment_.Set("USERNAME", std::string("Sample"));
        environment_.Set("XDG_CONFIG_HOME", root_.Narrow("config"));
        environment_.Set("XDG_DATA_HOME", root_.Narrow("state"));
        environment_.Set("XDG_STATE_HOME", root_.Narrow("state"));
        environment_.Set("XDG_RUNTIME_DIR", root_.Narrow("runtime"));
        environment_.Set("TMPDIR", root_.Narrow());
        environment_.Set("TESSARO_DRIVE_TREE", drives.string());
        environment_.Set("TESSARO_REGISTRY_FILE", (root_.path() / "config" / "registry.reg").string());
        environment_.Set("DISPLAY", std::nullopt);
        environment_.Set("WAYLAND_DISPLAY", std::nullopt);
        environment_.Set("QT_QPA_PLATFORM", std::nullopt);
        environment_.Set("TESSARO_MAIN_WINDOW_PICTURE", std::nullopt);
        // The program answers the harness's checks (and its waits for an idle program).
        environment_.Set("TESSARO_PAINT_PROBE", root_.Narrow("probe"));
    }

    // Xvfb, xdotool and openbox make a session; false (with the test skipped) without them,
    // so that a machine without them runs the rest of the suite.
    static bool SessionToolsPresent() {
        if (OnPath("Xvfb") && OnPath("xdotool") && OnPath("openbox"))
            return true;
        [] { GTEST_SKIP() << "Xvfb, xdotool and openbox make the session (scripts/install-deps.sh installs them)"; }();
        return false;
    }

    // Openbox on `display`, kept in `manager`; false (with the test failed) when it did not
    // take the display.
    static bool StartWindowManager(const VirtualDisplay& display, std::optional<WindowManager>& manager) {
        manager.emplace(display.Name());
        if (manager->Ready())
            return true;
        ADD_FAILURE() << "openbox did not take the display";
        return false;
    }

    std::vector<std::string> Start() const {
        std::vector<std::string> arguments = {"--datapath=" + root_.Narrow("drive"), "--profile=Sample",
                                              "--pwd=sample-password"};
        arguments.insert(arguments.end(), extraArguments_.begin(), extraArguments_.end());
        return arguments;
    }

    // The first start, without a display, makes the profile: true when it ended well.
    bool MakeProfile() {
        ChildProcess setUp(programPath_, Start());
        return setUp.Wait() == 0;
    }
    // The profile made, with the online-backup plug-in beside the program; false (with the
    // test failed) when it was not.
    bool MakeProfileWithThePlugIn() {
        if (PlugInBeside(programPath_) && MakeProfile())
            return true;
        ADD_FAILURE() << "the profile could not be made (build the nubilo target)";
        return false;
    }
    // The next start on the display; the main window's id once it shows (after
    // the start's synchronisation), empty when it did not.
    std::string ShowMainWindow(const VirtualDisplay& display) {
        if (display.Name().empty())
            return {};
        environment_.Set("DISPLAY", display.Name());
        displayName_ = display.Name();
        screen_ = std::make_unique<ScreenChecks>(display.Name(), root_.path() / "probe", PicturesFolder());
        program_.emplace(programPath_, Start());
        // The start's synchronisation shows its window, whose report waits for OK.
        if (!startShowsNoSync_ && !CloseSyncReport()) {
            ADD_FAILURE() << "the start's synchronisation did not report; the program's threads:\n"
                          << ThreadsOf(program_->pid());
            return {};
        }
        return WaitForWindow("Tolvane Sync");
    }

    // The profile made and the main window shown on `display` under openbox, which
    // `manager` keeps; the window's id, empty (with the test failed) when it did not show.
    std::string ShowMainWindowUnderAWindowManager(const VirtualDisplay& display,
                                                  std::optional<WindowManager>& manager) {
        if (!MakeProfileWithThePlugIn())
            return {};
        if (!StartWindowManager(display, manager))
            return {};
        const std::string window = ShowMainWindow(display);
        if (window.empty())
            ADD_FAILURE() << "the main window did not show";
        return window;
    }

    // Where the pictures of this test's steps are kept.
    static fs::path PicturesFolder() {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        return fs::path(SESSION_PICTURES_PATH) / (std::string(test->test_suite_name()) + "." + test->name());
    }

    // The shown program's exit code once it ends. One still running after `deadline`
    // fails the test with what its threads wait on, and is killed.
    int ProgramEnd(std::chrono::seconds deadline = std::chrono::seconds(60)) {
        if (!program_)
            return -1;
        int code = -1;
        if (program_->WaitWithin(deadline, code))
            return code;
        ADD_FAILURE() << "the program did not end within " << deadline.count() << " s:\n"
                      << ThreadsOf(program_->pid());
        program_->KillHard();
        return -1;
    }

    // True once the shown program has handled everything given to it so far and
    // `window` (an X id) takes input again.
    bool WaitUntilItTakesInput(const std::string& window,
                               std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        return screen_ && tvn::testfiles::WaitFor(
                              [&] {
                                  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      end - std::chrono::steady_clock::now());
                                  return screen_->TakesInput(std::stoul(window),
                                                             std::max(left, std::chrono::milliseconds(1)));
                              },
                              deadline);
    }

    // Where the main window shows a control, in the window's coordinates.
    struct Place {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        std::string X(int fromLeft) const { return std::to_string(left + fromLeft); }
        std::string Y(int fromTop) const { return std::to_string(top + fromTop); }
        std::string CentreX() const { return std::to_string((left + right) / 2); }
        std::string AboveBottom(int by) const { return std::to_string(bottom - by); }
    };
    struct MainWindowPlaces {
        Place bar;
        Place tree;
        Place synchronize;
        bool read = false;
    };
    // The places the shown main window logs ("[window] places: bar L T R B tree ... synchronize ...").
    MainWindowPlaces ReadMainWindowPlaces() {
        MainWindowPlaces places;
        for (int line = 0; line < 10000 && program_ && !places.read; ++line) {
            const std::string text = NextLine();
            Place* parts[] = {&places.bar, &places.tree, &places.synchronize};
            places.read =
                std::sscanf(text.c_str(), "[window] places: bar %d %d %d %d tree %d %d %d %d synchronize %d %d %d %d",
                            &parts[0]->left, &parts[0]->top, &parts[0]->right, &parts[0]->bottom, &parts[1]->left,
                            &parts[1]->top, &parts[1]->right, &parts[1]->bottom, &parts[2]->left, &parts[2]->top,
                            &parts[2]->right, &parts[2]->bottom) == 12;
        }
        return places;
    }

    // The next line the program writes, a line kept back first.
    std::string NextLine() {
        if (!keptLines_.empty()) {
            std::string line = keptLines_.front();
            keptLines_.erase(keptLines_.begin());
            return line;
        }
        return program_ ? program_->ReadLine() : std::string();
    }
    // The next line that starts with `prefix`; the lines before it are kept for the
    // readers after. Empty when the program ended or the deadline passed first.
    std::string WaitForLine(const std::string& prefix, std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        std::vector<std::string> passed;
        std::string found;
        for (;;) {
            std::string line;
            if (!keptLines_.empty()) {
                line = keptLines_.front();
                keptLines_.erase(keptLines_.begin());
            } else {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now());
                if (!program_ || !program_->ReadLineWithin(std::max(left, std::chrono::milliseconds(0)), line))
                    break;
            }
            if (line.rfind(prefix, 0) == 0) {
                found = line;
                break;
            }
            passed.push_back(line);
        }
        keptLines_.insert(keptLines_.begin(), passed.begin(), passed.end());
        return found;
    }

    // The synchronisation's window, as the program tells of it: its X id and where its
    // button (Stop while it runs, OK under the report) is from the window's corner.
    struct SyncWindow {
        std::string window;
        Place button;
    };
    static constexpr const char* kSyncWindowName = "powered by Tolvane";
    // The window once it shows (`atEnd` false) or once its report waits (true).
    SyncWindow WaitForSyncWindow(bool atEnd) {
        SyncWindow shown;
        const std::string prefix = atEnd ? "[window] the synchronisation's report: ok "
                                         : "[window] the synchronisation's window: stop ";
        // A whole run of thousands of items takes minutes in a sanitized build.
        const std::string line = WaitForLine(prefix, atEnd ? std::chrono::seconds(240) : std::chrono::seconds(60));
        if (line.empty() || std::sscanf(line.c_str() + prefix.size(), "%d %d %d %d", &shown.button.left,
                                        &shown.button.top, &shown.button.right, &shown.button.bottom) != 4)
            return {};
        shown.window = WaitForWindow(kSyncWindowName);
        return shown;
    }
    // Clicks the middle of the window's button, where the screen shows the window.
    void ClickSyncButton(const SyncWindow& shown) {
        int left = 0, top = 0, width = 0, height = 0;
        EXPECT_TRUE(ScreenRectOf(displayName_, std::stoul(shown.window), left, top,
                                 width, height));
        Xdotool({"mousemove", std::to_string(left + (shown.button.left + shown.button.right) / 2),
                 std::to_string(top + (shown.button.top + shown.button.bottom) / 2), "click", "1"});
    }
    // A point of an X window on the screen. (xdotool's own "--window" counts from the
    // window manager's frame, not from the screen, once the window is framed.)
    std::vector<std::string> PointOf(const std::string& window, int x, int y) {
        int left = 0, top = 0, width = 0, height = 0;
        EXPECT_TRUE(ScreenRectOf(displayName_, std::stoul(window), left, top, width, height));
        return {std::to_string(left + x), std::to_string(top + y)};
    }
    void MoveTo(const std::string& window, int x, int y) {
        const std::vector<std::string> point = PointOf(window, x, y);
        Xdotool({"mousemove", point[0], point[1]});
    }

    // Waits for the synchronisation's report and closes it with OK, as the user does;
    // true once the window is gone.
    bool CloseSyncReport() {
        const SyncWindow report = WaitForSyncWindow(true);
        if (report.window.empty())
            return false;
        ClickSyncButton(report);
        return WaitForWindowToGo(kSyncWindowName);
    }

    // Calls `look` with the store of a copy of the profile (the running program
    // may hold the original); false when the copy cannot be opened.
    bool LookIntoStore(const std::function<void(tvnDB::CSQLLiteDB_v40& store)>& look) {
        tvn::testfiles::TemporaryFolder copy;
        fs::copy(root_.path() / "drive", copy.path(), fs::copy_options::recursive);
        tvnSync::CSyncRules rules;
        tvnSync::CProfileManager manager(copy.Wide() + u"\\TolvaneData", rules);
        tvnSync::IProfile* profile = nullptr;
        if (manager.SelectProfile(u"Sample") != 0 || manager.GetCurrentProfile(profile) != 0 ||
            profile->LoadCompleteData(u"sample-password") != 0 || profile->GetDB() == nullptr)
            return false;
        look(*profile->GetDB());
        manager.CloseCurrentProfile();
        return true;
    }
    // The mails of the profile's inbox (none when the store cannot be read).
    std::size_t StoredMails() {
        std::size_t count = 0;
        LookIntoStore([&](tvnDB::CSQLLiteDB_v40& store) {
            std::u16string inbox;
            store.GetDefaultFolder(inbox, 1);
            tvnDB::SuperItemList mails;
            store.GetItemList(mails, inbox, tvnDB::kDetailIdentity, tvnItem::kKindMail);
            count = mails.size();
        });
        return count;
    }

    // One input as a person gives it; what it brings about is waited for by the step's check.
    void Xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        EXPECT_EQ(RunCommand(arguments), 0) << arguments[1];
    }

    // Gives `input` and waits until the program shows one more window (a menu, a
    // list, a dialog) than before it; its id, empty when none came.
    std::string XdotoolOpeningAWindow(std::vector<std::string> input) {
        const std::vector<std::string> before = VisibleWindowsOf(program_->pid());
        Xdotool(std::move(input));
        std::string opened;
        tvn::testfiles::WaitFor([&] {
            for (const std::string& window : VisibleWindowsOf(program_->pid())) {
                if (std::find(before.begin(), before.end(), window) == before.end())
                    opened = window;
            }
            return !opened.empty();
        });
        return opened;
    }

    // Points at (`x`, `y`) of the X window `window` and clicks there once the screen shows
    // that window under the pointer. A window clicked a moment before may lie over it (the
    // window manager raised it): the user then brings the window they mean forward first.
    // False, with nothing clicked, when it never showed there.
    bool ClickWhereItShows(const std::string& window, int x, int y) {
        const std::vector<std::string> point = PointOf(window, x, y);
        Xdotool({"mousemove", point[0], point[1]});
        const bool shows = tvn::testfiles::WaitFor([&] {
            if (PointerIsOver(displayName_, std::stoul(window)))
                return true;
            Xdotool({"windowactivate", "--sync", window});
            Xdotool({"mousemove", point[0], point[1]});
            return false;
        });
        if (shows)
            Xdotool({"click", "1"});
        return shows;
    }

    // True once the window `window` (an X id) no longer shows.
    bool WaitForWindowIdToGo(const std::string& window) {
        return tvn::testfiles::WaitFor([&] {
            const std::vector<std::string> shown = VisibleWindowsOf(program_->pid());
            return std::find(shown.begin(), shown.end(), window) == shown.end();
        });
    }

    tvn::testfiles::TemporaryFolder root_;
    tvn::testfiles::ScopedEnvironment environment_;
    std::string programPath_ = PROGRAM_PATH;
    std::unique_ptr<ScreenChecks> screen_;
    // Given after the start's own (a language, say).
    std::vector<std::string> extraArguments_;
    // The start runs no synchronisation of its own (its profile does not ask for one).
    bool startShowsNoSync_ = false;
    std::string displayName_;
    // Lines the program wrote that a wait passed over.
    std::vector<std::string> keptLines_;
    std::optional<ChildProcess> program_;
};

// The sessions of the main window: the display, its window manager and the main
// window's X id, the two screen checks after each step, and the close that ends it.
class MainWindowSession : public ProgramSessionTest {
protected:
    // The pictures of the step, and both screen checks.
    void Step(const std::string& name) { EXPECT_EQ(screen_->Check(name, std::chrono::seconds(10)), "") << name; }

    // The main window closed as its close box does; the program ends well.
    void EndProgram() {
        ASSERT_TRUE(AskWindowToClose(display_.Name(), std::stoul(window_)));
        EXPECT_EQ(ProgramEnd(), 0);
    }

    // `clicks` presses at a point of an X window, on the screen.
    std::vector<std::string> ClickAt(const std::string& window, int x, int y, int clicks = 1) {
        const std::vector<std::string> point = PointOf(window, x, y);
        return {"mousemove", point[0], point[1], "click", "--repeat", std::to_string(clicks), "1"};
    }
    void Click(const std::string& window, int x, int y) { Xdotool(ClickAt(window, x, y)); }

    // Synchronize → All data: the button drops its menu below it, All data its first entry.
    void SynchroniseAllData(const Place& button) {
        const std::string menu =
            XdotoolOpeningAWindow(ClickAt(window_, (button.left + button.right) / 2, (button.top + button.bottom) / 2));
        ASSERT_FALSE(menu.empty()) << "the synchronise button's menu did not open";
        int left = 0, top = 0, width = 0, height = 0;
        ASSERT_TRUE(ScreenRectOf(display_.Name(), std::stoul(menu), left, top, width, height));
        Xdotool({"mousemove", std::to_string(left + 40), std::to_string(top + 12), "click", "1"});
    }

    // The window list the probe gave at the step of `name`, one window a line (the latest,
    // should an earlier run have left pictures of its own).
    std::string WindowsAtStep(const std::string& name) const {
        std::string file = name;
        for (char& letter : file)
            if (!std::isalnum(static_cast<unsigned char>(letter)))
                letter = '_';
        fs::path latest;
        for (const auto& entry : fs::directory_iterator(PicturesFolder()))
            if (entry.path().filename().string().ends_with("-" + file + "-windows.txt") &&
                (latest.empty() || fs::last_write_time(entry.path()) > fs::last_write_time(latest)))
                latest = entry.path();
        return latest.empty() ? std::string() : tvn::testfiles::ReadWholeFile(latest);
    }

    VirtualDisplay display_;
    std::optional<WindowManager> manager_;
    std::string window_;
};

} // namespace program_session
