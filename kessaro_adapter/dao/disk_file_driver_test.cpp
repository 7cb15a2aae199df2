#include "kessaro_adapter/dao/disk_file_driver.h"

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/business_objects.h"
#include "kessaro_adapter/dao/data_streams.h"
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_attributes.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/targetable_path_manager.h"
#include "platform/files/test_support/child_process.h"
#include "platform/text/file_names.h"
#include "testing/files/process_threads.h"
#include "testing/files/source_path.h"
#include "testing/files/temporary_folder.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace tvn::diskfiledao {
namespace {

using dao::testing::DiskTree;
using dao::testing::FailingDiskFileDriver;

class DiskFileDriverTest : public ::testing::Test {
protected:
    DiskTree disk;
    DiskFileDriver driver;
};

TEST_F(DiskFileDriverTest, AnUnlistableFolderIsAnErrorNeverAnEmptyFolder) {
    disk.folder("locked");
    FailingDiskFileDriver failing;
    failing.failListing(disk.native("locked"));
    struct Case {
        const char* name;
        std::function<std::vector<std::u16string>()> list;
        int code;
    };
    const Case cases[] = {
        {"denied", [&] { return failing.getChildren(u"D:/locked"); }, tools::kAccessDenied},
        {"missing", [&] { return driver.getChildren(u"D:/missing"); }, tools::kNoSuchFile},
    };
    for (const Case& c : cases) {
        try {
            c.list();
            ADD_FAILURE() << c.name;
        } catch (const tools::FileException& error) {
            EXPECT_STREQ(std::string(error.what()).substr(0, 22).c_str(), "Failed to iterate path")
                << c.name;
            EXPECT_EQ(error.getCode(), c.code) << c.name;
        }
    }
    EXPECT_THROW(failing.exists(u"D:/locked"), tools::FileException);
}

// The walk learns each child's kind from the listing; the disk is asked again for anything
// asked later, so a file replaced by a folder meanwhile is a folder.
TEST_F(DiskFileDriverTest, AKindFromTheListingAnswersOnlyTheQuestionRightAfterIt) {
    disk.file("data/a.txt");
    disk.folder("data/sub");
    std::filesystem::create_directory_symlink(disk.native("data/sub"), disk.native("data/link"));
    const std::vector<std::u16string> children = driver.getChildren(u"D:/data");
    ASSERT_EQ(children.size(), 2u); // the link is not taken
    EXPECT_FALSE(driver.isFolder(u"D:/data/a.txt"));
    EXPECT_TRUE(driver.isFolder(u"D:/data/sub"));

    std::filesystem::remove(disk.native("data/a.txt"));
    std::filesystem::create_directory(disk.native("data/a.txt"));
    EXPECT_TRUE(driver.isFolder(u"D:/data/a.txt"));
}

// Each question is matched against the listed names as they convert: ASCII unit for unit,
// a backslash, other characters and bytes that are no UTF-8 through the conversion.
TEST_F(DiskFileDriverTest, AKindFromTheListingIsFoundForNamesOfEveryKind) {
    struct Name {
        const char* native;
        bool folder;
    };
    // In byte order, as the listing gives them.
    // U+FF21 comes before U+1F600 as bytes, after it as UTF-16 units.
    const Name names[] = {{"a\\b", false},         {"ab", false},
                          {"abc", true},            {"\xC3\xA9", true},
                          {"\xC3\xA9t", false},      {"\xEF\xBC\xA1", false},
                          {"\xF0\x9F\x98\x80", true}, {"\xFF", false}};
    for (const Name& name : names) {
        const std::string path = std::string("data/") + name.native;
        name.folder ? disk.folder(path) : disk.file(path);
    }
    const std::vector<std::u16string> children = driver.getChildren(u"D:/data");
    ASSERT_EQ(children.size(), std::size(names));
    // Each kind swapped on the disk: the answers below come from the listing.
    for (const Name& name : names) {
        const std::string native = disk.native(std::string("data/") + name.native);
        std::filesystem::remove(native);
        name.folder ? (void)::close(::open(native.c_str(), O_CREAT | O_WRONLY, 0644))
                    : (void)std::filesystem::create_directory(native);
    }
    for (std::size_t at = 0; at < children.size(); ++at) {
        if (at == 1)
            continue; // "abc" is then looked for past "ab"
        EXPECT_EQ(driver.isFolder(children[at]), names[at].folder) << names[at].native;
    }
}

// A question about a name the listing did not give goes to the disk, whatever listed name
// converts to as many units: ASCII, two-byte and four-byte characters, bytes that are no UTF-8.
TEST_F(DiskFileDriverTest, ANameNotListedIsNeverTakenForAListedOneOfItsLength) {
    for (const char* name : {"abc", "\xC3\xA9", "\xEF\xBC\xA1", "\xF0\x9F\x98\x80", "\xFF"})
        disk.folder(std::string("data/") + name);
    const std::u16string lookalikes[] = {u"abd", u"\u00E8", u"\uFF22", u"\U0001F601",
                                         platform::FileNameToUtf16("\xFE")};
    for (const std::u16string& lookalike : lookalikes) {
        ASSERT_EQ(driver.getChildren(u"D:/data").size(), std::size(lookalikes));
        EXPECT_FALSE(driver.isFolder(u"D:/data/" + lookalike));
    }
}

// The listing keeps what the path rule keeps, every child named as the rule would be asked
// about it, and each kept child's kind is the one on disk: at the drive's root and below it,
// for the cache folder's name in every case, lock-file names hidden or not, names alike but
// for case or a last byte, a name that is another's first bytes, names that are no UTF-8.
TEST_F(DiskFileDriverTest, AListingKeepsWhatThePathRuleKeepsAndTellsEachKind) {
    const char* const names[] = {"MSOCache", "msocache", "MSOCACHE", "MSOCach", "MSOCachex",
                                 "~lock", "~open", "a~", "\xFF~", "~\xFF", "\xC3\xA9", "\xC3\xA9~",
                                 "\xED\xA0\x80", "a\\b", "ab", "aB", "abc", "x:", ".dot"};
    for (const char* folder : {"", "data/", "data/x:/"}) {
        for (std::size_t at = 0; at < std::size(names); ++at) {
            const std::string path = std::string(folder) + names[at];
            // Every other name a folder, every third one hidden.
            at % 2 ? disk.folder(path) : disk.file(path);
            if (at % 3 == 0) {
                ASSERT_TRUE(tools::attributes::setHidden(disk.native(path))) << path;
            }
        }
        ::symlink("ab", disk.native(std::string(folder) + "link").c_str());
        ::mkfifo(disk.native(std::string(folder) + "pipe").c_str(), 0600);
    }
    const auto manager = tools::TargetablePathManager::instance();
    for (const std::u16string folder : {u"D:", u"D:/", u"D:/data", u"D:/data/", u"D:/data/x:"}) {
        const std::vector<std::u16string> children = driver.getChildren(folder);
        std::u16string prefix = folder;
        if (prefix.back() != u'/')
            prefix.push_back(u'/');
        const auto listed = platform::ListFolderSorted(tools::toNativePath(folder));
        ASSERT_TRUE(listed);
        std::vector<std::u16string> kept;
        for (const platform::NamedEntry& entry : *listed) {
            const std::u16string child = prefix + platform::FileNameToUtf16(entry.name);
            if (manager->isTargetable(child))
                kept.push_back(child);
        }
        EXPECT_EQ(children, kept) << tools::toNativePath(folder);
        for (const std::u16string& child : children) {
            EXPECT_EQ(driver.isFolder(child),
                      std::filesystem::is_directory(tools::toNativePath(child)))
                << tools::toNativePath(child);
        }
    }
}

// The system folder is left out of its parent's listing though folders that are examined
// come before it and plain files judged by their names only after it.
TEST_F(DiskFileDriverTest, TheSystemFolderIsLeftOutOfItsParentsListing) {
    const std::u16string system = tools::FileSystemTools::getWindowsDirectory();
    const std::u16string parent = tools::parentPath(system);
    ASSERT_TRUE(std::filesystem::is_directory(tools::toNativePath(system)));
    const std::vector<std::u16string> children = driver.getChildren(parent);
    EXPECT_EQ(std::count(children.begin(), children.end(), system), 0);
    const auto manager = tools::TargetablePathManager::instance();
    for (const std::u16string& child : children)
        EXPECT_TRUE(manager->isTargetable(child)) << tools::toNativePath(child);
    std::size_t foldersBefore = 0;
    for (const std::u16string& child : children)
        foldersBefore += child < system && std::filesystem::is_directory(tools::toNativePath(child));
    EXPECT_GT(foldersBefore, 0u);
}

// Two walks over one driver, one listing while the other asks about its own children: each
// answer is its own child's, whichever listing was kept last. The two folders hold the same
// names with the kinds swapped and the sizes differing, so an answer taken from the other
// folder's listing would be wrong.
TEST_F(DiskFileDriverTest, TwoWalksOverOneDriverGetEachTheirOwnAnswers) {
    constexpr int kNames = 40;
    for (int at = 0; at < kNames; ++at) {
        const std::string name = "n" + std::to_string(at);
        at % 2 ? disk.folder("one/" + name) : disk.file("one/" + name, std::string(1, 'x'));
        at % 2 ? disk.file("two/" + name, std::string(2, 'x')) : disk.folder("two/" + name);
    }
    driver.readStatusesWithListings();
    const auto walk = [&](const std::u16string& folder, bool oddAreFolders) {
        for (int round = 0; round < 50; ++round) {
            const std::vector<std::u16string> children = driver.getChildren(folder);
            ASSERT_EQ(children.size(), static_cast<std::size_t>(kNames));
            for (const std::u16string& child : children) {
                const int at = std::stoi(platform::Utf16ToFileName(child.substr(folder.size() + 2)));
                const bool folderExpected = (at % 2 == 1) == oddAreFolders;
                ASSERT_EQ(driver.isFolder(child), folderExpected) << at;
                if (folderExpected)
                    continue;
                const auto status = driver.listedStatus(child);
                const std::uint64_t size =
                    status ? status->attributes.size : driver.getFileStatus(child).attributes.size;
                ASSERT_EQ(size, oddAreFolders ? 1u : 2u) << at;
            }
        }
    };
    std::thread other([&] { walk(u"D:/two", false); });
    walk(u"D:/one", true);
    other.join();
}

// A status read by a listing is handed only to the file it was read for, once: names
// alike but for case, not UTF-8 or holding a backslash; asked in order, out of order,
// twice, after a subfolder's listing or after the folder was listed again.
TEST_F(DiskFileDriverTest, AListedStatusGoesOnlyToItsOwnFile) {
    // Each name its own size; listed in byte order.
    const char* const names[] = {"A", "a", "a\\b", "b", "\xC3\xA9", "\xFF", ("\xFF" "b")};
    for (std::size_t at = 0; at < std::size(names); ++at)
        disk.file(std::string("data/") + names[at], std::string(at + 1, 'x'));
    disk.file("data/sub/A", "in the subfolder");
    const auto path = [](const char* name) {
        return u"D:/data/" + platform::FileNameToUtf16(name);
    };
    // Statuses are read only for a walk that compares every file.
    driver.getChildren(u"D:/data");
    EXPECT_FALSE(driver.listedStatus(path(names[0])));
    driver.readStatusesWithListings();
    // The listing made before read none, whatever is wanted now.
    EXPECT_FALSE(driver.isFolder(path(names[0])));
    EXPECT_FALSE(driver.listedStatus(path(names[0])));
    const auto expectOwn = [&](std::size_t at) {
        const auto status = driver.listedStatus(path(names[at]));
        if (status) {
            EXPECT_EQ(status->attributes.size, at + 1) << at;
        }
        return status.has_value();
    };
    driver.getChildren(u"D:/data");
    for (std::size_t at = 0; at < std::size(names); ++at) {
        EXPECT_FALSE(driver.isFolder(path(names[at])));
        EXPECT_TRUE(expectOwn(at)) << at;
        EXPECT_FALSE(driver.listedStatus(path(names[at]))) << at; // once
    }
    driver.getChildren(u"D:/data");
    for (std::size_t at = std::size(names); at-- > 0;)
        expectOwn(at);
    driver.getChildren(u"D:/data");
    driver.getChildren(u"D:/data/sub");
    for (std::size_t at = 0; at < std::size(names); ++at)
        EXPECT_FALSE(driver.listedStatus(path(names[at]))) << at;
    // Listed again after a file grew: the new listing's status.
    disk.file("data/b", std::string(40, 'y'));
    driver.getChildren(u"D:/data");
    const auto grown = driver.listedStatus(path("b"));
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->attributes.size, 40u);
}

// The walk asks in the listing's order; a question out of that order, or about another
// folder, goes to the disk.
TEST_F(DiskFileDriverTest, AKindAskedOutOfTheListingsOrderComesFromTheDisk) {
    disk.file("data/a.txt");
    disk.folder("data/b");
    disk.file("data/c.txt");
    disk.file("other/d.txt");
    ASSERT_EQ(driver.getChildren(u"D:/data").size(), 3u);
    std::filesystem::remove(disk.native("data/a.txt"));
    std::filesystem::create_directory(disk.native("data/a.txt"));
    std::filesystem::remove(disk.native("data/c.txt"));
    std::filesystem::create_directory(disk.native("data/c.txt"));
    EXPECT_TRUE(driver.isFolder(u"D:/data/b"));     // from the listing
    EXPECT_TRUE(driver.isFolder(u"D:/data/a.txt")); // behind it: from the disk
    EXPECT_FALSE(driver.isFolder(u"D:/other/d.txt"));
    EXPECT_TRUE(driver.isFolder(u"D:/data/c.txt")); // after another folder: from the disk
}

// Between a folder's listing and the listing of a subfolder it found, a folder above that
// subfolder is swapped for a link to another tree holding the same names.
TEST_F(DiskFileDriverTest, AFolderAboveAListedOneSwappedForALinkIsNotFollowed) {
    disk.file("data/sub/deep/in.txt");
    disk.file("data/sub/deep2/in.txt");
    disk.file("elsewhere/deep/secret.txt");
    ASSERT_EQ(driver.getChildren(u"D:/data").size(), 1u);
    ASSERT_EQ(driver.getChildren(u"D:/data/sub").size(), 2u);
    EXPECT_EQ(driver.getChildren(u"D:/data/sub/deep"),
              std::vector<std::u16string>{u"D:/data/sub/deep/in.txt"});
    std::filesystem::rename(disk.native("data/sub"), disk.native("moved"));
    std::filesystem::create_directory_symlink(disk.native("elsewhere"), disk.native("data/sub"));
    for (const char16_t* folder : {u"D:/data/sub/deep", u"D:/data/sub/deep2"}) {
        std::vector<std::u16string> children;
        try {
            children = driver.getChildren(folder);
        } catch (const tools::FileException&) {
        }
        for (const std::u16string& child : children)
            EXPECT_EQ(child.find(u"secret"), std::u16string::npos) << tools::toUtf8(child);
    }
}

std::ptrdiff_t openDescriptors() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
}

// A walk stopped halfway holds none of the folders it was going down through.
TEST_F(DiskFileDriverTest, AStoppedWalkHoldsNoFolderOpen) {
    disk.file("data/sub/deep/in.txt");
    disk.file("data/sub/deep2/in.txt");
    const auto before = openDescriptors();
    ASSERT_EQ(driver.getChildren(u"D:/data").size(), 1u);
    ASSERT_EQ(driver.getChildren(u"D:/data/sub").size(), 2u);
    ASSERT_GT(openDescriptors(), before) << "the walk goes on below sub";
    driver.interrupt();
    EXPECT_EQ(openDescriptors(), before);
}

// A walk whose last folder cannot be listed (gone since its parent was) holds none of the
// folders it went down through once the failure is told.
TEST_F(DiskFileDriverTest, AWalkEndingOnAFolderThatCannotBeListedHoldsNoFolderOpen) {
    disk.file("data/sub/first/in.txt");
    disk.file("data/sub/last/in.txt");
    const auto before = openDescriptors();
    ASSERT_EQ(driver.getChildren(u"D:/data").size(), 1u);
    ASSERT_EQ(driver.getChildren(u"D:/data/sub").size(), 2u);
    ASSERT_EQ(driver.getChildren(u"D:/data/sub/first").size(), 1u);
    std::filesystem::remove_all(disk.native("data/sub/last"));
    try {
        driver.getChildren(u"D:/data/sub/last");
        ADD_FAILURE() << "a folder gone is listed";
    } catch (const tools::FileException& failed) {
        EXPECT_EQ(failed.getCode(), tools::kNoSuchFile);
    }
    EXPECT_EQ(openDescriptors(), before);
}

// A tree deeper than the descriptors the process may hold is walked to its bottom: not every
// folder above the one listed stays open.
TEST_F(DiskFileDriverTest, ATreeDeeperThanTheDescriptorLimitIsWalkedToItsBottom) {
    std::string below = "deep";
    for (int level = 0; level < 600; ++level)
        below += "/d";
    disk.file(below + "/bottom.txt");
    const int outcome = platform::RunWithFileSizeLimit(RLIM_INFINITY, [&] {
        struct rlimit descriptors {};
        ::getrlimit(RLIMIT_NOFILE, &descriptors);
        descriptors.rlim_cur = 128;
        if (::setrlimit(RLIMIT_NOFILE, &descriptors) != 0)
            return 2;
        std::u16string folder = u"D:/deep";
        try {
            for (;;) {
                const std::vector<std::u16string> children = driver.getChildren(folder);
                if (children.size() != 1)
                    return 3;
                if (!driver.isFolder(children[0]))
                    return children[0].ends_with(u"/bottom.txt") ? 0 : 4;
                folder = children[0];
            }
        } catch (const std::exception&) {
            return 1;
        }
    });
    EXPECT_EQ(outcome, 0) << "1: the walk failed on its way down";
}

// The files below `folder`, walked depth first as the engine walks.
std::size_t filesBelow(DiskFileDriver& driver, const std::u16string& folder) {
    std::size_t files = 0;
    for (const std::u16string& child : driver.getChildren(folder))
        files += driver.isFolder(child) ? filesBelow(driver, child) : 1;
    return files;
}

// A stop from another thread wherever the walk and its reading ahead are: the walk ends
// stopped or whole, the next run walks the whole tree, and nothing is left behind.
TEST_F(DiskFileDriverTest, AStopFromAnotherThreadAnywhereLeavesTheNextRunWhole) {
    for (int folder = 0; folder < 12; ++folder)
        for (int file = 0; file < 3; ++file)
            disk.file("data/f" + std::to_string(folder) + "/sub/" + std::to_string(file));
    const auto descriptors = openDescriptors();
    const int threads = testfiles::ThreadsOfThisProcess();
    for (int round = 0; round < 40; ++round) {
        std::thread stopper([this] { driver.interrupt(); });
        try {
            EXPECT_EQ(filesBelow(driver, u"D:/data"), 36u);
        } catch (const tools::FileException& stopped) {
            EXPECT_EQ(stopped.getCode(), tools::kOperationStopped);
        }
        stopper.join();
        driver.clearInterrupt();
        EXPECT_EQ(filesBelow(driver, u"D:/data"), 36u) << round;
        driver.interrupt();
        driver.clearInterrupt();
    }
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(testfiles::ThreadsOfThisProcessSettledAt(threads), threads);
}

// The walk's next folders are read ahead once their parent is listed: a folder replaced,
// or changed by the driver itself, since then is listed as it is when its turn comes.
TEST_F(DiskFileDriverTest, AFolderReplacedOrWrittenAfterItsParentWasListedIsListedAsItIsNow) {
    disk.file("data/replaced/old.txt");
    disk.file("data/same/caf\xE9.txt");
    disk.file("data/written/first.txt");
    ASSERT_EQ(driver.getChildren(u"D:/data").size(), 3u);
    std::filesystem::rename(disk.native("data/replaced"), disk.native("old"));
    disk.file("data/replaced/new.txt");

    EXPECT_EQ(driver.getChildren(u"D:/data/replaced"),
              std::vector<std::u16string>{u"D:/data/replaced/new.txt"});
    EXPECT_EQ(driver.getChildren(u"D:/data/same"),
              std::vector<std::u16string>{u"D:/data/same/" +
                                          platform::FileNameToUtf16("caf\xE9.txt")});
    driver.createFile(u"D:/data/written/second.txt");
    EXPECT_EQ(driver.getChildren(u"D:/data/written"),
              (std::vector<std::u16string>{u"D:/data/written/first.txt",
                                           u"D:/data/written/second.txt"}));
}

TEST_F(DiskFileDriverTest, AnInterruptLastsUntilTheNextRun) {
    disk.file("f/a.txt");
    driver.interrupt();
    EXPECT_THROW(driver.getChildren(u"D:/f"), tools::FileException);
    driver.clearInterrupt();
    EXPECT_EQ(driver.getChildren(u"D:/f"), std::vector<std::u16string>{u"D:/f/a.txt"});
}

TEST_F(DiskFileDriverTest, ACopyKeepsThePermissionBitsAndAFailedOneKeepsTheOldTarget) {
    disk.file("src.sh", "new content");
    disk.file("dst.sh", "old content");
    ASSERT_EQ(::chmod(disk.native("src.sh").c_str(), 0750), 0);
    driver.directCopy(u"D:/src.sh", u"D:/dst.sh");
    struct stat status {};
    ASSERT_EQ(::stat(disk.native("dst.sh").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0750u);
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("dst.sh")), "new content");

    disk.file("kept.txt", "old");
    EXPECT_THROW(driver.directCopy(u"D:/gone.txt", u"D:/kept.txt"), tools::FileException);
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("kept.txt")), "old");
}

// Stands for a target whose file system keeps modification times in 2-second steps.
class CoarseTimesDiskFileDriver : public DiskFileDriver {
protected:
    bool keepsNanosecondTimes(unsigned long) const override { return false; }
};

std::shared_ptr<filedao::File> fileOf(const drivers::FileStatus& status) {
    const drivers::FileAttributes& attributes = status.attributes;
    auto file = std::make_shared<filedao::File>(u"f", nullptr, "D:/F/", u"D:/f");
    file->setFileSize(attributes.size);
    file->setTimes(attributes.lastModificationTime, attributes.lastAccessTime, std::nullopt);
    file->setModificationNanoseconds(attributes.modificationNanoseconds);
    file->setChangeTime(attributes.changeSeconds, attributes.changeNanoseconds);
    file->clearLazy();
    return file;
}

std::int64_t nanosecondsOf(const timespec& time) {
    return std::int64_t {time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

TEST_F(DiskFileDriverTest, ASameSizeRewriteWithinTwoSecondsOfACoarseCopyIsNotTheSame) {
    CoarseTimesDiskFileDriver target;
    disk.file("source.txt", "version 1");
    const std::string source = disk.native("source.txt");
    timespec now {};
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
    const std::int64_t written = nanosecondsOf(now) - 1'500'000'000;
    const timespec times[2] = {{written / 1'000'000'000, written % 1'000'000'000},
                               {written / 1'000'000'000, written % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    if (driver.getFileStatus(u"D:/source.txt").attributes.modificationNanoseconds < 0)
        GTEST_SKIP() << "the temporary folder keeps no nanosecond times";

    target.directCopy(u"D:/source.txt", u"D:/copy.txt");
    // The copy's time as a coarse target keeps it: the source's, without its fraction.
    const std::string copy = disk.native("copy.txt");
    const timespec truncated[2] = {{0, UTIME_OMIT}, {times[1].tv_sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), truncated, 0), 0);
    const drivers::FileStatus copied = target.getFileStatus(u"D:/copy.txt");
    EXPECT_EQ(copied.attributes.modificationNanoseconds, -1);
    ASSERT_GE(copied.attributes.changeNanoseconds, 0);
    // Unchanged, it is the same by its status alone: no digest is made on either side.
    auto host = fileOf(driver.getFileStatus(u"D:/source.txt"));
    EXPECT_TRUE(host->isSame(fileOf(copied)));
    EXPECT_TRUE(fileOf(copied)->isSame(host));
    EXPECT_TRUE(host->getMd5().empty());

    // Rewritten with the same size once the copy is made, as the clock's steps allow.
    struct stat status {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const std::int64_t copiedAt =
        copied.attributes.changeSeconds * 1'000'000'000 + copied.attributes.changeNanoseconds;
    do {
        disk.file("source.txt", "version 2");
        ASSERT_EQ(::stat(source.c_str(), &status), 0);
    } while (nanosecondsOf(status.st_mtim) <= copiedAt && std::chrono::steady_clock::now() < deadline);
    ASSERT_GT(nanosecondsOf(status.st_mtim), copiedAt);
    ASSERT_LE(status.st_mtim.tv_sec - truncated[1].tv_sec, 2);
    auto rewritten = fileOf(driver.getFileStatus(u"D:/source.txt"));
    EXPECT_FALSE(rewritten->isSame(fileOf(target.getFileStatus(u"D:/copy.txt"))));
    EXPECT_FALSE(fileOf(target.getFileStatus(u"D:/copy.txt"))->isSame(rewritten));
}

TEST_F(DiskFileDriverTest, SizesAreSixtyFourBit) {
    disk.file("big.bin", "");
    ASSERT_EQ(::truncate(disk.native("big.bin").c_str(), 5LL << 30), 0); // sparse, 5 GiB
    EXPECT_EQ(driver.getFileInfo(u"D:/big.bin").size, 5ULL << 30);
}

TEST_F(DiskFileDriverTest, SmallAnswersOnMissingPaths) {
    disk.folder("dir");
    EXPECT_TRUE(driver.isEmpty(u"D:/nothing"));
    EXPECT_FALSE(driver.isSamePath(u"D:/nothing", u"D:/nothing"));
    EXPECT_EQ(driver.getFileInfo(u"D:/nothing").size, 0u);
    EXPECT_EQ(driver.computeMd5(u"D:/dir"), "");
    try {
        driver.moveFile(u"D:/dir", u"D:/elsewhere");
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "DiskFileDriver::moveFile Try to move a folder using moveFile");
    }
    driver.createFile(u"D:/new/chain/file.txt");
    EXPECT_TRUE(driver.find(u"D:/new/chain/file.txt"));
    EXPECT_THROW(driver.beginTransaction(), std::logic_error);
}

TEST_F(DiskFileDriverTest, AStreamReplacesTheFileOnlyWhenClosed) {
    disk.file("doc.txt", "old content");
    const std::string fresh(10000, 'n');
    {
        auto output = driver.openOutputStream(u"D:/doc.txt", fresh.size());
        output->write(fresh.data(), 5000);
        // Abandoned half way: the old content stays.
    }
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("doc.txt")), "old content");
    {
        auto output = driver.openOutputStream(u"D:/doc.txt", fresh.size());
        output->write(fresh.data(), 5000);
        driver.interrupt();
        try {
            output->write(fresh.data() + 5000, 5000);
            FAIL() << "a stopped write went on";
        } catch (const tools::FileException& error) {
            EXPECT_EQ(error.getCode(), tools::kOperationStopped);
        }
        EXPECT_THROW(output->close(), tools::FileException);
    }
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("doc.txt")), "old content");
    driver.clearInterrupt();
    auto output = driver.openOutputStream(u"D:/doc.txt", fresh.size());
    output->write(fresh.data(), static_cast<std::streamsize>(fresh.size()));
    output->close();
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("doc.txt")), fresh);

    auto input = driver.openInputStream(u"D:/doc.txt");
    EXPECT_EQ(input->getSize(), fresh.size());
    std::string read(fresh.size(), '\0');
    EXPECT_EQ(input->read(read.data(), 20000), 10000);
    EXPECT_EQ(input->read(read.data(), 20000), -1);
    EXPECT_EQ(read, fresh);
    EXPECT_THROW(driver.openInputStream(u"D:/missing")->read(read.data(), 1), tools::FileException);
}

TEST_F(DiskFileDriverTest, AttributesReadAndWrittenAreTheFilesOwnTimes) {
    disk.file("f.txt", "12345");
    const std::string native = disk.native("f.txt");
    const timespec times[2] = {{1111111111, 0}, {1222222222, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, native.c_str(), times, 0), 0);
    drivers::FileAttributes read = driver.getFileInfo(u"D:/f.txt");
    EXPECT_EQ(read.lastAccessTime, 1111111111);
    EXPECT_EQ(read.lastModificationTime, 1222222222);
    EXPECT_EQ(read.size, 5u);
    // The written creation stamp wins over the file system's birth time.
    ASSERT_TRUE(tools::attributes::setCreationTime(native, 1000000000));
    EXPECT_EQ(driver.getFileInfo(u"D:/f.txt").creationTime, 1000000000);

    drivers::FileAttributes wanted;
    wanted.lastAccessTime = 1333333333;
    wanted.lastModificationTime = 1444444444;
    wanted.creationTime = 1055555555;
    const drivers::FileAttributes applied = driver.setFileInfo(u"D:/f.txt", wanted);
    EXPECT_EQ(applied.lastAccessTime, 1333333333);
    EXPECT_EQ(applied.lastModificationTime, 1444444444);
    EXPECT_EQ(applied.creationTime, 1055555555);
    struct stat status {};
    ASSERT_EQ(::stat(native.c_str(), &status), 0);
    EXPECT_EQ(status.st_atim.tv_sec, 1333333333);
    EXPECT_EQ(status.st_mtim.tv_sec, 1444444444);
    EXPECT_EQ(driver.getFileInfo(u"D:/f.txt").creationTime, 1055555555);
    // A missing file takes no time at all.
    const drivers::FileAttributes none = driver.setFileInfo(u"D:/missing.txt", wanted);
    EXPECT_EQ(none.lastAccessTime, 0);
    EXPECT_EQ(none.lastModificationTime, 0);
    EXPECT_EQ(none.creationTime, 0);
}

TEST_F(DiskFileDriverTest, APathReachedThroughALinkBelowItsBaseIsToldWhereverTheLinkStands) {
    disk.folder("outside");
    disk.file("outside/f.txt");
    disk.folder("store/a/b");
    disk.file("store/a/file.txt");
    namespace fs = std::filesystem;
    fs::create_directory_symlink(disk.native("outside"), disk.native("store/a/link"));
    fs::create_symlink(disk.native("outside/f.txt"), disk.native("store/a/b/linkedFile"));
    fs::create_directory_symlink(disk.native("nowhere"), disk.native("store/a/dangling"));
    fs::create_directory_symlink(disk.native("store"), disk.native("storeLink"));
    struct Case {
        const char* path;
        const char* base;
        bool throughLink;
    };
    const Case cases[] = {
        {"store/a/b/new.txt", "store", false},
        {"store/a/link/new.txt", "store", true},
        {"store/a/link", "store", true},
        {"store/a/b/linkedFile", "store", true},
        {"store/a/dangling/x/y", "store", true},
        {"store/a/missing/x/y", "store", false},
        {"store/a/file.txt/x", "store", false},
        {"store", "store", false},
        // The base itself may be a link: only what lies below it counts.
        {"storeLink/a/b/new.txt", "storeLink", false},
        {"storeLink/a/link/new.txt", "storeLink", true},
        {"storeLink/a/b/linkedFile", "storeLink/a", true},
        {"storeLink/a/b/new.txt", "storeLink/a", false},
        {"storeLink/a/missing/x", "storeLink/a", false},
        // A base below a link, then one that is not, then the first again.
        {"store/a/b/new.txt", "store", false},
        {"store/a/link/new.txt", "store", true},
        {"storeLink/a/dangling/x", "storeLink/a", true},
        {"store/a/../a/link/x", "store", true},
        {"store/../outside/f.txt", "store", false},
        {"store/../storeLink/a/b", "store", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filedao::reachedThroughLink(tools::toEnginePath(disk.native(c.path)),
                                              tools::toEnginePath(disk.native(c.base))),
                  c.throughLink)
            << c.path << " below " << c.base;
    }
}

// A rewrite of the same size inside the resolution of the file's stamps (a clock tick, or
// a file system's two seconds) keeps every stamp: a digest read that close to the file's
// last change is not remembered, so the next run reads the file again. One of a file left
// alone for longer is.
TEST(DigestMemoTest, ADigestReadJustAfterTheFilesLastChangeIsNotRemembered) {
    DiskTree disk;
    auto memo = std::make_shared<DigestMemo>();
    DiskFileDriver driver(memo);
    disk.file("fresh.txt", "fresh");
    const std::string fresh = disk.native("fresh.txt");
    const std::string freshDigest = driver.computeMd5(tools::toEnginePath(fresh));
    EXPECT_EQ(freshDigest, tools::computeMd5("fresh"));
    EXPECT_EQ(memo->find(fresh, *DigestMemo::stampOf(fresh)), std::nullopt);

    // A file of the repository, unchanged since its checkout.
    const std::string settled = testfiles::SourcePath("CMakeLists.txt").string();
    const std::string settledDigest = driver.computeMd5(tools::toEnginePath(settled));
    EXPECT_EQ(memo->find(settled, *DigestMemo::stampOf(settled)), settledDigest);
}

} // namespace
} // namespace tvn::diskfiledao
