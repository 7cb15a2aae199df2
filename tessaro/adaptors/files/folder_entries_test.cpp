#include "tessaro/adaptors/files/folder_entries.h"

#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using tvn::testfiles::TemporaryFolder;
namespace fs = std::filesystem;

// What stands at a listed file's place when it is read may have changed since: only a file is read.
TEST(FolderEntries, OnlyAFileIsReadWhole) {
    TemporaryFolder folder;
    const fs::path file = folder.Write("file.txt", "content");
    fs::create_directory(folder.path() / "folder");
    ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
    const struct {
        const char* name;
        bool read;
    } cases[] = {{"file.txt", true}, {"folder", false}, {"pipe", false}, {"missing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content;
        EXPECT_EQ(tvnDB::ReadWholeFile((folder.path() / c.name).u16string(), content), c.read);
        if (c.read) {
            EXPECT_EQ(content, "content");
        }
    }
}

} // namespace
