#pragma once

// Live backup after the complete run: a thread takes the disk events of the
// backed-up folders one at a time and queues, for each, the work that brings the
// backup up to date. The work is worked out on the action thread, right before
// it runs, so that the data-access objects are used by that one thread only and
// an event sees the effect of the one before it.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kessaro_adapter/engine/action_queue.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/live/disk_monitor.h"
#include "kessaro_adapter/sync_engine/sync_action.h"

namespace tvn::options {
class TargetCollection;
}

namespace tvn::live {

class LiveThread : public std::enable_shared_from_this<LiveThread> {
public:
    using Actions = std::vector<std::shared_ptr<actions::IAction>>;

    // The backup no longer matches the disk: only a complete run mends it.
    class RestartException : public std::exception {
    public:
        const char* what() const noexcept override { return "live backup must start again"; }
    };

    class RestartLiveBackupAction : public actions::IAction {
    public:
        explicit RestartLiveBackupAction(std::function<void()> restart) : restart(std::move(restart)) {}
        void execute() override { restart(); }

    private:
        std::function<void()> restart;
    };

    LiveThread(std::shared_ptr<options::TargetCollection> targets,
               std::shared_ptr<events::EventQueue> eventQueue,
               std::shared_ptr<engine::ISyncEventFactory> eventFactory,
               std::shared_ptr<actions::ActionQueue> actionQueue, const engine::SyncDaos& daos,
               std::u16string extraRoot, std::function<void()> restart, bool verifyFiles,
               std::int32_t verificationRetries);
    virtual ~LiveThread();
    LiveThread(const LiveThread&) = delete;
    LiveThread& operator=(const LiveThread&) = delete;

    // Before start: how the disk monitor is made (the tick, where changes come from).
    void setMonitorSettings(DiskMonitorSettings settings);

    void start();
    // Stops the watchers and waits for the thread; queued work of this thread then does nothing.
    void stop();
    bool isStopRequested() const;

    const std::set<std::u16string>& getRoots() const { return roots; }

    // The work for one event, in order (on the action thread).
    Actions computeActions(const std::shared_ptr<IDiskEvent>& event);
    virtual std::shared_ptr<engine::ISyncActionFactory> createActionFactory() = 0;
    virtual Actions computeDiskEventNew(const std::shared_ptr<DiskEventNew>& event) = 0;
    virtual Actions computeDiskEventRemove(const std::shared_ptr<DiskEventRemove>& event) = 0;
    virtual Actions computeDiskEventModify(const std::shared_ptr<DiskEventModify>& event) = 0;
    virtual Actions computeDiskEventRename(const std::shared_ptr<DiskEventRename>& event) = 0;
    // Reads the DAO's subtree below the id ("" for its root), depth first.
    virtual void loadTree(const std::shared_ptr<filedao::IFileDao>& dao, const std::string& id);

    // Runs the work of one event on the calling thread (the action thread).
    void handle(const std::shared_ptr<IDiskEvent>& event);
    // The same for events due together: their work shares one transaction.
    void handle(const std::vector<std::shared_ptr<IDiskEvent>>& events);

    // At most this many events due together share one transaction, as the complete run's
    // items do.
    static constexpr std::size_t kEventsPerTransaction = 1000;

protected:
    std::shared_ptr<DiskMonitor> currentMonitor();
    std::shared_ptr<engine::ISyncActionFactory> currentActionFactory();
    // Queues one restart with a complete run, at most once; `reason` goes to the host
    // when there is one.
    void requestRestart(const std::string& reason);
    void report(const std::string& message);

    std::shared_ptr<options::TargetCollection> targets;
    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<engine::ISyncEventFactory> eventFactory;
    std::shared_ptr<actions::ActionQueue> actionQueue;
    engine::SyncDaos daos;
    std::function<void()> restart;
    bool verifyFiles;
    std::int32_t verificationRetries;
    std::set<std::u16string> roots;
    // The backup's own folders: never backed up, never watched.
    std::vector<std::u16string> excluded;

private:
    void run(std::shared_ptr<DiskMonitor> monitor);
    static bool takeDueEvents(DiskMonitor& monitor, std::vector<std::shared_ptr<IDiskEvent>>& due);

    mutable std::mutex members;
    DiskMonitorSettings monitorSettings;
    std::shared_ptr<engine::ISyncActionFactory> actionFactory;
    std::shared_ptr<DiskMonitor> diskMonitor;
    std::thread thread;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> restartQueued{false};
};

class LiveBackupThread : public LiveThread {
public:
    LiveBackupThread(std::shared_ptr<options::TargetCollection> targets,
                     std::shared_ptr<events::EventQueue> eventQueue,
                     std::shared_ptr<engine::ISyncEventFactory> eventFactory,
                     std::shared_ptr<actions::ActionQueue> actionQueue, const engine::SyncDaos& daos,
                     std::function<void()> restart, bool verifyFiles,
                     std::int32_t verificationRetries);

    std::shared_ptr<engine::ISyncActionFactory> createActionFactory() override;
    Actions computeDiskEventNew(const std::shared_ptr<DiskEventNew>& event) override;
    Actions computeDiskEventRemove(const std::shared_ptr<DiskEventRemove>& event) override;
    Actions computeDiskEventModify(const std::shared_ptr<DiskEventModify>& event) override;
    Actions computeDiskEventRename(const std::shared_ptr<DiskEventRename>& event) override;

private:
    bool isIncluded(const std::u16string& path) const;
    // The parent's object in the host DAO, read again once when unknown; the
    // RestartException when it stays unknown. `known` tells whether the first look found it.
    dao::BusinessObject parentOf(const std::u16string& path, bool& known);
    Actions transaction(const engine::SyncItem& item);
};

} // namespace tvn::live
