#pragma once

// The user's network actions on the mail of the profile's own store: receiving a POP3
// account into the store on a worker thread while the calling thread stays responsive,
// replies and forwards, sending over SMTP and reporting refused recipients, typed
// recipients and attachments of an item being edited.
//
// A received message is deleted on the server only after the store has committed it
// (and its id), so a reception cut at any point loses no mail and stores none twice
// on the next run. A message is known again by the digest of its header; one whose
// Message-ID another mail already holds is never deleted before it is stored itself.

#include "tessaro/items/pop_account_item.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class IProgress;
class CSMTP;
struct ServerResult;
namespace tvnDB {
class CDB;
class IIdListStorage;
} // namespace tvnDB
namespace tvnItem {
class CSuperItem;
class CMailItem;
class CDestItem;
} // namespace tvnItem

inline constexpr int CodeReceptionCancelled = 0x1006A;
inline constexpr int CodeRelayStateRefused = 0x1004B;
inline constexpr int CodeSomeMailsFailed = 0x10012;

// Reply kinds.
inline constexpr int ReplyToSender = 16;
inline constexpr int ReplyToAll = 32;
inline constexpr int Forward = 64;
inline constexpr int SendFailureReport = 128;

// How far a reception is, in percent of the server's message count; safe for any count.
int ReceptionPercent(int number, int count);

// One received account's outcome.
struct AccountResult {
    std::string name;
    int code = 0;
};

class CEventUserNetwork {
public:
    // Neither is owned.
    CEventUserNetwork(tvnDB::CDB* store, tvnDB::IIdListStorage* idStorage);
    ~CEventUserNetwork();

    // Receives the account's mail into the store; `referenceTime` (UTC seconds, 0 for
    // now) is what the remove-after-days rule measures from. 0, CodeReceptionCancelled,
    // or the POP3 client's or the store's code (with UserActionBit when `results` is given).
    int ReceivePOP(CPOPAccountItem account, IProgress* progress, std::vector<AccountResult>* results,
                   std::int64_t referenceTime);

    int Reply(const std::u16string& id, tvnItem::CSuperItem* newItem, int kind);
    int BuildReply(tvnItem::CMailItem& source, tvnItem::CSuperItem& newItem, int kind);
    // A reply to (or forward of) a post: the profile's Exchange identity as sender, the
    // post quoted with its date, folder and conversation.
    int fPostReply(tvnItem::CMailItem* source, tvnItem::CSuperItem* newItem, int kind);

    // Sends one mail and files it: into the sent items on success, back into the outbox
    // on failure. A failure is answered as it is: no second attempt by another way. When
    // the profile's mail source is Exchange, the mail goes through it (opened first when
    // it is not) and never over SMTP.
    int SendItem(CSMTP& smtp, tvnItem::CSuperItem* item);
    // Sends every mail of the outbox as the given sender; 0, CodeItemNotFound for an empty
    // outbox, CodeSomeMailsFailed when a mail failed or had refused recipients.
    int SendAll(CSMTP* smtp, const std::u16string& fromName, const std::u16string& fromAddress);
    // Files a report mail into the inbox: the refusals (or the failure) and the sent mail.
    int ReportSendFailure(const std::vector<ServerResult>& refused, tvnItem::CSuperItem& sent);

    void AnalyseTo(std::vector<tvnItem::CDestItem>& attached, const std::u16string& typed,
                   std::vector<tvnItem::CDestItem>& recipients, std::u16string& display, int flag);
    // Attaches the file (named by its last path component); an item in state 1 turns 2.
    int AddAttachment(const std::u16string& file, tvnItem::CSuperItem* item);
    int RemoveAttachment(const std::u16string& name, tvnItem::CSuperItem* item);

    // Called after each message's store commit, before the server is told to delete it.
    static void SetCommitHookForTests(std::function<void()> hook);

private:
    struct Reception;
    int SendThroughMailSource(CSMTP& smtp, tvnItem::CMailItem& mail);
    void ReceivePOPWorker(Reception& reception);
    int StoreMessage(Reception& reception, const std::string& text, const std::u16string& internetId,
                     const std::string& digest);
    // What the reception knows of one server message, from its header.
    struct MessageIdentity {
        std::u16string internetId; // its Message-ID, else its digest
        std::string digest;        // SHA-1 of the header, upper-case hexadecimal
        bool receivedBefore = false;
        bool idTaken = false;      // the internet id is held or recorded, maybe for another mail
        bool inStore = false;
        bool recorded = false;
    };
    MessageIdentity Identify(const Reception& reception, const std::string& header,
                             const tvnItem::CMailItem& headerMail) const;
    bool IsRecorded(const std::string& id) const;

    tvnDB::CDB* cStore;
    tvnDB::IIdListStorage* cIdStorage;
    // The exchange between the worker and the calling thread.
    std::mutex cLock;
    bool cCancelRequested = false;
    bool cStepped = false;
    std::u16string cPendingStatus;
    int cPendingMaximum = 0;
    bool cMaximumChanged = false;
};
