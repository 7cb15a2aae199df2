#pragma once

// The one object that knows the windows the user works with besides dialogs:
// the main window and one window per open item. It opens an item's window once,
// cascades new ones, closes them all before a synchronisation or the end, tells
// the main windows to refresh, moves items between folders of the profile's
// store, and holds what the main window, its list and its tree share (the kind
// shown, the busy flag, the drag state, the sort settings, the default-folder
// ids). The program reaches it through gWindowsManager; UI thread only, except
// ExitMainWindow, which any thread may call.

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/window_types.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/items/super_item.h"
#include "tessaro/ui/calendar/item_window_host.h"
#include "tessaro/ui/item_windows/item_windows.h"
#include "tessaro/ui/lists/lists_windows_manager.h"

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CDialogFather;
class CDialogCalendarReminder;
class CPleaseWait;
class CEventUserSync;
class CEventUserNetwork;
struct COleDateTime;

inline constexpr int EXPORT_KIND_DATA = 0x3515ACF;
inline constexpr int EXPORT_KIND_FILES = 0x3515AD0;
inline constexpr int EXPORT_KIND_FAVORITES = 0x3515AD1;

// Posted to the main window by a thread other than the UI thread: leave as
// ExitMainWindow would.
inline constexpr UINT WM_MAINWINDOW_EXIT = WM_APP + 33;
inline constexpr int FolderSelectedForSync = 0x1000000;

// What the manager asks of a main window.
class IMainWindow {
public:
    virtual ~IMainWindow() = default;
    virtual void RefreshMe(int flags) = 0;
    virtual void fOnFileExit() = 0;
    virtual bool GetSelectedFolder(tvnItem::CSuperItem* folder) = 0;
    virtual bool GetCalendarSelRange(long long& first, long long& last) = 0;
    virtual int isNewNameValidInList(const std::u16string& name, const std::u16string& id) = 0;
    virtual HWND MainWindowHandle() const = 0;
};

struct SortSetting {
    int column = 0;
    int reverse = 0;
};

class WindowsManager : public IWindowsManager, public CListsWindowsManager, public IItemWindowHost {
public:
    WindowsManager();
    ~WindowsManager() override;
    WindowsManager(const WindowsManager&) = delete;
    WindowsManager& operator=(const WindowsManager&) = delete;

    // IWindowsManager
    int Initialize(CEventUserSync* sync, CEventUserNetwork* network, tvnDB::CDB* store) override;
    // The controller's last call at the exit: the mails' HTML views written to Temp go.
    int Uninitialize() override;
    // Off the UI thread posted to the main window; on it, while a command runs,
    // done when the command ends.
    void ExitMainWindow() override;
    void CloseAllWindows(bool alsoOtherWindows) override;
    void RefreshMainWindows(int kindMask) override;
    int OpenItem(tvnItem::CSuperItem* item) override;
    int OpenItemById(const std::u16string& id, int kind) override;
    void ExportFavorites(const std::u16string& path, bool ask, bool secureBrowsing, bool* cancelled) override;
    int DisplayUpdateMyOptionModule() override;
    std::u16string& DefaultFolderId(int kind) override;
    bool PostToMainWindow(unsigned message) override;
    // The process's please-wait window with the catalogue text, and its hiding; a
    // call off the UI thread is left, since the window pumps the UI thread's queue.
    void ShowPleaseWait(int textId) override;
    void HidePleaseWait() override;

    // The process's one please-wait window, which the application makes when it
    // starts running and takes back (null) before it destroys it.
    static void SetPleaseWait(CPleaseWait* window);
    static CPleaseWait* PleaseWaitWindow();

    // IItemWindowHost
    void RemoveWindow(CWnd* window) override;
    int OpenItem(tvnItem::CSuperItem& item) override { return OpenItem(&item); }
    int OpenMail(tvnItem::CSuperItem& mail) override { return OpenItem(&mail); }
    int OpenCalendarItemById(const std::u16string& id, int occurrenceKey) override;
    int NewItem(int kind, const std::u16string& parentId) override;
    int MoveItem(tvnItem::CSuperItem& folder, const std::u16string& id, int kind) override {
        return CListsWindowsManager::MoveItem(id, folder, kind);
    }
    using CListsWindowsManager::MoveItem;
    tvnDB::CDB* MainStore() override { return cDB; }
    std::u16string DeletedItemsFolderId() override { return cDefaultFolderId[3]; }
    std::u16string CalendarFolderId() override { return cDefaultFolderId[8]; }
    bool GetCalendarSelectedDates(tvnCalendar::LocalSeconds& first, tvnCalendar::LocalSeconds& last) override;
    bool GetSelectedFolder(tvnItem::CFolder& folder) override;
    bool IsNewNameValidInList(const std::u16string& name, const std::u16string& itemId) override;
    void ShowItemMenu(CWnd* owner) override;
    // The reminder window of the main window, null when there is none.
    CWnd* ReminderWindow() override;
    int SendMail(tvnItem::CSuperItem& mail) override;
    std::u16string ProfileTempFolder() override;

    // Windows.
    void AddWindow(CDialogFather* window);
    bool IsWindowRegistered(CDialogFather* window) const;
    void AddMainWindow(CDialogFather* window, IMainWindow* main);
    std::size_t OpenItemWindowCount() const { return cItemWindows.Count(); }
    // The open window of the item, null when there is none.
    CDisplayItem* OpenItemWindow(const std::u16string& id) const { return cItemWindows.Find(id); }

    // Items.
    int OpenItem(tvnItem::CSuperItem* item, long long occurrence);
    int LoadItem(const std::u16string& id, tvnItem::CSuperItem* item);
    // The item as NewItem builds it, before its window opens.
    tvnItem::CSuperItem BuildNewItem(int kind, const std::u16string& parentId, long long now);
    void LoadDefaultFolders();

    // Command dialogs; each answers the dialog's modal result (0 when none exists).
    int ShowEmailOptions();
    int ShowFileOptions();
    int ShowOtherOptions();
    void ChangePassword();
    void ShowAbout();
    int ConfigurePOP();
    void ShowExportDialog(int kind, int flag);
    void ShowDeviceInformation();

    tvnDB::CDB* GetDB() const { return cDB; }
    CEventUserSync* GetUserSync() const { return cUserSync; }

    // The sort settings of each view's list.
    std::map<int, SortSetting> cSort;
    // A refresh asked for while a command held the busy flag: run when it ends.
    bool cRefreshPending = false;
    // An exit asked for while a command held the busy flag: posted when it ends.
    bool cExitPending = false;
    // Parts of running commands that gave the flag back for the window's own events.
    int cBusyLent = 0;
    // The event the flag was lent for is being handled.
    bool cLentFlagBorrowed = false;
    // A command runs: it holds the flag, or lent it for a part of its run.
    bool CommandRunning() const { return cBusy != 0 || cBusyLent > 0; }

private:
    friend class BusyGuard;
    void ExitOnUiThread();
    // Posts the refresh and the exit asked for while the flag was held (the exit
    // not while a command that lent the flag runs on).
    void BusyGivenBack();

    CEventUserNetwork* cUserNetwork = nullptr;
    std::list<CDialogFather*> cWindows;
    std::map<CDialogFather*, IMainWindow*> cMainWindows;
    CItemWindowList cItemWindows;
    std::u16string cNoFolder;
    std::thread::id cUiThread;
    std::atomic<HWND> cMainHandle{nullptr};
};

// The manager of the pass, null outside it.
extern WindowsManager* gWindowsManager;
// The main window's reminder window while it exists.
extern CDialogCalendarReminder* gCalendarReminder;

// The busy guard of a command: takes the flag when it is clear (Acquired), and
// gives it back at the end, running a refresh or an exit asked for meanwhile.
class BusyGuard {
public:
    // Clears the flag for a part of the command that needs the window's own
    // events (the tree's selection): only a handler of such an event (a Borrow)
    // takes it meanwhile; other commands, a queued click among them, are dropped,
    // and an exit asked meanwhile still waits for the command's end. The flag is
    // taken again when it ends.
    class Lend {
    public:
        explicit Lend(BusyGuard& guard);
        ~Lend();
        Lend(const Lend&) = delete;
        Lend& operator=(const Lend&) = delete;

    private:
        WindowsManager* cManager = nullptr;
    };

    // Held by the handler of an event a running command lent its flag for: its
    // steps may take the flag.
    class Borrow {
    public:
        explicit Borrow(WindowsManager& manager);
        ~Borrow();
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;

    private:
        WindowsManager& cManager;
        bool cWasBorrowed;
    };

    explicit BusyGuard(WindowsManager* manager);
    ~BusyGuard();
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    bool Acquired() const { return cAcquired; }
    void Release();

private:
    WindowsManager* cManager;
    bool cAcquired = false;
};
