#pragma once

// The program's start as main() makes it: "--help" answered with the switches, the
// command line rebuilt from the arguments (a line that cannot carry them is refused and
// nothing runs), the presenter and the windows registered for the run, then the
// application class's start and end.

#include <span>
#include <string>

class IUserWarnings;
class HeadlessWindows;
class IWindowsManager;
class IApplicationWindows;

// The process's exit codes: the run's result codes do not fit in one.
inline constexpr int ProgramExitDone = 0;
inline constexpr int ProgramExitFailed = 1;              // its message was shown
inline constexpr int ProgramExitCommandLineRefused = 2;  // "the command line was refused"
inline constexpr int ProgramExitNothingToStop = 3;       // "--stop" found no instance

// Answers the process's exit code.
int RunProgram(std::span<const char* const> arguments, IUserWarnings& presenter, HeadlessWindows& windows,
               const std::string& versionText);

// The same with any windows; without a presenter the user interface's own
// message boxes show the messages.
int RunProgram(std::span<const char* const> arguments, IUserWarnings* presenter, IWindowsManager& manager,
               IApplicationWindows& windows, const std::string& versionText);
