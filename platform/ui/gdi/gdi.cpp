/*
 * Implements the GDI functions on objects held in this process: handles are resolved to device
 * contexts and GDI objects, and a drawing function packs its arguments and the DC's current state
 * into a DrawCall that the context's Draw carries out. Setters and drawing functions share that
 * state, so a call uses the pen, brush, font, colours and alignment in force when it is made. Text
 * is measured and placed here, so the context receives lines with their origins already worked
 * out. Shapes and text keep logical coordinates in the call, while the clip is kept in device
 * coordinates. Arguments are checked before anything is drawn.
 */
#include "platform/ui/gdi/gdi.h"

#include "platform/ui/gdi/device_context.h"
#include "platform/ui/gdi/font_metrics.h"
#include "platform/ui/gdi/gdi_object.h"
#include "platform/ui/gdi/gdi_object_table.h"
#include "platform/ui/gdi/raster_dc.h"
#include "platform/ui/gdi/system_metrics.h"
#include "platform/ui/gdi/text_layout.h"
#include "platform/win32/last_error.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

using platform::BitmapObject;
using platform::BrushObject;
using platform::DeviceContext;
using platform::DrawCall;
using platform::FontObject;
using platform::GdiObject;
using platform::PenObject;
using platform::Region;
using platform::RegionObject;

namespace {

// Bitmaps larger than this are refused rather than exhausting memory.
constexpr long long kMostBitmapPixels = 64LL * 1024 * 1024;

// Null when the handle names no DC; callers then return their failure value before touching any
// state.
DeviceContext* ContextOf(HDC dc) {
    return platform::DeviceContextFromHandle(dc);
}

// CLR_INVALID stands for "nothing to paint with" in a DrawCall; the text functions use the same
// marker for a transparent background.
COLORREF PenColorOf(const DeviceContext& dc) {
    const auto* pen = dynamic_cast<const PenObject*>(dc.State().pen.object.get());
    return pen ? pen->Color() : CLR_INVALID;
}

// Without a pen the width is still a usable 1; it is the colour, CLR_INVALID, that tells there is
// no pen.
int PenWidthOf(const DeviceContext& dc) {
    const auto* pen = dynamic_cast<const PenObject*>(dc.State().pen.object.get());
    return pen ? pen->Width() : 1;
}

COLORREF BrushColorOf(const DeviceContext& dc) {
    const auto* brush = dynamic_cast<const BrushObject*>(dc.State().brush.object.get());
    return brush ? brush->Color() : CLR_INVALID;
}

// Measuring and drawing both take the font from here, so the extents computed for a text belong to
// the font recorded in its DrawCall.
LOGFONTW FontOf(const DeviceContext& dc) {
    const auto* font = dynamic_cast<const FontObject*>(dc.State().font.object.get());
    return font ? font->font : platform::DefaultGuiFont();
}

// A call with the state every drawing function reports.
DrawCall CallFrom(const DeviceContext& dc, const char* function) {
    return dc.NewCall(function);
}

// Lets callers pass opposite corners in any order: (10, 5, 2, 9) becomes {2, 5, 10, 9}.
RECT Normalised(int left, int top, int right, int bottom) {
    return RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
                std::max(top, bottom)};
}

bool Draw(DeviceContext& dc, const DrawCall& call) {
    return dc.Draw(call);
}

// A negative count means the text ends at its terminator, and a null pointer gives an empty view
// whatever the count. The view owns nothing, so text that goes into a DrawCall is copied into a
// string first.
std::u16string_view TextOf(LPCWSTR text, int count) {
    if (!text)
        return {};
    if (count < 0)
        return std::u16string_view(text);
    return std::u16string_view(text, static_cast<std::size_t>(count));
}

// The height is that of one line of the font whatever the text holds, so line breaks in it add
// nothing. Holding the metrics in a local pointer makes both answers come from the same instance,
// even if other metrics are injected meanwhile.
SIZE ExtentOf(const DeviceContext& dc, std::u16string_view text) {
    const auto metrics = platform::CurrentFontMetrics();
    const LOGFONTW font = FontOf(dc);
    return SIZE{metrics->TextWidth(font, text), metrics->Metrics(font).tmHeight};
}

HGDIOBJ Added(std::shared_ptr<GdiObject> object) {
    return platform::AddGdiObject(std::move(object));
}

// Sets the last error itself, so callers just return. The product is taken in 64 bits because
// 65536 x 65536 would not fit an int; 8192 x 8192 is exactly the limit and still passes. Zero
// sizes pass too and are left to the caller.
bool BitmapSizeAcceptable(int width, int height) {
    if (width < 0 || height < 0 ||
        static_cast<long long>(width) * static_cast<long long>(height) > kMostBitmapPixels) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// The clip a clip change starts from: the current one, or the whole surface.
Region CurrentClip(const DeviceContext& dc) {
    if (dc.State().clip)
        return *dc.State().clip;
    // The surface is already in device coordinates, so the viewport origin plays no part here.
    const SIZE size = dc.SurfaceSize();
    return Region(RECT{0, 0, size.cx, size.cy});
}

// Clips are stored in device coordinates, so moving the viewport origin later does not move them.
// With the origin at (10, 20), the logical {0, 0, 5, 5} becomes {10, 20, 15, 25}.
RECT ToDevice(const DeviceContext& dc, const RECT& logical) {
    const POINT origin = dc.State().viewportOrigin;
    return RECT{logical.left + origin.x, logical.top + origin.y, logical.right + origin.x,
                logical.bottom + origin.y};
}

// The pointer leads into the DC's own state, so writing through it changes the selection. Only
// memory DCs have a bitmap slot. Regions have none, as they are copied into the clip instead, and
// SelectObject handles them before it asks here.
platform::SelectedObject* SlotFor(DeviceContext& dc, DWORD type) {
    auto& state = dc.State();
    switch (type) {
    case OBJ_PEN:
        return &state.pen;
    case OBJ_BRUSH:
        return &state.brush;
    case OBJ_FONT:
        return &state.font;
    case OBJ_BITMAP:
        return dc.ObjectType() == OBJ_MEMDC ? &state.bitmap : nullptr;
    default:
        return nullptr;
    }
}

// Outlines with the selected pen and fills with the selected brush. The corner is the size of the
// ellipse that rounds the corners: zero for a plain rectangle, the whole rectangle for an ellipse.
BOOL DrawShape(HDC dc, const char* function, const RECT& rect, SIZE corner = {}) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return FALSE;
    DrawCall call = CallFrom(*context, function);
    call.rect = rect;
    call.color = PenColorOf(*context);
    call.penWidth = PenWidthOf(*context);
    call.fill = BrushColorOf(*context);
    call.corner = corner;
    return Draw(*context, call) ? TRUE : FALSE;
}

// Paints with the brush passed in, not the one selected in the DC, and hands its colour over in
// `color`, where DrawShape puts the pen's. The local reference keeps the brush alive until Draw
// returns. The BOOL becomes the int result of FillRect and FrameRect.
BOOL DrawRectWithBrush(HDC dc, const char* function, const RECT* rect, HBRUSH brush) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return FALSE;
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto object = platform::FindGdiObjectOf<BrushObject>(reinterpret_cast<HGDIOBJ>(brush));
    if (!object)
        return FALSE;
    DrawCall call = CallFrom(*context, function);
    call.rect = *rect;
    call.color = object->Color();
    return Draw(*context, call) ? TRUE : FALSE;
}

// For operations that need no colour from the caller; the function name in the call is what tells
// them apart.
BOOL DrawRect(HDC dc, const char* function, const RECT* rect) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return FALSE;
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DrawCall call = CallFrom(*context, function);
    call.rect = *rect;
    return Draw(*context, call) ? TRUE : FALSE;
}

// The rectangle at (x, y) of that size; an end past the int range stops at its edge
// instead of wrapping round.
RECT RectAt(int x, int y, int width, int height) {
    // The sum is taken in 64 bits: from 2147483640 with size 100 it is 2147483740, which stops at
    // 2147483647. A negative size is kept, not normalised: from 10 with size -4 the end is 6, so
    // the direction of the blit survives into the DrawCall.
    const auto end = [](int from, int size) {
        return static_cast<LONG>(std::clamp<long long>(static_cast<long long>(from) + size,
                                                       INT_MIN, INT_MAX));
    };
    return RECT{x, y, end(x, width), end(y, height)};
}

// What each kind of blit adds to the two rectangles.
struct BlitExtra {
    DWORD rop = 0;
    // The default means no colour is left out. It cannot be 0, because that is black, a colour a
    // caller may want to be transparent.
    COLORREF transparentColor = CLR_INVALID;
    BLENDFUNCTION blend{};
};

// A blit from the source rectangle at (sourceX, sourceY) to the destination one at (x, y).
BOOL Blit(const char* function, HDC destination, int x, int y, int width, int height, HDC source,
          int sourceX, int sourceY, int sourceWidth, int sourceHeight, const BlitExtra& extra) {
    DeviceContext* target = ContextOf(destination);
    // Both handles must name DCs before a call is built; the source then travels as a handle, for
    // the target's context to read from.
    if (!target || !ContextOf(source))
        return FALSE;
    DrawCall call = CallFrom(*target, function);
    call.rect = RectAt(x, y, width, height);
    call.source = source;
    call.sourceRect = RectAt(sourceX, sourceY, sourceWidth, sourceHeight);
    call.flags = extra.rop;
    call.transparentColor = extra.transparentColor;
    call.blend = extra.blend;
    // Unlike the other drawing functions, a blit that Draw refuses reports an invalid handle,
    // replacing any last error set before.
    if (!Draw(*target, call)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Every mesh is checked before anything is drawn.
BOOL GradientRectangles(DeviceContext& context, const TRIVERTEX* vertices, ULONG vertexCount,
                        const GRADIENT_RECT* rects, ULONG count, bool vertical) {
    // The indexes are unsigned, so comparing them with the vertex count is the whole range check.
    for (ULONG index = 0; index < count; ++index) {
        if (rects[index].UpperLeft >= vertexCount || rects[index].LowerRight >= vertexCount) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    for (ULONG index = 0; index < count; ++index) {
        // Copies, because the swap below must not reorder the caller's vertices.
        TRIVERTEX from = vertices[rects[index].UpperLeft];
        TRIVERTEX to = vertices[rects[index].LowerRight];
        // The colour belongs to the side its vertex is on.
        if (vertical ? from.y > to.y : from.x > to.x)
            std::swap(from, to);
        DrawCall call = CallFrom(context, "GradientFill");
        // The swap only orders the axis the gradient runs along; the other may still be reversed.
        // A horizontal gradient from (0, 10) to (20, 0) is not swapped, yet its rectangle has to
        // become {0, 0, 20, 10}.
        call.rect = Normalised(from.x, from.y, to.x, to.y);
        call.from = from;
        call.to = to;
        call.vertical = vertical;
        call.flags = vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H;
        // A refused draw ends the loop, but rectangles drawn before it stay on the surface.
        if (!Draw(context, call))
            return FALSE;
    }
    return TRUE;
}

// As with the rectangles, a first pass checks the indexes of all meshes, so a bad one at the end
// leaves the surface untouched.
BOOL GradientTriangles(DeviceContext& context, const TRIVERTEX* vertices, ULONG vertexCount,
                       const GRADIENT_TRIANGLE* triangles, ULONG count) {
    for (ULONG index = 0; index < count; ++index) {
        const GRADIENT_TRIANGLE& triangle = triangles[index];
        if (triangle.Vertex1 >= vertexCount || triangle.Vertex2 >= vertexCount ||
            triangle.Vertex3 >= vertexCount) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    for (ULONG index = 0; index < count; ++index) {
        const GRADIENT_TRIANGLE& triangle = triangles[index];
        DrawCall call = CallFrom(context, "GradientFill");
        call.flags = GRADIENT_FILL_TRIANGLE;
        call.corners = {vertices[triangle.Vertex1], vertices[triangle.Vertex2],
                        vertices[triangle.Vertex3]};
        // Grows the bounding box from the first corner: (0, 0), (10, 0) and (0, 8) give {0, 0, 10,
        // 8}. The loop also records the corners as plain points, while `corners` keeps their
        // colours.
        LONG left = call.corners[0].x, top = call.corners[0].y;
        LONG right = left, bottom = top;
        for (const TRIVERTEX& corner : call.corners) {
            call.points.push_back(POINT{corner.x, corner.y});
            left = std::min(left, corner.x);
            top = std::min(top, corner.y);
            right = std::max(right, corner.x);
            bottom = std::max(bottom, corner.y);
        }
        call.rect = RECT{left, top, right, bottom};
        if (!Draw(context, call))
            return FALSE;
    }
    return TRUE;
}

// Where TextOut puts a line for the DC's text alignment.
POINT AlignedOrigin(const DeviceContext& dc, int x, int y, SIZE extent) {
    const UINT align = dc.State().textAlign;
    POINT origin{x, y};
    if ((align & TA_CENTER) == TA_CENTER)
        origin.x -= extent.cx / 2;
    else if (align & TA_RIGHT)
        origin.x -= extent.cx;
    // Baseline alignment puts y on the baseline, so the top lies one ascent higher: y = 50 with an
    // ascent of 16 starts the line at 34.
    if ((align & TA_BASELINE) == TA_BASELINE)
        origin.y -= platform::CurrentFontMetrics()->Metrics(FontOf(dc)).tmAscent;
    else if (align & TA_BOTTOM)
        origin.y -= extent.cy;
    return origin;
}

// Shared by TextOutW and ExtTextOutW, which put out a single line without breaking it. The call
// carries both the point as the caller gave it, in `points`, and the aligned origin, in `lines`.
BOOL DrawTextLine(HDC dc, const char* function, int x, int y, UINT options, const RECT* rect,
                  std::u16string_view text) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return FALSE;
    const SIZE extent = ExtentOf(*context, text);
    DrawCall call = CallFrom(*context, function);
    call.points = {POINT{x, y}};
    call.flags = options;
    // Right-to-left reading can come from the DC's alignment or from the caller's options; merging
    // the two leaves the context one flag to look at.
    if (context->State().textAlign & TA_RTLREADING)
        call.flags |= ETO_RTLREADING;
    if (rect)
        call.rect = *rect;
    call.text = std::u16string(text);
    call.color = context->State().textColor;
    // An opaque background paints behind the text; CLR_INVALID leaves what is there showing
    // through.
    call.fill =
        context->State().backgroundMode == OPAQUE ? context->State().backgroundColor : CLR_INVALID;
    call.font = FontOf(*context);
    // Copies call.text, so it has to come after the text is set.
    call.lines = {platform::TextLine{call.text, AlignedOrigin(*context, x, y, extent), extent.cx}};
    return Draw(*context, call) ? TRUE : FALSE;
}

} // namespace

// Accepts the styles from PS_SOLID to PS_NULL and refuses those beyond. A negative width becomes
// 0; only the x of the width point carries a value.
HPEN CreatePen(int style, int width, COLORREF color) {
    if (style < PS_SOLID || style > PS_NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const LOGPEN pen{static_cast<UINT>(style), POINT{std::max(width, 0), 0}, color};
    return reinterpret_cast<HPEN>(Added(std::make_shared<PenObject>(pen)));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (!pen) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Going through CreatePen applies the same checks: a style too large for an int turns negative
    // in the cast and is refused there.
    return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    const LOGBRUSH brush{BS_SOLID, color, 0};
    return reinterpret_cast<HBRUSH>(Added(std::make_shared<BrushObject>(brush)));
}

// Only solid and null brushes exist here; hatched and patterned ones are refused instead of being
// painted as something else.
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (!brush || (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_NULL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return reinterpret_cast<HBRUSH>(Added(std::make_shared<BrushObject>(*brush)));
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LOGFONTW copy = *font;
    // A caller may fill the whole array without a terminator; ending it here lets the name be read
    // as a string later.
    copy.lfFaceName[LF_FACESIZE - 1] = 0;
    return reinterpret_cast<HFONT>(Added(std::make_shared<FontObject>(copy)));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName) {
    // Starting from zeros matters for the face name: at most LF_FACESIZE - 1 characters are copied
    // below, so at least the last one stays 0. A name of 40 characters keeps its first 31.
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWidth = width;
    font.lfEscapement = escapement;
    font.lfOrientation = orientation;
    font.lfWeight = weight;
    font.lfItalic = static_cast<BYTE>(italic);
    font.lfUnderline = static_cast<BYTE>(underline);
    font.lfStrikeOut = static_cast<BYTE>(strikeOut);
    font.lfCharSet = static_cast<BYTE>(charSet);
    font.lfOutPrecision = static_cast<BYTE>(outPrecision);
    font.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    font.lfQuality = static_cast<BYTE>(quality);
    font.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (faceName) {
        const std::u16string_view face(faceName);
        std::copy_n(face.begin(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1),
                    font.lfFaceName);
    }
    return CreateFontIndirectW(&font);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (!BitmapSizeAcceptable(width, height))
        return nullptr;
    // Comes before the format check, so an empty bitmap is granted whatever planes and depth are
    // asked for. It is the shared stock bitmap, not a new object.
    if (width == 0 || height == 0)
        return reinterpret_cast<HBITMAP>(platform::StockBitmap());
    if (planes != 1 || bitsPerPixel != 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The copy is as long as the bitmap's own pixel storage, so `bits` must point to at least that
    // much, with rows following each other directly at four bytes a pixel.
    auto bitmap = std::make_shared<BitmapObject>(width, height);
    if (bits)
        std::memcpy(bitmap->pixels.data(), bits, bitmap->pixels.size() * sizeof(std::uint32_t));
    return reinterpret_cast<HBITMAP>(Added(std::move(bitmap)));
}

// The DC is only checked for being valid; the bitmap gets 32 bits a pixel whatever it is
// compatible with.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    if (!ContextOf(dc))
        return nullptr;
    return CreateBitmap(width, height, 1, 32, nullptr);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD) {
    // Only top-down 32-bit pixels in memory: rows are stored as drawn.
    if (!info || usage != DIB_RGB_COLORS || section || info->bmiHeader.biBitCount != 32 ||
        info->bmiHeader.biCompression != BI_RGB || info->bmiHeader.biHeight >= 0 ||
        info->bmiHeader.biWidth <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int width = info->bmiHeader.biWidth;
    // A negative height marks top-down rows, the only order accepted above, so biHeight = -48
    // means 48 rows.
    const int height = -info->bmiHeader.biHeight;
    if (!BitmapSizeAcceptable(width, height))
        return nullptr;
    auto bitmap = std::make_shared<BitmapObject>(width, height);
    // The caller gets the bitmap's own storage and draws by writing to it. Moving the shared
    // pointer into the table leaves that storage in place, but the address is good only while the
    // bitmap lives and its pixels are not reallocated.
    if (bits)
        *bits = bitmap->pixels.data();
    return reinterpret_cast<HBITMAP>(Added(std::move(bitmap)));
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    return reinterpret_cast<HRGN>(
        Added(std::make_shared<RegionObject>(Region(Normalised(left, top, right, bottom)))));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

// Changes an existing destination region and answers the kind of the result. The second region is
// looked up only after RGN_COPY is dealt with, so a copy may pass null for it.
int CombineRgn(HRGN destination, HRGN first, HRGN second, int mode) {
    auto target = platform::FindGdiObjectOf<RegionObject>(reinterpret_cast<HGDIOBJ>(destination));
    auto one = platform::FindGdiObjectOf<RegionObject>(reinterpret_cast<HGDIOBJ>(first));
    if (!target || !one)
        return ERROR;
    if (mode == RGN_COPY) {
        target->region = one->region;
        return target->region.Kind();
    }
    auto two = platform::FindGdiObjectOf<RegionObject>(reinterpret_cast<HGDIOBJ>(second));
    if (!two)
        return ERROR;
    // Works on a copy because the destination may be one of the two sources, and so that an
    // unknown mode leaves the destination as it was.
    Region result = one->region;
    switch (mode) {
    case RGN_AND:
        result.Intersect(two->region);
        break;
    case RGN_OR:
        result.Unite(two->region);
        break;
    case RGN_DIFF:
        result.Subtract(two->region);
        break;
    // What lies in either region but not in both: the union less the intersection. Spans 0 to 10
    // and 5 to 15 unite to 0 to 15, and taking out 5 to 10 leaves 0 to 5 and 10 to 15.
    case RGN_XOR: {
        Region both = one->region;
        both.Intersect(two->region);
        result.Unite(two->region);
        result.Subtract(both);
        break;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    target->region = std::move(result);
    return target->region.Kind();
}

BOOL PtInRegion(HRGN region, int x, int y) {
    auto object = platform::FindGdiObjectOf<RegionObject>(reinterpret_cast<HGDIOBJ>(region));
    return object && object->region.Contains(x, y) ? TRUE : FALSE;
}

int GetRgnBox(HRGN region, LPRECT box) {
    auto object = platform::FindGdiObjectOf<RegionObject>(reinterpret_cast<HGDIOBJ>(region));
    if (!object || !box)
        return ERROR;
    *box = object->region.Box();
    return object->region.Kind();
}

HGDIOBJ GetStockObject(int which) {
    return platform::StockObject(which);
}

BOOL DeleteObject(HGDIOBJ object) {
    if (!object) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Icons go with DestroyIcon.
    if (auto found = platform::FindGdiObject(object); found && found->Type() == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return platform::RemoveGdiObject(object) ? TRUE : FALSE;
}

int GetObjectW(HGDIOBJ handle, int size, LPVOID buffer) {
    auto object = platform::FindGdiObject(handle);
    if (!object)
        return 0;
    // Without a buffer the answer is the size needed. With one, the structure is cut to the
    // buffer: a size of 4 copies the first four bytes and answers 4, while zero or a negative size
    // copies nothing and answers 0.
    auto answer = [size, buffer](const auto& value) {
        const int needed = static_cast<int>(sizeof(value));
        if (!buffer)
            return needed;
        const int copied = std::min(size, needed);
        if (copied <= 0)
            return 0;
        std::memcpy(buffer, &value, static_cast<std::size_t>(copied));
        return copied;
    };
    if (auto* pen = dynamic_cast<PenObject*>(object.get()))
        return answer(pen->pen);
    if (auto* brush = dynamic_cast<BrushObject*>(object.get())) {
        LOGBRUSH current = brush->brush;
        // A brush tied to a system colour answers what Color() gives now rather than the stored
        // value. Only the local copy is changed.
        if (brush->systemColor >= 0)
            current.lbColor = brush->Color();
        return answer(current);
    }
    if (auto* font = dynamic_cast<FontObject*>(object.get()))
        return answer(font->font);
    if (auto* bitmap = dynamic_cast<BitmapObject*>(object.get())) {
        // Rows take four bytes a pixel, so a bitmap 10 wide answers 40 bytes a row. The pixel
        // pointer is null: the description does not hand out the storage.
        const BITMAP description{0,  bitmap->width, bitmap->height, bitmap->width * 4, 1,
                                 32, nullptr};
        return answer(description);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

DWORD GetObjectType(HGDIOBJ handle) {
    // DCs and other objects are found through separate lookups, so both are tried before the
    // answer is 0.
    if (auto* dc = platform::FindDeviceContext(reinterpret_cast<HDC>(handle)))
        return dc->ObjectType();
    auto object = platform::FindGdiObject(handle);
    return object ? object->Type() : 0;
}

// Without a DC to match, the new one is a raster DC; otherwise the given context chooses what is
// compatible with it. Ownership passes to AdoptDeviceContext, and DeleteDC ends it.
HDC CreateCompatibleDC(HDC dc) {
    if (!dc)
        return platform::AdoptDeviceContext(std::make_unique<platform::RasterDc>());
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return nullptr;
    return platform::AdoptDeviceContext(context->CreateCompatible());
}

BOOL DeleteDC(HDC dc) {
    return platform::DestroyAdoptedDeviceContext(dc) ? TRUE : FALSE;
}

// Puts an object in the DC's slot for its type and answers the handle it replaces, which callers
// keep to put back later. The slot holds a reference of its own, and `selections` counts the slots
// an object is in.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ handle) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return nullptr;
    auto object = platform::FindGdiObject(handle);
    if (!object)
        return nullptr;
    if (object->Type() == OBJ_REGION) {
        // A region has no slot: it becomes the clip, and the answer is the kind of region, cast to
        // a handle, instead of a previous object.
        const int kind = SelectClipRgn(dc, reinterpret_cast<HRGN>(handle));
        return kind == ERROR ? HGDI_ERROR
                             : reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(kind));
    }
    platform::SelectedObject* slot = SlotFor(*context, object->Type());
    if (!slot) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Must come before the bitmap check: a bitmap already in this DC has a selection count of 1
    // and would be refused as in use.
    if (slot->object == object)
        return slot->handle;
    // A bitmap holds the pixels of one memory DC at a time; the empty stock one is shared.
    if (object->Type() == OBJ_BITMAP && object->selections.load() > 0 &&
        !platform::IsStockObject(handle)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The copy keeps the replaced object alive while its count is lowered and the slot is
    // overwritten.
    platform::SelectedObject previous = *slot;
    if (previous.object)
        --previous.object->selections;
    // Has to come before the next statement, which moves `object` away and leaves it null.
    ++object->selections;
    *slot = platform::SelectedObject{handle, std::move(object)};
    return previous.handle;
}

// Null for kinds without a slot, and for OBJ_BITMAP on a DC that is not a memory DC.
HGDIOBJ GetCurrentObject(HDC dc, UINT kind) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return nullptr;
    platform::SelectedObject* slot = SlotFor(*context, kind);
    return slot ? slot->handle : nullptr;
}

int SaveDC(HDC dc) {
    DeviceContext* context = ContextOf(dc);
    return context ? context->Save() : 0;
}

BOOL RestoreDC(HDC dc, int savedLevel) {
    DeviceContext* context = ContextOf(dc);
    return context && context->Restore(savedLevel) ? TRUE : FALSE;
}

int GetDeviceCaps(HDC dc, int index) {
    if (!ContextOf(dc))
        return 0;
    // The size is that of the screen for any DC, memory DCs included, and the depth matches the
    // only bitmap format CreateBitmap accepts. Indexes not listed answer 0.
    switch (index) {
    case HORZRES:
        return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
        return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return platform::DotsPerInch();
    default:
        return 0;
    }
}

namespace {

using platform::DeviceContextState;

// One field of a DC's drawing state, set (answering the value it replaces) or
// read; `failed` for a handle that is not a DC.
template <typename Value>
Value ExchangeState(HDC dc, Value DeviceContextState::*field, Value value, Value failed) {
    // Value is deduced from the field and from both values, so their types must agree exactly;
    // that is why the alignment functions cast GDI_ERROR to UINT. The new value is stored
    // unchecked, so a setter with a limited range tests it first.
    DeviceContext* context = ContextOf(dc);
    return context ? std::exchange(context->State().*field, value) : failed;
}

template <typename Value> Value ReadState(HDC dc, Value DeviceContextState::*field, Value failed) {
    DeviceContext* context = ContextOf(dc);
    return context ? context->State().*field : failed;
}

} // namespace

COLORREF SetTextColor(HDC dc, COLORREF color) {
    return ExchangeState(dc, &DeviceContextState::textColor, color, CLR_INVALID);
}

COLORREF GetTextColor(HDC dc) {
    return ReadState(dc, &DeviceContextState::textColor, CLR_INVALID);
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    return ExchangeState(dc, &DeviceContextState::backgroundColor, color, CLR_INVALID);
}

COLORREF GetBkColor(HDC dc) {
    return ReadState(dc, &DeviceContextState::backgroundColor, CLR_INVALID);
}

int SetBkMode(HDC dc, int mode) {
    // The handle is tested first, so that a bad DC is not reported as a bad mode. The failure
    // value 0 is neither of the two modes.
    if (!ContextOf(dc))
        return 0;
    if (mode != TRANSPARENT && mode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return ExchangeState(dc, &DeviceContextState::backgroundMode, mode, 0);
}

int GetBkMode(HDC dc) {
    return ReadState(dc, &DeviceContextState::backgroundMode, 0);
}

UINT SetTextAlign(HDC dc, UINT align) {
    return ExchangeState(dc, &DeviceContextState::textAlign, align, static_cast<UINT>(GDI_ERROR));
}

UINT GetTextAlign(HDC dc) {
    return ReadState(dc, &DeviceContextState::textAlign, static_cast<UINT>(GDI_ERROR));
}

int SelectClipRgn(HDC dc, HRGN region) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return ERROR;
    if (!region) {
        // No clip at all is the state for "the whole surface", which CurrentClip fills in; that is
        // one rectangle, hence SIMPLEREGION.
        context->State().clip.reset();
        return SIMPLEREGION;
    }
    auto object = platform::FindGdiObjectOf<RegionObject>(reinterpret_cast<HGDIOBJ>(region));
    if (!object)
        return ERROR;
    // The DC takes a copy, so changing or deleting the region afterwards does not affect the clip.
    // Its coordinates are taken as device ones, without the viewport origin that IntersectClipRect
    // adds.
    context->State().clip = object->region;
    return object->region.Kind();
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return ERROR;
    // With no clip set this starts from the whole surface, so the result never reaches outside it.
    // With the origin at (10, 0), the logical {0, 0, 50, 50} narrows a clip of {0, 0, 100, 100} to
    // {10, 0, 60, 50}.
    Region clip = CurrentClip(*context);
    clip.Intersect(ToDevice(*context, Normalised(left, top, right, bottom)));
    context->State().clip = clip;
    return clip.Kind();
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return ERROR;
    // Removing a rectangle also needs a starting region, so without a clip the surface serves as
    // one, and the DC has an explicit clip from then on.
    Region clip = CurrentClip(*context);
    clip.Subtract(ToDevice(*context, Normalised(left, top, right, bottom)));
    context->State().clip = clip;
    return clip.Kind();
}

int GetClipBox(HDC dc, LPRECT box) {
    DeviceContext* context = ContextOf(dc);
    if (!context || !box)
        return ERROR;
    const Region clip = CurrentClip(*context);
    RECT device = clip.Box();
    // Undoes ToDevice, so the box comes back in the coordinates callers draw with: with the origin
    // at (10, 20), a device left of 10 is answered as 0.
    const POINT origin = context->State().viewportOrigin;
    *box = RECT{device.left - origin.x, device.top - origin.y, device.right - origin.x,
                device.bottom - origin.y};
    return clip.Kind();
}

BOOL PtVisible(HDC dc, int x, int y) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return FALSE;
    // The clip is in device coordinates, so the point has to be moved there before the test.
    const POINT origin = context->State().viewportOrigin;
    return CurrentClip(*context).Contains(x + origin.x, y + origin.y) ? TRUE : FALSE;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return FALSE;
    // Stores the new origin and yields the old one in a single step; `previous` may be null when
    // the caller does not need it.
    const POINT old = std::exchange(context->State().viewportOrigin, POINT{x, y});
    if (previous)
        *previous = old;
    return TRUE;
}

BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return FALSE;
    const POINT old = context->State().viewportOrigin;
    // Passing `previous` on makes it receive the origin from before the offset.
    return SetViewportOrgEx(dc, old.x + dx, old.y + dy, previous);
}

BOOL GetViewportOrgEx(HDC dc, POINT* origin) {
    DeviceContext* context = ContextOf(dc);
    if (!context || !origin)
        return FALSE;
    *origin = context->State().viewportOrigin;
    return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    return DrawRectWithBrush(dc, "FillRect", rect, brush);
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    return DrawRectWithBrush(dc, "FrameRect", rect, brush);
}

BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return FALSE;
    // The four types from DFC_CAPTION to DFC_BUTTON are let through. The type travels in `flags`
    // and the button's condition in `state`.
    if (!rect || type < DFC_CAPTION || type > DFC_BUTTON) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DrawCall call = CallFrom(*context, "DrawFrameControl");
    call.rect = *rect;
    call.flags = type;
    call.state = state;
    return Draw(*context, call) ? TRUE : FALSE;
}

BOOL InvertRect(HDC dc, const RECT* rect) {
    return DrawRect(dc, "InvertRect", rect);
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
    return DrawRect(dc, "DrawFocusRect", rect);
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    return DrawShape(dc, "Rectangle", Normalised(left, top, right, bottom));
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    return DrawShape(dc, "RoundRect", Normalised(left, top, right, bottom), SIZE{width, height});
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    const RECT rect = Normalised(left, top, right, bottom);
    // Rounding corners by the full width and height turns a rectangle into an ellipse: one of 40
    // by 20 gets a corner of {40, 20}.
    return DrawShape(dc, "Ellipse", rect, SIZE{rect.right - rect.left, rect.bottom - rect.top});
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return FALSE;
    if (!points || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DrawCall call = CallFrom(*context, "Polygon");
    // The points are copied into the call, so it does not depend on the caller's array. Polyline
    // builds the same call but sets no fill, as its shape is open.
    call.points.assign(points, points + count);
    call.color = PenColorOf(*context);
    call.penWidth = PenWidthOf(*context);
    call.fill = BrushColorOf(*context);
    return Draw(*context, call) ? TRUE : FALSE;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return FALSE;
    // Draws nothing; it sets where the next LineTo starts, in logical coordinates.
    const POINT old = std::exchange(context->State().position, POINT{x, y});
    if (previous)
        *previous = old;
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return FALSE;
    DrawCall call = CallFrom(*context, "LineTo");
    // Takes the old position as the start of the line, so it must run before the position moves to
    // the end point below. The move happens even if Draw then fails, and a chain of LineTo calls
    // continues from there.
    call.points = {context->State().position, POINT{x, y}};
    call.color = PenColorOf(*context);
    call.penWidth = PenWidthOf(*context);
    context->State().position = POINT{x, y};
    return Draw(*context, call) ? TRUE : FALSE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return FALSE;
    if (!points || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DrawCall call = CallFrom(*context, "Polyline");
    call.points.assign(points, points + count);
    call.color = PenColorOf(*context);
    call.penWidth = PenWidthOf(*context);
    return Draw(*context, call) ? TRUE : FALSE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return CLR_INVALID;
    DrawCall call = CallFrom(*context, "SetPixel");
    call.points = {POINT{x, y}};
    // Dropping the top byte keeps only the colour, 0xFF0000FF becoming 0x0000FF, and ensures that
    // a drawn pixel's answer cannot equal CLR_INVALID.
    call.color = color & 0xFFFFFF;
    return Draw(*context, call) ? call.color : CLR_INVALID;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    DeviceContext* context = ContextOf(dc);
    // PtVisible takes the logical point and adds the origin itself, whereas PixelAt below needs
    // device coordinates. A point outside the clip answers CLR_INVALID, so it is not read.
    if (!context || !PtVisible(dc, x, y))
        return CLR_INVALID;
    const POINT origin = context->State().viewportOrigin;
    return context->PixelAt(x + origin.x, y + origin.y);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return FALSE;
    DrawCall call = CallFrom(*context, "PatBlt");
    // A negative size extends to the left or upwards: x = 10 with width -4 covers 6 to 10.
    call.rect = Normalised(x, y, x + width, y + height);
    call.flags = rop;
    // The three operations that need no source or destination pixels are supported, each reduced
    // to one colour. Any other is refused before drawing.
    switch (rop) {
    case PATCOPY:
        call.color = BrushColorOf(*context);
        break;
    case BLACKNESS:
        call.color = RGB(0, 0, 0);
        break;
    case WHITENESS:
        call.color = RGB(255, 255, 255);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Draw(*context, call) ? TRUE : FALSE;
}

BOOL GradientFill(HDC dc, PTRIVERTEX vertices, ULONG vertexCount, void* meshes, ULONG meshCount,
                  ULONG mode) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return FALSE;
    // GRADIENT_FILL_TRIANGLE is the largest mode, so one comparison rejects unknown ones.
    if (!vertices || !meshes || mode > GRADIENT_FILL_TRIANGLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The mode alone tells what `meshes` points to, triples or pairs of vertex indexes, so it must
    // match the array the caller passes.
    if (mode == GRADIENT_FILL_TRIANGLE)
        return GradientTriangles(*context, vertices, vertexCount,
                                 static_cast<const GRADIENT_TRIANGLE*>(meshes), meshCount);
    return GradientRectangles(*context, vertices, vertexCount,
                              static_cast<const GRADIENT_RECT*>(meshes), meshCount,
                              mode == GRADIENT_FILL_RECT_V);
}

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
            int sourceY, DWORD rop) {
    // The source rectangle gets the destination's size, so nothing is scaled.
    return Blit("BitBlt", destination, x, y, width, height, source, sourceX, sourceY, width, height,
                BlitExtra{.rop = rop});
}

BOOL StretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
                int sourceY, int sourceWidth, int sourceHeight, DWORD rop) {
    return Blit("StretchBlt", destination, x, y, width, height, source, sourceX, sourceY,
                sourceWidth, sourceHeight, BlitExtra{.rop = rop});
}

BOOL TransparentBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
                    int sourceY, int sourceWidth, int sourceHeight, UINT transparentColor) {
    return Blit("TransparentBlt", destination, x, y, width, height, source, sourceX, sourceY,
                sourceWidth, sourceHeight, BlitExtra{.transparentColor = transparentColor});
}

BOOL AlphaBlend(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
                int sourceY, int sourceWidth, int sourceHeight, BLENDFUNCTION blend) {
    return Blit("AlphaBlend", destination, x, y, width, height, source, sourceX, sourceY,
                sourceWidth, sourceHeight, BlitExtra{.blend = blend});
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
    return DrawTextLine(dc, "TextOutW", x, y, 0, nullptr, TextOf(text, count));
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const INT*) {
    return DrawTextLine(dc, "ExtTextOutW", x, y, options, rect,
                        TextOf(text, static_cast<int>(count)));
}

int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return 0;
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const LOGFONTW font = FontOf(*context);
    // Layout comes first because measuring and drawing both need it. It uses the same font and
    // metrics as the extent functions, so a rectangle sized beforehand agrees with the lines
    // drawn.
    auto layout = platform::LayOutText(TextOf(text, count), *rect, format, font,
                                       *platform::CurrentFontMetrics());
    // Only measures: the rectangle is replaced by the bounds of the text and nothing is drawn.
    // Without this flag the caller's rectangle stays as it was.
    if (format & DT_CALCRECT) {
        *rect = layout.bounds;
        return layout.height;
    }
    DrawCall call = CallFrom(*context, "DrawTextW");
    call.rect = *rect;
    call.flags = format;
    call.text = std::u16string(TextOf(text, count));
    call.color = context->State().textColor;
    call.fill =
        context->State().backgroundMode == OPAQUE ? context->State().backgroundColor : CLR_INVALID;
    call.font = font;
    // Only the lines are moved out; the height is still read for the answer, which is 0 when the
    // draw is refused.
    call.lines = std::move(layout.lines);
    return Draw(*context, call) ? layout.height : 0;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) {
    DeviceContext* context = ContextOf(dc);
    if (!context)
        return FALSE;
    // A negative count is an error here, although TextOf would read it as terminated text. Null
    // text is allowed with a count of 0.
    if (!size || count < 0 || (!text && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *size = ExtentOf(*context, TextOf(text, count));
    return TRUE;
}

// Answers for the font selected in the DC from the same metrics that place text, so line heights
// computed from it match what DrawTextW lays out.
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
    DeviceContext* context = ContextOf(dc);
    if (!context || !metrics)
        return FALSE;
    *metrics = platform::CurrentFontMetrics()->Metrics(FontOf(*context));
    return TRUE;
}

HBRUSH GetSysColorBrush(int index) {
    return platform::SystemColorBrush(index);
}
