#pragma once

// The published lookup3 hash of byte strings (its little-endian byte-wise
// form, public-domain constants), with which the Windows Calendar adaptor
// fingerprints an entry. The same bytes give the same hash on every machine.

#include <cstddef>
#include <cstdint>

// A count of 0 answers 0xDEADBEEF + initialValue, as the published algorithm does.
std::uint32_t HashLittle(const void* bytes, std::size_t count, std::uint32_t initialValue);
