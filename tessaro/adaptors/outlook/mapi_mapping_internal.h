#pragma once

// Small owners and text helpers shared by the mapping's source files.

#include "tessaro/adaptors/outlook/mapi_db_v2.h"
#include "tessaro/adaptors/outlook/mapi_item_mapping.h"
#include "tessaro/adaptors/outlook/mapi_objects.h"
#include "tessaro/adaptors/outlook/sbinary.h"

#include <string>
#include <vector>

namespace tvnDB {

inline constexpr int kMappingTraceError = 10;
inline constexpr int kMappingTraceInfo = 30;
inline constexpr int kMappingTraceDetail = 40;
// PidLidFileUnder, written by contacts and lists.
inline constexpr LONG kPidLidFileUnder = 0x8005;
// The stream open option for writing (STGM_WRITE).
inline constexpr ULONG kMappingStreamWrite = 1;

// The message of one operation, borrowed from a message place or opened by
// id. An empty place receives the opened message with a reference of its own.
class PlacedMessage {
public:
    PlacedMessage(CMAPIDBv2Mapping& source, const std::u16string& id, IMessage** place,
                  ULONG flags);
    ~PlacedMessage();
    PlacedMessage(const PlacedMessage&) = delete;
    PlacedMessage& operator=(const PlacedMessage&) = delete;
    IMessage* get() const { return message_; }

private:
    IMessage* message_ = nullptr;
    bool owned_ = false;
};

// A message place that one operation owns: whatever lands in it is
// released at the end of the scope.
class OwnedPlace {
public:
    OwnedPlace() = default;
    ~OwnedPlace() { clear(); }
    OwnedPlace(const OwnedPlace&) = delete;
    OwnedPlace& operator=(const OwnedPlace&) = delete;
    IMessage** get() { return &message_; }
    IMessage* message() const { return message_; }
    void clear() {
        if (message_ != nullptr)
            message_->Release();
        message_ = nullptr;
    }
    IMessage* release() {
        IMessage* message = message_;
        message_ = nullptr;
        return message;
    }

private:
    IMessage* message_ = nullptr;
};

// A tag whose named property could not be resolved has id 0: nothing is
// written under it, as a store might take id 0 for a property of its own.
inline bool IsUnresolvedTag(ULONG tag) {
    return PROP_ID(tag) == 0;
}
// Drops the values under unresolved tags, traced under the operation's name.
void DropUnresolved(std::vector<SPropValue>& values, const std::u16string& operation);

// Opens the message of an id text; null when there is none.
IMessage* OpenMessageOf(CMAPIDBv2Mapping& source, const std::u16string& id, ULONG flags);
// Any object with properties of an id text; null when there is none.
IMAPIProp* OpenPropertiesOf(CMAPIDBv2Mapping& source, const std::u16string& id, ULONG flags);

std::u16string FromAnsi(const char* text);
std::string ToAnsi(const std::u16string& text);

// The id text of binary bytes and the bytes of an id text.
std::u16string BinaryToIdText(ULONG count, const BYTE* bytes);
std::vector<BYTE> IdTextToBinary(const std::u16string& text);

// Reads until `size` bytes or the end of the stream, whichever comes
// first: a stream may answer one read with fewer bytes than asked.
ULONG ReadStreamUpTo(IStream* stream, unsigned char* buffer, ULONG size);

// The code page the message names for its HTML body's bytes (PR_INTERNET_CPID);
// 0 when it names none.
unsigned InternetCodePageOf(IMessage* message);

// The first of the two string forms of a row's column that holds text.
std::u16string TextOfEitherForm(const SRow& row, ULONG id);

} // namespace tvnDB
