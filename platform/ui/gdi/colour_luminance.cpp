/*
 * Converts a COLORREF to hue, luminance and saturation and back in integer arithmetic. A luminance
 * change runs through both conversions: split the colour, move its luminance, rebuild it with the
 * same hue and saturation. Each trip rounds to 240 steps, so a colour may come back slightly
 * different.
 */
#include "platform/ui/gdi/colour_luminance.h"

#include <algorithm>

namespace {

constexpr int kHlsMax = 240;
constexpr int kRgbMax = 255;
// The hue of a grey, where hue means nothing.
constexpr int kUndefinedHue = kHlsMax * 2 / 3;

// Gives one channel along the hue circle: it climbs from low to high over the first sixth, stays
// high to the half, falls back by two thirds, then stays low. A single wrap is enough for a hue of
// 0 to 240 shifted by 80 either way.
int HueToChannel(int low, int high, int hue) {
    if (hue < 0)
        hue += kHlsMax;
    if (hue > kHlsMax)
        hue -= kHlsMax;
    if (hue < kHlsMax / 6)
        return low + ((high - low) * hue + kHlsMax / 12) / (kHlsMax / 6);
    if (hue < kHlsMax / 2)
        return high;
    if (hue < kHlsMax * 2 / 3)
        return low + ((high - low) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6);
    return low;
}

BYTE ChannelByte(int value) {
    return static_cast<BYTE>(std::clamp(value, 0, kRgbMax));
}

} // namespace

void ColorRGBToHLS(COLORREF color, WORD* hue, WORD* luminance, WORD* saturation) {
    const int red = GetRValue(color);
    const int green = GetGValue(color);
    const int blue = GetBValue(color);
    const int most = std::max({red, green, blue});
    const int least = std::min({red, green, blue});
    const int lightness = ((most + least) * kHlsMax + kRgbMax) / (2 * kRgbMax);
    int h = kUndefinedHue;
    int s = 0;
    // Greys skip this block, since spread, a divisor below, would be zero.
    if (most != least) {
        const int spread = most - least;
        if (lightness <= kHlsMax / 2)
            s = (spread * kHlsMax + (most + least) / 2) / (most + least);
        else
            s = (spread * kHlsMax + (2 * kRgbMax - most - least) / 2) /
                (2 * kRgbMax - most - least);
        const int redDelta = ((most - red) * (kHlsMax / 6) + spread / 2) / spread;
        const int greenDelta = ((most - green) * (kHlsMax / 6) + spread / 2) / spread;
        const int blueDelta = ((most - blue) * (kHlsMax / 6) + spread / 2) / spread;
        if (red == most)
            h = blueDelta - greenDelta;
        else if (green == most)
            h = kHlsMax / 3 + redDelta - blueDelta;
        else
            h = kHlsMax * 2 / 3 + greenDelta - redDelta;
        // Red on top with more blue than green lands below zero: RGB(255, 0, 128) gives 20 - 40 =
        // -20, which wraps to 220.
        if (h < 0)
            h += kHlsMax;
        if (h > kHlsMax)
            h -= kHlsMax;
    }
    if (hue)
        *hue = static_cast<WORD>(h);
    if (luminance)
        *luminance = static_cast<WORD>(lightness);
    if (saturation)
        *saturation = static_cast<WORD>(s);
}

COLORREF ColorHLSToRGB(WORD hue, WORD luminance, WORD saturation) {
    const int h = hue;
    const int l = std::min<int>(luminance, kHlsMax);
    const int s = std::min<int>(saturation, kHlsMax);
    if (s == 0) {
        const BYTE grey = ChannelByte(l * kRgbMax / kHlsMax);
        return RGB(grey, grey, grey);
    }
    // High and low lie equally far from the luminance: 220 with saturation 218 gives 238 and 202.
    const int high = l <= kHlsMax / 2 ? (l * (kHlsMax + s) + kHlsMax / 2) / kHlsMax
                                      : l + s - (l * s + kHlsMax / 2) / kHlsMax;
    const int low = 2 * l - high;
    auto channel = [&](int shiftedHue) {
        return ChannelByte((HueToChannel(low, high, shiftedHue) * kRgbMax + kHlsMax / 2) / kHlsMax);
    };
    return RGB(channel(h + kHlsMax / 3), channel(h), channel(h - kHlsMax / 3));
}

COLORREF ColorAdjustLuma(COLORREF color, int change, BOOL scale) {
    if (change == 0)
        return color;
    WORD hue = 0;
    WORD luminance = 0;
    WORD saturation = 0;
    ColorRGBToHLS(color, &hue, &luminance, &saturation);
    // Held in an int so that a large change can overshoot before the clamp; 220 scaled by 350 adds
    // 20 * 350 / 1000 = 7.
    int adjusted = luminance;
    if (!scale)
        adjusted += change * kHlsMax / 1000;
    else if (change > 0)
        adjusted += (kHlsMax - adjusted) * change / 1000;
    else
        adjusted += adjusted * change / 1000;
    return ColorHLSToRGB(hue, static_cast<WORD>(std::clamp(adjusted, 0, kHlsMax)), saturation);
}
