/*
 * Opens the trace log, announces exit requests, starts a follow-up program at the end and clears
 * out older executables. Launch turns the level file's text into a level, and both the log's name
 * and its filter come from that level. The exit requests share cState with the base: it only rises
 * here, so a weaker or repeated request finds it already high enough and announces nothing. OnExit
 * lets the base finish before it looks at the relaunch fields.
 */
#include "tessaro/app/ihmdll_app.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/text/format.h"
#include "platform/win32/process_launch.h"
#include "platform/win32/time.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/file_helpers.h"
#include "tessaro/toolbox/trace_log.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t levelFileReadLimit = 39;

// Compares the whole text, ignoring case only: "INFO" gives 20, but "info" with a line end after
// it matches no word and gives 40, as does an empty text.
int LevelFromText(std::string_view text) {
    const std::string word = ToLowerA(std::string(text));
    if (word == "error")
        return 10;
    if (word == "info")
        return 20;
    if (word == "debug")
        return 30;
    return 40;
}

// The log holds personal data: folders the program creates for it are the owner's alone.
void CreateLogFolder() {
    const fs::path folder = platform::ToLinuxPath(u"C:\\Log");
    std::vector<fs::path> missing;
    std::error_code error;
    // Climbs from the log folder to its nearest existing ancestor, so the missing folders are
    // collected deepest first.
    for (fs::path step = folder; !step.empty() && !fs::exists(step, error);
         step = step.parent_path()) {
        missing.push_back(step);
        // A root is its own parent; without this stop the climb would not end there if the root
        // could not be looked up.
        if (step == step.parent_path())
            break;
    }
    // mkdir makes one level at a time, so the list is walked backwards, parents first. Folders
    // that already exist keep their permissions.
    std::for_each(missing.rbegin(), missing.rend(),
                  [](const fs::path& step) { ::mkdir(step.c_str(), 0700); });
}

// The level file's words are compared with all it holds, up to its first 39 bytes.
std::optional<std::string> ReadLevelFile() {
    std::ifstream in(platform::ProgramFolder() / "tvnsync.traced", std::ios::binary);
    if (!in)
        return std::nullopt;
    // Done only once the level file has opened, so a run without one leaves no folder behind.
    CreateLogFolder();
    std::string text(levelFileReadLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Cuts the buffer to what was read. An empty file thus gives an empty text (level 40), not the
    // nullopt of a missing file (level 0).
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::u16string LogFileName(int level) {
    SYSTEMTIME start{};
    GetLocalTime(&start);
    return platform::Format(u"C:\\Log\\KRV_%.4d%.2d%.2d_%.2d%.2d%.2d_%s.log", start.wYear,
                            start.wMonth, start.wDay, start.wHour, start.wMinute, start.wSecond,
                            TraceLevelName(level));
}

} // namespace

int CIHMDLLApp::Launch() {
    const std::optional<std::string> levelText = ReadLevelFile();
    const int level = levelText ? LevelFromText(*levelText) : 0;
    TraceCreate(LogFileName(level));
    TraceSetLevel(level);
    // Written at level 0 so that it passes even the lowest tracing level, 10.
    TraceWrite(0, u"CIHMDLLApp::Launch() IN TraceLevel = %s", TraceLevelName(level));
    return level;
}

void CIHMDLLApp::EndTrace() {
    TraceDestroy();
}

int CIHMDLLApp::RequestExit() {
    int result = 0;
    // Once asked (or urgently, or once the run has ended) the observers are not told again.
    if (cState == 0) {
        // The state comes first: an observer that asks again while told is not told twice.
        cState = 1;
        result = IApplication::RequestExit();
    }
    SetApplicationExiting(true);
    return result;
}

int CIHMDLLApp::RequestUrgentExit() {
    int result = 0;
    // An urgent request still gets through after an ordinary one (state 1), but not the other way
    // round. As there, the state is raised before observers are told.
    if (cState < 2) {
        cState = 2;
        result = IApplication::RequestUrgentExit();
    }
    SetApplicationExiting(true);
    return result;
}

// Quotes are dropped and only switch blanks between separating and belonging to the word: a "b c"
// gives two words, a and b c. An unclosed quote runs to the end of the text.
std::vector<std::u16string> SplitArguments(const std::u16string& text) {
    std::vector<std::u16string> words;
    std::u16string word;
    bool quoted = false;
    bool inWord = false;
    for (const char16_t c : text) {
        if (c == u'"') {
            quoted = !quoted;
            // A quote alone starts a word, so an empty pair "" yields an empty argument instead of
            // vanishing.
            inWord = true;
            continue;
        }
        if ((c == u' ' || c == u'\t') && !quoted) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        word.push_back(c);
        inWord = true;
    }
    if (inWord)
        words.push_back(word);
    return words;
}

int CIHMDLLApp::OnExit() {
    const int result = IApplication::OnExit();
    if (cRelaunchProgram.empty())
        return result;
    // An argument vector: neither the path nor an argument is ever read by a shell.
    std::vector<std::string> arguments{platform::ToLinuxPath(cRelaunchProgram).string()};
    for (const std::u16string& word : SplitArguments(cRelaunchArguments))
        arguments.push_back(platform::Utf16ToUtf8(word));
    pid_t child = 0;
    platform::LaunchOptions options;
    options.ownSession = true;
    // A failed start changes only what the user sees: the result stays the base's.
    if (platform::LaunchProcess(arguments, child, options) != 0) {
        if (IUserWarnings* warnings = RegisteredUserWarnings())
            warnings->ShowMessage(GetLocalizedString(100), cRelaunchProgram, 0, 0, 0);
    }
    return result;
}

int CIHMDLLApp::DeleteOldExecutable() {
    std::list<std::u16string> programs;
    const std::u16string& folder = GetProgramFolder();
    if (GetExeList(folder, programs) != 0)
        return 0;
    for (const std::u16string& name : programs) {
        // The running program's own name is skipped before the age check is asked, whatever that
        // would answer.
        if (name == GetProgramFileName() || !ShouldIRemoveExeFile(name))
            continue;
        const fs::path file = platform::ToLinuxPath(folder + u"\\" + name);
        std::error_code error;
        // symlink_status looks at the entry itself, so a link is left alone even when it points to
        // a regular file. With the error code a failed removal does not throw, and the loop goes
        // on.
        if (fs::is_regular_file(fs::symlink_status(file, error)))
            fs::remove(file, error);
    }
    return 0;
}
