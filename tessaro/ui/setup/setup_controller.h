#pragma once

// The spine of the first-run set-up wizard: which steps this run shows, the current
// step and its page (asked of the step factory), and what the frame is told through
// CSetUpControllerNotification: the page to show, the step to highlight, the Back and
// Next buttons' states. The pages' small controllers report back through the
// notifications below, which the controller observes.

#include "tessaro/interfaces/notification.h"
#include "tessaro/interfaces/observable.h"
#include "tessaro/interfaces/observer.h"
#include "tessaro/ui/framework/setup_notification.h"
#include "tessaro/ui/framework/sync_dialog.h"

#include <list>
#include <map>
#include <vector>

namespace tvnSync {
class IProfile;
}

// Go to the next step (welcome and password pages).
class CSetUpChildNotification : public INotification {
public:
    explicit CSetUpChildNotification(int event) : INotification(event) {}
};
// Go to the next step (install page).
class CInstallNotification : public INotification {
public:
    explicit CInstallNotification(int event) : INotification(event) {}
};
// 1 the licence agreement is accepted, 2 not.
class CLicenceAgreementNotification : public INotification {
public:
    explicit CLicenceAgreementNotification(int event) : INotification(event) {}
};
// 1 Enter was pressed, 3 installing Skype chosen, 4 not.
class CSkypeLANotification : public INotification {
public:
    explicit CSkypeLANotification(int event) : INotification(event) {}
};

// Gives the page of each step; owns the pages.
class ISetUpDialogFactory {
public:
    virtual ISetUpChildDialog* CreateWelcomePage() = 0;
    virtual ISetUpChildDialog* CreateInstallPage() = 0;
    virtual ISetUpChildDialog* CreatePasswordPage() = 0;
    virtual ISetUpChildDialog* CreateOptionsPage(Observer* wizard) = 0;
    virtual ISetUpChildDialog* CreateSkypePage() = 0;
    virtual ISetUpChildDialog* CreateSyncPage() = 0;
    virtual void ReleaseAll() = 0;

protected:
    ~ISetUpDialogFactory() = default;
};

class CSetUpController : public Observable, public Observer {
public:
    enum Step { StepWelcome = 0, StepInstall, StepPassword, StepOptions, StepSkype, StepSync };

    static constexpr int BackAtFirstStep = 0x100B3;

    CSetUpController(ISetUpDialogFactory& factory, bool skipLicence, bool skipInstaller, bool automatic);
    ~CSetUpController() override;
    CSetUpController(const CSetUpController&) = delete;
    CSetUpController& operator=(const CSetUpController&) = delete;

    // Fills the step map and the frame's three lists (titles appended to).
    void Initialize(std::list<int>& titles, std::vector<int>& numbers, std::vector<int>& pictures);
    int Start();
    int OnNext();
    int OnBack();
    void OnClose();
    bool IsFinished() const { return cFinished; }
    void Update(Observable* source, INotification* notification) override;

    // What this run shows, for the frame and tests.
    const std::map<Step, unsigned>& GetSteps() const { return cSteps; }
    bool HasCurrent() const { return cHasCurrent; }
    Step GetCurrentStep() const { return cCurrent; }
    ISetUpChildDialog* GetPage() const { return cPage; }

protected:
    // The conditions of the step list, asked by Initialize.
    virtual bool RunsFromRemovableDrive();
    virtual bool IsSkypeInstalled();
    virtual bool ShowsWelcomeStep();

private:
    int SetStep(std::map<Step, unsigned>::iterator position);
    int SetChildDialog(Step step);
    void Send(CSetUpControllerNotification& notification);
    void SendButtons(int back, int next);

    bool cBusy = false;
    std::map<Step, unsigned> cSteps;
    std::map<Step, unsigned>::iterator cCurrentPosition;
    Step cCurrent = StepWelcome;
    bool cHasCurrent = false;
    bool cSkipWelcome = false;
    bool cSkipLicenceSwitch = false;
    bool cSkipInstall = false;
    bool cAutomatic = false;
    ISetUpDialogFactory& cFactory;
    ISetUpChildDialog* cPage = nullptr;
    bool cGoingBack = false;
    bool cFinished = false;
    // Set once the user closed the wizard: its window is hidden, so no step may start.
    bool cClosed = false;
    // The profile current before the wizard: any other one the wizard made itself.
    tvnSync::IProfile* cProfileBefore = nullptr;
};
