#pragma once

// The dialogs of the partner-software services that the controller below the
// user interface opens. The user interface implements them and the program
// registers the implementation at start-up; tests register a scripted one.
// The controller's type belongs to a higher layer and only passes through.

class CServiceController;

class IServiceDialogs {
public:
    virtual ~IServiceDialogs() = default;

    // The services options dialog, shown modally; its buttons call the
    // controller's InstallSkype and UnInstallSkype. Answers its end code.
    virtual int ShowServicesOptions(CServiceController* controller, bool skypeInstalled) = 0;
};

// The dialogs the program registered; none before that (nullptr unregisters).
void RegisterServiceDialogs(IServiceDialogs* dialogs);
IServiceDialogs* RegisteredServiceDialogs();
