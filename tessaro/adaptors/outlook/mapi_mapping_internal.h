#pragma once

// Small owners and text helpers shared by the mapping's source files.

#include "tessaro/adaptors/outlook/mapi_item_mapping.h"

#include <memory>
#include <string>

namespace tvnDB::mapping {

inline constexpr int kTraceError = 10;
inline constexpr int kTraceInfo = 30;
inline constexpr int kTraceDetail = 40;
// PidLidFileUnder, written by contacts and lists.
inline constexpr LONG kFileUnder = 0x8005;
// The stream open option for writing (STGM_WRITE).
inline constexpr ULONG kStreamWrite = 1;

struct MapiBufferFree {
    void operator()(void* buffer) const { MAPIFreeBuffer(buffer); }
};
template <class T> using MapiBuffer = std::unique_ptr<T, MapiBufferFree>;

// Releases one reference at the end of the scope.
template <class T> class Released {
public:
    explicit Released(T* object = nullptr) : object_(object) {}
    ~Released() { reset(); }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T** out() {
        reset();
        return &object_;
    }
    void reset(T* object = nullptr) {
        if (object_ != nullptr)
            object_->Release();
        object_ = object;
    }
    T* release() {
        T* object = object_;
        object_ = nullptr;
        return object;
    }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_;
};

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

// Opens the message of an id text; null when there is none.
IMessage* OpenMessage(CMAPIDBv2Mapping& source, const std::u16string& id, ULONG flags);
// Any object with properties of an id text; null when there is none.
IMAPIProp* OpenProp(CMAPIDBv2Mapping& source, const std::u16string& id, ULONG flags);

std::u16string FromAnsi(const char* text);
std::string ToAnsi(const std::u16string& text);

// The id text of binary bytes: two upper-case hex digits per byte.
std::u16string BinaryToIdText(ULONG count, const BYTE* bytes);
// The bytes of an id text; empty for a text that is no id.
std::vector<BYTE> IdTextToBinary(const std::u16string& text);

// Reads until `size` bytes or the end of the stream, whichever comes
// first: a stream may answer one read with fewer bytes than asked.
ULONG ReadStreamUpTo(IStream* stream, unsigned char* buffer, ULONG size);

// Texts of a fetched property row by tag; empty when absent or an error.
const SPropValue* FindProp(const SPropValue* properties, ULONG count, ULONG tag);

// The first of the two string forms that holds text.
std::u16string TextOfEitherForm(const SPropValue* properties, ULONG count, ULONG id);

} // namespace tvnDB::mapping
