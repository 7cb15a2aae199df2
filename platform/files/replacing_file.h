#pragma once

// The one way the project replaces a file on disk. The new content goes to an
// unnamed file in the target's folder (a uniquely named one where the file
// system has no unnamed files) and takes the target's place by a rename only
// once it is complete and flushed; the folder is flushed after the rename. A
// failed, stopped or killed write never leaves a truncated target, and the
// old target stays as it was until then.
//
// A symbolic link standing at the target is replaced by the new file, never
// written through: the file it names stays untouched. (A rename never follows
// a link, so this holds even when a link appears while the file is written.)
//
// A device, pipe or socket at the target cannot be replaced: it is written
// directly, as before (saving to /dev/null, say).
//
// Named temporary files left by a save whose process died are removed when
// this process first replaces a file of the same folder.

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

class ReplacingFile {
public:
    // Creates the temporary file in the target's folder. An existing regular
    // target lends it its permissions, a new one gets `newFileMode` (umask
    // applied); an existing target the caller may not write gives no file.
    explicit ReplacingFile(std::filesystem::path target, mode_t newFileMode = 0666);
    // For a file that only CommitWithoutReplacing places: nothing at the target's name
    // lends it anything or is written through, so the target is not looked at.
    struct NewFileOnly {};
    ReplacingFile(std::filesystem::path target, NewFileOnly, mode_t newFileMode = 0666);
    // Removes the temporary file unless it was committed.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // False when the temporary file could not be created.
    bool valid() const { return descriptor_ >= 0; }
    // The errno of the first failure, 0 without one.
    int error() const { return error_; }
    // Whether something (a link included) stood at the target's name when the file was begun.
    bool TargetWasPresent() const { return targetPresent_; }

    // Gives the new file these permissions in place of the target's.
    bool SetPermissions(mode_t mode);

    // Answers how many bytes were written; fewer than `size` on a failure.
    std::size_t Write(const void* data, std::size_t size);

    // Gives the new file these access and modification times (after the last Write), and
    // an extended attribute; false when the file system refuses.
    bool SetTimes(const timespec (&times)[2]);
    bool SetAttribute(const char* name, std::string_view value);

    enum class Outcome {
        Done,
        NotWritten, // the data did not reach the disk
        NotPlaced,  // the target could not be replaced (a folder, say)
        NameTaken,  // CommitWithoutReplacing: something already has that name
    };
    // Flushes the file to disk, renames it onto the target and flushes the folder.
    Outcome Commit();
    // Renames the complete file onto the target without flushing file or
    // folder: a killed process still leaves the old target or the new one,
    // but a power failure may lose either until the caller has flushed both
    // (FlushToDisk), as it does before it relies on them.
    Outcome CommitUnflushed();
    // As Commit, but while a flush group is open (BeginFlushGroup) a file that replaces
    // nothing, only a file placed in the same group, or a file with a second name (LinkFile),
    // is placed without a flush and left to the group's flush. One that replaces any other file first flushes the group, so
    // what was written before it is on disk before the old content goes.
    Outcome CommitInGroup();
    // As Commit, but under `name` (in the target's folder unless the name
    // has a folder of its own on the same file system) and only when nothing
    // has that name yet; after NameTaken another name may be tried.
    // Without `flush`, file and folder are left for the caller to flush, as
    // with CommitUnflushed.
    Outcome CommitWithoutReplacing(const std::filesystem::path& name, bool flush = true);

private:
    Outcome Place(bool flush);
    void OpenUnnamed(mode_t newFileMode);
    bool Flush();
    bool LinkAs(const std::filesystem::path& name);
    bool MakeNamed();
    void CloseFile();

    std::filesystem::path target_;
    // Text, not a path object: most files never need one built.
    std::string folder_;
    // Empty while the file is unnamed.
    std::filesystem::path temporary_;
    int descriptor_ = -1;
    int error_ = 0;
    bool flushed_ = false;
    // The target is a device or a pipe, written directly.
    bool direct_ = false;
    bool committed_ = false;
    bool targetPresent_ = false;
};

// Replaces the target with `bytes` in one go.
ReplacingFile::Outcome ReplaceFileContents(const std::filesystem::path& target,
                                           std::string_view bytes, mode_t newFileMode = 0666);

// A free name beside the target, of the form saves use for their temporary
// files, for a file that is checked before it takes the target's place (a
// download and its signature): what a killed process leaves under it is
// removed as the leftovers of interrupted saves are.
std::filesystem::path NameBesideTarget(const std::filesystem::path& target);

// Renames a complete file of the target's folder onto the target and flushes
// it and the folder; a link at the target is replaced, never followed.
ReplacingFile::Outcome MoveIntoPlace(const std::filesystem::path& complete,
                                     const std::filesystem::path& target);

// Names of temporary files that saves of this folder's files use; a name
// whose process is gone is a leftover of an interrupted save.
bool IsLeftoverOfInterruptedSave(std::string_view fileName);

// Removes the leftovers of interrupted saves from the folder.
void RemoveLeftoversOfInterruptedSaves(const std::filesystem::path& folder);
// The same for the folder of a file that is loaded and saved many times by one
// process (a replacement sweeps each folder once per process only).
void RemoveLeftoversBeside(const std::filesystem::path& file);

// Flushes a placed file or a folder (its entries) to disk; false with errno
// set when it cannot be opened or flushed.
bool FlushToDisk(const std::filesystem::path& fileOrFolder);

// Flushes, in one pass, files placed without a flush (CommitUnflushed, CommitWithoutReplacing
// without flush) and then their folders, before whatever records them is committed, however
// many they are. Only a file that cannot be opened any more (moved or removed since) is
// flushed with the whole file system it was placed on. False with errno set, and `failed`
// naming the path, when something could not be flushed.
bool FlushPlacedFiles(const std::vector<std::filesystem::path>& files,
                      std::filesystem::path* failed = nullptr);

// A group of files written by CommitInGroup, flushed in one pass before what records them
// is committed, in place of one flush per file. A group is open for the thread that opened
// it; CommitInGroup on any other thread flushes as Commit does. Opening an open group does
// nothing.
void BeginFlushGroup();
bool FlushGroupOpen();
// Flushes the files placed in every open group so far (FlushPlacedFiles); the group stays
// open. On a failure the files stay in the group.
bool FlushGroup(std::filesystem::path* failed = nullptr);
// How many placed files wait for a group's flush, in every open group.
std::size_t FilesInFlushGroups();
// Closes this thread's group; files it placed and FlushGroup did not flush are left to the
// system.
void EndFlushGroup();
// Lets a helper thread place files in the group `opener` opened, as if `opener` placed them
// (copies side by side): they wait for that group's flush, which must come after the helper
// left (LeaveFlushGroup), and are left to the system when `opener` closes its group.
void JoinFlushGroup(std::thread::id opener);
void LeaveFlushGroup();

// Renames a file as rename(2) does: 0, or the errno of the failure. A file placed in an open
// flush group is flushed with it under its new name.
int RenameFile(const std::filesystem::path& from, const std::filesystem::path& to);
// Gives an existing file a second name (a hard link): 0, or the errno of the failure
// (EXDEV, EPERM where the file system has no links). The new name is flushed with this
// thread's open flush group, at once without one. Replacing a file that has a second name
// (CommitInGroup) needs nothing else on disk first: its content stays under that name.
int LinkFile(const std::filesystem::path& existing, const std::filesystem::path& name);

// Test hook: FlushToDisk and FlushPlacedFiles report each path they opened to the
// observer before flushing it (a whole file system by the folder it was reached by);
// an empty function removes the observer.
void ObserveFlushes(std::function<void(const std::filesystem::path&)> observer);

// Test hook: how many flushes of single files, of folders and of whole file systems this
// process has made so far, and how many passes of FlushPlacedFiles over placed files (each
// one wait for the disk, however many files it takes).
struct FlushTally {
    std::size_t files = 0;
    std::size_t folders = 0;
    std::size_t fileSystems = 0;
    std::size_t passes = 0;
};
FlushTally FlushesSoFar();

// Test hook: with false, files are made under a temporary name as on file
// systems without unnamed files.
void UseUnnamedTemporaryFiles(bool use);

// For tests: the write every ReplacingFile makes (a full disk, say). Set while no file is
// being written; a null seam is the system's write.
using WriteTestSeam = ssize_t (*)(int descriptor, const void* data, std::size_t size);
void SetWriteTestSeam(WriteTestSeam seam);

} // namespace platform
