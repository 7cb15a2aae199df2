#pragma once

// Image lists: images of one size behind an HIMAGELIST, each a bitmap of its
// own drawn as a blit: transparent where the list has a mask colour
// (TransparentBlt), blended where the image has alpha from a mask bitmap or
// an icon (AlphaBlend), a plain copy otherwise, or over the list's background
// colour when the drawing does not ask for transparency. Images come from
// bitmaps cut left to right into the list's width or from icons scaled to its
// size. A destroyed list's handle is refused.

#include "platform/ui/gdi/gdi_types.h"

struct ImageListData;
using HIMAGELIST = ImageListData*;

inline constexpr UINT ILC_MASK = 0x0001;
inline constexpr UINT ILC_COLOR = 0x0000;
inline constexpr UINT ILC_COLOR4 = 0x0004;
inline constexpr UINT ILC_COLOR8 = 0x0008;
inline constexpr UINT ILC_COLOR16 = 0x0010;
inline constexpr UINT ILC_COLOR24 = 0x0018;
inline constexpr UINT ILC_COLOR32 = 0x0020;

inline constexpr UINT ILD_NORMAL = 0x0000;
inline constexpr UINT ILD_TRANSPARENT = 0x0001;
inline constexpr UINT ILD_FOCUS = 0x0002;
inline constexpr UINT ILD_SELECTED = 0x0004;
inline constexpr UINT ILD_BLEND = ILD_SELECTED;

inline constexpr COLORREF CLR_NONE = 0xFFFFFFFF;

HIMAGELIST ImageList_Create(int width, int height, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// Answers the index of the first image added, or -1. `mask` may be null: its
// white pixels are transparent (only in a list made with ILC_MASK).
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// Pixels of `maskColour` are transparent (only in a list made with ILC_MASK).
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColour);
// Replaces image `index`, or appends with -1; answers the index, or -1.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
int ImageList_AddIcon(HIMAGELIST list, HICON icon);
// -1 removes every image.
BOOL ImageList_Remove(HIMAGELIST list, int index);
// 0 for a handle that is no list.
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* width, int* height);
// CLR_NONE draws over what is there; a colour fills the image's box first
// unless the drawing asks for ILD_TRANSPARENT.
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF colour);
COLORREF ImageList_GetBkColor(HIMAGELIST list);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
// A new icon the caller destroys, or null.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);
