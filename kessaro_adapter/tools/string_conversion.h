#pragma once

#include <string>

namespace tvn::tools {

// UTF-16 wide text to UTF-8. Empty in, empty out; text that is not valid UTF-16
// (a lone surrogate) gives "???".
std::string toUtf8(const std::u16string& text);

// Whether the text holds no lone surrogate: toUtf8 then keeps it whole.
bool isValidUtf16(const std::u16string& text);

// UTF-8 to UTF-16 wide text. Empty in, empty out; bytes that are not valid UTF-8
// give u"???".
std::u16string fromUtf8(const std::string& text);

} // namespace tvn::tools
