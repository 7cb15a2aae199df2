#pragma once

// The upload service's checksum: SHA-1 as 40 upper-case hex digits. Up to
// 1,999,999 bytes it covers every byte. From 2,000,000 bytes on it covers only
// the last 2,000,000 bytes followed by the length as 30 zero-padded decimal
// digits: a change before the tail that keeps the length is NOT seen, so an
// edited large file can look unchanged to the service. The service compares by
// this rule, so it is kept as it is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tvn::crawler {

inline constexpr int64_t ChecksumTailBytes = 2'000'000;

// Of a segment or small body held in memory.
std::u16string ChecksumOfBytes(std::string_view bytes);
// Of `length` bytes of which only the last ones are at hand: all of them below
// the tail size, else (at least) the last ChecksumTailBytes.
std::u16string ChecksumOfTail(std::string_view lastBytes, int64_t length);

// Of count bytes of the file from start (count -1: to the end), read from an open
// descriptor with positioned reads; none when the bytes cannot all be read.
std::optional<std::u16string> ComputeStreamChecksum(int descriptor, int64_t length, int64_t start,
                                                    int64_t count);

// Of the whole file at path; none when it cannot be opened or read.
std::optional<std::u16string> ComputeFileChecksum(const std::string& path);

} // namespace tvn::crawler
