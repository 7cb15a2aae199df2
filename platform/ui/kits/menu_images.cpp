/*
 * Draws menu items with pictures for windows that have asked for it. Pictures are kept by command
 * id in one map shared by the whole program and guarded by a lock, while a property on the window
 * says whether its menus are drawn here. The measure, draw and menu-character handlers look at
 * that property first and decline when it is missing, leaving the message to the caller. Drawing
 * takes the caption from the menu and the picture from the map.
 */
#include "platform/ui/kits/menu_images.h"

#include "platform/ui/controls/flat_look.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace {

constexpr char16_t MenuOwnerDrawProperty[] = u"platform.kits.menuImages";
// Room for a 16-pixel picture and its margins before the text.
constexpr int MenuPictureColumn = 24;
constexpr int MenuItemHeight = 22;

std::mutex& MenuImagesLock() {
    static std::mutex lock;
    return lock;
}
// Callers must hold MenuImagesLock for as long as they use the reference.
std::map<UINT, CMenuImages::Image>& MenuImageMap() {
    static std::map<UINT, CMenuImages::Image> map;
    return map;
}

// Captions longer than 255 characters are cut. The buffer starts zeroed, so an unknown command
// gives an empty text.
std::u16string MenuItemText(HMENU menu, UINT command) {
    char16_t buffer[256] = {};
    GetMenuStringW(menu, command, buffer, 256, MF_BYCOMMAND);
    return buffer;
}

// The character after the first single '&', lower-cased; 0 for none.
char16_t MenuMnemonic(const std::u16string& text) {
    // Stops before the last character, so a lone '&' at the end is no mnemonic.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        // A doubled '&' is a literal one, and both are skipped: "Save && E&xit" gives 'x'.
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        const char16_t c = text[i + 1];
        // Only A to Z are lower-cased; other letters must match exactly.
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    }
    return 0;
}

} // namespace

void CMenuImages::SetImage(UINT command, HIMAGELIST images, int index) {
    std::lock_guard guard(MenuImagesLock());
    // A second picture for the same command replaces the first. Only the list's handle is stored,
    // so the list must live as long as the entry.
    MenuImageMap()[command] = Image{images, index};
}

// Each entry takes the lock separately inside SetImage; holding it here as well would deadlock. A
// null table adds nothing.
void CMenuImages::SetImages(const MenuImagePair* table, int count, HIMAGELIST images) {
    for (int i = 0; table != nullptr && i < count; ++i)
        SetImage(table[i].command, images, table[i].image);
}

void CMenuImages::RemoveImage(UINT command) {
    std::lock_guard guard(MenuImagesLock());
    MenuImageMap().erase(command);
}

void CMenuImages::RemoveAll() {
    std::lock_guard guard(MenuImagesLock());
    MenuImageMap().clear();
}

// Returns a copy, so the lock is free again before anything is drawn.
std::optional<CMenuImages::Image> CMenuImages::ImageOf(UINT command) {
    std::lock_guard guard(MenuImagesLock());
    const auto found = MenuImageMap().find(command);
    if (found == MenuImageMap().end())
        return std::nullopt;
    return found->second;
}

void CMenuImages::EnableOwnerDraw(HWND window, bool enable) {
    // The value 1 is only a mark: OwnerDrawn tests that the property is not null.
    if (enable)
        SetPropW(window, MenuOwnerDrawProperty, reinterpret_cast<HANDLE>(1));
    else
        RemovePropW(window, MenuOwnerDrawProperty);
}

bool CMenuImages::OwnerDrawn(HWND window) {
    return GetPropW(window, MenuOwnerDrawProperty) != nullptr;
}

// Each item is 24 + 160 = 184 wide and 22 high, whatever its caption.
bool CMenuImages::OnMeasureItem(HWND window, LPMEASUREITEMSTRUCT item) {
    if (!OwnerDrawn(window) || item == nullptr || item->CtlType != ODT_MENU)
        return false;
    item->itemHeight = MenuItemHeight;
    // The message names no menu, so the text is not known here: the width
    // leaves room for the picture and a usual caption.
    item->itemWidth = MenuPictureColumn + 160;
    return true;
}

bool CMenuImages::OnDrawItem(HWND window, LPDRAWITEMSTRUCT item) {
    if (!OwnerDrawn(window) || item == nullptr || item->CtlType != ODT_MENU)
        return false;
    // For menu items this field carries the menu's handle, not a window.
    auto* menu = reinterpret_cast<HMENU>(item->hwndItem);
    DrawItem(item->hDC, item->rcItem, item->itemID, MenuItemText(menu, item->itemID), item->itemState);
    return true;
}

// An empty answer leaves the key to the caller. Otherwise the low word is the item's position and
// the high word what to do: a match on the third item gives 2 with MNC_EXECUTE.
std::optional<LRESULT> CMenuImages::OnMenuChar(HWND window, UINT character, HMENU menu) {
    if (!OwnerDrawn(window) || menu == nullptr)
        return std::nullopt;
    const char16_t wanted = character >= 'A' && character <= 'Z' ? static_cast<char16_t>(character - 'A' + 'a')
                                                                  : static_cast<char16_t>(character);
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        char16_t buffer[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(position), buffer, 256, MF_BYPOSITION);
        // The first match wins, even when a later item has the same mnemonic.
        if (MenuMnemonic(buffer) == wanted)
            return MAKELRESULT(static_cast<WORD>(position), MNC_EXECUTE);
    }
    return MAKELRESULT(0, MNC_IGNORE);
}

void CMenuImages::DrawItem(HDC dc, const RECT& rect, UINT command, const std::u16string& text, UINT state) {
    platform::FlatPainter painter(dc);
    const auto& colours = painter.Colours();
    const bool selected = (state & ODS_SELECTED) != 0;
    const bool grayed = (state & (ODS_GRAYED | ODS_DISABLED)) != 0;
    // A grayed item gets no highlight when selected, which keeps its gray text on the window
    // colour.
    painter.Fill(rect, selected && !grayed ? colours.highlight : colours.window);
    if (const auto image = ImageOf(command)) {
        int width = 0;
        int height = 0;
        // Centres the picture in its column: one 16 wide starts (24 - 16) / 2 = 4 pixels in. If
        // the size cannot be read, only the text is drawn.
        if (ImageList_GetIconSize(image->images, &width, &height))
            ImageList_Draw(image->images, image->index, dc, rect.left + (MenuPictureColumn - width) / 2,
                           rect.top + (rect.bottom - rect.top - height) / 2, ILD_TRANSPARENT);
    }
    // The text starts 28 pixels in, with or without a picture, so captions line up.
    const RECT label{rect.left + MenuPictureColumn + 4, rect.top, rect.right - 4, rect.bottom};
    const COLORREF ink = grayed ? colours.grayText : selected ? colours.highlightText : colours.text;
    painter.Text(label, text, DT_SINGLELINE | DT_VCENTER | DT_LEFT, ink);
    // A checked item has a frame around its picture column, drawn last so that the picture does
    // not cover it.
    if ((state & ODS_CHECKED) != 0)
        painter.Frame(RECT{rect.left + 2, rect.top + 2, rect.left + MenuPictureColumn - 2, rect.bottom - 2},
                      colours.highlight);
}
