#include "tessaro/toolbox/images/jpeg_conversion.h"

#include "platform/files/replacing_file.h"
#include "platform/places/places.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>

// The library's header needs FILE and size_t declared first.
#include <jpeglib.h>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

FileHandle OpenFile(const std::u16string& path, const char* mode) {
    const std::filesystem::path file = platform::ToLinuxPath(path);
    if (file.empty())
        return nullptr;
    return FileHandle(std::fopen(file.c_str(), mode));
}

// The library keeps a pointer to `library`; being the first member, it is
// also a pointer to the whole manager.
struct ErrorManager {
    jpeg_error_mgr library;
    std::jmp_buf jump;
};

// Everything the decoding touches lives here, in the caller's frame, so that
// a jump back finds it as it was last written.
struct Decoder {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    PixelBuffer pixels;
};

void TraceLibraryMessage(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX] = {};
    info->err->format_message(info, message);
    TraceWriteA(10, "JpegFileToRgb [%s]", static_cast<const char*>(message));
}

[[noreturn]] void JumpBack(j_common_ptr info) {
    // Returns before the jump, so no object of ours is skipped by it.
    TraceLibraryMessage(info);
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Corrupt or truncated data is only a warning to the library, which would
// fill the rest of the image with grey; here it is the end of the decoding.
void RefuseWarnings(j_common_ptr info, int level) {
    if (level < 0)
        JumpBack(info);
}

void ExpandGreyRow(const JSAMPLE* grey, BYTE* target, JDIMENSION width) {
    for (JDIMENSION x = 0; x < width; ++x) {
        target[3 * x] = grey[x];
        target[3 * x + 1] = grey[x];
        target[3 * x + 2] = grey[x];
    }
}

// Every local here is trivial: a jump back from the library skips this frame.
bool ReadImage(Decoder& decoder, std::FILE* file) {
    jpeg_decompress_struct& info = decoder.info;
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // CMYK pictures would need a colour conversion of their own.
    const int components = info.output_components;
    if (components != 1 && components != 3)
        return false;
    const std::size_t rowBytes = std::size_t{info.output_width} * 3;
    decoder.pixels.reset(new (std::nothrow) BYTE[rowBytes * info.output_height]);
    if (!decoder.pixels)
        return false;
    JSAMPARRAY greyRow = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info),
                                                   JPOOL_IMAGE, info.output_width, 1);
    while (info.output_scanline < info.output_height) {
        BYTE* target = decoder.pixels.get() + rowBytes * info.output_scanline;
        if (components == 3) {
            JSAMPROW row = target;
            jpeg_read_scanlines(&info, &row, 1);
            continue;
        }
        jpeg_read_scanlines(&info, greyRow, 1);
        ExpandGreyRow(greyRow[0], target, info.output_width);
    }
    jpeg_finish_decompress(&info);
    return true;
}

bool DecodeGuarded(Decoder& decoder, std::FILE* file) {
    if (setjmp(decoder.errors.jump) != 0)
        return false;
    return ReadImage(decoder, file);
}

void PutLittleEndian(BYTE* target, DWORD value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        target[i] = static_cast<BYTE>(value >> (8 * i));
}

struct BmpHeader {
    BYTE bytes[54] = {};
};

BmpHeader MakeHeader(UINT width, UINT height, std::size_t stride) {
    BmpHeader header;
    BYTE* b = header.bytes;
    b[0] = 'B';
    b[1] = 'M';
    PutLittleEndian(b + 2, static_cast<DWORD>(stride * height + 54), 4);
    PutLittleEndian(b + 10, 54, 4);
    PutLittleEndian(b + 14, 40, 4);
    PutLittleEndian(b + 18, width, 4);
    PutLittleEndian(b + 22, height, 4);
    PutLittleEndian(b + 26, 1, 2);
    PutLittleEndian(b + 28, 24, 2);
    return header;
}

bool WriteAll(platform::ReplacingFile& file, const void* bytes, std::size_t count) {
    return file.Write(bytes, count) == count;
}

} // namespace

PixelBuffer JpegFileToRgb(const std::u16string& path, UINT& width, UINT& height) {
    width = 0;
    height = 0;
    FileHandle file = OpenFile(path, "rb");
    if (!file)
        return nullptr;
    Decoder decoder;
    decoder.info.err = jpeg_std_error(&decoder.errors.library);
    decoder.errors.library.error_exit = JumpBack;
    decoder.errors.library.emit_message = RefuseWarnings;
    const bool decoded = DecodeGuarded(decoder, file.get());
    const UINT decodedWidth = decoder.info.output_width;
    const UINT decodedHeight = decoder.info.output_height;
    jpeg_destroy_decompress(&decoder.info);
    if (!decoded)
        return nullptr;
    width = decodedWidth;
    height = decodedHeight;
    return std::move(decoder.pixels);
}

bool BgrFromRgb(BYTE* buffer, UINT width, UINT height) {
    if (buffer == nullptr)
        return false;
    const std::size_t pixels = std::size_t{width} * height;
    for (std::size_t i = 0; i < pixels; ++i)
        std::swap(buffer[3 * i], buffer[3 * i + 2]);
    return true;
}

bool FlipRowsVertically(BYTE* buffer, UINT rowBytes, UINT rowCount) {
    if (buffer == nullptr)
        return false;
    for (UINT i = 0; i < rowCount / 2; ++i) {
        BYTE* upper = buffer + std::size_t{rowBytes} * i;
        BYTE* lower = buffer + std::size_t{rowBytes} * (rowCount - 1 - i);
        std::swap_ranges(upper, upper + rowBytes, lower);
    }
    return true;
}

void BmpWriter::SaveBmp24(const std::u16string& path, const BYTE* buffer, UINT width, UINT height) {
    const std::size_t rowBytes = std::size_t{width} * 3;
    const std::size_t stride = (std::size_t{width} * 24 + 31) / 32 * 4;
    if (buffer == nullptr && rowBytes * height != 0) {
        BmpStatusText = u"fwrite error\nGiving up";
        return;
    }
    const std::filesystem::path target = platform::ToLinuxPath(path);
    platform::ReplacingFile file(target);
    if (target.empty() || !file.valid()) {
        BmpStatusText = u"Can't open file for writing";
        return;
    }
    const BmpHeader header = MakeHeader(width, height, stride);
    bool written = WriteAll(file, header.bytes, sizeof header.bytes);
    const BYTE padding[3] = {};
    for (UINT row = 0; written && row < height; ++row) {
        written = WriteAll(file, buffer + rowBytes * row, rowBytes) &&
                  WriteAll(file, padding, stride - rowBytes);
    }
    // A picture cut short never takes the place of the one there before.
    if (!written || file.Commit() != platform::ReplacingFile::Outcome::Done)
        BmpStatusText = u"fwrite error\nGiving up";
}
