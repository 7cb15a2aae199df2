/*
 * Turns text into log lines with a thread id and, once a writer is attached, a time stamp, and
 * puts them into a file one byte per character. Log builds the line under its own lock and passes
 * it to a LogFileSystem, which appends it or rewrites the file and now and then rotates it. Until
 * Attach is called, lines collect in memory. The clock and console hooks are shared by the whole
 * process and have a separate lock, which is taken while the Log lock is held and so must not be
 * taken the other way round.
 */
#include "kessaro_crawler/crawler/crawler_log.h"

#include "kessaro_crawler/crawler/run_options.h"
#include "platform/files/replacing_file.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/text/file_names.h"
#include "platform/win32/threads.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tvn::crawler {

namespace {

std::mutex& HooksLock() {
    static std::mutex lock;
    return lock;
}

std::function<std::u16string()>& TimeStampHook() {
    static std::function<std::u16string()> hook;
    return hook;
}

std::function<void(const std::string&)>& ConsoleHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

std::u16string TimeStamp() {
    // The hook runs with the lock held, so it must not set a hook or write to a Log itself; the
    // mutex is not recursive.
    std::lock_guard guard(HooksLock());
    return TimeStampHook() ? TimeStampHook()() : FormatTimeStamp();
}

void ShowOnConsole(const std::string& text) {
    std::lock_guard guard(HooksLock());
    if (ConsoleHook()) {
        ConsoleHook()(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// A byte of a file name that is not UTF-8 reads as an escape character; it is
// written as that byte again, so a name on disk is logged whole and the line
// goes on after it.
bool IsEscapedFileNameByte(char16_t character) {
    const unsigned byte = static_cast<unsigned>(character) - platform::kFileNameEscapeBase;
    // The comparison with the base rules out characters for which the subtraction above has
    // wrapped. The base plus 0xFC, for example, stands for the byte 0xFC.
    return character >= platform::kFileNameEscapeBase && (byte == 0x5C || (byte >= 0x80 && byte <= 0xFF));
}

// One byte per character, cut at the first other character a byte cannot hold.
std::string LatinBytes(const std::u16string& text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t character : text) {
        // Escapes are tested first, so that one above 255 becomes its byte instead of ending the
        // line.
        if (IsEscapedFileNameByte(character)) {
            bytes += static_cast<char>(character - platform::kFileNameEscapeBase);
            continue;
        }
        if (character > 0xFF)
            break;
        bytes += static_cast<char>(character);
    }
    return bytes;
}

std::u16string Decimal(unsigned long long number) {
    std::u16string text;
    for (char digit : std::to_string(number))
        text += static_cast<char16_t>(digit);
    return text;
}

} // namespace

LogFileSystem::LogFileSystem(std::u16string path, LogFileWriting writing)
    : path_(std::move(path)), writing_(writing) {}

bool LogFileSystem::Write(const std::u16string& text) {
    // Disabled logging counts as success, so callers see no failure.
    if (path_.empty())
        return true;
    std::lock_guard guard(lock_);
    const std::string bytes = LatinBytes(text);
    const bool written =
        writing_ == LogFileWriting::Append ? AppendBytes(bytes) : ReplaceWithAppended(bytes);
    // The count starts at 0, so the size is looked at after the 1st, 101st and 201st write. Failed
    // writes count too. The line just written moves away with the file if it is rotated.
    if (writes_ % 100 == 0)
        RotateWhenTooLarge();
    ++writes_;
    return written;
}

bool LogFileSystem::AppendBytes(const std::string& bytes) {
    std::ofstream file(platform::ToLinuxPath(path_), std::ios::binary | std::ios::app);
    if (!file)
        return false;
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.flush();
    // The state is taken after the flush, so a full disk shows here; a failing close is caught
    // separately below.
    const bool written = static_cast<bool>(file);
    file.close();
    return written && !file.fail();
}

bool LogFileSystem::ReplaceWithAppended(const std::string& bytes) {
    const std::filesystem::path target = platform::ToLinuxPath(path_);
    std::string content;
    std::error_code error;
    const auto size = std::filesystem::file_size(target, error);
    // A missing file is no failure: the content then starts empty and the new bytes become the
    // whole file.
    if (error && error != std::errc::no_such_file_or_directory)
        return false;
    if (!error) {
        // Never replace a file whose old lines could not all be read.
        std::ifstream old(target, std::ios::binary);
        content.resize(static_cast<std::size_t>(size));
        old.read(content.data(), static_cast<std::streamsize>(size));
        if (!old || static_cast<std::uintmax_t>(old.gcount()) != size)
            return false;
    }
    content += bytes;
    return platform::ReplaceFileContents(target, content) == platform::ReplacingFile::Outcome::Done;
}

void LogFileSystem::RotateWhenTooLarge() {
    const std::filesystem::path file = platform::ToLinuxPath(path_);
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // A file of exactly 10,485,760 bytes stays; one byte more rotates it.
    if (error || size <= static_cast<std::uintmax_t>(RotationSize))
        return;
    std::filesystem::path old = file;
    old += ".old";
    std::filesystem::path older = file;
    older += ".old2";
    // The order matters: each name is freed before the next file moves into it. Errors are
    // ignored, since the older files may simply not exist yet.
    std::filesystem::remove(older, error);
    std::filesystem::rename(old, older, error);
    std::filesystem::rename(file, old, error);
}

std::u16string FormatTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char date[100];
    char time[100];
    // A result of 0 leaves the buffer's contents unspecified, so it is made an empty string.
    if (std::strftime(date, sizeof date, "%x", &utc) == 0)
        date[0] = 0;
    if (std::strftime(time, sizeof time, "%X", &utc) == 0)
        time[0] = 0;
    return platform::Utf8ToUtf16(std::string(date) + " " + time);
}

Log& Log::Instance() {
    static Log* const front = new Log();
    return *front;
}

bool Log::Write(std::u16string_view text) {
    std::lock_guard guard(lock_);
    // Lines held in memory get no stamp of their own; the entry they form at attachment gets one.
    const bool stamped = writer_ && writer_->WantsTimeStamp();
    std::u16string line;
    if (stamped)
        line = TimeStamp() + u" - ";
    line += u"Thread=" + Decimal(GetCurrentThreadId()) + u": ";
    if (stamped)
        line += u'\t';
    line += text;
    line += u'\n';
    if (!writer_) {
        pending_ += line;
        return true;
    }
    const bool written = writer_->Write(line);
    // The echo does not depend on the file's result and also appears when logging is disabled. It
    // has its own stamp and no thread id, and the limit covers stamp and text together.
    if (RunOptions::Instance().verbose) {
        std::u16string shown = TimeStamp() + u": " + std::u16string(text);
        if (shown.size() > ConsoleLineLimit)
            shown.resize(ConsoleLineLimit);
        ShowOnConsole(platform::Utf16ToUtf8(shown) + "\n");
    }
    return written;
}

void Log::Attach(const std::u16string& path, const std::u16string& header, LogFileWriting writing) {
    std::u16string pending;
    {
        // The lock is released before Write is called below, because Write takes it again. Another
        // thread's line may therefore land ahead of the pending ones.
        std::lock_guard guard(lock_);
        const bool enabled = RunOptions::Instance().loggingEnabled;
        writer_ = std::make_unique<LogFileSystem>(enabled ? path : std::u16string(), writing);
        pending.swap(pending_);
    }
    if (!pending.empty())
        Write(pending);
    if (!header.empty())
        Write(header);
}

// An empty function brings back the real clock.
void Log::SetTimeStampForTests(std::function<std::u16string()> timeStamp) {
    std::lock_guard guard(HooksLock());
    TimeStampHook() = std::move(timeStamp);
}

void Log::SetConsoleForTests(std::function<void(const std::string&)> console) {
    std::lock_guard guard(HooksLock());
    ConsoleHook() = std::move(console);
}

} // namespace tvn::crawler
