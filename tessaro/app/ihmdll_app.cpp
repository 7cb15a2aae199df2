#include "tessaro/app/ihmdll_app.h"

#include "platform/places/places.h"
#include "platform/text/format.h"
#include "platform/win32/time.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/trace_log.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t levelFileReadLimit = 39;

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
    for (fs::path step = folder; !step.empty() && !fs::exists(step, error);
         step = step.parent_path()) {
        missing.push_back(step);
        if (step == step.parent_path())
            break;
    }
    std::for_each(missing.rbegin(), missing.rend(),
                  [](const fs::path& step) { ::mkdir(step.c_str(), 0700); });
}

// The level file's words are compared with all it holds, up to its first 39 bytes.
std::optional<std::string> ReadLevelFile() {
    std::ifstream in(platform::ProgramFolder() / "tvnsync.traced", std::ios::binary);
    if (!in)
        return std::nullopt;
    CreateLogFolder();
    std::string text(levelFileReadLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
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
    TraceWrite(0, u"CIHMDLLApp::Launch() IN TraceLevel = %s", TraceLevelName(level));
    return level;
}

void CIHMDLLApp::EndTrace() {
    TraceDestroy();
}
