#pragma once

// A device context that paints into the pixels of its selected bitmap: a
// memory DC (CreateCompatibleDC with a null or raster DC), or a window DC over
// a bitmap the presenter owns. Shapes are drawn without antialiasing, so a
// pixel probe sees exactly the colour asked for; text is drawn as one filled
// box a character, placed by the same layout as everywhere.

#include "platform/ui/gdi/device_context.h"

#include <memory>

namespace platform {

class RasterDc : public DeviceContext {
public:
    RasterDc();

    DWORD ObjectType() const override;
    std::unique_ptr<DeviceContext> CreateCompatible() const override;
    SIZE SurfaceSize() const override;
    bool Draw(const DrawCall& call) override;
    COLORREF PixelAt(int x, int y) const override;
};

} // namespace platform
