#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kessaro_adapter/dao/business_objects.h"
#include "kessaro_adapter/engine/engine_actions.h"
#include "kessaro_adapter/live/copy_actions.h"
#include "kessaro_adapter/sync_engine/sync_engines.h"

namespace tvn::dao {
class IDao;
}
namespace tvn::filedao {
class IFileDao;
}

namespace tvn::restore::basicfs {

class ICopyActionFactory {
public:
    virtual ~ICopyActionFactory() = default;
    // The action that restores the item; none for an item that is neither file nor folder.
    virtual std::shared_ptr<actions::IAction>
    createAction(std::shared_ptr<events::EventQueue> eventQueue, dao::BusinessObject item,
                 std::shared_ptr<dao::IDao> dao, const std::string& targetUri,
                 const std::u16string& sourceParentPath) = 0;
};

class IDeleteActionFactory {
public:
    virtual ~IDeleteActionFactory() = default;
    virtual std::shared_ptr<actions::IAction>
    createAction(std::shared_ptr<events::EventQueue> eventQueue, dao::BusinessObject item,
                 std::vector<std::shared_ptr<filedao::IFileDao>> daos) = 0;
};

// A folder by CopyFolderToUri; a file by CopyFileAndRevisionsToUri in the edition that
// restores revisions, else by CopyFileToUri.
class FileSystemCopyActionFactory : public ICopyActionFactory {
public:
    std::shared_ptr<actions::IAction>
    createAction(std::shared_ptr<events::EventQueue> eventQueue, dao::BusinessObject item,
                 std::shared_ptr<dao::IDao> dao, const std::string& targetUri,
                 const std::u16string& sourceParentPath) override;
};

class FileSystemDeleteActionFactory : public IDeleteActionFactory {
public:
    std::shared_ptr<actions::IAction>
    createAction(std::shared_ptr<events::EventQueue> eventQueue, dao::BusinessObject item,
                 std::vector<std::shared_ptr<filedao::IFileDao>> daos) override;
};

class CopiesSideBySide;

// Restores the selected items, with what lies below them, into a folder: its execute
// walks the items (each before its children) and queues one copy action per item between
// a "copy_begin" and a "copy_end" emitter. "copy_end" says COMPLETE, INTERRUPTED when the
// restore was stopped, and FAILED when an item or the walk failed. From a store on a disk,
// the files of a folder are copied a few at a time, side by side, their events still told
// in the walk's order.
class BasicFsCopyEngine : public engine::AbstractEventsGeneratorEngine {
public:
    // One item.
    BasicFsCopyEngine(std::shared_ptr<ICopyActionFactory> factory,
                      std::shared_ptr<events::EventQueue> eventQueue,
                      std::shared_ptr<actions::ActionQueue> actionQueue, dao::BusinessObject item,
                      const std::string& targetUri, std::shared_ptr<dao::IDao> dao);
    // A list of items; items whose ids are left out get no action of their own, and a
    // left-out child is skipped with everything below it.
    BasicFsCopyEngine(std::shared_ptr<ICopyActionFactory> factory,
                      std::shared_ptr<events::EventQueue> eventQueue,
                      std::shared_ptr<actions::ActionQueue> actionQueue,
                      std::vector<dao::BusinessObject> items, const std::string& targetUri,
                      std::shared_ptr<dao::IDao> dao, std::vector<std::string> leftOutIds);

    void execute() override;
    void stop() override;
    bool isOwnAction(const std::shared_ptr<actions::IAction>& action) override;
    void addSyncEndObserver(const ObserverPtr&) override {}
    void removeSyncEndObserver(const ObserverPtr&) override {}

private:
    void walk(const dao::BusinessObject& item, const std::u16string& sourceParentPath);
    void walkSelected(const dao::BusinessObject& item);
    void queueAction(const dao::BusinessObject& item, const std::u16string& sourceParentPath);
    void queuePendingCopies();
    void countItem();
    bool isLeftOut(const std::string& id) const;

    std::shared_ptr<ICopyActionFactory> factory;
    dao::BusinessObject selectedItem;
    std::shared_ptr<std::string> targetUri;
    std::shared_ptr<dao::IDao> dao;
    std::int32_t itemCount = 0;
    std::vector<std::string> leftOutIds;
    std::vector<dao::BusinessObject> selectedItems;
    std::vector<ObserverPtr> observers;
    std::mutex endLock;
    std::shared_ptr<actions::EventEmitterAction> endAction;
    std::shared_ptr<RestoreOutcome> outcome = std::make_shared<RestoreOutcome>();
    // Whether the store's files may be copied side by side, and the copies walked and not
    // queued yet.
    bool sideBySide = false;
    std::shared_ptr<CopiesSideBySide> pendingCopies;
    // Seen by copies already running.
    std::shared_ptr<std::atomic<bool>> stopRequested = std::make_shared<std::atomic<bool>>(false);
};

// Deletes an item, with what lies below it, from each DAO of a list: its execute queues
// one delete action per item, the content of a folder before the folder, between a
// "delete_begin" and a "delete_end" emitter.
class BasicFsDeleteEngine : public engine::AbstractEventsGeneratorEngine {
public:
    BasicFsDeleteEngine(std::shared_ptr<IDeleteActionFactory> factory,
                        std::shared_ptr<events::EventQueue> eventQueue,
                        std::shared_ptr<actions::ActionQueue> actionQueue, dao::BusinessObject item,
                        std::vector<std::shared_ptr<filedao::IFileDao>> daos);

    void execute() override;
    bool isOwnAction(const std::shared_ptr<actions::IAction>& action) override;
    void addSyncEndObserver(const ObserverPtr&) override {}
    void removeSyncEndObserver(const ObserverPtr&) override {}

private:
    void walk(const dao::BusinessObject& item);
    void countItem();

    std::shared_ptr<IDeleteActionFactory> factory;
    std::vector<std::shared_ptr<filedao::IFileDao>> daos;
    dao::BusinessObject item;
    std::int32_t itemCount = 0;
};

} // namespace tvn::restore::basicfs
