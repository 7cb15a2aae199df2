/*
 * Forwards drawing, state and text calls to Win32 on m_hDC, and manages how long that DC lives.
 * CreateCompatibleDC sets owned_ and Attach clears it; DeleteDC, which the destructor also runs,
 * reads it to decide whether the handle is destroyed or just forgotten. FromHandle serves
 * non-owning wrappers from a per-thread map, and DeleteTempMap empties that map, so pointers
 * obtained earlier must not be used afterwards. Several RECT and POINT overloads only unpack their
 * argument and go on to the coordinate form.
 */
#include "platform/ui/gdi/cdc.h"

#include <map>
#include <memory>
#include <utility>

namespace {

// Detached before they go, so they never delete the DCs they wrap.
struct TemporaryDcs {
    // Holds one wrapper per handle. The wrappers live on the heap, so a pointer given out stays
    // valid while other handles are added.
    std::map<HDC, std::unique_ptr<CDC>> wrappers;

    ~TemporaryDcs() { Clear(); }

    void Clear() {
        for (auto& [handle, wrapper] : wrappers)
            wrapper->Detach();
        wrappers.clear();
    }
};

// Each thread gets its own map, so no locking is needed, and a wrapper lasts at most as long as
// the thread that asked for it.
TemporaryDcs& TemporaryDcMap() {
    thread_local TemporaryDcs dcs;
    return dcs;
}

// Lets the SelectObject overloads take a null pointer, which reaches Win32 as a null handle.
HGDIOBJ ObjectOf(const CGdiObject* object) {
    return object ? object->m_hObject : nullptr;
}

} // namespace

CDC::~CDC() {
    DeleteDC();
}

BOOL CDC::Attach(HDC dc) {
    if (!dc)
        return FALSE;
    m_hDC = dc;
    owned_ = false;
    return TRUE;
}

// Hands the DC to the caller, who then has to delete it if this object owned it.
HDC CDC::Detach() {
    owned_ = false;
    return std::exchange(m_hDC, nullptr);
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
    HDC created = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
    if (!created)
        return FALSE;
    // The old DC goes only once the new one exists, so a failed call leaves the object as it was.
    // It also means `dc` may be this very object, since its DC is still there to serve as the
    // model.
    DeleteDC();
    m_hDC = created;
    owned_ = true;
    return TRUE;
}

BOOL CDC::DeleteDC() {
    if (!m_hDC)
        return FALSE;
    // Read before Detach, which clears owned_; read afterwards it would be false and an owned DC
    // would never be deleted.
    const bool owned = owned_;
    HDC dc = Detach();
    return owned ? ::DeleteDC(dc) : TRUE;
}

CDC* CDC::FromHandle(HDC dc) {
    if (!dc)
        return nullptr;
    // Looking up an unknown handle inserts an empty slot, which is filled below; later calls for
    // the same handle on this thread answer the same wrapper.
    auto& slot = TemporaryDcMap().wrappers[dc];
    if (!slot) {
        slot = std::make_unique<CDC>();
        slot->Attach(dc);
    }
    return slot.get();
}

void CDC::DeleteTempMap() {
    TemporaryDcMap().Clear();
}

// Win32 answers the replaced object of the same kind as the one selected, so the cast to HPEN
// holds. The brush, font and bitmap forms rely on the same rule.
CPen* CDC::SelectObject(CPen* pen) {
    return CPen::FromHandle(reinterpret_cast<HPEN>(::SelectObject(m_hDC, ObjectOf(pen))));
}

CBrush* CDC::SelectObject(CBrush* brush) {
    return CBrush::FromHandle(reinterpret_cast<HBRUSH>(::SelectObject(m_hDC, ObjectOf(brush))));
}

CFont* CDC::SelectObject(CFont* font) {
    return CFont::FromHandle(reinterpret_cast<HFONT>(::SelectObject(m_hDC, ObjectOf(font))));
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
    return CBitmap::FromHandle(reinterpret_cast<HBITMAP>(::SelectObject(m_hDC, ObjectOf(bitmap))));
}

// Win32 clips to a copy of the region, so there is no previous object to answer and the caller may
// delete its region afterwards.
int CDC::SelectObject(CRgn* region) {
    return SelectClipRgn(region);
}

// The stock object may be a pen, a brush or a font, so the previous object is wrapped as a plain
// CGdiObject.
CGdiObject* CDC::SelectStockObject(int which) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(which)));
}

HGDIOBJ CDC::SelectObject(HGDIOBJ object) {
    return ::SelectObject(m_hDC, object);
}

int CDC::SaveDC() {
    return ::SaveDC(m_hDC);
}

// A positive level is a value SaveDC answered; a negative one counts back from the present, so -1
// undoes the latest SaveDC.
BOOL CDC::RestoreDC(int savedLevel) {
    return ::RestoreDC(m_hDC, savedLevel);
}

int CDC::GetDeviceCaps(int index) const {
    return ::GetDeviceCaps(m_hDC, index);
}

COLORREF CDC::SetTextColor(COLORREF color) {
    return ::SetTextColor(m_hDC, color);
}

COLORREF CDC::GetTextColor() const {
    return ::GetTextColor(m_hDC);
}

COLORREF CDC::SetBkColor(COLORREF color) {
    return ::SetBkColor(m_hDC, color);
}

COLORREF CDC::GetBkColor() const {
    return ::GetBkColor(m_hDC);
}

int CDC::SetBkMode(int mode) {
    return ::SetBkMode(m_hDC, mode);
}

int CDC::GetBkMode() const {
    return ::GetBkMode(m_hDC);
}

UINT CDC::SetTextAlign(UINT align) {
    return ::SetTextAlign(m_hDC, align);
}

POINT CDC::SetViewportOrg(int x, int y) {
    // Zeroed first, so a failed call answers (0, 0) rather than stray values; the other calls that
    // answer a POINT or SIZE do the same.
    POINT previous{};
    ::SetViewportOrgEx(m_hDC, x, y, &previous);
    return previous;
}

POINT CDC::OffsetViewportOrg(int dx, int dy) {
    POINT previous{};
    ::OffsetViewportOrgEx(m_hDC, dx, dy, &previous);
    return previous;
}

POINT CDC::GetViewportOrg() const {
    POINT origin{};
    ::GetViewportOrgEx(m_hDC, &origin);
    return origin;
}

// A null region removes the clip region instead of clipping everything away.
int CDC::SelectClipRgn(CRgn* region) {
    return ::SelectClipRgn(m_hDC, region ? static_cast<HRGN>(*region) : nullptr);
}

int CDC::IntersectClipRect(int left, int top, int right, int bottom) {
    return ::IntersectClipRect(m_hDC, left, top, right, bottom);
}

int CDC::IntersectClipRect(LPCRECT rect) {
    return IntersectClipRect(rect->left, rect->top, rect->right, rect->bottom);
}

int CDC::ExcludeClipRect(int left, int top, int right, int bottom) {
    return ::ExcludeClipRect(m_hDC, left, top, right, bottom);
}

int CDC::ExcludeClipRect(LPCRECT rect) {
    return ExcludeClipRect(rect->left, rect->top, rect->right, rect->bottom);
}

int CDC::GetClipBox(LPRECT rect) const {
    return ::GetClipBox(m_hDC, rect);
}

void CDC::FillRect(LPCRECT rect, CBrush* brush) {
    ::FillRect(m_hDC, rect, brush ? static_cast<HBRUSH>(*brush) : nullptr);
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
    ::SetBkColor(m_hDC, color);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int width, int height, COLORREF color) {
    // Right and bottom are exclusive: x = 5 and width = 10 give right = 15, and the last column
    // filled is 14.
    const RECT rect{x, y, x + width, y + height};
    FillSolidRect(&rect, color);
}

void CDC::FrameRect(LPCRECT rect, CBrush* brush) {
    ::FrameRect(m_hDC, rect, brush ? static_cast<HBRUSH>(*brush) : nullptr);
}

void CDC::Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight) {
    Draw3dRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, topLeft,
               bottomRight);
}

// Top and left edges in one colour, right and bottom in the other.
void CDC::Draw3dRect(int x, int y, int width, int height, COLORREF topLeft, COLORREF bottomRight) {
    // The top and left edges stop one pixel short, so the top right and bottom left corners belong
    // to bottomRight. For 20 by 10 at (0, 0), the top covers columns 0 to 18, the left rows 0 to
    // 8, the right edge is column 19 and the bottom edge row 9. The inside is untouched, and the
    // DC's background colour ends up as bottomRight.
    FillSolidRect(x, y, width - 1, 1, topLeft);
    FillSolidRect(x, y, 1, height - 1, topLeft);
    FillSolidRect(x + width - 1, y, 1, height, bottomRight);
    FillSolidRect(x, y + height - 1, width, 1, bottomRight);
}

void CDC::DrawFocusRect(LPCRECT rect) {
    ::DrawFocusRect(m_hDC, rect);
}

void CDC::InvertRect(LPCRECT rect) {
    ::InvertRect(m_hDC, rect);
}

BOOL CDC::Rectangle(int left, int top, int right, int bottom) {
    return ::Rectangle(m_hDC, left, top, right, bottom);
}

BOOL CDC::Rectangle(LPCRECT rect) {
    return Rectangle(rect->left, rect->top, rect->right, rect->bottom);
}

BOOL CDC::RoundRect(int left, int top, int right, int bottom, int width, int height) {
    return ::RoundRect(m_hDC, left, top, right, bottom, width, height);
}

BOOL CDC::RoundRect(LPCRECT rect, POINT corner) {
    return RoundRect(rect->left, rect->top, rect->right, rect->bottom, corner.x, corner.y);
}

BOOL CDC::Ellipse(int left, int top, int right, int bottom) {
    return ::Ellipse(m_hDC, left, top, right, bottom);
}

BOOL CDC::Ellipse(LPCRECT rect) {
    return Ellipse(rect->left, rect->top, rect->right, rect->bottom);
}

BOOL CDC::Polygon(const POINT* points, int count) {
    return ::Polygon(m_hDC, points, count);
}

BOOL CDC::Polyline(const POINT* points, int count) {
    return ::Polyline(m_hDC, points, count);
}

POINT CDC::MoveTo(int x, int y) {
    POINT previous{};
    ::MoveToEx(m_hDC, x, y, &previous);
    return previous;
}

POINT CDC::MoveTo(POINT point) {
    return MoveTo(point.x, point.y);
}

BOOL CDC::LineTo(int x, int y) {
    return ::LineTo(m_hDC, x, y);
}

BOOL CDC::LineTo(POINT point) {
    return LineTo(point.x, point.y);
}

COLORREF CDC::SetPixel(int x, int y, COLORREF color) {
    return ::SetPixel(m_hDC, x, y, color);
}

COLORREF CDC::GetPixel(int x, int y) const {
    return ::GetPixel(m_hDC, x, y);
}

BOOL CDC::PatBlt(int x, int y, int width, int height, DWORD rop) {
    return ::PatBlt(m_hDC, x, y, width, height, rop);
}

// A null source is passed on as a null DC, which suits raster operations that read no source.
BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY,
                 DWORD rop) {
    return ::BitBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sourceX, sourceY,
                    rop);
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY,
                     int sourceWidth, int sourceHeight, DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sourceX,
                        sourceY, sourceWidth, sourceHeight, rop);
}

// The length is passed explicitly, so Win32 does not look for a terminator. `rect` is writable
// because DT_CALCRECT stores the measured size in it.
int CDC::DrawText(const std::u16string& text, LPRECT rect, UINT format) {
    return ::DrawTextW(m_hDC, text.c_str(), static_cast<int>(text.size()), rect, format);
}

int CDC::DrawText(LPCWSTR text, int count, LPRECT rect, UINT format) {
    return ::DrawTextW(m_hDC, text, count, rect, format);
}

BOOL CDC::TextOut(int x, int y, const std::u16string& text) {
    return ::TextOutW(m_hDC, x, y, text.c_str(), static_cast<int>(text.size()));
}

BOOL CDC::TextOut(int x, int y, LPCWSTR text, int count) {
    return ::TextOutW(m_hDC, x, y, text, count);
}

BOOL CDC::ExtTextOut(int x, int y, UINT options, LPCRECT rect, const std::u16string& text,
                     const INT* widths) {
    return ::ExtTextOutW(m_hDC, x, y, options, rect, text.c_str(), static_cast<UINT>(text.size()),
                         widths);
}

SIZE CDC::GetTextExtent(const std::u16string& text) const {
    return GetTextExtent(text.c_str(), static_cast<int>(text.size()));
}

SIZE CDC::GetTextExtent(LPCWSTR text, int count) const {
    SIZE size{};
    ::GetTextExtentPoint32W(m_hDC, text, count, &size);
    return size;
}

BOOL CDC::GetTextMetrics(TEXTMETRICW* metrics) const {
    return ::GetTextMetricsW(m_hDC, metrics);
}
