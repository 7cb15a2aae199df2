/*
 * Turns byte counts into the size, speed and progress figures of an upload. Add books bytes into
 * one of two windows and remembers which kind came last; RateText goes through Smooth and
 * CurrentRate to Measure, which closes that window once it is old enough. Reading a rate therefore
 * changes state: it can restart a window, and Smooth also moves the average.
 */
#include "kessaro_crawler/upload/transfer_rate.h"

#include "kessaro_crawler/upload/file_time.h"
#include "platform/text/encoding.h"

#include <cstdint>
#include <cstdio>

namespace tvn::crawler {

namespace {

std::u16string Text(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return platform::Utf8ToUtf16(text);
}

} // namespace

std::u16string SizeText(int64_t bytes) {
    constexpr int64_t Kb = 1024;
    constexpr int64_t Mb = Kb * Kb;
    constexpr int64_t Gb = Mb * Kb;
    if (bytes >= Gb)
        return Text("%.1f Gb", static_cast<double>(bytes) / Gb);
    // Strictly greater, unlike the Gb test: exactly 1048576 bytes stays "1024 Kb".
    if (bytes > Mb)
        return Text("%.1f Mb", static_cast<double>(bytes) / Mb);
    if (bytes > Kb)
        return Text("%g Kb", static_cast<double>(bytes) / Kb);
    return platform::Utf8ToUtf16(std::to_string(bytes) + " bytes");
}

std::u16string SpeedText(int64_t bytesPerSecond) {
    return SizeText(bytesPerSecond) + u"/s";
}

float ScaleProgress(float fraction, int64_t total, int64_t partOffset, int64_t partSize) {
    if (fraction < 0)
        return fraction;
    if (total <= 0)
        return 0.0f;
    return static_cast<float>((static_cast<double>(fraction) * static_cast<double>(partSize) +
                               static_cast<double>(partOffset)) /
                              static_cast<double>(total));
}

TransferRate::TransferRate(int64_t now) {
    held_.start = now;
    written_.start = now;
}

void TransferRate::Add(int64_t bytes, bool isTransfer) {
    if (bytes == -1)
        return;
    (isTransfer ? written_ : held_).bytes += bytes;
    selectHeld_ = !isTransfer;
}

int32_t TransferRate::Measure(RateWindow& window, int64_t now) {
    const double seconds =
        static_cast<double>(now - window.start) / static_cast<double>(FileTimeTicksPerSecond);
    // A window that is still too young keeps its start and its bytes, so they count towards the
    // next measurement.
    if (seconds < 2.0 || (window.bytes == 0 && seconds < 10.0))
        return window.lastRate;
    double rate = static_cast<double>(window.bytes) / (seconds * 1000.0) * 1000.0;
    if (rate < 0)
        rate = 0;
    // Clamped before the cast, because converting a double beyond the int32_t range is undefined.
    if (rate > INT32_MAX)
        rate = INT32_MAX;
    window.lastRate = static_cast<int32_t>(rate);
    window.start = now;
    window.bytes = 0;
    return window.lastRate;
}

int32_t TransferRate::CurrentRate(bool transferWindow, int64_t now) {
    return Measure(transferWindow ? written_ : held_, now);
}

double TransferRate::Smooth(int64_t now) {
    const int32_t rate = CurrentRate(!selectHeld_, now);
    // A measured rate is folded in again on each call, even when no new window has closed, so the
    // pace of calls decides how fast the average moves.
    if (rate != -1)
        smoothed_ = 0.01 * rate + 0.99 * smoothed_;
    return smoothed_;
}

std::u16string TransferRate::RateText(int64_t now) {
    return SpeedText(static_cast<int64_t>(Smooth(now)));
}

} // namespace tvn::crawler
