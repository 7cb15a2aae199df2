/*
 * Creates bitmaps through Win32 and hands each result to AttachCreated, which first deletes the
 * bitmap the object already held.
 */
#include "platform/ui/gdi/cbitmap.h"

#include "platform/ui/gdi/cdc.h"

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                           const void* bits) {
    return AttachCreated(::CreateBitmap(width, height, planes, bitsPerPixel, bits));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
    if (!dc)
        return FALSE;
    return AttachCreated(::CreateCompatibleBitmap(dc->GetSafeHdc(), width, height));
}

// Answers the number of bytes written, or 0 on failure, as GetObjectW does.
int CBitmap::GetBitmap(BITMAP* bitmap) const {
    return GetObject(static_cast<int>(sizeof(BITMAP)), bitmap);
}

CBitmap* CBitmap::FromHandle(HBITMAP bitmap) {
    return TemporaryWrapper<CBitmap>(bitmap);
}
