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

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CDialogFather;
class CEventUserSync;
class CEventUserNetwork;
class COleDateTime;

inline constexpr int EXPORT_KIND_DATA = 0x3515ACF;
inline constexpr int EXPORT_KIND_FILES = 0x3515AD0;
inline constexpr int EXPORT_KIND_FAVORITES = 0x3515AD1;

// Posted to the main window by a thread other than the UI thread: leave as
// ExitMainWindow would.
inline constexpr UINT WM_MAINWINDOW_EXIT = WM_APP + 33;
// The home view's kind.
inline constexpr int DisplayHomePage = 10001;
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

// Makes the window of an item of its kind (not yet created); null for a kind
// that has none. The occurrence value is 0 for a whole calendar entry.
using ItemWindowMaker =
    std::function<std::unique_ptr<CDialogFather>(const tvnItem::CSuperItem& item, CEventUserSync* sync,
                                                  long long occurrence)>;

class WindowsManager : public IWindowsManager {
public:
    WindowsManager();
    ~WindowsManager() override;
    WindowsManager(const WindowsManager&) = delete;
    WindowsManager& operator=(const WindowsManager&) = delete;

    // IWindowsManager
    int Initialize(CEventUserSync* sync, CEventUserNetwork* network, tvnDB::CDB* store) override;
    int Uninitialize() override { return 0; }
    void ExitMainWindow() override;
    void CloseAllWindows(bool alsoOtherWindows) override;
    void RefreshMainWindows(int kindMask) override;
    int OpenItem(tvnItem::CSuperItem* item) override;
    void ExportFavorites(const std::u16string& path, bool ask, bool secureBrowsing, bool* cancelled) override;
    int DisplayUpdateMyOptionModule() override;
    std::u16string& DefaultFolderId(int kind) override { return cDefaultFolderId[kind]; }
    bool PostToMainWindow(unsigned message) override;

    // Windows.
    void AddWindow(CDialogFather* window);
    void RemoveWindow(CDialogFather* window);
    bool IsWindowRegistered(CDialogFather* window) const;
    void AddMainWindow(CDialogFather* window, IMainWindow* main);
    void SetItemWindowMaker(ItemWindowMaker maker) { cMaker = std::move(maker); }
    std::size_t OpenItemWindowCount() const { return cItemWindows.size(); }

    // Items.
    int OpenItemById(const std::u16string& id, int kind);
    int LoadItem(const std::u16string& id, tvnItem::CSuperItem* item);
    int NewItem(int kind, const std::u16string& parentId);
    // The item as NewItem builds it, before its window opens.
    tvnItem::CSuperItem BuildNewItem(int kind, const std::u16string& parentId, long long now);
    bool isItemOpen(const tvnItem::CSuperItem& item);
    int MoveItem(const std::u16string& id, tvnItem::CSuperItem folder, int kind);
    int MoveItem(const std::list<std::u16string>& ids, const std::u16string& folderId, int kind);
    std::u16string& GetTrashFolder(const std::u16string& itemId);
    void LoadDefaultFolders();

    // Main-window queries.
    void GetSelectedFolder(tvnItem::CSuperItem* folder);
    void GetCalendarSelectedDates(long long* first, long long* last);
    int isNewNameValidInList(const std::u16string& name, const std::u16string& id);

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

    // Shared state.
    int cDisplay = 0;
    bool cDragOverTree = false;
    bool cDragFromList = false;
    int cDragKind = 2;
    std::list<std::u16string> cDraggedIds;
    std::map<int, SortSetting> cSort;
    std::u16string cMailRootId;
    std::map<int, std::u16string> cDefaultFolderId;
    int cBusy = 0;
    // A refresh asked for while a command held the busy flag: run when it ends.
    bool cRefreshPending = false;

private:
    void DisplayItemToScreen(std::unique_ptr<CDialogFather> window, const tvnItem::CSuperItem& item);
    void ExitOnUiThread();

    tvnDB::CDB* cDB = nullptr;
    CEventUserSync* cUserSync = nullptr;
    CEventUserNetwork* cUserNetwork = nullptr;
    std::list<CDialogFather*> cWindows;
    std::map<CDialogFather*, IMainWindow*> cMainWindows;
    struct ItemWindow {
        std::unique_ptr<CDialogFather> window;
        tvnItem::CSuperItem item;
    };
    std::list<ItemWindow> cItemWindows;
    ItemWindowMaker cMaker;
    std::thread::id cUiThread;
    std::atomic<HWND> cMainHandle{nullptr};
};

// The manager of the pass, null outside it.
extern WindowsManager* gWindowsManager;

// The busy guard of a command: takes the flag when it is clear (Acquired), and
// gives it back at the end, running a refresh asked for meanwhile.
class BusyGuard {
public:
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
