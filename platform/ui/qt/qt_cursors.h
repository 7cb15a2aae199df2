#pragma once

// The window layer's cursor (platform/ui/core/cursors.h) shown on a Qt widget.

#include "platform/ui/core/window_types.h"

class QWidget;

namespace platform {

// The system cursors by their Qt shapes. The program's own cursor resources
// and no cursor at all show the arrow: the layer starts a thread without a
// cursor, where the system would show the arrow.
int QtCursorShapeOf(HCURSOR cursor);

// Changes the widget's cursor only when it differs, so Qt is not asked each time.
void ShowCursorOn(QWidget& widget, HCURSOR cursor);

} // namespace platform
