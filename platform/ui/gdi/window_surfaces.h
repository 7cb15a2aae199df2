#pragma once

// Where GetDC, GetWindowDC and the paint DC of a window draw. Headless, every
// window draws into a recording DC whose calls are kept per window for tests;
// the presenter installs a provider that gives raster DCs over its bitmaps.

#include "platform/ui/gdi/device_context.h"
#include "platform/ui/gdi/recording_dc.h"

#include <functional>
#include <memory>

namespace platform {

using WindowDcProvider = std::function<std::unique_ptr<DeviceContext>(HWND window)>;

// Answers the provider it replaces; an empty provider restores the headless one.
WindowDcProvider SetWindowDcProvider(WindowDcProvider provider);

// The calls the headless provider recorded for a window (empty log when none).
std::shared_ptr<DrawLog> RecordedWindowCalls(HWND window);
// Drops a window's recorded calls (when it is destroyed, or between checks).
void ForgetWindowCalls(HWND window);

} // namespace platform
