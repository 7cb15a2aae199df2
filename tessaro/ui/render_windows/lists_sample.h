#pragma once

// A window of the main window's left and middle: the navigation bar (email
// folder selected, an item hovered), the mail folder tree and the mail list
// sorted by date under its category lines, filled from a store in a temporary
// folder. Flat or with the program's skin.

#include <filesystem>

namespace platform {
class QtPresenter;
}

// `language` is the catalogue's language code (1 English, 6 Japanese, 9 Arabic,
// laid out right to left).
bool RenderListsSample(platform::QtPresenter& presenter, int language, bool skinned,
                       const std::filesystem::path& file);

// Every language, flat and skinned, into `folder`; answers how many failed.
int RenderListsSamples(platform::QtPresenter& presenter, const std::filesystem::path& folder);
