/*
 * Exercises the versioned backup store against real files on disk: sources lie under src, backup
 * copies under dest/FILES and their revisions under dest/.FILES. The usual round is writeSource,
 * which sets content and time, then backUp, which lists the source through the host DAO and
 * creates or updates the copy in a device DAO. Results are read back twice, from the disk with
 * native calls and from the DAO's own objects, so that the two views can be compared. Drivers and
 * conveyors derived from the real ones fail or kill the process at a chosen step. A second device
 * made over the same tree stands for a later run, since it starts with nothing registered but what
 * it lists itself.
 */
#include "kessaro_adapter/dao/versioned_device_file_dao.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "kessaro_adapter/dao/conveyor.h"
#include "kessaro_adapter/dao/data_streams.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "platform/files/replacing_file.h"
#include "testing/files/scoped_environment.h"

namespace tvn::diskfiledao {
namespace {

using dao::testing::DiskTree;
using filedao::VirtualFile;
using Names = std::vector<std::string>;
using Ids = Names;

// 2009-03-05 14:07:02 UTC and the following minutes.
constexpr std::int64_t kFirstTime = 1236262022;

// Gives the text that revision names and ids end with. kFirstTime becomes "20090305T140702"
// because SetUp puts the process in UTC; in another time zone the literal names in these tests
// would no longer match.
std::string versionText(std::int64_t seconds) { return filedao::dateTimeText(seconds, true); }

// Asks the operating system and not the DAO, so a wrong cached status cannot confirm itself. A
// path that cannot be read gives -1, which matches none of the times the tests set. Fractions of a
// second are dropped.
std::int64_t modificationTime(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mtim.tv_sec : -1;
}

// Reads the bytes as they are. A missing file gives an empty string and no error, so a comparison
// with a non-empty text is enough to notice that the file is gone.
std::string readNative(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(input), {});
}

// A disk driver whose copies into the revisions area fail (a full revisions disk).
class RevisionCopyFailingDriver : public DiskFileDriver {
public:
    // Fails by the target's path alone: copies to other places still reach the disk, so a first
    // backup succeeds and the failure appears when a version has to be kept.
    void directCopy(const std::u16string& source, const std::u16string& target) override {
        if (target.find(VersionnedDeviceFileDao::kRevisionsSuffix) != std::u16string::npos)
            throw tools::FileException("Failed to copy file", source, target, tools::kDiskFull);
        DiskFileDriver::directCopy(source, target);
    }
    // Nor does the full disk take a second name for the version.
    bool linkFile(const std::u16string&, const std::u16string&) override { return false; }
};

// A disk driver that cannot move one chosen file (held open elsewhere, say).
class MoveRefusingDriver : public DiskFileDriver {
public:
    // Takes the source path of the refused move. It is compared character by character, so it must
    // have the same case and separators as the path the DAO hands to its driver.
    explicit MoveRefusingDriver(std::u16string refused) : refused(std::move(refused)) {}
    bool moveFile(const std::u16string& from, const std::u16string& to) override {
        if (from == refused)
            throw tools::FileException("Failed to move file", from, to, tools::kAccessDenied);
        return DiskFileDriver::moveFile(from, to);
    }

private:
    std::u16string refused;
};

// A transfer that fails: before the target is touched, or after a complete copy replaced
// it (a copy whose check found it different).
class FailingConveyor : public dao::Conveyor {
public:
    // The point at which the transfer ends: with nothing written, with four bytes written, or
    // after the base class has done the whole copy.
    enum class When { BeforeWriting, HalfWay, AfterReplacing };
    FailingConveyor(std::shared_ptr<dao::IOperator> source, std::shared_ptr<dao::IOperator> target,
                    When when, int code)
        : Conveyor(std::move(source), std::move(target), false), when(when), code(code) {}
    // Each value of when ends in the throw below; what differs is what was written before it. With
    // code set to kOperationStopped the failure stands for a stop asked for by the user, which
    // updateItem is expected to end without an exception.
    void copy(const std::u16string& sourcePath, const std::u16string& targetPath) override {
        if (when == When::AfterReplacing)
            Conveyor::copy(sourcePath, targetPath);
        if (when == When::HalfWay) {
            // The stream lives in this block, so it is destroyed before the exception leaves copy.
            // The four bytes begin "version 4": a target left half written would read "vers" and
            // not the whole "version 3" that the test expects.
            const auto output = getTarget()->getDriver()->openOutputStream(targetPath, 0);
            output->write("vers", 4);
        }
        throw tools::FileException("Failed to copy file", sourcePath, targetPath, code);
    }

private:
    When when;
    int code;
};

// A disk driver whose process dies when it gives a revision its times.
class KilledAtRevisionTimesDriver : public DiskFileDriver {
public:
    // Dies before the base class is called, so the revision exists without having been given its
    // times. SIGKILL cannot be caught: no destructor or catch block runs, and the disk stays as it
    // was at that moment.
    drivers::FileAttributes setFileInfo(const std::u16string& path,
                                        const drivers::FileAttributes& attributes) override {
        if (path.find(VersionnedDeviceFileDao::kRevisionsSuffix) != std::u16string::npos)
            ::raise(SIGKILL);
        return DiskFileDriver::setFileInfo(path, attributes);
    }
    // Its revisions are copies, as on a disk without links.
    bool linkFile(const std::u16string&, const std::u16string&) override { return false; }
};

// A transfer whose process dies before it writes the target.
class KilledConveyor : public dao::Conveyor {
public:
    using Conveyor::Conveyor;
    // The DAO makes the revision before it starts the transfer, so the process dies with the
    // revision in place and the target still holding the old version.
    void copy(const std::u16string&, const std::u16string&) override { ::raise(SIGKILL); }
};

// Holds one disk tree and one source DAO for a test, while each test makes the backup devices it
// needs. The tree's folders appear to the DAOs as D:/ paths; disk.native turns a relative path
// into the one the operating system takes.
class VersionedDeviceFileDaoTest : public ::testing::Test {
protected:
    // Version names are local time texts, so the zone is fixed before any is made. The C library
    // keeps the zone it last read, hence tzset after the variable is changed. dest/.FILES is not
    // created here, which is why revisionFiles has to cope with a missing folder.
    void SetUp() override {
        environment.Set("TZ", "UTC");
        ::tzset();
        disk.folder("src");
        disk.folder("dest/FILES");
    }
    void TearDown() override { ::tzset(); }

    // Makes a device that keeps up to maxRevisions versions per file. Calling it again over the
    // same tree gives a DAO that shares no memory with the first, as a new run would have.
    std::unique_ptr<VersionnedDeviceFileDao> makeDevice(std::uint32_t maxRevisions) {
        auto device = std::make_unique<VersionnedDeviceFileDao>(
            u"D:/dest/FILES", u"D:/dest/.FILES", u"SPFS", DiskTree::rule({u"D:/src"}, {}), false,
            nullptr, maxRevisions);
        // Registers the roots, so that "D:/SRC/" can be found and can serve as a parent. The files
        // in it stay unregistered until that folder is listed, a difference backUp and several
        // tests depend on.
        device->getChildren("");
        return device;
    }

    // Each call replaces the content of the one source file, a.txt. The ASSERT inside returns from
    // this helper and not from the test that called it.
    void writeSource(const std::string& content, std::int64_t seconds) {
        disk.file("src/a.txt", content);
        // Comes after the write, which would itself set the time to now. The time given here is
        // the one the revision's name will carry once this version is replaced.
        ASSERT_TRUE(tools::FileSystemTools::setLastWriteTime(u"D:/src/a.txt", seconds));
    }

    // Lists again on each call, parent before child, because the file may have been rewritten
    // since the last one. Ids are the path in capitals with a closing slash, so src/a.txt is
    // "D:/SRC/A.TXT/".
    dao::BusinessObject sourceFile() {
        host.getChildren("");
        host.getChildren("D:/SRC/");
        return host.findById("D:/SRC/A.TXT/");
    }

    // Reads from the host and writes to the given device. Tests that need a broken transfer build
    // their own conveyor from the same two operators.
    std::shared_ptr<dao::Conveyor> conveyorTo(filedao::IFileDao& device) {
        return std::make_shared<dao::Conveyor>(host.getOperator(), device.getOperator(), false);
    }

    // Creates the backup copy the first time, updates it afterwards.
    void backUp(VersionnedDeviceFileDao& device) {
        const dao::BusinessObject source = sourceFile();
        const dao::BusinessObject target = device.findById("D:/SRC/A.TXT/");
        // A new device over a tree that already holds the copy comes here too, since makeDevice
        // does not list the folder. createItem then replaces the copy it meets on the disk and
        // keeps a revision of it, as CreatingOverAnUnregisteredCopyUpdatesItWithARevision checks.
        if (!target) {
            device.createItem(source, conveyorTo(device));
            return;
        }
        device.updateItem(source, target, conveyorTo(device));
    }

    // Lists the folder first so that a copy made by an earlier device is registered. The result is
    // null when nothing has the id or when a folder has it.
    std::shared_ptr<VirtualFile> backupCopy(VersionnedDeviceFileDao& device) {
        device.getChildren("D:/SRC/");
        return std::dynamic_pointer_cast<VirtualFile>(device.findById("D:/SRC/A.TXT/"));
    }

    // Keeps the order of the file's own list, so callers can check that the newest comes first.
    // Tests that changed the disk behind the DAO call invalidate() before this to have the list
    // rebuilt.
    static Names revisionIds(VirtualFile& file) {
        Names ids;
        for (auto at = file.revisionsBegin(); at != file.revisionsEnd(); ++at)
            ids.push_back((*at)->getId());
        return ids;
    }

    // Shows what is really on the disk, whether or not the DAO lists it. A missing folder and an
    // empty one both give an empty list.
    Names revisionFiles(const std::string& folder = "dest/.FILES/D/src/a.txt.~tvnBackupRevisions") {
        Names names;
        if (!std::filesystem::exists(disk.native(folder)))
            return names;
        for (const auto& entry : std::filesystem::directory_iterator(disk.native(folder)))
            names.push_back(entry.path().filename().string());
        // A directory iterator promises no order. Version texts have a fixed width, so sorting the
        // names of one file puts the oldest first, the reverse of revisionIds.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Plants a file as if another run or another program had left it. The name is the whole leaf
    // name, so it can be a valid revision, another file's or no revision at all.
    void makeRevisionFile(const std::string& name, const std::string& content) {
        disk.file("dest/.FILES/D/src/a.txt.~tvnBackupRevisions/" + name, content);
    }

    testfiles::ScopedEnvironment environment;
    DiskTree disk;
    // Lives as long as the test and keeps what it registered. Declared after disk, it is destroyed
    // before the tree.
    HostFileDao host{u"HPFS", DiskTree::rule({u"D:/src"}, {}), false, false};
};

// Backup 0 creates the copy and replaces nothing; backups 1 to 4 each keep the version they
// replace, so versions 0, 1, 2 and 3 become revisions in turn. The fourth exceeds the maximum of 3
// and version 0 goes.
TEST_F(VersionedDeviceFileDaoTest, AFourthOverwriteWithThreeRevisionsKeepsTheThreeNewestVersions) {
    const auto device = makeDevice(3);
    for (int version = 0; version <= 4; ++version) {
        SCOPED_TRACE(version);
        writeSource("version " + std::to_string(version), kFirstTime + 60 * version);
        backUp(*device);
    }

    const std::string folder = disk.native("dest/.FILES/D/src/a.txt.~tvnBackupRevisions/");
    // A revision carries the time of the version it holds, not that of the overwrite. Versions 1
    // to 3 therefore have the names for 60, 120 and 180 seconds after kFirstTime.
    EXPECT_EQ(revisionFiles(), (Names {"a.txt." + versionText(kFirstTime + 60),
                                       "a.txt." + versionText(kFirstTime + 120),
                                       "a.txt." + versionText(kFirstTime + 180)}));
    EXPECT_EQ(readNative(folder + "a.txt." + versionText(kFirstTime + 60)), "version 1");
    EXPECT_EQ(readNative(folder + "a.txt." + versionText(kFirstTime + 180)), "version 3");
    EXPECT_EQ(readNative(disk.native("dest/FILES/D/src/a.txt")), "version 4");
    // Each revision keeps the time of the version it holds.
    EXPECT_EQ(modificationTime(folder + "a.txt." + versionText(kFirstTime + 120)),
              kFirstTime + 120);

    const auto copy = backupCopy(*device);
    ASSERT_TRUE(copy);
    // The DAO tells the same three revisions as the disk, in the opposite order.
    EXPECT_EQ(revisionIds(*copy), (Names {"D:/SRC/A.TXT/" + versionText(kFirstTime + 180),
                                          "D:/SRC/A.TXT/" + versionText(kFirstTime + 120),
                                          "D:/SRC/A.TXT/" + versionText(kFirstTime + 60)}));
    EXPECT_EQ((*copy->revisionsBegin())->getLastModificationTime(), versionText(kFirstTime + 180));
}

// A walk reads its backed-up files' statuses as it lists their folders; a walked copy tells
// its disk's size and time and still has its revisions, whatever its folder's size.
TEST_F(VersionedDeviceFileDaoTest, AWalkedCopyTellsItsDisksStatusAndItsRevisions) {
    // Sizes run from 0 to 12 and each file has its own second, so a status given to the wrong file
    // shows up. File 14, say, has 1 byte and the time kFirstTime + 14; files 0, 13 and so on are
    // empty.
    for (int file = 0; file < 200; ++file) {
        const std::string name = "dest/FILES/D/src/many/f" + std::to_string(file);
        disk.file(name, std::string(file % 13, 'x'));
        ASSERT_TRUE(tools::FileSystemTools::setLastWriteTime(
            u"D:/" + tools::fromUtf8(name), kFirstTime + file));
    }
    disk.file("dest/FILES/D/src/a.txt", "version 1");
    makeRevisionFile("a.txt." + versionText(kFirstTime - 60), "version 0");
    const auto device = makeDevice(3);
    // Asked for before the walk begins, so that the statuses can come from the listings the walk
    // makes.
    device->readStatusesWithListings();
    int files = 0;
    for (dao::DaoIterator at = device->begin(), end = device->end(); at != end; ++at) {
        const auto copy = std::dynamic_pointer_cast<VirtualFile>(*at);
        if (!copy)
            continue;
        ++files;
        SCOPED_TRACE(tools::toUtf8(copy->getPath()));
        // Drops the three characters "D:/" to get the path relative to the tree.
        const std::string native = disk.native(tools::toUtf8(copy->getPath()).substr(3));
        EXPECT_EQ(copy->getFileSize(), std::filesystem::file_size(native));
        EXPECT_EQ(copy->getLastModificationSeconds(), modificationTime(native));
    }
    // The 200 files of the folder many and a.txt. The planted revision is not among them: it lies
    // in dest/.FILES, outside the base folder.
    EXPECT_EQ(files, 201);
    const auto copy = backupCopy(*device);
    ASSERT_TRUE(copy);
    EXPECT_EQ(revisionIds(*copy), (Names {"D:/SRC/A.TXT/" + versionText(kFirstTime - 60)}));
    // The length of "version 1". The revision and the listed status have to come together here: a
    // status taken from the listing must not leave the revision list empty.
    EXPECT_EQ(copy->getFileSize(), 9u);
}

// A copy whose status its folder's listing read tells its disk's status once it is
// loaded again, the status read then no longer true: after an update, and after being
// invalidated once its file was replaced on the disk.
TEST_F(VersionedDeviceFileDaoTest, ACopyLoadedAgainTellsItsDisksStatusNotTheListedOne) {
    // Both passes use the same tree; what the first leaves is overwritten below and a new device
    // is made. The copy always starts as "old", 3 bytes, at kFirstTime.
    for (const bool byUpdate : {true, false}) {
        SCOPED_TRACE(byUpdate ? "updated" : "invalidated");
        // The walk asks for statuses in the first folder and reads them in the next.
        disk.file("dest/FILES/D/src/first.txt", "first");
        disk.file("dest/FILES/D/src/b/a.txt", "old");
        ASSERT_TRUE(
            tools::FileSystemTools::setLastWriteTime(u"D:/dest/FILES/D/src/b/a.txt", kFirstTime));
        const auto device = makeDevice(3);
        std::shared_ptr<VirtualFile> copy;
        for (dao::DaoIterator at = device->begin(), end = device->end(); at != end; ++at) {
            if ((*at)->getId() == "D:/SRC/B/A.TXT/")
                copy = std::dynamic_pointer_cast<VirtualFile>(*at);
        }
        ASSERT_TRUE(copy);
        // For an update the new content goes into the source and reaches the copy through
        // updateItem. For the other pass the backup copy itself is rewritten on the disk, without
        // the DAO's knowledge.
        const std::string changed = byUpdate ? "src/b/a.txt" : "dest/FILES/D/src/b/a.txt";
        disk.file(changed, "a longer new content");
        ASSERT_TRUE(tools::FileSystemTools::setLastWriteTime(u"D:/" + tools::fromUtf8(changed),
                                                             kFirstTime + 600));
        if (byUpdate) {
            // The file is one folder deeper than sourceFile() goes, so each level is listed here,
            // from the top down.
            host.getChildren("");
            host.getChildren("D:/SRC/");
            host.getChildren("D:/SRC/B/");
            device->updateItem(host.findById("D:/SRC/B/A.TXT/"), copy, conveyorTo(*device));
        } else {
            copy->invalidate();
        }
        // "a longer new content" has 20 bytes. An answer of 3 bytes or of kFirstTime would be the
        // status from the listing, used a second time after it was out of date.
        EXPECT_EQ(copy->getFileSize(), 20u);
        EXPECT_EQ(copy->getLastModificationSeconds(), kFirstTime + 600);
    }
}

// Loading remembers a folder found without revisions for the next files of that folder;
// revisions made by this store, or by another run before this one begins, are still found.
TEST_F(VersionedDeviceFileDaoTest, RevisionsMadeAfterAFolderWasFoundWithoutAnyAreFound) {
    // Goes through both events that make the store forget a folder it found without revisions: the
    // start of a run, and a revision it makes itself.
    const auto device = makeDevice(3);
    writeSource("version 0", kFirstTime);
    backUp(*device);
    auto copy = backupCopy(*device);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(revisionIds(*copy).empty());

    makeRevisionFile("a.txt." + versionText(kFirstTime - 60), "older");
    // Called for its effect, the iterator is dropped. It begins a run, and with that the
    // remembered answer goes; without it the reload below could still go by the memory and miss
    // the file just planted.
    device->begin();
    copy->invalidate();
    EXPECT_EQ(revisionIds(*copy), (Names {"D:/SRC/A.TXT/" + versionText(kFirstTime - 60)}));

    // With the whole area gone the next load finds no folder for revisions and remembers that
    // again. This time no begin() follows: the update has to clear the memory by itself.
    std::filesystem::remove_all(disk.native("dest/.FILES"));
    copy->invalidate();
    EXPECT_TRUE(revisionIds(*copy).empty());
    writeSource("version 1", kFirstTime + 60);
    backUp(*device);
    // Version 0 was the copy being replaced, so its time, kFirstTime, is the id expected, and not
    // the time of version 1.
    EXPECT_EQ(revisionIds(*backupCopy(*device)),
              (Names {"D:/SRC/A.TXT/" + versionText(kFirstTime)}));
}

// What loading remembers of a folder without revisions holds for that folder's own files
// only: not for a folder whose name begins like it or is as long, nor for a folder inside
// it whose revisions were made after (by another process, say).
TEST_F(VersionedDeviceFileDaoTest, AFolderFoundWithoutRevisionsSpeaksOnlyForItsOwnFiles) {
    // The store remembers one folder at a time, so "one" is loaded again before each of the other
    // folders to put it back in that memory.
    const auto device = makeDevice(3);
    disk.file("dest/FILES/D/src/one/a.txt", "a");
    disk.file("dest/FILES/D/src/one/deeper/d.txt", "d");
    disk.file("dest/FILES/D/src/one2/c.txt", "c");
    const std::string version = versionText(kFirstTime);
    disk.file("dest/.FILES/D/src/one2/c.txt.~tvnBackupRevisions/c.txt." + version, "c0");
    disk.file("dest/FILES/D/src/two/e.txt", "e");
    disk.file("dest/.FILES/D/src/two/e.txt.~tvnBackupRevisions/e.txt." + version, "e0");
    // Loads one file afresh and gives its revision ids. The folder must be a child of D:/SRC/ or
    // already registered, as only these two levels are listed.
    auto load = [&](const std::string& folder, const std::string& id) {
        device->getChildren("D:/SRC/");
        device->getChildren(folder);
        auto file = std::dynamic_pointer_cast<VirtualFile>(device->findById(id));
        // A file that was not found gives a non-empty list, so it cannot pass for a file without
        // revisions in the checks with empty() below.
        if (!file)
            return Names {"no " + id};
        file->invalidate();
        return revisionIds(*file);
    };

    // The folder one2 begins with the same text as one, and two has the same length. A comparison
    // by prefix or by length would take the remembered answer for them and report no revisions.
    EXPECT_TRUE(load("D:/SRC/ONE/", "D:/SRC/ONE/A.TXT/").empty());
    EXPECT_EQ(load("D:/SRC/ONE2/", "D:/SRC/ONE2/C.TXT/"), (Names {"D:/SRC/ONE2/C.TXT/" + version}));
    EXPECT_TRUE(load("D:/SRC/ONE/", "D:/SRC/ONE/A.TXT/").empty());
    EXPECT_EQ(load("D:/SRC/TWO/", "D:/SRC/TWO/E.TXT/"), (Names {"D:/SRC/TWO/E.TXT/" + version}));
    EXPECT_TRUE(load("D:/SRC/ONE/", "D:/SRC/ONE/A.TXT/").empty());
    // Made after one was found missing in the revisions area, and it brings that folder into
    // being. The file lies in a folder inside one, for which the remembered answer must not speak.
    disk.file("dest/.FILES/D/src/one/deeper/d.txt.~tvnBackupRevisions/d.txt." + version, "d0");
    EXPECT_EQ(load("D:/SRC/ONE/DEEPER/", "D:/SRC/ONE/DEEPER/D.TXT/"),
              (Names {"D:/SRC/ONE/DEEPER/D.TXT/" + version}));
}

// The walk's quick type test answers for a backed-up file what dynamic_cast answers.
TEST_F(VersionedDeviceFileDaoTest, ABackedUpFileIsTakenForWhatItIs) {
    // Compares addresses and not just success, because a cast to a base class may give another
    // address than the object's own.
    const auto device = makeDevice(3);
    disk.file("dest/FILES/D/src/a.txt", "a");
    device->getChildren("D:/SRC/");
    const dao::BusinessObject object = device->findById("D:/SRC/A.TXT/");
    ASSERT_TRUE(object);
    dao::IBusinessObject* raw = object.get();
    EXPECT_EQ(filedao::objectAs<VirtualFile>(raw), dynamic_cast<VirtualFile*>(raw));
    // Needed beside the line above: two null pointers would be equal as well.
    EXPECT_NE(filedao::objectAs<VirtualFile>(raw), nullptr);
    EXPECT_EQ(filedao::objectAs<filedao::File>(raw), dynamic_cast<filedao::File*>(raw));
    EXPECT_EQ(filedao::objectAs<dao::ILazyBusinessObject>(raw),
              dynamic_cast<dao::ILazyBusinessObject*>(raw));
    EXPECT_EQ(filedao::objectAs<filedao::Folder>(raw), nullptr);
}

// A link inside the revisions area (put there by someone else on a shared drive) must
// not carry revisions out of it, nor let pruning remove what lies at its other end.
TEST_F(VersionedDeviceFileDaoTest, ALinkInsideTheRevisionsAreaIsNeverFollowedOutOfIt) {
    // The places where the link stands, from the revisions folder itself up to the drive's folder
    // in the area. Checking the last folder alone would not notice the other two.
    const struct {
        const char* link;
    } cases[] = {
        {"dest/.FILES/D/src/a.txt.~tvnBackupRevisions"},
        {"dest/.FILES/D/src"},
        {"dest/.FILES/D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        std::filesystem::remove_all(disk.native("dest"));
        std::filesystem::remove_all(disk.native("outside"));
        disk.folder("dest/FILES");
        const std::string outside = disk.native("outside");
        // With the link at the revisions folder this file looks like an old revision of a.txt, and
        // with the link at D the one under outside/src does. Under a maximum of 1, pruning through
        // the link would delete it as the oldest.
        disk.file("outside/a.txt.20000101T000000", "someone else's");
        disk.file("outside/src/a.txt.~tvnBackupRevisions/a.txt.20000101T000000", "someone else's");
        disk.file("outside/D/src/a.txt.~tvnBackupRevisions/a.txt.20000101T000000",
                  "someone else's");
        const auto device = makeDevice(1);
        writeSource("version 0", kFirstTime);
        // Creates the copy and no revision, so the link can still be put in place below. The next
        // backup is the first that has a version to keep.
        backUp(*device);
        std::filesystem::create_directories(std::filesystem::path(disk.native(c.link)).parent_path());
        std::filesystem::create_directory_symlink(outside, disk.native(c.link));

        writeSource("version 1", kFirstTime + 60);
        // The update must fail as a whole. Going on without a revision would lose version 0, so
        // the target has to keep it.
        EXPECT_THROW(backUp(*device), std::exception);
        EXPECT_EQ(readNative(disk.native("dest/FILES/D/src/a.txt")), "version 0");
        std::size_t entries = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(outside)) {
            if (entry.is_regular_file()) {
                ++entries;
                EXPECT_EQ(readNative(entry.path().string()), "someone else's") << entry.path();
            }
        }
        // The contents checked above show a file that was changed or added with other text; the
        // count shows one that was added or removed.
        EXPECT_EQ(entries, 3u);
    }
}

// The same for a link standing at a folder of the store: a copy is never written through it.
TEST_F(VersionedDeviceFileDaoTest, ALinkAtAFolderOfTheStoreIsNeverWrittenThrough) {
    // In the first pass the device registered its copy before the link appeared. In the second a
    // new device lists the folder when the link already stands there.
    for (const bool registered : {true, false}) {
        SCOPED_TRACE(registered ? "update" : "creation over an unregistered copy");
        std::filesystem::remove_all(disk.native("dest"));
        std::filesystem::remove_all(disk.native("outside"));
        disk.folder("dest/FILES");
        const auto device = makeDevice(1);
        writeSource("version 0", kFirstTime);
        backUp(*device);
        disk.file("outside/a.txt", "someone else's");
        // The folder with the real copy gives way to a link whose other end holds a file of the
        // same name, so a write that followed the link would change a.txt outside.
        std::filesystem::remove_all(disk.native("dest/FILES/D/src"));
        std::filesystem::create_directory_symlink(disk.native("outside"),
                                                  disk.native("dest/FILES/D/src"));
        writeSource("version 1", kFirstTime + 60);
        const auto walked = registered ? nullptr : makeDevice(1);
        if (walked)
            walked->getChildren("D:/SRC/");
        EXPECT_THROW(backUp(walked ? *walked : *device), std::exception);
        EXPECT_EQ(readNative(disk.native("outside/a.txt")), "someone else's");
        // The refusal comes before a revision is made: one kept here would hold someone else's
        // content under the name of this store's file.
        EXPECT_EQ(revisionFiles(), Names {});
    }
}

// Nor is anything removed through such a link when a backup copy or its revisions go.
TEST_F(VersionedDeviceFileDaoTest, RemovingAFileNeverRemovesThroughALink) {
    // The link stands once in place of the store's folder and once in place of its mirror in the
    // revisions area, since a deletion touches both.
    for (const char* link : {"dest/FILES/D/src", "dest/.FILES/D/src"}) {
        SCOPED_TRACE(link);
        std::filesystem::remove_all(disk.native("dest"));
        std::filesystem::remove_all(disk.native("outside"));
        disk.folder("dest/FILES");
        const auto device = makeDevice(2);
        writeSource("version 0", kFirstTime);
        backUp(*device);
        writeSource("version 1", kFirstTime + 60);
        backUp(*device);
        disk.file("outside/a.txt", "someone else's");
        disk.file("outside/a.txt.~tvnBackupRevisions/a.txt.20000101T000000", "someone else's");
        // The real folder is set aside and the link takes its place, after two backups have made
        // both the copy and one revision.
        std::filesystem::rename(disk.native(link), disk.native("moved"));
        std::filesystem::create_directory_symlink(disk.native("outside"), disk.native(link));
        const auto walked = makeDevice(2);
        walked->getChildren("D:/SRC/");
        const auto copy = backupCopy(*walked);
        ASSERT_TRUE(copy);
        // The deletion may fail or may do part of its work; either is accepted here. What counts
        // is that both files at the other end of the link remain.
        try {
            walked->deleteItem(copy);
        } catch (const std::exception&) {
        }
        EXPECT_EQ(readNative(disk.native("outside/a.txt")), "someone else's");
        EXPECT_EQ(readNative(disk.native(
                      "outside/a.txt.~tvnBackupRevisions/a.txt.20000101T000000")),
                  "someone else's");
        // Left in place, this folder would stop the next pass, since a folder cannot be renamed
        // onto one that has something in it.
        std::filesystem::remove_all(disk.native("moved"));
    }
}

// The two old revisions are there before three overwrites. Pruning to a maximum of 0 in the plain
// sense would delete both, so 0 has to be treated as no pruning at all and not as a limit.
TEST_F(VersionedDeviceFileDaoTest, ZeroRevisionsMakesNoneAndNeitherPrunesNorHidesOldOnes) {
    const auto device = makeDevice(0);
    writeSource("version 0", kFirstTime);
    backUp(*device);
    makeRevisionFile("a.txt.20000101T000000", "old 1");
    makeRevisionFile("a.txt.20000102T000000", "old 2");
    for (int version = 1; version <= 3; ++version) {
        writeSource("version " + std::to_string(version), kFirstTime + 60 * version);
        backUp(*device);
    }
    EXPECT_EQ(revisionFiles(), (Names {"a.txt.20000101T000000", "a.txt.20000102T000000"}));
    EXPECT_EQ(readNative(disk.native("dest/FILES/D/src/a.txt")), "version 3");
    const auto copy = backupCopy(*device);
    // Has the list rebuilt from the disk; the planted files were never announced to the DAO.
    copy->invalidate();
    EXPECT_EQ(copy->getRevisionCount(), 2u);
}

TEST_F(VersionedDeviceFileDaoTest, OnlyFilesNamedWithAVersionAreRevisions) {
    struct Case {
        const char16_t* name;
        std::string version;
    };
    // By these rows a name must end in a dot, eight digits, a capital T and six digits. A missing
    // dot, a small t, a missing digit or anything after the last digit gives the empty text. What
    // stands before the dot may even be empty.
    const Case cases[] = {
        {u"a.txt.20090305T140702", "20090305T140702"},
        {u"other.20090305T140702", "20090305T140702"}, // the name before the version is not compared
        {u".20090305T140702", "20090305T140702"},
        {u"a.txt.2009-03-05", ""},
        {u"a.txt20090305T140702", ""},
        {u"a.txt.20090305t140702", ""},
        {u"a.txt.20090305T14070", ""},
        {u"a.txt.20090305T140702.bak", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(tools::toUtf8(row.name));
        EXPECT_EQ(VersionnedDeviceFileDao::versionIdOf(row.name), row.version);
    }

    const auto device = makeDevice(3);
    writeSource("current", kFirstTime);
    backUp(*device);
    makeRevisionFile("a.txt.20090305T140702", "kept");
    makeRevisionFile("a.txt.2009-03-05", "not a revision");
    // A folder with a valid revision name, one second newer than the planted file. Judged by name
    // alone it would be listed as the newest revision.
    disk.folder("dest/.FILES/D/src/a.txt.~tvnBackupRevisions/a.txt.20090305T140703");
    const auto copy = backupCopy(*device);
    copy->invalidate();
    EXPECT_EQ(revisionIds(*copy), (Names {"D:/SRC/A.TXT/20090305T140702"}));
    const auto revision = *copy->revisionsBegin();
    // Revisions are registered under their own ids, so they can be looked up like any other item.
    EXPECT_EQ(device->findById(revision->getId()), revision);
    // A revision's content is its own file, not its owner's.
    EXPECT_EQ(device->getLocalPath(revision),
              u"D:/dest/.FILES/D/src/a.txt.~tvnBackupRevisions/a.txt.20090305T140702");
    EXPECT_EQ(device->getLocalPath(copy), u"D:/dest/FILES/D/src/a.txt");
}

// Tries three ways into a revisions folder that lies inside the store: one in capitals on the
// disk, a plain file with such a name, and a folder registered by hand.
TEST_F(VersionedDeviceFileDaoTest, TheWalkNeverEntersARevisionsFolder) {
    disk.file("src/b/c.txt");
    const auto device = makeDevice(3);
    writeSource("current", kFirstTime);
    backUp(*device);
    disk.file("dest/FILES/D/src/x.~TVNBACKUPREVISIONS/x.20090305T140702");
    disk.file("dest/FILES/D/src/y.~tvnBackupRevisions", "a file named like one");
    disk.file("dest/FILES/D/src/b/c.txt");
    // Registered behind the listing's back: the walk still does not go in.
    const auto folder = device->findById("D:/SRC/");
    device->getChildren("D:/SRC/");
    // Puts the folder into the repository without passing through a listing, where it would have
    // been turned away. The walk therefore has to refuse it by itself.
    device->getOrCreateFolder(u"D:/dest/FILES/D/src/z.~tvnBackupRevisions", "D:/SRC/Z.~TVN/",
                              u"z.~tvnBackupRevisions", folder);
    disk.file("dest/FILES/D/src/z.~tvnBackupRevisions/z.20090305T140702");

    EXPECT_EQ(DiskTree::walk(*device),
              (Names {"D:/SRC/", "D:/SRC/A.TXT/", "D:/SRC/B/", "D:/SRC/B/C.TXT/"}));
    // The listing leaves out x and y. z may appear, since it was registered above, yet the walk
    // just checked does not visit it.
    for (const auto& child : device->getChildren("D:/SRC/")) {
        const auto name = tools::toUtf8(child->getName());
        EXPECT_TRUE(name == "a.txt" || name == "b" || name == "z.~tvnBackupRevisions") << name;
    }
}

// Removes b from the repository while the walk stands on a. Folder b was known by then, so the
// walk has to look again before it hands out an item; 2.txt goes with its folder, and the walk
// continues with c.txt.
TEST_F(VersionedDeviceFileDaoTest, TheWalkSkipsWhatWasForgottenMeanwhile) {
    disk.file("dest/FILES/D/src/a/1.txt");
    disk.file("dest/FILES/D/src/b/2.txt");
    disk.file("dest/FILES/D/src/c.txt");
    const auto device = makeDevice(3);
    Ids walked;
    for (dao::DaoIterator at = device->begin(), end = device->end(); at != end; ++at) {
        walked.push_back((*at)->getId());
        if ((*at)->getId() == "D:/SRC/A/")
            device->getRepository().remove("D:/SRC/B/");
    }
    EXPECT_EQ(walked, (Ids {"D:/SRC/", "D:/SRC/A/", "D:/SRC/A/1.TXT/", "D:/SRC/C.TXT/"}));
}

TEST_F(VersionedDeviceFileDaoTest, DeletingAFileDeletesItsRevisions) {
    const auto device = makeDevice(3);
    writeSource("version 0", kFirstTime);
    backUp(*device);
    writeSource("version 1", kFirstTime + 60);
    backUp(*device);
    const auto copy = backupCopy(*device);
    // Taken before the deletion, when the file still knows its revisions. The string is copied, so
    // it outlives the temporary list.
    const std::string revisionId = *revisionIds(*copy).begin();

    device->deleteItem(copy);
    EXPECT_FALSE(std::filesystem::exists(disk.native("dest/FILES/D/src/a.txt")));
    // The whole revisions folder has to go, not just the files in it.
    EXPECT_FALSE(std::filesystem::exists(disk.native("dest/.FILES/D/src/a.txt.~tvnBackupRevisions")));
    EXPECT_FALSE(device->findById("D:/SRC/A.TXT/"));
    EXPECT_FALSE(device->findById(revisionId));
}

// The host's file sub/b.txt serves as the model: it gives the moved copy its new name and place,
// while the content and the revisions come from a.txt. Three backups leave version 2 as the copy
// and versions 0 and 1 as revisions.
TEST_F(VersionedDeviceFileDaoTest, RelocatingAFileTakesItsRevisionsAlong) {
    disk.file("src/sub/b.txt");
    disk.folder("dest/FILES/D/src/sub");
    const auto device = makeDevice(3);
    for (int version = 0; version <= 2; ++version) {
        writeSource("version " + std::to_string(version), kFirstTime + 60 * version);
        backUp(*device);
    }
    host.getChildren("D:/SRC/SUB/");
    const auto model = host.findById("D:/SRC/SUB/B.TXT/");
    device->getChildren("D:/SRC/");
    const auto parent = device->findById("D:/SRC/SUB/");
    ASSERT_TRUE(model && parent);

    device->relocateItem(parent, backupCopy(*device), model);

    EXPECT_EQ(readNative(disk.native("dest/FILES/D/src/sub/b.txt")), "version 2");
    EXPECT_FALSE(std::filesystem::exists(disk.native("dest/FILES/D/src/a.txt")));
    EXPECT_FALSE(std::filesystem::exists(disk.native("dest/.FILES/D/src/a.txt.~tvnBackupRevisions")));
    // The name part of each revision changes with its file while the version part stays:
    // a.txt.20090305T140702 becomes b.txt.20090305T140702. With the old name they would not be
    // taken for revisions of b.txt.
    EXPECT_EQ(revisionFiles("dest/.FILES/D/src/sub/b.txt.~tvnBackupRevisions"),
              (Names {"b.txt." + versionText(kFirstTime), "b.txt." + versionText(kFirstTime + 60)}));
    EXPECT_FALSE(device->findById("D:/SRC/A.TXT/"));
    const auto moved = std::dynamic_pointer_cast<VirtualFile>(device->findById("D:/SRC/SUB/B.TXT/"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->getRevisionCount(), 2u);
    EXPECT_EQ(readNative(disk.native("dest/.FILES/D/src/sub/b.txt.~tvnBackupRevisions/b.txt." +
                                     versionText(kFirstTime))),
              "version 0");
}

// The older of two revisions refuses to move. The other still has to arrive, and the failure is
// reported once all were tried.
TEST_F(VersionedDeviceFileDaoTest, ARevisionThatCannotBeMovedStaysWhereItWas) {
    disk.file("src/sub/b.txt");
    disk.folder("dest/FILES/D/src/sub");
    // The leaf name of version 0's revision, used both to tell the driver what to refuse and to
    // check what stayed behind.
    const std::string stuck = "a.txt." + versionText(kFirstTime);
    auto device = std::make_unique<VersionnedDeviceFileDao>(
        u"D:/dest/FILES", u"D:/dest/.FILES", u"SPFS", DiskTree::rule({u"D:/src"}, {}),
        std::make_shared<MoveRefusingDriver>(
            u"D:/dest/.FILES/D/src/a.txt.~tvnBackupRevisions/" + tools::fromUtf8(stuck)),
        3);
    device->getChildren("");
    for (int version = 0; version <= 2; ++version) {
        writeSource("version " + std::to_string(version), kFirstTime + 60 * version);
        backUp(*device);
    }
    host.getChildren("D:/SRC/SUB/");
    device->getChildren("D:/SRC/");

    EXPECT_THROW(device->relocateItem(device->findById("D:/SRC/SUB/"), backupCopy(*device),
                                      host.findById("D:/SRC/SUB/B.TXT/")),
                 tools::FileException);
    EXPECT_EQ(revisionFiles(), Names {stuck});
    EXPECT_EQ(revisionFiles("dest/.FILES/D/src/sub/b.txt.~tvnBackupRevisions"),
              Names {"b.txt." + versionText(kFirstTime + 60)});
    // The file itself had moved in spite of the exception, so a caller that catches it finds the
    // new place in use and one revision at the old one.
    EXPECT_EQ(readNative(disk.native("dest/FILES/D/src/sub/b.txt")), "version 2");
}

// Whatever ends a transfer early, the old version survives in the target or in a
// revision, and no older revision is pruned for a revision that keeps nothing new.
TEST_F(VersionedDeviceFileDaoTest, AnUpdateEndedEarlyLosesNoVersion) {
    struct Case {
        const char* name;
        FailingConveyor::When when;
        int code;
        bool throws;
        const char* target;
        std::size_t revisions;
    };
    // The last two values of a row are the target's content and the number of revisions
    // afterwards. The rows with kOperationStopped expect no exception, the others do; the state of
    // the disk is the same for both.
    const Case cases[] = {
        {"failure before writing", FailingConveyor::When::BeforeWriting, tools::kDiskFull, true,
         "version 3", 3},
        {"stop before writing", FailingConveyor::When::BeforeWriting, tools::kOperationStopped,
         false, "version 3", 3},
        {"failure half way", FailingConveyor::When::HalfWay, tools::kDiskFull, true, "version 3",
         3},
        {"stop half way", FailingConveyor::When::HalfWay, tools::kOperationStopped, false,
         "version 3", 3},
        {"failed check after replacing", FailingConveyor::When::AfterReplacing,
         tools::kInputOutputFailure, true, "version 4", 3},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(disk.native("dest"));
        disk.folder("dest/FILES");
        const auto device = makeDevice(3);
        // Fills the store to its limit: versions 0, 1 and 2 are revisions and version 3 is the
        // copy. One more revision would then force out version 0, which makes a pruning done too
        // early visible.
        for (int version = 0; version <= 3; ++version) {
            writeSource("version " + std::to_string(version), kFirstTime + 60 * version);
            backUp(*device);
        }
        const Names before = revisionFiles();
        ASSERT_EQ(before.size(), 3u);
        writeSource("version 4", kFirstTime + 240);
        const auto conveyor = std::make_shared<FailingConveyor>(
            host.getOperator(), device->getOperator(), row.when, row.code);
        const auto copy = backupCopy(*device);
        if (row.throws)
            EXPECT_THROW(device->updateItem(sourceFile(), copy, conveyor), tools::FileException);
        else
            EXPECT_NO_THROW(device->updateItem(sourceFile(), copy, conveyor));

        EXPECT_EQ(readNative(disk.native("dest/FILES/D/src/a.txt")), row.target);
        const Names after = revisionFiles();
        EXPECT_EQ(after.size(), row.revisions);
        // The target still holds version 3, so a revision of it would keep nothing new. The names
        // must be the same as before: none added and none pruned.
        if (std::string(row.target) == "version 3") {
            EXPECT_EQ(after, before);
            continue;
        }
        // The replaced version 3 is kept; the oldest revision makes room for it.
        EXPECT_EQ(after.back(), "a.txt." + versionText(kFirstTime + 180));
        EXPECT_EQ(readNative(disk.native("dest/.FILES/D/src/a.txt.~tvnBackupRevisions/" +
                                         after.back())),
                  "version 3");
    }
}

// A process killed while it makes a revision, or after it made it and before the target
// was replaced, loses no kept version: the next run makes no second revision of the same
// version, and none is left that sorts as newest for ever.
TEST_F(VersionedDeviceFileDaoTest, AKillDuringARevisionLosesNoKeptVersion) {
    enum class Kill { AtRevisionTimes, BeforeTargetReplaced };
    for (const Kill kill : {Kill::AtRevisionTimes, Kill::BeforeTargetReplaced}) {
        SCOPED_TRACE(kill == Kill::AtRevisionTimes ? "at the revision's times"
                                                   : "before the target is replaced");
        std::filesystem::remove_all(disk.native("dest"));
        disk.folder("dest/FILES");
        {
            // Leaves versions 0 and 1 as revisions and version 2 as the copy, the limit of 2
            // reached. The device ends with this block, before the process is split.
            const auto device = makeDevice(2);
            for (int version = 0; version <= 2; ++version) {
                writeSource("version " + std::to_string(version), kFirstTime + 60 * version);
                backUp(*device);
            }
        }
        writeSource("version 3", kFirstTime + 180);
        // The kill has to hit a process other than the test's own. The child works on the same
        // files, and the parent examines what it leaves.
        const pid_t child = ::fork();
        if (child == 0) {
            auto device = std::make_unique<VersionnedDeviceFileDao>(
                u"D:/dest/FILES", u"D:/dest/.FILES", u"SPFS", DiskTree::rule({u"D:/src"}, {}),
                kill == Kill::AtRevisionTimes ? std::make_shared<KilledAtRevisionTimesDriver>()
                                              : std::make_shared<DiskFileDriver>(),
                2);
            device->getChildren("");
            const auto conveyor =
                kill == Kill::AtRevisionTimes
                    ? conveyorTo(*device)
                    : std::make_shared<KilledConveyor>(host.getOperator(), device->getOperator(),
                                                       false);
            // An exception must not carry the child back into the test framework. If the kill does
            // not come, the child ends with _exit, which skips the exit handlers inherited from
            // the parent, and the check for a signal below fails.
            try {
                device->updateItem(sourceFile(), backupCopy(*device), conveyor);
            } catch (...) {
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child got to the kill";
        EXPECT_EQ(readNative(disk.native("dest/FILES/D/src/a.txt")), "version 2");

        // Compares contents and not names, because an interrupted revision may have another name
        // than a finished one. Sorting makes the order of the names irrelevant.
        const auto keptVersions = [&] {
            Names contents;
            for (const std::string& name : revisionFiles())
                contents.push_back(readNative(
                    disk.native("dest/.FILES/D/src/a.txt.~tvnBackupRevisions/" + name)));
            std::sort(contents.begin(), contents.end());
            return contents;
        };
        // The next runs: versions 3 and 4 replace 2 and 3.
        const auto device = makeDevice(2);
        // The source still holds version 3, which the child did not bring over. The new device has
        // not listed the copy, so this goes through createItem.
        backUp(*device);
        EXPECT_EQ(readNative(disk.native("dest/FILES/D/src/a.txt")), "version 3");
        // Version 2 may already have a revision from the killed run. If it were kept twice, the
        // two would fill the limit and version 1 would be lost.
        EXPECT_EQ(keptVersions(), (Names {"version 1", "version 2"}));
        writeSource("version 4", kFirstTime + 240);
        backUp(*device);
        EXPECT_EQ(readNative(disk.native("dest/FILES/D/src/a.txt")), "version 4");
        EXPECT_EQ(keptVersions(), (Names {"version 2", "version 3"}));
        const auto copy = backupCopy(*device);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->getRevisionCount(), 2u);
    }
}

// Versions less than a second apart: pruning keeps the newest, in the order they came.
TEST_F(VersionedDeviceFileDaoTest, VersionsMadeTenMillisecondsApartArePrunedOldestFirst) {
    // The source keeps the time of its writing here, so several versions share one second and
    // would get the same name. A later one must then take a later name, or sorting by name would
    // prune the wrong version.
    const auto device = makeDevice(2);
    for (int version = 0; version <= 5; ++version) {
        disk.file("src/a.txt", "version " + std::to_string(version));
        backUp(*device);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(readNative(disk.native("dest/FILES/D/src/a.txt")), "version 5");
    const Names names = revisionFiles();
    ASSERT_EQ(names.size(), 2u);
    const std::string folder = "dest/.FILES/D/src/a.txt.~tvnBackupRevisions/";
    // Versions 0 to 4 were replaced in turn and two are kept. The names in ascending order must
    // lead from version 3 to version 4.
    EXPECT_EQ(readNative(disk.native(folder + names[0])), "version 3");
    EXPECT_EQ(readNative(disk.native(folder + names[1])), "version 4");
    const auto copy = backupCopy(*device);
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->getRevisionCount(), 2u);
    EXPECT_EQ(tools::toUtf8(tools::lastElement((*copy->revisionsBegin())->getPath())), names[1])
        << "the newest first";
}

// A revision named at the last second a name can hold: the next versions still get
// names that read as revisions, and are listed and pruned as such.
TEST_F(VersionedDeviceFileDaoTest, RevisionsAfterTheLastNameableSecondStayListed) {
    // No later second fits the pattern of a revision's name, so a new name cannot be found by
    // counting on from the newest one.
    const auto device = makeDevice(2);
    makeRevisionFile("a.txt.99991231T235959", "a version from a clock gone wrong");
    for (int version = 0; version <= 3; ++version) {
        writeSource("version " + std::to_string(version), kFirstTime + 60 * version);
        backUp(*device);
    }
    EXPECT_EQ(readNative(disk.native("dest/FILES/D/src/a.txt")), "version 3");
    const auto copy = backupCopy(*device);
    ASSERT_TRUE(copy);
    Names listed;
    for (auto at = copy->revisionsBegin(); at != copy->revisionsEnd(); ++at)
        listed.push_back(tools::toUtf8(tools::lastElement((*at)->getPath())));
    std::sort(listed.begin(), listed.end());
    // A name that did not read as a revision would be on the disk but not in the list, and from
    // then on no pruning would reach it.
    EXPECT_EQ(listed, revisionFiles()) << "every revision on disk is listed";
    EXPECT_EQ(revisionFiles().size(), 2u);
    // The latest version replaced is kept under its own time, although the planted name sorts
    // after it.
    EXPECT_EQ(readNative(disk.native("dest/.FILES/D/src/a.txt.~tvnBackupRevisions/a.txt." +
                                     versionText(kFirstTime + 120))),
              "version 2");
}

// A link named as the newest revision, to a file outside holding the current version:
// the version is still copied into the revisions folder, where nothing outside changes it.
TEST_F(VersionedDeviceFileDaoTest, ALinkNamedAsTheNewestRevisionIsNotTakenForTheVersionsCopy) {
    // A newest revision that already equals the current version can make another copy unnecessary.
    // This sets up a link that would pass such a comparison if it were followed.
    const auto device = makeDevice(5);
    writeSource("version 0", kFirstTime);
    backUp(*device);
    disk.file("outside.txt", "version 0");
    // Content and time both match version 0. The link's name below is 30 seconds later than that
    // version, which makes it the newest in the folder.
    ASSERT_TRUE(tools::FileSystemTools::setLastWriteTime(u"D:/outside.txt", kFirstTime));
    disk.folder("dest/.FILES/D/src/a.txt.~tvnBackupRevisions");
    const std::string link =
        "dest/.FILES/D/src/a.txt.~tvnBackupRevisions/a.txt." + versionText(kFirstTime + 30);
    std::filesystem::create_symlink(disk.native("outside.txt"), disk.native(link));
    writeSource("version 1", kFirstTime + 60);
    backUp(*device);
    EXPECT_EQ(readNative(disk.native("dest/FILES/D/src/a.txt")), "version 1");
    // Changed after the update, so that a revision which is merely the link now reads differently.
    disk.file("outside.txt", "changed outside");

    Names kept;
    for (const std::string& name : revisionFiles())
        kept.push_back(readNative(
            disk.native("dest/.FILES/D/src/a.txt.~tvnBackupRevisions/" + name)));
    // The link may still be among the files; what is required is that one of them holds version 0
    // by itself.
    EXPECT_NE(std::find(kept.begin(), kept.end(), "version 0"), kept.end());
}

// Files in a revisions folder that are no revision of its file are neither listed
// nor pruned.
TEST_F(VersionedDeviceFileDaoTest, ForeignFilesInARevisionsFolderAreLeftAlone) {
    const auto device = makeDevice(1);
    // The name ends in a valid version, so it has to be told apart by the part before it. It is
    // older than the others, and under a maximum of 1 it would be the first to be pruned if it
    // counted.
    makeRevisionFile("b.txt." + versionText(kFirstTime - 60), "another file's version");
    makeRevisionFile("notes", "the user's notes");
    for (int version = 0; version <= 2; ++version) {
        writeSource("version " + std::to_string(version), kFirstTime + 60 * version);
        backUp(*device);
    }
    EXPECT_EQ(revisionFiles(), (Names {"a.txt." + versionText(kFirstTime + 60),
                                       "b.txt." + versionText(kFirstTime - 60), "notes"}));
    const auto copy = backupCopy(*device);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getRevisionCount(), 1u);
}

TEST_F(VersionedDeviceFileDaoTest, ARevisionThatCannotBeMadeLeavesTheTargetUntouched) {
    // Built by hand because makeDevice does not take a driver. The copy of version 0 succeeds, as
    // there is nothing to keep at that time.
    auto device = std::make_unique<VersionnedDeviceFileDao>(
        u"D:/dest/FILES", u"D:/dest/.FILES", u"SPFS", DiskTree::rule({u"D:/src"}, {}),
        std::make_shared<RevisionCopyFailingDriver>(), 3);
    device->getChildren("");
    writeSource("version 0", kFirstTime);
    backUp(*device);
    writeSource("version 1", kFirstTime + 60);
    try {
        backUp(*device);
        ADD_FAILURE() << "the update went on without its revision";
    } catch (const tools::FileException& error) {
        // The code must arrive as the driver gave it, so that a full disk can be told from other
        // failures.
        EXPECT_EQ(error.getCode(), tools::kDiskFull);
    }
    EXPECT_EQ(readNative(disk.native("dest/FILES/D/src/a.txt")), "version 0");
    EXPECT_EQ(revisionFiles(), Names {});
}

// A backup's changed file in a flush group: the version replaced is kept whole, with its
// time, and nothing waits for the disk before the group's one flush, which takes the new
// copy and the revision's folder and never the whole file system.
TEST_F(VersionedDeviceFileDaoTest, AnUpdateInAFlushGroupKeepsTheVersionAndLeavesEveryFlushToTheGroup) {
    // The first backup is done outside the group and before the tally, so the figures below belong
    // to the update alone.
    const auto device = makeDevice(3);
    writeSource("version 0", kFirstTime);
    backUp(*device);
    writeSource("version 1", kFirstTime + 60);
    std::vector<std::filesystem::path> flushed;
    platform::ObserveFlushes([&](const std::filesystem::path& path) { flushed.push_back(path); });
    const platform::FlushTally before = platform::FlushesSoFar();
    platform::BeginFlushGroup();
    backUp(*device);
    // Read before the group's flush: it shows what the update itself asked of the disk, which has
    // to be nothing.
    const platform::FlushTally updated = platform::FlushesSoFar();
    EXPECT_TRUE(platform::FlushGroup());
    platform::EndFlushGroup();
    // The observer holds a reference to the local list flushed, so it must be taken off before the
    // test ends.
    platform::ObserveFlushes({});
    const platform::FlushTally after = platform::FlushesSoFar();

    const std::string revision =
        "dest/.FILES/D/src/a.txt.~tvnBackupRevisions/a.txt." + versionText(kFirstTime);
    EXPECT_EQ(readNative(disk.native("dest/FILES/D/src/a.txt")), "version 1");
    EXPECT_EQ(revisionFiles(), Names{"a.txt." + versionText(kFirstTime)});
    EXPECT_EQ(readNative(disk.native(revision)), "version 0");
    EXPECT_EQ(modificationTime(disk.native(revision)), kFirstTime);
    EXPECT_EQ(updated.files - before.files, 0u);
    EXPECT_EQ(updated.folders - before.folders, 0u);
    EXPECT_EQ(after.fileSystems - before.fileSystems, 0u);
    const auto count = [&](const std::string& relative) {
        return std::count(flushed.begin(), flushed.end(), std::filesystem::path(disk.native(relative)));
    };
    // Each of the three is flushed exactly once. Flushing the folders matters because the new
    // names of the copy and of the revision are entries in them, not part of the files.
    EXPECT_EQ(count("dest/FILES/D/src/a.txt"), 1);
    EXPECT_EQ(count("dest/FILES/D/src"), 1);
    EXPECT_EQ(count("dest/.FILES/D/src/a.txt.~tvnBackupRevisions"), 1);

    // Later versions are copies of their own: the revision kept does not change with them.
    writeSource("version 2", kFirstTime + 120);
    backUp(*device);
    // A revision may be a second name for the replaced file and not a copy. Writing into the
    // target in place would then change the revision as well.
    EXPECT_EQ(readNative(disk.native(revision)), "version 0");
    EXPECT_EQ(readNative(disk.native("dest/.FILES/D/src/a.txt.~tvnBackupRevisions/a.txt." +
                                     versionText(kFirstTime + 60))),
              "version 1");
}

// Two versions with one local time text (two saves in a second, or the hour repeated
// when clocks go back) keep two revisions.
TEST_F(VersionedDeviceFileDaoTest, ARevisionNeverReplacesAnother) {
    // The name for 14:07:02 is taken by a planted file, so the revision of version 0 moves on to
    // 14:07:03. The maximum of 5 keeps pruning out of the result.
    const auto device = makeDevice(5);
    writeSource("version 0", kFirstTime);
    backUp(*device);
    makeRevisionFile("a.txt." + versionText(kFirstTime), "an earlier version, same time text");
    writeSource("version 1", kFirstTime + 60);
    backUp(*device);
    EXPECT_EQ(revisionFiles(),
              (Names {"a.txt." + versionText(kFirstTime), "a.txt." + versionText(kFirstTime + 1)}));
    const std::string folder = "dest/.FILES/D/src/a.txt.~tvnBackupRevisions/a.txt.";
    EXPECT_EQ(readNative(disk.native(folder + versionText(kFirstTime))),
              "an earlier version, same time text");
    EXPECT_EQ(readNative(disk.native(folder + versionText(kFirstTime + 1))), "version 0");
}

// Paths of stored items may come from stored data: none sends a revision outside the
// revisions area.
TEST_F(VersionedDeviceFileDaoTest, ARevisionOutsideTheRevisionsAreaIsRefused) {
    const auto device = makeDevice(3);
    writeSource("new", kFirstTime + 60);
    const auto source = sourceFile();
    struct Case {
        const char16_t* target;
        const char* native;
        const char* outside;
    };
    // The first path begins with the base folder but climbs out of it: the three steps up from
    // D/src lead to dest, and so to dest/x. The second shares the text D:/dest/FILES but is the
    // folder beside it, which a comparison without a separator would accept.
    const Case cases[] = {
        {u"D:/dest/FILES/D/src/../../../x/a.txt", "dest/x/a.txt",
         "dest/x/a.txt.~tvnBackupRevisions"},
        {u"D:/dest/FILES2/a.txt", "dest/FILES2/a.txt", "dest/FILES2/a.txt.~tvnBackupRevisions"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.native);
        disk.file(row.native, "old");
        // Made by hand, with a path that no listing would give; the id does not matter to the
        // check.
        const auto target = std::make_shared<VirtualFile>(u"a.txt", device.get(), "X/", row.target);
        // The refusal has to come before anything is written, so the old file is still there and
        // no revisions folder has appeared beside it.
        EXPECT_THROW(device->updateItem(source, target, conveyorTo(*device)), std::invalid_argument);
        EXPECT_EQ(readNative(disk.native(row.native)), "old");
        EXPECT_FALSE(std::filesystem::exists(disk.native(row.outside)));
    }

    // Without a revisions path there is no area to keep revisions in.
    VersionnedDeviceFileDao noArea(u"D:/dest/FILES", u"", u"SPFS", DiskTree::rule({u"D:/src"}, {}),
                                   false, nullptr, 3);
    noArea.getChildren("");
    disk.file("dest/FILES/D/src/a.txt", "old");
    noArea.getChildren("D:/SRC/");
    EXPECT_THROW(noArea.updateItem(source, noArea.findById("D:/SRC/A.TXT/"), conveyorTo(noArea)),
                 std::invalid_argument);
    EXPECT_EQ(readNative(disk.native("dest/FILES/D/src/a.txt")), "old");
}

TEST_F(VersionedDeviceFileDaoTest, CreatingOverAnUnregisteredCopyUpdatesItWithARevision) {
    disk.file("dest/FILES/D/src/a.txt", "copy made by an earlier run");
    // The replaced copy must be kept under its own time, so it needs a known one.
    ASSERT_TRUE(
        tools::FileSystemTools::setLastWriteTime(u"D:/dest/FILES/D/src/a.txt", kFirstTime));
    const auto device = makeDevice(3);
    writeSource("version 1", kFirstTime + 60);
    // The folder is known but was never listed, so the copy in it is not registered.
    ASSERT_TRUE(device->findById("D:/SRC/"));
    const auto created = device->createItem(sourceFile(), conveyorTo(*device));

    EXPECT_TRUE(std::dynamic_pointer_cast<VirtualFile>(created));
    EXPECT_EQ(readNative(disk.native("dest/FILES/D/src/a.txt")), "version 1");
    // Creation goes the same way as an update here: without the revision, the content left by the
    // earlier run would be lost.
    EXPECT_EQ(revisionFiles(), (Names {"a.txt." + versionText(kFirstTime)}));
}

// Two names that differ only in case are two files: the new one is copied beside the copy
// of the other, under an id of its own, and that copy is kept as it was.
TEST_F(VersionedDeviceFileDaoTest, ANewFileNamedLikeACopyButForCaseIsCopiedBesideItAndTheCopyKept) {
    // Needs a disk that tells names apart by case; the checks at the end expect both files side by
    // side.
    writeSource("version 1", kFirstTime);
    const auto device = makeDevice(3);
    backUp(*device);
    disk.file("src/A.txt", "another file");
    // A new source DAO, because host has already given the id D:/SRC/A.TXT/ to a.txt and would
    // keep it there.
    HostFileDao later(u"HPFS", DiskTree::rule({u"D:/src"}, {}), false, false);
    later.getChildren("");
    later.getChildren("D:/SRC/");
    // The capitals' name, listed first, takes the id of the copy of a.txt.
    const dao::BusinessObject other = later.findById("D:/SRC/A.TXT/");
    ASSERT_TRUE(other);
    ASSERT_EQ(other->getName(), u"A.txt");
    const auto created = device->createItem(other, conveyorTo(*device));
    ASSERT_TRUE(created);
    // The id in capitals belongs to the copy of a.txt in this device, so the new file gets one
    // that keeps the case of its name.
    EXPECT_EQ(created->getId(), "D:/SRC/A.txt/");
    EXPECT_EQ(readNative(disk.native("dest/FILES/D/src/A.txt")), "another file");
    EXPECT_EQ(readNative(disk.native("dest/FILES/D/src/a.txt")), "version 1");
    EXPECT_EQ(revisionFiles(), Names{});
    // The old id must still lead to the old copy. If it led to A.txt, the next backup of a.txt
    // would overwrite the wrong file.
    EXPECT_EQ(backupCopy(*device)->getPath(), u"D:/dest/FILES/D/src/a.txt");
}

// A file backed up where the backup holds a folder of its name fails, and the folder stays,
// on the disk and registered, with what is in it.
TEST_F(VersionedDeviceFileDaoTest, AFileBackedUpOntoAFolderOfItsNameFailsAndKeepsTheFolder) {
    disk.file("dest/FILES/D/src/a.txt/in.txt", "in");
    writeSource("version 1", kFirstTime);
    const auto device = makeDevice(3);
    // Registers the folder under the very id the file would have. The kind of exception is left
    // open; what must hold is that neither the disk nor the registration changes.
    device->getChildren("D:/SRC/");
    const auto folder = device->findById("D:/SRC/A.TXT/");
    ASSERT_TRUE(std::dynamic_pointer_cast<filedao::Folder>(folder));
    EXPECT_ANY_THROW(device->createItem(sourceFile(), conveyorTo(*device)));
    EXPECT_EQ(readNative(disk.native("dest/FILES/D/src/a.txt/in.txt")), "in");
    EXPECT_EQ(device->findById("D:/SRC/A.TXT/"), folder);
    EXPECT_EQ(device->getChildren("D:/SRC/A.TXT/").size(), 1u);
}

TEST_F(VersionedDeviceFileDaoTest, CreatingWithoutAParentFolderHereFails) {
    disk.file("other/b.txt");
    // Reads a source folder that the device's rule does not include, so the device has no folder
    // to put the file under.
    HostFileDao elsewhere(u"HPFS", DiskTree::rule({u"D:/other"}, {}), false, false);
    elsewhere.getChildren("");
    elsewhere.getChildren("D:/OTHER/");
    const auto device = makeDevice(3);
    try {
        device->createItem(elsewhere.findById("D:/OTHER/B.TXT/"), conveyorTo(*device));
        ADD_FAILURE() << "created without a parent";
    } catch (const tools::FileException& error) {
        EXPECT_EQ(error.getCode(), tools::kInputOutputFailure);
        // The error names the folder on the source side that has no counterpart here, not a path
        // in the store.
        EXPECT_EQ(error.getPath1(), u"D:/other");
    }
    EXPECT_FALSE(std::filesystem::exists(disk.native("dest/FILES/D/other/b.txt")));
}

TEST_F(VersionedDeviceFileDaoTest, TheDescriptionOfAFileListsItsRevisionsNewestFirst) {
    const auto device = makeDevice(3);
    for (int version = 0; version <= 2; ++version) {
        writeSource("version " + std::to_string(version), kFirstTime + 60 * version);
        backUp(*device);
    }
    TiXmlElement item("item");
    device->toXml("D:/SRC/A.TXT/", item);
    TiXmlPrinter printer;
    // Prints without line breaks or indentation, so the result can be compared with one string.
    printer.SetStreamPrinting();
    item.Accept(&printer);
    // Version 2, 120 seconds after 14:07:02, is the current one: 14:09:02, with 9 bytes. The
    // versions replaced follow as 14:08:02 and 14:07:02. Local time and UTC agree because SetUp
    // chose UTC.
    EXPECT_EQ(std::string(printer.CStr()),
              "<item><id>SPFS:D:/SRC/A.TXT/</id><name>a.txt</name><parent>SPFS:D:/SRC/</parent>"
              "<leaf>true</leaf><uri>D:/dest/FILES/D/src/a.txt</uri><size>9</size>"
              "<lastModification>20090305T140902</lastModification>"
              "<lastModificationUTC>20090305T140902</lastModificationUTC>"
              "<versions><id>SPFS:D:/SRC/A.TXT/20090305T140802</id>"
              "<id>SPFS:D:/SRC/A.TXT/20090305T140702</id></versions></item>");
}

} // namespace
} // namespace tvn::diskfiledao
