#pragma once

// The changes of a file that is otherwise written whole, kept beside it in
// "<file>-journal", one block per change, each flushed before Append returns:
// a change then costs what it changed, not the whole file. The file's owner
// writes the file whole again now and then and removes the journal.
//
// The journal is bound to the file as it stood when the journal began (its
// size and modification time): a journal left beside a file that has been
// replaced since (a crash between the file's replacement and the journal's
// removal) or changed in place by another program belongs to no version of
// it and gives no blocks. A block cut short (a write that failed or a crash
// during it) gives nothing, nor does anything after it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

class FileJournal {
public:
    explicit FileJournal(const std::filesystem::path& file);

    const std::filesystem::path& Path() const { return journal_; }
    // Appends one block and flushes it; the bytes written, 0 when the journal
    // could not take it (it then stays as it was), or when Blocks found a
    // block cut short that it could not cut off. A journal that is not
    // bound to the file as it stands now is begun again.
    std::size_t Append(const std::string& block);
    // The whole blocks of a journal bound to the file as it stands now. What
    // follows the last whole block (a block cut short) is cut off the journal,
    // so that the next block is not appended after it.
    std::vector<std::string> Blocks();
    // The journal's size on disk, 0 without one.
    std::uintmax_t Size() const;
    // False when a journal is still there.
    bool Remove();

private:
    std::filesystem::path file_;
    std::filesystem::path journal_;
    bool torn_ = false;
};

} // namespace platform
