#pragma once

// BeginPaint and EndPaint live with the drawing layer.

#include "platform/ui/gdi/paint.h"
