#pragma once

// Our fonts as Qt draws them. Faces that are not installed (the dialog faces
// the templates name) fall back through fontconfig, which also finds the
// glyphs of scripts the chosen face lacks (Arabic, Japanese, ...).

#include "platform/ui/gdi/font_metrics.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>

class QFont;
class QFontMetrics;

namespace platform {

QFont QtFontOf(const LOGFONTW& font);

// The advances and heights of the fonts the presenter draws with, so that the
// layer lays text out the way it will be painted. Any thread may ask.
class QtFontMetrics : public FontMetrics {
public:
    QtFontMetrics();
    ~QtFontMetrics() override;

    TEXTMETRICW Metrics(const LOGFONTW& font) const override;
    int CharacterWidth(const LOGFONTW& font, char16_t character) const override;
    // Text with letters that join (Arabic and its kin) is measured shaped, as it is drawn.
    int TextWidth(const LOGFONTW& font, std::u16string_view text) const override;

private:
    // A font's metrics and the advances of its characters asked for so far: a long
    // text is measured a character at a time, and asking Qt each time costs more
    // than the rest of a layout.
    struct Face {
        std::unique_ptr<QFontMetrics> metrics;
        // By the character's high byte, then its low byte; -1 where not asked yet.
        std::array<std::unique_ptr<std::array<int, 256>>, 256> advances;
    };

    Face& FaceOfLocked(const LOGFONTW& font) const;
    static int AdvanceLocked(Face& face, char16_t character);

    mutable std::mutex mutex_;
    mutable std::map<std::u16string, Face> cache_;
    // The face asked for last, which a layout asks for again a character at a time.
    mutable LOGFONTW lastFont_{};
    mutable Face* lastFace_ = nullptr;
};

} // namespace platform
