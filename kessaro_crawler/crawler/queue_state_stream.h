#pragma once

// The parts of the binary queue-state stream: verified fixed-width fields
// and strings (an int32 count of UTF-16 units plus one, the text, a zero
// unit), little-endian throughout.

#include "kessaro_crawler/crawler/file_objects.h"
#include "kessaro_crawler/crawler/file_queue_entry.h"
#include "kessaro_crawler/crawler/path_node_tree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace tvn::crawler {

// Raise "Error writing data" / "Error reading data" when the file takes or
// gives fewer bytes than the field's width.
void WriteStreamBytes(FlapFiles::CFileBase& file, const void* data, std::uint64_t size);
void ReadStreamBytes(FlapFiles::CFileBase& file, void* data, std::uint64_t size);

template <typename Value>
void WriteStreamValue(FlapFiles::CFileBase& file, Value value) {
    static_assert(std::is_arithmetic_v<Value>);
    WriteStreamBytes(file, &value, sizeof value);
}

template <typename Value>
Value ReadStreamValue(FlapFiles::CFileBase& file) {
    static_assert(std::is_arithmetic_v<Value>);
    Value value{};
    ReadStreamBytes(file, &value, sizeof value);
    return value;
}

void WriteString(FlapFiles::CFileBase& file, std::u16string_view text);
// A count beyond what is left of the stream is "Error reading data"; the
// text ends at its first zero unit.
std::u16string ReadString(FlapFiles::CFileBase& file);

// One entry record: class byte 'e', four reserved bytes, path and checksum
// (empty when absent), then the fixed-width fields.
void WriteEntry(FlapFiles::CFileBase& file, const FileQueueEntry& entry);
FileQueueEntry ReadEntry(FlapFiles::CFileBase& file);

// No path the file system opens nests deeper: every level takes at least a
// character and a separator of its 4096.
inline constexpr int MaxStreamDepth = 2048;

// One node record with everything below it; 'd' and 'c' records. A stream
// nested deeper than MaxStreamDepth, or announcing more children than its
// remaining bytes can hold, is "Error reading data".
std::unique_ptr<PathNode> ReadNode(FlapFiles::CFileBase& file);

} // namespace tvn::crawler
