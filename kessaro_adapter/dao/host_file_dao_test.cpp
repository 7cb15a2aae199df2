#include <gtest/gtest.h>

#include <tinyxml.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "kessaro_adapter/dao/disk_file_dao.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/test_support/scoped_branding.h"
#include "platform/files/folder_listing.h"
#include "testing/files/process_threads.h"

namespace tvn::diskfiledao {
namespace {

using dao::testing::DiskTree;
using dao::testing::FailingDiskFileDriver;
using Ids = std::vector<std::string>;

class HostFileDaoTest : public ::testing::Test {
protected:
    DiskTree disk;
};

TEST(HostFileDaoIds, AnIdIsThePathUpperCasedInAsciiWithAClosingSlash) {
    const struct {
        std::u16string path;
        std::string id;
    } cases[] = {
        {u"", ""},
        {u"D:/data/a.txt", "D:/DATA/A.TXT/"},
        {u"D:/data/", "D:/DATA/"},
        {u"/", "/"},
        {u"D:/d\u00e9j\u00e0/z~{", "D:/D\xc3\xa9J\xc3\xa0/Z~{/"},
        {u"D:/\U0001F600x", "D:/\xf0\x9f\x98\x80X/"},
        {u"D:/" + std::u16string(1, char16_t(0xD800)), std::string(3, '?') + "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filedao::idFromTranslatedPath(c.path), c.id) << c.id;
}

TEST(HostFileDaoIds, EveryAsciiUnitAndAnyFirstOtherUnitAreTakenWhereverTheyStand) {
    // The id made one unit at a time: ASCII letters upper-cased, the rest as its UTF-8 bytes.
    const auto unitByUnit = [](const std::u16string& path) {
        std::string id = tools::toUtf8(path);
        for (char& byte : id)
            byte = byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
        return id.empty() || id.back() == '/' ? id : id + "/";
    };
    std::u16string every;
    for (char16_t unit = 1; unit < 0x80; ++unit)
        every.push_back(unit);
    for (std::size_t length = 1; length <= every.size(); ++length) {
        const std::u16string path = every.substr(every.size() - length);
        EXPECT_EQ(filedao::idFromTranslatedPath(path), unitByUnit(path)) << length;
        for (const char16_t other : {char16_t(0x80), char16_t(0xE9), char16_t(0x100),
                                     char16_t(0x4E00), char16_t(0xFF41)}) {
            for (std::size_t at : {std::size_t(0), length / 2, length - 1}) {
                std::u16string mixed = path;
                mixed[at] = other;
                EXPECT_EQ(filedao::idFromTranslatedPath(mixed), unitByUnit(mixed))
                    << length << " " << at << " " << int(other);
            }
        }
    }
}

TEST_F(HostFileDaoTest, WalksExactlyTheIncludedItemsInAscendingIdOrder) {
    disk.file("data/b.txt");
    disk.file("data/a/x.txt");
    disk.file("data/tmp/skip.txt");
    disk.file("data/A B/y.txt");
    disk.file("other/no.txt");
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {u"D:/data/tmp"}), false, false);

    const Ids expected = {"D:/DATA/",          "D:/DATA/A B/", "D:/DATA/A B/Y.TXT/",
                          "D:/DATA/A/",        "D:/DATA/A/X.TXT/", "D:/DATA/B.TXT/"};
    EXPECT_EQ(DiskTree::walk(host), expected);
    // A second run walks the same items again.
    EXPECT_EQ(DiskTree::walk(host), expected);
}

// A listing judges its children and makes their ids some children ahead of registering
// them: in a folder of many, excluded ones among them (and several in a row, and the last),
// each walked child still gets its own id, and the excluded ones none.
TEST_F(HostFileDaoTest, AFolderOfManyChildrenSomeExcludedWalksEachIncludedOneUnderItsOwnId) {
    std::vector<std::u16string> excludes;
    Ids expected = {"D:/DATA/"};
    for (int at = 10; at < 50; ++at) {
        const std::string name = "f" + std::to_string(at) + (at % 7 == 0 ? "/in.txt" : ".txt");
        disk.file("data/" + name);
        const bool excluded = at % 3 == 0 || (at >= 30 && at < 42) || at == 49;
        if (excluded) {
            excludes.push_back(u"D:/data/f" + tools::fromUtf8(std::to_string(at)) +
                               (at % 7 == 0 ? u"" : u".txt"));
            continue;
        }
        expected.push_back("D:/DATA/F" + std::to_string(at) + (at % 7 == 0 ? "/" : ".TXT/"));
        if (at % 7 == 0)
            expected.push_back("D:/DATA/F" + std::to_string(at) + "/IN.TXT/");
    }
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, excludes), false, false);
    EXPECT_EQ(DiskTree::walk(host), expected);
    EXPECT_EQ(DiskTree::walk(host), expected);
}

// The walk opens folders through their parents; once it has ended, it holds none of them
// open, or a drive it walked could not be taken out while the DAO lives.
TEST_F(HostFileDaoTest, AFinishedWalkHoldsNoFolderOpen) {
    disk.file("data/a/b/c/deep.txt");
    disk.file("data/a/b/side.txt");
    disk.file("data/z/last.txt");
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto before = openDescriptors();
    EXPECT_EQ(DiskTree::walk(host).size(), 8u);
    EXPECT_EQ(openDescriptors(), before);
}

// The walk's next folders are read ahead on a helper thread, a folder the rule leaves out
// too: once the walk has ended, that thread ends by itself and holds no folder open.
TEST_F(HostFileDaoTest, AFinishedWalkLeavesNoHelperThreadAndNoFolderOpen) {
    for (const char* folder : {"a", "b", "left out", "c"}) {
        for (const char* file : {"/1.txt", "/2.txt", "/deeper/3.txt"})
            disk.file(std::string("data/") + folder + file);
    }
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const int threads = testfiles::ThreadsOfThisProcess();
    const auto descriptors = openDescriptors();
    {
        HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {u"D:/data/left out"}), false,
                         false);
        EXPECT_EQ(DiskTree::walk(host).size(), 1u + 3 * 5);
        EXPECT_EQ(testfiles::ThreadsOfThisProcessSettledAt(threads), threads);
        EXPECT_EQ(openDescriptors(), descriptors);
        // Walked again, the same items.
        EXPECT_EQ(DiskTree::walk(host).size(), 1u + 3 * 5);
    }
    EXPECT_EQ(testfiles::ThreadsOfThisProcessSettledAt(threads), threads);
    EXPECT_EQ(openDescriptors(), descriptors);
}

// Loading reads the size and the times at once and the creation stamp only when it is
// asked for; either way each is the disk's own.
TEST_F(HostFileDaoTest, AWalkedFileTellsTheDisksTimesAndCreationStamp) {
    disk.file("data/a.txt", "twelve bytes");
    ASSERT_TRUE(tools::FileSystemTools::setTimes(u"D:/data/a.txt", 1236261000, 1236261422));
    ASSERT_TRUE(tools::FileSystemTools::setCreationTime(u"D:/data/a.txt", 900000000));
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
    DiskTree::walk(host);
    const auto file = std::dynamic_pointer_cast<filedao::File>(host.findById("D:/DATA/A.TXT/"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->getFileSize(), 12u);
    EXPECT_EQ(file->getLastModificationSeconds(), 1236261422);
    EXPECT_EQ(file->getLastModificationTimeUtc(), "20090305T135702");
    EXPECT_EQ(file->getLastAccessTime(), "20090305T135000");
    EXPECT_EQ(file->getCreationTime(), "19980709T160000");
    file->invalidate();
    ASSERT_TRUE(tools::FileSystemTools::setCreationTime(u"D:/data/a.txt", 900000001));
    EXPECT_EQ(file->getCreationTime(), "19980709T160001");
}

// The walk reads its files' statuses as it lists their folders, on other threads for a
// large folder: every walked file tells what a load of it now tells, whatever its folder's
// size or its name, and a digest is still made where digests are wanted.
TEST_F(HostFileDaoTest, AWalkedFileTellsWhatALoadOfItTellsInFoldersLargeAndSmall) {
    for (int file = 0; file < 300; ++file)
        disk.file("data/large/f" + std::to_string(file), std::string(file % 17, 'x'));
    disk.file("data/small/one.txt", "twelve bytes");
    disk.file("data/small/n\xc3\xa4me \\ odd", "seven b");
    disk.file("data/target.txt", "a longer content");
    for (int file = 0; file < 300; file += 7) {
        const std::u16string path = u"D:/data/large/f" + tools::fromUtf8(std::to_string(file));
        ASSERT_TRUE(tools::FileSystemTools::setTimes(path, 1000000000 + file, 1200000000 + file));
    }
    for (const bool digests : {false, true})
    for (const bool comparedAll : {false, true}) {
        SCOPED_TRACE(digests ? "with digests" : "without digests");
        SCOPED_TRACE(comparedAll ? "statuses read with the listings" : "plain walk");
        HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), digests, false);
        if (comparedAll)
            host.readStatusesWithListings();
        int files = 0;
        for (dao::DaoIterator at = host.begin(), end = host.end(); at != end; ++at) {
            const auto walked = std::dynamic_pointer_cast<filedao::File>(*at);
            if (!walked)
                continue;
            ++files;
            SCOPED_TRACE(tools::toUtf8(walked->getPath()));
            const std::uint64_t size = walked->getFileSize();
            const std::string modified = walked->getLastModificationTimeUtc();
            const std::string accessed = walked->getLastAccessTime();
            const std::string md5 = walked->getMd5();
            const std::string created = walked->getCreationTime();
            walked->invalidate();
            EXPECT_EQ(size, walked->getFileSize());
            EXPECT_EQ(modified, walked->getLastModificationTimeUtc());
            // Making a digest reads the file, which may move its access time.
            if (!digests) {
                EXPECT_EQ(accessed, walked->getLastAccessTime());
            }
            EXPECT_EQ(md5, walked->getMd5());
            EXPECT_EQ(created, walked->getCreationTime());
            EXPECT_EQ(md5.empty(), !digests);
        }
        EXPECT_EQ(files, 300 + 2 + 1);
        const auto large = std::dynamic_pointer_cast<filedao::File>(
            host.findById("D:/DATA/LARGE/F294/"));
        ASSERT_TRUE(large);
        EXPECT_EQ(large->getFileSize(), 294u % 17u);
        EXPECT_EQ(large->getLastModificationSeconds(), 1200000294);
        const auto target =
            std::dynamic_pointer_cast<filedao::File>(host.findById("D:/DATA/TARGET.TXT/"));
        ASSERT_TRUE(target);
        EXPECT_EQ(target->getFileSize(), 16u);
    }
}

// Status reads of the files named "f..." made through the listing's status calls.
std::atomic<int> fileStatusReads = 0;
int CountingStatus(int folder, const char* name, int flags, unsigned fields, struct statx* status) {
    if (name[0] == 'f')
        ++fileStatusReads;
    return ::statx(folder, name, flags, fields, status);
}

TEST_F(HostFileDaoTest, OnlyAWalkWhoseFilesAreAllComparedReadsTheirStatusesAsItLists) {
    for (int file = 0; file < 300; ++file) {
        disk.file("data/one/f" + std::to_string(file));
        disk.file("data/two/f" + std::to_string(file));
    }
    platform::ListingTestSeam seam;
    seam.status = CountingStatus;
    platform::SetListingTestSeam(seam);
    for (const bool comparedAll : {false, true}) {
        SCOPED_TRACE(comparedAll ? "statuses read with the listings" : "plain walk");
        fileStatusReads = 0;
        HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
        if (comparedAll)
            host.readStatusesWithListings();
        int files = 0;
        for (dao::DaoIterator at = host.begin(), end = host.end(); at != end; ++at)
            files += std::dynamic_pointer_cast<filedao::File>(*at) != nullptr;
        EXPECT_EQ(files, 600);
        EXPECT_EQ(fileStatusReads, comparedAll ? 600 : 0);
    }
    platform::SetListingTestSeam({});
}

TEST_F(HostFileDaoTest, TheOrderOfTheTargetsDoesNotReachTheWalk) {
    disk.file("A/in-a.txt");
    disk.file("A B/in-ab.txt");
    disk.file("B/in-b.txt");
    disk.file("B/sub/in-sub.txt");
    disk.file("B/z.txt");
    struct Case {
        std::vector<std::u16string> targets;
        Ids expected;
    };
    const Case cases[] = {
        {{u"D:/B", u"D:/A"},
         {"D:/A/", "D:/A/IN-A.TXT/", "D:/B/", "D:/B/IN-B.TXT/", "D:/B/SUB/",
          "D:/B/SUB/IN-SUB.TXT/", "D:/B/Z.TXT/"}},
        // A target inside another is walked once, in its place among its folder's items.
        {{u"D:/B/sub", u"D:/B"},
         {"D:/B/", "D:/B/IN-B.TXT/", "D:/B/SUB/", "D:/B/SUB/IN-SUB.TXT/", "D:/B/Z.TXT/"}},
        // A blank sorts before "/": "A B" and its content come before the content of A.
        {{u"D:/A", u"D:/A B"}, {"D:/A B/", "D:/A B/IN-AB.TXT/", "D:/A/", "D:/A/IN-A.TXT/"}},
    };
    for (const Case& c : cases) {
        HostFileDao host(u"HPFS", DiskTree::rule(c.targets, {}), false, false);
        EXPECT_EQ(DiskTree::walk(host), c.expected);
    }
}

// Items listed with their folder are handed out later: one removed or replaced meanwhile
// is skipped or handed out as it is now.
TEST_F(HostFileDaoTest, AnItemForgottenOrReplacedAfterItsFolderWasListedIsHandedOutAsItIsNow) {
    for (const char* name : {"data/a.txt", "data/b.txt", "data/c.txt", "data/d.txt"})
        disk.file(name);
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
    filedao::BORepository& repository = host.getRepository();
    const auto replacement = std::make_shared<filedao::File>(u"c.txt", &host, "D:/DATA/C.TXT/",
                                                              u"D:/data/c.txt");
    std::vector<dao::BusinessObject> walked;
    for (dao::DaoIterator at = host.begin(), end = host.end(); at != end; ++at) {
        walked.push_back(*at);
        if ((*at)->getId() != "D:/DATA/A.TXT/")
            continue;
        repository.remove("D:/DATA/B.TXT/");
        repository.add("D:/DATA/C.TXT/", replacement, "D:/DATA/");
    }
    ASSERT_EQ(walked.size(), 4u);
    EXPECT_EQ(walked[1]->getId(), "D:/DATA/A.TXT/");
    EXPECT_EQ(walked[2], replacement);
    EXPECT_EQ(walked[3]->getId(), "D:/DATA/D.TXT/");
}

// What goes between two steps stays gone when the walk lists a folder in between.
TEST_F(HostFileDaoTest, AnItemForgottenBeforeASiblingFolderIsListedIsNotHandedOut) {
    for (const char* name : {"data/a/x.txt", "data/b.txt", "data/c.txt"})
        disk.file(name);
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
    Ids walked;
    for (dao::DaoIterator at = host.begin(), end = host.end(); at != end; ++at) {
        walked.push_back((*at)->getId());
        if ((*at)->getId() == "D:/DATA/")
            host.getRepository().remove("D:/DATA/C.TXT/");
    }
    EXPECT_EQ(walked, (Ids{"D:/DATA/", "D:/DATA/A/", "D:/DATA/A/X.TXT/", "D:/DATA/B.TXT/"}));
}

// A file lists no children, but what was registered below it is walked after it.
TEST_F(HostFileDaoTest, WhatIsRegisteredBelowAFileIsWalkedAfterIt) {
    disk.file("data/a.txt");
    disk.file("data/b.txt");
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
    Ids walked;
    for (dao::DaoIterator at = host.begin(), end = host.end(); at != end; ++at) {
        walked.push_back((*at)->getId());
        if ((*at)->getId() == "D:/DATA/")
            host.getRepository().add("D:/DATA/A.TXT/X/",
                                     std::make_shared<filedao::File>(
                                         u"x", &host, "D:/DATA/A.TXT/X/", u"D:/data/a.txt/x"),
                                     "D:/DATA/A.TXT/");
    }
    EXPECT_EQ(walked, (Ids{"D:/DATA/", "D:/DATA/A.TXT/", "D:/DATA/A.TXT/X/", "D:/DATA/B.TXT/"}));
}

// A folder replaced by a plain file keeps what was registered below it, and a walk still
// hands that out after the file.
TEST_F(HostFileDaoTest, WhatIsRegisteredBelowAFolderReplacedByAFileIsWalkedAfterIt) {
    disk.file("data/a/x.txt");
    disk.file("data/b.txt");
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
    DiskTree::walk(host);
    const auto file = std::make_shared<filedao::File>(u"a", &host, "D:/DATA/A/", u"D:/data/a");
    std::vector<dao::BusinessObject> walked;
    for (dao::DaoIterator at = host.begin(), end = host.end(); at != end; ++at) {
        walked.push_back(*at);
        if ((*at)->getId() == "D:/DATA/")
            host.getRepository().add("D:/DATA/A/", file, "D:/DATA/");
    }
    ASSERT_EQ(walked.size(), 4u);
    EXPECT_EQ(walked[1], file);
    EXPECT_EQ(walked[2]->getId(), "D:/DATA/A/X.TXT/");
    EXPECT_EQ(walked[3]->getId(), "D:/DATA/B.TXT/");
}

// Items registered before a walk, or by an earlier walk left half way, are the objects the
// walk hands out; nothing is made twice.
TEST_F(HostFileDaoTest, AWalkHandsOutTheObjectsRegisteredBeforeItEvenAfterAWalkLeftHalfWay) {
    for (const char* name : {"data/a.txt", "data/b/x.txt", "data/c.txt", "data/d/y.txt"})
        disk.file(name);
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
    const dao::BusinessObject folder =
        host.newFolderBo(u"D:/data", host.findById(""));
    const dao::BusinessObject early = host.newFileBo(u"D:/data/c.txt", folder);
    // Something registered goes before the walk: the walk must not take what it held.
    host.getRepository().remove(host.newFileBo(u"D:/data/gone.txt", folder)->getId());
    std::vector<dao::BusinessObject> first;
    {
        auto at = host.begin();
        for (int step = 0; step < 3; ++step, ++at)
            first.push_back(*at);
    }
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0], folder);
    EXPECT_EQ(first[2]->getId(), "D:/DATA/B/");
    std::vector<dao::BusinessObject> second;
    for (dao::DaoIterator at = host.begin(), end = host.end(); at != end; ++at)
        second.push_back(*at);
    Ids ids;
    for (const auto& item : second)
        ids.push_back(item->getId());
    EXPECT_EQ(ids, (Ids{"D:/DATA/", "D:/DATA/A.TXT/", "D:/DATA/B/", "D:/DATA/B/X.TXT/",
                        "D:/DATA/C.TXT/", "D:/DATA/D/", "D:/DATA/D/Y.TXT/"}));
    ASSERT_EQ(second.size(), 7u);
    for (std::size_t at = 0; at < first.size(); ++at)
        EXPECT_EQ(second[at], first[at]) << at;
    EXPECT_EQ(second[4], early);
    for (const auto& item : second)
        EXPECT_EQ(host.findById(item->getId()), item) << item->getId();
}

// A file that became a folder between two walks stays the file the first walk registered,
// with nothing below it, until it is forgotten.
TEST_F(HostFileDaoTest, AFileReplacedByAFolderBetweenWalksIsWalkedAsTheFileItWas) {
    disk.file("data/a");
    disk.file("data/b.txt");
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
    EXPECT_EQ(DiskTree::walk(host), (Ids{"D:/DATA/", "D:/DATA/A/", "D:/DATA/B.TXT/"}));
    const dao::BusinessObject file = host.findById("D:/DATA/A/");
    std::filesystem::remove(disk.native("data/a"));
    disk.file("data/a/in.txt");
    EXPECT_EQ(DiskTree::walk(host), (Ids{"D:/DATA/", "D:/DATA/A/", "D:/DATA/B.TXT/"}));
    EXPECT_EQ(host.findById("D:/DATA/A/"), file);
}

// The table takes a folder's children as objects; they must be the ones its ids name.
TEST_F(HostFileDaoTest, AFolderListsTheSameChildrenAsObjectsAsByIdAndAFileNeither) {
    disk.file("data/b.txt");
    disk.file("data/a/x.txt");
    disk.file("data/locked/secret.txt");
    auto driver = std::make_shared<FailingDiskFileDriver>();
    driver->failListing(disk.native("data/locked"));
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), driver);
    DiskTree::walk(host);

    const auto objects = host.loadChildObjects("D:/DATA/");
    ASSERT_TRUE(objects.has_value());
    Ids listed;
    for (const auto& object : *objects)
        listed.push_back(object->getId());
    EXPECT_EQ(listed, (Ids{"D:/DATA/A/", "D:/DATA/B.TXT/", "D:/DATA/LOCKED/"}));
    EXPECT_EQ(listed, host.loadChildIds("D:/DATA/"));
    // A listing again keeps each child once below its folder.
    EXPECT_EQ(host.getChildren("D:/DATA/").size(), 3u);
    EXPECT_FALSE(host.loadChildObjects("D:/DATA/B.TXT/").has_value());
    const auto locked = host.loadChildObjects("D:/DATA/LOCKED/");
    ASSERT_TRUE(locked.has_value());
    EXPECT_TRUE(locked->empty());
    EXPECT_FALSE(host.loadChildObjects("D:/ELSEWHERE/").has_value());
}

// An empty store's table lists nothing below a folder, whatever the disk holds there.
TEST_F(HostFileDaoTest, AnEmptyStoreListsNothingBelowAFolderOfItsTable) {
    disk.file("data/a.txt");
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
    DiskTree::walk(host);
    const auto listed = std::dynamic_pointer_cast<filedao::Folder>(host.findById("D:/DATA/"));
    ASSERT_TRUE(listed);
    NullFileDao empty(u"", u"SPFS", nullptr);
    auto folder = std::make_shared<filedao::Folder>(u"data", &empty, "D:/DATA/", listed->getPath());
    empty.getRepository().add("D:/DATA/", folder, filedao::BORepository::kNoParent);
    EXPECT_TRUE(empty.getRepository().getChildren("D:/DATA/").empty());
}

TEST_F(HostFileDaoTest, NamesDifferingOnlyInCaseStayTwoItems) {
    disk.file("data/report.txt", "two");
    disk.file("data/Report.txt", "one");
    disk.file("data/REPORT.TXT", "three");
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
    const Ids walked = DiskTree::walk(host);
    EXPECT_EQ(walked, (Ids{"D:/DATA/", "D:/DATA/REPORT.TXT/", "D:/DATA/Report.txt/",
                           "D:/DATA/report.txt/"}));
    const auto lower = std::dynamic_pointer_cast<filedao::File>(host.findById(walked[3]));
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->getPath(), u"D:/data/report.txt");
    EXPECT_EQ(lower->getFileSize(), 3u);
}

// Names that are not UTF-8 or that hold a backslash are walked as items of their own, each
// reading its own file.
TEST_F(HostFileDaoTest, NamesThatAreNotUtf8OrHoldABackslashAreWalkedApart) {
    disk.file("data/x\xff.txt", "1");
    disk.file("data/x\xfe.txt", "22");
    disk.file("data/caf\xe9.txt", "333");
    disk.file("data/a\\b.txt", "4444");
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
    const Ids walked = DiskTree::walk(host);
    ASSERT_EQ(walked.size(), 5u);
    std::set<std::uint64_t> sizes;
    for (const std::string& id : walked) {
        if (const auto file = std::dynamic_pointer_cast<filedao::File>(host.findById(id)))
            sizes.insert(file->getFileSize());
    }
    EXPECT_EQ(sizes, (std::set<std::uint64_t>{1, 2, 3, 4}));
}

TEST_F(HostFileDaoTest, AnUnreadableFolderIsAnErrorItemWithNothingBelowIt) {
    disk.file("data/locked/secret.txt");
    disk.file("data/open/ok.txt");
    auto driver = std::make_shared<FailingDiskFileDriver>();
    driver->failListing(disk.native("data/locked"));
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), driver);

    const Ids walked = DiskTree::walk(host);
    EXPECT_EQ(walked,
              (Ids{"D:/DATA/", "D:/DATA/LOCKED/", "D:/DATA/OPEN/", "D:/DATA/OPEN/OK.TXT/"}));
    const auto locked = host.findById("D:/DATA/LOCKED/");
    ASSERT_TRUE(std::dynamic_pointer_cast<filedao::BadFolder>(locked));
    TiXmlElement item("item");
    try {
        host.toXml(locked->getId(), item);
        FAIL() << "an unreadable folder described without an error";
    } catch (const tools::FileException& error) {
        EXPECT_EQ(error.getCode(), tools::kAccessDenied);
    }
    EXPECT_STREQ(item.LastChild()->ToElement()->GetText(), "false"); // hasChildren
}

TEST_F(HostFileDaoTest, AFolderThatFailsMidWalkIsAnErrorItemToo) {
    disk.file("data/deep/inner/file.txt");
    auto driver = std::make_shared<FailingDiskFileDriver>();
    driver->failListing(disk.native("data/deep/inner"));
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), driver);
    EXPECT_EQ(DiskTree::walk(host), (Ids{"D:/DATA/", "D:/DATA/DEEP/", "D:/DATA/DEEP/INNER/"}));
    EXPECT_TRUE(std::dynamic_pointer_cast<filedao::BadFolder>(host.findById("D:/DATA/DEEP/INNER/")));
    EXPECT_FALSE(host.findById("D:/DATA/DEEP/INNER/FILE.TXT/"));
}

TEST_F(HostFileDaoTest, AStopEndsItsOwnRunOnlyAndIsNotLostInsideIt) {
    disk.file("data/a/1.txt");
    disk.file("data/b/2.txt");
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);

    // A stop requested before a run belongs to an earlier run.
    host.interrupt();
    host.interruptDriver();
    dao::DaoIterator at = host.begin();
    EXPECT_EQ((*at)->getId(), "D:/DATA/");
    ++at;
    EXPECT_EQ((*at)->getId(), "D:/DATA/A/");
    // A stop inside the run: nothing more is listed, the walk ends with what is pending.
    host.interrupt();
    Ids rest;
    for (++at; at != host.end(); ++at)
        rest.push_back((*at)->getId());
    EXPECT_EQ(rest, (Ids{"D:/DATA/B/"}));
    EXPECT_TRUE(host.isInterrupted());
    // The next run walks everything.
    EXPECT_EQ(DiskTree::walk(host).size(), 5u);
}

// A host DAO whose listing, at its second child, tells so and waits for the stop the test
// asks for from another thread. The wait ends after a long while without it: a stop that
// cannot reach a listing under way would hold both threads for good.
class ListingThatWaitsForAStop : public HostFileDao {
public:
    using HostFileDao::HostFileDao;
    bool acceptListedChild(const std::u16string& path) override {
        if (++listed == 2) {
            std::unique_lock hold(mutex);
            underWay = true;
            changed.notify_all();
            stopArrived =
                changed.wait_for(hold, std::chrono::minutes(2), [this] { return stopAsked; });
        }
        return HostFileDao::acceptListedChild(path);
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool underWay = false;
    bool stopAsked = false;
    bool stopArrived = false;
    int listed = 0;
};

// A stop asked from another thread while a folder is being listed reaches the listing at
// once: the listing ends as stopped rather than passing for the whole folder, and the next
// run lists it whole.
TEST_F(HostFileDaoTest, AStopFromAnotherThreadReachesAListingUnderWay) {
    for (int at = 0; at < 5; ++at)
        disk.file("data/f" + std::to_string(at));
    ListingThatWaitsForAStop host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto descriptors = openDescriptors();
    int code = 0;
    std::thread listing([&] {
        try {
            host.getChildren("");
            host.getChildren("D:/DATA/");
        } catch (const tools::FileException& error) {
            code = error.getCode();
        }
    });
    {
        std::unique_lock hold(host.mutex);
        host.changed.wait(hold, [&] { return host.underWay; });
    }
    host.interruptDriver();
    host.interrupt();
    {
        const std::lock_guard hold(host.mutex);
        host.stopAsked = true;
        host.changed.notify_all();
    }
    listing.join();
    EXPECT_TRUE(host.stopArrived);
    EXPECT_EQ(code, tools::kOperationStopped);
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(DiskTree::walk(host).size(), 6u);
    EXPECT_EQ(openDescriptors(), descriptors);
}

TEST_F(HostFileDaoTest, AStoppedTransferStopsTheWalkWithoutSpoilingTheNextRun) {
    disk.file("data/a/1.txt");
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
    dao::DaoIterator at = host.begin();
    EXPECT_EQ((*at)->getId(), "D:/DATA/");
    host.interruptDriver();
    try {
        ++at;
        FAIL() << "a stopped listing passed for a whole folder";
    } catch (const tools::FileException& error) {
        EXPECT_EQ(error.getCode(), tools::kOperationStopped);
    }
    EXPECT_EQ(DiskTree::walk(host), (Ids{"D:/DATA/", "D:/DATA/A/", "D:/DATA/A/1.TXT/"}));
    EXPECT_FALSE(std::dynamic_pointer_cast<filedao::BadFolder>(host.findById("D:/DATA/A/")));
}

TEST_F(HostFileDaoTest, ExcludedPathsAndMissingTargetsAreNotListed) {
    disk.file("data/keep.txt");
    disk.file("data/cache/big.bin");
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data", u"D:/missing"}, {}), false, false);
    host.setExcludedPaths({u"D:/data/cache"});
    EXPECT_EQ(DiskTree::walk(host), (Ids{"D:/DATA/", "D:/DATA/KEEP.TXT/", "D:/MISSING/"}));
    // A selected folder that is gone cannot pass for an empty one.
    EXPECT_TRUE(std::dynamic_pointer_cast<filedao::BadFolder>(host.findById("D:/MISSING/")));
}

TEST_F(HostFileDaoTest, ANullDaoHasNothingToWalk) {
    NullFileDao none(u"", u"DPFS", nullptr);
    EXPECT_TRUE(none.begin() == none.end());
    EXPECT_FALSE(none.findById(""));
    EXPECT_FALSE(none.exists(u"D:/"));
}

TEST_F(HostFileDaoTest, RootAndIdsFollowTheIdentifierRules) {
    HostFileDao host(u"HPFS", DiskTree::rule({}, {}), false, false);
    const auto root = host.findById("");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getName(), u"HPFS");
    EXPECT_EQ(host.getFullId(""), "HPFS:");
    EXPECT_THROW(host.getFullId("D:/NOWHERE/"), std::invalid_argument);
    EXPECT_TRUE(host.begin() == host.end());
    struct Case {
        std::u16string path;
        std::string id;
    };
    const Case cases[] = {
        {u"C:/Users/Ann", "C:/USERS/ANN/"}, {u"C:/", "C:/"}, {u"", ""},
        {u"C:/Données", "C:/DONN\xc3\xa9" "ES/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host.getIdFromPath(c.path), c.id);
    EXPECT_EQ(filedao::parentIdOf("C:/USERS/ANN/DOC.TXT/"), "C:/USERS/ANN/");
    EXPECT_EQ(filedao::parentIdOf("C:/"), "");
    try {
        HostFileDao bad(u"A:B", nullptr, false, false);
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "DaoId A:B must not contain a colon (:)");
    }
}

// Names that sort differently as listed and as ids (case, a blank or "-" before "/", bytes
// that are not UTF-8), links, a pipe and a lock file: every item that may be taken comes
// once, in ascending id order. The link and the pipe come as special files, to be reported
// as left out, and the link is not followed.
TEST_F(HostFileDaoTest, EveryItemComesOnceInAscendingIdOrderWhateverItsName) {
    const std::vector<std::string> files = {
        "data/a/x.txt", "data/a-/y.txt", "data/a b/z.txt", "data/ab", "data/A0/w",
        "data/M\xfcnchen/bild.jpg", "data/M\xfdnchen/bild.jpg", "data/~x", "data/z/deep/er/f"};
    for (const std::string& file : files)
        disk.file(file);
    std::filesystem::create_symlink(disk.native("data/a"), disk.native("data/link"));
    ASSERT_EQ(::mkfifo(disk.native("data/pipe").c_str(), 0600), 0);
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);

    const Ids walked = DiskTree::walk(host);
    const std::set<std::string> distinct(walked.begin(), walked.end());
    EXPECT_EQ(distinct.size(), walked.size());
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
    // The data folder, 9 files, 7 folders below data and 2 below z, the link and the pipe.
    EXPECT_EQ(walked.size(), 21u);
    for (const char* id : {"D:/DATA/~X/", "D:/DATA/A-/Y.TXT/", "D:/DATA/Z/DEEP/ER/F/"})
        EXPECT_EQ(distinct.count(id), 1u) << id;
    EXPECT_EQ(distinct.count("D:/DATA/LINK/X.TXT/"), 0u);
    for (const char* id : {"D:/DATA/LINK/", "D:/DATA/PIPE/"})
        EXPECT_NE(filedao::objectAs<filedao::SpecialFile>(host.findById(id).get()), nullptr) << id;
}

// A walk that digests every file (the online backup's) reads nothing from a pipe or through
// a link: a pipe's digest would wait for a writer for ever.
TEST_F(HostFileDaoTest, ASpecialFileIsNeverReadEvenWhenFilesAreDigested) {
    disk.file("data/a.txt", "alpha");
    ASSERT_EQ(::mkfifo(disk.native("data/pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink(disk.native("data/a.txt"), disk.native("data/link"));
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), true, false);
    DiskTree::walk(host);
    auto loaded = std::make_shared<std::promise<std::uint64_t>>();
    std::future<std::uint64_t> size = loaded->get_future();
    std::thread([&host, loaded] {
        const auto pipe = std::dynamic_pointer_cast<filedao::File>(host.findById("D:/DATA/PIPE/"));
        const auto link = std::dynamic_pointer_cast<filedao::File>(host.findById("D:/DATA/LINK/"));
        loaded->set_value(pipe && link ? pipe->getFileSize() + link->getFileSize() + 1 : 0);
    }).detach();
    const bool answered = size.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!answered) {
        // Lets the blocked read end before the DAO goes.
        const int writer = ::open(disk.native("data/pipe").c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        size.wait();
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(size.get(), 1u);
}

// The host DAO makes a listed child's id from its folder's: every id walked is the id a
// DAO making each from the whole path gives it (names of every kind, in folders of every
// kind, links beside them), under both ways of naming drives.
TEST_F(HostFileDaoTest, AListedChildsIdIsTheIdOfItsWholePath) {
    std::string longName = "Long";
    longName.resize(255, 'q');
    const std::vector<std::string> names = {
        "plain.txt", "MiXeD.Case", "mixed.case", "MIXED.CASE", "a\\b", "~tilde", "z{|}~",
        "d\xc3\xa9j\xc3\xa0", "raw\xff\xfe", "\xef\x9c\x80" "escape", "Eight123Eight123x",
        longName};
    for (const std::string& folder :
         {std::string("data"), std::string("data/sub"), std::string("data/\xc3\x89t\xc3\xa9"),
          std::string("data/raw\xff"), std::string("data/\xef\xbf\xbd")})
        for (const std::string& name : names)
            disk.file(folder + "/" + name);
    std::filesystem::create_symlink(disk.native("data/sub"), disk.native("data/link"));
    std::filesystem::create_symlink(disk.native("data/sub/plain.txt"),
                                    disk.native("data/sub/file-link"));
    // The host DAO's links come as special files, which a DAO of whole paths passes over.
    std::vector<std::string> specials;
    const auto walkedWithPaths = [&specials](filedao::AbstractFileDao& dao) {
        std::vector<std::pair<std::string, std::string>> walked;
        for (dao::DaoIterator at = dao.begin(), end = dao.end(); at != end; ++at) {
            if (filedao::objectAs<filedao::SpecialFile>((*at).get()) != nullptr)
                specials.push_back((*at)->getUri());
            else
                walked.emplace_back((*at)->getId(), (*at)->getUri());
        }
        return walked;
    };
    for (const char16_t* branding : {u"HALVORY", u"TRENNICK"}) {
        const tools::testing::ScopedBranding edition(branding);
        // A drive's root closes with its "/": its children's names follow it directly.
        for (const std::u16string target : {u"D:/data", u"D:/"}) {
            HostFileDao host(u"HPFS", DiskTree::rule({target}, {}), false, false);
            DiskFileDao wholePaths(u"", u"HPFS", DiskTree::rule({target}, {}), true, false,
                                   false, nullptr);
            specials.clear();
            const auto walked = walkedWithPaths(host);
            EXPECT_EQ(walked, walkedWithPaths(wholePaths)) << tools::toUtf8(branding);
            EXPECT_EQ(specials, (std::vector<std::string>{"D:/data/link", "D:/data/sub/file-link"}))
                << tools::toUtf8(branding);
            // The target, data, its four folders, five folders' 12 names each; no link.
            ASSERT_EQ(walked.size(), (target == u"D:/" ? 2u : 1u) + 4u + 5u * 12u)
                << tools::toUtf8(branding);
            // Drive letters named by their volume's serial make ids that are no paths.
            EXPECT_EQ(walked[0].first.starts_with("D:/"), std::u16string(branding) == u"HALVORY");
        }
    }
}

// The same for every ASCII byte a name can hold (control characters, "\", ":", dots and
// blanks anywhere, letters to upper-case), names of one byte, names at the longest, in a
// folder deep enough that its paths near the longest the file system takes, and for targets
// written in every way a folder's path can close: with "/", "//", "\", the drive alone. Each
// id is also the one getIdFromPath gives the item's path.
TEST_F(HostFileDaoTest, AListedChildsIdIsTheIdOfItsWholePathWhateverItsBytesAndItsFolders) {
    std::vector<std::string> names;
    // Capitals left out: a name differing from another only in case keeps its own spelling.
    for (int byte = 1; byte < 0x80; ++byte) {
        if (byte == '/' || (byte >= 'A' && byte <= 'Z'))
            continue;
        const std::string unit(1, static_cast<char>(byte));
        names.push_back("n" + unit + "n");
        names.push_back("e" + unit);
        if (byte != '.')
            names.push_back(unit);
    }
    for (const char* name : {"a.", "a..", "...", "..a", "a ", " a", "a. .", "A.b.C", "12345678"})
        names.emplace_back(name);
    names.push_back(std::string(255, 'w'));
    names.push_back(std::string(254, 'v') + ".");
    // Folders of 240 bytes down to about 3,900 bytes of native path.
    std::string deep = "data/deep";
    while (disk.native(deep).size() + 2 * 241 < 4000)
        deep += "/" + std::string(240, 'd');
    for (const std::string& folder : {std::string("data"), deep})
        for (const std::string& name : names)
            disk.file(folder + "/" + name);
    const auto walkedWithPaths = [](filedao::AbstractFileDao& dao) {
        std::vector<std::pair<std::string, std::u16string>> walked;
        for (dao::DaoIterator at = dao.begin(), end = dao.end(); at != end; ++at) {
            std::u16string path;
            if (const auto file = std::dynamic_pointer_cast<filedao::File>(*at))
                path = file->getPath();
            else if (const auto folder = std::dynamic_pointer_cast<filedao::Folder>(*at))
                path = folder->getPath();
            walked.emplace_back((*at)->getId(), path);
        }
        return walked;
    };
    const std::size_t items = 2 * names.size();
    const struct {
        std::u16string path;
        bool listed; // neither DAO lists the folder of the others: their ids are compared still
    } targets[] = {{u"D:/data", true},    {u"D:/data/", true},    {u"D:\\data", true},
                   {u"D:/", true},        {u"D:", true},          {u"D:/data//", false},
                   {u"D:/data\\", false}, {u"D:\\data\\", false}, {u"D:\\", false}};
    for (const auto& target : targets) {
        const std::string shown = tools::toUtf8(target.path);
        HostFileDao host(u"HPFS", DiskTree::rule({target.path}, {}), false, false);
        DiskFileDao wholePaths(u"", u"HPFS", DiskTree::rule({target.path}, {}), true, false, false,
                               nullptr);
        const auto walked = walkedWithPaths(host);
        EXPECT_EQ(walked, walkedWithPaths(wholePaths)) << shown;
        if (target.listed) {
            EXPECT_GE(walked.size(), items) << shown;
        }
        for (const auto& [id, path] : walked)
            EXPECT_EQ(id, wholePaths.getIdFromPath(path)) << tools::toUtf8(path);
    }
}

// A DAO that names drives by their volume's serial from the moment its first file is made,
// in the middle of a listing.
template <typename Dao> class DrivesRenamedMidListing : public Dao {
public:
    using Dao::Dao;
    std::shared_ptr<filedao::File> makeFile(std::u16string path, std::string id) override {
        if (!renamed) {
            renamed = true;
            options::setBranding(u"TRENNICK");
        }
        return Dao::makeFile(std::move(path), std::move(id));
    }

private:
    bool renamed = false;
};

TEST_F(HostFileDaoTest, AListedChildsIdFollowsTheDriveNamingOfTheMomentItIsMade) {
    for (int i = 0; i < 40; ++i)
        disk.file("data/file" + std::to_string(i));
    const auto walk = [](filedao::AbstractFileDao& dao) {
        const tools::testing::ScopedBranding edition(u"HALVORY");
        return DiskTree::walk(dao);
    };
    DrivesRenamedMidListing<HostFileDao> host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false,
                                              false);
    DrivesRenamedMidListing<DiskFileDao> wholePaths(u"", u"HPFS", DiskTree::rule({u"D:/data"}, {}),
                                                    true, false, false, nullptr);
    const Ids walked = walk(host);
    EXPECT_EQ(walked, walk(wholePaths));
    ASSERT_EQ(walked.size(), 41u);
    // Both namings in one folder's listing.
    EXPECT_TRUE(std::any_of(walked.begin() + 1, walked.end(),
                            [](const std::string& id) { return id.starts_with("D:/"); }));
    EXPECT_TRUE(std::any_of(walked.begin() + 1, walked.end(),
                            [](const std::string& id) { return !id.starts_with("D:/"); }));
}

// Large folders of names that differ only in case, only after their eighth byte (at the
// longest a name may be), or that are no UTF-8: each item comes once, in ascending id order,
// and a walk stopped halfway leaves the next one whole.
TEST_F(HostFileDaoTest, LargeFoldersOfAwkwardNamesAreWalkedWholeAgainAfterAStop) {
    constexpr int kPairs = 2000;
    for (int i = 0; i < kPairs; ++i) {
        const std::string number = std::to_string(i);
        disk.file("data/big/f" + number);
        disk.file("data/big/F" + number);
    }
    for (int i = 0; i < 40; ++i) {
        std::string name = "abcdefgh" + std::to_string(i);
        name.resize(255, 'x');
        disk.file("data/long/" + name);
        disk.file("data/raw/\xff" + std::to_string(i) + "\xfe");
    }
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
    const Ids walked = DiskTree::walk(host);
    const std::set<std::string> distinct(walked.begin(), walked.end());
    EXPECT_EQ(distinct.size(), walked.size());
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
    // The data folder, its three folders and their files.
    EXPECT_EQ(walked.size(), 1u + 3u + 2u * kPairs + 80u);

    Ids half;
    for (dao::DaoIterator at = host.begin(), end = host.end(); at != end; ++at) {
        half.push_back((*at)->getId());
        if (half.size() == walked.size() / 2)
            host.interrupt();
    }
    EXPECT_LT(half.size(), walked.size());
    EXPECT_EQ(DiskTree::walk(host), walked);
    HostFileDao fresh(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
    EXPECT_EQ(DiskTree::walk(fresh), walked);
}

// Two walks of one DAO at once, on two threads, each hand out every item once.
TEST_F(HostFileDaoTest, TwoWalksOfOneDaoAtOnceEachHandOutEveryItem) {
    for (int folder = 0; folder < 20; ++folder) {
        for (int file = 0; file < 50; ++file)
            disk.file("data/d" + std::to_string(folder) + "/f" + std::to_string(file));
    }
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
    Ids first;
    Ids second;
    std::thread other([&] { first = DiskTree::walk(host); });
    second = DiskTree::walk(host);
    other.join();
    EXPECT_EQ(first.size(), 1u + 20u + 20u * 50u);
    EXPECT_EQ(first, second);
}

// Whatever the DAO does between two steps of a walk, each item handed out is the object
// registered for its id at that moment, and nothing forgotten meanwhile is handed out.
TEST_F(HostFileDaoTest, EveryItemHandedOutIsTheRegisteredOneWhateverChangedBetweenSteps) {
    using Change = std::function<void(HostFileDao&)>;
    const auto file = [](HostFileDao& host, const char* path) {
        return std::make_shared<filedao::File>(u"x", &host, filedao::idFromTranslatedPath(
                                                                  tools::fromUtf8(path)),
                                               tools::fromUtf8(path));
    };
    const struct {
        const char* name;
        Change change;
        Ids expected;
    } cases[] = {
        {"a pending file deleted",
         [](HostFileDao& host) { host.deleteItem(host.findById("D:/DATA/C.TXT/")); },
         {"D:/DATA/", "D:/DATA/A.TXT/", "D:/DATA/B/", "D:/DATA/B/X.TXT/", "D:/DATA/D.TXT/"}},
        {"a pending folder deleted",
         [](HostFileDao& host) { host.deleteItem(host.findById("D:/DATA/B/")); },
         {"D:/DATA/", "D:/DATA/A.TXT/", "D:/DATA/C.TXT/", "D:/DATA/D.TXT/"}},
        {"a pending file renamed",
         [](HostFileDao& host) { host.renameItem(host.findById("D:/DATA/C.TXT/"), u"e.txt"); },
         {"D:/DATA/", "D:/DATA/A.TXT/", "D:/DATA/B/", "D:/DATA/B/X.TXT/", "D:/DATA/D.TXT/"}},
        {"a pending folder renamed",
         [](HostFileDao& host) { host.renameItem(host.findById("D:/DATA/B/"), u"e"); },
         {"D:/DATA/", "D:/DATA/A.TXT/", "D:/DATA/C.TXT/", "D:/DATA/D.TXT/"}},
        {"a pending file replaced",
         [&](HostFileDao& host) {
             host.getRepository().add("D:/DATA/D.TXT/", file(host, "D:/data/d.txt"), "D:/DATA/");
         },
         {"D:/DATA/", "D:/DATA/A.TXT/", "D:/DATA/B/", "D:/DATA/B/X.TXT/", "D:/DATA/C.TXT/",
          "D:/DATA/D.TXT/"}},
        {"a pending folder made an error item",
         [](HostFileDao& host) {
             const auto folder = host.findById("D:/DATA/");
             host.getRepository().remove("D:/DATA/B/");
             host.getOrCreateBadFolder(u"D:/data/b", folder);
         },
         {"D:/DATA/", "D:/DATA/A.TXT/", "D:/DATA/B/", "D:/DATA/C.TXT/", "D:/DATA/D.TXT/"}},
        {"a pending file forgotten and made again",
         [](HostFileDao& host) {
             host.getRepository().remove("D:/DATA/C.TXT/");
             host.newFileBo(u"D:/data/c.txt", host.findById("D:/DATA/"));
         },
         {"D:/DATA/", "D:/DATA/A.TXT/", "D:/DATA/B/", "D:/DATA/B/X.TXT/", "D:/DATA/C.TXT/",
          "D:/DATA/D.TXT/"}},
        {"everything forgotten", [](HostFileDao& host) { host.getRepository().clear(); },
         {"D:/DATA/", "D:/DATA/A.TXT/"}},
    };
    for (const auto& c : cases) {
        DiskTree tree;
        for (const char* name : {"data/a.txt", "data/b/x.txt", "data/c.txt", "data/d.txt"})
            tree.file(name);
        HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
        Ids walked;
        for (dao::DaoIterator at = host.begin(), end = host.end(); at != end; ++at) {
            walked.push_back((*at)->getId());
            EXPECT_EQ(host.findById((*at)->getId()), *at) << c.name << ": " << walked.back();
            if ((*at)->getId() == "D:/DATA/A.TXT/")
                c.change(host);
        }
        EXPECT_EQ(walked, c.expected) << c.name;
    }
}

// A host DAO whose lock a test takes, as a thread of the engine would through the DAO.
class LockableHostDao : public HostFileDao {
public:
    using HostFileDao::HostFileDao;
    using HostFileDao::getLock;
};

// One thread walks while another forgets and makes again items of the tree under the DAO's
// lock: the walks hand out an item at every step, race with nothing (as the thread checker
// tells), and once the changes stop every item handed out is the registered one. The
// changer makes one change for each step the walks take, racing the steps after it, and
// the walks wait for it to catch up now and then: changes run all through the walks, and a
// changer free to take the lock again and again cannot keep the walks from it for seconds.
TEST_F(HostFileDaoTest, AWalkBesideAThreadChangingTheTableHandsOutOnlyRegisteredItems) {
    for (int folder = 0; folder < 10; ++folder) {
        for (int file = 0; file < 40; ++file)
            disk.file("data/d" + std::to_string(folder) + "/f" + std::to_string(file));
    }
    LockableHostDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
    DiskTree::walk(host);
    std::atomic<std::uint64_t> asked = 0;
    std::atomic<std::uint64_t> made = 0;
    std::atomic<bool> done = false;
    std::thread changer([&] {
        for (std::uint64_t round = 0;; ++round) {
            asked.wait(round);
            if (done)
                return;
            {
                std::lock_guard guard(host.getLock());
                const std::string folderNumber = std::to_string(round % 10);
                const std::string fileNumber = std::to_string(round % 40);
                const auto parent = host.findById("D:/DATA/D" + folderNumber + "/");
                if (parent) {
                    host.getRepository().remove("D:/DATA/D" + folderNumber + "/F" + fileNumber +
                                                "/");
                    host.newFileBo(u"D:/data/d" + tools::fromUtf8(folderNumber) + u"/f" +
                                       tools::fromUtf8(fileNumber),
                                   parent);
                }
            }
            made.store(round + 1);
            made.notify_one();
        }
    });
    const auto askForAChange = [&] {
        asked.fetch_add(1);
        asked.notify_one();
    };
    for (int walk = 0; walk < 20; ++walk) {
        for (dao::DaoIterator at = host.begin(), end = host.end(); at != end; ++at) {
            const dao::BusinessObject item = *at;
            ASSERT_TRUE(item);
            askForAChange();
            if (asked.load() % 41 != 0)
                continue;
            for (std::uint64_t now = made.load(); now < asked.load(); now = made.load())
                made.wait(now);
        }
    }
    const std::uint64_t changes = made.load();
    done = true;
    askForAChange();
    changer.join();
    EXPECT_GE(changes, 20U * 10U) << "the walks wait for the changer ten times each";
    for (dao::DaoIterator at = host.begin(), end = host.end(); at != end; ++at)
        EXPECT_EQ(host.findById((*at)->getId()), *at);
}

// A tree whose paths grow longer than the system takes (names of 255 bytes, 20 levels): no
// folder is left out for its status being out of reach by its path, and the walk goes down
// through every level.
TEST_F(HostFileDaoTest, FoldersBeyondTheLongestPathAreWalkedNotLeftOut) {
    constexpr int kLevels = 20;
    const std::string name(255, 'd');
    disk.folder("data");
    int folder = ::open(disk.native("data").c_str(), O_DIRECTORY | O_PATH | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (int level = 0; level < kLevels; ++level) {
        ASSERT_EQ(::mkdirat(folder, name.c_str(), 0755), 0) << level;
        const int file = ::openat(folder, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ::close(file);
        const int next = ::openat(folder, name.c_str(), O_DIRECTORY | O_PATH | O_CLOEXEC);
        ::close(folder);
        ASSERT_GE(next, 0);
        folder = next;
    }
    ::close(folder);
    ASSERT_GT(disk.native("data").size() + kLevels * (name.size() + 1), std::size_t{PATH_MAX});
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
    const Ids walked = DiskTree::walk(host);
    const std::set<std::string> distinct(walked.begin(), walked.end());
    EXPECT_EQ(distinct.size(), walked.size());
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
    // The data folder, and a folder and a file at every level.
    EXPECT_EQ(walked.size(), 1u + 2u * kLevels);
}

// A host whose making of one file fails, after the listing gave the new file its path.
class FailingFileHostDao : public HostFileDao {
public:
    using HostFileDao::HostFileDao;
    std::shared_ptr<filedao::File> makeFile(Path path, std::string id) override {
        if (path.ends_with(u"/boom"))
            throw std::runtime_error("no room for the file");
        return HostFileDao::makeFile(std::move(path), std::move(id));
    }
};

// A listed file that cannot be made fails its own item or the listing, never anything else:
// the root and the other items stay what they are.
TEST_F(HostFileDaoTest, AFileThatCannotBeMadeLeavesTheRootAndTheOtherItemsAsTheyAre) {
    disk.file("data/a.txt");
    disk.file("data/boom");
    disk.file("data/z.txt");
    FailingFileHostDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);
    try {
        DiskTree::walk(host);
    } catch (const std::exception&) {
        // Failing the whole listing is sound too.
    }
    const auto root = host.findById("");
    ASSERT_TRUE(root);
    EXPECT_FALSE(std::dynamic_pointer_cast<filedao::Folder>(root));
    EXPECT_EQ(root->getName(), u"HPFS");
}

// A walk lists a folder before it hands it out, and hands out its children later: what
// happens on disk in between must not lead the walk elsewhere or stop it.
TEST_F(HostFileDaoTest, AFolderSwappedForALinkOrAFileRemovedAfterTheListingIsNotFollowed) {
    disk.file("data/sub/in.txt");
    disk.file("data/gone.txt");
    disk.file("data/kept.txt");
    disk.file("elsewhere/secret.txt");
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/data"}, {}), false, false);

    Ids walked;
    auto at = host.begin();
    const auto end = host.end();
    ASSERT_TRUE(at != end);
    walked.push_back((*at)->getId()); // the data folder, listed
    std::filesystem::remove_all(disk.native("data/sub"));
    std::filesystem::create_directory_symlink(disk.native("elsewhere"), disk.native("data/sub"));
    std::filesystem::remove(disk.native("data/gone.txt"));
    for (++at; at != end; ++at)
        walked.push_back((*at)->getId());

    EXPECT_EQ(std::count(walked.begin(), walked.end(), "D:/DATA/SUB/SECRET.TXT/"), 0);
    EXPECT_EQ(std::count(walked.begin(), walked.end(), "D:/DATA/KEPT.TXT/"), 1);
    // The swapped folder is the folder that could not be read, not the link's target.
    EXPECT_TRUE(std::dynamic_pointer_cast<filedao::BadFolder>(host.findById("D:/DATA/SUB/")));
}

} // namespace
} // namespace tvn::diskfiledao
