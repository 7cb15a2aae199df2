/*
 * Keeps blobs as a list of enciphering streams over memory buffers, each found by its name, which
 * is the text of its ticket. GetNewTicket makes up the text, FindOrCreateDataStore makes the
 * stream on first use, and lookups scan the list. Callers get plain pointers to streams the
 * deposit owns, valid until RemoveData, Clean or the destructor drops them.
 */
#include "tessaro/store/memory_deposit.h"

#include "tessaro/store/encryption_data_store_decorator.h"
#include "tessaro/store/memory_store.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace tvnDB {

CMemoryDeposit::CMemoryDeposit(tvnFeature::ICryptoEngine& engine, IProgress* progress)
    : engine_(engine), progress_(progress) {}

CMemoryDeposit::~CMemoryDeposit() {
    Clean();
}

std::vector<std::unique_ptr<IDataStore>>::iterator CMemoryDeposit::Find(const std::string& name) {
    return std::find_if(streams_.begin(), streams_.end(),
                        [&](const auto& stream) { return stream->GetName() == name; });
}

int CMemoryDeposit::GetNewTicket(IDepositTicket& ticket) {
    auto* simple = dynamic_cast<CSimpleDepositTicket*>(&ticket);
    if (!simple)
        return DepositNoTicket;
    // Eight hex digits of time, eight of counter and the closing null make 17. The counter keeps
    // tickets from the same second apart: the first two end in 00000000 and 00000001. Clean does
    // not restart it.
    char text[17];
    std::snprintf(text, sizeof text, "%.08X%.08X", static_cast<unsigned>(std::time(nullptr)),
                  ticketCount_++);
    simple->SetText(text);
    return 0;
}

IDataStore* CMemoryDeposit::FindOrCreateDataStore(IDepositTicket& ticket, int) {
    const std::string name = ticket.ToString();
    if (auto found = Find(name); found != streams_.end())
        return found->get();
    auto stream =
        std::make_unique<CEncryptionDataStoreDecorator>(engine_, std::make_unique<CMemoryStore>());
    stream->SetName(name);
    // Growing the vector moves the unique_ptrs, not the streams, so pointers handed out earlier
    // stay valid.
    streams_.push_back(std::move(stream));
    return streams_.back().get();
}

int CMemoryDeposit::FindDataStore(IDepositTicket& ticket, IDataStore*& store, int) {
    const auto found = Find(ticket.ToString());
    store = found == streams_.end() ? nullptr : found->get();
    return store ? 0 : DepositNotFound;
}

void CMemoryDeposit::DestroyDataStore(IDataStore*) {}

int CMemoryDeposit::RemoveData(IDepositTicket& ticket) {
    const auto found = Find(ticket.ToString());
    if (found == streams_.end())
        return DepositNotFound;
    streams_.erase(found);
    return 0;
}

int CMemoryDeposit::GetItemCount(int& count) {
    count = static_cast<int>(streams_.size());
    return 0;
}

int CMemoryDeposit::Clean() {
    streams_.clear();
    return 0;
}

IDepositTicket* CMemoryDeposit::CreateTicket(const std::string& text) {
    return new CSimpleDepositTicket(text);
}

IDepositTicket* CMemoryDeposit::CreateEmptyTicket() {
    return new CSimpleDepositTicket;
}

// Pairs with CreateTicket and CreateEmptyTicket, which hand out tickets made with new.
void CMemoryDeposit::FreeTicket(IDepositTicket* ticket) {
    delete ticket;
}

void CMemoryDeposit::SetProgress(IProgress* progress) {
    progress_ = progress;
}

IProgress* CMemoryDeposit::GetProgress() {
    return progress_;
}

} // namespace tvnDB
