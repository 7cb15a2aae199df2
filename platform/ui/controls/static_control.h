#pragma once

// "Static": a text, a bitmap, an icon, a rectangle or frame, or an owner-drawn
// area. Images come with STM_SETIMAGE / STM_SETICON; without SS_CENTERIMAGE
// the control takes the image's size, as the system's does. With SS_NOTIFY it
// tells its parent of clicks (STN_CLICKED, STN_DBLCLK).

#include "platform/ui/controls/control.h"

namespace platform {

class StaticControl : public Control {
public:
    using Control::Control;
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void Paint(HDC dc, const RECT& client) override;

private:
    LRESULT SetImage(WPARAM kind, HANDLE image);
    void PaintText(HDC dc, const RECT& client, COLORREF textColour);
    void PaintBitmap(HDC dc, const RECT& client);
    void PaintIcon(HDC dc, const RECT& client);
    void PaintOwnerDrawn(HDC dc, const RECT& client);
    void PaintShape(HDC dc, const RECT& client, DWORD type);

    HBITMAP bitmap_ = nullptr;
    HICON icon_ = nullptr;
};

} // namespace platform
