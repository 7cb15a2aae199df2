#pragma once

// The program's start as main() makes it: the command line rebuilt from the arguments
// (a line that cannot carry them is refused and the run does nothing), the presenter
// and the windows registered for the run, then the application class's start and end.

#include <span>
#include <string>

class IUserWarnings;
class HeadlessWindows;
class IWindowsManager;
class IApplicationWindows;

// Answers the run's result, the process's exit code.
int RunProgram(std::span<const char* const> arguments, IUserWarnings& presenter, HeadlessWindows& windows,
               const std::string& versionText);

// The same with any windows; without a presenter the user interface's own
// message boxes show the messages.
int RunProgram(std::span<const char* const> arguments, IUserWarnings* presenter, IWindowsManager& manager,
               IApplicationWindows& windows, const std::string& versionText);
