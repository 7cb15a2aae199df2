#include "kessaro_adapter/tools/native_path.h"

#include "kessaro_adapter/tools/engine_path.h"
#include "platform/places/places.h"
#include "platform/text/file_names.h"

namespace tvn::tools {

namespace {

// Below a character device nothing can exist: every operation on a path of a drive
// that is not there fails as "path not found" instead of landing somewhere else.
constexpr const char* kAbsentDrive = "/dev/null/";

} // namespace

std::string toNativePath(const std::u16string& enginePath) {
    if (driveName(enginePath).empty())
        return platform::Utf16ToFileName(genericPath(enginePath));
    std::string native = platform::ToLinuxPathText(enginePath);
    if (native.empty())
        return kAbsentDrive + platform::Utf16ToFileName(genericPath(enginePath));
    return native;
}

std::u16string toEnginePath(const std::string& nativePath) {
    if (nativePath.empty() || nativePath.front() != '/')
        return platform::FileNameToUtf16(nativePath);
    return genericPath(platform::ToWindowsPath(nativePath));
}

} // namespace tvn::tools
