#pragma once

#include <memory>

#include "kessaro_adapter/engine/action.h"
#include "kessaro_adapter/engine/event.h"
#include "kessaro_adapter/engine/observer.h"

namespace tvn::filedao {
class IFileDao;
}

namespace tvn::engine {

// The three sides a sync engine works on, copied by value.
struct SyncDaos {
    std::shared_ptr<filedao::IFileDao> hostDao;
    std::shared_ptr<filedao::IFileDao> snapshotDao;
    std::shared_ptr<filedao::IFileDao> deviceDao;
};

// An engine runs as an action on the action thread; stop may come from any thread and
// ends a running pass at its next check.
class IEngine : public actions::IAction {
public:
    virtual void stop() = 0;
    virtual bool isStopped() = 0;
};

// What users of a sync engine register with it. The run-end list may change while the
// engine waits in the queue: the queued end action sees the change.
class ISyncEngine : public IEngine {
public:
    using ObserverPtr = std::shared_ptr<events::IObserver<events::IEvent>>;
    virtual void addSyncEndObserver(const ObserverPtr& observer) = 0;
    // Removes every registration of that observer.
    virtual void removeSyncEndObserver(const ObserverPtr& observer) = 0;
};

} // namespace tvn::engine
