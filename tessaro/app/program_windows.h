#pragma once

// The program's windows on a display: the window manager of the main window and
// its item windows, the main dialog itself, and the start's modal windows. The
// set-up wizard and the password dialog take the headless way until their own
// windows exist. With a script path the main window runs the program's main job
// by itself once it shows (a report of the store, a synchronisation, a report
// again, a picture of the window) and closes.

#include "tessaro/app/headless_windows.h"
#include "tessaro/interfaces/application_windows.h"
#include "tessaro/ui/dialogs/controller_windows.h"
#include "tessaro/ui/main_window/windows_manager.h"

#include <filesystem>
#include <iosfwd>
#include <optional>

class CWnd;

namespace platform {
class QtPresenter;
}

class ProgramWindows : public WindowsManager, public IApplicationWindows {
public:
    // The stream and the presenter (none: no pictures) must outlive the object.
    ProgramWindows(std::ostream& log, platform::QtPresenter* presenter);

    int RunMainDialog() override;
    int RunProfilePasswordDialog() override;
    int RunSetUpWizard(const SetUpRequest& request) override;
    bool ShowsWindows() const override { return true; }

    // The picture of the main window the scripted run saves ("<name>.png"; a
    // picture of the whole screen beside it, "<name>_screen.png").
    void SetScriptedRun(std::filesystem::path picture) { cPicture = std::move(picture); }

private:
    void Report(const char* title);
    // Where the main window shows its navigation bar, folder tree and Synchronize
    // button, in the window's own coordinates: "[window] places: bar L T R B tree ...".
    void LogPlaces(CWnd& window);
    // "[window] the synchronisation's window: stop L T R B" as the window shows, and
    // "[window] the synchronisation's report: ok L T R B" as its report waits.
    void OnSyncWindowShown(CWnd& container, bool atEnd);

    std::ostream& cLog;
    platform::QtPresenter* cPresenter;
    HeadlessWindows cHeadless;
    // The controller's dialogs, the copy commands' windows and the synchronisation's
    // progress window, registered while they live.
    ControllerDialogs cControllerDialogs;
    CopyWindows cCopyWindows;
    SyncWindows cSyncWindows;
    std::optional<std::filesystem::path> cPicture;
};
