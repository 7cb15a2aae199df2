#pragma once

// The base of every control: a C++ object that keeps the control's model,
// made when its window is created and deleted with it, reached through the
// window's extra bytes. The class procedure hands each message to Handle();
// what a control leaves goes to DefWindowProcW. Painting is one function for
// WM_PAINT, WM_PRINTCLIENT and WM_PRINT, so the presenter and a parent that
// prints a control into its own DC see the same drawing.

#include "platform/ui/core/window_types.h"
#include "platform/ui/gdi/gdi_types.h"

#include <string>

namespace platform {

class Control;

// Keeps a control alive while its code runs from outside its procedure (a
// child calling into it): a parent told something meanwhile may destroy its
// window, and the control then goes when the last such call ends.
class ControlCall {
public:
    explicit ControlCall(Control& control);
    ~ControlCall();
    ControlCall(const ControlCall&) = delete;
    ControlCall& operator=(const ControlCall&) = delete;

private:
    Control& control_;
};

namespace controls_detail {
using ControlFactory = Control* (*)(HWND window);
// The procedure of every control class: makes the control on WM_NCCREATE,
// deletes it after WM_NCDESTROY once no message to it is still being handled.
LRESULT ControlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                         ControlFactory factory);
} // namespace controls_detail

// A window's style, for controls' procedures.
DWORD ControlStyle(HWND control);

class Control {
public:
    explicit Control(HWND window) : window_(window) {}
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    HWND Window() const { return window_; }

    // Messages the control answers; the base answers painting, WM_ERASEBKGND
    // (the control paints its own background) and WM_ENABLE, and leaves the
    // rest to DefWindowProcW.
    virtual LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    // The control of a window of a class registered with RegisterControlClass,
    // or null.
    static Control* Of(HWND window);

protected:
    // Draws the whole client area into `dc` (client coordinates).
    virtual void Paint(HDC dc, const RECT& client) = 0;

    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);
    DWORD Style() const;
    DWORD ExStyle() const;
    // Right-to-left languages: text aligned right (WS_EX_RIGHT) and read
    // right to left (WS_EX_RTLREADING: DT_RTLREADING for DrawText).
    bool RightAligned() const { return (ExStyle() & WS_EX_RIGHT) != 0; }
    UINT ReadingOrder() const { return (ExStyle() & WS_EX_RTLREADING) != 0 ? DT_RTLREADING : 0; }
    // Laid out right to left (WS_EX_LAYOUTRTL): a control works out its places
    // left to right and passes each through Placed, which mirrors it in `area`.
    bool Mirrored() const { return (ExStyle() & WS_EX_LAYOUTRTL) != 0; }
    RECT Placed(const RECT& rect, const RECT& area) const {
        if (!Mirrored())
            return rect;
        return RECT{area.left + area.right - rect.right, rect.top, area.left + area.right - rect.left, rect.bottom};
    }
    bool HasStyle(DWORD bits) const { return (Style() & bits) == bits; }
    RECT Client() const;
    bool Enabled() const;
    bool Focused() const;
    // Marks the whole client area for painting; while the window's redraw is
    // off (WM_SETREDRAW) the mark waits for it to come on again.
    void Invalidate() const;
    bool RedrawSuspended() const { return redrawOff_; }
    // The window's text as DefWindowProcW keeps it.
    std::u16string Text() const;
    // The font WM_SETFONT gave, else the default GUI font.
    HFONT Font() const;
    // Font()'s description, for measuring text.
    LOGFONTW LogFont() const;
    // Asks the parent for the colours of a WM_CTLCOLOR* message and selects
    // them into `dc`; answers the brush the parent gave, or null to keep the
    // control's own background.
    HBRUSH ColoursFromParent(UINT message, HDC dc, COLORREF text, COLORREF background) const;

private:
    friend class ControlCall;
    friend LRESULT controls_detail::ControlProcedure(HWND, UINT, WPARAM, LPARAM,
                                                     controls_detail::ControlFactory);

    void PaintInto(HDC dc);

    HWND window_;
    // Messages to this control still being handled, and whether its window
    // is gone: a parent may destroy the control from inside a notification,
    // and the handler that sent it still runs on this object afterwards.
    int handling_ = 0;
    bool windowGone_ = false;
    bool redrawOff_ = false;
    mutable bool invalidWhileOff_ = false;
};

namespace controls_detail {
void RegisterClassWithProcedure(LPCWSTR className, WNDPROC procedure, UINT classStyle,
                                LPCWSTR cursor);

template <class T>
LRESULT CALLBACK ProcedureOf(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ControlProcedure(window, message, wParam, lParam,
                            [](HWND created) -> Control* { return new T(created); });
}
} // namespace controls_detail

// Registers a window class whose windows are each served by a new T(HWND);
// `cursor` names the system cursor shown over them (IDC_*).
template <class T>
void RegisterControlClass(LPCWSTR className, UINT classStyle = 0, LPCWSTR cursor = nullptr) {
    controls_detail::RegisterClassWithProcedure(className, controls_detail::ProcedureOf<T>,
                                                classStyle, cursor);
}

} // namespace platform
