#include "kessaro_adapter/facade/engine_services.h"

#include "kessaro_adapter/app/application.h"
#include "kessaro_adapter/app/restore_engines.h"
#include "kessaro_adapter/online/services/ombrel_action_factory.h"

namespace KessaroAdapted {

void installEngineServices() {
    tvn::app::Application& application = tvn::app::Application::getInstance();
    application.setRestoreEngineFactory(tvn::app::makeFileSystemRestoreEngines());
    application.setOnlineFactoryMaker(std::make_shared<tvn::ombrel::OmbrelActionFactoryMaker>());
}

} // namespace KessaroAdapted
