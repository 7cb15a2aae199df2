#pragma once

// Pictures beside menu commands: one program-wide map from a command id to an
// image of an image list, and per window a switch for the owner-drawn menu
// look (kept as a window property). Where the look is on, the window's menu
// messages come here: WM_MEASUREITEM and WM_DRAWITEM for its menu items
// (picture, the item's text and its state in the flat look; the items keep
// their texts, so the presenter shows the same menus), and WM_MENUCHAR finds
// the item whose mnemonic was typed.

#include "platform/ui/core/window_types.h"
#include "platform/ui/gdi/image_list.h"
#include "platform/ui/mfc/owner_draw.h"

#include <optional>
#include <string>

// One entry of a table of menu pictures.
struct MenuImagePair {
    UINT command;
    int image;
};

class CMenuImages {
public:
    // Adds or replaces the picture of a command.
    static void SetImage(UINT command, HIMAGELIST images, int index);
    static void SetImages(const MenuImagePair* table, int count, HIMAGELIST images);
    static void RemoveImage(UINT command);
    static void RemoveAll();
    struct Image {
        HIMAGELIST images;
        int index;
    };
    static std::optional<Image> ImageOf(UINT command);

    // The owner-drawn look for a window's menus (the property is the mark).
    static void EnableOwnerDraw(HWND window, bool enable);
    static bool OwnerDrawn(HWND window);

    // The menu messages of a window with the owner-drawn look; each answers
    // whether it handled the message.
    static bool OnMeasureItem(HWND window, LPMEASUREITEMSTRUCT item);
    static bool OnDrawItem(HWND window, LPDRAWITEMSTRUCT item);
    // The MNC_EXECUTE answer for the item whose mnemonic is `character`, or
    // nothing when this menu has none.
    static std::optional<LRESULT> OnMenuChar(HWND window, UINT character, HMENU menu);

    // Draws one item: picture, text in the flat look's colours, selected or grayed.
    static void DrawItem(HDC dc, const RECT& rect, UINT command, const std::u16string& text, UINT state);
};

inline constexpr UINT MNC_IGNORE = 0;
inline constexpr UINT MNC_EXECUTE = 2;
