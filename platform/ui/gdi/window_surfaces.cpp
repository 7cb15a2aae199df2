/*
 * Hands out window DCs and takes them back. GetDC and GetWindowDC both ask the installed provider
 * for a device context, or without one make a context that records into the window's log. The
 * provider and the logs share one registry under one mutex.
 */
#include "platform/ui/gdi/window_surfaces.h"

#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_object_table.h"
#include "platform/win32/last_error.h"

#include <map>
#include <mutex>
#include <utility>

namespace platform {
namespace {

struct SurfaceRegistry {
    std::mutex mutex;
    WindowDcProvider provider;
    std::map<HWND, std::shared_ptr<DrawLog>> logs;
};

SurfaceRegistry& Surfaces() {
    // Never deleted, so calls during static destruction still find it.
    static auto* registry = new SurfaceRegistry;
    return *registry;
}

std::shared_ptr<DrawLog> LogOfWindow(HWND window) {
    auto& registry = Surfaces();
    std::lock_guard lock(registry.mutex);
    auto& log = registry.logs[window];
    if (!log)
        log = std::make_shared<DrawLog>();
    return log;
}

std::unique_ptr<DeviceContext> HeadlessWindowDc(HWND window) {
    const SIZE screen{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return std::make_unique<RecordingDc>(screen, LogOfWindow(window));
}

HDC WindowDc(HWND window) {
    if (window && !IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    WindowDcProvider provider;
    {
        // Copied out so that the lock is released before the call: HeadlessWindowDc takes the same
        // mutex through LogOfWindow and would deadlock.
        auto& registry = Surfaces();
        std::lock_guard lock(registry.mutex);
        provider = registry.provider;
    }
    std::unique_ptr<DeviceContext> dc = provider ? provider(window) : HeadlessWindowDc(window);
    if (!dc)
        return nullptr;
    // ReleaseDC and WindowFromDC rely on this.
    dc->SetWindow(window);
    return AdoptDeviceContext(std::move(dc));
}

} // namespace

WindowDcProvider SetWindowDcProvider(WindowDcProvider provider) {
    auto& registry = Surfaces();
    std::lock_guard lock(registry.mutex);
    return std::exchange(registry.provider, std::move(provider));
}

std::shared_ptr<DrawLog> RecordedWindowCalls(HWND window) {
    return LogOfWindow(window);
}

void ForgetWindowCalls(HWND window) {
    auto& registry = Surfaces();
    std::lock_guard lock(registry.mutex);
    // A DC still open keeps its old log alive through its shared pointer; the next lookup starts
    // an empty one.
    registry.logs.erase(window);
}

} // namespace platform

HDC GetDC(HWND window) {
    return platform::WindowDc(window);
}

HDC GetWindowDC(HWND window) {
    return platform::WindowDc(window);
}

int ReleaseDC(HWND window, HDC dc) {
    platform::DeviceContext* context = platform::FindDeviceContext(dc);
    // A DC is released only with the window it was taken for.
    if (!context || context->Window() != window)
        return 0;
    return platform::DestroyAdoptedDeviceContext(dc) ? 1 : 0;
}

HWND WindowFromDC(HDC dc) {
    platform::DeviceContext* context = platform::FindDeviceContext(dc);
    return context ? context->Window() : nullptr;
}
