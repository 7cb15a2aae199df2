/*
 * Lays out, paints and tracks a window's menu bar. LayOutMenuBar underlies the rest: it reads the
 * menu afresh on each call, so hit testing, painting and tracking work from the same rules with no
 * cached layout to go stale. TrackMenuBar finds the entry meant, or holds the bar in
 * HoldByKeyboard's message loop, and either way an entry is opened by OpenEntry, which posts the
 * command. The shared state is a map from window to highlighted position, written by tracking and
 * read by painting.
 */
#include "platform/ui/controls/menu_bar.h"

#include "platform/ui/controls/flat_look.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/text_case.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/font_metrics.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text_layout.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace platform {
namespace {

// Room on either side of an entry's text, as the system leaves it.
constexpr int EntryPadding = 7;

// Held only while the map is read or written, not across a message or a drop-down: a paint during
// OpenEntry reads the map on the same thread, which can't lock a std::mutex twice.
std::mutex highlightMutex;
std::map<HWND, int> highlighted;

void Highlight(HWND window, int position) {
    std::lock_guard lock(highlightMutex);
    if (position < 0)
        highlighted.erase(window);
    else
        highlighted[window] = position;
}

// Asks twice, first for the length without its terminator, then for the text. For "&File" that is
// 5, so the buffer takes 6 units and is cut back to the 5 copied.
std::u16string EntryText(HMENU menu, int position) {
    const int length = GetMenuStringW(menu, static_cast<UINT>(position), nullptr, 0, MF_BYPOSITION);
    std::u16string text(static_cast<std::size_t>(std::max(length, 0)) + 1, u'\0');
    const int copied = GetMenuStringW(menu, static_cast<UINT>(position), text.data(),
                                      static_cast<int>(text.size()), MF_BYPOSITION);
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return text;
}

// The character after the lone '&', folded; 0 for none.
char16_t AccessKeyOf(const std::u16string& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] != u'&')
            return FoldCase(std::u16string(1, text[i + 1])).front();
        // Steps over the second '&' of a pair, which stands for a literal one. In "A&&B&C" the
        // pair at 1 and 2 is passed and the '&' at 4 gives C; otherwise the '&' at 2 would mark B.
        ++i;
    }
    return 0;
}

int EntryWithAccessKey(const std::vector<MenuBarEntry>& entries, char16_t key) {
    const std::u16string folded = FoldCase(std::u16string(1, key));
    for (const MenuBarEntry& entry : entries) {
        if (!folded.empty() && AccessKeyOf(entry.text) == folded.front())
            return entry.position;
    }
    return -1;
}

// Searches by menu position, which separators can make differ from the index in the vector. The
// pointer is good only while `entries` lives unchanged.
const MenuBarEntry* EntryAt(const std::vector<MenuBarEntry>& entries, int position) {
    for (const MenuBarEntry& entry : entries) {
        if (entry.position == position)
            return &entry;
    }
    return nullptr;
}

// The next entry from `position` in `step`'s direction, round the bar.
int NeighbourOf(const std::vector<MenuBarEntry>& entries, int position, int step) {
    if (entries.empty())
        return -1;
    const auto count = static_cast<int>(entries.size());
    int index = 0;
    while (index < count && entries[static_cast<std::size_t>(index)].position != position)
        ++index;
    // The inner remainder is negative when stepping left from the first entry, hence the added
    // count: of three entries, index 0 and step -1 give (-1 + 3) % 3 = 2, the last.
    return entries[static_cast<std::size_t>(((index + step) % count + count) % count)].position;
}

// Drops the entry's menu down below it; answers the command chosen (0: none).
UINT OpenEntry(HWND window, HMENU bar, const MenuBarEntry& entry) {
    Highlight(window, entry.position);
    UINT chosen = 0;
    if (!entry.greyed) {
        if (HMENU dropDown = GetSubMenu(bar, entry.position)) {
            SendMessageW(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(dropDown),
                         MAKELPARAM(static_cast<WORD>(entry.position), FALSE));
            RECT frame{};
            GetWindowRect(window, &frame);
            // TPM_RETURNCMD hands the choice back and TPM_NONOTIFY keeps the menu from notifying
            // the window, so the post below is what delivers the command. The entry's rectangle is
            // in window coordinates and needs the window's screen corner added.
            chosen = static_cast<UINT>(TrackPopupMenu(dropDown, TPM_NONOTIFY | TPM_RETURNCMD | TPM_LEFTALIGN,
                                                      frame.left + entry.rect.left, frame.top + entry.rect.bottom,
                                                      0, window, nullptr));
        } else {
            // An entry of the bar itself is a command.
            chosen = GetMenuItemID(bar, entry.position);
        }
    }
    Highlight(window, -1);
    // Posted rather than sent, so the command is handled after the highlight is gone and the bar's
    // loop has ended. A greyed entry leaves 0 and posts nothing.
    if (chosen != 0 && chosen != MENU_ITEM_MISSING)
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
    return chosen;
}

bool InWindow(HWND top, HWND target) {
    return target == top || IsChild(top, target);
}

bool IsKeyDown(UINT message) {
    return message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
}

// The bar held by the keyboard: the arrows move along it, Enter, Up, Down or an
// access key opens the entry, Esc, Alt or F10 leaves it, and a press of a mouse
// button leaves it too (the press then goes where it was meant).
void HoldByKeyboard(HWND window, HMENU bar, const std::vector<MenuBarEntry>& entries) {
    int position = entries.front().position;
    Highlight(window, position);
    MSG message{};
    while (IsWindow(window)) {
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
            // GetMessageW has taken WM_QUIT off the queue; posting it again lets the loop outside
            // this one end with the same exit code.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        const bool ours = InWindow(window, message.hwnd);
        if (ours && IsKeyDown(message.message)) {
            const auto key = static_cast<UINT>(message.wParam);
            if (key == VK_LEFT || key == VK_RIGHT) {
                position = NeighbourOf(entries, position, key == VK_LEFT ? -1 : 1);
                Highlight(window, position);
                continue;
            }
            if (key == VK_RETURN || key == VK_UP || key == VK_DOWN) {
                OpenEntry(window, bar, *EntryAt(entries, position));
                return;
            }
            if (key == VK_ESCAPE || key == VK_MENU || key == VK_F10)
                break;
            // Turns the key into a WM_CHAR or WM_SYSCHAR that comes back through this loop to be
            // matched as an access key. The key itself isn't dispatched, so the focused control
            // doesn't act on it.
            TranslateMessage(&message);
            continue;
        }
        if (ours && (message.message == WM_CHAR || message.message == WM_SYSCHAR)) {
            const int chosen = EntryWithAccessKey(entries, static_cast<char16_t>(message.wParam));
            if (chosen >= 0) {
                OpenEntry(window, bar, *EntryAt(entries, chosen));
                return;
            }
            continue;
        }
        if (ours && (message.message == WM_KEYUP || message.message == WM_SYSKEYUP))
            continue;
        const bool press = message.message == WM_LBUTTONDOWN || message.message == WM_RBUTTONDOWN ||
                           message.message == WM_NCLBUTTONDOWN;
        if (press) {
            // Cleared before the dispatch, because the press may land on the bar and open an
            // entry, which sets a highlight of its own.
            Highlight(window, -1);
            DispatchMessageW(&message);
            return;
        }
        DispatchMessageW(&message);
    }
    Highlight(window, -1);
}

} // namespace

std::vector<MenuBarEntry> LayOutMenuBar(HWND window) {
    std::vector<MenuBarEntry> entries;
    HMENU bar = GetMenu(window);
    // For a child window the menu slot holds a control identifier, so there is no bar to read.
    if (bar == nullptr || (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0)
        return entries;
    RECT frame{};
    RECT client{};
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    POINT origin{};
    ClientToScreen(window, &origin);
    const LONG band = origin.y - frame.top;
    const LOGFONTW font = DefaultGuiFont();
    const auto metrics = CurrentFontMetrics();
    LONG x = 0;
    const int count = GetMenuItemCount(bar);
    for (int position = 0; position < count; ++position) {
        // A drop-down's state holds its entry count in the high byte.
        UINT state = GetMenuState(bar, static_cast<UINT>(position), MF_BYPOSITION);
        // MF_POPUP has to be tested first: twelve entries put 0x0C00 in the state, which contains
        // MF_SEPARATOR's 0x0800, and the drop-down would be skipped as a separator.
        if ((state & MF_POPUP) != 0)
            state &= 0xFF;
        else if ((state & MF_SEPARATOR) != 0)
            continue;
        MenuBarEntry entry;
        entry.position = position;
        entry.text = EntryText(bar, position);
        entry.greyed = (state & (MF_GRAYED | MF_DISABLED)) != 0;
        const RECT text = LayOutText(entry.text, RECT{0, 0, 0, band}, DT_CALCRECT | DT_SINGLELINE, font, *metrics).bounds;
        const LONG width = text.right - text.left + 2 * EntryPadding;
        entry.rect = RECT{x, 0, x + width, band};
        x += width;
        entries.push_back(std::move(entry));
    }
    return entries;
}

int MenuBarEntryAt(HWND window, POINT point) {
    for (const MenuBarEntry& entry : LayOutMenuBar(window)) {
        if (point.x >= entry.rect.left && point.x < entry.rect.right && point.y >= entry.rect.top &&
            point.y < entry.rect.bottom)
            return entry.position;
    }
    return -1;
}

int HighlightedMenuBarEntry(HWND window) {
    std::lock_guard lock(highlightMutex);
    auto found = highlighted.find(window);
    return found != highlighted.end() ? found->second : -1;
}

void PaintMenuBar(HDC dc, HWND window) {
    const std::vector<MenuBarEntry> entries = LayOutMenuBar(window);
    RECT frame{};
    GetWindowRect(window, &frame);
    POINT origin{};
    ClientToScreen(window, &origin);
    FlatPainter painter(dc);
    painter.Fill(RECT{0, 0, frame.right - frame.left, origin.y - frame.top}, GetSysColor(COLOR_MENUBAR));
    const int lit = HighlightedMenuBarEntry(window);
    for (const MenuBarEntry& entry : entries) {
        COLORREF colour = entry.greyed ? painter.Colours().grayText : GetSysColor(COLOR_MENUTEXT);
        // Overrides the grey chosen above, so a greyed entry reached with the arrows still shows
        // as highlighted.
        if (entry.position == lit) {
            painter.Fill(entry.rect, painter.Colours().highlight);
            colour = painter.Colours().highlightText;
        }
        painter.Text(entry.rect, entry.text, DT_CENTER | DT_VCENTER | DT_SINGLELINE, colour);
    }
}

void TrackMenuBar(HWND window, WPARAM command, LPARAM lParam) {
    HMENU bar = GetMenu(window);
    if (bar == nullptr || !IsWindowEnabled(window))
        return;
    const std::vector<MenuBarEntry> entries = LayOutMenuBar(window);
    if (entries.empty())
        return;
    // Still -1 after the cases below only when the keyboard enters without an access key. A press
    // or key that finds no entry returns before WM_INITMENU is sent.
    int position = -1;
    if (command == SC_MOUSEMENU) {
        RECT frame{};
        GetWindowRect(window, &frame);
        // The point comes in screen coordinates packed in two words. The casts to short keep the
        // sign for a monitor left of or above the primary one: 0xFFF6 is -10, not 65526.
        position = MenuBarEntryAt(window, POINT{static_cast<short>(LOWORD(lParam)) - frame.left,
                                                static_cast<short>(HIWORD(lParam)) - frame.top});
        if (position < 0)
            return;
    } else if (lParam != 0) {
        position = EntryWithAccessKey(entries, static_cast<char16_t>(lParam));
        if (position < 0)
            return;
    }
    SendMessageW(window, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
    // The window may have changed its entries when told.
    const std::vector<MenuBarEntry> current = LayOutMenuBar(window);
    if (current.empty())
        return;
    if (position < 0) {
        HoldByKeyboard(window, bar, current);
        return;
    }
    // Looked up in the new layout, as the WM_INITMENU handler may have removed the entry; then
    // nothing opens.
    if (const MenuBarEntry* entry = EntryAt(current, position))
        OpenEntry(window, bar, *entry);
}

} // namespace platform
