#pragma once

// Our fonts as Qt draws them. Faces that are not installed (the dialog faces
// the templates name) fall back through fontconfig, which also finds the
// glyphs of scripts the chosen face lacks (Arabic, Japanese, ...).

#include "platform/ui/gdi/font_metrics.h"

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
    const QFontMetrics& MetricsOf(const LOGFONTW& font) const;

    mutable std::mutex mutex_;
    mutable std::map<std::u16string, std::unique_ptr<QFontMetrics>> cache_;
};

} // namespace platform
