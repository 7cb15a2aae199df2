#include "kessaro_adapter/app/application.h"

#include <utility>

#include "kessaro_adapter/engine/operator_registry.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/sync_engine/sync_events.h"
#include "kessaro_adapter/tools/hex_and_digest.h"

namespace tvn::app {

namespace {

std::mutex instanceLock;
std::unique_ptr<Application>& instance() {
    // An application left at process exit stops in its destructor, reads the properties and
    // makes a default profile (its random key) then, and its DAOs' destructors reach the
    // operator registry and the DAO look-up: making their state first makes it outlive the
    // holder (statics and exit handlers end in reverse).
    static std::unique_ptr<Application> only = (options::getLocale(), filedao::getOperatorRegistry(),
                                                engine::setDaoLookup(nullptr), tools::startCryptoLibrary(),
                                                nullptr);
    return only;
}

} // namespace

Application& Application::getInstance() {
    std::lock_guard guard(instanceLock);
    if (!instance())
        instance().reset(new Application());
    return *instance();
}

bool Application::hasInstance() {
    std::lock_guard guard(instanceLock);
    return instance() != nullptr;
}

void Application::destroyInstance() {
    std::unique_ptr<Application> gone;
    {
        std::lock_guard guard(instanceLock);
        gone = std::move(instance());
    }
}

void Application::installDaoLookup() {
    // Item events find the size of their item through the registry.
    engine::setDaoLookup([](const std::u16string& id) -> std::shared_ptr<filedao::IFileDao> {
        std::lock_guard guard(instanceLock);
        return instance() ? instance()->getDaoById(id) : nullptr;
    });
}

std::shared_ptr<filedao::IFileDao> Application::getDaoById(const dao::DaoId& id) const {
    std::lock_guard guard(daoLock);
    const auto found = daos_.find(id);
    return found == daos_.end() ? nullptr : found->second;
}

void Application::addDao(const std::shared_ptr<filedao::IFileDao>& dao) {
    releaser_.handOff(registerDao(dao));
}

std::shared_ptr<filedao::IFileDao> Application::registerDao(const std::shared_ptr<filedao::IFileDao>& dao) {
    const dao::DaoId id = dao::makeDaoId(dao->getDaoId());
    // Out of the registry before it goes, and not freed under the lock: no look-up finds
    // it while it goes, and its destructor may look something up.
    std::lock_guard guard(daoLock);
    return std::exchange(daos_[id], dao);
}

void Application::waitForFreedRuns() { releaser_.finish(); }

} // namespace tvn::app
