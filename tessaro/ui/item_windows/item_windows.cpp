/*
 * Picks the window class for an item's kind and keeps track of the windows that are open.
 * MakeItemWindow hands over a unique_ptr, and Display gives up that ownership once the window is
 * created; from then on the window deletes itself and the list holds a bare pointer. Remove
 * therefore has to be called when a window closes, before anything walks the list again. CloseAll
 * asks each window first, while the destructor destroys them unasked.
 */
#include "tessaro/ui/item_windows/item_windows.h"

#include "tessaro/items/pyx_item.h"
#include "tessaro/ui/item_windows/display_calendar.h"
#include "tessaro/ui/item_windows/display_contact.h"
#include "tessaro/ui/item_windows/display_favorite.h"
#include "tessaro/ui/item_windows/display_file.h"
#include "tessaro/ui/item_windows/display_mail.h"
#include "tessaro/ui/item_windows/display_notes.h"
#include "tessaro/ui/item_windows/display_post.h"
#include "tessaro/ui/item_windows/display_task.h"

#include <algorithm>

std::unique_ptr<CDisplayItem> MakeItemWindow(const tvnItem::CSuperItem& item, CEventUserSync* userAction,
                                             CEventUserNetwork* network, std::uint32_t occurrence) {
    switch (item.GetKind()) {
    case tvnItem::kKindNotes:
        return std::make_unique<CDisplayNotes>(item, userAction);
    case tvnItem::kKindMail:
        return std::make_unique<CDisplayMail>(item, userAction, network);
    case tvnItem::kKindContact:
        return std::make_unique<CDisplayContact>(item, userAction);
    case tvnItem::kKindFile:
        return std::make_unique<CDisplayFile>(item, userAction);
    case tvnItem::kKindBookmark:
        return std::make_unique<DisplayFavorite>(item, userAction);
    case tvnItem::kKindPost:
        return std::make_unique<CDisplayPost>(item, userAction, network);
    case tvnItem::kKindCalendar:
        return std::make_unique<CDisplayCalendar>(item, userAction, occurrence);
    case tvnItem::kKindTask:
        return std::make_unique<DisplayTask>(item, userAction);
    default:
        return nullptr;
    }
}

namespace {

// Borrowed and null until set. It is read each time the shorter MakeItemWindow runs, so a change
// reaches only windows made later.
CEventUserNetwork* gNetwork = nullptr;

} // namespace

void SetItemWindowNetwork(CEventUserNetwork* network) {
    gNetwork = network;
}

std::unique_ptr<CDisplayItem> MakeItemWindow(const tvnItem::CSuperItem& item, CEventUserSync* userAction,
                                             std::uint32_t occurrence) {
    return MakeItemWindow(item, userAction, gNetwork, occurrence);
}

CItemWindowList::~CItemWindowList() {
    // Windows still open belong to the program's end: they are destroyed without questions.
    const std::vector<CDisplayItem*> windows = cWindows;
    // The list is emptied first and the loop walks a copy, because destroying a window may call
    // back into Remove, which would otherwise alter the vector under the loop.
    cWindows.clear();
    for (CDisplayItem* window : windows) {
        if (window->m_hWnd)
            window->DestroyWindow();
    }
}

bool CItemWindowList::Display(std::unique_ptr<CDisplayItem> window) {
    if (!window)
        return false;
    // Items without an id skip this check, so several new, unsaved items can be open together. On
    // a match the unique_ptr deletes the second window on return.
    if (!window->GetId().empty() && BringForward(window->GetId()))
        return false;
    CDisplayItem* shown = window.get();
    // The unique_ptr still owns the window here, so a failed Create cleans up by itself.
    if (!shown->Create())
        return false;
    // From here the window deletes itself when it is destroyed.
    window.release();
    cWindows.push_back(shown);
    RECT place{};
    shown->GetWindowRect(&place);
    if (shown->GetKind() == tvnItem::kKindContact) {
        shown->CenterWindow();
    } else {
        // The offset runs 0, 20 and so on up to 180, then starts again, so the eleventh cascaded
        // window lies where the first did. Contacts do not advance the counter.
        const int offset = 20 * (cCascade++ % 10);
        shown->MoveWindow(40 + offset, 40 + offset, place.right - place.left, place.bottom - place.top);
    }
    if (shown->GetKind() != tvnItem::kKindFile) {
        shown->ShowWindow(SW_SHOW);
        return true;
    }
    // The file window hands its file to the shell and is never shown, not even when the tray restores.
    shown->SetRestoreOnTrayShow(false);
    return true;
}

bool CItemWindowList::BringForward(const std::u16string& id) {
    CDisplayItem* open = Find(id);
    if (open == nullptr)
        return false;
    open->BringForward();
    return true;
}

// A window that is not listed changes nothing, so a second Remove for the same window does no
// harm.
void CItemWindowList::Remove(CWnd* window) {
    cWindows.erase(std::remove(cWindows.begin(), cWindows.end(), window), cWindows.end());
}

int CItemWindowList::CloseAll() {
    int sum = 0;
    const std::vector<CDisplayItem*> windows = cWindows;
    for (CDisplayItem* window : windows) {
        const int answer = window->AskToClose();
        sum += answer;
        // A nonzero answer keeps that window open, but the loop goes on: later windows are still
        // asked, and those already closed stay closed.
        if (answer == 0) {
            Remove(window);
            window->DestroyWindow();
        }
    }
    return sum;
}

// The first match wins, so an empty id finds the longest-open window of an item without one.
CDisplayItem* CItemWindowList::Find(const std::u16string& id) const {
    for (CDisplayItem* window : cWindows) {
        if (window->GetId() == id)
            return window;
    }
    return nullptr;
}
