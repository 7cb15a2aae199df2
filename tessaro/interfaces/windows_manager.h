#pragma once

// The window manager's operations that the controller and the application
// core call: the user interface implements them and the program registers the
// implementation at start-up; tests register a scripted one. The types below
// belong to higher layers and only pass through here.

#include <string>

class CEventUserSync;
class CEventUserNetwork;
namespace tvnDB {
class CDB;
}
namespace tvnItem {
class CSuperItem;
}

class IWindowsManager {
public:
    virtual ~IWindowsManager() = default;

    // Whenever a profile's store is attached; 0. A repeated call keeps the
    // open windows.
    virtual int Initialize(CEventUserSync* sync, CEventUserNetwork* network, tvnDB::CDB* store) = 0;
    virtual int Uninitialize() = 0;

    // Closes the program from outside its main window; also called from the
    // drive watch's own thread.
    virtual void ExitMainWindow() = 0;
    // Closes every item window without asking; with the flag also the other
    // windows that are not main windows.
    virtual void CloseAllWindows(bool alsoOtherWindows) = 0;
    virtual void RefreshMainWindows(int kindMask) = 0;
    // Opens the item's window for its kind; 0.
    virtual int OpenItem(tvnItem::CSuperItem* item) = 0;

    // Exports the stored favourites into the folder as ".url" files; sets
    // *cancelled when the user stopped (none: not asked).
    virtual void ExportFavorites(const std::u16string& path, bool ask, bool secureBrowsing, bool* cancelled) = 0;
    // The option pages after the option file was upgraded: the last page's
    // modal result, 0 when no page was shown.
    virtual int DisplayUpdateMyOptionModule() = 0;

    // The last known ids of the trash (3), outbox (4) and sent (5) folders,
    // which the controller reads and writes; they live as long as the main window.
    virtual std::u16string& DefaultFolderId(int kind) = 0;
    // Posts the message (wParam and lParam 0) to the application's main window;
    // false when there is none.
    virtual bool PostToMainWindow(unsigned message) {
        (void)message;
        return false;
    }
    // The please-wait window (CPleaseWait) with a catalogue text, and its hiding.
    virtual void ShowPleaseWait(int textId) { (void)textId; }
    virtual void HidePleaseWait() {}
    // The save-file dialog proposing `path`; true with the chosen path.
    virtual bool AskSaveFilePath(std::u16string& path) {
        (void)path;
        return false;
    }
};

// The window manager the program registered; none before that (nullptr unregisters).
void RegisterWindowsManager(IWindowsManager* manager);
IWindowsManager* RegisteredWindowsManager();
