#pragma once

// What the custom-drawn controls' tests compare in a recorded drawing.

#include "platform/ui/gdi/gdi_types.h"

#include <string>

namespace tvn::uitest {

COLORREF ColourOf(const TRIVERTEX& vertex);
bool Same(const RECT& a, const RECT& b);
// "left,top,right,bottom", for failure messages.
std::string Describe(const RECT& rect);

} // namespace tvn::uitest
