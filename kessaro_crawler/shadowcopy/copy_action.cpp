/*
 * Walks the top level of one folder and copies the files that its filters accept into another
 * folder. WalkDirectory drives the visitor in a fixed order: the folder first, so that the
 * destination exists, then each listed name, then the closing call. CCopyAction joins the relative
 * names it receives to its two roots, asks the filters about the source path and counts what it
 * copied. A failed step throws out of the walk, leaving the files copied before it in place.
 */
#include "kessaro_crawler/shadowcopy/copy_action.h"

#include "kessaro_crawler/shadowcopy/shadow_copy_utilities.h"
#include "kessaro_crawler/upload/crawler_file_helpers.h"
#include "platform/files/file_copy.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/win32/last_error.h"

#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>

namespace tvn::crawler {

namespace {

// Folds A to Z alone: u'Q' becomes u'q', while an accented capital stays as it is, so names that
// differ in the case of such a letter do not match.
char16_t FoldedLetter(char16_t letter) {
    return letter >= u'A' && letter <= u'Z' ? static_cast<char16_t>(letter - u'A' + u'a') : letter;
}

// What a debugger would show: the system log at debug level.
void DebugOutput(const std::u16string& text) {
    // The text holds file names, so it goes in as an argument; as the format itself, a percent
    // sign in a name would be read as a conversion.
    syslog(LOG_DEBUG, "%s", platform::Utf16ToUtf8(text).c_str());
}

} // namespace

CopyOptions MakeCopyOptions(const std::u16string& sourceFolder, const std::u16string& filePattern,
                            const std::u16string& destinationFolder) {
    return CopyOptions{sourceFolder, destinationFolder, {filePattern}};
}

bool MatchesFilePattern(const std::u16string& fileName, const std::u16string& pattern) {
    // Besides settling unequal names early, this keeps pattern[at] within range in the loop.
    // Wildcards have no meaning here: "*" matches a file named "*" and nothing else.
    if (fileName.size() != pattern.size())
        return false;
    for (std::size_t at = 0; at < fileName.size(); ++at) {
        if (FoldedLetter(fileName[at]) != FoldedLetter(pattern[at]))
            return false;
    }
    return true;
}

bool CFilespecCopyFilter::IsFileMatch(const std::u16string& path) {
    // No patterns means no restriction, not a filter that refuses everything.
    if (patterns_.empty())
        return true;
    const std::u16string name = GetFileNamePart(path);
    for (const std::u16string& pattern : patterns_) {
        if (MatchesFilePattern(name, pattern))
            return true;
    }
    return false;
}

CCopyAction::CCopyAction(const std::u16string& sourceRoot, const std::u16string& destinationRoot,
                         const std::vector<CCopyFilter*>& filters)
    : sourceRoot_(sourceRoot), destinationRoot_(destinationRoot), filters_(filters) {}

bool CCopyAction::PassesFilters(const std::u16string& sourcePath) {
    // With no filters the loop does not run and the file passes.
    for (CCopyFilter* filter : filters_) {
        if (!filter->IsFileMatch(sourcePath))
            return false;
    }
    return true;
}

void CCopyAction::VisitDirectoryInitial(const std::u16string& relativeFolder) {
    std::u16string target = CombinePath(destinationRoot_, relativeFolder);
    AddLongPathPrefix(target);
    const std::filesystem::path linux = platform::ToLinuxPath(target);
    // mkdir makes one level, so the parent must exist already. A folder that is already there is
    // accepted below, which lets a copy go into an existing destination.
    if (!linux.empty() && mkdir(linux.c_str(), 0777) == 0)
        return;
    const DWORD error = linux.empty() ? ERROR_PATH_NOT_FOUND : platform::Win32ErrorFromErrno(errno);
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return;
    SetLastError(error);
    throw CFerrolinException(u"Creation of directory failed with error " + GetErrorText(error) +
                             u" on directory " + target);
}

void CCopyAction::VisitFile(const std::u16string& relativeFile) {
    const std::u16string source = CombinePath(sourceRoot_, relativeFile);
    std::u16string target = CombinePath(destinationRoot_, relativeFile);
    AddLongPathPrefix(target);
    if (!PassesFilters(source))
        return;
    const std::filesystem::path from = platform::ToLinuxPath(source);
    const std::filesystem::path to = platform::ToLinuxPath(target);
    // A path without a Linux form is reported as a missing file, through the same failure branch
    // as a copy that went wrong.
    const int failure =
        from.empty() || to.empty() ? ENOENT : platform::CopyFileKeepingTimes(from, to).error;
    if (failure == 0) {
        ++filesCopied_;
        return;
    }
    // The class of the failure is the system's own: missing, denied, not a file...
    platform::SetLastErrorFromErrno(failure);
    throw CFerrolinException(u"Copy of file failed with error " + GetErrorText(GetLastError()) +
                             u" on file " + source);
}

void WalkDirectory(const std::u16string& root, CDirectoryAction& action,
                   const std::u16string& relativeFolder) {
    const std::u16string folder = CombinePath(root, relativeFolder);
    action.VisitDirectoryInitial(relativeFolder);
    const std::u16string pattern = CombinePath(folder, u"*");
    DebugOutput(pattern + u"\n" + folder + u"\n");
    // The names are joined to the relative folder, not to the root, because the visitor puts its
    // own source and destination roots in front.
    for (const std::u16string& name : ListFiles(pattern))
        action.VisitFile(CombinePath(relativeFolder, name));
    action.VisitDirectoryFinal(relativeFolder);
}

} // namespace tvn::crawler
