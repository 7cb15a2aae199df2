#pragma once

// The requests a controlling program writes to the command pipe, read field by field
// with every field checked against the bytes received.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tvn::crawler {

struct PipeRequest {
    std::int32_t type = 0;
    std::int32_t tag = 0;
    std::uint8_t flag = 0;   // 103 at 12, 115 at 2092
    std::int32_t value = 0;  // 114, 119 and 124 at 12
    std::u16string text;     // the path, extension or configuration path at 12
    std::u16string verb;     // 107 at 2092
};

// The request, or none when the message must be refused: shorter than its header or
// than the fixed fields its type reads, or with a length word that is not the number
// of bytes received. Texts end at their terminator, their field or the message,
// whichever comes first. Types the crawler does not know come back with only their
// header read.
std::optional<PipeRequest> ParsePipeRequest(const std::uint8_t* message, std::size_t received);

// The smallest message of a type: its header and the fixed fields the type reads.
std::size_t MinimumRequestBytes(std::int32_t type);

} // namespace tvn::crawler
