#pragma once

// Files and folders: creating and deleting folder trees, listing folders and
// programs, copying with progress, saving data, sizes, the recycle bin and the
// program's own folder.
//
// Paths are wide texts in Windows form ("E:\dir\file") or Linux form; they are
// converted to the file system's paths where they meet it (platform places).
// None of these functions throws.

#include "platform/win32/types.h"

#include <functional>
#include <list>
#include <string>
#include <string_view>

class IProgress;

// Result codes (0 is success).
inline constexpr int CodeFileNotWritten = 0x1000C;  // not created or not completely written
inline constexpr int CodeFolderNotListed = 0x10010; // folder not listed, or file not opened
inline constexpr int CodeFileNotDeleted = 0x1003F;
inline constexpr int CodeStoppedByUser = 0x1006A;
inline constexpr int CodeCopyShortWrite = 0x10081; // wrote fewer bytes than it read
inline constexpr int CodeCopyOpenOrReadFailed = 0x10082;

// Creates the folder and its missing parents. One trailing separator is
// removed from `path` in place. 1 created, -1 already there, 0 failed (a file
// of that name: last error ERROR_FILE_EXISTS).
int CreatePathW(std::u16string& path);

// Removes a folder tree. Symbolic links are removed as links, never followed.
// 0, CodeFolderNotListed when the folder cannot be listed, or the first failure
// met in the tree (CodeFileNotDeleted or a sub-folder's code).
int DeletePath(const std::u16string& folderPath);

// Appends the names of the sub-folders (not "." and "..") in listing order.
// 0 or CodeFolderNotListed.
int GetFolderList(const std::u16string& folderPath, std::list<std::u16string>& folders);

// Appends the names that end in ".exe" (lower case exactly), where that is the
// first ".exe" of the name and not at its start. 0 or CodeFolderNotListed.
int GetExeList(const std::u16string& folderPath, std::list<std::u16string>& programs);

// Copies in blocks of 1 MiB, redrawing the progress and asking it whether to
// stop after each block. The copy goes to a temporary file beside the target
// that replaces the target only when complete, so a failed or stopped copy
// leaves the target as it was. The same file (by identity, whatever the
// spelling of the paths) is not copied and gives 0. 0, CodeStoppedByUser,
// CodeCopyShortWrite or CodeCopyOpenOrReadFailed.
int copyFileW(const std::u16string& sourcePath, const std::u16string& targetPath,
              IProgress* progress);

// Writes the data to the target, replacing it; with decodeFlag 1 the data is
// first decoded from its binary-for-SQL text. An empty target writes nothing
// and gives 0. 0 or CodeFileNotWritten (also for data that does not decode; then
// nothing is written).
int SaveFileAs(const std::string& data, const std::u16string& targetPath, int decodeFlag);

// True when a file or folder of that name exists in the folder.
bool FolderExist(const std::u16string& name, const std::u16string& folderPath);

// Without the flag deletes the file (0, or 1 on failure). With it moves the
// file or folder to the user's trash (freedesktop.org trash), from where it
// can be restored: 0, or the Windows error code of the failure.
int DeleteFileOrRecycle(const std::u16string& path, bool recycle);

// The size of a file opened for reading. 0 or CodeFolderNotListed.
int GetFileSize64(const std::u16string& path, ULONGLONG& size);

using FileSizeCallback = std::function<void(std::u16string_view fileName)>;

// Adds the sizes of the folder's files to *totalBytes (nothing happens
// without it) and sets the counts of files and, with `recurse`, of the
// sub-folders of the whole tree. Links are counted as files of size 0 and
// never followed.
void GetFolderTreeSize(const std::u16string& folderPath, ULONGLONG* totalBytes, bool recurse,
                       DWORD* folderCount, DWORD* fileCount, const FileSizeCallback& onFile);

// The running program's folder (Windows form, no trailing separator) into
// `folder`, its file name into *fileName when given; answers the folder.
std::u16string GetModuleFolder(std::u16string& folder, std::u16string* fileName = nullptr);
