#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kessaro_adapter/dao/business_objects.h"
#include "kessaro_adapter/engine/action_queue.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/engine/sync_engine.h"

namespace tvn::filedao {
class IFileDao;
}

namespace tvn::app {

// The engines that restore backed-up items to a folder and delete them from the backup.
// The restore provides them; the application only builds, queues and stops them.
class IRestoreEngineFactory {
public:
    virtual ~IRestoreEngineFactory() = default;
    // Copies the items, with what lies below them but what leftOut names, into the
    // destination folder (UTF-8). Its last event is "copy_end".
    virtual std::shared_ptr<engine::IEngine>
    makeCopyEngine(std::shared_ptr<events::EventQueue> eventQueue,
                   std::shared_ptr<tvn::actions::ActionQueue> actionQueue,
                   std::vector<dao::BusinessObject> items, std::string destination,
                   std::vector<std::string> leftOut, std::shared_ptr<filedao::IFileDao> store) = 0;
    // Deletes the item, with what lies below it, from each DAO.
    virtual std::shared_ptr<engine::IEngine>
    makeDeleteEngine(std::shared_ptr<events::EventQueue> eventQueue,
                     std::shared_ptr<tvn::actions::ActionQueue> actionQueue, dao::BusinessObject item,
                     std::vector<std::shared_ptr<filedao::IFileDao>> daos) = 0;
    // The queued item actions of a copy, which a stopped restore withdraws.
    virtual bool isCopyAction(const std::shared_ptr<tvn::actions::IAction>& action) = 0;
};

// The engines that restore to a folder on this machine's disks and delete from the
// backup's stores, each item reported by an "fs_event".
std::shared_ptr<IRestoreEngineFactory> makeFileSystemRestoreEngines();

} // namespace tvn::app
