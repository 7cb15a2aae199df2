// Mail and post items to and from MAPI messages; the fields every message
// shares, which the other kinds' mappings read and write through here.

#include "platform/mapi/mapi_profile.h"
#include "tessaro/adaptors/outlook/mapi_mapping_internal.h"
#include "tessaro/adaptors/outlook/outlook_html_body.h"
#include "tessaro/adaptors/outlook/outlook_item_values.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>

namespace tvnDB {

namespace {

// Copies mail and post items between the program's item objects and MAPI messages, in both
// directions. GetMailData fills an item from the store, stopping early for items that are not mail
// items or when only times and size are wanted; SetMailData writes a mail item out and then reads
// back what the store made of it. Both pass one message place through their property calls, so
// that body reads, body writes and the direct GetProps calls work on the same open message. In
// SetMailData the order matters: properties are saved and that message released before recipients,
// attachments and bodies are written, and the read-back comes last.
constexpr ULONG kHtmlBody8 = PROP_TAG(PT_STRING8, 0x1013);

// Decides for both directions whether the received date follows the ReceivedDate fallbacks. In
// SetMailData it also decides whether delivery and submit times are written at all.
bool ReceivesDates(int kind) {
    return kind == tvnItem::kKindMail || kind == tvnItem::kKindPost;
}

// A null result means the property did not come back, and callers then leave the item's field as
// it was or take a fallback.
const SPropValue* Present(const SPropValue* properties, ULONG count, ULONG tag) {
    return FindValue(properties, count, tag);
}

// Delivery time when the message has one (a stored 0 included), else the
// submit time, else the modification time.
std::int64_t ReceivedDate(const SPropValue* properties, ULONG count, std::int64_t modified) {
    if (const SPropValue* delivery = Present(properties, count, PR_MESSAGE_DELIVERY_TIME))
        return outlook::StoreTimeToSeconds(delivery->Value.ft);
    if (const SPropValue* submit = Present(properties, count, PR_CLIENT_SUBMIT_TIME)) {
        const std::int64_t seconds = outlook::StoreTimeToSeconds(submit->Value.ft);
        // A submit time of 0 counts as absent, unlike a delivery time of 0. With no delivery time,
        // submit 0 and modified 1700000000, the result is 1700000000; with submit 1600000000 it is
        // 1600000000.
        if (seconds != 0)
            return seconds;
    }
    return modified;
}

// Keeps a second read into the same item from adding its recipients or attachments twice. The
// comparison is by id alone, so an entry whose other fields changed is not refreshed.
template <class Item> bool HasId(const std::vector<Item>& items, const std::u16string& id) {
    return std::any_of(items.begin(), items.end(),
                       [&](const Item& item) { return item.GetcId() == id; });
}

// The returned value borrows its text: it points into wide for a Unicode store and into narrow
// otherwise. Both strings must stay alive and unchanged until SetProps has run. Only the id of tag
// is used, since the property type is chosen here.
SPropValue StringValue(ULONG tag, bool unicode, const std::u16string& wide, std::string& narrow) {
    SPropValue value{};
    if (unicode) {
        value.ulPropTag = PROP_TAG(PT_UNICODE, PROP_ID(tag));
        value.Value.lpszW = const_cast<WCHAR*>(wide.c_str());
        return value;
    }
    narrow = ToAnsi(wide);
    value.ulPropTag = PROP_TAG(PT_STRING8, PROP_ID(tag));
    value.Value.lpszA = narrow.data();
    return value;
}

// Only the file time member of the value is filled, so tag must be of type PT_SYSTIME.
SPropValue TimeValue(ULONG tag, std::int64_t seconds) {
    SPropValue value{};
    value.ulPropTag = tag;
    value.Value.ft = outlook::SecondsToStoreTime(seconds);
    return value;
}

// The HTML body in Windows-1252 exactly as it always was when every
// character fits; else its UTF-8 bytes in PR_HTML with the code page that
// names them, both kept by the one save of the write.
int WriteHtmlBody(CMAPIDBv2Mapping& source, const std::u16string& id, const std::u16string& html,
                  IMessage** place) {
    // The code page chosen here decides three things that must agree: the PR_INTERNET_CPID value,
    // the encoding of the bytes and the property they go into.
    const unsigned codePage = outlook::HtmlCodePageFor(html);
    {
        // The inner block ends this use of the message before SET_MAIL_PROPERTY works through the
        // same place. No save happens here; the code page waits for the one made with the body.
        PlacedMessage message(source, id, place, MAPI_MODIFY);
        if (message.get() == nullptr)
            return 0;
        const unsigned stored = InternetCodePageOf(message.get());
        // A message that names no code page keeps naming none for ANSI bytes;
        // one that names another is corrected.
        if (codePage != outlook::kHtmlAnsiCodePage || (stored != 0 && stored != codePage)) {
            // With an ANSI body, a stored 0 is left alone, a stored 1252 already matches, and a
            // stored 65001 is replaced. For any other code page the value is written even when it
            // already matches.
            SPropValue value{};
            value.ulPropTag = PR_INTERNET_CPID;
            value.Value.l = static_cast<LONG>(codePage);
            const HRESULT result = HrSetOneProp(message.get(), &value);
            if (result != S_OK) {
                TraceWrite(kMappingTraceError, u"CMAPIDBv2::SetMailData code page error %x",
                           result);
                // The body is not written when its code page could not be set, so no bytes are
                // stored under a code page that misnames them.
                return result;
            }
        }
    }
    const std::string bytes = outlook::HtmlBodyBytes(html, codePage);
    const ULONG tag = codePage == outlook::kHtmlAnsiCodePage ? kHtmlBody8 : PR_HTML;
    // SET_MAIL_PROPERTY receives the address of the string object as an integer, not its
    // characters, so bytes has to outlive the call and match what kSetStream8 expects.
    return source.SET_MAIL_PROPERTY(id, tag, reinterpret_cast<std::uintptr_t>(&bytes), kSetStream8,
                                    place);
}

} // namespace

// Reads the fields common to every kind first, then the mail fields, bodies, recipients and
// attachments. Mode 3 ends after ids, times and size; an item that is not a CMailItem ends just
// after that with its moved mark cleared. Other modes are handed on to the recipient and
// attachment listings.
int CMAPIDBv2Mapping::GetMailData(ISynchronizableItem* item, int mode) {
    if (item == nullptr)
        return 0;
    // The place owns the message it receives, whatever the store throws.
    OwnedPlace shared;
    IMessage** place = shared.get();
    const int kind = item->GetcObjectType();

    // The id is replaced by the entry id the message itself reports, and all later reads use that
    // one. If none can be read, the item is left with an empty id and nothing else is filled. This
    // call also leaves the open message in the place, which shared.message() relies on below.
    const std::u16string id = GET_MAIL_PROPERTY(item->GetcId(), PR_ENTRYID, place);
    item->SetcId(id);
    if (id.empty())
        return 0;
    item->SetcIdParent(GET_MAIL_PROPERTY(id, PR_PARENT_ENTRYID, place));

    int result = 0;
    {
        SizedSPropTagArray(4, tags) = {4,
                                       {PR_LAST_MODIFICATION_TIME, PR_MESSAGE_DELIVERY_TIME,
                                        PR_CLIENT_SUBMIT_TIME, PR_MESSAGE_SIZE}};
        ULONG count = 0;
        SPropValue* raw = nullptr;
        // A property the message lacks does not make GetProps fail: MAPI answers with the warning
        // MAPI_W_ERRORS_RETURNED, which FAILED lets through, and marks that entry as an error.
        // Each value is therefore looked up before use.
        if (FAILED(shared.message()->GetProps(reinterpret_cast<SPropTagArray*>(&tags), 0, &count,
                                              &raw)))
            result = 1;
        // Takes over the buffer at once, so it is freed even if a later conversion or setter
        // throws.
        MapiAllocation<SPropValue> values(raw);
        if (raw != nullptr && count > 0) {
            std::int64_t modified = 0;
            if (const SPropValue* time = Present(raw, count, PR_LAST_MODIFICATION_TIME)) {
                modified = outlook::StoreTimeToSeconds(time->Value.ft);
                item->SetcDateModif(Time64Value(modified));
            }
            auto* mail = dynamic_cast<tvnItem::CMailItem*>(item);
            // Runs after the modification time is known, because that is the last fallback for the
            // received date.
            if (mail != nullptr && ReceivesDates(kind))
                mail->SetcDateReciep(Time64Value(ReceivedDate(raw, count, modified)));
            if (const SPropValue* size = Present(raw, count, PR_MESSAGE_SIZE))
                item->SetcSize(static_cast<std::uint64_t>(size->Value.ul));
        }
    }
    if (mode == 3)
        return result;

    item->SetcMoved(0);
    auto* mail = dynamic_cast<tvnItem::CMailItem*>(item);
    if (mail == nullptr)
        return result;

    // The store behind the id decides between wide and 8-bit strings. The same tags serve for the
    // request and for the lookups, because a MAPI tag includes its type and a wide tag would not
    // match an 8-bit value.
    const ULONG stringType = StringType(id);
    const ULONG subjectTag = PROP_TAG(stringType, PROP_ID(PR_SUBJECT_W));
    const ULONG senderTypeTag = PROP_TAG(stringType, PROP_ID(PR_SENDER_ADDRTYPE_W));
    const ULONG senderAddressTag = PROP_TAG(stringType, PROP_ID(PR_SENDER_EMAIL_ADDRESS_W));
    const ULONG senderNameTag = PROP_TAG(stringType, PROP_ID(PR_SENDER_NAME_W));
    const ULONG internetIdTag = PROP_TAG(stringType, PROP_ID(PR_INTERNET_MESSAGE_ID_W));
    const ULONG representingTypeTag =
        PROP_TAG(stringType, PROP_ID(PR_SENT_REPRESENTING_ADDRTYPE_W));
    const ULONG representingAddressTag =
        PROP_TAG(stringType, PROP_ID(PR_SENT_REPRESENTING_EMAIL_ADDRESS_W));
    const ULONG representingNameTag = PROP_TAG(stringType, PROP_ID(PR_SENT_REPRESENTING_NAME_W));
    {
        SizedSPropTagArray(11, tags) = {11,
                                        {subjectTag, senderTypeTag, senderAddressTag, senderNameTag,
                                         internetIdTag, PR_IMPORTANCE, PR_MESSAGE_SIZE,
                                         PR_MESSAGE_FLAGS, representingTypeTag,
                                         representingAddressTag, representingNameTag}};
        ULONG count = 0;
        SPropValue* raw = nullptr;
        const HRESULT fetched =
            shared.message()->GetProps(reinterpret_cast<SPropTagArray*>(&tags),
                                       UnicodeOf(id) ? MAPI_UNICODE : 0, &count, &raw);
        result = FAILED(fetched) ? 1 : 0;
        MapiAllocation<SPropValue> values(raw);
        if (raw != nullptr && count > 0) {
            mail->SetcSubject(FindOneProp(subjectTag, raw, count));
            std::u16string fromAddress;
            // For type EX the sender address is a directory address, not an SMTP one, so the SMTP
            // form is looked up separately. If that gives nothing, the represented sender's
            // address is used; the directory address in senderAddressTag is not.
            if (FindOneProp(senderTypeTag, raw, count) == u"EX")
                fromAddress = GetSenderEmailAddressEX(shared.message());
            else
                fromAddress = FindOneProp(senderAddressTag, raw, count);
            if (fromAddress.empty())
                fromAddress = FindOneProp(representingAddressTag, raw, count);
            mail->SetcFromAdress(fromAddress);
            std::u16string from = FindOneProp(senderNameTag, raw, count);
            if (from.empty())
                from = FindOneProp(representingNameTag, raw, count);
            mail->SetcFrom(from);
            mail->SetcInternetId(FindOneProp(internetIdTag, raw, count));
            if (const SPropValue* importance = Present(raw, count, PR_IMPORTANCE))
                mail->SetcImportance(outlook::ImportanceFromStore(importance->Value.l));
            if (const SPropValue* size = Present(raw, count, PR_MESSAGE_SIZE))
                mail->SetcSize(static_cast<std::uint64_t>(size->Value.ul));
            if (const SPropValue* flags = Present(raw, count, PR_MESSAGE_FLAGS)) {
                // The read state is 1 for read and 2 for unread.
                mail->SetcRead((flags->Value.ul & MSGFLAG_READ) != 0 ? 1 : 2);
                // An unsent message gets 0x1000 and any other 0x2000. Only mail and contact kinds
                // take this from the flags here; the rest keep the value they had.
                if (kind == tvnItem::kKindMail || kind == tvnItem::kKindContact)
                    mail->SetcEditable((flags->Value.ul & MSGFLAG_UNSENT) != 0 ? 0x1000 : 0x2000);
            }
        }
    }

    const std::u16string text = GET_MAIL_PROPERTY(id, StringTag(id, PR_BODY_W), place);
    std::u16string html = GET_MAIL_PROPERTY(id, kHtmlBody8, place);
    // A message with plain text but no HTML gets HTML built from that text in the item only;
    // nothing is written to the store. If both are empty, both stay empty.
    if (html.empty() && !text.empty())
        html = outlook::HtmlBodyFromText(text);
    mail->SetcBody(text);
    mail->SetcHTMLBody(html);

    if (kind == tvnItem::kKindMail) {
        ItemList listing;
        result = GetDestList(listing, id, mode);
        TraceWrite(kMappingTraceInfo, u"CMAPIDBv2::GetMailData lResult = %d", result);
        if (result == 0) {
            for (ISynchronizableItem* listed : listing) {
                auto* recipient = dynamic_cast<tvnItem::CDestItem*>(listed);
                // The recipients are fetched again for each entry, so ids added earlier in this
                // loop count too. If the item already has A and the listing holds A, B, B, only
                // one B is added.
                if (recipient != nullptr && !HasId(mail->GetcTo(), recipient->GetcId()))
                    mail->AddcTo(*recipient);
            }
        }
        // The listed objects are freed whether or not the listing succeeded, so the copying into
        // the item has to be finished by now.
        FreeList(listing);
    }
    ItemList attachments;
    result = GetAttachedList(attachments, id, mode);
    if (result == 0) {
        std::vector<tvnItem::CAttachedItem> present;
        // Filled once before the loop, so it holds the attachments the item had on entry.
        mail->GetcAttachedFiles(present);
        for (ISynchronizableItem* listed : attachments) {
            auto* attachment = dynamic_cast<tvnItem::CAttachedItem*>(listed);
            if (attachment != nullptr && !HasId(present, attachment->GetcId()))
                mail->AddcAttachedFiles(*attachment);
        }
        // The mark follows the store's listing, not the item's own collection, and keeps its old
        // value when the listing fails.
        mail->SetcHasAttached(attachments.empty() ? 0 : 1);
    }
    FreeList(attachments);
    return result;
}

// Writes the item in stages: properties and save, recipients and attachments, bodies, then a
// read-back of flags, size and dates. The caller may hand in an open message through place; it is
// consumed, and another one may be returned in its stead.
int CMAPIDBv2Mapping::SetMailData(ISynchronizableItem* item, IMessage** place) {
    auto* mail = dynamic_cast<tvnItem::CMailItem*>(item);
    if (mail == nullptr)
        return 0;
    const std::u16string id = mail->GetcId();
    const bool callerHeldMessage = place != nullptr && *place != nullptr;
    MapiObject<IMessage> message;
    if (callerHeldMessage) {
        // Ownership moves from the caller's place to message, and the place is emptied so that the
        // pointer has a single owner if anything below throws.
        message.reset(*place);
        *place = nullptr;
    } else {
        message.reset(OpenMessageOf(*this, id, MAPI_BEST_ACCESS));
    }
    if (!message)
        return 0;

    const int kind = mail->GetcObjectType();
    const bool unicode = UnicodeOf(id);
    const std::string messageClass = outlook::MessageClassForItem(*mail);
    // One slot for each StringValue call below, used only when the store is not Unicode. The array
    // is fixed in size so the strings do not move while values points into them; another string
    // property needs another slot.
    std::string narrow[6];
    std::vector<SPropValue> values;
    SPropValue classValue{};
    classValue.ulPropTag = PR_MESSAGE_CLASS_A;
    classValue.Value.lpszA = const_cast<char*>(messageClass.c_str());
    values.push_back(classValue);
    SPropValue importance{};
    importance.ulPropTag = PR_IMPORTANCE;
    importance.Value.l = mail->GetcImportance();
    values.push_back(importance);
    values.push_back(StringValue(PR_SUBJECT_W, unicode, mail->GetcSubject(), narrow[0]));
    values.push_back(StringValue(PR_SENDER_NAME_W, unicode, mail->GetcFrom(), narrow[1]));
    values.push_back(
        StringValue(PR_SENT_REPRESENTING_NAME_W, unicode, mail->GetcFrom(), narrow[2]));
    values.push_back(
        StringValue(PR_SENDER_EMAIL_ADDRESS_W, unicode, mail->GetcFromAdress(), narrow[3]));
    values.push_back(StringValue(PR_SENT_REPRESENTING_EMAIL_ADDRESS_W, unicode,
                                 mail->GetcFromAdress(), narrow[4]));
    const std::u16string internetId = mail->GetcInternetId();
    values.push_back(StringValue(PR_INTERNET_MESSAGE_ID_W, unicode, internetId, narrow[5]));
    // Declared outside the condition because the entry id property points into its bytes until
    // SetProps has run.
    std::vector<BYTE> sender;
    if (kind == tvnItem::kKindMail && !mail->GetcFromAdress().empty()) {
        // Wide texts in every store, with no rich information.
        sender = platform::mapi::MakeOneOffEntryId(mail->GetcFrom(), u"SMTP",
                                                   mail->GetcFromAdress(), true, true);
        SPropValue senderId{};
        senderId.ulPropTag = PR_SENDER_ENTRYID;
        senderId.Value.bin.cb = static_cast<ULONG>(sender.size());
        senderId.Value.bin.lpb = sender.data();
        values.push_back(senderId);
    }
    if (ReceivesDates(kind)) {
        // The received date is written even when it is 0. A send date of 0 is left out, so a
        // submit time already on the message stays.
        values.push_back(TimeValue(PR_MESSAGE_DELIVERY_TIME, mail->GetcDateReciep().Get()));
        if (mail->GetcDateSend().Get() != 0)
            values.push_back(TimeValue(PR_CLIENT_SUBMIT_TIME, mail->GetcDateSend().Get()));
    }
    const int readFlags = outlook::ReadFlagsForReadState(mail->GetcRead());
    // A negative value means the read state is to be left as the store has it.
    if (readFlags >= 0)
        message->SetReadFlag(static_cast<ULONG>(readFlags));

    // SetProps can succeed as a whole while single properties are refused. Those are listed in
    // this array, which MAPI allocates and the caller must free.
    SPropProblemArray* problems = nullptr;
    const HRESULT setResult =
        message->SetProps(static_cast<ULONG>(values.size()), values.data(), &problems);
    TraceWrite(kMappingTraceInfo, u"CMAPIDBv2::SetMailData SetProps    [lResult = 0x%0.8x]",
               setResult);
    // Changes to a MAPI message are lost on release unless saved, so this has to come before the
    // reset below.
    int result = message->SaveChanges(KEEP_OPEN_READWRITE);
    TraceWrite(kMappingTraceInfo, u"CMAPIDBv2::SetMailData SaveChanges [lResult = 0x%0.8x]",
               result);
    if (problems != nullptr) {
        TraceWrite(kMappingTraceError, u"CMAPIDBv2::SetMailData [lPropProblems->cProblem = %ld]",
                   problems->cProblem);
        MAPIFreeBuffer(problems);
    }
    // Recipients, attachments and bodies are written without this object. Closing it first avoids
    // a second open copy of the message, whose later save MAPI can reject as changed.
    message.reset();

    SetDestToMail(mail);
    result = SetAttachedToMail(mail);
    mail->SetcMoved(0);

    OwnedPlace body;
    IMessage** bodyPlace = body.get();
    const std::u16string html = mail->GetcHTMLBody();
    TraceWrite(kMappingTraceDetail, u"CMAPIDB::SetData_W HTML Body <%d characters>", html.size());
    // The string type and the mode constant must go together: a u16string with kSetUnicode, a
    // std::string with kSetString8, since only a bare address is passed.
    auto writeText = [&](const std::u16string& text) {
        if (unicode) {
            SET_MAIL_PROPERTY(id, PR_BODY_W, reinterpret_cast<std::uintptr_t>(&text), kSetUnicode,
                              bodyPlace);
        } else {
            const std::string bytes = ToAnsi(text);
            SET_MAIL_PROPERTY(id, PR_BODY_A, reinterpret_cast<std::uintptr_t>(&bytes), kSetString8,
                              bodyPlace);
        }
    };
    // With HTML present it is written first and the store is asked for the plain text. Text the
    // store supplies replaces the item's own; only when it supplies none is the item's text
    // written and then read back.
    if (!html.empty()) {
        WriteHtmlBody(*this, id, html, bodyPlace);
        const std::u16string derived = GET_MAIL_PROPERTY(id, StringTag(id, PR_BODY_W), bodyPlace);
        if (!derived.empty()) {
            mail->SetcBody(derived);
        } else {
            writeText(mail->GetcBody());
            // The store's own width: a wide body read as 8-bit text loses what
            // Windows-1252 cannot hold.
            mail->SetcBody(GET_MAIL_PROPERTY(id, StringTag(id, PR_BODY_W), bodyPlace));
        }
    } else {
        const std::u16string text = mail->GetcBody();
        writeText(text);
        const std::u16string stored = GET_MAIL_PROPERTY(id, kHtmlBody8, bodyPlace);
        // Without HTML in the item, HTML the store already offers after the text write is kept.
        // Only if there is none, and the text is not empty, is HTML built from the text and
        // written.
        if (stored.empty() && !text.empty())
            WriteHtmlBody(*this, id, outlook::HtmlBodyFromText(text), bodyPlace);
        mail->SetcHTMLBody(GET_MAIL_PROPERTY(id, kHtmlBody8, bodyPlace));
    }
    // The read-back comes after the last body write, since those writes change the size and the
    // modification time.
    if (body.message() != nullptr) {
        SizedSPropTagArray(5,
                           tags) = {5,
                                    {PR_MESSAGE_FLAGS, PR_MESSAGE_SIZE, PR_LAST_MODIFICATION_TIME,
                                     PR_MESSAGE_DELIVERY_TIME, PR_CLIENT_SUBMIT_TIME}};
        ULONG count = 0;
        SPropValue* raw = nullptr;
        if (FAILED(
                body.message()->GetProps(reinterpret_cast<SPropTagArray*>(&tags), 0, &count, &raw)))
            result = 1;
        MapiAllocation<SPropValue> stored(raw);
        // GetProps returns one entry for each requested tag, missing ones as errors, so a count of
        // 5 shows a full answer but not that all five values exist.
        if (raw != nullptr && count == 5) {
            result = 0;
            if (const SPropValue* flags = Present(raw, count, PR_MESSAGE_FLAGS))
                mail->SetcEditable((flags->Value.ul & MSGFLAG_UNSENT) != 0 ? 0x1000 : 0x2000);
            if (const SPropValue* size = Present(raw, count, PR_MESSAGE_SIZE))
                mail->SetcSize(static_cast<std::uint64_t>(size->Value.ul));
            std::int64_t modified = 0;
            if (const SPropValue* time = Present(raw, count, PR_LAST_MODIFICATION_TIME)) {
                modified = outlook::StoreTimeToSeconds(time->Value.ft);
                mail->SetcDateModif(Time64Value(modified));
            }
            if (ReceivesDates(kind)) {
                mail->SetcDateReciep(Time64Value(ReceivedDate(raw, count, modified)));
            } else {
                // Other kinds take the delivery time alone, or 0 without one; submit and
                // modification times are not used for them.
                const SPropValue* delivery = Present(raw, count, PR_MESSAGE_DELIVERY_TIME);
                mail->SetcDateReciep(Time64Value(
                    delivery == nullptr ? 0 : outlook::StoreTimeToSeconds(delivery->Value.ft)));
            }
        }
    }
    // The caller gets the message opened for the bodies, not the one it handed in, which was
    // released above. Any pointer it kept to the old one is no longer valid. Without a message
    // from the caller, body releases its own on return.
    if (callerHeldMessage)
        *place = body.release();
    return result;
}

std::u16string CMAPIDBv2Mapping::GetSenderEmailAddressEX(IMessage* message) {
    // The store keeps the SMTP form of a directory sender beside its
    // directory address; the sender's own comes first.
    for (ULONG id : {0x5D01u, 0x5D02u}) {
        for (ULONG type : {PT_UNICODE, PT_STRING8}) {
            SPropValue* raw = nullptr;
            if (FAILED(HrGetOneProp(message, PROP_TAG(type, id), &raw)) || raw == nullptr)
                continue;
            MapiAllocation<SPropValue> value(raw);
            // The text is copied out of the MAPI buffer, which is freed at the end of each pass.
            std::u16string text =
                type == PT_UNICODE ? std::u16string(raw->Value.lpszW) : FromAnsi(raw->Value.lpszA);
            if (!text.empty())
                return text;
        }
    }
    // An empty result lets GetMailData fall back to the represented sender's address.
    return {};
}

} // namespace tvnDB
