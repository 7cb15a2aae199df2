#pragma once

#include <string>

#include "kessaro_adapter/tools/serializable_exception.h"

namespace tvn::tools {

// Codes of file-system failures (the POSIX numbers of the same meaning).
inline constexpr int kNoSuchFile = 2;
inline constexpr int kOperationStopped = 4;
inline constexpr int kInputOutputFailure = 5;
inline constexpr int kNoSuchDeviceOrAddress = 6;
inline constexpr int kAccessDenied = 13;
inline constexpr int kFileExists = 17;
inline constexpr int kDiskFull = 28;
inline constexpr int kReadOnlyFileSystem = 30;
inline constexpr int kNetworkUnreachable = 9916;

// The code of a file operation that failed with this errno.
int failureCodeOf(int error);

// A file-system failure with the one or two paths it concerns. Paths are wide text
// with "/" separators; what() appends them as UTF-8 "Path1"/"Path2" lines.
class FileException : public SerializableException {
public:
    explicit FileException(const std::string& message);
    FileException(const std::string& message, int code);
    FileException(const std::string& message, const std::u16string& path);
    FileException(const std::string& message, const std::u16string& path, int code);
    FileException(const std::string& message, const std::u16string& path1,
                  const std::u16string& path2);
    FileException(const std::string& message, const std::u16string& path1,
                  const std::u16string& path2, int code);
    ~FileException() override = default;

    const char* what() const noexcept override;
    virtual std::u16string getPath1() const;
    virtual std::u16string getPath2() const;

private:
    std::u16string path1;
    std::u16string path2;
    std::string text; // what() points into it, so it lives as long as the object
};

} // namespace tvn::tools
