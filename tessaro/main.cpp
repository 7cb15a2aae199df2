#include "tessaro/app/ihmdll_app.h"
#include "tessaro/app_services/command_line.h"

#include <cstdio>
#include <optional>
#include <span>

int main(int argc, char** argv) {
    CIHMDLLApp app;
    SetApplication(&app);
    app.Launch();
    CommandLine* commandLine = CommandLine::GetInstance();
    const std::span<const char* const> arguments(argv + 1, argc > 1 ? argc - 1 : 0);
    const std::optional<std::u16string> line = BuildWindowsCommandLine(arguments);
    if (const int result = line ? commandLine->ParseCommandLine(*line) : CommandLineIncomplete) {
        std::fprintf(stderr, "Tessaro: the command line was refused (0x%08x).\n", result);
        commandLine->SetAction(ACTION_DO_NOTHING);
    }
    std::printf("Tessaro %s\n", TESSARO_VERSION);
    if (commandLine->GetAction() != ACTION_VERSION && commandLine->GetAction() != ACTION_DO_NOTHING)
        std::printf("The desktop program's windows are not built yet.\n");
    CommandLine::DeleteInstance();
    app.EndTrace();
    SetApplication(nullptr);
    return 0;
}
