/*
 * Replays GDI-style drawing calls through Qt, onto either a window's shared image or the bitmap
 * selected into a memory device context. Draw and PaintWith both go through OnCanvas, which picks
 * the pixels, holds the image's lock while painting a window, and builds a CallPainter that fixes
 * the clip and translation for that one call. PaintCall then chooses the painting routine by the
 * call's function name. Whether a PainterDc has an image decides which kind it is, and its size,
 * pixel reads and drawing all follow from that. Blits also read from a second device context,
 * whose pixels are copied before anything is drawn.
 */
#include "platform/ui/qt/painter_dc.h"

#include "platform/ui/gdi/font_metrics.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_object.h"
#include "platform/ui/gdi/flat_frame_control.h"
#include "platform/ui/gdi/gdi_object_table.h"
#include "platform/ui/qt/qt_fonts.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygon>
#include <QRegion>
#include <QString>

#include <algorithm>

namespace platform {
namespace {

// CLR_INVALID would come out as white here, because all three of its channels are 255. Fill, Lines
// and OutlineAndFill therefore test for it first and take it to mean "paint nothing".
QColor QColorOf(COLORREF color) {
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

// RECT excludes its right and bottom edges, while QRect::right() is the last column inside, so the
// size is passed rather than the corners. {2, 3, 5, 7} becomes 3 by 4 pixels, with right() equal
// to 4.
QRect QRectOf(const RECT& rect) {
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// Null when no bitmap is selected. The pointer is borrowed from the DC's state, so it must not be
// kept past a change of selection.
BitmapObject* BitmapSelectedInto(const DeviceContext& dc) {
    return dynamic_cast<BitmapObject*>(dc.State().bitmap.object.get());
}

// The bitmap's own pixels, not a copy: painting the image changes the bitmap.
QImage ImageOverBitmap(BitmapObject& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0)
        return QImage();
    // QImage neither owns nor frees this buffer, so the bitmap must outlive the image and keep its
    // pixel storage in place. Rows are packed at four bytes per pixel, without padding.
    return QImage(reinterpret_cast<uchar*>(bitmap.pixels.data()), bitmap.width, bitmap.height,
                  static_cast<qsizetype>(bitmap.width) * 4, QImage::Format_RGB32);
}

QRegion QRegionOf(const Region& region, POINT offset) {
    QRegion result;
    for (const RECT& rect : region.Rectangles())
        result += QRectOf(rect).translated(offset.x, offset.y);
    return result;
}

// One call's painter: clipped to what the window may draw on and to the DC's
// clip, both in device coordinates, then moved to the call's logical coordinates.
class CallPainter {
public:
    // A null `visible` allows the whole target. The target must outlive this object, since the
    // painter stays active on it until destruction.
    CallPainter(QImage& target, POINT origin, const Region* visible, const DrawCall& call)
        : painter_(&target) {
        painter_.setRenderHint(QPainter::Antialiasing, false);
        // The visible region is already in the target's coordinates and gets no offset, whereas
        // the DC's clip counts from the DC's own corner and is shifted by `origin` below.
        QRegion clip = visible ? QRegionOf(*visible, POINT{}) : QRegion(target.rect());
        // The flag tells "no clip" from "an empty clip": when it is set and the list holds no
        // rectangles, the intersection is empty and nothing may be painted.
        if (call.clipped) {
            Region dcClip;
            for (const RECT& rect : call.clip)
                dcClip.Unite(Region(rect));
            clip &= QRegionOf(dcClip, origin);
        }
        // This must come before the translation, because Qt reads a clip region in the coordinates
        // in force when it is set. Set afterwards, the clip would be shifted a second time.
        painter_.setClipRegion(clip);
        // With origin 10 and viewport origin -5, logical x 7 lands on target x 12.
        painter_.translate(origin.x + call.viewportOrigin.x, origin.y + call.viewportOrigin.y);
    }

    QPainter& Painter() { return painter_; }

    void Fill(const RECT& rect, COLORREF color) {
        if (color != CLR_INVALID)
            painter_.fillRect(QRectOf(rect), QColorOf(color));
    }

    // The frame lies wholly inside the rectangle. The side strips leave out the rows that the top
    // and bottom strips cover: for {0, 0, 10, 8} and width 1, the sides fill rows 1 to 6.
    void Frame(const RECT& rect, COLORREF color, int width) {
        Fill(RECT{rect.left, rect.top, rect.right, rect.top + width}, color);
        Fill(RECT{rect.left, rect.bottom - width, rect.right, rect.bottom}, color);
        Fill(RECT{rect.left, rect.top + width, rect.left + width, rect.bottom - width}, color);
        Fill(RECT{rect.right - width, rect.top + width, rect.right, rect.bottom - width}, color);
    }

    // The end point is left out, as LineTo leaves it out.
    void Line(POINT from, POINT to, COLORREF color, int width) {
        Lines({from, to}, color, width, false);
    }
    // Fewer than two points or CLR_INVALID draws nothing. `closed` adds the edge from the last
    // point back to the first, still without a fill.
    void Lines(const std::vector<POINT>& points, COLORREF color, int width, bool closed) {
        if (color == CLR_INVALID || points.size() < 2)
            return;
        QPen pen(QColorOf(color));
        pen.setWidth(std::max(1, width));
        pen.setCapStyle(Qt::FlatCap);
        painter_.setPen(pen);
        painter_.setBrush(Qt::NoBrush);
        QPolygon polygon;
        for (const POINT& point : points)
            polygon << QPoint(point.x, point.y);
        if (closed)
            painter_.drawPolygon(polygon);
        else
            painter_.drawPolyline(polygon);
    }

    // Exclusive or with white turns each colour into its opposite.
    void Invert(const QRect& rect) {
        // Saving and restoring keeps the composition mode from leaking into whatever is painted
        // next. A channel of 0x20 becomes 0xDF, and a second inversion brings 0x20 back.
        painter_.save();
        painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter_.fillRect(rect, QColor(255, 255, 255));
        painter_.restore();
    }

    // Only sets the pen and brush; the caller draws the shape afterwards. CLR_INVALID switches off
    // the outline or the fill independently of the other.
    void OutlineAndFill(COLORREF outline, COLORREF fill, int width) {
        if (outline == CLR_INVALID) {
            painter_.setPen(Qt::NoPen);
        } else {
            QPen pen(QColorOf(outline));
            pen.setWidth(std::max(1, width));
            painter_.setPen(pen);
        }
        painter_.setBrush(fill == CLR_INVALID ? QBrush(Qt::NoBrush) : QBrush(QColorOf(fill)));
    }

private:
    QPainter painter_;
};

// Vertex colours have 16 bits per channel and the high byte is the one kept, so 0x8000 gives 0x80.
BYTE Channel(COLOR16 value) {
    return static_cast<BYTE>(value >> 8);
}

QColor QColorOf(const TRIVERTEX& vertex) {
    return QColor(Channel(vertex.Red), Channel(vertex.Green), Channel(vertex.Blue));
}

// Colours mixed by the barycentric weights of each pixel centre inside the triangle.
void PaintGradientTriangle(CallPainter& canvas, const DrawCall& call) {
    if (call.corners.size() < 3)
        return;
    const TRIVERTEX& a = call.corners[0];
    const TRIVERTEX& b = call.corners[1];
    const TRIVERTEX& c = call.corners[2];
    // Twice the signed area, whose sign depends on the order of the corners. The weights below are
    // divided by it, so the sign cancels and both orders work. Corners (0,0), (4,0), (0,4) give
    // 16; zero means the corners lie on one line, and is rejected before the division.
    const double area = double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y);
    const QRect bounds = QRectOf(call.rect).adjusted(0, 0, 1, 1);
    if (area == 0 || bounds.isEmpty())
        return;
    // The patch starts transparent so that pixels outside the triangle leave the target as it was
    // when the patch is drawn over it.
    QImage patch(bounds.size(), QImage::Format_ARGB32);
    patch.fill(Qt::transparent);
    // The weights add up to 1, so the mix stays on the 16-bit scale, and dividing by 256 brings it
    // to 0..255. The clamp absorbs rounding at the ends.
    const auto mix = [](double wa, double wb, double wc, COLOR16 ca, COLOR16 cb, COLOR16 cc) {
        return static_cast<int>(std::clamp((wa * ca + wb * cb + wc * cc) / 256.0, 0.0, 255.0));
    };
    for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
        for (int x = bounds.left(); x <= bounds.right(); ++x) {
            const double px = x + 0.5;
            const double py = y + 0.5;
            // Each weight is the share of the area facing its corner. For the triangle (0,0),
            // (4,0), (0,4), pixel (0,0) has its centre at (0.5, 0.5) and gets 0.75, 0.125 and
            // 0.125.
            const double wa = ((b.x - px) * (c.y - py) - (c.x - px) * (b.y - py)) / area;
            const double wb = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) / area;
            const double wc = 1.0 - wa - wb;
            // A weight of exactly zero lies on an edge and is kept, so two triangles sharing that
            // edge leave no gap between them.
            if (wa < 0 || wb < 0 || wc < 0)
                continue;
            patch.setPixel(x - bounds.left(), y - bounds.top(),
                           qRgb(mix(wa, wb, wc, a.Red, b.Red, c.Red),
                                mix(wa, wb, wc, a.Green, b.Green, c.Green),
                                mix(wa, wb, wc, a.Blue, b.Blue, c.Blue)));
        }
    }
    canvas.Painter().drawImage(bounds.topLeft(), patch);
}

// The first and last row or column take the two vertices' colours exactly.
void PaintGradient(CallPainter& canvas, const DrawCall& call) {
    if (call.flags == GRADIENT_FILL_TRIANGLE) {
        PaintGradientTriangle(canvas, call);
        return;
    }
    const RECT& rect = call.rect;
    // The gradient runs between pixel centres, half a pixel in from each edge: for columns 0 to 99
    // it goes from 0.5 to 99.5.
    const QPointF start(rect.left + 0.5, rect.top + 0.5);
    const QPointF end = call.vertical ? QPointF(rect.left + 0.5, rect.bottom - 0.5)
                                      : QPointF(rect.right - 0.5, rect.top + 0.5);
    QLinearGradient gradient(start, end);
    gradient.setColorAt(0, QColorOf(call.from));
    gradient.setColorAt(1, QColorOf(call.to));
    canvas.Painter().fillRect(QRectOf(rect), QBrush(gradient));
}

// The pixels a blit reads and where its device coordinates start in them.
bool BlitSource(const DrawCall& call, QImage& pixels, QPoint& origin) {
    // Returns false when the handle has no device context or the context has no pixels to offer.
    // `pixels` may still refer to the source's live storage, so the caller copies what it needs
    // before painting.
    DeviceContext* source = DeviceContextFromHandle(call.source);
    if (!source)
        return false;
    POINT start{};
    auto* painted = dynamic_cast<PainterDc*>(source);
    // SourcePixels refuses for a memory DC, which then falls through to its selected bitmap, where
    // `start` stays zero.
    if (painted && painted->SourcePixels(pixels, start)) {
        // A window's pixels.
    } else if (BitmapObject* bitmap = BitmapSelectedInto(*source)) {
        pixels = ImageOverBitmap(*bitmap);
    } else {
        return false;
    }
    // The source rectangle is in the source DC's logical coordinates, so its viewport origin is
    // added to the place where the DC begins in the pixels.
    const POINT viewport = source->State().viewportOrigin;
    origin = QPoint(start.x + viewport.x, start.y + viewport.y);
    return !pixels.isNull();
}

// Codes without a case of their own, SRCCOPY among them, are painted as a plain copy.
QPainter::CompositionMode ModeOfRasterOperation(DWORD rop) {
    switch (rop) {
    case SRCPAINT:
        return QPainter::RasterOp_SourceOrDestination;
    case SRCAND:
        return QPainter::RasterOp_SourceAndDestination;
    case SRCINVERT:
        return QPainter::RasterOp_SourceXorDestination;
    default:
        return QPainter::CompositionMode_Source;
    }
}

// Pixels of the transparent colour are left out, the rest is opaque.
QImage WithoutColour(const QImage& pixels, COLORREF transparent) {
    QImage result = pixels.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = PixelOf(transparent);
    for (int y = 0; y < result.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        // The top byte is masked off so that the match is on colour alone. A match becomes fully
        // transparent, and other pixels have their alpha forced to 255.
        for (int x = 0; x < result.width(); ++x)
            row[x] = (row[x] & 0xFFFFFFu) == key ? 0u : (row[x] | 0xFF000000u);
    }
    return result;
}

// False means that there was no source to read. An empty source or destination rectangle counts as
// drawn, with nothing painted.
bool PaintBlit(CallPainter& canvas, const DrawCall& call) {
    QImage pixels;
    QPoint origin;
    if (!BlitSource(call, pixels, origin))
        return false;
    const QRect to = QRectOf(call.rect);
    const QRect from = QRectOf(call.sourceRect).translated(origin);
    if (to.isEmpty() || from.isEmpty())
        return true;
    QPainter& painter = canvas.Painter();
    // A copy: the source may be the very pixels being painted.
    QImage part = pixels.copy(from);
    // The transparent colour is removed before drawImage scales the part, so the comparison sees
    // the source's exact colours.
    if (call.function == "TransparentBlt") {
        painter.drawImage(to, WithoutColour(part, call.transparentColor));
    } else if (call.function == "AlphaBlend") {
        // A bitmap with per-pixel alpha holds premultiplied colours.
        if (call.blend.AlphaFormat & AC_SRC_ALPHA)
            part.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
        else
            part = part.convertToFormat(QImage::Format_RGB32);
        // The constant alpha multiplies any per-pixel alpha: 255 leaves the source at full
        // strength, 128 gives about half.
        painter.setOpacity(call.blend.SourceConstantAlpha / 255.0);
        painter.drawImage(to, part);
    } else {
        painter.setCompositionMode(ModeOfRasterOperation(call.flags));
        painter.drawImage(to, part);
    }
    return true;
}

void PaintText(CallPainter& canvas, const DrawCall& call) {
    QPainter& painter = canvas.Painter();
    const TEXTMETRICW metrics = CurrentFontMetrics()->Metrics(call.font);
    // Flag bits mean different things to DrawTextW and ExtTextOutW, so the function name is
    // checked along with them. The opaque box is filled before the text's own clip is set.
    if (call.function == "ExtTextOutW" && (call.flags & ETO_OPAQUE))
        canvas.Fill(call.rect, call.background);
    // The defaults are opposite: DrawTextW clips to its box unless told not to, ExtTextOutW only
    // when asked.
    const bool clippedToBox = (call.function == "DrawTextW" && !(call.flags & DT_NOCLIP)) ||
                              (call.function == "ExtTextOutW" && (call.flags & ETO_CLIPPED));
    // Intersecting keeps the clip set up by CallPainter; replacing it would let text spill outside
    // the window's visible region.
    if (clippedToBox)
        painter.setClipRect(QRectOf(call.rect), Qt::IntersectClip);
    const bool rightToLeft = call.function == "DrawTextW" ? (call.flags & DT_RTLREADING) != 0
                                                          : (call.flags & ETO_RTLREADING) != 0;
    painter.setFont(QtFontOf(call.font));
    painter.setPen(QColorOf(call.color));
    // Text reads smoothly; only shapes stay exact.
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // The reading order is the caller's, as on Windows: a line that starts with
    // Arabic still reads left to right unless the caller asked otherwise.
    const int flags = Qt::TextSingleLine | Qt::TextDontClip | Qt::AlignTop |
                      (rightToLeft ? Qt::TextForceRightToLeft | Qt::AlignRight | Qt::AlignAbsolute
                                   : Qt::TextForceLeftToRight | Qt::AlignLeft | Qt::AlignAbsolute);
    // The lines arrive already broken and positioned, so each is drawn at its own origin as a
    // single line. Its background is skipped when the fill is CLR_INVALID. Glyphs may overhang the
    // measured box, since only the clip set above limits them.
    for (const TextLine& line : call.lines) {
        const RECT box{line.origin.x, line.origin.y, line.origin.x + line.width,
                       line.origin.y + metrics.tmHeight};
        canvas.Fill(box, call.fill);
        painter.drawText(QRectOf(box), flags,
                         QString::fromUtf16(line.text.data(),
                                            static_cast<qsizetype>(line.text.size())));
    }
}

// Inverts every second pixel along the border, so drawing the same rectangle again erases it.
void PaintFocus(CallPainter& canvas, const RECT& rect) {
    for (int x = rect.left; x < rect.right; x += 2) {
        canvas.Invert(QRect(x, rect.top, 1, 1));
        canvas.Invert(QRect(x, rect.bottom - 1, 1, 1));
    }
    // The sides skip the top and bottom rows, which the first loop has done; inverting a corner
    // twice would restore it. For {0, 0, 6, 6} the rows use x 0, 2, 4 and the sides y 2, 4.
    for (int y = rect.top + 2; y < rect.bottom - 1; y += 2) {
        canvas.Invert(QRect(rect.left, y, 1, 1));
        canvas.Invert(QRect(rect.right - 1, y, 1, 1));
    }
}

// Icons carry straight alpha; without the mask they are drawn opaque.
void PaintIcon(CallPainter& canvas, const DrawCall& call) {
    // The image is null for a handle that is not an icon or an icon without area, and then nothing
    // is painted.
    QImage pixels = ImageOfIcon(call.icon);
    if (pixels.isNull())
        return;
    if (!(call.flags & DI_MASK))
        pixels = pixels.convertToFormat(QImage::Format_RGB32);
    canvas.Painter().drawImage(QRectOf(call.rect), pixels);
}

// Only the blit branch can return false. A function name that matches no branch paints nothing and
// still returns true.
bool PaintCall(CallPainter& canvas, const DrawCall& call) {
    const std::string& function = call.function;
    QPainter& painter = canvas.Painter();
    if (function == "FillRect" || function == "PatBlt") {
        canvas.Fill(call.rect, call.color);
    } else if (function == "FrameRect") {
        canvas.Frame(call.rect, call.color, 1);
    } else if (function == "Rectangle") {
        // The fill covers the whole rectangle and the frame goes over its edge, so the order
        // matters.
        canvas.Fill(call.rect, call.fill);
        if (call.color != CLR_INVALID)
            canvas.Frame(call.rect, call.color, std::max(1, call.penWidth));
    } else if (function == "RoundRect" || function == "Ellipse") {
        canvas.OutlineAndFill(call.color, call.fill, call.penWidth);
        // Qt's one-pixel outline reaches one pixel past the given width and height, so a
        // 10-pixel-wide rectangle is passed as 9 to stay inside. The corner size is a full ellipse
        // width and height, while Qt wants radii: 8 becomes 4.
        const QRect bounds = QRectOf(call.rect).adjusted(0, 0, -1, -1);
        if (function == "Ellipse")
            painter.drawEllipse(bounds);
        else
            painter.drawRoundedRect(bounds, call.corner.cx / 2.0, call.corner.cy / 2.0);
    } else if (function == "Polygon") {
        // The inside is painted without a pen, and the outline follows through Lines so that it
        // obeys the same width and CLR_INVALID rules as other lines. Two points enclose nothing
        // and get only the outline.
        if (call.fill != CLR_INVALID && call.points.size() >= 3) {
            QPolygon polygon;
            for (const POINT& point : call.points)
                polygon << QPoint(point.x, point.y);
            canvas.OutlineAndFill(CLR_INVALID, call.fill, 1);
            painter.drawPolygon(polygon, Qt::OddEvenFill);
        }
        canvas.Lines(call.points, call.color, call.penWidth, true);
    } else if (function == "LineTo" || function == "Polyline") {
        canvas.Lines(call.points, call.color, call.penWidth, false);
    } else if (function == "SetPixel") {
        if (!call.points.empty())
            canvas.Fill(RECT{call.points[0].x, call.points[0].y, call.points[0].x + 1,
                             call.points[0].y + 1},
                        call.color);
    } else if (function == "InvertRect") {
        canvas.Invert(QRectOf(call.rect));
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

} // namespace

// Each side is at least one pixel, because a QImage with a zero side is null and cannot be painted
// on.
WindowImage::WindowImage(SIZE size, COLORREF background)
    : image_(std::make_unique<QImage>(std::max<LONG>(1, size.cx), std::max<LONG>(1, size.cy),
                                      QImage::Format_RGB32)) {
    image_->fill(QColorOf(background));
}

WindowImage::~WindowImage() = default;

// Reports the image's real size, so a window created with size 0 by 0 gives 1 by 1.
SIZE WindowImage::Size() const {
    return SIZE{image_->width(), image_->height()};
}

// Coordinates are the image's own, not those of a device context. The bounds test comes first
// because QImage::pixel has no valid result outside the image.
COLORREF WindowImage::PixelAt(int x, int y) const {
    std::lock_guard hold(lock_);
    if (!image_->rect().contains(x, y))
        return CLR_INVALID;
    return ColorOfPixel(image_->pixel(x, y));
}

// Without an image this is a memory DC, which draws on whatever bitmap is selected into it.
PainterDc::PainterDc() {
    SelectInitialObjects();
}

// A window DC shares ownership of the image, so the pixels stay alive as long as the DC does.
// `origin` is where the DC's corner lies in the image, and `visible` is in image coordinates.
PainterDc::PainterDc(std::shared_ptr<WindowImage> image, POINT origin, SIZE size, Region visible)
    : image_(std::move(image)), origin_(origin), visible_(std::move(visible)), size_(size) {
    SelectInitialObjects();
}

DWORD PainterDc::ObjectType() const {
    return image_ ? OBJ_DC : OBJ_MEMDC;
}

std::unique_ptr<DeviceContext> PainterDc::CreateCompatible() const {
    return std::make_unique<PainterDc>();
}

// A window DC reports its own size rather than the image's, since it may cover only part of it. A
// memory DC is as large as its bitmap, or 0 by 0 without one.
SIZE PainterDc::SurfaceSize() const {
    if (image_)
        return size_;
    const BitmapObject* bitmap = BitmapSelectedInto(*this);
    return bitmap ? SIZE{bitmap->width, bitmap->height} : SIZE{0, 0};
}

// Takes device coordinates, without the viewport origin. For a window they are checked against the
// DC's size first, as the image may go on beyond it; with origin (10, 20), pixel (3, 4) is read at
// (13, 24).
COLORREF PainterDc::PixelAt(int x, int y) const {
    if (image_) {
        if (x < 0 || y < 0 || x >= size_.cx || y >= size_.cy)
            return CLR_INVALID;
        return image_->PixelAt(origin_.x + x, origin_.y + y);
    }
    const BitmapObject* bitmap = BitmapSelectedInto(*this);
    if (!bitmap || !bitmap->Contains(x, y))
        return CLR_INVALID;
    return ColorOfPixel(bitmap->At(x, y));
}

// False for a memory DC, leaving both outputs untouched, which is how BlitSource knows to try the
// bitmap instead.
bool PainterDc::SourcePixels(QImage& pixels, POINT& origin) const {
    if (!image_)
        return false;
    // Read by a blit, which draws under the lock of its own target.
    std::lock_guard hold(image_->Lock());
    pixels = image_->Image();
    origin = origin_;
    return true;
}

namespace {

// Runs `paint` on a canvas over the DC's pixels: the window's image, or the
// memory DC's bitmap. False when the DC has none.
bool OnCanvas(const std::shared_ptr<WindowImage>& image, POINT origin, const Region& visible,
              const DeviceContext& dc, const DrawCall& call,
              const std::function<bool(CallPainter&)>& paint) {
    if (image) {
        // Held until `paint` has returned and the change is marked, so the whole call is painted
        // under one lock.
        std::lock_guard hold(image->Lock());
        CallPainter canvas(image->Image(), origin, &visible, call);
        const bool drawn = paint(canvas);
        image->MarkChanged();
        return drawn;
    }
    BitmapObject* bitmap = BitmapSelectedInto(dc);
    if (!bitmap)
        return false;
    QImage pixels = ImageOverBitmap(*bitmap);
    // A bitmap without area has nothing to paint, which counts as success, unlike having no bitmap
    // at all.
    if (pixels.isNull())
        return true;
    // A bitmap has no window limits, so the whole of it may be painted, less the call's own clip.
    CallPainter canvas(pixels, POINT{}, nullptr, call);
    return paint(canvas);
}

} // namespace

bool PainterDc::Draw(const DrawCall& call) {
    return OnCanvas(image_, origin_, visible_, *this, call,
                    [&](CallPainter& canvas) { return PaintCall(canvas, call); });
}

// Gives the callback the same clipped and translated painter that Draw uses. The painter lives
// only for the duration of the callback and must not be kept; for a window, the image's lock is
// held meanwhile.
bool PainterDc::PaintWith(const std::function<void(QPainter& painter)>& paint) {
    return OnCanvas(image_, origin_, visible_, *this, NewCall("PaintWith"),
                    [&](CallPainter& canvas) {
                        paint(canvas.Painter());
                        return true;
                    });
}

QImage ImageOfIcon(HICON handle) {
    auto icon = FindGdiObjectOf<IconObject>(handle);
    if (!icon || icon->width <= 0 || icon->height <= 0)
        return QImage();
    // The first QImage merely wraps the icon's pixels. The copy gives the result its own storage,
    // so it stays valid after the icon is gone.
    return QImage(reinterpret_cast<const uchar*>(icon->pixels.data()), icon->width, icon->height,
                  static_cast<qsizetype>(icon->width) * 4, QImage::Format_ARGB32)
        .copy();
}

} // namespace platform
