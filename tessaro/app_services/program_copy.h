#pragma once

// The copy of the program to another place, which a move ("--moveto") and the set-up
// wizard's install step make: the program cannot start from a folder without the
// libraries and resources it finds beside itself, so those go with it.

#include <filesystem>
#include <string>

struct ProgramCopy {
    // 0, or the errno of the step that failed (ENOEXEC: the copy does not start).
    int error = 0;
    // What failed, for the user: empty when the copy starts.
    std::string failure;
};

// Copies the program file to `target` (its folder must exist) and, into the same folder,
// what the install layout keeps beside it: the shared libraries, the crawlers and the
// "resources" folder, each when the program's folder has it. Each file is copied beside its
// target and none is put in place before all are whole, the program last, so that a copy
// cut short leaves an earlier install there as it was. A link standing at a target
// is replaced, never written through, and what a copy killed half way left there is cleared
// away. The copy is then started with "--help" and must answer within a deadline, so that a
// copy that could not load is reported here and not found out by its first start.
ProgramCopy CopyProgramTo(const std::filesystem::path& programFile, const std::filesystem::path& target);
