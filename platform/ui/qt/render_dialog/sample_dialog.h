#pragma once

// A dialog that shows what the presenter draws: a gradient band, texts in
// Latin, Arabic (right to left) and Japanese, every standard control with
// something in it, and flat owner-drawn buttons.

#include "platform/ui/core/window_types.h"

namespace render_dialog {

// A hidden dialog of the calling thread; null when it cannot be made.
HWND CreateSampleDialog();

} // namespace render_dialog
