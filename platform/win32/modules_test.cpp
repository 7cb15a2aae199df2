/*
 * Exercises the module calls on a small sample library, whose path the build supplies as
 * SAMPLE_MODULE_PATH, and on the test program itself. The first test follows one load from lookup
 * to release.
 */
#include "platform/win32/last_error.h"
#include "platform/win32/modules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Widens byte by byte, which is right only for ASCII; the sample path and the executable path must
// therefore be plain ASCII.
std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

const std::u16string samplePath = Wide(SAMPLE_MODULE_PATH);
const std::u16string sampleFileName =
    Wide(std::filesystem::path(SAMPLE_MODULE_PATH).filename().string());

TEST(Modules, LoadedModuleIsFoundByPathAndFileNameAndAnswersItsExports) {
    // Must run before the load: it shows that a lookup fails for an object not yet in memory and
    // does not load it.
    EXPECT_EQ(GetModuleHandleW(sampleFileName.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    HMODULE module = LoadLibraryW(samplePath.c_str());
    ASSERT_NE(module, nullptr);
    // Both lookups must return the very handle that LoadLibraryW gave, as the comparison is by
    // value.
    EXPECT_EQ(GetModuleHandleW(samplePath.c_str()), module);
    EXPECT_EQ(GetModuleHandleW(sampleFileName.c_str()), module);

    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "SampleModuleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    char16_t path[1024];
    // The returned count leaves out the terminator. The loader reports the path it was loaded
    // with, so it equals samplePath.
    EXPECT_EQ(GetModuleFileNameW(module, path, 1024), samplePath.size());
    EXPECT_EQ(std::u16string(path), samplePath);

    ASSERT_TRUE(FreeLibrary(module));
    // The lookups above took no reference, so the single FreeLibrary is enough to unload the
    // sample.
    EXPECT_EQ(GetModuleHandleW(sampleFileName.c_str()), nullptr);
}

TEST(Modules, MissingLibraryFailsWithModuleNotFound) {
    EXPECT_EQ(LoadLibraryW(u"/nonexistent/libnothing.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Modules, ExecutablePathComesFromTheKernelAndTruncatesLikeTheSystem) {
    const std::filesystem::path executable = platform::ExecutablePath();
    ASSERT_TRUE(executable.is_absolute());
    // Ties the test to the name of its executable; renaming the build target breaks it.
    EXPECT_EQ(executable.filename(), "platform_win32_test");
    EXPECT_EQ(platform::ExecutableFolder(), executable.parent_path());
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);

    char16_t buffer[1024];
    const std::u16string expected = Wide(executable.string());
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 1024), expected.size());
    EXPECT_EQ(std::u16string(buffer), expected);

    // Five units hold four characters and the terminator, hence substr(0, 4), while the call still
    // answers 5.
    char16_t shortBuffer[5];
    EXPECT_EQ(GetModuleFileNameW(nullptr, shortBuffer, 5), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(shortBuffer), expected.substr(0, 4));
}

} // namespace
