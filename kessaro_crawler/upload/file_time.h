#pragma once

// File times: UTC in 100 ns units since 1601, as the queues and the service keep them.

#include <cstdint>

namespace tvn::crawler {

inline constexpr int64_t FileTimeTicksPerMillisecond = 10'000;
inline constexpr int64_t FileTimeTicksPerSecond = 10'000'000;

} // namespace tvn::crawler
