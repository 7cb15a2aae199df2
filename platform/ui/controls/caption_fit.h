#pragma once

// Whether the captions of a dialog's labels, buttons, check boxes, radio
// buttons and group boxes fit their controls: each laid out by the layer's own
// text layout, in the control's font, against the place the control draws it
// in, across and, for labels that wrap, down.

#include "platform/ui/core/window_types.h"

#include <string>
#include <vector>

namespace platform {

struct ClippedCaption {
    int controlId = 0;
    std::u16string text;
    SIZE needed{};    // the laid-out text, in pixels
    SIZE available{}; // the place the control gives it
    int linesNeeded = 1;
    int linesAvailable = 1;
};

// The dialog's child controls whose captions do not fit, in creation order.
std::vector<ClippedCaption> ClippedCaptionsOf(HWND dialog);

} // namespace platform
