#pragma once

// The language pack's page and the font families the language check sees.

#include "tessaro/app_services/tolvane_font.h"

#include <optional>
#include <string>
#include <vector>

// The language-pack page of a script group ("asian" or "rtl") for this Windows version.
std::u16string LanguagePackAddress(const std::u16string& scriptGroup);

// The families the language check sees instead of the installed ones (none: the
// installed ones), for tests.
void SetFontFamiliesForTests(std::optional<std::vector<FontFamily>> families);
