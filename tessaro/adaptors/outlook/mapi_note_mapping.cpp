// Notes ("IPM.StickyNote") and distribution lists ("IPM.DistList") to and
// from MAPI messages.

#include "platform/mapi/mapi_profile.h"
#include "tessaro/adaptors/outlook/mapi_mapping_internal.h"
#include "tessaro/adaptors/outlook/outlook_item_values.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/toolbox/trace_log.h"

namespace tvnDB {

using tvnItem::CDestItem;
using tvnItem::CDistributionList;
using tvnItem::CNotesItem;

namespace {

// These are numbers within a property set, not property tags. NamedTag turns one into a tag for
// the store of a given message, and the value type is supplied at that moment.
constexpr LONG kDistributionListName = 0x8053;
// The list's members, and the same members as one-off entry ids.
constexpr LONG kDistributionListMembers = 0x8055;
constexpr LONG kDistributionListOneOffMembers = 0x8054;

// One named PT_LONG property of a note: its number in PSETID_Note_Data1 and the value to write.
// The first entry below, for example, stores 300 under 0x8B02.
struct NoteGeometry {
    LONG id;
    LONG value;
};
// Every written note gets the same size, place and colour.
constexpr NoteGeometry kNoteGeometry[] = {
    {0x8B02, 300}, {0x8B03, 250}, {0x8B04, 150}, {0x8B05, 150}, {0x8B00, 3}};

// Used for the members of a list and for the list itself, so both end up with the same four
// values.
void GiveListedState(tvnItem::CPyxItem& item) {
    item.SetcEditable(0x1000);
    item.SetcMoved(0x10000);
    item.SetcState(1);
    item.SetcSubmit(0x200);
}

// The creation and modification dates and the size from a fetched row.
void TakeDatesAndSize(tvnItem::CPyxItem& item, CNotesItem* note, const SPropValue* raw, ULONG count,
                      bool withCreation) {
    // The creation date goes to the note and the other two values to the item, so a caller without
    // a note passes null and still gets the modification date and size. A property missing from
    // the row leaves the item's present value alone.
    if (const SPropValue* created = FindValue(raw, count, PR_CREATION_TIME);
        created != nullptr && note != nullptr && withCreation)
        note->SetcDateCreation(Time64Value(outlook::StoreTimeToSeconds(created->Value.ft)));
    if (const SPropValue* modified = FindValue(raw, count, PR_LAST_MODIFICATION_TIME))
        item.SetcDateModif(Time64Value(outlook::StoreTimeToSeconds(modified->Value.ft)));
    if (const SPropValue* size = FindValue(raw, count, PR_MESSAGE_SIZE))
        item.SetcSize(static_cast<std::uint64_t>(size->Value.ul));
}

// Reads the dates and size of the message anew: 1 when that fails.
template <class Source>
int ReadBackDatesAndSize(Source& source, const std::u16string& id, tvnItem::CPyxItem& item,
                         CNotesItem* note, int resultWithoutMessage) {
    // The store sets the modification time and size when it saves, so they are read from a newly
    // opened message rather than from the one just written. The caller chooses the result for a
    // message that cannot be opened.
    MapiObject<IMessage> message(OpenMessageOf(source, id, MAPI_BEST_ACCESS));
    if (!message)
        return resultWithoutMessage;
    SizedSPropTagArray(3, tags) = {3,
                                   {PR_CREATION_TIME, PR_LAST_MODIFICATION_TIME, PR_MESSAGE_SIZE}};
    ULONG count = 0;
    SPropValue* raw = nullptr;
    const HRESULT fetched =
        message->GetProps(reinterpret_cast<SPropTagArray*>(&tags), 0, &count, &raw);
    // Takes the buffer over before anything else can return, so it is freed on leaving the method.
    MapiAllocation<SPropValue> values(raw);
    TakeDatesAndSize(item, note, raw, count, true);
    // GetProps reports a single missing property with a warning, which is a success code. Only a
    // failure of the whole call gives 1; a missing size alone still gives 0.
    return FAILED(fetched) ? 1 : 0;
}

} // namespace

// Replaces the item's id by the entry id the message itself reports, then fills in parent, dates,
// size and text from that message. An id that cannot be resolved leaves the item with an empty id
// and returns 0. Mode 3 leaves out the creation date, the text and the editable mark.
int CMAPIDBv2Mapping::GetNoteData(ISynchronizableItem* item, int mode) {
    OwnedPlace owned;
    // This lookup has to come first: the later lookups and the direct GetProps call work on the
    // message it puts into owned.
    const std::u16string id = GET_MAIL_PROPERTY(item->GetcId(), PR_ENTRYID, owned.get());
    item->SetcId(id);
    if (id.empty())
        return 0;
    item->SetcIdParent(GET_MAIL_PROPERTY(id, PR_PARENT_ENTRYID, owned.get()));
    auto* note = dynamic_cast<CNotesItem*>(item);
    if (note == nullptr)
        return 0;
    SizedSPropTagArray(4, tags) = {
        4, {PR_MESSAGE_CLASS_A, PR_CREATION_TIME, PR_LAST_MODIFICATION_TIME, PR_MESSAGE_SIZE}};
    ULONG count = 0;
    SPropValue* raw = nullptr;
    const HRESULT fetched = owned.message()->GetProps(
        reinterpret_cast<SPropTagArray*>(&tags), UnicodeOf(id) ? MAPI_UNICODE : 0, &count, &raw);
    MapiAllocation<SPropValue> values(raw);
    int result = FAILED(fetched) ? 1 : 0;
    // GetProps answers in the order of the requested tags, so the class is at index 0. Had the
    // class been unreadable, its tag would carry the error type instead, and this test would skip
    // the dates as well.
    if (raw != nullptr && count > 0 && raw[0].ulPropTag == PR_MESSAGE_CLASS_A) {
        // Compares the characters, not the pointers, and wants the whole class: "IPM.StickyNote.X"
        // would give kMappingNotNote and leave the dates untouched.
        if (std::string_view(raw[0].Value.lpszA) != "IPM.StickyNote")
            result = kMappingNotNote;
        else
            TakeDatesAndSize(*note, note, raw, count, mode != 3);
    }
    if (mode != 3) {
        note->SetcData(GET_MAIL_PROPERTY(id, StringTag(id, PR_BODY_W), owned.get()));
        note->SetcEditable(0x1000);
    }
    return result;
}

// Writes the note into the caller's message when place holds one, otherwise into a message opened
// from the item's id. The text goes through a stream; class, geometry and subject go together in
// one SetProps call. After the save, dates and size are read back into the note.
int CMAPIDBv2Mapping::SetNoteData(ISynchronizableItem* item, IMessage** place) {
    auto* note = dynamic_cast<CNotesItem*>(item);
    if (note == nullptr)
        return 0;
    const std::u16string id = note->GetcId();
    const std::u16string text = note->GetcData();
    // The subject is worked out from the text on every write, so it replaces whatever subject the
    // message had.
    const std::u16string subject = outlook::NoteSubjectFromText(text);
    const bool unicode = UnicodeOf(id);

    int result = 0;
    IMessage* message = place != nullptr ? *place : nullptr;
    // Owns a message opened here and stays empty when the caller supplied one, so the caller's
    // message is not released by this method.
    MapiObject<IMessage> opened;
    if (message == nullptr) {
        opened.reset(OpenMessageOf(*this, id, MAPI_BEST_ACCESS));
        message = opened.get();
    }
    if (message != nullptr) {
        std::vector<SPropValue> values;
        SPropValue messageClass{};
        messageClass.ulPropTag = PR_MESSAGE_CLASS_A;
        messageClass.Value.lpszA = const_cast<char*>("IPM.StickyNote");
        values.push_back(messageClass);
        for (const NoteGeometry& geometry : kNoteGeometry) {
            SPropValue value{};
            // The tag's type has to agree with the union member filled in below: PT_LONG goes with
            // Value.l.
            value.ulPropTag = NamedTag(id, PSETID_Note_Data1, geometry.id, PT_LONG);
            value.Value.l = geometry.value;
            values.push_back(value);
        }
        // The property value holds a bare pointer, so both forms of the subject must outlive the
        // SetProps call. That is why the narrow copy is made even for a Unicode store.
        const std::string narrowSubject = ToAnsi(subject);
        SPropValue subjectValue{};
        subjectValue.ulPropTag = StringTag(id, PR_SUBJECT_W);
        if (unicode)
            subjectValue.Value.lpszW = const_cast<WCHAR*>(subject.c_str());
        else
            subjectValue.Value.lpszA = const_cast<char*>(narrowSubject.c_str());
        values.push_back(subjectValue);

        MapiObject<IStream> stream;
        // MAPI_CREATE discards the present value of the property, so a shorter new text does not
        // keep the tail of a longer old one.
        if (SUCCEEDED(message->OpenProperty(StringTag(id, PR_BODY_W), &IID_IStream,
                                            kMappingStreamWrite, MAPI_CREATE | MAPI_MODIFY,
                                            reinterpret_cast<IUnknown**>(stream.put()))) &&
            stream) {
            ULONG written = 0;
            if (unicode) {
                // Write counts bytes, not characters: a text of 5 UTF-16 units is written as 10
                // bytes, without a terminator.
                stream->Write(text.data(), static_cast<ULONG>(text.size() * 2), &written);
            } else {
                const std::string bytes = ToAnsi(text);
                stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
            }
            stream->Commit(0);
        }
        // The stream is let go after its commit and before the message is saved, so no open stream
        // on the body remains at that point.
        stream.reset();
        DropUnresolved(values, u"SetNoteData");
        SPropProblemArray* problems = nullptr;
        result =
            FAILED(message->SetProps(static_cast<ULONG>(values.size()), values.data(), &problems))
                ? 1
                : 0;
        result = message->SaveChanges(KEEP_OPEN_READWRITE);
        // SetProps can succeed as a whole and still report single properties it refused. That
        // array is allocated by MAPI and has to be freed here.
        if (problems != nullptr) {
            TraceWrite(kMappingTraceError,
                       u"CMAPIDBv2::SetNoteData [lPropProblems->cProblem = %ld]",
                       problems->cProblem);
            MAPIFreeBuffer(problems);
        }
    }
    // Releases a message opened by this method, so that the read-back below does not work beside
    // it. With a caller's message this does nothing.
    opened.reset();
    return ReadBackDatesAndSize(*this, id, *note, note, result);
}

// Resolves id and parent as GetNoteData does, then rebuilds the member list from the stored entry
// ids. Mode 3, or an item that is no distribution list, stops after date and size, before the
// message class is checked. A list without a readable member property returns with its old members
// in place.
int CMAPIDBv2Mapping::GetDListData(ISynchronizableItem* item, int mode) {
    OwnedPlace owned;
    const std::u16string id = GET_MAIL_PROPERTY(item->GetcId(), PR_ENTRYID, owned.get());
    item->SetcId(id);
    if (id.empty())
        return 0;
    item->SetcIdParent(GET_MAIL_PROPERTY(id, PR_PARENT_ENTRYID, owned.get()));

    int result = 0;
    {
        SizedSPropTagArray(2, tags) = {2, {PR_LAST_MODIFICATION_TIME, PR_MESSAGE_SIZE}};
        ULONG count = 0;
        SPropValue* raw = nullptr;
        const HRESULT fetched =
            owned.message()->GetProps(reinterpret_cast<SPropTagArray*>(&tags), 0, &count, &raw);
        MapiAllocation<SPropValue> values(raw);
        result = FAILED(fetched) ? 1 : 0;
        // A modification date the item already has is kept; the stored one fills in only when the
        // item's date is 0.
        if (const SPropValue* modified = FindValue(raw, count, PR_LAST_MODIFICATION_TIME);
            modified != nullptr && item->GetcDateModif().Get() == 0)
            item->SetcDateModif(Time64Value(outlook::StoreTimeToSeconds(modified->Value.ft)));
        if (const SPropValue* size = FindValue(raw, count, PR_MESSAGE_SIZE))
            item->SetcSize(static_cast<std::uint64_t>(size->Value.ul));
    }
    auto* list = dynamic_cast<CDistributionList*>(item);
    if (mode == 3 || list == nullptr)
        return result;
    if (GET_MAIL_PROPERTY(id, PR_MESSAGE_CLASS_A, owned.get()) != u"IPM.DistList")
        return kMappingNotTaskOrList;
    list->SetcEditable(0x2000);
    list->SetcName(GET_MAIL_PROPERTY(id, StringTag(id, PR_DISPLAY_NAME_W), owned.get()));

    // The member properties are named properties: their ids differ from
    // store to store.
    SPropValue* raw = nullptr;
    // The first property that can be read wins, so the one-off ids serve only as a fallback.
    // Resetting raw after a failed try lets the null test below tell whether either was found.
    for (LONG number : {kDistributionListMembers, kDistributionListOneOffMembers}) {
        const ULONG tag = NamedTag(id, PSETID_Address_Data1, number, PT_MV_BINARY);
        if (SUCCEEDED(HrGetOneProp(owned.message(), tag, &raw)) && raw != nullptr)
            break;
        raw = nullptr;
    }
    if (raw == nullptr)
        return result;
    MapiAllocation<SPropValue> memberIds(raw);

    std::vector<CDestItem> members;
    const ULONG type = StringType(id);
    for (ULONG i = 0; i < raw->Value.MVbin.cValues; ++i) {
        const SBinary& entryId = raw->Value.MVbin.lpbin[i];
        CDestItem member;
        member.SetcId(BinaryToIdText(entryId.cb, entryId.lpb));
        // Opening the entry is tried first, since an entry that opens supplies its own current
        // name and address. The id itself is parsed only when that fails.
        MapiObject<IMAPIProp> object(OpenPropertiesOf(*this, member.GetcId(), MAPI_BEST_ACCESS));
        platform::mapi::OneOffRecipient oneOff;
        if (!object &&
            platform::mapi::ParseOneOffEntryId(
                platform::mapi::EntryIdBytes(entryId.lpb, entryId.lpb + entryId.cb), oneOff)) {
            // A one-off id names its recipient by itself.
            member.SetcAdress(oneOff.address);
            member.SetcSMTPAdress(oneOff.address);
            member.SetcDisplayName(oneOff.displayName);
            member.SetcAdressType(oneOff.addressType);
        } else if (!object) {
            // An id that neither opens nor parses is left out: of three ids with an unreadable
            // second one, two members result.
            continue;
        }
        if (object) {
            // The same property numbers are asked for in the string form of the store: 0x3001
            // becomes 0x3001001F in a Unicode store and 0x3001001E in an 8-bit one. The lookups
            // below must build their tags with the same type to find the values.
            SizedSPropTagArray(3, tags) = {
                3, {PROP_TAG(type, 0x3003), PROP_TAG(type, 0x3001), PROP_TAG(type, 0x3002)}};
            ULONG count = 0;
            SPropValue* props = nullptr;
            const HRESULT fetched =
                object->GetProps(reinterpret_cast<SPropTagArray*>(&tags),
                                 UnicodeOf(id) ? MAPI_UNICODE : 0, &count, &props);
            MapiAllocation<SPropValue> values(props);
            result = FAILED(fetched) ? 1 : 0;
            if (props != nullptr) {
                const std::u16string address = FindOneProp(PROP_TAG(type, 0x3003), props, count);
                member.SetcAdress(address);
                member.SetcSMTPAdress(address);
                member.SetcDisplayName(FindOneProp(PROP_TAG(type, 0x3001), props, count));
                member.SetcAdressType(FindOneProp(PROP_TAG(type, 0x3002), props, count));
            }
        }
        member.SetcPhoneNumber(u"");
        member.SetcFlag(0);
        member.SetcDateModif(Time64Value());
        member.SetcSize(0);
        GiveListedState(member);
        members.push_back(member);
    }
    list->SetcDestList(members);
    GiveListedState(*list);
    return result;
}

// Works in two passes. Class and names are set through the place; the members are then turned into
// one-off entry ids and written to a message opened separately from the id. A message passed in by
// the caller is handed back after the first pass.
int CMAPIDBv2Mapping::SetDListData(ISynchronizableItem* item, IMessage** place) {
    auto* list = dynamic_cast<CDistributionList*>(item);
    if (list == nullptr)
        return 0;
    const std::u16string id = list->GetcId();
    {
        // The place owns the message it holds, whatever the store throws.
        OwnedPlace owned;
        IMessage** held = owned.get();
        // Clearing the caller's pointer leaves one owner at a time. If a call below throws, the
        // caller finds null instead of a pointer to a released message.
        if (place != nullptr) {
            *held = *place;
            *place = nullptr;
        }
        // The value travels as an integer holding the address of this string, so the string must
        // be a local that lives through the call. kSetString8 has to match what the address points
        // to.
        const std::string listClass = "IPM.DistList";
        SET_MAIL_PROPERTY(id, PR_MESSAGE_CLASS_A, reinterpret_cast<std::uintptr_t>(&listClass),
                          kSetString8, held);
        const std::u16string name = list->GetcName();
        for (ULONG tag : {PR_CONVERSATION_TOPIC_W, PR_DISPLAY_NAME_W, PR_SUBJECT_W})
            SetText(id, tag, name, held);
        SetText(id, NamedTag(id, PSETID_Address_Data1, kPidLidFileUnder, StringType(id)), name,
                held);
        SetText(id, NamedTag(id, PSETID_Address_Data1, kDistributionListName, StringType(id)), name,
                held);
        if (place != nullptr)
            *place = owned.release();
    }

    std::vector<CDestItem> members = list->GetcDestList();
    list->SetcEditable(0x2000);
    // Without a message the members are not written, yet the item has already received its
    // editable mark and the result is 0.
    MapiObject<IMessage> message(OpenMessageOf(*this, id, MAPI_BEST_ACCESS));
    if (!message)
        return 0;
    MapiObject<IAddrBook> addressBook;
    IMAPISession* session = GetSession();
    if (session != nullptr &&
        session->OpenAddressBook(0, nullptr, AB_NO_DIALOG, addressBook.put()) == 0 && addressBook) {
        const bool unicode = UnicodeOf(id);
        std::vector<std::vector<BYTE>> kept;
        for (CDestItem& member : members) {
            member.SetcIdParent(id);
            std::u16string addressType = member.GetcAdressType();
            std::u16string displayName = member.GetcDisplayName();
            std::u16string address = member.GetcAdress();
            member.SetcSMTPAdress(address);
            // Both text forms are kept in locals because CreateOneOff gets bare pointers. The
            // order here is name, type, address, and the indexes in the call below follow it.
            std::string narrow[3] = {ToAnsi(displayName), ToAnsi(addressType), ToAnsi(address)};
            auto text = [&](std::u16string& wide, std::string& eight) {
                return unicode ? wide.data() : reinterpret_cast<LPTSTR>(eight.data());
            };
            ULONG size = 0;
            ENTRYID* entryId = nullptr;
            if (addressBook->CreateOneOff(text(displayName, narrow[0]),
                                          text(addressType, narrow[1]), text(address, narrow[2]),
                                          unicode ? MAPI_UNICODE : 0, &size, &entryId) != 0 ||
                entryId == nullptr)
                break;
            MapiAllocation<ENTRYID> owned(entryId);
            const BYTE* bytes = reinterpret_cast<const BYTE*>(entryId);
            member.SetcId(BinaryToIdText(size, bytes));
            // MAPI's buffer is freed at the end of this round, so the bytes are copied for the
            // SetProps call after the loop.
            kept.emplace_back(bytes, bytes + size);
            member.SetcPhoneNumber(u"");
            member.SetcFlag(0);
            member.SetcDateModif(Time64Value());
            member.SetcSize(0);
            GiveListedState(member);
        }
        list->SetcDestList(members);
        GiveListedState(*list);

        std::vector<SBinary> binaries;
        // SBinary only points at the bytes. The vectors in kept must therefore stay alive and
        // unchanged until SetProps has returned.
        for (std::vector<BYTE>& entry : kept)
            binaries.push_back(SBinary{static_cast<ULONG>(entry.size()), entry.data()});
        std::vector<SPropValue> values;
        // Both properties get the same array of one-off ids, so GetDListData finds the same
        // members whichever of the two it can read.
        for (LONG number : {kDistributionListMembers, kDistributionListOneOffMembers}) {
            SPropValue value{};
            value.ulPropTag = NamedTag(id, PSETID_Address_Data1, number, PT_MV_BINARY);
            value.Value.MVbin.cValues = static_cast<ULONG>(binaries.size());
            value.Value.MVbin.lpbin = binaries.data();
            values.push_back(value);
        }
        DropUnresolved(values, u"SetDListData");
        SPropProblemArray* problems = nullptr;
        message->SetProps(static_cast<ULONG>(values.size()), values.data(), &problems);
        // FORCE_SAVE lets this save go through even if the message was changed through another
        // open instance in the meantime.
        message->SaveChanges(FORCE_SAVE);
        if (problems != nullptr)
            MAPIFreeBuffer(problems);
    }
    message.reset();
    // The null note means that the creation date is not taken over. A message that cannot be
    // reopened counts as success here.
    return ReadBackDatesAndSize(*this, id, *list, nullptr, 0);
}

} // namespace tvnDB
