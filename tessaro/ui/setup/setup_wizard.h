#pragma once

// The first-run set-up wizard as the program runs it: the step factory the request asks
// for, the controller and the frame for one run, the frame shown modally.

#include "tessaro/interfaces/application_windows.h"

class SetUpWizard {
public:
    // The frame's end code: 1 after Open, 8 after Close, 2 when the user cancelled.
    static int Run(const SetUpRequest& request);
};

// Registers what the windows below the wizard make through the program: the
// synchronisation page's controller and the services options dialog. Once, at start.
void RegisterSetUpWizardParts();
