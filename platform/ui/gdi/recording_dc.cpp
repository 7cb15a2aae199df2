/*
 * Appends a copy of each call to a log that several DCs may share, while a compatible DC gets a
 * fresh log because CreateCompatible passes null.
 */
#include "platform/ui/gdi/recording_dc.h"

#include "platform/ui/gdi/gdi_object.h"

namespace platform {

RecordingDc::RecordingDc(SIZE size, std::shared_ptr<DrawLog> log, bool memory)
    : size_(size), log_(log ? std::move(log) : std::make_shared<DrawLog>()), memory_(memory) {
    SelectInitialObjects();
}

std::vector<DrawCall> RecordingDc::CallsOf(const std::string& function) const {
    std::vector<DrawCall> calls;
    for (const DrawCall& call : *log_)
        if (call.function == function)
            calls.push_back(call);
    return calls;
}

DWORD RecordingDc::ObjectType() const {
    return memory_ ? OBJ_MEMDC : OBJ_DC;
}

std::unique_ptr<DeviceContext> RecordingDc::CreateCompatible() const {
    return std::make_unique<RecordingDc>(size_, nullptr, true);
}

SIZE RecordingDc::SurfaceSize() const {
    const auto* bitmap = dynamic_cast<const BitmapObject*>(State().bitmap.object.get());
    // A memory DC is as large as its selected bitmap; other DCs keep the size given at
    // construction, whatever is selected.
    if (memory_ && bitmap)
        return SIZE{bitmap->width, bitmap->height};
    return size_;
}

bool RecordingDc::Draw(const DrawCall& call) {
    log_->push_back(call);
    return true;
}

} // namespace platform
