/*
 * Runs CopyFileKeepingTimes on real files in a temporary folder of each test's own. The tests look
 * at the content and time of the copy, at the errno in `error` and at the `stable` flag. The
 * afterFirstRead hook lets one of them write to the source at a known point of the copy, without
 * threads or waiting.
 */
#include "platform/files/file_copy.h"

#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::TemporaryFolder;

struct timespec ModificationTimeOf(const fs::path& path) {
    struct stat status {};
    // lstat reports on the entry itself, so a link would show its own time. If it fails, the
    // zeroed time does not match the expected one.
    lstat(path.c_str(), &status);
    return status.st_mtim;
}

TEST(FileCopyTest, CopyKeepsContentAndModificationTimeAndReplacesTheTarget) {
    TemporaryFolder temp;
    // 200003 bytes take three full blocks of 65536 and a last one of 3395, so the loop and its
    // short tail both run.
    const fs::path from = temp.Write("from.bin", std::string(200000, 'q') + "end");
    // Access time first, then modification time. The nanoseconds would show a copy that keeps only
    // whole seconds.
    const struct timespec old[2] = {{1000000000, 5}, {1100000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, from.c_str(), old, 0), 0);
    const fs::path to = temp.Write("to.bin", "previous content, longer than nothing");

    const platform::FileCopyResult result = platform::CopyFileKeepingTimes(from, to);
    EXPECT_EQ(result.error, 0);
    EXPECT_TRUE(result.stable);
    EXPECT_EQ(ReadWholeFile(to), ReadWholeFile(from));
    EXPECT_EQ(ModificationTimeOf(to).tv_sec, 1100000000);
    EXPECT_EQ(ModificationTimeOf(to).tv_nsec, 123456789);
}

TEST(FileCopyTest, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    TemporaryFolder temp;
    const fs::path from = temp.Write("from", "new");
    const fs::path victim = temp.Write("victim", "untouched");
    // Had the copy opened the link for writing, "new" would have ended up in the victim.
    fs::create_symlink(victim, temp.path() / "to");
    EXPECT_EQ(platform::CopyFileKeepingTimes(from, temp.path() / "to").error, 0);
    EXPECT_EQ(ReadWholeFile(victim), "untouched");
    EXPECT_FALSE(fs::is_symlink(temp.path() / "to"));
    EXPECT_EQ(ReadWholeFile(temp.path() / "to"), "new");
}

TEST(FileCopyTest, WhatIsNotARegularFileIsNeverRead) {
    TemporaryFolder temp;
    const fs::path fifo = temp.path() / "fifo";
    // Nobody writes to this FIFO, so an open that waits for a writer would hang the test here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(temp.path() / "folder");
    const fs::path real = temp.Write("real", "data");
    fs::create_symlink(real, temp.path() / "link");

    struct Case {
        fs::path from;
        int error;
    };
    // The FIFO and the folder can be opened and fail the regular-file check with EINVAL; the link
    // fails in open itself, where O_NOFOLLOW gives ELOOP.
    for (const Case& item :
         {Case{fifo, EINVAL}, Case{temp.path() / "folder", EINVAL},
          Case{temp.path() / "link", ELOOP}, Case{temp.path() / "missing", ENOENT}}) {
        SCOPED_TRACE(item.from);
        EXPECT_EQ(platform::CopyFileKeepingTimes(item.from, temp.path() / "out").error, item.error);
        // The source is refused before the target is created, so no empty file may be left.
        EXPECT_FALSE(fs::exists(temp.path() / "out"));
    }
}

TEST(FileCopyTest, AWriteDuringTheCopyMakesItUnstable) {
    TemporaryFolder temp;
    // Larger than one block, so there is more to read when the hook appends after the first.
    const fs::path from = temp.Write("growing.log", std::string(300000, 'a'));
    // The temporary stream closes inside the hook, so the eight new bytes are in the file before
    // the next read.
    const platform::FileCopyResult result = platform::CopyFileKeepingTimes(
        from, temp.path() / "copy", [&] { std::ofstream(from, std::ios::app) << "appended"; });
    // A source that changes is not an error: the copy completes, and only `stable` tells of it.
    EXPECT_EQ(result.error, 0);
    EXPECT_FALSE(result.stable);
}

} // namespace
