#pragma once

// What the user interface hands to the layers below it: the user-warning sink
// and the folder picker are registered with tessaro/interfaces/ for the object's life (a window
// manager too, once one is given), and the start-up of the windows every
// dialog stands on (the skin kit, the program's skin, the tray window) is
// undone when it goes. The program's run sequence makes one at start-up.

#include "tessaro/ui/framework/dir_dialog.h"
#include "tessaro/ui/framework/user_warning_sink.h"

class IWindowsManager;

class UserInterfaceServices {
public:
    UserInterfaceServices();
    ~UserInterfaceServices();
    UserInterfaceServices(const UserInterfaceServices&) = delete;
    UserInterfaceServices& operator=(const UserInterfaceServices&) = delete;

    // Registered until this object goes, or until another manager is given.
    void SetWindowsManager(IWindowsManager* manager);

    // Starts the skin kit with the splash screen's skin, then the skin the
    // branding names, and makes the tray window. 0, or 1 when the kit did not
    // start (the program then draws plainly).
    int Start();

    IUserWarnings& UserWarnings() { return cWarnings; }

private:
    DialogUserWarnings cWarnings;
    DirDialogFolderPicker cFolderPicker;
    IWindowsManager* cWindowsManager = nullptr;
    bool cStarted = false;
};
