#pragma once

// What the progress windows ask of the tray window: its icon cycles while an
// operation runs, and "Minimize to system tray" hides the program's windows
// into it. The tray window implements this and registers itself; while none
// is registered the calls do nothing.

class IProgressTray {
public:
    virtual ~IProgressTray() = default;
    virtual void StartIconCycling() = 0;
    virtual void StopIconCycling() = 0;
    virtual void HideWindowsToTray() = 0;
};

// Not owned; nullptr unregisters. Used on the user-interface thread only.
void SetProgressTray(IProgressTray* tray);
IProgressTray* GetProgressTray();
