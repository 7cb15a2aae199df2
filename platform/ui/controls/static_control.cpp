#include "platform/ui/controls/static_control.h"

#include "platform/ui/controls/flat_look.h"
#include "platform/ui/controls/notifications.h"
#include "platform/ui/controls/owner_draw.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/icons.h"

#include <utility>

namespace platform {
namespace {

UINT TextFormat(DWORD style) {
    UINT format = DT_EXPANDTABS;
    switch (style & SS_TYPEMASK) {
    case SS_CENTER:
        format |= DT_CENTER | DT_WORDBREAK;
        break;
    case SS_RIGHT:
        format |= DT_RIGHT | DT_WORDBREAK;
        break;
    case SS_SIMPLE:
    case SS_LEFTNOWORDWRAP:
        format |= DT_SINGLELINE;
        break;
    default:
        format |= DT_WORDBREAK;
        break;
    }
    if ((style & SS_NOPREFIX) != 0)
        format |= DT_NOPREFIX;
    if ((style & SS_CENTERIMAGE) != 0)
        format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    if ((style & SS_ENDELLIPSIS) != 0)
        format |= DT_END_ELLIPSIS;
    return format;
}

SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP description{};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof(description), &description) == 0)
        return SIZE{0, 0};
    return SIZE{description.bmWidth, description.bmHeight};
}

SIZE IconSize(HICON icon) {
    ICONINFO info{};
    if (icon == nullptr || !GetIconInfo(icon, &info))
        return SIZE{0, 0};
    const SIZE size = BitmapSize(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return size;
}

// Where an image of `size` goes: centred with SS_CENTERIMAGE, else top left.
POINT ImageOrigin(const RECT& client, SIZE size, DWORD style) {
    if ((style & SS_CENTERIMAGE) == 0)
        return POINT{client.left, client.top};
    return POINT{client.left + (client.right - client.left - size.cx) / 2,
                 client.top + (client.bottom - client.top - size.cy) / 2};
}

} // namespace

LRESULT StaticControl::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
        if (HasStyle(SS_NOTIFY))
            NotifyParentCommand(Window(), STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (HasStyle(SS_NOTIFY))
            NotifyParentCommand(Window(), STN_DBLCLK);
        return 0;
    case WM_ENABLE:
        if (HasStyle(SS_NOTIFY))
            NotifyParentCommand(Window(), wParam != 0 ? STN_ENABLE : STN_DISABLE);
        Invalidate();
        return 0;
    case WM_SETTEXT: {
        const LRESULT result = Default(message, wParam, lParam);
        Invalidate();
        return result;
    }
    case STM_SETIMAGE:
        return SetImage(wParam, reinterpret_cast<HANDLE>(lParam));
    case STM_GETIMAGE:
        return reinterpret_cast<LRESULT>(wParam == IMAGE_BITMAP ? static_cast<HANDLE>(bitmap_)
                                                               : static_cast<HANDLE>(icon_));
    case STM_SETICON:
        return SetImage(IMAGE_ICON, reinterpret_cast<HANDLE>(wParam));
    case STM_GETICON:
        return reinterpret_cast<LRESULT>(icon_);
    default:
        return Control::Handle(message, wParam, lParam);
    }
}

LRESULT StaticControl::SetImage(WPARAM kind, HANDLE image) {
    SIZE size{};
    HANDLE previous = nullptr;
    if (kind == IMAGE_BITMAP) {
        previous = std::exchange(bitmap_, static_cast<HBITMAP>(image));
        size = BitmapSize(bitmap_);
    } else if (kind == IMAGE_ICON) {
        previous = std::exchange(icon_, static_cast<HICON>(image));
        size = IconSize(icon_);
    } else {
        return 0;
    }
    if (image != nullptr && (Style() & SS_CENTERIMAGE) == 0)
        SetWindowPos(Window(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    Invalidate();
    return reinterpret_cast<LRESULT>(previous);
}

void StaticControl::Paint(HDC dc, const RECT& client) {
    const DWORD type = Style() & SS_TYPEMASK;
    if (type == SS_OWNERDRAW) {
        PaintOwnerDrawn(dc, client);
        return;
    }
    FlatPainter painter(dc);
    const COLORREF text = Enabled() ? painter.Colours().text : painter.Colours().grayText;
    HBRUSH brush = ColoursFromParent(WM_CTLCOLORSTATIC, dc, text, painter.Colours().face);
    if (brush != nullptr)
        painter.Fill(client, brush);
    else
        painter.Fill(client, painter.Colours().face);
    switch (type) {
    case SS_BITMAP:
        PaintBitmap(dc, client);
        return;
    case SS_ICON:
        PaintIcon(dc, client);
        return;
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT:
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME:
    case SS_ETCHEDHORZ:
    case SS_ETCHEDVERT:
    case SS_ETCHEDFRAME:
        PaintShape(dc, client, type);
        return;
    default:
        PaintText(dc, client, GetTextColor(dc));
        return;
    }
}

void StaticControl::PaintText(HDC dc, const RECT& client, COLORREF textColour) {
    UINT format = TextFormat(Style()) | ReadingOrder();
    // Right-to-left dialogs align their labels to the right.
    if (RightAligned() && (format & (DT_CENTER | DT_RIGHT)) == 0)
        format |= DT_RIGHT;
    FlatPainter(dc).Text(client, Text(), format, textColour);
}

void StaticControl::PaintBitmap(HDC dc, const RECT& client) {
    if (bitmap_ == nullptr)
        return;
    const SIZE size = BitmapSize(bitmap_);
    const POINT origin = ImageOrigin(client, size, Style());
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap_);
    BitBlt(dc, origin.x, origin.y, size.cx, size.cy, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

void StaticControl::PaintIcon(HDC dc, const RECT& client) {
    if (icon_ == nullptr)
        return;
    const POINT origin = ImageOrigin(client, IconSize(icon_), Style());
    DrawIconEx(dc, origin.x, origin.y, icon_, 0, 0, 0, nullptr, DI_NORMAL);
}

void StaticControl::PaintShape(HDC dc, const RECT& client, DWORD type) {
    FlatPainter painter(dc);
    const COLORREF black = RGB(0, 0, 0);
    const COLORREF white = RGB(255, 255, 255);
    switch (type) {
    case SS_BLACKRECT:
        painter.Fill(client, black);
        return;
    case SS_GRAYRECT:
        painter.Fill(client, painter.Colours().border);
        return;
    case SS_WHITERECT:
        painter.Fill(client, white);
        return;
    case SS_BLACKFRAME:
        painter.Frame(client, black);
        return;
    case SS_WHITEFRAME:
        painter.Frame(client, white);
        return;
    case SS_ETCHEDHORZ:
        painter.Fill(RECT{client.left, client.top, client.right, client.top + 1},
                     painter.Colours().border);
        return;
    case SS_ETCHEDVERT:
        painter.Fill(RECT{client.left, client.top, client.left + 1, client.bottom},
                     painter.Colours().border);
        return;
    default:
        painter.Frame(client, painter.Colours().border);
        return;
    }
}

void StaticControl::PaintOwnerDrawn(HDC dc, const RECT& client) {
    HWND parent = GetParent(Window());
    if (parent == nullptr)
        return;
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_STATIC;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID(Window()));
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = Enabled() ? 0 : ODS_DISABLED;
    item.hwndItem = Window();
    item.hDC = dc;
    item.rcItem = client;
    SendMessageW(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
}

} // namespace platform
