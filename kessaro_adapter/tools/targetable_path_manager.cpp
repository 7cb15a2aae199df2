#include "kessaro_adapter/tools/targetable_path_manager.h"

#include <sys/stat.h>

#include <cerrno>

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

char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

// Asked of every listed child: compares in place, without copies.
bool endsWithIgnoringCase(std::u16string_view text, std::u16string_view suffix) {
    if (text.size() < suffix.size())
        return false;
    text.remove_prefix(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (lowerAscii(text[i]) != lowerAscii(suffix[i]))
            return false;
    }
    return true;
}

bool isSlash(char16_t c) { return c == u'/' || c == u'\\'; }

// Whether the last element of the path (trailing separators dropped, never the root)
// begins with "~".
bool startsWithTilde(std::u16string_view path) {
    std::size_t end = path.size();
    while (end > 0 && isSlash(path[end - 1]))
        --end;
    std::size_t start = end;
    while (start > 0 && !isSlash(path[start - 1]))
        --start;
    if (start == 0 && end >= 2 && path[1] == u':')
        start = 2; // "C:name" names no element before the drive's end
    return start < end && path[start] == u'~';
}

bool isFolderOrFile(const struct stat& status) {
    return S_ISDIR(status.st_mode) || S_ISREG(status.st_mode);
}

std::string systemFolderPath() {
    return toNativePath(FileSystemTools::getWindowsDirectory());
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
    defaultRuleInUse = branding != kExcludingEdition;
    rule = defaultRuleInUse ? &TargetablePathManager::defaultRule
                            : &TargetablePathManager::excludedFoldersRule;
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

FolderCheck TargetablePathManager::checkFolder(const std::u16string& folder) const {
    return FolderCheck(*this, folder);
}

bool TargetablePathManager::defaultRule(const std::u16string& path) const {
    const std::string nativePath = toNativePath(path);
    attributes::KnownItem item;
    if (::lstat(nativePath.c_str(), &item.status) != 0)
        return false;
    item.fatFileSystem =
        isFolderOrFile(item.status) && attributes::mayKeepFatAttributes(nativePath);
    return defaultRuleFor(path, nativePath, item, FolderCheck::identityOf(systemFolderPath()));
}

bool TargetablePathManager::defaultRuleFor(
    const std::u16string& path, const std::string& nativePath, const attributes::KnownItem& known,
    const std::optional<FolderCheck::Identity>& systemFolder) {
    // Only a lock file's name makes the hidden mark matter: others are spared reading it.
    attributes::KnownItem item = known;
    item.readHiddenMark = startsWithTilde(path);
    const attributes::FileAttributes attributes = attributes::read(nativePath, item);
    if (attributes.offline || attributes.reparsePoint || attributes.sparse)
        return false;
    if (attributes.system || attributes.temporary)
        return false;
    if (endsWithIgnoringCase(path, u":/MSOCache"))
        return false;
    // Not a link here, so the item's own status is what following it would give.
    if (systemFolder && systemFolder->device == item.status.st_dev &&
        systemFolder->inode == item.status.st_ino)
        return false;
    if (item.readHiddenMark && attributes.hidden)
        return false;
    return true;
}

FolderCheck::FolderCheck(const TargetablePathManager& manager, const std::u16string& folder)
    : manager(manager) {
    if (!manager.usesDefaultRule())
        return;
    // A child is named folder + "/" + name, without a second separator after one.
    childrenFollowASeparator = !folder.empty();
    folderIsDriveRoot = folder.ends_with(u":/") || folder.ends_with(u':');
    const std::string nativeFolder = toNativePath(folder);
    if (const auto identity = identityOf(nativeFolder)) {
        folderDevice = identity->device;
        folderKeepsFatAttributes = attributes::mayKeepFatAttributes(nativeFolder);
    }
}

bool FolderCheck::isTargetable(const std::u16string& child) const {
    if (!manager.usesDefaultRule())
        return manager.isTargetable(child);
    return isTargetable(child, toNativePath(child));
}

bool FolderCheck::isTargetable(const std::u16string& child, const std::string& nativeChild,
                               platform::EntryType listed) const {
    if (!manager.usesDefaultRule())
        return manager.isTargetable(child);
    switch (listed) {
    case platform::EntryType::Link:  // a reparse point
    case platform::EntryType::Other: // a pipe, socket or device: a system item
        return false;
    case platform::EntryType::File:
        // Without FAT attributes, only a plain file's name can refuse it: its status would
        // tell nothing more (a file is never the system folder).
        if (folderDevice && !folderKeepsFatAttributes && !startsWithTilde(child))
            return !endsWithIgnoringCase(child, u":/MSOCache");
        break;
    case platform::EntryType::Folder:
        break;
    }
    return isTargetable(child, nativeChild);
}

std::optional<bool> FolderCheck::verdictFromListing(std::string_view name,
                                                    platform::EntryType listed) const {
    if (!manager.usesDefaultRule() || !childrenFollowASeparator || name.empty())
        return std::nullopt;
    if (listed == platform::EntryType::Link || listed == platform::EntryType::Other)
        return false;
    // As above for a plain file, told from the bytes: a converted name starts with "~"
    // only where its first byte is one, and only eight ASCII bytes convert to "MSOCache".
    if (listed != platform::EntryType::File || !folderDevice || folderKeepsFatAttributes ||
        name.front() == '~')
        return std::nullopt;
    if (!folderIsDriveRoot || name.size() != 8)
        return true;
    constexpr std::string_view officeCache = "msocache";
    for (std::size_t at = 0; at < officeCache.size(); ++at) {
        if (lowerAscii(static_cast<unsigned char>(name[at])) != officeCache[at])
            return true;
    }
    return false;
}

bool FolderCheck::isTargetable(const std::u16string& child, const std::string& nativePath) const {
    if (!manager.usesDefaultRule())
        return manager.isTargetable(child);
    attributes::KnownItem item;
    if (::lstat(nativePath.c_str(), &item.status) != 0) {
        // Gone since the listing, it is no item. One that is there but cannot be reached
        // (a path longer than the system takes) is kept, to be reported when it is read:
        // left out, it would go unsaved without a word.
        return errno != ENOENT && errno != ENOTDIR;
    }
    item.fatFileSystem =
        isFolderOrFile(item.status) && mayKeepFatAttributes(nativePath, item.status.st_dev);
    return TargetablePathManager::defaultRuleFor(child, nativePath, item, systemFolderIdentity());
}

const std::optional<FolderCheck::Identity>& FolderCheck::systemFolderIdentity() const {
    if (!systemFolder)
        systemFolder = identityOf(systemFolderPath());
    return *systemFolder;
}

std::optional<FolderCheck::Identity> FolderCheck::identityOf(const std::string& nativePath) {
    struct stat status {};
    if (::stat(nativePath.c_str(), &status) != 0)
        return std::nullopt;
    return Identity{status.st_dev, status.st_ino};
}

// A child on the folder's device shares its file system; a mount point below it is asked.
bool FolderCheck::mayKeepFatAttributes(const std::string& nativeChild, dev_t device) const {
    if (folderDevice && *folderDevice == device)
        return folderKeepsFatAttributes;
    return attributes::mayKeepFatAttributes(nativeChild);
}

} // namespace tvn::tools
