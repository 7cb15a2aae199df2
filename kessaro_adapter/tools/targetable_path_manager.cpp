#include "kessaro_adapter/tools/targetable_path_manager.h"

#include <sys/stat.h>

#include <mutex>
#include <stdexcept>

#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_attributes.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"

namespace tvn::tools {

namespace {

const std::u16string kExcludingEdition = u"TRENNICK";

std::mutex& holderLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<TargetablePathManager>& holder() {
    static std::shared_ptr<TargetablePathManager> manager;
    return manager;
}

bool endsWithIgnoringCase(const std::u16string& text, const std::u16string& suffix) {
    if (text.size() < suffix.size())
        return false;
    return toLowerAscii(text.substr(text.size() - suffix.size())) == toLowerAscii(suffix);
}

bool sameObject(const std::string& left, const std::string& right) {
    struct stat leftStatus {};
    struct stat rightStatus {};
    if (::stat(left.c_str(), &leftStatus) != 0 || ::stat(right.c_str(), &rightStatus) != 0)
        return false;
    return leftStatus.st_dev == rightStatus.st_dev && leftStatus.st_ino == rightStatus.st_ino;
}

} // namespace

std::shared_ptr<TargetablePathManager> TargetablePathManager::instance() {
    std::lock_guard<std::mutex> guard(holderLock());
    if (!holder())
        holder() = std::make_shared<TargetablePathManager>();
    return holder();
}

void TargetablePathManager::release() {
    std::lock_guard<std::mutex> guard(holderLock());
    holder().reset();
}

TargetablePathManager::TargetablePathManager() {
    setBranding(options::getBranding());
}

void TargetablePathManager::setBranding(const std::u16string& newBranding) {
    if (newBranding.empty())
        throw std::runtime_error("TargetablePathManager : Could find branding");
    branding = newBranding;
    rule = branding == kExcludingEdition ? &TargetablePathManager::excludedFoldersRule
                                         : &TargetablePathManager::defaultRule;
}

bool TargetablePathManager::isTargetable(const std::u16string& path) const {
    return rule(*this, path);
}

void TargetablePathManager::addExcludedFolder(const std::u16string& path) {
    if (branding != kExcludingEdition)
        throw std::runtime_error("addExcludedFolder not supported for this branding");
    excludedFolders.push_back(path);
}

void TargetablePathManager::resetExcludedFolder() {
    if (branding != kExcludingEdition)
        throw std::runtime_error("resetExcludedFolder not supported for this branding");
    excludedFolders.clear();
}

bool TargetablePathManager::excludedFoldersRule(const std::u16string& path) const {
    for (const std::u16string& folder : excludedFolders) {
        if (sameText(folder, path))
            return false;
    }
    struct stat status {};
    if (::stat(toNativePath(path).c_str(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) || S_ISREG(status.st_mode);
}

bool TargetablePathManager::defaultRule(const std::u16string& path) const {
    const auto attributes = attributes::read(toNativePath(path));
    if (!attributes)
        return false;
    if (attributes->offline || attributes->reparsePoint || attributes->sparse)
        return false;
    if (attributes->system || attributes->temporary)
        return false;
    if (endsWithIgnoringCase(path, u":/MSOCache"))
        return false;
    if (sameObject(toNativePath(path), toNativePath(FileSystemTools::getWindowsDirectory())))
        return false;
    const std::u16string name = lastElement(genericPath(path));
    if (!name.empty() && name[0] == u'~' && attributes->hidden)
        return false;
    return true;
}

} // namespace tvn::tools
