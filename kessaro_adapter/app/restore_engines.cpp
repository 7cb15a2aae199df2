/*
 * Binds the application's restore factory interface to the engines that work on the file system.
 * The application asks for a copy or delete engine and gets it through the general engine
 * interface, so it needs no knowledge of the concrete classes. The two action factories are made
 * once per factory object and passed to each engine it builds.
 */
#include "kessaro_adapter/app/restore_engines.h"

#include "kessaro_adapter/dao/file_dao.h"
#include "kessaro_adapter/live/restore_engines.h"

namespace tvn::app {

namespace {

class FileSystemRestoreEngines : public IRestoreEngineFactory {
public:
    std::shared_ptr<engine::IEngine>
    makeCopyEngine(std::shared_ptr<events::EventQueue> eventQueue,
                   std::shared_ptr<tvn::actions::ActionQueue> actionQueue,
                   std::vector<dao::BusinessObject> items, std::string destination,
                   std::vector<std::string> leftOut, std::shared_ptr<filedao::IFileDao> store) override {
        return std::make_shared<restore::basicfs::BasicFsCopyEngine>(
            copies, std::move(eventQueue), std::move(actionQueue), std::move(items), destination,
            std::move(store), std::move(leftOut));
    }

    std::shared_ptr<engine::IEngine>
    makeDeleteEngine(std::shared_ptr<events::EventQueue> eventQueue,
                     std::shared_ptr<tvn::actions::ActionQueue> actionQueue, dao::BusinessObject item,
                     std::vector<std::shared_ptr<filedao::IFileDao>> daos) override {
        return std::make_shared<restore::basicfs::BasicFsDeleteEngine>(
            deletions, std::move(eventQueue), std::move(actionQueue), std::move(item), std::move(daos));
    }

    // Goes by the type of the action, so classes derived from AbstractCopyAction count as well. A
    // null action gives false, because dynamic_cast of a null pointer yields null.
    bool isCopyAction(const std::shared_ptr<tvn::actions::IAction>& action) override {
        return dynamic_cast<const restore::AbstractCopyAction*>(action.get()) != nullptr;
    }

private:
    // Shared by the copy engines this object makes; the deletions below are kept in the same way
    // for the delete engines.
    std::shared_ptr<restore::basicfs::ICopyActionFactory> copies =
        std::make_shared<restore::basicfs::FileSystemCopyActionFactory>();
    std::shared_ptr<restore::basicfs::IDeleteActionFactory> deletions =
        std::make_shared<restore::basicfs::FileSystemDeleteActionFactory>();
};

} // namespace

std::shared_ptr<IRestoreEngineFactory> makeFileSystemRestoreEngines() {
    return std::make_shared<FileSystemRestoreEngines>();
}

} // namespace tvn::app
