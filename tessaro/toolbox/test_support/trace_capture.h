#pragma once

// Captures the trace lines written during a test into a file of a temporary
// folder, so tests can check what an operation traced (which differences a
// comparison reported, which values a call wrote).

#include "testing/files/temporary_folder.h"

#include <string>
#include <vector>

class TraceCapture {
public:
    // Starts a logger at the given level; level 20 shows comparison differences.
    explicit TraceCapture(int level = 20);
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // Ends the logger and answers everything written so far (UTF-8).
    std::string Text();
    // The same, one entry a line, without line ends.
    std::vector<std::string> Lines();

private:
    tvn::testfiles::TemporaryFolder folder_;
    bool stopped_ = false;
};
