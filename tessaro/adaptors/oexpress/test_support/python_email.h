#pragma once

// Runs Python's email package on mail files for the tests: the program is
// started with its argument vector (no shell) and its output read whole.

#include <filesystem>
#include <string>
#include <vector>

namespace tvn::oetest {

// The standard output of python3 run with these arguments; empty when it
// cannot be started.
std::string RunPython(const std::vector<std::string>& arguments);

// The output of testdata/oe_view.py over the files.
std::string ViewWithPython(const std::vector<std::filesystem::path>& files);

} // namespace tvn::oetest
