/*
 * Tests the way from a JPEG file to a bitmap file, both as a whole and step by step. Most source
 * pictures are built as netpbm text and bytes, turned into JPEGs by the cjpeg tool and decoded by
 * JpegFileToRgb; one result is compared with the output of djpeg. The bitmap tests feed BmpWriter
 * with plain buffers and read the file back byte by byte. Files go into a TemporaryFolder of each
 * test, and both tools must be found on the PATH.
 */
#include "tessaro/toolbox/images/jpeg_conversion.h"

#include "platform/files/test_support/child_process.h"

#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

// POSIX leaves this declaration to the program; the tools are started with the test's own
// environment.
extern char** environ;

namespace {

using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::TemporaryFolder;

namespace fs = std::filesystem;

struct Rgb {
    BYTE r, g, b;
};

// The libjpeg tools, run with an argument vector; false when they fail.
bool RunTool(std::vector<std::string> arguments) {
    // The pointers refer into the by-value arguments, which live until the function returns.
    // posix_spawnp needs the null pointer at the end to find the end of the list.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // A tool that was ended by a signal counts as failed, as does a non-zero exit code.
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Binary PPM: a text header with size and highest value, then three raw bytes per pixel. A 5 x 3
// picture has an 11-byte header and 45 pixel bytes.
std::string Ppm(int width, int height, const std::vector<Rgb>& pixels) {
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (const Rgb& pixel : pixels)
        ppm += {static_cast<char>(pixel.r), static_cast<char>(pixel.g), static_cast<char>(pixel.b)};
    return ppm;
}

// Binary PGM, the greyscale counterpart with one raw byte per pixel.
std::string Pgm(int width, int height, const std::vector<BYTE>& pixels) {
    std::string pgm = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    pgm.append(pixels.begin(), pixels.end());
    return pgm;
}

// Quality 100 without chroma subsampling keeps every colour within a few steps.
fs::path MakeJpeg(const TemporaryFolder& folder, const std::string& name,
                  const std::string& netpbm) {
    const fs::path source = folder.Write(name + ".pnm", netpbm);
    const fs::path jpeg = folder.path() / (name + ".jpg");
    EXPECT_TRUE(RunTool(
        {"cjpeg", "-quality", "100", "-sample", "1x1", "-outfile", jpeg.string(), source.string()}))
        << "cjpeg (libjpeg-turbo-progs) must be installed";
    return jpeg;
}

// Each byte becomes one UTF-16 unit, which is correct for ASCII paths only.
std::u16string Wide(const fs::path& path) {
    const std::string text = path.string();
    return std::u16string(text.begin(), text.end());
}

// Goes from the highest byte down, so the bytes 36 00 00 00 (hex) give 54. The cast to BYTE keeps
// bytes from 0x80 up from being sign-extended. The caller makes sure that the range lies within
// the string.
unsigned LittleEndian(const std::string& bytes, std::size_t at, int count) {
    unsigned value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | static_cast<BYTE>(bytes[at + i]);
    return value;
}

// Fifteen pixels, five per row in three rows. The odd width gives rows of 15 bytes, so the bitmap
// needs padding.
const std::vector<Rgb> colourSource = {
    {255, 0, 0},     {0, 255, 0},     {0, 0, 255},   {255, 255, 0}, {0, 255, 255},
    {255, 0, 255},   {255, 255, 255}, {0, 0, 0},     {128, 64, 32}, {32, 64, 128},
    {200, 200, 200}, {10, 20, 30},    {250, 128, 5}, {5, 128, 250}, {99, 99, 99},
};

TEST(JpegToBitmap, KeepsTheSizeAndThePixelsOfAColourPicture) {
    TemporaryFolder folder;
    const fs::path jpeg = MakeJpeg(folder, "colour", Ppm(5, 3, colourSource));

    UINT width = 0, height = 0;
    PixelBuffer pixels = JpegFileToRgb(Wide(jpeg), width, height);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(width, 5u);
    ASSERT_EQ(height, 3u);
    // JPEG is lossy even at quality 100, hence a tolerance instead of equality.
    for (std::size_t i = 0; i < colourSource.size(); ++i) {
        EXPECT_NEAR(pixels[3 * i], colourSource[i].r, 6) << i;
        EXPECT_NEAR(pixels[3 * i + 1], colourSource[i].g, 6) << i;
        EXPECT_NEAR(pixels[3 * i + 2], colourSource[i].b, 6) << i;
    }

    // SaveBmp24 writes the buffer unchanged, so both rearrangements must come before it; their
    // order between themselves does not matter.
    ASSERT_TRUE(BgrFromRgb(pixels.get(), width, height));
    ASSERT_TRUE(FlipRowsVertically(pixels.get(), width * 3, height));
    BmpWriter writer;
    const fs::path bmp = folder.path() / "colour.bmp";
    writer.SaveBmp24(Wide(bmp), pixels.get(), width, height);
    EXPECT_EQ(writer.BmpStatusText, u"OK");

    // The library's own tool decodes the same file into a bitmap as the peer.
    const fs::path peer = folder.path() / "peer.bmp";
    ASSERT_TRUE(RunTool({"djpeg", "-bmp", "-outfile", peer.string(), jpeg.string()}));
    const std::string ours = ReadWholeFile(bmp);
    const std::string theirs = ReadWholeFile(peer);
    ASSERT_EQ(ours.size(), 54u + 16 * 3) << "rows of 15 bytes padded to 16";
    ASSERT_EQ(theirs.size(), ours.size());
    // Only the pixel data after the 54 header bytes is compared, as the two writers may fill
    // header fields differently. The padding bytes are part of the comparison.
    EXPECT_EQ(ours.substr(54), theirs.substr(54));
}

TEST(JpegToBitmap, GreyscalePicturesGiveThreeEqualBytesPerPixel) {
    TemporaryFolder folder;
    const std::vector<BYTE> grey = {0, 60, 120, 180, 240, 30, 90, 150};
    const fs::path jpeg = MakeJpeg(folder, "grey", Pgm(4, 2, grey));
    UINT width = 0, height = 0;
    const PixelBuffer pixels = JpegFileToRgb(Wide(jpeg), width, height);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(width * height, grey.size());
    // The grey level may shift a little in compression, but the three bytes of a pixel are copies
    // of one sample and must match exactly.
    for (std::size_t i = 0; i < grey.size(); ++i) {
        EXPECT_NEAR(pixels[3 * i], grey[i], 4) << i;
        EXPECT_EQ(pixels[3 * i], pixels[3 * i + 1]);
        EXPECT_EQ(pixels[3 * i], pixels[3 * i + 2]);
    }
}

// A CMYK JPEG, written with the library's compressor (the tools make none).
fs::path MakeCmykJpeg(const TemporaryFolder& folder) {
    const fs::path path = folder.path() / "cmyk.jpg";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = 2;
    info.image_height = 2;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // The defaults depend on in_color_space, so it must be set before this call.
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    // Two pixels of four components each; the same row is written twice.
    JSAMPLE row[8] = {0, 50, 100, 150, 200, 250, 30, 60};
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Finishing flushes the remaining data to the file, so the file may be closed only afterwards.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
    return path;
}

TEST(JpegToBitmap, RefusesWhatItCannotDecodeWithoutHarm) {
    TemporaryFolder folder;
    const fs::path good = MakeJpeg(folder, "good", Ppm(5, 3, colourSource));
    const std::string bytes = ReadWholeFile(good);
    std::string corrupt = bytes;
    // Garbage over the entropy-coded data, between the headers and the end marker.
    for (std::size_t i = corrupt.size() - 40; i < corrupt.size() - 2; ++i)
        corrupt[i] = static_cast<char>(0xFF);

    // The cases fail at different points: some before decoding starts, some on an error or warning
    // of the library, and the CMYK file on its four components, although the library can read it.
    const struct {
        const char* name;
        fs::path path;
    } cases[] = {
        {"missing file", folder.path() / "missing.jpg"},
        {"empty file", folder.Write("empty.jpg", "")},
        {"not a JPEG", folder.Write("text.jpg", "this is not a picture")},
        {"truncated", folder.Write("half.jpg", bytes.substr(0, bytes.size() / 2))},
        {"headers only", folder.Write("headers.jpg", bytes.substr(0, 200))},
        {"corrupt data", folder.Write("corrupt.jpg", corrupt)},
        {"CMYK", MakeCmykJpeg(folder)},
        {"a folder", folder.path()},
    };
    for (const auto& c : cases) {
        // The sizes start at 99 to prove that a failure sets them to 0 and does not just leave
        // them alone.
        UINT width = 99, height = 99;
        EXPECT_EQ(JpegFileToRgb(Wide(c.path), width, height), nullptr) << c.name;
        EXPECT_EQ(width, 0u) << c.name;
        EXPECT_EQ(height, 0u) << c.name;
    }
}

TEST(BitmapFile, HasTheHeaderAndPaddedRowsOfA24BitBitmap) {
    // A row is rounded up to a multiple of 4 bytes. For width 3, (3 * 24 + 31) / 32 * 4 is 12, and
    // two rows plus the 54 header bytes make 78.
    const struct {
        UINT width;
        UINT height;
        std::size_t fileSize;
        std::size_t stride;
    } cases[] = {
        {3, 2, 78, 12}, // 9 pixel bytes and 3 padding bytes per row
        {4, 1, 66, 12}, // no padding
        {1, 3, 66, 4},
    };
    TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<BYTE> pixels(c.width * c.height * 3);
        // Values from 1 to at most 18 are distinct and never 0, so a misplaced byte or pixel data
        // in the padding shows up.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<BYTE>(i + 1);
        const fs::path file = folder.path() / "layout.bmp";
        BmpWriter writer;
        writer.SaveBmp24(Wide(file), pixels.data(), c.width, c.height);
        EXPECT_EQ(writer.BmpStatusText, u"OK");

        const std::string bmp = ReadWholeFile(file);
        // The size must be right before the fields and rows are cut out at fixed offsets.
        ASSERT_EQ(bmp.size(), c.fileSize);
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        EXPECT_EQ(LittleEndian(bmp, 2, 4), c.fileSize);
        EXPECT_EQ(LittleEndian(bmp, 6, 4), 0u);
        EXPECT_EQ(LittleEndian(bmp, 10, 4), 54u);
        EXPECT_EQ(LittleEndian(bmp, 14, 4), 40u);
        EXPECT_EQ(LittleEndian(bmp, 18, 4), c.width);
        // A positive height marks a bitmap whose bottom row is stored first.
        EXPECT_EQ(LittleEndian(bmp, 22, 4), c.height);
        EXPECT_EQ(LittleEndian(bmp, 26, 2), 1u);
        EXPECT_EQ(LittleEndian(bmp, 28, 2), 24u);
        // The rest of the header stays zero, which includes the compression field: zero means
        // uncompressed pixels.
        EXPECT_EQ(bmp.substr(30, 24), std::string(24, '\0'));
        for (UINT row = 0; row < c.height; ++row) {
            const std::string written = bmp.substr(54 + row * c.stride, c.stride);
            const std::size_t rowBytes = c.width * 3;
            EXPECT_EQ(
                written.substr(0, rowBytes),
                std::string(pixels.begin() + row * rowBytes, pixels.begin() + (row + 1) * rowBytes))
                << "row " << row << " is written as it stands";
            EXPECT_EQ(written.substr(rowBytes), std::string(c.stride - rowBytes, '\0'));
        }
    }
}

TEST(BitmapFile, ReportsWhyItWasNotWritten) {
    TemporaryFolder folder;
    const BYTE pixels[12] = {};

    // Each case takes a new writer, because SaveBmp24 sets BmpStatusText only on failure and never
    // puts it back to "OK".
    BmpWriter noFolder;
    const fs::path unreachable = folder.path() / "missing" / "x.bmp";
    noFolder.SaveBmp24(Wide(unreachable), pixels, 2, 2);
    EXPECT_EQ(noFolder.BmpStatusText, u"Can't open file for writing");
    EXPECT_FALSE(fs::exists(unreachable));

    // Every write to this device fails, at the latest when the file is closed.
    BmpWriter full;
    full.SaveBmp24(u"/dev/full", pixels, 2, 2);
    EXPECT_EQ(full.BmpStatusText, u"fwrite error\nGiving up");

    BmpWriter noBuffer;
    // A missing buffer for a picture that has pixels is refused before the target is opened, so no
    // file appears.
    noBuffer.SaveBmp24(Wide(folder.path() / "none.bmp"), nullptr, 2, 2);
    EXPECT_EQ(noBuffer.BmpStatusText, u"fwrite error\nGiving up");
    EXPECT_FALSE(fs::exists(folder.path() / "none.bmp"));
}

TEST(PixelOrder, SwapsRedAndBlueAndFlipsRows) {
    BYTE pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // One pixel per row, three rows: bytes 0 and 2 of each pixel change places, and the middle
    // byte stays.
    ASSERT_TRUE(BgrFromRgb(pixels, 1, 3));
    EXPECT_EQ(std::vector<BYTE>(pixels, pixels + 9),
              (std::vector<BYTE>{3, 2, 1, 6, 5, 4, 9, 8, 7}));
    // With three rows only one exchange takes place, row 0 with row 2.
    ASSERT_TRUE(FlipRowsVertically(pixels, 3, 3));
    EXPECT_EQ(std::vector<BYTE>(pixels, pixels + 9), (std::vector<BYTE>{9, 8, 7, 6, 5, 4, 3, 2, 1}))
        << "the middle row stays in place";
    // An even number of rows has no middle row, so both rows move.
    BYTE twoRows[] = {1, 2, 3, 4};
    ASSERT_TRUE(FlipRowsVertically(twoRows, 2, 2));
    EXPECT_EQ(std::vector<BYTE>(twoRows, twoRows + 4), (std::vector<BYTE>{3, 4, 1, 2}));

    EXPECT_FALSE(BgrFromRgb(nullptr, 1, 1));
    EXPECT_FALSE(FlipRowsVertically(nullptr, 3, 1));
}

TEST(JpegConversionTest, ABitmapCutShortByAFullDiskLeavesTheOldFile) {
    TemporaryFolder folder;
    const fs::path file = folder.Write("picture.bmp", "old picture");
    std::vector<BYTE> pixels(300 * 300 * 3, 0x7F);
    // The picture needs 54 + 300 * 900 = 270054 bytes, far above the limit of 16384, so writing
    // must stop partway. The lambda reports its check as a number, 0 for the expected status text,
    // which is tested outside.
    const int result = platform::RunWithFileSizeLimit(16 * 1024, [&] {
        BmpWriter writer;
        writer.SaveBmp24(Wide(file), pixels.data(), 300, 300);
        return writer.BmpStatusText == u"fwrite error\nGiving up" ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadWholeFile(file), "old picture");
    // Exactly one entry in the folder shows that no partly written file was left beside the old
    // picture.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

} // namespace
