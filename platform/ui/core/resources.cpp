/*
 * Turns a resource kind and id into a file name and reads that file whole, as bytes. The folder is
 * one process-wide setting guarded by its own mutex. While it is empty, lookups go to the folder
 * beside the program, worked out afresh on each call.
 */
#include "platform/ui/core/resources.h"

#include "platform/ui/core/window_types.h"
#include "platform/win32/last_error.h"
#include "platform/win32/modules.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace platform {

namespace {

struct FolderSetting {
    std::mutex mutex;
    std::filesystem::path folder;
};

FolderSetting& Setting() {
    static auto* setting = new FolderSetting; // read during static destruction too
    return *setting;
}

} // namespace

void SetResourceFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(Setting().mutex);
    Setting().folder = folder;
}

std::filesystem::path ResourceFolder() {
    std::lock_guard lock(Setting().mutex);
    if (!Setting().folder.empty())
        return Setting().folder;
    return ExecutableFolder() / "resources";
}

bool ReadResourceFile(const std::string& kind, int id, std::string& content) {
    std::string extension = kind;
    // One trailing s is dropped and no more: kind "menus" with id 200 reads menus/200.menu.
    if (extension.ends_with('s'))
        extension.pop_back();
    const auto path = ResourceFolder() / kind / (std::to_string(id) + "." + extension);
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    std::ostringstream read;
    read << file.rdbuf();
    // Assigned only after the open succeeded, so a failure leaves the caller's content untouched.
    content = read.str();
    return true;
}

} // namespace platform
