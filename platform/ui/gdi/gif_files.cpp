/*
 * Decodes the first image of an in-memory GIF into a 32-bit bitmap and registers it as a GDI
 * object. ReadGif walks the blocks in file order through one Reader, whose offset is the shared
 * position: signature, screen header, optional global palette, then extensions until an image
 * descriptor appears. That image's sub-blocks are joined, expanded by Decompress into colour
 * indexes, and placed row by row through RowOrder. Structural damage gives null, which
 * LoadBitmapFromGif turns into a last-error code, while a code stream that merely stops early
 * still yields a bitmap.
 */
#include "platform/ui/gdi/gif_files.h"

#include "platform/ui/gdi/gdi_object.h"
#include "platform/ui/gdi/gdi_object_table.h"
#include "platform/win32/last_error.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
namespace {

// As for PNG: the header alone decides the pixel memory, so it is bounded first.
constexpr std::uint64_t kMostGifPixels = std::uint64_t{4096} * 4096;

// A cursor over borrowed bytes, which must outlive it. Byte, Word and Skip do no checking of their
// own: callers ask Has first for everything they are about to take.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // Subtracting keeps the test free of overflow, which offset_ + count could suffer; it relies
    // on offset_ not passing size_.
    bool Has(std::size_t count) const { return count <= size_ - offset_; }
    std::uint8_t Byte() { return data_[offset_++]; }
    int Word() {
        const int low = data_[offset_];
        const int high = data_[offset_ + 1];
        offset_ += 2;
        return low | (high << 8);
    }
    const std::uint8_t* Here() const { return data_ + offset_; }
    void Skip(std::size_t count) { offset_ += count; }

    // The chained sub-blocks from here on, joined; nothing when the chain runs off the data.
    std::optional<std::vector<std::uint8_t>> SubBlocks() {
        std::vector<std::uint8_t> joined;
        while (Has(1)) {
            const std::size_t length = Byte();
            if (length == 0)
                return joined;
            // The length byte comes from the data, so it is checked before the range is copied.
            if (!Has(length))
                return std::nullopt;
            joined.insert(joined.end(), Here(), Here() + length);
            Skip(length);
        }
        return std::nullopt;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

using Palette = std::vector<std::uint32_t>;

std::optional<Palette> ReadPalette(Reader& reader, int packed) {
    // The low three bits give the size: 0 means 2 entries, 7 means 2 << 7 = 256, which take 768
    // bytes.
    const std::size_t entries = std::size_t{2} << (packed & 7);
    if (!reader.Has(entries * 3))
        return std::nullopt;
    Palette palette(entries);
    for (auto& colour : palette) {
        const std::uint32_t red = reader.Byte();
        const std::uint32_t green = reader.Byte();
        const std::uint32_t blue = reader.Byte();
        colour = 0xFF000000u | (red << 16) | (green << 8) | blue;
    }
    return palette;
}

// Colour indexes of `count` pixels from the LZW code stream; fewer when the stream ends early.
std::optional<std::vector<std::uint8_t>> Decompress(const std::vector<std::uint8_t>& stream, int minimumCodeSize,
                                                    std::size_t count) {
    // Bounds the shift below and keeps every literal index within a byte.
    if (minimumCodeSize < 2 || minimumCodeSize > 8)
        return std::nullopt;
    constexpr int kMostCodes = 4096;
    // With a minimum size of 2, literals are 0 to 3, clear is 4, end is 5, the first free entry is
    // 6 and codes start 3 bits wide.
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    std::array<std::uint16_t, kMostCodes> prefix{};
    std::array<std::uint8_t, kMostCodes> suffix{};
    // One place more than the table, for the extra pixel pushed when a code names the entry still
    // being built.
    std::array<std::uint8_t, kMostCodes + 1> stack{};
    for (int code = 0; code < clear; ++code)
        suffix[code] = static_cast<std::uint8_t>(code);
    std::vector<std::uint8_t> out;
    out.reserve(count);
    int codeSize = minimumCodeSize + 1;
    int next = clear + 2;
    int previous = -1;
    std::uint8_t first = 0;
    std::uint32_t bits = 0;
    int bitCount = 0;
    std::size_t at = 0;
    while (out.size() < count) {
        // Codes are packed low bit first. Fewer than 12 bits are pending before each byte is
        // added, so 32 bits are ample.
        while (bitCount < codeSize && at < stream.size()) {
            bits |= std::uint32_t{stream[at++]} << bitCount;
            bitCount += 8;
        }
        if (bitCount < codeSize)
            break;
        const int code = static_cast<int>(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        bitCount -= codeSize;
        if (code == clear) {
            codeSize = minimumCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end)
            break;
        // The first code after a clear has no predecessor to extend, so it must be a literal and
        // adds no table entry.
        if (previous < 0) {
            if (code >= clear)
                return std::nullopt;
            first = static_cast<std::uint8_t>(code);
            out.push_back(first);
            previous = code;
            continue;
        }
        int walk = code;
        std::size_t depth = 0;
        // A code may name the entry about to be added: the previous string plus its own first
        // pixel. After clear, 0, the code 6 equals next, so it yields 0 0. Anything higher is
        // damage.
        if (code >= next) {
            if (code != next)
                return std::nullopt;
            stack[depth++] = first;
            walk = previous;
        }
        // Prefix links run from the last pixel to the first, so the string is stacked and popped
        // in reverse. Each link points to an older code, so the walk ends at a literal.
        while (walk >= clear) {
            stack[depth++] = suffix[walk];
            walk = prefix[walk];
        }
        first = suffix[walk];
        stack[depth++] = first;
        while (depth > 0 && out.size() < count)
            out.push_back(stack[--depth]);
        // A full table stops growing but decoding goes on with 12-bit codes until a clear arrives.
        if (next < kMostCodes) {
            prefix[next] = static_cast<std::uint16_t>(previous);
            suffix[next] = first;
            ++next;
            // Width grows once next no longer fits: after entries 6 and 7, next is 8 and codes
            // become 4 bits wide.
            if (next == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        previous = code;
    }
    return out;
}

// Row order of an interlaced image: every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<int> RowOrder(int height, bool interlaced) {
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (int row = 0; row < height; ++row)
            rows.push_back(row);
        return rows;
    }
    // For height 10 the passes give 0 8, 4, 2 6, 1 3 5 7 9; each row appears once, and short
    // images simply skip empty passes.
    for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
        for (int row = start; row < height; row += step)
            rows.push_back(row);
    return rows;
}

HBITMAP ReadGif(const std::uint8_t* data, std::size_t size, POINT* place) {
    Reader reader(data, size);
    // Covers the 6 signature bytes and the 7 bytes of screen header read below without further
    // checks.
    if (!reader.Has(13))
        return nullptr;
    const std::uint8_t* header = reader.Here();
    if (header[0] != 'G' || header[1] != 'I' || header[2] != 'F' || header[3] != '8' ||
        (header[4] != '7' && header[4] != '9') || header[5] != 'a')
        return nullptr;
    reader.Skip(6);
    reader.Word();
    reader.Word();
    const int packed = reader.Byte();
    reader.Skip(2);
    Palette global;
    if (packed & 0x80) {
        auto table = ReadPalette(reader, packed);
        if (!table)
            return nullptr;
        global = std::move(*table);
    }
    std::optional<int> transparent;
    while (reader.Has(1)) {
        const std::uint8_t kind = reader.Byte();
        if (kind == 0x21) {
            if (!reader.Has(1))
                return nullptr;
            const std::uint8_t label = reader.Byte();
            auto body = reader.SubBlocks();
            if (!body)
                return nullptr;
            // Only the latest graphic control block before the image counts; one without the flag
            // cancels an earlier transparent index.
            if (label == 0xF9 && body->size() >= 4)
                transparent = ((*body)[0] & 1) ? std::optional<int>((*body)[3]) : std::nullopt;
            continue;
        }
        if (kind != 0x2C || !reader.Has(10))
            return nullptr;
        const int left = reader.Word();
        const int top = reader.Word();
        const int width = reader.Word();
        const int height = reader.Word();
        const int imagePacked = reader.Byte();
        // Widened to 64 bits before multiplying, since 65535 * 65535 overflows an int.
        if (width == 0 || height == 0 || std::uint64_t(width) * std::uint64_t(height) > kMostGifPixels)
            return nullptr;
        Palette local;
        if (imagePacked & 0x80) {
            auto table = ReadPalette(reader, imagePacked);
            if (!table)
                return nullptr;
            local = std::move(*table);
        }
        // A palette that was read has at least 2 entries, so empty means the image brought none of
        // its own.
        const Palette& colours = local.empty() ? global : local;
        if (!reader.Has(1))
            return nullptr;
        const int codeSize = reader.Byte();
        auto stream = reader.SubBlocks();
        if (!stream)
            return nullptr;
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        auto indexes = Decompress(*stream, codeSize, count);
        if (!indexes)
            return nullptr;
        auto bitmap = std::make_shared<BitmapObject>(width, height);
        const std::vector<int> rows = RowOrder(height, (imagePacked & 0x40) != 0);
        // Runs over the decoded indexes, which may be fewer than count; pixels beyond them are
        // left as the new bitmap had them.
        for (std::size_t at = 0; at < indexes->size(); ++at) {
            const int index = (*indexes)[at];
            const int x = static_cast<int>(at % static_cast<std::size_t>(width));
            const int y = rows[at / static_cast<std::size_t>(width)];
            if (transparent && index == *transparent)
                bitmap->At(x, y) = 0;
            else
                bitmap->At(x, y) = index < static_cast<int>(colours.size()) ? colours[index] : 0xFF000000u;
        }
        // Written only once decoding has succeeded, so a failed load leaves the caller's point
        // untouched.
        if (place)
            *place = POINT{left, top};
        return reinterpret_cast<HBITMAP>(AddGdiObject(std::move(bitmap)));
    }
    return nullptr;
}

} // namespace

// Null data is refused before a Reader is built. The caller releases a returned bitmap with
// DeleteObject.
HBITMAP LoadBitmapFromGif(const std::uint8_t* data, std::size_t size, POINT* place) {
    HBITMAP bitmap = data ? ReadGif(data, size, place) : nullptr;
    if (!bitmap)
        SetLastError(ERROR_INVALID_DATA);
    return bitmap;
}

} // namespace platform
