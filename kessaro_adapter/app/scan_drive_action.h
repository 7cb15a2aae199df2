#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kessaro_adapter/engine/action.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/sync_engine/item_reading.h"

namespace tvn::desktop::profile {
class DesktopProfileProxyDao;
}

namespace tvn::app::event {

// "scan_device_end": the "profiles" element as its child.
class ScanDriveEvent : public ElementEvent {
public:
    explicit ScanDriveEvent(const TiXmlElement& profiles) : ElementEvent("scan_device_end", profiles) {}
};

class ImportPathIncorrectEvent : public events::BasicEvent {
public:
    ImportPathIncorrectEvent() : BasicEvent("import_path_incorrect") {}
};

// Child "profileName".
class ImportNameExistEvent : public events::BasicEvent {
public:
    explicit ImportNameExistEvent(const std::u16string& profileName)
        : BasicEvent("import_profile_name_exists"), profileName(profileName) {}
    void toXml(TiXmlElement& element) const override;

private:
    std::u16string profileName;
};

} // namespace tvn::app::event

namespace tvn::app {

// Imports the profiles found in the data folder of each drive root, then lists every
// profile the store knows in one "scan_device_end".
class ScanDriveAction : public tvn::actions::IAction {
public:
    ScanDriveAction(std::vector<std::u16string> drives,
                    std::shared_ptr<desktop::profile::DesktopProfileProxyDao> profileDao,
                    std::shared_ptr<events::EventQueue> eventQueue, bool reportEmptyImport);
    void execute() override;

private:
    std::vector<std::u16string> drives;
    std::shared_ptr<desktop::profile::DesktopProfileProxyDao> profileDao;
    std::shared_ptr<events::EventQueue> eventQueue;
    bool reportEmptyImport;
};

// Whether a folder found on a drive may be imported as a profile: a real folder (no link
// leading elsewhere) whose name is a plain profile name.
bool isImportableProfileFolder(const std::string& nativeFolder);

} // namespace tvn::app
