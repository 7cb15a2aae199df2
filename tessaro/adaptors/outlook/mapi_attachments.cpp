// A mail's attachments: the message's attachment objects to and from the
// attachment items of the mail.

#include "tessaro/adaptors/outlook/mapi_mapping_internal.h"
#include "tessaro/datasources/item_factory.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <cstring>

namespace tvnDB {

namespace {

// Attachment numbers travel as decimal text in the items' ids; TextNumber turns them back before a
// MAPI call.
std::u16string NumberText(ULONG number) {
    std::u16string text;
    IntToWString(static_cast<int>(number), text);
    return text;
}

ULONG TextNumber(const std::u16string& text) {
    int number = 0;
    WStringToInt(text, number);
    return static_cast<ULONG>(number);
}

// Data that only stands for contents left in the store: a placeholder text
// whose length is not the attachment's size.
bool HoldsPlaceholder(const tvnItem::CAttachedItem& item, const std::vector<unsigned char>& data) {
    for (std::string_view placeholder :
         {std::string_view(kAttachmentTooBig), std::string_view(kAttachmentUnavailable)}) {
        // Matching bytes alone are not enough: a real file could hold exactly this text. Its item
        // size then equals the data's length and it passes as real contents, whereas a placeholder
        // sits beside the larger or smaller size of the attachment it stands for. Comparing
        // lengths first also keeps memcmp inside data.
        if (data.size() == placeholder.size() &&
            std::memcmp(data.data(), placeholder.data(), data.size()) == 0 &&
            item.GetcSize() != data.size())
            return true;
    }
    return false;
}

template <class Items> bool HasAttachmentId(const Items& items, const std::u16string& id) {
    return std::any_of(items.begin(), items.end(),
                       [&](const auto& item) { return item.GetcId() == id; });
}

} // namespace

// A stream may deliver fewer bytes than asked for, so reading goes on until size is reached, a
// read fails or nothing more comes. With size 10 and a first read of 6, the second call asks for 4
// at offset 6. A failure midway simply gives a smaller total.
ULONG ReadStreamUpTo(IStream* stream, unsigned char* buffer, ULONG size) {
    ULONG total = 0;
    while (total < size) {
        ULONG read = 0;
        if (FAILED(stream->Read(buffer + total, size - total, &read)) || read == 0)
            break;
        total += read;
    }
    return total;
}

// Appends one new item for each row of the message's attachment table; the caller frees them with
// FreeList. Mode 1 loads every attachment through GetAttachedData, contents included, while other
// modes take just names and size from the table row. A message that cannot be opened counts as
// having no attachments and returns 0.
int CMAPIDBv2Mapping::GetAttachedList(ItemList& list, const std::u16string& id, int mode) {
    int result = 0;
    try {
        MapiObject<IMessage> message(OpenMessageOf(*this, id, MAPI_BEST_ACCESS));
        if (!message) {
            TraceWrite(kMappingTraceDetail, u"CMAPIDBv2::GetAttachedList lMapiObject=NULL for ID=%s",
                       id);
            return 0;
        }
        // A second, bare pointer is handed over so that message itself keeps hold of the object
        // whatever MessageGate does with place.
        IMessage* place = message.get();
        if (!MessageGate(id, &place))
            return 0;
        MapiObject<IMAPITable> table;
        result = message->GetAttachmentTable(0, table.put());
        if (result == 0) {
            // Each name is requested in its wide and its narrow form, because TextOfEitherForm
            // searches a row by property id without a string type.
            SizedSPropTagArray(8, columns) = {
                8,
                {PR_DISPLAY_NAME_W, PR_DISPLAY_NAME_A, PR_ATTACH_FILENAME_W, PR_ATTACH_FILENAME_A,
                 PR_ATTACH_SIZE, PR_ATTACH_NUM, PR_ATTACH_LONG_FILENAME_W, PR_ATTACH_LONG_FILENAME_A}};
            MapiRows rows;
            result = HrQueryAllRows(table.get(), reinterpret_cast<SPropTagArray*>(&columns), nullptr,
                                    nullptr, 0, rows.put());
            SRowSet* raw = rows.get();
            for (ULONG r = 0; raw != nullptr && r < raw->cRows; ++r) {
                const SRow& row = raw->aRow[r];
                auto* attachment =
                    static_cast<tvnItem::CAttachedItem*>(CreateItemByType(tvnItem::kKindAttachment));
                if (const SPropValue* number = FindValue(row, PR_ATTACH_NUM))
                    attachment->SetcId(NumberText(number->Value.ul));
                // The id and the parent id must both be set before GetAttachedData, which uses
                // them to open the message and then the attachment.
                attachment->SetcIdParent(id);
                if (mode == 1) {
                    result = GetAttachedData(attachment, 1);
                } else {
                    std::u16string display = TextOfEitherForm(row, 0x3001);
                    if (display.empty())
                        display = TextOfEitherForm(row, 0x3707);
                    attachment->SetcDisplayName(display);
                    attachment->SetcName(TextOfEitherForm(row, 0x3704));
                    if (const SPropValue* size = FindValue(row, PR_ATTACH_SIZE))
                        attachment->SetcSize(size->Value.ul);
                }
                attachment->SetcDateModif(Time64Value());
                list.push_back(attachment);
            }
        }
    } catch (...) {
        // Items appended before the exception stay in the list, so the caller has to free it on
        // failure too.
        TraceWrite(kMappingTraceError, u"CMAPIDBv2::GetAttachedList ERROR CATCH");
        result = kMapiCaught;
    }
    TraceWrite(kMappingTraceInfo, u"CMAPIDBv2::GetAttachedList OUT pList=<%d>", list.size());
    return WithPcSourceBit(result);
}

int CMAPIDBv2Mapping::GetAttachedList(ItemList& work, ItemList& result,
                                      const std::u16string& parentId, int mode) {
    if (parentId.empty() || parentId == u"ALL") {
        int listed = 0;
        // A list of mails the caller has already filled is used as it stands; only an empty one is
        // filled here, and those items remain in work for the caller to free.
        if (work.empty())
            listed = GetItemList(work, u"", mode, tvnItem::kKindMail);
        // The walk ends at the first mail whose attachments cannot be listed, and does not start
        // when listing the mails failed.
        for (auto it = work.begin(); listed == 0 && it != work.end(); ++it) {
            if ((*it)->GetcObjectType() == tvnItem::kKindMail)
                listed = GetAttachedList(result, (*it)->GetcId(), mode);
        }
    }
    return GetAttachedList(result, parentId, mode);
}

// Copies an attachment's properties into the item without reading its contents. The size and
// method arguments keep the caller's values when the store has no such property, so callers set
// them to 0 first. The parent id decides whether the strings are requested as wide or narrow text.
int CMAPIDBv2Mapping::fGetAttachedData(tvnItem::CAttachedItem* item, IAttach* attachment,
                                       ULONG& size, ULONG& method) {
    const std::u16string& id = item->GetcIdParent();
    const ULONG type = StringType(id);
    SizedSPropTagArray(6, tags) = {6,
                                   {PROP_TAG(type, 0x3001), PROP_TAG(type, 0x3707),
                                    PROP_TAG(type, 0x3704), PR_ATTACH_SIZE, PR_ATTACH_METHOD,
                                    PR_ATTACHMENT_CONTACTPHOTO}};
    ULONG count = 0;
    SPropValue* raw = nullptr;
    const HRESULT fetched = attachment->GetProps(reinterpret_cast<SPropTagArray*>(&tags),
                                                 UnicodeOf(id) ? MAPI_UNICODE : 0, &count, &raw);
    // GetProps allocates the array, so it is put under an owner at once and outlives every lookup
    // below.
    MapiAllocation<SPropValue> values(raw);
    if (raw != nullptr && count > 0) {
        // The long file name wins over the short one, and a fixed word stands in when both are
        // missing. The display name in turn falls back to the name: an attachment with only the
        // short name REPORT.DOC gets that text for both.
        std::u16string name = FindOneProp(PROP_TAG(type, 0x3707), raw, count);
        if (name.empty())
            name = FindOneProp(PROP_TAG(type, 0x3704), raw, count);
        if (name.empty())
            name = u"Attachment";
        std::u16string display = FindOneProp(PROP_TAG(type, 0x3001), raw, count);
        if (display.empty())
            display = name;
        if (const SPropValue* stored = FindValue(raw, count, PR_ATTACH_SIZE))
            size = stored->Value.ul;
        if (const SPropValue* stored = FindValue(raw, count, PR_ATTACH_METHOD))
            method = stored->Value.ul;
        if (const SPropValue* photo = FindValue(raw, count, PR_ATTACHMENT_CONTACTPHOTO))
            item->SetcIsPhoto(photo->Value.b != 0);
        item->SetcName(name);
        item->SetcDisplayName(display);
        item->SetcSize(size);
        item->SetcDateModif(Time64Value());
    }
    // MAPI returns a warning, not a failure, when some of the requested properties are missing.
    // FAILED lets that pass, so an attachment without a photo flag is still read normally.
    return FAILED(fetched) ? 1 : 0;
}

int CMAPIDBv2Mapping::ReadAttachmentContents(IAttach* attachment, std::uint64_t size,
                                             tvnItem::CAttachedItem& item) {
    MapiObject<IStream> stream;
    if (FAILED(attachment->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, 0,
                                        reinterpret_cast<IUnknown**>(stream.put()))) ||
        !stream)
        return kMappingAttachStreamFailed;
    // The extra byte gives even an attachment of size 0 a buffer that is not empty.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(size) + 1);
    const ULONG total = ReadStreamUpTo(stream.get(), buffer.data(), static_cast<ULONG>(size));
    TraceWrite(kMappingTraceDetail, u"CMAPIDBv2::GetAttachementData lStream->Read lNumChars=%d",
               total);
    // Only the bytes really read are stored, which may be fewer than size. An empty stream leaves
    // the item's data as it was and still counts as success.
    if (total > 0)
        item.SetcRawData(buffer.data(), total);
    return 0;
}

// Fills an item from the attachment that its parent id and id point to. Mode 3 stops after the
// properties; other modes go on to the filters and the contents. An item of another type is left
// alone with result 0.
int CMAPIDBv2Mapping::GetAttachedData(ISynchronizableItem* item, int mode) {
    auto* attached = dynamic_cast<tvnItem::CAttachedItem*>(item);
    if (attached == nullptr)
        return 0;
    int result = 0;
    try {
        MapiObject<IMessage> message(
            OpenMessageOf(*this, attached->GetcIdParent(), MAPI_BEST_ACCESS));
        if (!message)
            return WithPcSourceBit(kMappingNoMessage);
        MapiObject<IAttach> attachment;
        if (FAILED(message->OpenAttach(TextNumber(attached->GetcId()), nullptr, MAPI_BEST_ACCESS,
                                       attachment.put())) ||
            !attachment) {
            // An attachment that cannot be opened is not reported as an error; the emptied id is
            // the caller's only sign of it.
            attached->SetcId(u"");
            return 0;
        }
        ULONG size = 0;
        ULONG method = 0;
        if (fGetAttachedData(attached, attachment.get(), size, method) != 0)
            result = kMappingAttachPropsFailed;
        if (mode != 3) {
            attached->SetcSize(size);
            bool match = true;
            // Name, display name and size are set before the filters run, so that they can judge
            // the attachment before its contents are loaded.
            fDoesItemMatchFilters(attached, match);
            if (!match) {
                // A rejected attachment remains as an item, but with no data and size 0.
                attached->SetcData("");
                attached->SetcSize(0);
            } else if (size >= kAttachmentLoadLimit) {
                // A size equal to the limit is already too big. The item keeps the real size
                // beside the placeholder text, and that difference is what HoldsPlaceholder looks
                // for when the item is written back.
                attached->SetcRawData(reinterpret_cast<const unsigned char*>(kAttachmentTooBig),
                                      std::strlen(kAttachmentTooBig));
            } else if (method != ATTACH_BY_VALUE) {
                // Only attachments stored by value are read as a byte stream here; embedded
                // messages, references and attachments with no stored method get the other
                // placeholder.
                attached->SetcRawData(
                    reinterpret_cast<const unsigned char*>(kAttachmentUnavailable),
                    std::strlen(kAttachmentUnavailable));
            } else if (int read = ReadAttachmentContents(attachment.get(), size, *attached);
                       read != 0) {
                result = read;
            }
        }
    } catch (...) {
        TraceWrite(kMappingTraceError, u"CMAPIDBv2::GetAttachedData ERROR CATCH ()");
        result = kMapiCaught;
    }
    TraceWrite(kMappingTraceInfo, u"CMAPIDBv2::GetAttachementData OUT %d", result);
    return WithPcSourceBit(result);
}

// Writes one attachment item to its parent message. Number 0 asks for a new attachment, any other
// number opens that existing one. Properties are saved first, then the contents, then the message,
// and each later stage runs only if the save or write before it succeeded.
int CMAPIDBv2Mapping::AddAttached(ISynchronizableItem* item, ULONG number) {
    auto* attached = dynamic_cast<tvnItem::CAttachedItem*>(item);
    if (attached == nullptr)
        return 0;
    TraceWrite(kMappingTraceDetail, u"CMAPIDBv2::AddAttached item's ParentId [%s]",
               attached->GetcIdParent());
    const std::vector<unsigned char> contents = attached->DecodedData();
    const bool placeholder = HoldsPlaceholder(*attached, contents);
    // A placeholder never becomes an attachment's contents: a new attachment
    // is not made of it, and an existing one keeps its own.
    if (placeholder && number == 0) {
        TraceWrite(kMappingTraceInfo, u"CMAPIDBv2::AddAttached placeholder data not written");
        return 0;
    }
    MapiObject<IMessage> message(OpenMessageOf(*this, attached->GetcIdParent(), MAPI_BEST_ACCESS));
    if (!message)
        return 0;
    MapiObject<IAttach> attachment;
    int result = 0;
    try {
        // CreateAttach replaces the 0 in number with the number the store assigned.
        if (number == 0)
            result = message->CreateAttach(nullptr, 0, &number, attachment.put());
        else
            result = message->OpenAttach(number, nullptr, MAPI_MODIFY, attachment.put());
    } catch (...) {
        TraceWrite(kMappingTraceInfo, number == 0 ? u"CMAPIDBv2::AddAttached CreateAttach CATCH"
                                                  : u"CMAPIDBv2::AddAttached OpenAttach CATCH");
        result = kMappingAttachOpenFailed;
    }
    if (result != 0 || !attachment)
        return WithPcSourceBit(kMappingAttachOpenFailed);

    const bool unicode = UnicodeOf(attached->GetcIdParent());
    const std::u16string name = attached->GetcName();
    const std::u16string display = attached->GetcDisplayName();
    // The property values below hold bare pointers into these strings, so the strings must live
    // until SetProps has returned.
    const std::string narrowName = ToAnsi(name);
    const std::string narrowDisplay = ToAnsi(display);
    std::vector<SPropValue> values(3);
    values[0].ulPropTag = PR_ATTACH_METHOD;
    values[0].Value.l = ATTACH_BY_VALUE;
    values[1].ulPropTag = unicode ? PR_ATTACH_FILENAME_W : PR_ATTACH_FILENAME_A;
    values[2].ulPropTag = unicode ? PR_DISPLAY_NAME_W : PR_DISPLAY_NAME_A;
    if (unicode) {
        values[1].Value.lpszW = const_cast<WCHAR*>(name.c_str());
        values[2].Value.lpszW = const_cast<WCHAR*>(display.c_str());
    } else {
        values[1].Value.lpszA = const_cast<char*>(narrowName.c_str());
        values[2].Value.lpszA = const_cast<char*>(narrowDisplay.c_str());
    }
    // The photo flag is written only when set; for other attachments the property is not mentioned
    // at all.
    if (attached->GetcIsPhoto()) {
        SPropValue photo{};
        photo.ulPropTag = PR_ATTACHMENT_CONTACTPHOTO;
        photo.Value.b = 1;
        values.push_back(photo);
    }
    SPropProblemArray* problems = nullptr;
    result = attachment->SetProps(static_cast<ULONG>(values.size()), values.data(), &problems);
    TraceWrite(kMappingTraceInfo, u"CMAPIDBv2::AddAttached SetProps    [lResult = 0x%0.8x]",
               result);
    // SetProps can report trouble with single properties through this array, which MAPI allocates
    // and the caller must free.
    if (problems != nullptr) {
        TraceWrite(kMappingTraceError, u"CMAPIDBv2::AddAttached [lPropProblems->cProblem = %ld]",
                   problems->cProblem);
        MAPIFreeBuffer(problems);
    }
    result = attachment->SaveChanges(KEEP_OPEN_READWRITE);
    TraceWrite(kMappingTraceInfo, u"CMAPIDBv2::AddAttached SaveChanges [lResult = 0x%0.8x]",
               result);
    // For an existing attachment whose item holds a placeholder, the new names have been saved
    // above and the stored contents stay untouched.
    if (result == 0 && !placeholder) {
        MapiObject<IStream> stream;
        result =
            attachment->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 1, MAPI_CREATE | MAPI_MODIFY,
                                     reinterpret_cast<IUnknown**>(stream.put()));
        if (result == 0 && stream) {
            ULONG written = 0;
            result = stream->Write(contents.data(), static_cast<ULONG>(contents.size()), &written);
            if (result == 0)
                result = stream->Commit(0);
        }
    }
    if (result == 0) {
        // The order matters: saving the attachment passes its changes to the message, and only
        // saving the message makes them permanent. In between, the item is refreshed with the
        // names and size the store now reports.
        result = attachment->SaveChanges(KEEP_OPEN_READWRITE);
        ULONG size = 0;
        ULONG method = 0;
        if (result == 0)
            fGetAttachedData(attached, attachment.get(), size, method);
        if (result == 0)
            result = message->SaveChanges(KEEP_OPEN_READWRITE);
    }
    attachment.reset();
    if (result != 0)
        result = kMappingAttachWriteFailed;
    // For a new attachment this is the assigned number, by which later listings will find it
    // again.
    attached->SetcId(NumberText(number));
    return WithPcSourceBit(result);
}

int CMAPIDBv2Mapping::MAPI_RemoveAttached(const std::u16string& parentId, ULONG number) {
    // Starting from a failure code makes a message that cannot be opened count as a failed
    // removal. The deletion lasts only once the message is saved, and whatever goes wrong is
    // reported as kMappingNotFound.
    HRESULT result = MAPI_E_CALL_FAILED;
    try {
        MapiObject<IMessage> message(OpenMessageOf(*this, parentId, MAPI_BEST_ACCESS));
        if (message) {
            result = message->DeleteAttach(number, 0, nullptr, 0);
            TraceWrite(kMappingTraceInfo,
                       u"CMAPIDBv2::MAPI_RemoveAttached DeleteAttach <lResult=%d>", result);
            if (result == 0)
                result = message->SaveChanges(KEEP_OPEN_READWRITE);
        }
    } catch (...) {
        result = kMapiCaught;
    }
    return result == 0 ? 0 : WithPcSourceBit(kMappingNotFound);
}

// Brings the stored attachments in line with the mail's list by comparing ids. With 1 and 2 stored
// and the mail holding 2 and a new item without an id, 1 is removed, 2 is left alone and the new
// one is added. Matching ids are not compared further, so changed contents under a known id are
// not written here.
int CMAPIDBv2Mapping::SetAttachedToMail(tvnItem::CMailItem* mail) {
    ItemList listing;
    int result = GetAttachedList(listing, mail->GetcId(), 1);
    if (result == 0) {
        std::vector<tvnItem::CAttachedItem> attachments;
        mail->GetcAttachedFiles(attachments);
        for (ISynchronizableItem* listed : listing) {
            if (HasAttachmentId(attachments, listed->GetcId()))
                continue;
            result = MAPI_RemoveAttached(mail->GetcId(), TextNumber(listed->GetcId()));
            if (result != 0)
                break;
        }
        for (tvnItem::CAttachedItem& attachment : attachments) {
            const bool stored =
                std::any_of(listing.begin(), listing.end(), [&](ISynchronizableItem* listed) {
                    return listed->GetcId() == attachment.GetcId();
                });
            if (stored)
                continue;
            // AddAttached opens the message through the parent id, so a new item needs it first.
            attachment.SetcIdParent(mail->GetcId());
            result = AddAttached(&attachment, 0);
            if (result != 0)
                break;
        }
        // The vector was filled separately from the mail, so the new ids and parent ids have to be
        // put back into it.
        mail->SetcAttachedFiles(attachments);
        mail->SetcHasAttached(attachments.empty() ? 0 : 1);
    }
    FreeList(listing);
    return result;
}

// Rewrites an attachment or recipient only if its parent still lists the same id. When the id is
// gone, or the kind is neither of the two, nothing is written and the result is 0.
int CMAPIDBv2Mapping::UpdateAttached(ISynchronizableItem* item, int kind) {
    ItemList listing;
    int result = 0;
    if (kind == tvnItem::kKindAttachment)
        result = GetAttachedList(listing, item->GetcIdParent(), 1);
    else if (kind == tvnItem::kKindDest)
        result = GetDestList(listing, item->GetcIdParent(), 0);
    if (result == 0) {
        for (ISynchronizableItem* listed : listing) {
            if (listed->GetcId() != item->GetcId())
                continue;
            if (kind == tvnItem::kKindAttachment)
                result = AddAttached(item, TextNumber(item->GetcId()));
            else
                result = AddDest(item, item->GetcId());
            break;
        }
    }
    FreeList(listing);
    return result;
}

} // namespace tvnDB
