#include "kessaro_adapter/facade/engine_services.h"

#include "kessaro_adapter/app/application.h"
#include "kessaro_adapter/app/restore_engines.h"
#include "kessaro_adapter/online/services/ombrel_action_factory.h"

#include <atomic>

namespace KessaroAdapted {

namespace {

// Whether the engine application is the facade's own, made by installEngineServices.
std::atomic<bool> madeHere{false};

} // namespace

void installEngineServices() {
    if (!tvn::app::Application::hasInstance())
        madeHere = true;
    tvn::app::Application& application = tvn::app::Application::getInstance();
    application.setRestoreEngineFactory(tvn::app::makeFileSystemRestoreEngines());
    application.setOnlineFactoryMaker(std::make_shared<tvn::ombrel::OmbrelActionFactoryMaker>());
}

void releaseEngineServices() {
    if (madeHere.exchange(false))
        tvn::app::Application::destroyInstance();
}

} // namespace KessaroAdapted
