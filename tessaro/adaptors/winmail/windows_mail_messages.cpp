/*
 * Reads mails from the Windows Mail store into item objects, writes items back into it as new
 * messages, and rewrites the recipient headers of a message file on disk. Listing runs from
 * GetMailList, which walks a folder's records, to FillMail, which opens one message and copies its
 * headers, bodies, attachments and recipients. InsertItemMail goes the other way: it builds a MIME
 * message from an item, saves it, and puts the new id, parent and size back into the item. Both
 * directions share the folder-and-message id form and the same codes for read state, importance
 * and unsent mail. Methods return 0 or an error code, and HRESULT failures are passed through as
 * they are.
 */
#include "tessaro/adaptors/winmail/windows_mail_db.h"

#include "tessaro/adaptors/winmail/store_messages.h"
#include "tessaro/adaptors/winmail/windows_mail_text.h"

#include "platform/files/replacing_file.h"
#include "platform/text/encoding.h"
#include "tessaro/datasources/item_factory.h"
#include "tessaro/internet/encoded_words.h"
#include "tessaro/toolbox/conversions.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tvnDB {

namespace fs = std::filesystem;
using namespace platform::mime;
using namespace platform::winmail;
using tvnItem::CAttachedItem;
using tvnItem::CDestItem;
using tvnItem::CFolder;
using tvnItem::CMailItem;

namespace windows_mail_message_parts {

// The variant borrows the string's buffer, so value has to outlive the call and the variant must
// not be cleared: PropVariantClear would try to free memory that the string owns.
HRESULT SetText(IMimeMessage* message, const char* name, const std::string& value) {
    PROPVARIANT variant;
    variant.vt = VT_LPSTR;
    variant.pszVal = const_cast<char*>(value.c_str());
    return message->SetProp(name, 1, &variant);
}

// The time goes in as Unix seconds and out as a FILETIME; FillMail undoes this with
// UnixSecondsFromFileTime.
HRESULT SetTime(IMimeMessage* message, const char* name, const Time64Value& time) {
    PROPVARIANT variant;
    variant.vt = VT_FILETIME;
    variant.filetime = FileTimeFromUnixSeconds(time.Get());
    return message->SetProp(name, 1, &variant);
}

// The header name a line starts with, lower case; empty for a continuation.
std::string HeaderNameOf(const std::string& line) {
    if (line.empty() || line[0] == ' ' || line[0] == '\t')
        return {};
    const std::size_t colon = line.find(':');
    // A line without a colon has no name either, so VistaWriteDest keeps it like a header it does
    // not look for.
    if (colon == std::string::npos)
        return {};
    std::string name = line.substr(0, colon);
    // The lambda takes an unsigned char because tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

} // namespace windows_mail_message_parts
using namespace windows_mail_message_parts;
using namespace store_messages;
using namespace winmail_text;

// Folder 5 and message 12 give "5\12". GetMailList takes such an id apart again when it is asked
// for the parts of one message.
int CWindowsMailDB::MakeMessageID(MESSAGEID message, STOREFOLDERID folder, std::u16string& id) {
    id = AddTrailingSeparator(Decimal(folder), u"\\") + Decimal(message);
    return 0;
}

int CWindowsMailDB::ExtractSizeFromMail(IStoreFolder* folder, MESSAGEID message,
                                        std::uint64_t& size) {
    void* object = nullptr;
    HRESULT result = folder->OpenMessage(message, IID_IStream, &object);
    if (FAILED(result))
        return result;
    auto* stream = static_cast<IStream*>(object);
    ULONGLONG position = 0;
    // Seeking to the end with offset 0 returns the stream's length without reading any content.
    result = stream->Seek(0, STREAM_SEEK_END, &position);
    // Released before the result is tested, so that a failed seek does not leak the stream.
    stream->Release();
    if (FAILED(result))
        return result;
    size = position;
    return 0;
}

// The props carry the file's size: reading the message again for it would
// read every listed message twice. One too large for them is read.
int CWindowsMailDB::SizeOfListed(IStoreFolder* folder, const MESSAGEPROPS& props,
                                 std::uint64_t& size) {
    if (props.cbMessage == MESSAGE_SIZE_UNKNOWN)
        return ExtractSizeFromMail(folder, props.dwMessageId, size);
    size = props.cbMessage;
    return 0;
}

// Adds to total without clearing it, so the caller must initialise it and may sum several folders.
// A cancelled walk also returns 0, with the part counted so far left in total.
int CWindowsMailDB::ExtractSizeFromFolder(STOREFOLDERID folderNumber, std::uint64_t& total) {
    FOLDERPROPS props;
    HRESULT result = store_->GetFolderProps(folderNumber, 0, &props);
    if (FAILED(result))
        return result;
    // Folder 1 adds nothing and is not opened; InsertItemMail likewise puts no mail there but
    // takes the inbox instead.
    if (props.dwFolderId == 1)
        return 0;
    IStoreFolder* folder = nullptr;
    if (int opened = OpenFolderById(folderNumber, &folder); opened != 0)
        return opened;
    MESSAGEPROPS message;
    HENUMSTORE handle = nullptr;
    // Flag 1 asks for the same fast records as a light listing in GetMailList: id and size are all
    // the sum needs.
    for (HRESULT step = folder->GetFirstMessage(1, 0, MESSAGEID_FIRST, &message, &handle);
         step == S_OK; step = folder->GetNextMessage(handle, 0, &message)) {
        if (isInCancelState())
            break;
        std::uint64_t size = 0;
        // A message whose size cannot be had is left out of the sum and does not end the walk.
        if (SizeOfListed(folder, message, size) == 0)
            total += size;
        folder->FreeMessageProps(&message);
    }
    if (handle != nullptr)
        folder->GetMessageClose(handle);
    folder->Release();
    return 0;
}

// The meaning of id depends on kinds. Empty, ALL or ROOT makes the method call itself for the
// folders. With the mail kind set, id is a folder number and the messages in it are listed.
// Without it, id names one message, such as "5\12", and only that message's attachments or
// recipients are added. The caller takes over the item pointers put into out.
int CWindowsMailDB::GetMailList(ItemList& out, const std::u16string& id, int detail, DWORD kinds) {
    const bool wantMail = (kinds & tvnItem::kKindMail) != 0;
    const bool wantAttachments = (kinds & tvnItem::kKindAttachment) != 0;
    const bool wantRecipients = (kinds & tvnItem::kKindDest) != 0;
    if (id.empty() || id == u"ALL" || id == u"ROOT") {
        ItemList folders;
        int result = GetFolderList(folders, id, detail);
        for (ISynchronizableItem* folder : folders) {
            if (isInCancelState()) {
                result = kWinMailCancelled;
                break;
            }
            if (result != 0)
                break;
            // The mails are listed even when only attachments or recipients are wanted, because
            // the nested calls need their ids.
            ItemList mails;
            result = GetMailList(mails, folder->GetcId(), detail, tvnItem::kKindMail);
            if (wantAttachments || wantRecipients) {
                for (ISynchronizableItem* mail : mails) {
                    if (result != 0)
                        break;
                    // Taking the mail kind away makes the nested call read the id as folder and
                    // message, not as a whole folder.
                    result = GetMailList(out, mail->GetcId(), detail, kinds & ~tvnItem::kKindMail);
                }
            }
            // splice moves the pointers over and leaves mails empty, so only the other branch has
            // items to free. This also runs after a failure: out may then hold part of the list
            // while an error is returned.
            if (wantMail)
                out.splice(out.end(), mails);
            else
                FreeList(mails);
        }
        FreeList(folders);
        return result;
    }
    std::u16string folderText = id;
    bool everyMessage = true;
    MESSAGEID wanted = 0;
    // For "5\12" the folder part yields 5 and wanted becomes 12; records with other ids are then
    // passed over in the loop.
    if (!wantMail) {
        folderText = ExtractFolderPath(id);
        wanted = static_cast<MESSAGEID>(Number(ExtractFileName(id)));
        everyMessage = false;
    }
    const auto folderNumber = static_cast<STOREFOLDERID>(Number(folderText));
    FOLDERPROPS props;
    if (FAILED(store_->GetFolderProps(folderNumber, 0, &props)))
        return kSearchNotFound;
    if (props.cMessage == 0)
        return 0;
    IStoreFolder* folder = nullptr;
    if (int opened = OpenFolderById(folderNumber, &folder); opened != 0)
        return opened;
    // Both light details use fast records, but FillMail's own light flag is narrower: it is set
    // for EXTRA_LIGHT_ITEM alone, so a LIGHT_ITEM still gets its subject, sender and bodies.
    const bool lightListing = detail == LIGHT_ITEM || detail == EXTRA_LIGHT_ITEM;
    const DWORD flags = lightListing ? 1 : 0;
    MESSAGEPROPS message;
    HENUMSTORE handle = nullptr;
    HRESULT step = folder->GetFirstMessage(flags, 0, MESSAGEID_FIRST, &message, &handle);
    // E_FAIL on the first read counts as a folder with nothing to list. Any other code but S_OK
    // keeps the loop from starting and stays in result; S_FALSE, the plain end, becomes 0 on
    // return.
    int result = step == E_FAIL ? 0 : step;
    while (step == S_OK && result == 0) {
        if (isInCancelState()) {
            result = kWinMailCancelled;
            // The break skips the free at the foot of the loop, so the current record is freed
            // here.
            folder->FreeMessageProps(&message);
            break;
        }
        if (everyMessage || message.dwMessageId == wanted) {
            ISynchronizableItem* item = CreateItemByType(tvnItem::kKindMail);
            std::u16string messageId;
            MakeMessageID(message.dwMessageId, folderNumber, messageId);
            // The id must be set before FillMail runs, which derives the parent folder from it.
            item->SetcId(messageId);
            // A light listing drops the recipients it was not asked for:
            // reading them would parse every listed message's header.
            result = FillMail(message, item, detail, folder, wantRecipients || !lightListing,
                              wantAttachments || !lightListing);
            auto* mail = static_cast<CMailItem*>(item);
            if (result == 0 && wantAttachments) {
                // Copies go to out, since the mail that holds the originals may be emptied or
                // freed further down.
                for (const CAttachedItem& attachment : mail->cAttachedFiles)
                    out.push_back(new CAttachedItem(attachment));
            }
            if (result == 0 && wantRecipients) {
                for (const CDestItem& recipient : mail->cTo)
                    out.push_back(new CDestItem(recipient));
            }
            // This has to follow the copying above: a light mail item carries neither list, even
            // when the parts were read for out.
            if (result == 0 && lightListing) {
                std::vector<CAttachedItem> noAttachments;
                std::vector<CDestItem> noRecipients;
                mail->SetcAttachedFiles(noAttachments);
                mail->SetcTo(noRecipients);
            }
            if (result == 0) {
                item->SetNotFull(detail);
                // The item either passes to out or is freed here; when only its parts were wanted,
                // it served just to read them.
                if (wantMail)
                    out.push_back(item);
                else
                    FreeItem(item);
            } else {
                FreeItem(item);
            }
        }
        folder->FreeMessageProps(&message);
        // The same record is reused for the next read, so its size field is set again first.
        message.cbSize = sizeof message;
        if (result == 0)
            step = folder->GetNextMessage(handle, flags, &message);
    }
    if (handle != nullptr)
        folder->GetMessageClose(handle);
    folder->Release();
    // Messages the index could not name are missing from the list: it must not
    // pass for whole.
    if (result == 0 && step == STORE_E_INDEXDAMAGED)
        result = step;
    return result == S_FALSE ? 0 : result;
}

// Opens the message in the cheapest way the detail allows and copies it into the item. A header
// the mail lacks is no error: MIME_E_NOT_FOUND is turned into 0 and the field stays empty or takes
// a fallback.
int CWindowsMailDB::FillMail(const MESSAGEPROPS& props, ISynchronizableItem* item, int detail,
                             IStoreFolder* folder, bool withRecipients, bool withAttachments) {
    auto* mail = dynamic_cast<CMailItem*>(item);
    if (mail == nullptr)
        return kMissingArgument;
    mail->SetcIdParent(ExtractFolderPath(mail->GetcId()));
    IMimeAllocator* allocator = nullptr;
    HRESULT result = CreateMimeAllocator(&allocator);
    if (FAILED(result))
        return result;
    const bool light = detail == EXTRA_LIGHT_ITEM;
    // The lightest detail reads no text: a message of one text part gives all
    // the rest from its header block.
    IMimeMessage* header = nullptr;
    void* object = nullptr;
    // S_OK means the header block is enough. S_FALSE leads to the outline if attachments are not
    // wanted. Everything else, a failed header read included, ends in the full parse. For fuller
    // details S_FALSE is filled in without asking the folder, and the test of light below then
    // sends them to the full parse.
    const HRESULT headerRead =
        light ? folder->OpenMessageHeader(props.dwMessageId, &header) : HRESULT(S_FALSE);
    if (headerRead == S_OK) {
        object = header;
    } else if (headerRead == S_FALSE && light && !withAttachments) {
        // Whether a mail of several parts has attachments is mostly told from
        // its boundaries: the transfer that follows parses it.
        result = folder->OpenMessage(props.dwMessageId, IID_IStream, &object);
        if (SUCCEEDED(result)) {
            auto* stream = static_cast<IStream*>(object);
            // Cleared because the raw stream is used up and released here; only the parsed outline
            // may reach the cast to IMimeMessage below.
            object = nullptr;
            result = LoadMimeOutline(StreamBytes(stream), &header);
            stream->Release();
            object = header;
        }
    } else {
        result = folder->OpenMessage(props.dwMessageId, IID_IMimeMessage, &object);
    }
    if (FAILED(result)) {
        allocator->Release();
        return result;
    }
    auto* message = static_cast<IMimeMessage*>(object);

    // The Received date is the one after the header's last ";".
    PROPVARIANT value;
    // The type is set before the call to tell GetProp what to return: a FILETIME instead of header
    // text.
    value.vt = VT_FILETIME;
    std::int64_t received = 0;
    result = message->GetProp("Received", 1, &value);
    if (result == S_OK)
        received = UnixSecondsFromFileTime(value.filetime);
    result = result == MIME_E_NOT_FOUND ? 0 : result;
    mail->SetcDateModif(Time64Value(received));
    mail->SetcDateReciep(Time64Value(received));
    // Read state is 2 for unread and 1 for read; InsertItemMail tests for the same 2.
    if (result == 0)
        mail->SetcRead((props.dwState & MSG_UNREAD) != 0 ? 2 : 1);
    if (result == 0) {
        PROPVARIANT date;
        date.vt = VT_FILETIME;
        const HRESULT read = message->GetProp("Date", 1, &date);
        const std::int64_t sent = read == S_OK ? UnixSecondsFromFileTime(date.filetime) : 0;
        result = read == S_OK || read == MIME_E_NOT_FOUND ? 0 : read;
        // A time of 0 stands for no Received date, and the Date header then fills the gap. A mail
        // with a Received date keeps it in both fields; one with neither header keeps 0.
        if (mail->GetcDateReciep().Get() == 0)
            mail->SetcDateReciep(Time64Value(sent));
        if (mail->GetcDateModif().Get() == 0)
            mail->SetcDateModif(Time64Value(sent));
    }
    if (!light) {
        // From the message itself: a fast record has no priority.
        const DWORD priority = platform::winmail::PriorityOf(message);
        // Priority 1 becomes importance 2, 5 becomes 0, and the rest, such as 3, becomes 1.
        // InsertItemMail maps them back when it writes X-Priority.
        mail->SetcImportance(priority == 1 ? 2 : priority == 5 ? 0 : 1);
        PROPVARIANT subject;
        const HRESULT read = message->GetProp("Subject", PDF_UNICODE, &subject);
        mail->SetcSubject(read == S_OK ? std::u16string(subject.pwszVal) : std::u16string());
        PropVariantClear(&subject);
        result = read == S_OK || read == MIME_E_NOT_FOUND ? 0 : read;
    }
    std::uint64_t size = 0;
    // The size is looked up only if result is still 0. A failed lookup leaves 0 in the item and
    // its code in result, which holds back the steps below.
    const bool sized = result == 0 && (result = SizeOfListed(folder, props, size)) == 0;
    mail->SetcSize(sized ? size : 0);
    if (result == 0 && !light) {
        ADDRESSPROPS sender;
        const HRESULT read = message->GetSender(&sender);
        if (read == MIME_E_NOT_FOUND) {
            mail->SetcFrom(u"");
            mail->SetcFromAdress(u"");
        } else if (read == S_OK) {
            // The bits in dwProps tell which strings of the sender are filled in; a string whose
            // bit is missing must not be read.
            mail->SetcFrom((sender.dwProps & IAP_FRIENDLY) != 0 ? FromAnsi(sender.pszFriendly) : u"");
            mail->SetcFromAdress((sender.dwProps & IAP_EMAIL) != 0 ? FromAnsi(sender.pszEmail) : u"");
            allocator->FreeAddressProps(&sender);
        }
        result = read == S_OK || read == MIME_E_NOT_FOUND ? 0 : read;
    }
    if (result == 0 && !light) {
        PROPVARIANT internetId;
        const HRESULT read = message->GetProp("Message-ID", 1, &internetId);
        if (read == S_OK)
            mail->SetcInternetId(FromAnsi(internetId.pszVal));
        PropVariantClear(&internetId);
        result = read == S_OK || read == MIME_E_NOT_FOUND ? 0 : read;
    }
    // Unsent mails get 0x1000 and others 0x2000; InsertItemMail sets MSG_UNSENT when it finds
    // 0x1000.
    if (result == 0 && !light)
        mail->SetcEditable((props.dwState & MSG_UNSENT) != 0 ? 0x1000 : 0x2000);
    // Both bodies are taken by their length, as UTF-16 text.
    for (DWORD type : {TXT_PLAIN, TXT_HTML}) {
        // A light item leaves here with both body fields untouched.
        if (result != 0 || light)
            break;
        IStream* stream = nullptr;
        const HRESULT read = message->GetTextBody(type, IET_UNICODE, &stream, nullptr);
        std::u16string text;
        if (read == S_OK) {
            text = platform::LeBytesToUtf16(StreamBytes(stream));
            stream->Release();
        }
        if (type == TXT_PLAIN)
            mail->SetcBody(text);
        else
            mail->SetcHTMLBody(text);
        result = read == S_OK || read == MIME_E_NOT_FOUND ? 0 : read;
    }
    // When the attachments are not wanted, the message is asked only whether it has some, which
    // spares the decoding of every part that GetAttachedList does.
    if (result == 0 && !withAttachments) {
        mail->SetcHasAttached(message->HasAttachments() ? 1 : 0);
    } else if (result == 0) {
        std::vector<CAttachedItem> attachments;
        result = GetAttachedList(message, attachments);
        if (result == 0) {
            mail->SetcAttachedFiles(attachments);
            mail->SetcHasAttached(attachments.empty() ? 0 : 1);
        }
    }
    if (result == 0 && withRecipients) {
        std::vector<CDestItem> recipients;
        result = GetDestList(allocator, message, recipients);
        if (result == 0)
            mail->SetcTo(recipients);
    }
    // Success and failure both come through here once the message is open. A return added further
    // up would leak the message and the allocator.
    message->HandsOffStorage();
    message->Release();
    allocator->Release();
    return result;
}

int CWindowsMailDB::GetAttachedList(IMimeMessage* message, std::vector<CAttachedItem>& list) {
    ULONG count = 0;
    HBODY* bodies = nullptr;
    // The call allocates the array of body handles, which is freed with CoTaskMemFree after the
    // loop.
    HRESULT result = message->GetAttachments(&count, &bodies);
    if (FAILED(result))
        return result;
    for (ULONG index = 0; index < count && result == S_OK; ++index) {
        CAttachedItem attachment;
        void* object = nullptr;
        result = message->BindToObject(bodies[index], IID_IMimeBody, &object);
        auto* body = static_cast<IMimeBody*>(object);
        PROPVARIANT value;
        if (result == S_OK) {
            result = message->GetBodyProp(bodies[index], "par:content-type:name", PDF_UNICODE, &value);
            if (result == S_OK)
                attachment.SetcDisplayName(value.pwszVal);
            PropVariantClear(&value);
        }
        if (result == S_OK) {
            result = message->GetBodyProp(bodies[index], "att:filename", 1, &value);
            if (result == S_OK) {
                attachment.SetcName(FromAnsi(value.pszVal));
                // The file name doubles as the attachment's id, as it does in InsertItemMail, so
                // two attachments of one mail with the same name share an id.
                attachment.SetcId(FromAnsi(value.pszVal));
            }
            PropVariantClear(&value);
            attachment.SetcDateModif(Time64Value(std::int64_t{0}));
        }
        IStream* stream = nullptr;
        if (result == S_OK)
            result = body->GetData(IET_BINARY, &stream);
        if (result == S_OK) {
            const std::string data = StreamBytes(stream);
            // The size is set before the filters run, so the item they are given already carries
            // it, though not yet its data.
            attachment.SetcSize(data.size());
            bool match = true;
            fDoesItemMatchFilters(&attachment, match);
            // An attachment the filters turn down stays in the list by name, with no data and size
            // 0. With filters off, the data is kept whatever match says.
            if (match || !FiltersEnabled()) {
                attachment.SetcRawData(reinterpret_cast<const unsigned char*>(data.data()), data.size());
                attachment.SetcSize(data.size());
            } else {
                attachment.SetcRawData(nullptr, 0);
                attachment.SetcSize(0);
            }
            list.push_back(attachment);
        }
        // An attachment that lacks one of the two names has skipped the push above; clearing the
        // code lets the loop go on to the next. Another failure ends the loop and is returned.
        if (result == MIME_E_NOT_FOUND)
            result = S_OK;
        if (stream != nullptr)
            stream->Release();
        if (body != nullptr)
            body->Release();
    }
    CoTaskMemFree(bodies);
    return result;
}

int CWindowsMailDB::GetDestList(IMimeAllocator* allocator, IMimeMessage* message,
                                std::vector<CDestItem>& list) {
    IMimeAddressTable* table = nullptr;
    HRESULT result = message->GetAddressTable(&table);
    if (FAILED(result))
        return result;
    ADDRESSLIST addresses;
    // Only recipient addresses are asked for, not the sender, and for each its type, friendly name
    // and e-mail address.
    result = table->GetTypes(IAT_RECIPS, IAP_ADRTYPE | IAP_FRIENDLY | IAP_EMAIL, &addresses);
    if (SUCCEEDED(result)) {
        for (auto& recipient : store_messages::RecipientsOf(addresses))
            list.push_back(std::move(recipient));
        // Freed only after RecipientsOf has turned the addresses into items, since it reads from
        // this list.
        allocator->FreeAddressList(&addresses);
    }
    table->Release();
    return SUCCEEDED(result) ? 0 : result;
}

// Stores the item as a new message and changes the item along the way: parent, recipients, dates,
// attachments, id and size afterwards describe what was stored. After a failure some of these may
// already have changed.
int CWindowsMailDB::InsertItemMail(ISynchronizableItem* item) {
    auto* mail = dynamic_cast<CMailItem*>(item);
    if (mail == nullptr)
        return kMissingArgument;
    mail->SetcMoved(0);
    std::u16string parent = mail->GetcIdParent();
    // A mail without a usable parent goes to the default inbox. The parent is written back to the
    // item, so that it names the folder really used.
    if (parent.empty() || parent == u"0" || parent == u"1" || parent == u"ROOT") {
        GetDefaultFolder(parent, kDefaultInbox);
        mail->SetcIdParent(parent);
    } else {
        CFolder probe;
        probe.SetcId(parent);
        int state = 0;
        const int searched = SearchItemFolder(&probe, state, EXTRA_LIGHT_ITEM);
        // A parent folder that no longer exists is replaced by the inbox; this is tested before
        // the return code, so other search errors are the ones that end the insert.
        if (state == kSearchNotFound) {
            GetDefaultFolder(parent, kDefaultInbox);
            mail->SetcIdParent(parent);
        } else if (searched != 0) {
            return searched;
        }
    }
    const auto folderNumber = static_cast<STOREFOLDERID>(Number(parent));
    IStoreFolder* folder = nullptr;
    if (int opened = OpenFolderById(folderNumber, &folder); opened != 0)
        return opened;
    IMimeMessage* message = nullptr;
    HRESULT result = CreateMimeMessage(&message);
    if (FAILED(result)) {
        folder->Release();
        return result;
    }
    HBODY root = 0;
    // The text bodies and the subject need a root body, so one is inserted if the new message has
    // none yet.
    if (message->GetBody(IBL_ROOT, 0, &root) != S_OK)
        result = message->InsertBody(IBL_ROOT, 0, &root);
    HBODY plain = 0;
    if (SUCCEEDED(result) && !mail->GetcBody().empty()) {
        IStream* stream = StreamOf(platform::Utf16ToLeBytes(mail->GetcBody()));
        result = message->SetTextBody(TXT_PLAIN, IET_UNICODE, 0, stream, &plain);
        stream->Release();
    }
    if (SUCCEEDED(result) && !mail->GetcHTMLBody().empty()) {
        IStream* stream = StreamOf(platform::Utf16ToLeBytes(mail->GetcHTMLBody()));
        HBODY html = 0;
        // The handle of the plain body makes the HTML an alternative to it. It is still 0 if the
        // mail has no plain text, and the HTML then stands alone.
        result = message->SetTextBody(TXT_HTML, IET_UNICODE, plain, stream, &html);
        stream->Release();
    }
    if (SUCCEEDED(result)) {
        // Encoded words of at most 75 characters, folded between words.
        const std::string subject = EncodeRawString(mail->GetcSubject());
        PROPVARIANT value;
        value.vt = VT_LPSTR;
        // The variant only points into subject, which must stay alive until SetBodyProp has
        // returned.
        value.pszVal = const_cast<char*>(subject.c_str());
        result = message->SetBodyProp(HBODY_ROOT, "Subject", 1, &value);
    }
    if (SUCCEEDED(result)) {
        std::string size = std::to_string(mail->GetcSize());
        result = SetText(message, "par:content-type:size", size);
    }
    std::string to, cc, bcc;
    std::vector<CDestItem> recipients;
    for (const CDestItem& original : mail->cTo) {
        CDestItem recipient(original);
        // Flag 2 goes to Cc, 3 to Bcc and any other value to To; VistaWriteDest sorts by the same
        // codes. Two recipients with flag 2 end up in one Cc text, parted by ", ".
        std::string& text = recipient.GetcFlag() == 2 ? cc : recipient.GetcFlag() == 3 ? bcc : to;
        text += (text.empty() ? "" : ", ") +
                FormatMailbox(recipient.GetcDisplayName(), recipient.GetcAdress());
        recipient.SetcId(recipient.GetcAdress());
        recipient.SetcSMTPAdress(recipient.GetcAdress());
        recipient.SetcAdressType(u"SMTP");
        recipient.SetcDateModif(Time64Value(std::int64_t{0}));
        recipients.push_back(recipient);
    }
    // The item gets the normalised copies, with the address as id and the type set to SMTP.
    mail->SetcTo(recipients);
    for (auto [name, text] : {std::pair<const char*, std::string*>{"To", &to}, {"Cc", &cc}, {"Bcc", &bcc}}) {
        if (SUCCEEDED(result) && !text->empty())
            result = SetText(message, name, *text);
    }
    // A sender given only as a name that contains "@" is taken to be an address, so that From does
    // not go out without one.
    if (mail->GetcFromAdress().empty() && mail->GetcFrom().find(u'@') != std::u16string::npos)
        mail->SetcFromAdress(mail->GetcFrom());
    if (SUCCEEDED(result))
        result = SetText(message, "From", FormatMailbox(mail->GetcFrom(), mail->GetcFromAdress()));
    if (SUCCEEDED(result)) {
        const int importance = mail->GetcImportance();
        result = SetText(message, "X-Priority", importance == 0 ? "5" : importance == 2 ? "1" : "3");
    }
    if (SUCCEEDED(result))
        result = SetTime(message, "Date", mail->GetcDateSend());
    // FillMail takes the modified date from Received first, so the item is given the date that a
    // later read of the stored mail would yield.
    mail->SetcDateModif(mail->GetcDateReciep());
    if (SUCCEEDED(result))
        result = SetTime(message, "Received", mail->GetcDateReciep());
    if (SUCCEEDED(result) && !mail->GetcInternetId().empty()) {
        std::u16string internetId;
        for (char16_t c : mail->GetcInternetId())
            if (c != u'\r' && c != u'\n')
                internetId += c;
        std::string ansi;
        WStringToString(internetId, ansi, 0);
        result = SetText(message, "Message-Id", ansi);
    }
    if (SUCCEEDED(result) && !mail->cAttachedFiles.empty()) {
        std::vector<CAttachedItem> written;
        for (const CAttachedItem& attachment : mail->cAttachedFiles) {
            // Attachments without data are not written, and since they are missing from written as
            // well, they also drop out of the item's list.
            if (attachment.GetcData().empty())
                continue;
            const std::vector<unsigned char> bytes = attachment.DecodedData();
            const std::string data(bytes.begin(), bytes.end());
            IStream* stream = StreamOf(data);
            std::string ansiName;
            WStringToString(attachment.GetcName(), ansiName, 0);
            HBODY body = 0;
            result = message->AttachFile(ansiName.c_str(), stream, &body);
            stream->Release();
            if (FAILED(result))
                break;
            // The part was attached under the ANSI form of its name. The file name is then set as
            // encoded words, which can also carry characters outside the ANSI code page.
            const std::string encoded = EncodeRawString(attachment.GetcName());
            PROPVARIANT value;
            value.vt = VT_LPSTR;
            value.pszVal = const_cast<char*>(encoded.c_str());
            result = message->SetBodyProp(body, "att:filename", 1, &value);
            if (FAILED(result))
                break;
            CAttachedItem kept(attachment);
            kept.SetcId(attachment.GetcName());
            kept.SetcDisplayName(attachment.GetcName());
            written.push_back(kept);
        }
        if (SUCCEEDED(result)) {
            mail->SetcAttachedFiles(written);
            mail->SetcHasAttached(1);
        }
    }
    // The changes are committed before the message is handed to the folder to be saved.
    if (SUCCEEDED(result))
        result = message->Commit(COMMIT_ONLYIFDIRTY);
    MESSAGEID stored = 0;
    if (SUCCEEDED(result))
        result = folder->SaveMessage(IID_IMimeMessage, message, 0, &stored);
    if (SUCCEEDED(result)) {
        std::u16string id;
        MakeMessageID(stored, folderNumber, id);
        // The id exists only now, as SaveMessage assigns the message number.
        mail->SetcId(id);
        mail->SetcIdParent(Decimal(folderNumber));
        MESSAGEIDLIST list;
        list.cMsgs = 1;
        list.prgdwMsgId = &stored;
        // Collects the states to set: read state 2 adds MSG_UNREAD and 0x1000 adds MSG_UNSENT. For
        // a read mail that was sent it stays 0.
        DWORD flags = 0;
        if (mail->GetcRead() == 2) {
            folder->MarkMessagesAsRead(FALSE, 0, &list);
            flags |= MSG_UNREAD;
        }
        if (mail->GetcEditable() == 0x1000)
            flags |= MSG_UNSENT;
        folder->SetFlags(&list, flags, flags, nullptr);
        std::uint64_t size = 0;
        // Measured on the stored message, because headers and encoding make it differ from the
        // size the item came with.
        result = ExtractSizeFromMail(folder, stored, size);
        mail->SetcSize(SUCCEEDED(result) ? size : 0);
    }
    // Needs the message still open, so it comes before the releases.
    if (result == 0)
        result = SetLastDateDependents(*mail, message);
    message->Release();
    folder->Release();
    return SUCCEEDED(result) ? 0 : result;
}

// Sets the modified date of the mail's attachments to 0, the value GetAttachedList also gives
// them. It works on a copy of the list and puts that back at the end.
int CWindowsMailDB::SetLastDateDependents(CMailItem& mail, IMimeMessage* message) {
    ULONG count = 0;
    HBODY* bodies = nullptr;
    const HRESULT result = message->GetAttachments(&count, &bodies);
    if (FAILED(result))
        return result;
    std::vector<CAttachedItem> attachments = mail.cAttachedFiles;
    for (ULONG index = 0; index < count; ++index) {
        void* object = nullptr;
        // The body is bound only to see that it can be opened. One that opens is enough to reset
        // the whole list; if none does, the dates stay as they were.
        if (FAILED(message->BindToObject(bodies[index], IID_IMimeBody, &object)))
            continue;
        static_cast<IMimeBody*>(object)->Release();
        for (CAttachedItem& attachment : attachments)
            attachment.SetcDateModif(Time64Value(std::int64_t{0}));
    }
    mail.SetcAttachedFiles(attachments);
    CoTaskMemFree(bodies);
    return 0;
}

// Replaces the To, Cc and Bcc headers of a message file with the given recipients and leaves the
// other headers and the body byte for byte as they are.
int CWindowsMailDB::VistaWriteDest(std::u16string path, const std::vector<CDestItem>& recipients) {
    if (path.empty())
        return kMissingArgument;
    const fs::path file = OnDisk(path);
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened counts as nothing to do, not as an error.
    if (!in)
        return 0;
    std::ostringstream whole;
    whole << in.rdbuf();
    const std::string bytes = whole.str();
    // The header ends at the first empty line; recipient headers are matched
    // by name at line start, with their folded continuation lines.
    // The first empty line, whatever its line end: a blank pair of one kind
    // further down may lie in the body.
    std::size_t headerEnd = bytes.size();
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            break;
        // In "A\r\n\r\nB" the second line starts at 3 and its line feed is at 4, with a carriage
        // return between, so headerEnd is 3. The empty line itself thus stays with the body part.
        if (end == start || (end == start + 1 && bytes[start] == '\r')) {
            headerEnd = start;
            break;
        }
        start = end + 1;
    }
    std::string header;
    bool dropping = false;
    bool written = false;
    std::string to, cc, bcc;
    for (const CDestItem& recipient : recipients) {
        std::string& text = recipient.GetcFlag() == 2 ? cc : recipient.GetcFlag() == 3 ? bcc : to;
        // Further recipients go on a line of their own that starts with a tab, which makes it a
        // continuation of the same header.
        text += (text.empty() ? " " : ",\r\n\t") +
                FormatMailbox(recipient.GetcDisplayName(), recipient.GetcAdress());
    }
    // All three headers are written, even without recipients, so an emptied Cc leaves a bare "Cc:"
    // line and no old addresses.
    const std::string block = "To:" + to + "\r\nCc:" + cc + "\r\nBcc:" + bcc + "\r\n";
    std::size_t position = 0;
    while (position < headerEnd) {
        std::size_t end = bytes.find('\n', position);
        // The slice includes the line feed, so kept lines are copied with their own line ends, and
        // it never runs past the header.
        end = end == std::string::npos || end >= headerEnd ? headerEnd : end + 1;
        const std::string line = bytes.substr(position, end - position);
        position = end;
        const std::string name = HeaderNameOf(line);
        const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        // Continuation lines share the fate of the header above them: a folded old To list goes as
        // a whole, while a folded Subject is kept.
        if (continuation && dropping)
            continue;
        dropping = name == "to" || name == "cc" || name == "bcc";
        if (dropping) {
            // The new block takes the place of the first recipient header found; later ones are
            // dropped without a second copy.
            if (!written)
                header += block;
            written = true;
            continue;
        }
        header += line;
    }
    // A header without any recipient line gets the block at its end, just before the empty line.
    if (!written)
        header += block;
    const std::string result = header + bytes.substr(headerEnd);
    // Any outcome but Done is reported with the same code as an empty path.
    if (platform::ReplaceFileContents(file, result) != platform::ReplacingFile::Outcome::Done)
        return kMissingArgument;
    return 0;
}

} // namespace tvnDB
