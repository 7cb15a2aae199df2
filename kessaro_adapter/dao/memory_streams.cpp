/*
 * Implements reading from and appending to strings in memory, with a read position that only moves
 * forward.
 */
#include "kessaro_adapter/dao/memory_streams.h"

#include <algorithm>
#include <cstring>

namespace tvn::dao {

std::streamsize MemoryInputStream::read(char* buffer, std::streamsize count) {
    // A negative count would turn into a huge unsigned number in the cast below.
    if (count <= 0)
        return 0;
    const std::size_t taken = std::min(source->size() - position, static_cast<std::size_t>(count));
    std::memcpy(buffer, source->data() + position, taken);
    position += taken;
    return static_cast<std::streamsize>(taken);
}

std::uint64_t MemoryInputStream::getSize() {
    return source->size() - position;
}

std::streamsize MemoryOutputStream::write(const char* data, std::streamsize count) {
    target->append(data, static_cast<std::size_t>(count));
    return count;
}

} // namespace tvn::dao
