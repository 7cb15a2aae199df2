#pragma once

// Opens one of the service's pages in the user's browser: through the desktop's opener
// (xdg-open) given the address as one argument, never through a shell, and only for an
// https address.

#include <functional>
#include <string>

namespace nubilo {

// False, opening nothing, for an address that is not https or when the opener cannot
// be started.
bool OpenPage(const std::u16string& address);

// Tests see the address instead of a browser; an empty function goes back to xdg-open.
using PageOpener = std::function<bool(const std::string& address)>;
PageOpener SetPageOpener(PageOpener opener);

} // namespace nubilo
