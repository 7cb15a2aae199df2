#pragma once

// The one look every control paints: flat faces and one-pixel borders in the
// system colours (which a skin may set), drawn through any device context.

#include "platform/ui/gdi/gdi_types.h"

#include <string_view>

namespace platform {

struct FlatColours {
    COLORREF face;
    COLORREF window;
    COLORREF text;
    COLORREF buttonText;
    COLORREF grayText;
    COLORREF border;
    COLORREF pressed;
    COLORREF highlight;
    COLORREF highlightText;

    // From the system colours as they are now.
    static FlatColours Current();
};

class FlatPainter {
public:
    explicit FlatPainter(HDC dc);

    const FlatColours& Colours() const { return colours_; }
    HDC Dc() const { return dc_; }

    void Fill(const RECT& rect, COLORREF colour) const;
    void Fill(const RECT& rect, HBRUSH brush) const;
    void Frame(const RECT& rect, COLORREF colour) const;
    // DrawTextW in `colour` on a transparent background; answers the height.
    int Text(RECT rect, std::u16string_view text, UINT format, COLORREF colour) const;
    void Focus(const RECT& rect) const;

    // A push button's face: pressed a shade darker, the default one framed
    // in the highlight colour.
    void PushButton(const RECT& rect, bool pressed, bool isDefault) const;
    // A field that takes input (edit, list, combo): the window colour (or
    // `background`) framed by the border colour.
    void Field(const RECT& rect, COLORREF background) const;
    // A check box's square: BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE;
    // the mark mirrored in a control laid out right to left.
    void CheckBox(const RECT& box, UINT checkState, bool enabled, bool pressed,
                  bool mirrored = false) const;
    void RadioButton(const RECT& box, bool checked, bool enabled, bool pressed) const;
    // An arrow button (DFCS_SCROLLUP, ...DOWN, ...LEFT, ...RIGHT).
    void ArrowButton(const RECT& rect, UINT direction, bool enabled, bool pressed) const;

private:
    HDC dc_;
    FlatColours colours_;
};

// The size of a bitmap (IMAGE_BITMAP) or an icon (IMAGE_ICON); 0 by 0 when it is none.
SIZE ImageSize(HANDLE image, UINT kind);
// Draws a bitmap or an icon over `place`, scaled to it.
void DrawImage(HDC dc, HANDLE image, UINT kind, const RECT& place);

// The rectangle of the square a check box or radio button draws at the left
// of `client` (at the right with `right`), vertically centred.
RECT MarkBox(const RECT& client, bool right);
// The size of the mark square, in pixels.
inline constexpr int MarkSize = 13;

} // namespace platform
