// The lists of the store: the list query, the typed lists by parent, the
// file list that joins a file's pieces, and the row readers that turn one
// result row into one item.

#include "tessaro/store/sqlite_db.h"
#include "tessaro/store/store_trace.h"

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

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>

using namespace tvnItem;

namespace tvnDB {

namespace {


// Reads the column as a signed 32-bit number and only then widens it, so this suits dates kept in
// 32 bits. Full below is the counterpart that reads all 64.
Time64Value Widened(sqlite3_stmt* row, int column) {
    return Time64Value(static_cast<std::int64_t>(ColumnInt32(row, column)));
}

// Among the listed columns only dateModif is read this way, and not for folders, whose dateModif
// goes through Widened.
Time64Value Full(sqlite3_stmt* row, int column) {
    return Time64Value(ColumnInt64(row, column));
}

// An empty parent and the exact text "ALL" both mean no filter. Callers ask this after StoredId
// has run and then leave the WHERE clause out, so the number of placeholders and of bound values
// must follow the same answer.
bool IsAll(const std::u16string& parentId) {
    return parentId.empty() || parentId == u"ALL";
}

} // namespace

// ---- Row readers ----------------------------------------------------------

// What one column of a listing fills. A column's name and the item's shape
// fix it for every row of a statement, so names are compared once per
// statement, not once per cell.
enum class RowField : std::uint8_t {
    // A column no setter wants. It still keeps its place in the layout, and FillItem passes over
    // it.
    None,
    Id,
    IdParent,
    DateModif,
    State,
    Read,
    Subject,
    DateRecept,
    DateSend,
    FromName,
    AttachedCount,
    InternetId,
    Body,
    FromAdress,
    Importance,
    RelayState,
    HtmlBody,
    // One value stands for all the contact texts; which text is meant is told by the setter kept
    // beside it in RowLayout::Column.
    ContactText,
    Date1,
    Date2,
    DateReminder,
    ReminderSet,
    ReminderMinutes,
    DateR1,
    DateR2,
    IsRecurring,
    RecurrenceData,
    AllDay,
    Location,
    TaskStatus,
    TaskAdvance,
    FolderName,
    FolderSync,
    FolderItemType,
    FolderSubFolders,
    FolderSize,
    FolderSubItems,
    FileFlagSecu,
    FileSize,
    FileDateCreat,
    FileDateAcces,
    // Fills two properties of the file from one column, the name and the display name.
    FileName,
    FileData,
    AttachmentDisplayName,
    AttachmentName,
    AttachmentSize,
    AttachmentTrueSize,
    AttachmentData,
    NoteDateCreation,
    NoteData,
    DestAdress,
    DestSmtpAdress,
    DestDisplayName,
    DestAdressType,
    DestFlag,
    DestMobile,
    BookmarkName,
    BookmarkWebLink,
    ListName,
    SmsBody,
    SmsFrom,
    SmsCost,
};

using ContactTextSetter = int (CContactItem::*)(const std::u16string&);

// What FillItem learned from the first row and reuses for the next. It is resolved again only when
// the kind or the item's class changes, not when the columns do, so a layout must stay with one
// statement: carried over to another with the same kind, it would apply the old column positions.
struct RowLayout {
    // A column fills at most one shared field (identity, state or message
    // field) and one field of the item's own kind, in that order.
    struct Column {
        RowField shared = RowField::None;
        RowField own = RowField::None;
        // Set exactly when own is ContactText. SetOwnField calls through it without a null check,
        // so the two must be set together.
        ContactTextSetter contactText = nullptr;
    };
    int kind = -1;
    // Null until the first row is resolved, which forces that first resolution. A type_info lives
    // as long as the program, so the pointer outlasts the item it was taken from.
    const std::type_info* shape = nullptr;
    // Which RowTargets casts hit for an item of that shape.
    unsigned targets = ~0u;
    // The index is the column number in the result row, so even a column that fills nothing needs
    // its entry here.
    std::vector<Column> columns;
};

namespace {

// The item seen through each of the classes a column may fill. The casts
// are costly per row and depend only on the item's class, so a layout keeps
// which of them hit and later rows of that class try only those.
struct RowTargets {
    // With every bit set each cast is tried; this is for an item whose class the layout has not
    // seen yet.
    static constexpr unsigned kAll = ~0u;

    // The last argument of each Cast is the bit of that class. The numbers must match the order of
    // the array in Hits, or a remembered mask would switch off the wrong casts. Several casts can
    // hit for one item, as with a task that is also a calendar.
    explicit RowTargets(CPyxItem* item, unsigned tried = kAll)
        : mail(Cast<CMailItem>(item, tried, 0)), contact(Cast<CContactItem>(item, tried, 1)),
          calendar(Cast<CCalendarItem>(item, tried, 2)), task(Cast<CTaskItem>(item, tried, 3)),
          folder(Cast<CFolder>(item, tried, 4)), attachment(Cast<CAttachedItem>(item, tried, 5)),
          file(Cast<CFileItem>(item, tried, 6)), note(Cast<CNotesItem>(item, tried, 7)),
          dest(Cast<CDestItem>(item, tried, 8)), bookmark(Cast<CBookMarkItem>(item, tried, 9)),
          list(Cast<CDistributionList>(item, tried, 10)), sms(Cast<CSMSItem>(item, tried, 11)) {}

    // The casts that hit, in the bit order of the constructor.
    unsigned Hits() const {
        // The position in this array is the bit number. An item that hits mail, calendar and task
        // sets bits 0, 2 and 3, which gives 1 + 4 + 8 = 13.
        const void* targets[] = {mail, contact, calendar, task,     folder, attachment,
                                 file, note,    dest,     bookmark, list,   sms};
        unsigned hits = 0;
        for (unsigned bit = 0; bit < std::size(targets); ++bit)
            if (targets[bit] != nullptr)
                hits |= 1u << bit;
        return hits;
    }

    template <typename Target>
    static Target* Cast(CPyxItem* item, unsigned tried, unsigned bit) {
        // A cleared bit yields null without casting. That is right only when the mask came from an
        // item of the same class, which FillItem checks beforehand.
        return (tried & (1u << bit)) != 0 ? dynamic_cast<Target*>(item) : nullptr;
    }

    // These pointers are views into the item handed to the constructor and own nothing; each is
    // null when the item is not of that class. They are valid only while that item lives.
    CMailItem* mail;
    CContactItem* contact;
    CCalendarItem* calendar;
    CTaskItem* task;
    CFolder* folder;
    CAttachedItem* attachment;
    CFileItem* file;
    CNotesItem* note;
    CDestItem* dest;
    CBookMarkItem* bookmark;
    CDistributionList* list;
    CSMSItem* sms;
};

using NamedFields = std::initializer_list<std::pair<std::string_view, RowField>>;

// Compares with exact case and takes the first match, so the spelling in the tables below has to
// be that of the column name SQLite reports. A name not in the table gives None and the column is
// ignored.
RowField FieldNamed(std::string_view name, NamedFields fields) {
    for (const auto& [each, field] : fields)
        if (each == name)
            return field;
    return RowField::None;
}

// SetSharedField uses its mail pointer unchecked for the message columns, so a kind may be added
// here only if its item casts to CMailItem. SMS stays out: its body and fromName columns belong to
// the SMS item and are resolved by OwnField.
bool HasMessageFields(int kind) {
    return kind == kKindMail || kind == kKindPost || kind == kKindContact ||
           kind == kKindCalendar || kind == kKindTask;
}

// These four are looked up for every kind and before anything else, so no kind can give the same
// column names a meaning of its own.
RowField IdentityField(std::string_view name) {
    return FieldNamed(name, {{"id", RowField::Id},
                             {"idParent", RowField::IdParent},
                             {"dateModif", RowField::DateModif},
                             {"state", RowField::State}});
}

// Asked only for the kinds HasMessageFields accepts. Names such as "body" or "fromName" are not
// unique to messages, so asking for other kinds would send an SMS text to a mail pointer.
RowField MessageField(std::string_view name) {
    return FieldNamed(name, {{"read", RowField::Read},
                             {"subject", RowField::Subject},
                             {"dateRecept", RowField::DateRecept},
                             {"dateSend", RowField::DateSend},
                             {"fromName", RowField::FromName},
                             {"nbattached", RowField::AttachedCount},
                             {"internetid", RowField::InternetId},
                             {"body", RowField::Body},
                             {"fromAdress", RowField::FromAdress},
                             {"importance", RowField::Importance},
                             {"relayState", RowField::RelayState},
                             {"HTMLbody", RowField::HtmlBody}});
}

// Maps a column name to the member function that stores it, so that the many contact texts need no
// RowField and no switch case each. The table is built once, on first use. The result is null for
// a name that is not a contact text, which leaves the column unfilled on the contact side.
ContactTextSetter ContactTextNamed(const std::string& name) {
    static const std::unordered_map<std::string, ContactTextSetter> contactTexts = {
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
    return setter == contactTexts.end() ? nullptr : setter->second;
}

// The dates and reminder columns are common to calendar entries and tasks. After those the two
// part: a task knows only status and advance, so a dateR1 or location column in a task row
// resolves to None.
RowField CalendarField(std::string_view name, bool task) {
    const RowField field =
        FieldNamed(name, {{"date1", RowField::Date1},
                          {"date2", RowField::Date2},
                          {"cDateReminder", RowField::DateReminder},
                          {"cReminderSet", RowField::ReminderSet},
                          {"cReminderMinutesBeforeStart", RowField::ReminderMinutes}});
    if (field != RowField::None)
        return field;
    if (task)
        return FieldNamed(name,
                          {{"status", RowField::TaskStatus}, {"advance", RowField::TaskAdvance}});
    return FieldNamed(name, {{"dateR1", RowField::DateR1},
                             {"dateR2", RowField::DateR2},
                             {"isRecurring", RowField::IsRecurring},
                             {"recurrencyData", RowField::RecurrenceData},
                             {"isallday", RowField::AllDay},
                             {"location", RowField::Location}});
}

// The field of the item's own kind; the first class the item has decides.
RowField OwnField(std::string_view name, const RowTargets& as) {
    // A task also casts to a calendar, so this branch serves both and the task pointer picks the
    // column names.
    if (as.calendar)
        return CalendarField(name, as.task != nullptr);
    if (as.folder)
        return FieldNamed(name, {{"name", RowField::FolderName},
                                 {"cSync", RowField::FolderSync},
                                 {"cItemType", RowField::FolderItemType},
                                 {"cSubFolders", RowField::FolderSubFolders},
                                 {"cSize", RowField::FolderSize},
                                 {"cNbSubItems", RowField::FolderSubItems}});
    // Must come before the attachment test. ReadFileRows relies on a file item casting to
    // CAttachedItem as well, so with the order turned round a file's cName, cSize and cData would
    // be looked up among the attachment names and dropped.
    if (as.file)
        return FieldNamed(name, {{"cFlagSecu", RowField::FileFlagSecu},
                                 {"cSize", RowField::FileSize},
                                 {"cDateCreat", RowField::FileDateCreat},
                                 {"cDateAcces", RowField::FileDateAcces},
                                 {"cName", RowField::FileName},
                                 {"cData", RowField::FileData}});
    if (as.attachment)
        return FieldNamed(name, {{"displayName", RowField::AttachmentDisplayName},
                                 {"name", RowField::AttachmentName},
                                 {"size", RowField::AttachmentSize},
                                 {"truesize", RowField::AttachmentTrueSize},
                                 {"data", RowField::AttachmentData}});
    if (as.note)
        return FieldNamed(
            name, {{"dateCreation", RowField::NoteDateCreation}, {"data", RowField::NoteData}});
    if (as.dest)
        return FieldNamed(name, {{"adress", RowField::DestAdress},
                                 {"SMTPAdress", RowField::DestSmtpAdress},
                                 {"displayName", RowField::DestDisplayName},
                                 {"adressType", RowField::DestAdressType},
                                 {"flag", RowField::DestFlag},
                                 {"mobile", RowField::DestMobile}});
    if (as.bookmark)
        return FieldNamed(
            name, {{"name", RowField::BookmarkName}, {"webLink", RowField::BookmarkWebLink}});
    if (as.list)
        return FieldNamed(name, {{"cName", RowField::ListName}});
    if (as.sms)
        return FieldNamed(name, {{"body", RowField::SmsBody},
                                 {"fromName", RowField::SmsFrom},
                                 {"cost", RowField::SmsCost}});
    return RowField::None;
}

// Works out the setters of one column in a fixed order: identity, message field, then the item's
// own kind. For a contact, "email1" is no identity or message name and ends as ContactText with
// its setter; for an SMS, "body" skips the message names and ends as SmsBody.
RowLayout::Column ResolveColumn(const char* nameText, int kind, const RowTargets& as) {
    RowLayout::Column column;
    // sqlite3_column_name returns null when it runs out of memory; such a column is then treated
    // as one that fills nothing.
    if (!nameText)
        return column;
    const std::string name = nameText;
    column.shared = IdentityField(name);
    // An identity column is finished here, so it cannot fill a field of the item's own kind as
    // well.
    if (column.shared != RowField::None)
        return column;
    if (HasMessageFields(kind))
        column.shared = MessageField(name);
    // Contact columns are found only in the setter table; OwnField has no contact branch and is
    // not asked.
    if (as.contact) {
        column.contactText = ContactTextNamed(name);
        if (column.contactText)
            column.own = RowField::ContactText;
        return column;
    }
    column.own = OwnField(name, as);
    return column;
}

void ResolveLayout(RowLayout& layout, sqlite3_stmt* row, int kind, const CPyxItem& item,
                   const RowTargets& as) {
    layout.kind = kind;
    // Applied to a reference, typeid gives the class the object really has, not CPyxItem.
    layout.shape = &typeid(item);
    // The layout may hold the columns of an earlier kind or class; without clearing, the new ones
    // would be appended behind them and the positions would no longer match.
    layout.columns.clear();
    const int columnCount = sqlite3_column_count(row);
    for (int column = 0; column < columnCount; ++column)
        layout.columns.push_back(ResolveColumn(sqlite3_column_name(row, column), kind, as));
}

// One cell of the row being read.
struct RowCell {
    CSQLLiteDB_v40& store;
    // May be null when the store has no deposit; the two setters that fetch content check for it.
    CFileDeposit* deposit;
    sqlite3_stmt* row;
    // Moved on by FillItem, so one RowCell serves the whole row.
    int column;
    int kind;

    // Decodes anew on each call, which makes texts the dear part of a row. That is why narrow
    // lists select fewer of them.
    std::u16string Text() const { return store.decode(BlobView(row, column)); }
    std::int32_t Number() const { return ColumnInt32(row, column); }
    // The qualified name is needed: inside this struct plain Widened would find this member, not
    // the free function.
    Time64Value Widened() const { return tvnDB::Widened(row, column); }
    // Reads all 64 bits, for folder and file sizes that can pass the 32-bit range.
    std::uint64_t Size() const { return static_cast<std::uint64_t>(ColumnInt64(row, column)); }
};

// mail is null for an item that is not a mail, and only the Id case allows for that. The message
// cases rely on ResolveColumn having let them through for message kinds alone.
void SetSharedField(const RowCell& cell, RowField field, CPyxItem& item, CMailItem* mail) {
    const int kind = cell.kind;
    switch (field) {
    case RowField::Id:
        // Called through the CMailItem pointer when there is one, so a SetcId declared by that
        // class is the one that runs.
        if (mail)
            mail->SetcId(cell.Text());
        else
            item.SetcId(cell.Text());
        return;
    case RowField::IdParent:
        item.SetcIdParent(cell.Text());
        return;
    case RowField::DateModif:
        // Folders have this date read as 32 bits, the other kinds as 64.
        item.SetcDateModif(kind == kKindFolder ? cell.Widened() : Full(cell.row, cell.column));
        return;
    case RowField::State: {
        // Read as 64 bits and cut to the low 32, so a word with its top bit set keeps it:
        // 2147483648 and -2147483648 both give 0x80000000.
        const DWORD word = static_cast<DWORD>(ColumnInt64(cell.row, cell.column));
        // The one word holds several flags and goes unmasked to each setter. Which setters run
        // depends on the kind: a folder takes moved and state; a mail or post takes state,
        // editable, submit and moved; a file or SMS the same without submit; the remaining kinds
        // state and moved.
        if (kind == kKindFolder) {
            item.SetcMoved(word);
            item.SetcState(word);
            return;
        }
        item.SetcState(word);
        if (kind == kKindMail || kind == kKindPost || kind == kKindFile || kind == kKindSms)
            item.SetcEditable(word);
        if (kind == kKindMail || kind == kKindPost)
            item.SetcSubmit(word);
        item.SetcMoved(word);
        return;
    }
    case RowField::Read:
        mail->SetcRead(cell.Number());
        return;
    case RowField::Subject:
        mail->SetcSubject(cell.Text());
        return;
    case RowField::DateRecept:
        // A contact gets an empty time here whatever the column holds.
        mail->SetcDateReciep(kind == kKindContact ? Time64Value() : cell.Widened());
        return;
    case RowField::DateSend:
        mail->SetcDateSend(cell.Widened());
        return;
    case RowField::FromName:
        mail->SetcFrom(cell.Text());
        return;
    case RowField::AttachedCount:
        mail->SetcHasAttached(cell.Number());
        return;
    case RowField::InternetId:
        mail->SetcInternetId(cell.Text());
        return;
    case RowField::Body:
        mail->SetcBody(cell.Text());
        return;
    case RowField::FromAdress:
        mail->SetcFromAdress(cell.Text());
        return;
    case RowField::Importance:
        mail->SetcImportance(cell.Number());
        return;
    case RowField::RelayState:
        mail->SetcRelayState(cell.Number());
        return;
    case RowField::HtmlBody:
        mail->SetcHTMLBody(cell.Text());
        return;
    default:
        return;
    }
}

// The column holds an encoded ticket, not the content, which lies in the deposit under that
// ticket. GetBuffer is called twice: with a null buffer to learn the length, then to fetch the
// bytes. Zero means success; without a deposit, or when either call fails, the file's raw data is
// left as it was.
void SetFileData(const RowCell& cell, CFileItem& file) {
    const std::string ticket = cell.store.decode_A(BlobText(cell.row, cell.column));
    DWORD length = 0;
    if (!cell.deposit || cell.deposit->GetBuffer(ticket, nullptr, length) != 0)
        return;
    // One byte more than the content keeps the buffer real even for length 0. For 5 bytes it holds
    // 6, and the length handed on is the one GetBuffer reports, not the size of the vector.
    std::vector<unsigned char> content(length + 1);
    if (cell.deposit->GetBuffer(ticket, content.data(), length) == 0)
        file.SetcRawData(content.data(), length);
}

// Like SetFileData it follows a ticket into the deposit, but it sets the data in every case: an
// empty ticket, no deposit or a failed fetch leaves the attachment with empty data.
void SetAttachmentData(const RowCell& cell, CAttachedItem& attachment) {
    const std::string ticket = cell.store.decode_A(BlobText(cell.row, cell.column));
    std::string data;
    // A failed fetch may have left something in the string, so it is emptied before being stored.
    if (!ticket.empty() && cell.deposit && cell.deposit->GetString(ticket, data) != 0)
        data.clear();
    attachment.SetcData(data);
}

// Uses the pointers in as without checks. That holds because OwnField gives a field only after
// finding the matching pointer set, and later rows retry the casts that hit for the same class. A
// new RowField value needs a case here too, otherwise its column falls to the default and is
// silently skipped.
void SetOwnField(const RowCell& cell, const RowLayout::Column& column, const RowTargets& as) {
    switch (column.own) {
    case RowField::ContactText:
        (as.contact->*column.contactText)(cell.Text());
        return;
    case RowField::Date1:
        as.calendar->SetcDate1(cell.Widened());
        return;
    case RowField::Date2:
        as.calendar->SetcDate2(cell.Widened());
        return;
    case RowField::DateReminder:
        as.calendar->SetcDateReminder(cell.Widened());
        return;
    case RowField::ReminderSet:
        as.calendar->SetcReminderSet(cell.Number() != 0);
        return;
    case RowField::ReminderMinutes:
        as.calendar->SetcReminderMinutesBeforeStart(cell.Number());
        return;
    case RowField::DateR1:
        as.calendar->SetcDateR1(cell.Widened());
        return;
    case RowField::DateR2:
        as.calendar->SetcDateR2(cell.Widened());
        return;
    case RowField::IsRecurring:
        as.calendar->SetcIsRecurring(cell.Number());
        return;
    case RowField::RecurrenceData:
        // Passed on as the raw bytes of the column; unlike the texts around it, this one is not
        // decoded here.
        as.calendar->SetcRecurrenceStateData(BlobText(cell.row, cell.column));
        return;
    case RowField::AllDay:
        as.calendar->SetcIsAllDayEvent(cell.Number());
        return;
    case RowField::Location:
        as.calendar->SetcLocation(cell.Text());
        return;
    case RowField::TaskStatus:
        as.task->SetcStatus(cell.Number());
        return;
    case RowField::TaskAdvance:
        // The column counts in hundredths while the item keeps a fraction: a stored 75 becomes
        // 0.75.
        as.task->SetcAdvance(static_cast<double>(static_cast<std::uint32_t>(cell.Number())) * 0.01);
        return;
    case RowField::FolderName:
        as.folder->SetcNom(cell.Text());
        return;
    case RowField::FolderSync:
        as.folder->SetcSyncProps(static_cast<DWORD>(cell.Number()));
        return;
    case RowField::FolderItemType:
        as.folder->SetcItemType(cell.Number());
        return;
    case RowField::FolderSubFolders:
        as.folder->SetcSubFolders(cell.Number());
        return;
    case RowField::FolderSize:
        as.folder->SetcSize(cell.Size());
        return;
    case RowField::FolderSubItems:
        as.folder->SetcNbSubItems(cell.Number());
        return;
    case RowField::FileFlagSecu:
        as.file->SetcFlagSecu(cell.Number());
        return;
    case RowField::FileSize:
        as.file->SetcSize(cell.Size());
        return;
    case RowField::FileDateCreat:
        as.file->SetcDateCreat(cell.Widened());
        return;
    case RowField::FileDateAcces:
        as.file->SetcDateAcces(cell.Widened());
        return;
    case RowField::FileName:
        as.file->SetcName(cell.Text());
        as.file->SetcDisplayName(cell.Text());
        return;
    case RowField::FileData:
        SetFileData(cell, *as.file);
        return;
    case RowField::AttachmentDisplayName:
        as.attachment->SetcDisplayName(cell.Text());
        return;
    case RowField::AttachmentName:
        as.attachment->SetcName(cell.Text());
        return;
    case RowField::AttachmentSize:
        // Read as a 32-bit number and then widened, unlike a file's cSize, which Size() reads with
        // all 64 bits. The same goes for truesize below.
        as.attachment->SetcSize(
            static_cast<std::uint64_t>(static_cast<std::int64_t>(cell.Number())));
        return;
    case RowField::AttachmentTrueSize:
        as.attachment->SetcDataSize(
            static_cast<std::uint64_t>(static_cast<std::int64_t>(cell.Number())));
        return;
    case RowField::AttachmentData:
        SetAttachmentData(cell, *as.attachment);
        return;
    case RowField::NoteDateCreation:
        as.note->SetcDateCreation(cell.Widened());
        return;
    case RowField::NoteData:
        as.note->SetcData(cell.Text());
        return;
    case RowField::DestAdress:
        as.dest->SetcAdress(cell.Text());
        return;
    case RowField::DestSmtpAdress:
        as.dest->SetcSMTPAdress(cell.Text());
        return;
    case RowField::DestDisplayName:
        as.dest->SetcDisplayName(cell.Text());
        return;
    case RowField::DestAdressType:
        as.dest->SetcAdressType(cell.Text());
        return;
    case RowField::DestFlag:
        as.dest->SetcFlag(cell.Number());
        return;
    case RowField::DestMobile:
        as.dest->SetcPhoneNumber(cell.Text());
        return;
    case RowField::BookmarkName:
        as.bookmark->SetcName(cell.Text());
        return;
    case RowField::BookmarkWebLink:
        as.bookmark->SetcWebLink(cell.Text());
        return;
    case RowField::ListName:
        as.list->SetcName(cell.Text());
        return;
    case RowField::SmsBody:
        as.sms->SetcBody(cell.Text());
        return;
    case RowField::SmsFrom:
        as.sms->SetcFrom(cell.Text());
        return;
    case RowField::SmsCost:
        // The cost is stored in hundredths, so 150 becomes 1.5. The division is done in double and
        // only the result is narrowed to float.
        as.sms->SetcCost(static_cast<float>(static_cast<double>(cell.Number()) / 100.0));
        return;
    default:
        return;
    }
}

} // namespace

// Turns the current row into the item the wrapper holds. The first row pays for comparing names
// and trying casts; later rows of the same kind and class walk the finished layout. With no row or
// no item it does nothing and leaves the layout as it is.
void CSQLLiteDB_v40::FillItem(sqlite3_stmt* row, CSuperItem& wrapper, RowLayout& layout) {
    CPyxItem* item = wrapper.GetItem();
    if (!row || !item)
        return;
    const int kind = wrapper.GetKind();
    // The kind is compared as well as the class, because the message columns and the state setters
    // are chosen by kind. The test for a null shape has to come before it is dereferenced.
    const bool sameShape = layout.kind == kind && layout.shape && *layout.shape == typeid(*item);
    // A new shape must try every cast: the remembered mask belongs to another class and could hide
    // a pointer this item needs.
    const RowTargets as(item, sameShape ? layout.targets : RowTargets::kAll);
    if (!sameShape) {
        ResolveLayout(layout, row, kind, *item, as);
        layout.targets = as.Hits();
    }
    // The store is passed for its decoding and the deposit for file and attachment content; column
    // 0 is where the layout starts too.
    RowCell cell{*this, deposit_.get(), row, 0, kind};
    for (const RowLayout::Column& column : layout.columns) {
        // Shared and own are tested separately, since a column may fill one, both or neither.
        if (column.shared != RowField::None)
            SetSharedField(cell, column.shared, *item, as.mail);
        if (column.own != RowField::None)
            SetOwnField(cell, column, as);
        // Runs for columns that fill nothing as well; otherwise each later setter would read the
        // cell before its own.
        ++cell.column;
    }
}

// ---- The list query -------------------------------------------------------

void CSQLLiteDB_v40::AttachDependents(CSuperItem& wrapper, int detail) {
    // Runs further list queries for the id just read, while the outer statement is still open on
    // its row. For a mail, detail 2 brings attachments only, 4 recipients only, 1 and 6 both, and
    // other levels neither. The nested lists come back here with attachment and recipient kinds,
    // which match no branch, so the nesting ends there.
    const int kind = wrapper.GetKind();
    const std::u16string id = wrapper.GetId();
    auto* mail = dynamic_cast<CMailItem*>(wrapper.GetItem());
    if ((kind == kKindMail || kind == kKindPost) && mail &&
        (detail == 1 || detail == 2 || detail == 6)) {
        SuperItemList attachments;
        // The detail is handed down, so only level 1 selects the full attachment columns; levels 2
        // and 6 read the light set.
        GetAttachedList(attachments, id, detail);
        std::vector<CAttachedItem> items;
        for (const CSuperItem& each : attachments)
            if (auto* attachment = dynamic_cast<CAttachedItem*>(each.GetItem()))
                items.push_back(*attachment);
        // Replaces the mail's attachments with copies, also when none were found, so the local
        // list can go.
        mail->SetcAttachedFiles(items);
    }
    if (kind == kKindMail && mail && (detail == 1 || detail == 4 || detail == 6)) {
        SuperItemList recipients;
        // Recipients are read at detail 1 whatever level the mail has.
        GetDestList(recipients, id, 1);
        std::vector<CDestItem> items;
        for (const CSuperItem& each : recipients)
            if (auto* recipient = dynamic_cast<CDestItem*>(each.GetItem()))
                items.push_back(*recipient);
        mail->SetcTo(items);
    }
    // Both kinds keep their recipients under their own id like a mail does. One query serves them,
    // and the casts below decide which setter takes the result.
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
    // An empty text is left out, not bound as an empty value. The statement must therefore have
    // one placeholder for each non-empty text, in order: with first empty and second given, second
    // goes to the first placeholder.
    std::vector<std::string> parameters;
    for (const std::u16string* text : {&first, &second})
        if (!text->empty())
            parameters.push_back(Encode(*text));
    return ReadRows(list, statement, kind, detail, parameters);
}

// Drives a listing to its end and calls take once per row. Returns 0 when the rows run out,
// StoreCancelled when a cancel is seen, or else the SQLite code that stopped it. Rows already
// taken are not undone in the last two cases.
int CSQLLiteDB_v40::StepListing(Statement& statement,
                                const std::function<void(sqlite3_stmt*)>& take) {
    int result = SQLITE_OK;
    for (int counter = 0;; ++counter) {
        // Asked before each step, so a cancel takes effect between rows and never inside take.
        if (isInCancelState())
            return StoreCancelled;
        result = statement.Step();
        // A long listing lets the window answer meanwhile.
        if (counter % 5 == 0)
            PumpMessages();
        if (result != SQLITE_ROW)
            break;
        take(statement.get());
    }
    // SQLITE_DONE is the normal end but not zero, so it is turned into the 0 that callers test
    // for.
    return result == SQLITE_DONE ? 0 : result;
}

// Appends to the list without emptying it first. After an error or a cancel the rows read so far
// stay in it, so the return code, not the size, tells whether the listing is complete.
int CSQLLiteDB_v40::ReadRows(SuperItemList& list, const std::string& text, int kind, int detail,
                             const std::vector<std::string>& parameters) {
    // Only the first 1000 characters of a long statement go to the trace.
    TraceWriteA(traceSteps, "CSQLLiteDB_v40::GetSQLList %s", text.substr(0, 1000));
    if (!connection_)
        return Failed(StoreNotOpen);
    Statement statement(*this, text);
    int result = statement.result();
    if (result == SQLITE_OK)
        result = statement.Bind(parameters);
    if (result != SQLITE_OK)
        return Failed(result);
    // Lives as long as this one statement, so the first row resolves the columns and the others
    // reuse them.
    RowLayout layout;
    result = StepListing(statement, [&](sqlite3_stmt* row) {
        // Built in place: a copy of a mail copies its bodies.
        CSuperItem& item = list.emplace_back(kind);
        // Has to come before AttachDependents, which looks up the dependents by the id this call
        // reads. The reference into the list stays good meanwhile because the nested queries fill
        // lists of their own.
        FillItem(row, item, layout);
        AttachDependents(item, detail);
        item.SetNotFull(detail);
    });
    TraceWriteA(traceSteps, "CSQLLiteDB_v40::GetSQLList OUT %x (%d items)", Failed(result),
                static_cast<int>(list.size()));
    return Failed(result);
}

// Joins the rows of one file into one item. Rows with ids A, A, B give two items: the arrival of B
// closes A with the bytes of both its rows, and the end of the loop closes B. Only neighbouring
// rows are joined, so the pieces of a file must follow one another; an id that returns later
// starts another item.
int CSQLLiteDB_v40::ReadFileRows(SuperItemList& list, const std::string& text, int detail,
                                 const std::vector<std::string>& parameters) {
    if (!connection_)
        return Failed(StoreNotOpen);
    Statement statement(*this, text);
    int result = statement.result();
    if (result != SQLITE_OK)
        return Failed(result);
    statement.Bind(parameters);
    // Holds the latest piece of the file being joined. All properties except the joined content
    // therefore come from its last row.
    CSuperItem collected(kKindFile);
    // Empty means that no piece is pending yet; both flush conditions rest on this.
    std::u16string currentId;
    std::vector<unsigned char> content;
    RowLayout layout;
    // Closes the pending file: puts the joined bytes in place of those of its last piece, adds the
    // item to the list and empties the buffer so that the next file starts clean. Below detail 1
    // nothing was gathered and the item goes in as read.
    const auto flush = [&] {
        if (auto* file = dynamic_cast<CAttachedItem*>(collected.GetItem());
            file && detail == 1 && !content.empty())
            file->SetcRawData(content.data(), content.size());
        list.push_back(collected);
        content.clear();
    };
    // StepListing is not used here because a file is complete only once the next row, or the end,
    // is seen. This loop also pumps messages at each step, not at every fifth.
    for (;;) {
        if (isInCancelState()) {
            result = StoreCancelled;
            break;
        }
        result = statement.Step();
        PumpMessages();
        if (result != SQLITE_ROW)
            break;
        // A fresh item per row, so nothing from the previous piece shows through where this row
        // has no value.
        CSuperItem piece(kKindFile);
        FillItem(statement.get(), piece, layout);
        piece.SetNotFull(detail);
        // The first row has nothing before it to close, hence the test for an empty id.
        if (!currentId.empty() && currentId != piece.GetId())
            flush();
        if (detail == 1) {
            auto* file = dynamic_cast<CAttachedItem*>(piece.GetItem());
            // Sized from the piece's own data, with one byte more so that data() points to real
            // storage even when there is none.
            std::vector<unsigned char> bytes(file->GetcData().size() + 1);
            std::int64_t length = 0;
            file->GetcRawData(bytes.data(), length);
            // Only the length reported by GetcRawData is appended; the spare byte of the buffer
            // must not end up between two pieces.
            if (length > 0)
                content.insert(content.end(), bytes.begin(), bytes.begin() + length);
        }
        currentId = piece.GetId();
        collected = piece;
    }
    // The last file has no following row to close it. This also runs after a cancel or an error,
    // so the file pending then still reaches the list with the pieces read up to that point.
    if (!currentId.empty())
        flush();
    if (result == SQLITE_DONE)
        result = 0;
    return Failed(result);
}

// ---- Typed lists ----------------------------------------------------------

int CSQLLiteDB_v40::TypedList(SuperItemList& list, std::u16string parentId, int detail, int kind,
                              const std::string& head, const std::string& tail) {
    // Common path of the lists by parent: brings the parent id into its stored form, adds the
    // filter and picks the reader. File lists keep the parent id as given.
    if (kind != kKindFile)
        parentId = StoredId(parentId);
    // For these two kinds one leading slash is dropped, so "/abc" is looked up as "abc".
    if ((kind == kKindSms || kind == kKindBookmark) && !parentId.empty() && parentId[0] == u'/')
        parentId.erase(0, 1);
    // Decided after the changes above, so an id that they leave empty also lists everything.
    const bool filtered = !IsAll(parentId);
    // The filter goes between head and tail, so head must end with the table name and anything
    // like ORDER BY belongs in tail. For folders this gives "... FROM tblFolder  WHERE idParent =
    // ? ORDER BY name".
    const std::string statement = head + (filtered ? " WHERE idParent = ?" : "") + tail;
    // Files need their pieces joined, which ReadRows does not do.
    if (kind == kKindFile)
        return ReadFileRows(list, statement, detail,
                            filtered ? std::vector<std::string>{Encode(parentId)}
                                     : std::vector<std::string>{});
    // Without a filter an empty text is passed, which GetSQLList leaves out, so nothing is bound
    // to a statement that has no placeholder.
    return GetSQLList(list, statement, kind, detail, filtered ? parentId : u"", u"");
}

// Detail decides twice: here it picks the columns, and later, in AttachDependents, whether
// attachments and recipients are read for each mail.
int CSQLLiteDB_v40::GetMailList(SuperItemList& list, const std::u16string& parentId, int detail) {
    // A list row leaves out what it does not show: every text costs a decoding.
    const char* shown = detail == 1                    ? columns::mail
                        : detail == kDetailMailListRow ? columns::mailListRow
                                                       : columns::mailLight;
    return TypedList(list, parentId, detail, kKindMail, std::string("SELECT ") + shown + " FROM tblMail", "");
}

// Prepares and binds a query over the mails of one folder, or over all mails when the parent says
// so. The statement is built in the caller's optional, so it lives on while the caller steps it.
// The caller must have checked the connection and may step only when SQLITE_OK comes back.
int CSQLLiteDB_v40::PrepareFolderMails(std::optional<Statement>& statement, const std::u16string& parentId,
                                       const char* columns) {
    const std::u16string stored = StoredId(parentId);
    const bool filtered = !IsAll(stored);
    statement.emplace(*this, std::string("SELECT ") + columns + " FROM tblMail" +
                                 (filtered ? " WHERE idParent = ?" : ""));
    // Without a filter there is no placeholder, so Bind is left out.
    int result = statement->result();
    if (result == SQLITE_OK && filtered)
        result = statement->Bind({Encode(stored)});
    return result;
}

// A light way to list a folder: only numbers, dates and the id as stored, with no text decoded and
// no item built. The texts can be fetched later by passing storedId to ReadMailListTexts. Entries
// are appended to what the vector already holds.
int CSQLLiteDB_v40::GetMailListEntries(std::vector<MailListEntry>& entries,
                                       const std::u16string& parentId) {
    if (!connection_)
        return Failed(StoreNotOpen);
    std::optional<Statement> statement;
    // The reader below takes the columns by position, 0 for id to 5 for nbattached, so this list
    // and those numbers must change together.
    if (const int result = PrepareFolderMails(statement, parentId, "id, state, read, dateRecept, dateSend, nbattached");
        result != SQLITE_OK)
        return Failed(result);
    return Failed(StepListing(*statement, [&entries](sqlite3_stmt* row) {
        MailListEntry& entry = entries.emplace_back();
        entry.storedId = BlobText(row, 0);
        // The column holds the item's other flags beside its state, as the item keeps them.
        entry.state = static_cast<DWORD>(ColumnInt64(row, 1)) & STATUS_MASK;
        entry.read = ColumnInt32(row, 2);
        entry.received = Widened(row, 3);
        entry.sent = Widened(row, 4);
        entry.attached = ColumnInt32(row, 5);
    }));
}

namespace {

// Counts on a statement that selects id, subject and fromName in this order, as the three
// ReadMailListTexts queries do.
void ReadTextsOfRow(CSQLLiteDB_v40& store, sqlite3_stmt* row,
                    CSQLLiteDB_v40::MailListTexts& texts) {
    texts.subject = store.decode(BlobView(row, 1));
    texts.from = store.decode(BlobView(row, 2));
}

} // namespace

// Texts of a single mail. The id is bound as it stands, without encoding, so it must be in stored
// form, such as MailListEntry::storedId.
int CSQLLiteDB_v40::ReadMailListTexts(const std::string& storedId, MailListTexts& texts) {
    if (!connection_)
        return Failed(StoreNotOpen);
    Statement statement(*this, "SELECT id, subject, fromName FROM tblMail WHERE id = ?");
    int result = statement.result();
    if (result == SQLITE_OK)
        result = statement.Bind({storedId});
    if (result != SQLITE_OK)
        return Failed(result);
    result = statement.Step();
    // Ending before any row means that no mail has this id, which is reported as StoreNotFound;
    // texts is left untouched.
    if (result == SQLITE_DONE)
        return Failed(StoreNotFound);
    if (result != SQLITE_ROW)
        return Failed(result);
    ReadTextsOfRow(*this, statement.get(), texts);
    return 0;
}

// Texts of a whole folder, handed over row by row so that the caller need not hold them all at
// once.
int CSQLLiteDB_v40::ReadMailListTexts(
    const std::u16string& parentId,
    const std::function<void(const std::string& storedId, MailListTexts&& texts)>& take) {
    if (!connection_)
        return Failed(StoreNotOpen);
    std::optional<Statement> statement;
    int result = PrepareFolderMails(statement, parentId, "id, subject, fromName");
    if (result != SQLITE_OK)
        return Failed(result);
    return Failed(TakeMailListTexts(*statement, take));
}

// Hands each row to take. Unlike StepListing it neither looks for a cancel nor pumps messages. It
// returns the bare code, 0 at the normal end, and leaves it to the callers to pass that through
// Failed.
int CSQLLiteDB_v40::TakeMailListTexts(
    Statement& statement, const std::function<void(const std::string& storedId, MailListTexts&& texts)>& take) {
    int result = SQLITE_OK;
    while ((result = statement.Step()) == SQLITE_ROW) {
        MailListTexts texts;
        ReadTextsOfRow(*this, statement.get(), texts);
        take(BlobText(statement.get(), 0), std::move(texts));
    }
    return result == SQLITE_DONE ? 0 : result;
}

// Texts of the given mails, in groups of 32 ids. Rows come in the order the database finds them,
// so take must go by the id it receives and not by position. An id without a mail brings no call,
// and an empty vector returns 0 without a query.
int CSQLLiteDB_v40::ReadMailListTexts(
    const std::vector<std::string>& storedIds,
    const std::function<void(const std::string& storedId, MailListTexts&& texts)>& take) {
    if (!connection_)
        return Failed(StoreNotOpen);
    // One statement text whatever the number of ids, so that one prepared statement serves:
    // the last id fills the places left.
    constexpr std::size_t idsAtOnce = 32;
    // Built once: one "?" and 31 times ",?" give the 32 places that every group binds.
    static const std::string text = [] {
        std::string places = "?";
        for (std::size_t k = 1; k < idsAtOnce; ++k)
            places += ",?";
        return "SELECT id, subject, fromName FROM tblMail WHERE id IN (" + places + ")";
    }();
    // With 70 ids the groups start at 0, 32 and 64. The last one binds ids 64 to 69 and then
    // repeats id 69 in the 26 places left; a repeated value inside IN does not bring its row
    // twice.
    for (std::size_t first = 0; first < storedIds.size(); first += idsAtOnce) {
        std::vector<std::string> bound(idsAtOnce);
        for (std::size_t k = 0; k < idsAtOnce; ++k)
            bound[k] = storedIds[std::min(first + k, storedIds.size() - 1)];
        Statement statement(*this, text);
        int result = statement.result();
        if (result == SQLITE_OK)
            result = statement.Bind(bound);
        if (result != SQLITE_OK)
            return Failed(result);
        // A failing group ends the whole call; the rows of earlier groups have already been handed
        // to take.
        if (const int taken = TakeMailListTexts(statement, take); taken != 0)
            return Failed(taken);
    }
    return 0;
}

// Posts use the mail column sets, but have no narrower set for list rows: anything other than
// detail 1 reads the light columns.
int CSQLLiteDB_v40::GetPostList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return TypedList(list, parentId, detail, kKindPost,
                     detail == 1 ? std::string("SELECT ") + columns::mail + " FROM tblPost"
                                 : std::string("SELECT ") + columns::mailLight + "  FROM tblPost",
                     "");
}

// The columns are the same at each detail level; the level is only passed on to the item.
int CSQLLiteDB_v40::GetContactList(SuperItemList& list, const std::u16string& parentId,
                                   int detail) {
    return TypedList(list, parentId, detail, kKindContact,
                     std::string("SELECT ") + columns::contact + " FROM tblContact ", "");
}

// The only typed list with a fixed order. SQLite sorts by the name as stored, while the reader
// decodes it afterwards, so the order follows the stored form.
int CSQLLiteDB_v40::GetFolderList(SuperItemList& list, const std::u16string& parentId,
                                  int detail) {
    return TypedList(list, parentId, detail, kKindFolder,
                     std::string("SELECT ") + columns::folder + " FROM tblFolder ",
                     " ORDER BY name");
}

// Goes through ReadFileRows. Detail 1 selects the full columns and is also the level at which the
// content of the pieces is joined, so the two tests must stay in step.
int CSQLLiteDB_v40::GetFileList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return TypedList(list, parentId, detail, kKindFile,
                     std::string("SELECT ") + (detail == 1 ? columns::file : columns::fileLight) +
                         " FROM tblFile ",
                     "");
}

// Also called by AttachDependents for each mail or post, with the mail's id as parent.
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

// Unlike calendar entries, tasks have a lighter column set for levels other than 1.
int CSQLLiteDB_v40::GetTaskList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return TypedList(list, parentId, detail, kKindTask,
                     std::string("SELECT ") + (detail == 1 ? columns::task : columns::taskLight) +
                         " FROM tblTask",
                     "");
}

// The parent may be a mail, an SMS or a distribution list; all three keep their recipients in
// tblTo under their own id.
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

// At detail 1 each message also gets its phone list, read by AttachDependents through GetDestList.
int CSQLLiteDB_v40::GetSMSList(SuperItemList& list, const std::u16string& parentId, int detail) {
    return TypedList(list, parentId, detail, kKindSms,
                     std::string("SELECT ") + columns::sms + " FROM tblSms", "");
}

// At detail 1 AttachDependents adds the members of each list with one more query per row.
int CSQLLiteDB_v40::GetDistributionListList(SuperItemList& list, const std::u16string& parentId,
                                            int detail) {
    return TypedList(list, parentId, detail, kKindDistributionList,
                     std::string("SELECT ") + columns::distributionList +
                         " FROM tblDistributionListList",
                     "");
}

// Adds the recipients to those the mail already has, so a second call on the same mail doubles
// them. Those read before an error are added too, and the code is returned after that.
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

// Borrows a temporary mail to gather the recipients, since GetToData fills only mails. The list is
// changed only on success, and then its earlier recipients are replaced.
int CSQLLiteDB_v40::GetDestData(CDistributionList* list, const std::u16string& id) {
    if (!list)
        return StoreBadArgument;
    CMailItem mail;
    const int result = GetToData(&mail, id);
    if (result == 0)
        list->SetcDestList(mail.GetcTo());
    return result;
}

// Appends like GetToData, whereas AttachDependents replaces. Detail chooses between full and light
// attachment columns.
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

// Root folders are those whose parent is "ROOT". GetFolderList has already passed its code through
// Failed, so the failure bit is taken off before the code goes through Failed once more.
int CSQLLiteDB_v40::GetAllRoot(SuperItemList& list) {
    return Failed(GetFolderList(list, u"ROOT", 1) & ~StoreFailureBit);
}

// The id list is not used: the result is the same as that of GetAllRoot.
int CSQLLiteDB_v40::GetActiveRoot(IdList, SuperItemList& list) {
    return GetAllRoot(list);
}

} // namespace tvnDB
