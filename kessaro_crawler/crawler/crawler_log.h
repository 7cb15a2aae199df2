#pragma once

// The crawler's text log: one front that every part writes lines through. Lines
// written before a file is attached wait in memory and go to the file, as one
// entry, when it is attached. The file is rotated past 10 MiB (".old",
// ".old2"). With verbose on, lines are also shown on the console.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tvn::crawler {

namespace Quillon {
class LogBase {
public:
    virtual ~LogBase() = default;
    // False when the line did not reach its destination.
    virtual bool Write(const std::u16string& text) = 0;
    virtual bool WantsTimeStamp() { return true; }
};
} // namespace Quillon

// How a log file takes each line.
enum class LogFileWriting {
    // Appended in place: the main log, whose lines come often.
    Append,
    // The whole file is rewritten through a temporary file in its folder and
    // put in place by a rename, so a failed write leaves the old file whole.
    ReplaceWhole,
};

class LogFileSystem : public Quillon::LogBase {
public:
    // An empty path writes nothing (logging disabled). The path is in the
    // crawler's Windows form.
    explicit LogFileSystem(std::u16string path, LogFileWriting writing = LogFileWriting::Append);

    // Each character is one byte: a line is cut at its first character above
    // 255, except that the escaped bytes of a file name that is not UTF-8 are
    // written as those bytes. A failed open, write, flush or close is reported (false); the line
    // is lost and the next write tries again.
    bool Write(const std::u16string& text) override;

    static constexpr std::int64_t RotationSize = 10'485'760;

private:
    bool AppendBytes(const std::string& bytes);
    bool ReplaceWithAppended(const std::string& bytes);
    void RotateWhenTooLarge();

    const std::u16string path_;
    const LogFileWriting writing_;
    std::mutex lock_;
    std::uint64_t writes_ = 0;
};

// The current time of day in UTC: the locale's date, a blank, its time.
std::u16string FormatTimeStamp();

class Log {
public:
    Log() = default;
    virtual ~Log() = default;
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // The process-wide front; never destroyed.
    static Log& Instance();

    // Formats and writes one line; false when an attached file did not take it.
    bool Write(std::u16string_view text);
    // Replaces the writer with one for `path` (no file at all when logging is
    // disabled in the run options), writes the pending lines as one entry, then
    // the header unless it is empty.
    void Attach(const std::u16string& path, const std::u16string& header,
                LogFileWriting writing = LogFileWriting::Append);

    // Tests: the clock text and the console in place of the real ones.
    static void SetTimeStampForTests(std::function<std::u16string()> timeStamp);
    static void SetConsoleForTests(std::function<void(const std::string&)> console);

    // Verbose echo is cut to this many characters.
    static constexpr std::size_t ConsoleLineLimit = 1007;

private:
    std::mutex lock_;
    std::unique_ptr<Quillon::LogBase> writer_;
    std::u16string pending_;
};

} // namespace tvn::crawler
