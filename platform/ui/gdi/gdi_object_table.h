#pragma once

// The one table of GDI objects and device contexts behind their handles.
// Handle values are never given out twice in a process; stock objects are in
// the table from the start and are never removed.

#include "platform/ui/gdi/gdi_object.h"

#include <cstddef>
#include <memory>

namespace platform {

class DeviceContext;

// A new handle for the object.
HGDIOBJ AddGdiObject(std::shared_ptr<GdiObject> object);
// The object, or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<GdiObject> FindGdiObject(HGDIOBJ handle);
void ReportInvalidGdiHandle();
// The object when it is of the kind asked, or null with ERROR_INVALID_HANDLE set.
template <typename Kind> std::shared_ptr<Kind> FindGdiObjectOf(HGDIOBJ handle) {
    auto found = std::dynamic_pointer_cast<Kind>(FindGdiObject(handle));
    if (!found && handle != nullptr)
        ReportInvalidGdiHandle();
    return found;
}
bool IsStockObject(HGDIOBJ handle);
// Refuses stock objects (answers true, keeps them), unknown handles and
// selected objects (answer false).
bool RemoveGdiObject(HGDIOBJ handle);
// How many objects the table holds, stock objects included: a count that
// grows with each repetition of an operation shows a handle it leaves behind.
std::size_t LiveGdiObjectCount();

HDC AddDeviceContext(DeviceContext* dc);
void RemoveDeviceContext(HDC dc);
DeviceContext* FindDeviceContext(HDC dc);
// Memory and window DCs the layer made and deletes (DeleteDC, ReleaseDC).
HDC AdoptDeviceContext(std::unique_ptr<DeviceContext> dc);
// Destroys an adopted DC; false for a DC the layer does not own.
bool DestroyAdoptedDeviceContext(HDC dc);

HGDIOBJ StockObject(int which);
// The empty 1x1 bitmap a memory DC starts with.
HGDIOBJ StockBitmap();
HBRUSH SystemColorBrush(int index);

} // namespace platform
