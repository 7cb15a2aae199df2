/*
 * Writes a log of traced calls, with a time column and one column per thread, and sums up the time
 * spent under each traced name. A CallTracer writes an opening line when built and a closing line
 * when destroyed; a LogLine gathers its text in memory and writes it out when it goes. One
 * process-wide state holds the stream, the columns and the statistics under a single lock, while
 * call depth and entry times are kept per thread. Tracing turns on when the log file exists in the
 * working directory or a stream is set, and errors inside the tracer are swallowed so that they do
 * not reach the traced code.
 */
#include "kessaro_adapter/tools/call_tracer.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::dbg {

namespace {

namespace fs = std::filesystem;
using boost::posix_time::ptime;
using boost::posix_time::time_duration;

constexpr char kOpeningText[] = "(){";
constexpr char kClosingText[] = "} ";
// As wide as a thread column, so that it fills the column of the thread that ended.
constexpr char kThreadExitBanner[] = "\\________ THREAD EXIT _______/";
// Fits "HH:MM:SS.ffffff" exactly: 8 characters and 7 for the fraction.
constexpr int kTimeColumnWidth = 15;
constexpr int kThreadColumnWidth = 30;
constexpr char kColumnSeparator[] = "|";

struct CallStatistics {
    std::uint32_t count = 0;
    time_duration total;
};

struct TracerState {
    // The flags and the depth limit are atomic because they are also read without lineLock.
    std::atomic<bool> shutDown{false};
    std::atomic<bool> on{false};
    // Where lines go: either the file held by ownedStream, or a stream the caller owns and must
    // keep alive while it is set.
    std::ostream* stream = nullptr;
    std::shared_ptr<std::ostream> ownedStream;
    ptime startTime; // not-a-date-time until the first traced call while on
    std::vector<std::thread::id> threadColumns; // a default id marks a freed column
    std::map<std::string, CallStatistics> statistics;
    std::atomic<std::uint32_t> maxDepth{100};
    std::mutex lineLock;
};

// Never destroyed: threads may still trace while static objects go away at exit, and the
// shut-down guard below is what turns tracing off then.
TracerState& state() {
    static TracerState* tracerState = new TracerState;
    return *tracerState;
}

struct ShutDownGuard {
    ShutDownGuard() { state(); }
    ~ShutDownGuard() { state().shutDown = true; }
};
const ShutDownGuard shutDownGuard;

struct ThreadRecord {
    bool active = false;
    std::uint32_t depth = 0;
    // One entry per open tracer of the thread, innermost last.
    std::vector<ptime> entryTimes;

    // The thread-exit step: a banner tracer writes the banner and frees the column.
    ~ThreadRecord() {
        // A thread that never traced while tracing was on has no column to give back. The banner's
        // use of depth and entryTimes is valid because members are destroyed only after this body.
        if (!active)
            return;
        CallTracer banner(kThreadExitBanner);
    }
};
thread_local ThreadRecord threadRecord;

ptime now() {
    return boost::posix_time::microsec_clock::local_time();
}

// "HH:MM:SS" with ".ffffff" when there is a fraction, or "not-a-date-time".
std::string formatDuration(const time_duration& duration) {
    return boost::posix_time::to_simple_string(duration);
}

// Fill the column first, then write the value over the fill; a longer value runs over the
// separator and is overwritten in turn by the next column.
void writeColumn(std::ostream& out, int width, char fill, const std::string& separator,
                 const std::string& value) {
    // The fill also makes the closing seek possible, as a string stream cannot move past what it
    // holds.
    const std::streampos start = out.tellp();
    out << std::string(width, fill) << separator;
    out.seekp(start);
    out << value;
    out.seekp(start + std::streamoff(width + separator.size()));
}

// Call with lineLock held. Columns are handed out in order of first use and freed ones are taken
// again, so the log does not widen with each new thread.
size_t columnOfThread(TracerState& tracer, std::thread::id thread) {
    auto& columns = tracer.threadColumns;
    auto owned = std::find(columns.begin(), columns.end(), thread);
    if (owned != columns.end())
        return owned - columns.begin();
    auto free = std::find(columns.begin(), columns.end(), std::thread::id());
    if (free != columns.end()) {
        *free = thread;
        return free - columns.begin();
    }
    columns.push_back(thread);
    return columns.size() - 1;
}

void freeColumnOfThread(TracerState& tracer, std::thread::id thread) {
    auto& columns = tracer.threadColumns;
    std::replace(columns.begin(), columns.end(), thread, std::thread::id());
}

bool lineDepthIsShown() {
    // The outermost call has depth 0, so a limit of 100 shows 101 levels.
    return threadRecord.depth <= state().maxDepth;
}

// Steps run at the start of every tracer: the on/off rule and the opening of the file.
bool prepareTracing() {
    // The lock is released on return and must be: the caller then builds a LogLine on the same
    // non-recursive mutex.
    TracerState& tracer = state();
    std::lock_guard<std::mutex> lock(tracer.lineLock);
    if (tracer.shutDown) {
        tracer.on = false;
        tracer.stream = nullptr;
        return false;
    }
    const fs::path path = fs::absolute(fs::current_path()) / "__LOG__" / "log_KA.txt";
    // While off, each new tracer looks for the file again, so creating it turns tracing on in a
    // running process.
    if (!tracer.on) {
        std::error_code error;
        if (fs::exists(path, error))
            tracer.on = true;
    }
    if (!tracer.on)
        return false;
    if (tracer.stream == nullptr) {
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        // Truncates, so the file whose presence turned tracing on loses its old content.
        auto file = std::make_shared<std::ofstream>(path, std::ios::out | std::ios::trunc);
        if (!*file)
            return false;
        tracer.ownedStream = file;
        tracer.stream = file.get();
    }
    // Makes the thread's exit write the banner.
    threadRecord.active = true;
    // Set once, so times in the log count from the first traced call.
    if (tracer.startTime.is_not_a_date_time())
        tracer.startTime = now();
    return true;
}

} // namespace

struct LogLineAccess {
    static std::ostringstream& text(LogLine& line) { return line.text; }

    template <typename Value>
    static std::shared_ptr<LogLine> write(std::shared_ptr<LogLine> line, const Value& value) {
        // A null line passes through, which lets a chain of << run on without a check at each
        // step.
        if (!line || !state().on)
            return line;
        try {
            line->text << value;
        } catch (...) {
        }
        return line;
    }
};

// The line keeps lineLock until it is destroyed, so lines of different threads cannot mix. A
// thread must not start another line or tracer while it holds one.
LogLine::LogLine() : hold(state().lineLock) {
    TracerState& tracer = state();
    if (!tracer.on)
        return;
    try {
        const std::thread::id thread = std::this_thread::get_id();
        // Looked up before the columns are drawn, so that a thread's first line already includes
        // its own column.
        const size_t column = columnOfThread(tracer, thread);
        writeColumn(text, kTimeColumnWidth, ' ', kColumnSeparator,
                    formatDuration(now() - tracer.startTime));
        for (std::thread::id owner : tracer.threadColumns) {
            // Slashes mark a column no thread owns at the moment.
            const char fill = owner == std::thread::id() ? '/' : ' ';
            writeColumn(text, kThreadColumnWidth, fill, kColumnSeparator, "");
        }
        // Back to the thread's own column: column 2 starts at 16 + 31 * 2 = 78. The dots then
        // indent by call depth.
        text.seekp((kTimeColumnWidth + 1) + (kThreadColumnWidth + 1) * column);
        if (lineDepthIsShown())
            text << std::string(threadRecord.depth, '.');
    } catch (...) {
    }
}

LogLine::~LogLine() {
    try {
        TracerState& tracer = state();
        if (!tracer.on || tracer.shutDown || tracer.stream == nullptr)
            return;
        // Lines that are too deep are dropped only here; their calls still count in the
        // statistics.
        if (!lineDepthIsShown() || text.fail())
            return;
        *tracer.stream << text.str() << '\n';
        // Flushed line by line because the state is never destroyed, so nothing else is sure to
        // close an owned file at exit.
        tracer.stream->flush();
    } catch (...) {
    }
}

CallTracer::CallTracer(const std::string& tracedName) noexcept {
    try {
        if (!prepareTracing())
            return;
        if (tracedName.empty())
            return;
        name = tracedName;
        {
            LogLine line;
            // The banner tracer leaves its opening line without a name; its text comes with the
            // closing line.
            if (name != kThreadExitBanner)
                LogLineAccess::text(line) << name << kOpeningText;
            threadRecord.entryTimes.push_back(now());
        }
        // Raised after the opening line, and lowered before the closing one, so both have the same
        // indent.
        ++threadRecord.depth;
        // Set last, so the destructor undoes depth and entry time only if both were recorded.
        opened = true;
    } catch (...) {
    }
}

CallTracer::~CallTracer() {
    if (!opened)
        return;
    try {
        // Depth and entry times stay balanced even when tracing was switched off meanwhile.
        --threadRecord.depth;
        const ptime entered = threadRecord.entryTimes.back();
        threadRecord.entryTimes.pop_back();
        TracerState& tracer = state();
        if (!tracer.on)
            return;

        LogLine line;
        // Safe to touch because the line above holds lineLock. The total includes the time of
        // nested traced calls.
        CallStatistics& statistics = tracer.statistics[name];
        ++statistics.count;
        statistics.total += now() - entered;
        if (name != kThreadExitBanner) {
            LogLineAccess::text(line) << kClosingText;
            return;
        }
        LogLineAccess::text(line) << kThreadExitBanner;
        // Freed once this line's columns are drawn, so the slashes begin with the next line.
        freeColumnOfThread(tracer, std::this_thread::get_id());
    } catch (...) {
    }
}

std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, const std::string& value) {
    return LogLineAccess::write(std::move(line), value);
}
// Without this overload a string literal would pick the const void* one and print an address. Null
// prints as nothing.
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, const char* value) {
    return LogLineAccess::write(std::move(line), value ? value : "");
}
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, const std::u16string& value) {
    // Checked here as well, to spare the UTF-8 conversion while tracing is off.
    if (!line || !state().on)
        return line;
    return LogLineAccess::write(std::move(line), tools::toUtf8(value));
}
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, int value) {
    return LogLineAccess::write(std::move(line), value);
}
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, unsigned int value) {
    return LogLineAccess::write(std::move(line), value);
}
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, long value) {
    return LogLineAccess::write(std::move(line), value);
}
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, unsigned long value) {
    return LogLineAccess::write(std::move(line), value);
}
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, long long value) {
    return LogLineAccess::write(std::move(line), value);
}
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, unsigned long long value) {
    return LogLineAccess::write(std::move(line), value);
}
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, bool value) {
    return LogLineAccess::write(std::move(line), value ? "1" : "0");
}
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, const void* value) {
    return LogLineAccess::write(std::move(line), value);
}

void writeCallStatistics() {
    try {
        TracerState& tracer = state();
        if (!tracer.on)
            return;
        std::lock_guard<std::mutex> lock(tracer.lineLock);
        if (tracer.stream == nullptr)
            return;
        // Copied from a map ordered by name, so the stable sort below leaves equal totals in name
        // order.
        std::vector<std::pair<std::string, CallStatistics>> rows(tracer.statistics.begin(),
                                                                 tracer.statistics.end());
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            return a.second.total > b.second.total;
        });
        for (const auto& [name, statistics] : rows) {
            std::ostringstream row;
            writeColumn(row, 40, ' ', ": ", name);
            writeColumn(row, 6, ' ', " * ", std::to_string(statistics.count));
            // The mean per call: 4 calls with a total of 2 seconds show 00:00:00.500000. The count
            // is at least 1, since an entry is created and counted in the same step.
            writeColumn(row, 15, ' ', " = ",
                        formatDuration(statistics.total / static_cast<int>(statistics.count)));
            row << formatDuration(statistics.total);
            *tracer.stream << row.str() << '\n';
            tracer.stream->flush();
        }
    } catch (...) {
    }
}

// The caller keeps ownership of the stream. Null turns tracing off, but the next tracer turns it
// on again if the log file exists.
void setTraceStream(std::ostream* stream) {
    TracerState& tracer = state();
    std::lock_guard<std::mutex> lock(tracer.lineLock);
    tracer.stream = stream;
    tracer.ownedStream.reset();
    tracer.on = stream != nullptr;
}

// Takes effect at once, even for calls already open: a closing line is judged by the limit in
// force when it is written.
void setMaxTraceDepth(std::uint32_t depth) {
    state().maxDepth = depth;
}

std::uint32_t getMaxTraceDepth() {
    return state().maxDepth;
}

} // namespace tvn::dbg
