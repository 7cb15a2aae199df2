// The lists of the store: the list query, the typed lists by parent, the
// file list that joins a file's pieces, and the row readers that turn one
// result row into one item.

#include "tessaro/store/sqlite_db.h"

#include "tessaro/items/attached_item.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/items/sms_item.h"
#include "tessaro/items/task_item.h"
#include "tessaro/store/file_deposit.h"
#include "tessaro/store/sqlite_statement.h"
#include "tessaro/store/store_columns.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"

#include <cstring>
#include <functional>
#include <unordered_map>

using namespace tvnItem;

namespace tvnDB {

namespace {

constexpr int traceSteps = 30;

Time64Value Widened(sqlite3_stmt* row, int column) {
    return Time64Value(static_cast<std::int64_t>(ColumnInt32(row, column)));
}

Time64Value Full(sqlite3_stmt* row, int column) {
    return Time64Value(ColumnInt64(row, column));
}

bool IsAll(const std::u16string& parentId) {
    return parentId.empty() || parentId == u"ALL";
}

} // namespace

// ---- Row readers ----------------------------------------------------------

void CSQLLiteDB_v40::FillItem(sqlite3_stmt* row, CSuperItem& wrapper) {
    CPyxItem* item = wrapper.GetItem();
    if (!row || !item)
        return;
    const int kind = wrapper.GetKind();
    auto* mail = dynamic_cast<CMailItem*>(item);
    auto* contact = dynamic_cast<CContactItem*>(item);
    auto* calendar = dynamic_cast<CCalendarItem*>(item);
    auto* task = dynamic_cast<CTaskItem*>(item);
    auto* folder = dynamic_cast<CFolder*>(item);
    auto* attachment = dynamic_cast<CAttachedItem*>(item);
    auto* file = dynamic_cast<CFileItem*>(item);
    auto* note = dynamic_cast<CNotesItem*>(item);
    auto* dest = dynamic_cast<CDestItem*>(item);
    auto* bookmark = dynamic_cast<CBookMarkItem*>(item);
    auto* list = dynamic_cast<CDistributionList*>(item);
    auto* sms = dynamic_cast<CSMSItem*>(item);

    const int columnCount = sqlite3_column_count(row);
    for (int column = 0; column < columnCount; ++column) {
        const char* nameText = sqlite3_column_name(row, column);
        if (!nameText)
            continue;
        const std::string name = nameText;
        const auto text = [&] { return decode(BlobView(row, column)); };
        const auto number = [&] { return ColumnInt32(row, column); };

        if (name == "id") {
            if (mail)
                mail->SetcId(text());
            else
                item->SetcId(text());
            continue;
        }
        if (name == "idParent") {
            item->SetcIdParent(text());
            continue;
        }
        if (name == "dateModif") {
            item->SetcDateModif(kind == kKindFolder ? Widened(row, column) : Full(row, column));
            continue;
        }
        if (name == "state") {
            const DWORD word = static_cast<DWORD>(ColumnInt64(row, column));
            if (kind == kKindFolder) {
                item->SetcMoved(word);
                item->SetcState(word);
                continue;
            }
            item->SetcState(word);
            if (kind == kKindMail || kind == kKindPost || kind == kKindFile || kind == kKindSms)
                item->SetcEditable(word);
            if (kind == kKindMail || kind == kKindPost)
                item->SetcSubmit(word);
            item->SetcMoved(word);
            continue;
        }

        if (kind == kKindMail || kind == kKindPost || kind == kKindContact ||
            kind == kKindCalendar || kind == kKindTask) {
            if (name == "read") mail->SetcRead(number());
            else if (name == "subject") mail->SetcSubject(text());
            else if (name == "dateRecept")
                mail->SetcDateReciep(kind == kKindContact ? Time64Value() : Widened(row, column));
            else if (name == "dateSend") mail->SetcDateSend(Widened(row, column));
            else if (name == "fromName") mail->SetcFrom(text());
            else if (name == "nbattached") mail->SetcHasAttached(number());
            else if (name == "internetid") mail->SetcInternetId(text());
            else if (name == "body") mail->SetcBody(text());
            else if (name == "fromAdress") mail->SetcFromAdress(text());
            else if (name == "importance") mail->SetcImportance(number());
            else if (name == "relayState") mail->SetcRelayState(number());
            else if (name == "HTMLbody") mail->SetcHTMLBody(text());
        }
        if (contact) {
            static const std::unordered_map<std::string, int (CContactItem::*)(const std::u16string&)>
                contactTexts = {
                    {"firstName", &CContactItem::SetcFirstName},
                    {"lastName", &CContactItem::SetcLastName},
                    {"email1", &CContactItem::SetcEmail1},
                    {"email2", &CContactItem::SetcEmail2},
                    {"email3", &CContactItem::SetcEmail3},
                    {"email1Type", &CContactItem::SetcEmail1Type},
                    {"email2Type", &CContactItem::SetcEmail2Type},
                    {"email3Type", &CContactItem::SetcEmail3Type},
                    {"cellularPhone", &CContactItem::SetcCellularPhone},
                    {"officePhone", &CContactItem::SetcOfficeTelephone},
                    {"homeTelephone", &CContactItem::SetcHomeTelephone},
                    {"fax", &CContactItem::SetcFax},
                    {"homeStreet", &CContactItem::SetcHomeStreet},
                    {"homeZipCode", &CContactItem::SetcHomeZipcode},
                    {"homeCity", &CContactItem::SetcHomeCity},
                    {"homeState", &CContactItem::SetcHomeState},
                    {"homeCountry", &CContactItem::SetcHomeCountry},
                    {"officeStreet", &CContactItem::SetcOfficeStreet},
                    {"officeZipCode", &CContactItem::SetcOfficeZipcode},
                    {"officeCity", &CContactItem::SetcOfficeCity},
                    {"officeState", &CContactItem::SetcOfficeState},
                    {"officeCountry", &CContactItem::SetcOfficeCountry},
                    {"title", &CContactItem::SetcTitle},
                    {"webPage", &CContactItem::SetcWebpage},
                    {"company", &CContactItem::SetcCompany},
                    {"category", &CContactItem::SetcCategory},
                };
            const auto setter = contactTexts.find(name);
            if (setter != contactTexts.end())
                (contact->*setter->second)(text());
            continue;
        }
        if (calendar) {
            if (name == "date1") calendar->SetcDate1(Widened(row, column));
            else if (name == "date2") calendar->SetcDate2(Widened(row, column));
            else if (name == "cDateReminder") calendar->SetcDateReminder(Widened(row, column));
            else if (name == "cReminderSet") calendar->SetcReminderSet(number() != 0);
            else if (name == "cReminderMinutesBeforeStart")
                calendar->SetcReminderMinutesBeforeStart(number());
            else if (!task && name == "dateR1") calendar->SetcDateR1(Widened(row, column));
            else if (!task && name == "dateR2") calendar->SetcDateR2(Widened(row, column));
            else if (!task && name == "isRecurring") calendar->SetcIsRecurring(number());
            else if (!task && name == "recurrencyData")
                calendar->SetcRecurrenceStateData(BlobText(row, column));
            else if (!task && name == "isallday") calendar->SetcIsAllDayEvent(number());
            else if (!task && name == "location") calendar->SetcLocation(text());
            else if (task && name == "status") task->SetcStatus(number());
            else if (task && name == "advance")
                task->SetcAdvance(static_cast<double>(static_cast<std::uint32_t>(number())) *
                                  0.01);
            continue;
        }
        if (folder) {
            if (name == "name") folder->SetcNom(text());
            else if (name == "cSync") folder->SetcSyncProps(static_cast<DWORD>(number()));
            else if (name == "cItemType") folder->SetcItemType(number());
            else if (name == "cSubFolders") folder->SetcSubFolders(number());
            else if (name == "cSize")
                folder->SetcSize(static_cast<std::uint64_t>(ColumnInt64(row, column)));
            else if (name == "cNbSubItems") folder->SetcNbSubItems(number());
            continue;
        }
        if (file) {
            if (name == "cFlagSecu") file->SetcFlagSecu(number());
            else if (name == "cSize")
                file->SetcSize(static_cast<std::uint64_t>(ColumnInt64(row, column)));
            else if (name == "cDateCreat") file->SetcDateCreat(Widened(row, column));
            else if (name == "cDateAcces") file->SetcDateAcces(Widened(row, column));
            else if (name == "cName") {
                file->SetcName(text());
                file->SetcDisplayName(text());
            } else if (name == "cData") {
                const std::string ticket = decode_A(BlobText(row, column));
                DWORD length = 0;
                if (!deposit_ || deposit_->GetBuffer(ticket, nullptr, length) != 0)
                    continue;
                std::vector<unsigned char> content(length + 1);
                if (deposit_->GetBuffer(ticket, content.data(), length) == 0)
                    file->SetcRawData(content.data(), length);
            }
            continue;
        }
        if (attachment) {
            if (name == "displayName") attachment->SetcDisplayName(text());
            else if (name == "name") attachment->SetcName(text());
            else if (name == "size")
                attachment->SetcSize(static_cast<std::uint64_t>(
                    static_cast<std::int64_t>(number())));
            else if (name == "truesize")
                attachment->SetcDataSize(static_cast<std::uint64_t>(
                    static_cast<std::int64_t>(number())));
            else if (name == "data") {
                const std::string ticket = decode_A(BlobText(row, column));
                std::string data;
                if (!ticket.empty() && deposit_ && deposit_->GetString(ticket, data) != 0)
                    data.clear();
                attachment->SetcData(data);
            }
            continue;
        }
        if (note) {
            if (name == "dateCreation") note->SetcDateCreation(Widened(row, column));
            else if (name == "data") note->SetcData(text());
            continue;
        }
        if (dest) {
            if (name == "adress") dest->SetcAdress(text());
            else if (name == "SMTPAdress") dest->SetcSMTPAdress(text());
            else if (name == "displayName") dest->SetcDisplayName(text());
            else if (name == "adressType") dest->SetcAdressType(text());
            else if (name == "flag") dest->SetcFlag(number());
            else if (name == "mobile") dest->SetcPhoneNumber(text());
            continue;
        }
        if (bookmark) {
            if (name == "name") bookmark->SetcName(text());
            else if (name == "webLink") bookmark->SetcWebLink(text());
            continue;
        }
        if (list) {
            if (name == "cName") list->SetcName(text());
            continue;
        }
        if (sms) {
            if (name == "body") sms->SetcBody(text());
            else if (name == "fromName") sms->SetcFrom(text());
            else if (name == "cost")
                sms->SetcCost(static_cast<float>(static_cast<double>(number()) / 100.0));
        }
    }
}

// ---- The list query -------------------------------------------------------

void CSQLLiteDB_v40::AttachDependents(CSuperItem& wrapper, int detail) {
    const int kind = wrapper.GetKind();
    const std::u16string id = wrapper.GetId();
    auto* mail = dynamic_cast<CMailItem*>(wrapper.GetItem());
    if ((kind == kKindMail || kind == kKindPost) && mail &&
        (detail == 1 || detail == 2 || detail == 6)) {
        SuperItemList attachments;
        GetAttachedList(attachments, id, detail);
        std::vector<CAttachedItem> items;
        for (const CSuperItem& each : attachments)
            if (auto* attachment = dynamic_cast<CAttachedItem*>(each.GetItem()))
                items.push_back(*attachment);
        mail->SetcAttachedFiles(items);
    }
    if (kind == kKindMail && mail && (detail == 1 || detail == 4 || detail == 6)) {
        SuperItemList recipients;
        GetDestList(recipients, id, 1);
        std::vector<CDestItem> items;
        for (const CSuperItem& each : recipients)
            if (auto* recipient = dynamic_cast<CDestItem*>(each.GetItem()))
                items.push_back(*recipient);
        mail->SetcTo(items);
    }
    if ((kind == kKindDistributionList || kind == kKindSms) && detail == 1) {
        SuperItemList recipients;
        GetDestList(recipients, id, 1);
        std::vector<CDestItem> items;
        for (const CSuperItem& each : recipients)
            if (auto* recipient = dynamic_cast<CDestItem*>(each.GetItem()))
                items.push_back(*recipient);
        if (auto* list = dynamic_cast<CDistributionList*>(wrapper.GetItem()))
            list->SetcDestList(items);
        if (auto* sms = dynamic_cast<CSMSItem*>(wrapper.GetItem()))
            sms->SetcPhoneList(items);
    }
}

int CSQLLiteDB_v40::GetSQLList(SuperItemList& list, const std::string& statement, int kind,
                               int detail, const std::u16string& first,
                               const std::u16string& second) {
    std::vector<std::string> parameters;
    for (const std::u16string* text : {&first, &second})
        if (!text->empty())
            parameters.push_back(Encode(*text));
    return ReadRows(list, statement, kind, detail, parameters);
}

int CSQLLiteDB_v40::ReadRows(SuperItemList& list, const std::string& text, int kind, int detail,
                             const std::vector<std::string>& parameters) {
    TraceWriteA(traceSteps, "CSQLLiteDB_v40::GetSQLList %s", text.substr(0, 1000));
    if (!connection_)
        return Failed(StoreNotOpen);
    Statement statement(*this, text);
    int result = statement.result();
    if (result == SQLITE_OK)
        result = statement.Bind(parameters);
    if (result != SQLITE_OK)
        return Failed(result);
    for (int counter = 0;; ++counter) {
        if (isInCancelState()) {
            result = StoreCancelled;
            break;
        }
        result = statement.Step();
        if (counter % 5 == 0)
            PumpMessages();
        if (result != SQLITE_ROW)
            break;
        // Built in place: a copy of a mail copies its bodies.
        CSuperItem& item = list.emplace_back(kind);
        FillItem(statement.get(), item);
        AttachDependents(item, detail);
        item.SetNotFull(detail);
    }
    if (result == SQLITE_DONE)
        result = 0;
    TraceWriteA(traceSteps, "CSQLLiteDB_v40::GetSQLList OUT %x (%d items)", Failed(result),
                static_cast<int>(list.size()));
    return Failed(result);
}

int CSQLLiteDB_v40::ReadFileRows(SuperItemList& list, const std::string& text, int detail,
                                 const std::vector<std::string>& parameters) {
    if (!connection_)
        return Failed(StoreNotOpen);
    Statement statement(*this, text);
    int result = statement.result();
    if (result != SQLITE_OK)
        return Failed(result);
    statement.Bind(parameters);
    CSuperItem collected(kKindFile);
    std::u16string currentId;
    std::vector<unsigned char> content;
    const auto flush = [&] {
        if (auto* file = dynamic_cast<CAttachedItem*>(collected.GetItem());
            file && detail == 1 && !content.empty())
            file->SetcRawData(content.data(), content.size());
        list.push_back(collected);
        content.clear();
    };
    for (;;) {
        if (isInCancelState()) {
            result = StoreCancelled;
            break;
        }
        result = statement.Step();
        PumpMessages();
        if (result != SQLITE_ROW)
            break;
        CSuperItem piece(kKindFile);
        FillItem(statement.get(), piece);
        piece.SetNotFull(detail);
        if (!currentId.empty() && currentId != piece.GetId())
            flush();
        if (detail == 1) {
            auto* file = dynamic_cast<CAttachedItem*>(piece.GetItem());
            std::vector<unsigned char> bytes(file->GetcData().size() + 1);
            std::int64_t length = 0;
            file->GetcRawData(bytes.data(), length);
            if (length > 0)
                content.insert(content.end(), bytes.begin(), bytes.begin() + length);
        }
        currentId = piece.GetId();
        collected = piece;
    }
    if (!currentId.empty())
        flush();
    if (result == SQLITE_DONE)
        result = 0;
    return Failed(result);
}

// ---- Typed lists ----------------------------------------------------------

int CSQLLiteDB_v40::TypedList(SuperItemList& list, std::u16string parentId, int detail, int kind,
                              const std::string& head, const std::string& tail) {
    if (kind != kKindFile)
        parentId = StoredId(parentId);
    if ((kind == kKindSms || kind == kKindBookmark) && !parentId.empty() && parentId[0] == u'/')
        parentId.erase(0, 1);
    const bool filtered = !IsAll(parentId);
    const std::string statement = head + (filtered ? " WHERE idParent = ?" : "") + tail;
    if (kind == kKindFile)
        return ReadFileRows(list, statement, detail,
                            filtered ? std::vector<std::string>{Encode(parentId)}
                                     : std::vector<std::string>{});
    return GetSQLList(list, statement, kind, detail, filtered ? parentId : u"", u"");
}

int CSQLLiteDB_v40::GetMailList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return TypedList(list, parentId, detail, kKindMail,
                     detail == 1 ? std::string("SELECT ") + columns::mail + " FROM tblMail"
                                 : std::string("SELECT ") + columns::mailLight + "  FROM tblMail",
                     "");
}

int CSQLLiteDB_v40::GetPostList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return TypedList(list, parentId, detail, kKindPost,
                     detail == 1 ? std::string("SELECT ") + columns::mail + " FROM tblPost"
                                 : std::string("SELECT ") + columns::mailLight + "  FROM tblPost",
                     "");
}

int CSQLLiteDB_v40::GetContactList(SuperItemList& list, const std::u16string& parentId,
                                   int detail) {
    return TypedList(list, parentId, detail, kKindContact,
                     std::string("SELECT ") + columns::contact + " FROM tblContact ", "");
}

int CSQLLiteDB_v40::GetFolderList(SuperItemList& list, const std::u16string& parentId,
                                  int detail) {
    return TypedList(list, parentId, detail, kKindFolder,
                     std::string("SELECT ") + columns::folder + " FROM tblFolder ",
                     " ORDER BY name");
}

int CSQLLiteDB_v40::GetFileList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return TypedList(list, parentId, detail, kKindFile,
                     std::string("SELECT ") + (detail == 1 ? columns::file : columns::fileLight) +
                         " FROM tblFile ",
                     "");
}

int CSQLLiteDB_v40::GetAttachedList(SuperItemList& list, const std::u16string& parentId,
                                    int detail) {
    return TypedList(list, parentId, detail, kKindAttachment,
                     std::string("SELECT ") +
                         (detail == 1 ? columns::attachment : columns::attachmentLight) +
                         " FROM tblAttachments",
                     "");
}

int CSQLLiteDB_v40::GetNotesList(SuperItemList& list, const std::u16string& parentId,
                                 int detail) {
    return TypedList(list, parentId, detail, kKindNotes,
                     std::string("SELECT ") + columns::notes + " FROM tblNotes", "");
}

int CSQLLiteDB_v40::GetCalendarList(SuperItemList& list, const std::u16string& parentId,
                                    int detail) {
    return TypedList(list, parentId, detail, kKindCalendar,
                     std::string("SELECT ") + columns::calendar + " FROM tblCalendar", "");
}

int CSQLLiteDB_v40::GetTaskList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return TypedList(list, parentId, detail, kKindTask,
                     std::string("SELECT ") + (detail == 1 ? columns::task : columns::taskLight) +
                         " FROM tblTask",
                     "");
}

int CSQLLiteDB_v40::GetDestList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return TypedList(list, parentId, detail, kKindDest,
                     detail == 1 ? std::string("SELECT id, idParent, dateModif, State, adress, "
                                               "SMTPAdress, displayName, adressType, flag, "
                                               "mobile FROM tblTo")
                                 : std::string("SELECT ") + columns::dest + "  FROM tblTo",
                     "");
}

int CSQLLiteDB_v40::GetBookMarkList(SuperItemList& list, const std::u16string& parentId,
                                    int detail) {
    return TypedList(list, parentId, detail, kKindBookmark,
                     std::string("SELECT ") + columns::bookmark + " FROM tblBookMark", "");
}

int CSQLLiteDB_v40::GetSMSList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return TypedList(list, parentId, detail, kKindSms,
                     std::string("SELECT ") + columns::sms + " FROM tblSms", "");
}

int CSQLLiteDB_v40::GetDistributionListList(SuperItemList& list, const std::u16string& parentId,
                                            int detail) {
    return TypedList(list, parentId, detail, kKindDistributionList,
                     std::string("SELECT ") + columns::distributionList +
                         " FROM tblDistributionListList",
                     "");
}

int CSQLLiteDB_v40::GetToData(CMailItem* mail, const std::u16string& id) {
    if (!mail)
        return Failed(StoreBadArgument);
    SuperItemList recipients;
    const int result = GetDestList(recipients, id, 1);
    for (const CSuperItem& each : recipients)
        if (auto* recipient = dynamic_cast<CDestItem*>(each.GetItem()))
            mail->AddcTo(*recipient);
    return result;
}

int CSQLLiteDB_v40::GetDestData(CDistributionList* list, const std::u16string& id) {
    if (!list)
        return StoreBadArgument;
    CMailItem mail;
    const int result = GetToData(&mail, id);
    if (result == 0)
        list->SetcDestList(mail.GetcTo());
    return result;
}

int CSQLLiteDB_v40::GetAttachmentsData(CMailItem* mail, const std::u16string& id, int detail) {
    if (!mail)
        return Failed(StoreBadArgument);
    SuperItemList attachments;
    const int result = GetAttachedList(attachments, id, detail);
    for (const CSuperItem& each : attachments)
        if (auto* attachment = dynamic_cast<CAttachedItem*>(each.GetItem()))
            mail->AddcAttachedFiles(*attachment);
    return result;
}

int CSQLLiteDB_v40::GetAllRoot(SuperItemList& list) {
    return Failed(GetFolderList(list, u"ROOT", 1) & ~StoreFailureBit);
}

int CSQLLiteDB_v40::GetActiveRoot(IdList, SuperItemList& list) {
    return GetAllRoot(list);
}

} // namespace tvnDB
