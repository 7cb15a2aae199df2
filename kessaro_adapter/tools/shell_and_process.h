#pragma once

#include <string>

// Starting documents, programs and folders through the desktop, counting and stopping
// the processes of a program, removing the program's folder after it exits, and facts
// about the machine and the user. Nothing here throws on a platform failure: the shell
// actions report it as text, the others as false, 0 or empty text.
namespace tvn::tools {

// Initialises the component model on the calling thread for a scope and undoes it
// only when this object's initialisation succeeded.
class ComInitializer {
public:
    ComInitializer();
    ~ComInitializer();
    ComInitializer(const ComInitializer&) = delete;
    ComInitializer& operator=(const ComInitializer&) = delete;

private:
    bool initialized;
};

// Starts the file (a program with its parameters, else through the desktop's opener)
// and waits up to a second for it; true when it started.
bool shellRun(const std::u16string& file, const std::u16string& parameters, bool show);
// Empty on success, else "Can't execute command "<command>": <error text>".
std::u16string shellOpen(const std::u16string& command, const std::u16string& parameters);
std::u16string shellEdit(const std::u16string& file);
std::u16string shellExplore(const std::u16string& folder);
std::u16string shellErrorText(int code);

// Running processes whose executable name equals the name (any case); the caller counts.
int countProcesses(const std::u16string& executableName);
// Asks every other process of that name to end, and kills those still running after
// half a second; true when all of them ended. The calling process is spared.
bool stopProcesses(const std::u16string& executableName);

// Writes the removal script beside the folder and answers its path.
std::u16string writeUninstallBatch(const std::u16string& folder);
// Starts the script, which removes the folder once nothing holds it any more (trying
// again every second, for a bounded time) and then itself. Always true. A folder that
// is empty, relative or a drive root is refused.
bool runUninstallBatch(const std::u16string& folder);

std::u16string getComputerName();
std::u16string getUserName();
// The platform name profiles record; the stored value stays the one profiles have always held.
std::u16string getPlatformName();
std::u16string getAppDataPath();
std::u16string getAppDataFolder();
// "00-1A-2B-3C-4D-5E" of the first network adapter; empty when there is none.
std::string getMacAddress();

// Empty when not set or longer than 1023 characters.
std::u16string getEnvironmentVariable(const std::u16string& name);
bool setEnvironmentVariable(const std::u16string& name, const std::u16string& value);
bool unsetEnvironmentVariable(const std::u16string& name);

} // namespace tvn::tools
