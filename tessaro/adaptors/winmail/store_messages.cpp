/*
 * Turns messages, address lists and streams of a mail store into plain values, and finds the
 * copies that a delete leaves in Deleted Items. TrashWatch spans such a delete: Begin has to run
 * before it, while the messages can still be read from their folder, and Find after it. Both list
 * numbers with MessagesIn and fingerprint what BytesOfMessage returns. The two connection
 * functions change the caller's own pointers, so a released connection is not left behind in them.
 */
#include "tessaro/adaptors/winmail/store_messages.h"

#include "tessaro/adaptors/winmail/windows_mail_text.h"

#include <functional>

namespace tvnDB::store_messages {

using namespace platform::mime;
using namespace platform::winmail;
using winmail_text::FromAnsi;

std::vector<tvnItem::CDestItem> RecipientsOf(const ADDRESSLIST& addresses) {
    std::vector<tvnItem::CDestItem> recipients;
    for (ULONG index = 0; index < addresses.cAdrs; ++index) {
        const ADDRESSPROPS& address = addresses.prgAdr[index];
        tvnItem::CDestItem recipient;
        // Cc gives 2, Bcc gives 3, and any other address type counts as a To recipient with 1.
        recipient.SetcFlag(address.dwAdrType == IAT_CC ? 2 : address.dwAdrType == IAT_BCC ? 3 : 1);
        recipient.SetcDisplayName(FromAnsi(address.pszFriendly));
        const std::u16string email = FromAnsi(address.pszEmail);
        recipient.SetcAdress(email);
        recipient.SetcId(email);
        recipient.SetcSMTPAdress(email);
        recipient.SetcAdressType(u"SMTP");
        recipient.SetcDateModif(Time64Value(std::int64_t{0}));
        recipients.push_back(std::move(recipient));
    }
    return recipients;
}

void RetireConnection(IStoreNamespace*& current, IStoreNamespace*& retired) {
    // With no current connection the retired one is kept, so a second call in a row releases
    // nothing.
    if (current == nullptr)
        return;
    if (retired != nullptr)
        retired->Release();
    retired = current;
    current = nullptr;
}

void ReleaseConnections(IStoreNamespace*& current, IStoreNamespace*& retired) {
    // Releases an older retired connection and moves the current one into its place, so one
    // release below is enough. Both pointers end up null, and a repeated call does nothing.
    RetireConnection(current, retired);
    if (retired != nullptr)
        retired->Release();
    retired = nullptr;
}

std::string BytesOfMessage(IStoreFolder* folder, MESSAGEID id) {
    void* object = nullptr;
    if (FAILED(folder->OpenMessage(id, IID_IStream, &object)))
        return {};
    auto* stream = static_cast<IStream*>(object);
    std::string bytes = stream->Bytes();
    stream->Release();
    return bytes;
}

std::vector<MESSAGEID> MessagesIn(IStoreFolder* folder) {
    std::vector<MESSAGEID> ids;
    MESSAGEPROPS props;
    HENUMSTORE handle = nullptr;
    for (HRESULT step = folder->GetFirstMessage(1, 0, MESSAGEID_FIRST, &props, &handle); step == S_OK;
         step = folder->GetNextMessage(handle, 1, &props)) {
        ids.push_back(props.dwMessageId);
        folder->FreeMessageProps(&props);
    }
    if (handle != nullptr)
        folder->GetMessageClose(handle);
    return ids;
}

std::string StreamBytes(IStream* stream) {
    STATSTG stat;
    stream->Stat(&stat, STATFLAG_NONAME);
    std::string bytes(stat.cbSize, '\0');
    ULONG read = 0;
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    // Cut to the count actually read, which may be less than the size Stat gave.
    bytes.resize(read);
    return bytes;
}

IStream* StreamOf(const std::string& bytes) {
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    // Writing leaves the position at the end, so a reader has to seek back first, as StreamBytes
    // does.
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    return stream;
}

TrashWatch::Fingerprint TrashWatch::FingerprintOf(const std::string& bytes) {
    return {bytes.size(), std::hash<std::string>{}(bytes)};
}

void TrashWatch::Begin(IStoreFolder* trash, IStoreFolder* folder, const std::vector<MESSAGEID>& messages) {
    const std::vector<MESSAGEID> present = MessagesIn(trash);
    before_ = std::set<MESSAGEID>(present.begin(), present.end());
    // Drops what an earlier watch noted, so one object can serve several deletes in turn.
    contents_.clear();
    for (MESSAGEID message : messages)
        contents_.insert(FingerprintOf(BytesOfMessage(folder, message)));
}

std::vector<MESSAGEID> TrashWatch::Find(IStoreFolder* trash) const {
    // Works on a copy, so Find can be repeated. Two equal messages deleted give two entries, and
    // each copy found uses up one; a third equal message is not claimed.
    std::multiset<Fingerprint> unmatched = contents_;
    std::vector<MESSAGEID> copies;
    for (MESSAGEID id : MessagesIn(trash)) {
        if (before_.count(id) != 0 || unmatched.empty())
            continue;
        const auto match = unmatched.find(FingerprintOf(BytesOfMessage(trash, id)));
        if (match == unmatched.end())
            continue;
        unmatched.erase(match);
        copies.push_back(id);
    }
    return copies;
}

} // namespace tvnDB::store_messages
