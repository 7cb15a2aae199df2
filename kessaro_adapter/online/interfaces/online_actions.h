#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kessaro_adapter/engine/action.h"

namespace tvn::options {
class SyncRule;
}
namespace tvn::events {
class EventQueue;
}
namespace tvn::actions {
class ActionQueue;
}
namespace tvn::filedao {
class IFileDao;
}

// What the engine application and the facade need of an online service: the factory and
// the actions it hands out. Actions report through the event queue their factory gives
// them and fail by exceptions.
namespace tvn::online {

// The account's storage use in bytes; both 0 when unknown.
struct OnlineSpace {
    std::int64_t used = 0;
    std::int64_t total = 0;
};

class IOnlineLoginAction : public actions::IAction {
public:
    // Logs in; a failure pushes a SetCredentialEndEvent telling why, then throws.
    void execute() override = 0;
    // Hands the login and password to the online engine without logging in.
    virtual void setCredentials() = 0;
};

class IGetOnlineUrlsAction : public actions::IAction {
public:
    // Reports the addresses as an event. Each getter builds its address itself, without
    // execute, and gives "" when the service has no address.
    void execute() override = 0;
    virtual std::u16string getShopUrl() = 0;
    virtual std::u16string getFilesUrl() = 0;
    virtual std::u16string getAccountUrl() = 0;
};

class IGetOnlineAccountSpaceAction : public actions::IAction {
public:
    // Pushes a GetOnlineAccountSpaceEvent; a failure pushes nothing and throws nothing.
    void execute() override = 0;
    // The space at once, or 0 and 0 when the query fails.
    virtual OnlineSpace getSpace() = 0;
};

class INubiloAction : public actions::IAction {
public:
    virtual void stop() = 0;
    // Called each time a run ends.
    virtual void addEndObserver(std::function<void()> observer) = 0;
    virtual bool isRunning() = 0;
};

class IOnlineActionFactory {
public:
    virtual ~IOnlineActionFactory() = default;
    virtual std::shared_ptr<actions::IAction>
    newCreateOnlineAccountAction(const std::u16string& first, const std::u16string& second,
                                 const std::u16string& third, const std::u16string& fourth,
                                 const std::u16string& fifth) = 0;
    virtual std::shared_ptr<INubiloAction>
    newBackupAction(const std::u16string& login, const std::u16string& password,
                    const std::u16string& profileName, std::shared_ptr<options::SyncRule> rule) = 0;
    virtual std::shared_ptr<IGetOnlineUrlsAction> newGetOnlineUrlsAction(const std::u16string& login) = 0;
    virtual std::shared_ptr<IOnlineLoginAction> newOnlineLoginAction(const std::u16string& login,
                                                                     const std::u16string& password) = 0;
    virtual std::shared_ptr<IGetOnlineAccountSpaceAction> newGetOnlineAccountSpaceAction() = 0;
};

// A factory whose service also keeps the protected vault online.
class IVaultOnlineActionFactory {
public:
    virtual ~IVaultOnlineActionFactory() = default;
    // The online copy of the given store under the root name. Throws std::logic_error
    // until a login action of this factory exists.
    virtual std::shared_ptr<INubiloAction>
    createBackupAction(const std::u16string& rootName, std::shared_ptr<filedao::IFileDao> store,
                       std::shared_ptr<options::SyncRule> rule) = 0;
};

// What the engine application makes an online factory from; each service takes the parts
// it needs.
struct OnlineFactoryParts {
    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<actions::ActionQueue> onlineQueue;
    // The first text the host gave when it started the engine: the product id ("27").
    std::u16string clientText;
    std::u16string dataPath;
    std::u16string temporaryFolder;
};

// Makes the factory of one provider's service: 2 is the own storage service (a factory
// that is also an IVaultOnlineActionFactory), any other number the partner's.
class IOnlineActionFactoryMaker {
public:
    virtual ~IOnlineActionFactoryMaker() = default;
    virtual std::shared_ptr<IOnlineActionFactory> make(std::int32_t provider,
                                                       const OnlineFactoryParts& parts) = 0;
};

} // namespace tvn::online
