#pragma once

// The small controllers of the wizard's later steps: the options step's Next state, the
// refresh of the selected file folders after the file kinds changed, and the first
// synchronisation run by the wizard's progress page.

#include "tessaro/interfaces/observable.h"
#include "tessaro/interfaces/observer.h"
#include "tessaro/ui/framework/sync_dialog.h"

class IProgress;
namespace tvnDB {
class CFileDB;
}

// Tells the wizard whether the options step's Next may be used.
class COptionsController : public Observable {
public:
    void SetNextEnabled(bool enabled);
};

class CFileOptionsController {
public:
    // Recomputes the size of every selected file folder of the current profile's options.
    void UpdateExtensions(tvnDB::CFileDB* files);
};

class CSyncController : public ISyncStepController, public Observer {
public:
    explicit CSyncController(IProgress& progress);
    ~CSyncController() override;

    // Installs Skype first when asked, runs the synchronisation of every kind, records and
    // saves that the first synchronisation was done (result 0), then waits for the user
    // through the progress window, which tells the wizard the run is over.
    void StartFirstSync() override;
    void NotifyFinished() override;
    void Update(Observable* source, INotification* notification) override;

    // The run's result, for tests.
    int GetResult() const { return cResult; }

private:
    void InstallSkype();

    IProgress& cProgress;
    bool cObservingSkype = false;
    int cResult = -1;
};

// Registers how the synchronisation page makes its controller (once, at start).
void RegisterSetUpSyncController();
