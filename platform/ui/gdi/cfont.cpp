/*
 * Creates fonts from a LOGFONTW or from a size in tenths of a point. CreatePointFont fills in a
 * LOGFONTW and passes it to CreatePointFontIndirect, which turns the size into pixels and ends in
 * CreateFontIndirect.
 */
#include "platform/ui/gdi/cfont.h"

#include "platform/ui/gdi/cdc.h"
#include "platform/ui/gdi/system_metrics.h"

#include <string_view>

namespace {

// Rounded, as MulDiv rounds.
int ScaledPoints(int tenthsOfPoint, int dotsPerInch) {
    const long long product = static_cast<long long>(tenthsOfPoint) * dotsPerInch;
    // There are 720 tenths of a point to the inch, and adding half of that rounds: 80 at 96 dpi is
    // (7680 + 360) / 720 = 11.
    return static_cast<int>((product + (product >= 0 ? 360 : -360)) / 720);
}

} // namespace

BOOL CFont::CreateFontIndirect(const LOGFONTW* font) {
    return AttachCreated(::CreateFontIndirectW(font));
}

BOOL CFont::CreatePointFont(int pointSize, LPCWSTR faceName, CDC* dc) {
    LOGFONTW font{};
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfHeight = pointSize;
    if (faceName) {
        const std::u16string_view face(faceName);
        // A longer name is cut to leave room for the terminator, which the zeroed structure
        // already supplies.
        face.copy(font.lfFaceName, LF_FACESIZE - 1);
    }
    return CreatePointFontIndirect(&font, dc);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTW* font, CDC* dc) {
    if (!font)
        return FALSE;
    const int dotsPerInch =
        dc && dc->GetSafeHdc() ? dc->GetDeviceCaps(LOGPIXELSY) : platform::DotsPerInch();
    LOGFONTW scaled = *font;
    const int height = ScaledPoints(font->lfHeight, dotsPerInch);
    // A negative lfHeight asks for character height rather than cell height, so either sign of
    // input ends up negative.
    scaled.lfHeight = height < 0 ? height : -height;
    return CreateFontIndirect(&scaled);
}

int CFont::GetLogFont(LOGFONTW* font) const {
    return GetObject(static_cast<int>(sizeof(LOGFONTW)), font);
}

CFont* CFont::FromHandle(HFONT font) {
    return TemporaryWrapper<CFont>(font);
}
