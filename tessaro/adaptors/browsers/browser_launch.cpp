/*
 * Starts a browser by handing the program and the address to the process launcher as separate
 * argument entries. OpenAddressWith is the common path: it turns the given name into a program
 * through a map, launches it in a session of its own, then waits for its end either in place or on
 * a detached thread. The launcher classes only choose which name they pass in. The map and the
 * test flag are shared by all callers and are read and written under one mutex.
 */
#include "tessaro/adaptors/browsers/browser_launch.h"

#include "platform/places/places.h"
#include "platform/win32/process_launch.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/shell_helpers.h"

#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct LaunchSettings {
    std::mutex lock;
    std::map<std::u16string, std::filesystem::path> programs{
        {u"iexplore.exe", "xdg-open"},
        {u"firefox.exe", "firefox"},
    };
    bool waitForTests = false;
};

// Built on the first call, so the default programs are in place before anyone can look one up.
LaunchSettings& Settings() {
    static LaunchSettings settings;
    return settings;
}

std::string ToUtf8Text(const std::u16string& text) {
    std::string narrow;
    WStringToUtf8(text, narrow);
    return narrow;
}

bool LooksLikeWindowsPath(const std::u16string& path) {
    return path.find(u'\\') != std::u16string::npos || (path.size() >= 2 && path[1] == u':');
}

// The whole text, in lower case, is the key: "IEXPLORE.EXE" finds "iexplore.exe" and gives
// "xdg-open", but a full path ending in that name is not matched by it. An unmapped text is
// converted if it has a backslash or a colon as second character, and otherwise used as it stands.
std::filesystem::path ProgramFor(const std::u16string& program) {
    LaunchSettings& settings = Settings();
    {
        std::lock_guard guard(settings.lock);
        const auto mapped = settings.programs.find(ToLower(program));
        if (mapped != settings.programs.end())
            return mapped->second;
    }
    if (LooksLikeWindowsPath(program))
        return platform::ToLinuxPath(program);
    return std::filesystem::path(ToUtf8Text(program));
}

} // namespace

void SetBrowserProgram(const std::u16string& windowsName, const std::filesystem::path& program) {
    LaunchSettings& settings = Settings();
    std::lock_guard guard(settings.lock);
    const std::u16string key = ToLower(windowsName);
    // An empty program restores the default of the two built-in names; other names lose their
    // entry, so ProgramFor then treats them as plain paths.
    if (!program.empty()) {
        settings.programs[key] = program;
        return;
    }
    if (key == u"iexplore.exe")
        settings.programs[key] = "xdg-open";
    else if (key == u"firefox.exe")
        settings.programs[key] = "firefox";
    else
        settings.programs.erase(key);
}

void WaitForBrowsersForTests(bool wait) {
    std::lock_guard guard(Settings().lock);
    Settings().waitForTests = wait;
}

void OpenAddressWith(const std::u16string& program, const std::u16string& url) {
    const std::filesystem::path path = ProgramFor(program);
    if (path.empty())
        return;
    const std::vector<std::string> arguments{path.string(), ToUtf8Text(url)};
    pid_t child = 0;
    platform::LaunchOptions options;
    options.ownSession = true;
    if (platform::LaunchProcess(arguments, child, options) != 0)
        return;
    // The flag is copied so that the lock is released before the wait; holding it would block
    // other launches until this browser ends.
    bool wait = false;
    {
        std::lock_guard guard(Settings().lock);
        wait = Settings().waitForTests;
    }
    if (wait) {
        platform::WaitForProcess(child);
        return;
    }
    // The browser runs on; its end is collected so it leaves no zombie behind.
    std::thread([child] { platform::WaitForProcess(child); }).detach();
}

CCommandLineBrowser::CCommandLineBrowser(std::u16string browserPath, std::u16string browserParameters)
    : browserPath_(std::move(browserPath)), browserParameters_(std::move(browserParameters)) {}

void CCommandLineBrowser::LaunchBrowser(const std::u16string& url) {
    OpenAddressWith(browserPath_, url);
}

CFireFoxBrowser::CFireFoxBrowser(std::u16string first, std::u16string tempPath)
    : first_(std::move(first)), tempPath_(std::move(tempPath)) {}

void CFireFoxBrowser::LaunchBrowser(const std::u16string& url) {
    OpenAddressWith(u"firefox.exe", url);
}

bool CFireFoxBrowser::IsRunning() {
    return GetProcessCount(u"firefox.exe") > 0;
}
