/*
 * Checks that text is measured the way it is drawn: the sample languages find glyphs whatever face
 * is asked for, sizes follow the LOGFONTW, and joined scripts are measured shaped. The tests build
 * a font with DialogFont, pass it to QtFontOf or QtFontMetrics, and compare the answers with each
 * other or with Qt's own. Qt's fonts need an application object, so each test calls
 * UseOffscreenApplication before it touches one. The glyph results depend on the fonts installed
 * on the machine.
 */
#include "platform/ui/qt/qt_fonts.h"

#include "platform/ui/qt/test_support/offscreen_application.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QString>
#include <QTextLayout>

#include <algorithm>
#include <limits>
#include <string>

namespace {

// The zeroed structure supplies the terminator after the copied face, so the name must be shorter
// than LF_FACESIZE. The height is negative, so PixelHeightOf takes it as an em of 11 pixels.
LOGFONTW DialogFont(const std::u16string& face) {
    LOGFONTW font{};
    font.lfHeight = -11;
    font.lfWeight = FW_NORMAL;
    std::copy(face.begin(), face.end(), font.lfFaceName);
    return font;
}

// How many characters of the text have no glyph in the font or in any font
// the system falls back to (they would show as empty boxes).
int MissingGlyphs(const QFont& font, const QString& text) {
    // The layout shapes the text and picks the fallback fonts; it has glyph runs only once a line
    // was made between beginLayout and endLayout.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int missing = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        // Glyph 0 is a font's own mark for a missing character. A run holds glyphs of one font, so
        // the count adds up over the runs.
        missing += static_cast<int>(std::count(glyphs.begin(), glyphs.end(), 0u));
    }
    return missing;
}

// The program's languages, each with characters its script needs; a font
// package missing from the install script shows here.
TEST(QtFontsTest, TextsOfEveryLanguageFindGlyphsWhateverFaceTheyAskFor) {
    platform::testing::UseOffscreenApplication();
    struct Sample {
        const char* language;
        std::u16string text;
    };
    const Sample samples[] = {
        {"ar", u"\u0627\u0643\u062a\u0645\u0644 \u0627\u0644\u0646\u0633\u062e"},
        {"cs", u"Z\u00e1lohov\u00e1n\u00ed dokon\u010deno \u0159\u016f\u017e"},
        {"da", u"S\u00e6t \u00f8 \u00e5"},
        {"de", u"Sicherung f\u00fcr \u00c4rger \u00df"},
        {"en", u"Backup finished"},
        {"es", u"Copia de seguridad \u00f1 \u00bfs\u00ed?"},
        {"fr", u"Sauvegarde termin\u00e9e \u00e7 \u0153"},
        {"it", u"Backup completato \u00e0 \u00f2"},
        {"ja", u"\u30d0\u30c3\u30af\u30a2\u30c3\u30d7\u304c\u5b8c\u4e86\u3057\u307e\u3057\u305f"},
        {"ko", u"\ubc31\uc5c5\uc774 \uc644\ub8cc\ub418\uc5c8\uc2b5\ub2c8\ub2e4"},
        {"nl", u"Reservekopie \u00eb \u0133"},
        {"no", u"Sikkerhetskopi \u00e6 \u00f8 \u00e5"},
        {"pl", u"Kopia zapasowa \u0105\u0119\u0142\u017c\u015b"},
        {"pt", u"C\u00f3pia de seguran\u00e7a \u00e3"},
        {"ru", u"\u0420\u0435\u0437\u0435\u0440\u0432\u043d\u0430\u044f \u043a\u043e\u043f\u0438\u044f"},
        {"sv", u"S\u00e4kerhetskopia \u00e5 \u00f6"},
        {"tr", u"Yedekleme tamamland\u0131 \u011f \u015f \u0130"},
        {"zh_CN", u"\u5907\u4efd\u5df2\u5b8c\u6210"},
        {"zh_TW", u"\u5099\u4efd\u5df2\u5b8c\u6210"},
    };
    // Faces the templates name that no Linux system has, and none at all.
    for (const std::u16string& face : {std::u16string(u"MS Shell Dlg"), std::u16string(u"Tahoma"),
                                       std::u16string()}) {
        // For the empty face QtFontOf sets no family, so that round tests the application's
        // default font.
        const QFont font = platform::QtFontOf(DialogFont(face));
        for (const Sample& sample : samples) {
            const QString text =
                QString::fromUtf16(sample.text.data(), static_cast<qsizetype>(sample.text.size()));
            EXPECT_EQ(MissingGlyphs(font, text), 0) << sample.language;
        }
    }
}

TEST(QtFontsTest, MetricsFollowTheFontsSizeAndWeight) {
    platform::testing::UseOffscreenApplication();
    const platform::QtFontMetrics metrics;
    LOGFONTW small = DialogFont(u"MS Shell Dlg");
    LOGFONTW large = small;
    large.lfHeight = -22;
    LOGFONTW bold = small;
    bold.lfWeight = FW_BOLD;
    const TEXTMETRICW smallMetrics = metrics.Metrics(small);
    EXPECT_EQ(smallMetrics.tmHeight, smallMetrics.tmAscent + smallMetrics.tmDescent);
    EXPECT_GE(smallMetrics.tmHeight, 11);
    EXPECT_GT(metrics.Metrics(large).tmHeight, smallMetrics.tmHeight);
    EXPECT_GT(metrics.TextWidth(large, u"Backup"), metrics.TextWidth(small, u"Backup"));
    // Equal widths pass, since a bold face may keep the regular one's advances.
    EXPECT_GE(metrics.TextWidth(bold, u"Backup"), metrics.TextWidth(small, u"Backup"));
    EXPECT_GT(metrics.CharacterWidth(small, u'W'), metrics.CharacterWidth(small, u'i'));

    // Sizes beyond any screen stop at the tallest one.
    for (LONG height : {std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()}) {
        LOGFONTW wild = small;
        // The lowest LONG, -2147483648, has no positive LONG: PixelHeightOf negates it as a long
        // long, then clamps it to 16384. The highest becomes 1817101547 after the 11/13 scaling
        // and is clamped to the same size.
        wild.lfHeight = height;
        const TEXTMETRICW wildMetrics = metrics.Metrics(wild);
        EXPECT_GT(wildMetrics.tmHeight, 0) << height;
        // Ascent plus descent may exceed the clamped em, so the bound is twice that em.
        EXPECT_LT(wildMetrics.tmHeight, 2 * 16384) << height;
    }
}

} // namespace

namespace {

// Centring and cutting text need the width it is drawn with: joined Arabic
// letters take less room than their isolated forms side by side.
TEST(QtFontsTest, ArabicTextIsMeasuredAsItIsDrawnAndOtherTextAsBefore) {
    platform::testing::UseOffscreenApplication();
    const platform::QtFontMetrics metrics;
    const LOGFONTW font = DialogFont(u"MS Shell Dlg");
    const std::u16string arabic = u"\u062a\u0635\u063a\u064a\u0631 \u0625\u0644\u0649 \u0639\u0644\u0628\u0629 \u0627\u0644\u0646\u0638\u0627\u0645";
    // Asked for one at a time, the letters have no neighbours to join, so each counts with its
    // isolated width.
    int isolated = 0;
    for (char16_t character : arabic)
        isolated += metrics.CharacterWidth(font, character);
    const int shaped = metrics.TextWidth(font, arabic);
    // The first letter, U+062A, lies between 0x0600 and 0x08FF, so TextWidth hands the whole
    // string to Qt instead of adding up cached advances.
    EXPECT_EQ(shaped, QFontMetrics(platform::QtFontOf(font)).horizontalAdvance(QString::fromStdU16String(arabic)));
    EXPECT_LT(shaped, isolated);

    // Latin and katakana have no joining letters, so TextWidth adds up the same single advances as
    // the loop below, without kerning.
    for (const std::u16string& text : {std::u16string(u"Minimize to system tray"), std::u16string(u"\u30b7\u30b9\u30c6\u30e0")}) {
        int sum = 0;
        for (char16_t character : text)
            sum += metrics.CharacterWidth(font, character);
        EXPECT_EQ(metrics.TextWidth(font, text), sum);
    }
}

} // namespace
