/*
 * Implements the static control: text, pictures, plain shapes, and items its parent draws. Handle
 * turns messages into notifications, repaints and changes of picture, and Paint picks one of four
 * ways to draw from the type bits of the style. SetImage is the one place that stores a picture
 * and its kind, whether it comes from a message or from the control's text at creation; Image and
 * PaintImage read the pair back. TextFormat turns a style into DrawText flags for painting and for
 * StaticCaptionFormat, so both give the same answer for a style.
 */
#include "platform/ui/controls/static_control.h"

#include "platform/ui/controls/flat_look.h"
#include "platform/ui/controls/notifications.h"
#include "platform/ui/controls/owner_draw.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/icons.h"
#include "platform/ui/gdi/resource_images.h"

#include <optional>
#include <string>
#include <utility>

namespace platform {
namespace {

// The type is a number in the low bits, not a set of flags, so it is masked and compared as a
// whole. The modifiers come afterwards because they change what the type chose.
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
    // DT_VCENTER works only on a single line, so word breaking has to go. SS_CENTER with
    // SS_CENTERIMAGE ends as one line centred both ways.
    if ((style & SS_CENTERIMAGE) != 0)
        format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    if ((style & SS_ENDELLIPSIS) != 0)
        format |= DT_END_ELLIPSIS;
    return format;
}

// Where the picture goes: stretched over the control, centred in it, or at
// its top-left corner at the picture's own size.
RECT ImagePlace(const RECT& client, SIZE size, DWORD style) {
    // Stretching wins when both this style and SS_CENTERIMAGE are set.
    if ((style & SS_REALSIZECONTROL) != 0)
        return client;
    if ((style & SS_CENTERIMAGE) != 0) {
        // A 32 pixel picture in a 100 pixel control starts at 34. One larger than the control
        // starts outside it: 32 in 20 gives -6, so it overhangs by 6 on each side.
        const LONG left = client.left + (client.right - client.left - size.cx) / 2;
        const LONG top = client.top + (client.bottom - client.top - size.cy) / 2;
        return RECT{left, top, left + size.cx, top + size.cy};
    }
    return RECT{client.left, client.top, client.left + size.cx, client.top + size.cy};
}

// The picture a template names in a picture control's text: "#<id>".
std::optional<WORD> NamedPicture(const std::u16string& text) {
    // Two to six characters cover "#1" to "#65535". The limit also keeps the sum below at 99999 or
    // less, so it cannot overflow.
    if (text.size() < 2 || text.size() > 6 || text[0] != u'#')
        return std::nullopt;
    unsigned id = 0;
    for (std::size_t at = 1; at < text.size(); ++at) {
        if (text[at] < u'0' || text[at] > u'9')
            return std::nullopt;
        id = id * 10 + static_cast<unsigned>(text[at] - u'0');
    }
    // Resource numbers are 16 bits wide and 0 names nothing. "#70000" passes the length test and
    // is turned down here, before the cast could cut it to another number.
    if (id == 0 || id > 0xFFFF)
        return std::nullopt;
    return static_cast<WORD>(id);
}

// A bitmap goes only to an SS_BITMAP control, an icon only to an SS_ICON one.
bool StyleTakes(DWORD style, UINT kind) {
    const DWORD type = style & SS_TYPEMASK;
    return (kind == IMAGE_BITMAP && type == SS_BITMAP) || (kind == IMAGE_ICON && type == SS_ICON);
}

} // namespace

LRESULT StaticControl::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        LoadNamedPicture();
        return 0;
    case WM_LBUTTONDOWN:
        // Without SS_NOTIFY the click is taken and nobody is told.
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
        // The new text has to be stored before the repaint is asked for, and the caller still gets
        // the default handler's result.
        const LRESULT result = Default(message, wParam, lParam);
        Invalidate();
        return result;
    }
    case STM_SETIMAGE:
        return SetImage(static_cast<UINT>(wParam), reinterpret_cast<HANDLE>(lParam));
    case STM_GETIMAGE:
        return Image(static_cast<UINT>(wParam));
    case STM_SETICON:
        // The older icon message carries its handle in wParam, while STM_SETIMAGE has the kind
        // there and the handle in lParam.
        return SetImage(IMAGE_ICON, reinterpret_cast<HANDLE>(wParam));
    case STM_GETICON:
        return Image(IMAGE_ICON);
    default:
        return Control::Handle(message, wParam, lParam);
    }
}

// Answers the picture held before, which is not deleted here: releasing it is up to the caller. A
// kind the style does not take changes nothing and gives 0, the same answer as when there was no
// picture.
LRESULT StaticControl::SetImage(UINT kind, HANDLE image) {
    if (!StyleTakes(Style(), kind))
        return 0;
    const HANDLE previous = std::exchange(image_, image);
    imageKind_ = kind;
    // The control takes the picture's size unless the style stretches or centres the picture in
    // the given area. A null image removes the picture and leaves the size alone.
    if (image != nullptr && (Style() & (SS_REALSIZECONTROL | SS_CENTERIMAGE)) == 0) {
        const SIZE size = ImageSize(image, kind);
        SetWindowPos(Window(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    }
    // Painting a picture fills no background, so the erase is what removes the remains of an old,
    // larger one.
    InvalidateRect(Window(), nullptr, TRUE);
    return reinterpret_cast<LRESULT>(previous);
}

void StaticControl::LoadNamedPicture() {
    const DWORD type = Style() & SS_TYPEMASK;
    if (type != SS_ICON && type != SS_BITMAP)
        return;
    // Text that is not "#" and a number is no error: the control simply starts without a picture.
    const std::optional<WORD> id = NamedPicture(Text());
    if (!id)
        return;
    const UINT kind = type == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP;
    // Shared: the layer keeps the picture, the control only its handle.
    const UINT flags = LR_SHARED | (kind == IMAGE_ICON ? LR_DEFAULTSIZE : 0);
    // The kind was derived from the style, so SetImage accepts it, and the control is resized here
    // just as for STM_SETIMAGE. If loading fails the control stays empty.
    if (HANDLE picture = LoadImageW(nullptr, MAKEINTRESOURCEW(*id), kind, 0, 0, flags))
        SetImage(kind, picture);
}

LRESULT StaticControl::Image(UINT kind) const {
    // Asking an icon control for its bitmap gives 0, not a handle of the wrong kind.
    return kind == imageKind_ ? reinterpret_cast<LRESULT>(image_) : 0;
}

void StaticControl::Paint(HDC dc, const RECT& client) {
    const DWORD type = Style() & SS_TYPEMASK;
    // Owner-drawn items and pictures leave before the fill below, so neither has its background
    // painted here.
    if (type == SS_OWNERDRAW) {
        PaintOwnerDrawn(dc, client);
        return;
    }
    // A picture covers only its place; the parent's background shows around it.
    if (type == SS_BITMAP || type == SS_ICON) {
        PaintImage(dc, client);
        return;
    }
    FlatPainter painter(dc);
    const COLORREF text = Enabled() ? painter.Colours().text : painter.Colours().grayText;
    // The parent may choose the brush; without one the face colour is used. The brush is not
    // deleted here, since it belongs to whoever supplied it.
    HBRUSH brush = ColoursFromParent(WM_CTLCOLORSTATIC, dc, text, painter.Colours().face);
    if (brush != nullptr)
        painter.Fill(client, brush);
    else
        painter.Fill(client, painter.Colours().face);
    switch (type) {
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
        // The colour is read back from the device context, so one the parent set there while
        // answering is the one used.
        PaintText(dc, client, GetTextColor(dc));
        return;
    }
}

void StaticControl::PaintText(HDC dc, const RECT& client, COLORREF textColour) {
    // DT_LEFT is 0 and cannot be tested for; text counts as left-aligned when neither the centre
    // nor the right flag is set. Only such text is moved, so SS_CENTER labels stay centred.
    UINT format = TextFormat(Style()) | ReadingOrder();
    // Right-to-left dialogs align their labels to the right.
    if (RightAligned() && (format & (DT_CENTER | DT_RIGHT)) == 0)
        format |= DT_RIGHT;
    FlatPainter(dc).Text(client, Text(), format, textColour);
}

void StaticControl::PaintImage(HDC dc, const RECT& client) {
    if (image_ == nullptr)
        return;
    DrawImage(dc, image_, imageKind_, ImagePlace(client, ImageSize(image_, imageKind_), Style()));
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
        // An etched line is one pixel along the top edge; the rest of the control keeps the
        // background Paint has already filled.
        painter.Fill(RECT{client.left, client.top, client.right, client.top + 1},
                     painter.Colours().border);
        return;
    case SS_ETCHEDVERT:
        painter.Fill(RECT{client.left, client.top, client.left + 1, client.bottom},
                     painter.Colours().border);
        return;
    default:
        // Paint lets only its nine shape types through, so this covers SS_GRAYFRAME and
        // SS_ETCHEDFRAME, which look the same.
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
    // SendMessageW returns only after the parent has handled the message, so the item may live on
    // the stack. The parent must not keep the pointer or the device context.
    SendMessageW(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
}

// Writes the format only for the five text types and answers true. For pictures, shapes and
// owner-drawn controls it answers false and leaves the caller's value untouched.
bool StaticCaptionFormat(DWORD style, UINT& format) {
    switch (style & SS_TYPEMASK) {
    case SS_LEFT:
    case SS_CENTER:
    case SS_RIGHT:
    case SS_SIMPLE:
    case SS_LEFTNOWORDWRAP:
        format = TextFormat(style);
        return true;
    default:
        return false;
    }
}

} // namespace platform
