/*
 * Runs the driver against a storage test service and compares what the driver reports with what
 * the service holds. The fixture registers one resource, and a test that needs content there puts
 * it on the service before it builds a driver, because the constructor loads the tree into the
 * cache that later answers come from. Changes then go through the driver and are checked on both
 * sides: stored names, parents and digests on the service, paths and attributes in the driver.
 * Counters for service calls and digest reads show work that was saved, and the refusal list shows
 * whether the service turned a request down.
 */
#include "kessaro_adapter/storage/lunder_file_driver.h"

#include "kessaro_adapter/dao/disk_file_driver.h"
#include "kessaro_adapter/dao/memory_streams.h"
#include "kessaro_adapter/storage/test_support/storage_test_service.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/string_conversion.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace tvn::ombrel {
namespace {

using testing::StoredFile;
using testing::StoredFolder;

class LunderFileDriverTest : public ::testing::Test {
protected:
    // The resource is registered through test, so test has to stay declared before resource:
    // members are initialised in declaration order.
    LunderFileDriverTest() : resource(test.service.addResource("Backup")) {}

    // Builds a driver with the tree as the service holds it at this moment; folders and files
    // added directly to the service afterwards are not in its cache.
    std::unique_ptr<LunderFileDriver> driver() {
        return std::make_unique<LunderFileDriver>(test.accountId, testing::kTestPartnerKey,
                                                  test.webServiceBaseUrl(), test.endpointUrl(),
                                                  "Backup", test.connection());
    }
    // Gives each folder as name@parent id, in the order the service lists them; a folder at the
    // top of the resource has parent 0 and reads "a@0".
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const StoredFolder& folder : test.service.folders())
            names.push_back(folder.name + "@" + std::to_string(folder.parent));
        return names;
    }
    // Returns the first file of that name whatever its folder, or a default StoredFile when there
    // is none, so a missing file shows up as a failed comparison and not as an exception.
    StoredFile fileNamed(const std::string& name) const {
        for (const StoredFile& file : test.service.files()) {
            if (file.name == name)
                return file;
        }
        return {};
    }
    int folderId(const std::string& name) const {
        for (const StoredFolder& folder : test.service.folders()) {
            if (folder.name == name)
                return folder.id;
        }
        return -1;
    }

    testing::StorageTestService test;
    std::string resource;
};

TEST_F(LunderFileDriverTest, FoldersAreCreatedWithTheirMissingParentsOnce) {
    auto files = driver();
    files->createFolder(u"a/b/c");
    const int a = folderId("a");
    const int b = folderId("b");
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"a@0", "b@" + std::to_string(a),
                                                       "c@" + std::to_string(b)}));
    EXPECT_TRUE(files->isFolder(u"a/b/c"));
    // The folder a/b already exists as a parent of a/b/c, so creating it again has to be settled
    // from the cache: the call count stays where it was.
    const int calls = test.service.soapCalls();
    files->createFolder(u"a/b");
    EXPECT_EQ(test.service.soapCalls(), calls);

    files->createFile(u"top.txt");
    // The parent n does not exist yet, so creating the file also has to create the folder. A
    // created file is stored with the digest of empty content.
    files->createFile(u"n/x.txt");
    EXPECT_EQ(fileNamed("top.txt").folder, 0);
    EXPECT_EQ(fileNamed("x.txt").folder, folderId("n"));
    EXPECT_EQ(fileNamed("x.txt").md5, tools::computeMd5(""));
    EXPECT_TRUE(files->exists(u"n/x.txt"));
    EXPECT_FALSE(files->isFolder(u"n/x.txt"));
    EXPECT_FALSE(files->isFolder(u"missing"));
    EXPECT_TRUE(test.service.refusals().empty());
}

TEST_F(LunderFileDriverTest, MovesUseTheRightServiceCallsAndRenameOnlyWhenTheLeafChanges) {
    const int a = test.service.addFolder(resource, 0, "a");
    const int b = test.service.addFolder(resource, 0, "b");
    test.service.addFile(resource, a, "x.txt", 1, tools::computeMd5("x"));
    auto files = driver();
    // Three moves cover the combinations: same leaf in another folder, another folder and another
    // leaf at once, and then a new leaf at the top level, where the stored folder is 0. The digest
    // read at the end shows that the same file travelled through all of them.
    EXPECT_TRUE(files->moveFile(u"a/x.txt", u"b/x.txt"));
    EXPECT_EQ(fileNamed("x.txt").folder, b);
    EXPECT_TRUE(files->moveFile(u"b/x.txt", u"a/y.txt"));
    EXPECT_EQ(fileNamed("y.txt").folder, a);
    EXPECT_TRUE(files->moveFile(u"a/y.txt", u"z.txt"));
    EXPECT_EQ(fileNamed("z.txt").folder, 0);
    EXPECT_EQ(files->getChildren(u""), (std::vector<std::u16string>{u"a", u"b", u"z.txt"}));
    EXPECT_EQ(files->computeMd5(u"z.txt"), tools::computeMd5("x"));

    // A target whose parent is unknown is rejected before the service is asked, so an unchanged
    // call count proves that nothing was moved half-way. Unlike createFile, a move does not create
    // missing parents.
    const int calls = test.service.soapCalls();
    EXPECT_THROW(files->moveFile(u"z.txt", u"nowhere/z.txt"), std::invalid_argument);
    EXPECT_EQ(test.service.soapCalls(), calls);

    EXPECT_TRUE(files->moveFolder(u"b", u"a/c"));
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"a@0", "c@" + std::to_string(a)}));
    EXPECT_TRUE(files->isFolder(u"a/c"));
    // A file path given to removeFolder yields false and leaves the file in place, which the
    // successful removeFile after it confirms.
    EXPECT_FALSE(files->removeFolder(u"z.txt"));
    EXPECT_TRUE(files->removeFile(u"z.txt"));
    // Folder a still holds c, the former b, so an empty folder list afterwards means the removal
    // took the subfolder along.
    EXPECT_TRUE(files->removeFolder(u"a"));
    EXPECT_TRUE(test.service.folders().empty());
    EXPECT_TRUE(files->isEmpty(u""));
}

TEST_F(LunderFileDriverTest, AChangeThatFailsHalfWayReloadsTheTree) {
    const int a = test.service.addFolder(resource, 0, "a");
    const int b = test.service.addFolder(resource, 0, "b");
    test.service.addFile(resource, a, "x.txt", 1, tools::computeMd5("x"));
    test.service.addFile(resource, b, "y.txt", 1, tools::computeMd5("y"));
    auto files = driver();
    // The move succeeds, the rename onto a name taken fails.
    EXPECT_FALSE(files->moveFile(u"a/x.txt", u"b/y.txt"));
    // The file now sits in b under its old leaf, a state that neither the old cache nor the
    // requested move describes. Finding b/x.txt therefore shows that the tree was loaded again,
    // and the digest of b/y.txt shows that the file already there was not replaced.
    EXPECT_FALSE(files->exists(u"a/x.txt"));
    EXPECT_TRUE(files->exists(u"b/x.txt"));
    EXPECT_EQ(files->computeMd5(u"b/y.txt"), tools::computeMd5("y"));
}

TEST_F(LunderFileDriverTest, UploadsAreStoredUnderTheDestinationLeafWithTheirOwnAttributes) {
    test.service.addFolder(resource, 0, "docs");
    auto files = driver();
    const auto local = test.folder.Write("local/name on disk.txt", "content");
    files->directCopy(test.folder.Wide("local/name on disk.txt"), u"docs/remote.txt");
    EXPECT_EQ(fileNamed("remote.txt").md5, tools::computeMd5("content"));
    EXPECT_EQ(fileNamed("name on disk.txt").name, "");
    EXPECT_EQ(files->getFileInfo(u"docs/remote.txt").size, 7u);

    const std::string streamed = "streamed";
    const std::string other = "other";
    auto stream = std::make_shared<dao::MemoryInputStream>(&streamed);
    // No attributes have been given yet, so the upload is refused. The same stream is uploaded
    // successfully below, which requires that the refusal leaves its bytes unread.
    EXPECT_THROW(files->readWithStreamUser(u"docs/s.txt", stream), std::logic_error);
    drivers::FileAttributes attributes;
    // The size must match the stream: "streamed" has 8 bytes, and the service stores that number.
    attributes.size = 8;
    attributes.md5 = tools::computeMd5("streamed");
    files->touchItem(attributes, u"", u"");
    files->readWithStreamUser(u"docs/s.txt", stream);
    EXPECT_EQ(fileNamed("s.txt").size, 8);
    // The attributes went with that upload and describe no other.
    EXPECT_THROW(
        files->readWithStreamUser(u"docs/t.txt", std::make_shared<dao::MemoryInputStream>(&other)),
        std::logic_error);
    EXPECT_TRUE(test.service.refusals().empty());
}

// A source whose record tells no digest (a ciphered store read without its catalogue) is
// refused before a byte goes: the service would refuse what it cannot check anyway.
TEST_F(LunderFileDriverTest, AStreamUploadWithoutADigestIsRefusedBeforeAnyByteGoes) {
    test.service.addFolder(resource, 0, "docs");
    auto files = driver();
    const std::string content = "ciphered";
    for (const char* md5 : {"", "not a digest"}) {
        drivers::FileAttributes attributes;
        attributes.size = content.size();
        attributes.md5 = md5;
        files->touchItem(attributes, u"", u"");
        const auto stream = std::make_shared<dao::MemoryInputStream>(&content);
        // EXPECT_THROW would check the type alone; catching the exception here also pins its text,
        // including the path. ADD_FAILURE is reached when the upload went through without
        // throwing.
        try {
            files->readWithStreamUser(u"docs/s.txt", stream);
            ADD_FAILURE() << md5;
        } catch (const std::logic_error& failure) {
            EXPECT_STREQ(failure.what(), "<putFile> no digest given for docs/s.txt") << md5;
        }
        EXPECT_EQ(stream->getSize(), content.size()) << md5;
    }
    EXPECT_FALSE(files->exists(u"docs/s.txt"));
    EXPECT_TRUE(test.service.uploadTargets().empty());
}

// The host's record of a file carries its digest; while the file is as recorded, the
// upload takes that digest instead of reading the file for it once more. A file changed
// since is digested again, and uploaded with the digest of what it holds now.
TEST_F(LunderFileDriverTest, ADirectCopyTakesTheRecordsDigestOnlyForTheFileAsRecorded) {
    test.service.addFolder(resource, 0, "docs");
    auto files = driver();
    diskfiledao::DiskFileDriver host(true);
    diskfiledao::DiskFileDriver hostWithoutDigests(false);
    enum class Change { None, NoDigestRecorded, Grown, RewrittenInItsTimes };
    const struct {
        Change change;
        bool digestedAgain;
    } cases[] = {
        {Change::None, false},
        {Change::NoDigestRecorded, true},
        {Change::Grown, true},
        // Same size and modification time: only the bytes sent tell the change.
        {Change::RewrittenInItsTimes, true},
    };
    int index = 0;
    for (const auto& example : cases) {
        SCOPED_TRACE(index);
        const std::string name = "f" + std::to_string(index++) + ".txt";
        const auto local = test.folder.Write("local/" + name, "first content");
        const std::u16string localPath = test.folder.Wide("local/" + name);
        // The record is taken before the file is changed, so in the changed cases it describes the
        // earlier content when it is handed to touchItem.
        const drivers::FileAttributes record =
            (example.change == Change::NoDigestRecorded ? hostWithoutDigests : host)
                .getFileInfo(localPath);
        std::string content = "first content";
        struct stat recorded {};
        ASSERT_EQ(::stat(local.c_str(), &recorded), 0);
        if (example.change == Change::Grown)
            content = "first content, and more";
        if (example.change == Change::RewrittenInItsTimes)
            content = "other content";
        if (content != "first content") {
            test.folder.Write("local/" + name, content);
            // Writing the file sets a new modification time; this puts the recorded one back, to
            // the nanosecond, and leaves the access time alone. Since "first content" and "other
            // content" both have 13 bytes, neither size nor time differs from the record, while
            // the grown file has 23 bytes and is told apart by size.
            const timespec times[2] = {{0, UTIME_OMIT}, recorded.st_mtim};
            if (example.change == Change::RewrittenInItsTimes) {
                ASSERT_EQ(::utimensat(AT_FDCWD, local.c_str(), times, 0), 0);
            }
        }
        const std::u16string target = u"docs/" + tools::fromUtf8(name);
        files->touchItem(record, localPath, target);
        // The baseline is read after the record was made, so digest reads done by the host driver
        // do not count and a rise comes from directCopy.
        const std::size_t readsBefore = tools::FileDigestReadsSoFar();
        files->directCopy(localPath, target);
        EXPECT_EQ(tools::FileDigestReadsSoFar() > readsBefore, example.digestedAgain);
        EXPECT_EQ(fileNamed(name).md5, tools::computeMd5(content));
        EXPECT_EQ(files->getFileInfo(target).size, content.size());
        files->getItemAttributes(record, localPath, target);
        if (example.change == Change::None) {
            // The service gets the request it gets when the driver digests the file itself.
            const std::string sent = test.service.uploadTargets().back();
            // No touchItem precedes this second copy, so the record's digest is not supplied anew;
            // the upload target must still equal the one sent before.
            files->directCopy(localPath, target);
            EXPECT_EQ(test.service.uploadTargets().back(), sent);
        }
    }
    // The streamed message is evaluated only when the expectation fails, so at(0) is not reached
    // while the list is empty.
    EXPECT_TRUE(test.service.refusals().empty()) << test.service.refusals().at(0);
}

TEST_F(LunderFileDriverTest, TheTreeDumpsAndTheDriverDescribesItself) {
    const int photos = test.service.addFolder(resource, 0, "Photos");
    const std::string file = test.service.addFile(resource, photos, "a.jpg", 1, "m");
    auto files = driver();
    // The expected text shows the layout: a folder line starts with "+", each level below the root
    // adds "| " in front, and the id comes before the name. The root prints as id 0 and "/".
    EXPECT_EQ(files->dumpTree(u""), u"+ 0  /\n| + " + tools::fromUtf8(std::to_string(photos)) +
                                        u"  Photos\n| | " + tools::fromUtf8(file) + u"  a.jpg  \n");
    const auto drives = files->getDriverInfo();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].driveType, 4);
    EXPECT_EQ(drives[0].name, u"LUNDER");
    EXPECT_EQ(drives[0].path, u"Backup");
    // The driver does not override beginTransaction, so this exception comes from the base class.
    EXPECT_THROW(files->beginTransaction(), std::logic_error);
    files->emptyResource();
    EXPECT_TRUE(files->isEmpty(u""));
    EXPECT_TRUE(test.service.files().empty());
}

// The fixture registers "Backup" alone, so the name "Elsewhere" cannot be resolved and the
// constructor throws, leaving no driver object behind.
TEST_F(LunderFileDriverTest, AnUnknownResourceMakesNoDriver) {
    EXPECT_THROW(LunderFileDriver(test.accountId, testing::kTestPartnerKey,
                                  test.webServiceBaseUrl(), test.endpointUrl(), "Elsewhere",
                                  test.connection()),
                 std::invalid_argument);
}

} // namespace
} // namespace tvn::ombrel
