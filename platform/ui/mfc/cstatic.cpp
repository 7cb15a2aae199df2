/*
 * Turns picture calls on a static control into STM_ messages to its window. The window holds the
 * handles, so the object stores no picture and needs a created window first.
 */
#include "platform/ui/mfc/cstatic.h"

#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/gdi/resource_images.h"

BOOL CStatic::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(u"Static", text, style, rect, parent, id);
}

HBITMAP CStatic::SetBitmap(HBITMAP bitmap) {
    return reinterpret_cast<HBITMAP>(
        SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
}

HBITMAP CStatic::GetBitmap() const {
    return reinterpret_cast<HBITMAP>(SendMessageW(m_hWnd, STM_GETIMAGE, IMAGE_BITMAP, 0));
}

// STM_SETICON carries the icon in wParam, whereas STM_SETIMAGE has its picture in lParam.
HICON CStatic::SetIcon(HICON icon) {
    return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
}

HICON CStatic::GetIcon() const {
    return reinterpret_cast<HICON>(SendMessageW(m_hWnd, STM_GETICON, 0, 0));
}
