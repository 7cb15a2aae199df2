#pragma once

// A device context that keeps every drawing call, with its colours,
// rectangles, text lines and clip, for tests to assert. It has no pixels.
// Memory DCs made from it (CreateCompatibleDC) record into logs of their own.

#include "platform/ui/gdi/device_context.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

using DrawLog = std::vector<DrawCall>;

class RecordingDc : public DeviceContext {
public:
    // `size` bounds the surface (GetClipBox, GetDeviceCaps); `log` may be shared
    // by several DCs (the successive GetDC of one window).
    explicit RecordingDc(SIZE size = {1024, 768}, std::shared_ptr<DrawLog> log = nullptr,
                         bool memory = false);

    const DrawLog& Calls() const { return *log_; }
    std::shared_ptr<DrawLog> SharedLog() const { return log_; }
    void Clear() { log_->clear(); }
    // The calls of one function, in order.
    std::vector<DrawCall> CallsOf(const std::string& function) const;

    DWORD ObjectType() const override;
    std::unique_ptr<DeviceContext> CreateCompatible() const override;
    SIZE SurfaceSize() const override;
    bool Draw(const DrawCall& call) override;

private:
    SIZE size_;
    std::shared_ptr<DrawLog> log_;
    bool memory_;
};

} // namespace platform
