/*
 * Writes mails, folders, recipients and attachments into an Outlook Express store. A new mail is
 * built as a MIME message by a chain of Add... steps, saved into its folder, then flagged, and its
 * item is given the new id only at the end. Changes to a stored mail take another path: the mail
 * is read in full, its recipient or attachment list is edited in memory, and UpdatePropsInMail
 * opens the message and writes that whole list back. The Add... steps for recipients and
 * attachments serve both paths. Results are 0 on success, otherwise an HRESULT or one of the
 * adaptor's own codes.
 */
#include "tessaro/adaptors/oexpress/express_db.h"

#include "tessaro/adaptors/winmail/store_messages.h"
#include "tessaro/adaptors/winmail/windows_mail_db.h"
#include "tessaro/adaptors/winmail/windows_mail_text.h"

#include "platform/text/encoding.h"
#include "tessaro/datasources/item_factory.h"
#include "tessaro/internet/encoded_words.h"
#include "tessaro/toolbox/trace_log.h"

#include <memory>

namespace tvnDB {

using namespace platform::mime;
using namespace platform::oestore;
using namespace winmail_text;
using namespace store_messages;
using tvnItem::CAttachedItem;
using tvnItem::CDestItem;
using tvnItem::CFolder;
using tvnItem::CMailItem;

namespace express_writing_parts {

// The variant only points into value's buffer, so the string must live until SetProp returns. The
// const_cast is there because pszVal is declared as a plain char pointer.
HRESULT SetHeaderText(IMimeMessage* message, const char* name, const std::string& value) {
    PROPVARIANT variant;
    variant.vt = VT_LPSTR;
    variant.pszVal = const_cast<char*>(value.c_str());
    return message->SetProp(name, 1, &variant);
}

// Dates go through 64 bits: seconds taken as 32 bits would break after 2038.
HRESULT SetHeaderTime(IMimeMessage* message, const char* name, const Time64Value& time) {
    PROPVARIANT variant;
    variant.vt = VT_FILETIME;
    variant.filetime = FileTimeFromUnixSeconds(time.Get());
    return message->SetProp(name, 1, &variant);
}

// A lone carriage return or a lone line feed is enough to count, since either may be read as the
// end of a header line.
bool HasLineBreak(const std::u16string& text) {
    return text.find_first_of(u"\r\n") != std::u16string::npos;
}

// Deleter for unique_ptr that gives back the COM reference instead of calling delete, so that each
// early return in the callers still releases the object.
struct ReleaseMessage {
    void operator()(IMimeMessage* message) const {
        if (message != nullptr)
            message->Release();
    }
};
struct ReleaseFolder {
    void operator()(IStoreFolder* folder) const {
        if (folder != nullptr)
            folder->Release();
    }
};

} // namespace express_writing_parts
using namespace express_writing_parts;

// The namespace call takes a narrow string, so the name goes through the ANSI code page here,
// unlike the mail bodies. On success number holds the id of the new folder directly below the
// root.
int CExpressDBv2::CreateTopFolder(const std::u16string& name, STOREFOLDERID& number) {
    return cStoreNamespace->CreateFolder(FOLDERID_ROOT, ToAnsi(name).c_str(), 0, &number);
}

// Runs in three stages: find or create the target folder, build the message in memory, then save
// it and set its flags. A failure in the first two stages returns before SaveMessage, so no
// message is stored. The item must be a CMailItem; a null pointer or another class gives
// kExpressWrongClass.
int CExpressDBv2::InsertItemMail(ISynchronizableItem* item) {
    auto* mail = dynamic_cast<CMailItem*>(item);
    if (mail == nullptr)
        return kExpressWrongClass;
    std::u16string parent = mail->GetcIdParent();
    // An empty parent and the three spellings of the root lead to the inbox, so a mail is not
    // filed at the root itself.
    if (parent.empty() || parent == u"0" || parent == u"1" || parent == u"ROOT")
        GetDefaultFolder(parent, kDefaultInbox);
    STOREFOLDERID number = FolderNumber(parent);
    int located = 0;
    // A parent that is not a folder number is taken as a folder name. With "Projects",
    // FolderNumber gives kExpressNoFolder, the name is looked up, and if it is not found a top
    // folder "Projects" is created. The lookup gets a copy, so parent still holds the name for
    // CreateTopFolder.
    if (number == kExpressNoFolder) {
        std::u16string name = parent;
        located = GetFolderIdByName(name, number);
        if (located == kExpressFolderNotFound)
            located = CreateTopFolder(parent, number);
    }
    IStoreFolder* opened = nullptr;
    if (located == 0) {
        // From here on the parent is the folder's number in decimal, whether it came as a number,
        // was found by name or was just created.
        parent = Decimal(number);
        located = GetAnyFolder(parent, &opened);
    }
    // Whatever went wrong above, the caller gets kExpressFolderNotFound; the real code is kept
    // only in the trace.
    if (located != 0) {
        TraceWriteA(10, "CExpressDBv2::InsertItemMail Error opening the target folder. <0x%.08x>", located);
        return kExpressFolderNotFound;
    }
    // Declared before the message holder, so the message is released first and its folder after
    // it.
    std::unique_ptr<IStoreFolder, ReleaseFolder> folder(opened);

    IMimeMessage* created = nullptr;
    int result = CreateMimeMessage(&created);
    if (result != 0) {
        TraceWriteA(10, "CExpressDBv2::InsertItemMail Error Initializing IMimeMessage. <0x%.08x>", result);
        return result;
    }
    std::unique_ptr<IMimeMessage, ReleaseMessage> message(created);
    HBODY root = 0;
    // A message without a root body gets one here, because the body and subject steps below hang
    // their data on it.
    if (message->GetBody(IBL_ROOT, 0, &root) == MIME_E_NOT_FOUND)
        message->InsertBody(IBL_ROOT, 0, &root);
    HBODY plain = 0;
    HBODY html = 0;
    // Order matters: the plain text comes first because its body handle is handed to the HTML
    // step, which links the two as alternatives. Each later step runs only while result is still
    // 0, so the first failure is the one reported.
    result = AddBodyToMail(message.get(), mail, &plain);
    if (result == 0)
        result = AddHTMLBodyToMail(message.get(), mail, &html, &plain);
    if (result == 0)
        result = AddSubjectToMail(message.get(), mail);
    if (result == 0)
        result = AddDestToMail(message.get(), mail);
    if (result == 0)
        result = AddFromToMail(message.get(), mail);
    if (result == 0)
        result = AddImportanceToMail(message.get(), mail);
    if (result == 0)
        result = AddDateSentToMail(message.get(), mail);
    if (result == 0)
        result = AddDateReceiptToMail(message.get(), mail, true);
    if (result == 0)
        result = AddInternetIDToMail(message.get(), mail, true);
    if (result == 0)
        result = AddAttachmentToMail(message.get(), mail);
    if (result != 0) {
        TraceWriteA(40, "CExpressDBv2::InsertItemMail Error during Part 1 or 2 . <0x%.08x>", result);
        return result;
    }
    MESSAGEID stored = 0;
    result = folder->SaveMessage(IID_IMimeMessage, message.get(), 0, &stored);
    if (result != 0)
        return result;
    // The mail id is made from both the message number and the folder number, as message numbers
    // are looked up within a folder. ParseMessageID takes the two apart again in
    // UpdatePropsInMail.
    std::u16string newId;
    MakeMessageID(stored, number, newId);
    // The message lets go of its storage once it is saved; flags are then set through the folder
    // by message number, not through the message object.
    result = message->HandsOffStorage();
    if (result == 0)
        result = AddFlagToMail(message.get(), mail, &stored, folder.get());
    ULONGLONG size = 0;
    if (result == 0)
        result = message->GetMessageSize(&size, 1);
    if (result != 0)
        return result;
    // The item is changed to its stored form only after saving, flags and size have all succeeded.
    // The parent is written as the number, so a mail that came with a folder name leaves with the
    // folder's id.
    mail->SetcSize(size);
    mail->SetcId(newId);
    mail->SetcIdParent(Decimal(number));
    mail->SetcState(1);
    mail->SetcSubmit(0x200);
    mail->SetcMoved(0);
    return 0;
}

// Bodies go as UTF-16 text so that no character is lost to the ANSI code page.
int CExpressDBv2::AddBodyToMail(IMimeMessage* message, CMailItem* mail, HBODY* plain) {
    // Without plain text nothing is added and plain stays 0, which the HTML step then passes on as
    // "no alternative body".
    if (mail->GetcBody().empty())
        return 0;
    // The stream is released here whatever SetTextBody returned, since this method holds its own
    // reference to it.
    IStream* stream = StreamOf(platform::Utf16ToLeBytes(mail->GetcBody()));
    const HRESULT result = message->SetTextBody(TXT_PLAIN, IET_UNICODE, 0, stream, plain);
    stream->Release();
    return result;
}

// First reads back the HTML body the message already has, and writes only when the mail's HTML is
// not empty and differs from it. Otherwise the result of that read is returned. When a plain body
// exists its handle goes along, so that the HTML becomes the other version of the same text.
int CExpressDBv2::AddHTMLBodyToMail(IMimeMessage* message, CMailItem* mail, HBODY* html, HBODY* plain) {
    CMailItem held;
    const int read = ExtractBodyFromMail(message, &held, TXT_HTML);
    if (mail->GetcHTMLBody().empty() || mail->GetcHTMLBody() == held.GetcHTMLBody())
        return read;
    IStream* stream = StreamOf(platform::Utf16ToLeBytes(mail->GetcHTMLBody()));
    const HRESULT result =
        message->SetTextBody(TXT_HTML, IET_UNICODE, plain != nullptr ? *plain : 0, stream, html);
    stream->Release();
    return result;
}

// Encoded words of at most 75 characters keep any subject a valid header.
int CExpressDBv2::AddSubjectToMail(IMimeMessage* message, CMailItem* mail) {
    // Kept in a named variable because the property value points into it until SetBodyProp has
    // returned.
    const std::string subject = EncodeRawString(mail->GetcSubject());
    PROPVARIANT value;
    value.vt = VT_LPSTR;
    value.pszVal = const_cast<char*>(subject.c_str());
    return message->SetBodyProp(HBODY_ROOT, "Subject", 1, &value);
}

// Display names are quoted, or encoded when they are not plain ASCII; a name
// or address holding a line break is refused, as it would end the header.
int CExpressDBv2::AddDestToMail(IMimeMessage* message, CMailItem* mail) {
    // Works on a copy of the list and puts it back only after every entry has passed the line
    // break check, so a refused recipient leaves both the mail and the message headers as they
    // were.
    std::vector<CDestItem> recipients = mail->GetcTo();
    std::string to, cc, bcc;
    for (CDestItem& recipient : recipients) {
        if (HasLineBreak(recipient.GetcDisplayName()) || HasLineBreak(recipient.GetcAdress()))
            return E_INVALIDARG;
        // Flag 2 goes to Cc, flag 3 to Bcc, and any other value to To. The separator is added only
        // when that header already has text: with flags 1, 1 and 2, To gets two mailboxes joined
        // by a comma and Cc gets one without a comma.
        std::string& text = recipient.GetcFlag() == 2 ? cc : recipient.GetcFlag() == 3 ? bcc : to;
        text += (text.empty() ? "" : ", ") +
                FormatMailbox(recipient.GetcDisplayName(), recipient.GetcAdress());
        // The address also becomes the recipient's id, so the id follows from the address and
        // needs no store of its own.
        const std::u16string address = recipient.GetcAdress();
        recipient.SetcId(address);
        recipient.SetcSMTPAdress(address);
        recipient.SetcAdressType(u"SMTP");
        recipient.SetcDateModif(Time64Value(std::int64_t{0}));
    }
    mail->SetcTo(recipients);
    // All three headers are set even when their text is empty. That overwrites old recipients in a
    // message that is being updated, and RemoveAllDestFromMail depends on it.
    for (const auto& [name, text] : {std::pair<const char*, const std::string*>{"To", &to},
                                     {"Cc", &cc},
                                     {"Bcc", &bcc}}) {
        if (HRESULT result = SetHeaderText(message, name, *text); FAILED(result)) {
            TraceWriteA(40, "CExpressDBv2::AddDestToMail Error Inserting %s Field. <0x%.08x>", name, result);
            return result;
        }
    }
    return 0;
}

int CExpressDBv2::AddFromToMail(IMimeMessage* message, CMailItem* mail) {
    std::u16string name = mail->GetcFrom();
    std::u16string address = mail->GetcFromAdress();
    // Some mails carry the address in the name field. If the address is empty and the name
    // contains an @, the name serves as both, and the mail item is given the address as well.
    if (address.empty() && name.find(u'@') != std::u16string::npos) {
        address = name;
        mail->SetcFromAdress(address);
    }
    if (HasLineBreak(name) || HasLineBreak(address))
        return E_INVALIDARG;
    const std::string text = FormatMailbox(name, address);
    TraceWriteA(40, "CExpressDBv2::AddFromToMail From : %s", text);
    const HRESULT result = SetHeaderText(message, "From", text);
    if (FAILED(result))
        TraceWriteA(40, "CExpressDBv2::AddFromToMail Error Inserting From Field. <0x%.08x>", result);
    return result;
}

int CExpressDBv2::AddImportanceToMail(IMimeMessage* message, CMailItem* mail) {
    const int importance = mail->GetcImportance();
    // The scale runs the other way round: importance 0 (low) becomes X-Priority 5, 1 becomes 3 and
    // 2 (high) becomes 1. Any other importance writes an empty value.
    const char* priority = importance == 0 ? "5" : importance == 1 ? "3" : importance == 2 ? "1" : "";
    const HRESULT result = SetHeaderText(message, "X-Priority", priority);
    if (FAILED(result))
        TraceWriteA(40, "CExpressDBv2::AddImportanceToMail Error Inserting Priority. <0x%.08x>", result);
    return result;
}

int CExpressDBv2::AddDateSentToMail(IMimeMessage* message, CMailItem* mail) {
    const HRESULT result = SetHeaderTime(message, "Date", mail->GetcDateSend());
    if (FAILED(result))
        TraceWriteA(40, "CExpressDBv2::AddDateSentToMail Error Setting Date . <0x%.08x>", result);
    return result;
}

int CExpressDBv2::AddDateReceiptToMail(IMimeMessage* message, CMailItem* mail, bool commit) {
    // The item's modification date is set to the receipt date, before the header is written and
    // whether or not that succeeds.
    mail->SetcDateModif(mail->GetcDateReciep());
    HRESULT result = SetHeaderTime(message, "Received", mail->GetcDateReciep());
    if (SUCCEEDED(result) && commit)
        result = message->Commit(1);
    if (FAILED(result))
        TraceWriteA(40, "CExpressDBv2::AddDateReceiptToMail Error Setting Received . <0x%.08x>", result);
    return result;
}

int CExpressDBv2::AddInternetIDToMail(IMimeMessage* message, CMailItem* mail, bool commit) {
    // A mail without an internet id gets no Message-Id header and is not committed here; that
    // counts as success.
    if (mail->GetcInternetId().empty())
        return 0;
    HRESULT result = SetHeaderText(message, "Message-Id", ToAnsi(mail->GetcInternetId()));
    if (SUCCEEDED(result) && commit)
        result = message->Commit(1);
    return result;
}

// Replaces the message's attachments as a whole: old attachment bodies are deleted first, then
// those in the mail's list are attached. Callers must therefore pass the full list with its data,
// not just the entry that changed.
int CExpressDBv2::AddAttachmentToMail(IMimeMessage* message, CMailItem* mail) {
    std::vector<CAttachedItem> attachments = mail->cAttachedFiles;
    ULONG count = 0;
    HBODY* bodies = nullptr;
    bool deleted = false;
    if (SUCCEEDED(message->GetAttachments(&count, &bodies))) {
        for (ULONG index = 0; index < count; ++index) {
            // The array may hold bodies that are not attachments in the strict sense; these are
            // left in place.
            if (message->IsBodyType(bodies[index], IBT_ATTACHMENT) != S_OK)
                continue;
            if (FAILED(message->DeleteBody(bodies[index], 0))) {
                TraceWriteA(40, "CExpressDBv2::AddAttachmentToMail DeleteBody FAILED!");
                continue;
            }
            deleted = true;
        }
        // GetAttachments allocates the handle array and leaves it to the caller to free.
        CoTaskMemFree(bodies);
    }
    int result = 0;
    for (CAttachedItem& attachment : attachments) {
        // Entries of size 0 are not attached, but they stay in the list and still count for
        // SetcHasAttached at the end.
        if (attachment.GetcSize() == 0)
            continue;
        // Encoded words of at most 75 characters, so that long names stay valid.
        const std::string encoded = EncodeRawString(attachment.GetcName());
        // Starts as an error and is cleared only when there is data to decode, so an entry that
        // has a size but no data is traced and passed over.
        result = kExpressNoAttachmentData;
        std::string data;
        if (!attachment.GetcData().empty()) {
            const std::vector<unsigned char> bytes = attachment.DecodedData();
            data.assign(bytes.begin(), bytes.end());
            result = 0;
        }
        if (result != 0) {
            TraceWriteA(40, "CExpressDBv2::AddAttachmentToMail Error writing attachement stream. <0x%.08x>",
                        result);
            continue;
        }
        IStream* stream = StreamOf(data);
        HBODY body = 0;
        result = message->AttachFile(encoded.c_str(), stream, &body);
        stream->Release();
        if (result == 0) {
            PROPVARIANT value;
            value.vt = VT_LPSTR;
            value.pszVal = const_cast<char*>(encoded.c_str());
            // The file name is set on the body as well as passed to AttachFile, both times in the
            // same encoded form.
            result = message->SetBodyProp(body, "att:filename", 1, &value);
        }
        if (result != 0)
            continue;
        // The id is the attachment's name. UpdateItemAttached relies on this when it looks for an
        // entry by its key.
        attachment.SetcDisplayName(attachment.GetcName());
        attachment.SetcId(attachment.GetcName());
        attachment.SetcDateModif(Time64Value(std::int64_t{0}));
        result = message->Commit(2);
    }
    if (result == 0)
        mail->SetcAttachedFiles(attachments);
    // With an empty list the loop above never reached a commit, so the deletions need their own
    // one to take effect.
    if (attachments.empty() && deleted)
        result = message->Commit(2);
    mail->SetcHasAttached(attachments.empty() ? 0 : 1);
    return result;
}

// Turns the mail's read and editable values into store flags for one message. Without a folder
// there is nothing to set and the call succeeds. The list only borrows the caller's id, which must
// live until the method returns.
int CExpressDBv2::AddFlagToMail(IMimeMessage*, CMailItem* mail, MESSAGEID* number, IStoreFolder* folder) {
    if (folder == nullptr)
        return 0;
    platform::oestore::MESSAGEIDLIST list;
    list.cMsgs = 1;
    list.prgdwMsgId = number;
    DWORD flags = 0;
    // Only the value 2 means unread; any other is normalised to 1. In the same way, an editable
    // value other than 0x1000 becomes 0x2000.
    if (mail->GetcRead() == 2) {
        flags |= MSG_UNREAD;
        folder->MarkMessagesAsRead(FALSE, 0, &list);
    } else {
        mail->SetcRead(1);
    }
    if (mail->GetcEditable() == 0x1000)
        flags |= MSG_UNSENT;
    else
        mail->SetcEditable(0x2000);
    DWORD changed = 0;
    // The flags serve as both state and mask, so this call only switches bits on and leaves the
    // others alone. An unread, unsent mail passes both bits; a read, sent one passes 0 for both.
    HRESULT result = folder->SetFlags(&list, flags, flags, &changed);
    // This one code is traced and then counted as success, so it does not make the insertion fail.
    if (result == static_cast<HRESULT>(0xC0320)) {
        TraceWriteA(40, "CExpressDBv2::AddFlagToMail Error Override. <0x%.08x>", result);
        result = 0;
    }
    return result;
}

// Settles the name and parent, checks that the parent exists, creates the folder and then fills
// the item from what the store reports. The name is the item's own, else its id, else the one
// SetDefaultValue gives.
int CExpressDBv2::InsertItemFolder(ISynchronizableItem* item) {
    auto* folder = dynamic_cast<CFolder*>(item);
    if (folder == nullptr)
        return kMissingArgument;
    std::u16string id = folder->GetcId();
    std::u16string parent = folder->GetcIdParent();
    std::u16string name = folder->GetcNom();
    if (name.empty())
        name = id;
    if (name.empty()) {
        folder->SetDefaultValue(0, true);
        name = folder->GetcNom();
    }
    if (parent.empty()) {
        GetDefaultFolder(parent, kDefaultInbox);
        TraceWrite(40, u"CExpressDBv2::InsertFolder GetDefaultFolder inbox : <%s>", parent);
    }
    // Items call the top of the tree "ROOT", while the lookup works with the number 1.
    // UpdateItemFolder makes the same translation.
    if (parent == u"ROOT")
        parent = u"1";
    // Looks the parent up at the lightest detail, just to learn whether it exists. A failed search
    // returns its own code; a search that worked but found nothing gives kExpressFolderNotFound.
    CFolder probe;
    probe.SetcId(parent);
    int found = kSearchNotFound;
    if (int searched = SearchItem(&probe, found, EXTRA_LIGHT_ITEM); searched != 0)
        return searched;
    if (found != kSearchFound)
        return kExpressFolderNotFound;
    STOREFOLDERID created = 0;
    HRESULT result = cStoreNamespace->CreateFolder(
        parent.empty() ? FOLDERID_ROOT : FolderNumber(parent), ToAnsi(name).c_str(), 0, &created);
    if (FAILED(result))
        return result;
    // The store's own name, number and counts win over those that were sent. If the properties
    // can't be read, the item keeps the name it was created with, the number from CreateFolder and
    // counts of 0.
    FOLDERPROPS props;
    result = cStoreNamespace->GetFolderProps(created, 0, &props);
    int subFolders = 0;
    int messages = 0;
    if (SUCCEEDED(result)) {
        name = FromAnsi(props.szName);
        created = props.dwFolderId;
        subFolders = props.cSubFolders;
        messages = static_cast<int>(props.cMessage);
    }
    folder->SetcId(Decimal(created));
    folder->SetcIdParent(parent.empty() || parent == u"0" ? u"ROOT" : parent);
    folder->SetcItemType(tvnItem::kKindMail);
    folder->SetcNom(name);
    folder->SetcSubFolders(subFolders);
    folder->SetcNbSubItems(messages);
    folder->SetcSize(0);
    folder->SetcDateModif(Time64Value(std::int64_t{-1}));
    return result;
}

// Operation 2 adds the entry, and replaces one that already has the same key.
int CExpressDBv2::InsertItemAttached(ISynchronizableItem* item) {
    return UpdateItemAttached(item, 1, 2);
}

int CExpressDBv2::InsertItemDest(ISynchronizableItem* item) {
    return UpdateItemDest(item, 1, 2);
}

// Finds the stored counterpart of the item and passes both to the method for that kind. Mode 2
// does nothing and succeeds, but only when the store is open. An item that the search does not
// find also returns 0 and changes nothing.
int CExpressDBv2::UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD mode) {
    if (!GetOpenFlag())
        return kNotOpen;
    if (mode == 2)
        return 0;
    if (item == nullptr || storedId.empty())
        return kMissingArgument;
    const int kind = item->GetcObjectType();
    // A folder that is merely gone is no failure, but an id that names no
    // folder at all is the caller's mistake.
    if (kind == tvnItem::kKindFolder && FolderNumber(storedId) == kExpressNoFolder)
        return kExpressFolderNotFound;
    ISynchronizableItem* stored = CreateItemByType(static_cast<std::uint32_t>(kind));
    if (stored == nullptr)
        return kExpressWrongKind;
    item->TransfertId(stored);
    // Set after TransfertId, so the id given by the caller has the last word over the one carried
    // by the item.
    stored->SetcId(storedId);
    int result = 0;
    // Starts as found because only folders and mails are searched here. Recipients and attachments
    // go straight to their own methods, which look up the parent mail themselves.
    int found = kSearchFound;
    if (kind == tvnItem::kKindFolder || kind == tvnItem::kKindMail) {
        // The filters are off for this one search only and must be on again afterwards, so no
        // return may come between the two calls.
        DisableFilters();
        result = SearchItem(stored, found, FULL_ITEM);
        EnableFilters();
    }
    if (result == 0 && found == kSearchFound) {
        switch (kind) {
        case tvnItem::kKindMail:
            result = IDB::UpdateItemMail(static_cast<CMailItem*>(item), static_cast<CMailItem*>(stored), false);
            break;
        case tvnItem::kKindFolder:
            result = UpdateItemFolder(item, stored);
            break;
        case tvnItem::kKindAttachment:
            result = UpdateItemAttached(item, mode, 1);
            break;
        case tvnItem::kKindDest:
            result = UpdateItemDest(item, mode, 1);
            break;
        default:
            result = kExpressWrongKind;
        }
    }
    // The single way out once stored exists; a return from inside the switch would leak it.
    FreeItem(stored);
    return result;
}

int CExpressDBv2::UpdateItemFolder(ISynchronizableItem* item, ISynchronizableItem* stored) {
    auto* folder = dynamic_cast<CFolder*>(item);
    auto* storedFolder = dynamic_cast<CFolder*>(stored);
    if (storedFolder == nullptr || folder == nullptr)
        return 0;
    const std::u16string storedId = stored->GetcId();
    const STOREFOLDERID number = FolderNumber(storedId);
    const std::u16string storedParent = stored->GetcIdParent();
    std::u16string newParent = item->GetcIdParent();
    // A parent that holds a drive path is no folder id; it is taken as the top of the tree.
    if (newParent.find(u"C:") != std::u16string::npos)
        newParent = u"1";
    int result = 0;
    bool changed = false;
    // Moving and renaming are done only when IsDefaultFolder returns exactly 1. For any other
    // answer the item gets its stored parent back and is read afresh, so it shows the folder as it
    // stands in the store.
    if (IsDefaultFolder(storedId) == 1) {
        if (newParent != storedParent) {
            const STOREFOLDERID target = FolderNumber(newParent == u"ROOT" ? u"1" : newParent);
            if (target == kExpressNoFolder)
                return kExpressFolderNotFound;
            result = cStoreNamespace->MoveFolder(number, target, 0);
            if (result == 0) {
                item->SetcDateModif(Time64Value(std::int64_t{0}));
                changed = true;
            }
        }
        if (folder->GetcNom() != storedFolder->GetcNom()) {
            result = cStoreNamespace->RenameFolder(number, 0, ToAnsi(folder->GetcNom()).c_str());
            if (result == 0) {
                item->SetcDateModif(Time64Value(std::int64_t{0}));
                changed = true;
            }
        }
    } else {
        item->SetcIdParent(storedParent);
        changed = true;
    }
    item->SetcId(storedId);
    if (!changed)
        return result;
    int found = kSearchNotFound;
    // After a change the item is read again in full, so the caller sees what the store now holds.
    return SearchItem(item, found, FULL_ITEM);
}

// Operation 1 replaces the entry with the same address, 2 adds the recipient, and 3 only takes it
// out. For example, adding b to a list of a and b first erases the old b and then appends the new
// one, giving a and b, not b twice.
int CExpressDBv2::UpdateItemDest(ISynchronizableItem* item, DWORD, int operation) {
    auto* recipient = dynamic_cast<CDestItem*>(item);
    if (recipient == nullptr)
        return kExpressWrongClass;
    CMailItem mail;
    mail.SetcId(recipient->GetcIdParent());
    int found = kSearchNotFound;
    if (SearchItem(&mail, found, FULL_ITEM) != 0 || found != kSearchFound)
        return kExpressFolderNotFound;
    std::vector<CDestItem> recipients = mail.cTo;
    // Erasing makes the iterator invalid, so the loop must stop right after it. Only the first
    // entry with that address is touched.
    for (auto entry = recipients.begin(); entry != recipients.end(); ++entry) {
        if (entry->GetcAdress() != recipient->GetcAdress())
            continue;
        if (operation == 1)
            *entry = *recipient;
        else
            recipients.erase(entry);
        break;
    }
    if (operation == 2)
        recipients.push_back(*recipient);
    mail.SetcTo(recipients);
    const int result = UpdatePropsInMail(&mail, tvnItem::kKindDest);
    if (operation != 3) {
        // AddDestToMail has filled in the id, address type and other fields of the entries, so the
        // finished entry is copied back to the caller's item.
        for (const CDestItem& entry : mail.cTo) {
            if (entry.GetcAdress() != recipient->GetcAdress())
                continue;
            *recipient = entry;
            break;
        }
        recipient->SetcDateModif(Time64Value(std::int64_t{0}));
    }
    return result;
}

int CExpressDBv2::UpdateItemAttached(ISynchronizableItem* item, DWORD, int operation) {
    auto* attachment = dynamic_cast<CAttachedItem*>(item);
    if (attachment == nullptr)
        return kExpressWrongClass;
    // The key is the name, else the id, else the name or id that SetDefaultValue provides. It is
    // written back as the name, because entries in a stored mail are matched by an id equal to
    // their name.
    std::u16string key = attachment->GetcName().empty() ? attachment->GetcId() : attachment->GetcName();
    if (key.empty()) {
        attachment->SetDefaultValue(0, true);
        key = attachment->GetcName().empty() ? attachment->GetcId() : attachment->GetcName();
    }
    attachment->SetcName(key);
    CMailItem mail;
    mail.SetcId(attachment->GetcIdParent());
    int found = kSearchNotFound;
    // Read in full because the entire attachment list is written back, the unchanged entries
    // included.
    if (SearchItem(&mail, found, FULL_ITEM) != 0 || found != kSearchFound)
        return kExpressFolderNotFound;
    std::vector<CAttachedItem> attachments = mail.cAttachedFiles;
    for (auto entry = attachments.begin(); entry != attachments.end(); ++entry) {
        if (entry->GetcId() != key)
            continue;
        if (operation == 1)
            *entry = *attachment;
        else
            attachments.erase(entry);
        break;
    }
    if (operation == 2)
        attachments.push_back(*attachment);
    mail.SetcAttachedFiles(attachments);
    const int result = UpdatePropsInMail(&mail, tvnItem::kKindAttachment);
    if (operation != 3) {
        for (const CAttachedItem& entry : mail.cAttachedFiles) {
            if (entry.GetcId() != key)
                continue;
            *attachment = entry;
            break;
        }
        attachment->SetcDateModif(Time64Value(std::int64_t{0}));
    }
    return result;
}

// Opens the stored message and rewrites one part of it: the recipients for kKindDest, the
// attachments for any other value. A malformed mail id and a message that is gone both come back
// as kSearchNotFound.
int CExpressDBv2::UpdatePropsInMail(CMailItem* mail, DWORD part) {
    STOREFOLDERID folderNumber = 0;
    MESSAGEID messageNumber = 0;
    if (int parsed = ParseMessageID(mail->GetcId(), folderNumber, messageNumber); parsed != 0)
        return parsed == kExpressBadMailId ? kSearchNotFound : parsed;
    IStoreFolder* opened = nullptr;
    if (int result = GetAnyFolder(folderNumber, &opened); result != 0)
        return result;
    std::unique_ptr<IStoreFolder, ReleaseFolder> folder(opened);
    MESSAGEPROPS props;
    // Fetching the properties shows whether the message exists before it is opened. They are freed
    // at the end, also when opening fails.
    HRESULT result = folder->GetMessageProps(messageNumber, 0, &props);
    if (FAILED(result)) {
        TraceWriteA(40, "CExpressDBv2::UpdatePropsInMail Wrong MessageID <%x>", result);
        return result == E_FAIL || result == STORE_E_NOTFOUND ? kSearchNotFound : result;
    }
    void* object = nullptr;
    result = folder->OpenMessage(messageNumber, IID_IMimeMessage, &object);
    if (SUCCEEDED(result)) {
        auto* message = static_cast<IMimeMessage*>(object);
        if (part == tvnItem::kKindDest) {
            result = AddDestToMail(message, mail);
            // AddDestToMail only sets headers, so the commit is made here; AddAttachmentToMail
            // makes its own.
            if (result == 0)
                result = message->Commit(2);
        } else {
            result = AddAttachmentToMail(message, mail);
        }
        message->HandsOffStorage();
        message->Release();
    }
    folder->FreeMessageProps(&props);
    return result;
}

// Works through a mail that has nothing but its id: its empty recipient list makes AddDestToMail
// write empty To, Cc and Bcc headers.
int CExpressDBv2::RemoveAllDestFromMail(const std::u16string& mailId) {
    CMailItem mail;
    mail.SetcId(mailId);
    return UpdatePropsInMail(&mail, tvnItem::kKindDest);
}

// The same approach for attachments: with an empty list the old bodies are deleted, nothing is
// attached, and the deletion is committed.
int CExpressDBv2::RemoveAllAttachmentFromMail(const std::u16string& mailId) {
    CMailItem mail;
    mail.SetcId(mailId);
    return UpdatePropsInMail(&mail, tvnItem::kKindAttachment);
}

} // namespace tvnDB
