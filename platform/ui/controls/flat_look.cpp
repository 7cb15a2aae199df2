/*
 * Paints the flat parts of controls with GDI calls into a device context the caller supplies, and
 * measures and draws bitmaps and icons. A painter reads the system colours once, when it is made;
 * buttons and fields are built from its fills and frames, while check boxes and arrows go through
 * DrawFrameControl. Pens and brushes created here are deleted before the method returns, but the
 * device context and any brush or image passed in stay the caller's.
 */
#include "platform/ui/controls/flat_look.h"

#include "platform/ui/core/control_styles.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/icons.h"
#include "platform/ui/gdi/resource_images.h"

#include <string>

namespace platform {

FlatColours FlatColours::Current() {
    FlatColours colours{};
    colours.face = GetSysColor(COLOR_BTNFACE);
    colours.window = GetSysColor(COLOR_WINDOW);
    colours.text = GetSysColor(COLOR_WINDOWTEXT);
    colours.buttonText = GetSysColor(COLOR_BTNTEXT);
    colours.grayText = GetSysColor(COLOR_GRAYTEXT);
    colours.border = GetSysColor(COLOR_BTNSHADOW);
    colours.pressed = GetSysColor(COLOR_3DLIGHT);
    colours.highlight = GetSysColor(COLOR_HIGHLIGHT);
    colours.highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    return colours;
}

// The colours are a snapshot, so a painter kept across a change of the system colours goes on
// using the old ones.
FlatPainter::FlatPainter(HDC dc) : dc_(dc), colours_(FlatColours::Current()) {}

void FlatPainter::Fill(const RECT& rect, COLORREF colour) const {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc_, &rect, brush);
    DeleteObject(brush);
}

// The brush is the caller's, such as one a parent window answered, so it is not deleted here.
void FlatPainter::Fill(const RECT& rect, HBRUSH brush) const {
    FillRect(dc_, &rect, brush);
}

void FlatPainter::Frame(const RECT& rect, COLORREF colour) const {
    HBRUSH brush = CreateSolidBrush(colour);
    FrameRect(dc_, &rect, brush);
    DeleteObject(brush);
}

// The rectangle comes by value because DrawTextW may write to it, as it does with DT_CALCRECT. The
// text colour and background mode are put back afterwards, so later drawing in the same context is
// unaffected.
int FlatPainter::Text(RECT rect, std::u16string_view text, UINT format, COLORREF colour) const {
    if (text.empty())
        return 0;
    const COLORREF oldColour = SetTextColor(dc_, colour);
    const int oldMode = SetBkMode(dc_, TRANSPARENT);
    const std::u16string copy(text);
    const int height = DrawTextW(dc_, copy.c_str(), static_cast<int>(copy.size()), &rect, format);
    SetBkMode(dc_, oldMode);
    SetTextColor(dc_, oldColour);
    return height;
}

void FlatPainter::Focus(const RECT& rect) const {
    DrawFocusRect(dc_, &rect);
}

void FlatPainter::PushButton(const RECT& rect, bool pressed, bool isDefault) const {
    // The fill comes first because the frame lies on the rectangle's outermost pixels, which the
    // fill would otherwise cover.
    Fill(rect, pressed ? colours_.pressed : colours_.face);
    Frame(rect, isDefault ? colours_.highlight : colours_.border);
}

void FlatPainter::Field(const RECT& rect, COLORREF background) const {
    Fill(rect, background);
    Frame(rect, colours_.border);
}

void FlatPainter::CheckBox(const RECT& box, UINT checkState, bool enabled, bool pressed,
                           bool mirrored) const {
    UINT state = DFCS_BUTTONCHECK | DFCS_FLAT | (mirrored ? DrawFrameMirrored : 0);
    if (checkState != BST_UNCHECKED)
        state |= DFCS_CHECKED;
    // An indeterminate box also got DFCS_CHECKED above, so it is drawn like a ticked box that is
    // disabled.
    if (!enabled || checkState == BST_INDETERMINATE)
        state |= DFCS_INACTIVE;
    if (pressed)
        state |= DFCS_PUSHED;
    RECT copy = box;
    DrawFrameControl(dc_, &copy, DFC_BUTTON, state);
}

void FlatPainter::RadioButton(const RECT& box, bool checked, bool enabled, bool pressed) const {
    HPEN pen = CreatePen(PS_SOLID, 1, colours_.border);
    HBRUSH brush = CreateSolidBrush(pressed ? colours_.face : colours_.window);
    HGDIOBJ oldPen = SelectObject(dc_, pen);
    HGDIOBJ oldBrush = SelectObject(dc_, brush);
    Ellipse(dc_, box.left, box.top, box.right, box.bottom);
    if (checked) {
        HBRUSH dot = CreateSolidBrush(enabled ? colours_.buttonText : colours_.grayText);
        // Without a pen the dot has no outline. The inset of 4 on each side leaves a dot 5 pixels
        // across in a box of 13.
        SelectObject(dc_, GetStockObject(NULL_PEN));
        SelectObject(dc_, dot);
        Ellipse(dc_, box.left + 4, box.top + 4, box.right - 4, box.bottom - 4);
        // The dot must leave the device context before it is deleted, because GDI does not free a
        // brush that is still selected.
        SelectObject(dc_, brush);
        DeleteObject(dot);
    }
    SelectObject(dc_, oldBrush);
    SelectObject(dc_, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

void FlatPainter::ArrowButton(const RECT& rect, UINT direction, bool enabled, bool pressed) const {
    UINT state = direction | DFCS_FLAT;
    if (!enabled)
        state |= DFCS_INACTIVE;
    if (pressed)
        state |= DFCS_PUSHED;
    RECT copy = rect;
    DrawFrameControl(dc_, &copy, DFC_SCROLL, state);
}

SIZE ImageSize(HANDLE image, UINT kind) {
    BITMAP description{};
    if (kind == IMAGE_ICON) {
        ICONINFO info{};
        if (!GetIconInfo(static_cast<HICON>(image), &info))
            return SIZE{0, 0};
        GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof(description),
                   &description);
        // GetIconInfo creates both bitmaps for its caller, so each call would leak them if they
        // were not deleted here.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        return SIZE{description.bmWidth, description.bmHeight};
    }
    if (image == nullptr || GetObjectW(image, sizeof(description), &description) == 0)
        return SIZE{0, 0};
    return SIZE{description.bmWidth, description.bmHeight};
}

void DrawImage(HDC dc, HANDLE image, UINT kind, const RECT& place) {
    if (image == nullptr)
        return;
    if (kind == IMAGE_ICON) {
        DrawIconEx(dc, place.left, place.top, static_cast<HICON>(image), place.right - place.left,
                   place.bottom - place.top, 0, nullptr, DI_NORMAL);
        return;
    }
    // An icon is drawn with its mask, but a bitmap is copied whole and covers everything in the
    // place.
    const SIZE size = ImageSize(image, kind);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, image);
    StretchBlt(dc, place.left, place.top, place.right - place.left, place.bottom - place.top, memory, 0,
               0, size.cx, size.cy, SRCCOPY);
    // Putting the old bitmap back frees the caller's image, which cannot be selected into another
    // context while this one holds it.
    SelectObject(memory, old);
    DeleteDC(memory);
}

// For a client 100 wide and 20 high the top is (20 - 13) / 2 = 3, and the left is 0, or 87 with
// the mark at the right. In a client lower than the mark, the box sticks out above and below.
RECT MarkBox(const RECT& client, bool right) {
    const LONG top = client.top + (client.bottom - client.top - MarkSize) / 2;
    const LONG left = right ? client.right - MarkSize : client.left;
    return RECT{left, top, left + MarkSize, top + MarkSize};
}

} // namespace platform
