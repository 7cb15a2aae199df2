#pragma once

// Transfer rates and sizes as the progress listeners show them. Times are file
// times (UTC, 100 ns units) handed in by the caller, so tests set the clock.

#include <cstdint>
#include <string>

namespace tvn::crawler {

// "-1 bytes", "1024 bytes", "1.5 Kb", "1.5 Mb", "1.0 Gb".
std::u16string SizeText(int64_t bytes);
// SizeText followed by "/s".
std::u16string SpeedText(int64_t bytesPerSecond);

// A post's fraction scaled to the whole file: (fraction x part size + part
// offset) / total, 0 when the total is not positive; a negative fraction (a
// failure's severity) passes unchanged.
float ScaleProgress(float fraction, int64_t total, int64_t partOffset, int64_t partSize);

// Bytes per second over windows of at least 2 s (10 s while nothing arrives):
// one for bytes written, one for bytes the service already held.
class TransferRate {
public:
    explicit TransferRate(int64_t now);

    // isTransfer: written bytes; otherwise bytes the service already had. The
    // rate follows the kind of the last report.
    void Add(int64_t bytes, bool isTransfer);
    // The selected window's rate, smoothed with a weight of 0.01.
    std::u16string RateText(int64_t now);
    // The smoothing of RateText without the text.
    double Smooth(int64_t now);
    // -1 until a window has been measured.
    int32_t CurrentRate(bool transferWindow, int64_t now);
    double SmoothedRate() const { return smoothed_; }

private:
    struct RateWindow {
        int64_t start = 0;
        int64_t bytes = 0;
        int32_t lastRate = -1;
    };
    int32_t Measure(RateWindow& window, int64_t now);

    RateWindow held_;
    RateWindow written_;
    bool selectHeld_ = false;
    double smoothed_ = 1.0;
};

} // namespace tvn::crawler
