#pragma once

// The main window's home page with an online account: the online folder of the
// bar with its logged-in items, in English and Arabic (right to left):
// main_window_online_<language>.png.

#include <filesystem>

namespace platform {
class QtPresenter;
}

// Answers the number of pictures that could not be written.
int RenderMainWindowOnlineSamples(platform::QtPresenter& presenter, const std::filesystem::path& folder);
