#pragma once

// The item windows and the week view for a person to look at: the mail,
// calendar entry and contact windows, and the day and week view with boxes
// and banners, in one language.

#include <filesystem>

namespace platform {
class QtPresenter;
}

struct ItemWindowsLanguage {
    const char* name;
    int language;     // the catalogue's language code
    bool rightToLeft;
    int sample;       // 0 English, 1 Arabic, 2 Japanese: the items' own texts
};

// Writes mail_window_, calendar_entry_, contact_window_ and week_view_<name>.png; the count of failures.
int RenderItemWindowSamples(platform::QtPresenter& presenter, const ItemWindowsLanguage& language,
                            const std::filesystem::path& folder);
