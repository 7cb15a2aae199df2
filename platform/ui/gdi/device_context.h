#pragma once

// A device context: the drawing state (selected objects, colours, modes, clip,
// viewport origin, saved states) behind an HDC, and the target its calls reach.
// The Win32 functions (gdi.h) keep the state here and hand each drawing call,
// its state resolved, to Draw(); RecordingDc keeps the calls, RasterDc paints
// them into the selected bitmap.

#include "platform/ui/gdi/draw_call.h"
#include "platform/ui/gdi/gdi_types.h"
#include "platform/ui/gdi/region.h"

#include <memory>
#include <optional>
#include <vector>

namespace platform {

class GdiObject;

// An object selected into a DC: its handle (what SelectObject gives back) and
// the object itself, kept alive while selected.
struct SelectedObject {
    HGDIOBJ handle = nullptr;
    std::shared_ptr<GdiObject> object;
};

struct DeviceContextState {
    SelectedObject pen;
    SelectedObject brush;
    SelectedObject font;
    SelectedObject bitmap;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF backgroundColor = RGB(255, 255, 255);
    int backgroundMode = OPAQUE;
    UINT textAlign = TA_LEFT | TA_TOP;
    // Device coordinates; none means the whole surface.
    std::optional<Region> clip;
    POINT viewportOrigin{};
    POINT position{};
};

class DeviceContext {
public:
    // Registers the DC in the GDI table under a new handle, with the stock
    // black pen, white brush, system font and (for memory DCs) the empty bitmap.
    DeviceContext();
    virtual ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    HDC Handle() const { return handle_; }

    DeviceContextState& State() { return state_; }
    const DeviceContextState& State() const { return state_; }
    // SaveDC / RestoreDC: levels count from 1.
    int Save();
    bool Restore(int level);

    // The window a window DC draws for; null for memory DCs.
    HWND Window() const { return window_; }
    void SetWindow(HWND window) { window_ = window; }

    // A call to `function` with the state every drawing call carries (the
    // viewport origin, the clip, the background colour).
    DrawCall NewCall(const char* function) const;

    // OBJ_DC or OBJ_MEMDC.
    virtual DWORD ObjectType() const = 0;
    // A memory DC of the same kind (CreateCompatibleDC).
    virtual std::unique_ptr<DeviceContext> CreateCompatible() const = 0;
    // The drawable size in pixels, for GetDeviceCaps and clipping.
    virtual SIZE SurfaceSize() const = 0;
    // False when the call cannot be done here (pixels asked of a DC without any).
    virtual bool Draw(const DrawCall& call) = 0;
    // The pixel at a device point, 0x00BBGGRR; CLR_INVALID where there are none.
    virtual COLORREF PixelAt(int x, int y) const {
        (void)x;
        (void)y;
        return CLR_INVALID;
    }

protected:
    // Selects the initial objects; called by the derived class once it can
    // answer ObjectType().
    void SelectInitialObjects();

private:
    HDC handle_ = nullptr;
    HWND window_ = nullptr;
    DeviceContextState state_;
    std::vector<DeviceContextState> saved_;
};

// The DC behind a handle, or null (with ERROR_INVALID_HANDLE set).
DeviceContext* DeviceContextFromHandle(HDC dc);

} // namespace platform
