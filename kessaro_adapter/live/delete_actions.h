#pragma once

#include <memory>
#include <vector>

#include "kessaro_adapter/dao/business_objects.h"
#include "kessaro_adapter/engine/action.h"
#include "kessaro_adapter/engine/event_queue.h"

namespace tvn::filedao {
class IFileDao;
}

namespace tvn::restore::basicfs {

// Deletes one backed-up item from every DAO of a list, in order, with one event per DAO:
// "DELETED", "FILE_NOT_FOUND", or an "exception" event for a DAO that failed; a failed
// DAO does not keep the item from being deleted from the others.
class AbstractDeleteAction : public actions::IAction {
public:
    AbstractDeleteAction(std::shared_ptr<events::EventQueue> eventQueue, dao::BusinessObject item,
                         std::vector<std::shared_ptr<filedao::IFileDao>> daos);
    void execute() override;

private:
    // The item's counterpart in the DAO, or none.
    dao::BusinessObject findIn(filedao::IFileDao& target) const;
    void deleteFrom(filedao::IFileDao& target, const dao::BusinessObject& match);

    std::shared_ptr<events::EventQueue> eventQueue;
    dao::BusinessObject item;
    std::vector<std::shared_ptr<filedao::IFileDao>> daos;
};

class DeleteFileAction : public AbstractDeleteAction {
public:
    using AbstractDeleteAction::AbstractDeleteAction;
};

class DeleteFolderAction : public AbstractDeleteAction {
public:
    using AbstractDeleteAction::AbstractDeleteAction;
};

} // namespace tvn::restore::basicfs
