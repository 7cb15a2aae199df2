/*
 * Moves mail between the store and the POP, SMTP and Exchange sides, drafts replies and edits
 * attachments. Reception runs on a worker thread while the calling thread pumps window messages
 * and shows progress; the two exchange flags under cLock, and the result comes back through a
 * Reception record under its own lock. A message is recognised by its Message-ID and by a digest
 * of its header, is stored together with those ids in one transaction, and only after that may it
 * be deleted from the server. Sending goes from SendAll through SendItem to SendThroughMailSource;
 * the mail is then filed under Sent or Outbox, and failures come back to the user as a report
 * mail.
 */
#include "tessaro/controller/event_user_network.h"

#include "platform/text/encoding.h"
#include "platform/text/format.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/controller/store_transaction.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/interfaces/progress.h"
#include "tessaro/interfaces/thread_safe_progress.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/internet/pop_client.h"
#include "tessaro/internet/smtp_client.h"
#include "tessaro/internet/smtp_pop_translator.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/super_item.h"
#include "tessaro/store/account_storage.h"
#include "tessaro/toolbox/crypto/digests.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <optional>
#include <ctime>
#include <thread>

namespace {

constexpr int DefaultInbox = 1;
constexpr int DefaultDrafts = 2;
constexpr int DefaultOutbox = 4;
constexpr int DefaultSent = 5;
// "Please wait while checking exchange parameters..."
constexpr int CheckingExchangeText = 4233;

// The static lives inside the function, so it is built on first use and shared by the whole
// process. The reference lets the setter replace it and the worker call it. The worker reads it
// without a lock, so it has to be set before a reception starts.
std::function<void()>& CommitHook() {
    static std::function<void()> hook;
    return hook;
}

std::int64_t Now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Widens the single-byte text of account fields and digests. A hexadecimal digest is plain ASCII
// and keeps its characters, which is what lets Identify compare it with the UTF-16 ids from the
// store.
std::u16string Wide(const std::string& text) {
    return platform::Windows1252ToUtf16(text);
}

// The store's return code is not passed on: if the store writes no id, the caller gets an empty
// one.
std::u16string DefaultFolder(tvnDB::CDB* store, int number) {
    std::u16string id;
    store->GetDefaultFolder(id, number);
    return id;
}

// The message's date as the removal rule measures it: when it was sent, else when received.
std::int64_t MessageDate(const tvnItem::CMailItem& mail) {
    // A time of 0 counts as "not set". If both dates are 0 the result is 0 too, and the message
    // then looks as old as the reference time itself.
    const std::int64_t sent = mail.GetcDateSend().Get();
    return sent != 0 ? sent : mail.GetcDateReciep().Get();
}


// Strips spaces and tabs only, not line ends. For " a b" followed by a tab, first is 1 and last is
// 3, so three characters are kept: "a b". The early return is needed because substr throws when
// its start lies beyond the end of the text.
std::u16string Trimmed(const std::u16string& text) {
    const std::size_t first = text.find_first_not_of(u" \t");
    if (first == std::u16string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(u" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

// State of one reception, shared by ReceivePOP and its worker. It lives on ReceivePOP's stack, so
// the worker must be joined before that function leaves the block. The id sets are filled before
// the thread starts and touched only by the worker afterwards; done and result are exchanged under
// doneLock.
struct CEventUserNetwork::Reception {
    CPOPAccountItem account;
    std::int64_t referenceTime = 0;
    // Internet ids found in the store at the start, extended with each message stored since, so
    // that a second copy in the same session is noticed.
    std::set<std::u16string> storedIds;
    // Header digests of the messages stored during this reception.
    std::set<std::string> receivedDigests;
    std::mutex doneLock;
    std::condition_variable doneChanged;
    bool done = false;
    int result = 0;
};

CEventUserNetwork::CEventUserNetwork(tvnDB::CDB* store, tvnDB::IIdListStorage* idStorage)
    : cStore(store), cIdStorage(idStorage) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

CEventUserNetwork::~CEventUserNetwork() = default;

void CEventUserNetwork::SetCommitHookForTests(std::function<void()> hook) {
    CommitHook() = std::move(hook);
}

// Runs one account's reception to its end and returns only when the worker has finished. Without a
// store, or when the id list cannot be read, no thread is started and the error goes straight to
// the results. A referenceTime of 0 means the current time.
int CEventUserNetwork::ReceivePOP(CPOPAccountItem account, IProgress* progress,
                                  std::vector<AccountResult>* results, std::int64_t referenceTime) {
    TraceWrite(20, u"CEventUserNetwork::ReceivePOP IN");
    Reception reception;
    reception.account = account;
    std::vector<std::u16string> ids;
    int result = cStore ? cStore->GetInternetIdList(ids) : CodeMissingArgument;
    if (result == 0) {
        reception.storedIds.insert(ids.begin(), ids.end());
        // The reference is UTC, as every item time: no time-zone shift.
        reception.referenceTime = referenceTime != 0 ? referenceTime : Now();
        {
            // Flags left by an earlier reception are cleared before the worker exists; an old
            // cancel request would otherwise stop the new one at its first check.
            std::lock_guard guard(cLock);
            cCancelRequested = false;
            cStepped = false;
            cMaximumChanged = false;
            cPendingStatus.clear();
        }
        std::thread worker([this, &reception] { ReceivePOPWorker(reception); });
        bool cancelled = false;
        for (;;) {
            {
                // Waits at most 100 ms, then gives the window messages a turn. The predicate is
                // tested before waiting and after each wake-up, so a worker that finishes early is
                // not missed and a spurious wake-up does not end the loop.
                std::unique_lock wait(reception.doneLock);
                if (reception.doneChanged.wait_for(wait, std::chrono::milliseconds(100),
                                                   [&] { return reception.done; }))
                    break;
            }
            PumpMessages();
            // After a cancel the loop goes on pumping messages and waiting for the worker, but no
            // longer touches the progress object.
            if (!progress || cancelled)
                continue;
            bool stepped = false;
            std::u16string status;
            int maximum = 0;
            bool maximumChanged = false;
            {
                // The swaps take the news and reset it under a single lock, so nothing posted in
                // between is lost. The progress calls come after the lock is released, which keeps
                // slow display work from holding up the worker.
                std::lock_guard guard(cLock);
                std::swap(stepped, cStepped);
                std::swap(status, cPendingStatus);
                std::swap(maximumChanged, cMaximumChanged);
                maximum = cPendingMaximum;
            }
            if (stepped)
                progress->IncrementBar();
            if (!status.empty())
                progress->SetTitle(status);
            if (maximumChanged)
                progress->SetMax(static_cast<LONGLONG>(maximum));
            if (progress->IsCancelled()) {
                cancelled = true;
                progress->IncrementBar();
                std::lock_guard guard(cLock);
                cCancelRequested = true;
            }
        }
        // The join has to come before the Reception record leaves its scope, since the worker
        // holds a reference to it. A cancel takes precedence over whatever result the worker
        // reported.
        worker.join();
        result = cancelled ? CodeReceptionCancelled : reception.result;
    }
    // When the caller collects results, the returned code goes through WithUserBit as well as the
    // stored one; without a list the plain code is returned.
    if (results) {
        result = WithUserBit(result);
        results->push_back({account.GetcAccountName(), result});
    }
    TraceWrite(20, u"CEventUserNetwork::ReceivePOP OUT");
    return result;
}

// Message 1 of 3 gives 33, because the division drops the fraction. The product is formed in 64
// bits: 30,000,000 times 100 would not fit a 32-bit int. A count of zero or less gives 0 instead
// of dividing by it.
int ReceptionPercent(int number, int count) {
    if (count <= 0)
        return 0;
    return static_cast<int>(static_cast<std::int64_t>(number) * 100 / count);
}

// Decides what is already known about a message from its header alone, without changing the store
// or the reception. Suppose a new mail reuses the Message-ID of a stored one: its digest is
// unknown, so receivedBefore is false, but idTaken is true. ReceivePOPWorker uses that difference
// to avoid treating the new mail as the old one.
CEventUserNetwork::MessageIdentity CEventUserNetwork::Identify(const Reception& reception, const std::string& header,
                                                                const tvnItem::CMailItem& headerMail) const {
    MessageIdentity identity;
    identity.digest = Sha1DigestHex(header);
    const std::u16string digestId = Wide(identity.digest);
    identity.internetId = headerMail.GetcInternetId();
    if (identity.internetId.empty()) {
        TraceWrite(40, u"CEventUser::ReceivePOP There is no lInternetId");
        identity.internetId = digestId;
        TraceWrite(40, u"CEventUser::ReceivePOP Given lInternetId: <%s>", identity.internetId);
    }
    // Holds for a message with no Message-ID, whose digest has just been put in its place. For
    // such a message the digest is the id, so both questions about recording get the same answer.
    const bool withoutMessageId = identity.internetId == digestId;
    const bool digestRecorded = reception.receivedDigests.count(identity.digest) != 0 || IsRecorded(identity.digest);
    const bool idRecorded = withoutMessageId ? digestRecorded : IsRecorded(platform::Utf16ToUtf8(identity.internetId));
    const bool idInStore = reception.storedIds.count(identity.internetId) != 0;
    // The header's digest names this very message; a Message-ID alone may be reused by another mail.
    identity.receivedBefore = digestRecorded || (withoutMessageId && idInStore);
    identity.idTaken = idInStore || idRecorded;
    // inStore and recorded are kept apart for the remove-after-trash rule: a message that is
    // recorded but no longer in the store was received once and has since left it.
    identity.inStore = idInStore || reception.storedIds.count(digestId) != 0;
    identity.recorded = idRecorded || digestRecorded;
    return identity;
}

// Without an id storage nothing counts as recorded, and messages are then recognised only by the
// store's ids and by the digests of the current reception.
bool CEventUserNetwork::IsRecorded(const std::string& id) const {
    return cIdStorage && cIdStorage->isAlreadyInStorage(id);
}

// Decodes a whole message into a new unread mail and inserts it with its ids. The account's own
// inbox is used if it names one, otherwise the store's default. The caller may delete the message
// from the server only when this gives 0.
int CEventUserNetwork::StoreMessage(Reception& reception, const std::string& text,
                                    const std::u16string& internetId, const std::string& digest) {
    tvnItem::CSuperItem item(KindMail);
    auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem());
    CSMTPPOPTranslator::DecodeDATABuffer(*mail, text);
    std::u16string folder = Wide(reception.account.GetInboxId());
    if (folder.empty())
        folder = DefaultFolder(cStore, DefaultInbox);
    mail->SetcIdParent(folder);
    mail->SetcState(StateReceived);
    mail->SetcRead(MailUnread);
    std::u16string body = mail->GetcBody();
    // Runs only when the body has no CR LF pair at all, so "a\nb" becomes "a\r\nb". A body with
    // even one pair is left alone, which keeps a carriage return from being doubled.
    if (body.find(u"\r\n") == std::u16string::npos) {
        std::u16string fixed;
        for (const char16_t c : body) {
            if (c == u'\n')
                fixed += u'\r';
            fixed += c;
        }
        mail->SetcBody(fixed);
    }
    mail->SetcId(NewItemId());
    mail->SetcInternetId(internetId);
    CEventUserSync::AdjustParents(&item);
    // The mail and its id are one commit: after it, the server may forget the message.
    StoreTransaction transaction(cStore);
    int result = cStore->InsertItem(&item);
    // Each insertion runs only while the result is still 0, so Finish gets the first failure. The
    // digest is skipped when it already serves as the internet id, as it does for a mail without a
    // Message-ID; it would otherwise be inserted twice.
    const std::string recordedId = platform::Utf16ToUtf8(internetId);
    if (result == 0 && cIdStorage)
        result = cIdStorage->InsertId(recordedId);
    // The digest too, so that this very message is known again whatever its Message-ID.
    if (result == 0 && cIdStorage && digest != recordedId)
        result = cIdStorage->InsertId(digest);
    return transaction.Finish(result);
}

namespace {

// Stop as the user's progress asked for it, seen by the POP client in every wait:
// a slow server cannot hold a stopped reception.
class ReceptionStop : public ThreadSafeProgress {
public:
    // Both overrides ask the same question, so it does not matter which one the POP client polls.
    // The worker's question takes cLock, which is why the worker does not hold that lock across a
    // POP call.
    explicit ReceptionStop(std::function<bool()> asked) : cAsked(std::move(asked)) {}
    bool IsCancelled() override { return cAsked(); }
    bool ShouldContinue() override { return !cAsked(); }

private:
    std::function<bool()> cAsked;
};

// The server refused this message (-ERR), or it was too large to keep: the others can
// still come over the connection.
bool IsRefusal(int result) {
    return result < 0 || result == CodePopMessageTooLarge;
}

// The connection is gone: no later message can come.
bool EndsTheSession(int result) {
    // The test for a positive value comes first because the flag is a bit test: a negative refusal
    // code has many high bits set and could match the flag by accident.
    return result > 0 && (result & CodeMailConnectionFlag) != 0;
}

// A TOP answer with no header line gives nothing to know the message by.
bool HoldsNoHeader(const std::string& header) {
    // An empty answer and one made only of line ends both count as no header.
    return header.find_first_not_of("\r\n") == std::string::npos;
}

// The header block of a whole message, with the blank line that ends it, as TOP gives it.
std::string HeaderOf(const std::string& message) {
    // Adding 4 keeps both line ends: in "A: 1\r\n\r\nhi" the pair of line ends is found at 4, so
    // the first 8 characters are returned. The form must match what TOP gives, because the digest
    // is taken over this exact text.
    const std::size_t end = message.find("\r\n\r\n");
    return end == std::string::npos ? message + "\r\n" : message.substr(0, end + 4);
}

} // namespace

// Thread body of a reception: connect, ask for the count, then for each message read the header,
// decide, fetch and store if needed, and delete if the rules say so. It does not touch the user's
// progress object; it leaves its news under cLock for ReceivePOP to pick up. The record's done
// flag is set last.
void CEventUserNetwork::ReceivePOPWorker(Reception& reception) {
    CPOPAccountItem& account = reception.account;
    CPOP pop;
    pop.SetcUserName(account.GetcUserName());
    pop.SetcPassword(account.GetcPassword());
    pop.SetcServerName(account.GetcServerName());
    pop.SetcPort(account.GetcPort());
    pop.SetcSSLFlag(account.GetcSSL());
    const std::u16string status = Wide(account.GetcAccountName()) + u" - " + Wide(account.GetcServerName());
    ReceptionStop stop([this] {
        std::lock_guard guard(cLock);
        return cCancelRequested;
    });
    pop.SetStopSink(&stop);
    int refused = 0;
    int result = pop.Connect();
    if (result == 0) {
        int count = 0;
        result = pop.Order_STAT(count);
        {
            std::lock_guard guard(cLock);
            cPendingMaximum = count;
            cMaximumChanged = true;
        }
        for (int number = 1; result == 0 && number <= count; ++number) {
            {
                std::lock_guard guard(cLock);
                if (cCancelRequested)
                    break;
            }
            std::string header;
            // The whole message, when its header had to be taken from it.
            std::optional<std::string> whole;
            // Asks for the header and no body lines, so a message that is already known does not
            // have to be downloaded in full.
            int topResult = pop.Order_TOP(number, 0, header);
            if (topResult == 0 && HoldsNoHeader(header)) {
                // Every such message would pass for the first one received, and be deleted unstored.
                std::string text;
                topResult = pop.Order_RETR(number, text, &stop);
                if (topResult == 0) {
                    header = HeaderOf(text);
                    whole = std::move(text);
                }
            }
            if (topResult != 0) {
                // A lost connection ends the reception as a failure; a refused message is skipped
                // and reported at the end.
                if (EndsTheSession(topResult)) {
                    // The continue goes back to the loop condition, which sees the nonzero result
                    // and ends the loop, so the disconnect and the final report still run.
                    result = topResult;
                    continue;
                }
                TraceWrite(20, u"CEventUserNetwork::ReceivePOP message <%d> refused: <%d>", number, topResult);
                refused += IsRefusal(topResult) ? 1 : 0;
                continue;
            }
            tvnItem::CMailItem headerMail;
            CSMTPPOPTranslator::DecodeDATABuffer(headerMail, header);
            MessageIdentity identity = Identify(reception, header, headerMail);
            const std::int64_t age = reception.referenceTime - MessageDate(headerMail);
            // Compared directly with a difference of times in seconds. With 86400, a message
            // 100000 seconds older than the reference is removed, while one exactly 86400 seconds
            // older stays. A value of 0 or less turns this rule off.
            const int keepSeconds = account.GetRemoveAfterXDay();
            // Signed 64-bit times: a message dated in the future is never "old".
            const bool remove = account.GetLeaveOnServer() == 0
                                || (account.GetRemoveAfterTrash() != 0 && !identity.inStore && identity.recorded)
                                || (keepSeconds > 0 && age > keepSeconds);
            // Stays 0 when nothing has to be fetched, so a message received earlier can still be
            // deleted if the rules ask for it. There are three other cases: an unknown message is
            // stored under its own id; one whose id is taken but which is due for removal is
            // stored under its digest; one whose id is taken and which may stay is left on the
            // server unfetched.
            int handled = 0;
            bool store = false;
            if (!identity.receivedBefore && !identity.idTaken) {
                store = true;
            } else if (!identity.receivedBefore && remove) {
                // Its Message-ID belongs to a mail received before, which may be another one: it is
                // kept under its own digest rather than deleted unseen.
                store = true;
                identity.internetId = Wide(identity.digest);
            }
            if (store) {
                std::string text;
                // A message already downloaded to get at its header is not fetched again; its text
                // is moved into place instead.
                handled = whole ? 0 : pop.Order_RETR(number, text, &stop);
                if (whole)
                    text = std::move(*whole);
                // A refusal leaves handled nonzero, so the message is neither stored nor deleted,
                // and it is counted for the final result.
                if (IsRefusal(handled)) {
                    TraceWrite(20, u"CEventUserNetwork::ReceivePOP message <%d> refused: <%d>", number, handled);
                    ++refused;
                }
                if (handled == 0)
                    handled = StoreMessage(reception, text, identity.internetId, identity.digest);
                if (handled == 0) {
                    // Remembered only after the store has accepted the mail. A failed insertion
                    // must not make a later copy in this session look received.
                    reception.storedIds.insert(identity.internetId);
                    reception.receivedDigests.insert(identity.digest);
                    if (CommitHook())
                        CommitHook()();
                }
            }
            // Whatever the rules say goes only once it is in the store.
            if (handled == 0 && remove)
                pop.Order_DELE(number);
            else if (EndsTheSession(handled))
                result = handled;
            // Held to the end of the loop body, so the step and its text are published together.
            // For message 3 of 8 the text ends in "37 %".
            std::lock_guard guard(cLock);
            cStepped = true;
            cPendingStatus = status + platform::Format(u" - %d %%", ReceptionPercent(number, count));
        }
    }
    // Also reached after a failed connection or a stop. The session is ended before done is set,
    // so ReceivePOP does not return while the worker is still using the connection.
    pop.Disconnect();
    // Refused messages are reported only when nothing worse happened; the messages that did arrive
    // stay stored.
    if (result == 0 && refused != 0)
        result = CodeSomeMailsFailed;
    // The result is written before done and under the same lock, so the waiting thread cannot see
    // done without also seeing the result.
    std::lock_guard guard(reception.doneLock);
    reception.result = result;
    reception.done = true;
    reception.doneChanged.notify_all();
}

// Looks the id up as a mail first and, if the search works but finds nothing, as a post. A search
// that fails outright ends the attempt with its own code, while "not found" is reported only after
// both kinds have been tried.
int CEventUserNetwork::Reply(const std::u16string& id, tvnItem::CSuperItem* newItem, int kind) {
    TraceWrite(20, u"CEventUserNetwork::Reply IN");
    if (!newItem)
        return CodeMissingArgument;
    tvnItem::CSuperItem found(KindMail);
    int state = 0;
    int result = cStore->SearchItem(id, &found, &state, 1);
    if (result == 0 && state == tvnDB::kSearchFound) {
        result = BuildReply(*dynamic_cast<tvnItem::CMailItem*>(found.GetItem()), *newItem, kind);
    } else if (result == 0) {
        tvnItem::CSuperItem post(KindPost);
        result = cStore->SearchItem(id, &post, &state, 1);
        if (result == 0 && state == tvnDB::kSearchFound)
            result = fPostReply(dynamic_cast<tvnItem::CMailItem*>(post.GetItem()), newItem, kind);
        else if (result == 0)
            result = CodeItemNotFound;
    }
    TraceWrite(20, u"CEventUserNetwork::Reply OUT");
    return WithUserBit(result);
}

// Fills newItem from source for a reply, a forward or a failure report; saving is left to the
// caller. A failed folder lookup does not stop the work: the draft is completed and the lookup's
// code is returned at the end.
int CEventUserNetwork::BuildReply(tvnItem::CMailItem& source, tvnItem::CSuperItem& newItem, int kind) {
    auto* mail = dynamic_cast<tvnItem::CMailItem*>(newItem.GetItem());
    if (!mail)
        return CodeMissingArgument;
    std::u16string folder;
    const int result = cStore->GetDefaultFolder(folder, kind == SendFailureReport ? DefaultInbox : DefaultDrafts);
    const std::u16string senderAddress = source.GetcFromAdress();
    tvnItem::CDestItem sender;
    // An empty address, or one beginning with "/", is not used as the visible name; the sender's
    // display name takes its place. The recipients of a reply to all follow the same rule for "/"
    // below.
    sender.SetcDisplayName(senderAddress.empty() || senderAddress[0] == u'/' ? source.GetcFrom() : senderAddress);
    std::u16string sourceId = source.GetcId();
    // A trailing slash is dropped before the suffix is added, so "abc/" and "abc" both give
    // "abc_RE".
    if (!sourceId.empty() && sourceId.back() == u'/')
        sourceId.pop_back();
    sender.SetcId(sourceId + u"_RE");
    sender.SetcAdress(senderAddress);
    sender.SetcSMTPAdress(senderAddress);
    sender.SetcFlag(1);
    std::vector<tvnItem::CDestItem> recipients;
    if (kind == ReplyToAll) {
        // The recipient is taken by value, so changing its display name does not alter the source
        // mail. The original recipients come first and the sender is appended after them.
        for (tvnItem::CDestItem recipient : source.GetcTo()) {
            if (!recipient.GetcAdress().empty() && recipient.GetcAdress()[0] != u'/')
                recipient.SetcDisplayName(recipient.GetcAdress());
            recipients.push_back(recipient);
        }
    }
    if (!senderAddress.empty() && (kind == ReplyToSender || kind == ReplyToAll || kind == SendFailureReport))
        recipients.push_back(sender);
    mail->SetcIdParent(folder);
    mail->SetcTo(recipients);
    mail->SetcEditable(EditableDraft);
    mail->SetcState(StateNew);
    if (kind == ReplyToSender || kind == ReplyToAll)
        mail->SetcSubject(GetLocalizedString(1399) + source.GetcSubject());
    else if (kind == Forward)
        mail->SetcSubject(GetLocalizedString(256) + source.GetcSubject());
    else
        mail->SetcSubject(u"");
    std::u16string body = u"\r\n\r\n----- Original Message -----\r\n";
    if (kind == SendFailureReport)
        body += source.GetcSubject() + u"\r\n\r\n";
    body += source.GetcBody() + u"\r\n";
    mail->SetcBody(body);
    if (kind == Forward) {
        std::vector<tvnItem::CAttachedItem> kept;
        std::vector<tvnItem::CAttachedItem> attachments;
        source.GetcAttachedFiles(attachments);
        for (const tvnItem::CAttachedItem& attachment : attachments) {
            const std::string& data = attachment.GetcData();
            const bool placeholder = data.empty() || data == "Unavailable" || data == "TooBig";
            // Drops attachments that have no real content. One of size 11 whose data is the word
            // "Unavailable" is skipped, while an 11-byte file with other data is kept. From size
            // 20 upwards the data is not considered.
            if (attachment.GetcSize() == 0 || (attachment.GetcSize() < 20 && placeholder))
                continue;
            kept.push_back(attachment);
        }
        mail->SetcAttachedFiles(kept);
        // The field holds the number of attachments, not just a yes or no; RemoveAttachment counts
        // it down.
        mail->SetcHasAttached(kept.empty() ? 0 : static_cast<int>(kept.size()));
    }
    return result;
}

// Drafts the answer to a post. The sender starts as the post's own author and is replaced by the
// name and address of the profile's OWA account when there is a current profile. Unlike
// BuildReply, it sets neither recipients nor a parent folder.
int CEventUserNetwork::fPostReply(tvnItem::CMailItem* source, tvnItem::CSuperItem* newItem, int kind) {
    TraceWrite(20, u"CEventUserNetwork::fPostReply IN");
    auto* reply = newItem ? dynamic_cast<tvnItem::CMailItem*>(newItem->GetItem()) : nullptr;
    if (!source || !reply)
        return CodeMissingArgument;
    std::u16string senderName = source->GetcFrom();
    std::u16string senderAddress = source->GetcFromAdress();
    tvnSync::IProfile* profile = nullptr;
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    if (manager && manager->GetCurrentProfile(profile) == 0 && profile) {
        std::u16string url, password, port, type;
        profile->GetOWAAccount(senderAddress, url, password, senderName, port, type);
    } else {
        // Cleared because a failed lookup may have left something in the pointer, and the folder
        // search below tests it again.
        profile = nullptr;
    }
    reply->SetcFrom(senderName);
    reply->SetcFromAdress(senderAddress);
    reply->SetcSubject((kind == Forward ? u"FW: " : u"RE: ") + source->GetcSubject());
    const std::time_t modified = static_cast<std::time_t>(source->GetcDateModif().Get());
    std::tm local{};
    localtime_r(&modified, &local);
    // The C library counts years from 1900 and months from 0, so a tm_year of 124 and a tm_mon of
    // 0 become January 2024.
    LocalDateTime date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                       local.tm_sec, true};
    std::u16string body = u"\r\n\r\n\r\n----------------------------------------\r\n";
    body += u"Posted On: " + GetLocalization().LocalizeDateFormat(date, false) + u"\r\n";
    if (profile && profile->GetDB()) {
        // The folder line is optional: if the parent folder cannot be found, the reply simply goes
        // without it.
        tvnItem::CSuperItem folder(tvnItem::kKindFolder);
        int state = 0;
        if (profile->GetDB()->SearchItem(source->GetcIdParent(), &folder, &state, 1) == 0
            && state == tvnDB::kSearchFound)
            body += u"Posted To: " + dynamic_cast<tvnItem::CFolder*>(folder.GetItem())->GetcNom() + u"\r\n";
    }
    body += u"Conversation: " + source->GetcSubject() + u"\r\n";
    body += u"\r\n" + source->GetcBody();
    reply->SetcBody(body);
    reply->SetcHTMLBody(body);
    reply->SetcEditable(EditableDraft);
    reply->SetcState(StateNew);
    TraceWrite(20, u"CEventUserNetwork::fPostReply OUT");
    return 0;
}

// Sends one stored mail and then moves it to Sent on success or to Outbox otherwise. A mail that
// is not in the store is neither sent nor moved. The caller must also look at smtp.Failures(),
// because 0 can be returned although some recipients were refused.
int CEventUserNetwork::SendItem(CSMTP& smtp, tvnItem::CSuperItem* item) {
    TraceWrite(20, u"CEventUserNetwork::SendItem IN");
    auto* mail = item ? dynamic_cast<tvnItem::CMailItem*>(item->GetItem()) : nullptr;
    if (!mail)
        return WithUserBit(CodeMissingArgument);
    const std::u16string id = mail->GetcId();
    tvnItem::CSuperItem stored(KindMail);
    int state = 0;
    // The empty id is ruled out first, so a mail that was never given one is not searched for.
    const bool inStore = !id.empty() && cStore->SearchItem(id, &stored, &state, 1) == 0 && state == tvnDB::kSearchFound;
    int result = 0;
    bool attempted = false;
    if (!inStore) {
        result = CodeItemNotFound;
        mail->SetcEditable(EditableDraft);
    } else if (const int relay = mail->GetcRelayState(); relay == 16 || relay == 4 || relay == 8) {
        result = CodeRelayStateRefused;
    } else {
        // The id is blank only during the sending and is put back straight after it, before the
        // report is built and the item moved.
        mail->SetcId(u"");
        result = SendThroughMailSource(smtp, *mail);
        mail->SetcId(id);
        attempted = true;
    }
    std::u16string target;
    if (result != 0) {
        target = DefaultFolder(cStore, DefaultOutbox);
    } else {
        target = DefaultFolder(cStore, DefaultSent);
        mail->SetcEditable(EditableSent);
        mail->SetcDateSend(Time64Value(Now()));
    }
    // Refused recipients and a failed run alike come back to the user as a report mail.
    if (attempted && (result != 0 || !smtp.Failures().empty())) {
        std::vector<ServerResult> refused;
        for (const SMTPFailure& failure : smtp.Failures())
            refused.push_back({failure.subject, failure.code, failure.answer});
        // When the run failed without naming a recipient, a single entry with the server's name
        // and the result code stands in, so the report is not empty.
        if (refused.empty())
            refused.push_back({smtp.GetcServerName(), result, std::string()});
        ReportSendFailure(refused, *item);
    }
    if (inStore)
        CEventUserSync::MoveTo(cStore, item, target);
    TraceWrite(20, u"CEventUserNetwork::SendItem OUT");
    return result;
}

// Picks the route from the current profile: SMTP with the client's own delivery mode, or the
// Exchange source when Exchange synchronisation is on. Both routes go through the same CSMTP
// object, so SendItem reads the failures in one place.
int CEventUserNetwork::SendThroughMailSource(CSMTP& smtp, tvnItem::CMailItem& mail) {
    tvnSync::IProfile* profile = nullptr;
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    const bool throughExchange = manager && manager->GetCurrentProfile(profile) == 0 && profile &&
                                 profile->GetSyncOption() && profile->GetSyncOption()->GetSyncExchange(0) != 0;
    if (!throughExchange)
        return smtp.SendMail(mail, smtp.GetDeliveryMode());
    // A source that is already open is used as it is. Otherwise one attempt is made to open it,
    // under a please-wait notice if there is a windows manager, and asking for the source again
    // afterwards shows whether the attempt worked.
    tvnDB::IDB* exchange = ActionManager::GetOpenExchangeSource();
    if (!exchange) {
        IWindowsManager* windows = RegisteredWindowsManager();
        if (windows)
            windows->ShowPleaseWait(CheckingExchangeText);
        if (ActionManager* controller = ActionManager::GetCurrent())
            controller->OpenExchangeSource();
        if (windows)
            windows->HidePleaseWait();
        exchange = ActionManager::GetOpenExchangeSource();
    }
    // The mail goes the way the profile names, or not at all.
    if (!exchange)
        return CodeExchangeNotOpened;
    return smtp.SendMail(mail, 1, exchange);
}

// Sends the mails of the Outbox one by one and goes on after a failure. With a null smtp it only
// counts: 0 then means that something is waiting, and the not-found code that the Outbox holds no
// mail.
int CEventUserNetwork::SendAll(CSMTP* smtp, const std::u16string& fromName, const std::u16string& fromAddress) {
    TraceWrite(20, u"CEventUserNetwork::SendAll IN");
    tvnDB::SuperItemList outbox;
    cStore->GetItemList(outbox, DefaultFolder(cStore, DefaultOutbox), 1, KindMail);
    int mails = 0;
    bool failed = false;
    for (tvnItem::CSuperItem& item : outbox) {
        auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem());
        if (!mail)
            continue;
        ++mails;
        if (!smtp)
            continue;
        // The listed entry serves only for its id; the mail is read again in full before it is
        // sent. One that can no longer be found is passed over without counting as a failure.
        tvnItem::CSuperItem full(KindMail);
        int state = 0;
        if (cStore->SearchItem(item.GetId(), &full, &state, 1) != 0 || state != tvnDB::kSearchFound)
            continue;
        auto* fullMail = dynamic_cast<tvnItem::CMailItem*>(full.GetItem());
        // The sender given by the caller replaces whatever the stored mail carried.
        fullMail->SetcFrom(fromName);
        fullMail->SetcFromAdress(fromAddress);
        if (SendItem(*smtp, &full) != 0 || !smtp->Failures().empty())
            failed = true;
    }
    TraceWrite(20, u"CEventUserNetwork::SendAll OUT");
    if (mails == 0)
        return WithUserBit(CodeItemNotFound);
    return failed ? WithUserBit(CodeSomeMailsFailed) : 0;
}

// Turns refusals into an unread mail saved in the store. BuildReply supplies the Inbox as parent
// and the quoted original; the explanation is then put in front of that body, so BuildReply has to
// run first.
int CEventUserNetwork::ReportSendFailure(const std::vector<ServerResult>& refused, tvnItem::CSuperItem& sent) {
    auto* source = dynamic_cast<tvnItem::CMailItem*>(sent.GetItem());
    if (!source)
        return CodeMissingArgument;
    tvnItem::CSuperItem report(KindMail);
    BuildReply(*source, report, SendFailureReport);
    auto* mail = dynamic_cast<tvnItem::CMailItem*>(report.GetItem());
    // Used when no localised allocator is set. It is a local of the function, so the pointer
    // chosen below stays valid until the report text has been built.
    RessourceAllocator fallback;
    RessourceAllocator* texts = GetLocalizedAllocator() ? GetLocalizedAllocator() : &fallback;
    mail->SetcBody(GetLocalizedString(1427) + u"\r\n\r\n" + texts->GetErrorReport(refused) + mail->GetcBody());
    mail->SetcRead(MailUnread);
    mail->SetcFrom(GetLocalizedString(1428));
    mail->SetcSubject(GetLocalizedString(1429));
    mail->SetcDateReciep(Time64Value(Now()));
    return CEventUserSync::SaveItem(cStore, &report, 1, EditableSent);
}

// Turns the typed line into recipients, reusing the ones in attached where the name matches. A
// match is moved out of attached, so it serves only once: a second mention becomes a newly typed
// recipient. display is rebuilt from nothing, with "; " after each address, while recipients is
// only added to.
void CEventUserNetwork::AnalyseTo(std::vector<tvnItem::CDestItem>& attached, const std::u16string& typed,
                                  std::vector<tvnItem::CDestItem>& recipients, std::u16string& display, int flag) {
    TraceWrite(20, u"CEventUserNetwork::AnalyseTo IN");
    std::vector<std::u16string> addresses;
    CSMTPPOPTranslator::EmailExtractor(typed, addresses);
    display.clear();
    int number = 0;
    for (const std::u16string& address : addresses) {
        ++number;
        display += address + u"; ";
        const std::u16string wanted = Trimmed(address);
        auto match = std::find_if(attached.begin(), attached.end(), [&](const tvnItem::CDestItem& recipient) {
            const std::u16string name = Trimmed(recipient.GetcDisplayName());
            // Without the test for an empty name, an attached recipient that has no display name
            // would match a blank address.
            return !name.empty() && name == wanted;
        });
        if (match != attached.end()) {
            TraceWrite(40, u"CDisplayMail::AnalyseTo one ore dest 1");
            // Copied before the erase, which invalidates the iterator. The flag is set on the
            // copy.
            tvnItem::CDestItem copy = *match;
            copy.SetcFlag(flag);
            recipients.push_back(copy);
            attached.erase(match);
            continue;
        }
        TraceWrite(40, u"CDisplayMail::AnalyseTo one ore dest 2");
        tvnItem::CDestItem recipient;
        recipient.SetcId(address + platform::Format(u"%d", number));
        recipient.SetcAdress(address);
        recipient.SetcSMTPAdress(address);
        recipient.SetcDisplayName(address);
        recipient.SetcAdressType(u"SMTP");
        recipient.SetcFlag(flag);
        recipients.push_back(recipient);
    }
    TraceWrite(20, u"CEventUserNetwork::AnalyseTo OUT");
}

int CEventUserNetwork::AddAttachment(const std::u16string& file, tvnItem::CSuperItem* item) {
    auto* mail = item ? dynamic_cast<tvnItem::CMailItem*>(item->GetItem()) : nullptr;
    if (!mail)
        return CodeMissingArgument;
    // Accepts both kinds of separator, so "C:\tmp\a.txt" and "/tmp/a.txt" both give the name
    // "a.txt". A path without a separator is used whole.
    const std::size_t slash = file.find_last_of(u"\\/");
    const std::u16string name = slash == std::u16string::npos ? file : file.substr(slash + 1);
    const int result = AttachFileToMail(name, file, *mail);
    // Only a synchronised mail becomes changed, and only if the file was really attached. A mail
    // in another state, such as a new one, keeps that state.
    if (result == 0 && mail->GetcState() == StateSynchronised)
        mail->SetcState(StateChanged);
    return result;
}

// Removes the first attachment whose name matches exactly. If there is none, the mail is left
// untouched and its state does not change.
int CEventUserNetwork::RemoveAttachment(const std::u16string& name, tvnItem::CSuperItem* item) {
    auto* mail = item ? dynamic_cast<tvnItem::CMailItem*>(item->GetItem()) : nullptr;
    if (!mail)
        return CodeMissingArgument;
    std::vector<tvnItem::CAttachedItem> attachments;
    mail->GetcAttachedFiles(attachments);
    auto found = std::find_if(attachments.begin(), attachments.end(),
                              [&](const tvnItem::CAttachedItem& attachment) { return attachment.GetcName() == name; });
    if (found == attachments.end())
        return CodeItemNotFound;
    attachments.erase(found);
    // The stored count may differ from the list, so it is kept from going below 0.
    mail->SetcHasAttached(std::max(0, mail->GetcHasAttached() - 1));
    if (mail->GetcState() == StateSynchronised)
        mail->SetcState(StateChanged);
    // The erase worked on a local list, so the mail does not change until that list is written
    // back here.
    mail->SetcAttachedFiles(attachments);
    return 0;
}
