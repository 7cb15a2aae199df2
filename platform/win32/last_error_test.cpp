/*
 * Checks that the last error is separate per thread, that message texts come with their line end,
 * that FormatMessageW handles both buffer modes and its failures, and that sample errno values map
 * as expected.
 */
#include "platform/win32/last_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace {

TEST(LastError, IsKeptPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    // Starts at 1 so that the ERROR_SUCCESS (0) expected below can only have come from the other
    // thread.
    DWORD seenByOtherThread = 1;
    std::thread([&] { seenByOtherThread = GetLastError(); }).join();
    EXPECT_EQ(seenByOtherThread, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(LastError, MessageTextsCarryTheSystemWordingAndLineEnd) {
    EXPECT_EQ(ErrorMessageText(ERROR_FILE_NOT_FOUND),
              u"The system cannot find the file specified.\r\n");
    EXPECT_EQ(ErrorMessageText(ERROR_ACCESS_DENIED), u"Access is denied.\r\n");
    EXPECT_EQ(ErrorMessageText(ERROR_SUCCESS), u"The operation completed successfully.\r\n");
    // A code without a table row gives an empty string, not a bare line end.
    EXPECT_EQ(ErrorMessageText(0xDEAD), u"");
}

TEST(LastError, FormatMessageCopiesTheTextOrReportsTheShortBuffer) {
    char16_t buffer[64];
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // 19 is the 17 characters of the sentence plus "\r\n"; the terminator is not counted.
    EXPECT_EQ(FormatMessageW(flags, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 64, nullptr), 19u);
    EXPECT_EQ(std::u16string(buffer), u"Access is denied.\r\n");

    // One unit short: 19 holds the text but not its terminator.
    EXPECT_EQ(FormatMessageW(flags, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 19, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(FormatMessageW(flags, nullptr, 0xDEAD, 0, buffer, 64, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);

    // In allocate mode the call writes through the address of this pointer, hence the cast below,
    // and accepts size 0. The 24 units are 22 characters plus "\r\n".
    LPWSTR allocated = nullptr;
    EXPECT_EQ(FormatMessageW(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, ERROR_INVALID_HANDLE,
                             0, reinterpret_cast<LPWSTR>(&allocated), 0, nullptr),
              24u);
    ASSERT_NE(allocated, nullptr);
    EXPECT_EQ(std::u16string(allocated), u"The handle is invalid.\r\n");
    LocalFree(allocated);
}

TEST(LastError, ErrnoValuesMapToTheirNearestCodes) {
    EXPECT_EQ(platform::Win32ErrorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(platform::Win32ErrorFromErrno(EACCES), ERROR_ACCESS_DENIED);
    EXPECT_EQ(platform::Win32ErrorFromErrno(ENOSPC), ERROR_DISK_FULL);
    platform::SetLastErrorFromErrno(EEXIST);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

} // namespace
