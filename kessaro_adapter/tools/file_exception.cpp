/*
 * Builds the failure that file operations throw: a message, a code and up to two paths, joined
 * once into the text that what() hands out. The shorter constructors all end in the one that takes
 * both paths and a code, passing empty strings for absent paths and 5 for an absent code. The
 * errno mapping at the end uses no exception object, so a caller can ask for a code before
 * deciding to throw.
 */
#include "kessaro_adapter/tools/file_exception.h"

#include <cerrno>

#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::tools {

namespace {

std::string composeText(const std::string& message, const std::u16string& path1,
                        const std::u16string& path2) {
    std::string text = message;
    // An empty path counts as not given, so a second path alone yields a Path2 line with no Path1
    // line before it.
    if (!path1.empty())
        text += "\nPath1: " + toUtf8(path1);
    if (!path2.empty())
        text += "\nPath2: " + toUtf8(path2);
    return text;
}

} // namespace

FileException::FileException(const std::string& message)
    : FileException(message, std::u16string(), std::u16string(), kInputOutputFailure) {}

FileException::FileException(const std::string& message, int code)
    : FileException(message, std::u16string(), std::u16string(), code) {}

FileException::FileException(const std::string& message, const std::u16string& path)
    : FileException(message, path, std::u16string(), kInputOutputFailure) {}

FileException::FileException(const std::string& message, const std::u16string& path, int code)
    : FileException(message, path, std::u16string(), code) {}

FileException::FileException(const std::string& message, const std::u16string& path1,
                             const std::u16string& path2)
    : FileException(message, path1, path2, kInputOutputFailure) {}

// The base class gets the bare message; the path lines exist only in text. Inside the initialisers
// path1 and path2 mean the parameters, not the members.
FileException::FileException(const std::string& message, const std::u16string& path1,
                             const std::u16string& path2, int code)
    : SerializableException(message, code), path1(path1), path2(path2),
      text(composeText(message, path1, path2)) {}

const char* FileException::what() const noexcept {
    return text.c_str();
}

std::u16string FileException::getPath1() const {
    return path1;
}

std::u16string FileException::getPath2() const {
    return path2;
}

// Several errno values share a code: ENOTDIR gives 2 just as ENOENT does. A value without a case,
// 0 included, gives 5.
int failureCodeOf(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return kNoSuchFile;
    case EACCES:
    case EPERM:
        return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
        return kDiskFull;
    case EROFS:
        return kReadOnlyFileSystem;
    default:
        return kInputOutputFailure;
    }
}

} // namespace tvn::tools
