#pragma once

// The blob deposit: large contents (attachment data, file contents) are put
// into it once, and the store keeps only the text of the ticket that names
// each. The put and get operations are common to every deposit; a deposit
// says where its blobs lie through the virtual operations.
//
// Every non-virtual operation returns 0 or the code of the first failing step
// with DepositFailure added.

#include "platform/win32/types.h"
#include "tessaro/store/data_store.h"
#include "tessaro/store/deposit_ticket.h"

#include <cstddef>
#include <string>
#include <vector>

class IProgress;

namespace tvnDB {

constexpr int DepositFailure = 0x20000;
// A deposit's result code as its callers get it: 0 stays 0.
inline int WithFailureBit(int result) { return result == 0 ? 0 : result | DepositFailure; }
// Result codes of the deposits, before DepositFailure is added.
constexpr int DepositNotFound = 1;
constexpr int DepositNoTicket = 2;
constexpr int DepositBufferTooSmall = 17;
constexpr int DepositCannotList = 0x10010;
constexpr int DepositCannotDelete = 0x1003F;

// Modes of the deposit's streams.
constexpr int DepositRead = 1;
constexpr int DepositWrite = 2;
// With DepositWrite: the stream makes a new blob and never writes over one that exists,
// even one another process of the same store placed since its ticket was handed out.
constexpr int DepositNew = 4;

class IDataDeposit {
public:
    virtual ~IDataDeposit();

    // The total size of everything the deposit holds; the base answers 0.
    virtual int GetSize(ULONGLONG& size);
    virtual int PrePutData();
    virtual int PostPutData();
    // Removes the blob at once, whatever rows still name it (see
    // RemoveDataAfterCommit).
    virtual int RemoveData(IDepositTicket& ticket) = 0;
    virtual int GetItemCount(int& count) = 0;
    virtual int Clean() = 0;
    // Null when no ticket can be made; the caller frees it with FreeTicket.
    virtual IDepositTicket* CreateTicket(const std::string& text) = 0;
    virtual IDepositTicket* CreateEmptyTicket() = 0;
    virtual void FreeTicket(IDepositTicket* ticket) = 0;
    virtual void SetProgress(IProgress* progress) = 0;
    virtual IProgress* GetProgress() = 0;
    // DepositNotFound, and no stream, when the blob does not exist.
    virtual int FindDataStore(IDepositTicket& ticket, IDataStore*& store, int mode) = 0;
    virtual int GetNewTicket(IDepositTicket& ticket) = 0;
    // Null when the ticket names no place of this deposit.
    virtual IDataStore* FindOrCreateDataStore(IDepositTicket& ticket, int mode) = 0;
    virtual void DestroyDataStore(IDataStore* store) = 0;

    // A deposit may put new blobs in place without flushing them to disk, so
    // that a batch of puts waits for the disk once: a killed process still
    // leaves each blob whole or absent, but a power failure may lose them
    // until FlushNewData. The store calls it before the commit (or, outside a
    // transaction, the statement) that records their tickets, and
    // ForgetNewData when it rolls those rows back. The base has nothing to
    // flush.
    virtual int FlushNewData();
    virtual void ForgetNewData();

    int PutData(IDataStore& source, IDepositTicket& ticket);
    int GetData(IDepositTicket& ticket, IDataStore& target);
    // The blob's stored size (for the file deposit the enciphered file's).
    int GetSize(IDepositTicket& ticket, ULONGLONG& size);

    // The ticket-text forms.
    int PutFile(const std::u16string& path, std::string& ticket);
    int PutBuffer(const unsigned char* bytes, DWORD length, std::string& ticket);
    int PutString(const std::string& text, std::string& ticket);
    int PutWString(const std::u16string& text, std::string& ticket);
    int GetFile(const std::string& ticket, const std::u16string& path);
    // Without a buffer only `length` is set to the blob's length; a buffer
    // shorter than the blob gives DepositBufferTooSmall and a length of 0.
    int GetBuffer(const std::string& ticket, unsigned char* buffer, DWORD& length);
    int GetSize(const std::string& ticket, ULONGLONG& size);
    int GetString(const std::string& ticket, std::string& text);
    int GetWString(const std::string& ticket, std::u16string& text);
    int RemoveData(const std::string& ticket);

    // Removal of blobs whose rows are deleted inside a transaction: the blob
    // must outlive the rows until their removal is committed, or a rollback
    // would leave rows that name deleted content. The store queues the
    // tickets as it deletes rows, removes them once its commit succeeded and
    // forgets them when it rolls back. Outside a transaction the store
    // commits them right after the statement.
    void RemoveDataAfterCommit(const std::string& ticket);
    // Removes every queued blob; the first failure is returned (the others
    // are still tried), and the queue is empty afterwards.
    int RemoveCommittedData();
    // Empties the queue without removing anything.
    void ForgetPendingRemovals();
    // Forgets those queued after the first `mark` (a size of PendingRemovals).
    void ForgetPendingRemovalsSince(std::size_t mark);
    const std::vector<std::string>& PendingRemovals() const { return pendingRemovals_; }

private:
    int PutThroughTicket(IDataStore& source, std::string& ticket);
    int GetThroughTicket(const std::string& ticket, IDataStore& target);

    std::vector<std::string> pendingRemovals_;
};

} // namespace tvnDB
