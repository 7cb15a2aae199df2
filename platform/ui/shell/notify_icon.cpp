/*
 * Keeps the process's tray icons in one list, where an icon is known by its owner window together
 * with its id. Shell_NotifyIconW changes the list and TellTrayIconOwner carries the user's actions
 * back to the owner as posted messages. The list and the observer share one lock, and the observer
 * is called only after that lock is released, with a copy of the icon.
 */
#include "platform/ui/shell/notify_icon.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi_object.h"
#include "platform/ui/gdi/gdi_object_table.h"

#include <algorithm>
#include <mutex>

namespace {

struct Tray {
    std::mutex lock;
    std::vector<platform::TrayIcon> icons;
    std::function<void(const platform::TrayIcon&, platform::TrayChange)> observer;
};

// Never destroyed, so calls made while the process is ending still find a live lock and list.
Tray& TheTray() {
    static Tray* tray = new Tray;
    return *tray;
}

// Stops at the terminator or at the capacity, so a 128-character tip that fills its array without
// a terminator is not read past its end.
std::u16string FieldText(const WCHAR* text, std::size_t capacity) {
    const WCHAR* end = std::find(text, text + capacity, u'\0');
    return std::u16string(text, end);
}

// The icon's pixels, kept so that the tray shows it whatever the caller does
// with its handle; null when it is not an icon.
std::shared_ptr<const platform::IconPixels> PictureOf(HICON icon) {
    const auto object = platform::FindGdiObjectOf<platform::IconObject>(icon);
    if (object == nullptr)
        return nullptr;
    auto picture = std::make_shared<platform::IconPixels>();
    picture->width = object->width;
    picture->height = object->height;
    picture->argb = object->pixels;
    return picture;
}

// Only the fields named in uFlags are taken; the others keep their values, which lets NIM_MODIFY
// change a tip without losing the callback.
void Apply(const NOTIFYICONDATAW& data, platform::TrayIcon& icon) {
    if (data.uFlags & NIF_MESSAGE)
        icon.callbackMessage = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON)
        icon.picture = PictureOf(data.hIcon);
    if (data.uFlags & NIF_TIP)
        icon.tip = FieldText(data.szTip, std::size(data.szTip));
    // The mask says which state bits the caller means; without NIS_HIDDEN in it, dwState is
    // ignored and visibility stays.
    if ((data.uFlags & NIF_STATE) && (data.dwStateMask & NIS_HIDDEN))
        icon.hidden = (data.dwState & NIS_HIDDEN) != 0;
    if ((data.uFlags & NIF_INFO) != 0) {
        icon.balloonText = FieldText(data.szInfo, std::size(data.szInfo));
        icon.balloonTitle = FieldText(data.szInfoTitle, std::size(data.szInfoTitle));
        // Keeps the low four bits: 0x12 is stored as 2, NIIF_WARNING.
        icon.balloonKind = data.dwInfoFlags & 0x0F;
        // An empty text takes a balloon down rather than showing one.
        if (!icon.balloonText.empty())
            ++icon.balloonNumber;
    }
}

} // namespace

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
    if (data == nullptr || !IsWindow(data->hWnd))
        return FALSE;
    Tray& tray = TheTray();
    std::unique_lock guard(tray.lock);
    auto found = std::find_if(tray.icons.begin(), tray.icons.end(), [&](const auto& icon) {
        return icon.owner == data->hWnd && icon.id == data->uID;
    });
    platform::TrayIcon changed;
    platform::TrayChange change{};
    switch (message) {
    case NIM_ADD:
        if (found != tray.icons.end())
            return FALSE;
        changed.owner = data->hWnd;
        changed.id = data->uID;
        Apply(*data, changed);
        tray.icons.push_back(changed);
        change = platform::TrayChange::Added;
        break;
    case NIM_MODIFY:
        if (found == tray.icons.end())
            return FALSE;
        Apply(*data, *found);
        changed = *found;
        change = platform::TrayChange::Modified;
        break;
    case NIM_DELETE:
        if (found == tray.icons.end())
            return FALSE;
        changed = *found;
        tray.icons.erase(found);
        change = platform::TrayChange::Deleted;
        break;
    // These two only answer whether the icon exists; nothing changes and the observer is not
    // called.
    case NIM_SETFOCUS:
    case NIM_SETVERSION:
        return found != tray.icons.end();
    default:
        return FALSE;
    }
    // Copied under the lock, then called without it: the mutex is not recursive, so an observer
    // that asked for TrayIcons while it was held would deadlock.
    auto observer = tray.observer;
    guard.unlock();
    if (observer)
        observer(changed, change);
    return TRUE;
}

namespace platform {

std::vector<TrayIcon> TrayIcons() {
    std::lock_guard guard(TheTray().lock);
    return TheTray().icons;
}

void SetTrayObserver(std::function<void(const TrayIcon&, TrayChange)> observer) {
    std::lock_guard guard(TheTray().lock);
    TheTray().observer = std::move(observer);
}

bool TellTrayIconOwner(HWND owner, UINT id, UINT event) {
    Tray& tray = TheTray();
    std::unique_lock guard(tray.lock);
    const auto found = std::find_if(tray.icons.begin(), tray.icons.end(),
                                    [&](const TrayIcon& icon) { return icon.owner == owner && icon.id == id; });
    if (found == tray.icons.end())
        return false;
    // An icon whose window went without removing it goes at the user's touch,
    // as the system's tray does.
    if (!IsWindow(owner)) {
        // Copied first, because erasing invalidates `found` and the observer still needs the icon.
        const TrayIcon gone = *found;
        tray.icons.erase(found);
        auto observer = tray.observer;
        guard.unlock();
        if (observer)
            observer(gone, TrayChange::Deleted);
        return false;
    }
    // Read before unlocking: once the lock is gone another thread may change the list and leave
    // `found` dangling.
    const UINT callback = found->callbackMessage;
    guard.unlock();
    if (callback == 0)
        return false;
    return PostMessageW(owner, callback, id, static_cast<LPARAM>(event)) != FALSE;
}

} // namespace platform
