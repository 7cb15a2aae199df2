#include "tessaro/adaptors/winmail/store_messages.h"

namespace tvnDB::store_messages {

using namespace platform::mime;
using namespace platform::winmail;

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
    bytes.resize(read);
    return bytes;
}

IStream* StreamOf(const std::string& bytes) {
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    return stream;
}

void TrashWatch::Begin(IStoreFolder* trash, IStoreFolder* folder, MESSAGEID message) {
    const std::vector<MESSAGEID> present = MessagesIn(trash);
    before_ = std::set<MESSAGEID>(present.begin(), present.end());
    content_ = BytesOfMessage(folder, message);
}

MESSAGEID TrashWatch::Find(IStoreFolder* trash) const {
    MESSAGEID found = 0;
    for (MESSAGEID id : MessagesIn(trash)) {
        if (before_.count(id) != 0 || BytesOfMessage(trash, id) != content_)
            continue;
        found = id;
    }
    return found;
}

} // namespace tvnDB::store_messages
