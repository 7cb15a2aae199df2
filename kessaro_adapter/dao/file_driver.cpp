#include "kessaro_adapter/dao/file_driver.h"

#include <stdexcept>

#include <sys/stat.h>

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

} // namespace

bool reachedThroughLink(const std::u16string& path, const std::u16string& base) {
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
