#pragma once

#include <memory>
#include <string>

#include "kessaro_adapter/profiles/profile_dao.h"

namespace tvn::app {

// The desktop profile directory when the variable "APPALIAS" is exactly "DESKTOP", the
// folder store on the data folder otherwise.
std::shared_ptr<IProfileDao>
createProfileDao(const std::u16string& dataFolder,
                 std::shared_ptr<options::ITargetFactory> targetFactory,
                 std::shared_ptr<options::IFilterFactory> filterFactory,
                 std::shared_ptr<options::IHostPropertiesFactory> hostPropertiesFactory);

} // namespace tvn::app
