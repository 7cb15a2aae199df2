#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kessaro_adapter/engine/action.h"
#include "kessaro_adapter/engine/event_queue.h"

namespace tvn::filedao {
class IFileDao;
}

namespace tvn::app {

// Copies the files and folders dropped on the protected vault into its store, one host
// folder after another, committing the store's catalogue every 1000 items. A stop ends the
// run after the current item, and its end event then reports the interruption.
class CellarinDroppedItemsAction : public actions::IAction {
public:
    // Root folder (UTF-8 path) to the dropped paths under it, in drop order.
    using DroppedItems = std::map<std::string, std::vector<std::string>>;

    CellarinDroppedItemsAction(std::string folderName, std::shared_ptr<filedao::IFileDao> vaultDao,
                               DroppedItems droppedItems,
                               std::shared_ptr<events::EventQueue> eventQueue,
                               int itemsPerCommit = 1000);
    void execute() override;
    // From any thread.
    virtual void stop();
    // True while no dropped-items action of the process runs.
    virtual bool isFinished();

private:
    std::string folderName;
    std::shared_ptr<filedao::IFileDao> vaultDao;
    DroppedItems droppedItems;
    std::shared_ptr<events::EventQueue> eventQueue;
    int itemsPerCommit;
    std::atomic<bool> stopRequested{false};
};

} // namespace tvn::app
