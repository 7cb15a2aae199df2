#pragma once

// What the set-up wizard's controller tells its frame (and a page's own controller
// tells the wizard or a container dialog): the page to show, and the states of the
// Back and Next buttons.

#include "tessaro/interfaces/notification.h"

class ISetUpChildDialog;

class CSetUpControllerNotification : public INotification {
public:
    static constexpr int EVENT_STEP_CHANGE = 1;
    static constexpr int EVENT_BUTTON_STATE_CHANGE = 2;
    static constexpr int EVENT_END_SETUP = 5;
    static constexpr int EVENT_CLOSE_SETUP = 6;
    static constexpr int EVENT_SETUP_FINISHED = 7;

    static constexpr int BUTTON_SHOW = 0;
    static constexpr int BUTTON_HIDE = 1;
    static constexpr int BUTTON_DISABLE = 2;
    static constexpr int BUTTON_KEEP = 3;
    static constexpr int BUTTON_SKIP = 4;
    static constexpr int BUTTON_NEXT = 5;

    explicit CSetUpControllerNotification(int event) : INotification(event) {}

    void SetPage(ISetUpChildDialog* page) { cPage = page; }
    ISetUpChildDialog* GetPage() const { return cPage; }
    void SetStepIndex(unsigned index) { cStepIndex = index; }
    unsigned GetStepIndex() const { return cStepIndex; }
    void SetBackState(int state) { cBackState = state; }
    int GetBackState() const { return cBackState; }
    void SetNextState(int state) { cNextState = state; }
    int GetNextState() const { return cNextState; }

private:
    ISetUpChildDialog* cPage = nullptr;
    unsigned cStepIndex = 0;
    int cBackState = BUTTON_SHOW;
    int cNextState = BUTTON_SHOW;
};
