#pragma once

// Icons as the image lists, buttons and dialogs draw them: made from a colour
// bitmap and a mask, drawn scaled with their transparency.

#include "platform/ui/gdi/gdi_types.h"

// Copies the bitmaps; the caller keeps and deletes them.
HICON CreateIconIndirect(const ICONINFO* info);
BOOL DestroyIcon(HICON icon);
// New bitmaps (colour with alpha, and the mask) the caller deletes.
BOOL GetIconInfo(HICON icon, PICONINFO info);
// A width or height of 0 draws the icon's own size.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step,
                HBRUSH flickerFreeBrush, UINT flags);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
