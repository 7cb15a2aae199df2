/*
 * Builds the convenience operations of a data deposit on the few a concrete deposit supplies:
 * making tickets, opening streams and removing data. Calls for files, buffers and strings wrap
 * their data in a store, turn ticket text into a ticket object and end in PutData or GetData,
 * which copy from one stream to another. Tickets and streams go back to the deposit through two
 * holders, on every return path. Removals can also be queued by ticket text, to be run together
 * later or dropped.
 */
#include "tessaro/store/data_deposit.h"

#include "tessaro/interfaces/thread_safe_progress.h"
#include "tessaro/store/file_store.h"
#include "tessaro/store/memory_store.h"
#include "tessaro/toolbox/conversions.h"

#include <memory>

namespace tvnDB {

namespace {

// Frees the deposit's ticket at the end of a ticket-text operation.
class TicketHolder {
public:
    // A null ticket is accepted and then not freed; the operations test get() before they use it.
    TicketHolder(IDataDeposit& deposit, IDepositTicket* ticket)
        : deposit_(deposit), ticket_(ticket) {}
    ~TicketHolder() {
        if (ticket_)
            deposit_.FreeTicket(ticket_);
    }
    // A copy would free the same ticket a second time.
    TicketHolder(const TicketHolder&) = delete;
    TicketHolder& operator=(const TicketHolder&) = delete;

    IDepositTicket* get() const { return ticket_; }

private:
    IDataDeposit& deposit_;
    IDepositTicket* ticket_;
};

// Destroys a stream the deposit made, through the deposit.
class StoreHolder {
public:
    StoreHolder(IDataDeposit& deposit, IDataStore* store) : deposit_(deposit), store_(store) {}
    ~StoreHolder() {
        if (store_)
            deposit_.DestroyDataStore(store_);
    }
    StoreHolder(const StoreHolder&) = delete;
    StoreHolder& operator=(const StoreHolder&) = delete;

private:
    IDataDeposit& deposit_;
    IDataStore* store_;
};

// Copies need a progress; a deposit without one reports to nobody.
int Copy(IDataDeposit& deposit, IDataStore& from, IDataStore& to) {
    if (IProgress* progress = deposit.GetProgress())
        return from.CopyTo(to, *progress, 0);
    ThreadSafeProgress silent;
    return from.CopyTo(to, silent, 0);
}

} // namespace

IDataDeposit::~IDataDeposit() = default;

// The default reports 0 with success, so a zero from a deposit that does not override this says
// nothing about its contents.
int IDataDeposit::GetSize(ULONGLONG& size) {
    size = 0;
    return 0;
}

// Called by PutData before a ticket is drawn; a nonzero answer from an override stops the put
// there.
int IDataDeposit::PrePutData() {
    return 0;
}

int IDataDeposit::PostPutData() {
    return 0;
}

int IDataDeposit::FlushNewData() {
    return 0;
}

void IDataDeposit::ForgetNewData() {}

int IDataDeposit::PutData(IDataStore& source, IDepositTicket& ticket) {
    int result = PrePutData();
    if (result == 0)
        result = GetNewTicket(ticket);
    if (result != 0)
        return WithFailureBit(result);
    IDataStore* target = FindOrCreateDataStore(ticket, DepositWrite | DepositNew);
    if (!target)
        return WithFailureBit(DepositNotFound);
    {
        // The inner block gives the target stream back before PostPutData runs, so an override of
        // that hook works after the stream is finished. The hook is skipped when the copy failed.
        StoreHolder holder(*this, target);
        result = Copy(*this, source, *target);
    }
    if (result == 0)
        result = PostPutData();
    return WithFailureBit(result);
}

int IDataDeposit::GetData(IDepositTicket& ticket, IDataStore& target) {
    IDataStore* source = nullptr;
    int result = FindDataStore(ticket, source, DepositRead);
    // On failure no holder has been made yet, so source is neither used nor destroyed.
    if (result != 0)
        return WithFailureBit(result);
    StoreHolder holder(*this, source);
    return WithFailureBit(Copy(*this, *source, target));
}

int IDataDeposit::GetSize(IDepositTicket& ticket, ULONGLONG& size) {
    size = 0;
    IDataStore* source = nullptr;
    int result = FindDataStore(ticket, source, DepositRead);
    if (result != 0)
        return WithFailureBit(result);
    StoreHolder holder(*this, source);
    return WithFailureBit(source->GetSize(size));
}

int IDataDeposit::PutThroughTicket(IDataStore& source, std::string& ticket) {
    TicketHolder holder(*this, CreateEmptyTicket());
    if (!holder.get())
        return WithFailureBit(DepositNoTicket);
    const int result = PutData(source, *holder.get());
    // The caller's ticket text is replaced only on success; after a failure it still holds its
    // former value.
    if (result == 0)
        ticket = holder.get()->ToString();
    return result;
}

int IDataDeposit::GetThroughTicket(const std::string& ticket, IDataStore& target) {
    TicketHolder holder(*this, CreateTicket(ticket));
    if (!holder.get())
        return WithFailureBit(DepositNoTicket);
    return GetData(*holder.get(), target);
}

int IDataDeposit::PutFile(const std::u16string& path, std::string& ticket) {
    CFileStore source(path, DepositRead);
    return PutThroughTicket(source, ticket);
}

int IDataDeposit::PutBuffer(const unsigned char* bytes, DWORD length, std::string& ticket) {
    CMemoryStore source(bytes, length);
    return PutThroughTicket(source, ticket);
}

int IDataDeposit::PutString(const std::string& text, std::string& ticket) {
    // The length goes along with the bytes, so zero bytes inside the text are stored and no
    // terminating zero is added.
    return PutBuffer(reinterpret_cast<const unsigned char*>(text.data()),
                     static_cast<DWORD>(text.size()), ticket);
}

int IDataDeposit::PutWString(const std::u16string& text, std::string& ticket) {
    std::string utf8;
    WStringToUtf8(text, utf8);
    return PutString(utf8, ticket);
}

int IDataDeposit::GetFile(const std::string& ticket, const std::u16string& path) {
    CFileStore target(path, DepositWrite);
    return GetThroughTicket(ticket, target);
}

int IDataDeposit::GetBuffer(const std::string& ticket, unsigned char* buffer, DWORD& length) {
    CMemoryStore target;
    const int result = GetThroughTicket(ticket, target);
    if (result != 0)
        return result;
    const auto& bytes = target.Bytes();
    // A null buffer asks for the length only, and a second call then fetches the bytes. With 10
    // bytes stored and a length of 8, the call fails and sets length to 0, not to the 10 needed.
    // Both kinds of call read the whole data first.
    if (!buffer) {
        length = static_cast<DWORD>(bytes.size());
        return 0;
    }
    if (bytes.size() > length) {
        length = 0;
        return WithFailureBit(DepositBufferTooSmall);
    }
    std::copy(bytes.begin(), bytes.end(), buffer);
    length = static_cast<DWORD>(bytes.size());
    return 0;
}

int IDataDeposit::GetSize(const std::string& ticket, ULONGLONG& size) {
    size = 0;
    TicketHolder holder(*this, CreateTicket(ticket));
    if (!holder.get())
        return WithFailureBit(DepositNoTicket);
    return GetSize(*holder.get(), size);
}

int IDataDeposit::GetString(const std::string& ticket, std::string& text) {
    CMemoryStore target;
    const int result = GetThroughTicket(ticket, target);
    // Cleared before the result is looked at, so a failure never leaves old text behind.
    text.clear();
    if (result != 0)
        return result;
    const auto& bytes = target.Bytes();
    // The bytes "ab", zero, "cd" come back as "ab" after the cut below; GetBuffer returns all
    // five.
    text.assign(bytes.begin(), bytes.end());
    // The text ends at its first zero byte, as a zero-terminated copy would.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return 0;
}

int IDataDeposit::GetWString(const std::string& ticket, std::u16string& text) {
    std::string utf8;
    const int result = GetString(ticket, utf8);
    text.clear();
    Utf8ToWString(utf8, text);
    return result;
}

int IDataDeposit::RemoveData(const std::string& ticket) {
    TicketHolder holder(*this, CreateTicket(ticket));
    if (!holder.get())
        return WithFailureBit(DepositNoTicket);
    return WithFailureBit(RemoveData(*holder.get()));
}

void IDataDeposit::RemoveDataAfterCommit(const std::string& ticket) {
    // Only the text is kept. No ticket is made or checked until RemoveCommittedData runs, and a
    // text queued twice is removed twice.
    pendingRemovals_.push_back(ticket);
}

int IDataDeposit::RemoveCommittedData() {
    int first = 0;
    std::vector<std::string> tickets;
    // The queue is emptied before the first removal, so a removal that fails is not tried again by
    // the next call, and a ticket queued during the loop waits for that call.
    tickets.swap(pendingRemovals_);
    for (const std::string& ticket : tickets) {
        const int result = RemoveData(ticket);
        // A failure does not stop the loop. If the second and third of three tickets fail, all
        // three are tried and the second's code is returned.
        if (first == 0)
            first = result;
    }
    return first;
}

void IDataDeposit::ForgetPendingRemovals() {
    pendingRemovals_.clear();
}

void IDataDeposit::ForgetPendingRemovalsSince(std::size_t mark) {
    // The mark is a queue length noted earlier: with five tickets queued and a mark of 3, the last
    // two are dropped. The test keeps resize from growing the queue with empty tickets when the
    // mark is larger.
    if (mark < pendingRemovals_.size())
        pendingRemovals_.resize(mark);
}

} // namespace tvnDB
