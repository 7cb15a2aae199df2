#pragma once

// The plug-in's process-wide state and its settings. The caller serialises the
// initialisation, the termination and the dialog exports; what another thread may touch
// while a dialog runs (the current progress dialog, the last dialog window) is guarded.

#include "platform/win32/types.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

class CGeneralProgress;
class CBaseDlg;

namespace nubilo {

// Values chosen when the plug-in is built: the defaults come from the build's settings,
// tests put their own.
struct PluginSettings {
    // Handed to the facade's SetBaseDomainName.
    std::u16string baseDomain;
    // The maker's site (scheme and host, no trailing "/"): support, contact and
    // migration addresses are made from it.
    std::u16string supportSite;
    // Shared with the migration service: 60 printable characters.
    std::string signingText;
    // The migration service enciphers the temporary password under it.
    std::array<unsigned char, 16> migrationKey{};
    int migrationPort = 443;
};

PluginSettings& Settings();

struct PluginState {
    HINSTANCE module = nullptr;
    // 1 once the whole first initialisation has been done.
    int initialised = 0;
    std::u16string edition;
    std::u16string profileName;
    std::u16string device;
    int onlineProvider = 1;
    int buildNumber = 0;
    // The dialog object that the common dialog procedure serves.
    CBaseDlg* currentDialog = nullptr;
};

PluginState& State();

// The last plug-in dialog window and the running backup's dialog, which the cancel and
// show exports reach from other threads.
HWND LastDialogWindow();
void SetLastDialogWindow(HWND window);
std::shared_ptr<CGeneralProgress> CurrentProgress();
void SetCurrentProgress(std::shared_ptr<CGeneralProgress> progress);

// Every wait of the plug-in goes through here, so tests can make time pass at once.
void PluginSleep(DWORD milliseconds);
using SleepFunction = std::function<void(DWORD milliseconds)>;
// Answers the previous function; an empty one goes back to real sleeping.
SleepFunction SetSleepFunction(SleepFunction sleep);

// Back to the state at load (tests).
void ResetPluginState();

} // namespace nubilo
