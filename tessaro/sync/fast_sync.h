#pragma once

// The one-way mirror of the PC's address book into the own store: entries the
// store lacks are inserted, store entries the address book no longer lists are
// removed. Each mirror runs on a worker that the caller cancels cooperatively
// and always waits for, so the store is never written behind the caller's back.
// A failed or empty address-book listing removes nothing.

#include "tessaro/datasources/cdb.h"
#include "tessaro/interfaces/progress.h"
#include "tessaro/toolbox/thread_runner.h"

#include <memory>

namespace tvnSync {

inline constexpr int FastSyncCannotStart = 0x236;
// The address book's top folders stand under this parent.
inline constexpr char16_t AddressBookRootParent[] = u"SEARCHFOLDER";

class CFastWabFilter : public CThreadRuner {
public:
    ~CFastWabFilter() override;
    int Run() override;
    int Reserved1() override { return 0; }

    // Neither list nor the store is owned; all three outlive the worker.
    bool StartWithData(const tvnDB::SuperItemList* pSourceList,
                       const tvnDB::SuperItemList* pDestinationList, tvnDB::CDB* pDB);
    int Result() const { return result_; }

private:
    const tvnDB::SuperItemList* source_ = nullptr;
    const tvnDB::SuperItemList* destination_ = nullptr;
    tvnDB::CDB* store_ = nullptr;
    int result_ = 0;
};

int FastSync(tvnDB::CDB* pWabDB, tvnDB::CDB* pDB, IProgress* pProgress);
int fFastSync(tvnDB::CDB* pWabDB, tvnDB::CDB* pDB, const tvnDB::SuperItemList& pSourceList,
              const tvnDB::SuperItemList& pDestinationList, IProgress* pProgress);

} // namespace tvnSync
