#include "tessaro/toolbox/trace_log.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/text/unicode_units.h"
#include "platform/win32/last_error.h"
#include "platform/win32/time.h"
#include "tessaro/toolbox/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>

namespace trace_log_detail {
std::atomic<int> activeLevel{0};
}

namespace {

// Buffer sizes of the message and of the whole line, terminator included.
constexpr std::size_t messageCapacity = 32768;
constexpr std::size_t lineCapacity = 32768;

struct TraceLogger {
    FileDescriptor file;
    int level = 0;
    unsigned tag = 0;
    int depth = 0;
    std::u16string fileName;
    SYSTEMTIME opened{};
};

// The lock outlives the logger and every static object, since threads may
// trace while the program shuts down.
std::mutex& TraceLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Guarded by TraceLock(); kept past static destruction like the lock.
std::unique_ptr<TraceLogger>& Logger() {
    static auto* logger = new std::unique_ptr<TraceLogger>;
    return *logger;
}

void PublishLevel() {
    const auto& logger = Logger();
    trace_log_detail::activeLevel.store(logger ? logger->level : 0, std::memory_order_relaxed);
}

bool SameDay(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

// The log holds personal data: only its owner may read it.
FileDescriptor OpenLogFile(const std::u16string& fileName, bool replace) {
    if (fileName.empty())
        return {};
    const std::filesystem::path path = platform::ToLinuxPath(fileName);
    if (path.empty())
        return {};
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_APPEND);
    FileDescriptor file(::open(path.c_str(), flags, 0600));
    if (file.IsOpen())
        ::fchmod(file.Get(), 0600);
    return file;
}

// The first line creates the file; the first line of a new local day reopens
// it, so that a long run's file is opened afresh every day. The reopened file continues after the
// lines already in it.
void EnsureFileOpen(TraceLogger& log, const SYSTEMTIME& now) {
    if (log.file.IsOpen() && SameDay(log.opened, now))
        return;
    const bool reopening = log.file.IsOpen();
    log.file.Close();
    log.file = OpenLogFile(log.fileName, !reopening);
    if (log.file.IsOpen())
        log.opened = now;
}

bool Contains(std::u16string_view text, std::u16string_view marker) {
    return text.find(marker) != std::u16string_view::npos;
}

// The indentation of this line, and the depth for the next one. An IN line
// stands at the outer depth, the lines up to its OUT line one deeper.
std::size_t IndentAndMoveDepth(TraceLogger& log, std::u16string_view message) {
    if (Contains(message, u" OUT") && log.depth > 0)
        --log.depth;
    if (Contains(message, u" RESET"))
        log.depth = 0;
    const auto indent = static_cast<std::size_t>(log.depth) * 2;
    if (Contains(message, u" IN"))
        ++log.depth;
    return indent;
}

// A "%" not followed by another "%" becomes a blank.
void BlankLonePercentSigns(std::u16string& message) {
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (message[i] == u'%' && (i + 1 == message.size() || message[i + 1] != u'%'))
            message[i] = u' ';
    }
}

// Cuts without leaving half of a surrogate pair behind.
void CutTo(std::u16string& text, std::size_t length) {
    if (text.size() <= length)
        return;
    if (length > 0 && platform::unicode::IsHighSurrogate(text[length - 1]))
        --length;
    text.resize(length);
}

std::u16string Prefix(const SYSTEMTIME& now, unsigned tag) {
    return platform::Format(u"%02d:%02d:%02d_%03d %X : ", now.wHour, now.wMinute, now.wSecond,
                            now.wMilliseconds, tag);
}

// Under the trace lock. A line that finds no file is lost and moves no
// indentation; the next line tries to open the file again. A message longer than its buffer is cut,
// and so is a line that would not fit: the line always ends in "\r\n".
void WriteLine(int level, std::u16string message) {
    const auto& logger = Logger();
    if (!logger || logger->level == 0 || level > logger->level)
        return;
    TraceLogger& log = *logger;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EnsureFileOpen(log, now);
    if (!log.file.IsOpen())
        return;

    std::u16string line = Prefix(now, log.tag);
    CutTo(message, messageCapacity - 1);
    line.append(IndentAndMoveDepth(log, message), u' ');
    BlankLonePercentSigns(message);
    line += message;
    CutTo(line, lineCapacity - 1 - 2);
    line += u"\r\n";
    const std::string bytes = platform::Utf16ToWindows1252(line);
    WriteFully(log.file.Get(), bytes.data(), bytes.size());
}

template <class FormatLine> void WriteGuarded(int level, FormatLine formatLine) noexcept {
    try {
        std::lock_guard guard(TraceLock());
        try {
            WriteLine(level, formatLine());
        } catch (...) {
            // A trace call never fails its caller.
        }
    } catch (...) {
        // Even the lock failing is no reason to fail the caller.
    }
}

} // namespace

namespace trace_log_detail {

void Write(int level, std::u16string_view format,
           std::span<const platform::FormatArg> args) noexcept {
    WriteGuarded(level, [&] { return platform::FormatWide(format, args); });
}

// Narrow text is UTF-8 here; it goes to the file in the same code page as wide lines.
void WriteNarrow(int level, std::string_view format,
                 std::span<const platform::FormatArg> args) noexcept {
    WriteGuarded(level,
                 [&] { return platform::Utf8ToUtf16(platform::FormatNarrow(format, args)); });
}

} // namespace trace_log_detail

void TraceCreate(std::u16string_view fileName) {
    try {
        std::lock_guard guard(TraceLock());
        auto& logger = Logger();
        logger = std::make_unique<TraceLogger>();
        logger->fileName = fileName;
        PublishLevel();
    } catch (...) {
    }
}

void TraceSetLevel(int level) {
    try {
        std::lock_guard guard(TraceLock());
        auto& logger = Logger();
        if (!logger)
            return;
        logger->level = level < 0 ? 0 : level;
        PublishLevel();
    } catch (...) {
    }
}

void TraceDestroy() {
    try {
        std::lock_guard guard(TraceLock());
        Logger().reset();
        PublishLevel();
    } catch (...) {
    }
}

std::u16string_view TraceLevelName(int level) {
    static constexpr std::u16string_view names[] = {u"TraceNone", u"TraceError", u"TraceInfo",
                                                    u"TraceDebug", u"TraceDetail"};
    const int index = level / 10;
    if (index < 0 || index >= static_cast<int>(std::size(names)))
        return u"";
    return names[index];
}

DWORD TraceLastError() {
    const DWORD error = GetLastError();
    TraceWrite(20, u"The last operation failed because %s", ErrorMessageText(error));
    SetLastError(error);
    return error;
}
