/*
 * Drives the engine's file operations against a real temporary folder and checks the outcome
 * through direct host calls, so a wrong answer from one engine call is not hidden by another.
 * Files are mostly set up under narrow host paths, while the engine is handed the wide form of the
 * same place. Tests that kill a copy, bound its time or limit its file size run it in a child
 * process and judge what that child left on disk. The last part runs three whole-file writers
 * through one shared table, so that links and failed writes are checked alike for each.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kessaro_adapter/tools/file_attributes.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "platform/files/replacing_file.h"
#include "platform/files/test_support/child_process.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

namespace tvn::tools {
namespace {

using tvn::testfiles::EntryExists;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::ScopedEnvironment;
using tvn::testfiles::TemporaryFolder;
using tvn::testfiles::WriteWholeFile;

// The framework builds a new fixture object for each test, so names such as "a.txt" or "target"
// can be reused between tests without meeting.
class FileSystemToolsTest : public ::testing::Test {
protected:
    TemporaryFolder temp;
};

TEST_F(FileSystemToolsTest, RemoveReportsWhetherSomethingWasThere) {
    // A missing path is an ordinary false, not an exception.
    EXPECT_FALSE(FileSystemTools::remove(temp.Wide("missing")));
    WriteWholeFile(temp.Narrow("tree/a.txt"), "a");
    // One read-only file sits inside the tree and another stands alone, so both the recursive and
    // the single removal have to cope with mode 0444.
    WriteWholeFile(temp.Narrow("tree/sub/b.txt"), "b");
    ::chmod(temp.Narrow("tree/sub/b.txt").c_str(), 0444);
    WriteWholeFile(temp.Narrow("single.txt"), "s");
    ::chmod(temp.Narrow("single.txt").c_str(), 0444);

    EXPECT_TRUE(FileSystemTools::remove(temp.Wide("single.txt")));
    EXPECT_TRUE(FileSystemTools::remove(temp.Wide("tree")));
    EXPECT_FALSE(EntryExists(temp.Narrow("single.txt")));
    EXPECT_FALSE(EntryExists(temp.Narrow("tree")));
}

TEST_F(FileSystemToolsTest, RemoveNeverFollowsALinkOutOfTheTree) {
    WriteWholeFile(temp.Narrow("outside/keep.txt"), "precious");
    std::filesystem::create_directories(temp.Narrow("tree"));
    // A recursive delete that walked through this folder link would empty "outside"; the right
    // step is to unlink the entry itself.
    ASSERT_EQ(::symlink(temp.Narrow("outside").c_str(), temp.Narrow("tree/link").c_str()), 0);
    ASSERT_EQ(::symlink(temp.Narrow("outside/keep.txt").c_str(), temp.Narrow("filelink").c_str()),
              0);

    EXPECT_TRUE(FileSystemTools::remove(temp.Wide("tree")));
    // The same rule at the top level: the path handed in is itself a link, and only that name may
    // go.
    EXPECT_TRUE(FileSystemTools::remove(temp.Wide("filelink")));
    EXPECT_FALSE(EntryExists(temp.Narrow("tree")));
    EXPECT_EQ(ReadWholeFile(temp.Narrow("outside/keep.txt")), "precious");
}

TEST_F(FileSystemToolsTest, MoveAndCopyCreateTheTargetFolderChainAndReplaceFiles) {
    WriteWholeFile(temp.Narrow("a.txt"), "new");
    WriteWholeFile(temp.Narrow("b.txt"), "copy me");
    // The older target is made read-only next, so the move must replace a file that could not
    // simply be opened for writing by an ordinary user.
    WriteWholeFile(temp.Narrow("deep/x/a.txt"), "old");
    ::chmod(temp.Narrow("deep/x/a.txt").c_str(), 0444);

    EXPECT_TRUE(FileSystemTools::moveFile(temp.Wide("a.txt"), temp.Wide("deep/x/a.txt")));
    EXPECT_EQ(ReadWholeFile(temp.Narrow("deep/x/a.txt")), "new");
    EXPECT_FALSE(EntryExists(temp.Narrow("a.txt")));

    // Neither "new" nor "new/chain" exists yet; the copy has to make both before it can place the
    // file.
    EXPECT_TRUE(FileSystemTools::copyFile(temp.Wide("b.txt"), temp.Wide("new/chain/b.txt")));
    EXPECT_EQ(ReadWholeFile(temp.Narrow("new/chain/b.txt")), "copy me");
    EXPECT_EQ(ReadWholeFile(temp.Narrow("b.txt")), "copy me");
}

// A copy made in a flush group under a passing name and then moved into place (a backup's
// revision on a disk without links) is flushed where it went, never through a flush of the
// whole file system, which on a shared disk takes everyone's data.
TEST_F(FileSystemToolsTest, ACopyMovedWithinItsFlushGroupIsFlushedWhereItWent) {
    WriteWholeFile(temp.Narrow("source.txt"), "version");
    std::vector<std::filesystem::path> flushed;
    // The observer holds a reference to the local vector, so it must be replaced by an empty one
    // before this test returns; a later flush would otherwise write into a dead object.
    platform::ObserveFlushes([&](const std::filesystem::path& path) { flushed.push_back(path); });
    // The tally is a running total for the process, so only the difference from this snapshot says
    // what the group itself caused.
    const platform::FlushTally before = platform::FlushesSoFar();
    platform::BeginFlushGroup();
    // Both transfers must fall between opening and flushing the group: the copy makes data that
    // needs a flush, and the move then takes away the name it was written under.
    EXPECT_TRUE(FileSystemTools::copyFile(temp.Wide("source.txt"), temp.Wide("kept/v.partial")));
    EXPECT_TRUE(FileSystemTools::moveFile(temp.Wide("kept/v.partial"), temp.Wide("kept/v")));
    EXPECT_TRUE(platform::FlushGroup());
    platform::EndFlushGroup();
    platform::ObserveFlushes({});
    EXPECT_EQ(platform::FlushesSoFar().fileSystems - before.fileSystems, 0u);
    // Exactly one flush is expected under the final name. A group that remembered only "v.partial"
    // would find nothing there and give a count of 0.
    EXPECT_EQ(std::count(flushed.begin(), flushed.end(), temp.Narrow("kept/v")), 1);
    EXPECT_EQ(ReadWholeFile(temp.Narrow("kept/v")), "version");
}

// A second name shares the content, its folder made when missing; a file that may not be
// written, a missing one or a name taken gives none, and the caller copies.
TEST_F(FileSystemToolsTest, ALinkIsMadeWhereTheDiskAllowsAndRefusedOtherwise) {
    WriteWholeFile(temp.Narrow("a.txt"), "shared");
    EXPECT_TRUE(FileSystemTools::linkFile(temp.Wide("a.txt"), temp.Wide("new/chain/a.txt")));
    EXPECT_EQ(ReadWholeFile(temp.Narrow("new/chain/a.txt")), "shared");
    // The first call took this name, so the repeat must report false and not replace the entry.
    EXPECT_FALSE(FileSystemTools::linkFile(temp.Wide("a.txt"), temp.Wide("new/chain/a.txt")));
    EXPECT_FALSE(FileSystemTools::linkFile(temp.Wide("missing"), temp.Wide("b.txt")));
    WriteWholeFile(temp.Narrow("read-only.txt"), "kept");
    ::chmod(temp.Narrow("read-only.txt").c_str(), 0444);
    // Root writes any file: the refusal is only seen as another user.
    if (::geteuid() != 0) {
        EXPECT_FALSE(FileSystemTools::linkFile(temp.Wide("read-only.txt"), temp.Wide("c.txt")));
    }
}

TEST_F(FileSystemToolsTest, CopyKeepsTheSourceStampsAndRefusesToCopyOntoItself) {
    WriteWholeFile(temp.Narrow("src.txt"), "data");
    // Three different values are used so that a stamp copied into the wrong field shows up:
    // 1000000000 for writing, 1100000000 for access and 900000000 for creation.
    ASSERT_TRUE(FileSystemTools::setLastWriteTime(temp.Wide("src.txt"), 1000000000));
    ASSERT_TRUE(FileSystemTools::setLastAccessTime(temp.Wide("src.txt"), 1100000000));
    ASSERT_TRUE(FileSystemTools::setCreationTime(temp.Wide("src.txt"), 900000000));

    ASSERT_TRUE(FileSystemTools::copyFile(temp.Wide("src.txt"), temp.Wide("dst.txt")));
    struct stat status {};
    ASSERT_EQ(::stat(temp.Narrow("dst.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(FileSystemTools::getLastAccessTime(temp.Wide("dst.txt")), 1100000000);
    EXPECT_EQ(FileSystemTools::getCreationTime(temp.Wide("dst.txt")), 900000000);

    // Stamps finer than a second are kept whole.
    const timespec fine[2] = {{1100000000, 123456789}, {1000000000, 987654321}};
    // utimensat takes the access time first and the write time second, so the copy must end with
    // 123456789 nanoseconds on st_atim and 987654321 on st_mtim.
    ASSERT_EQ(::utimensat(AT_FDCWD, temp.Narrow("src.txt").c_str(), fine, 0), 0);
    ASSERT_TRUE(FileSystemTools::copyFile(temp.Wide("src.txt"), temp.Wide("fine/dst.txt")));
    ASSERT_EQ(::stat(temp.Narrow("fine/dst.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(status.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(status.st_atim.tv_nsec, 123456789);
    // The creation time was set on the source before its other two stamps were rewritten, and must
    // still travel with this second copy.
    EXPECT_EQ(FileSystemTools::getCreationTime(temp.Wide("fine/dst.txt")), 900000000);

    // Copying onto itself is a thrown failure, not a false result. The content is read afterwards
    // because opening the target for truncation would already have emptied the source.
    EXPECT_THROW(FileSystemTools::copyFile(temp.Wide("src.txt"), temp.Wide("src.txt")),
                 FileException);
    EXPECT_EQ(ReadWholeFile(temp.Narrow("src.txt")), "data");
    // Nor onto another name of it: a link to it, or a second hard link.
    std::filesystem::create_symlink(temp.Narrow("src.txt"), temp.Narrow("toSrc"));
    // A hard link has another path but the same inode, so comparing path text is not enough to see
    // that source and target are one file.
    std::filesystem::create_hard_link(temp.Narrow("src.txt"), temp.Narrow("alsoSrc"));
    for (const char* name : {"toSrc", "alsoSrc"}) {
        EXPECT_THROW(FileSystemTools::copyFile(temp.Wide("src.txt"), temp.Wide(name)),
                     FileException)
            << name;
        EXPECT_EQ(ReadWholeFile(temp.Narrow(name)), "data") << name;
    }
    // The refused copy must also leave the link a link, not put a regular file in its place.
    EXPECT_TRUE(std::filesystem::is_symlink(temp.Narrow("toSrc")));
}

TEST_F(FileSystemToolsTest, CopiesOfEverySizeAroundTheReadBlockAreWhole) {
    constexpr std::size_t kBlock = 1 << 16;
    // With a block of 65536 bytes the sizes are 0, 1, 65535, 65536, 65537 and 196625. They cover
    // an empty file, a last block one byte short, an exact fit, one byte over, and several blocks
    // with a short tail.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1,
                                   3 * kBlock + 17}) {
        SCOPED_TRACE(size);
        std::string content(size, '\0');
        // The letters repeat every 23 bytes, which does not divide 65536: index 0 holds 'a' but
        // index 65536 holds 'j' (65536 % 23 is 9). A block that was dropped, doubled or swapped
        // therefore changes the content.
        for (std::size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>('a' + i % 23);
        const std::string name = "sized" + std::to_string(size);
        WriteWholeFile(temp.Narrow(name), content);
        // Once into a new name, once over an older, longer copy.
        WriteWholeFile(temp.Narrow("over/" + name), content + "older and longer");
        // The file under "over/" starts 16 bytes longer than the source, so a copy that wrote in
        // place without cutting the end would leave a tail behind.
        for (const char* folder : {"new/", "over/"}) {
            ASSERT_TRUE(FileSystemTools::copyFile(temp.Wide(name), temp.Wide(folder + name)));
            EXPECT_EQ(ReadWholeFile(temp.Narrow(folder + name)), content) << folder;
        }
    }
    // A system file tells no size and gives its content in short reads.
    const std::string cpus = ReadWholeFile("/proc/cpuinfo");
    // Guards the comparison below: two empty strings would match and prove nothing.
    ASSERT_GT(cpus.size(), 0u);
    ASSERT_TRUE(FileSystemTools::copyFile(u"/proc/cpuinfo", temp.Wide("cpuinfo")));
    EXPECT_EQ(ReadWholeFile(temp.Narrow("cpuinfo")), cpus);
}

// A pipe put in the source's or the target's place has no other end: the copy fails at
// once instead of waiting for one. Run in a child the alarm ends, so a copy that waits fails
// the test rather than hanging it.
TEST_F(FileSystemToolsTest, APipeInTheSourcesOrTheTargetsPlaceFailsTheCopyWithoutWaiting) {
    WriteWholeFile(temp.Narrow("file"), "content");
    ASSERT_EQ(::mkfifo(temp.Narrow("pipe").c_str(), 0600), 0);
    struct Case {
        const char* source;
        const char* target;
    };
    // The first case reads from the pipe and the second writes to it, since opening either end of
    // a pipe can block while the other is missing.
    for (const Case& c : {Case{"pipe", "copy"}, Case{"file", "pipe"}}) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
        // The limit is infinite because only the separate process is wanted here. The alarm set
        // inside belongs to that child, and the lambda's return value comes back as the result.
        const int result = platform::RunWithFileSizeLimit(RLIM_INFINITY, [&] {
            ::alarm(5);
            try {
                FileSystemTools::copyFile(temp.Wide(c.source), temp.Wide(c.target));
            } catch (const FileException&) {
                return 1;
            }
            return 0;
        });
        // Only 1, a caught FileException, passes; 0 would mean that the copy claimed success.
        EXPECT_EQ(result, 1);
        EXPECT_FALSE(EntryExists(temp.Narrow("copy")));
        // The pipe itself must survive both cases: a refused target may not be replaced by a
        // regular file.
        EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(temp.Narrow("pipe"))));
    }
}

// A file whose size says less than it holds (a process's memory map says 0 and answers a
// page at a time) is read to its end, not cut at its first short read. The process is a
// child held still, so its map reads the same twice.
TEST_F(FileSystemToolsTest, AFileThatHoldsMoreThanItsSizeSaysIsCopiedWhole) {
    // This pipe keeps the child alive. The child blocks reading it, nothing is ever written, and
    // closing the parent's write end later lets the read return 0 and the child exit.
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child first closes its own copy of the write end; while that stayed open, its read would
    // never see the end of the pipe and the parent would wait for ever.
    if (child == 0) {
        ::close(hold[1]);
        char byte;
        ::_exit(static_cast<int>(::read(hold[0], &byte, 1)));
    }
    ::close(hold[0]);
    const std::string map = "/proc/" + std::to_string(child) + "/maps";
    const std::string before = ReadWholeFile(map);
    bool copied = false;
    // The exception is held back so that the child is still released and reaped. For the same
    // reason the assertions come only after waitpid, as an early return would leave the child
    // blocked or unreaped.
    try {
        copied = FileSystemTools::copyFile(toEnginePath(map), temp.Wide("map"));
    } catch (const FileException&) {
    }
    const std::string after = ReadWholeFile(map);
    ::close(hold[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Equal readings before and after the copy show that the map held still, so a difference found
    // below comes from the copy.
    ASSERT_TRUE(before == after) << "the map moved while it was read";
    ASSERT_GT(before.size(), 4096u) << "one read would take it whole";
    EXPECT_TRUE(copied);
    const std::string copy = ReadWholeFile(temp.Narrow("map"));
    EXPECT_EQ(copy.size(), before.size());
    EXPECT_TRUE(copy == before);
}

// A copy killed at any moment leaves the old target or the new one whole, never a part,
// and what it left beside the target goes with the next copy there. Bounded: each round
// kills one child a little later than the round before.
TEST_F(FileSystemToolsTest, ACopyKilledAnywhereLeavesTheOldTargetOrTheNewOneWhole) {
    // The old content is 1048576 bytes of 'o' and the new one 1310725 bytes of 'n'. Neither length
    // nor letters agree, so a cut or mixed target can equal neither string.
    const std::string old(1 << 20, 'o');
    const std::string fresh((5 << 18) + 5, 'n');
    WriteWholeFile(temp.Narrow("source"), fresh);
    int oldSeen = 0;
    int newSeen = 0;
    // The wait before the kill is round * round * 25 microseconds: 0, 25, 100 and so on up to
    // 13225 in the last round. The early steps are close together and the later ones wider.
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        WriteWholeFile(temp.Narrow("target"), old);
        // The child sends one byte just before it starts copying, so the delay is counted from
        // there and not from the fork, whose cost varies.
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit on every path. A normal return would run the fixture's
        // destructor and the rest of the test program in a second process.
        if (child == 0) {
            ::close(started[0]);
            const char go = 'g';
            if (::write(started[1], &go, 1) != 1)
                ::_exit(3);
            try {
                FileSystemTools::copyFile(temp.Wide("source"), temp.Wide("target"));
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        ::close(started[1]);
        char go = 0;
        ASSERT_EQ(::read(started[0], &go, 1), 1);
        ::close(started[0]);
        ::usleep(static_cast<useconds_t>(round * round * 25));
        ::kill(child, SIGKILL);
        int status = 0;
        // The target may be read only once the child is reaped, as it can then no longer change
        // the file. Its exit status is not judged, because in a late round it may have finished
        // before the signal.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::string target = ReadWholeFile(temp.Narrow("target"));
        EXPECT_TRUE(target == old || target == fresh) << target.size();
        // The conditional yields one of the two counters itself, not a copy, so the increment
        // lands on the chosen one.
        ++(target == old ? oldSeen : newSeen);
    }
    EXPECT_GT(oldSeen + newSeen, 0);
    // This copy runs undisturbed after up to 24 killed ones. Afterwards the folder must hold just
    // the source and the target, with no leftovers from any round.
    ASSERT_TRUE(FileSystemTools::copyFile(temp.Wide("source"), temp.Wide("target")));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"source", "target"}));
}

TEST_F(FileSystemToolsTest, FailuresCarryTheirPrefixReasonCodeAndPaths) {
    WriteWholeFile(temp.Narrow("file"), "x");
    // One expected failure: the call, the first line of its message, its code and the two paths it
    // carries. An empty path2 means that the failure names one path only.
    struct Case {
        std::function<void()> call;
        std::string what;
        int code;
        std::u16string path1, path2;
    };
    const std::u16string missing = temp.Wide("missing");
    const std::u16string target = temp.Wide("t");
    // "file" is a regular file, so no folder can be made below it. The failures name this folder,
    // not the "t" that was asked for, because the folder chain is made before the transfer.
    const std::u16string underFile = temp.Wide("file/sub");
    // The lambdas capture the locals by reference, so the table may be used only inside this test
    // body.
    const Case cases[] = {
        {[&] { FileSystemTools::moveFile(missing, target); }, "Failed to move file: no such file",
         2, missing, u""},
        {[&] { FileSystemTools::copyFile(missing, target); }, "Failed to copy file: no such file",
         2, missing, u""},
        // A file on the target's folder chain fails the folder, whichever transfer asks.
        {[&] { FileSystemTools::copyFile(temp.Wide("file"), temp.Wide("file/sub/t")); },
         "Failed to create directory: no such device or address", 6, underFile, u""},
        {[&] { FileSystemTools::moveFile(temp.Wide("file"), temp.Wide("file/sub/t")); },
         "Failed to create directory: no such device or address", 6, underFile, u""},
        {[&] { FileSystemTools::moveFile(missing, temp.Wide("fresh/t")); },
         "Failed to move file: no such file", 2, missing, u""},
        {[&] { FileSystemTools::createDirectories(underFile); },
         "Failed to create directory: no such device or address", 6, underFile, u""},
        // a file standing where the folder must go is no existing folder
        {[&] { FileSystemTools::createDirectories(temp.Wide("file")); },
         "Failed to create directory", 5, temp.Wide("file"), u""},
        {[&] { FileSystemTools::setHidden(missing); },
         "Failed to set hidden property to the destination path", 5, missing, u""},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no failure for " << c.what;
        } catch (const FileException& error) {
            const std::string what = error.what();
            // The message may go on after a line break; only the part before it is compared.
            // Without a break, find gives npos and substr keeps the whole text.
            EXPECT_EQ(what.substr(0, what.find('\n')), c.what);
            EXPECT_EQ(error.getCode(), c.code) << c.what;
            EXPECT_EQ(error.getPath1(), c.path1) << c.what;
            EXPECT_EQ(error.getPath2(), c.path2) << c.what;
        }
    }
}

TEST_F(FileSystemToolsTest, TimeStampsAreSixtyFourBitSeconds) {
    WriteWholeFile(temp.Narrow("f"), "x");
    // 4102444800 is above 2147483647, the largest signed 32-bit value, and -86400 lies one day
    // before 1970, so narrowing to 32 bits or treating the value as unsigned would show.
    const std::int64_t stamps[] = {0, 1000000000, 4102444800 /* 2100-01-01 */, -86400};
    for (std::int64_t seconds : stamps) {
        ASSERT_TRUE(FileSystemTools::setLastAccessTime(temp.Wide("f"), seconds));
        EXPECT_EQ(FileSystemTools::getLastAccessTime(temp.Wide("f")), seconds);
        ASSERT_TRUE(FileSystemTools::setCreationTime(temp.Wide("f"), seconds));
        EXPECT_EQ(FileSystemTools::getCreationTime(temp.Wide("f")), seconds);
    }
    EXPECT_FALSE(FileSystemTools::setLastWriteTime(temp.Wide("missing"), 5));
    EXPECT_FALSE(FileSystemTools::setCreationTime(temp.Wide("missing"), 5));
    // Zero is also the valid stamp tested above, so a getter's 0 alone does not tell a failed read
    // from 1970-01-01.
    EXPECT_EQ(FileSystemTools::getLastAccessTime(temp.Wide("missing")), 0);
    EXPECT_EQ(FileSystemTools::getCreationTime(temp.Wide("missing")), 0);
}

TEST_F(FileSystemToolsTest, HiddenFoldersAreCreatedWithParentsAndMarked) {
    EXPECT_TRUE(FileSystemTools::createHiddenDirectory(temp.Wide("a/b/store")));
    EXPECT_TRUE(FileSystemTools::createDirectories(temp.Wide("a/b/store"))); // existing is fine
    // The variable does not hide the namespace of the same name, since a name before "::" is
    // looked up among namespaces and types only.
    const auto attributes = attributes::read(temp.Narrow("a/b/store"));
    ASSERT_TRUE(attributes.has_value());
    EXPECT_TRUE(attributes->hidden);
    // Only the last folder of the chain is marked; parents made on the way stay visible.
    EXPECT_FALSE(attributes::read(temp.Narrow("a/b"))->hidden);
}

TEST_F(FileSystemToolsTest, UserFoldersComeFromTheDesktopSettingsInTableOrder) {
    // The values hold a literal $HOME, which the reader of the settings has to replace itself, as
    // no shell is involved.
    WriteWholeFile(
        temp.Narrow("config/user-dirs.dirs"),
        "# written by the "
        "desktop\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n");
    std::filesystem::create_directories(temp.Narrow("Dokumente"));
    std::filesystem::create_directories(temp.Narrow("Musik"));
    std::filesystem::create_directories(temp.Narrow("Desktop")); // default place, no entry
    ScopedEnvironment environment;
    // Both variables must be set before the folders are asked for: one locates the settings file,
    // the other the home folder that its entries and the default places refer to.
    environment.Set("HOME", temp.Narrow());
    environment.Set("XDG_CONFIG_HOME", temp.Narrow("config"));

    const auto folders = FileSystemTools::getUserFolders();
    ASSERT_EQ(folders.size(), 3u); // pictures and videos do not exist here
    EXPECT_EQ(folders[0].label, u" mydocuments");
    // The shown name is the folder's own name on disk, here "Dokumente", while the label stays a
    // fixed key.
    EXPECT_EQ(folders[0].displayName, u"Dokumente");
    EXPECT_EQ(folders[1].label, u" mymusic");
    EXPECT_EQ(folders[2].label, u" mydesktop");
    EXPECT_EQ(folders[2].path.substr(folders[2].path.size() - 8), u"/Desktop");
}

TEST_F(FileSystemToolsTest, MachineFacts) {
    // The drive root ends in a backslash although the other engine paths here use "/"; callers
    // that join or compare paths must allow for that.
    EXPECT_EQ(FileSystemTools::getSystemDriveRoot(), u"C:\\");
    EXPECT_EQ(FileSystemTools::getWindowsDirectory(), u"C:/usr");
    EXPECT_FALSE(FileSystemTools::getSystemDiskId().empty());
    const std::u16string binary = FileSystemTools::getApplicationBinaryPath();
    EXPECT_EQ(binary.substr(0, 3), u"C:/");
    EXPECT_EQ(FileSystemTools::getCaCertificatePath().substr(
                  FileSystemTools::getCaCertificatePath().size() - 11),
              u"/cacert.pem");
    EXPECT_THROW(FileSystemTools::getLongPathName(temp.Wide("missing")), FileException);
}

TEST_F(FileSystemToolsTest, StreamsReadAndWriteWholeFiles) {
    {
        // The inner block destroys the stream, which flushes and closes the file before it is
        // opened for reading.
        auto output = FileSystemTools::openOutputFile(temp.Wide("s.bin"));
        *output << std::string("a\0b", 3);
    }
    auto input = FileSystemTools::openInputFile(temp.Wide("s.bin"));
    // The extra parentheses around the first iterator matter: without them the line would declare
    // a function instead of building a string.
    std::string content((std::istreambuf_iterator<char>(*input)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, std::string("a\0b", 3));
    // A missing file gives a usable pointer to a stream in a failed state, so callers test the
    // stream and not only the pointer.
    EXPECT_FALSE(*FileSystemTools::openInputFile(temp.Wide("missing")));
}

} // namespace
// copyFile, writeStringToFile and createEmptyFile replace their target whole.
struct Replacer {
    const char* name;
    std::function<void(TemporaryFolder& temp, const std::u16string& target)> write;
    // What the target must hold after a successful write; empty for the writer that takes no
    // content.
    std::string written;
};

std::vector<Replacer> Replacers(const std::string& content) {
    // The closures keep their own copy of the content, because the parameter may refer to a
    // temporary that is gone by the time they run.
    return {
        {"copyFile",
         [content](TemporaryFolder& temp, const std::u16string& target) {
             // Only the copy needs a second file, so after it runs the folder also holds "source".
             WriteWholeFile(temp.Narrow("source"), content);
             FileSystemTools::copyFile(temp.Wide("source"), target);
         },
         content},
        {"writeStringToFile",
         [content](TemporaryFolder&, const std::u16string& target) {
             FileSystemTools::writeStringToFile(content, target);
         },
         content},
        {"createEmptyFile",
         [](TemporaryFolder&, const std::u16string& target) {
             FileSystemTools::createEmptyFile(target);
         },
         ""},
    };
}

TEST_F(FileSystemToolsTest, ReplacingAFileOnALinkReplacesTheLinkNeverTheFileItNames) {
    const std::string real = temp.Narrow("elsewhere/real");
    WriteWholeFile(real, "the linked file");
    for (const Replacer& replacer : Replacers("new")) {
        // Each writer meets a link to an existing file and one that leads nowhere. Writing through
        // the second would create "nowhere", which the last check rules out.
        for (const std::string& pointsTo : {real, temp.Narrow("nowhere")}) {
            ::symlink(pointsTo.c_str(), temp.Narrow("link").c_str());
            replacer.write(temp, temp.Wide("link"));
            struct stat status {};
            // lstat looks at the entry itself; stat would follow a surviving link and report a
            // regular file in the first case.
            ASSERT_EQ(::lstat(temp.Narrow("link").c_str(), &status), 0);
            EXPECT_TRUE(S_ISREG(status.st_mode)) << replacer.name;
            EXPECT_EQ(ReadWholeFile(temp.Narrow("link")), replacer.written) << replacer.name;
            ::unlink(temp.Narrow("link").c_str());
        }
    }
    EXPECT_EQ(ReadWholeFile(real), "the linked file");
    EXPECT_FALSE(EntryExists(temp.Narrow("nowhere")));
}

TEST_F(FileSystemToolsTest, AFullDiskLeavesTheOldFileAndFailsLoudly) {
    // The content is 262144 bytes against a file limit of 65536 in the child, so a complete write
    // is impossible.
    const std::string big(256 * 1024, 'x');
    const std::string target = temp.Narrow("target");
    for (const Replacer& replacer : Replacers(big)) {
        if (replacer.written.empty())
            continue; // nothing to write, nothing a full disk can stop
        // The old file is written by the parent, outside the limit, and again for each writer.
        WriteWholeFile(target, "old content");
        const int result = platform::RunWithFileSizeLimit(64 * 1024, [&] {
            try {
                replacer.write(temp, temp.Wide("target"));
            } catch (const std::exception&) {
                return 1;
            }
            return 0;
        });
        EXPECT_EQ(result, 1) << replacer.name;
        EXPECT_EQ(ReadWholeFile(target), "old content") << replacer.name;
        ::unlink(temp.Narrow("source").c_str());
        // With "source" removed, one entry must remain, the target; a second one would be a
        // partial file left by the failed write.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()),
                                std::filesystem::directory_iterator()),
                  1)
            << replacer.name;
    }
}

} // namespace tvn::tools
