#include "kessaro_adapter/facade/engine_services.h"

#include "kessaro_adapter/app/application.h"
#include "kessaro_adapter/app/restore_engines.h"

namespace KessaroAdapted {

void installEngineServices() {
    tvn::app::Application::getInstance().setRestoreEngineFactory(
        tvn::app::makeFileSystemRestoreEngines());
}

} // namespace KessaroAdapted
