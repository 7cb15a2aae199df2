#include "tessaro/toolbox/program_constants.h"

#include "platform/ui/core/registered_messages.h"

namespace program_constants {

UINT ComboSelEndOkMessage() {
    static const UINT message = RegisterWindowMessageW(u"ComboSelEndOK");
    return message;
}

namespace {

// Registered at start, with the other program-wide objects.
[[maybe_unused]] const UINT registeredAtStart = ComboSelEndOkMessage();

} // namespace

} // namespace program_constants
