#pragma once

// Qt for tests: one application for the whole test process, on Qt's offscreen
// platform, so that no display is needed and the presenter does not own it.

namespace platform::testing {

// Creates it on first use, on the calling thread.
void UseOffscreenApplication();

} // namespace platform::testing
