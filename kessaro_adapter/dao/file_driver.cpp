#include "kessaro_adapter/dao/file_driver.h"

#include <stdexcept>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>

#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/native_path.h"

namespace tvn::filedao {

namespace {

bool isLink(const std::u16string& path) {
    struct stat status {};
    try {
        return ::lstat(tools::toNativePath(path).c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    } catch (const std::exception&) {
        return false;
    }
}

// Every element of `relative` below the open folder `base`, the last one included, is
// resolved at once without following a link: yes, no, or nothing when the system cannot
// tell (no such call, or an element that may not be searched).
std::optional<bool> linkBelow(int base, const std::string& relative) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    const long opened = ::syscall(SYS_openat2, base, relative.c_str(), &how, sizeof how);
    if (opened >= 0) {
        ::close(static_cast<int>(opened));
        return false;
    }
    switch (errno) {
    case ELOOP:
        return true;
    case ENOENT: // nothing below a missing element, and no link above it
    case ENOTDIR:
        return false;
    default:
        return std::nullopt;
    }
}

// The whole path resolved without following any link: no link on it at all (the usual
// case) answers at once, without opening the base; nothing when a link stands somewhere on
// it (perhaps above the base) or the system cannot tell.
std::optional<bool> noLinkOnTheWay(const std::string& nativePath) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long opened = ::syscall(SYS_openat2, AT_FDCWD, nativePath.c_str(), &how, sizeof how);
    if (opened >= 0) {
        ::close(static_cast<int>(opened));
        return false;
    }
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    return std::nullopt;
}

// `path` lies below `base` (as texts).
std::optional<bool> linkBelowInOneCall(const std::u16string& path, const std::u16string& base) {
    std::string nativePath;
    try {
        nativePath = tools::toNativePath(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A base reached through a link of its own is resolved from itself at once next time.
    // No link anywhere on the path is none below the base either: the base need not even
    // be converted.
    thread_local std::u16string baseBelowALink;
    if (base != baseBelowALink) {
        if (const std::optional<bool> none = noLinkOnTheWay(nativePath))
            return none;
    }
    std::string nativeBase;
    try {
        nativeBase = tools::toNativePath(base);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (nativeBase.empty() || !nativePath.starts_with(nativeBase))
        return std::nullopt;
    std::size_t start = nativeBase.size();
    if (nativeBase.back() != '/' && start < nativePath.size() && nativePath[start] != '/')
        return std::nullopt;
    while (start < nativePath.size() && nativePath[start] == '/')
        ++start;
    if (start == nativePath.size())
        return false;
    const int folder = ::open(nativeBase.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return std::nullopt;
    const std::optional<bool> found = linkBelow(folder, nativePath.substr(start));
    ::close(folder);
    if (found == false)
        baseBelowALink = base;
    return found;
}

} // namespace

bool reachedThroughLink(const std::u16string& path, const std::u16string& base) {
    if (path.size() > base.size() && path.starts_with(base)) {
        if (const std::optional<bool> found = linkBelowInOneCall(path, base))
            return *found;
    }
    for (std::size_t slash = base.size(); slash != std::u16string::npos;
         slash = path.find(u'/', slash + 1)) {
        if (slash > base.size() && isLink(path.substr(0, slash)))
            return true;
    }
    return path.size() > base.size() && isLink(path);
}

void refusePathLeavingBase(const std::u16string& path) {
    if (path.find(u'\0') != std::u16string::npos)
        throw std::invalid_argument("Path leaves its base");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'/', start);
        if (end == std::u16string::npos)
            end = path.size();
        const std::u16string_view element(path.data() + start, end - start);
        if (element == u".." || element == u".")
            throw std::invalid_argument("Path leaves its base");
        start = end + 1;
    }
}

bool isStopFailure(const std::exception& failure) {
    const auto* file = dynamic_cast<const tools::FileException*>(&failure);
    return file != nullptr && file->getCode() == tools::kOperationStopped;
}

void AbstractFileDriver::directCopy(const std::u16string&, const std::u16string&) {
    throw std::logic_error("Direct copy not supported, bad driver");
}

std::shared_ptr<dao::IInputStream> AbstractFileDriver::openInputStream(const std::u16string&) {
    throw std::logic_error("Streaming not supported, bad driver");
}

std::shared_ptr<dao::IOutputStream> AbstractFileDriver::openOutputStream(const std::u16string&,
                                                                             std::uint64_t) {
    throw std::logic_error("Streaming not supported, bad driver");
}

void AbstractFileDriver::readWithStreamUser(const std::u16string&,
                                            const std::shared_ptr<dao::IInputStream>&) {
    throw std::logic_error("StreamUser not supported, bad driver");
}

void AbstractFileDriver::writeWithStreamUser(const std::u16string&,
                                             const std::shared_ptr<dao::IOutputStream>&) {
    throw std::logic_error("StreamUser not supported, bad driver");
}

std::string AbstractFileDriver::computeSha(const std::u16string&) { return {}; }

std::string AbstractFileDriver::computeMd5(const std::u16string&) { return {}; }

std::shared_ptr<drivers::ITransaction> AbstractFileDriver::beginTransaction() {
    throw std::logic_error("Transaction not supported, bad driver");
}

} // namespace tvn::filedao
