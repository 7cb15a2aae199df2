/*
 * Turns each folder that FileSystemTools reports into a target with a generic path, in the order
 * reported; no folders give an empty list.
 */
#include "kessaro_adapter/options/user_folder_targets.h"

#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_system_tools.h"

namespace tvn::app {

std::vector<options::Target> TargetFactory::getDefaultTargets() {
    std::vector<options::Target> targets;
    for (const tools::FileSystemTools::UserFolder& folder :
         tools::FileSystemTools::getUserFolders())
        targets.emplace_back(tools::genericPath(folder.path), true);
    return targets;
}

} // namespace tvn::app
