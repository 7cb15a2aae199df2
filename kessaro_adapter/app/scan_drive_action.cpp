/*
 * Searches drives for profile folders, imports them into the desktop store and reports the outcome
 * as events. execute() works in a fixed order: collect the folders, report an empty result if
 * asked, import, then list the store. The listing comes after the import so that it includes what
 * was just added. A single queue carries the outcome, with the "scan_device_end" event pushed
 * last, also when there is no store.
 */
#include "kessaro_adapter/app/scan_drive_action.h"

#include <filesystem>
#include <list>

#include <tinyxml.h>

#include "kessaro_adapter/desktop/desktop_profile_proxy_dao.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::app::event {

void ImportNameExistEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    tools::appendTextElement(&element, "profileName", tools::toUtf8(profileName).c_str());
}

} // namespace tvn::app::event

namespace tvn::app {

namespace fs = std::filesystem;

bool isImportableProfileFolder(const std::string& nativeFolder) {
    std::error_code error;
    const fs::path path(nativeFolder);
    // The link test has to come first, because is_directory follows links and would accept one
    // that points at a folder. With the error code overloads a missing path gives false instead of
    // throwing.
    if (fs::is_symlink(path, error) || !fs::is_directory(path, error))
        return false;
    // A path ending in a slash has an empty filename and is refused below. The limit of 255 counts
    // bytes, not characters.
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    // Read as unsigned: with a signed char the bytes of a non-ASCII UTF-8 name would be negative,
    // fall below 0x20 and be refused.
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7f || c == '\\' || c == ':' || c == '/')
            return false;
    }
    return true;
}

ScanDriveAction::ScanDriveAction(std::vector<std::u16string> drives,
                                 std::shared_ptr<desktop::profile::DesktopProfileProxyDao> profileDao,
                                 std::shared_ptr<events::EventQueue> eventQueue,
                                 bool reportEmptyImport)
    : drives(std::move(drives)), profileDao(std::move(profileDao)),
      eventQueue(std::move(eventQueue)), reportEmptyImport(reportEmptyImport) {}

void ScanDriveAction::execute() {
    std::list<std::u16string> found;
    const std::u16string dataFolder = options::getPathProperty(u"APP_DATA_PATH");
    for (const std::u16string& root : drives) {
        const std::u16string folder = tools::joinPath(root, dataFolder);
        std::error_code error;
        const fs::path native(tools::toNativePath(folder));
        // A drive that is absent or has no data folder is skipped, and the search goes on with the
        // next root.
        if (!fs::is_directory(native, error))
            continue;
        // Constructor and increment report through the error code, so a drive that fails midway
        // ends only its own loop; folders found until then are kept.
        for (fs::directory_iterator entry(native, error), end; !error && entry != end;
             entry.increment(error)) {
            // A name or link that does not make a plain profile folder is left alone.
            if (isImportableProfileFolder(entry->path().string()))
                found.push_back(tools::joinPath(folder, tools::fromUtf8(entry->path().filename().string())));
        }
    }
    if (reportEmptyImport && found.empty())
        eventQueue->push(std::make_shared<event::ImportPathIncorrectEvent>(), false);
    // A store of another kind than the desktop's takes no import and lists nothing.
    if (!profileDao) {
        eventQueue->push(std::make_shared<event::ScanDriveEvent>(TiXmlElement("profiles")), false);
        return;
    }
    try {
        profileDao->importProfiles(found);
    } catch (const desktop::profile::DesktopProfileProxyDao::ImportErrors& errors) {
        // A failure with exactly this text becomes a name clash event, named after the last
        // element of the folder's path. Failures don't stop the listing below.
        for (const auto& [path, failure] : errors) {
            if (std::string(failure.what()) == "sql_constraint_error")
                eventQueue->push(
                    std::make_shared<event::ImportNameExistEvent>(tools::lastElement(path)), false);
        }
    }

    TiXmlElement profiles("profiles");
    const std::vector<std::u16string> names = profileDao->listProfiles();
    if (!names.empty()) {
        // Stays empty when the store can't name a default; a profile with a non-empty name is then
        // listed with isDefault false.
        std::u16string defaultName;
        try {
            defaultName = profileDao->getDefaultProfile();
        } catch (const std::exception&) {
        }
        for (const std::u16string& name : names) {
            TiXmlElement entry("name");
            tools::appendText(&entry, name);
            tools::setBoolAttribute(&entry, "available", profileDao->isAvailable(name));
            entry.SetAttribute("destination", tools::toUtf8(profileDao->getBackupPath(name)));
            tools::setBoolAttribute(&entry, "isDefault", name == defaultName);
            // Inserts a clone, so the entry needs its text and attributes before this point.
            profiles.InsertEndChild(entry);
        }
    }
    eventQueue->push(std::make_shared<event::ScanDriveEvent>(profiles), false);
}

} // namespace tvn::app
