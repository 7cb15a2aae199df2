#include "kessaro_adapter/app/start_events.h"

#include <filesystem>
#include <system_error>

#include <tinyxml.h>

#include "kessaro_adapter/options/host_properties.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"

namespace tvn::app {

namespace {

using Drive = tools::FileSystemTools::LogicalDrive;

bool sameFolder(const std::u16string& left, const std::u16string& right) {
    std::error_code failed;
    return std::filesystem::equivalent(tools::toNativePath(left), tools::toNativePath(right),
                                       failed) &&
           !failed;
}

char16_t upperAscii(char16_t letter) {
    return letter >= u'a' && letter <= u'z' ? static_cast<char16_t>(letter - u'a' + u'A') : letter;
}

// The drive of the folder that holds the application data: the same folder as a drive's
// root, or else a drive whose root begins with the folder's letter.
const Drive* driveOf(const std::vector<Drive>& drives, const std::u16string& folder) {
    if (folder.empty())
        return nullptr;
    const char16_t letter = upperAscii(folder.front());
    for (const Drive& drive : drives) {
        if (sameFolder(drive.path, folder))
            return &drive;
        if (letter != u'/' && !drive.path.empty() && upperAscii(drive.path.front()) == letter)
            return &drive;
    }
    return nullptr;
}

} // namespace

void EngineStartedEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    TiXmlElement start("start");

    TiXmlElement roots("roots");
    TiXmlElement dao("dao");
    dao.SetAttribute("type", "FILE");
    dao.SetAttribute("local", "LHOSTPFS");
    dao.SetAttribute("host", "HPFS");
    dao.SetAttribute("device", "SPFS");
    roots.InsertEndChild(dao);
    start.InsertEndChild(roots);

    TiXmlElement host("host");
    try {
        options::HostPropertiesFactory().create()->write(host);
    } catch (const std::exception& e) {
        // The event is written while it is delivered: a disk that cannot be read leaves
        // the host empty rather than losing the event.
        dbg::startLogLine("engine_started without host: ") << e.what();
    }
    start.InsertEndChild(host);

    TiXmlElement drive("drive");
    const std::vector<Drive> drives = tools::FileSystemTools::getLogicalDrives();
    if (const Drive* found = driveOf(drives, tools::parentPath(appDataPath)))
        tools::FileSystemTools::logicalDriveToXml(drive, *found);
    start.InsertEndChild(drive);

    element.InsertEndChild(start);
}

} // namespace tvn::app
