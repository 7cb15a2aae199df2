// A read message changed in place: recipient headers rewritten, attachments
// taken out and added, the rest of the message kept as it was.

#include "platform/mime/mime_message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace platform::mime;

// The attachment a.bin sits beside a multipart/alternative, so the test can remove one branch and
// check that the two text bodies in the other survive.
const std::string InPlaceSource =
    "From: ann@example.org\r\nTo: bob@example.org\r\nSubject: kept\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
    "Content-Type: multipart/alternative; boundary=\"c\"\r\n\r\n--c\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n\r\nplain text\r\n--c\r\n"
    "Content-Type: text/html; charset=utf-8\r\n\r\n<p>html text</p>\r\n--c--\r\n--b\r\n"
    "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
    "Content-Disposition: attachment; filename=\"a.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--b--\r\n";

struct InPlaceReleaser {
    void operator()(IMimeMessage* message) const { message->Release(); }
};

// The marker keeps a missing body apart from an empty one. IET_BINARY yields the bytes with the
// transfer encoding undone and no charset conversion.
std::string InPlaceText(IMimeMessage& message, DWORD type) {
    IStream* stream = nullptr;
    if (message.GetTextBody(type, IET_BINARY, &stream, nullptr) != S_OK)
        return "<absent>";
    std::string text = stream->Bytes();
    stream->Release();
    return text;
}

TEST(MimeInPlace, ChangesReachTheCommitTargetAndTheRestStays) {
    IMimeMessage* loaded = nullptr;
    ASSERT_EQ(LoadMimeMessage(InPlaceSource, &loaded), S_OK);
    std::unique_ptr<IMimeMessage, InPlaceReleaser> message(loaded);
    std::string committed;
    message->SetCommitTarget([&](const std::string& bytes) {
        committed = bytes;
        return S_OK;
    });
    // No edit has been made yet, so Commit returns before it reaches the target.
    EXPECT_EQ(message->Commit(2), S_OK);
    EXPECT_TRUE(committed.empty()) << "an unchanged message is not written";

    PROPVARIANT to;
    to.vt = VT_LPSTR;
    to.pszVal = const_cast<char*>("\"Cy\" <cy@example.org>");
    ASSERT_EQ(message->SetProp("To", 1, &to), S_OK);
    // An empty value removes the header. The source has no Cc, and removing one must still
    // succeed.
    PROPVARIANT cc;
    cc.vt = VT_LPSTR;
    cc.pszVal = const_cast<char*>("");
    ASSERT_EQ(message->SetProp("Cc", 1, &cc), S_OK);
    ULONG count = 0;
    HBODY* bodies = nullptr;
    ASSERT_EQ(message->GetAttachments(&count, &bodies), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(message->IsBodyType(bodies[0], IBT_ATTACHMENT), S_OK);
    EXPECT_EQ(message->DeleteBody(bodies[0], 0), S_OK);
    // The slot stays but is emptied, so the same handle now fails instead of reaching another
    // part.
    EXPECT_EQ(message->DeleteBody(bodies[0], 0), MIME_E_INVALID_HANDLE);
    CoTaskMemFree(bodies);
    IStream* data = nullptr;
    // AttachFile copies the bytes, so the stream can be released right after the call.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &data), S_OK);
    data->Write("new", 3, nullptr);
    HBODY added = 0;
    ASSERT_EQ(message->AttachFile("b.txt", data, &added), S_OK);
    data->Release();
    // The name arrives as an encoded word and SetBodyProp decodes it; the check at the end expects
    // the decoded name after a round trip through the written bytes.
    PROPVARIANT name;
    name.vt = VT_LPSTR;
    name.pszVal = const_cast<char*>("=?UTF-8?B?w6l0w6kudHh0?=");
    ASSERT_EQ(message->SetBodyProp(added, "att:filename", 1, &name), S_OK);
    ASSERT_EQ(message->Commit(2), S_OK);

    ASSERT_FALSE(committed.empty());
    // Commit reloads the message from the bytes it gave the target, so both sizes agree.
    ULONGLONG size = 0;
    ASSERT_EQ(message->GetMessageSize(&size, 1), S_OK);
    EXPECT_EQ(size, committed.size());
    EXPECT_NE(committed.find("cy@example.org"), std::string::npos);
    EXPECT_EQ(committed.find("bob@example.org"), std::string::npos);
    EXPECT_EQ(committed.find("a.bin"), std::string::npos);
    EXPECT_NE(committed.find("Subject: kept"), std::string::npos);
    EXPECT_EQ(InPlaceText(*message, TXT_PLAIN), "plain text");
    EXPECT_EQ(InPlaceText(*message, TXT_HTML), "<p>html text</p>");
    // The reload numbers the handles anew, so they are fetched again and the earlier value of
    // added is not reused.
    ASSERT_EQ(message->GetAttachments(&count, &bodies), S_OK);
    ASSERT_EQ(count, 1u);
    PROPVARIANT read;
    ASSERT_EQ(message->GetBodyProp(bodies[0], "att:filename", PDF_UNICODE, &read), S_OK);
    EXPECT_EQ(std::u16string(read.pwszVal), u"été.txt");
    PropVariantClear(&read);
    CoTaskMemFree(bodies);
}

TEST(MimeInPlace, AFailingTargetFailsTheCommit) {
    IMimeMessage* loaded = nullptr;
    ASSERT_EQ(LoadMimeMessage(InPlaceSource, &loaded), S_OK);
    std::unique_ptr<IMimeMessage, InPlaceReleaser> message(loaded);
    // Commit passes the target's error on and returns before reloading.
    message->SetCommitTarget([](const std::string&) { return E_ACCESSDENIED; });
    PROPVARIANT to;
    to.vt = VT_LPSTR;
    to.pszVal = const_cast<char*>("cy@example.org");
    // This edit is needed: without one, Commit would succeed and not call the target.
    ASSERT_EQ(message->SetProp("To", 1, &to), S_OK);
    EXPECT_EQ(message->Commit(2), E_ACCESSDENIED);
}

} // namespace
