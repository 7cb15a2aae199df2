#pragma once

// Helpers over the mail store namespace that both the Windows Mail and the
// Outlook Express sources use: raw message bytes, a folder's message numbers,
// memory streams, finding the copy that a store delete put into Deleted
// Items, and the life of a closed store connection.

#include "platform/winmail/store_namespace.h"
#include "tessaro/items/dest_item.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tvnDB::store_messages {

using platform::mime::IStream;
using platform::winmail::IStoreFolder;
using platform::winmail::IStoreNamespace;
using platform::winmail::MESSAGEID;

// The message as stored; empty when it cannot be opened.
std::string BytesOfMessage(IStoreFolder* folder, MESSAGEID id);
// The folder's message numbers in the store's order.
std::vector<MESSAGEID> MessagesIn(IStoreFolder* folder);
// The whole stream, read from its start.
std::string StreamBytes(IStream* stream);
// A new memory stream holding the bytes; the caller releases it.
IStream* StreamOf(const std::string& bytes);
// The recipients of a message's address list, as the sources list them.
std::vector<tvnItem::CDestItem> RecipientsOf(const platform::mime::ADDRESSLIST& addresses);

// A window message pumped during an operation may close the source while the
// operation still uses the store, so Close keeps the connection. Open retires
// it (releasing the one retired before) and the source's destruction releases
// both.
void RetireConnection(IStoreNamespace*& current, IStoreNamespace*& retired);
void ReleaseConnections(IStoreNamespace*& current, IStoreNamespace*& retired);

// The store moves a deleted message into Deleted Items under a new number.
// The copy is told by identity, never by position: a message that was not in
// Deleted Items before the delete and holds the same bytes as a message
// deleted.
class TrashWatch {
public:
    // Notes what Deleted Items holds and the bytes of the messages about to go.
    void Begin(IStoreFolder* trash, IStoreFolder* folder, const std::vector<MESSAGEID>& messages);
    // The copies in Deleted Items, at most one for each message noted.
    std::vector<MESSAGEID> Find(IStoreFolder* trash) const;

private:
    // A message's length and hash stand for its bytes, so that a bulk delete
    // does not hold every message in memory.
    using Fingerprint = std::pair<std::size_t, std::size_t>;
    static Fingerprint FingerprintOf(const std::string& bytes);

    std::set<MESSAGEID> before_;
    std::multiset<Fingerprint> contents_;
};

} // namespace tvnDB::store_messages
