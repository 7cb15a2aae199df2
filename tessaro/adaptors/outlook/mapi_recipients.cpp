// A mail's recipients: the message's recipient table to and from the
// recipient items of the mail.

#include "tessaro/adaptors/outlook/mapi_mapping_internal.h"
#include "tessaro/datasources/item_factory.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>

namespace tvnDB {

namespace {

// The row id in decimal, which serves as the recipient's item id: row 7 becomes "7". MAPI_AddDest
// turns it back into a number. Empty when the row has no id.
std::u16string RowIdText(const SRow& row) {
    const SPropValue* rowId = FindValue(row, PR_ROWID);
    if (rowId == nullptr)
        return {};
    std::u16string text;
    IntToWString(rowId->Value.l, text);
    return text;
}

bool IsAll(const std::u16string& parentId) {
    return parentId.empty() || parentId == u"ALL";
}

} // namespace

// Accepts a message whose class contains "IPM" at any position, not just at the start. An
// unreadable class comes back without it and is refused.
bool CMAPIDBv2Mapping::MessageGate(const std::u16string& id, IMessage** place) {
    const std::u16string messageClass = GET_MAIL_PROPERTY(id, PR_MESSAGE_CLASS_A, place);
    return messageClass.find(u"IPM") != std::u16string::npos;
}

// Appends one new recipient item per row to the list, and the caller has to free them, as
// GetDestData does with FreeList. A message that cannot be opened or is refused by MessageGate
// adds nothing and returns 0.
int CMAPIDBv2Mapping::GetDestList(ItemList& list, const std::u16string& id, int /*mode*/) {
    int result = 0;
    try {
        MapiObject<IMessage> message(OpenMessageOf(*this, id, MAPI_BEST_ACCESS));
        if (!message) {
            TraceWrite(kMappingTraceInfo, u"CMAPIDBv2::GetDestList lMapiObject=NULL for ID=%s", id);
            return 0;
        }
        // A copy of the pointer is passed on, so the owner above keeps its own pointer whatever
        // happens to this one.
        IMessage* place = message.get();
        if (!MessageGate(id, &place))
            return 0;
        MapiObject<IMAPITable> table;
        result = message->GetRecipientTable(0, table.put());
        if (result == 0) {
            // Texts are requested in both wide and 8-bit form, because which of them a row carries
            // depends on the store and provider.
            SizedSPropTagArray(10, columns) = {10,
                                               {PR_DISPLAY_NAME_W, PR_DISPLAY_NAME_A,
                                                PR_RECIPIENT_TYPE, PR_ADDRTYPE_W, PR_ADDRTYPE_A,
                                                PR_EMAIL_ADDRESS_W, PR_EMAIL_ADDRESS_A,
                                                PR_SMTP_ADDRESS_W, PR_SMTP_ADDRESS_A, PR_ROWID}};
            MapiRows rows;
            result = HrQueryAllRows(table.get(), reinterpret_cast<SPropTagArray*>(&columns),
                                    nullptr, nullptr, 0, rows.put());
            SRowSet* raw = rows.get();
            // The row set stays null if the query hands out nothing, so this loop needs no
            // separate look at the result.
            for (ULONG r = 0; raw != nullptr && r < raw->cRows; ++r) {
                const SRow& row = raw->aRow[r];
                auto* recipient =
                    static_cast<tvnItem::CDestItem*>(CreateItemByType(tvnItem::kKindDest));
                recipient->SetcDisplayName(TextOfEitherForm(row, 0x3001));
                if (const SPropValue* type = FindValue(row, PR_RECIPIENT_TYPE))
                    recipient->SetcFlag(type->Value.l);
                recipient->SetcAdressType(TextOfEitherForm(row, 0x3002));
                recipient->SetcAdress(TextOfEitherForm(row, 0x3003));
                recipient->SetcSMTPAdress(TextOfEitherForm(row, 0x39FE));
                const std::u16string rowId = RowIdText(row);
                if (!rowId.empty())
                    recipient->SetcId(rowId);
                // The parent id ties the recipient to its message: GetDestData, AddDest and
                // SetDestToMail all reach the message through it.
                recipient->SetcIdParent(id);
                recipient->SetcDateModif(Time64Value());
                list.push_back(recipient);
            }
        }
    } catch (...) {
        // Recipients appended before the exception stay in the list, so the caller has to free
        // them in this case too.
        TraceWrite(kMappingTraceError, u"CMAPIDBv2::GetDestList ERROR CATCH");
        result = kMapiCaught;
    }
    TraceWrite(kMappingTraceInfo, u"CMAPIDBv2::GetDestList OUT pList=<%d>", list.size());
    return WithPcSourceBit(result);
}

int CMAPIDBv2Mapping::GetDestList(ItemList& work, ItemList& result, const std::u16string& parentId,
                                  int mode) {
    if (IsAll(parentId)) {
        int listed = 0;
        // A list of mails that the caller has already filled is used as it is; the mails are
        // fetched only when it is empty.
        if (work.empty())
            listed = GetItemList(work, u"", mode, tvnItem::kKindMail);
        // Items of other kinds are passed over, and the first mail whose recipients cannot be read
        // ends the walk.
        for (auto it = work.begin(); listed == 0 && it != work.end(); ++it) {
            if ((*it)->GetcObjectType() == tvnItem::kKindMail)
                listed = GetDestList(result, (*it)->GetcId(), mode);
        }
    }
    return GetDestList(result, parentId, mode);
}

// Refreshes a recipient by listing those of its parent message and copying from the one with the
// same row id. The status is set to not found before any other check, so each early return leaves
// a valid answer. Without a status pointer nothing is done at all.
int CMAPIDBv2Mapping::GetDestData(ISynchronizableItem* item, int* status) {
    if (status == nullptr)
        return kMappingNoStatus;
    *status = kMappingNotFound;
    auto* recipient = dynamic_cast<tvnItem::CDestItem*>(item);
    if (recipient == nullptr)
        return 0;
    ItemList listing;
    const int result = GetDestList(listing, recipient->GetcIdParent(), 0);
    bool found = false;
    for (ISynchronizableItem* listed : listing) {
        auto* candidate = dynamic_cast<tvnItem::CDestItem*>(listed);
        if (candidate == nullptr || candidate->GetcId() != recipient->GetcId())
            continue;
        recipient->SetcFlag(candidate->GetcFlag());
        recipient->SetcAdress(candidate->GetcAdress());
        recipient->SetcSMTPAdress(candidate->GetcSMTPAdress());
        recipient->SetcDisplayName(candidate->GetcDisplayName());
        recipient->SetcAdressType(candidate->GetcAdressType());
        *status = kMappingFound;
        found = true;
        break;
    }
    // An emptied id tells the caller that the recipient is no longer on the message.
    if (!found)
        recipient->SetcId(u"");
    recipient->SetcDateModif(Time64Value());
    // The candidates belong to the listing, so it can be freed only after the fields have been
    // copied.
    FreeList(listing);
    // A match counts as success whatever the listing returned; without one the listing's own
    // result is passed on.
    return found ? 0 : result;
}

// With an empty id the recipient is added; with the id of an existing row it takes that row's
// place. Afterwards the item carries the id that MAPI_AddDest left in written.
int CMAPIDBv2Mapping::AddDest(ISynchronizableItem* item, const std::u16string& id) {
    auto* recipient = dynamic_cast<tvnItem::CDestItem*>(item);
    if (recipient == nullptr)
        return 0;
    recipient->SetcDateModif(Time64Value());
    std::u16string written = id;
    const int result = MAPI_AddDest(recipient->GetcIdParent(), recipient->GetcAdress(),
                                    recipient->GetcAdressType(), recipient->GetcDisplayName(),
                                    recipient->GetcSMTPAdress(), recipient->GetcFlag(), written);
    recipient->SetcId(written);
    return WithPcSourceBit(result);
}

// Adds a recipient row and, when id names an old row, removes that one, so a change is an add
// followed by a remove. The id is both input and output: the row to replace goes in, the row found
// by address comes out.
int CMAPIDBv2Mapping::MAPI_AddDest(const std::u16string& parentId, const std::u16string& address,
                                   const std::u16string& addressType,
                                   const std::u16string& displayName,
                                   const std::u16string& smtpAddress, int recipientType,
                                   std::u16string& id) {
    MapiObject<IMessage> message(OpenMessageOf(*this, parentId, MAPI_BEST_ACCESS));
    if (!message)
        return 1;
    // The texts take the form of the message's store; the row id tells nothing of it.
    const bool unicode = UnicodeOf(parentId);
    TraceWrite(kMappingTraceDetail, unicode ? u"CMAPIDBv2::MAPI_AddDest Unicode"
                                            : u"CMAPIDBv2::MAPI_AddDest non-Unicode");
    const ULONG type = unicode ? PT_UNICODE : PT_STRING8;
    const std::u16string* texts[] = {&displayName, &addressType, &address, &smtpAddress};
    const ULONG ids[] = {0x3001, 0x3002, 0x3003, 0x39FE};
    // Holds the 8-bit texts until ModifyRecipients has run, as the property values only point into
    // them.
    std::string narrow[4];
    SPropValue values[5]{};
    values[0].ulPropTag = PROP_TAG(type, ids[0]);
    values[1].ulPropTag = PR_RECIPIENT_TYPE;
    values[1].Value.l = recipientType;
    for (int i = 1; i < 4; ++i)
        values[i + 1].ulPropTag = PROP_TAG(type, ids[i]);
    for (int i = 0; i < 4; ++i) {
        // Slot 1 belongs to the recipient type, so the texts after the first move up by one: the
        // display name goes to slot 0, and the address, i = 2, goes to slot 3. The tags above are
        // laid out by the same rule.
        SPropValue& value = values[i == 0 ? 0 : i + 1];
        if (unicode) {
            value.Value.lpszW = const_cast<WCHAR*>(texts[i]->c_str());
        } else {
            narrow[i] = ToAnsi(*texts[i]);
            value.Value.lpszA = narrow[i].data();
        }
    }
    ADRLIST added{};
    added.cEntries = 1;
    added.aEntries[0].cValues = 5;
    added.aEntries[0].rgPropVals = values;

    // The new row goes in first: a failed add leaves the old one in place.
    HRESULT result = message->ModifyRecipients(MODRECIP_ADD, &added);
    TraceWrite(kMappingTraceInfo, u"CMAPIDBv2::MAPI_AddDest lResult <%d>", result);
    if (result == 0 && !id.empty()) {
        int rowId = 0;
        WStringToInt(id, rowId);
        SPropValue oldRow{};
        oldRow.ulPropTag = PR_ROWID;
        oldRow.Value.l = rowId;
        ADRLIST removed{};
        removed.cEntries = 1;
        removed.aEntries[0].cValues = 1;
        removed.aEntries[0].rgPropVals = &oldRow;
        result = message->ModifyRecipients(MODRECIP_REMOVE, &removed);
        TraceWrite(kMappingTraceInfo, u"CMAPIDBv2::MAPI_ModifDest lResult <%d>", result);
    }
    // Recipient changes reach the store only with SaveChanges. If the remove fails, the save is
    // skipped and the added row is not kept either.
    if (result == 0) {
        result = message->SaveChanges(KEEP_OPEN_READWRITE);
        TraceWrite(kMappingTraceInfo, u"CMAPIDBv2::MAPI_AddDest lResult <%d>", result);
    }
    // The new row was sent without a row id, so its id has to be looked up in the recipient table
    // by address.
    GetDestByAddress(message.get(), parentId, address, smtpAddress, id);
    return result;
}

// Sets id to the row id of the first recipient whose address or SMTP address equals the given one.
// Without a match, id keeps the value it came in with, and the return value does not tell the two
// cases apart.
int CMAPIDBv2Mapping::GetDestByAddress(IMessage* message, const std::u16string& parentId,
                                       const std::u16string& address,
                                       const std::u16string& smtpAddress, std::u16string& id) {
    if (message == nullptr) {
        TraceWrite(kMappingTraceInfo, u"CMAPIDBv2::GetDestByAddress lMapiObject=NULL for ID=%s",
                   parentId);
        return 0;
    }
    IMessage* place = message;
    if (!MessageGate(parentId, &place))
        return 0;
    MapiObject<IMAPITable> table;
    HRESULT result = message->GetRecipientTable(0, table.put());
    if (result != 0)
        return WithPcSourceBit(result);
    SizedSPropTagArray(5, columns) = {
        5,
        {PR_EMAIL_ADDRESS_W, PR_EMAIL_ADDRESS_A, PR_SMTP_ADDRESS_W, PR_SMTP_ADDRESS_A, PR_ROWID}};
    MapiRows rows;
    result = HrQueryAllRows(table.get(), reinterpret_cast<SPropTagArray*>(&columns), nullptr,
                            nullptr, 0, rows.put());
    SRowSet* raw = rows.get();
    for (ULONG r = 0; raw != nullptr && r < raw->cRows; ++r) {
        const SRow& row = raw->aRow[r];
        // An empty address names no one: two recipients without an SMTP
        // address are not the same recipient.
        const bool sameAddress = !address.empty() && TextOfEitherForm(row, 0x3003) == address;
        // Either address is enough for a match, and the comparison is exact, including upper and
        // lower case.
        const bool sameSmtp = !smtpAddress.empty() && TextOfEitherForm(row, 0x39FE) == smtpAddress;
        if (!sameAddress && !sameSmtp)
            continue;
        const std::u16string rowId = RowIdText(row);
        if (!rowId.empty())
            id = rowId;
        break;
    }
    return WithPcSourceBit(result);
}

// The row id alone identifies the recipient to remove, so no other property is sent. The removal
// is saved at once, and a failed remove returns without saving.
int CMAPIDBv2Mapping::MAPI_RemoveDest(const std::u16string& parentId, LONG rowId) {
    MapiObject<IMessage> message(OpenMessageOf(*this, parentId, MAPI_BEST_ACCESS));
    if (!message)
        return kMappingRecipientNoMessage;
    SPropValue row{};
    row.ulPropTag = PR_ROWID;
    row.Value.l = rowId;
    ADRLIST removed{};
    removed.cEntries = 1;
    removed.aEntries[0].cValues = 1;
    removed.aEntries[0].rgPropVals = &row;
    HRESULT result = message->ModifyRecipients(MODRECIP_REMOVE, &removed);
    if (result == 0)
        result = message->SaveChanges(KEEP_OPEN_READWRITE);
    return result;
}

// Brings the stored recipients in line with those of the mail. With A, B and C stored and B and D
// in the mail, B takes over its stored id, D is added, and A and C are removed.
int CMAPIDBv2Mapping::SetDestToMail(tvnItem::CMailItem* mail) {
    ItemList listing;
    int result = GetDestList(listing, mail->GetcId(), 0);
    if (result != 0) {
        FreeList(listing);
        return result;
    }
    std::vector<tvnItem::CDestItem> recipients;
    mail->GetcTo(recipients);
    for (tvnItem::CDestItem& recipient : recipients) {
        recipient.SetcIdParent(mail->GetcId());
        // Both addresses must be equal here, unlike in GetDestByAddress, where one is enough.
        auto match = std::find_if(listing.begin(), listing.end(), [&](ISynchronizableItem* listed) {
            auto* stored = dynamic_cast<tvnItem::CDestItem*>(listed);
            return stored != nullptr && stored->GetcAdress() == recipient.GetcAdress() &&
                   stored->GetcSMTPAdress() == recipient.GetcSMTPAdress();
        });
        if (match != listing.end()) {
            recipient.SetcId((*match)->GetcId());
            // The pointer is saved first because erase invalidates the iterator. Taking the entry
            // out of the listing lets it match only once: an address given twice in the mail but
            // stored once is matched the first time and added the second.
            ISynchronizableItem* taken = *match;
            listing.erase(match);
            FreeItem(taken);
            continue;
        }
        result = AddDest(&recipient, u"");
        if (result != 0)
            break;
    }
    // What is still in the listing matched no recipient of the mail. The results are summed, so a
    // nonzero total is not necessarily a single error code.
    for (ISynchronizableItem* left : listing)
        result += RemoveItem(left, 0);
    // The loop worked on a separate vector, so it is handed back for the mail to receive the new
    // ids and parent ids.
    mail->SetcTo(recipients);
    FreeList(listing);
    return result;
}

} // namespace tvnDB
