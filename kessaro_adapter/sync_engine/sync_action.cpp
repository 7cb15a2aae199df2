/*
 * Gives item actions their common way to report progress: the event factory builds an item event
 * and the queue takes it, either appended or in place of an earlier one. Both emitSyncItemEvent
 * overloads go through emit, which keeps track of the first event, while failures bypass it.
 */
#include "kessaro_adapter/sync_engine/sync_action.h"

namespace tvn::engine {

AbstractSyncAction::AbstractSyncAction(std::shared_ptr<events::EventQueue> eventQueue,
                                       std::shared_ptr<ISyncEventFactory> eventFactory,
                                       const SyncItem& item, const SyncDaos& daos,
                                       bool fileVerification, std::int32_t verificationRetry)
    : eventQueue(std::move(eventQueue)), eventFactory(std::move(eventFactory)), item(item),
      daos(daos), fileVerification(fileVerification), verificationRetry(verificationRetry) {}

void AbstractSyncAction::emitSyncItemEvent(const std::string& id, std::int32_t status,
                                           const std::string& uri, const std::string& deviceId) {
    emit(eventFactory->createSyncItemEvent(id, status, uri, deviceId));
}

void AbstractSyncAction::emitSyncItemEvent(const std::string& id, std::int32_t status,
                                           const std::string& uri) {
    emit(eventFactory->createSyncItemEvent(id, status, uri));
}

void AbstractSyncAction::emit(const std::shared_ptr<events::IEvent>& event) {
    // The first event must be appended so that the item gets an entry of its own; only later ones
    // may replace.
    if (firstEvent) {
        firstEvent = false;
        eventQueue->push(event, false);
    } else {
        eventQueue->pushReplacing(event);
    }
}

void AbstractSyncAction::pushFailure(const std::string& id, std::int32_t status,
                                     const std::string& uri) {
    // Leaves firstEvent untouched, so a failure reported before any other event does not turn the
    // next emit into a replacement.
    eventQueue->push(eventFactory->createSyncItemEvent(id, status, uri), false);
}

} // namespace tvn::engine
