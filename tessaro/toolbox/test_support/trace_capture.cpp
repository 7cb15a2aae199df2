/*
 * Runs the trace logger on a file in a temporary folder and reads that folder back. The logger is
 * ended before reading, and stopped_ keeps the destructor or a second reading from ending it
 * again.
 */
#include "tessaro/toolbox/test_support/trace_capture.h"

#include "tessaro/toolbox/trace_log.h"

#include <filesystem>
#include <sstream>

namespace {

// Every file of the folder: the logger may have moved on to a new file.
std::string ReadAll(const std::filesystem::path& folder) {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        text += tvn::testfiles::ReadWholeFile(entry.path());
    return text;
}

} // namespace

TraceCapture::TraceCapture(int level) {
    TraceCreate(folder_.Wide("trace.log"));
    TraceSetLevel(level);
}

TraceCapture::~TraceCapture() {
    if (!stopped_)
        TraceDestroy();
}

std::string TraceCapture::Text() {
    if (!stopped_)
        TraceDestroy();
    stopped_ = true;
    return ReadAll(folder_.path());
}

std::vector<std::string> TraceCapture::Lines() {
    std::vector<std::string> lines;
    std::istringstream text(Text());
    for (std::string line; std::getline(text, line);) {
        // getline removes only the line feed, so the carriage return of a CRLF line end is dropped
        // here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}
