#pragma once

namespace tvnDB {

// The trace levels the store writes at: each operation's steps, and their details.
inline constexpr int traceSteps = 30;
inline constexpr int traceDetails = 40;

} // namespace tvnDB
