/*
 * Fills a data source with made-up items, from single ones up to a folder with its content.
 * InsertFolder drives it: it stores the folder, then, if a sub-item count was given, picks a
 * series by item type and ends with an empty sub-folder. Each series calls back into the source's
 * insert methods, which build one item in a wrapper and hand it to InsertItem. The folder goes
 * first because its items carry the id it holds after that insert. Zero means success; the first
 * other result ends the work and is returned to the caller, and nothing here removes items stored
 * before it.
 */
#include "tessaro/datasources/cdb.h"

#include "tessaro/datasources/sample_texts.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/items/post_item.h"
#include "tessaro/items/sms_item.h"
#include "tessaro/items/task_item.h"
#include "tessaro/toolbox/program_constants.h"
#include "tessaro/toolbox/trace_log.h"

#include <cstdint>
#include <optional>

namespace tvnDB {
namespace {

using tvnItem::CSuperItem;

constexpr int kTraceLevel = 30;
// Files and favourites trace one level louder than the other kinds.
constexpr int kFileTraceLevel = 20;

// Tested against a mail's state in FillSampleMail. State 1 shares no bit with 0xF000, so the
// editable field is left alone; state 0x1000 does, and the whole state is then written to it.
constexpr DWORD kEditableBits = 0xF000;
// Sample calendar entries and tasks start two hours from now.
constexpr std::int64_t kSampleDateOffset = 7200;
// Same unit as the offset above: a task whose start is now + 7200 ends at now + 7700.
constexpr std::int64_t kTaskDuration = 500;

// Read and bumped by every sample contact, never reset: successive sample
// contacts differ even across sources. Only one thread fills a source at a time.
std::uint32_t contactCounter = 0;

// Makes an owning string, because a std::u16string cannot be joined to a string view with +.
std::u16string Text(std::u16string_view text) {
    return std::u16string(text);
}

// The digit of a sample text's index (0 to 9).
std::u16string Digit(int index) {
    // Adds the index to the code of '0', so it yields one character only: 3 gives "3", but 10
    // would give ":". Longer series need another way to number their items.
    return std::u16string(1, static_cast<char16_t>(u'0' + index));
}

// Creates the item of the kind, lets fill set its fields and stores it
// through the source's own insert; the wrapper goes either way.
template <class Item, class Fill> int InsertNew(CDB& source, int kind, Fill fill) {
    CSuperItem wrapper(kind);
    // The cast is unchecked: Item has to be the class the wrapper creates for this kind, and each
    // caller pairs the two by hand. The fields are filled before the insert, so the source
    // receives a complete item.
    fill(static_cast<Item&>(*wrapper.GetItem()));
    return source.InsertItem(&wrapper);
}

// The values that a sample mail and a sample post share.
struct MailValues {
    // InsertMail and EmulateReading_InsertPost fill this struct by position. Swapping two
    // neighbours of the same type, such as id and parentId, would still compile but put the values
    // in the wrong fields.
    std::u16string id;
    std::u16string parentId;
    std::u16string subject;
    std::u16string sender;
    Time64Value modified;
    DWORD state = 0;
    int read = 0;
    int importance = 0;
    int relayState = 0;
};

// Sample sub-items 1 to 3 of one kind (recipients or attachments).
template <class Element>
void AddThreeSamples(tvnItem::CMailItem& mail, bool unicode,
                     int (tvnItem::CMailItem::*add)(Element&)) {
    Element element;
    // One element serves all three rounds and SetDefaultValue refills it before each add. The
    // number starts at 1 here, while the members of the sample distribution lists start at 0.
    for (unsigned int n = 1; n <= 3; ++n) {
        element.SetDefaultValue(n, unicode);
        (mail.*add)(element);
    }
}

// A post is a mail without reception date and recipients.
void FillSampleMail(tvnItem::CMailItem& mail, const MailValues& values,
                    std::optional<Time64Value> received, bool withRecipients, bool unicode) {
    const std::u16string punctuation = Text(program_constants::PunctuationSampleText);
    mail.SetcFrom(values.sender);
    // Without a sender the address stays empty too, rather than becoming a bare "@" and domain. A
    // sender "Afrom0" becomes "Afrom0@" followed by the first mail domain.
    mail.SetcFromAdress(values.sender.empty()
                            ? std::u16string()
                            : values.sender + u"@" + Text(sample::kFirstMailDomain));
    mail.SetcId(values.id);
    mail.SetcIdParent(values.parentId);
    mail.SetcDateModif(values.modified);
    mail.SetcState(values.state);
    mail.SetcRead(values.read);
    mail.SetcSubject(values.subject);
    // The setter is skipped, not called with 0, when none of the bits is set, so such a mail keeps
    // the value it was created with.
    if ((values.state & kEditableBits) != 0)
        mail.SetcEditable(values.state);
    mail.SetcBody(punctuation + u"\r\n");
    mail.SetcHTMLBody(u"<HTML><HEAD>" + values.subject + u"</HEAD><BODY>" + punctuation +
                      u"</BODY></HTML>");
    // Without a value the setter is not called at all, so a post keeps the reception date its
    // class starts with.
    if (received)
        mail.SetcDateReciep(*received);
    mail.SetcImportance(values.importance);
    mail.SetcRelayState(values.relayState);
    if (withRecipients)
        AddThreeSamples(mail, unicode, &tvnItem::CMailItem::AddcTo);
    // Outside the recipient test on purpose of the flag below: mails and posts both get three
    // attachments, so the flag holds for either.
    AddThreeSamples(mail, unicode, &tvnItem::CMailItem::AddcAttachedFiles);
    // One flag for "has attachments", whatever their number.
    mail.SetcHasAttached(1);
}

// The values that a sample calendar entry and a sample task share.
struct EntryValues {
    // Also filled by position, but in another order than MailValues: received stands between read
    // and importance here. An initializer copied from one struct to the other would not fit.
    std::u16string id;
    std::u16string parentId;
    std::u16string subject;
    std::u16string sender;
    Time64Value modified;
    DWORD state = 0;
    int read = 0;
    Time64Value received;
    int importance = 0;
    int relayState = 0;
    Time64Value start;
    Time64Value end;
};

// Works for tasks as well, since a task is passed here as a calendar item; InsertTask then adds
// what only a task has. The start goes to the first date and the end to the second.
void FillSampleEntry(tvnItem::CCalendarItem& entry, const EntryValues& values) {
    // Unlike a sample mail, an entry always gets an address, even without sender.
    entry.SetcFromAdress(values.sender + u"@" + Text(sample::kSecondMailDomain));
    entry.SetcId(values.id);
    entry.SetcIdParent(values.parentId);
    entry.SetcDateModif(values.modified);
    entry.SetcState(values.state);
    entry.SetcRead(values.read);
    entry.SetcFrom(values.sender);
    entry.SetcSubject(values.subject);
    entry.SetcBody(Text(program_constants::PunctuationSampleText));
    entry.SetcDateReciep(values.received);
    entry.SetcImportance(values.importance);
    entry.SetcRelayState(values.relayState);
    entry.SetcDate1(values.start);
    entry.SetcDate2(values.end);
}

// What InsertFolder's generated content is built from: A, N, F, S and t.
struct FolderContent {
    // The id the caller asked for, used as a prefix for most generated ids and texts. It can
    // differ from folderId, which is read back after the insert and is what items need as their
    // parent.
    std::u16string id;
    std::u16string name;
    std::u16string folderId;
    DWORD state = 0;
    // Start of each sample calendar entry and task. It is computed once per folder, so the entries
    // of a series share exactly the same time.
    Time64Value soon;

    // The folder's state for the first two items of a series, 1 for the rest.
    DWORD StateOf(int index) const { return index < 2 ? state : 1; }
};

// For a folder id "A" the mails get the ids "Aid0", "Aid1" and "Aid2". Their state is the fixed 1,
// not the folder's, so the editable field is never set for them.
int InsertSampleMails(CDB& source, const FolderContent& content) {
    for (int i = 0; i < 3; ++i) {
        const std::u16string digit = Digit(i);
        const int result =
            source.InsertMail(content.id + u"id" + digit, content.folderId,
                              content.id + u"subject" + digit + Text(sample::kSpacedWord),
                              content.id + u"from" + digit, Time64Value(26), 1, 2,
                              content.id + u"Body" + digit, Time64Value(10), 1, 1);
        // Stops at the first failure, so later mails are not tried; the other series follow the
        // same rule.
        if (result != 0)
            return result;
    }
    return 0;
}

int InsertSampleContacts(CDB& source, const FolderContent& content) {
    for (int i = 0; i < 5; ++i) {
        // The last argument, 3, keeps all three sample addresses of each contact.
        const int result = source.InsertContact(content.id + u"idContact" + Digit(i),
                                                content.folderId, Time64Value(26), 3);
        if (result != 0)
            return result;
    }
    // Built once and handed to each of the four lists below, so they all have the same three
    // members, made from the numbers 0 to 2.
    std::vector<tvnItem::CDestItem> members;
    tvnItem::CDestItem member;
    for (unsigned int n = 0; n < 3; ++n) {
        member.SetDefaultValue(n, source.isUnicode());
        members.push_back(member);
    }
    for (int i = 0; i < 4; ++i) {
        // Names count from 1 while the state goes by the index from 0. Lists 1 and 2 therefore
        // take the folder's state, and lists 3 and 4 take state 1.
        const std::u16string number = Digit(i + 1);
        const int result = source.EmulateReading_InsertDistributionList(
            content.id + u"idGroupContact" + number, content.folderId, u"GroupContactName" + number,
            Time64Value(26), content.StateOf(i), members);
        if (result != 0)
            return result;
    }
    return 0;
}

int InsertSampleCalendar(CDB& source, const FolderContent& content) {
    // The fifth entry's suffix skips 4.
    static constexpr int suffixes[] = {0, 1, 2, 3, 5};
    // Read by the same index as suffixes, so both tables need one value per entry. The entry at
    // index 4 gets suffix 5 and reception date 15.
    static constexpr std::int64_t received[] = {12, 12, 12, 32, 15};
    for (int i = 0; i < 5; ++i) {
        // Start and end are both content.soon, so a sample entry has no length. The subject and
        // sender are the same for the whole series; the id tells the entries apart.
        const int result = source.InsertCalendar(
            content.id + u"idCalendarc" + Digit(suffixes[i]), content.folderId, u"subjectCalendarc",
            u"fromCalendarc", Time64Value(26), content.StateOf(i), 2, u"BodyCalendarc",
            Time64Value(received[i]), 1, 1, content.soon, content.soon);
        if (result != 0)
            return result;
    }
    return 0;
}

int InsertSampleTasks(CDB& source, const FolderContent& content) {
    // These three tables are read in parallel, one column per task. The task at index 3 gets 32,
    // 30 and 20; the one at index 4 gets 14, 10 and 40.
    static constexpr std::int64_t received[] = {12, 12, 12, 32, 14};
    static constexpr int status[] = {10, 10, 10, 30, 10};
    static constexpr unsigned int progress[] = {20, 20, 20, 20, 40};
    // Computed once, outside the loop, so all five tasks share one end. If now is 1000, soon is
    // 8200 and the end is 8700.
    const Time64Value end(content.soon.Get() + kTaskDuration);
    for (int i = 0; i < 5; ++i) {
        const std::u16string digit = Digit(i);
        const int result = source.InsertTask(
            content.id + u"idTaskc" + digit, content.folderId, u"subjectTask" + digit,
            u"fromTask" + digit, Time64Value(26), content.StateOf(i), 2, u"BodyTask" + digit,
            Time64Value(received[i]), 1, 1, content.soon, end, status[i], progress[i]);
        if (result != 0)
            return result;
    }
    return 0;
}

int InsertSampleTextMessages(CDB& source, const FolderContent& content) {
    for (unsigned int n = 0; n < 5; ++n) {
        // Only a number and the folder are passed, because InsertSMS takes the remaining values
        // from the message's own defaults and builds the id itself.
        const int result = source.InsertSMS(n, content.folderId);
        if (result != 0)
            return result;
    }
    return 0;
}

int InsertSamplePosts(CDB& source, const FolderContent& content) {
    for (int i = 0; i < 3; ++i) {
        const std::u16string digit = Digit(i);
        // The ids have the same form as those of the sample mails, the folder's requested id, "id"
        // and a digit. No reception date is passed, as a post does not get one.
        const int result = source.EmulateReading_InsertPost(
            content.id + u"id" + digit, content.folderId,
            content.id + u"subject" + digit + Text(sample::kSpacedWord),
            content.id + u"from" + digit, Time64Value(26), 1, 2, content.id + u"Body" + digit, 1,
            1);
        if (result != 0)
            return result;
    }
    return 0;
}

// Notes, then posts beside them where the source keeps posts.
int InsertSampleNotes(CDB& source, const FolderContent& content) {
    const std::u16string spacedAfter = Text(sample::kWord) + u" ";
    for (int i = 0; i < 5; ++i) {
        const std::u16string digit = Digit(i);
        const std::u16string subject =
            (i < 2 ? spacedAfter : std::u16string()) + u"subject" + digit;
        const int result = source.InsertNotes(
            content.id + u"idNotes" + digit, content.folderId, subject, u"from" + digit,
            Time64Value(26), content.StateOf(i), 1, u"data" + digit, Time64Value(26));
        if (result != 0)
            return result;
    }
    // Starts at 0, so a source that leaves the mask untouched counts as one without posts. Missing
    // support is no error: the notes are already stored and the result is 0.
    DWORD mask = 0;
    source.GetSupportMask(mask);
    if ((mask & tvnItem::kKindPost) == 0)
        return 0;
    return InsertSamplePosts(source, content);
}

// The first two sample names of a series carry the sample word in front.
std::u16string MarkedName(int index, const std::u16string& name) {
    // With the name "idFile001.txt", index 1 gives the sample word, a space and that name, while
    // index 2 gives the name unchanged. Callers use the result in the item's id, not in its
    // display name.
    return index < 2 ? Text(sample::kWord) + u" " + name : name;
}

int InsertSampleBookmarks(CDB& source, const FolderContent& content) {
    const std::u16string second = Text(sample::kSecondWebAddress);
    // The links, dates and states below are matched by index, so each array needs four values. The
    // second and fourth links are variants of the third address.
    const std::u16string links[] = {Text(sample::kFirstWebAddress), second + u"/modifed1", second,
                                    second + u"/modifed2"};
    static constexpr std::int64_t modified[] = {10, 11, 10, 11};
    // Written out instead of using StateOf, because the fourth bookmark gets state 2 where StateOf
    // would give 1.
    const DWORD states[] = {content.state, content.state, 1, 2};
    for (int i = 0; i < 4; ++i) {
        const std::u16string name = u"idFileBookMark00" + Digit(i + 1);
        // The id is a path, the folder's id, a backslash and the marked name with ".url"; the name
        // passed along has neither the mark nor the extension. For the folder name "N" the first
        // one is "NidFileBookMark001".
        const int result = source.InsertBookMark(
            content.folderId + u"\\" + MarkedName(i, name + u".url"), content.folderId,
            content.name + name, links[i], Time64Value(modified[i]), states[i]);
        if (result != 0)
            return result;
    }
    return 0;
}

int InsertSampleFiles(CDB& source, const FolderContent& content) {
    const Time64Value ten(10);
    for (int i = 0; i < 5; ++i) {
        const std::u16string name = u"idFile00" + Digit(i) + (i < 4 ? u".txt" : u".log");
        // The same date serves as modified, created and accessed. The text holds five words of
        // four letters and four spaces, so InsertFile records a size of 24.
        const int result = source.InsertFile(
            content.folderId + u"\\" + MarkedName(i, name), content.folderId, ten,
            content.StateOf(i), content.name + name, 0, ten, ten, 1, "data data data data data");
        if (result != 0)
            return result;
    }
    return 0;
}

// The sample content of a folder of the item type; 0 or the first failure.
int InsertSampleContent(CDB& source, DWORD itemType, const FolderContent& content) {
    // The type is compared as a whole, not bit by bit, so a value combining several kinds is not
    // split into its parts. Posts have no case of their own; they come only with the notes. A type
    // without a case gives an empty folder and counts as success.
    switch (itemType) {
    case tvnItem::kKindMail:
        return InsertSampleMails(source, content);
    case tvnItem::kKindContact:
        return InsertSampleContacts(source, content);
    case tvnItem::kKindCalendar:
        return InsertSampleCalendar(source, content);
    case tvnItem::kKindTask:
        return InsertSampleTasks(source, content);
    case tvnItem::kKindSms:
        return InsertSampleTextMessages(source, content);
    case tvnItem::kKindNotes:
        return InsertSampleNotes(source, content);
    case tvnItem::kKindFile: {
        // Bookmarks go first in a file folder; if one of them fails, no file is tried.
        const int result = InsertSampleBookmarks(source, content);
        return result != 0 ? result : InsertSampleFiles(source, content);
    }
    case tvnItem::kKindBookmark:
        return InsertSampleBookmarks(source, content);
    default:
        return 0;
    }
}

} // namespace

int CDB::InsertSMS(unsigned int n, std::u16string parentId) {
    TraceWrite(kTraceLevel, u"InsertMail IN");
    const int result = InsertNew<tvnItem::CSMSItem>(*this, tvnItem::kKindSms, [&](auto& message) {
        message.SetDefaultValue(n, isUnicode());
        // SetDefaultValue has to come first, since it supplies the id that is read back here. With
        // the parent "F" and a default id "x" the result is "F-x", so messages with the same
        // number in different folders get different ids.
        message.SetcId(parentId + u"-" + message.GetcId());
        message.SetcIdParent(parentId);
    });
    TraceWrite(kTraceLevel, u"InsertMail OUT%d", result);
    return result;
}

// The body is replaced by the punctuation sample.
int CDB::InsertMail(std::u16string id, std::u16string parentId, std::u16string subject,
                    std::u16string sender, Time64Value modified, DWORD state, int read,
                    std::u16string /*body*/, Time64Value received, int importance, int relayState) {
    TraceWrite(kTraceLevel, u"InsertMail IN");
    const MailValues values{id,    parentId, subject,    sender,    modified,
                            state, read,     importance, relayState};
    // The lambda captures by reference, which holds because InsertNew runs it and finishes the
    // insert before returning.
    const int result = InsertNew<tvnItem::CMailItem>(*this, tvnItem::kKindMail, [&](auto& mail) {
        FillSampleMail(mail, values, received, true, isUnicode());
    });
    TraceWrite(kTraceLevel, u"InsertMail OUT");
    return result;
}

int CDB::InsertContact(std::u16string id, std::u16string parentId, Time64Value modified,
                       int keptAddresses) {
    TraceWrite(kTraceLevel, u"InsertContact IN");
    // Taken before the insert, so a contact that fails to be stored still uses up its number. The
    // first contact gets 0; being unsigned, the counter wraps back to 0 after its largest value.
    const std::uint32_t number = contactCounter++;
    const int result =
        InsertNew<tvnItem::CContactItem>(*this, tvnItem::kKindContact, [&](auto& contact) {
            // Fills the whole contact first; the calls after it then overwrite the id, parent,
            // date and, where asked, some addresses. Moved further down, it could undo them.
            contact.SetDefaultValue(number, isUnicode());
            contact.SetcId(id);
            contact.SetcIdParent(parentId);
            contact.SetcDateModif(modified);
            // Keeps the first keptAddresses of the three sample addresses.
            switch (keptAddresses) {
            // The cases fall through on purpose: 0 clears all three addresses, 1 clears the second
            // and third, 2 only the third. Any other number, negative ones included, keeps all
            // three.
            case 0:
                contact.SetcEmail1(u"");
                contact.SetcEmail1Type(u"");
                [[fallthrough]];
            case 1:
                contact.SetcEmail2(u"");
                contact.SetcEmail2Type(u"");
                [[fallthrough]];
            case 2:
                contact.SetcEmail3(u"");
                contact.SetcEmail3Type(u"");
                break;
            default:
                break;
            }
        });
    TraceWrite(kTraceLevel, u"InsertContact OUT");
    return result;
}

// The count is stored in the folder but otherwise only compared with 0; it does not set how many
// items are made. A mail folder with a count of 7 still gets three mails and one sub-folder, and a
// count of 0 stores the folder alone.
int CDB::InsertFolder(std::u16string id, std::u16string parentId, Time64Value modified, DWORD state,
                      std::u16string name, int subItemCount, DWORD itemType, int subFolders,
                      int defaultFolderCode) {
    TraceWrite(kTraceLevel, u"InsertFolder IN");
    int result = 0;
    std::u16string folderId;
    {
        // Done by hand rather than through InsertNew, because the folder's id must be read after
        // the insert while the wrapper still exists. The block ends the wrapper's life before any
        // content is added.
        CSuperItem wrapper(tvnItem::kKindFolder);
        auto& folder = static_cast<tvnItem::CFolder&>(*wrapper.GetItem());
        folder.SetcId(id);
        folder.SetcIdParent(parentId);
        folder.SetcDateModif(modified);
        folder.SetcState(state);
        // Only the stored name gets the sample word; content and sub-folder names are built from
        // the plain one.
        folder.SetcNom(name + Text(sample::kSpacedWord));
        folder.SetcSync(0x1000000);
        folder.SetcItemType(static_cast<int>(itemType));
        folder.SetcSubFolders(subFolders);
        folder.SetcNbSubItems(subItemCount);
        result = InsertItem(&wrapper);
        // The source may have given the folder its own id.
        folderId = folder.GetcId();
        // A folder that was not stored cannot become a default folder. The
        // source's answer does not count: a code it does not know changes nothing.
        if (defaultFolderCode != 0 && result == 0)
            SetDefaultFolder(folderId, defaultFolderCode);
    }
    // A folder that failed gets no content, as there would be no stored parent for it.
    if (subItemCount != 0 && result == 0) {
        const FolderContent content{
            id, name, folderId, state,
            Time64Value(tvnItem::CurrentTime64().Get() + kSampleDateOffset)};
        result = InsertSampleContent(*this, itemType, content);
        // An empty sub-folder of the same type, so nothing recurses further.
        if (result == 0)
            result = InsertFolder(folderId + u"\\SubFolder", folderId, Time64Value(10), 1,
                                  name + u"SubFolder", 0, itemType, 0, 0);
    }
    TraceWrite(kTraceLevel, u"InsertFolder OUT <0x%.08x>", result);
    return result;
}

int CDB::EmulateReading_InsertDistributionList(std::u16string id, std::u16string parentId,
                                               std::u16string name, Time64Value modified,
                                               DWORD state,
                                               const std::vector<tvnItem::CDestItem>& members) {
    TraceWrite(kTraceLevel, u"EmulateReading_InsertDistributionList IN");
    // No default values are loaded here, so every field not set below keeps what the new item
    // starts with. The same goes for files, notes, attachments, recipients and bookmarks.
    const int result = InsertNew<tvnItem::CDistributionList>(
        *this, tvnItem::kKindDistributionList, [&](auto& list) {
            list.SetcId(id);
            list.SetcName(name + Text(sample::kSpacedWord));
            list.SetcIdParent(parentId);
            list.SetcState(state);
            list.SetcDateModif(modified);
            list.SetcDestList(members);
        });
    TraceWrite(kTraceLevel, u"EmulateReading_InsertDistributionList OUT");
    return result;
}

int CDB::InsertFile(std::u16string id, std::u16string parentId, Time64Value modified, DWORD state,
                    std::u16string name, int /*spare*/, Time64Value created, Time64Value accessed,
                    int securityFlag, std::string rawData) {
    TraceWrite(kFileTraceLevel, u"InsertFile IN");
    const int result = InsertNew<tvnItem::CFileItem>(*this, tvnItem::kKindFile, [&](auto& file) {
        file.SetcId(id);
        file.SetcIdParent(parentId);
        file.SetcDateModif(modified);
        file.SetcState(state);
        // Taken from the data itself, so the recorded size and the length passed with the raw data
        // agree. The count is in bytes and includes embedded zero bytes; empty data gives 0.
        file.SetcSize(rawData.size());
        file.SetcDateCreat(created);
        file.SetcDateAcces(accessed);
        file.SetcFlagSecu(securityFlag);
        // The pointer leads into this method's own copy of the data, which lives until the method
        // returns and so outlasts the insert.
        file.SetcRawData(reinterpret_cast<const unsigned char*>(rawData.data()), rawData.size());
        file.SetcName(name);
    });
    TraceWrite(kFileTraceLevel, u"InsertFile OUT");
    return result;
}

int CDB::InsertNotes(std::u16string id, std::u16string parentId, std::u16string /*subject*/,
                     std::u16string /*sender*/, Time64Value modified, DWORD state, int /*spare*/,
                     std::u16string data, Time64Value created) {
    TraceWrite(kTraceLevel, u"InsertNotes IN");
    const int result = InsertNew<tvnItem::CNotesItem>(*this, tvnItem::kKindNotes, [&](auto& note) {
        note.SetcId(id);
        note.SetcIdParent(parentId);
        note.SetcDateModif(modified);
        note.SetcState(state);
        // The text is stored as handed in, unlike the bodies of mails, calendar entries and tasks,
        // which are replaced by the punctuation sample.
        note.SetcData(data);
        note.SetcDateCreation(created);
    });
    TraceWrite(kTraceLevel, u"InsertNotes OUT");
    return result;
}

// The raw data is kept as the attachment's stored (escaped) text.
int CDB::InsertAttachment(std::u16string id, std::u16string parentId, std::u16string,
                          std::u16string, std::u16string, std::string rawData, int size) {
    TraceWrite(kTraceLevel, u"InsertNotes IN");
    const int result =
        InsertNew<tvnItem::CAttachedItem>(*this, tvnItem::kKindAttachment, [&](auto& attachment) {
            attachment.SetcId(id);
            attachment.SetcIdParent(parentId);
            attachment.SetcData(rawData);
            // The size comes from the caller and is not compared with the data, unlike in
            // InsertFile. It must not be negative: the cast to an unsigned type would turn -1 into
            // 18446744073709551615.
            attachment.SetcSize(static_cast<std::uint64_t>(size));
        });
    TraceWrite(kTraceLevel, u"InsertNotes OUT");
    return result;
}

// The body is replaced by the punctuation sample, which FillSampleEntry sets. The subject is
// stored unchanged, while InsertTask adds the sample word to it.
int CDB::InsertCalendar(std::u16string id, std::u16string parentId, std::u16string subject,
                        std::u16string sender, Time64Value modified, DWORD state, int read,
                        std::u16string /*body*/, Time64Value received, int importance,
                        int relayState, Time64Value start, Time64Value end) {
    TraceWrite(kTraceLevel, u"InsertMail IN");
    const EntryValues values{id,   parentId, subject,    sender,     modified, state,
                             read, received, importance, relayState, start,    end};
    const int result = InsertNew<tvnItem::CCalendarItem>(
        *this, tvnItem::kKindCalendar, [&](auto& entry) { FillSampleEntry(entry, values); });
    TraceWrite(kTraceLevel, u"InsertMail OUT");
    return result;
}

int CDB::InsertTask(std::u16string id, std::u16string parentId, std::u16string subject,
                    std::u16string sender, Time64Value modified, DWORD state, int read,
                    std::u16string /*body*/, Time64Value received, int importance, int relayState,
                    Time64Value start, Time64Value end, int status, unsigned int progress) {
    TraceWrite(kTraceLevel, u"InsertMail IN");
    // The sample word is appended here, before the shared filling, so that FillSampleEntry can
    // treat both kinds alike. The order must follow the fields of EntryValues.
    const EntryValues values{id,         parentId, subject + Text(sample::kSpacedWord),
                             sender,     modified, state,
                             read,       received, importance,
                             relayState, start,    end};
    const int result = InsertNew<tvnItem::CTaskItem>(*this, tvnItem::kKindTask, [&](auto& task) {
        FillSampleEntry(task, values);
        task.SetcStatus(status);
        // Converted without scaling: a progress of 40 is stored as 40.0, not 0.4.
        task.SetcAdvance(static_cast<double>(progress));
    });
    TraceWrite(kTraceLevel, u"InsertMail OUT%d", result);
    return result;
}

int CDB::InsertDest(std::u16string id, std::u16string parentId, std::u16string,
                    std::u16string address, std::u16string displayName, int flag) {
    TraceWrite(kTraceLevel, u"InsertNotes IN");
    const int result =
        InsertNew<tvnItem::CDestItem>(*this, tvnItem::kKindDest, [&](auto& recipient) {
            recipient.SetcId(id);
            recipient.SetcIdParent(parentId);
            recipient.SetcAdress(address);
            recipient.SetcDisplayName(displayName);
            recipient.SetcFlag(flag);
            // The address type is fixed, so the address passed in should be an SMTP one.
            recipient.SetcAdressType(u"SMTP");
        });
    TraceWrite(kTraceLevel, u"InsertNotes OUT");
    return result;
}

int CDB::InsertBookMark(std::u16string id, std::u16string parentId, std::u16string name,
                        std::u16string link, Time64Value modified, DWORD state) {
    TraceWrite(kFileTraceLevel, u"BookMark IN");
    const int result =
        InsertNew<tvnItem::CBookMarkItem>(*this, tvnItem::kKindBookmark, [&](auto& bookmark) {
            // The id is used as given. The sample series passes a path made from the folder's id,
            // but nothing here depends on that form.
            bookmark.SetcId(id);
            bookmark.SetcIdParent(parentId);
            bookmark.SetcName(name);
            bookmark.SetcWebLink(link);
            bookmark.SetcDateModif(modified);
            bookmark.SetcState(state);
        });
    TraceWrite(kFileTraceLevel, u"BookMark OUT");
    return result;
}

// The body is replaced by the punctuation sample.
int CDB::EmulateReading_InsertPost(std::u16string id, std::u16string parentId,
                                   std::u16string subject, std::u16string sender,
                                   Time64Value modified, DWORD state, int read,
                                   std::u16string /*body*/, int importance, int relayState) {
    TraceWrite(kTraceLevel, u"CDB::EmulateReading_InsertPost IN");
    const MailValues values{id,    parentId, subject,    sender,    modified,
                            state, read,     importance, relayState};
    const int result = InsertNew<tvnItem::CPostItem>(*this, tvnItem::kKindPost, [&](auto& post) {
        // The empty date and the false skip the reception date and the recipients. The three
        // attachments and the flag for them are still set, just as for a mail.
        FillSampleMail(post, values, std::nullopt, false, isUnicode());
    });
    TraceWrite(kTraceLevel, u"CDB::EmulateReading_InsertPost OUT");
    return result;
}

} // namespace tvnDB
