#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kessaro_adapter/dao/business_objects.h"
#include "kessaro_adapter/engine/action.h"
#include "kessaro_adapter/engine/event_queue.h"

namespace tvn::dao {
class IDao;
}
namespace tvn::filedao {
class IFileDao;
}

namespace tvn::restore {

// Whether any item of one restore failed, so that its end does not say COMPLETE. Shared
// by the engine, its item actions and its end action, whichever outlives the others.
// Also the folders restored, with the stored folder each came from: their times are given
// back once their files are in, as each file put in a folder changes its time.
class RestoreOutcome {
public:
    void addFailure() { failures.fetch_add(1); }
    bool hasFailures() const { return failures.load() != 0; }
    void addFolder(std::u16string target, std::u16string stored);
    // Gives each restored folder the times of the stored folder it came from, where that
    // is a folder on disk (a catalogue's folders are rows); best effort.
    void restoreFolderTimes();

private:
    std::atomic<int> failures{0};
    std::mutex foldersLock;
    std::vector<std::pair<std::u16string, std::u16string>> folders;
};

// The item of a restore and where it goes. The target is built from the item's path
// below its store, component by component: a component that is empty, ".", "..", or
// holds a separator refuses the item, and the target must lie below the chosen folder.
class AbstractCopyAction : public actions::IAction {
public:
    // The target text is UTF-8; empty, every item goes back to its own path.
    AbstractCopyAction(std::shared_ptr<events::EventQueue> eventQueue, dao::BusinessObject item,
                       std::shared_ptr<dao::IDao> dao, const std::string& targetUri,
                       std::u16string sourceParentPath);

    // Failures of this action are counted there too.
    void reportFailuresTo(std::shared_ptr<RestoreOutcome> outcome);

protected:
    // Throws std::invalid_argument for an item that cannot be placed safely.
    std::u16string formTarget(filedao::IFileDao& store) const;
    // Where a revision of the file goes: "<name>-revisions/<time>/<leaf>" in the folder the
    // file itself goes to.
    std::u16string formRevisionTarget(filedao::IFileDao& store, const std::u16string& revisionName,
                                      const std::u16string& time) const;
    void pushFsEvent(const std::string& id, std::int32_t status, const std::u16string& target);
    void countFailure();
    // The chosen folder as an engine path; empty when items go back to their own place.
    std::u16string baseFolder() const;

    std::shared_ptr<events::EventQueue> eventQueue;
    dao::BusinessObject item;
    std::shared_ptr<std::string> targetUri;
    std::shared_ptr<dao::IDao> dao;
    std::u16string sourceParentPath;

private:
    // The components below the chosen folder, checked, before the name is replaced.
    std::vector<std::u16string> placedComponents(filedao::IFileDao& store,
                                                 const std::u16string& itemPath) const;
    std::u16string joinBelowBase(const std::vector<std::u16string>& components) const;

protected:
    std::shared_ptr<RestoreOutcome> outcome;
};

// The path of a folder, file or mount point in its store; empty for anything else.
std::u16string pathOfItem(const dao::IBusinessObject& item);

// The component of the path that lies directly below the base (a slash and a backslash
// counting as one); empty when the path does not lie below the base.
std::u16string getFirstComponentBelow(std::u16string base, std::u16string path);

} // namespace tvn::restore

namespace tvn::restore::basicfs {

// Makes the folder of a backed-up folder.
class CopyFolderToUri : public AbstractCopyAction {
public:
    using AbstractCopyAction::AbstractCopyAction;
    void execute() override;
};

// Writes a backed-up file at its target with its recorded times. The content goes to a
// temporary file renamed over the target once complete, so a failed copy leaves an
// existing target as it was; a link at the target is replaced, never written through.
class CopyFileToUri : public AbstractCopyAction {
public:
    using AbstractCopyAction::AbstractCopyAction;
    void execute() override;
};

// The file action of the edition that restores revisions: every stored revision of the
// file first, then the file itself as CopyFileToUri does.
class CopyFileAndRevisionsToUri : public AbstractCopyAction {
public:
    using AbstractCopyAction::AbstractCopyAction;
    void execute() override;

private:
    void copyRevision(filedao::IFileDao& store, const std::shared_ptr<filedao::File>& revision);
};

} // namespace tvn::restore::basicfs
