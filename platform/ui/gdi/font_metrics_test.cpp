/*
 * Checks that measuring and text layout go through whichever metrics are injected, and that the
 * fixed metrics stay bounded for extreme font sizes. The injected metrics are process-wide state,
 * so a test that replaces them puts the earlier ones back for the tests after it. Text is measured
 * through a recording DC, whose logged calls expose the lines that layout produced.
 */
#include "platform/ui/gdi/font_metrics.h"

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/recording_dc.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

namespace {

// Wide characters take two cells, as a presenter's CJK font would.
class TwoCellMetrics : public platform::FontMetrics {
public:
    TEXTMETRICW Metrics(const LOGFONTW& font) const override {
        TEXTMETRICW metrics = platform::FixedFontMetrics().Metrics(font);
        metrics.tmHeight = 20;
        metrics.tmAscent = 16;
        return metrics;
    }
    int CharacterWidth(const LOGFONTW&, char16_t character) const override {
        return character >= 0x3000 ? 20 : 10;
    }
};

class InjectedMetricsTest : public ::testing::Test {
protected:
    // The replaced metrics are kept and put back in the destructor, which also runs when an ASSERT
    // leaves the test body early.
    InjectedMetricsTest()
        : previous_(platform::SetFontMetrics(std::make_shared<TwoCellMetrics>())) {}
    ~InjectedMetricsTest() override { platform::SetFontMetrics(previous_); }

private:
    std::shared_ptr<const platform::FontMetrics> previous_;
};

TEST_F(InjectedMetricsTest, MeasuringAndLayoutUseTheInjectedMetrics) {
    platform::RecordingDc dc;
    SIZE extent{};
    // Two Latin letters at 10 and one ideograph at 20 make 40.
    ASSERT_TRUE(GetTextExtentPoint32W(dc.Handle(), u"ab\u65E5", 3, &extent));
    EXPECT_EQ(extent.cx, 40);
    EXPECT_EQ(extent.cy, 20);

    // "ab " takes 30 and the first ideograph would bring the line to 50, past 45, so the text
    // breaks there; the two ideographs then fill 40 on a second line, 20 lower.
    RECT rect{0, 0, 45, 100};
    DrawTextW(dc.Handle(), u"ab \u65E5\u672C", -1, &rect, DT_WORDBREAK);
    const auto& lines = dc.Calls().back().lines;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, u"ab");
    EXPECT_EQ(lines[1].origin.y, 20);
    EXPECT_EQ(lines[1].width, 40);
}

TEST(FontMetricsTest, ANullInjectionFallsBackToFixedMetrics) {
    auto previous = platform::SetFontMetrics(nullptr);
    platform::RecordingDc dc;
    TEXTMETRICW metrics{};
    ASSERT_TRUE(GetTextMetricsW(dc.Handle(), &metrics));
    EXPECT_EQ(metrics.tmHeight, 13);
    EXPECT_EQ(metrics.tmAveCharWidth, 6);
    platform::SetFontMetrics(previous);
}

TEST(FontMetricsTest, SizesBeyondAnyScreenStopAtTheMostAndWidthsAddUpWithoutOverflow) {
    const platform::FixedFontMetrics metrics;
    // With 2^20 characters, an advance of 2048 already makes the true sum 2^31, one past the int
    // range, so the width has to stop at the maximum.
    const std::u16string text(1 << 20, u'x');
    const struct {
        LONG height;
        LONG width;
    } cases[] = {
        {std::numeric_limits<LONG>::min(), 0},
        {-200000000, 0},
        {std::numeric_limits<LONG>::max(), 0},
        {-11, std::numeric_limits<LONG>::max()},
    };
    for (const auto& c : cases) {
        LOGFONTW font = platform::DefaultGuiFont();
        font.lfHeight = c.height;
        font.lfWidth = c.width;
        const TEXTMETRICW measured = metrics.Metrics(font);
        EXPECT_GT(measured.tmHeight, 0) << c.height;
        EXPECT_LE(measured.tmHeight, 16384) << c.height;
        EXPECT_GT(metrics.CharacterWidth(font, u'x'), 0) << c.height;
        EXPECT_LE(metrics.CharacterWidth(font, u'x'), 16384) << c.height;
        EXPECT_EQ(metrics.TextWidth(font, text), std::numeric_limits<int>::max()) << c.height;
    }
}

} // namespace
