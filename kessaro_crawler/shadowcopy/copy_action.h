#pragma once

// Copying files out of a snapshot: the copy request, a walk over the top level
// of one folder that calls a visitor for the folder and each of its files, the
// visitor that copies, and the filters that choose which files it copies.
// Copies keep the original's modification time, and only regular files are read.

#include <cstdint>
#include <string>
#include <vector>

namespace tvn::crawler {

struct CopyOptions {
    std::u16string sourceFolder;
    std::u16string destinationFolder;
    std::vector<std::u16string> filePatterns;
};

CopyOptions MakeCopyOptions(const std::u16string& sourceFolder, const std::u16string& filePattern,
                            const std::u16string& destinationFolder);

// Paths passed to a visitor are relative to the roots it holds; the walked
// folder itself is the empty text.
class CDirectoryAction {
public:
    virtual ~CDirectoryAction() = default;
    virtual void VisitDirectoryFinal(const std::u16string& relativeFolder) = 0;
    virtual void VisitDirectoryInitial(const std::u16string& relativeFolder) = 0;
    virtual void VisitFile(const std::u16string& relativeFile) = 0;
};

class CCopyFilter {
public:
    virtual ~CCopyFilter() = default;
    virtual bool IsDirectoryMatch(const std::u16string& path) = 0;
    virtual bool IsFileMatch(const std::u16string& path) = 0;
};

class CIncludeAllCopyFilter : public CCopyFilter {
public:
    bool IsDirectoryMatch(const std::u16string&) override { return true; }
    bool IsFileMatch(const std::u16string&) override { return true; }
};

// Matches a file whose name is one of the request's patterns; the request must
// outlive the filter.
class CFilespecCopyFilter : public CCopyFilter {
public:
    explicit CFilespecCopyFilter(const std::vector<std::u16string>& filePatterns)
        : patterns_(filePatterns) {}
    bool IsDirectoryMatch(const std::u16string&) override { return true; }
    bool IsFileMatch(const std::u16string& path) override;

private:
    const std::vector<std::u16string>& patterns_;
};

// Equal names, ignoring the case of letters.
bool MatchesFilePattern(const std::u16string& fileName, const std::u16string& pattern);

// Copies the files that pass every filter from the source root to the
// destination root. The roots and filters are the caller's and must outlive
// the action. Raises CFerrolinException for a folder it cannot create or a
// file it cannot copy.
class CCopyAction : public CDirectoryAction {
public:
    CCopyAction(const std::u16string& sourceRoot, const std::u16string& destinationRoot,
                const std::vector<CCopyFilter*>& filters);

    void VisitDirectoryFinal(const std::u16string&) override {}
    void VisitDirectoryInitial(const std::u16string& relativeFolder) override;
    void VisitFile(const std::u16string& relativeFile) override;

    bool PassesFilters(const std::u16string& sourcePath);
    std::uint32_t GetFilesCopied() const { return filesCopied_; }

private:
    const std::u16string& sourceRoot_;
    const std::u16string& destinationRoot_;
    std::vector<CCopyFilter*> filters_;
    std::uint32_t filesCopied_ = 0;
};

// Visits the folder, then each entry of its top level that is not a folder, in
// the order the file system lists them; subfolders are not entered. A folder
// that cannot be read is walked as an empty one.
void WalkDirectory(const std::u16string& root, CDirectoryAction& action,
                   const std::u16string& relativeFolder);

} // namespace tvn::crawler
