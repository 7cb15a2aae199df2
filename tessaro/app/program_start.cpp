#include "tessaro/app/program_start.h"

#include "tessaro/app/headless_windows.h"
#include "tessaro/app/tessaro_app.h"
#include "tessaro/app_services/command_line.h"
#include "tessaro/interfaces/application_windows.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/interfaces/windows_manager.h"

#include <cstdio>
#include <optional>

int RunProgram(std::span<const char* const> arguments, IUserWarnings& presenter, HeadlessWindows& windows,
               const std::string& versionText) {
    return RunProgram(arguments, &presenter, windows, windows, versionText);
}

int RunProgram(std::span<const char* const> arguments, IUserWarnings* presenter, IWindowsManager& manager,
               IApplicationWindows& windows, const std::string& versionText) {
    const std::optional<std::u16string> line = BuildWindowsCommandLine(arguments);
    if (!line)
        std::fprintf(stderr, "Tessaro: the command line was refused (0x%08x).\n", CommandLineIncomplete);
    RegisterUserWarnings(presenter);
    RegisterWindowsManager(&manager);
    RegisterApplicationWindows(&windows);
    int result = 0;
    {
        CTessaroApp app;
        app.SetVersionText(versionText);
        result = app.InitInstance(line ? *line : std::u16string(u"--donothing"));
        app.ExitInstance();
    }
    RegisterApplicationWindows(nullptr);
    RegisterWindowsManager(nullptr);
    RegisterUserWarnings(nullptr);
    return result;
}
