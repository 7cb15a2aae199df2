#pragma once

// A window holding the program's custom-drawn controls, in each of their
// looks: the gradient list (a selected, a hot and a drop row), the four-state
// tree (every box state, open and closed triangles, a hot item), the link
// edit and the two program buttons.

#include <filesystem>

namespace platform {
class QtPresenter;
}

// Texts in Arabic and laid out right to left, or in English.
bool RenderControlsSample(platform::QtPresenter& presenter, bool arabic, const std::filesystem::path& file);

// The class of the sample windows, "TessaroControlsSample": a plain window in the button face colour.
void RegisterSampleClass();
