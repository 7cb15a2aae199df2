#include "kessaro_adapter/app/abstract_application.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include <sys/stat.h>

#include <tinyxml.h>

#include "kessaro_adapter/app/path_provider.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/native_path.h"

namespace tvn::application {

namespace {

// The file system that holds the path, or its nearest existing folder above it: a drive
// holds a path when both lie on the same mounted file system.
std::optional<dev_t> deviceOf(const std::u16string& path) {
    if (path.empty())
        return std::nullopt;
    std::filesystem::path native(tools::toNativePath(path));
    for (;;) {
        struct stat status {};
        if (::stat(native.c_str(), &status) == 0)
            return status.st_dev;
        if (!native.has_relative_path())
            return std::nullopt;
        native = native.parent_path();
    }
}

} // namespace

AbstractApplication::AbstractApplication()
    : eventQueue(std::make_shared<events::EventQueue>()),
      actionQueue(std::make_shared<actions::ActionQueue>()),
      actionThread(std::make_shared<actions::ActionThread>(eventQueue, actionQueue)),
      pathProvider(std::make_shared<app::PathProvider>(u"")) {
    // XML texts keep their blanks and line breaks.
    TiXmlBase::SetCondenseWhiteSpace(false);
    actionThread->start();
}

AbstractApplication::~AbstractApplication() = default;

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
    locateDataPathDevice();
}

std::shared_ptr<actions::ActionQueue> AbstractApplication::getActionQueue() const {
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

std::shared_ptr<tools::FileSystemTools::LogicalDrive> AbstractApplication::locateDataPathDevice() {
    auto result = std::make_shared<tools::FileSystemTools::LogicalDrive>();
    const std::u16string dataPath = getDataPath();
    const std::optional<dev_t> device = deviceOf(dataPath);
    if (!device)
        return result;
    const std::vector<tools::FileSystemTools::LogicalDrive> drives =
        tools::FileSystemTools::getLogicalDrives();
    // The drive of the data path's letter first: folders of several drives may lie on one
    // file system (and always do on a test's fake machine).
    const std::u16string root = tools::toLowerAscii(tools::rootOf(dataPath));
    auto found = std::find_if(drives.begin(), drives.end(), [&root](const auto& drive) {
        return root.size() > 1 && tools::toLowerAscii(drive.path) == root;
    });
    if (found == drives.end())
        found = std::find_if(drives.begin(), drives.end(), [&device](const auto& drive) {
            // A drive that cannot be looked at (no medium) is passed over.
            return deviceOf(drive.path) == device;
        });
    if (found == drives.end())
        return result;
    std::lock_guard guard(fieldLock);
    onDataPathDevice = true;
    dataPathDeviceId = found->serial;
    *result = *found;
    return result;
}

} // namespace tvn::application
