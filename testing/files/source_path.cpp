/*
 * Finds repository files through an environment variable and reads texts from there with CR LF
 * line ends.
 */
#include "testing/files/source_path.h"

#include <stdlib.h>

#include <stdexcept>

#include "testing/files/temporary_folder.h"

namespace tvn::testfiles {

std::filesystem::path SourcePath(const std::filesystem::path& relative) {
    const char* root = ::getenv("TESSARO_SOURCE_DIR");
    if (root == nullptr || *root == '\0')
        throw std::runtime_error("TESSARO_SOURCE_DIR is not set; it names the repository root "
                                 "(ctest sets it)");
    return std::filesystem::path(root) / relative;
}

std::string ReadSourceTextWithWindowsLineBreaks(const std::filesystem::path& relative) {
    std::string lines = ReadWholeFile(SourcePath(relative));
    // One LF goes, so "a\nb\n\n" becomes "a\r\nb\r\n".
    if (lines.ends_with('\n'))
        lines.pop_back();
    std::string text;
    for (char c : lines) {
        // A CR already before the LF is kept, and another is added.
        if (c == '\n')
            text += '\r';
        text += c;
    }
    return text;
}

} // namespace tvn::testfiles
