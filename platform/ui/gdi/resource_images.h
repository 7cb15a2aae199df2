#pragma once

// Bitmaps and icons of the program's resources, loaded by id as LoadImage does:
// PNG pictures named after their id in the resource folder
// (bitmaps/<id>.png, icons/<id>.png; see platform/ui/core/resources.h).

#include "platform/ui/gdi/gdi_types.h"

inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;

inline constexpr UINT LR_DEFAULTCOLOR = 0x0000;
// Pixels of the top-left pixel's colour take the window colour.
inline constexpr UINT LR_LOADTRANSPARENT = 0x0020;
// Icons asked with a width or height of 0 take the system's icon size.
inline constexpr UINT LR_DEFAULTSIZE = 0x0040;
// The greys of the drawing (128, 192 and 223) take the system's 3-D colours.
inline constexpr UINT LR_LOADMAP3DCOLORS = 0x1000;
inline constexpr UINT LR_CREATEDIBSECTION = 0x2000;
// The same handle for the same picture, size and flags; the layer keeps it.
inline constexpr UINT LR_SHARED = 0x8000;

// `name` is MAKEINTRESOURCEW(id). A width or height of 0 is the picture's own
// (or, with LR_DEFAULTSIZE, an icon's system size); another size scales the
// picture to it. Null with ERROR_RESOURCE_NAME_NOT_FOUND when there is no
// such picture, ERROR_INVALID_DATA when it cannot be read.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags);
// The picture at its own size.
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
// The icon at the system's icon size, shared.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
