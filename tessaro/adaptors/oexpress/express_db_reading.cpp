/*
 * Looks up folders, mails, attachments and recipients of an Outlook Express store by id and fills
 * the caller's item. Folders and mails are asked of the store directly; attachments and recipients
 * are found by loading their whole parent mail and comparing ids. FillMail joins the store's
 * message properties with the opened MIME message, and the Extract methods each supply one group
 * of fields. The return value reports errors while found reports presence, so an item that does
 * not exist gives 0 with kSearchNotFound.
 */
#include "tessaro/adaptors/oexpress/express_db.h"

#include "tessaro/adaptors/winmail/store_messages.h"
#include "tessaro/adaptors/winmail/windows_mail_text.h"

#include "platform/text/encoding.h"
#include "tessaro/toolbox/mime_encoded_words.h"
#include "tessaro/toolbox/time_conversions.h"
#include "tessaro/toolbox/trace_log.h"

namespace tvnDB {

using namespace platform::mime;
using namespace platform::oestore;
using namespace winmail_text;
using namespace store_messages;
using tvnItem::CAttachedItem;
using tvnItem::CDestItem;
using tvnItem::CMailItem;

// An empty id stands for the root folder. A text that is no folder number yields 0, which counts
// as not found only when the id has text, so that the root still gets through.
int CExpressDBv2::SearchItemFolder(ISynchronizableItem* item, int& found, int) {
    found = kSearchNotFound;
    const std::u16string& id = item->GetcId();
    const STOREFOLDERID number = id.empty() ? FOLDERID_ROOT : FolderNumber(id);
    if (number == 0 && !id.empty())
        return 0;
    FOLDERPROPS props;
    if (FAILED(cStoreNamespace->GetFolderProps(number, 0, &props)))
        return 0;
    // From here on the folder exists; an error from FillFolder is returned together with
    // kSearchFound.
    found = kSearchFound;
    return FillFolder(props, item, u"");
}

// A malformed id, an unknown folder and an unknown message all count as not found and return 0.
// Other failures go back to the caller as they are.
int CExpressDBv2::SearchItemMail(ISynchronizableItem* item, int& found, int option) {
    found = kSearchNotFound;
    STOREFOLDERID folderNumber = 0;
    MESSAGEID messageNumber = 0;
    // The id "4-26" gives folder 4 and message 26.
    if (int parsed = ParseMessageID(item->GetcId(), folderNumber, messageNumber); parsed != 0) {
        TraceWriteA(40, "CExpressDBv2::SearchItemMail Parsing error <%.08x>", parsed);
        return parsed == kExpressBadMailId ? 0 : parsed;
    }
    IStoreFolder* folder = nullptr;
    if (int opened = GetAnyFolder(folderNumber, &folder); opened != 0)
        return opened == STORE_E_NOTFOUND ? 0 : opened;
    MESSAGEPROPS props;
    // From here on the folder reference is held and has to be released on every way out.
    HRESULT result = folder->GetMessageProps(messageNumber, 0, &props);
    if (FAILED(result)) {
        folder->Release();
        TraceWriteA(40, "CExpressDBv2::SearchItemMail Wrong MessageID <%x>", result);
        // These three codes are taken to mean that the message number does not exist; any other
        // failure is a real error.
        const bool missing = result == E_FAIL || result == E_INVALIDARG || result == STORE_E_NOTFOUND;
        return missing ? 0 : result;
    }
    // FillMail gets a copy of the structure, but its strings still belong to props. They are freed
    // only afterwards, and while the folder that frees them is still held.
    result = FillMail(props, item, option, folder);
    found = kSearchFound;
    folder->FreeMessageProps(&props);
    folder->Release();
    return result;
}

// The parent mail is loaded as a full item, since lighter ones carry no attachments. The id is the
// file name, so of two attachments with the same name the first one is found. An attachment that
// the filters refuse is found too, but with size 0 and no data.
int CExpressDBv2::SearchItemAttached(ISynchronizableItem* item, int& found, int) {
    found = kSearchNotFound;
    CMailItem mail;
    mail.SetcId(item->GetcIdParent());
    int mailFound = kSearchNotFound;
    const int result = SearchItem(&mail, mailFound, FULL_ITEM);
    if (result != 0 || mailFound != kSearchFound || mail.GetcHasAttached() == 0)
        return result;
    for (const CAttachedItem& attachment : mail.cAttachedFiles) {
        if (attachment.GetcId() != item->GetcId())
            continue;
        TraceWrite(40, u"CExpressDBv2::SearchItemAttached  lTheAttcId <%s>", item->GetcId());
        TraceWrite(40, u"CExpressDBv2::SearchItemAttached  lTheTrueId <%s>", attachment.GetcId());
        *static_cast<CAttachedItem*>(item) = attachment;
        found = kSearchFound;
        break;
    }
    return result;
}

// Works like SearchItemAttached, on the recipients of the parent mail. If two recipients share an
// id, the first in the list is copied out.
int CExpressDBv2::SearchItemDest(ISynchronizableItem* item, int& found, int) {
    found = kSearchNotFound;
    CMailItem mail;
    mail.SetcId(item->GetcIdParent());
    int mailFound = kSearchNotFound;
    const int result = SearchItem(&mail, mailFound, FULL_ITEM);
    if (result != 0 || mailFound != kSearchFound)
        return result;
    for (const CDestItem& recipient : mail.cTo) {
        if (recipient.GetcId() != item->GetcId())
            continue;
        TraceWrite(40, u"CExpressDBv2::SearchItemDest  lTheAttcId <%s>", item->GetcId());
        TraceWrite(40, u"CExpressDBv2::SearchItemDest  lTheTrueId <%s>", recipient.GetcId());
        *static_cast<CDestItem*>(item) = recipient;
        found = kSearchFound;
        break;
    }
    return result;
}

// The steps form a chain on result: after the first error the later steps are skipped, but the
// clean-up and the id at the end still take place. An item that is not a mail is refused before
// anything is opened.
int CExpressDBv2::FillMail(MESSAGEPROPS props, ISynchronizableItem* item, int option,
                           IStoreFolder* folder) {
    auto* mail = dynamic_cast<CMailItem*>(item);
    if (mail == nullptr)
        return kExpressWrongClass;
    std::u16string folderText;
    int result = 0;
    // The folder comes from the mail's own id, "4" for "4-26". An item without a usable mail id
    // falls back on its parent id, and that is not an error; other parse errors stop the reading.
    if (int parsed = ParseMessageID(mail->GetcId(), &folderText, nullptr); parsed != 0) {
        folderText = mail->GetcIdParent();
        if (parsed != kExpressBadMailId) {
            TraceWriteA(40, "CExpressDBv2::FillMail Error retrieving Parent Id. <0x%.08x>", parsed);
            result = parsed;
        }
    }
    std::u16string id;
    MakeMessageID(props.dwMessageId, static_cast<STOREFOLDERID>(Number(folderText)), id);

    void* object = nullptr;
    // The pointer stays null if the message is never opened, and the clean-up below depends on
    // that.
    IMimeMessage* message = nullptr;
    if (result == 0) {
        result = folder->OpenMessage(props.dwMessageId, IID_IMimeMessage, &object);
        message = static_cast<IMimeMessage*>(object);
    }
    if (result == 0) {
        result = ExtractDateReceiptFromMail(message, mail);
        // 0 means that the Received header gave no usable date. The arrival time kept by the store
        // takes its place, put together from the two 32-bit halves of the FILETIME.
        if (mail->GetcDateReciep().Get() == 0) {
            std::int64_t received = 0;
            FileTimePartsToTime64(props.ftReceived.dwLowDateTime, props.ftReceived.dwHighDateTime,
                                  received);
            mail->SetcDateReciep(Time64Value(received));
        }
    }
    if (result == 0)
        result = ExtractFlagFromMail(props, mail);
    if (result == 0) {
        ULONGLONG size = 0;
        result = message->GetMessageSize(&size, 1);
        mail->SetcSize(size);
    }
    // An extra light item ends here, with dates, flags and size but no subject, body, recipients
    // or attachments.
    if (result == 0 && option != EXTRA_LIGHT_ITEM) {
        // The result is dropped on purpose: an unknown priority sets normal importance and must
        // not stop the reading.
        ExtractImportanceFromMail(props, mail);
        // The store's own subject goes in first. The Subject header then replaces it, and if the
        // header is missing or cannot be read, the store's text stays.
        if (props.pszSubject != nullptr && *props.pszSubject != '\0')
            mail->SetcSubject(FromAnsi(props.pszSubject));
        ExtractSubjectFromMail(message, mail);
        result = ExtractInternetIdFromMail(message, mail);
        if (result == 0)
            result = ExtractBodyFromMail(message, mail, TXT_PLAIN);
        if (result == 0)
            result = ExtractBodyFromMail(message, mail, TXT_HTML);
        // One allocator serves both address steps. It is released outside the chain so that a
        // failure in between does not leak it.
        IMimeAllocator* allocator = nullptr;
        if (result == 0) {
            result = CreateMimeAllocator(&allocator);
            if (result != 0)
                TraceWriteA(10, "CExpressDBv2::FillMail Error Creating IMimeAllocator. <0x%.08x>", result);
        }
        if (result == 0)
            result = ExtractFromAddressFromMail(message, allocator, mail);
        if (result == 0)
            result = ExtractDestFromMail(message, allocator, mail);
        if (allocator != nullptr)
            allocator->Release();
        if (result == 0)
            result = ExtractAttachmentsFromMail(message, mail);
    }
    // The message lets go of the storage it was opened from before its reference is released. This
    // runs after errors too.
    if (message != nullptr) {
        message->HandsOffStorage();
        message->Release();
    }
    // These fields are set even when reading failed, so the caller can still tell which mail the
    // error belongs to.
    mail->SetcId(id);
    mail->SetcIdParent(folderText);
    mail->SetcState(1);
    mail->SetcSubmit(0x200);
    mail->SetcMoved(0);
    return result;
}

// The date is the one after the header's last ";", where every Received
// header puts it; a weekday elsewhere in the text (a host named "saturn")
// says nothing about it.
int CExpressDBv2::ExtractDateReceiptFromMail(IMimeMessage* message, CMailItem* mail) {
    PROPVARIANT value;
    // The type has to be set before the call, since it tells GetProp in which form to return the
    // value.
    value.vt = VT_LPSTR;
    const HRESULT result = message->GetProp("Received", 1, &value);
    // A mail without a Received header, such as a draft, is no error. The dates of 0 make FillMail
    // use the store's arrival time.
    if (result == MIME_E_NOT_FOUND) {
        mail->SetcDateReciep(Time64Value(std::int64_t{0}));
        mail->SetcDateModif(Time64Value(std::int64_t{0}));
        return 0;
    }
    if (FAILED(result))
        return result;
    std::string text = value.pszVal != nullptr ? value.pszVal : "";
    PropVariantClear(&value);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes above 127 can be.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    TraceWriteA(40, "CExpressDBv2::ExtractDateReceiptFromMail lCurTime = <%s>", text);
    const std::size_t semicolon = text.rfind(';');
    std::int64_t date = 0;
    // From "from a (b; c) by d with SMTP; 10 Mar 2009 10:05:00 +0000" only the part after the
    // second semicolon is parsed. Without a semicolon the date stays 0.
    if (semicolon != std::string::npos)
        strToDate(std::string_view(text).substr(semicolon + 1), date);
    // A date before 1970 counts as none: 1 January 1920 would be -1577923200.
    if (date < 0)
        date = 0;
    mail->SetcDateReciep(Time64Value(date));
    mail->SetcDateModif(Time64Value(date));
    return 0;
}

// The two bits are tested independently. A received mail not yet opened has MSG_UNREAD but not
// MSG_UNSENT and gets 2 and 0x2000.
int CExpressDBv2::ExtractFlagFromMail(const MESSAGEPROPS& props, CMailItem* mail) {
    mail->SetcRead((props.dwState & MSG_UNREAD) != 0 ? 2 : 1);
    mail->SetcEditable((props.dwState & MSG_UNSENT) != 0 ? 0x1000 : 0x2000);
    return 0;
}

// The scales run in opposite directions: priority 1 is the most urgent and becomes 2, while 5
// becomes 0. Any other value gets the normal importance 1 and an error code, which FillMail
// ignores.
int CExpressDBv2::ExtractImportanceFromMail(const MESSAGEPROPS& props, CMailItem* mail) {
    switch (props.priority) {
    case 1:
        mail->SetcImportance(2);
        return 0;
    case 3:
        mail->SetcImportance(1);
        return 0;
    case 5:
        mail->SetcImportance(0);
        return 0;
    default:
        mail->SetcImportance(1);
        return kMissingArgument;
    }
}

int CExpressDBv2::ExtractSubjectFromMail(IMimeMessage* message, CMailItem* mail) {
    PROPVARIANT raw;
    raw.vt = VT_LPSTR;
    HRESULT result = message->GetProp("Subject", 1, &raw);
    // Without the header the subject is left alone, so the one FillMail took from the store
    // remains.
    if (result == MIME_E_NOT_FOUND)
        return 0;
    if (FAILED(result))
        return result;
    // The raw header is read first because its encoded words name their own charset.
    std::u16string subject = WstrMimeDecodeMailHeaderField(raw.pszVal != nullptr ? raw.pszVal : "");
    PropVariantClear(&raw);
    if (subject.empty()) {
        // Nothing to decode: the text as read, in its own charset.
        PROPVARIANT wide;
        result = message->GetProp("Subject", PDF_UNICODE, &wide);
        if (FAILED(result))
            return result;
        subject = wide.pwszVal != nullptr ? wide.pwszVal : u"";
        PropVariantClear(&wide);
    }
    mail->SetcSubject(subject);
    return 0;
}

int CExpressDBv2::ExtractInternetIdFromMail(IMimeMessage* message, CMailItem* mail) {
    PROPVARIANT value;
    value.vt = VT_LPSTR;
    const HRESULT result = message->GetProp("Message-ID", 1, &value);
    if (result == MIME_E_NOT_FOUND)
        return 0;
    if (FAILED(result))
        return result;
    // The text is copied into the item before the property that owns it is cleared.
    mail->SetcInternetId(FromAnsi(value.pszVal));
    PropVariantClear(&value);
    return 0;
}

// Bodies come as UTF-16 text: the ANSI code page cannot hold every mail's text.
int CExpressDBv2::ExtractBodyFromMail(IMimeMessage* message, CMailItem* mail, DWORD kind) {
    IStream* stream = nullptr;
    const HRESULT result = message->GetTextBody(kind, IET_UNICODE, &stream, nullptr);
    // A mail may lack either body. The field is then emptied, so an item used for a second search
    // does not keep the text of the first.
    if (result == MIME_E_NOT_FOUND) {
        if (kind == TXT_HTML)
            mail->SetcHTMLBody(u"");
        else
            mail->SetcBody(u"");
        return 0;
    }
    if (FAILED(result))
        return result;
    const std::string bytes = StreamBytes(stream);
    stream->Release();
    if (bytes.empty())
        return 0;
    // The stream holds two bytes per UTF-16 unit, low byte first: "A" arrives as 41 00.
    const std::u16string text = platform::LeBytesToUtf16(bytes);
    if (kind == TXT_HTML)
        mail->SetcHTMLBody(text);
    else
        mail->SetcBody(text);
    return 0;
}

int CExpressDBv2::ExtractFromAddressFromMail(IMimeMessage* message, IMimeAllocator* allocator,
                                             CMailItem* mail) {
    ADDRESSPROPS sender;
    const HRESULT result = message->GetSender(&sender);
    // A mail without a sender, such as a draft, is valid; both fields are emptied so that no
    // earlier values remain.
    if (result == MIME_E_NOT_FOUND) {
        mail->SetcFrom(u"");
        mail->SetcFromAdress(u"");
        return 0;
    }
    if (FAILED(result))
        return result;
    if (sender.pszFriendly == nullptr)
        TraceWriteA(40, "CExpressDBv2::ExtractFromAddressFromMail No display Name");
    if (sender.pszEmail == nullptr)
        TraceWriteA(40, "CExpressDBv2::ExtractFromAddressFromMail No Email");
    mail->SetcFrom(FromAnsi(sender.pszFriendly));
    mail->SetcFromAdress(FromAnsi(sender.pszEmail));
    // The strings belong to the address structure and may be freed only now that both have been
    // copied.
    allocator->FreeAddressProps(&sender);
    return 0;
}

int CExpressDBv2::ExtractDestFromMail(IMimeMessage* message, IMimeAllocator* allocator, CMailItem* mail) {
    IMimeAddressTable* table = nullptr;
    HRESULT result = message->GetAddressTable(&table);
    if (FAILED(result)) {
        TraceWriteA(40, "CExpressDBv2::ExtractDestFromMail Error GetAdressTable. <0x%.08x>", result);
        return result;
    }
    ADDRESSLIST addresses;
    result = table->GetTypes(IAT_RECIPS, IAP_ADRTYPE | IAP_FRIENDLY | IAP_EMAIL, &addresses);
    // The address list was filled by the call and is freed separately below, so the table is not
    // needed any longer, whether or not GetTypes succeeded.
    table->Release();
    if (FAILED(result)) {
        TraceWriteA(40, "CExpressDBv2::ExtractDestFromMail Error GetTypes. <0x%.08x>", result);
        return result;
    }
    std::vector<CDestItem> recipients = store_messages::RecipientsOf(addresses);
    // The whole list is replaced, so a mail without recipients also clears those left from an
    // earlier read.
    mail->SetcTo(recipients);
    allocator->FreeAddressList(&addresses);
    return 0;
}

// Collects the attachments in a local list and hands them to the mail only if the loop ends
// without an error; otherwise the mail's list stays as it was.
int CExpressDBv2::ExtractAttachmentsFromMail(IMimeMessage* message, CMailItem* mail) {
    ULONG count = 0;
    HBODY* bodies = nullptr;
    HRESULT result = message->GetAttachments(&count, &bodies);
    if (FAILED(result)) {
        TraceWriteA(40, "CExpressDBv2::ExtractAttachmentsFromMail GetAttachments failed. <0x%.08x>", result);
        return result;
    }
    std::vector<CAttachedItem> attachments;
    for (ULONG index = 0; index < count && result == S_OK; ++index) {
        PROPVARIANT name;
        name.vt = VT_LPWSTR;
        result = message->GetBodyProp(bodies[index], "att:filename", PDF_UNICODE, &name);
        if (result != S_OK)
            break;
        const std::u16string fileName = name.pwszVal != nullptr ? name.pwszVal : u"";
        PropVariantClear(&name);
        CAttachedItem attachment;
        attachment.SetcName(fileName);
        attachment.SetcDisplayName(fileName);
        // The file name doubles as the id, which SearchItemAttached compares.
        attachment.SetcId(fileName);
        attachment.SetcIdParent(mail->GetcId());
        void* object = nullptr;
        result = message->BindToObject(bodies[index], IID_IMimeBody, &object);
        if (result != S_OK)
            break;
        auto* body = static_cast<IMimeBody*>(object);
        IStream* stream = nullptr;
        result = body->GetData(IET_BINARY, &stream);
        if (result == S_OK) {
            const std::string data = StreamBytes(stream);
            // The size has to be known before the filters are asked, since a size filter decides
            // by it.
            attachment.SetcSize(data.size());
            bool match = true;
            fDoesItemMatchFilters(&attachment, match);
            // An attachment the filters refuse stays in the list under its name, but with size 0
            // and no data. With filters switched off the match does not count.
            if (match || !FiltersEnabled()) {
                attachment.SetcRawData(reinterpret_cast<const unsigned char*>(data.data()), data.size());
                attachment.SetcSize(data.size());
                attachment.SetcDateModif(Time64Value(std::int64_t{0}));
            } else {
                attachment.SetcSize(0);
            }
            attachments.push_back(attachment);
            stream->Release();
        }
        // A body without data is passed over: it was not added above, and the reset lets the loop
        // go on to the next one.
        if (result == MIME_E_NOT_FOUND) {
            TraceWriteA(40, "CExpressDBv2::ExtractAttachmentsFromMail No Attachement props: lResult->0. <0x%.08x>",
                        result);
            result = S_OK;
        }
        // The bytes are already in the item, so the body's contents can be dropped before its
        // reference is released.
        body->EmptyData();
        body->DeleteExcept(0, nullptr);
        body->Release();
    }
    if (result == S_OK) {
        mail->SetcAttachedFiles(attachments);
        mail->SetcHasAttached(attachments.empty() ? 0 : 1);
    }
    // The array was allocated for the caller, who has to free it; a null pointer, as with no
    // attachments, does no harm here.
    CoTaskMemFree(bodies);
    return result == MIME_E_NOT_FOUND ? 0 : result;
}

} // namespace tvnDB
