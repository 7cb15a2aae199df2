#include "platform/drives/drive_sources_environment.h"
#include "platform/ui/qt/qt_presenter.h"
#include "tessaro/app/headless_windows.h"
#include "tessaro/app/logging_presenter.h"
#include "tessaro/app/program_start.h"
#include "tessaro/app/program_windows.h"

#include <cstdlib>
#include <iostream>
#include <span>

namespace {

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
}

} // namespace

// With a display the program shows its windows; without one it shows its messages and
// its main dialog's work as lines on the standard output, answering every question
// with its default button.
int main(int argc, char** argv) {
    platform::UseDriveSourcesFromEnvironment();
    const std::span<const char* const> arguments(argv + 1, argc > 1 ? argc - 1 : 0);
    if (HasDisplay()) {
        platform::QtPresenter presenter;
        ProgramWindows windows(std::cout, &presenter);
        // The scripted run: the main job, a picture of the main window, the end.
        if (const char* picture = std::getenv("TESSARO_MAIN_WINDOW_PICTURE"); picture != nullptr && *picture != '\0')
            windows.SetScriptedRun(picture);
        return RunProgram(arguments, nullptr, windows, windows, "Tessaro " TESSARO_VERSION);
    }
    LoggingPresenter presenter(std::cout);
    HeadlessWindows windows(std::cout);
    return RunProgram(arguments, presenter, windows, "Tessaro " TESSARO_VERSION);
}
