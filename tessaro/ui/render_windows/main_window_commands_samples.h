#pragma once

// The main window's contact view with its folder and category combo boxes, in
// English and Arabic (right to left): main_window_contacts_<language>.png.

#include <filesystem>

namespace platform {
class QtPresenter;
}

// Answers the number of pictures that could not be written.
int RenderMainWindowCommandsSamples(platform::QtPresenter& presenter, const std::filesystem::path& folder);
