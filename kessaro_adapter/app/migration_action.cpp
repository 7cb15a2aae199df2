#include "kessaro_adapter/app/migration_action.h"

#include <filesystem>

#include "kessaro_adapter/engine/exception_event.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "platform/files/folder_listing.h"
#include "platform/text/file_names.h"

namespace tvn::app {

namespace {

namespace fs = std::filesystem;
using tools::FileSystemTools;

fs::path native(const std::u16string& path) { return fs::path(tools::toNativePath(path)); }

// A look the file system cannot answer (a link loop, a folder that cannot be searched)
// counts as nothing there: the migration goes on with the rest and still ends.
bool isFolder(const std::u16string& path) {
    std::error_code error;
    return fs::is_directory(native(path), error);
}

bool present(const std::u16string& path) {
    std::error_code error;
    return fs::exists(native(path), error);
}

// "/" and "\" count as one character; otherwise exact.
bool samePathText(const std::u16string& left, const std::u16string& right) {
    return tools::genericPath(left) == tools::genericPath(right);
}

// Children of a folder in listing order, as engine paths; a name that is not UTF-8
// keeps a name of its own that leads back to it. Throws when the folder cannot be listed.
std::vector<std::u16string> entriesOf(const std::u16string& folder) {
    const fs::path path = native(folder);
    platform::FolderListing listing(path);
    std::vector<std::u16string> entries;
    platform::ListedEntry entry;
    while (listing.Next(entry))
        entries.push_back(tools::joinPath(folder, platform::FileNameToUtf16(entry.name)));
    if (!listing.IsOpen() || listing.Error() != 0)
        throw fs::filesystem_error("cannot list folder", path,
                                   std::error_code(listing.Error(), std::generic_category()));
    return entries;
}

} // namespace

MigrationAction::MigrationAction(std::shared_ptr<events::EventQueue> eventQueue,
                                 const std::u16string& applicationFolder,
                                 const std::u16string& newRevisionsFolder,
                                 const std::u16string& dataFolder,
                                 const std::u16string& defaultProfileFolder,
                                 const std::u16string& newBackupFolder,
                                 const std::u16string& defaultProfileName,
                                 OptionsImport optionsImport)
    : oldDataFolder(tools::joinPath(applicationFolder, u".tvnData")),
      oldSnapshotFolder(tools::joinPath(oldDataFolder, u"snapshot")),
      newRevisionsFolder(newRevisionsFolder), dataFolder(dataFolder),
      defaultProfileFolder(defaultProfileFolder), newBackupFolder(newBackupFolder),
      defaultProfileName(defaultProfileName), eventQueue(std::move(eventQueue)),
      optionsImport(std::move(optionsImport)) {}

void MigrationAction::execute() {
    // A migration that fails is reported, and the engine still starts on what is there.
    try {
        migrate();
    } catch (const std::exception& e) {
        eventQueue->push(std::make_shared<events::ExceptionEvent>(e), false);
    }
    notifyObservers(std::make_shared<MigrationFinishedEvent>());
}

void MigrationAction::migrate() {
    if (!present(oldDataFolder))
        return;
    eventQueue->push(std::make_shared<MigrationBeginEvent>(), false);
    try {
        FileSystemTools::createDirectories(newBackupFolder);
    } catch (const tools::FileException&) {
        // The moves below fail then, and that keeps the old folder.
    }
    bool complete = moveBackedUpFolders();
    complete = moveRevisions() && complete;
    complete = copyTvnbFile() && complete;
    cleanRevisions(newRevisionsFolder);
    optionsImport(tools::joinPath(oldDataFolder, u"tvnOptions.xml"));
    // What did not move is still only in the old folder: it stays for the next start.
    if (complete)
        FileSystemTools::remove(oldDataFolder);
    else
        dbg::startLogLine("migration incomplete, keeping ") << oldDataFolder;
    eventQueue->push(std::make_shared<MigrationEndEvent>(), false);
}

bool MigrationAction::moveBackedUpFolders() {
    const std::u16string defaultProfile = tools::joinPath(dataFolder, defaultProfileName);
    bool complete = true;
    std::vector<std::u16string> entries;
    try {
        entries = entriesOf(dataFolder);
    } catch (const fs::filesystem_error&) {
        return false;
    }
    for (const std::u16string& entry : entries) {
        if (!isFolder(entry) || samePathText(entry, defaultProfile))
            continue;
        // Another profile is no backed-up folder of the default one; one that cannot be
        // looked into stays where it is.
        std::error_code error;
        const bool isProfile = fs::exists(native(tools::joinPath(entry, u"tvnOptions.xml")), error);
        if (error)
            complete = false;
        if (isProfile || error)
            continue;
        try {
            FileSystemTools::moveFile(entry,
                                      tools::joinPath(newBackupFolder, tools::lastElement(entry)));
        } catch (const tools::FileException&) {
            complete = false;
        }
    }
    return complete;
}

// The revisions already in place are set aside, not deleted, until the old ones are in.
bool MigrationAction::moveRevisions() {
    const std::u16string aside = newRevisionsFolder + u".previous";
    try {
        // A run ended between setting aside and moving in: the set-aside ones come back.
        if (present(aside) && !present(newRevisionsFolder))
            FileSystemTools::moveFile(aside, newRevisionsFolder);
    } catch (const tools::FileException&) {
        return false;
    }
    std::u16string source = oldSnapshotFolder;
    if (!present(source))
        source = tools::joinPath(oldDataFolder, u"revisions");
    if (!present(source))
        return true;
    try {
        FileSystemTools::remove(aside);
        const bool hadRevisions = present(newRevisionsFolder);
        if (hadRevisions)
            FileSystemTools::moveFile(newRevisionsFolder, aside);
        try {
            FileSystemTools::moveFile(source, newRevisionsFolder);
        } catch (const tools::FileException&) {
            if (hadRevisions)
                FileSystemTools::moveFile(aside, newRevisionsFolder);
            throw;
        }
        FileSystemTools::remove(aside);
        return true;
    } catch (const tools::FileException&) {
        return false;
    }
}

bool MigrationAction::copyTvnbFile() {
    const std::u16string source = tools::joinPath(oldDataFolder, u"tvnb.dat");
    if (!present(source))
        return true;
    try {
        const std::u16string target = tools::joinPath(dataFolder, u"tvnb.dat");
        FileSystemTools::copyFile(source, target);
        FileSystemTools::setHidden(target);
        return true;
    } catch (const tools::FileException&) {
        return false;
    }
}

// Only the ".current" working copies go, and the folders that leaves empty.
void MigrationAction::cleanRevisions(const std::u16string& folder) {
    std::vector<std::u16string> entries;
    try {
        entries = entriesOf(folder);
    } catch (const fs::filesystem_error&) {
        return;
    }
    for (const std::u16string& entry : entries) {
        try {
            if (fs::is_directory(fs::symlink_status(native(entry)))) {
                cleanRevisions(entry);
                if (fs::is_empty(native(entry)))
                    FileSystemTools::remove(entry);
            } else if (entry.ends_with(u".current")) {
                FileSystemTools::remove(entry);
            }
        } catch (const tools::FileException&) {
        } catch (const fs::filesystem_error&) {
        }
    }
}

} // namespace tvn::app
