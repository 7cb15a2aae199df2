#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kessaro_adapter/engine/action.h"
#include "kessaro_adapter/engine/event.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/engine/observer.h"

namespace tvn::app {

class MigrationBeginEvent : public events::BasicEvent {
public:
    MigrationBeginEvent() : BasicEvent("migration_begin") {}
};

class MigrationEndEvent : public events::BasicEvent {
public:
    MigrationEndEvent() : BasicEvent("migration_end") {}
};

// Goes to the action's own observers only, never to the host.
class MigrationFinishedEvent : public events::BasicEvent {
public:
    MigrationFinishedEvent() : BasicEvent("migration_finished") {}
};

// Calls its callable for every finished migration (the application sends its
// engine-started event from it).
class MigrationFinishedObserver : public events::IObserver<MigrationFinishedEvent> {
public:
    explicit MigrationFinishedObserver(std::function<void()> callable)
        : callable(std::move(callable)) {}
    void onEvent(const std::shared_ptr<MigrationFinishedEvent>&) override {
        if (callable)
            callable();
    }

private:
    std::function<void()> callable;
};

// Turns the older layout, one ".tvnData" folder beside the application, into a default
// profile: the backed-up folders go to its "FILES", the old snapshot (or revisions)
// becomes its revisions folder, the old options become the profile. ".tvnData" goes
// only when every step moved its data, so an interrupted migration runs again at the
// next start on what is left. Every run ends with the finished notification, a failed one
// after its "exception" event.
class MigrationAction : public tvn::actions::IAction, public events::Observable<MigrationFinishedEvent> {
public:
    using OptionsImport = std::function<void(const std::u16string& optionsFile)>;

    MigrationAction(std::shared_ptr<events::EventQueue> eventQueue,
                    const std::u16string& applicationFolder, const std::u16string& newRevisionsFolder,
                    const std::u16string& dataFolder, const std::u16string& defaultProfileFolder,
                    const std::u16string& newBackupFolder, const std::u16string& defaultProfileName,
                    OptionsImport optionsImport);

    void execute() override;

private:
    void migrate();
    bool moveBackedUpFolders();
    bool moveRevisions();
    bool copyTvnbFile();
    void cleanRevisions(const std::u16string& folder);

    std::u16string oldDataFolder;
    std::u16string oldSnapshotFolder;
    std::u16string newRevisionsFolder;
    std::u16string dataFolder;
    std::u16string defaultProfileFolder;
    std::u16string newBackupFolder;
    std::u16string defaultProfileName;
    std::shared_ptr<events::EventQueue> eventQueue;
    OptionsImport optionsImport;
};

} // namespace tvn::app
