/*
 * Keeps the drawing state behind an HDC and copies the shared part of it into each new DrawCall.
 * Every object in the current state adds one to its selections count; saved states hold their
 * objects alive but add nothing. Whatever replaces the current state as a whole must therefore
 * take the old counts off and put the new ones on.
 */
#include "platform/ui/gdi/device_context.h"

#include "platform/ui/gdi/gdi_object.h"
#include "platform/ui/gdi/gdi_object_table.h"
#include "platform/win32/last_error.h"

namespace platform {
namespace {

void CountSelection(SelectedObject& selected, int change) {
    // A slot may be empty, as the bitmap of a window DC is.
    if (selected.object)
        selected.object->selections += change;
}

void CountSelections(DeviceContextState& state, int change) {
    CountSelection(state.pen, change);
    CountSelection(state.brush, change);
    CountSelection(state.font, change);
    CountSelection(state.bitmap, change);
}

SelectedObject StockSelection(HGDIOBJ handle) {
    return SelectedObject{handle, FindGdiObject(handle)};
}

} // namespace

DeviceContext::DeviceContext() : handle_(AddDeviceContext(this)) {}

DeviceContext::~DeviceContext() {
    CountSelections(state_, -1);
    RemoveDeviceContext(handle_);
}

void DeviceContext::SelectInitialObjects() {
    state_.pen = StockSelection(StockObject(BLACK_PEN));
    state_.brush = StockSelection(StockObject(WHITE_BRUSH));
    state_.font = StockSelection(StockObject(SYSTEM_FONT));
    if (ObjectType() == OBJ_MEMDC)
        state_.bitmap = StockSelection(StockBitmap());
    CountSelections(state_, +1);
}

DrawCall DeviceContext::NewCall(const char* function) const {
    DrawCall call;
    call.function = function;
    call.viewportOrigin = state_.viewportOrigin;
    call.background = state_.backgroundColor;
    if (state_.clip) {
        // Set apart from the rectangles, so that a clip with no rectangles differs from no clip at
        // all.
        call.clipped = true;
        call.clip = state_.clip->Rectangles();
    }
    return call;
}

int DeviceContext::Save() {
    saved_.push_back(state_);
    return static_cast<int>(saved_.size());
}

bool DeviceContext::Restore(int level) {
    const int count = static_cast<int>(saved_.size());
    // Negative levels count back from the newest: with three saved, -1 means 3 and -3 means 1.
    // Zero is refused.
    const int target = level < 0 ? count + level + 1 : level;
    if (target < 1 || target > count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    CountSelections(state_, -1);
    state_ = saved_[static_cast<std::size_t>(target - 1)];
    CountSelections(state_, +1);
    // Drops the restored level along with those saved after it.
    saved_.resize(static_cast<std::size_t>(target - 1));
    return true;
}

DeviceContext* DeviceContextFromHandle(HDC dc) {
    return FindDeviceContext(dc);
}

} // namespace platform
