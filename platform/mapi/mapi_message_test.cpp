/*
 * Drives message objects through their MAPI interfaces and checks both sides: what the open object
 * answers and what the profile behind it holds. A test opens or creates a message in the Unicode
 * or the 8-bit store, changes its properties, streams, recipients or attachments, saves, and reads
 * the result back through profile_ or a fresh object. Edits move outwards one save at a time, from
 * embedded message to attachment to message to store, so the order of the SaveChanges calls is
 * part of what is tested. Objects are released by hand, and buffers got from HrGetOneProp or
 * GetProps are freed with MAPIFreeBuffer.
 */
#include "platform/mapi/mapi_test_session.h"

#include "platform/text/encoding.h"

#include <cstring>

using namespace platform::mapi;
using platform::mapi::testing::MapiSessionTest;

namespace {

// A new message saved in the folder, with its id.
LPMESSAGE CreateSavedMessage(LPMAPIFOLDER folder, EntryIdBytes& id) {
    LPMESSAGE message = nullptr;
    EXPECT_EQ(folder->CreateMessage(nullptr, 0, &message), S_OK);
    // The keep-open flag matters here: callers go on writing to the returned object, which a save
    // without it would refuse.
    EXPECT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    LPSPropValue value = nullptr;
    EXPECT_EQ(HrGetOneProp(message, PR_ENTRYID, &value), S_OK);
    // The id bytes lie in the buffer of the property value, so they are copied out before that
    // buffer is freed. The returned message stays open, and the caller has to release it.
    id = ToBytes(value->Value.bin.cb, value->Value.bin.lpb);
    MAPIFreeBuffer(value);
    return message;
}

} // namespace

TEST_F(MapiSessionTest, NewMessageIsListedOnlyOnceSaved) {
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    LPMAPIFOLDER folder = Open<IMAPIFolder>(inbox);
    LPMESSAGE message = nullptr;
    ASSERT_EQ(folder->CreateMessage(nullptr, 0, &message), S_OK);
    // The message object exists at this point, but the folder must not show it before the first
    // save.
    EXPECT_TRUE(profile_.Messages(inbox).empty());
    EXPECT_EQ(WriteLong(message, PR_MESSAGE_FLAGS, MSGFLAG_UNSENT), S_OK);
    ASSERT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    ASSERT_EQ(profile_.Messages(inbox).size(), 1u);
    // The comparison is exact, not a mask, so a save that added another flag, such as the read
    // one, would fail here.
    EXPECT_EQ(std::get<LONG>(Read(message, PR_MESSAGE_FLAGS)), LONG(MSGFLAG_UNSENT));
    EXPECT_EQ(std::get<EntryIdBytes>(Read(message, PR_PARENT_ENTRYID)), inbox);
    // The profile's time is 1700000000 seconds after 1970. Adding the 11644473600 seconds between
    // 1601 and 1970 gives 13344473600, and multiplying by ten million turns it into the
    // 100-nanosecond units of a FILETIME.
    EXPECT_EQ(std::get<LONGLONG>(profile_.Get(profile_.Messages(inbox)[0], PR_LAST_MODIFICATION_TIME)),
              (1700000000LL + 11644473600LL) * 10000000LL);
    // Without a keep-open flag the object takes no more changes.
    ASSERT_EQ(message->SaveChanges(0), S_OK);
    EXPECT_EQ(Write(message, PR_SUBJECT_W, u"late"), MAPI_E_INVALID_OBJECT);
    message->Release();
    folder->Release();
}

TEST_F(MapiSessionTest, ChangesStayInTheOpenMessageUntilSaved) {
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    const auto id = profile_.AddMessage(inbox, "IPM.Note", {TextProperty(PR_SUBJECT_W, u"before")});
    LPMESSAGE message = Open<IMessage>(id);
    ASSERT_EQ(Write(message, PR_SUBJECT_W, u"after"), S_OK);
    // Reading through profile_ bypasses the open object, so the old subject shows that the write
    // is still pending there.
    EXPECT_EQ(std::get<std::u16string>(profile_.Get(id, PR_SUBJECT_W)), u"before");
    ASSERT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    EXPECT_EQ(std::get<std::u16string>(profile_.Get(id, PR_SUBJECT_W)), u"after");
    // Only the wide subject was written; the 8-bit tag must give the same text converted, not a
    // stale or missing value.
    EXPECT_EQ(std::get<std::string>(profile_.Get(id, PR_SUBJECT_A)), "after");
    message->Release();

    // Flags of 0 ask for no write access. The refusal comes at the write itself, so no save is
    // needed to provoke it.
    LPMESSAGE readOnly = Open<IMessage>(id, 0);
    EXPECT_EQ(Write(readOnly, PR_SUBJECT_W, u"refused"), MAPI_E_NO_ACCESS);
    readOnly->Release();
}

TEST_F(MapiSessionTest, GetPropsMarksMissingPropertiesAndKeepsTheOthers) {
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    const auto id = profile_.AddMessage(inbox, "IPM.Note", {TextProperty(PR_SUBJECT_W, u"hello")});
    LPMESSAGE message = Open<IMessage>(id);
    // The property in the middle is the missing one, which shows that it neither ends the call nor
    // shifts the value after it.
    SizedSPropTagArray(3, tags) = {3, {PR_SUBJECT_W, PR_SENDER_NAME_W, PR_MESSAGE_CLASS_A}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    // MAPI_W_ERRORS_RETURNED is a warning that passes a SUCCEEDED test, so callers have to look at
    // the type of each value.
    EXPECT_EQ(message->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), MAPI_UNICODE, &count, &values),
              MAPI_W_ERRORS_RETURNED);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::u16string(values[0].Value.lpszW), u"hello");
    // The missing property keeps its slot and its id; only the type changes to PT_ERROR, and the
    // value then holds the error code.
    EXPECT_EQ(values[1].ulPropTag, CHANGE_PROP_TYPE(PR_SENDER_NAME_W, PT_ERROR));
    EXPECT_EQ(values[1].Value.err, MAPI_E_NOT_FOUND);
    // The class was asked for with an explicit 8-bit tag, so it comes back as 8-bit text even
    // though the call passes MAPI_UNICODE.
    EXPECT_STREQ(values[2].Value.lpszA, "IPM.Note");
    MAPIFreeBuffer(values);
    message->Release();
}

TEST_F(MapiSessionTest, TextBodyIsDerivedWhenOnlyHtmlWasWritten) {
    struct Case {
        const char* name;
        EntryIdBytes* store;
        ULONG bodyTag;
    } cases[] = {{"unicode", &unicodeStore_, PR_BODY_W}, {"8-bit", &eightBitStore_, PR_BODY_A}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LPMAPIFOLDER folder = Open<IMAPIFolder>(profile_.Folder(*c.store, StandardFolder::Inbox));
        EntryIdBytes id;
        LPMESSAGE message = CreateSavedMessage(folder, id);
        // Byte E9 is an accented e in Windows-1252. The style text must vanish, the entity must
        // become a plain ampersand, the end of the paragraph must become a CR LF pair, and the
        // closing line break must leave nothing behind.
        StreamWrite(message, PR_BODY_HTML_A,
                    "<html><head><style>p{}</style></head><body><p>Caf\xE9 &amp; tea</p>Bye<br></body></html>",
                    false);
        const std::string text = StreamText(message, c.bodyTag);
        // A stream on the wide tag carries raw little-endian UTF-16 bytes, so they are decoded
        // before comparing; the 8-bit stream is compared as it is.
        if (c.bodyTag == PR_BODY_W)
            EXPECT_EQ(platform::LeBytesToUtf16(text), u"Caf\u00E9 & tea\r\nBye");
        else
            EXPECT_EQ(text, "Caf\xE9 & tea\r\nBye");
        // A text body written by the caller wins over the derived one.
        StreamWrite(message, c.bodyTag, c.bodyTag == PR_BODY_W ? std::string("o\0w\0n\0", 6) : "own", true);
        // Changing the HTML after the caller's own text body tempts the store to derive the text
        // again, which would replace it with "changed".
        StreamWrite(message, PR_BODY_HTML_A, "<p>changed</p>", true);
        // Both stores are read through the 8-bit tag. In the Unicode store the body was written as
        // six bytes, which are three UTF-16 units and come back as three characters.
        EXPECT_EQ(StreamText(message, PR_BODY_A), "own");
        ASSERT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
        EXPECT_EQ(std::get<std::string>(profile_.Get(id, PR_BODY_HTML_A)), "<p>changed</p>");
        message->Release();
        folder->Release();
    }
}

TEST_F(MapiSessionTest, DerivedTextBodyReadsTheHtmlInItsInternetCodePage) {
    // Each case pairs HTML bytes with the code page that should decode them. In windows-1251 the
    // bytes CF F0 E8 are three Cyrillic letters. Code page 4242 is not known, so E9 is read as in
    // Windows-1252. The entity 128515 is hexadecimal 1F603, which takes a surrogate pair in
    // UTF-16.
    struct Case {
        const char* name;
        EntryIdBytes* store;
        std::string html;
        LONG codePage;
        bool codePageAfterHtml;
        std::u16string body;
    } cases[] = {
        {"utf-8", &unicodeStore_, "<p>\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7 \xF0\x9F\x98\x80</p>", 65001, false,
         u"\u039A\u03B1\u03BB\u03B7 \U0001F600"},
        {"code page named after the html", &unicodeStore_, "<p>\xE6\x97\xA5\xE6\x9C\xAC</p>", 65001, true,
         u"\u65E5\u672C"},
        {"windows-1251", &unicodeStore_, "<p>\xCF\xF0\xE8</p>", 1251, false, u"\u041F\u0440\u0438"},
        {"unknown code page", &unicodeStore_, "<p>caf\xE9</p>", 4242, false, u"caf\u00E9"},
        {"entities beyond the first plane", &unicodeStore_, "<p>&#x1F600;&#128515;</p>", 1252, false,
         u"\U0001F600\U0001F603"},
        // The 8-bit store keeps the derived text in its own code page.
        {"8-bit store", &eightBitStore_, "<p>caf\xC3\xA9</p>", 65001, false, u"caf\u00E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LPMAPIFOLDER folder = Open<IMAPIFolder>(profile_.Folder(*c.store, StandardFolder::Inbox));
        EntryIdBytes id;
        LPMESSAGE message = CreateSavedMessage(folder, id);
        // The code page is written on one side of the HTML or the other. The expected body follows
        // the same rule both times, so text derived too early with the wrong code page would show
        // up.
        if (!c.codePageAfterHtml) {
            ASSERT_EQ(WriteLong(message, PR_INTERNET_CPID, c.codePage), S_OK);
        }
        StreamWrite(message, PR_HTML, c.html, true);
        if (c.codePageAfterHtml) {
            ASSERT_EQ(WriteLong(message, PR_INTERNET_CPID, c.codePage), S_OK);
        }
        ASSERT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
        // The stores are told apart by address, which works because each case points at the
        // fixture's own id. The 8-bit store is expected to hold the body in Windows-1252, so the
        // UTF-8 pair C3 A9 ends up as the single byte E9.
        if (c.store == &unicodeStore_)
            EXPECT_EQ(std::get<std::u16string>(profile_.Get(id, PR_BODY_W)), c.body);
        else
            EXPECT_EQ(std::get<std::string>(profile_.Get(id, PR_BODY_A)), platform::Utf16ToWindows1252(c.body));
        message->Release();
        folder->Release();
    }
}

TEST_F(MapiSessionTest, HtmlBodyAnswersEitherFormInItsInternetCodePage) {
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    const std::u16string greek = u"<p>\u039A\u03B1\u03BB\u03B7</p>";
    const std::string utf8 = "<p>\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7</p>";
    const auto bytes = profile_.AddMessage(
        inbox, "IPM.Note",
        {BinaryProperty(PR_HTML, EntryIdBytes(utf8.begin(), utf8.end())), LongProperty(PR_INTERNET_CPID, 65001)});
    // The message was stored as bytes only, so the wide form has to be decoded with the code page
    // stored beside it.
    EXPECT_EQ(std::get<std::u16string>(profile_.Get(bytes, PR_BODY_HTML_W)), greek);
    const auto wide = profile_.AddMessage(
        inbox, "IPM.Note", {TextProperty(PR_BODY_HTML_W, greek), LongProperty(PR_INTERNET_CPID, 65001)});
    LPMESSAGE message = Open<IMessage>(wide);
    // Here the conversion runs the other way: the wide HTML is encoded to UTF-8 for both the
    // binary and the 8-bit tag.
    EXPECT_EQ(StreamText(message, PR_HTML), utf8);
    EXPECT_EQ(StreamText(message, PR_BODY_HTML_A), utf8);
    message->Release();
    // Without a code page the store's own one holds.
    const auto plain = profile_.AddMessage(inbox, "IPM.Note", {TextProperty(PR_BODY_HTML_W, u"caf\u00E9")});
    EXPECT_EQ(std::get<EntryIdBytes>(profile_.Get(plain, PR_HTML)), EntryIdBytes({'c', 'a', 'f', 0xE9}));
}

TEST_F(MapiSessionTest, StreamsSeekToTheEndForTheSizeAndReadInPieces) {
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    // The length serves two checks: it is far above the read limit set below, and it is too big
    // for the value to be returned by GetProps.
    const std::string body(70000, 'x');
    const auto id = profile_.AddMessage(inbox, "IPM.Note", {{PR_BODY_A, body}});
    LPMESSAGE message = Open<IMessage>(id);
    LPUNKNOWN unknown = nullptr;
    ASSERT_EQ(message->OpenProperty(PR_BODY_A, &IID_IStream, 0, 0, &unknown), S_OK);
    auto* stream = reinterpret_cast<IStream*>(unknown);
    LARGE_INTEGER zero{};
    ULARGE_INTEGER size{};
    // Moving zero bytes from the end reports the new position, which equals the size of the
    // stream.
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_END, &size), S_OK);
    EXPECT_EQ(size.QuadPart, body.size());
    // Without this rewind the read would start at the end and find nothing.
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    profile_.SetStreamReadLimit(4096);
    std::string buffer(body.size(), '\0');
    ULONG read = 0;
    // A short read still returns S_OK, so a caller must go by the returned count and loop. At 4096
    // bytes a call, 70000 bytes take 18 reads: 17 full ones make 69632, and the last brings 368.
    ASSERT_EQ(stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read), S_OK);
    EXPECT_EQ(read, 4096u);
    stream->Release();
    EXPECT_EQ(message->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, 0, &unknown), MAPI_E_NOT_FOUND);
    // Too large for GetProps: only the stream gives it.
    LPSPropValue value = nullptr;
    EXPECT_EQ(HrGetOneProp(message, PR_BODY_A, &value), MAPI_E_NOT_ENOUGH_MEMORY);
    message->Release();
}

TEST_F(MapiSessionTest, RecipientsAreAddedReplacedAndRemovedByRowId) {
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    const auto id = profile_.AddMessage(inbox, "IPM.Note");
    LPMESSAGE message = Open<IMessage>(id);
    // Builds a one-entry address list on the stack and passes it on while its strings are still
    // alive. The row id is the last value so that it can be left out by giving a count of 4
    // instead of 5.
    auto addOne = [&](const char16_t* name, const char16_t* address, ULONG type, ULONG flags,
                      std::optional<LONG> rowId) {
        std::u16string nameText = name, addressText = address, kind = u"SMTP";
        SPropValue values[5]{};
        values[0].ulPropTag = PR_DISPLAY_NAME_W;
        values[0].Value.lpszW = nameText.data();
        values[1].ulPropTag = PR_RECIPIENT_TYPE;
        values[1].Value.l = static_cast<LONG>(type);
        values[2].ulPropTag = PR_ADDRTYPE_W;
        values[2].Value.lpszW = kind.data();
        values[3].ulPropTag = PR_EMAIL_ADDRESS_W;
        values[3].Value.lpszW = addressText.data();
        values[4].ulPropTag = PR_ROWID;
        values[4].Value.l = rowId.value_or(0);
        ADRLIST list{1, {{0, rowId ? 5u : 4u, values}}};
        return message->ModifyRecipients(flags, &list);
    };
    // The three are added without row ids, so the message numbers them itself: Ann 0, Bob 1 and Cy
    // 2.
    ASSERT_EQ(addOne(u"Ann", u"ann@example.org", MAPI_TO, MODRECIP_ADD, std::nullopt), S_OK);
    ASSERT_EQ(addOne(u"Bob", u"bob@example.org", MAPI_CC, MODRECIP_ADD, std::nullopt), S_OK);
    ASSERT_EQ(addOne(u"Cy", u"cy@example.org", MAPI_BCC, MODRECIP_ADD, std::nullopt), S_OK);
    SPropValue rowId{};
    rowId.ulPropTag = PR_ROWID;
    rowId.Value.l = 1;
    // The row id alone identifies the recipient to remove; no name or address is needed.
    ADRLIST removeBob{1, {{0, 1, &rowId}}};
    ASSERT_EQ(message->ModifyRecipients(MODRECIP_REMOVE, &removeBob), S_OK);
    // Removing the same row twice must be reported, not passed over as already done.
    EXPECT_EQ(message->ModifyRecipients(MODRECIP_REMOVE, &removeBob), MAPI_E_NOT_FOUND);
    ASSERT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);

    LPMAPITABLE table = nullptr;
    ASSERT_EQ(message->GetRecipientTable(0, &table), S_OK);
    const auto rows = Rows(table, {PR_ROWID, PR_DISPLAY_NAME_W, PR_RECIPIENT_TYPE, PR_SMTP_ADDRESS_W});
    table->Release();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::get<LONG>(rows[0][0].data), 0);
    // Cy keeps row id 2 after Bob's removal: ids are not renumbered, so a row's id and its
    // position in the table can differ.
    EXPECT_EQ(std::get<LONG>(rows[1][0].data), 2);
    EXPECT_EQ(std::get<std::u16string>(rows[1][1].data), u"Cy");
    EXPECT_EQ(std::get<LONG>(rows[1][2].data), LONG(MAPI_BCC));
    // The address was given as PR_EMAIL_ADDRESS_W with type SMTP, but PR_SMTP_ADDRESS_W is not
    // filled in from it; the column holds an error instead.
    EXPECT_EQ(PROP_TYPE(rows[0][3].tag), PT_ERROR);
    message->Release();
}

TEST_F(MapiSessionTest, AttachmentsAreCreatedReadAndDeletedWithTheMessageSave) {
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    const auto id = profile_.AddMessage(inbox, "IPM.Note");
    const LONG embedded = profile_.AddEmbeddedMessage(id, {TextProperty(PR_DISPLAY_NAME_W, u"Forwarded")},
                                                      "IPM.Note", {TextProperty(PR_SUBJECT_W, u"inner")});
    LPMESSAGE message = Open<IMessage>(id);
    ULONG number = 0;
    LPATTACH attachment = nullptr;
    ASSERT_EQ(message->CreateAttach(nullptr, 0, &number, &attachment), S_OK);
    // Attachment numbers go on from the one already there, so the new attachment gets the next
    // number after the embedded message.
    EXPECT_EQ(number, ULONG(embedded + 1));
    ASSERT_EQ(WriteLong(attachment, PR_ATTACH_METHOD, ATTACH_BY_VALUE), S_OK);
    ASSERT_EQ(Write(attachment, PR_ATTACH_FILENAME_W, u"notes.txt"), S_OK);
    StreamWrite(attachment, PR_ATTACH_DATA_BIN, "attached text", true);
    ASSERT_EQ(attachment->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    // The data is 13 bytes long, "attached text". The check is a lower bound because the size may
    // also count the attachment's other properties.
    EXPECT_GE(std::get<LONG>(Read(attachment, PR_ATTACH_SIZE)), 13);
    attachment->Release();
    EXPECT_EQ(profile_.Attachments(id).size(), 1u); // the message is not saved yet
    ASSERT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    EXPECT_EQ(profile_.Attachments(id).size(), 2u);
    EXPECT_TRUE(std::get<bool>(profile_.Get(id, PR_HASATTACH)));

    LPMAPITABLE table = nullptr;
    ASSERT_EQ(message->GetAttachmentTable(0, &table), S_OK);
    const auto rows = Rows(table, {PR_ATTACH_NUM, PR_ATTACH_METHOD, PR_ATTACH_FILENAME_A, PR_DISPLAY_NAME_W});
    table->Release();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::get<LONG>(rows[0][1].data), LONG(ATTACH_EMBEDDED_MSG));
    EXPECT_EQ(std::get<std::string>(rows[1][2].data), "notes.txt");

    ASSERT_EQ(message->OpenAttach(static_cast<ULONG>(embedded), nullptr, MAPI_BEST_ACCESS, &attachment), S_OK);
    LPUNKNOWN inner = nullptr;
    // MAPI_MODIFY is needed because the subject of the inner message is changed below.
    ASSERT_EQ(attachment->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_MODIFY, &inner), S_OK);
    auto* innerMessage = reinterpret_cast<LPMESSAGE>(inner);
    EXPECT_EQ(std::get<std::u16string>(Read(innerMessage, PR_SUBJECT_W)), u"inner");
    ASSERT_EQ(Write(innerMessage, PR_SUBJECT_W, u"edited"), S_OK);
    // This save reaches only the attachment. The attachment's save then passes the edit to the
    // outer message, whose own save further down writes it to the store; leaving out one of the
    // three would lose the edit.
    ASSERT_EQ(innerMessage->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    innerMessage->Release();
    ASSERT_EQ(attachment->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    attachment->Release();

    ASSERT_EQ(message->OpenAttach(number, nullptr, MAPI_BEST_ACCESS, &attachment), S_OK);
    EXPECT_EQ(StreamText(attachment, PR_ATTACH_DATA_BIN), "attached text");
    attachment->Release();
    // No attachment has number 7, so this fails and leaves the pending changes as they were.
    EXPECT_EQ(message->DeleteAttach(7, 0, nullptr, 0), MAPI_E_NOT_FOUND);
    ASSERT_EQ(message->DeleteAttach(number, 0, nullptr, 0), S_OK);
    ASSERT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    // Only the embedded message is left, still under its old number.
    EXPECT_EQ(profile_.Attachments(id), std::vector<LONG>{embedded});
    message->Release();

    // The edit of the embedded message reached the store with the saves above.
    LPMESSAGE reopened = Open<IMessage>(id);
    ASSERT_EQ(reopened->OpenAttach(static_cast<ULONG>(embedded), nullptr, MAPI_BEST_ACCESS, &attachment), S_OK);
    // Opened without MAPI_MODIFY, since the inner message is only read. It comes from a newly
    // opened outer message, so the edited subject can't be a leftover of the earlier objects.
    ASSERT_EQ(attachment->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, &inner), S_OK);
    EXPECT_EQ(std::get<std::u16string>(Read(reinterpret_cast<LPMESSAGE>(inner), PR_SUBJECT_W)), u"edited");
    inner->Release();
    attachment->Release();
    reopened->Release();
}

TEST_F(MapiSessionTest, ReadFlagSendsAReceiptOnlyWhenNotSuppressed) {
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    // Both messages start unread and ask for a receipt, so only the flags passed to SetReadFlag
    // make the difference between them.
    const PropertyList asksReceipt = {LongProperty(PR_MESSAGE_FLAGS, 0),
                                      BoolProperty(PR_READ_RECEIPT_REQUESTED, true)};
    const auto quiet = profile_.AddMessage(inbox, "IPM.Note", asksReceipt);
    const auto loud = profile_.AddMessage(inbox, "IPM.Note", asksReceipt);
    LPMESSAGE message = Open<IMessage>(quiet, MAPI_MODIFY);
    ASSERT_EQ(message->SetReadFlag(SUPPRESS_RECEIPT), S_OK);
    // No SaveChanges was called, yet the profile already shows the message as read: SetReadFlag
    // takes effect at once, unlike property writes.
    EXPECT_EQ(std::get<LONG>(profile_.Get(quiet, PR_MESSAGE_FLAGS)) & MSGFLAG_READ, LONG(MSGFLAG_READ));
    ASSERT_EQ(message->SetReadFlag(CLEAR_READ_FLAG), S_OK);
    EXPECT_EQ(std::get<LONG>(profile_.Get(quiet, PR_MESSAGE_FLAGS)) & MSGFLAG_READ, 0);
    message->Release();
    EXPECT_TRUE(profile_.SentReadReceipts().empty());

    message = Open<IMessage>(loud, MAPI_MODIFY);
    // Flags of 0 mark the message as read and let the requested receipt go out.
    ASSERT_EQ(message->SetReadFlag(0), S_OK);
    ASSERT_EQ(message->SetReadFlag(0), S_OK); // one receipt only
    message->Release();
    // Comparing the whole list shows both that the second call added nothing and that the quiet
    // message never sent a receipt.
    EXPECT_EQ(profile_.SentReadReceipts(), std::vector<EntryIdBytes>{loud});
}

TEST_F(MapiSessionTest, DeletedMessageNoLongerOpensAndItsObjectReportsIt) {
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    auto id = profile_.AddMessage(inbox, "IPM.Note");
    // The message is opened before the deletion so that the test holds an object whose stored
    // message has gone.
    LPMESSAGE message = Open<IMessage>(id);
    LPMAPIFOLDER folder = Open<IMAPIFolder>(inbox);
    SBinary entry = AsBinary(id);
    ENTRYLIST list{1, &entry};
    ASSERT_EQ(folder->DeleteMessages(&list, 0, nullptr, 0), S_OK);
    // A repeated deletion gives a warning, not an error, so a caller that tests only with FAILED
    // would miss it.
    EXPECT_EQ(folder->DeleteMessages(&list, 0, nullptr, 0), MAPI_W_PARTIAL_COMPLETION);
    // The held object reports the deletion on saving instead of bringing the message back.
    EXPECT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), MAPI_E_OBJECT_DELETED);
    ULONG type = 0;
    LPUNKNOWN object = nullptr;
    // Opening by id fails differently from saving the held object: the id is simply not found.
    EXPECT_EQ(session_->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()),
                                  nullptr, MAPI_BEST_ACCESS, &type, &object),
              MAPI_E_NOT_FOUND);
    message->Release();
    folder->Release();
}
