#pragma once

// The program-wide trace log: one time-stamped line per call, indented by the
// nesting of " IN" and " OUT" lines, filtered by the level the start-up reads
// from the level file. Without a logger, or above its level, a call costs the
// level test alone; nothing is formatted. No trace call ever throws.

#include "platform/text/format.h"
#include "platform/win32/types.h"

#include <atomic>
#include <span>
#include <string_view>

// Creates the logger for the given file name (a Windows or a Linux path; it is
// converted where the file is opened). Nothing is opened before the first line.
void TraceCreate(std::u16string_view fileName);

// A negative level becomes 0 (tracing off).
void TraceSetLevel(int level);

// Closes the file and ends the logger; later trace calls do nothing.
void TraceDestroy();

// "TraceNone", "TraceError", "TraceInfo", "TraceDebug", "TraceDetail" for the
// levels 0 to 40 (index level / 10), as the log file name carries them.
std::u16string_view TraceLevelName(int level);

namespace trace_log_detail {

// The logger's level, 0 when there is no logger: read without the trace lock
// so that filtered lines cost one comparison.
extern std::atomic<int> activeLevel;

inline bool Wanted(int level) {
    const int current = activeLevel.load(std::memory_order_relaxed);
    return current != 0 && level <= current;
}

void Write(int level, std::u16string_view format,
           std::span<const platform::FormatArg> args) noexcept;
void WriteNarrow(int level, std::string_view format,
                 std::span<const platform::FormatArg> args) noexcept;

} // namespace trace_log_detail

// Writes one line with a wide printf-style format (Windows rules).
template <class... A> void TraceWrite(int level, std::u16string_view format, const A&... args) {
    if (!trace_log_detail::Wanted(level))
        return;
    const platform::FormatArg list[] = {platform::FormatArg(args)..., platform::FormatArg()};
    trace_log_detail::Write(level, format,
                            std::span<const platform::FormatArg>(list, sizeof...(A)));
}

// The same with a narrow format and narrow (UTF-8) text.
template <class... A> void TraceWriteA(int level, std::string_view format, const A&... args) {
    if (!trace_log_detail::Wanted(level))
        return;
    const platform::FormatArg list[] = {platform::FormatArg(args)..., platform::FormatArg()};
    trace_log_detail::WriteNarrow(level, format,
                                  std::span<const platform::FormatArg>(list, sizeof...(A)));
}

// Writes "The last operation failed because <system text>" at level 20 for the
// calling thread's last error and answers that error.
DWORD TraceLastError();
