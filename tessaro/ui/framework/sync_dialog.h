#pragma once

// The set-up wizard's side of the synchronisation window. The wizard's pages and its
// synchronisation controller are built above this folder; the window stands on the
// interfaces below, and the program registers how the controller is made.

#include "tessaro/interfaces/notification.h"
#include "tessaro/interfaces/observable.h"
#include "tessaro/interfaces/observer.h"
#include "tessaro/interfaces/progress.h"

#include <functional>
#include <memory>

inline constexpr int EVENT_SYNC_FINISHED = 1;

// Sent by the synchronisation controller to its observers: the run is over.
class CSyncNotification : public INotification {
public:
    explicit CSyncNotification(int event) : INotification(event) {}
};

// A page of the set-up wizard, as the wizard and the container dialog see it. It
// listens to the language while it lives.
class ISetUpChildDialog : public Observer {
public:
    ISetUpChildDialog();
    virtual ~ISetUpChildDialog();
    ISetUpChildDialog(const ISetUpChildDialog&) = delete;
    ISetUpChildDialog& operator=(const ISetUpChildDialog&) = delete;

    // A language change calls OnLanguageChanged; everything else is ignored.
    void Update(Observable* source, INotification* notification) override;
    // Leaving the page forwards or backwards: 0 lets the wizard go, anything else
    // keeps the page and goes back to the caller.
    virtual int CloseOnNext() = 0;
    virtual int CloseOnBack() = 0;
    // The container's close box or Esc: true keeps the page open, the user chose to go on.
    virtual bool KeepOpenOnCloseBox() { return false; }
    // The wizard's (or the container's) observer, for the page's own controller.
    virtual void AttachContainer(Observer* observer) { (void)observer; }
    virtual void OnActivate() {}
    virtual void OnLanguageChanged() {}

    // Set by the page factory just before it destroys the page.
    bool cReleased = false;
};

// What the synchronisation window asks of the wizard's synchronisation controller:
// its observers hear that the run is over through a CSyncNotification with event 1.
class ISyncStepController : public Observable {
public:
    // Runs the first synchronisation of every kind, reporting to the progress the
    // controller was made with and polling it.
    virtual void StartFirstSync() = 0;
    virtual void NotifyFinished() = 0;
};

// How a synchronisation window makes its controller, given its own progress; the
// program registers the wizard's. Without one a window has no controller and the
// wizard's calls do nothing.
using SyncStepControllerMaker = std::function<std::unique_ptr<ISyncStepController>(IProgress& progress)>;
void RegisterSyncStepControllerMaker(SyncStepControllerMaker maker);

// The wizard's synchronisation step as a window that also shows the progress. It owns
// the controller, made with this object's progress.
class ISyncDialog : public ISetUpChildDialog, public IProgress {
public:
    ISyncDialog();
    ~ISyncDialog() override;

    // Registers the wizard's observer with the controller.
    void AttachContainer(Observer* observer) override;
    // Hides the please-wait window, then runs the controller's synchronisation.
    void OnActivate() override;

    ISyncStepController* GetSyncController() { return cSyncController.get(); }

protected:
    std::unique_ptr<ISyncStepController> cSyncController;
};
