/*
 * Converts between PNG files and bitmap objects through libpng, whose errors come back as a jump
 * to the setjmp point in ReadPng or WritePng, not as return values. Loading brings each PNG form
 * to one 32-bit layout and decodes it straight into the new bitmap's pixels, which enter the GDI
 * object table only once the whole file has been read. Saving encodes into a temporary neighbour
 * of the target, closes it and then renames it. The two helpers only report success or failure;
 * the public functions choose the last error and own the open file.
 */
#include "platform/ui/gdi/png_files.h"

#include "platform/ui/gdi/gdi_object.h"
#include "platform/ui/gdi/gdi_object_table.h"
#include "platform/win32/last_error.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace {

// Pictures larger than this are refused before any pixel memory is taken: the
// header alone decides how much is allocated, and a file of a few kilobytes
// can claim gigabytes of pixels. 64 MiB covers any screen the program draws on.
constexpr png_uint_32 kMostPngSide = 16384;
// At four bytes a pixel this is the 64 MiB. A long narrow picture may still use the full side:
// 16384 x 1024 just passes, 16384 x 1025 does not.
constexpr std::uint64_t kMostPngPixels = std::uint64_t{4096} * 4096;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using PngFile = std::unique_ptr<std::FILE, FileCloser>;

HBITMAP ReadPng(std::FILE* file) {
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!reader)
        return nullptr;
    png_infop info = png_create_info_struct(reader);
    if (!info) {
        png_destroy_read_struct(&reader, nullptr, nullptr);
        return nullptr;
    }
    // Has to come before png_read_info, which checks the header against these limits and raises
    // the error itself.
    png_set_user_limits(reader, kMostPngSide, kMostPngSide);
    // Declared before setjmp: libpng jumps back here on a damaged file.
    std::shared_ptr<BitmapObject> bitmap;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(reader))) {
        png_destroy_read_struct(&reader, &info, nullptr);
        return nullptr;
    }
    png_init_io(reader, file);
    png_read_info(reader, info);
    const auto width = png_get_image_width(reader, info);
    const auto height = png_get_image_height(reader, info);
    // png_error does not return, so the bitmap below is never allocated for a refused size. 8192 x
    // 8192, for instance, is four times the limit.
    if (std::uint64_t{width} * height > kMostPngPixels)
        png_error(reader, "picture too large");
    // Every form becomes 8-bit BGRA, which is 0xAARRGGBB in memory on this machine.
    png_set_expand(reader);
    png_set_strip_16(reader);
    png_set_gray_to_rgb(reader);
    png_set_bgr(reader);
    // Pictures without alpha get 0xFF as their fourth byte and so load opaque; those with alpha
    // already have four channels and keep them.
    png_set_filler(reader, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(reader);
    // Settles the row layout after the conversions above, so it must follow them all and precede
    // the first row read.
    png_read_update_info(reader, info);
    bitmap = std::make_shared<BitmapObject>(static_cast<int>(width), static_cast<int>(height));
    rows.resize(height);
    for (png_uint_32 row = 0; row < height; ++row)
        rows[row] = reinterpret_cast<png_bytep>(&bitmap->At(0, static_cast<int>(row)));
    png_read_image(reader, rows.data());
    // Reads on to the closing chunk, so a file cut off after its last pixel row is refused too.
    png_read_end(reader, nullptr);
    png_destroy_read_struct(&reader, &info, nullptr);
    return reinterpret_cast<HBITMAP>(AddGdiObject(std::move(bitmap)));
}

bool WritePng(const BitmapObject& bitmap, std::FILE* file) {
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!writer)
        return false;
    png_infop info = png_create_info_struct(writer);
    if (!info) {
        png_destroy_write_struct(&writer, nullptr);
        return false;
    }
    std::vector<png_byte> row(static_cast<std::size_t>(bitmap.width) * 3);
    if (setjmp(png_jmpbuf(writer))) {
        png_destroy_write_struct(&writer, &info);
        return false;
    }
    png_init_io(writer, file);
    png_set_IHDR(writer, info, static_cast<png_uint_32>(bitmap.width),
                 static_cast<png_uint_32>(bitmap.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            // The alpha byte is dropped: 0xFFC80A14 is written as the bytes C8, 0A, 14.
            const std::uint32_t pixel = bitmap.At(x, y);
            row[static_cast<std::size_t>(x) * 3] = static_cast<png_byte>(pixel >> 16);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<png_byte>(pixel >> 8);
            row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<png_byte>(pixel);
        }
        png_write_row(writer, row.data());
    }
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
    return true;
}

} // namespace

HBITMAP LoadBitmapFromPng(const std::filesystem::path& file) {
    PngFile opened(std::fopen(file.c_str(), "rb"));
    if (!opened) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    HBITMAP bitmap = ReadPng(opened.get());
    if (!bitmap)
        SetLastError(ERROR_INVALID_DATA);
    return bitmap;
}

// Written beside the target and renamed over it only once complete, so a
// failed write leaves the old picture, and a link at the target is replaced,
// not written through.
bool SaveBitmapToPng(HBITMAP handle, const std::filesystem::path& file) {
    auto bitmap = FindGdiObjectOf<BitmapObject>(reinterpret_cast<HGDIOBJ>(handle));
    if (!bitmap)
        return false;
    std::string temporary = file.string() + ".XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    // On success the stream owns the descriptor; on failure it is still ours and is closed by
    // hand.
    PngFile opened(fdopen(descriptor, "wb"));
    if (!opened) {
        SetLastErrorFromErrno(errno);
        close(descriptor);
        unlink(temporary.c_str());
        return false;
    }
    const bool written = WritePng(*bitmap, opened.get());
    // Buffered data may reach the disk only at fclose, so its result counts as part of the write.
    // release() keeps the deleter from closing the file a second time.
    const int closeError = std::fclose(opened.release()) == 0 ? 0 : errno;
    if (!written || closeError != 0) {
        unlink(temporary.c_str());
        if (closeError != 0)
            SetLastErrorFromErrno(closeError);
        else
            SetLastError(ERROR_GEN_FAILURE);
        return false;
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        SetLastErrorFromErrno(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace platform
