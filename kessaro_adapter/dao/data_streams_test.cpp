#include "kessaro_adapter/dao/data_streams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/engine/test_support/recording_transactions.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "platform/files/replacing_file.h"
#include "platform/files/test_support/child_process.h"
#include "platform/text/file_names.h"
#include "testing/files/temporary_folder.h"

namespace tvn::diskfiledao {
namespace {

using dao::testing::DiskTree;

TEST(DiskStreams, FilesAreOpenedAtTheFirstReadOrWriteAndFailThere) {
    DiskTree disk;
    InputDiskFileStream missing(u"D:/missing.txt");
    char buffer[8];
    try {
        missing.read(buffer, sizeof buffer);
        ADD_FAILURE();
    } catch (const tools::FileException& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Failed to read from source", 0), 0u);
        EXPECT_EQ(error.getPath1(), u"D:/missing.txt");
    }

    OutputDiskFileStream nowhere(u"D:/no/such/folder/file.txt");
    try {
        nowhere.write("x", 1);
        ADD_FAILURE();
    } catch (const tools::FileException& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Failed to write to destination", 0), 0u);
    }
}

// What stands in a file's place and is no file (a pipe without a writer, a device that
// never ends) is refused at the first read rather than waited on or read forever. In a child
// the alarm ends, so a read that waits fails the test instead of hanging it.
TEST(DiskStreams, ASourceThatIsNoFileIsRefusedAtTheFirstRead) {
    DiskTree disk;
    ASSERT_EQ(::mkfifo(disk.native("pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", disk.native("endless"));
    for (const char* name : {"pipe", "endless"}) {
        SCOPED_TRACE(name);
        const std::u16string path = u"D:/" + platform::FileNameToUtf16(name);
        const int result = platform::RunWithFileSizeLimit(RLIM_INFINITY, [&] {
            ::alarm(5);
            InputDiskFileStream source(path);
            char buffer[64];
            try {
                for (int reads = 0; reads < 1000; ++reads)
                    source.read(buffer, sizeof buffer);
            } catch (const tools::FileException& error) {
                return std::string(error.what()).starts_with("Failed to read from source") ? 1 : 2;
            }
            return 0;
        });
        EXPECT_EQ(result, 1);
    }
}

TEST(DiskStreams, AnInterruptBeforeTheFirstWriteStopsItWithoutMakingTheFile) {
    DiskTree disk;
    OutputDiskFileStream stream(u"D:/stopped.txt");
    stream.interrupt();
    try {
        stream.write("x", 1);
        ADD_FAILURE();
    } catch (const tools::FileException& error) {
        EXPECT_STREQ(error.what(), "operation stopped");
        EXPECT_EQ(error.getCode(), tools::kOperationStopped);
    }
    EXPECT_FALSE(std::filesystem::exists(disk.native("stopped.txt")));
}

void WriteThrough(const std::u16string& path, const std::string& content) {
    OutputDiskFileStream stream(path);
    stream.write(content.data(), static_cast<std::streamsize>(content.size()));
    stream.close();
}

// Under an open transaction a new file is placed unflushed and flushed by the commit that
// records it, before the catalogue commits; a file that replaces an older one flushes the
// group and itself first, and outside a transaction every file is flushed at once.
TEST(DiskStreams, ANewFileUnderAnOpenTransactionIsFlushedByTheCommitThatRecordsIt) {
    DiskTree disk;
    disk.file("old.txt", "old");
    const std::filesystem::path root = std::filesystem::path(disk.native("old.txt")).parent_path();
    std::vector<std::string> log;
    platform::ObserveFlushes([&](const std::filesystem::path& path) {
        log.push_back("flush " + (path == root ? std::string("folder") : path.filename().string()));
    });
    auto& registry = filedao::getOperatorRegistry();
    const auto catalogue = std::make_shared<filedao::testing::RecordingDriver>(log, "catalogue", true);
    registry.add(catalogue);
    registry.beginAll();
    WriteThrough(u"D:/new.txt", "new");
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(disk.native("new.txt")), "new");
    EXPECT_EQ(log, (std::vector<std::string>{"begin catalogue"}));
    // The old file goes only once the new one before it is on disk.
    WriteThrough(u"D:/old.txt", "replaced");
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(disk.native("old.txt")), "replaced");
    registry.commitAll();
    EXPECT_EQ(log, (std::vector<std::string>{"begin catalogue", "flush new.txt", "flush folder",
                                             "flush folder", "commit catalogue"}));
    registry.remove(catalogue);
    log.clear();
    WriteThrough(u"D:/outside.txt", "outside");
    EXPECT_EQ(log, (std::vector<std::string>{"flush folder"}));
    platform::ObserveFlushes({});
}

} // namespace
} // namespace tvn::diskfiledao
