#pragma once

// The MFC shape of a static control ("Static"): a text, or a picture that the
// control shows at its own size (SS_BITMAP, SS_ICON). The control keeps the
// picture's handle only; the caller deletes the picture once it is replaced.

#include "platform/ui/mfc/cwnd.h"

class CStatic : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
    // Each answers the picture it replaces; null when the control's style does
    // not take that kind of picture (nothing changes then).
    HBITMAP SetBitmap(HBITMAP bitmap);
    HBITMAP GetBitmap() const;
    HICON SetIcon(HICON icon);
    HICON GetIcon() const;
};
