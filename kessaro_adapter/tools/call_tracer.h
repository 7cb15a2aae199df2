#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>

// The engine's call trace: one file per process, "__LOG__/log_KA.txt" under the current
// directory, one column per thread. Tracing is off until a traced call finds that file
// and then stays on for the rest of the process. Nothing here ever throws.
namespace tvn::dbg {

// Scoped: writes "name(){" when made and "} " when it goes out of scope, indented by the
// thread's depth in the thread's column, and adds the call's duration to the statistics.
// An empty name makes an inert tracer.
class CallTracer {
public:
    explicit CallTracer(const std::string& name) noexcept;
    ~CallTracer();
    CallTracer(const CallTracer&) = delete;
    CallTracer& operator=(const CallTracer&) = delete;

private:
    std::string name;
    bool opened = false;
};

// One trace line, written when the last shared pointer to it goes. It holds the
// process-wide line lock for its whole life: nothing traced may run while a line is open.
class LogLine {
public:
    LogLine();
    ~LogLine();
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

private:
    friend struct LogLineAccess;
    std::ostringstream text;
    std::unique_lock<std::mutex> hold;
};

// Values are written only while tracing is on; wide text goes in as UTF-8.
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, const std::string& value);
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, const char* value);
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, const std::u16string& value);
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, int value);
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, unsigned int value);
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, long value);
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, unsigned long value);
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, long long value);
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, unsigned long long value);
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, bool value);
std::shared_ptr<LogLine> operator<<(std::shared_ptr<LogLine> line, const void* value);

// Starts a free-form line: startLogLine("e.what()") << " = " << e.what();
template <typename Value> std::shared_ptr<LogLine> startLogLine(const Value& value) {
    return std::make_shared<LogLine>() << value;
}

// Appends the per-name call count, average and total, longest total first.
void writeCallStatistics();

// Makes the caller's stream the trace stream (the caller keeps it alive); null switches
// tracing off, anything else on.
void setTraceStream(std::ostream* stream);

// Lines deeper than this are dropped; depth counting and statistics go on. 100 at start.
void setMaxTraceDepth(std::uint32_t depth);
std::uint32_t getMaxTraceDepth();

} // namespace tvn::dbg
