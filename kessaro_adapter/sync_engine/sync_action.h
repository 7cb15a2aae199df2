#pragma once

#include <cstdint>
#include <vector>
#include <memory>
#include <string>

#include "kessaro_adapter/dao/business_objects.h"
#include "kessaro_adapter/engine/action.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/engine/sync_engine.h"
#include "kessaro_adapter/sync_engine/sync_events.h"

namespace tvn::engine {

// One path of a run: its object on each side, any of which may be missing.
struct SyncItem {
    dao::BusinessObject host;
    dao::BusinessObject snapshot;
    dao::BusinessObject device;
    // The host object cannot be kept apart from another name of its folder that differs
    // from it only in case: it is reported as failed, and nothing is copied.
    bool nameClash = false;
};

// Marks the item actions, which a stop of their engine withdraws from the queue.
class ISyncAction : public actions::IAction {};

class ISyncActionFactory {
public:
    virtual ~ISyncActionFactory() = default;
    // The action that brings the item up to date; none when the item needs nothing.
    virtual std::shared_ptr<ISyncAction> createAction(const SyncItem& item,
                                                      std::shared_ptr<events::EventQueue> eventQueue,
                                                      const SyncDaos& daos) = 0;
    // An action run after every item's, to finish what the items leave (a folder's time,
    // which each file put in it changes); none by default.
    virtual std::shared_ptr<actions::IAction> createFinishingAction(const std::vector<SyncItem>&,
                                                                    const SyncDaos&) {
        return nullptr;
    }
};

// Base of the item actions: reports each decision as an item event. The first event of an
// action is appended; the later ones replace it while the host has not fetched it, so a
// slow host still finds one event per item with the item's latest state.
class AbstractSyncAction : public ISyncAction {
public:
    AbstractSyncAction(std::shared_ptr<events::EventQueue> eventQueue,
                       std::shared_ptr<ISyncEventFactory> eventFactory, const SyncItem& item,
                       const SyncDaos& daos, bool fileVerification,
                       std::int32_t verificationRetry);

    virtual void emitSyncItemEvent(const std::string& id, std::int32_t status,
                                   const std::string& uri, const std::string& deviceId);
    virtual void emitSyncItemEvent(const std::string& id, std::int32_t status,
                                   const std::string& uri);

    const SyncItem& getItem() const { return item; }
    const SyncDaos& getDaos() const { return daos; }

protected:
    // A failure event: appended, never replacing.
    void pushFailure(const std::string& id, std::int32_t status, const std::string& uri);
    void emit(const std::shared_ptr<events::IEvent>& event);

    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<ISyncEventFactory> eventFactory;
    SyncItem item;
    SyncDaos daos;
    bool fileVerification;
    std::int32_t verificationRetry;
    bool firstEvent = true;
};

} // namespace tvn::engine
