#include "kessaro_adapter/dao/data_streams.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/engine/test_support/recording_transactions.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "platform/files/replacing_file.h"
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
