/*
 * Holds the common state of an application: its event and action queues, the thread that serves
 * them, the data path, and the drive that path lies on. The queues are created first and shared
 * with the thread, which runs from construction on. Setting the data path also matches it against
 * the logical drives and records the serial of the match. One lock guards the texts and the drive
 * fields, while the path is kept by its provider.
 */
#include "kessaro_adapter/app/abstract_application.h"

#include <tinyxml.h>

#include "kessaro_adapter/app/path_provider.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/native_path.h"

namespace tvn::application {

namespace {

// The drive letter of a letter path, or of the mount that holds a Linux path (the letter
// table decides, longest mount point first); "" for none.
std::u16string driveLetterOf(const std::u16string& path) {
    if (path.empty())
        return u"";
    // The path is tried as given first. Without a letter it is turned into a native path and back,
    // which gives a Linux path the letter of its mount.
    std::u16string letter = tools::driveName(path);
    if (letter.empty())
        letter = tools::driveName(tools::toEnginePath(tools::toNativePath(path)));
    // Lower case makes letters from different sources comparable.
    return tools::toLowerAscii(letter);
}

} // namespace

// Members are built in the order the class declares them, so both queues must be declared before
// actionThread, which takes copies of their pointers. The TinyXML setting is static and applies to
// the whole process.
AbstractApplication::AbstractApplication()
    : eventQueue(std::make_shared<events::EventQueue>()),
      actionQueue(std::make_shared<tvn::actions::ActionQueue>()),
      actionThread(std::make_shared<tvn::actions::ActionThread>(eventQueue, actionQueue)),
      pathProvider(std::make_shared<app::PathProvider>(u"")) {
    // XML texts keep their blanks and line breaks.
    TiXmlBase::SetCondenseWhiteSpace(false);
    actionThread->start();
}

// The queues are shared, so one that a caller obtained from a getter lives on while the caller
// holds it.
AbstractApplication::~AbstractApplication() = default;

// Clears the started flag before the texts and path are replaced. Unlike setDataPath, it does not
// look up the drive, so the drive fields keep their values.
void AbstractApplication::start(const std::u16string& dataPath, const std::u16string& firstText,
                                const std::u16string& secondText) {
    started = false;
    {
        std::lock_guard guard(fieldLock);
        text1 = firstText;
        text2 = secondText;
    }
    pathProvider->setDataPath(dataPath);
}

void AbstractApplication::stop() { started = false; }

void AbstractApplication::setEventCallback(events::EventCallback callback, void* context) {
    eventQueue->setCallback(callback, context);
}

void AbstractApplication::setDataPath(const std::u16string& path) {
    pathProvider->setDataPath(path);
    // Must follow the assignment, since the search reads the path back from the provider.
    locateDataPathDevice();
}

std::shared_ptr<tvn::actions::ActionQueue> AbstractApplication::getActionQueue() const {
    return actionQueue;
}

std::shared_ptr<events::EventQueue> AbstractApplication::getEventQueue() const {
    return eventQueue;
}

std::u16string AbstractApplication::getDataPath() const { return pathProvider->getDataPath(); }

std::u16string AbstractApplication::getAppDataPath() const {
    return pathProvider->getAppDataPath();
}

bool AbstractApplication::hasDataPath() const { return !getDataPath().empty(); }

bool AbstractApplication::isStarted() const { return started; }

std::u16string AbstractApplication::getText1() const {
    std::lock_guard guard(fieldLock);
    return text1;
}

std::u16string AbstractApplication::getDataPathDeviceId() const {
    std::lock_guard guard(fieldLock);
    return dataPathDeviceId;
}

bool AbstractApplication::isOnDataPathDevice() const {
    std::lock_guard guard(fieldLock);
    return onDataPathDevice;
}

void AbstractApplication::setOnDataPathDevice(bool value) {
    std::lock_guard guard(fieldLock);
    onDataPathDevice = value;
}

// The result is never null: without a letter or a matching drive it is a default LogicalDrive, and
// the drive fields are left alone. The first match wins.
std::shared_ptr<tools::FileSystemTools::LogicalDrive> AbstractApplication::locateDataPathDevice() {
    auto result = std::make_shared<tools::FileSystemTools::LogicalDrive>();
    const std::u16string letter = driveLetterOf(getDataPath());
    if (letter.empty())
        return result;
    for (const auto& drive : tools::FileSystemTools::getLogicalDrives()) {
        if (driveLetterOf(drive.path) != letter)
            continue;
        // Taken only for the update, so listing the drives does not hold up the getters.
        std::lock_guard guard(fieldLock);
        onDataPathDevice = true;
        dataPathDeviceId = drive.serial;
        *result = drive;
        break;
    }
    return result;
}

} // namespace tvn::application
