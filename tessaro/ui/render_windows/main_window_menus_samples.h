#pragma once

// The main window's mail view with a menu open, in English and Arabic (right to
// left): the Options drop-down of its menu bar as its Options button drops it
// (main_window_options_menu_<language>.png) and the folder tree's pop-up over a
// folder (main_window_folder_menu_<language>.png), each entry with its picture.

#include <filesystem>

namespace platform {
class QtPresenter;
}

// Answers the number of pictures that could not be written.
int RenderMainWindowMenusSamples(platform::QtPresenter& presenter, const std::filesystem::path& folder);
