/*
 * Gives UI code written against Win32 the names and numeric values it expects, using only type
 * aliases, plain structs and compile-time constants; there is no state here. Handles are opaque
 * pointers that callers pass around without looking inside. Colours come in two byte orders:
 * COLORREF keeps red in the low byte, while bitmap pixels and RGBQUAD keep blue there, so moving a
 * colour between the two means swapping channels. Many constants are bit flags meant to be ORed,
 * but several groups mix in plain enumerated values or zeros, which must be compared rather than
 * tested as bits.
 */
#pragma once

// The drawing types and constants in their Windows shapes: device contexts,
// GDI objects, colours, fonts, text formats, blits and gradients.

#include "platform/ui/core/window_types.h"

#include <cstdint>

// Each handle points to its own incomplete struct, so passing a pen where a font is expected fails
// to compile, and no code can dereference a handle through this header.
struct HDC__;
using HDC = HDC__*;
// Any GDI object: the typed handles convert to it, as in Win32.
using HGDIOBJ = void*;
struct HPEN__;
using HPEN = HPEN__*;
struct HFONT__;
using HFONT = HFONT__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HRGN__;
using HRGN = HRGN__*;

// 0x00BBGGRR.
using COLORREF = DWORD;
// RGB leaves the top byte zero, so this value cannot collide with a colour built by it.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Each channel is widened before its shift. RGB(0x11, 0x22, 0x33) gives 0x00332211, whereas the
// same colour as a bitmap pixel is 0x00112233.
constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue) {
    return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) |
           (static_cast<COLORREF>(blue) << 16);
}
constexpr BYTE GetRValue(COLORREF color) {
    return static_cast<BYTE>(color & 0xFF);
}
constexpr BYTE GetGValue(COLORREF color) {
    return static_cast<BYTE>((color >> 8) & 0xFF);
}
// The mask drops the top byte, so a value with extra bits there still yields its blue channel;
// CLR_INVALID reads as 255, so test for it before splitting.
constexpr BYTE GetBValue(COLORREF color) {
    return static_cast<BYTE>((color >> 16) & 0xFF);
}

// Object kinds, as GetObjectType answers.
inline constexpr DWORD OBJ_PEN = 1;
inline constexpr DWORD OBJ_BRUSH = 2;
inline constexpr DWORD OBJ_DC = 3;
inline constexpr DWORD OBJ_FONT = 6;
inline constexpr DWORD OBJ_BITMAP = 7;
inline constexpr DWORD OBJ_REGION = 8;
// A memory DC has a kind of its own, so code asking whether a handle is a DC has to accept both
// this and OBJ_DC.
inline constexpr DWORD OBJ_MEMDC = 10;

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
// Brushes, pens and fonts share one index range, so a single number is enough to pick a stock
// object. This brush leaves interiors unpainted.
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;

// Pens.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_NULL = 5;

struct LOGPEN {
    UINT lopnStyle;
    // Win32 reads the width from x alone; y is ignored.
    POINT lopnWidth;
    COLORREF lopnColor;
};

// Brushes.
inline constexpr UINT BS_SOLID = 0;
inline constexpr UINT BS_NULL = 1;
inline constexpr UINT BS_HOLLOW = BS_NULL;

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    // Pointer-sized because Win32 can carry a handle here for pattern brushes; solid and null
    // brushes ignore it.
    ULONG_PTR lbHatch;
};

// Fonts.
inline constexpr int LF_FACESIZE = 32;
// Leaves the choice of weight to the font mapper; real weights run from 100 to 900.
inline constexpr LONG FW_DONTCARE = 0;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_SEMIBOLD = 600;
inline constexpr LONG FW_BOLD = 700;
inline constexpr BYTE DEFAULT_CHARSET = 1;

struct LOGFONTW {
    // The sign selects the meaning: negative asks for a character height, positive for a cell
    // height that includes internal leading, and zero for a default size. A 12 point font at 96
    // DPI is -(12 * 96 / 72) = -16.
    LONG lfHeight;
    LONG lfWidth;
    // Angles are in tenths of a degree, so 900 is a quarter turn anticlockwise.
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    // The terminator takes one place, which leaves 31 characters for the name.
    WCHAR lfFaceName[LF_FACESIZE];
};

struct TEXTMETRICW {
    // Equals tmAscent plus tmDescent.
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    // Already counted inside tmHeight, unlike tmExternalLeading, which is added between lines: the
    // line step is tmHeight + tmExternalLeading.
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

// Bitmaps. Pixels are 32 bits, 0x00RRGGBB as a DIB section holds them
// (alpha in the top byte where AlphaBlend reads it).
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    // Bytes from one row to the next. At 32 bits a row needs no padding, so a width of 70 gives
    // 280.
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;

struct BITMAPINFOHEADER {
    // Set to the size of this struct (40 bytes) before use; Win32 uses it to tell header versions
    // apart.
    DWORD biSize;
    LONG biWidth;
    // Negative: rows run top-down.
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    // May be zero for BI_RGB, where the size follows from width, height and bit count.
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

// Blue comes first in memory, so on a little-endian machine the four bytes read as 0x00RRGGBB, the
// reverse of COLORREF.
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // Stands for a table whose real length depends on the bit count; an uncompressed 32-bit image
    // has no table and leaves this entry unused.
    RGBQUAD bmiColors[1];
};

// Raster operations the program's drawing uses.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
// ORs source into destination. After SRCAND with a mask has blacked out a shape, this adds the
// picture on black without disturbing its surroundings.
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
// XOR, so applying the same source twice restores the destination.
inline constexpr DWORD SRCINVERT = 0x00660046;
// Paints with the selected brush and needs no source, as do BLACKNESS and WHITENESS.
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;

inline constexpr BYTE AC_SRC_OVER = 0x00;
// The source carries alpha per pixel, and its colour channels must already be multiplied by it:
// half-transparent full red is 0x80800000, not 0x80FF0000.
inline constexpr BYTE AC_SRC_ALPHA = 0x01;

struct BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    // Scales the whole source on top of any per-pixel alpha; 255 leaves the per-pixel alpha as the
    // only factor.
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
};

// Gradients: colour channels are 8.8 fixed point (0xFF00 is full intensity).
using COLOR16 = std::uint16_t;

struct TRIVERTEX {
    LONG x;
    LONG y;
    // An 8-bit channel has to be shifted up by 8: 0x80 becomes 0x8000. Stored unshifted, it would
    // be almost black.
    COLOR16 Red;
    COLOR16 Green;
    COLOR16 Blue;
    COLOR16 Alpha;
};
using PTRIVERTEX = TRIVERTEX*;

struct GRADIENT_RECT {
    // Indexes into the TRIVERTEX array passed alongside, not coordinates; the triangle's members
    // work the same way.
    ULONG UpperLeft;
    ULONG LowerRight;
};

struct GRADIENT_TRIANGLE {
    ULONG Vertex1;
    ULONG Vertex2;
    ULONG Vertex3;
};

// Colour changes from left to right; GRADIENT_FILL_RECT_V changes it from top to bottom.
inline constexpr ULONG GRADIENT_FILL_RECT_H = 0;
inline constexpr ULONG GRADIENT_FILL_RECT_V = 1;
inline constexpr ULONG GRADIENT_FILL_TRIANGLE = 2;

// Background modes.
inline constexpr int TRANSPARENT = 1;
// Fills the background behind text and in the gaps of dashed pens with the background colour.
inline constexpr int OPAQUE = 2;

// DrawText formats.
inline constexpr UINT DT_TOP = 0x00000000;
// Zero, like DT_TOP: left and top are what remains when no other alignment bit is set, so an AND
// test cannot detect them.
inline constexpr UINT DT_LEFT = 0x00000000;
inline constexpr UINT DT_CENTER = 0x00000001;
inline constexpr UINT DT_RIGHT = 0x00000002;
// Vertical centring, like DT_BOTTOM, takes effect only together with DT_SINGLELINE.
inline constexpr UINT DT_VCENTER = 0x00000004;
inline constexpr UINT DT_BOTTOM = 0x00000008;
inline constexpr UINT DT_WORDBREAK = 0x00000010;
inline constexpr UINT DT_SINGLELINE = 0x00000020;
inline constexpr UINT DT_EXPANDTABS = 0x00000040;
inline constexpr UINT DT_NOCLIP = 0x00000100;
// Measures instead of drawing: the caller's rectangle is resized to fit the text.
inline constexpr UINT DT_CALCRECT = 0x00000400;
// Without this, an ampersand underlines the next character and a doubled one prints a single
// ampersand.
inline constexpr UINT DT_NOPREFIX = 0x00000800;
inline constexpr UINT DT_PATH_ELLIPSIS = 0x00004000;
inline constexpr UINT DT_END_ELLIPSIS = 0x00008000;
inline constexpr UINT DT_RTLREADING = 0x00020000;
inline constexpr UINT DT_WORD_ELLIPSIS = 0x00040000;

// ExtTextOut options.
inline constexpr UINT ETO_OPAQUE = 0x0002;
inline constexpr UINT ETO_CLIPPED = 0x0004;
inline constexpr UINT ETO_RTLREADING = 0x0080;

// SetTextAlign.
inline constexpr UINT TA_LEFT = 0;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT TA_RIGHT = 2;
// Contains the TA_RIGHT bit (6 & 2 is 2), so mask with 6 and compare; a bare AND with TA_RIGHT
// also matches centred text. TA_BASELINE contains TA_BOTTOM in the same way.
inline constexpr UINT TA_CENTER = 6;
inline constexpr UINT TA_BOTTOM = 8;
inline constexpr UINT TA_BASELINE = 24;
// The line reads right to left; TextOut and ExtTextOut record it as ETO_RTLREADING.
inline constexpr UINT TA_RTLREADING = 256;

// Region answers and combine modes.
inline constexpr int ERROR = 0;
// An empty region is a successful answer, distinct from ERROR.
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;
// Combine modes reuse the numbers of the region answers above, so the two sets must not be mixed.
inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;

// GetDeviceCaps.
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

// GetSysColor.
inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_ACTIVEBORDER = 10;
inline constexpr int COLOR_INACTIVEBORDER = 11;
inline constexpr int COLOR_APPWORKSPACE = 12;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_3DFACE = COLOR_BTNFACE;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;
inline constexpr int COLOR_INFOTEXT = 23;
inline constexpr int COLOR_INFOBK = 24;
// Index 25 has no name here, so a table indexed by these colours has a gap.
inline constexpr int COLOR_HOTLIGHT = 26;
inline constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
inline constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
inline constexpr int COLOR_MENUHILIGHT = 29;
inline constexpr int COLOR_MENUBAR = 30;
// One past the highest index, 30, so it can size a table indexed directly by colour.
inline constexpr int SYSTEM_COLOR_COUNT = 31;

// GetSystemMetrics.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;
inline constexpr int SM_CXEDGE = 45;
inline constexpr int SM_CYEDGE = 46;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;
inline constexpr int SM_CXMAXTRACK = 59;
inline constexpr int SM_CYMAXTRACK = 60;
inline constexpr int SM_CXMENUCHECK = 71;
inline constexpr int SM_CYMENUCHECK = 72;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;
// An upper bound for indexes, not a tally of the names above, whose numbering is sparse.
inline constexpr int SYSTEM_METRIC_COUNT = 100;

// What BeginPaint fills in.
struct PAINTSTRUCT {
    HDC hdc;
    // Nonzero when the background still has to be erased by the painter.
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

// Icons: a colour bitmap (32 bits, alpha used where any pixel has some) and a
// mask whose white pixels are transparent.
struct ICONINFO {
    // Nonzero for an icon, zero for a cursor; the hotspot matters for the cursor.
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};
using PICONINFO = ICONINFO*;

inline constexpr UINT DI_MASK = 0x0001;
inline constexpr UINT DI_IMAGE = 0x0002;
// DI_MASK | DI_IMAGE: both passes together give the usual transparent drawing.
inline constexpr UINT DI_NORMAL = 0x0003;
inline constexpr UINT DI_DEFAULTSIZE = 0x0008;

// DrawFrameControl.
inline constexpr UINT DFC_CAPTION = 1;
inline constexpr UINT DFC_MENU = 2;
inline constexpr UINT DFC_SCROLL = 3;
inline constexpr UINT DFC_BUTTON = 4;
// Low values mean different things per DFC kind: zero is an up arrow for DFC_SCROLL and a check
// box for DFC_BUTTON.
inline constexpr UINT DFCS_SCROLLUP = 0x0000;
inline constexpr UINT DFCS_SCROLLDOWN = 0x0001;
inline constexpr UINT DFCS_SCROLLLEFT = 0x0002;
// Equals the down and left values ORed, so scroll directions are compared as numbers, not tested
// as bits.
inline constexpr UINT DFCS_SCROLLRIGHT = 0x0003;
inline constexpr UINT DFCS_BUTTONCHECK = 0x0000;
inline constexpr UINT DFCS_BUTTONPUSH = 0x0010;
// From here on the values are separate state bits that can be ORed onto a control's shape.
inline constexpr UINT DFCS_INACTIVE = 0x0100;
inline constexpr UINT DFCS_PUSHED = 0x0200;
inline constexpr UINT DFCS_CHECKED = 0x0400;
inline constexpr UINT DFCS_FLAT = 0x4000;
namespace platform {
// Ours, beside the Win32 bits: the check mark drawn as its mirror image, for a
// control laid out right to left (Win32 mirrors it through the DC's layout,
// which these DCs do not have).
inline constexpr UINT DrawFrameMirrored = 0x00010000;
} // namespace platform
