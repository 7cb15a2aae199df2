#pragma once

#include <filesystem>
#include <string>

namespace tvn::testfiles {

// A file or folder kept in the repository, below $TESSARO_SOURCE_DIR (which
// CTest sets). Throws, naming the variable, when it is unset or empty, so a
// test run by hand fails with the reason instead of on a missing file.
std::filesystem::path SourcePath(const std::filesystem::path& relative);

// A long text kept in the repository with LF line ends (a document, a legal text), as the
// generated tables hold it: the one LF that ends the file dropped, every other LF a CR LF.
std::string ReadSourceTextWithWindowsLineBreaks(const std::filesystem::path& relative);

} // namespace tvn::testfiles
