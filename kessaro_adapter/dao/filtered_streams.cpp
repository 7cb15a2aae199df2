/*
 * Runs a filter over stream content in fixed-size chunks, on the way in or on the way out. The
 * reading side pulls whole chunks, filters them in a scratch area and keeps what the caller did
 * not ask for in a buffer for later reads. The writing side forwards filtered whole chunks and
 * holds back the unfiltered rest until more data or the close. The sized variant adds a limit on
 * top of the reading side and treats an early end as an error.
 */
#include "kessaro_adapter/dao/filtered_streams.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace tvn::dao {

namespace {

// One read may need more than the usual buffer; it grows only then.
constexpr std::size_t kChunksBuffered = 10000;

unsigned char* bytesOf(char* bytes) {
    return reinterpret_cast<unsigned char*>(bytes);
}

} // namespace

FilteredInputStream::FilteredInputStream(std::shared_ptr<IInputStream> inner,
                                         std::uint32_t chunkSize, ChunkFilter filter)
    : inner(std::move(inner)), chunkSize(chunkSize), filter(std::move(filter)) {
    // With a chunk size of 0, the rounding in read would divide by zero and the loop in transform
    // would never shrink its input.
    if (chunkSize == 0)
        throw std::invalid_argument("FilteredInputStream: chunk size 0");
    try {
        buffer.resize(static_cast<std::size_t>(chunkSize) * kChunksBuffered);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("FilteredInputStream Bad memory allocation");
    }
}

std::uint64_t FilteredInputStream::getSize() {
    return inner->getSize();
}

std::size_t FilteredInputStream::readChunks(std::vector<char>& scratch) {
    // A short read in the middle (a slow device) must not cut a chunk in two.
    std::size_t filled = 0;
    while (filled < scratch.size()) {
        const std::streamsize got = inner->read(
            scratch.data() + filled, static_cast<std::streamsize>(scratch.size() - filled));
        if (got < 1) {
            // Remembered so that read does not ask the inner stream again after its end, but
            // serves what is still buffered.
            ended = true;
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

void FilteredInputStream::transform(char* bytes, std::size_t size) {
    // The comparison is strict so that the last chunk, full or short, goes to the filter after the
    // loop: 32 bytes in chunks of 16 give 16 and 16, 20 bytes give 16 and 4. The size must not be
    // 0, which read ensures by stopping first.
    while (size > chunkSize) {
        filter(bytesOf(bytes), chunkSize);
        bytes += chunkSize;
        size -= chunkSize;
    }
    filter(bytesOf(bytes), static_cast<std::uint32_t>(size));
}

void FilteredInputStream::append(const char* bytes, std::size_t size) {
    if (buffered + size > buffer.size()) {
        try {
            // Grows past the need to spare later growth: 200000 bytes arriving at an empty buffer
            // of 160000 make it 360000.
            buffer.resize(buffer.size() + buffered + size);
        } catch (const std::bad_alloc&) {
            throw std::runtime_error("FilteredInputStream Bad memory allocation");
        }
    }
    std::memcpy(buffer.data() + buffered, bytes, size);
    buffered += size;
}

std::streamsize FilteredInputStream::read(char* target, std::streamsize count) {
    if (count < 1 || target == nullptr)
        return -1;
    const auto wanted = static_cast<std::size_t>(count);
    if (!ended && buffered < wanted) {
        // Rounded up to whole chunks: with chunks of 16, a request for 1 byte reads 16 and one for
        // 40 reads 48.
        std::vector<char> scratch((wanted + chunkSize - 1) / chunkSize * chunkSize);
        while (buffered < wanted && !ended) {
            const std::size_t got = readChunks(scratch);
            if (got == 0)
                break;
            transform(scratch.data(), got);
            append(scratch.data(), got);
        }
    }
    const std::size_t delivered = std::min(wanted, buffered);
    if (delivered == 0)
        return -1;
    std::memcpy(target, buffer.data(), delivered);
    // The ranges may overlap when more is left than was delivered, so memcpy would not do here.
    std::memmove(buffer.data(), buffer.data() + delivered, buffered - delivered);
    buffered -= delivered;
    return static_cast<std::streamsize>(delivered);
}

FilteredOutputStream::FilteredOutputStream(std::shared_ptr<IOutputStream> inner,
                                           std::uint32_t chunkSize, ChunkFilter filter)
    : inner(std::move(inner)), chunkSize(chunkSize), filter(std::move(filter)) {
    if (chunkSize == 0)
        throw std::invalid_argument("FilteredOutputStream: chunk size 0");
    pending.reserve(chunkSize);
}

void FilteredOutputStream::forward(const char* data, std::size_t size) {
    while (size > 0) {
        // The inner stream may take only part: if it takes 10 of 16 bytes, the next round offers
        // the remaining 6.
        const std::streamsize taken = inner->write(data, static_cast<std::streamsize>(size));
        // A sink that takes nothing would hold the writer forever.
        if (taken < 1)
            throw std::runtime_error("FilteredOutputStream: the inner stream takes nothing");
        data += taken;
        size -= static_cast<std::size_t>(taken);
    }
}

std::streamsize FilteredOutputStream::write(const char* data, std::streamsize count) {
    if (count <= 0)
        return 0;
    // Works on a copy, so the caller's data stays unfiltered, and pending keeps its old content if
    // the filter or the inner stream throws.
    std::vector<char> block(pending);
    block.insert(block.end(), data, data + count);
    const std::size_t whole = block.size() / chunkSize * chunkSize;
    for (std::size_t offset = 0; offset < whole; offset += chunkSize)
        filter(bytesOf(block.data() + offset), chunkSize);
    forward(block.data(), whole);
    pending.assign(block.begin() + static_cast<std::ptrdiff_t>(whole), block.end());
    // Held-back bytes count as written. With chunks of 16, a write of 20 forwards 16, keeps 4 and
    // returns 20.
    return count;
}

void FilteredOutputStream::close() {
    if (!pending.empty()) {
        std::vector<char> tail;
        // Emptied before filtering, so a second close cannot send the tail twice. If the filter
        // throws, the inner stream is not closed.
        tail.swap(pending);
        filter(bytesOf(tail.data()), static_cast<std::uint32_t>(tail.size()));
        forward(tail.data(), tail.size());
    }
    inner->close();
}

} // namespace tvn::dao

std::streamsize SizedFilteredInputStream::read(char* target, std::streamsize count) {
    // Invalid requests go to the base for its -1; otherwise they would look like content that
    // ended too early.
    if (!sized || count < 1 || target == nullptr)
        return tvn::dao::FilteredInputStream::read(target, count);
    if (remaining == 0)
        return -1;
    // Never asks past the announced length: with 5 bytes remaining, a request for 40 becomes 5,
    // and filler decoded after them stays undelivered.
    const auto wanted = static_cast<std::streamsize>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count), remaining));
    const std::streamsize got = tvn::dao::FilteredInputStream::read(target, wanted);
    if (got < 1)
        throw std::runtime_error("Stored content shorter than announced");
    remaining -= static_cast<std::uint64_t>(got);
    return got;
}
