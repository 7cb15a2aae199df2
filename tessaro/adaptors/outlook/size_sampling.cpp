/*
 * Chooses which messages are measured and estimates the bytes of the others from them. The count
 * so far gives a percentage, the percentage sets the run pattern, and the opened and skipped
 * counts then scale the measured increase. Only SamplingRuns keeps state, its position within the
 * current run.
 */
#include "tessaro/adaptors/outlook/size_sampling.h"

#include <limits>

namespace tvnDB {

int SampledSharePercent(std::uint32_t countedBefore) {
    if (countedBefore <= 1000)
        return 100;
    if (countedBefore <= 2000)
        return 90;
    if (countedBefore <= 5000)
        return 80;
    if (countedBefore <= 8000)
        return 70;
    if (countedBefore <= 10000)
        return 50;
    return 20;
}

// Integer division sets the run: 90 gives 9 opened out of 10, while 5 gives 0 out of 9, raised to
// 1.
SamplingRuns::SamplingRuns(int sharePercent)
    : cOpenedPerRun(sharePercent / 10), cRunLength(sharePercent / 10 + (100 - sharePercent) / 10) {
    // A run that opens nothing would leave nothing to estimate from.
    if (cOpenedPerRun < 1)
        cOpenedPerRun = 1;
    // A share of 120 gives 12 opened in a length of 10, so the length becomes 12. It is also the
    // divisor in NextIsOpened and must not be 0.
    if (cRunLength < cOpenedPerRun)
        cRunLength = cOpenedPerRun;
}

bool SamplingRuns::NextIsOpened() {
    const bool opened = cPosition < cOpenedPerRun;
    cPosition = (cPosition + 1) % cRunLength;
    return opened;
}

std::uint64_t ExtrapolatedBytes(std::uint64_t increase, std::uint32_t opened,
                                std::uint32_t skipped) {
    if (opened == 0 || skipped == 0)
        return 0;
    const double estimate =
        static_cast<double>(increase) / static_cast<double>(opened) * static_cast<double>(skipped);
    // 2^64 as a double; anything at or above it is beyond the total's range.
    if (estimate >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(estimate);
}

std::uint64_t SaturatingAdd(std::uint64_t left, std::uint64_t right) {
    // Unsigned addition wraps, so an overflow shows as a sum below an operand: (2^64 - 2) + 5
    // gives 3.
    const std::uint64_t sum = left + right;
    return sum < left ? std::numeric_limits<std::uint64_t>::max() : sum;
}

std::uint64_t SaturatingSubtract(std::uint64_t left, std::uint64_t right) {
    return right >= left ? 0 : left - right;
}

std::uint32_t SaturatedTo32(std::uint64_t value) {
    const std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value > largest ? largest : value);
}

} // namespace tvnDB
