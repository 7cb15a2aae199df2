#pragma once

// The MFC shape of a device context over the Win32 functions. A CDC made by
// CreateCompatibleDC deletes its DC; an attached one only lets go of it.
// The window forms (paint, client and window DCs) derive from it where the
// windows are.

#include "platform/ui/gdi/cbitmap.h"
#include "platform/ui/gdi/cbrush.h"
#include "platform/ui/gdi/cfont.h"
#include "platform/ui/gdi/cgdi_object.h"
#include "platform/ui/gdi/cpen.h"
#include "platform/ui/gdi/crgn.h"
#include "platform/ui/gdi/gdi.h"

#include <string>

class CDC {
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    BOOL Attach(HDC dc);
    HDC Detach();
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();

    // A wrapper kept by the thread until DeleteTempMap; it never deletes the DC.
    static CDC* FromHandle(HDC dc);
    static void DeleteTempMap();

    // Each answers the object it replaces, as a temporary wrapper (null on failure).
    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CFont* SelectObject(CFont* font);
    CBitmap* SelectObject(CBitmap* bitmap);
    // The region kind, as SelectClipRgn answers.
    int SelectObject(CRgn* region);
    CGdiObject* SelectStockObject(int which);
    HGDIOBJ SelectObject(HGDIOBJ object);

    int SaveDC();
    BOOL RestoreDC(int savedLevel);
    int GetDeviceCaps(int index) const;

    COLORREF SetTextColor(COLORREF color);
    COLORREF GetTextColor() const;
    COLORREF SetBkColor(COLORREF color);
    COLORREF GetBkColor() const;
    int SetBkMode(int mode);
    int GetBkMode() const;
    UINT SetTextAlign(UINT align);

    POINT SetViewportOrg(int x, int y);
    POINT OffsetViewportOrg(int dx, int dy);
    POINT GetViewportOrg() const;

    int SelectClipRgn(CRgn* region);
    int IntersectClipRect(int left, int top, int right, int bottom);
    int IntersectClipRect(LPCRECT rect);
    int ExcludeClipRect(int left, int top, int right, int bottom);
    int ExcludeClipRect(LPCRECT rect);
    int GetClipBox(LPRECT rect) const;

    void FillRect(LPCRECT rect, CBrush* brush);
    // Sets the background colour and fills through ExtTextOut, so the colour
    // stays the DC's background colour afterwards.
    void FillSolidRect(LPCRECT rect, COLORREF color);
    void FillSolidRect(int x, int y, int width, int height, COLORREF color);
    void FrameRect(LPCRECT rect, CBrush* brush);
    void Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight);
    void Draw3dRect(int x, int y, int width, int height, COLORREF topLeft, COLORREF bottomRight);
    void DrawFocusRect(LPCRECT rect);
    void InvertRect(LPCRECT rect);
    BOOL Rectangle(int left, int top, int right, int bottom);
    BOOL Rectangle(LPCRECT rect);
    BOOL RoundRect(int left, int top, int right, int bottom, int width, int height);
    BOOL RoundRect(LPCRECT rect, POINT corner);
    BOOL Ellipse(int left, int top, int right, int bottom);
    BOOL Ellipse(LPCRECT rect);
    BOOL Polygon(const POINT* points, int count);
    BOOL Polyline(const POINT* points, int count);
    POINT MoveTo(int x, int y);
    POINT MoveTo(POINT point);
    BOOL LineTo(int x, int y);
    BOOL LineTo(POINT point);
    COLORREF SetPixel(int x, int y, COLORREF color);
    COLORREF GetPixel(int x, int y) const;
    BOOL PatBlt(int x, int y, int width, int height, DWORD rop);

    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY,
                DWORD rop);
    BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY,
                    int sourceWidth, int sourceHeight, DWORD rop);

    int DrawText(const std::u16string& text, LPRECT rect, UINT format);
    int DrawText(LPCWSTR text, int count, LPRECT rect, UINT format);
    BOOL TextOut(int x, int y, const std::u16string& text);
    BOOL TextOut(int x, int y, LPCWSTR text, int count);
    BOOL ExtTextOut(int x, int y, UINT options, LPCRECT rect, const std::u16string& text,
                    const INT* widths = nullptr);
    SIZE GetTextExtent(const std::u16string& text) const;
    SIZE GetTextExtent(LPCWSTR text, int count) const;
    BOOL GetTextMetrics(TEXTMETRICW* metrics) const;

    HDC m_hDC = nullptr;

private:
    bool owned_ = false;
};
