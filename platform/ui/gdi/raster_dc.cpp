/*
 * Paints recorded drawing calls into the bitmap selected in a memory device context.
 * RasterDc::Draw wraps that bitmap and one call in a RasterCanvas and picks the painter by the
 * call's function name. Most painters work in logical coordinates and go through Plot or Invert,
 * which add the viewport origin and then test bitmap bounds, extra limit and clip. PaintBlit and
 * PaintIcon need the pixel already there, so they compute device coordinates themselves and must
 * ask Visible before touching DevicePixel. In fills and outlines, CLR_INVALID means that part is
 * left out.
 */
#include "platform/ui/gdi/raster_dc.h"

#include "platform/ui/gdi/font_metrics.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_object.h"
#include "platform/ui/gdi/gdi_object_table.h"
#include "platform/ui/gdi/flat_frame_control.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace platform {
namespace {

// Null when no bitmap is selected. The pointer is borrowed from the DC's state, so it is good only
// while the selection stands.
BitmapObject* SelectedBitmapOf(const DeviceContext& dc) {
    return dynamic_cast<BitmapObject*>(dc.State().bitmap.object.get());
}

// Paints one call into a bitmap: logical coordinates in, the clip and an
// optional extra clip rectangle (text clipped to its box) applied to each pixel.
class RasterCanvas {
public:
    // Keeps references to both arguments, so a canvas must not outlive the call it paints.
    RasterCanvas(BitmapObject& bitmap, const DrawCall& call) : bitmap_(bitmap), call_(call) {}

    // Kept in device coordinates, because that is what Visible compares; a second call replaces
    // the first limit.
    void LimitTo(const RECT& logical) { limit_ = ToDevice(logical); }

    RECT ToDevice(const RECT& logical) const {
        return RECT{logical.left + call_.viewportOrigin.x, logical.top + call_.viewportOrigin.y,
                    logical.right + call_.viewportOrigin.x,
                    logical.bottom + call_.viewportOrigin.y};
    }

    // Takes device coordinates. The bounds test comes first and is what makes a later At(x, y)
    // valid. A call marked as clipped with an empty clip list shows nothing, unlike one that is
    // not clipped at all.
    bool Visible(int x, int y) const {
        if (!bitmap_.Contains(x, y))
            return false;
        if (limit_ &&
            !(x >= limit_->left && x < limit_->right && y >= limit_->top && y < limit_->bottom))
            return false;
        if (!call_.clipped)
            return true;
        return std::any_of(call_.clip.begin(), call_.clip.end(), [x, y](const RECT& rect) {
            return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
        });
    }

    // Logical coordinates.
    void Plot(int x, int y, std::uint32_t pixel) {
        x += call_.viewportOrigin.x;
        y += call_.viewportOrigin.y;
        if (Visible(x, y))
            bitmap_.At(x, y) = pixel;
    }

    // Flips the colour bits and keeps the top byte, so inverting the same pixel twice restores it.
    void Invert(int x, int y) {
        x += call_.viewportOrigin.x;
        y += call_.viewportOrigin.y;
        if (Visible(x, y))
            bitmap_.At(x, y) ^= 0xFFFFFFu;
    }

    void Fill(const RECT& rect, COLORREF color) {
        if (color == CLR_INVALID)
            return;
        const std::uint32_t pixel = PixelOf(color);
        // A rectangle with its edges reversed stays reversed or becomes empty after clamping, so
        // the loops paint nothing.
        const RECT covered = OnBitmap(rect);
        for (int y = covered.top; y < covered.bottom; ++y)
            for (int x = covered.left; x < covered.right; ++x)
                Plot(x, y, pixel);
    }

    // The part of a logical rectangle that lands on the bitmap: a caller's
    // area may be far larger, and walking it all would never end.
    RECT OnBitmap(const RECT& logical) const {
        const auto clamp = [](long long value, long long low, long long high) {
            return static_cast<int>(std::clamp(value, low, high));
        };
        // The bitmap's own area in logical coordinates, worked out in 64 bits so that negating or
        // adding cannot overflow. With origin 10 and width 100 it runs from -10 to 90, and a
        // rectangle from -1000 to 1000 is cut to that. One wholly to the side collapses to zero
        // width at the nearer edge.
        const long long left = -static_cast<long long>(call_.viewportOrigin.x);
        const long long top = -static_cast<long long>(call_.viewportOrigin.y);
        const long long right = left + bitmap_.width;
        const long long bottom = top + bitmap_.height;
        return RECT{clamp(logical.left, left, right), clamp(logical.top, top, bottom),
                    clamp(logical.right, left, right), clamp(logical.bottom, top, bottom)};
    }

    // The top and bottom bars take the full width and the side bars only the rows between them.
    // For a 10 x 10 rectangle and width 1, the sides cover rows 1 to 8.
    void Frame(const RECT& rect, COLORREF color, int width) {
        Fill(RECT{rect.left, rect.top, rect.right, rect.top + width}, color);
        Fill(RECT{rect.left, rect.bottom - width, rect.right, rect.bottom}, color);
        Fill(RECT{rect.left, rect.top + width, rect.left + width, rect.bottom - width}, color);
        Fill(RECT{rect.right - width, rect.top + width, rect.right, rect.bottom - width}, color);
    }

    // Bresenham; the end point is not drawn, as LineTo leaves it out.
    void Line(POINT from, POINT to, COLORREF color, int width) {
        if (color == CLR_INVALID)
            return;
        const std::uint32_t pixel = PixelOf(color);
        // The error term decides at each step whether to move in x, in y or in both. From (0, 0)
        // to (3, 1) it starts at 3 - 1 = 2, and the plotted points are (0, 0), (1, 0) and (2, 1).
        // Equal end points draw nothing.
        const int dx = std::abs(to.x - from.x);
        const int dy = -std::abs(to.y - from.y);
        const int stepX = from.x < to.x ? 1 : -1;
        const int stepY = from.y < to.y ? 1 : -1;
        int error = dx + dy;
        int x = from.x;
        int y = from.y;
        while (x != to.x || y != to.y) {
            // Stamps a square of the pen's width around the point: offsets -1 to 1 for width 3, -1
            // to 0 for width 2.
            for (int offsetY = 0; offsetY < width; ++offsetY)
                for (int offsetX = 0; offsetX < width; ++offsetX)
                    Plot(x + offsetX - width / 2, y + offsetY - width / 2, pixel);
            const int doubled = 2 * error;
            if (doubled >= dy) {
                error += dy;
                x += stepX;
            }
            if (doubled <= dx) {
                error += dx;
                y += stepY;
            }
        }
    }

    // Takes device coordinates and applies neither origin nor clip, so the caller must have had
    // true from Visible for the same point.
    std::uint32_t& DevicePixel(int x, int y) { return bitmap_.At(x, y); }
    const DrawCall& Call() const { return call_; }

private:
    BitmapObject& bitmap_;
    const DrawCall& call_;
    // Empty means that only the bitmap and the clip restrict painting.
    std::optional<RECT> limit_;
};

// Inside a rectangle whose corners are quarter ellipses of the given size.
bool InsideRounded(const RECT& rect, SIZE corner, int x, int y) {
    // Points outside the rectangle are answered too, which PaintRounded relies on when it asks
    // about the neighbours of border pixels.
    if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom)
        return false;
    // The corner size is a full diameter, so it is halved. The minimum of 1 keeps the radius at
    // 0.5 or more, and the divisions below away from zero.
    const double radiusX = std::max<LONG>(1, corner.cx) / 2.0;
    const double radiusY = std::max<LONG>(1, corner.cy) / 2.0;
    const double centreX = x + 0.5;
    const double centreY = y + 0.5;
    double cornerX = 0;
    double cornerY = 0;
    if (centreX < rect.left + radiusX)
        cornerX = rect.left + radiusX;
    else if (centreX > rect.right - radiusX)
        cornerX = rect.right - radiusX;
    else
        return true;
    if (centreY < rect.top + radiusY)
        cornerY = rect.top + radiusY;
    else if (centreY > rect.bottom - radiusY)
        cornerY = rect.bottom - radiusY;
    else
        return true;
    // Only pixels in the four corner boxes get this far. With a 4 x 4 corner at (0, 0), the centre
    // of pixel (0, 0) gives 0.75² + 0.75² = 1.125 and is outside; pixel (1, 0) gives 0.25² + 0.75²
    // = 0.625 and is inside.
    const double normalX = (centreX - cornerX) / radiusX;
    const double normalY = (centreY - cornerY) / radiusY;
    return normalX * normalX + normalY * normalY <= 1.0;
}

// When the corner is as large as the rectangle no straight edges remain and the shape is a full
// ellipse, so one routine serves both RoundRect and Ellipse.
void PaintRounded(RasterCanvas& canvas, const DrawCall& call, SIZE corner) {
    const RECT& rect = call.rect;
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) {
            if (!InsideRounded(rect, corner, x, y))
                continue;
            // An inside pixel with an outside neighbour above, below, left or right belongs to the
            // outline, which is therefore one pixel thick whatever the pen width. Without an
            // outline colour it takes the fill.
            const bool edge =
                !InsideRounded(rect, corner, x - 1, y) || !InsideRounded(rect, corner, x + 1, y) ||
                !InsideRounded(rect, corner, x, y - 1) || !InsideRounded(rect, corner, x, y + 1);
            const COLORREF color = edge && call.color != CLR_INVALID ? call.color : call.fill;
            if (color != CLR_INVALID)
                canvas.Plot(x, y, PixelOf(color));
        }
    }
}

// Even-odd fill sampled at pixel centres, then the outline.
void PaintPolygon(RasterCanvas& canvas, const DrawCall& call) {
    const auto& points = call.points;
    if (points.size() < 2)
        return;
    if (call.fill != CLR_INVALID && points.size() >= 3) {
        LONG top = points[0].y;
        LONG bottom = points[0].y;
        for (const POINT& point : points) {
            top = std::min(top, point.y);
            bottom = std::max(bottom, point.y);
        }
        for (int y = top; y < bottom; ++y) {
            const double sampleY = y + 0.5;
            std::vector<double> crossings;
            for (std::size_t index = 0; index < points.size(); ++index) {
                const POINT& a = points[index];
                const POINT& b = points[(index + 1) % points.size()];
                // Vertices have whole coordinates and the sample lies at a half, so an edge is
                // either clearly crossed or not. Horizontal edges have both ends on one side and
                // are skipped, which keeps the divisor below from being zero.
                if ((a.y <= sampleY) == (b.y <= sampleY))
                    continue;
                crossings.push_back(a.x + (sampleY - a.y) * (b.x - a.x) / double(b.y - a.y));
            }
            // A closed outline is crossed an even number of times, so sorted crossings pair up as
            // entry and exit, with gaps between the pairs. For a square from (0, 0) to (4, 4), row
            // 0 crosses at 0 and 4 and fills columns 0 to 3.
            std::sort(crossings.begin(), crossings.end());
            for (std::size_t index = 0; index + 1 < crossings.size(); index += 2)
                for (int x = static_cast<int>(crossings[index] + 0.5);
                     x < static_cast<int>(crossings[index + 1] + 0.5); ++x)
                    canvas.Plot(x, y, PixelOf(call.fill));
        }
    }
    // The last edge wraps round to the first point. As Line omits its end point, each vertex is
    // drawn by the edge that starts there.
    for (std::size_t index = 0; index < points.size(); ++index)
        canvas.Line(points[index], points[(index + 1) % points.size()], call.color, call.penWidth);
}

BYTE Channel(COLOR16 value) {
    return static_cast<BYTE>(value >> 8);
}

// Works in int, so a falling channel goes down correctly: from 200 to 0 over 4 steps, step 1 gives
// 150. A gradient one pixel long has zero steps and takes the first colour instead of dividing by
// zero.
BYTE Between(BYTE from, BYTE to, int step, int steps) {
    if (steps <= 0)
        return from;
    return static_cast<BYTE>(from + (static_cast<int>(to) - from) * step / steps);
}

// Colours mixed by the barycentric weights of each pixel centre inside the triangle.
void PaintGradientTriangle(RasterCanvas& canvas, const DrawCall& call) {
    const TRIVERTEX& a = call.corners.at(0);
    const TRIVERTEX& b = call.corners.at(1);
    const TRIVERTEX& c = call.corners.at(2);
    // Twice the signed area. The weights below are divided by it, so its sign cancels and the
    // corners may be given in either direction; zero means they lie on one line and there is
    // nothing to fill.
    const double area = double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y);
    if (area == 0)
        return;
    // The channels have 16 bits, so dividing by 256 brings the mix down to a byte; the clamp
    // catches rounding just past either end.
    auto mix = [](double wa, double wb, double wc, COLOR16 ca, COLOR16 cb, COLOR16 cc) {
        return static_cast<BYTE>(std::clamp((wa * ca + wb * cb + wc * cc) / 256.0, 0.0, 255.0));
    };
    for (int y = call.rect.top; y <= call.rect.bottom; ++y) {
        for (int x = call.rect.left; x <= call.rect.right; ++x) {
            const double px = x + 0.5;
            const double py = y + 0.5;
            const double wa = ((b.x - px) * (c.y - py) - (c.x - px) * (b.y - py)) / area;
            const double wb = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) / area;
            const double wc = 1.0 - wa - wb;
            // The three weights add up to one, and a negative weight means the pixel centre lies
            // beyond the opposite side.
            if (wa < 0 || wb < 0 || wc < 0)
                continue;
            canvas.Plot(x, y,
                        PixelOf(RGB(mix(wa, wb, wc, a.Red, b.Red, c.Red),
                                    mix(wa, wb, wc, a.Green, b.Green, c.Green),
                                    mix(wa, wb, wc, a.Blue, b.Blue, c.Blue))));
        }
    }
}

// The first and last row or column take the two vertices' colours exactly.
void PaintGradient(RasterCanvas& canvas, const DrawCall& call) {
    if (call.flags == GRADIENT_FILL_TRIANGLE) {
        PaintGradientTriangle(canvas, call);
        return;
    }
    const RECT& rect = call.rect;
    // Counts intervals, not pixels: five columns have four steps, so the last column reaches step
    // 4 of 4 and gets the end colour.
    const int steps = call.vertical ? rect.bottom - rect.top - 1 : rect.right - rect.left - 1;
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) {
            const int step = call.vertical ? y - rect.top : x - rect.left;
            const COLORREF color =
                RGB(Between(Channel(call.from.Red), Channel(call.to.Red), step, steps),
                    Between(Channel(call.from.Green), Channel(call.to.Green), step, steps),
                    Between(Channel(call.from.Blue), Channel(call.to.Blue), step, steps));
            canvas.Plot(x, y, PixelOf(color));
        }
    }
}

// The results carry no alpha byte, and a raster operation not listed here copies the source.
std::uint32_t Combined(std::uint32_t source, std::uint32_t destination, DWORD rop) {
    switch (rop) {
    case SRCPAINT:
        return (source | destination) & 0xFFFFFFu;
    case SRCAND:
        return source & destination & 0xFFFFFFu;
    case SRCINVERT:
        return (source ^ destination) & 0xFFFFFFu;
    default:
        return source;
    }
}

// Mixes channel by channel and leaves the top byte zero. Premultiplied 0x80800000 over white with
// constant 255 has alpha 128: red is 128 + 127 = 255, green and blue are 0 + 127, giving 0xFF7F7F.
std::uint32_t Blended(std::uint32_t source, std::uint32_t destination, BLENDFUNCTION blend) {
    const int constant = blend.SourceConstantAlpha;
    const int alpha = (blend.AlphaFormat & AC_SRC_ALPHA)
                          ? static_cast<int>(source >> 24) * constant / 255
                          : constant;
    std::uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int from = static_cast<int>((source >> shift) & 0xFF);
        const int to = static_cast<int>((destination >> shift) & 0xFF);
        // A DIB with per-pixel alpha holds premultiplied colours.
        const int mixed = (blend.AlphaFormat & AC_SRC_ALPHA)
                              ? from * constant / 255 + to * (255 - alpha) / 255
                              : (from * alpha + to * (255 - alpha)) / 255;
        // The cap matters when a source colour exceeds its alpha: a sum above 255 would spill into
        // the next channel.
        result |= static_cast<std::uint32_t>(std::min(mixed, 255)) << shift;
    }
    return result;
}

// Answers false only when the source has no bitmap to read; an empty or reversed rectangle counts
// as done, with nothing painted.
bool PaintBlit(RasterCanvas& canvas, const DrawCall& call) {
    DeviceContext* source = DeviceContextFromHandle(call.source);
    BitmapObject* sourceBitmap = source ? SelectedBitmapOf(*source) : nullptr;
    if (!sourceBitmap)
        return false;
    const RECT& to = call.rect;
    const int width = to.right - to.left;
    const int height = to.bottom - to.top;
    // The source DC has its own viewport origin, applied to the source position apart from the
    // target's.
    const POINT sourceOrigin = source->State().viewportOrigin;
    const int sourceWidth = call.sourceRect.right - call.sourceRect.left;
    const int sourceHeight = call.sourceRect.bottom - call.sourceRect.top;
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return true;
    const RECT covered = canvas.OnBitmap(to);
    // Only the part on the bitmap is walked, but rows and columns still count from the target's
    // own corner, so scaling does not shift when the rectangle is partly off the bitmap.
    // Stretching 2 source columns over 4 reads 0, 0, 1, 1.
    for (int row = covered.top - to.top; row < covered.bottom - to.top; ++row) {
        for (int column = covered.left - to.left; column < covered.right - to.left; ++column) {
            // Wide: a stretch over a large area overflows an int.
            const long long sourceX = call.sourceRect.left +
                                      static_cast<long long>(column) * sourceWidth / width +
                                      sourceOrigin.x;
            const long long sourceY = call.sourceRect.top +
                                      static_cast<long long>(row) * sourceHeight / height +
                                      sourceOrigin.y;
            // Where the source has no pixel, the target keeps what it had.
            if (sourceX < 0 || sourceY < 0 || sourceX >= sourceBitmap->width ||
                sourceY >= sourceBitmap->height)
                continue;
            const std::uint32_t pixel =
                sourceBitmap->At(static_cast<int>(sourceX), static_cast<int>(sourceY));
            const int x = to.left + column + call.viewportOrigin.x;
            const int y = to.top + row + call.viewportOrigin.y;
            if (!canvas.Visible(x, y))
                continue;
            std::uint32_t& target = canvas.DevicePixel(x, y);
            // The key colour is compared without the alpha byte. Blended below gets the whole
            // pixel because it may need that byte, while Combined gets the colour alone.
            if (call.function == "TransparentBlt") {
                if ((pixel & 0xFFFFFFu) != PixelOf(call.transparentColor))
                    target = pixel & 0xFFFFFFu;
            } else if (call.function == "AlphaBlend") {
                target = Blended(pixel, target, call.blend);
            } else {
                target = Combined(pixel & 0xFFFFFFu, target, call.flags);
            }
        }
    }
    return true;
}

// Each character is a box in the text colour, so a probe finds text where the
// layout put it; spaces leave gaps.
void PaintText(RasterCanvas& canvas, const DrawCall& call) {
    const auto metrics = CurrentFontMetrics();
    const TEXTMETRICW textMetrics = metrics->Metrics(call.font);
    // The opaque background goes down first, before any limit is set and before the ink that must
    // lie on top of it.
    if (call.function == "ExtTextOutW" && (call.flags & ETO_OPAQUE))
        canvas.Fill(call.rect, call.background);
    // The two functions have opposite defaults: DrawTextW clips to its rectangle unless told not
    // to, ExtTextOutW only when asked.
    if (call.function == "DrawTextW" && !(call.flags & DT_NOCLIP))
        canvas.LimitTo(call.rect);
    if (call.function == "ExtTextOutW" && (call.flags & ETO_CLIPPED))
        canvas.LimitTo(call.rect);
    const std::uint32_t ink = PixelOf(call.color);
    for (const TextLine& line : call.lines) {
        if (call.fill != CLR_INVALID)
            canvas.Fill(RECT{line.origin.x, line.origin.y, line.origin.x + line.width,
                             line.origin.y + textMetrics.tmHeight},
                        call.fill);
        int x = line.origin.x;
        for (char16_t character : line.text) {
            const int advance = metrics->CharacterWidth(call.font, character);
            if (character != u' ') {
                // The box runs from below the internal leading to the baseline. It is one column
                // narrower than the advance, so neighbours stay apart: an advance of 7 paints 6
                // columns, and the minimum of 1 keeps very narrow characters visible.
                for (int y = line.origin.y + textMetrics.tmInternalLeading;
                     y < line.origin.y + textMetrics.tmAscent; ++y)
                    for (int column = x; column < x + std::max(1, advance - 1); ++column)
                        canvas.Plot(column, y, ink);
            }
            x += advance;
        }
    }
}

void PaintFocus(RasterCanvas& canvas, const RECT& rect) {
    for (int x = rect.left; x < rect.right; x += 2) {
        canvas.Invert(x, rect.top);
        canvas.Invert(x, rect.bottom - 1);
    }
    // Starts two rows down because the top row has already inverted the corner, and a second
    // inversion would undo it; the bottom row is left out for the same reason.
    for (int y = rect.top + 2; y < rect.bottom - 1; y += 2) {
        canvas.Invert(rect.left, y);
        canvas.Invert(rect.right - 1, y);
    }
}

// Icons carry straight alpha.
void PaintIcon(RasterCanvas& canvas, const DrawCall& call) {
    auto icon = FindGdiObjectOf<IconObject>(call.icon);
    if (!icon)
        return;
    const RECT& to = call.rect;
    const int width = to.right - to.left;
    const int height = to.bottom - to.top;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // Nearest-pixel scaling of the whole icon: drawn 16 wide from 32, column 3 reads
            // column 6.
            const std::uint32_t pixel =
                icon->At(column * icon->width / width, row * icon->height / height);
            const int x = to.left + column + call.viewportOrigin.x;
            const int y = to.top + row + call.viewportOrigin.y;
            if (!canvas.Visible(x, y))
                continue;
            // Without DI_MASK the icon's alpha is ignored and each visible pixel is copied opaque.
            const int alpha = (call.flags & DI_MASK) ? static_cast<int>(pixel >> 24) : 255;
            std::uint32_t& target = canvas.DevicePixel(x, y);
            std::uint32_t mixed = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const int from = static_cast<int>((pixel >> shift) & 0xFF);
                const int under = static_cast<int>((target >> shift) & 0xFF);
                mixed |= static_cast<std::uint32_t>((from * alpha + under * (255 - alpha)) / 255)
                         << shift;
            }
            target = mixed;
        }
    }
}

} // namespace

RasterDc::RasterDc() {
    SelectInitialObjects();
}

DWORD RasterDc::ObjectType() const {
    return OBJ_MEMDC;
}

// The new DC starts with its own initial objects; selections and origin of this one are not
// carried over.
std::unique_ptr<DeviceContext> RasterDc::CreateCompatible() const {
    return std::make_unique<RasterDc>();
}

SIZE RasterDc::SurfaceSize() const {
    const BitmapObject* bitmap = SelectedBitmapOf(*this);
    return bitmap ? SIZE{bitmap->width, bitmap->height} : SIZE{0, 0};
}

// Takes device coordinates: neither the viewport origin nor the clip plays a part in reading.
COLORREF RasterDc::PixelAt(int x, int y) const {
    const BitmapObject* bitmap = SelectedBitmapOf(*this);
    if (!bitmap || !bitmap->Contains(x, y))
        return CLR_INVALID;
    return ColorOfPixel(bitmap->At(x, y));
}

// False means there was no bitmap to paint on or, for the blits, none to read from. A function
// name without a branch here paints nothing and still answers true.
bool RasterDc::Draw(const DrawCall& call) {
    BitmapObject* bitmap = SelectedBitmapOf(*this);
    if (!bitmap)
        return false;
    RasterCanvas canvas(*bitmap, call);
    const std::string& function = call.function;
    if (function == "FillRect" || function == "PatBlt") {
        canvas.Fill(call.rect, call.color);
    } else if (function == "FrameRect") {
        canvas.Frame(call.rect, call.color, 1);
    } else if (function == "Rectangle") {
        // The fill covers the whole rectangle, so the frame has to come after it.
        canvas.Fill(call.rect, call.fill);
        if (call.color != CLR_INVALID)
            canvas.Frame(call.rect, call.color, call.penWidth);
    } else if (function == "RoundRect" || function == "Ellipse") {
        PaintRounded(canvas, call, call.corner);
    } else if (function == "Polygon") {
        PaintPolygon(canvas, call);
    } else if (function == "LineTo" || function == "Polyline") {
        // Writing index + 1 < size keeps an empty list from wrapping round. Each segment leaves
        // its end to the next one, so only the very last point stays undrawn.
        for (std::size_t index = 0; index + 1 < call.points.size(); ++index)
            canvas.Line(call.points[index], call.points[index + 1], call.color, call.penWidth);
    } else if (function == "SetPixel") {
        canvas.Plot(call.points.at(0).x, call.points.at(0).y, PixelOf(call.color));
    } else if (function == "InvertRect") {
        for (int y = call.rect.top; y < call.rect.bottom; ++y)
            for (int x = call.rect.left; x < call.rect.right; ++x)
                canvas.Invert(x, y);
    } else if (function == "DrawFocusRect") {
        PaintFocus(canvas, call.rect);
    } else if (function == "GradientFill") {
        PaintGradient(canvas, call);
    } else if (function == "BitBlt" || function == "StretchBlt" || function == "TransparentBlt" ||
               function == "AlphaBlend") {
        return PaintBlit(canvas, call);
    } else if (function == "TextOutW" || function == "ExtTextOutW" || function == "DrawTextW") {
        PaintText(canvas, call);
    } else if (function == "DrawIconEx") {
        PaintIcon(canvas, call);
    } else if (function == "DrawFrameControl") {
        PaintFlatFrameControl(canvas, call);
    }
    return true;
}

} // namespace platform
