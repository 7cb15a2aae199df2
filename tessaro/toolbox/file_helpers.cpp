/*
 * Creates, lists, measures, copies and deletes files and folders that callers name by Windows
 * paths, on a Linux file system. Paths pass through OnDisk before the POSIX calls, the Windows
 * form is kept for traces, and names found on disk go back through NameOf before a caller sees
 * them. Walks over folders share VisitEntries, and the tree functions call themselves for each
 * subfolder. File contents are written through the platform's replacing writer. Result codes use 0
 * for success, except in CreatePathW, where 0 is the failure.
 */
#include "tessaro/toolbox/file_helpers.h"

#include "platform/files/folder_listing.h"
#include "platform/files/replacing_file.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/text/file_names.h"
#include "platform/win32/last_error.h"
#include "platform/win32/modules.h"
#include "tessaro/toolbox/binary_for_sql.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/file_descriptor.h"
#include "tessaro/toolbox/freedesktop_trash.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/interfaces/progress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One MiB per round. The display is refreshed and a cancel noticed once per block, so a larger
// block makes both rarer.
constexpr std::size_t CopyBlockSize = 1048576;

bool IsSeparator(char16_t character) {
    return character == u'\\' || character == u'/';
}

fs::path OnDisk(std::u16string_view path) {
    return platform::ToLinuxPath(path);
}

// A name that is not UTF-8 keeps a name of its own, which leads back to it.
std::u16string NameOf(const platform::ListedEntry& entry) {
    return platform::FileNameToUtf16(entry.name);
}

// Visits every entry of the folder; false when it cannot be listed whole.
template <typename Visit>
bool VisitEntries(platform::FolderListing& listing, Visit&& visit) {
    platform::ListedEntry entry;
    while (listing.Next(entry))
        visit(entry);
    // The loop ends alike at the last entry and at an error, so the error is asked for afterwards.
    // Entries seen before it have already been visited.
    return listing.IsOpen() && listing.Error() == 0;
}

// --- Folder trees ---------------------------------------------------------

// A folder the owner may not write to keeps its entries on Linux; Windows
// ignores such an attribute on folders, so deleting the tree clears it first.
void MakeWritableByOwner(const fs::path& folder) {
    // lstat keeps a link from being followed, as chmod would change the folder behind it. The mask
    // drops the file type and keeps the permission bits: mode 0555 becomes 0555 | 0200 = 0755.
    struct stat status {};
    if (::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
        (status.st_mode & S_IWUSR) == 0) {
        ::chmod(folder.c_str(), (status.st_mode & 07777) | S_IWUSR);
    }
}

int RemoveEntryFile(const fs::path& file, const std::u16string& shown) {
    TraceWrite(20, u"DeletePath remove FILE  : <%s>", shown);
    if (::unlink(file.c_str()) == 0) {
        TraceWrite(20, u"DeletePath remove FILE OK");
        return 0;
    }
    // errno is taken over first, because the trace calls that follow may change it.
    platform::SetLastErrorFromErrno(errno);
    TraceWrite(20, u"DeletePath remove FILE KO");
    TraceLastError();
    return CodeFileNotDeleted;
}

int DeleteTree(const fs::path& folder, const std::u16string& shown) {
    TraceWrite(20, u"DeletePath() IN mystic [%s]", shown);
    int result = 0;
    // Comes before any entry is removed: on Linux, unlinking needs write permission on the folder,
    // not on the file.
    MakeWritableByOwner(folder);
    platform::FolderListing listing(folder);
    const bool listed = VisitEntries(listing, [&](const platform::ListedEntry& entry) {
        const std::u16string entryShown = shown + u"\\" + NameOf(entry);
        // The path on disk is built from the raw name, while the converted one is for traces only.
        const fs::path entryPath = folder / std::string(entry.name);
        int entryResult = 0;
        // A link to a folder is listed as a link, not as a folder, so it is unlinked below and its
        // target is never entered.
        if (entry.type == platform::EntryType::Folder) {
            TraceWrite(20, u"DeletePath trying to remove FOLDER : <%s>", entryShown);
            entryResult = DeleteTree(entryPath, entryShown);
        } else {
            entryResult = RemoveEntryFile(entryPath, entryShown);
        }
        // The first failure is the one reported; later successes do not hide it.
        if (result == 0)
            result = entryResult;
    });
    // Failing to list the folder is reported only if no entry failed before.
    if (!listed && result == 0)
        result = CodeFolderNotListed;
    ::rmdir(folder.c_str());
    TraceWrite(20, u"DeletePath() OUT [%x]", result);
    return result;
}

// --- Copying --------------------------------------------------------------

// Every slash becomes a backslash, then each pair of backslashes one.
std::u16string NormalizeSeparators(std::u16string path) {
    for (char16_t& character : path) {
        if (character == u'/')
            character = u'\\';
    }
    return ReplaceAll(path, u"\\\\", u"\\");
}

// Device and inode together identify a file, so two spellings or a link are recognised as one. If
// either path cannot be read, as with a target that does not exist yet, the answer is false and
// the copy goes ahead.
bool SameFile(const fs::path& first, const fs::path& second) {
    struct stat a {};
    struct stat b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int CopyThroughTemporary(const fs::path& source, const fs::path& target, IProgress* progress) {
    FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.IsOpen())
        return CodeCopyOpenOrReadFailed;
    platform::ReplacingFile output(target);
    if (!output.valid())
        return CodeCopyOpenOrReadFailed;

    std::vector<char> buffer(CopyBlockSize);
    int result = 0;
    bool shortWrite = false;
    for (;;) {
        // ReadFully fills the buffer unless the file ends, and only a read of 0 ends the loop. A
        // file of 1.5 MiB takes three rounds: 1048576, 524288 and 0 bytes.
        const ssize_t got = ReadFully(input.Get(), buffer.data(), buffer.size());
        if (got < 0) {
            result = CodeCopyOpenOrReadFailed;
            break;
        }
        TraceWriteA(20, "copyFileW read %d bytes", got);
        const auto size = static_cast<std::size_t>(got);
        shortWrite = output.Write(buffer.data(), size) != size;
        // Runs after the block is written and also in the final empty round, so even an empty file
        // can be cancelled.
        if (progress != nullptr) {
            progress->RefreshDisplay();
            if (progress->IsCancelled()) {
                result = CodeStoppedByUser;
                break;
            }
        }
        if (got == 0 || shortWrite)
            break;
    }
    // Checked first, so a short write outranks a cancel noticed in the same round.
    if (shortWrite)
        return CodeCopyShortWrite;
    if (result != 0)
        return result;
    // Reached only when the source was read to its end, each block was written whole and nobody
    // cancelled; the other ways out leave without committing.
    const platform::ReplacingFile::Outcome outcome = output.Commit();
    if (outcome == platform::ReplacingFile::Outcome::Done)
        return 0;
    if (outcome == platform::ReplacingFile::Outcome::NotWritten)
        return CodeCopyShortWrite;
    return CodeCopyOpenOrReadFailed;
}

// The text ends at its first zero byte, as the decoder reads it.
bool DecodeInPlace(std::string& buffer) {
    auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
    // Reads and writes the same buffer. After a negative answer the buffer's content must not be
    // used, and SaveFileAs then writes nothing.
    const int decoded = DecodeBinaryFromSql(bytes, bytes);
    if (decoded < 0)
        return false;
    buffer.resize(static_cast<std::size_t>(decoded));
    return true;
}

// --- Sizes ----------------------------------------------------------------

struct TreeCounts {
    DWORD folders = 0;
    DWORD files = 0;
};

// The byte total grows through the reference across all levels, whereas the counts are returned
// and added up by the caller of each level. `total` is never reset here.
TreeCounts SizeTree(const fs::path& folder, ULONGLONG& total, bool recurse,
                    const FileSizeCallback& onFile) {
    TreeCounts counts;
    platform::FolderListing listing(folder);
    VisitEntries(listing, [&](const platform::ListedEntry& entry) {
        if (entry.type == platform::EntryType::Folder) {
            // Without recursion a subfolder is passed over entirely and not even counted.
            if (!recurse)
                return;
            const TreeCounts below =
                SizeTree(folder / std::string(entry.name), total, recurse, onFile);
            // The 1 is the subfolder itself: if it holds two folders of its own, this adds three.
            counts.folders += below.folders + 1;
            counts.files += below.files;
            return;
        }
        if (onFile)
            onFile(NameOf(entry));
        struct statx status {};
        // Only regular files add bytes. Links and other entries still reach the callback and the
        // file count.
        if (entry.type == platform::EntryType::File &&
            listing.Status(entry.name.data(), status, STATX_SIZE))
            total += status.stx_size;
        ++counts.files;
    });
    return counts;
}

} // namespace

int CreatePathW(std::u16string& path) {
    TraceWrite(20, u"CreatePathW() IN mystic [%s]", path);
    // `path` is the caller's own string, so the caller sees it without the trailing separator
    // afterwards.
    if (!path.empty() && IsSeparator(path.back()))
        path.pop_back();

    int result = 0;
    const fs::path folder = OnDisk(path);
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        // Creates the missing parents first. For "C:\a\b" the last separator is at 4, giving
        // "C:\a", and from there "C:". The recursion stops at a path that exists or has no
        // separator left. A parent's result is not needed, as mkdir fails by itself if the parent
        // is missing.
        const std::size_t last = path.find_last_of(u"\\/");
        if (last != std::u16string::npos && last > 0) {
            std::u16string parent = path.substr(0, last);
            CreatePathW(parent);
        }
        TraceWrite(20, u"CreatePathW() Folder does not exist -> I create it! [%s]", path);
        // The process's umask still takes bits away from 0777.
        if (::mkdir(folder.c_str(), 0777) == 0)
            result = 1;
        else
            platform::SetLastErrorFromErrno(errno);
    } else if (S_ISDIR(status.st_mode)) {
        TraceWrite(20, u"CreatePathW() Folder already exists ");
        result = -1;
    } else {
        TraceWrite(20, u"CreatePathW() FILE_ATTRIBUTE_DIRECTORY ");
        // Something other than a folder holds the name: the result stays 0, and the last error
        // gives the reason.
        SetLastError(ERROR_FILE_EXISTS);
    }
    TraceWrite(20, u"CreatePathW() OUT lReturn=[%d], wsPath=<%s>", result, path);
    return result;
}

int DeletePath(const std::u16string& folderPath) {
    const fs::path folder = OnDisk(folderPath);
    struct stat status {};
    // lstat looks at the last part of the path itself; stat would follow the link and the tree
    // behind it would be deleted.
    if (::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        // The link goes, never what it points to.
        TraceWrite(20, u"DeletePath() IN mystic [%s]", folderPath);
        const int result = RemoveEntryFile(folder, folderPath);
        TraceWrite(20, u"DeletePath() OUT [%x]", result);
        return result;
    }
    return DeleteTree(folder, folderPath);
}

// Names are added to the end of the list; what the caller had in it stays.
int GetFolderList(const std::u16string& folderPath, std::list<std::u16string>& folders) {
    TraceWrite(30, u"GetFolderList() IN mystic [%s]", folderPath);
    int result = 0;
    platform::FolderListing listing(OnDisk(folderPath));
    if (!listing.IsOpen())
        result = CodeFolderNotListed;
    VisitEntries(listing, [&](const platform::ListedEntry& entry) {
        // A link to a folder is listed as a folder.
        struct statx status {};
        if (entry.type == platform::EntryType::Folder ||
            (entry.type == platform::EntryType::Link &&
             listing.Status(entry.name.data(), status, STATX_TYPE, true) &&
             S_ISDIR(status.stx_mode)))
            folders.push_back(NameOf(entry));
    });
    TraceWrite(30, u"GetFolderList() OUT [%x]", result);
    return result;
}

int GetExeList(const std::u16string& folderPath, std::list<std::u16string>& programs) {
    TraceWrite(20, u"GetExeList() IN [%s]", folderPath);
    int result = 0;
    platform::FolderListing listing(OnDisk(folderPath));
    if (!listing.IsOpen())
        result = CodeFolderNotListed;
    VisitEntries(listing, [&](const platform::ListedEntry& entry) {
        const std::u16string name = NameOf(entry);
        // The first ".exe" must end the name and have something before it. "setup.exe" matches at
        // 5, and 5 + 4 is its length 9; ".exe" alone matches at 0 and is refused. Case matters, so
        // "SETUP.EXE" is not listed.
        const std::size_t found = name.find(u".exe");
        if (found != std::u16string::npos && found > 0 && found + 4 == name.size())
            programs.push_back(name);
    });
    TraceWrite(20, u"GetExeList() OUT [%x]", result);
    return result;
}

int copyFileW(const std::u16string& sourcePath, const std::u16string& targetPath,
              IProgress* progress) {
    TraceWriteA(20, "copyFileW IN <%s> to <%s>", sourcePath, targetPath);
    // Brings both paths to one spelling, so "E:/a" and "E:\a" compare equal below. When source and
    // target are the same file, nothing is copied and the answer is 0.
    const std::u16string source = NormalizeSeparators(sourcePath);
    const std::u16string target = NormalizeSeparators(targetPath);
    TraceWriteA(20, "copyFileW <%s> to <%s>", source, target);

    int result = 0;
    const fs::path sourceOnDisk = OnDisk(source);
    const fs::path targetOnDisk = OnDisk(target);
    // Opening the target would empty the source when both are one file.
    if (source != target && !SameFile(sourceOnDisk, targetOnDisk))
        result = CopyThroughTemporary(sourceOnDisk, targetOnDisk, progress);
    TraceWriteA(20, "copyFileW OUT");
    return result;
}

int SaveFileAs(const std::string& data, const std::u16string& targetPath, int decodeFlag) {
    TraceWrite(20, u"SaveFileAs IN");
    // Decoding works in place, so it needs a copy of the caller's data.
    std::string buffer = data;
    int result = 0;
    // Only the value 1 asks for decoding, and empty data skips it. With an empty target path
    // nothing is written and the result stays 0.
    if (decodeFlag == 1 && !buffer.empty() && !DecodeInPlace(buffer)) {
        // Writing the undecoded text would pass it off as the user's data.
        result = CodeFileNotWritten;
    } else if (!targetPath.empty()) {
        TraceWrite(20, u"SaveAttachedAs STEP 1 %s", targetPath);
        if (platform::ReplaceFileContents(OnDisk(targetPath), buffer) !=
            platform::ReplacingFile::Outcome::Done)
            result = CodeFileNotWritten;
    }
    TraceWrite(20, u"SaveFileAs OUT");
    return result;
}

bool FolderExist(const std::u16string& name, const std::u16string& folderPath) {
    TraceWrite(30, u"FolderExist() IN pFolderPath=<%s>", folderPath);
    bool found = false;
    // An empty name would ask about the folder itself. Any existing entry counts, a file included;
    // a link counts only if its target exists, because stat follows it.
    if (!name.empty()) {
        struct stat status {};
        found = ::stat(OnDisk(folderPath + u"\\" + name).c_str(), &status) == 0;
    }
    TraceWrite(30, u"FolderExist() OUT lFolderExist=<%d>", found ? 1 : 0);
    return found;
}

int DeleteFileOrRecycle(const std::u16string& path, bool recycle) {
    const fs::path file = OnDisk(path);
    if (recycle)
        return static_cast<int>(MoveToTrash(file));
    struct stat status {};
    // Folders are refused, but a link to a folder is removed, since lstat describes the link and
    // not its target.
    if (::lstat(file.c_str(), &status) != 0 || S_ISDIR(status.st_mode) ||
        ::unlink(file.c_str()) != 0) {
        return 1;
    }
    return 0;
}

int GetFileSize64(const std::u16string& path, ULONGLONG& size) {
    FileDescriptor file(::open(OnDisk(path).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    // A folder can be opened read-only too, hence the check of its type. On failure `size` keeps
    // its value, and the descriptor is closed on each way out.
    if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0 || S_ISDIR(status.st_mode))
        return CodeFolderNotListed;
    size = static_cast<ULONGLONG>(status.st_size);
    return 0;
}

void GetFolderTreeSize(const std::u16string& folderPath, ULONGLONG* totalBytes, bool recurse,
                       DWORD* folderCount, DWORD* fileCount, const FileSizeCallback& onFile) {
    if (totalBytes == nullptr)
        return;
    // Adds to the value already in *totalBytes, so the caller sets it beforehand and can sum
    // several folders. With a null total the function has returned above, leaving both counts
    // untouched.
    const TreeCounts counts = SizeTree(OnDisk(folderPath), *totalBytes, recurse, onFile);
    if (folderCount != nullptr)
        *folderCount = counts.folders;
    if (fileCount != nullptr)
        *fileCount = counts.files;
}

std::u16string GetModuleFolder(std::u16string& folder, std::u16string* fileName) {
    const fs::path program = platform::ProgramFolder() / platform::ExecutablePath().filename();
    const std::u16string full = platform::ToWindowsPath(program);
    // In "E:\Apps\tessaro" the last backslash is at 7, giving the folder "E:\Apps" and the name
    // "tessaro". Without any backslash the folder is emptied and `fileName` keeps its old text.
    const std::size_t last = full.rfind(u'\\');
    if (last == std::u16string::npos) {
        folder.clear();
        return folder;
    }
    folder = full.substr(0, last);
    if (fileName != nullptr)
        *fileName = full.substr(last + 1);
    return folder;
}
