#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "kessaro_adapter/engine/action_queue.h"
#include "kessaro_adapter/engine/engine_actions.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/engine/sync_engine.h"
#include "kessaro_adapter/sync_engine/sync_action.h"
#include "kessaro_adapter/sync_engine/sync_events.h"

namespace tvn::engine {

class AbstractEngine : public ISyncEngine {
public:
    // Thrown inside a pre-sync to end it once a stop is seen.
    class InterruptedException : public std::exception {};

    explicit AbstractEngine(std::shared_ptr<events::EventQueue> eventQueue);
    void stop() override;
    bool isStopped() override;
    void setStopped(bool value);

protected:
    std::shared_ptr<events::EventQueue> eventQueue;

private:
    std::mutex stoppedLock;
    bool stopped = false;
};

// Queues its work into an action queue; a stop withdraws what is still queued of its own.
class AbstractEventsGeneratorEngine : public AbstractEngine {
public:
    AbstractEventsGeneratorEngine(std::shared_ptr<events::EventQueue> eventQueue,
                                  std::shared_ptr<actions::ActionQueue> actionQueue);
    void stop() override;
    virtual bool isOwnAction(const std::shared_ptr<actions::IAction>& action) = 0;

protected:
    std::shared_ptr<actions::ActionQueue> actionQueue;
};

class AbstractSyncEngine : public AbstractEventsGeneratorEngine {
public:
    AbstractSyncEngine(std::shared_ptr<events::EventQueue> eventQueue,
                       std::shared_ptr<actions::ActionQueue> actionQueue, const SyncDaos& daos,
                       std::shared_ptr<ISyncActionFactory> actionFactory);
    virtual std::shared_ptr<actions::IAction> createAction(const SyncItem& item);

protected:
    std::shared_ptr<ISyncActionFactory> actionFactory;
    SyncDaos daos;
};

// Pairs the objects of the host, snapshot and device walks by id, in ascending id order.
// Every walk must yield its ids in ascending order (the DAO iterators do). With a host and
// a backup side, the backup side (snapshot, then device) is walked on a thread of its own
// while the calling thread walks the host: the thread ends before run() returns, at the
// first stop it sees, and when the run fails. Progress is told on the calling thread only,
// once for each step of the merge, as many times as a merge of one walk after the other.
class BasicMergeAlgorithm {
public:
    using Progress = std::function<void()>;
    using StopCheck = std::function<bool()>;
    explicit BasicMergeAlgorithm(const SyncDaos& daos);
    // `stopped` (may be empty) is asked by the backup side's thread before each step; once
    // it answers true, run() throws AbstractEngine::InterruptedException.
    void run(const Progress& progress, const StopCheck& stopped = {});
    std::vector<SyncItem>& getItems() { return items; }

private:
    std::vector<SyncItem> items;
    SyncDaos daos;
};

// An engine run: the pre-sync merges the sides and prepares one action per item that needs
// work, then the item actions are queued between a begin and an end emitter.
class BasicSyncEngine : public AbstractSyncEngine,
                        public std::enable_shared_from_this<BasicSyncEngine> {
public:
    using ObserverPtr = ISyncEngine::ObserverPtr;

    BasicSyncEngine(std::shared_ptr<events::EventQueue> eventQueue,
                    std::shared_ptr<actions::ActionQueue> actionQueue, const SyncDaos& daos,
                    std::shared_ptr<ISyncActionFactory> actionFactory,
                    std::shared_ptr<ISyncEventFactory> eventFactory);

    void execute() override;
    // From any thread: withdraws this engine's queued item actions and marks the end event.
    void stop() override;
    // Marks the end event of a run that cannot go on (a full disk): it ends INTERRUPTED,
    // never COMPLETE.
    void endEarly();
    // True for the item actions this engine queued (not another engine's on the same queue).
    bool isOwnAction(const std::shared_ptr<actions::IAction>& action) override;

    void addSyncBeginObserver(const ObserverPtr& observer);
    void addPreSyncEndObserver(const ObserverPtr& observer);
    void addSyncPhaseBeginObserver(const ObserverPtr& observer);
    void addSyncEndObserver(const ObserverPtr& observer) override;
    void removeSyncEndObserver(const ObserverPtr& observer) override;

    // The token every queued item action of this engine carries.
    const std::shared_ptr<const void>& ownerToken() const { return token; }

protected:
    virtual void doPreSync();
    virtual void doSync();
    virtual void progressTick();

    std::int32_t progress = 0;
    std::deque<std::shared_ptr<actions::IAction>> actions;
    std::shared_ptr<ISyncEventFactory> eventFactory;

private:
    std::vector<ObserverPtr> snapshot(const std::vector<ObserverPtr>& list);
    void openAndCloseSyncPhase();

    std::mutex listLock;
    std::vector<ObserverPtr> runBeginObservers;
    std::vector<ObserverPtr> preSyncEndObservers;
    std::vector<ObserverPtr> syncBeginObservers;
    std::vector<ObserverPtr> runEndObservers;
    std::shared_ptr<actions::EventEmitterAction> pendingEnd;
    std::shared_ptr<const void> token;
};

// Wraps an item action: a failure is reported for its item and the run goes on, except on
// a full or read-only disk, where the rest of its engine's item actions are withdrawn.
class SafeSyncAction : public ISyncAction {
public:
    SafeSyncAction(std::shared_ptr<events::EventQueue> eventQueue,
                   std::shared_ptr<ISyncEventFactory> eventFactory,
                   std::shared_ptr<actions::ActionQueue> actionQueue,
                   std::shared_ptr<actions::IAction> action, std::shared_ptr<const void> owner,
                   std::function<void()> endRun = {});
    void execute() override;
    const std::shared_ptr<const void>& getOwner() const { return owner; }

private:
    void reportItem(std::int32_t status);

    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<ISyncEventFactory> eventFactory;
    std::shared_ptr<actions::ActionQueue> actionQueue;
    std::shared_ptr<actions::IAction> action;
    std::shared_ptr<const void> owner;
    // Called when the failure ends the run.
    std::function<void()> endRun;
};

// Cuts the item actions into groups, each run inside one transaction of every
// transactional driver, so that the catalogue is committed once per group.
class TransactedSyncEngine : public BasicSyncEngine {
public:
    TransactedSyncEngine(std::shared_ptr<events::EventQueue> eventQueue,
                         std::shared_ptr<actions::ActionQueue> actionQueue, const SyncDaos& daos,
                         std::shared_ptr<ISyncActionFactory> actionFactory,
                         std::shared_ptr<ISyncEventFactory> eventFactory, std::int32_t groupSize);
    // Also withdraws this engine's queued begin and end markers; its final end stays, so
    // the group under way is committed.
    void stop() override;
    virtual bool isTransactionMarker(const std::shared_ptr<actions::IAction>& action);

protected:
    void doPreSync() override;

private:
    std::int32_t groupSize;
};

// Several engines run as one, in the order added.
class CompositeSyncEngine : public IEngine {
public:
    void execute() override;
    void stop() override;
    bool isStopped() override;
    virtual void add(std::shared_ptr<IEngine> engine);

private:
    std::vector<std::shared_ptr<IEngine>> engines;
};

} // namespace tvn::engine
