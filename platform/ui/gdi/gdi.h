#pragma once

// The Win32-style drawing functions. A device context draws either into a
// record of calls (RecordingDc, what tests assert) or into the pixels of a
// bitmap (RasterDc); both lay text out the same way, through the injected font
// metrics. GDI objects live in one table behind handles that are never given
// out twice, so a deleted handle is refused instead of reaching another object.
// Failures answer as Win32 does (FALSE, null, CLR_INVALID, GDI_ERROR) and set
// the last error.

#include "platform/ui/gdi/gdi_types.h"

inline const HGDIOBJ HGDI_ERROR = reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(-1));
inline constexpr int GDI_ERROR = -1;

// Objects.
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HFONT CreateFontIndirectW(const LOGFONTW* font);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName);
// Planes must be 1 and bits 32 (or 0 with null bits for an empty bitmap); `bits`
// are top-down rows of 0x00RRGGBB, may be null.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// 32-bit DIB sections only; `*bits` points at the pixels (rows as the header's
// height sign says), valid until the bitmap is deleted.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
int CombineRgn(HRGN destination, HRGN first, HRGN second, int mode);
BOOL PtInRegion(HRGN region, int x, int y);
int GetRgnBox(HRGN region, LPRECT box);

// Stock objects are never deleted; DeleteObject on them succeeds and does nothing.
HGDIOBJ GetStockObject(int which);
// Refuses an unknown or deleted handle and an object still selected into a DC.
BOOL DeleteObject(HGDIOBJ object);
// Fills the object's LOGPEN, LOGBRUSH, LOGFONTW or BITMAP; with a null buffer
// answers the size needed.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
DWORD GetObjectType(HGDIOBJ object);

// Device contexts.
// A memory DC of the same kind as `dc` (a raster one for null), with an empty
// 1x1 bitmap selected.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Pens, brushes, fonts and bitmaps: answers the one it replaces, or null. A
// bitmap selected into another DC is refused. Regions: as SelectClipRgn, answering
// the region kind.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT kind);
// Answers a level for RestoreDC; a negative level counts back from the newest.
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int savedLevel);
int GetDeviceCaps(HDC dc, int index);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);

// Clipping, in logical coordinates. Null region removes the clip.
int SelectClipRgn(HDC dc, HRGN region);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, LPRECT box);
BOOL PtVisible(HDC dc, int x, int y);

// Logical coordinates: the viewport origin moves what is drawn.
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous);
BOOL GetViewportOrgEx(HDC dc, POINT* origin);

// Shapes.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rect);
// The flat look of the standard frame pieces: scroll arrows, check boxes, push buttons.
BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state);
BOOL DrawFocusRect(HDC dc, const RECT* rect);
// Outlined with the pen, filled with the brush; right and bottom exclusive.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// The end point is not drawn.
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
// CLR_INVALID outside the bitmap, outside the clip, or on a DC without pixels.
COLORREF GetPixel(HDC dc, int x, int y);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
// `meshes` are GRADIENT_RECTs (one call each, recorded as such) or, with
// GRADIENT_FILL_TRIANGLE, GRADIENT_TRIANGLEs.
BOOL GradientFill(HDC dc, PTRIVERTEX vertices, ULONG vertexCount, void* meshes, ULONG meshCount,
                  ULONG mode);

// Blits between DCs; pixels move only between raster DCs.
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
            int sourceY, DWORD rop);
BOOL StretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
                int sourceY, int sourceWidth, int sourceHeight, DWORD rop);
BOOL TransparentBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
                    int sourceY, int sourceWidth, int sourceHeight, UINT transparentColor);
BOOL AlphaBlend(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
                int sourceY, int sourceWidth, int sourceHeight, BLENDFUNCTION blend);

// Text. A count of -1 means up to the terminating zero.
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const INT* widths);
// Answers the height of the text drawn; with DT_CALCRECT sets the rectangle
// and draws nothing. The text is never changed.
int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);

// System colours and metrics (injectable through platform::SystemMetrics).
DWORD GetSysColor(int index);
// A stock brush of the colour, never deleted.
HBRUSH GetSysColorBrush(int index);
int GetSystemMetrics(int index);

// Window DCs come from the window surface provider (platform/ui/gdi/window_surfaces.h).
HDC GetDC(HWND window);
HDC GetWindowDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HWND WindowFromDC(HDC dc);
