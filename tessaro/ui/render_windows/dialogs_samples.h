#pragma once

// The profile password, POP account, contact picker and export dialogs, each
// filled from a sample profile made in a temporary data folder, rendered in
// English, Arabic (right to left) and Japanese as
// <dialog>_<language>.png: password_dialog, pop_account, contact_picker and
// export_dialog.

#include <filesystem>

namespace platform {
class QtPresenter;
}

// The number of pictures that could not be written.
int RenderDialogsSamples(platform::QtPresenter& presenter, const std::filesystem::path& folder);
