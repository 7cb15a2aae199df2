/*
 * Joins two stores: the catalogue, whose rows tell where each profile lies, and an inner folder
 * store, which works under one root folder at a time. Loading, updating and deleting follow one
 * path: find the row, point the inner store at the row's backup path with useRootFolder, then pass
 * the call on. The inner root is shared state that stays as the last call left it, so code that
 * uses profileDao on a profile must set it first. Moving, importing and the search for a profile
 * on a remounted volume keep row and disk in step.
 */
#include "kessaro_adapter/desktop/desktop_profile_proxy_dao.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "kessaro_adapter/profiles/profile_info.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "platform/files/folder_listing.h"

namespace tvn::desktop::profile {

namespace {

namespace fs = std::filesystem;
using tools::FileSystemTools;

fs::path native(const std::u16string& path) { return fs::path(tools::toNativePath(path)); }

// Whether something is at the path; a file-system error (a drive that is gone, a
// folder that cannot be searched) throws fs::filesystem_error.
bool existsOnDisk(const std::u16string& path) { return fs::exists(native(path)); }

// Identity on disk, not text. Only when neither exists is there nothing to compare.
bool sameFolder(const std::u16string& left, const std::u16string& right) {
    std::error_code error;
    // Depending on the library, equivalent may also report an error when just one folder is
    // missing. That case is answered with false, meaning different folders; the throw is left for
    // two missing ones.
    const bool same = fs::equivalent(native(left), native(right), error);
    if (error && !existsOnDisk(left) && !existsOnDisk(right))
        throw fs::filesystem_error("cannot compare folders", native(left), native(right), error);
    return !error && same;
}

std::u16string normalisedAbsolute(const std::u16string& path) {
    std::u16string generic = tools::genericPath(path);
    // A path without a root is taken relative to the current directory before it is normalised, so
    // that a leading ".." has something to climb. With "/home/u" as current directory,
    // "../p/./Work" becomes "/home/p/Work". The normalising is purely textual and does not resolve
    // links.
    if (tools::rootOf(generic).empty())
        generic = tools::joinPath(FileSystemTools::getCurrentDirectory(), generic);
    return tools::fromUtf8(fs::path(tools::toUtf8(generic)).lexically_normal().generic_string());
}

bool isMetadataName(std::string_view name) { return name == ".svn" || name == ".DS_Store"; }

// Every folder and file of the source, metadata left aside as the copy leaves it, is in
// the copy, files with the same size. Links are compared as links.
bool copyIsComplete(platform::FolderListing& source, const fs::path& copy) {
    platform::ListedEntry entry;
    while (source.Next(entry)) {
        if (isMetadataName(entry.name))
            continue;
        const fs::path copied = copy / std::string(entry.name);
        struct statx original {};
        struct stat twin {};
        // An entry fails the check if the source cannot be queried, the twin is missing or the two
        // are of different kinds; lstat looks at a link itself and not at its target.
        if (!source.Status(entry.name.data(), original, STATX_TYPE | STATX_SIZE) ||
            ::lstat(copied.c_str(), &twin) != 0 ||
            (original.stx_mode & S_IFMT) != (twin.st_mode & S_IFMT))
            return false;
        // Only regular files are compared by size, since the size of a folder depends on the file
        // system. Contents are not read, and extra entries in the copy go unnoticed.
        if (S_ISREG(original.stx_mode) &&
            original.stx_size != static_cast<std::uint64_t>(twin.st_size))
            return false;
        if (S_ISDIR(original.stx_mode)) {
            platform::FolderListing below(source, entry.name);
            if (!below.IsOpen() || !copyIsComplete(below, copied))
                return false;
        }
    }
    // The loop also ends when the folder could not be opened or read to its end. Without this test
    // such a source would look empty, its copy would count as complete and the original could be
    // removed.
    return source.IsOpen() && source.Error() == 0;
}

bool copyIsComplete(const fs::path& source, const fs::path& copy) {
    platform::FolderListing listing(source);
    return copyIsComplete(listing, copy);
}

// The folder store wants its root in place; a first start has none yet.
const std::u16string& madeFolder(const std::u16string& folder) {
    // Handing the argument back lets the constructor call this within its initializer list, so the
    // folder is there before ProfileDao is constructed.
    FileSystemTools::createDirectories(folder);
    return folder;
}

} // namespace

DesktopProfileProxyDao::DesktopProfileProxyDao(
    const std::u16string& baseFolder, std::shared_ptr<options::ITargetFactory> targetFactory,
    std::shared_ptr<options::IFilterFactory> filterFactory,
    std::shared_ptr<options::IHostPropertiesFactory> hostPropertiesFactory)
    : profileDao(std::make_shared<app::ProfileDao>(madeFolder(baseFolder), std::move(targetFactory),
                                                   std::move(filterFactory),
                                                   std::move(hostPropertiesFactory))),
      catalog(std::make_shared<DesktopProfileCatalog>(baseFolder)), baseFolder(baseFolder) {}

void DesktopProfileProxyDao::useRootFolder(const std::u16string& folder) {
    // The inner store is asked for the folder of an arbitrary name, and the parent of that folder
    // is its present root; no such profile has to exist.
    const std::u16string current = tools::parentPath(profileDao->getProfileFolder(u"Fake"));
    if (sameFolder(folder, current))
        return;
    // The root is changed first, so that the invalidation and the listing after it already apply
    // to the new folder. The listing's result is dropped; the call is made for its effect on the
    // inner store.
    profileDao->setRootFolder(folder);
    profileDao->invalidate();
    profileDao->listProfiles();
}

DesktopProfileCatalog::EntryPtr DesktopProfileProxyDao::entryOf(const std::u16string& name) {
    try {
        return catalog->selectByName(name);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(e.what());
    }
}

std::vector<std::u16string> DesktopProfileProxyDao::listProfiles() {
    std::vector<std::u16string> names;
    // The names come from the catalogue alone, so a profile on a drive that is not connected is
    // still listed.
    for (const auto& entry : catalog->selectAll())
        names.push_back(entry->getName());
    return names;
}

bool DesktopProfileProxyDao::createProfile(const std::u16string& givenName,
                                           std::shared_ptr<app::PasswordManager> passwordManager) {
    // The row, the folder and the profile inside must carry the one name the inner store
    // gives the profile.
    const std::u16string name = app::ProfileDao::storedName(givenName);
    // Here "not found" is the wanted outcome and the exception is swallowed; a database failure is
    // a std::runtime_error and still reaches the caller.
    try {
        catalog->selectByName(name);
        return false;
    } catch (const std::invalid_argument&) {
    }
    // An earlier call may have left the inner store at another profile's root, while new profiles
    // go to the base folder.
    useRootFolder(baseFolder);
    const std::u16string folder = tools::joinPath(baseFolder, name);
    std::error_code error;
    // A folder already there may hold backed-up files (a profile whose file was lost).
    const bool folderWasThere = fs::exists(fs::symlink_status(native(folder), error));
    if (!profileDao->createProfile(givenName, std::move(passwordManager)))
        return false;
    const std::u16string uid = profileDao->loadProfile(name).getProfileInfo()->getUid();
    // Asked before the insert, since afterwards the list would no longer be empty; the first
    // profile becomes the default.
    const bool isFirst = catalog->selectAll().empty();
    try {
        const std::u16string serial = FileSystemTools::getConstRootName(baseFolder);
        catalog->insert(DesktopProfileEntry(name, uid, baseFolder, serial, isFirst));
    } catch (...) {
        try {
            // Undoes the inner store's work when the row cannot be written. A folder made by this
            // call goes completely; in one that was there before only the profile file is removed,
            // so older backups stay. A failing cleanup is ignored in favour of the error below.
            FileSystemTools::remove(folderWasThere ? profileDao->getProfileFile(name) : folder);
        } catch (...) {
        }
        throw std::runtime_error("Error inserting profile in catalog");
    }
    return true;
}

bool DesktopProfileProxyDao::deleteProfile(const std::u16string& name) {
    const DesktopProfileCatalog::EntryPtr entry = catalog->selectByName(name);
    // The row goes first; the entry read before still supplies the path and the default flag for
    // the steps that follow.
    if (!catalog->removeByUid(entry->getUid()))
        throw std::runtime_error("Error removing profile from catalog");
    useRootFolder(entry->getBackupPath());
    const bool deleted = profileDao->deleteProfile(name);
    // If the default was deleted, the first remaining row takes its place: with Work as default
    // and Home beside it, deleting Work flags Home. The list is read after the removal, so the
    // deleted name cannot be chosen again.
    if (entry->isDefault()) {
        const std::vector<std::u16string> remaining = listProfiles();
        if (!remaining.empty())
            setDefaultProfile(remaining.front());
    }
    return deleted;
}

app::Profile DesktopProfileProxyDao::loadProfile(const std::u16string& name) {
    const DesktopProfileCatalog::EntryPtr entry = catalog->selectByName(name);
    // Tested before the root is switched, so the inner store is not pointed at a folder that is
    // gone.
    if (!existsOnDisk(entry->getBackupPath()))
        throw std::invalid_argument("Profile doesn't exist");
    useRootFolder(entry->getBackupPath());
    return profileDao->loadProfile(name);
}

bool DesktopProfileProxyDao::updateProfile(const app::Profile& profile) {
    const DesktopProfileCatalog::EntryPtr entry = entryOf(profile.getName());
    useRootFolder(entry->getBackupPath());
    return profileDao->updateProfile(profile);
}

std::u16string DesktopProfileProxyDao::getProfileFolder(const std::u16string& name) {
    return normalisedAbsolute(tools::joinPath(getBackupPath(name), name));
}

std::u16string DesktopProfileProxyDao::getBackupFolder(const std::u16string& name) {
    return tools::joinPath(getProfileFolder(name), options::getPathProperty(u"APP_BACKUP_PATH"));
}

std::u16string DesktopProfileProxyDao::getBackupPath(const std::u16string& name) {
    return entryOf(name)->getBackupPath();
}

// Deliberately without effect: each profile's root comes from its own row, and useRootFolder sets
// it when needed.
void DesktopProfileProxyDao::setRootFolder(const std::u16string&) {}

// May write to the catalogue: if the recorded folder is missing, the profile is searched on the
// other paths known for its volume, and the row is changed to the place where it is found. An
// unknown name throws std::invalid_argument.
bool DesktopProfileProxyDao::isAvailable(const std::u16string& name) {
    dbg::CallTracer tracer("tvn::desktop::profile::DesktopProfileProxyDao::isAvailable");
    const std::u16string folder = getProfileFolder(name);
    try {
        // At the recorded place it is enough that the folder exists; the uid is compared only for
        // places found by the search.
        if (existsOnDisk(folder))
            return true;
    } catch (const fs::filesystem_error&) {
        // An unreachable drive is treated like a missing folder, so the search below still gets
        // its turn.
        dbg::startLogLine("drive no more reachable");
    }
    const DesktopProfileCatalog::EntryPtr entry = catalog->selectByName(name);
    const std::u16string backupPath = getBackupPath(name);
    dbg::startLogLine("strPath") << " = " << backupPath;
    for (const std::u16string& candidate :
         FileSystemTools::getMutablePathsFromConstName(entry->getDiskSerial(), backupPath)) {
        dbg::startLogLine(candidate);
        try {
            if (!existsOnDisk(tools::joinPath(candidate, name)))
                continue;
        } catch (const fs::filesystem_error&) {
            dbg::startLogLine("drive no more reachable") << candidate;
            continue;
        }
        // Must come before the uid check, which loads the profile from whatever root the inner
        // store has.
        useRootFolder(candidate);
        // A folder of the same name may belong to another profile, so the uid decides. If the row
        // says "E:/Backups" and the candidate "F:/Backups" holds the same uid, the row gets the
        // second path; with another uid the search goes on.
        if (!holdsProfileWithUid(name, entry->getUid()))
            continue;
        entry->setBackupPath(candidate);
        if (!catalog->update(*entry))
            throw std::runtime_error("Error updating profile in catalog");
        return true;
    }
    return false;
}

// Expects the root to be set already. An unreadable or missing profile counts as "no", and the
// throw for a wrong uid is caught by the catch-all just below, so both give false.
bool DesktopProfileProxyDao::holdsProfileWithUid(const std::u16string& name,
                                                 const std::u16string& uid) {
    try {
        if (profileDao->loadProfile(name).getProfileInfo()->getUid() != uid) {
            dbg::startLogLine("Bad uid");
            throw std::runtime_error("Bad uid");
        }
        return true;
    } catch (...) {
        return false;
    }
}

void DesktopProfileProxyDao::invalidate() {
    if (profileDao)
        profileDao->invalidate();
}

std::u16string DesktopProfileProxyDao::getDefaultProfile() {
    for (const auto& entry : catalog->selectAll()) {
        if (entry->isDefault())
            return entry->getName();
    }
    // setDefaultProfile catches this type to recognise that there is no default yet, so it cannot
    // be changed alone.
    throw std::logic_error("No default profile set");
}

void DesktopProfileProxyDao::setDefaultProfile(const std::u16string& name) {
    // Looked up first, so that an unknown name throws before the old default has lost its flag.
    const DesktopProfileCatalog::EntryPtr entry = catalog->selectByName(name);
    try {
        // std::invalid_argument is a std::logic_error too, so the handler below covers both a
        // missing default and a missing row, while the std::runtime_error of a failed update
        // passes it. If the name already is the default, its flag is cleared here and set again
        // below, because entry is a separate object.
        const DesktopProfileCatalog::EntryPtr old = catalog->selectByName(getDefaultProfile());
        old->setDefault(false);
        if (!catalog->update(*old))
            throw std::runtime_error("Error removing old defaultProfile");
    } catch (const std::logic_error&) {
        // No default yet, or its row is gone: nothing to clear.
    }
    entry->setDefault(true);
    if (!catalog->update(*entry))
        throw std::runtime_error("Error updating new defaultProfile");
}

// Works in an order that keeps one complete copy at all times: check the paths, copy, compare,
// change the row, and only then remove the old folder.
void DesktopProfileProxyDao::moveProfile(const std::u16string& name,
                                         const std::u16string& destination) {
    const DesktopProfileCatalog::EntryPtr entry = entryOf(name);
    const std::u16string folder = getProfileFolder(name);
    // A stored name such as ".." or "a/b" leads out of the row's folder: what it names is
    // no profile, and the move would carry off and remove the folders around it.
    if (tools::lastElement(folder) != name ||
        tools::parentPath(folder) != tools::parentPath(normalisedAbsolute(
                                         tools::joinPath(entry->getBackupPath(), name))))
        throw std::runtime_error("Profile name leads out of its folder");
    if (sameFolder(tools::parentPath(folder), destination))
        return;
    // Copying a folder into itself never ends, and its removal would take the copy along.
    if (FileSystemTools::isSameOrAncestor(folder, destination))
        throw std::runtime_error("Destination inside the profile folder");
    // The folder keeps its name below the destination: "/a/Work" moved to "/b" becomes "/b/Work",
    // while the row stores just "/b".
    const std::u16string copy = tools::joinPath(destination, tools::lastElement(folder));
    // This also protects the cleanup further down, which removes the copy after a failure and so
    // must not meet a folder that was there before.
    if (existsOnDisk(copy))
        throw std::runtime_error("Destination holds a folder of that name");
    try {
        FileSystemTools::copyFolder(folder, destination);
        // The old folder goes only once the copy holds all of it and the row points there.
        if (!copyIsComplete(native(folder), native(copy)))
            throw tools::FileException("Failed to copy folder", folder, copy);
        entry->setBackupPath(destination);
        // The serial has to change together with the path, since isAvailable uses it to find the
        // volume again.
        entry->setDiskSerial(FileSystemTools::getConstRootName(destination));
        if (!catalog->update(*entry))
            throw std::runtime_error("Error updating profile in catalog");
    } catch (const std::exception& e) {
        // Up to this point the stored row still names the old folder, so dropping the partial copy
        // restores the state before the call.
        try {
            FileSystemTools::remove(copy);
        } catch (...) {
        }
        throw std::runtime_error(e.what());
    }
    try {
        // The row already points at the copy, so a failure here is reported but the profile stays
        // usable at its new place.
        FileSystemTools::remove(folder);
    } catch (const tools::FileException& e) {
        throw std::runtime_error(e.what());
    }
}

bool DesktopProfileProxyDao::importProfiles(const std::list<std::u16string>& folders) {
    ImportErrors errors;
    // Errors that importOne records do not stop the loop: the remaining folders are still
    // imported, and the collected errors are thrown together at the end. An exception that leaves
    // importOne ends the import at once.
    for (const std::u16string& folder : folders)
        importOne(folder, errors);
    if (!errors.empty())
        throw errors;
    return true;
}

void DesktopProfileProxyDao::importOne(const std::u16string& folder, ImportErrors& errors) {
    std::u16string generic = tools::genericPath(folder);
    // Without this a trailing slash would leave no last element to take as the name: "/b/Work/"
    // becomes "/b/Work", giving the name "Work" and the parent "/b". The size test keeps a lone
    // "/" intact.
    while (generic.size() > 1 && generic.back() == u'/')
        generic.pop_back();
    const std::u16string name = tools::lastElement(generic);
    const std::u16string parent = tools::parentPath(generic);
    useRootFolder(parent);

    std::u16string uid;
    std::optional<app::Profile> profile;
    try {
        profile.emplace(profileDao->loadProfile(name));
        // Paths are later built from the row's name, so a profile whose inner name differs from
        // its folder could not be found again.
        if (profile->getName() != name)
            throw std::runtime_error("name differs from the folder");
        uid = profile->getProfileInfo()->getUid();
    } catch (...) {
        errors.emplace(folder, std::runtime_error("read error"));
        return;
    }

    DesktopProfileCatalog::EntryPtr known;
    // A uid that is not in the catalogue leaves known null, which marks the profile as new.
    try {
        known = catalog->selectByUid(uid);
    } catch (const std::invalid_argument&) {
    }
    if (!known) {
        try {
            const bool isFirst = catalog->selectAll().empty();
            const std::u16string serial = FileSystemTools::getConstRootName(folder);
            // A new uid with a name already in the catalogue fails here with
            // "sql_constraint_error", which is recorded for this folder.
            catalog->insert(DesktopProfileEntry(name, uid, parent, serial, isFirst));
        } catch (const std::runtime_error& e) {
            errors.emplace(folder, e);
            return;
        }
        profileDao->updateProfile(*profile);
        return;
    }
    // A known uid under another name is refused and its row left alone; importing does not rename.
    if (known->getName() != name) {
        errors.emplace(folder, std::runtime_error("update error"));
        return;
    }
    // Importing a known profile again only records where it lies now: a row at "/a" gets "/b"
    // after an import of "/b/Work", and keeps its default flag.
    known->setBackupPath(parent);
    known->setDiskSerial(FileSystemTools::getConstRootName(parent));
    if (!catalog->update(*known))
        throw std::runtime_error("Error updating profile in catalog");
}

} // namespace tvn::desktop::profile
