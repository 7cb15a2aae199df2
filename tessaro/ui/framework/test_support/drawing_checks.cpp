/*
 * Prepares colours and rectangles from a drawing for comparison and for failure messages.
 */
#include "tessaro/ui/framework/test_support/drawing_checks.h"

namespace tvn::uitest {

COLORREF ColourOf(const TRIVERTEX& vertex) {
    // TRIVERTEX channels are 16 bits wide with the colour in the high byte: 0xFF00 gives 255.
    return RGB(vertex.Red >> 8, vertex.Green >> 8, vertex.Blue >> 8);
}

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const RECT& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
           std::to_string(rect.bottom);
}

} // namespace tvn::uitest
