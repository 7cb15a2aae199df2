/*
 * Presents stored items to the request builders as texts under numeric keys. Select picks one
 * entry and FillValues converts its fields at once into a map, which FindValue and GetValue then
 * read. GetList opens a nested mapper over the selected entry's attachments, recipients, sender or
 * email addresses. Attachment and recipient copies belong to the outer mapper, so those nested
 * mappers are usable only while it exists and keeps its selection.
 */
#include "tessaro/adaptors/exchange/isi_request_mapper.h"

#include "tessaro/adaptors/exchange/ews_conversions.h"
#include "tessaro/datasources/item_factory.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/items/recurrence_pattern.h"
#include "tessaro/items/task_item.h"
#include "tessaro/toolbox/base64.h"
#include "tessaro/toolbox/conversions.h"

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tvnItem;

namespace {

// The packed part, or for the EWS id the whole id when it has no such part.
std::u16string IdPart(const std::u16string& id, const char16_t* name, bool wholeWhenMissing) {
    std::u16string part;
    // A nonzero result means the id has no part of this name. The EWS id then falls back to the
    // whole text, but a change key must stay empty, because the whole id would be taken for a key.
    if (CPyxItem::GetSpecialID(id, name, part) != 0)
        return wholeWhenMissing ? id : std::u16string();
    return part;
}

// Kinds without a case, such as the recipients that GetList hands out, give 0, the same answer
// GetItemType gives when nothing is selected.
std::int32_t EwsType(int kind) {
    switch (kind) {
    case kKindMail: return EwsItemTypeMessage;
    case kKindContact: return EwsItemTypeContact;
    case kKindFolder: return EwsItemTypeFolder;
    case kKindAttachment: return EwsItemTypeFileAttachment;
    case kKindNotes: return EwsItemTypeNote;
    case kKindCalendar: return EwsItemTypeCalendarItem;
    case kKindTask: return EwsItemTypeTask;
    case kKindDistributionList: return EwsItemTypeDistributionList;
    case kKindPost: return EwsItemTypePost;
    default: return 0;
    }
}

// The generic step: the getter's value, converted, when the getter succeeds.
template <typename Value, typename Getter>
void PutValue(std::map<int, std::u16string>& values, int key, Getter getter,
              std::u16string (*convert)(const Value*)) {
    // When the getter fails the key stays absent, which FindValue reports as false. That differs
    // from a successful getter with an empty text, which stores the key.
    Value value{};
    if (getter(value) == 0)
        values[key] = convert(&value);
}

std::u16string AsIs(const std::u16string* value) { return *value; }

// An item without the date holds 0: nothing to write, not 1970-01-01.
std::u16string TimeText(const Time64Value* value) {
    const std::int64_t seconds = value->Get();
    // The empty text is still stored by PutValue, so the key of an unset date exists and FindValue
    // returns true for it.
    if (seconds == 0)
        return {};
    return tvnEws::TimeToText(&seconds);
}

std::u16string BoolByteText(const bool* value) {
    const unsigned char byte = *value ? 1 : 0;
    return tvnEws::BoolToText(&byte);
}

// Widens byte by byte without decoding, so it suits only ASCII texts such as element names, digits
// and dates.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string DateText(const DateValue& date) {
    // 5 March 2024 becomes "2024-03-05". Even three ints of full width fit: 33 characters, two
    // dashes and the terminator make 36.
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.GetYear(), date.GetMonth(), date.GetDay());
    return Wide(text);
}

// The pattern in the service's terms, under the recurrence keys (190-199): the
// kind and range element names and their fields, as the answers give them.
void PutRecurrence(std::map<int, std::u16string>& v, const RecurrencePattern& pattern) {
    // Indexed by the recurrence type. Types start at 1, so slot 0 is only a filler.
    static constexpr const char* kinds[] = {"", "DailyRecurrence", "WeeklyRecurrence",
                                            "AbsoluteMonthlyRecurrence", "RelativeMonthlyRecurrence",
                                            "AbsoluteYearlyRecurrence", "RelativeYearlyRecurrence"};
    const int type = pattern.GetRecurrenceType();
    // An unknown type writes no recurrence key at all, not even the range, and it keeps the table
    // index in bounds.
    if (type < 1 || type > 6)
        return;
    v[190] = Wide(kinds[type]);
    // The yearly types 5 and 6 carry no interval. For the others an interval of 0 is raised to 1.
    if (type <= 4)
        v[191] = Wide(std::to_string(std::max<std::uint32_t>(pattern.GetInterval(), 1)));
    // Each type fills only the fields its element uses. Type 4, relative monthly, gets 190, 191,
    // 192 and 194; type 6, relative yearly, gets 190, 192, 194 and 195. The range keys follow for
    // both.
    if (type == 2 || type == 4 || type == 6)
        v[192] = Wide(tvnEws::DaysOfWeekToText(static_cast<int>(pattern.GetDayOfWeekMask())));
    if (type == 3 || type == 5)
        v[193] = Wide(std::to_string(pattern.GetDayOfMonth()));
    if (type == 4 || type == 6)
        v[194] = Wide(tvnEws::WeekIndexToText(static_cast<int>(pattern.GetInstance())));
    if (type == 5 || type == 6)
        v[195] = Wide(tvnEws::MonthToText(static_cast<int>(pattern.GetMonthOfYear())));
    v[197] = DateText(pattern.GetPatternStartDate());
    // The count is tested first, so a pattern that ends after a count stays numbered whatever
    // HasNoEnd says. An end date is written only when neither a count nor an open end applies.
    if (pattern.GetEndKind() == RecurrencePattern::EndsAfterCount) {
        v[196] = u"NumberedRecurrence";
        v[199] = Wide(std::to_string(pattern.GetOccurrences()));
    } else if (pattern.GetEndKind() == RecurrencePattern::NeverEnds || pattern.HasNoEnd()) {
        v[196] = u"NoEndRecurrence";
    } else {
        v[196] = u"EndDateRecurrence";
        v[198] = DateText(pattern.GetPatternEndDate());
    }
}

} // namespace

CISIRequestMapper::CISIRequestMapper(Entries* entries, int ownership)
    : entries_(entries), ownership_(ownership) {}

// The entries go before the list that holds their pointers. With OwnsList alone they must be left
// untouched, because they are elements of the vectors another mapper keeps.
CISIRequestMapper::~CISIRequestMapper() {
    if (entries_ != nullptr && ownership_ == OwnsListAndEntries) {
        for (ISynchronizableItem* entry : *entries_)
            delete entry;
    }
    if (ownership_ == OwnsList || ownership_ == OwnsListAndEntries)
        delete entries_;
}

int CISIRequestMapper::Release() {
    // The count is copied to a local because no member may be read once the object has deleted
    // itself. This also means that a mapper whose count can reach zero must have been created with
    // new.
    const int left = --references_;
    if (left == 0)
        delete this;
    return left;
}

// Frees the copies that nested attachment and recipient mappers point into, so the caller must be
// done with those mappers before the selection changes.
void CISIRequestMapper::ClearSelection() {
    attachmentCopies_.reset();
    recipientCopies_.reset();
    values_.clear();
    selected_ = nullptr;
}

// Returns true even for an index out of range or a null entry. Callers notice this from
// GetItemType giving 0 and FindValue giving false. Clearing first ensures that values of the
// previous entry cannot remain visible.
bool CISIRequestMapper::Select(int index) {
    ClearSelection();
    if (entries_ == nullptr || index < 0 || index >= GetCount())
        return true;
    auto position = entries_->begin();
    std::advance(position, index);
    selected_ = *position;
    if (selected_ != nullptr)
        FillValues(*selected_);
    return true;
}

std::int32_t CISIRequestMapper::GetItemType() {
    return selected_ == nullptr ? 0 : EwsType(selected_->GetcObjectType());
}

// Pass null to ask only whether the key exists. When it does not, the caller's text is left
// unchanged.
bool CISIRequestMapper::FindValue(int key, std::u16string* value) {
    if (selected_ == nullptr)
        return false;
    const auto found = values_.find(key);
    if (found == values_.end())
        return false;
    if (value != nullptr)
        *value = found->second;
    return true;
}

// An absent key and a stored empty text both come back as empty; use FindValue where the
// difference matters.
std::u16string CISIRequestMapper::GetValue(int key) {
    std::u16string value;
    FindValue(key, &value);
    return value;
}

// Takes a snapshot: later changes to the entry show only after another Select. The class tests are
// separate ifs rather than a chain, so an entry matching several classes is filled by each, and a
// later block overwrites shared keys such as 7, 11 or 114.
void CISIRequestMapper::FillValues(ISynchronizableItem& entry) {
    auto& v = values_;
    const std::u16string& id = entry.GetcId();
    const std::u16string& parent = entry.GetcIdParent();
    v[2] = IdPart(id, u"EX2007", true);
    v[3] = IdPart(id, u"CHKEY", false);
    v[4] = IdPart(parent, u"EX2007", true);
    v[5] = IdPart(parent, u"CHKEY", false);

    using std::placeholders::_1;
    if (auto* mail = dynamic_cast<CMailItem*>(&entry)) {
        PutValue<std::u16string>(v, 7, [&](auto& out) { return mail->GetcSubject(out); }, AsIs);
        PutValue<std::u16string>(v, 12, [&](auto& out) { return mail->GetcHTMLBody(out); }, AsIs);
        PutValue<std::u16string>(v, 11, [&](auto& out) { return mail->GetcBody(out); }, AsIs);
        PutValue<Time64Value>(v, 14, [&](auto& out) { return mail->GetcDateReciep(out); }, TimeText);
        PutValue<Time64Value>(v, 25, [&](auto& out) { return mail->GetcDateSend(out); }, TimeText);
        PutValue<std::int32_t>(v, 17, [&](auto& out) { return mail->GetcImportance(out); },
                               tvnEws::ImportanceToText);
        PutValue<std::int32_t>(v, 47, [&](auto& out) { return mail->GetcRead(out); },
                               tvnEws::ReadStateToText);
        PutValue<std::u16string>(v, 45, [&](auto& out) { return mail->GetcFrom(out); }, AsIs);
        PutValue<std::u16string>(v, 37, [&](auto& out) { return mail->GetcFromAdress(out); }, AsIs);
    }
    if (auto* calendar = dynamic_cast<CCalendarItem*>(&entry)) {
        PutValue<Time64Value>(v, 77, [&](auto& out) { return calendar->GetcDate1(out); }, TimeText);
        PutValue<Time64Value>(v, 78, [&](auto& out) { return calendar->GetcDate2(out); }, TimeText);
        PutValue<std::int32_t>(v, 80, [&](auto& out) { return calendar->GetcIsAllDayEvent(out); },
                               tvnEws::BoolToText);
        PutValue<std::u16string>(v, 82, [&](auto& out) { return calendar->GetcLocation(out); }, AsIs);
        PutValue<Time64Value>(v, 28, [&](auto& out) { return calendar->GetcDateReminder(out); }, TimeText);
        PutValue<bool>(v, 29, [&](auto& out) { return calendar->GetcReminderSet(out); }, BoolByteText);
        PutValue<std::int32_t>(v, 30,
                               [&](auto& out) { return calendar->GetcReminderMinutesBeforeStart(out); },
                               tvnEws::IntToText);
        // An item marked as recurring but without a pattern gets none of the recurrence keys.
        if (calendar->GetcIsRecurring() != 0)
            if (const RecurrencePattern* pattern = calendar->GetRecurrencePattern(false))
                PutRecurrence(v, *pattern);
    }
    if (auto* contact = dynamic_cast<CContactItem*>(&entry)) {
        using Getter = int (CContactItem::*)(std::u16string&) const;
        // Each row ties a key to the getter that fills it, so another plain text field needs only
        // a new row. The Getter type selects the form that fills a string and returns a status, as
        // PutValue expects.
        const std::pair<int, Getter> texts[] = {
            {115, &CContactItem::GetcFirstName},     {161, &CContactItem::GetcLastName},
            {155, &CContactItem::GetcTitle},         {121, &CContactItem::GetcCompany},
            {131, &CContactItem::GetcOfficeStreet},  {133, &CContactItem::GetcOfficeCity},
            {130, &CContactItem::GetcOfficeState},   {129, &CContactItem::GetcOfficeCountry},
            {132, &CContactItem::GetcOfficeZipcode}, {136, &CContactItem::GetcHomeStreet},
            {138, &CContactItem::GetcHomeCity},      {135, &CContactItem::GetcHomeState},
            {134, &CContactItem::GetcHomeCountry},   {145, &CContactItem::GetcHomeFax},
            {137, &CContactItem::GetcHomeZipcode},   {143, &CContactItem::GetcFax},
            {140, &CContactItem::GetcOfficeTelephone}, {144, &CContactItem::GetcPager},
            {142, &CContactItem::GetcHomeTelephone}, {141, &CContactItem::GetcCellularPhone},
            {148, &CContactItem::GetcWebpage}};
        for (const auto& [key, getter] : texts)
            PutValue<std::u16string>(v, key, [&](auto& out) { return (contact->*getter)(out); }, AsIs);
    }
    if (auto* task = dynamic_cast<CTaskItem*>(&entry)) {
        PutValue<double>(v, 68, [&](auto& out) { return task->GetcAdvance(out); }, tvnEws::PercentToText);
        PutValue<std::int32_t>(v, 71, [&](auto& out) { return task->GetcStatus(out); },
                               tvnEws::TaskStatusToText);
        PutValue<Time64Value>(v, 70, [&](auto& out) { return task->GetcDate1(out); }, TimeText);
        PutValue<Time64Value>(v, 61, [&](auto& out) { return task->GetcDate2(out); }, TimeText);
    }
    if (auto* note = dynamic_cast<CNotesItem*>(&entry)) {
        std::u16string data;
        if (note->GetcData(data) == 0) {
            // The first line becomes the subject: "Milk\r\nEggs" gives "Milk" under 7 and
            // "Milk\nEggs" under 11. Without a line break, find returns npos and substr takes the
            // whole text.
            const std::size_t lineEnd = data.find(u"\r\n");
            v[7] = data.substr(0, lineEnd);
            // The whole text goes into the body, as notes keep it: an answer
            // gives a note's text from its body alone, so a body without the
            // first line would lose that line on the way back.
            v[11] = ReplaceAll(data, u"\r\n", u"\n");
        }
    }
    if (auto* folder = dynamic_cast<CFolder*>(&entry)) {
        PutValue<std::u16string>(v, 114, [&](auto& out) { return folder->GetcNom(out); }, AsIs);
        // A folder without a name is shown by its id. The lookup itself creates key 114, so a
        // folder has that key even if both getters fail.
        if (v[114].empty())
            PutValue<std::u16string>(v, 114, [&](auto& out) { return folder->GetcId(out); }, AsIs);
        PutValue<std::int32_t>(v, 163, [&](auto& out) { return folder->GetcItemType(out); },
                               tvnEws::FolderClassFromItemType);
    }
    if (auto* list = dynamic_cast<CDistributionList*>(&entry))
        PutValue<std::u16string>(v, 114, [&](auto& out) { return list->GetcName(out); }, AsIs);
    if (auto* attachment = dynamic_cast<CAttachedItem*>(&entry)) {
        // This changes the entry itself: its display name is replaced by its name before both are
        // read.
        attachment->SetcDisplayName(attachment->GetcName());
        PutValue<std::u16string>(v, 170, [&](auto& out) { return attachment->GetcName(out); }, AsIs);
        PutValue<std::u16string>(v, 114, [&](auto& out) { return attachment->GetcDisplayName(out); }, AsIs);
        const std::vector<unsigned char> bytes = attachment->DecodedData();
        // An attachment without decoded data gets no key 172, so its content is reported as absent
        // instead of empty.
        if (!bytes.empty()) {
            std::string encoded;
            Base64Encode(bytes.data(), bytes.size(), encoded, 76);
            std::u16string wide;
            StringToWString(encoded, wide, 0);
            v[172] = wide;
        }
    }
    if (auto* recipient = dynamic_cast<CDestItem*>(&entry)) {
        PutValue<std::u16string>(v, 114, [&](auto& out) { return recipient->GetcDisplayName(out); }, AsIs);
        // The SMTP address wins and the plain address is the fallback. Key 122 is written in
        // either case, even when both are empty.
        v[122] = recipient->GetcSMTPAdress().empty() ? recipient->GetcAdress()
                                                     : recipient->GetcSMTPAdress();
        PutValue<std::u16string>(v, 123, [&](auto& out) { return recipient->GetcAdressType(out); }, AsIs);
    }
}

// Returns a new mapper that the caller gives back with Release, or null when nothing is selected
// or the kind has no list under this key. A supported key with no matching elements gives an empty
// mapper, not null.
IRequestMapper* CISIRequestMapper::GetList(int key) {
    if (selected_ == nullptr)
        return nullptr;
    const int kind = selected_->GetcObjectType();
    if (kind == kKindMail || kind == kKindPost) {
        auto* mail = dynamic_cast<CMailItem*>(selected_);
        if (mail == nullptr)
            return nullptr;
        if (key == 13) {
            // The vector is filled completely before element addresses are taken, because growth
            // would move the elements. Asking for this key again replaces the vector, so an
            // earlier attachment mapper must be finished with by then.
            attachmentCopies_ = std::make_unique<std::vector<CAttachedItem>>();
            mail->GetcAttachedFiles(*attachmentCopies_);
            auto* list = new Entries;
            for (CAttachedItem& attachment : *attachmentCopies_)
                list->push_back(&attachment);
            return new CISIRequestMapper(list, OwnsList);
        }
        if (key >= 38 && key <= 40) {
            // Keys 38, 39 and 40 share this one vector. Each call replaces it, so the mapper for
            // one key must be finished with before the next is opened.
            recipientCopies_ = std::make_unique<std::vector<CDestItem>>();
            mail->GetcTo(*recipientCopies_);
            auto* list = new Entries;
            for (CDestItem& recipient : *recipientCopies_) {
                // The key selects the recipient flag: 38 takes flag 1, 39 takes 2 and 40 takes 3.
                // Recipients with another flag are left out.
                if (recipient.GetcFlag() == key - 37)
                    list->push_back(&recipient);
            }
            return new CISIRequestMapper(list, OwnsList);
        }
        if (key == 45) {
            // The sender is built as a single new recipient owned by the nested mapper, so unlike
            // the lists above it does not depend on this mapper's selection. Its flag 4 lies
            // outside the 1 to 3 used for the recipient lists.
            auto* sender = new CDestItem;
            sender->SetcAdress(mail->GetcFromAdress());
            sender->SetcSMTPAdress(mail->GetcFromAdress());
            sender->SetcDisplayName(mail->GetcFrom());
            sender->SetcAdressType(u"SMTP");
            sender->SetcFlag(4);
            return new CISIRequestMapper(new Entries{sender}, OwnsListAndEntries);
        }
        return nullptr;
    }
    if (kind == kKindContact && key == 124) {
        auto* contact = dynamic_cast<CContactItem*>(selected_);
        if (contact == nullptr)
            return nullptr;
        auto* list = new Entries;
        // The list has three entries in fixed order, blank addresses included, so index 1 is the
        // second address even when the first is empty.
        for (const std::u16string* address :
             {&contact->GetcEmail1(), &contact->GetcEmail2(), &contact->GetcEmail3()}) {
            ISynchronizableItem* recipient = tvnDB::CreateItemByType(kKindDest);
            // The unchecked cast relies on the factory making a CDestItem for kKindDest.
            static_cast<CDestItem*>(recipient)->SetcAdress(*address);
            list->push_back(recipient);
        }
        return new CISIRequestMapper(list, OwnsListAndEntries);
    }
    return nullptr;
}
