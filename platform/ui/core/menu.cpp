/*
 * Keeps menus and the windows' menu bars in one process-wide table, builds menus from resource
 * text and runs popup menus. A menu handle is a key into that table and submenus are linked by
 * handle, so a menu is looked up anew under the table's lock. Helpers ending in Locked need that
 * lock held; it is not recursive, so the resource reader, which builds through the public
 * functions, runs without it, as do callbacks and messages. Choosing is left to callbacks: a popup
 * chooser set per thread and one menu-bar tracker for the process.
 */
#include "platform/ui/core/menu.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/resource_text.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/win32/last_error.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

struct MenuItem {
    UINT flags = 0; // MF_* state and kind bits
    UINT_PTR id = 0;
    HMENU submenu = nullptr;
    std::u16string text;
};

struct Menu {
    bool popup = false;
    std::vector<MenuItem> items;
};

// Menus are process-wide, like windows; one lock guards them.
struct MenuTable {
    std::mutex mutex;
    // Map elements stay where they are, so under the lock a `Menu*` survives the adding and
    // removing of other menus.
    std::map<std::uintptr_t, Menu> menus;
    std::map<HWND, HMENU> menuBars;
    std::uintptr_t nextHandle = 0x30000;
};

MenuTable& Menus() {
    static auto* table = new MenuTable;
    return *table;
}

thread_local platform::PopupMenuChooser popupChooser;

constexpr UINT StateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT;

Menu* FindMenuLocked(HMENU menu) {
    auto found = Menus().menus.find(reinterpret_cast<std::uintptr_t>(menu));
    if (found == Menus().menus.end()) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return nullptr;
    }
    return &found->second;
}

struct ItemPlace {
    Menu* menu = nullptr;
    std::size_t index = 0;
    MenuItem* item() const { return &menu->items[index]; }
};

// By command: the first item with the id, depth first; by position: the menu's own item.
std::optional<ItemPlace> FindItemLocked(HMENU handle, UINT item, UINT flags) {
    Menu* menu = FindMenuLocked(handle);
    if (menu == nullptr)
        return std::nullopt;
    if ((flags & MF_BYPOSITION) != 0) {
        if (item >= menu->items.size())
            return std::nullopt;
        return ItemPlace{menu, item};
    }
    // A popup entry itself does not match, only what is inside it. With a popup holding id 5
    // followed by a plain item 5, the one in the popup is found.
    for (std::size_t i = 0; i < menu->items.size(); ++i) {
        const MenuItem& entry = menu->items[i];
        if (entry.submenu != nullptr) {
            if (auto inner = FindItemLocked(entry.submenu, item, MF_BYCOMMAND))
                return inner;
            continue;
        }
        // Separators read from resource text have id 0 and must not answer a search for 0.
        if ((entry.flags & MF_SEPARATOR) == 0 && entry.id == item)
            return ItemPlace{menu, i};
    }
    return std::nullopt;
}

void DestroyMenuLocked(HMENU handle) {
    auto found = Menus().menus.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == Menus().menus.end())
        return;
    // The items are moved out and the entry erased before going down, so a submenu reached a
    // second time is simply not found and the recursion ends.
    const std::vector<MenuItem> items = std::move(found->second.items);
    Menus().menus.erase(found);
    for (const MenuItem& item : items) {
        if (item.submenu != nullptr)
            DestroyMenuLocked(item.submenu);
    }
}

HMENU NewMenuLocked(bool popup) {
    // Handles only count up (0x30000, 0x30004), so the handle of a destroyed menu does not come to
    // mean a newer one.
    auto handle = reinterpret_cast<HMENU>(Menus().nextHandle);
    Menus().nextHandle += 4;
    Menus().menus[reinterpret_cast<std::uintptr_t>(handle)] = Menu{popup, {}};
    return handle;
}

std::optional<MenuItem> MakeItemLocked(UINT flags, UINT_PTR item, LPCWSTR text) {
    MenuItem made;
    // MF_BYPOSITION says how the call finds its place and is no property of the item.
    made.flags = flags & ~(MF_BYPOSITION);
    if ((flags & MF_POPUP) != 0) {
        made.submenu = reinterpret_cast<HMENU>(item);
        if (FindMenuLocked(made.submenu) == nullptr)
            return std::nullopt;
    } else {
        made.id = item;
    }
    // For bitmap and owner-drawn items the argument is not a string and must not be read as one.
    if ((flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) == 0 && text != nullptr)
        made.text = text;
    return made;
}

// Position to insert before: by position, or before the item with the id; the end otherwise.
std::size_t InsertionIndexLocked(Menu& menu, HMENU handle, UINT position, UINT flags) {
    // A position past the end means the end; AppendMenuW relies on this.
    if ((flags & MF_BYPOSITION) != 0)
        return std::min<std::size_t>(position, menu.items.size());
    auto place = FindItemLocked(handle, position, MF_BYCOMMAND);
    if (place && place->menu == &menu)
        return place->index;
    return menu.items.size();
}

// Replaces only the bits in `mask`. An item that is checked and grayed (0x9), enabled with
// MF_ENABLED (0) under mask 0x3, answers 0x1 and keeps 0x8.
UINT ChangeStateLocked(HMENU menu, UINT item, UINT flags, UINT mask) {
    auto place = FindItemLocked(menu, item, flags);
    if (!place)
        return MENU_ITEM_MISSING;
    const UINT previous = place->item()->flags & mask;
    place->item()->flags = (place->item()->flags & ~mask) | (flags & mask);
    return previous;
}

bool ReadMenuItems(const std::vector<platform::ResourceLine>& lines, std::size_t& at, HMENU menu,
                   int depth);

// Moves `at` past the line and, for a POPUP, past the END that closes it. The line must hold at
// least one word.
bool ReadMenuLine(const std::vector<platform::ResourceLine>& lines, std::size_t& at, HMENU menu,
                  int depth) {
    const platform::ResourceLine& line = lines[at++];
    const std::string& keyword = line.words.front().word;
    if (keyword == "SEPARATOR" && line.words.size() == 1)
        return AppendMenuW(menu, MF_SEPARATOR, 0, nullptr) != FALSE;
    if (keyword == "POPUP" && line.words.size() == 2 && line.words[1].quoted) {
        HMENU submenu = CreatePopupMenu();
        // The submenu is attached only once complete; until then no menu holds it, so a failed
        // read destroys it here.
        if (!ReadMenuItems(lines, at, submenu, depth + 1)) {
            DestroyMenu(submenu);
            return false;
        }
        return AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu),
                           line.words[1].text.c_str()) != FALSE;
    }
    if (keyword != "ITEM" || line.words.size() < 3 || !line.words[2].quoted)
        return false;
    auto id = platform::ParseResourceNumber(line.words[1].word);
    if (!id)
        return false;
    UINT state = 0;
    if (line.words.size() == 4) {
        const std::string& extra = line.words[3].word;
        // Names are looked for inside the one word, so GRAYED|CHECKED sets both bits (0x1 and
        // 0x8), and unknown names are passed over.
        for (const auto& [name, bit] : {std::pair{"GRAYED", MF_GRAYED}, std::pair{"CHECKED", MF_CHECKED},
                                        std::pair{"DEFAULT", MF_DEFAULT}}) {
            if (extra.find(name) != std::string::npos)
                state |= bit;
        }
    } else if (line.words.size() > 4) {
        return false;
    }
    return AppendMenuW(menu, MF_STRING | state, static_cast<UINT_PTR>(*id),
                       line.words[2].text.c_str()) != FALSE;
}

// Reads items up to the END that closes the popup being read.
bool ReadMenuItems(const std::vector<platform::ResourceLine>& lines, std::size_t& at, HMENU menu,
                   int depth) {
    constexpr int DeepestPopup = 16;
    // Bounds the recursion: the menu itself is depth 0, sixteen nested popups are read and a
    // seventeenth fails.
    if (depth > DeepestPopup)
        return false;
    while (at < lines.size()) {
        if (lines[at].words.front().word == "END") {
            ++at;
            return depth > 0;
        }
        if (!ReadMenuLine(lines, at, menu, depth))
            return false;
    }
    // Running out of lines is right only for the outermost menu; a popup still lacks its END.
    return depth == 0;
}

} // namespace

HMENU CreateMenu() {
    std::lock_guard lock(Menus().mutex);
    return NewMenuLocked(false);
}

HMENU CreatePopupMenu() {
    std::lock_guard lock(Menus().mutex);
    return NewMenuLocked(true);
}

BOOL DestroyMenu(HMENU menu) {
    std::lock_guard lock(Menus().mutex);
    if (FindMenuLocked(menu) == nullptr)
        return FALSE;
    DestroyMenuLocked(menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    std::lock_guard lock(Menus().mutex);
    return Menus().menus.contains(reinterpret_cast<std::uintptr_t>(menu)) ? TRUE : FALSE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR item, LPCWSTR text) {
    return InsertMenuW(menu, MENU_ITEM_MISSING, flags | MF_BYPOSITION, item, text);
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text) {
    std::lock_guard lock(Menus().mutex);
    Menu* target = FindMenuLocked(menu);
    if (target == nullptr)
        return FALSE;
    auto made = MakeItemLocked(flags, item, text);
    if (!made)
        return FALSE;
    const std::size_t index = InsertionIndexLocked(*target, menu, position, flags);
    target->items.insert(target->items.begin() + static_cast<std::ptrdiff_t>(index), *made);
    return TRUE;
}

// The new item replaces the old one whole: state bits such as MF_CHECKED are lost unless passed
// again.
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text) {
    std::lock_guard lock(Menus().mutex);
    auto place = FindItemLocked(menu, position, flags);
    if (!place)
        return FALSE;
    auto made = MakeItemLocked(flags, item, text);
    if (!made)
        return FALSE;
    HMENU replaced = place->item()->submenu;
    *place->item() = *made;
    // Passing the same submenu again keeps it alive; a different one, or none, destroys the old
    // one with everything in it.
    if (replaced != nullptr && replaced != made->submenu)
        DestroyMenuLocked(replaced);
    return TRUE;
}

// Unlike DeleteMenu, leaves a submenu in the table: a caller that wants it later gets its handle
// from GetSubMenu first.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    std::lock_guard lock(Menus().mutex);
    auto place = FindItemLocked(menu, position, flags);
    if (!place)
        return FALSE;
    place->menu->items.erase(place->menu->items.begin() + static_cast<std::ptrdiff_t>(place->index));
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    std::lock_guard lock(Menus().mutex);
    auto place = FindItemLocked(menu, position, flags);
    if (!place)
        return FALSE;
    HMENU submenu = place->item()->submenu;
    place->menu->items.erase(place->menu->items.begin() + static_cast<std::ptrdiff_t>(place->index));
    if (submenu != nullptr)
        DestroyMenuLocked(submenu);
    return TRUE;
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    std::lock_guard lock(Menus().mutex);
    return ChangeStateLocked(menu, item, flags, MF_GRAYED | MF_DISABLED);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    std::lock_guard lock(Menus().mutex);
    return ChangeStateLocked(menu, item, flags, MF_CHECKED);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    std::lock_guard lock(Menus().mutex);
    auto place = FindItemLocked(menu, item, flags);
    if (!place)
        return MENU_ITEM_MISSING;
    const MenuItem& entry = *place->item();
    if (entry.submenu == nullptr)
        return entry.flags & (StateBits | MF_SEPARATOR | MF_OWNERDRAW | MF_BITMAP);
    Menu* submenu = FindMenuLocked(entry.submenu);
    // A popup with three items and no state bits gives 0x300 | 0x10 = 0x310. Popups are reached by
    // position only, as a search by id does not answer them.
    const auto count = static_cast<UINT>(submenu != nullptr ? submenu->items.size() : 0);
    return (count << 8) | (entry.flags & StateBits) | MF_POPUP;
}

int GetMenuItemCount(HMENU menu) {
    std::lock_guard lock(Menus().mutex);
    Menu* target = FindMenuLocked(menu);
    return target != nullptr ? static_cast<int>(target->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    std::lock_guard lock(Menus().mutex);
    // A negative position becomes a huge unsigned one (-1 is 4294967295) and fails the range test.
    auto place = FindItemLocked(menu, static_cast<UINT>(position), MF_BYPOSITION);
    if (!place || place->item()->submenu != nullptr)
        return MENU_ITEM_MISSING;
    return static_cast<UINT>(place->item()->id);
}

HMENU GetSubMenu(HMENU menu, int position) {
    std::lock_guard lock(Menus().mutex);
    auto place = FindItemLocked(menu, static_cast<UINT>(position), MF_BYPOSITION);
    return place ? place->item()->submenu : nullptr;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int bufferLength, UINT flags) {
    std::lock_guard lock(Menus().mutex);
    auto place = FindItemLocked(menu, item, flags);
    if (!place)
        return 0;
    const std::u16string& text = place->item()->text;
    // Without a buffer the answer is the full length without the terminator, so the caller adds
    // one.
    if (buffer == nullptr || bufferLength <= 0)
        return static_cast<int>(text.size());
    // With room for 4, "Open" is copied as "Ope" and the terminator, and 3 is returned.
    const std::size_t copied = std::min<std::size_t>(text.size(), bufferLength - 1);
    std::copy_n(text.data(), copied, buffer);
    buffer[copied] = u'\0';
    return static_cast<int>(copied);
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
    std::lock_guard lock(Menus().mutex);
    Menu* target = FindMenuLocked(menu);
    if (target == nullptr)
        return FALSE;
    // The old default goes first, and stays cleared even when the new item is not found.
    for (MenuItem& entry : target->items)
        entry.flags &= ~MF_DEFAULT;
    if (item == MENU_ITEM_MISSING)
        return TRUE;
    auto place = FindItemLocked(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!place || place->menu != target)
        return FALSE;
    place->item()->flags |= MF_DEFAULT;
    return TRUE;
}

UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT) {
    std::lock_guard lock(Menus().mutex);
    Menu* target = FindMenuLocked(menu);
    if (target == nullptr)
        return MENU_ITEM_MISSING;
    for (std::size_t i = 0; i < target->items.size(); ++i) {
        if ((target->items[i].flags & MF_DEFAULT) != 0)
            return byPosition ? static_cast<UINT>(i) : static_cast<UINT>(target->items[i].id);
    }
    return MENU_ITEM_MISSING;
}

BOOL SetMenu(HWND window, HMENU menu) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard lock(Menus().mutex);
        if (menu != nullptr && FindMenuLocked(menu) == nullptr)
            return FALSE;
        // The window's former menu is not destroyed and stays the caller's. A stored null reads in
        // GetMenu like no entry.
        Menus().menuBars[window] = menu;
    }
    // Told after the lock is released, so nothing this call leads to finds this thread still
    // holding the menu lock.
    platform::SetHasMenuBar(window, menu != nullptr);
    return TRUE;
}

BOOL DrawMenuBar(HWND window) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HMENU GetMenu(HWND window) {
    if (!IsWindow(window))
        return nullptr;
    std::lock_guard lock(Menus().mutex);
    auto found = Menus().menuBars.find(window);
    return found != Menus().menuBars.end() ? found->second : nullptr;
}

HMENU LoadMenuW(HINSTANCE, LPCWSTR name) {
    // Menus are loaded by number only; a name given as a string is not found.
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const int id = static_cast<int>(reinterpret_cast<std::uintptr_t>(name));
    std::string content;
    if (!platform::ReadResourceFile("menus", id, content))
        return nullptr;
    return platform::MenuFromResourceText(content, id);
}

HMENU platform::MenuFromResourceText(const std::string& content, int id) {
    std::vector<platform::ResourceLine> lines;
    std::string error;
    // The first line must read MENU and the id asked for. A number that cannot be parsed yields no
    // value, which compares unequal to `id`.
    if (!platform::SplitResourceText(content, lines, error) || lines.empty() ||
        lines.front().words.size() != 2 || lines.front().words[0].word != "MENU" ||
        platform::ParseResourceNumber(lines.front().words[1].word) != id) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    HMENU menu = CreateMenu();
    std::size_t at = 1;
    if (!ReadMenuItems(lines, at, menu, 0)) {
        // Takes along the popups already attached. The error is set afterwards, so nothing in the
        // clean-up can replace it.
        DestroyMenu(menu);
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return menu;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    if (!IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (!IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Sent, not posted, so the owner can bring items up to date before the chooser sees them.
    if ((flags & TPM_NONOTIFY) == 0)
        SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    // 0 means nothing was chosen, also when the thread has no chooser, so an item with id 0 cannot
    // be picked.
    const UINT chosen = popupChooser ? popupChooser(menu, POINT{x, y}, owner) : 0;
    // The state is read after the chooser returns; an unknown, grayed or disabled choice counts as
    // none.
    const UINT state = chosen != 0 ? GetMenuState(menu, chosen, MF_BYCOMMAND) : MENU_ITEM_MISSING;
    const bool usable = state != MENU_ITEM_MISSING && (state & (MF_GRAYED | MF_DISABLED)) == 0;
    if ((flags & TPM_RETURNCMD) != 0)
        return usable ? static_cast<BOOL>(chosen) : 0;
    if (!usable)
        return FALSE;
    // Posted, so the command waits in the owner's queue instead of running inside this call. The
    // id is cut to 16 bits: 0x12345 arrives as 0x2345.
    PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
    return TRUE;
}

namespace platform {

// Affects the calling thread only; the former chooser is handed back so it can be restored.
PopupMenuChooser SetPopupMenuChooser(PopupMenuChooser chooser) {
    PopupMenuChooser previous = std::move(popupChooser);
    popupChooser = std::move(chooser);
    return previous;
}

namespace {

std::mutex trackerMutex;
MenuBarTracker& Tracker() {
    static auto* tracker = new MenuBarTracker;
    return *tracker;
}

} // namespace

MenuBarTracker SetMenuBarTracker(MenuBarTracker tracker) {
    std::lock_guard lock(trackerMutex);
    MenuBarTracker previous = std::move(Tracker());
    Tracker() = std::move(tracker);
    return previous;
}

void TrackMenuBarOf(HWND window, WPARAM command, LPARAM lParam) {
    // Copied under the lock and called without it, so a tracker may install another while running,
    // and the running copy lives on.
    MenuBarTracker tracker;
    {
        std::lock_guard lock(trackerMutex);
        tracker = Tracker();
    }
    if (tracker)
        tracker(window, command, lParam);
}

} // namespace platform
