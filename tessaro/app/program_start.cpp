/*
 * Runs the application once for a list of arguments and turns its result into the process's exit
 * code. A request for help is answered first, and arguments that cannot be rebuilt into a command
 * line end the call before anything is registered. Otherwise the presenter and the two window
 * interfaces are registered, the application object lives and ends while they stand, and they are
 * withdrawn before the result is translated.
 */
#include "tessaro/app/program_start.h"

#include "tessaro/app/headless_windows.h"
#include "tessaro/app/ihmdll_app.h"
#include "tessaro/app/tessaro_app.h"
#include "tessaro/app_services/command_line.h"
#include "tessaro/interfaces/application_windows.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/interfaces/windows_manager.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

namespace {

constexpr char kUsage[] =
    "Usage: tessaro [switch]...\n"
    "With no switch the program starts and opens its main window.\n"
    "\n"
    "  --start                  start (the default)\n"
    "  --stop                   end the running instance, waiting up to 10 seconds\n"
    "  --quickstop              the same\n"
    "  --donothing              start and end at once\n"
    "  --version                print the version\n"
    "  --help                   print this text\n"
    "  --datapath=FOLDER        keep the data in FOLDER (and skip the installer)\n"
    "  --profile=NAME           open the profile NAME\n"
    "  --pwd=PASSWORD           the profile's password (with --profile)\n"
    "  --policy=TEXT            the policy the profiles are made with\n"
    "  --reset                  delete the profile named by --profile\n"
    "  --changepassword         change the password of --profile, with\n"
    "      --oldpwd=OLD --newpwd=NEW\n"
    "  --language=NUMBER        the language by its locale number (1033 English,\n"
    "                           1036 French, 1034 Spanish, 1040 Italian, 1031 German,\n"
    "                           2052 Chinese, 1041 Japanese)\n"
    "  --affiliate=NAME         the affiliate the program reports\n"
    "  --moveto=PATH            copy the program to PATH and start the copy\n"
    "  --cl=[SWITCHES]          with --moveto: the switches the copy starts with\n"
    "  --cryptedcmd=HEX         switches encrypted with the program's key\n"
    "  --u3                     run as a program of a U3 device\n"
    "  --u3Uninstall            delete the data folder after asking (a device's removal)\n"
    "  --browser=PATH           the web browser to open pages with\n"
    "  --browserParameters=TEXT its arguments\n"
    "  --startSecuredBrowsing   start secured browsing with the profile\n"
    "  --sameNameOnUpdate       an update keeps the program's file name\n"
    "  --skipSplashscreen --skipInstaller --skipEULA --skipFirstLogPanel\n"
    "  --skipAutoUpdate --skipUpdateRestriction\n"
    "                           leave out that step of the start\n"
    "\n"
    "Exit codes: 0 done, 1 failed (the message says why), 2 command line refused,\n"
    "3 --stop found no running instance.\n";

// The whole list is searched, so help wins wherever it stands, even beside --stop. Only the exact
// spellings count: "--help=1" goes on to the command line.
bool AsksForHelp(std::span<const char* const> arguments) {
    return std::any_of(arguments.begin(), arguments.end(), [](const char* argument) {
        // A null entry reads as empty text, since a string_view must not be built from a null
        // pointer.
        const std::string_view text = argument ? argument : "";
        return text == "--help" || text == "-h" || text == "-?";
    });
}

void ReportRefusedLine() {
    std::fprintf(stderr, "Tessaro: the command line was refused (0x%08x); --help lists the switches.\n",
                 CommandLineIncomplete);
}

// Every nonzero result but the two tested here becomes 1, so a new result needs its own test to be
// told apart. The refusal is printed here so that a failed rebuild and a refusal by InitInstance
// give the same message.
int ExitCodeOf(int result) {
    if (result == 0)
        return ProgramExitDone;
    if (result == CommandLineIncomplete) {
        ReportRefusedLine();
        return ProgramExitCommandLineRefused;
    }
    if (result == StopFoundNoInstance)
        return ProgramExitNothingToStop;
    return ProgramExitFailed;
}

} // namespace

// The one headless object serves as both window interfaces, hence passed twice.
int RunProgram(std::span<const char* const> arguments, IUserWarnings& presenter, HeadlessWindows& windows,
               const std::string& versionText) {
    return RunProgram(arguments, &presenter, windows, windows, versionText);
}

int RunProgram(std::span<const char* const> arguments, IUserWarnings* presenter, IWindowsManager& manager,
               IApplicationWindows& windows, const std::string& versionText) {
    if (AsksForHelp(arguments)) {
        std::fputs(kUsage, stdout);
        std::fflush(stdout);
        return ProgramExitDone;
    }
    const std::optional<std::u16string> line = BuildWindowsCommandLine(arguments);
    if (!line)
        return ExitCodeOf(CommandLineIncomplete);
    RegisterUserWarnings(presenter);
    RegisterWindowsManager(&manager);
    RegisterApplicationWindows(&windows);
    int result = 0;
    {
        // The inner scope destroys the application before the registrations are withdrawn, so its
        // destructor still runs with them in place.
        CTessaroApp app;
        app.SetVersionText(versionText);
        result = app.InitInstance(*line);
        // Called even when InitInstance failed; the exit code still comes from InitInstance's
        // result alone.
        app.ExitInstance();
    }
    // Withdrawn before returning, because the registrations point to objects the caller owns.
    RegisterApplicationWindows(nullptr);
    RegisterWindowsManager(nullptr);
    RegisterUserWarnings(nullptr);
    return ExitCodeOf(result);
}
