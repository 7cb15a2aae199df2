/*
 * Finds two optional drawing functions at run time and wraps the small GDI steps the custom-drawn
 * controls repeat. Each DrawingEntries object owns its module handles, and a module is held
 * exactly when its function was found. Callers must therefore test GradientFill() for null before
 * handing it to FillGradientBetween, which calls it unchecked. The drawing helpers leave the DC's
 * selected pen and brush as they found them.
 */
#include "tessaro/ui/framework/gradient_painting.h"

#include "platform/ui/gdi/gdi.h"

#include <utility>

namespace {

constexpr COLORREF HotBottomBase = RGB(214, 240, 253);

// TRIVERTEX channels have 16 bits with the colour in the high byte, so 214 (0xD6) becomes 0xD600.
TRIVERTEX Vertex(POINT at, COLORREF colour) {
    TRIVERTEX vertex{};
    vertex.x = at.x;
    vertex.y = at.y;
    vertex.Red = static_cast<COLOR16>(GetRValue(colour) << 8);
    vertex.Green = static_cast<COLOR16>(GetGValue(colour) << 8);
    vertex.Blue = static_cast<COLOR16>(GetBValue(colour) << 8);
    vertex.Alpha = 0;
    return vertex;
}

} // namespace

DrawingEntries::DrawingEntries() {
    msimg_ = platform::LoadDrawingModule(u"Msimg32.dll");
    if (msimg_ != nullptr) {
        gradientFill_ =
            reinterpret_cast<platform::GradientFillFunction>(platform::GetDrawingFunction(msimg_, "GradientFill"));
        // exchange clears the handle as it is freed, so the destructor does not free it a second
        // time.
        if (gradientFill_ == nullptr)
            platform::FreeDrawingModule(std::exchange(msimg_, nullptr));
    }
    shlwapi_ = platform::LoadDrawingModule(u"shlwapi.dll");
    if (shlwapi_ != nullptr) {
        colorAdjustLuma_ = reinterpret_cast<platform::ColorAdjustLumaFunction>(
            platform::GetDrawingFunction(shlwapi_, "ColorAdjustLuma"));
        if (colorAdjustLuma_ == nullptr)
            platform::FreeDrawingModule(std::exchange(shlwapi_, nullptr));
    }
}

DrawingEntries::~DrawingEntries() {
    if (msimg_ != nullptr)
        platform::FreeDrawingModule(msimg_);
    if (shlwapi_ != nullptr)
        platform::FreeDrawingModule(shlwapi_);
}

COLORREF DrawingEntries::HotBottomColour() const {
    if (colorAdjustLuma_ != nullptr)
        return colorAdjustLuma_(HotBottomBase, 350, TRUE);
    // About a third of the way to white, as the luminance step above gives.
    const auto lighter = [](int channel) { return channel + (255 - channel) * 35 / 100; };
    // Integer division rounds the step down: 214 + 41 * 35 / 100 is 228, 240 becomes 245 and 253
    // stays 253.
    return RGB(lighter(GetRValue(HotBottomBase)), lighter(GetGValue(HotBottomBase)),
               lighter(GetBValue(HotBottomBase)));
}

void FillGradientBetween(platform::GradientFillFunction fill, HDC dc, POINT first, COLORREF firstColour,
                         POINT second, COLORREF secondColour) {
    TRIVERTEX vertices[2] = {Vertex(first, firstColour), Vertex(second, secondColour)};
    // The rectangle is spanned by vertices 0 and 1 of the array above.
    GRADIENT_RECT mesh{0, 1};
    fill(dc, vertices, 2, &mesh, 1, GRADIENT_FILL_RECT_V);
}

void FillWithBackground(HDC dc, const RECT& rect) {
    // With no characters to write, ETO_OPAQUE still fills the rectangle, and no brush has to be
    // created.
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

void RoundBox(HDC dc, const RECT& box, int corner, COLORREF pen, COLORREF brush) {
    HPEN outline = CreatePen(PS_SOLID, 1, pen);
    HBRUSH inside = CreateSolidBrush(brush);
    HGDIOBJ oldPen = SelectObject(dc, outline);
    HGDIOBJ oldBrush = SelectObject(dc, inside);
    RoundRect(dc, box.left, box.top, box.right, box.bottom, corner, corner);
    // The old objects go back first, because GDI objects must not be deleted while selected into a
    // DC.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(inside);
    DeleteObject(outline);
}

void CheckMark(HDC dc, const POINT (&mark)[3], COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, 2, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    Polyline(dc, mark, 3);
    SelectObject(dc, old);
    DeleteObject(pen);
}
