/*
 * Exercises the mail store through its public calls and checks both what those calls report and
 * what lies on disk. The fixture supplies a temporary folder and its own registry file; the tests
 * build a store there with WinMailStoreBuilder, change it through folder objects, and read it back
 * through folder figures or listings. Where a change has to outlast its store, the builder sits in
 * an inner block, so the next one starts from the files. The journal tests fork a second process
 * that dies with the store open or writes to the journal itself. The cost tests compare running
 * totals kept for the whole process, so they work with differences or ratios.
 */
#include "platform/winmail/store_namespace.h"

#include "platform/files/test_support/file_locks.h"
#include "platform/registry/registry_fixture.h"
#include "platform/winmail/test_support/winmail_store_builder.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace platform::winmail;
namespace fs = std::filesystem;

// One text part with no Content-Type and no X-Priority, so it lists with subject "s" and priority
// 3, and its header block alone can stand for it. One test also compares its length with the
// stored file's size.
const std::string Mail = "From: a@example.org\r\nSubject: s\r\n\r\nbody\r\n";

// Googletest makes a new fixture object for each test, so a test starts with an empty folder and a
// registry of its own.
class StoreNamespace : public ::testing::Test {
protected:
    // The registry file lies in the test's own folder, so a "Store Root" seeded by one test does
    // not reach the next.
    void SetUp() override { platform::UseRegistryFile(folder.path() / "registry.reg"); }
    void TearDown() override {
        // Injected failures are kept outside the fixture. One that a test set and never used up
        // would otherwise strike the next test's call of the same method.
        ClearStoreFailures();
        platform::UseRegistryFile({});
    }

    // Walks a folder from its first message and returns the numbers in listing order. Any result
    // other than S_OK ends the walk and is left in `last`, so an empty vector can be told apart:
    // E_FAIL for an empty folder, S_FALSE for a walk that reached its end.
    std::vector<MESSAGEID> Messages(IStoreFolder* opened) {
        std::vector<MESSAGEID> ids;
        MESSAGEPROPS props;
        HENUMSTORE handle = nullptr;
        HRESULT step = opened->GetFirstMessage(0, 0, MESSAGEID_FIRST, &props, &handle);
        for (; step == S_OK; step = opened->GetNextMessage(handle, 0, &props)) {
            ids.push_back(props.dwMessageId);
            // The subject is task memory owned by the record. It has to go before the next step
            // fills the same record, or the pointer to it would be lost.
            opened->FreeMessageProps(&props);
        }
        last = step;
        if (handle != nullptr)
            opened->GetMessageClose(handle);
        return ids;
    }

    // Outlives the builders and folder objects, which are locals of the test bodies, so the files
    // are still there while a store writes its index on letting go.
    tvn::testfiles::TemporaryFolder folder;
    // The result that ended the latest Messages() walk; it means nothing before the first one.
    HRESULT last = S_OK;
};

TEST_F(StoreNamespace, NewStoreHasTheSpecialFoldersBelowTheTopAndLocalFolders) {
    WinMailStoreBuilder builder(folder.path() / "Windows Mail");
    IStoreNamespace* store = builder.Namespace();
    ASSERT_NE(store, nullptr);
    FOLDERPROPS props;
    HENUMSTORE handle = nullptr;
    std::vector<std::pair<LONG, std::string>> found;
    for (HRESULT step = store->GetFirstSubFolder(FOLDERID_ROOT, &props, &handle); step == S_OK;
         step = store->GetNextSubFolder(handle, &props))
        found.emplace_back(props.sfType, props.szName);
    store->GetSubFolderClose(handle);
    // Comparing whole vectors fixes the order and the number of sub-folders as well as their
    // names: "Local Folders" first, with no special type, then the six special ones.
    EXPECT_EQ(found, (std::vector<std::pair<LONG, std::string>>{{FOLDER_NOTSPECIAL, "Local Folders"},
                                                                {FOLDER_INBOX, "Inbox"},
                                                                {FOLDER_OUTBOX, "Outbox"},
                                                                {FOLDER_SENT, "Sent Items"},
                                                                {FOLDER_DELETED, "Deleted Items"},
                                                                {FOLDER_DRAFT, "Drafts"},
                                                                {FOLDER_JUNK, "Junk E-mail"}}));
    // In the namespace the inbox is a sub-folder of the top, beside "Local Folders", yet on disk
    // its directory lies inside "Local Folders".
    EXPECT_TRUE(fs::is_directory(folder.path() / "Windows Mail" / "Local Folders" / "Inbox"));
}

TEST_F(StoreNamespace, MessagesAreFilesNamedByTheirNumberAndSurviveAReopen) {
    STOREFOLDERID work = 0;
    MESSAGEID id = 0;
    {
        WinMailStoreBuilder builder(folder.path() / "Windows Mail");
        // The slash belongs to the name and does not nest: the folder's directory is the single
        // "Work_Old", with the slash replaced.
        work = builder.AddFolder(builder.Special(FOLDER_INBOX), "Work/Old");
        id = builder.AddMessage(work, Mail, MSG_UNREAD);
        ASSERT_NE(id, 0u);
    }
    const fs::path directory = folder.path() / "Windows Mail" / "Local Folders" / "Inbox" / "Work_Old";
    // The ending is 13 characters: a dash, eight hex digits and ".eml". Number 26, for example,
    // gives "-0000001a.eml".
    char suffix[20];
    std::snprintf(suffix, sizeof suffix, "-%08x.eml", id);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    // A length above 13 demands at least one character before the dash, and the last 13 must spell
    // this message's number.
    EXPECT_TRUE(names[0].size() > 13 && names[0].substr(names[0].size() - 13) == suffix) << names[0];

    // This namespace is given no path, so it can find the store only through the registry, and the
    // folder and message numbers from before must still hold in what it loads.
    IStoreNamespace* store = nullptr;
    ASSERT_EQ(CreateStoreNamespace(&store), S_OK);
    ASSERT_EQ(store->Initialize(nullptr, 0), S_OK);
    IStoreFolder* opened = nullptr;
    ASSERT_EQ(store->OpenFolder(work, 0, &opened), S_OK);
    MESSAGEPROPS props;
    // Asked without MSGPROPS_FAST, because a fast record carries no subject to compare.
    ASSERT_EQ(opened->GetMessageProps(id, 0, &props), S_OK);
    EXPECT_EQ(props.dwState, MSG_UNREAD);
    EXPECT_STREQ(props.pszSubject, "s");
    opened->FreeMessageProps(&props);
    opened->Release();
    store->Release();
}

TEST_F(StoreNamespace, EnumerationsEndWithFailOnEmptyAndFalseAtTheEnd) {
    WinMailStoreBuilder builder(folder.path() / "Windows Mail");
    IStoreFolder* inbox = nullptr;
    ASSERT_EQ(builder.Namespace()->OpenSpecialFolder(FOLDER_INBOX, 0, &inbox), S_OK);
    EXPECT_TRUE(Messages(inbox).empty());
    EXPECT_EQ(last, E_FAIL);
    const MESSAGEID first = builder.AddMessage(builder.Special(FOLDER_INBOX), Mail);
    const MESSAGEID second = builder.AddMessage(builder.Special(FOLDER_INBOX), Mail);
    // The folder object was opened while the inbox was empty, so this also shows that it sees
    // messages added later, in the order they were added.
    EXPECT_EQ(Messages(inbox), (std::vector<MESSAGEID>{first, second}));
    EXPECT_EQ(last, S_FALSE);
    inbox->Release();
}

TEST_F(StoreNamespace, DeletingOutsideDeletedItemsMovesThereAndInsideDeletesForGood) {
    WinMailStoreBuilder builder(folder.path() / "Windows Mail");
    IStoreNamespace* store = builder.Namespace();
    MESSAGEID id = builder.AddMessage(builder.Special(FOLDER_INBOX), Mail);
    IStoreFolder* inbox = nullptr;
    IStoreFolder* deleted = nullptr;
    ASSERT_EQ(store->OpenSpecialFolder(FOLDER_INBOX, 0, &inbox), S_OK);
    ASSERT_EQ(store->OpenSpecialFolder(FOLDER_DELETED, 0, &deleted), S_OK);
    MESSAGEIDLIST list;
    list.cMsgs = 1;
    list.prgdwMsgId = &id;
    ASSERT_EQ(inbox->DeleteMessages(&list, 0, nullptr), S_OK);
    EXPECT_TRUE(Messages(inbox).empty());
    std::vector<MESSAGEID> moved = Messages(deleted);
    ASSERT_EQ(moved.size(), 1u);
    // The move gives the message a new number, so the second deletion has to take its number from
    // the listing of Deleted Items.
    EXPECT_NE(moved[0], id);
    list.prgdwMsgId = &moved[0];
    ASSERT_EQ(deleted->DeleteMessages(&list, 0, nullptr), S_OK);
    EXPECT_TRUE(Messages(deleted).empty());

    // A folder goes the same way: the second deletion removes it.
    const STOREFOLDERID work = builder.AddFolder(FOLDERID_LOCAL_STORE, "Work");
    builder.AddMessage(work, Mail);
    ASSERT_EQ(store->DeleteFolder(work, 0), S_OK);
    FOLDERPROPS props;
    // Unlike a message, a folder keeps its number when it moves to Deleted Items, so the same
    // `work` is asked for here and deleted again below.
    ASSERT_EQ(store->GetFolderProps(work, 0, &props), S_OK);
    ASSERT_EQ(store->DeleteFolder(work, 0), S_OK);
    EXPECT_EQ(store->GetFolderProps(work, 0, &props), STORE_E_NOTFOUND);
    EXPECT_FALSE(fs::exists(folder.path() / "Windows Mail" / "Local Folders" / "Deleted Items" / "Work"));
    // Special folders stay.
    EXPECT_EQ(store->DeleteFolder(builder.Special(FOLDER_INBOX), 0), E_ACCESSDENIED);
    EXPECT_EQ(store->RenameFolder(builder.Special(FOLDER_INBOX), 0, "Other"), E_ACCESSDENIED);
    inbox->Release();
    deleted->Release();
}

TEST_F(StoreNamespace, InjectedFailuresChangeNothing) {
    WinMailStoreBuilder builder(folder.path() / "Windows Mail");
    const STOREFOLDERID inbox = builder.Special(FOLDER_INBOX);
    // Without a count the failure strikes one call only. The AddMessage below uses it up and
    // reports it as number 0, which is why the last AddMessage of this test can succeed.
    InjectStoreFailure("SaveMessage", E_ACCESSDENIED);
    EXPECT_EQ(builder.AddMessage(inbox, Mail), 0u);
    InjectStoreFailure("CreateFolder", E_OUTOFMEMORY);
    EXPECT_EQ(builder.AddFolder(inbox, "x"), 0u);
    FOLDERPROPS props;
    // Reads the figures from the store itself, to show that the refused calls left neither a
    // message nor a sub-folder behind.
    ASSERT_EQ(builder.Namespace()->GetFolderProps(inbox, 0, &props), S_OK);
    EXPECT_EQ(props.cMessage, 0u);
    EXPECT_EQ(props.cSubFolders, 0);
    EXPECT_NE(builder.AddMessage(inbox, Mail), 0u);
}

TEST_F(StoreNamespace, RefusesAStoreRootThatIsNotAnAbsolutePath) {
    platform::SeedRegistry(StoreRootRegistryText("relative/Windows Mail"));
    IStoreNamespace* store = nullptr;
    // Creating the namespace succeeds whatever the registry holds, since the store's place is read
    // only in Initialize. The object still has to be released after Initialize fails.
    ASSERT_EQ(CreateStoreNamespace(&store), S_OK);
    EXPECT_EQ(store->Initialize(nullptr, 0), E_FAIL);
    store->Release();
}

TEST_F(StoreNamespace, AFolderCostsTheSameStepsPerMessageAtTenTimesTheMessages) {
    FOLDERPROPS small;
    FOLDERPROPS large;
    const double fewSteps = StoreStepsPerMessage(folder.path() / "small", WindowsMailLayout(), 1000, &small);
    const double manySteps = StoreStepsPerMessage(folder.path() / "large", WindowsMailLayout(), 10000, &large);
    EXPECT_EQ(small.cMessage, 1000u);
    EXPECT_EQ(large.cMessage, 10000u);
    EXPECT_EQ(large.cUnread, 10000u);
    // With no steps counted at all, the comparison below would hold as 0 <= 0 and prove nothing.
    ASSERT_GT(fewSteps, 0);
    // A ratio leaves room for small fixed costs. With 2 steps per message at 1,000, up to 3 are
    // allowed at 10,000; a query that went over the whole folder for each message would come out
    // near 20.
    EXPECT_LE(manySteps, 1.5 * fewSteps) << fewSteps << " steps per message at 1,000, " << manySteps
                                         << " at 10,000";
}

// Changes write what changed, not the whole index, however many messages
// the store holds.
TEST_F(StoreNamespace, AChangeCostsTheSameStepsAndBytesAtTenTimesTheMessages) {
    EXPECT_EQ(ExtraWorkAtTenTimesTheMessages(folder.path(), WindowsMailLayout()), "");
}

// A large store's changes go to its index's journal, each on disk when its
// call returns: a process that dies with the store open leaves all it did.
// The last namespace to let go of the store writes the index whole again.
TEST_F(StoreNamespace, ALargeStoreKeepsTheChangesOfAProcessThatDiedAndItsIndexTakesThemAtTheEnd) {
    const fs::path root = folder.path() / "Windows Mail";
    const fs::path journal = root / "store.index-journal";
    STOREFOLDERID inbox = 0;
    STOREFOLDERID deleted = 0;
    std::vector<MESSAGEID> ids;
    {
        WinMailStoreBuilder builder(root);
        inbox = builder.Special(FOLDER_INBOX);
        deleted = builder.Special(FOLDER_DELETED);
        // A thousand messages make the index large enough for later changes to go to the journal
        // instead of a whole rewrite; a small store would leave no journal to look for.
        ids = builder.AddMessages(inbox, Mail, 1000, MSG_UNREAD);
    }
    // Marks one message read and deletes another in a store opened just for that. With ids[1] as
    // the message to delete, a successful call never returns: the process ends inside it.
    const auto change = [&](MESSAGEID read, MESSAGEID gone) {
        WinMailStoreBuilder builder(root);
        IStoreFolder* opened = nullptr;
        if (FAILED(builder.Namespace()->OpenFolder(inbox, 0, &opened)))
            return false;
        MESSAGEIDLIST first{sizeof(MESSAGEIDLIST), 1, &read};
        MESSAGEIDLIST second{sizeof(MESSAGEIDLIST), 1, &gone};
        const bool done = opened->MarkMessagesAsRead(TRUE, 0, &first) == S_OK &&
                          opened->DeleteMessages(&second, 0, nullptr) == S_OK;
        opened->Release();
        // _exit runs no destructors, so the builder never lets go of the store and the index is
        // not written whole. What survives is what the two calls had already put on disk.
        if (done && gone == ids[1])
            _exit(0); // dies with the store open
        return done;
    };
    // No builder is alive in this process at the fork, so the child opens the store on its own and
    // the parent holds no copy in memory that could hide a lost change.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(change(ids[0], ids[1]) ? 0 : 1);
    // The child exits with 0 only from inside change(), once both calls have succeeded; if
    // change() returns, it returned false and the child exits with 1.
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(fs::exists(journal));

    using Figures = std::pair<DWORD, DWORD>;
    // Opens the store anew for each question, so the figures come from the files. EXPECT is used
    // because a failing ASSERT does a bare return, which a lambda returning a value cannot
    // contain.
    const auto figures = [&](STOREFOLDERID id) {
        WinMailStoreBuilder builder(root);
        FOLDERPROPS props;
        EXPECT_EQ(builder.Namespace()->GetFolderProps(id, 0, &props), S_OK);
        return Figures{props.cMessage, props.cUnread};
    };
    // From 1,000 unread messages, ids[0] was marked read (999 unread) and ids[1], still unread,
    // was moved away: 999 messages with 998 unread here, and one unread message in Deleted Items.
    EXPECT_EQ(figures(inbox), (Figures{999, 998}));
    EXPECT_EQ(figures(deleted), (Figures{1, 1}));
    ASSERT_TRUE(change(ids[2], ids[3]));
    // This time change() returned normally, so its builder let go of the store, the index was
    // written whole and the journal removed.
    EXPECT_FALSE(fs::exists(journal));
    // The second change takes one more of each: ids[2] read and ids[3] moved leave 998 messages
    // with 996 unread, and Deleted Items now holds two, both unread.
    EXPECT_EQ(figures(inbox), (Figures{998, 996}));
    EXPECT_EQ(figures(deleted), (Figures{2, 2}));
}

// Another program's change that lands in the journal just before this one's
// own block is read at the next refresh, and the index written whole at the
// end keeps it.
TEST_F(StoreNamespace, AChangeAnotherProgramJournalsJustBeforeThisOnesIsKept) {
    const fs::path root = folder.path() / "Windows Mail";
    const fs::path journal = root / "store.index-journal";
    STOREFOLDERID inbox = 0;
    std::vector<MESSAGEID> ids;
    {
        WinMailStoreBuilder builder(root);
        inbox = builder.Special(FOLDER_INBOX);
        ids = builder.AddMessages(inbox, Mail, 1000, MSG_UNREAD);
    }
    {
        WinMailStoreBuilder builder(root);
        IStoreFolder* opened = nullptr;
        ASSERT_EQ(builder.Namespace()->OpenFolder(inbox, 0, &opened), S_OK);
        MESSAGEIDLIST first{sizeof(MESSAGEIDLIST), 1, &ids[0]};
        // This first change brings the journal into being, which the child relies on: it opens the
        // file without O_CREAT.
        ASSERT_EQ(opened->MarkMessagesAsRead(TRUE, 0, &first), S_OK);
        ASSERT_TRUE(fs::exists(journal));
        // The other program holds the journal while this one's change waits to
        // write, then adds its own block: the message it deleted for good.
        int locked[2], go[2];
        ASSERT_EQ(::pipe(locked), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            // For message 6 the block is "gone 6\n", 7 bytes, so the text written is "block
            // 7\ngone 6\ncommit\n". The length counts the record lines only, neither the "block"
            // line nor the "commit" line.
            const std::string block = "gone " + std::to_string(ids[5]) + "\n";
            const std::string text = "block " + std::to_string(block.size()) + "\n" + block + "commit\n";
            const int descriptor = ::open(journal.c_str(), O_WRONLY | O_APPEND);
            char byte = 0;
            // The chain runs strictly left to right: take the lock, report it, wait for the go,
            // append the block. The lock is given up when the process ends, so the waiting change
            // can only write after the block.
            const bool done = descriptor >= 0 && ::flock(descriptor, LOCK_EX) == 0 &&
                              ::write(locked[1], &byte, 1) == 1 && ::read(go[0], &byte, 1) == 1 &&
                              ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ::_exit(done ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        char byte = 0;
        // Blocks until the child has the lock. Started earlier, the marking below might write
        // first, and the order under test would not arise.
        ASSERT_EQ(::read(locked[0], &byte, 1), 1);
        struct stat status {};
        ASSERT_EQ(::stat(journal.c_str(), &status), 0);
        MESSAGEIDLIST second{sizeof(MESSAGEIDLIST), 1, &ids[2]};
        // The call waits for the lock the child holds, so it needs a thread of its own.
        // std::launch::async forces one; a deferred call would not start until get(), long after
        // the child had finished.
        auto marking = std::async(std::launch::async, [&] { return opened->MarkMessagesAsRead(TRUE, 0, &second); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Waits until some locker is seen waiting on the journal's inode, so that the child's
        // block lands while this change is already under way. The deadline keeps the loop from
        // running forever.
        while (!platform::testing::WaitsForLock(status.st_ino) && std::chrono::steady_clock::now() < deadline) {
        }
        ASSERT_EQ(::write(go[1], &byte, 1), 1);
        int exit = 0;
        ASSERT_EQ(::waitpid(child, &exit, 0), child);
        EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0);
        EXPECT_EQ(marking.get(), S_OK);
        // The folder object shares the store, so it has to go before the block ends; then the
        // builder's end is what lets go of the store and folds the journal into the index.
        opened->Release();
        for (int descriptor : {locked[0], locked[1], go[0], go[1]})
            ::close(descriptor);
    }
    EXPECT_FALSE(fs::exists(journal));
    WinMailStoreBuilder builder(root);
    FOLDERPROPS props;
    ASSERT_EQ(builder.Namespace()->GetFolderProps(inbox, 0, &props), S_OK);
    EXPECT_EQ(props.cMessage, 999u) << "the other program's delete is kept";
    // Of 1,000 unread messages, ids[0] and ids[2] were marked read here and ids[5] was removed by
    // the child while unread: 1,000 - 3 = 997.
    EXPECT_EQ(props.cUnread, 997u);
}

// The figures follow every way a message comes, changes and goes.
TEST_F(StoreNamespace, FolderFiguresFollowEveryChange) {
    WinMailStoreBuilder builder(folder.path() / "Windows Mail");
    IStoreNamespace* store = builder.Namespace();
    const STOREFOLDERID inboxId = builder.Special(FOLDER_INBOX);
    const STOREFOLDERID deletedId = builder.Special(FOLDER_DELETED);
    // A braced list is evaluated left to right, so ids follows the order of adding: two unread
    // messages, then one already read.
    std::vector<MESSAGEID> ids = {builder.AddMessage(inboxId, Mail, MSG_UNREAD),
                                  builder.AddMessage(inboxId, Mail, MSG_UNREAD),
                                  builder.AddMessage(inboxId, Mail)};
    IStoreFolder* inbox = nullptr;
    IStoreFolder* deleted = nullptr;
    ASSERT_EQ(store->OpenFolder(inboxId, 0, &inbox), S_OK);
    ASSERT_EQ(store->OpenFolder(deletedId, 0, &deleted), S_OK);
    auto figures = [&](STOREFOLDERID id) {
        FOLDERPROPS props;
        EXPECT_EQ(store->GetFolderProps(id, 0, &props), S_OK);
        return std::make_pair(props.cMessage, props.cUnread);
    };
    using Figures = std::pair<DWORD, DWORD>;
    EXPECT_EQ(figures(inboxId), (Figures{3, 2}));
    MESSAGEIDLIST first{sizeof(MESSAGEIDLIST), 1, &ids[0]};
    // This list hides the fixture's `last` inside the test body; Messages() below still writes its
    // result to the fixture's member and leaves the list alone.
    MESSAGEIDLIST last{sizeof(MESSAGEIDLIST), 1, &ids[2]};
    ASSERT_EQ(inbox->MarkMessagesAsRead(TRUE, 0, &first), S_OK);
    EXPECT_EQ(figures(inboxId), (Figures{3, 1}));
    // The mask names the bits to change and the state gives their new values, so this turns the
    // read message unread and brings the count from 1 back to 2.
    ASSERT_EQ(inbox->SetFlags(&last, MSG_UNREAD, MSG_UNREAD, nullptr), S_OK);
    EXPECT_EQ(figures(inboxId), (Figures{3, 2}));
    MESSAGEIDLIST second{sizeof(MESSAGEIDLIST), 1, &ids[1]};
    ASSERT_EQ(inbox->DeleteMessages(&second, 0, nullptr), S_OK);
    // ids[1] was unread when it moved, so both figures drop by one here and both rise by one in
    // Deleted Items.
    EXPECT_EQ(figures(inboxId), (Figures{2, 1}));
    EXPECT_EQ(figures(deletedId), (Figures{1, 1}));
    std::vector<MESSAGEID> moved = Messages(deleted);
    ASSERT_EQ(moved.size(), 1u);
    MESSAGEIDLIST inTrash{sizeof(MESSAGEIDLIST), 1, &moved[0]};
    ASSERT_EQ(deleted->DeleteMessages(&inTrash, 0, nullptr), S_OK);
    EXPECT_EQ(figures(deletedId), (Figures{0, 0}));
    // Another namespace's change is read with the index.
    builder.AddMessages(inboxId, Mail, 3, MSG_UNREAD);
    // Two messages with one unread, plus three unread ones, make 5 and 4.
    EXPECT_EQ(figures(inboxId), (Figures{5, 4}));
    inbox->Release();
    deleted->Release();
}

// A listing takes each message's figures from its header block, however that
// block ends, and never reads the body for them.
TEST_F(StoreNamespace, AListingReadsEachMessagesHeadersAndNotItsBody) {
    const std::string body(1 << 20, 'x');
    // Puts 5,010 bytes ahead of the Subject field, so a reader that looked only at a short first
    // piece of the file would miss it.
    const std::string longHeader = "X-Long: " + std::string(5000, 'y') + "\r\n";
    // The cases differ in how the header block ends: at an empty line after CRLF or bare LF, at
    // the end of the file, or at a line that is no field. Two of them carry a second Subject after
    // that end, which must not be taken.
    const struct {
        std::string bytes;
        const char* subject;
        DWORD priority;
    } cases[] = {
        {"Subject: crlf\r\nX-Priority: 1\r\n\r\n" + body + "\r\nSubject: not this\r\n", "crlf", 1},
        {"Subject: lf\nX-Priority: 5\n\n" + body + "\n", "lf", 5},
        {"Subject: no body\r\nX-Priority: 3", "no body", 3},
        {longHeader + "Subject: after a long header\r\n\r\n" + body, "after a long header", 3},
        {"Subject: folded\r\n line\r\n\r\n" + body, "folded line", 3},
        {"Subject: ended by a text line\r\nnot a field\r\nSubject: body\r\n\r\n" + body,
         "ended by a text line", 3},
    };
    WinMailStoreBuilder builder(folder.path() / "Windows Mail");
    const STOREFOLDERID inboxId = builder.Special(FOLDER_INBOX);
    for (const auto& each : cases)
        builder.AddMessages(inboxId, each.bytes, 1);
    IStoreFolder* inbox = nullptr;
    ASSERT_EQ(builder.Namespace()->OpenFolder(inboxId, 0, &inbox), S_OK);
    const std::size_t before = MessageBytesRead();
    MESSAGEPROPS props;
    HENUMSTORE handle = nullptr;
    std::size_t index = 0;
    std::vector<std::pair<MESSAGEID, DWORD>> sizes;
    for (HRESULT step = inbox->GetFirstMessage(0, 0, MESSAGEID_FIRST, &props, &handle); step == S_OK;
         step = inbox->GetNextMessage(handle, 0, &props), ++index) {
        // Guards the array accesses below should the listing give more messages than were added;
        // the count after the loop catches the opposite.
        ASSERT_LT(index, std::size(cases));
        EXPECT_STREQ(props.pszSubject, cases[index].subject) << index;
        EXPECT_EQ(props.priority, cases[index].priority) << index;
        sizes.emplace_back(props.dwMessageId, props.cbMessage);
        inbox->FreeMessageProps(&props);
    }
    inbox->GetMessageClose(handle);
    EXPECT_EQ(index, std::size(cases));
    // Five of the six messages carry a body of 1 MiB, so reading even one of them would go far
    // past this limit of 65,536 bytes.
    EXPECT_LT(MessageBytesRead() - before, std::size_t{64 * 1024});
    // A fast walk gives the same sizes without opening a message file.
    const std::size_t opened = MessageFileReads();
    std::vector<std::pair<MESSAGEID, DWORD>> fastSizes;
    for (HRESULT step = inbox->GetFirstMessage(MSGPROPS_FAST, 0, MESSAGEID_FIRST, &props, &handle);
         step == S_OK; step = inbox->GetNextMessage(handle, 0, &props)) {
        EXPECT_EQ(props.pszSubject, nullptr);
        fastSizes.emplace_back(props.dwMessageId, props.cbMessage);
        inbox->FreeMessageProps(&props);
    }
    inbox->GetMessageClose(handle);
    EXPECT_EQ(MessageFileReads(), opened);
    EXPECT_EQ(fastSizes, sizes);
    // The size is the whole message's.
    for (const auto& [id, size] : sizes) {
        void* object = nullptr;
        ASSERT_EQ(inbox->OpenMessage(id, platform::mime::IID_IStream, &object), S_OK);
        auto* stream = static_cast<platform::mime::IStream*>(object);
        EXPECT_EQ(size, stream->Bytes().size()) << id;
        stream->Release();
    }
    inbox->Release();
}

// A message's header block stands for it only when one text part is all it
// holds; any other shape is to be opened whole.
TEST_F(StoreNamespace, AMessagesHeaderAloneIsGivenOnlyForOneTextPart) {
    // With no Content-Type a message counts as plain text, and type names are compared without
    // regard to case, so "TEXT/HTML" passes. A multipart, a forwarded message or a non-text type
    // gives S_FALSE, even when a multipart holds just one text part.
    const struct {
        std::string bytes;
        HRESULT expected;
    } cases[] = {
        {"Subject: plain\r\nContent-Type: text/plain\r\n\r\nbody\r\n", S_OK},
        {"Subject: no type\r\n\r\nbody\r\n", S_OK},
        {"Subject: html\r\nContent-Type: TEXT/HTML; charset=utf-8\r\n\r\n<p>x</p>\r\n", S_OK},
        {"Subject: mixed\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
         "Content-Type: text/plain\r\n\r\nx\r\n--b--\r\n",
         S_FALSE},
        {"Subject: alternative\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\n\r\nx\r\n--b--\r\n",
         S_FALSE},
        {"Subject: a file\r\nContent-Type: application/pdf\r\n\r\n%PDF\r\n", S_FALSE},
        {"Subject: forwarded\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\nx\r\n", S_FALSE},
    };
    WinMailStoreBuilder builder(folder.path() / "Windows Mail");
    const STOREFOLDERID inboxId = builder.Special(FOLDER_INBOX);
    std::vector<MESSAGEID> ids;
    for (const auto& each : cases)
        ids.push_back(builder.AddMessage(inboxId, each.bytes));
    IStoreFolder* inbox = nullptr;
    ASSERT_EQ(builder.Namespace()->OpenFolder(inboxId, 0, &inbox), S_OK);
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(cases[index].bytes);
        IMimeMessage* header = nullptr;
        ASSERT_EQ(inbox->OpenMessageHeader(ids[index], &header), cases[index].expected);
        // S_FALSE counts as success for SUCCEEDED(), so a caller has to look at the exact result
        // or the pointer; the pointer stays null in that case.
        EXPECT_EQ(header != nullptr, cases[index].expected == S_OK);
        if (header != nullptr)
            header->Release();
    }
    IMimeMessage* none = nullptr;
    EXPECT_EQ(inbox->OpenMessageHeader(0x7777, &none), STORE_E_NOTFOUND);
    inbox->Release();
}

} // namespace

namespace {

// The file of a message, found by the number its name ends with.
fs::path MessageFileOf(const fs::path& store, MESSAGEID id) {
    char ending[16];
    std::snprintf(ending, sizeof ending, "%08x.eml", static_cast<unsigned>(id));
    // Searches the whole tree, so the caller needs no folder path. If no file matches, the empty
    // path returned makes the caller's fs::remove give false and its assertion stop the test.
    for (const auto& entry : fs::recursive_directory_iterator(store))
        if (entry.path().filename().string().ends_with(ending))
            return entry.path();
    return {};
}

} // namespace

// A message is read from its file in one open: a message whose file is gone,
// or has something else in its place, is not found, and a pipe there does not
// hold the reader.
TEST_F(StoreNamespace, AMessageWithoutARegularFileIsNotFoundWhicheverWayItIsOpened) {
    WinMailStoreBuilder builder(folder.path() / "Windows Mail");
    const STOREFOLDERID inboxId = builder.Special(FOLDER_INBOX);
    const std::vector<MESSAGEID> ids = builder.AddMessages(inboxId, Mail, 4);
    IStoreFolder* inbox = nullptr;
    ASSERT_EQ(builder.Namespace()->OpenFolder(inboxId, 0, &inbox), S_OK);
    const fs::path store = folder.path() / "Windows Mail";
    // The three paths are looked up while the files still exist, since they are found by listing
    // the directories.
    const fs::path gone = MessageFileOf(store, ids[0]);
    const fs::path directory = MessageFileOf(store, ids[1]);
    const fs::path pipe = MessageFileOf(store, ids[2]);
    ASSERT_TRUE(fs::remove(gone));
    ASSERT_TRUE(fs::remove(directory));
    fs::create_directory(directory);
    ASSERT_TRUE(fs::remove(pipe));
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a plain
    // blocking open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    for (const MESSAGEID id : {ids[0], ids[1], ids[2]}) {
        SCOPED_TRACE(id);
        void* object = nullptr;
        EXPECT_EQ(inbox->OpenMessage(id, platform::mime::IID_IMimeMessage, &object), STORE_E_NOTFOUND);
        EXPECT_EQ(inbox->OpenMessage(id, platform::mime::IID_IStream, &object), STORE_E_NOTFOUND);
        IMimeMessage* header = nullptr;
        EXPECT_EQ(inbox->OpenMessageHeader(id, &header), STORE_E_NOTFOUND);
    }
    // The untouched fourth message shows that the refusals above come from the replaced files and
    // not from the folder as a whole.
    void* object = nullptr;
    ASSERT_EQ(inbox->OpenMessage(ids[3], platform::mime::IID_IStream, &object), S_OK);
    auto* stream = static_cast<platform::mime::IStream*>(object);
    ULONGLONG size = 0;
    EXPECT_EQ(stream->Seek(0, platform::mime::STREAM_SEEK_END, &size), S_OK);
    EXPECT_EQ(size, Mail.size());
    stream->Release();
    IMimeMessage* header = nullptr;
    ASSERT_EQ(inbox->OpenMessageHeader(ids[3], &header), S_OK);
    header->Release();
    inbox->Release();
}
