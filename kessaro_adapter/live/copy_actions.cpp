#include "kessaro_adapter/live/copy_actions.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "kessaro_adapter/dao/data_streams.h"
#include "kessaro_adapter/dao/file_dao.h"
#include "kessaro_adapter/dao/file_driver.h"
#include "kessaro_adapter/live/restore_events.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/path_utilities.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/time_helpers.h"

namespace tvn::restore {

namespace {

using events::basicfs::FsEvent;
namespace status = events::basicfs;

bool restoresRevisions() { return options::getBranding() == u"TRENNICK"; }

// The components of a path ("/" or "\" between them; empty ones dropped).
std::vector<std::u16string> componentsOf(const std::u16string& path) {
    std::vector<std::u16string> components;
    std::u16string current;
    for (const char16_t character : path) {
        if (character != u'/' && character != u'\\') {
            current += character;
            continue;
        }
        if (!current.empty())
            components.push_back(std::move(current));
        current.clear();
    }
    if (!current.empty())
        components.push_back(std::move(current));
    return components;
}

// The components of the path below the root; none when the path does not lie below it.
std::optional<std::vector<std::u16string>> componentsBelow(const std::u16string& path,
                                                           const std::u16string& root) {
    const std::vector<std::u16string> rootParts = componentsOf(root);
    std::vector<std::u16string> parts = componentsOf(path);
    if (parts.size() < rootParts.size() || !std::equal(rootParts.begin(), rootParts.end(), parts.begin()))
        return std::nullopt;
    parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(rootParts.size()));
    return parts;
}

// A name from stored data becomes one component of a path on this machine only when it
// cannot climb out of, or stand for, the folder it is put in.
void refuseUnsafeComponent(const std::u16string& component) {
    if (component.empty() || component == u"." || component == u".." ||
        component.find_first_of(u"/\\") != std::u16string::npos ||
        component.find(u'\0') != std::u16string::npos)
        throw std::invalid_argument("Restore item name not allowed: " + tools::toUtf8(component));
}

// Whether the target lies strictly below the base once "." and ".." are folded away.
bool liesBelow(const std::u16string& target, const std::u16string& base) {
    const std::u16string folded = tools::normalisedAbsolute(target);
    std::u16string prefix = tools::normalisedAbsolute(base);
    if (prefix.empty() || prefix.back() != u'/')
        prefix += u'/';
    return folded.size() > prefix.size() && folded.starts_with(prefix);
}

// Copies through one small buffer into a temporary file that replaces the target only
// when complete.
void streamCopy(drivers::IDriver& driver, const std::u16string& source, const std::u16string& target) {
    const std::shared_ptr<dao::IInputStream> input = driver.openInputStream(source);
    tools::FileSystemTools::createDirectories(tools::parentPath(target));
    diskfiledao::OutputDiskFileStream output(target);
    std::array<char, 4096> buffer {};
    for (;;) {
        const std::streamsize got = input->read(buffer.data(), buffer.size());
        // A source that gives nothing but never ends cannot hold the copy for ever.
        if (got <= 0)
            break;
        for (std::streamsize done = 0; done < got;)
            done += output.write(buffer.data() + done, got - done);
    }
    output.close();
}

// The content of a file of the store (the item or one of its revisions) at the target.
void copyContent(filedao::IFileDao& store, const std::shared_ptr<filedao::File>& file,
                 const std::u16string& target) {
    const auto driver = store.getOperator()->getDriver();
    const auto can = driver->getCapabilities();
    if (!can->canDirectCopy() && can->canStream()) {
        streamCopy(*driver, store.getLocalPath(file), target);
        return;
    }
    // Copying the store's own path would give another file's bytes, or none.
    if (!can->canDirectCopy())
        throw std::logic_error("The store cannot give the content of its files");
    tools::FileSystemTools::copyFile(file->getPath(), target);
}

// Whether the file's modification time lies within that second: then the copy kept the
// stored file's own time, finer than the recorded seconds.
bool modifiedWithin(const std::u16string& path, std::int64_t second) {
    struct stat status {};
    return ::stat(tools::toNativePath(path).c_str(), &status) == 0 &&
           status.st_mtim.tv_sec == second;
}

// The recorded times, in order, until one cannot be read; refusals are ignored.
void applyRecordedTimes(filedao::File& file, const std::u16string& target) {
    try {
        const std::int64_t modified = tools::isoStringToTimeT(file.getLastModificationTimeUtc());
        if (!modifiedWithin(target, modified))
            tools::FileSystemTools::setLastWriteTime(target, modified);
        tools::FileSystemTools::setCreationTime(target, tools::isoStringToTimeT(file.getCreationTime()));
        tools::FileSystemTools::setLastAccessTime(target, tools::isoStringToTimeT(file.getLastAccessTime()));
    } catch (const std::exception&) {
    }
}

// What a failed copy reports: only a source that is gone is not found; every other
// failure, a full disk first of all, is a copy that did not happen.
std::int32_t failureStatus(const std::exception& failure, filedao::IFileDao& store,
                           const std::u16string& source) {
    const auto* fileFailure = dynamic_cast<const tools::FileException*>(&failure);
    if (fileFailure == nullptr || fileFailure->getCode() != tools::kNoSuchFile)
        return status::NOT_COPIED;
    try {
        const auto files = std::dynamic_pointer_cast<filedao::IFileOperator>(store.getOperator());
        if (files && !files->exists(source))
            return status::FILE_NOT_FOUND;
    } catch (const std::exception&) {
    }
    return status::NOT_COPIED;
}

// Whether anything, a link included, stands at the path.
bool entryExists(const std::u16string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(tools::toNativePath(path), error));
}

// A folder or link between the chosen folder and the target must not carry the write
// elsewhere.
void refuseLinkOnTheWay(const std::u16string& base, const std::u16string& target) {
    if (!base.empty() && filedao::reachedThroughLink(target, base))
        throw tools::FileException("Restore target reached through a link", target, tools::kAccessDenied);
}

std::string revisionTimeText(filedao::File& revision) {
    const std::int64_t seconds = tools::isoStringToTimeT(revision.getLastModificationTimeUtc());
    const std::tm parts = tools::toUtcCalendarTime(seconds);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%Hh%Mm%Ss", &parts);
    return text;
}

filedao::IFileDao* fileDaoOf(const std::shared_ptr<dao::IDao>& dao) {
    return dynamic_cast<filedao::IFileDao*>(dao.get());
}

} // namespace

void RestoreOutcome::addFolder(std::u16string target, std::u16string stored) {
    std::lock_guard guard(foldersLock);
    folders.emplace_back(std::move(target), std::move(stored));
}

void RestoreOutcome::restoreFolderTimes() {
    std::lock_guard guard(foldersLock);
    for (const auto& [target, stored] : folders) {
        struct stat source {};
        struct stat restored {};
        const std::string nativeTarget = tools::toNativePath(target);
        if (::lstat(tools::toNativePath(stored).c_str(), &source) != 0 || !S_ISDIR(source.st_mode) ||
            ::lstat(nativeTarget.c_str(), &restored) != 0 || !S_ISDIR(restored.st_mode))
            continue;
        const timespec times[2] = {source.st_atim, source.st_mtim};
        ::utimensat(AT_FDCWD, nativeTarget.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

AbstractCopyAction::AbstractCopyAction(std::shared_ptr<events::EventQueue> eventQueue,
                                       dao::BusinessObject item, std::shared_ptr<dao::IDao> dao,
                                       const std::string& targetUri,
                                       std::u16string sourceParentPath)
    : eventQueue(std::move(eventQueue)), item(std::move(item)),
      targetUri(std::make_shared<std::string>(targetUri)), dao(std::move(dao)),
      sourceParentPath(std::move(sourceParentPath)) {}

void AbstractCopyAction::reportFailuresTo(std::shared_ptr<RestoreOutcome> restore) {
    outcome = std::move(restore);
}

void AbstractCopyAction::countFailure() {
    if (outcome)
        outcome->addFailure();
}

void AbstractCopyAction::pushFsEvent(const std::string& id, std::int32_t itemStatus,
                                     const std::u16string& target) {
    eventQueue->push(std::make_shared<FsEvent>(id, itemStatus, tools::toUtf8(target)), false);
}

std::vector<std::u16string> AbstractCopyAction::placedComponents(filedao::IFileDao& store,
                                                                 const std::u16string& itemPath) const {
    const std::u16string& root = store.getBasePath();
    std::optional<std::vector<std::u16string>> parts = componentsBelow(itemPath, root);
    if (!parts || parts->empty())
        throw std::invalid_argument("Restore item lies outside its store: " + tools::toUtf8(itemPath));
    if (baseFolder().empty()) {
        // Back to the item's own place: nothing is cut.
    } else if (restoresRevisions()) {
        // Everything below the store but its first component (the drive's folder).
        parts->erase(parts->begin());
    } else if (const auto selectedParent = componentsBelow(sourceParentPath, root);
               selectedParent && selectedParent->size() < parts->size() &&
               std::equal(selectedParent->begin(), selectedParent->end(), parts->begin())) {
        // The selection and what lies below it are recreated under the chosen folder.
        parts->erase(parts->begin(), parts->begin() + static_cast<std::ptrdiff_t>(selectedParent->size()));
    }
    return *parts;
}

std::u16string AbstractCopyAction::baseFolder() const {
    return tools::genericPath(tools::fromUtf8(*targetUri));
}

std::u16string AbstractCopyAction::joinBelowBase(const std::vector<std::u16string>& components) const {
    const std::u16string base = baseFolder();
    // The component the revisions edition cuts may be the whole of a top folder.
    if (components.empty() && !base.empty())
        return base;
    if (components.empty())
        throw std::invalid_argument("Restore item has no place of its own");
    for (const std::u16string& component : components)
        refuseUnsafeComponent(component);
    std::u16string target;
    std::u16string relative;
    for (const std::u16string& component : components)
        relative = relative.empty() ? component : relative + u"/" + component;
    if (base.empty()) {
        // Back to the item's own place: its first component is its drive's folder.
        target = tools::uriToPath(relative);
        if (tools::rootOf(target).empty())
            throw std::invalid_argument("Restore item has no place of its own: " + tools::toUtf8(relative));
        return target;
    }
    target = tools::joinPath(base, relative);
    if (!liesBelow(target, base))
        throw std::invalid_argument("Restore target leaves the chosen folder: " + tools::toUtf8(target));
    return target;
}

std::u16string AbstractCopyAction::formTarget(filedao::IFileDao& store) const {
    std::vector<std::u16string> components = placedComponents(store, pathOfItem(*item));
    // The file or folder bears the name the store gives the item.
    if (!components.empty())
        components.back() = item->getName();
    return joinBelowBase(components);
}

std::u16string AbstractCopyAction::formRevisionTarget(filedao::IFileDao& store,
                                                      const std::u16string& revisionName,
                                                      const std::u16string& time) const {
    // The revisions of a file live elsewhere in the store; they go beside the file.
    std::vector<std::u16string> components = placedComponents(store, pathOfItem(*item));
    const std::u16string leaf = components.empty() ? std::u16string() : components.back();
    if (!components.empty())
        components.pop_back();
    components.push_back(revisionName + u"-revisions");
    components.push_back(time);
    components.push_back(tools::lastElement(pathOfItem(*item)));
    return joinBelowBase(components);
}

std::u16string pathOfItem(const dao::IBusinessObject& item) {
    auto* object = const_cast<dao::IBusinessObject*>(&item);
    if (const auto* file = filedao::objectAs<filedao::File>(object))
        return file->getPath();
    if (const auto* folder = filedao::objectAs<filedao::Folder>(object))
        return folder->getPath();
    if (const auto* mountPoint = dynamic_cast<dao::MountPoint*>(object))
        return mountPoint->getPath();
    return {};
}

std::u16string getFirstComponentBelow(std::u16string base, std::u16string path) {
    try {
        const std::vector<std::u16string> baseParts = componentsOf(base);
        const std::vector<std::u16string> parts = componentsOf(path);
        if (parts.size() <= baseParts.size() ||
            !std::equal(baseParts.begin(), baseParts.end(), parts.begin()))
            return {};
        return parts[baseParts.size()];
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace tvn::restore

namespace tvn::restore::basicfs {

namespace status = events::basicfs;

void CopyFolderToUri::execute() {
    filedao::IFileDao* store = fileDaoOf(dao);
    if (store == nullptr || filedao::objectAs<filedao::Folder>(item.get()) == nullptr)
        throw std::runtime_error("Create Folder action requires File Dao");
    std::u16string target;
    try {
        target = formTarget(*store);
        refuseLinkOnTheWay(baseFolder(), target);
        const bool there = entryExists(target);
        if (!there)
            tools::FileSystemTools::createDirectories(target);
        if (outcome)
            outcome->addFolder(target, pathOfItem(*item));
        if (there) {
            pushFsEvent(item->getId(), status::FOLDER_NOP, target);
            return;
        }
    } catch (const std::exception&) {
        countFailure();
        pushFsEvent(item->getId(), status::NOT_COPIED, target);
        throw;
    }
    pushFsEvent(item->getId(), status::COPIED, target);
}

void CopyFileToUri::execute() {
    filedao::IFileDao* store = fileDaoOf(dao);
    const auto file = std::dynamic_pointer_cast<filedao::File>(item);
    if (store == nullptr || !file)
        throw std::runtime_error("Copy File action requires file DAO and file BO");
    std::u16string target;
    try {
        target = formTarget(*store);
    } catch (const std::exception&) {
        countFailure();
        pushFsEvent(item->getId(), status::NOT_COPIED, target);
        throw;
    }
    pushFsEvent(item->getId(), status::COPYING, target);
    try {
        refuseLinkOnTheWay(baseFolder(), tools::parentPath(target));
        copyContent(*store, file, target);
    } catch (const std::exception& failure) {
        countFailure();
        pushFsEvent(item->getId(), failureStatus(failure, *store, file->getPath()), target);
        throw;
    }
    applyRecordedTimes(*file, target);
    pushFsEvent(item->getId(), status::COPIED, target);
}

void CopyFileAndRevisionsToUri::copyRevision(filedao::IFileDao& store,
                                             const std::shared_ptr<filedao::File>& revision) {
    // A revision time that cannot be read ends the action: no later copy is made.
    const std::u16string time = tools::fromUtf8(revisionTimeText(*revision));
    std::u16string target;
    try {
        target = formRevisionTarget(store, revision->getName(), time);
        dbg::startLogLine("targetPath.string()") << " = " << tools::toUtf8(target);
        refuseLinkOnTheWay(baseFolder(), tools::parentPath(target));
        copyContent(store, revision, target);
    } catch (const std::exception& failure) {
        countFailure();
        pushFsEvent(revision->getId(), failureStatus(failure, store, revision->getPath()), target);
        throw;
    }
    applyRecordedTimes(*revision, target);
    pushFsEvent(revision->getId(), status::COPIED, target);
}

void CopyFileAndRevisionsToUri::execute() {
    dbg::CallTracer tracer("tvn::restore::basicfs::CopyFileAndRevisionsToUri::execute");
    filedao::IFileDao* store = fileDaoOf(dao);
    if (store == nullptr || filedao::objectAs<filedao::File>(item.get()) == nullptr)
        throw std::runtime_error("Copy File action requires file DAO and file BO");
    if (const auto versioned = std::dynamic_pointer_cast<filedao::VirtualFile>(item)) {
        const filedao::VirtualFile::Revisions revisions(versioned->revisionsBegin(), versioned->revisionsEnd());
        for (const auto& revision : revisions)
            copyRevision(*store, revision);
    }
    CopyFileToUri current(eventQueue, item, dao, *targetUri, sourceParentPath);
    current.reportFailuresTo(outcome);
    current.execute();
}

} // namespace tvn::restore::basicfs
