#pragma once

// What the shadow-copy code shares: backslash paths, the folder checks, the
// text of a system error, the two failures that carry every problem of a copy
// back to the engine, and the cancel flag that a console event sets.

#include "platform/win32/types.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tvn::crawler {

// A failure with a ready message. Thrown and caught by value.
class CFerrolinException {
public:
    explicit CFerrolinException(std::u16string message) : message_(std::move(message)) {}
    const std::u16string& GetMessage() const { return message_; }

private:
    std::u16string message_;
};

// A failed call of the snapshot service: its result and where it was made.
class CComException {
public:
    CComException(std::int32_t result, std::string sourceFile, std::int32_t line)
        : result_(result), sourceFile_(std::move(sourceFile)), line_(line) {}
    std::int32_t GetResult() const { return result_; }
    std::u16string GetSourceFile() const;
    std::int32_t GetLine() const { return line_; }

private:
    std::int32_t result_;
    std::string sourceFile_;
    std::int32_t line_;
};

// Set by a console event while a snapshot is taken; the engine clears it when a
// run starts, so one event cancels the run it came during and no later one.
extern std::atomic<bool> CopyCancelled;

// The folder, one backslash unless it is empty or ends in one, and the name.
std::u16string CombinePath(const std::u16string& folder, const std::u16string& name);
bool StartsWithText(const std::u16string& text, const std::u16string& prefix);
bool EndsWithChar(const std::u16string& text, char16_t character);
// The extended-length form ("\\?\C:\...", "\\?\UNC\server\...").
void AddLongPathPrefix(std::u16string& path);
// The path less its first (length of old root) characters, joined to the new root.
std::u16string RebasePath(const std::u16string& newRoot, const std::u16string& path,
                          const std::u16string& oldRoot);
// The non-empty pieces between backslashes, and the last of them.
std::vector<std::u16string> SplitPathComponents(const std::u16string& path);
std::u16string GetFileNamePart(const std::u16string& path);

// Raises CFerrolinException when the answer cannot be known.
bool DirectoryExists(const std::u16string& path);
// Creates every missing folder of a drive-letter path; raises CFerrolinException.
void CreateDirectoryTree(const std::u16string& path);

// "<system text> (Error number <code>)", or "Error <code>" without a system text.
std::u16string GetErrorText(DWORD code);

// The console control handler of a copy: every event type sets CopyCancelled
// and counts as handled (the service stops all the same).
BOOL ConsoleControlHandler(DWORD controlType);

} // namespace tvn::crawler
