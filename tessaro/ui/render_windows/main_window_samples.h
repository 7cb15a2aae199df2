#pragma once

// The main window on a sample store, in its mail, calendar and files views, in
// English, Arabic (right to left) and Japanese: main_window_<view>_<language>.png.

#include <filesystem>

namespace platform {
class QtPresenter;
}

// Answers the number of pictures that could not be written.
int RenderMainWindowSamples(platform::QtPresenter& presenter, const std::filesystem::path& folder);
