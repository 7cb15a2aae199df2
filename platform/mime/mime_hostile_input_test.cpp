// Messages written to hurt the reader: nested without end, cut short, with
// broken encodings and huge headers. Each loads (or is refused) without a
// crash and in bounded time.

#include "platform/mime/mime_message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace platform::mime;

// Lets unique_ptr hold a reference-counted object: the deleter calls Release instead of delete.
struct HostileReleaser {
    template <typename T>
    void operator()(T* object) const {
        if (object != nullptr)
            object->Release();
    }
};

// Reads everything a mail source asks of a message, loaded whole or from its
// header alone; false when it does not load.
bool ReadAllOf(const std::string& bytes,
               HRESULT (*load)(const std::string&, IMimeMessage**) = LoadMimeMessage) {
    IMimeMessage* loaded = nullptr;
    if (load(bytes, &loaded) != S_OK)
        return false;
    std::unique_ptr<IMimeMessage, HostileReleaser> message(loaded);
    for (const char* name : {"Subject", "From", "To", "Date", "Received", "Message-ID"}) {
        // S_OK for text means a string was allocated, which has to be cleared; a failed call
        // allocates nothing.
        PROPVARIANT value;
        if (message->GetProp(name, PDF_UNICODE, &value) == S_OK)
            PropVariantClear(&value);
        PROPVARIANT date;
        // GetProp reads vt on entry, and VT_FILETIME makes it decode the header as a date. The
        // result lies in the struct itself, so nothing is freed.
        date.vt = VT_FILETIME;
        message->GetProp(name, 1, &date);
    }
    for (DWORD type : {TXT_PLAIN, TXT_HTML}) {
        IStream* stream = nullptr;
        if (message->GetTextBody(type, IET_UNICODE, &stream, nullptr) == S_OK)
            stream->Release();
    }
    ULONG count = 0;
    // With no attachments the call still succeeds and bodies stays null, which CoTaskMemFree
    // accepts.
    HBODY* bodies = nullptr;
    if (message->GetAttachments(&count, &bodies) == S_OK)
        CoTaskMemFree(bodies);
    // Released after both uses below, since it frees the sender as well as the address list.
    IMimeAllocator* allocator = nullptr;
    CreateMimeAllocator(&allocator);
    ADDRESSPROPS sender;
    if (message->GetSender(&sender) == S_OK)
        allocator->FreeAddressProps(&sender);
    IMimeAddressTable* table = nullptr;
    if (message->GetAddressTable(&table) == S_OK) {
        ADDRESSLIST list;
        if (table->GetTypes(IAT_TO | IAT_CC | IAT_BCC, 0, &list) == S_OK)
            allocator->FreeAddressList(&list);
        table->Release();
    }
    allocator->Release();
    return true;
}

TEST(MimeHostileInput, HostileMessagesLoadWithoutHarm) {
    // Each of the 10000 levels opens a multipart inside the one before; the closing lines follow
    // from the innermost, b9999, out to b0. This is far beyond the 32 levels the loader walks, so
    // the text at the bottom is not found as a body.
    const std::string nested = [] {
        std::string text = "From: a@example.org\r\nMIME-Version: 1.0\r\n";
        for (int i = 0; i < 10000; ++i)
            text += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) +
                    "\"\r\n\r\n--b" + std::to_string(i) + "\r\n";
        text += "Content-Type: text/plain\r\n\r\ndeep\r\n";
        for (int i = 9999; i >= 0; --i)
            text += "--b" + std::to_string(i) + "--\r\n";
        return text;
    }();
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The entries aim at different steps: splitting headers, decoding words, charsets and transfer
    // encodings, reading dates, and finding boundaries.
    const Case cases[] = {
        {"ten thousand nested parts", nested},
        {"headers without a body", "From: a@example.org\r\nSubject: only headers"},
        {"a header cut in its fold", "From: a@example.org\r\nSubject: cut\r\n "},
        {"nothing", ""},
        {"broken encoded words",
         "Subject: =?UTF-8?B?####?= =?x-unknown?Q?abc?= =?UTF-8?Q?=FF=FE?= =?UTF-8?B?\r\n"
         "From: =?UTF-8?B?w?= <a@example.org>\r\n\r\nx\r\n"},
        {"bytes that are no text", "Subject: \xff\xfe\xc3\r\nFrom: \x80\x81 <a@example.org>\r\n"
                                   "Content-Type: text/plain; charset=utf-8\r\n\r\n\xff\xc3\x28\r\n"},
        {"unknown charset and broken transfer encodings",
         "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n"
         "Content-Type: text/plain; charset=x-no-such-charset\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n!!!not base64!!!\r\n--x\r\n"
         "Content-Type: application/octet-stream; name=a.bin\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n=ZZ=\r\n--x--\r\n"},
        {"a Received header with no semicolon",
         "Received: from a by b with SMTP id 12345 Tue, 10 Mar 2009 10:00:00 +0000\r\n\r\nx\r\n"},
        {"a Received header that is only a semicolon", "Received: ;\r\n\r\nx\r\n"},
        {"a header line of a megabyte",
         "Subject: " + std::string(1024 * 1024, 's') + "\r\nTo: " +
             std::string(512 * 1024, ',') + "\r\n\r\nx\r\n"},
        {"a boundary that never ends", "Content-Type: multipart/mixed; boundary=\"\"\r\n\r\n--\r\n"},
    };
    // The results are dropped: a case may load or be refused, and what counts is that the calls
    // return. The header loader gets the whole message too, so its scanner meets stray lines and
    // broken bytes and hands the blocks it declines to the parser.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadAllOf(c.bytes);
        ReadAllOf(c.bytes, LoadMimeHeader);
    }
    // Depth alone is no ground for refusal, so the nested message has to load.
    EXPECT_TRUE(ReadAllOf(nested));
}

} // namespace
