#pragma once

// Paths as a Linux user reads them. Inside, the program keeps the drive-letter form
// its stores and options hold ("C:\home\ann\Documents"); a window shows the folder
// the file system knows ("/home/ann/Documents").

#include <string>

// The Linux path of a drive-letter path; a path the drive table cannot place (a
// network share, a letter of no drive) is shown as it is.
std::u16string ShownPath(const std::u16string& windowsPath);
