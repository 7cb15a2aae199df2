#pragma once

// Parts of Windows-form paths, their full form, and fresh temporary names. Only
// the backslash separates. Nothing here throws; a failed query falls back to the
// unchanged path or the empty text.
//
// Temporary files and folders are made in a folder of this user's own under the
// system's temporary folder, never in the shared one itself, with exclusive
// creation: a name handed out is already this program's. What a process that
// has ended left there under the same prefix is removed before a new name is made.

#include <string>
#include <vector>

namespace tvn::crawler {

std::vector<std::u16string> GetSubfolderNames(std::u16string pattern);
std::vector<std::u16string> GetFileNames(std::u16string pattern);

// After the last backslash; the whole text without one; empty after a trailing one.
std::u16string GetFileNameOfPath(std::u16string path);
// Drive and folder of the full form, ending in a backslash.
std::u16string GetFolderOfPath(std::u16string path);
// "C:" of a drive-letter path; empty for any other.
std::u16string GetDriveOfPath(std::u16string path);
// After the last dot anywhere in the text ("." when the dot ends it); empty without one.
std::u16string GetExtensionOfPath(std::u16string path);
// The full form; the path unchanged when it has none that fits 1040 characters.
std::u16string GetFullPathOf(std::u16string path);
// GetFullPathOf, with `resolved` always set.
std::u16string ResolveFullPath(std::u16string path, bool& resolved);

// A new empty file named by the first three characters of the prefix, random
// characters and ".tmp"; the caller removes it. Empty when none can be made.
std::u16string MakeTempFileName(std::u16string prefix);
// A new empty folder ("fld..."), made for the caller, who removes it; the name
// was never free for anyone else. Empty when none can be made.
std::u16string MakeTempFolderName();

} // namespace tvn::crawler
