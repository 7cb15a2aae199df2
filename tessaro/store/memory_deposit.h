#pragma once

// A deposit that keeps its blobs in memory, each enciphered like a blob file
// and named by its ticket text ("%.08X%.08X" of the time in seconds and a
// counter). The deposit owns its streams; the store does not use it.

#include "tessaro/store/data_deposit.h"

#include <memory>
#include <vector>

namespace tvnFeature {
class ICryptoEngine;
}

namespace tvnDB {

class CMemoryDeposit : public IDataDeposit {
public:
    CMemoryDeposit(tvnFeature::ICryptoEngine& engine, IProgress* progress);
    ~CMemoryDeposit() override;

    using IDataDeposit::GetSize;
    using IDataDeposit::RemoveData;

    int RemoveData(IDepositTicket& ticket) override;
    int GetItemCount(int& count) override;
    int Clean() override;
    IDepositTicket* CreateTicket(const std::string& text) override;
    IDepositTicket* CreateEmptyTicket() override;
    void FreeTicket(IDepositTicket* ticket) override;
    void SetProgress(IProgress* progress) override;
    IProgress* GetProgress() override;
    int FindDataStore(IDepositTicket& ticket, IDataStore*& store, int mode) override;
    int GetNewTicket(IDepositTicket& ticket) override;
    IDataStore* FindOrCreateDataStore(IDepositTicket& ticket, int mode) override;
    // The deposit keeps its streams: nothing to do.
    void DestroyDataStore(IDataStore* store) override;

private:
    std::vector<std::unique_ptr<IDataStore>>::iterator Find(const std::string& name);

    tvnFeature::ICryptoEngine& engine_;
    IProgress* progress_;
    std::vector<std::unique_ptr<IDataStore>> streams_;
    unsigned ticketCount_ = 0;
};

} // namespace tvnDB
