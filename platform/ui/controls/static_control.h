#pragma once

// "Static": a text, a bitmap, an icon, a rectangle or frame, or an owner-drawn
// area. Pictures come with STM_SETIMAGE / STM_SETICON, a bitmap only to an
// SS_BITMAP control and an icon only to an SS_ICON one; the control takes the
// picture's size unless it centres it (SS_CENTERIMAGE) or stretches it over
// itself (SS_REALSIZECONTROL). The control keeps the picture's handle only.
// A picture control made with the text "#<id>" (as templates name them)
// shows that icon or bitmap of the program's resources from the start.
// With SS_NOTIFY it tells its parent of clicks (STN_CLICKED, STN_DBLCLK).

#include "platform/ui/controls/control.h"
#include "platform/ui/controls/control_messages.h"

namespace platform {

class StaticControl : public Control {
public:
    using Control::Control;
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void Paint(HDC dc, const RECT& client) override;

private:
    void LoadNamedPicture();
    LRESULT SetImage(UINT kind, HANDLE image);
    LRESULT Image(UINT kind) const;
    void PaintText(HDC dc, const RECT& client, COLORREF textColour);
    void PaintImage(HDC dc, const RECT& client);
    void PaintOwnerDrawn(HDC dc, const RECT& client);
    void PaintShape(HDC dc, const RECT& client, DWORD type);

    HANDLE image_ = nullptr;
    UINT imageKind_ = IMAGE_BITMAP;
};

// The format a static control of `style` draws its text in; false for the
// kinds that draw no text (pictures, shapes, owner-drawn).
bool StaticCaptionFormat(DWORD style, UINT& format);

} // namespace platform
