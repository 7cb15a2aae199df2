#include "platform/drives/drive_sources_environment.h"
#include "tessaro/app/headless_windows.h"
#include "tessaro/app/logging_presenter.h"
#include "tessaro/app/tessaro_app.h"
#include "tessaro/app_services/command_line.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <span>

// Until the program's windows exist it shows its messages and its main dialog's work
// as lines on the standard output, answering every question with its default button.
int main(int argc, char** argv) {
    platform::UseDriveSourcesFromEnvironment();
    const std::span<const char* const> arguments(argv + 1, argc > 1 ? argc - 1 : 0);
    const std::optional<std::u16string> line = BuildWindowsCommandLine(arguments);
    if (!line)
        std::fprintf(stderr, "Tessaro: the command line was refused (0x%08x).\n", CommandLineIncomplete);

    LoggingPresenter presenter(std::cout);
    HeadlessWindows windows(std::cout);
    RegisterUserWarnings(&presenter);
    RegisterWindowsManager(&windows);
    RegisterApplicationWindows(&windows);

    int result = 0;
    {
        CTessaroApp app;
        app.SetVersionText("Tessaro " TESSARO_VERSION);
        result = app.InitInstance(line ? *line : std::u16string(u"--donothing"));
        app.ExitInstance();
    }
    RegisterApplicationWindows(nullptr);
    RegisterWindowsManager(nullptr);
    RegisterUserWarnings(nullptr);
    return result;
}
