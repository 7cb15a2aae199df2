#pragma once

// The modal windows of the program's start that the run sequence and the controller
// open: the main dialog, the profile password dialog and the set-up wizard. The user
// interface implements them and the program registers the implementation at start-up;
// tests register a scripted one.

#include <string>

// The main dialog's end code that starts a new pass of the run loop ("Change
// Profile", "Reset Data").
inline constexpr int MainDialogStartOver = 101010;

struct SetUpRequest {
    // Steps filled from the profile name, hint and password instead of asked.
    bool automatic = false;
    std::u16string profile;
    std::u16string hint;
    std::u16string password;
    bool skipEULA = false;
    bool skipInstaller = false;
};

class IApplicationWindows {
public:
    virtual ~IApplicationWindows() = default;

    // The main window, run modally as the application's main window; its end code.
    virtual int RunMainDialog() = 0;
    // The profile password dialog: it opens the chosen profile and hands its store to
    // the current controller itself. Answers its end code (1 OK).
    virtual int RunProfilePasswordDialog() = 0;
    // The first-run set-up wizard; answers its end code (1 OK).
    virtual int RunSetUpWizard(const SetUpRequest& request) = 0;
    // True when these windows show on a display: the run then starts the tray and skin.
    virtual bool ShowsWindows() const { return false; }
};

// The windows the program registered; none before that (nullptr unregisters).
void RegisterApplicationWindows(IApplicationWindows* windows);
IApplicationWindows* RegisteredApplicationWindows();
