#pragma once

// What the main window's item-window manager uses of this folder: the window
// that fits an item's kind, and the list of open item windows that keeps one
// window per item id.

#include "tessaro/ui/item_windows/display_item.h"

#include <cstdint>
#include <memory>
#include <vector>

class CEventUserNetwork;

// The window of the item's kind (2 mail, 4 contact, 32 note, 64 calendar entry,
// 128 task, 512 file, 1024 favourite, 0x4000 post); a calendar entry opens on
// the occurrence whose series start is `occurrence` (0: the whole entry).
// Null for a kind without a window (distribution lists: "Not implemented yet").
// Mail and post windows reply and take recipients and attachments through `network`.
std::unique_ptr<CDisplayItem> MakeItemWindow(const tvnItem::CSuperItem& item, CEventUserSync* userAction,
                                             CEventUserNetwork* network, std::uint32_t occurrence);
// The same with the network object registered by SetItemWindowNetwork.
std::unique_ptr<CDisplayItem> MakeItemWindow(const tvnItem::CSuperItem& item, CEventUserSync* userAction,
                                             std::uint32_t occurrence = 0);
// The program's network object for the mail and post windows (not owned; nullptr unregisters).
void SetItemWindowNetwork(CEventUserNetwork* network);

class CItemWindowList {
public:
    ~CItemWindowList();

    // Creates the window modeless from its template, cascades it and shows it
    // (a contact centred, a file hidden), and keeps it; false, with the window
    // deleted unshown and the open one brought forward, when a window of the
    // same item id is open already.
    bool Display(std::unique_ptr<CDisplayItem> window);
    // The open window of the item comes forward (a file's copy opens again);
    // false when none is open.
    bool BringForward(const std::u16string& id);
    // The window closed or is closing: it is no longer listed.
    void Remove(CWnd* window);
    // Asks every window to close (their save questions included): the sum of the answers.
    int CloseAll();
    CDisplayItem* Find(const std::u16string& id) const;
    std::size_t Count() const { return cWindows.size(); }

private:
    std::vector<CDisplayItem*> cWindows;
    int cCascade = 0;
};
