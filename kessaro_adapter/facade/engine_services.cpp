#include "kessaro_adapter/facade/engine_services.h"

#include "kessaro_adapter/app/application.h"
#include "kessaro_adapter/app/restore_engines.h"
#include "kessaro_adapter/online/partner/kessaro_action_factory.h"
#include "kessaro_adapter/online/services/ombrel_action_factory.h"

#include <mutex>
#include <utility>

namespace KessaroAdapted {

namespace {

// One lock for making, installing and ending, so that a share taken while the last one
// goes never installs into an application about to end.
std::mutex servicesLock;
int shares = 0;
// Whether the application is the shares' own.
bool madeHere = false;

} // namespace

EngineServices::~EngineServices() {
    std::lock_guard guard(servicesLock);
    if (--shares == 0 && std::exchange(madeHere, false))
        tvn::app::Application::destroyInstance();
}

std::shared_ptr<EngineServices> shareEngineServices() {
    std::lock_guard guard(servicesLock);
    if (!tvn::app::Application::hasInstance())
        madeHere = true;
    tvn::app::Application& application = tvn::app::Application::getInstance();
    application.setRestoreEngineFactory(tvn::app::makeFileSystemRestoreEngines());
    application.setOnlineFactoryMaker(std::make_shared<tvn::kessaro::KessaroActionFactoryMaker>(
        std::make_shared<tvn::ombrel::OmbrelActionFactoryMaker>()));
    ++shares;
    return std::shared_ptr<EngineServices>(new EngineServices());
}

} // namespace KessaroAdapted
