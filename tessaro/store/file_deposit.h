#pragma once

// The deposit the store uses: every blob is one enciphered file "%d.tvl" in a
// tree of letter folders below the root (a\, b\ ... z\, a\a\ ...), at most 500
// files to a folder. A removed blob leaves an empty "<name>.rmv" marker so
// that its number is never handed out again. The ticket text is the letter
// folder and the file name with "\" separators, for example a\12.tvl.
//
// Ticket texts come from the store's rows: any text that is not of that shape
// names no blob, so no path outside the root is ever read, written or deleted.

#include "tessaro/store/data_deposit.h"
#include "tessaro/toolbox/file_descriptor.h"

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tvnFeature {
class ICryptoEngine;
}

namespace tvnDB {

class CFileDeposit : public IDataDeposit {
public:
    // The root (a trailing "\" or "/" is allowed) is created with its
    // parents. The engine enciphers every blob; it and the progress are
    // borrowed and must outlive the deposit.
    CFileDeposit(const std::u16string& root, tvnFeature::ICryptoEngine& engine,
                 IProgress* progress);
    ~CFileDeposit() override;

    using IDataDeposit::GetSize;
    using IDataDeposit::RemoveData;

    // Blobs and markers.
    int GetSize(ULONGLONG& size) override;
    // Deletes the blob and leaves its marker. A missing blob still gets its
    // marker; a blob that cannot be deleted gives DepositCannotDelete.
    int RemoveData(IDepositTicket& ticket) override;
    // Blobs only.
    int GetItemCount(int& count) override;
    // Removes the root and everything in it, then starts over at a\.
    int Clean() override;
    IDepositTicket* CreateTicket(const std::string& text) override;
    IDepositTicket* CreateEmptyTicket() override;
    void FreeTicket(IDepositTicket* ticket) override;
    void SetProgress(IProgress* progress) override;
    IProgress* GetProgress() override;
    int FindDataStore(IDepositTicket& ticket, IDataStore*& store, int mode) override;
    int GetNewTicket(IDepositTicket& ticket) override;
    IDataStore* FindOrCreateDataStore(IDepositTicket& ticket, int mode) override;
    void DestroyDataStore(IDataStore* store) override;
    // From now on new blobs are placed unflushed until FlushNewData (the
    // store's way: it flushes them before it commits their rows); without
    // this call each put flushes its blob before it returns.
    void DeferNewBlobFlushes() { deferFlushes_ = true; }
    // Flushes the new blobs, then each folder that got a new blob or a new
    // folder, once. A blob removed since is skipped.
    int FlushNewData() override;
    void ForgetNewData() override;

    // Whether this deposit is the only one open on its folder (in any
    // process); it then holds the folder alone until KeepSharedHold.
    bool TakeSoleHold();
    // Holds the folder shared with the other deposits open on it, for as
    // long as this one lives; waits while another holds it alone.
    void KeepSharedHold();
    // Removes every blob whose ticket is not among `named`, and the
    // temporary files of interrupted writes: what a killed process left. Only
    // for a deposit that holds its folder alone, since another process's
    // blob waits unnamed until its row is committed. Answers how many files
    // went.
    int RemoveUnnamedBlobs(const std::set<std::string>& named);

    const std::filesystem::path& Root() const { return root_; }
    // The blob's file for a well-formed ticket text, empty for any other.
    std::filesystem::path BlobPath(const std::string& ticket) const;

private:
    static constexpr int letterPositions = 10;

    void StartOver();
    int GetNextInternalFolder();
    // Counts the folder's entries, and gathers the numbers its blobs and markers take.
    int GetFolderIndex(const std::string& folder, unsigned& count,
                       std::set<unsigned>& taken) const;
    bool NumberTaken(unsigned number) const;
    void CreateCurrentFolder();

    // The root as given, for the toolbox's folder operations.
    std::u16string rootText_;
    std::filesystem::path root_;
    tvnFeature::ICryptoEngine& engine_;
    IProgress* progress_;
    // 0 for an empty position, 1 to 26 for the letters a to z, lowest first.
    std::array<unsigned, letterPositions> digits_{};
    // The current letter folder as in a ticket ("b\a\").
    std::string folder_;
    unsigned filesInFolder_ = 0;
    // The numbers of the current folder's blobs and markers when it was last listed: a
    // ticket is chosen without asking the disk for each number.
    std::set<unsigned> numbersTaken_;
    // Placed without a flush since the last FlushNewData, and the folders
    // whose entries changed with them.
    std::vector<std::filesystem::path> newBlobs_;
    std::set<std::filesystem::path> changedFolders_;
    bool deferFlushes_ = false;
    // The root folder, open for the holds.
    FileDescriptor rootHold_;
};

// Whether the text is a ticket of the file deposit: one to ten lower-case
// letters each followed by "\", then a decimal number and ".tvl".
bool IsFileDepositTicket(const std::string& ticket);

} // namespace tvnDB
