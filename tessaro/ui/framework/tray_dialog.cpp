/*
 * Keeps one hidden window behind the notification area icon and turns the icon's messages into
 * menu actions and observer events. CreateTrayDialog builds window, icon and menu entry in that
 * order, and DestroyTrayDialog undoes them. A worker thread posts picture numbers to the window,
 * whose handler loads and shows them, so the icon record is touched only by the window's side.
 * Hiding and showing swap the single menu entry, notify the observers and then call the plug-in.
 */
#include "tessaro/ui/framework/tray_dialog.h"

#include "tessaro/app_services/localization.h"

#include "platform/ui/core/clock.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/icons.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/mfc/app_access.h"
#include "platform/win32/modules.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr int HideText = 1638;
constexpr int ShowText = 563;
// The plug-in's file, as the controller loads it.
constexpr char16_t PluginFileName[] = u"libNubilo.so";
// The pictures of the cycle, in order.
constexpr int CyclePictures[] = {182, 183, 184, 181};

// Set before the window is created and cleared only after it is destroyed. No lock guards it, so
// it belongs to the UI thread.
CTrayDialog* trayDialog = nullptr;

// The icon-cycling thread: at most one, stopped through an atomic flag and
// woken at once by a stop.
struct PictureMover {
    std::mutex lock;
    std::condition_variable wake;
    // True means that no cycling is wanted. The worker can still be joinable then, so a running
    // mover is one that is joinable with this flag false.
    std::atomic<bool> stop{true};
    std::thread worker;
};

PictureMover& Mover() {
    // The object is never deleted: destroying a std::thread that is still joinable at exit would
    // terminate the program.
    static PictureMover* mover = new PictureMover;
    return *mover;
}

// Waits one period on the window layer's clock; false when stopped meanwhile.
bool WaitOnePeriod(PictureMover& mover) {
    // The deadline is fixed once, so early wake-ups do not lengthen the period: started at 1000,
    // it stays 1600 however often the loop runs.
    const std::uint64_t due = platform::CurrentClock().NowMilliseconds() + TrayPicturePeriodMilliseconds;
    std::unique_lock guard(mover.lock);
    while (!mover.stop) {
        if (platform::CurrentClock().NowMilliseconds() >= due)
            return true;
        DWORD pause = platform::CurrentClock().MillisecondsToSleepUntil(due);
        // A manual clock moves without telling this thread: look again soon.
        pause = std::min<DWORD>(pause, 5);
        mover.wake.wait_for(guard, std::chrono::milliseconds(pause));
    }
    return false;
}

void MovePictures(HWND tray) {
    PictureMover& mover = Mover();
    std::size_t phase = 0;
    while (!mover.stop) {
        // The first picture goes out without a wait; the others follow one period apart, and after
        // 181 the remainder brings the phase back to 182.
        PostMessageW(tray, WM_TRAY_PICTURE, static_cast<WPARAM>(CyclePictures[phase]), 0);
        if (!WaitOnePeriod(mover))
            break;
        phase = (phase + 1) % std::size(CyclePictures);
    }
}

} // namespace

void KessaroShowDialogs(bool show) {
    HMODULE plugin = GetModuleHandleW(PluginFileName);
    // GetModuleHandleW only finds a library that is already loaded, so this call never loads the
    // plug-in itself.
    if (plugin == nullptr)
        return;
    using ShowDialogs = int (*)(bool);
    if (auto call = reinterpret_cast<ShowDialogs>(GetProcAddress(plugin, "KessaroShowDialogs")))
        call(show);
}

BEGIN_MESSAGE_MAP(CTrayDialog, CDialogFather)
ON_WM_DESTROY()
ON_MESSAGE(WM_TRAY_ICON_NOTIFY, &CTrayDialog::OnTrayNotify)
ON_MESSAGE(WM_TRAY_PICTURE, &CTrayDialog::OnTrayPicture)
END_MESSAGE_MAP()

CTrayDialog::CTrayDialog() : CDialogFather(TrayTemplate, nullptr) {
    cIconData.cbSize = sizeof cIconData;
    cIconData.uID = TrayIconId;
    cIconData.uCallbackMessage = WM_TRAY_ICON_NOTIFY;
    cIconData.uFlags = NIF_MESSAGE;
    SetIcon(TrayIconResource);
    // The resource's first entry is dropped here; CreateTrayDialog appends the hide entry with its
    // catalogue text later.
    if (cMenu.LoadMenu(TrayMenuResource))
        if (CMenu* popup = cMenu.GetSubMenu(0))
            popup->DeleteMenu(0, MF_BYPOSITION);
    GetLocalization().AddObserver(this);
}

CTrayDialog::~CTrayDialog() {
    StopPictureMover();
    GetLocalization().DeleteObserver(this);
    if (cIconData.hIcon != nullptr)
        DestroyIcon(cIconData.hIcon);
}

void CTrayDialog::CreateTrayDialog() {
    if (trayDialog != nullptr)
        return;
    auto* tray = new CTrayDialog;
    // Stored before Create, because DestroyTrayDialog works on this pointer and has to clean up
    // when Create fails.
    trayDialog = tray;
    SetTrayWindow(tray, tray);
    if (!tray->Create(TrayTemplate, nullptr)) {
        DestroyTrayDialog();
        return;
    }
    tray->ShowWindow(SW_HIDE);
    SetProgressTray(tray);
    // The icon record needs the window handle, which OnInitDialog fills in while Create runs.
    tray->AddIcon();
    tray->AppendMenuItem(TrayHideCommand, MessageText(HideText));
}

void CTrayDialog::DestroyTrayDialog() {
    CTrayDialog* tray = trayDialog;
    if (tray == nullptr)
        return;
    // The thread is stopped while the window still exists, so it cannot post to a handle that is
    // gone. The icon is removed next, and OnDestroy then finds nothing left to remove.
    StopPictureMover();
    if (GetProgressTray() == tray)
        SetProgressTray(nullptr);
    tray->RemoveIcon();
    if (tray->GetSafeHwnd() != nullptr)
        tray->DestroyWindow();
    trayDialog = nullptr;
    SetTrayWindow(nullptr, nullptr);
    delete tray;
}

CTrayDialog* CTrayDialog::GetTrayDialog() { return trayDialog; }

BOOL CTrayDialog::OnInitDialog() {
    CDialogFather::OnInitDialog();
    cIconData.hWnd = GetSafeHwnd();
    cIconData.uID = TrayIconId;
    return TRUE;
}

void CTrayDialog::OnDestroy() {
    CWnd::OnDestroy();
    // Covers a window destroyed by another way than DestroyTrayDialog; the record still holds the
    // handle that the removal needs.
    if (cIconData.hWnd != nullptr && cIconData.uID != 0 && cIconAdded)
        RemoveIcon();
}

BOOL CTrayDialog::AddIcon() {
    if (cIconAdded)
        return FALSE;
    const BOOL added = Shell_NotifyIconW(NIM_ADD, &cIconData);
    cIconAdded = added != FALSE;
    return added;
}

BOOL CTrayDialog::RemoveIcon() {
    if (!cIconAdded)
        return FALSE;
    const BOOL removed = Shell_NotifyIconW(NIM_DELETE, &cIconData);
    // After a failed removal the flag stays set, so a later call tries again.
    if (removed)
        cIconAdded = false;
    return removed;
}

BOOL CTrayDialog::ModifyIcon() {
    if (!cIconAdded)
        return FALSE;
    return Shell_NotifyIconW(NIM_MODIFY, &cIconData);
}

BOOL CTrayDialog::SetIcon(int iconResource) {
    // The new icon is loaded before the old one is given up, so a failed load leaves the record
    // untouched. The notification area shows the change only after AddIcon or ModifyIcon.
    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(iconResource));
    if (icon == nullptr)
        return FALSE;
    if (cIconData.hIcon != nullptr)
        DestroyIcon(cIconData.hIcon);
    cIconData.hIcon = icon;
    cIconData.uFlags |= NIF_ICON;
    cIconResource = iconResource;
    return TRUE;
}

HMENU CTrayDialog::GetTrayMenu() const {
    CMenu* popup = cMenu.GetSubMenu(0);
    return popup != nullptr ? popup->GetSafeHmenu() : nullptr;
}

void CTrayDialog::AppendMenuItem(UINT command, const std::u16string& text) {
    if (HMENU popup = GetTrayMenu())
        AppendMenuW(popup, MF_STRING, command, text.c_str());
}

void CTrayDialog::ModifyMenuItem(UINT oldCommand, UINT newCommand, const std::u16string& text) {
    // The entry is found by its old command, and id and text change together. When no entry has
    // that command, as on a second hide in a row, the menu stays as it is.
    if (HMENU popup = GetTrayMenu())
        ModifyMenuW(popup, oldCommand, MF_BYCOMMAND | MF_STRING, newCommand, text.c_str());
}

void CTrayDialog::StartPictureMover() {
    CTrayDialog* tray = trayDialog;
    if (tray == nullptr || tray->GetSafeHwnd() == nullptr)
        return;
    PictureMover& mover = Mover();
    if (mover.worker.joinable() && !mover.stop)
        return;
    // A worker told to stop but not yet joined must be joined first: assigning to a joinable
    // std::thread terminates the program.
    if (mover.worker.joinable())
        mover.worker.join();
    // Cleared before the thread starts, or MovePictures could see the old stop and end without
    // posting.
    mover.stop = false;
    mover.worker = std::thread(MovePictures, tray->GetSafeHwnd());
}

void CTrayDialog::StopPictureMover() {
    PictureMover& mover = Mover();
    {
        // The waiting thread checks the flag and goes to sleep under this lock, so the stop cannot
        // slip in between and have its wake-up missed.
        std::lock_guard guard(mover.lock);
        mover.stop = true;
    }
    mover.wake.notify_all();
    // The thread only posts, so it ends at once.
    if (mover.worker.joinable() && mover.worker.get_id() != std::this_thread::get_id())
        mover.worker.join();
}

bool CTrayDialog::IsPictureMoverRunning() {
    PictureMover& mover = Mover();
    return mover.worker.joinable() && !mover.stop;
}

LRESULT CTrayDialog::OnTrayPicture(WPARAM wParam, LPARAM) {
    // A picture posted just before a stop is not shown: the icon keeps the last one.
    if (Mover().stop)
        return 0;
    if (SetIcon(static_cast<int>(wParam)))
        ModifyIcon();
    return 0;
}

LRESULT CTrayDialog::OnTrayNotify(WPARAM wParam, LPARAM lParam) {
    if (wParam != TrayIconId)
        return 0;
    // The message carries only the icon's id and the mouse event, so the position is read from the
    // cursor.
    POINT point{};
    GetCursorPos(&point);
    switch (static_cast<UINT>(lParam)) {
    case WM_LBUTTONDOWN:
        OnTrayLButtonDown(point);
        break;
    case WM_LBUTTONDBLCLK:
        OnTrayLButtonDblClk(point);
        break;
    case WM_RBUTTONDOWN:
    case WM_CONTEXTMENU:
        OnTrayRButtonDown(point);
        break;
    case WM_RBUTTONDBLCLK:
        OnTrayRButtonDblClk(point);
        break;
    case WM_MOUSEMOVE:
        OnTrayMouseMove(point);
        break;
    default:
        break;
    }
    return 0;
}

void CTrayDialog::ShowTrayMenu(POINT point) {
    HMENU popup = GetTrayMenu();
    if (popup == nullptr)
        return;
    // The menu opens upwards from the point. The choice is not returned here but arrives as a
    // WM_COMMAND, which OnCommand handles.
    TrackPopupMenu(popup, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, point.x, point.y, 0, GetSafeHwnd(), nullptr);
    SetMenuDefaultItem(popup, 0, TRUE);
}

// Commands 1 and 2 show and hide; any other id goes to the observers unchanged as an event, so
// 4711 arrives as event 4711.
BOOL CTrayDialog::OnCommand(WPARAM wParam, LPARAM) {
    const UINT command = LOWORD(wParam);
    if (command == TrayHideCommand)
        HideToTray();
    else if (command == TrayShowCommand)
        RestoreFromTray();
    else
        NotifyTray(static_cast<int>(command));
    return TRUE;
}

void CTrayDialog::NotifyTray(int event) {
    // The notification lives on the stack, so an observer must not keep the pointer after its
    // Update returns.
    CTrayNotification notification(event);
    SetChanged();
    NotifyObservers(&notification);
}

void CTrayDialog::RestoreFromTray() {
    CWnd* main = AfxGetMainWnd();
    // Only a minimised main window is restored; with no main window the dialogs are still told to
    // show.
    if (main != nullptr && IsIconic(main->GetSafeHwnd()))
        main->ShowWindow(SW_RESTORE);
    ShowFromTray();
}

void CTrayDialog::HideToTray() {
    ModifyMenuItem(TrayHideCommand, TrayShowCommand, MessageText(ShowText));
    NotifyTray(EVENT_TRAY_HIDE);
    KessaroShowDialogs(false);
}

void CTrayDialog::ShowFromTray() {
    ModifyMenuItem(TrayShowCommand, TrayHideCommand, MessageText(HideText));
    NotifyTray(EVENT_TRAY_SHOW);
    KessaroShowDialogs(true);
}

void CTrayDialog::RetextMenu() {
    HMENU popup = GetTrayMenu();
    if (popup == nullptr)
        return;
    // The menu holds the hide or the show entry depending on the current state, so each is looked
    // up first. Passing the same command twice changes the text alone.
    if (GetMenuState(popup, TrayHideCommand, MF_BYCOMMAND) != MENU_ITEM_MISSING)
        ModifyMenuItem(TrayHideCommand, TrayHideCommand, MessageText(HideText));
    if (GetMenuState(popup, TrayShowCommand, MF_BYCOMMAND) != MENU_ITEM_MISSING)
        ModifyMenuItem(TrayShowCommand, TrayShowCommand, MessageText(ShowText));
}

void CTrayDialog::Update(Observable* source, INotification* notification) {
    // The tray's own kind of notification ends here and does not reach the base class.
    if (dynamic_cast<CTrayNotification*>(notification) != nullptr)
        return;
    CDialogFather::Update(source, notification);
    auto* language = dynamic_cast<CLocalizationNotification*>(notification);
    if (language != nullptr && language->GetEvent() == EVENT_LANGUAGE_CHANGED)
        RetextMenu();
}
