// The item writers of the store: one row per item, sub-items (recipients,
// attachments) after their owner, contents into the deposit.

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
#include "tessaro/items/post_item.h"
#include "tessaro/items/sms_item.h"
#include "tessaro/items/task_item.h"
#include "tessaro/store/file_deposit.h"
#include "tessaro/store/sqlite_statement.h"
#include "tessaro/store/store_columns.h"

#include <cmath>

using namespace tvnItem;

namespace tvnDB {

namespace {

// Turns items into table rows: the insertion picks a writer by kind, and the writer binds the
// item's fields by position to a fixed column list. Owners are written before their recipients and
// attachments, with kinds that span several rows wrapped in a savepoint. Contents go into the
// deposit first and the row keeps only the ticket; if the row then fails, the newly placed content
// is taken out again. Some writers also change the object they are given, such as its stamps or
// parent ids, so lists worked on as copies are handed back to their owner.
RowValue Low32(const Time64Value& value) {
    return RowValue::Integer(static_cast<std::int32_t>(value.Get()));
}

// Unsigned stamps keep their 64 bits as the signed integer of the same bits.
RowValue Full64(const Time64Value& value) {
    // A stamp with all 64 bits set is stored as -1, and casting -1 back to unsigned gives the same
    // bits again.
    return RowValue::Integer(static_cast<std::int64_t>(static_cast<std::uint64_t>(value.Get())));
}

RowValue Number(int value) {
    return RowValue::Integer(value);
}

// A number some columns keep as its decimal digits in a blob, like a coded text.
std::string DecimalBlob(int value) {
    return CSQLLiteDB_v40::Encode_A(value);
}

// "inSERT inTO <table> (<columns>) VALUES (?, ...)" with one parameter per column.
std::string InsertStatement(const char* table, const char* columnList, int count) {
    // A count of 3 ends the text in "VALUES (?, ?, ?)". The count must match both the column list
    // and the number of values bound, so a new column means changing all three. Table and columns
    // are pasted in as text and therefore have to be names fixed in the code.
    std::string statement = std::string("inSERT inTO ") + table + " (" + columnList + ") VALUES (";
    for (int index = 0; index < count; ++index)
        statement += index == 0 ? "?" : ", ?";
    return statement + ")";
}

// The groups of the state word that a kind keeps.
enum StateGroups : DWORD { Status = 1, Submit = 2, Editable = 4, Moved = 8 };

// Builds the stored state from separate fields, each masked to its own bits so that none can spill
// into another. State 0x03, submit 0x100 and editable 0x1000 give 0x1103 when all three groups are
// asked for. The low byte is kept whatever the groups say, and a group not asked for is left at
// zero even if the item has it set. The largest result is 0xFF1FF, which fits an int.
RowValue StateWord(const CPyxItem& item, DWORD groups) {
    DWORD word = item.GetcState() & 0xFF;
    if (groups & Submit)
        word |= item.GetcSubmit() & 0x100;
    if (groups & Editable)
        word |= item.GetcEditable() & 0xF000;
    if (groups & Moved)
        word |= item.GetcMoved() & 0xF0000;
    return Number(static_cast<int>(word));
}

} // namespace

// Maps a special id to the form kept in the tables; a nonzero return from the lookup means there
// is no such form, and the id is used as it is. Writers and searches have to agree on this step,
// or a row written under one form would not be found under the other.
std::u16string StoredId(const std::u16string& id) {
    std::u16string stored;
    if (CPyxItem::GetSpecialID(id, u"", stored) != 0)
        return id;
    return stored;
}

// Values are bound purely by position. Two texts given in the wrong order would land in each
// other's columns without an error, so the order of each list below matters as much as its length.
int CSQLLiteDB_v40::WriteRow(const std::string& statement, const std::vector<RowValue>& values) {
    return RunStatement(statement, [&values](Statement& prepared) { return prepared.BindValues(values); });
}

// Handles the transaction side and leaves the choice of writer to InsertRows. UpdateItem calls it
// inside its own savepoint, so the one opened here may be nested.
int CSQLLiteDB_v40::InsertItem(CSuperItem* wrapper) {
    CDB::InsertItem(wrapper);
    if (!wrapper)
        return Failed(StoreBadArgument);
    const int kind = wrapper->GetKind();
    // A mail, post, list or message is several rows and blobs: a failure
    // half-way (a full disk under an attachment) must not keep part of it.
    if (kind == kKindMail || kind == kKindPost || kind == kKindDistributionList ||
        kind == kKindSms)
        return Failed(RunInSavepoint([&] { return InsertRows(wrapper); }));
    // The remaining kinds write a single row, which SQLite applies wholly or not at all. The
    // attachment and file writers take back their own content if that row fails.
    return Failed(InsertRows(wrapper));
}

// An item whose class does not fit its kind becomes null in the cast, and the writers answer null
// with StoreBadArgument.
int CSQLLiteDB_v40::InsertRows(CSuperItem* wrapper) {
    CPyxItem* item = wrapper->GetItem();
    // Starts as a failure, so a kind without a case is reported as an error and not as a stored
    // item.
    int result = 1;
    switch (wrapper->GetKind()) {
    case kKindMail: result = insertMailDB(dynamic_cast<CMailItem*>(item)); break;
    case kKindContact: result = insertContactDB(dynamic_cast<CContactItem*>(item)); break;
    case kKindFolder: result = insertFolderDB(dynamic_cast<CFolder*>(item)); break;
    case kKindAttachment:
        // Mode 1 adds a new row; UpdateItem passes 2 to overwrite an existing one.
        result = insertAttachmentsDB(dynamic_cast<CAttachedItem*>(item), 1);
        break;
    case kKindNotes: result = insertNotesDB(dynamic_cast<CNotesItem*>(item)); break;
    case kKindCalendar: result = insertCalendarDB(dynamic_cast<CCalendarItem*>(item)); break;
    case kKindTask: result = insertTaskDB(dynamic_cast<CTaskItem*>(item)); break;
    case kKindDest: result = insertDestDB(dynamic_cast<CDestItem*>(item)); break;
    case kKindFile: result = InsertFileDB(dynamic_cast<CFileItem*>(item)); break;
    case kKindBookmark: result = InsertBookMarkDB(dynamic_cast<CBookMarkItem*>(item)); break;
    case kKindDistributionList:
        result = InsertDistributionListDB(dynamic_cast<CDistributionList*>(item));
        break;
    case kKindSms: result = InsertSMSDB(dynamic_cast<CSMSItem*>(item)); break;
    case kKindPost: result = InsertPostDB(dynamic_cast<CPostItem*>(item)); break;
    default: break;
    }
    return result;
}

// Serves mails and posts alike, since both tables take the same 16 columns. It tests neither the
// pointer nor the store, so its callers must do that first.
int CSQLLiteDB_v40::InsertMailRow(CMailItem* mail, const char* table) {
    std::vector<CAttachedItem> attachments;
    mail->GetcAttachedFiles(attachments);
    // The flag is derived from the list itself, so the row cannot contradict the attachments
    // carried by the item, whatever the flag was before.
    mail->SetcHasAttached(attachments.empty() ? 0 : 1);
    return WriteRow(InsertStatement(table, columns::mail, 16),
                    {Encode(StoredId(mail->GetcId())),
                     StateWord(*mail, Status | Editable | Submit | Moved),
                     Full64(mail->GetcDateModif()), Encode(StoredId(mail->GetcIdParent())),
                     Number(mail->GetcRead()), Encode(mail->GetcSubject()),
                     Low32(mail->GetcDateReciep()), Low32(mail->GetcDateSend()),
                     Encode(mail->GetcFrom()), Number(mail->GetcHasAttached()),
                     Encode(mail->GetcInternetId()), Encode(mail->GetcBody()),
                     Encode(mail->GetcFromAdress()), Number(mail->GetcImportance()),
                     Number(mail->GetcRelayState()), Encode(mail->GetcHTMLBody())});
}

// Works on a copy of the mail's list. Each attachment is written under the parent id it already
// carries, so that id must be the owner's before the call.
int CSQLLiteDB_v40::WriteAttachments(CMailItem* mail) {
    std::vector<CAttachedItem> attachments;
    mail->GetcAttachedFiles(attachments);
    int result = 0;
    for (CAttachedItem& attachment : attachments) {
        // The loop ends at the first nonzero result, so the sum is never more than one error code.
        result += insertAttachmentsDB(&attachment, 1);
        if (result != 0)
            break;
    }
    // insertAttachmentsDB resets the stamp of each copy, and handing the list back makes the mail
    // match what was written, also after a failure.
    mail->SetcAttachedFiles(attachments);
    return result;
}

// Writes the mail's row, then its recipients, then its attachments, stopping at the first error.
// Rows already written by then are undone by the savepoint in InsertItem, not here.
int CSQLLiteDB_v40::insertMailDB(CMailItem* mail) {
    if (!mail)
        return StoreBadArgument;
    if (!isOpen())
        return Failed(StoreNotOpen);
    int result = InsertMailRow(mail, "tblMail");
    if (result != 0)
        return result;
    const std::u16string mailId = StoredId(mail->GetcId());
    std::vector<CDestItem> recipients;
    mail->GetcTo(recipients);
    for (CDestItem& recipient : recipients) {
        // Recipients must point to the mail's stored id, because reading and removal find them by
        // idParent. The comparison uses the stored form, so a recipient carrying another form of
        // the id is corrected too.
        if (recipient.GetcIdParent() != mailId)
            recipient.SetcIdParent(mailId);
        result = insertDestDB(&recipient);
        if (result != 0)
            break;
    }
    // The loop changed copies, so the corrected parents and reset stamps reach the mail only
    // through this call.
    mail->SetcTo(recipients);
    if (result == 0)
        result = WriteAttachments(mail);
    return Failed(result);
}

// A post is written like a mail but without recipients, which is why removing a post leaves tblTo
// alone.
int CSQLLiteDB_v40::InsertPostDB(CPostItem* post) {
    if (!post)
        return StoreBadArgument;
    if (!isOpen())
        return Failed(StoreNotOpen);
    int result = InsertMailRow(post, "tblPost");
    if (result == 0)
        result = WriteAttachments(post);
    return Failed(result);
}

int CSQLLiteDB_v40::insertFolderDB(CFolder* folder) {
    if (!folder)
        return StoreBadArgument;
    if (!isOpen())
        return Failed(StoreNotOpen);
    // A folder's modification stamp is cut to its low 32 bits, unlike that of a mail or note,
    // which keeps all 64.
    return WriteRow(InsertStatement("tblFolder", columns::folder, 10),
                    {Encode(StoredId(folder->GetcId())),
                     StateWord(*folder, Status | Editable | Moved), Low32(folder->GetcDateModif()),
                     Encode(StoredId(folder->GetcIdParent())), Encode(folder->GetcNom()),
                     Number(static_cast<int>(folder->GetcSyncProps())),
                     Number(folder->GetcItemType()), Number(folder->GetcSubFolders()),
                     Number(static_cast<std::int32_t>(folder->GetcSize())),
                     Number(folder->GetcNbSubItems())});
}

// Mode 1 inserts a row and any other mode overwrites the one with the same id and parent. The
// steps are: queue the old content for removal, place the new content, write the row with the new
// ticket, and take the new content back if the row fails.
int CSQLLiteDB_v40::insertAttachmentsDB(CAttachedItem* attachment, int mode) {
    if (!attachment)
        return StoreBadArgument;
    if (!isOpen() || !deposit_)
        return Failed(StoreNotOpen);
    // The stamp is reset on the object only, as tblAttachments has no column for it.
    attachment->SetcDateModif(Time64Value());
    const std::string id = Encode(StoredId(attachment->GetcId()));
    const std::string parentId = Encode(StoredId(attachment->GetcIdParent()));
    // The old ticket has to be read before the row is overwritten, or nothing would name the old
    // content any more. The content itself stays until the commit, so a rollback still finds it.
    if (mode != 1)
        DeleteItemFromDeposit("SELECT data FROM tblAttachments WHERE id =? AND idParent=?",
                              {id, parentId});
    // Remembers how many uncommitted blobs there were before this one. If 2 were waiting from
    // earlier attachments of the same mail, a failure here undoes what came after those 2 and
    // leaves them to the outer savepoint.
    const std::size_t placedMark = uncommittedBlobs_.size();
    std::string ticket;
    // Without data nothing is placed and the ticket stays empty, which DeleteItemFromDeposit later
    // skips.
    if (!attachment->GetcData().empty()) {
        const int put = PlaceBlob(
            [&](std::string& placed) { return deposit_->PutString(attachment->GetcData(), placed); },
            ticket);
        if (put != 0)
            return Failed(put);
    }
    const int written = WriteAttachmentRow(*attachment, mode, id, parentId, ticket);
    // With no row naming it, the new content could not be found again, so it is removed at once.
    if (written != 0)
        RemoveBlobsPlacedSince(placedMark);
    return written;
}

// id and parentId must come in encoded, while the ticket comes in plain and is encoded here.
int CSQLLiteDB_v40::WriteAttachmentRow(const CAttachedItem& attachment, int mode,
                                       const std::string& id, const std::string& parentId,
                                       const std::string& ticket) {
    const RowValue state = StateWord(attachment, Status);
    const RowValue size = Number(static_cast<std::int32_t>(attachment.GetcSize()));
    const RowValue trueSize = Number(static_cast<std::int32_t>(attachment.GetcDataSize()));
    if (mode == 1)
        return WriteRow(InsertStatement("tblAttachments", columns::attachment, 8),
                        {id, state, parentId, Encode(attachment.GetcDisplayName()),
                         Encode(attachment.GetcName()), size, trueSize, Encode(ticket)});
    // The order differs from the insertion: id and parent come last because they fill the WHERE
    // clause. A column added to one list needs its place in the other as well.
    return WriteRow("UPDATE tblAttachments SET state = ?, displayName=?, name=?, size=?, "
                    "truesize=?, data=? WHERE id=? AND idParent=?",
                    {state, Encode(attachment.GetcDisplayName()), Encode(attachment.GetcName()),
                     size, trueSize, Encode(ticket), id, parentId});
}

int CSQLLiteDB_v40::insertNotesDB(CNotesItem* note) {
    if (!note)
        return StoreBadArgument;
    if (!isOpen())
        return Failed(StoreNotOpen);
    // The modification stamp keeps all 64 bits, but the creation date only its low 32.
    return WriteRow(InsertStatement("tblNotes", columns::notes, 6),
                    {Encode(StoredId(note->GetcId())), StateWord(*note, Status | Editable | Moved),
                     Full64(note->GetcDateModif()), Encode(StoredId(note->GetcIdParent())),
                     Low32(note->GetcDateCreation()), Encode(note->GetcData())});
}

int CSQLLiteDB_v40::InsertBookMarkDB(CBookMarkItem* bookmark) {
    if (!bookmark)
        return StoreBadArgument;
    if (!isOpen())
        return Failed(StoreNotOpen);
    // Bookmarks do not ask for the editable group, so those bits are dropped from the stored
    // state.
    return WriteRow(InsertStatement("tblBookMark", columns::bookmark, 6),
                    {Encode(StoredId(bookmark->GetcId())), StateWord(*bookmark, Status | Moved),
                     Full64(bookmark->GetcDateModif()), Encode(StoredId(bookmark->GetcIdParent())),
                     Encode(bookmark->GetcName()), Encode(bookmark->GetcWebLink())});
}

// Does not use InsertStatement, because some of its columns get fixed values instead of
// parameters; the question marks must be kept in step with the list by hand.
int CSQLLiteDB_v40::insertContactDB(CContactItem* contact) {
    if (!contact)
        return StoreBadArgument;
    if (!isOpen())
        return Failed(StoreNotOpen);
    // Brings the object in line with the row, where the reception date is a fixed 0.
    contact->SetcDateReciep(Time64Value());
    // The reception date is always 0 and the address, company and post
    // columns always the empty text.
    static const std::string statement =
        std::string("inSERT inTO tblContact (") + columns::contact +
        ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, '', '', '', ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
    // The fixed columns take no value, so the list runs past them: 11 values up to the read flag
    // come before the 0, the next 7 end with the office telephone, and the home telephone is the
    // first one after the three empty texts.
    return WriteRow(
        statement,
        {Encode(StoredId(contact->GetcId())), StateWord(*contact, Status | Editable | Moved),
         Full64(contact->GetcDateModif()), Encode(StoredId(contact->GetcIdParent())),
         Encode(contact->GetcSubject()), Encode(contact->GetcBody()), Encode(contact->GetcFrom()),
         Encode(contact->GetcFromAdress()), Number(contact->GetcImportance()),
         Number(contact->GetcRelayState()), Number(contact->GetcRead()),
         Encode(contact->GetcFirstName()),
         Encode(contact->GetcLastName()), Encode(contact->GetcEmail1()),
         Encode(contact->GetcEmail2()), Encode(contact->GetcEmail3()),
         Encode(contact->GetcCellularPhone()), Encode(contact->GetcOfficeTelephone()),
         Encode(contact->GetcHomeTelephone()), Encode(contact->GetcFax()),
         Encode(contact->GetcHomeStreet()), Encode(contact->GetcHomeZipcode()),
         Encode(contact->GetcHomeCity()), Encode(contact->GetcHomeState()),
         Encode(contact->GetcHomeCountry()), Encode(contact->GetcOfficeStreet()),
         Encode(contact->GetcOfficeZipcode()), Encode(contact->GetcOfficeCity()),
         Encode(contact->GetcOfficeState()), Encode(contact->GetcOfficeCountry()),
         Encode(contact->GetcTitle()), Encode(contact->GetcWebpage()),
         Encode(contact->GetcCompany()), Encode(contact->GetcCategory()),
         Encode(contact->GetcHTMLBody()), Encode(contact->GetcEmail1Type()),
         Encode(contact->GetcEmail2Type()), Encode(contact->GetcEmail3Type())});
}

int CSQLLiteDB_v40::insertCalendarDB(CCalendarItem* entry) {
    if (!entry)
        return StoreBadArgument;
    if (!isOpen())
        return Failed(StoreNotOpen);
    // This getter fills a variable instead of returning the stamp, so the value is fetched before
    // the list is built.
    Time64Value reminder;
    entry->GetcDateReminder(reminder);
    // The recurrence data is bound as it stands, without Encode, unlike the texts around it.
    return WriteRow(InsertStatement("tblCalendar", columns::calendar, 24),
                    {Encode(StoredId(entry->GetcId())), StateWord(*entry, Status | Editable | Moved),
                     Full64(entry->GetcDateModif()), Encode(StoredId(entry->GetcIdParent())),
                     Encode(entry->GetcSubject()), Encode(entry->GetcBody()),
                     Encode(entry->GetcFrom()), Encode(entry->GetcFromAdress()),
                     Number(entry->GetcImportance()), Number(entry->GetcRelayState()),
                     Number(entry->GetcRead()), Low32(entry->GetcDateReciep()),
                     Low32(entry->GetcDate1()), Low32(entry->GetcDate2()),
                     Low32(entry->GetcDateR1()), Low32(entry->GetcDateR2()),
                     Number(entry->GetcIsRecurring()), entry->GetcRecurrencyData(),
                     Encode(entry->GetcHTMLBody()), Number(entry->GetcIsAllDayEvent()),
                     Encode(entry->GetcLocation()), Low32(reminder),
                     Number(entry->GetcReminderSet() ? 1 : 0),
                     Number(entry->GetcReminderMinutesBeforeStart())});
}

int CSQLLiteDB_v40::insertTaskDB(CTaskItem* task) {
    if (!task)
        return StoreBadArgument;
    if (!isOpen())
        return Failed(StoreNotOpen);
    Time64Value reminder;
    task->GetcDateReminder(reminder);
    // Whole percents, rounded: 0.29 * 100 is just below 29.
    const int advance = static_cast<int>(std::lround(task->GetcAdvance() * 100.0));
    // The body comes after the advance here, whereas the calendar has it right after the subject,
    // so the two value lists are not interchangeable.
    return WriteRow(InsertStatement("tblTask", columns::task, 20),
                    {Encode(StoredId(task->GetcId())), StateWord(*task, Status | Editable | Moved),
                     Full64(task->GetcDateModif()), Encode(StoredId(task->GetcIdParent())),
                     Encode(task->GetcSubject()), Encode(task->GetcFrom()),
                     Encode(task->GetcFromAdress()), Number(task->GetcImportance()),
                     Number(task->GetcRelayState()), Number(task->GetcRead()),
                     Low32(task->GetcDateReciep()), Low32(task->GetcDate1()),
                     Low32(task->GetcDate2()), Number(task->GetcStatus()), Number(advance),
                     Encode(task->GetcBody()), Encode(task->GetcHTMLBody()), Low32(reminder),
                     Number(task->GetcReminderSet() ? 1 : 0),
                     Number(task->GetcReminderMinutesBeforeStart())});
}

// Also writes the members of distribution lists and the recipients of messages. The parent id must
// be set by the caller, since it is half of the key by which the row is found.
int CSQLLiteDB_v40::insertDestDB(CDestItem* recipient) {
    if (!recipient)
        return StoreBadArgument;
    if (!isOpen())
        return Failed(StoreNotOpen);
    // Changes the object passed in, which is one reason why the callers hand their copied lists
    // back to the owner.
    recipient->SetcDateModif(Time64Value());
    // The parent is the second column here and the stamp the third, not the other way round as in
    // the mail table. The flag is stored as decimal digits in a blob, not as an integer.
    return WriteRow(InsertStatement("tblTo", columns::dest, 10),
                    {Encode(StoredId(recipient->GetcId())),
                     Encode(StoredId(recipient->GetcIdParent())),
                     Full64(recipient->GetcDateModif()), StateWord(*recipient, Status),
                     Encode(recipient->GetcAdress()), Encode(recipient->GetcSMTPAdress()),
                     Encode(recipient->GetcDisplayName()), Encode(recipient->GetcAdressType()),
                     DecimalBlob(recipient->GetcFlag()), Encode(recipient->GetcPhoneNumber())});
}

// Writes the message row and then one tblTo row per phone number. InsertItem's savepoint removes
// the message again if a number fails.
int CSQLLiteDB_v40::InsertSMSDB(CSMSItem* sms) {
    if (!sms)
        return StoreBadArgument;
    if (!isOpen())
        return Failed(StoreNotOpen);
    float cost = 0;
    sms->GetcCost(&cost);
    std::u16string body;
    std::u16string sender;
    sms->GetcBody(&body);
    sms->GetcFrom(&sender);
    // The cost is stored as whole hundredths in decimal digits: 1.25 becomes 125. Anything beyond
    // two decimals is cut off by the cast, not rounded.
    int result = WriteRow(InsertStatement("tblSms", columns::sms, 7),
                          {Encode(StoredId(sms->GetcId())),
                           StateWord(*sms, Status | Editable | Moved), Full64(sms->GetcDateModif()),
                           Encode(StoredId(sms->GetcIdParent())), Encode(body), Encode(sender),
                           DecimalBlob(static_cast<std::int32_t>(
                               static_cast<std::int64_t>(static_cast<double>(cost) * 100.0)))});
    if (result != 0)
        return result;
    std::vector<CDestItem> recipients;
    sms->GetcPhoneList(&recipients);
    // The numbers are written under the parent id they already carry, so it must be the message's
    // id before the call.
    for (CDestItem& recipient : recipients) {
        result = insertDestDB(&recipient);
        if (result != 0)
            break;
    }
    sms->SetcPhoneList(recipients);
    return Failed(result);
}

// Places the content in the deposit, then writes the row with its ticket. An empty file gets a
// blob and a ticket too, unlike an attachment without data.
int CSQLLiteDB_v40::InsertFileDB(CFileItem* file) {
    if (!file)
        return StoreBadArgument;
    if (!isOpen() || !deposit_)
        return Failed(StoreNotOpen);
    // The extra byte keeps the buffer from being empty, so data() gives a usable pointer for a
    // file of length zero.
    std::vector<unsigned char> content(file->GetcData().size() + 1);
    std::int64_t length = 0;
    file->GetcRawData(content.data(), length);
    // A negative length would turn into a huge count in the cast to DWORD below, so it is treated
    // as no content.
    if (length < 0)
        length = 0;
    // Marks the blobs already waiting, so a failed row takes back only the content placed by this
    // call.
    const std::size_t placedMark = uncommittedBlobs_.size();
    std::string ticket;
    const int put = PlaceBlob(
        [&](std::string& placed) {
            return deposit_->PutBuffer(content.data(), static_cast<DWORD>(length), placed);
        },
        ticket);
    if (put != 0)
        return Failed(put);
    // The display name has no column of its own in this row, so the object is set to the name that
    // is stored.
    file->SetcDisplayName(file->GetcName());
    const int written = WriteRow(
        InsertStatement("tblFile", columns::file, 10),
        {Encode(file->GetcId()), StateWord(*file, Status | Moved), Full64(file->GetcDateModif()),
         Encode(file->GetcIdParent()), Number(file->GetcFlagSecu()),
         RowValue::Integer(static_cast<std::int64_t>(static_cast<std::uint64_t>(file->GetcSize()))),
         Low32(file->GetcDateCreat()), Low32(file->GetcDateAcces()), Encode(file->GetcName()),
         Encode(ticket)});
    // The row holds the only ticket to the new content, so without the row the content is removed
    // again.
    if (written != 0)
        RemoveBlobsPlacedSince(placedMark);
    return written;
}

// The list's row comes first, then its members as tblTo rows under the list's id. In this table
// the name comes before the parent.
int CSQLLiteDB_v40::InsertDistributionListDB(CDistributionList* list) {
    if (!list)
        return StoreBadArgument;
    if (!isOpen())
        return Failed(StoreNotOpen);
    const std::u16string listId = StoredId(list->GetcId());
    int result = WriteRow(InsertStatement("tblDistributionListList", columns::distributionList, 5),
                          {Encode(listId), StateWord(*list, Status | Moved),
                           Full64(list->GetcDateModif()), Encode(list->GetcName()),
                           Encode(StoredId(list->GetcIdParent()))});
    if (result != 0)
        return result;
    std::vector<CDestItem> members = list->GetcDestList();
    for (CDestItem& member : members) {
        // The parent is set on every member, whatever it was, because RemoveRows deletes a list's
        // members by this id.
        member.SetcIdParent(listId);
        result = insertDestDB(&member);
        if (result != 0)
            break;
    }
    // The members were changed as copies, so the list gets them back with their new parent, even
    // if the writing stopped half-way.
    list->SetcDestList(members);
    return Failed(result);
}

} // namespace tvnDB
