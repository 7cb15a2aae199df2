/*
 * Wraps an animation control in a CWnd whose playback methods each send it one message; the
 * playing state stays in the control.
 */
#pragma once

// The MFC shape of the animation control (platform/ui/controls/animate_control.h).

#include "platform/ui/controls/animate_control.h"
#include "platform/ui/mfc/cwnd.h"

class CAnimateCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL Open(UINT id);
    BOOL Play(UINT from, UINT to, UINT repeat);
    BOOL Stop();
    BOOL Close();
    BOOL IsPlaying() const;
};
