/*
 * Translates between drive roots and the serials of their volumes, and rewrites whole paths that
 * way when the branding asks for it. VolumeToSerialManager keeps one shared instance whose
 * branding selects the mapping; the rewriting one asks FileSystemTools for the drive's serial and
 * puts it in place of the letter. Names without a known serial come back as they were given.
 */
#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>

#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/path_utilities.h"
#include "kessaro_adapter/tools/volume_to_serial_manager.h"

namespace tvn::tools {

// The first matching drive with a serial wins. The serial is returned for the whole name, so a
// caller that needs what follows the drive root must add it back.
std::u16string FileSystemTools::getConstNameFromMutableName(const std::u16string& mutableName) {
    dbg::CallTracer tracer("tvn::tools::FileSystemTools::getConstNameFromMutableName");
    // Drive roots are whole letters ("E:/"), so the two-way prefix test cannot mistake
    // one drive for another.
    for (const LogicalDrive& drive : getLogicalDrives()) {
        const bool matches = startsWithIgnoreCase(drive.path, mutableName) ||
                             startsWithIgnoreCase(mutableName, drive.path);
        if (!matches || drive.serial.empty())
            continue;
        dbg::startLogLine("mutable :") << mutableName << " constname : " << drive.serial;
        return drive.serial;
    }
    dbg::startLogLine("mutable :") << mutableName << " constname : " << mutableName;
    return mutableName;
}

std::vector<std::u16string>
FileSystemTools::getMutableNameFromConstName(const std::u16string& constName) {
    dbg::CallTracer tracer("tvn::tools::FileSystemTools::getMutableNameFromConstName");
    std::vector<std::u16string> names;
    for (const LogicalDrive& drive : getLogicalDrives()) {
        dbg::startLogLine("Drive ") << drive.path << " , SN= " << drive.serial;
        // An empty serial is a prefix of any text and would match whatever name was asked for.
        if (drive.serial.empty())
            continue;
        if (constName.rfind(drive.serial, 0) == 0)
            names.push_back(drive.path);
    }
    if (names.empty())
        names.push_back(constName);
    return names;
}

std::shared_ptr<VolumeToSerialManager> VolumeToSerialManager::getInstance() {
    static std::mutex lock;
    static std::shared_ptr<VolumeToSerialManager> instance;
    // Asked for every listed item: the branding is read again only after a variable changed.
    static std::uint64_t madeAtVersion = 0;
    // Read before the branding: a change in between leaves the older number stored, and the next
    // call reads the branding again.
    const std::uint64_t version = options::variablesVersion();
    std::lock_guard<std::mutex> guard(lock);
    if (instance && madeAtVersion == version)
        return instance;
    const std::u16string branding = options::getBranding();
    if (!instance || instance->getBranding() != branding)
        instance = std::make_shared<VolumeToSerialManager>(branding);
    madeAtVersion = version;
    return instance;
}

bool VolumeToSerialManager::currentKeepsPaths() {
    // The variables' version and the answer for it, in one word: (version + 1) * 2 + answer;
    // 0 while nothing is known.
    static std::atomic<std::uint64_t> known = 0;
    // For version 4 and the answer true the word is (4 + 1) * 2 + 1 = 11; 11 >> 1 gives 5 back,
    // and the low bit is the answer. The + 1 keeps version 0 from looking unknown.
    const std::uint64_t version = options::variablesVersion();
    const std::uint64_t seen = known.load(std::memory_order_acquire);
    if (seen != 0 && (seen >> 1) == version + 1)
        return (seen & 1) != 0;
    const bool keeps = getInstance()->keepsPaths();
    known.store(((version + 1) << 1) | (keeps ? 1 : 0), std::memory_order_release);
    return keeps;
}

VolumeToSerialManager::VolumeToSerialManager(const std::u16string& branding) : branding(branding) {
    if (branding.empty())
        throw std::runtime_error("VolumeToSerialManager : Could not find branding");
    if (branding == u"TRENNICK") {
        mapping = &VolumeToSerialManager::trennickVolumeNameToSerialPath;
    } else {
        mapping = &VolumeToSerialManager::identity;
        // Must go with the identity mapping alone: it says that paths come back unchanged.
        keeps = true;
    }
}

std::u16string VolumeToSerialManager::volumeNameToSerialPath(const std::u16string& path) const {
    return mapping(path);
}

std::u16string VolumeToSerialManager::trennickVolumeNameToSerialPath(const std::u16string& path) {
    dbg::CallTracer tracer("tvn::tools::VolumeToSerialManager::trennickVolumeNameToSerialPath");
    std::u16string text = path;
    const std::u16string drive = driveName(path);
    if (!drive.empty()) {
        const std::u16string constant =
            FileSystemTools::getConstNameFromMutableName(toLowerAscii(drive) + u"/");
        // With no serial the lookup returns its own argument, such as "e:/", and the path stays as
        // it came. With a serial S1, "E:/docs" becomes "S1" + "/docs", while "E:/" becomes "S1/"
        // and then "S1".
        if (!constant.ends_with(u":/")) {
            text = constant + text.substr(2);
            if (!text.empty() && text.back() == u'/')
                text.pop_back();
        }
    }
    dbg::startLogLine("trennickVolumeNameToSerialPath [in]") << path << "[out]" << text;
    return text;
}

} // namespace tvn::tools
