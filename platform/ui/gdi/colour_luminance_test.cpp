/*
 * Checks the conversions against known colours, then the luminance changes built on them. The
 * parameterised test compares exact hue, luminance and saturation, and feeds those values back to
 * rebuild the colour. The remaining tests cover scaled and unscaled changes, including ones that
 * end at white or black.
 */
#include "platform/ui/gdi/colour_luminance.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct HlsCase {
    COLORREF color;
    WORD hue;
    WORD luminance;
    WORD saturation;
};

class HlsTest : public ::testing::TestWithParam<HlsCase> {};

TEST_P(HlsTest, ConvertsBothWays) {
    const HlsCase& example = GetParam();
    WORD hue = 0;
    WORD luminance = 0;
    WORD saturation = 0;
    ColorRGBToHLS(example.color, &hue, &luminance, &saturation);
    EXPECT_EQ(hue, example.hue);
    EXPECT_EQ(luminance, example.luminance);
    EXPECT_EQ(saturation, example.saturation);
    const COLORREF back = ColorHLSToRGB(hue, luminance, saturation);
    // Rounding to 240 steps loses a little: grey 128 has luminance 120, which comes back as 127.
    EXPECT_LE(std::abs(GetRValue(back) - GetRValue(example.color)), 2);
    EXPECT_LE(std::abs(GetGValue(back) - GetGValue(example.color)), 2);
    EXPECT_LE(std::abs(GetBValue(back) - GetBValue(example.color)), 2);
}

// The colour dialog's 0-240 scales: red at hue 0, green at 80, blue at 160.
INSTANTIATE_TEST_SUITE_P(Colours, HlsTest,
                         ::testing::Values(HlsCase{RGB(255, 0, 0), 0, 120, 240},
                                           HlsCase{RGB(0, 255, 0), 80, 120, 240},
                                           HlsCase{RGB(0, 0, 255), 160, 120, 240},
                                           HlsCase{RGB(255, 255, 255), 160, 240, 0},
                                           HlsCase{RGB(0, 0, 0), 160, 0, 0},
                                           HlsCase{RGB(128, 128, 128), 160, 120, 0},
                                           HlsCase{RGB(214, 240, 253), 133, 220, 218}));

TEST(ColorAdjustLumaTest, ScaledChangesMoveTowardsWhiteOrBlack) {
    const COLORREF hot = RGB(214, 240, 253);
    // A zero change returns before any conversion, so the colour must match exactly.
    EXPECT_EQ(ColorAdjustLuma(hot, 0, TRUE), hot);
    EXPECT_EQ(ColorAdjustLuma(hot, 1000, TRUE), RGB(255, 255, 255));
    EXPECT_EQ(ColorAdjustLuma(hot, -1000, TRUE), RGB(0, 0, 0));
    const COLORREF lighter = ColorAdjustLuma(hot, 350, TRUE);
    EXPECT_GE(GetRValue(lighter), GetRValue(hot));
    EXPECT_GE(GetGValue(lighter), GetGValue(hot));
    EXPECT_GE(GetBValue(lighter), GetBValue(hot));
    EXPECT_NE(lighter, hot);
    WORD hue = 0;
    WORD luminance = 0;
    WORD saturation = 0;
    ColorRGBToHLS(lighter, &hue, &luminance, &saturation);
    // The expected value is 220 + 7 = 227; the tolerance of 1 covers rounding to bytes and back.
    EXPECT_NEAR(luminance, 220 + (240 - 220) * 350 / 1000, 1);
}

TEST(ColorAdjustLumaTest, UnscaledChangesAddAShareOfTheRange) {
    WORD luminance = 0;
    ColorRGBToHLS(ColorAdjustLuma(RGB(128, 128, 128), 250, FALSE), nullptr, &luminance, nullptr);
    // Grey 128 starts at 120, and 250 thousandths of 240 add 60.
    EXPECT_EQ(luminance, 120 + 60);
    // 188 + 216 = 404 passes the top of the range and is clamped to 240, which is white.
    EXPECT_EQ(ColorAdjustLuma(RGB(200, 200, 200), 900, FALSE), RGB(255, 255, 255));
}

} // namespace
