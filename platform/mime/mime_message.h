#pragma once

// MIME messages as the mail stores hand them out and take them in: a message
// read from RFC 5322 bytes answers its headers, bodies, attachments and
// addresses; a new message is built from header values, text bodies and
// attached files and gives back its RFC 5322 bytes (CR LF line ends). GMime
// does the parsing and the body encoding; the header values set here are
// written as given, so callers encode names themselves.

#include "platform/mime/mime_types.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::mime {

class IMimeBody : public RefCounted {
public:
    // The content with its transfer encoding undone.
    HRESULT GetData(DWORD encoding, IStream** stream);
    // Drop the content, and the properties but those named, from this object
    // in memory; the message it came from keeps its part.
    HRESULT EmptyData();
    HRESULT DeleteExcept(ULONG count, const LPCSTR* names);

    explicit IMimeBody(std::string data) : data_(std::move(data)) {}

private:
    std::string data_;
};

class IMimeAddressTable : public RefCounted {
public:
    // The addresses of the kinds asked for, To then Cc then Bcc.
    HRESULT GetTypes(DWORD kinds, DWORD props, ADDRESSLIST* list);

    explicit IMimeAddressTable(std::vector<ADDRESSPROPS> all) : all_(std::move(all)) {}
    ~IMimeAddressTable() override;

private:
    std::vector<ADDRESSPROPS> all_;
};

class IMimeAllocator : public RefCounted {
public:
    HRESULT FreeAddressProps(ADDRESSPROPS* address);
    HRESULT FreeAddressList(ADDRESSLIST* list);
};

class IMimeMessage : public RefCounted {
public:
    IMimeMessage();
    ~IMimeMessage() override;

    // Reading. Text values come as ANSI text (VT_LPSTR) or, with PDF_UNICODE,
    // decoded wide text; "Date" and "Received" with VT_FILETIME asked give a
    // time. MIME_E_NOT_FOUND when the message has no such header or body.
    HRESULT GetProp(LPCSTR name, DWORD flags, PROPVARIANT* value);
    HRESULT GetSender(ADDRESSPROPS* address);
    HRESULT GetTextBody(DWORD textType, DWORD encoding, IStream** stream, HBODY* body);
    // The handle array is task memory (CoTaskMemFree).
    HRESULT GetAttachments(ULONG* count, HBODY** bodies);
    HRESULT BindToObject(HBODY body, const IID& iid, void** object);
    // "par:content-type:name" and "att:filename".
    HRESULT GetBodyProp(HBODY body, LPCSTR name, DWORD flags, PROPVARIANT* value);
    HRESULT GetAddressTable(IMimeAddressTable** table);
    HRESULT HandsOffStorage();
    // The whole message as RFC 5322 bytes.
    HRESULT GetMessageSource(IStream** stream, DWORD flags);
    // The byte count of the whole message.
    HRESULT GetMessageSize(ULONGLONG* size, DWORD flags);
    // S_OK when the body is of the type (IBT_ATTACHMENT), else S_FALSE.
    HRESULT IsBodyType(HBODY body, DWORD type);
    // Takes an attachment out of the message; the other handles stay valid
    // until the next Commit.
    HRESULT DeleteBody(HBODY body, DWORD flags);

    // Building.
    HRESULT GetBody(DWORD location, HBODY pivot, HBODY* body);
    HRESULT InsertBody(DWORD location, HBODY pivot, HBODY* body);
    // The stream holds UTF-16LE text (IET_UNICODE). An HTML body given the
    // plain one as alternative forms multipart/alternative with it.
    HRESULT SetTextBody(DWORD textType, DWORD encoding, HBODY alternative, IStream* stream,
                        HBODY* body);
    // "Subject" on the root; "att:filename" on an attachment.
    HRESULT SetBodyProp(HBODY body, LPCSTR name, DWORD flags, const PROPVARIANT* value);
    // Header values as ANSI text, "Date" and "Received" also as FILETIME;
    // "par:content-type:size" a parameter of the root's content type. A value
    // holding CR or LF other than a fold is refused (E_INVALIDARG).
    HRESULT SetProp(LPCSTR name, DWORD flags, const PROPVARIANT* value);
    HRESULT AttachFile(LPCSTR fileName, IStream* stream, HBODY* body);
    // A read message changed by SetProp, DeleteBody, AttachFile or
    // SetBodyProp keeps its other parts as they were; Commit writes the
    // change into the message and, for a message bound to a store, back there.
    HRESULT Commit(DWORD flags);
    // What Commit hands a changed read message's bytes to (the store a message
    // was opened from).
    void SetCommitTarget(std::function<HRESULT(const std::string&)> target);

    // Loads a message from its bytes; false when they are no message at all.
    bool Load(const std::string& bytes);
    // Loads a message from its header block alone, for reading. A block of
    // plain fields is parsed only once something beyond its fields, its
    // being one text part and its lack of attachments is asked.
    bool LoadHeader(const std::string& block);
    // Loads a whole message for reading its header fields and whether it has
    // attachments: the parser reads it only when it is asked more, or when
    // its structure is not plainly written.
    bool LoadOutline(const std::string& bytes);
    // Whether GetAttachments would give any.
    bool HasAttachments();
    // True when a loaded message is one plain-text or HTML part and nothing
    // else: its header block alone then gives all of it but that text.
    bool IsSingleTextPart() const;

    struct State;

private:
    friend HRESULT CreateMimeMessage(IMimeMessage** message);
    std::unique_ptr<State> state_;
};

// A new, empty message.
HRESULT CreateMimeMessage(IMimeMessage** message);
HRESULT CreateMimeAllocator(IMimeAllocator** allocator);
// A message read from RFC 5322 bytes.
HRESULT LoadMimeMessage(const std::string& bytes, IMimeMessage** message);
// A message read from its header block alone (IMimeMessage::LoadHeader).
HRESULT LoadMimeHeader(const std::string& block, IMimeMessage** message);
// A whole message read as IMimeMessage::LoadOutline reads it.
HRESULT LoadMimeOutline(const std::string& bytes, IMimeMessage** message);

// Test hook: how many times messages have been parsed so far, in every thread.
std::size_t MimeParses();

// "Day, dd Mon yyyy hh:mm:ss +0000" of a time in seconds since 1970 (UTC).
std::string FormatMailDate(std::int64_t seconds);

} // namespace platform::mime
