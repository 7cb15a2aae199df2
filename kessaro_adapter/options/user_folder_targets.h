#pragma once

#include "kessaro_adapter/options/targets.h"

namespace tvn::app {

// The user's own folders (documents, pictures, ...) as include targets in generic form.
class TargetFactory : public options::ITargetFactory {
public:
    std::vector<options::Target> getDefaultTargets() override;
};

} // namespace tvn::app
