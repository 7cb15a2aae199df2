#include "kessaro_adapter/dao/data_streams.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/tools/file_exception.h"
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

} // namespace
} // namespace tvn::diskfiledao
