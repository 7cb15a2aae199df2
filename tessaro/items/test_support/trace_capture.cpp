/*
 * Sends the trace to a fresh folder and hands its text back to a test. The constructor starts the
 * trace, the first Text() or Lines() ends it, and the destructor ends it if neither was called.
 * The trace calls take no handle, so captures should not overlap.
 */
#include "tessaro/items/test_support/trace_capture.h"

#include "tessaro/toolbox/trace_log.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace {

std::filesystem::path UniqueFolder() {
    static std::atomic<int> counter{0};
    const char* base = std::getenv("TMPDIR");
    std::filesystem::path folder = base ? base : "/tmp";
    // The process id separates test processes and the counter separates captures within one; a
    // folder left under a reused process id is removed first.
    folder /= "items_trace_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::string ReadAll(const std::filesystem::path& folder) {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        text += content.str();
    }
    return text;
}

} // namespace

TraceCapture::TraceCapture(int level) : folder_(UniqueFolder()) {
    const std::string file = (folder_ / "trace.log").string();
    TraceCreate(std::u16string(file.begin(), file.end()));
    TraceSetLevel(level);
}

TraceCapture::~TraceCapture() {
    if (!stopped_)
        TraceDestroy();
    // With an error code remove_all reports a failure without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string TraceCapture::Text() {
    if (!stopped_)
        TraceDestroy();
    stopped_ = true;
    return ReadAll(folder_);
}

std::vector<std::string> TraceCapture::Lines() {
    std::vector<std::string> lines;
    std::istringstream text(Text());
    for (std::string line; std::getline(text, line);) {
        // The files are read in binary, so a CR LF line end leaves its CR behind getline.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}
