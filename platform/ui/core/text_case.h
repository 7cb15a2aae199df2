#pragma once

// Upper-cases the way the system compares names without regard to case:
// class and atom names, list and combo box entries.

#include <string>
#include <string_view>

namespace platform {

std::u16string FoldCase(std::u16string_view text);

} // namespace platform
