/*
 * Fills a source with fixed sample folders, mails, contacts, files and bookmarks, chosen by the
 * bits of a mode word. CDB::emulateReading makes one SampleRun, which first settles a root folder
 * and then runs the requested sets in a fixed order. The sets walk through the constant tables and
 * insert each row through the CDB. They share one result and the folder ids found on the way, so
 * an earlier set can decide whether later guarded steps run and where later items go.
 */
#include "tessaro/datasources/cdb.h"

#include "platform/text/format.h"
#include "tessaro/datasources/sample_texts.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/toolbox/trace_log.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The sample sets are fixed: their ids, names, dates and states are what the
// reading, display and synchronisation runs over a sample source look for, so
// the tables below must not be tidied up (the misspellings included).

namespace tvnDB {

namespace {

using tvnItem::CSuperItem;

// For mails and folders, Second uses the ids of First again, but leaves some entries out, changes
// values and moves mails between boxes. Reading First and then Second thus looks like a source
// that changed in between.
enum class Variant { First, Second };

// Guarded: a step runs only while the result is 0 and replaces it.
// Summed: every step runs and adds its code.
enum class Style { Guarded, Summed };

std::u16string Number(int n) {
    return platform::Format(u"%d", n);
}

// Puts nothing between the word and rest; a rest that needs a space brings it along, as " Dodo"
// does.
std::u16string Word(std::u16string_view rest) {
    return std::u16string(sample::kWord) + std::u16string(rest);
}

// ---- Folder-and-mail sets ----

struct MailValues {
    // Filled by position in the tables: {26, 1, 2, 10, 1, 1} is modified 26, state 1, read 2,
    // received 10, importance 1, relay state 1. Moving a field silently changes the meaning of
    // every row.
    std::int64_t modified;
    DWORD state;
    int read;
    std::int64_t received;
    int importance;
    int relayState;
};

// Shared by all drafts in both variants, so the drafts do not differ between the two sets.
constexpr MailValues kDraftValues{1, 0x1001, 2, 10, 1, 1};

struct DraftMail {
    const char16_t* id;
    const char16_t* subject;
    // Empty for iddraft4, which gives the set one draft without a sender.
    const char16_t* sender;
    const char16_t* body;
};

constexpr DraftMail kDraftMails[] = {
    {u"iddraft0", u"subjectdraft0", u"fromdraft0", u"Bodymove draft0"},
    {u"iddraft1", u"subjectdraft1", u"fromdraft1", u"Bodymove dratf1"},
    {u"iddraft2", u"subjectdraft2", u"fromdraft2", u"Bodymove draft2"},
    {u"iddraft3", u"subjectdraft3", u"fromdraft3", u"Bodymove draft3"},
    {u"iddraft4", u"subjectdraft4", u"", u"Bodymove draft4"},
};

enum class Box { Outbox, Sent };

struct MovingPlace {
    // Only names the box. The real folder id is known once the run has asked the source, and
    // MakeMails then picks outboxId_ or sentId_.
    Box box;
    std::int64_t modified;
    DWORD state;
};

struct MovingMail {
    // The same in both variants; only the place, the modified date and the state change. Mail 0
    // goes from the outbox (modified 1, state 1) to the sent box (modified 11, state 0).
    std::int64_t received;
    MovingPlace first;
    MovingPlace second;
};

// Mail n is "idmovemove" + n; the second variant moves it between the boxes.
constexpr MovingMail kMovingMails[] = {
    {10, {Box::Outbox, 1, 1}, {Box::Sent, 11, 0}},
    {11, {Box::Sent, 2, 2}, {Box::Outbox, 2, 0}},
    {12, {Box::Sent, 3, 2}, {Box::Sent, 13, 0}},
};

struct RootMail {
    // Appended to "id", "subject" and "from": "c1" gives idc1, subjectc1 and fromc1. The body is
    // written out in full because c1 to c4 share the body "Bodyc".
    const char16_t* suffix;
    const char16_t* body;
    MailValues first;
    // When false, second is an empty placeholder that MakeMails must not use. The first variant
    // makes all 16 root mails, the second only the 8 with the suffixes 0 to 7.
    bool inSecond;
    MailValues second;
};

constexpr RootMail kRootMails[] = {
    {u"0", u"Body0", {1, 1, 2, 10, 1, 1}, true, {1, 0, 2, 10, 1, 1}},
    {u"1", u"Body1", {1, 2, 1, 1, 2, 0x106}, true, {2, 0, 2, 1, 1, 1}},
    {u"2", u"Body2", {2, 1, 2, 2, 1, 1}, true, {12, 0, 1, 12, 0, 0x105}},
    {u"3", u"Body3", {3, 2, 1, 3, 2, 0x106}, true, {13, 0, 1, 13, 0, 0x105}},
    {u"4", u"Body4", {4, 0x10, 2, 4, 1, 1}, true, {4, 0, 2, 4, 1, 1}},
    {u"5", u"Body5", {5, 0x10, 2, 5, 1, 1}, true, {5, 0, 2, 5, 2, 1}},
    {u"6", u"Body6", {6, 8, 2, 6, 0, 1}, true, {6, 0, 2, 16, 2, 0x106}},
    {u"7", u"Body7", {7, 8, 2, 7, 2, 1}, true, {7, 0, 2, 17, 1, 0x106}},
    {u"8", u"Body8", {8, 1, 2, 8, 1, 1}, false, {}},
    {u"9", u"Body9", {9, 2, 2, 9, 1, 1}, false, {}},
    {u"a", u"Bodya", {10, 8, 2, 10, 1, 0x105}, false, {}},
    {u"b", u"Bodyb", {11, 8, 2, 11, 1, 0x105}, false, {}},
    {u"c1", u"Bodyc", {12, 0x20, 2, 12, 1, 1}, false, {}},
    {u"c2", u"Bodyc", {13, 0x20, 2, 12, 1, 1}, false, {}},
    {u"c3", u"Bodyc", {14, 0x20, 2, 12, 1, 1}, false, {}},
    {u"c4", u"Bodyc", {15, 0x120, 2, 12, 1, 1}, false, {}},
};

struct SampleFolder {
    const char16_t* id;
    const char16_t* name;
    DWORD state;
    // Handed to the source as a figure. The sets put no items into these folders, so it is not a
    // count of what was inserted.
    int itemCount;
    DWORD itemKind;
    // All 21 rows of kFolders are in the first variant. The second leaves out idFolder0,
    // idFolder6, idFolderCalendar4 and idFolderTask4 and so makes 17.
    bool inFirst;
    bool inSecond;
};

// The folders after the out and sent boxes.
constexpr SampleFolder kFolders[] = {
    {u"idFolder0", u"NomFolder0", 1, 1, tvnItem::kKindMail, true, false},
    {u"idFolder1", u"NomFolder1", 1, 1, tvnItem::kKindMail, true, true},
    {u"idFolder2", u"NomFolder2", 1, 1, tvnItem::kKindMail, true, true},
    {u"idFolder3", u"NomFolder3", 1, 1, tvnItem::kKindMail, true, true},
    {u"idFolder4", u"NomFolder4", 1, 0, tvnItem::kKindMail, true, true},
    {u"idFolder5", u"NomFolder5", 1, 0, tvnItem::kKindMail, true, true},
    {u"idFolder6", u"idFolder6", 0x20, 0, tvnItem::kKindMail, true, false},
    {u"idFolderCalendar1", u"NomFolderCalendar1", 1, 1, tvnItem::kKindCalendar, true, true},
    {u"idFolderCalendar2", u"NomFolderCalendar2", 1, 0, tvnItem::kKindCalendar, true, true},
    {u"idFolderCalendar3", u"NomFolderCalendar3", 1, 0, tvnItem::kKindCalendar, true, true},
    {u"idFolderCalendar4", u"idFolderCalendar4", 0x20, 0, tvnItem::kKindCalendar, true, false},
    {u"idFolderNotes1", u"NomNotes1", 1, 1, tvnItem::kKindNotes, true, true},
    {u"idFolderNotes2", u"NomNotes2", 1, 0, tvnItem::kKindNotes, true, true},
    {u"idFolderNotes3", u"NomNotes3", 1, 0, tvnItem::kKindNotes, true, true},
    {u"idFolderTask1", u"NomTask1", 1, 1, tvnItem::kKindTask, true, true},
    {u"idFolderTask2", u"NomTask2", 1, 0, tvnItem::kKindTask, true, true},
    {u"idFolderTask3", u"NomTask3", 1, 0, tvnItem::kKindTask, true, true},
    {u"idFolderTask4", u"NomTask4", 0x20, 0, tvnItem::kKindTask, true, false},
    {u"idFolderContact1", u"NomContact1", 1, 1, tvnItem::kKindContact, true, true},
    {u"idFolderContact2", u"NomContact2", 1, 0, tvnItem::kKindContact, true, true},
    {u"idFolderContact3", u"NomContact3", 1, 0, tvnItem::kKindContact, true, true},
};

// Kept apart from kFolders because they are made only for the own store. MakeSmsFolders does not
// look at the two variant flags.
constexpr SampleFolder kSmsFolders[] = {
    {u"idFolderSMS1", u"NomSMS1", 1, 1, tvnItem::kKindSms, true, true},
    {u"idFolderSMS2", u"NomSMS2", 1, 0, tvnItem::kKindSms, true, true},
    {u"idFolderSMS3", u"NomSMS3", 1, 0, tvnItem::kKindSms, true, true},
};

constexpr std::int64_t kFolderDate = 10;

// ---- Contact set of the address book ----

constexpr int kFirstEmailCounts[] = {1, 2, 3, 1, 2, 3, 3, 3};
// Position n holds the number of addresses of contact n. Against the first set, contacts 0 to 5
// stay the same, 6 and 7 go from 3 addresses to 1 and 2, and 8 to 14 are new.
constexpr int kSecondEmailCounts[] = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 3, 3, 3};
// The numbers become part of the list ids, so a repeated number inserts the same id again:
// idGroupContact1 comes twice here, and the second set goes through 1 to 4 five times.
constexpr int kFirstGroupNumbers[] = {1, 2, 3, 4, 1};
constexpr int kSecondGroupNumbers[] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};
constexpr std::int64_t kContactDate = 26;

// ---- File sets ----

struct FileSubFolder {
    bool wordPrefix; // the name starts with the sample word and a space
    const char16_t* name;
    int filled; // item count and sub-folders flag alike
};

constexpr FileSubFolder kFileSubFolders[] = {
    {true, u" Dodo", 1}, {false, u"Dede", 1}, {true, u" Dada", 1},
    {false, u"Didi", 0}, {false, u"Dudu", 0},
};
// Made before the five common sub-folders, which gives the second file set six of them.
constexpr FileSubFolder kSecondOnlySubFolder{false, u"Dydy", 1};

enum class Link { BareHost, HttpModified1, Http, HttpModified2 };

std::u16string LinkText(Link link) {
    const std::u16string http(sample::kSecondWebAddress);
    switch (link) {
    case Link::BareHost:
        return std::u16string(sample::kFirstWebAddress);
    case Link::HttpModified1:
        return http + u"/modifed1";
    case Link::Http:
        return http;
    case Link::HttpModified2:
        return http + u"/modifed2";
    }
    // Reached only for a value that is none of the enumerators.
    return http;
}

// Entries under the root folder take the root id as parent and as id prefix;
// the others go to the empty parent with their id as it stands.
struct SampleBookmark {
    // Decides the parent and the id prefix together, so an entry cannot have the root's id in
    // front and lie elsewhere.
    bool underRoot;
    bool wordPrefix;
    const char16_t* id;
    const char16_t* name;
    Link link;
    std::int64_t modified;
    DWORD state;
};

constexpr SampleBookmark kBookmarks[] = {
    {true, false, u"\\idFileBookMark001.url", u"idFileBookMark0010", Link::BareHost, 10, 1},
    {true, false, u"\\idFileBookMark002.url", u"idFileBookMark0020", Link::HttpModified1, 11, 1},
    {true, false, u"\\idFileBookMark003.url", u"idFileBookMark0030", Link::Http, 10, 1},
    {true, false, u"\\idFileBookMark004.url", u"idFileBookMark0040", Link::HttpModified2, 11, 2},
    {false, true, u" idFileBookMark001.url", u" idFileBookMark0011", Link::BareHost, 10, 1},
    {false, true, u" idFileBookMark002.url", u" idFileBookMark0021", Link::HttpModified1, 11, 1},
    {false, false, u"\\idFileBookMark003.url", u"idFileBookMark0031", Link::Http, 10, 1},
    {false, false, u"\\idFileBookMark004.url", u"idFileBookMark0041", Link::HttpModified2, 11, 2},
};

// Pairs of id and name. They are inserted under the literal parent "ROOT", next to the folder made
// by MakeRoot, whatever id the source gave that folder.
constexpr const char16_t* kFoldersBesideRoot[][2] = {
    {u"ROOT\\ROOT2", u"ROOT2"},
    {u"ROOT\\ROOT3", u"ROOT3"},
    {u"ROOT\\ROOT4", u"ROOT4"},
    {u"ROOT\\ROOT5", u"ROOT5"},
};

struct SampleFile {
    bool underRoot;
    bool wordPrefix;
    const char16_t* id;
    const char16_t* name;
};

// The first id joins "Dudu" and the file name with a forward slash.
constexpr SampleFile kFiles[] = {
    {true, false, u"\\Dudu/DuduSingleFile.lost", u"DuduSingleFile.lost"},
    {true, false, u"\\idFile000.txt", u"idFile0001.txt"},
    {true, false, u"\\idFile001.txt", u"idFile0011.txt"},
    {true, false, u"\\idFile002.txt", u"idFile0021.txt"},
    {true, false, u"\\idFile003.txt", u"idFile0031.txt"},
    {false, true, u" idFile000.txt", u" idFile0000.txt"},
    {false, true, u" idFile001.txt", u" idFile0010.txt"},
    {false, false, u"\\idFile002.txt", u"idFile0020.txt"},
    {false, false, u"\\idFile003.txt", u"idFile0030.txt"},
};
// Both variants use this id with a different name, so the log file appears as renamed between the
// first and the second set.
constexpr const char16_t* kLogFileId = u"\\idFile004.log";
constexpr const char16_t* kFirstLogFileName = u"idFile004.log";
constexpr const char16_t* kSecondLogFileName = u"idFile0040.log";
constexpr char kFileContent[] = "data data data data data";

constexpr std::int64_t kFileDate = 10;

// ---- Loose mails ----

constexpr MailValues kLooseMailValues{26, 1, 2, 10, 1, 1};

// Runs one call of emulateReading: holds the result and the ids the sets
// work under.
class SampleRun {
public:
    explicit SampleRun(CDB& source) : source_(source) {}

    int Run(DWORD mode) {
        // Wins over all other bits: with it set, not even the root folder is made.
        if ((mode & EMULATE_NOTHING) != 0)
            return 0;
        MakeRoot();
        // Every set needs rootId_, so without a root the run ends here with the code of that step.
        if (result_ != 0)
            return result_;
        // The order of the sets is part of the behaviour, since result_ passes from one to the
        // next. After a failure, guarded steps of later sets are skipped, while summed ones still
        // run and add their codes.
        if ((mode & EMULATE_PIM_FIRST) != 0)
            MakePimSet(Variant::First);
        if ((mode & EMULATE_PIM_SECOND) != 0)
            MakePimSet(Variant::Second);
        if ((mode & EMULATE_FILES_FIRST) != 0)
            MakeFileSet(Variant::First);
        if ((mode & EMULATE_FILES_SECOND) != 0)
            MakeFileSet(Variant::Second);
        if ((mode & EMULATE_LOOSE_MAILS_FIRST) != 0)
            MakeFirstLooseMails();
        if ((mode & EMULATE_LOOSE_MAILS_SECOND) != 0)
            MakeSecondLooseMails();
        return result_;
    }

private:
    bool IsAddressBook() const { return source_.kind == kSourceKindAddressBook; }
    bool IsOwnStore() const { return source_.kind == kSourceKindOwnStore; }

    // A step whose code counts in the given style.
    template <class Step> void Counted(Style style, Step step) {
        if (style == Style::Summed) {
            Add(step());
            return;
        }
        // Steps come in as callables so that a skipped step makes no call to the source at all.
        if (result_ == 0)
            result_ = step();
    }

    // A step whose code is not looked at; a guarded part still skips it
    // after a failure.
    template <class Step> void NotCounted(Style style, Step step) {
        if (style == Style::Guarded && result_ != 0)
            return;
        step();
    }

    // A plain 32-bit sum can wrap to 0 (two codes with the top bit, or codes
    // of opposite sign) and would report a failed run as a success; a
    // failure therefore never leaves the result at 0.
    void Add(int code) {
        if (code == 0)
            return;
        // Added as unsigned values, for which wrapping is defined, while signed overflow is not.
        // With 0x80000000 twice the sum wraps to 0, and the newer code is kept instead.
        const auto sum = static_cast<std::uint32_t>(result_) + static_cast<std::uint32_t>(code);
        result_ = sum != 0 ? static_cast<int>(sum) : code;
    }

    void MakeRoot() {
        // An address book gets no new folder; its default contacts folder serves as the root.
        if (IsAddressBook()) {
            result_ = source_.GetDefaultFolder(rootId_, kDefaultContacts);
            return;
        }
        CSuperItem root(tvnItem::kKindFolder);
        root.SetcId(u"ROOT\\ROOT1");
        root.SetcState(1);
        root.SetcIdParent(u"ROOT");
        // The name belongs to CFolder, not to the wrapper, and is set only if the wrapper really
        // holds a folder.
        if (auto* folder = dynamic_cast<tvnItem::CFolder*>(root.GetItem()))
            folder->SetcNom(u"ROOT1");
        result_ = source_.InsertItem(&root);
        // The source may give the folder an id of its own.
        root.GetcId(rootId_);
    }

    // ---- Folder-and-mail sets ----

    void MakePimSet(Variant variant) {
        // For an address book the same two mode bits mean contacts and distribution lists; no
        // mails or folders are made.
        if (IsAddressBook()) {
            MakeContactSet(variant);
            return;
        }
        if (variant == Variant::First)
            MakeFirstPimSet();
        else
            MakeSecondPimSet();
    }

    // The order matters: the root first becomes the default folder for several codes, the two
    // boxes then take over outbox and sent, and the ids are read back last because MakeMails files
    // mails under them. The first failure stops all later steps and remains the result.
    void MakeFirstPimSet() {
        constexpr Style style = Style::Guarded;
        for (int code : {kDefaultInbox, kDefaultDrafts, kDefaultDeleted, kDefaultNotes})
            Counted(style, [&] { return source_.SetDefaultFolder(rootId_, code); });
        // Skipped after an earlier failure; the assignment that depends on its answer is then
        // skipped as well.
        NotCounted(style, [&] { AskPostsSupport(); });
        if (postsSupported_)
            Counted(style, [&] { return source_.SetDefaultFolder(rootId_, kDefaultPosts); });
        for (int code : {kDefaultTasks, kDefaultCalendar, kDefaultContacts})
            Counted(style, [&] { return source_.SetDefaultFolder(rootId_, code); });
        MakeOutAndSentBoxes(style);
        // Drafts was pointed at the root above. The ids are asked for rather than assumed, because
        // a source may replace the ids proposed to it.
        Counted(style, [&] { return source_.GetDefaultFolder(draftsId_, kDefaultDrafts); });
        Counted(style, [&] { return source_.GetDefaultFolder(outboxId_, kDefaultOutbox); });
        Counted(style, [&] { return source_.GetDefaultFolder(sentId_, kDefaultSent); });
        MakeMails(Variant::First, style);
        MakeFolders(Variant::First, style);
        if (IsOwnStore())
            MakeSmsFolders(style);
    }

    // The default-folder assignments of this set never change the result.
    void MakeSecondPimSet() {
        constexpr Style style = Style::Summed;
        for (int code : {kDefaultInbox, kDefaultDrafts, kDefaultDeleted})
            source_.SetDefaultFolder(rootId_, code);
        MakeOutAndSentBoxes(style);
        for (int code : {kDefaultContacts, kDefaultTasks, kDefaultCalendar, kDefaultNotes})
            source_.SetDefaultFolder(rootId_, code);
        AskPostsSupport();
        if (postsSupported_)
            source_.SetDefaultFolder(rootId_, kDefaultPosts);
        TraceWrite(40, u"CDB::emulateReading 2");
        // These three lookups do not touch the result, whereas in the first set a failed lookup
        // ends the remaining steps.
        source_.GetDefaultFolder(draftsId_, kDefaultDrafts);
        source_.GetDefaultFolder(outboxId_, kDefaultOutbox);
        source_.GetDefaultFolder(sentId_, kDefaultSent);
        MakeMails(Variant::Second, style);
        MakeFolders(Variant::Second, style);
        // Guarded inside a summed set: the SMS folders are made only if nothing counted in this
        // call has failed so far. Add keeps that test reliable, as it does not let a failure
        // return to 0.
        if (IsOwnStore())
            MakeSmsFolders(Style::Guarded);
    }

    void AskPostsSupport() {
        // Starts at 0, so a source that leaves the mask alone counts as one without posts.
        DWORD mask = 0;
        source_.GetSupportMask(mask);
        postsSupported_ = (mask & tvnItem::kKindPost) != 0;
    }

    // The two boxes make themselves the outbox and the sent-items folder.
    void MakeOutAndSentBoxes(Style style) {
        Counted(style, [&] {
            return source_.InsertFolder(u"OutBox_bis", rootId_, Time64Value(kFolderDate), 1,
                                        u"OutBox_bis", 1, tvnItem::kKindMail, 0, kDefaultOutbox);
        });
        Counted(style, [&] {
            return source_.InsertFolder(u"SentBox_bis", rootId_, Time64Value(kFolderDate), 1,
                                        u"SentBox_bis", 1, tvnItem::kKindMail, 0, kDefaultSent);
        });
    }

    int InsertMail(const std::u16string& id, const std::u16string& parentId,
                   const std::u16string& subject, const std::u16string& sender,
                   const std::u16string& body, const MailValues& values) {
        // The source takes the body between the read value and the received date, so its argument
        // order differs from that of MailValues. Both dates are turned into Time64Value here.
        return source_.InsertMail(id, parentId, subject, sender, Time64Value(values.modified),
                                  values.state, values.read, body, Time64Value(values.received),
                                  values.importance, values.relayState);
    }

    void MakeMails(Variant variant, Style style) {
        for (const DraftMail& mail : kDraftMails)
            Counted(style, [&] {
                return InsertMail(mail.id, draftsId_, mail.subject, mail.sender, mail.body,
                                  kDraftValues);
            });
        int n = 0;
        for (const MovingMail& mail : kMovingMails) {
            const MovingPlace& place = variant == Variant::First ? mail.first : mail.second;
            // Counted outside the step, so the number stays tied to the table row even when the
            // step is skipped.
            const std::u16string number = Number(n++);
            // Read value, importance and relay state are the same for all moving mails: 2, 1 and
            // 1. In the second variant, mail 0 becomes idmovemove0 under sentId_ with modified 11,
            // state 0 and received 10.
            const MailValues values{place.modified, place.state, 2, mail.received, 1, 1};
            Counted(style, [&] {
                return InsertMail(
                    u"idmovemove" + number, place.box == Box::Outbox ? outboxId_ : sentId_,
                    u"subjectmove" + number, u"frommove" + number, u"Bodymove" + number, values);
            });
        }
        for (const RootMail& mail : kRootMails) {
            // Must come before the values are chosen, as the second values of these rows are
            // empty.
            if (variant == Variant::Second && !mail.inSecond)
                continue;
            const std::u16string suffix = mail.suffix;
            Counted(style, [&] {
                return InsertMail(u"id" + suffix, rootId_, u"subject" + suffix, u"from" + suffix,
                                  mail.body, variant == Variant::First ? mail.first : mail.second);
            });
        }
    }

    void MakeFolder(const SampleFolder& folder, Style style) {
        Counted(style, [&] {
            // The two closing zeros stand for no sub-folders and no default-folder code; only the
            // out and sent boxes pass such a code.
            return source_.InsertFolder(folder.id, rootId_, Time64Value(kFolderDate), folder.state,
                                        folder.name, folder.itemCount, folder.itemKind, 0, 0);
        });
    }

    void MakeFolders(Variant variant, Style style) {
        for (const SampleFolder& folder : kFolders) {
            if (variant == Variant::First ? folder.inFirst : folder.inSecond)
                MakeFolder(folder, style);
        }
    }

    void MakeSmsFolders(Style style) {
        for (const SampleFolder& folder : kSmsFolders)
            MakeFolder(folder, style);
    }

    // ---- Contact set of the address book (always guarded) ----

    void MakeContactSet(Variant variant) {
        SuperItemList folders;
        // Listed with an empty parent id, and its code is not counted. If no folder comes back,
        // nothing is inserted and rootId_ stays the default contacts folder.
        source_.GetFolderList(folders, std::u16string(), 1);
        // Every later set of the call works under the last listed folder.
        for (const CSuperItem& folder : folders) {
            folder.GetcId(rootId_);
            MakeContacts(variant);
            const std::vector<tvnItem::CDestItem> members = SampleMembers();
            MakeDistributionLists(variant, members);
        }
    }

    void MakeContacts(Variant variant) {
        // The two arrays have 8 and 15 entries and thus different types; naming the span on one
        // side gives both branches a common type.
        const std::span<const int> counts = variant == Variant::First
                                                ? std::span<const int>(kFirstEmailCounts)
                                                : kSecondEmailCounts;
        for (std::size_t n = 0; n < counts.size(); ++n) {
            Counted(Style::Guarded, [&] {
                // The folder id goes in front, so contact 0 gets a different id in each listed
                // folder. The distribution lists below have no such prefix and repeat their ids
                // from folder to folder.
                return source_.InsertContact(rootId_ + u"idContact" + Number(static_cast<int>(n)),
                                             rootId_, Time64Value(kContactDate), counts[n]);
            });
        }
    }

    std::vector<tvnItem::CDestItem> SampleMembers() {
        std::vector<tvnItem::CDestItem> members;
        tvnItem::CDestItem member;
        for (unsigned int i = 0; i < 3; ++i) {
            // One object is filled again for each of the three members; the vector holds copies,
            // so earlier entries are not affected.
            member.SetDefaultValue(i, source_.isUnicode());
            members.push_back(member);
        }
        return members;
    }

    void MakeDistributionLists(Variant variant, const std::vector<tvnItem::CDestItem>& members) {
        const std::span<const int> numbers = variant == Variant::First
                                                 ? std::span<const int>(kFirstGroupNumbers)
                                                 : kSecondGroupNumbers;
        for (int m : numbers) {
            Counted(Style::Guarded, [&] {
                return source_.EmulateReading_InsertDistributionList(
                    u"idGroupContact" + Number(m), rootId_, u"GroupContactName" + Number(m),
                    Time64Value(kContactDate), 1, members);
            });
        }
    }

    // ---- File sets (summed) ----

    void MakeFileSet(Variant variant) {
        // The code of this call is dropped; only the inserts of the set add to the result.
        source_.SetDefaultFolder(rootId_, kDefaultRoot);
        if (variant == Variant::Second)
            MakeFileSubFolder(kSecondOnlySubFolder);
        for (const FileSubFolder& folder : kFileSubFolders)
            MakeFileSubFolder(folder);
        for (const SampleBookmark& bookmark : kBookmarks)
            MakeBookmark(bookmark);
        for (const auto& [id, name] : kFoldersBesideRoot)
            Add(source_.InsertFolder(id, u"ROOT", Time64Value(kFolderDate), 1, name, 0,
                                     tvnItem::kKindFile, 0, 0));
        for (const SampleFile& file : kFiles)
            MakeFile(IdOf(file.underRoot, file.wordPrefix, file.id),
                     file.underRoot ? rootId_ : std::u16string(),
                     NameOf(file.wordPrefix, file.name));
        // Inserted last, with the same id and empty parent in both variants; just the name depends
        // on the variant.
        MakeFile(kLogFileId, std::u16string(),
                 variant == Variant::First ? kFirstLogFileName : kSecondLogFileName);
    }

    std::u16string NameOf(bool wordPrefix, const char16_t* rest) const {
        return wordPrefix ? Word(rest) : std::u16string(rest);
    }

    // A sample-word entry beside the root reads "\" + word + rest.
    std::u16string IdOf(bool underRoot, bool wordPrefix, const char16_t* rest) const {
        // A word entry gets its backslash here, while other entries carry one in the table. With
        // root id R, "\idFile001.txt" becomes R\idFile001.txt; beside the root it stays as it is.
        const std::u16string tail = wordPrefix ? u"\\" + Word(rest) : std::u16string(rest);
        return underRoot ? rootId_ + tail : tail;
    }

    void MakeFileSubFolder(const FileSubFolder& folder) {
        const std::u16string name = NameOf(folder.wordPrefix, folder.name);
        // The name with its word prefix is also the last part of the id. The filled value goes in
        // twice, as item count and as sub-folders flag.
        Add(source_.InsertFolder(rootId_ + u"\\" + name, rootId_, Time64Value(kFolderDate), 1, name,
                                 folder.filled, tvnItem::kKindFile, folder.filled, 0));
    }

    void MakeBookmark(const SampleBookmark& bookmark) {
        Add(source_.InsertBookMark(IdOf(bookmark.underRoot, bookmark.wordPrefix, bookmark.id),
                                   bookmark.underRoot ? rootId_ : std::u16string(),
                                   NameOf(bookmark.wordPrefix, bookmark.name),
                                   LinkText(bookmark.link), Time64Value(bookmark.modified),
                                   bookmark.state));
    }

    void MakeFile(const std::u16string& id, const std::u16string& parentId,
                  const std::u16string& name) {
        // All three dates are the same, and each file gets the same content, so files differ only
        // in id, parent and name.
        Add(source_.InsertFile(id, parentId, Time64Value(kFileDate), 1, name, 0,
                               Time64Value(kFileDate), Time64Value(kFileDate), 1, kFileContent));
    }

    // ---- Loose mails (summed) ----

    void MakeFirstLooseMails() {
        const std::u16string senders[] = {u"test1",
                                          u"test2",
                                          u"test3",
                                          std::u16string(sample::kGivenNames[0]),
                                          std::u16string(sample::kGivenNames[1]),
                                          std::u16string(sample::kGivenNames[2])};
        // Senders and ids run through all six, bodies repeat after three: mail 4 is id4 from the
        // second given name with the body Body1. The ids id0 to id5 also occur among the root
        // mails, but here the parent is empty.
        for (int i = 0; i < 6; ++i)
            Add(InsertMail(u"id" + Number(i), std::u16string(), u"subject" + Number(i), senders[i],
                           u"Body" + Number(i % 3), kLooseMailValues));
    }

    void MakeSecondLooseMails() {
        for (int i = 0; i < 6; ++i) {
            // Gives 0, 1, 2, 0, 1, 2, so each of three mails is inserted twice with identical
            // values. A source that refuses the repeats adds its codes to the result, and the loop
            // still goes on.
            const std::u16string n = Number(i % 3);
            Add(InsertMail(u"id" + n, std::u16string(), u"subject" + n, u"from" + n, u"Body" + n,
                           kLooseMailValues));
        }
    }

    CDB& source_;
    int result_ = 0;
    // Parent for most steps. In an address book, MakeContactSet changes it for each listed folder.
    std::u16string rootId_;
    // This id and the next two are empty until a folder-and-mail set has asked the source for
    // them.
    std::u16string draftsId_;
    std::u16string outboxId_;
    std::u16string sentId_;
    bool postsSupported_ = false;
};

} // namespace

int CDB::emulateReading(DWORD mode) {
    TraceWrite(20, u"CDB::emulateReading IN");
    // Made anew for each call, so neither the result nor the ids of an earlier call carry over.
    SampleRun run(*this);
    const int result = run.Run(mode);
    TraceWrite(20, u"CDB::emulateReading OUT <0x%.08x>", result);
    return result;
}

} // namespace tvnDB
