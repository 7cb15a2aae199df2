#pragma once

// The set-up wizard at each of its steps and the options pages, in English, German,
// Arabic and Japanese, as PNG files: setup_<step>_<language>.png and
// options_<page>_<language>.png.

#include <filesystem>

namespace platform {
class QtPresenter;
}

// The number of pictures that could not be written.
int RenderSetUpSamples(platform::QtPresenter& presenter, const std::filesystem::path& folder);
