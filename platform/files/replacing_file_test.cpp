/*
 * Checks on real files in a temporary folder that a replacement leaves either the whole old
 * content or the whole new one, and no stray names beside it. A case prepares the folder, saves
 * through the interface under test, then compares contents, the folder's sorted names and, for
 * flushes, the paths an observer was told or the differences between two tallies. The fixture
 * repeats its cases with unnamed and with named temporary files through a switch that outlives a
 * single case. A flush group and an observer outlive a case too, so the cases that use them close
 * the group and remove the observer at their end.
 */
#include "platform/files/replacing_file.h"

#include "platform/files/test_support/child_process.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;
using tvn::testfiles::EntryExists;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::TemporaryFolder;
using Outcome = ReplacingFile::Outcome;

// Sorted, because a directory iterator gives names in no fixed order. Folders are listed like
// files but not entered, so a temporary file left in this folder shows up as one name too many.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A process id that no process has any more: a child that has been reaped.
pid_t GonePid() {
    // The child leaves by _exit, which runs no exit handlers and writes out no buffers copied from
    // the test process. Until waitpid collects it, the child would still exist as a zombie and its
    // id would still be in use.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Every case runs with unnamed temporary files and with named ones, as on
// file systems that have no unnamed files.
class ReplacingFileTest : public ::testing::TestWithParam<bool> {
protected:
    // TearDown puts back true whatever the parameter was, so a case that runs later in the same
    // process does not inherit the named mode.
    void SetUp() override { UseUnnamedTemporaryFiles(GetParam()); }
    void TearDown() override { UseUnnamedTemporaryFiles(true); }

    // A member, so each case starts with a folder of its own; that lets the cases compare the full
    // list of names.
    TemporaryFolder folder_;
};

TEST_P(ReplacingFileTest, ReplacesTheContentAndKeepsTheTargetsPermissions) {
    // The target gets 0640 while a new file is asked for with the default 0666, so the mode found
    // afterwards can only have come from the old file.
    const fs::path target = folder_.Write("settings.txt", "old content");
    ::chmod(target.c_str(), 0640);
    EXPECT_EQ(ReplaceFileContents(target, "new"), Outcome::Done);
    EXPECT_EQ(ReadWholeFile(target), "new");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type bits: a regular file's st_mode of 0100640 becomes 0640.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    const fs::path fresh = folder_.path() / "secret.txt";
    EXPECT_EQ(ReplaceFileContents(fresh, "key", 0600), Outcome::Done);
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    // Only the bits of group and others are compared. A umask can take bits away from the
    // requested 0600 but never adds one, so these must be 0 under any umask.
    EXPECT_EQ(info.st_mode & 0077, 0u);
    EXPECT_EQ(Names(folder_.path()), (std::vector<std::string>{"secret.txt", "settings.txt"}));
}

TEST_P(ReplacingFileTest, ALinkAtTheTargetIsReplacedAndNeverWrittenThrough) {
    const fs::path behind = folder_.Write("elsewhere/real.txt", "the linked file");
    struct Case {
        const char* name;
        fs::path pointsTo;
    };
    // A write through the live link would change real.txt, and one through the dangling link would
    // create "nowhere". The two checks after the loop look for exactly these traces.
    for (const Case& c : {Case{"live", behind}, Case{"dangling", folder_.path() / "nowhere"}}) {
        const fs::path link = folder_.path() / (std::string(c.name) + ".txt");
        fs::create_symlink(c.pointsTo, link);
        EXPECT_EQ(ReplaceFileContents(link, "new"), Outcome::Done) << c.name;
        // is_symlink looks at the entry itself, whereas reading the content would succeed through
        // a link as well.
        EXPECT_FALSE(fs::is_symlink(link)) << c.name;
        EXPECT_EQ(ReadWholeFile(link), "new") << c.name;
    }
    EXPECT_EQ(ReadWholeFile(behind), "the linked file");
    EXPECT_FALSE(EntryExists(folder_.path() / "nowhere"));
}

TEST_P(ReplacingFileTest, AFullDiskLeavesTheOldFileAndNoTemporaryFile) {
    const fs::path target = folder_.Write("data.bin", "old content");
    // 64 KiB against a limit of 4096 bytes makes Write fall short. Commit is called all the same
    // and has to refuse the incomplete file. Should the write be complete after all, the lambda
    // answers 0, the number of Outcome::Done, and the comparison with NotWritten fails.
    const int outcome = RunWithFileSizeLimit(4096, [&] {
        ReplacingFile file(target);
        const std::string big(64 * 1024, 'x');
        const bool written = file.Write(big.data(), big.size()) == big.size();
        return written ? 0 : static_cast<int>(file.Commit());
    });
    EXPECT_EQ(outcome, static_cast<int>(Outcome::NotWritten));
    EXPECT_EQ(ReadWholeFile(target), "old content");
    EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{"data.bin"});
}

TEST_P(ReplacingFileTest, AWriterKilledMidwayLeavesTheOldFileAndItsLeftoverGoesWithTheNextSave) {
    const fs::path target = folder_.Write("data.bin", "old content");
    // killHere is called while the ReplacingFile is still alive, so its destructor gets no chance
    // to remove the temporary file. In the named mode that file stays in the folder; an unnamed
    // one vanishes with its process.
    ASSERT_TRUE(KillChildWhenItSignals([&](const std::function<void()>& killHere) {
        ReplacingFile file(target);
        file.Write("half of the new", 15);
        killHere();
    }));
    EXPECT_EQ(ReadWholeFile(target), "old content");

    // The folder is swept with the first replacement this process makes in it, whichever file that
    // is for. Saving other.bin must therefore clear away what the save of data.bin left.
    EXPECT_EQ(ReplaceFileContents(folder_.path() / "other.bin", "x"), Outcome::Done);
    EXPECT_EQ(Names(folder_.path()), (std::vector<std::string>{"data.bin", "other.bin"}));
}

// A name may take all the 255 bytes a file system allows: the temporary file adds nothing to it.
TEST_P(ReplacingFileTest, NamesOfEveryLengthAreWrittenAndReplacedAgain) {
    // The first save creates the name and the second replaces it, as the two take different paths
    // when the file is placed. At 255 bytes a temporary name built by adding to the target's name
    // would be refused as too long.
    for (const std::size_t length : {230u, 236u, 237u, 255u}) {
        const fs::path target = folder_.path() / std::string(length, 'n');
        EXPECT_EQ(ReplaceFileContents(target, "first"), Outcome::Done) << length;
        EXPECT_EQ(ReplaceFileContents(target, "second"), Outcome::Done) << length;
        EXPECT_EQ(ReadWholeFile(target), "second") << length;
        ReplacingFile file(target);
        // The file was begun for the target but is placed under a free name one byte shorter, 254
        // for 255, in the target's folder. The target itself stays, so both names are removed
        // before the next length.
        EXPECT_EQ(file.CommitWithoutReplacing(std::string(length - 1, 'c')), Outcome::Done) << length;
        fs::remove(target);
        fs::remove(folder_.path() / std::string(length - 1, 'c'));
    }
    EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{});
}

TEST_P(ReplacingFileTest, OnlyLeftoversOfProcessesThatAreGoneAreRemoved) {
    const std::string gone = std::to_string(GonePid());
    // The parent process stands for another writer that is still running.
    const std::string alive = std::to_string(::getppid());
    // The third name carries the id of a process that is gone but lacks the closing number, so it
    // is not of the form saves use. The fourth has that form, with nothing before the dot, and is
    // kept only because its process lives.
    const std::vector<std::string> kept = {
        "a.reg.incomplete-" + alive + "-0", // its writer may still be saving
        "a.reg.incomplete-x-1",             // not a name we make
        "a.reg.incomplete-" + gone,
        ".incomplete-" + alive + "-5",
        "notes.txt",
    };
    for (const std::string& name : kept)
        folder_.Write(name, "kept");
    // Both forms must go: with the target's name in front and without it. The closing number may
    // have more than one digit.
    folder_.Write("a.reg.incomplete-" + gone + "-3", "left by a killed save");
    folder_.Write("b.txt.incomplete-" + gone + "-12", "left by a killed save");
    folder_.Write(".incomplete-" + gone + "-4", "left by a killed save");

    RemoveLeftoversOfInterruptedSaves(folder_.path());
    std::vector<std::string> expected = kept;
    // Names answers in sorted order, and the list above is not written in that order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(folder_.path()), expected);
}

TEST_P(ReplacingFileTest, CommitWithoutReplacingNeverOverwritesAnEarlierFile) {
    folder_.Write("copy", "earlier copy");
    ReplacingFile file(folder_.path() / "copy");
    ASSERT_TRUE(file.valid());
    file.Write("new copy", 8);
    // NameTaken does not use up the file: the same object, with its eight bytes written, is placed
    // under the next name without being written again.
    EXPECT_EQ(file.CommitWithoutReplacing("copy"), Outcome::NameTaken);
    EXPECT_EQ(file.CommitWithoutReplacing("copy-2"), Outcome::Done);
    EXPECT_EQ(ReadWholeFile(folder_.path() / "copy"), "earlier copy");
    EXPECT_EQ(ReadWholeFile(folder_.path() / "copy-2"), "new copy");
    EXPECT_EQ(Names(folder_.path()), (std::vector<std::string>{"copy", "copy-2"}));
}

TEST_P(ReplacingFileTest, AFailedOrAbandonedReplacementLeavesTheFolderAsItWas) {
    fs::create_directory(folder_.path() / "a folder");
    const fs::path target = folder_.Write("kept.txt", "old content");
    {
        // The inner block ends the object's life without a commit, so its destructor has removed
        // the temporary file before the names are compared.
        ReplacingFile abandoned(target);
        abandoned.Write("new", 3);
    }
    // A rename cannot put a file over a folder. The content was written in full by then, hence
    // NotPlaced and not NotWritten, and the temporary file must still go.
    EXPECT_EQ(ReplaceFileContents(folder_.path() / "a folder", "x"), Outcome::NotPlaced);
    EXPECT_EQ(ReadWholeFile(target), "old content");
    EXPECT_EQ(Names(folder_.path()), (std::vector<std::string>{"a folder", "kept.txt"}));

    // Root may write a file whatever its permission bits say, so the check would fail there. For
    // others a read-only target is refused at the start, although a rename alone would need write
    // permission for the folder only.
    if (::geteuid() != 0) {
        ::chmod(target.c_str(), 0444);
        EXPECT_FALSE(ReplacingFile(target).valid());
    }
}

TEST_P(ReplacingFileTest, AnUnflushedCommitPlacesTheWholeFileAndLeavesTheFlushToTheCaller) {
    const fs::path target = folder_.Write("blob.tvl", "old content");
    std::vector<fs::path> flushed;
    // The observer fills a local vector by reference, so it has to be removed before the vector
    // goes out of scope.
    ObserveFlushes([&](const fs::path& path) { flushed.push_back(path); });
    {
        ReplacingFile file(target);
        ASSERT_EQ(file.Write("new", 3), 3u);
        EXPECT_EQ(file.CommitUnflushed(), Outcome::Done);
        // A committed object has nothing left to place: a second commit answers NotWritten and
        // leaves the target as it is.
        EXPECT_EQ(file.CommitUnflushed(), Outcome::NotWritten);
    }
    EXPECT_TRUE(flushed.empty());
    EXPECT_EQ(ReadWholeFile(target), "new");
    EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{"blob.tvl"});
    // The caller makes up for the skipped flushes, first the file and then the folder that holds
    // its entry. The observer has to see the two paths in this order, and none before them.
    EXPECT_TRUE(FlushToDisk(target));
    EXPECT_TRUE(FlushToDisk(folder_.path()));
    EXPECT_EQ(flushed, (std::vector<fs::path>{target, folder_.path()}));
    ObserveFlushes({});
    // A file that is gone cannot be flushed, and says why.
    EXPECT_FALSE(FlushToDisk(folder_.path() / "missing.tvl"));
    EXPECT_EQ(errno, ENOENT);
}

TEST_P(ReplacingFileTest, InAGroupANewFileIsPlacedUnflushedAndALinkAppearingAtItsNameIsReplaced) {
    const fs::path behind = folder_.Write("elsewhere/real.txt", "the linked file");
    std::vector<fs::path> flushed;
    ObserveFlushes([&](const fs::path& path) { flushed.push_back(path); });
    // The group belongs to the thread that opens it, so the commits below have to run on this same
    // thread.
    BeginFlushGroup();
    const fs::path first = folder_.path() / "first.txt";
    {
        ReplacingFile file(first);
        ASSERT_EQ(file.Write("one", 3), 3u);
        EXPECT_EQ(file.CommitInGroup(), Outcome::Done);
    }
    // Placed but not flushed: the content can already be read under its final name while no flush
    // has been reported.
    EXPECT_EQ(ReadWholeFile(first), "one");
    EXPECT_TRUE(flushed.empty());
    EXPECT_EQ(Names(folder_.path()), (std::vector<std::string>{"elsewhere", "first.txt"}));

    const fs::path second = folder_.path() / "second.txt";
    {
        ReplacingFile file(second);
        ASSERT_EQ(file.Write("two", 3), 3u);
        // Appears after the file was begun: it is replaced, and what came before is
        // flushed first.
        fs::create_symlink(behind, second);
        EXPECT_EQ(file.CommitInGroup(), Outcome::Done);
    }
    EXPECT_FALSE(fs::is_symlink(second));
    EXPECT_EQ(ReadWholeFile(second), "two");
    EXPECT_EQ(ReadWholeFile(behind), "the linked file");
    // An assertion and not an expectation, because front() on an empty vector is undefined.
    ASSERT_FALSE(flushed.empty());
    EXPECT_EQ(flushed.front(), first);
    EXPECT_EQ(Names(folder_.path()),
              (std::vector<std::string>{"elsewhere", "first.txt", "second.txt"}));
    EndFlushGroup();
    ObserveFlushes({});
}

// A shared disk is never flushed whole for a group: each file once, each folder once per
// pass, also when files from before the group are replaced in it (a backup's changed files).
TEST_P(ReplacingFileTest, AGroupIsFlushedFileByFileAndFolderByFolderNeverAsAWholeFileSystem) {
    constexpr int kNew = 70;
    constexpr int kChanged = 10;
    for (int i = 0; i < kChanged; ++i)
        folder_.Write("changed/c" + std::to_string(i), "old");
    std::vector<fs::path> flushed;
    ObserveFlushes([&](const fs::path& path) { flushed.push_back(path); });
    // The tally counts from the start of the process, so only differences between two readings say
    // anything about this case.
    const FlushTally before = FlushesSoFar();
    BeginFlushGroup();
    std::vector<fs::path> placed;
    // Even and odd numbers alternate between two folders, 35 files in each, so flushing a folder
    // once per file would show up as 70 folder flushes.
    for (int i = 0; i < kNew; ++i) {
        const fs::path folder = folder_.path() / (i % 2 == 0 ? "even" : "odd");
        fs::create_directories(folder);
        placed.push_back(folder / ("f" + std::to_string(i)));
        ReplacingFile file(placed.back());
        ASSERT_EQ(file.Write("x", 1), 1u);
        ASSERT_EQ(file.CommitInGroup(), Outcome::Done);
    }
    EXPECT_TRUE(flushed.empty());
    // These files existed before the group was opened and have no second name, so the first of
    // these commits must flush the 70 waiting files before the old c0 goes.
    for (int i = 0; i < kChanged; ++i) {
        const fs::path target = folder_.path() / "changed" / ("c" + std::to_string(i));
        ReplacingFile file(target);
        ASSERT_EQ(file.Write("new", 3), 3u);
        ASSERT_EQ(file.CommitInGroup(), Outcome::Done);
        EXPECT_EQ(ReadWholeFile(target), "new");
    }
    EXPECT_TRUE(FlushGroup());
    const FlushTally after = FlushesSoFar();
    EXPECT_EQ(after.fileSystems - before.fileSystems, 0u);
    // 70 new and 10 changed files make 80 file flushes; the folders come to 2 + 10 = 12.
    EXPECT_EQ(after.files - before.files, static_cast<std::size_t>(kNew + kChanged));
    // "even" and "odd" once, "changed" once for each file replaced in it.
    EXPECT_EQ(after.folders - before.folders, static_cast<std::size_t>(2 + kChanged));
    for (const fs::path& file : placed)
        EXPECT_EQ(std::count(flushed.begin(), flushed.end(), file), 1) << file;
    // Nothing else is reported.
    const std::vector<fs::path> folders{folder_.path() / "changed", folder_.path() / "even",
                                        folder_.path() / "odd"};
    // The changed files are in neither list, though their flushes count in the tally: the observer
    // hears only of paths that FlushToDisk and FlushPlacedFiles opened.
    for (const fs::path& path : flushed) {
        EXPECT_TRUE(std::count(placed.begin(), placed.end(), path) == 1 ||
                    std::count(folders.begin(), folders.end(), path) == 1)
            << path;
    }
    flushed.clear();
    // What is flushed is forgotten: an empty group flushes nothing.
    EXPECT_TRUE(FlushGroup());
    EXPECT_TRUE(flushed.empty());
    EndFlushGroup();
    ObserveFlushes({});
}

// A changed file whose version is kept under a second name (a backup's revision) loses
// nothing when it is replaced: neither what the group placed before nor the new content is
// flushed first; both wait for the group's flush, each once.
TEST_P(ReplacingFileTest, InAGroupAFileWithASecondNameIsReplacedWithoutWaitingForAnyFlush) {
    const fs::path target = folder_.Write("kept/copy.txt", "old");
    const fs::path revision = folder_.path() / "kept" / "copy.txt.1";
    // The link is made with the system call before the group is opened, so the group knows nothing
    // of it. The old content now has two names and outlives the replacement of one of them.
    ASSERT_EQ(::link(target.c_str(), revision.c_str()), 0);
    std::vector<fs::path> flushed;
    ObserveFlushes([&](const fs::path& path) { flushed.push_back(path); });
    const FlushTally before = FlushesSoFar();
    BeginFlushGroup();
    const fs::path earlier = folder_.path() / "earlier.txt";
    {
        ReplacingFile file(earlier);
        ASSERT_EQ(file.Write("placed before", 13), 13u);
        ASSERT_EQ(file.CommitInGroup(), Outcome::Done);
    }
    {
        ReplacingFile file(target);
        ASSERT_EQ(file.Write("new", 3), 3u);
        ASSERT_EQ(file.CommitInGroup(), Outcome::Done);
    }
    EXPECT_EQ(ReadWholeFile(target), "new");
    EXPECT_EQ(ReadWholeFile(revision), "old");
    // Read between the commits and the group's flush, this tally shows that neither commit flushed
    // anything by itself.
    const FlushTally placed = FlushesSoFar();
    EXPECT_EQ(placed.files - before.files, 0u);
    EXPECT_EQ(placed.folders - before.folders, 0u);

    EXPECT_TRUE(FlushGroup());
    const FlushTally after = FlushesSoFar();
    // Two files, earlier.txt and copy.txt, and two folders, the top one and "kept". The revision
    // is not counted, as it was not placed in the group.
    EXPECT_EQ(after.files - before.files, 2u);
    EXPECT_EQ(after.folders - before.folders, 2u);
    EXPECT_EQ(after.fileSystems - before.fileSystems, 0u);
    EXPECT_EQ(std::count(flushed.begin(), flushed.end(), earlier), 1);
    EXPECT_EQ(std::count(flushed.begin(), flushed.end(), target), 1);
    EndFlushGroup();
    ObserveFlushes({});
}

// A file of a group that is moved (a copy made under a passing name) or given a second name
// is flushed with the group where it now is, never through a flush of the whole file system.
TEST_P(ReplacingFileTest, InAGroupAMovedOrLinkedFileIsFlushedWhereItIsNow) {
    std::vector<fs::path> flushed;
    ObserveFlushes([&](const fs::path& path) { flushed.push_back(path); });
    const FlushTally before = FlushesSoFar();
    BeginFlushGroup();
    const fs::path passing = folder_.path() / "copy.partial";
    {
        ReplacingFile file(passing);
        ASSERT_EQ(file.Write("copy", 4), 4u);
        ASSERT_EQ(file.CommitInGroup(), Outcome::Done);
    }
    fs::create_directories(folder_.path() / "moved");
    const fs::path moved = folder_.path() / "moved" / "copy";
    // RenameFile carries the new path into the group. After a plain rename the group would look
    // for copy.partial, fail to open it and fall back to flushing the whole file system.
    EXPECT_EQ(RenameFile(passing, moved), 0);
    const fs::path linked = folder_.path() / "linked";
    EXPECT_EQ(LinkFile(moved, linked), 0);
    // A link never replaces an existing name, and the failure comes back as an errno value.
    // Neither this failed call nor the failed rename after it may alter what the group has
    // recorded, which the counts of one below confirm.
    EXPECT_EQ(LinkFile(moved, linked), EEXIST);
    EXPECT_EQ(RenameFile(passing, moved), ENOENT);
    EXPECT_TRUE(FlushGroup());
    const FlushTally after = FlushesSoFar();
    EXPECT_EQ(after.fileSystems - before.fileSystems, 0u);
    EXPECT_EQ(std::count(flushed.begin(), flushed.end(), moved), 1);
    EXPECT_EQ(std::count(flushed.begin(), flushed.end(), linked), 1);
    EXPECT_EQ(std::count(flushed.begin(), flushed.end(), passing), 0);
    EXPECT_EQ(ReadWholeFile(linked), "copy");
    EndFlushGroup();

    // Without a group the second name is flushed at once: its folder.
    flushed.clear();
    // The content went to disk with the group, so only the new entry in the folder remains to be
    // flushed.
    EXPECT_EQ(LinkFile(moved, folder_.path() / "moved" / "again"), 0);
    EXPECT_EQ(flushed, std::vector<fs::path>{folder_.path() / "moved"});
    ObserveFlushes({});
}

TEST_P(ReplacingFileTest, APipeAtTheTargetIsWrittenNotReplaced) {
    const fs::path pipe = folder_.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The reading end has to be open first, since opening a pipe for writing waits for a reader or
    // fails without one. O_NONBLOCK lets this open return before there is a writer.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(ReplaceFileContents(pipe, "through"), Outcome::Done);
    // The zeros end the string after the seven bytes of "through". So short a text fits the pipe's
    // buffer, which lets one thread write it and read it afterwards.
    char received[16] = {};
    EXPECT_EQ(::read(reader, received, sizeof received), 7);
    ::close(reader);
    EXPECT_EQ(std::string(received), "through");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
    EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{"pipe"});
}

// A file checked before it takes the target's place: it lies beside the target
// under a leftover's name and moves onto it whole, replacing a link there.
TEST(MoveIntoPlace, ACheckedFileReplacesTheTargetAndALinkThereIsNotFollowed) {
    TemporaryFolder folder;
    const fs::path elsewhere = folder.Write("elsewhere", "not to be touched");
    const fs::path target = folder.path() / "setup.sh";
    fs::create_symlink(elsewhere, target);
    const fs::path beside = NameBesideTarget(target);
    EXPECT_EQ(beside.parent_path(), folder.path());
    EXPECT_NE(beside, NameBesideTarget(target)) << "each call gives a new name";
    EXPECT_TRUE(beside.filename().string().starts_with(".incomplete-" +
                                                       std::to_string(::getpid()) + "-"))
        << "a leftover's name, swept once this process is gone";
    // Only the file name is passed, which the helper places inside its own folder, so the file
    // lies exactly at `beside`.
    folder.Write(beside.filename(), "checked content");

    EXPECT_EQ(MoveIntoPlace(beside, target), Outcome::Done);
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(ReadWholeFile(target), "checked content");
    EXPECT_EQ(ReadWholeFile(elsewhere), "not to be touched");
    EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"elsewhere", "setup.sh"}));
    // The first move took the source away, and a missing source is reported as content not
    // written, not as a target that could not be replaced.
    EXPECT_EQ(MoveIntoPlace(beside, target), Outcome::NotWritten) << "nothing left to move";
}

// The last part of each test's name tells the mode, so a failure shows which kind of temporary
// file it concerns.
INSTANTIATE_TEST_SUITE_P(TemporaryFiles, ReplacingFileTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

} // namespace
} // namespace platform
