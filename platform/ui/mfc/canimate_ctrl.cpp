/*
 * Turns each playback call into one ACM_ message to the SysAnimate32 window and hands its answer
 * back as a BOOL.
 */
#include "platform/ui/mfc/canimate_ctrl.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window_types.h"

BOOL CAnimateCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(u"SysAnimate32", nullptr, style, rect, parent, id);
}

BOOL CAnimateCtrl::Open(UINT id) {
    return static_cast<BOOL>(
        SendMessage(ACM_OPENW, 0, reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(static_cast<WORD>(id)))));
}

BOOL CAnimateCtrl::Play(UINT from, UINT to, UINT repeat) {
    // The range shares one lParam, from in the low word and to in the high word: Play(2, 4, 2)
    // sends 0x00040002 with 2 as wParam.
    return static_cast<BOOL>(SendMessage(ACM_PLAY, repeat, MAKELPARAM(static_cast<WORD>(from), static_cast<WORD>(to))));
}

BOOL CAnimateCtrl::Stop() {
    return static_cast<BOOL>(SendMessage(ACM_STOP));
}

BOOL CAnimateCtrl::Close() {
    // Opening a null name is how the control is told to drop its movie.
    return static_cast<BOOL>(SendMessage(ACM_OPENW, 0, 0));
}

BOOL CAnimateCtrl::IsPlaying() const {
    return static_cast<BOOL>(SendMessageW(m_hWnd, ACM_ISPLAYING, 0, 0));
}
