/*
 * Fills a datasource with sample folders and items for the kinds named in its support mask, and
 * offers the single steps for use on their own. A fill keeps its state in one FillRun: the root
 * and main folders come first, then the kinds in a fixed order, since some use folders that
 * earlier ones made. Many steps act only while the run's result is 0, and some kinds restart it so
 * that an earlier failure does not stop them.
 */
#include "tessaro/datasources/db_fill.h"

#include "platform/text/format.h"
#include "tessaro/datasources/item_factory.h"
#include "tessaro/datasources/sample_texts.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/trace_log.h"

#include <iterator>
#include <vector>

namespace tvnDB {

using tvnItem::CurrentTime64;

namespace {

// Grows with every generated item and is never reset, so a second fill in
// the same process never repeats the sample values of the first.
unsigned int sampleNumber = 0;

constexpr DWORD kSampleState = 1;
constexpr int kTraceInfo = 20;
constexpr int kTraceError = 10;

constexpr std::u16string_view kSampleFirstNames[] = {u"Alan",  u"Beatrice", u"Carl",   u"Diane",
                                                     u"Edgar", u"Fiona",    u"Gordon", u"Helen",
                                                     u"Ivan",  u"Judith",   u"Kenneth"};
constexpr std::u16string_view kSampleSurnames[] = {
    u"Archer", u"Baker",  u"Carter", u"Dalton", u"Ellis",  u"Fisher", u"Grant",
    u"Hughes", u"Irving", u"Jensen", u"Keller", u"Lawson", u"Morgan"};
// A number of a range kept for fiction.
constexpr std::u16string_view kSampleMobileNumber = u"+15550100123";
// Taken from the tables, so an added name is drawn without further change. RandomInRange stays
// below low + span, which keeps the index inside the table.
constexpr int kFirstNameCount = static_cast<int>(std::size(kSampleFirstNames));
constexpr int kSurnameCount = static_cast<int>(std::size(kSampleSurnames));

// The classic 15-bit generator of the C library, kept here so that the drawn
// names do not depend on the platform's rand (whose range differs) and so
// that nobody else's use of rand is disturbed.
class SampleGenerator {
public:
    void Seed(std::uint32_t seed) { state_ = seed; }
    // Advances the state, which wraps at 32 bits, and returns its bits 16 to 30, a number from 0
    // to 32767. From state 1 the new state is 1 * 214013 + 2531011 = 2745024, and shifting it by
    // 16 gives 41.
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }

private:
    std::uint32_t state_ = 1;
};

SampleGenerator& Generator() {
    static SampleGenerator generator;
    return generator;
}

// An item made by the factory, given back through the source's FreeItem.
class MadeItem {
public:
    MadeItem(IDB* source, DWORD kind)
        : source_(source), item_(CreateItemByType(static_cast<std::uint32_t>(kind))) {}
    // Runs after a successful InsertItem too, so the source must not hold on to the pointer it was
    // given. The source has to outlive this object.
    ~MadeItem() { source_->FreeItem(item_); }
    MadeItem(const MadeItem&) = delete;
    MadeItem& operator=(const MadeItem&) = delete;

    ISynchronizableItem* get() const { return item_; }
    ISynchronizableItem* operator->() const { return item_; }
    explicit operator bool() const { return item_ != nullptr; }
    // Null stands both for an item that was not made and for one of another type, so one check
    // covers both.
    template <class T> T* As() const { return dynamic_cast<T*>(item_); }

private:
    IDB* source_;
    ISynchronizableItem* item_;
};

bool IsNotFound(int result) {
    return LowCode(result) == kSearchNotFound;
}

// The values every generated item starts with; stops at the first failing step.
int PrepareSample(ISynchronizableItem& item, unsigned int n, bool unicode,
                  const std::u16string& parentId, const Time64Value& date, DWORD state) {
    int result = item.SetDefaultValue(n, unicode);
    if (result == 0)
        result = item.SetcIdParent(parentId);
    if (result == 0)
        result = item.SetcDateModif(date);
    if (result == 0)
        result = item.SetcState(state);
    return result;
}

// The working values of one Fill call. Each folder name is held in its own
// string, which holds the folder's id once the folder is inserted.
struct FillRun {
    IDB* source = nullptr;
    // NewFolder, SetDefault, EnterDefault and FourSamples do nothing while this is not 0; code
    // that must go on regardless assigns it directly or calls Restart.
    int result = 0;
    DWORD mask = 0;
    std::u16string rootId;
    std::u16string currentId;
    // Set by FillKinds before each supported kind, so the items a kind adds itself share one date,
    // while InsertSampleFolder takes its own time.
    Time64Value now;

    std::u16string rootName = u"ROOTNAME/";
    std::u16string nonDefaultName = u"NonDefaultInROOT/";
    std::u16string mainName = u"FOLDER/";
    std::u16string inboxName = u"INBOX/";
    std::u16string draftName = u"DRAFT/";
    std::u16string trashName = u"TRASH/";
    std::u16string outboxName = u"OUTBOX/";
    std::u16string sentName = u"SENT/";
    std::u16string junkName = u"JUNK/";
    std::u16string journalName = u"JOURNAL/";
    std::u16string inboxFolderNames[5] = {u"FOLDER01/", u"FOLDER02/", u"FOLDER03/", u"FOLDER04/",
                                          u"FOLDER05/"};
    std::u16string contactName = u"CONTACT/";
    std::u16string calendarName = u"CALENDAR/";
    std::u16string notesName = u"NOTES/";
    std::u16string taskName = u"TASK/";
    std::u16string bookmarkName = u"BOOKMARK/";
    std::u16string smsName = u"SMS/";
    std::u16string fileName = u"FILE/";

    bool Supports(DWORD kind) const { return (mask & kind) != 0; }

    // A step that restarts does not inherit a failure of the steps before.
    void Restart() { result = source->SetDefaultFolder(rootId, kDefaultRoot); }

    void NewFolder(std::u16string& name, const std::u16string& parentId, DWORD type,
                   unsigned int count) {
        if (result == 0)
            result = DBFill::InsertSampleFolder(source, name, parentId, type, count);
    }
    void SetDefault(const std::u16string& id, int code) {
        if (result == 0)
            result = source->SetDefaultFolder(id, code);
    }
    void EnterDefault(int code) {
        if (result == 0)
            result = source->GetDefaultFolder(currentId, code);
    }
    // Four samples in a row, each taking the next sample number.
    template <class Insert> void FourSamples(Insert insert) {
        // The number moves on only after a success: starting at 7, four good inserts use 7 to 10
        // and leave 11, while a failure on the third leaves 9 for whatever comes next.
        for (int i = 0; i < 4 && result == 0; ++i) {
            result = insert(sampleNumber);
            if (result == 0)
                ++sampleNumber;
        }
    }
    void FourItems(DWORD kind) {
        FourSamples([&](unsigned int n) {
            return DBFill::InsertSampleItem(source, n, currentId, now, kSampleState, kind);
        });
    }
    void FourMails(DWORD subKind) {
        FourSamples([&](unsigned int n) {
            return DBFill::InsertSampleMail(source, n, currentId, now, kSampleState, subKind, 4);
        });
    }
    // Their result is not kept.
    void TypedFolders(DWORD kind) const { DBFill::InsertTypedFolders(source, currentId, kind); }
};

void FillRootAndMainFolders(FillRun& run) {
    run.result = run.source->GetSupportMask(run.mask);
    if (run.result == 0)
        run.result = run.source->GetDefaultFolder(run.rootId, kDefaultRoot);
    if (IsNotFound(run.result)) {
        // Without a root folder one is made, registered by the id that the insert wrote into
        // rootName, and then read back into rootId, the parent for the folders made later.
        run.result = DBFill::InsertSampleFolder(run.source, run.rootName, run.rootId,
                                                tvnItem::kKindFolder, 0);
        run.SetDefault(run.rootName, kDefaultRoot);
        if (run.result == 0)
            run.result = run.source->GetDefaultFolder(run.rootId, kDefaultRoot);
    }
    run.result = DBFill::InsertSampleFolder(run.source, run.nonDefaultName, run.rootId,
                                            tvnItem::kKindFolder, 0);
    run.EnterDefault(kDefaultMain);
    if (IsNotFound(run.result)) {
        // The type is also the kind of the samples, so the main folder receives five folders.
        run.result = DBFill::InsertSampleFolder(run.source, run.mainName, run.rootId,
                                                tvnItem::kKindFolder, 5);
        run.SetDefault(run.mainName, kDefaultMain);
    }
}

void FillMail(FillRun& run) {
    run.Restart();
    // Pointers, because each insert writes the new id into the run's own string; FillPosts later
    // takes the drafts id from there.
    std::u16string* const folders[] = {&run.inboxName,  &run.draftName, &run.trashName,
                                       &run.outboxName, &run.sentName,  &run.junkName,
                                       &run.journalName};
    // Matched to the folders by position, so both lists need the same length and order.
    const int codes[] = {kDefaultInbox, kDefaultDrafts, kDefaultDeleted, kDefaultOutbox,
                         kDefaultSent,  kDefaultJunk,   kDefaultJournal};
    for (std::u16string* folder : folders)
        run.NewFolder(*folder, run.rootId, tvnItem::kKindMail, 5);
    for (std::size_t i = 0; i < std::size(folders); ++i)
        run.SetDefault(*folders[i], codes[i]);

    run.EnterDefault(kDefaultInbox);
    run.FourItems(tvnItem::kKindMail);
    const std::u16string inboxId = run.currentId;
    // The first four folders get five mails each and FOLDER05 stays empty.
    for (std::size_t i = 0; i < std::size(run.inboxFolderNames); ++i)
        run.NewFolder(run.inboxFolderNames[i], inboxId, tvnItem::kKindMail, i < 4 ? 5 : 0);

    for (const int code :
         {kDefaultDrafts, kDefaultDeleted, kDefaultOutbox, kDefaultSent, kDefaultJunk}) {
        run.EnterDefault(code);
        run.FourItems(tvnItem::kKindMail);
    }
}

void FillContacts(FillRun& run) {
    run.EnterDefault(kDefaultContacts);
    DWORD type = tvnItem::kKindContact;
    if (run.Supports(tvnItem::kKindDistributionList))
        type |= tvnItem::kKindDistributionList;
    if (IsNotFound(run.result)) {
        run.result = DBFill::InsertSampleFolder(run.source, run.contactName, run.rootId, type, 5);
        run.SetDefault(run.contactName, kDefaultContacts);
    }
    run.EnterDefault(kDefaultContacts);
    run.FourItems(tvnItem::kKindContact);
    run.TypedFolders(tvnItem::kKindContact);
}

// Puts distribution lists in the contacts folder and registers that same folder as their default.
// If there is no default contacts folder, one is created here, and since it is not registered for
// contacts its id goes into currentId by hand.
void FillDistributionLists(FillRun& run) {
    run.EnterDefault(kDefaultContacts);
    if (IsNotFound(run.result)) {
        run.result = DBFill::InsertSampleFolder(run.source, run.contactName, run.rootId,
                                                tvnItem::kKindContact, 5);
        run.currentId = run.contactName;
    }
    run.SetDefault(run.currentId, kDefaultDistributionLists);
    run.EnterDefault(kDefaultDistributionLists);
    run.FourSamples([&](unsigned int n) {
        return DBFill::InsertSampleDistributionList(run.source, n, run.currentId, run.now,
                                                    kSampleState, 5);
    });
}

void FillCalendar(FillRun& run) {
    run.EnterDefault(kDefaultCalendar);
    // An existing default calendar is replaced by the new folder too.
    if (run.result == 0 || IsNotFound(run.result))
        run.result = DBFill::InsertSampleFolder(run.source, run.calendarName, run.rootId,
                                                tvnItem::kKindCalendar, 5);
    run.SetDefault(run.calendarName, kDefaultCalendar);
    run.EnterDefault(kDefaultCalendar);
    run.FourItems(tvnItem::kKindCalendar);
    if (run.result == 0)
        run.TypedFolders(tvnItem::kKindCalendar);
}

// The shape shared by notes, tasks, favourites and text messages.
void FillKindFolder(FillRun& run, std::u16string& name, DWORD kind, int code, bool typedFolders) {
    // Clears a failure of an earlier kind, so that each of these kinds gets its own try if the
    // root can be set.
    run.Restart();
    run.NewFolder(name, run.rootId, kind, 5);
    run.SetDefault(name, code);
    run.EnterDefault(code);
    run.FourItems(kind);
    if (typedFolders && run.result == 0)
        run.TypedFolders(kind);
}

void FillPosts(FillRun& run) {
    run.Restart();
    // Posts share the drafts folder. draftName holds its id only after FillMail has inserted it,
    // so mail must be filled before posts.
    run.SetDefault(run.draftName, kDefaultPosts);
    run.EnterDefault(kDefaultPosts);
    run.FourItems(tvnItem::kKindPost);
}

void FillMailsWithSubItems(FillRun& run, DWORD subKind) {
    // Assigned directly, so the outcome of the kinds before does not matter. The inbox receives
    // four more mails, each with four sub-items.
    run.result = run.source->GetDefaultFolder(run.currentId, kDefaultInbox);
    run.FourMails(subKind);
}

void FillFiles(FillRun& run) {
    run.Restart();
    for (int i = 0; i < 3; ++i) {
        ++sampleNumber;
        run.result = DBFill::InsertSampleItem(run.source, sampleNumber, run.rootId, run.now,
                                              kSampleState, tvnItem::kKindFolder);
    }
    run.NewFolder(run.fileName, run.rootId, tvnItem::kKindFile, 4);
    run.SetDefault(run.fileName, kDefaultDocuments);
    run.result = run.source->GetDefaultFolder(run.currentId, kDefaultDocuments);
    run.FourItems(tvnItem::kKindFile);
    run.TypedFolders(tvnItem::kKindFile);
}

void FillKinds(FillRun& run) {
    // An unsupported kind is passed over without touching the result, and a supported one gets a
    // fresh time. The order of the calls below matters: mail precedes posts, attachments and
    // recipients, which use its folders, and contacts precede distribution lists, which reuse the
    // contacts folder.
    const auto step = [&run](DWORD kind, auto&& body) {
        if (!run.Supports(kind))
            return;
        run.now = CurrentTime64();
        body();
    };
    step(tvnItem::kKindMail, [&] { FillMail(run); });
    step(tvnItem::kKindContact, [&] { FillContacts(run); });
    step(tvnItem::kKindDistributionList, [&] { FillDistributionLists(run); });
    step(tvnItem::kKindCalendar, [&] { FillCalendar(run); });
    step(tvnItem::kKindNotes,
         [&] { FillKindFolder(run, run.notesName, tvnItem::kKindNotes, kDefaultNotes, true); });
    step(tvnItem::kKindPost, [&] { FillPosts(run); });
    step(tvnItem::kKindTask,
         [&] { FillKindFolder(run, run.taskName, tvnItem::kKindTask, kDefaultTasks, true); });
    step(tvnItem::kKindBookmark, [&] {
        FillKindFolder(run, run.bookmarkName, tvnItem::kKindBookmark, kDefaultFavourites, true);
    });
    step(tvnItem::kKindSms,
         [&] { FillKindFolder(run, run.smsName, tvnItem::kKindSms, kDefaultSms, false); });
    step(tvnItem::kKindAttachment, [&] { FillMailsWithSubItems(run, tvnItem::kKindAttachment); });
    step(tvnItem::kKindDest, [&] { FillMailsWithSubItems(run, tvnItem::kKindDest); });
    // FillFiles starts with a Restart that would drop a failure, so it is entered only while the
    // result is 0, and an error still standing here reaches the caller of Fill.
    if (run.result == 0)
        step(tvnItem::kKindFile, [&] { FillFiles(run); });
}

// Makes count elements as children of the mail and stores copies of them with a single call of the
// passed setter. Kind and Element have to agree: when the factory's object is not an Element, the
// cast gives null and that round is left out without an error. With a count of 0 an empty list is
// stored.
template <class Element>
int AddSampleSubItems(tvnItem::CMailItem* mail, unsigned int count, IDB* source, DWORD kind,
                      int (tvnItem::CMailItem::*store)(std::vector<Element>&)) {
    if (mail == nullptr)
        return kMissingArgument;
    std::u16string mailId;
    mail->GetcId(mailId);
    std::vector<Element> elements;
    int result = 0;
    for (unsigned int i = 0; i < count; ++i) {
        MadeItem made(source, kind);
        auto* element = made.As<Element>();
        if (element == nullptr)
            continue;
        result = element->SetDefaultValue(i, source->isUnicode());
        if (result == 0)
            result = element->SetcIdParent(mailId);
        elements.push_back(*element);
    }
    if (result == 0)
        result = (mail->*store)(elements);
    return result;
}

using ContactFiller = int (*)(ISynchronizableItem*, IDB*, unsigned int);

int FillWithContactsUsing(IDB* source, unsigned int count, ContactFiller filler) {
    TraceWrite(kTraceInfo, u"DBFill::FillWithContacts IN");
    std::u16string folderId;
    source->GetDefaultFolder(folderId, kDefaultContacts);
    int result = 0;
    for (unsigned int i = 0; i < count; ++i) {
        MadeItem contact(source, tvnItem::kKindContact);
        result = contact ? 0 : kMissingArgument;
        if (result == 0) {
            filler(contact.get(), source, i);
            result = contact->SetcIdParent(folderId);
        }
        if (result == 0)
            result = source->InsertItem(contact.get());
        // The first failure ends the loop, and what was inserted before stays: a failure at item 3
        // leaves items 0 to 2 in the source.
        if (result != 0) {
            TraceWrite(kTraceError, u"DBFill::FillWithContacts Stopped processing at item n°%d", i);
            break;
        }
    }
    TraceWrite(kTraceInfo, u"DBFill::FillWithContacts OUT <%d>", result);
    return result;
}

} // namespace

// The second parameter has no name and no effect. Because some kinds restart the run, the returned
// value is the state after the last steps, and a 0 does not prove that every step before
// succeeded.
int DBFill::Fill(IDB* source, DWORD) {
    if (source == nullptr)
        return kMissingArgument;
    TraceWrite(kTraceInfo, u"DBFill::Fill IN");
    FillRun run;
    run.source = source;
    FillRootAndMainFolders(run);
    FillKinds(run);
    TraceWrite(kTraceInfo, u"DBFill::Fill OUT");
    return run.result;
}

int DBFill::FillWithContacts(IDB* source, unsigned int count) {
    return FillWithContactsUsing(source, count, &DBFill::FillDefaultContact);
}

int DBFill::FillWithNamedContacts(IDB* source, unsigned int count) {
    return FillWithContactsUsing(source, count, &DBFill::FillNamedContact);
}

// Numbers the samples from 0 on each call instead of using sampleNumber, so a second call passes
// the same numbers again. The factory's item is checked inside the loop, so a count of 0 returns 0
// even for a kind that cannot be made.
int DBFill::FillWithItems(IDB* source, DWORD kind, const std::u16string& parentId,
                          unsigned int count) {
    TraceWrite(kTraceInfo, u"DBFill::FillWithContacts IN");
    MadeItem item(source, kind);
    int result = 0;
    for (unsigned int i = 0; i < count; ++i) {
        // A kind the factory does not make fails instead of crashing.
        result = item ? item->SetDefaultValue(i, source->isUnicode()) : kMissingArgument;
        if (result == 0)
            result = item->SetcIdParent(parentId);
        if (result == 0)
            result = source->InsertItem(item.get());
        if (result != 0) {
            TraceWrite(kTraceError, u"DBFill::FillWithContacts Stopped processing at item n°%d", i);
            break;
        }
    }
    TraceWrite(kTraceInfo, u"DBFill::FillWithContacts OUT <%d>", result);
    return result;
}

// A kind that the factory cannot make counts as success with nothing inserted, so a run goes on,
// whereas FillWithItems reports kMissingArgument.
int DBFill::InsertSampleItem(IDB* source, unsigned int n, const std::u16string& parentId,
                             const Time64Value& date, DWORD state, DWORD kind) {
    MadeItem item(source, kind);
    if (!item)
        return 0;
    int result = PrepareSample(*item.get(), n, source->isUnicode(), parentId, date, state);
    if (result == 0)
        result = source->InsertItem(item.get());
    return result;
}

// Inserts a folder and then count samples whose kind is the folder's type. The name goes in as the
// wanted id and comes back as the id the folder has after the insert, which callers then use for
// defaults and parents.
int DBFill::InsertSampleFolder(IDB* source, std::u16string& name, const std::u16string& parentId,
                               DWORD type, unsigned int count) {
    const Time64Value now = CurrentTime64();
    MadeItem made(source, tvnItem::kKindFolder);
    auto* folder = made.As<tvnItem::CFolder>();
    if (folder == nullptr)
        return kMissingArgument;
    int result = folder->SetcId(name);
    if (result == 0)
        result = folder->SetcIdParent(parentId);
    if (result == 0)
        result = folder->SetcItemType(static_cast<int>(type));
    if (result == 0)
        result = folder->SetcDateModif(now);
    if (result == 0)
        result = source->InsertItem(folder);
    // Must precede the loop, because the samples take this id as their parent.
    folder->GetcId(name);
    if (result != 0)
        return result;
    for (unsigned int i = 0; i < count; ++i) {
        result = InsertSampleItem(source, sampleNumber, name, now, kSampleState, type);
        if (result != 0)
            break;
        ++sampleNumber;
    }
    return result;
}

int DBFill::InsertTypedFolders(IDB* source, const std::u16string& parentId, DWORD type) {
    DWORD mask = 0;
    source->GetSupportMask(mask);
    if ((mask & tvnItem::kKindFolder) == 0)
        return 0;
    int result = 0;
    for (unsigned int i = 0; i < 4; ++i) {
        std::u16string name = platform::Format(u"FOLDER_%d_type_0x%x", i, type);
        // The index is also the item count, so the folders hold 0, 1, 2 and 3 items. With the
        // extra step below, each folder uses up one number more than its items: starting at 100
        // the items get 101, 103, 104, 106, 107 and 108, and sampleNumber ends at 110.
        result = InsertSampleFolder(source, name, parentId, type, i);
        if (result != 0)
            return result;
        ++sampleNumber;
    }
    return result;
}

// The list goes in before its members, since each member is an item of its own whose parent is the
// id the list has after the insert. With members the returned value is that of the last one; with
// a memberCount of 0 it is the list's own.
int DBFill::InsertSampleDistributionList(IDB* source, unsigned int n,
                                         const std::u16string& parentId, const Time64Value& date,
                                         DWORD state, unsigned int memberCount) {
    MadeItem list(source, tvnItem::kKindDistributionList);
    if (!list)
        return kMissingArgument;
    const bool unicode = source->isUnicode();
    std::u16string listId;
    int result = PrepareSample(*list.get(), n, unicode, parentId, date, state);
    if (result == 0)
        result = source->InsertItem(list.get());
    if (result == 0)
        result = list->GetcId(listId);
    if (result != 0)
        return result;
    // Every member starts afresh: one failing member does not stop the next.
    for (unsigned int i = 0; i < memberCount; ++i) {
        MadeItem member(source, tvnItem::kKindDest);
        if (!member) {
            result = kMissingArgument;
            continue;
        }
        result = member->SetDefaultValue(i, unicode);
        if (result == 0)
            result = member->SetcIdParent(listId);
        if (result == 0)
            result = source->InsertItem(member.get());
    }
    return result;
}

// Sub-items are put into the mail before the one InsertItem, so they reach the source together
// with it. subKind is compared as a whole and not as a mask, so any value other than these two
// kinds gives a plain mail.
int DBFill::InsertSampleMail(IDB* source, unsigned int n, const std::u16string& parentId,
                             const Time64Value& date, DWORD state, DWORD subKind,
                             unsigned int subCount) {
    MadeItem made(source, tvnItem::kKindMail);
    auto* mail = made.As<tvnItem::CMailItem>();
    if (mail == nullptr)
        return kMissingArgument;
    int result = PrepareSample(*mail, n, source->isUnicode(), parentId, date, state);
    if (result == 0 && subKind == tvnItem::kKindDest)
        result = AddSampleRecipients(mail, subCount, source);
    if (result == 0 && subKind == tvnItem::kKindAttachment)
        result = AddSampleAttachments(mail, subCount, source);
    if (result == 0)
        result = source->InsertItem(mail);
    return result;
}

int DBFill::AddSampleRecipients(tvnItem::CMailItem* mail, unsigned int count, IDB* source) {
    return AddSampleSubItems<tvnItem::CDestItem>(mail, count, source, tvnItem::kKindDest,
                                                 &tvnItem::CMailItem::SetcTo);
}

int DBFill::AddSampleAttachments(tvnItem::CMailItem* mail, unsigned int count, IDB* source) {
    return AddSampleSubItems<tvnItem::CAttachedItem>(mail, count, source, tvnItem::kKindAttachment,
                                                     &tvnItem::CMailItem::SetcAttachedFiles);
}

int DBFill::FillDefaultContact(ISynchronizableItem* contact, IDB* source, unsigned int n) {
    if (contact != nullptr)
        contact->SetDefaultValue(n, source->isUnicode());
    return 0;
}

int DBFill::FillNamedContact(ISynchronizableItem* item, IDB*, unsigned int n) {
    const auto now = static_cast<std::uint64_t>(CurrentTime64().Get());
    // The product is cut to 32 bits. For n = 0 the seed is 0 whatever the time, so the draws are
    // 38 and 7719, the indexes 0 and 3, and the first contact is always Alan Dalton, with 0000 in
    // front.
    Generator().Seed(static_cast<std::uint32_t>(now * n));
    const int firstIndex = RandomInRange(0, kFirstNameCount);
    const int surnameIndex = RandomInRange(0, kSurnameCount);

    auto* contact = dynamic_cast<tvnItem::CContactItem*>(item);
    if (contact == nullptr)
        return 1;
    const std::u16string_view chosenFirstName = kSampleFirstNames[firstIndex];
    // The number is padded to at least four digits, so 7 gives 0007 and 12345 stays whole. It
    // keeps the contacts of one call apart when the same names are drawn, as there are only 11 *
    // 13 = 143 pairs.
    const std::u16string firstName =
        platform::Format(u"%.04d", n) + std::u16string(chosenFirstName);
    const std::u16string lastName(kSampleSurnames[surnameIndex]);
    contact->SetcFirstName(firstName);
    contact->SetcLastName(lastName);
    contact->SetcSubject(firstName + u" " + lastName);
    // Takes the initial from the plain name, because firstName begins with a digit. Alan Dalton
    // gives a.dalton in front of the domain.
    std::u16string address(1, chosenFirstName.front());
    address += u"." + lastName + u"@" + std::u16string(sample::kFirstMailDomain);
    contact->SetcEmail1(ToLower(address));
    contact->SetcEmail1Type(u"SMTP");
    contact->SetcCellularPhone(std::u16string(kSampleMobileNumber));
    return 0;
}

// Maps a draw of 0 to 32767 onto low to low + span - 1. The quotient stays below 1, so with low 0
// and span 11 a draw of 16384 gives 5.5 and thus 5, and 32767 gives 10.
int DBFill::RandomInRange(int low, int span) {
    const int drawn = Generator().Next();
    return low + static_cast<int>(drawn / 32768.0 * span);
}

} // namespace tvnDB
