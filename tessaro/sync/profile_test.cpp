/*
 * Checks the profile manager against real folders: what it creates, lists, selects and deletes,
 * how passwords and account settings are kept, and what interrupted saves leave behind. The
 * fixture roots its manager in a folder inside a temporary one, so tests can compare the manager's
 * answers with the files on disk. The kill tests run the work in a forked child that dies at the
 * n-th flush or store step; the parent then opens the same folder with a new manager, as a later
 * start would. They raise n until a run ends by itself, and finally demand a minimum of
 * interruptions, so a loop that interrupts nothing cannot pass. Where a synchronisation is needed,
 * an in-memory source plays the PC.
 */
#include "platform/files/replacing_file.h"
#include "platform/text/encoding.h"
#include "tessaro/app_services/application.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/datasources/test_support/memory_source.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/store/test_support/pulled_drive.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_pass.h"
#include "tessaro/sync/sync_rules.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <vector>

namespace {

using namespace tvnSync;
using tvn::testfiles::TemporaryFolder;
namespace fs = std::filesystem;

using NoStoreRules = RecordingStoreRules;

// Counts only notifications that are a CProfileManagerNotification: the cast gives null for any
// other kind and the count stays. An instance local to a test has to be detached before it goes
// out of scope, since the fixture's manager lives longer.
class SelectionCounter : public Observer {
public:
    void Update(Observable*, INotification* notification) override {
        if (dynamic_cast<CProfileManagerNotification*>(notification))
            ++selections;
    }
    int selections = 0;
};

// Takes the names directly inside the folder, without descending. The set makes comparisons
// independent of the order in which the directory is read. The folder must exist, as the iterator
// throws otherwise.
std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The manager is a member and so is constructed before the constructor's body creates the root
// folder: its construction meets a root that does not exist yet.
class ProfileTest : public ::testing::Test {
protected:
    ProfileTest() {
        // The flag file of the source-PC check stays inside the test's folder.
        environment.Set("XDG_CONFIG_HOME", outside.Narrow("config"));
        // Listing needs this folder: with an absent root GetProfileList returns an error instead
        // of an empty list.
        fs::create_directories(Root());
    }

    fs::path Root() const { return outside.path() / "root"; }
    std::u16string RootWide() const { return outside.Wide("root"); }
    // The fixed arguments are read back by the tests: 2 comes out of GetUseSkin and 5 out of
    // GetLanguage, so changing one here means changing those expectations too.
    int CreateNamed(const std::u16string& name, const std::u16string& password = u"pw") {
        return manager.CreateProfile(name, password, u"4.0.1", u"the hint", 2, 5);
    }
    // Copies the names out before the list is given back with FreeProfileList, so no profile
    // pointer is used after that. A failed listing is recorded as a test failure, yet the set is
    // still returned.
    std::set<std::u16string> Names(int kind) {
        ProfileList list;
        EXPECT_EQ(manager.GetProfileList(list, kind), 0);
        std::set<std::u16string> names;
        for (IProfile* profile : list)
            names.insert(profile->GetName());
        manager.FreeProfileList(list);
        return names;
    }

    // The order of these members matters. The manager's initialiser calls RootWide(), which needs
    // the temporary folder, and takes the rules; both must be constructed before it and destroyed
    // after it.
    TemporaryFolder outside;
    tvn::testfiles::ScopedEnvironment environment;
    NoStoreRules rules;
    CProfileManager manager{RootWide(), rules};
};

TEST_F(ProfileTest, ProfilesAreCreatedListedSelectedAndRemoved) {
    ASSERT_EQ(CreateNamed(u"Home"), 0);
    ASSERT_EQ(CreateNamed(u"Work"), 0);
    EXPECT_TRUE(fs::is_directory(Root() / "Home" / "Temp"));
    EXPECT_TRUE(fs::is_regular_file(Root() / "Home" / "Data" / "Sync.4.0.db"));
    EXPECT_EQ(Names(ProfileListValid), (std::set<std::u16string>{u"Home", u"Work"}));

    IProfile* current = nullptr;
    ASSERT_EQ(manager.GetCurrentProfile(current), 0);
    EXPECT_EQ(current->GetName(), u"Work") << "a created profile becomes current";
    EXPECT_EQ(current->GetHint(), u"the hint");
    EXPECT_EQ(current->GetLanguage(), 5);
    EXPECT_EQ(current->GetUseSkin(), 2);
    EXPECT_EQ(current->GetProductVersion(), u"4.0.1");

    // Selecting the profile that is already current notifies again, so two selections of the same
    // name count as 2.
    SelectionCounter counter;
    manager.AddObserver(&counter);
    ASSERT_EQ(manager.SelectProfile(u"Home"), 0);
    ASSERT_EQ(manager.SelectProfile(u"Home"), 0);
    EXPECT_EQ(counter.selections, 2);
    manager.DeleteObserver(&counter);
    ASSERT_EQ(manager.GetCurrentProfile(current), 0);
    EXPECT_EQ(current->GetName(), u"Home");
    EXPECT_EQ(current->LoadCompleteData(u"pw"), 0);
    EXPECT_EQ(current->GetHint(), u"the hint");

    // Home is current at this point, so this removes a profile that is not in use. Repeating the
    // call below must answer ProfileNotFound rather than report success for a folder that is gone.
    EXPECT_EQ(manager.DeleteProfile(u"Work"), 0);
    EXPECT_FALSE(fs::exists(Root() / "Work"));
    EXPECT_EQ(Names(ProfileListValid), std::set<std::u16string>{u"Home"});
    EXPECT_EQ(manager.DeleteProfile(u"Work"), ProfileNotFound);

    // Creates a second profile beside Home, which also becomes the current one, so that
    // DeleteAllProfiles has several to remove, the current one among them. The root itself has to
    // survive, or Entries would throw.
    ASSERT_EQ(CreateNamed(u"Other"), 0);
    EXPECT_EQ(manager.DeleteAllProfiles(), 0);
    EXPECT_TRUE(Entries(Root()).empty());
}

TEST_F(ProfileTest, ANewProfilesOptionFileHoldsSettingsSourcePcAndEveryOption) {
    // Reads the file itself rather than the getters, which could answer from memory. The bytes are
    // decoded as little-endian UTF-16 before the search.
    ASSERT_EQ(CreateNamed(u"Home"), 0);
    const std::u16string text = platform::LeBytesToUtf16(
        tvn::testfiles::ReadWholeFile(Root() / "Home" / "Data" / "Sync.4.0.option"));
    // Each entry is sought with its separators, so a value must match to its end: "2;USE_SKIN;2;"
    // would not be found in "2;USE_SKIN;25;". The two SOURCE entries are sought without a value
    // because that depends on the machine running the test. The spelling of SOFT_LANGAGE is the
    // one on disk and has to stay in step with it.
    for (const char16_t* key :
         {u"1;HINT;the hint;", u"2;SOFT_LANGAGE;5;", u"2;USE_SKIN;2;", u"1;PRODUCTVERSION;4.0.1;",
          u"1;SOURCE_COMPUTERNAME;", u"1;SOURCE_USERNAME;", u"2;SYNC_OUTLOOK;11;",
          u"2;SYNC_IE_BOOKMARK;1;", u"2;FIRSTSYNCDONE;0;", u"2;USE_COREL;1;"})
        EXPECT_NE(text.find(key), std::u16string::npos) << platform::Utf16ToUtf8(key);
}

TEST_F(ProfileTest, CreatingAnExistingProfileKeepsItsData) {
    ASSERT_EQ(CreateNamed(u"Home", u"first"), 0);
    IProfile* current = nullptr;
    manager.GetCurrentProfile(current);
    // This item is the evidence that the first store survives: finding it again, with the id
    // "kept", shows that the refused second creation did not replace the store with an empty one.
    tvnItem::CSuperItem folder(tvnItem::kKindFolder);
    folder.SetcId(u"kept");
    folder.SetcIdParent(u"ROOT");
    ASSERT_EQ(current->GetDB()->InsertItem(&folder), 0);
    current->Close();

    EXPECT_EQ(CreateNamed(u"Home", u"second"), ProfileStoreNotCreated);
    ASSERT_EQ(manager.SelectProfile(u"Home"), 0);
    manager.GetCurrentProfile(current);
    ASSERT_EQ(current->LoadCompleteData(u"first"), 0) << "the old password still opens it";
    tvnDB::SuperItemList folders;
    current->GetDB()->GetItemList(folders, u"ALL", 1, tvnItem::kKindFolder);
    ASSERT_EQ(folders.size(), 1U);
    EXPECT_EQ(folders.front().GetId(), u"kept");
}

TEST_F(ProfileTest, AHostileNameReachesNothingOutsideTheRoot) {
    // The folder beside the root is given both a store and an option file, as a profile has. A
    // name that resolved to it would therefore find a profile there, so the refusals below must
    // come from the name and not from absent files.
    fs::create_directories(outside.path() / "victim" / "Data");
    tvn::testfiles::WriteWholeFile(outside.path() / "victim" / "Data" / "Sync.4.0.db", "db");
    tvn::testfiles::WriteWholeFile(outside.path() / "victim" / "Data" / "Sync.4.0.option", "");
    const auto before = Entries(outside.path());
    // Covers parent and current folder, the empty name, both kinds of slash, a drive letter and a
    // colon. The last name needs its explicit length, because a string built from the pointer
    // alone would stop at the embedded null and become plain "Home". The 19 is the literal's 18
    // characters plus its terminating null.
    for (const std::u16string& name : std::vector<std::u16string>{
             u"../victim", u"..", u".", u"", u"a/b", u"..\\victim", u"C:\\victim", u"x:y",
             std::u16string(u"Home\0/../../victim", 19)}) {
        SCOPED_TRACE(platform::Utf16ToUtf8(name));
        EXPECT_NE(CreateNamed(name), 0);
        EXPECT_FALSE(manager.DoesProfileExist(name));
        EXPECT_EQ(manager.SelectProfile(name), ProfileNotFound);
        EXPECT_EQ(manager.DeleteProfile(name), ProfileNotFound);
        // Builds the profile directly, past the manager's own lookup, to check that CProfile
        // refuses the name as well. Had it reached the victim folder, the size would include the
        // two bytes of "db".
        const CProfile profile(name, RootWide(), rules);
        EXPECT_EQ(profile.GetDataSize(), 0U);
    }
    EXPECT_EQ(Entries(outside.path()), before);
    // Names such as "." and the empty one could resolve to the root itself, so the root is checked
    // for leftovers too.
    EXPECT_TRUE(Entries(Root()).empty());
    EXPECT_TRUE(fs::exists(outside.path() / "victim" / "Data" / "Sync.4.0.db"));
}

TEST_F(ProfileTest, OldProfilesAreListedApartAndCannotBeSelected) {
    fs::create_directories(Root() / "Legacy" / "Data");
    // Only the older store is present. The 4.0 option file beside it must not be enough to make
    // the profile count as valid.
    tvn::testfiles::WriteWholeFile(Root() / "Legacy" / "Data" / "Sync.3.1.db", "old");
    tvn::testfiles::WriteWholeFile(Root() / "Legacy" / "Data" / "Sync.4.0.option", "");
    fs::create_directories(Root() / "NoData");
    EXPECT_EQ(Names(ProfileListOld), std::set<std::u16string>{u"Legacy"});
    EXPECT_TRUE(Names(ProfileListValid).empty());
    // Existing and being selectable are separate answers: Legacy exists but cannot be selected,
    // while NoData, having no Data folder, does not exist as a profile at all.
    EXPECT_EQ(manager.SelectProfile(u"Legacy"), ProfileNotFound);
    EXPECT_TRUE(manager.DoesProfileExist(u"Legacy"));
    EXPECT_FALSE(manager.DoesProfileExist(u"NoData"));
    EXPECT_FALSE(fs::exists(Root() / "NoData" / "Data")) << "building a profile creates no folder";
}

// Runs the body in a child process: true when the child was killed, else
// its exit code is expected to be 0.
bool KilledInAChild(const std::function<int()>& body) {
    // The child works on a copy of this process's memory, so its flush observer, counters and
    // manager vanish with it. Only what it wrote to disk reaches the parent, which is what the
    // callers go on to examine.
    const pid_t child = ::fork();
    // _exit skips destructors and exit handlers. With an ordinary return the child would carry on
    // with the test run and tear down the fixture, whose temporary folder the parent still uses.
    if (child == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return true;
    // A child that ended by itself with another code is recorded as a failure, and false is still
    // returned, so the caller's loop stops there instead of trying further steps.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    return false;
}

// A later start: the profile "Home" selected and opened, or none when no
// valid profile is listed.
IProfile* OpenedAtALaterStart(CProfileManager& later) {
    ProfileList valid;
    later.GetProfileList(valid, ProfileListValid);
    const bool found = !valid.empty();
    later.FreeProfileList(valid);
    IProfile* current = nullptr;
    // The conditions run in this order and stop at the first that fails: something valid listed,
    // Home selectable, a current profile obtained. Null therefore means that there is no usable
    // profile.
    if (!found || later.SelectProfile(u"Home") != 0 || later.GetCurrentProfile(current) != 0)
        return nullptr;
    // A profile that can be selected but does not open with its password or hint is a test
    // failure, not a null. The pointer comes from the given manager, and the callers keep that
    // manager alive while they use it.
    EXPECT_EQ(current->LoadCompleteData(u"pw"), 0);
    EXPECT_EQ(current->GetHint(), u"the hint");
    return current;
}

// The first start's set-up killed at any flush to the disk leaves no profile,
// or one that opens with its settings: never one that opens empty at every start.
TEST_F(ProfileTest, ASetUpKilledAtAnyFlushLeavesAWholeProfileOrNone) {
    int killedFlushes = 0;
    // Kills at the first flush, then the second, and so on. If the set-up made 4 flushes, runs 1
    // to 4 would be killed, run 5 would end normally and break the loop, and killedFlushes would
    // be 4. The limit of 100 only bounds the loop.
    for (int flush = 1; flush < 100; ++flush) {
        SCOPED_TRACE(flush);
        fs::remove_all(Root() / "Home");
        const bool killed = KilledInAChild([&] {
            // Starts at 0 in every child. It is declared before the manager and so destroyed after
            // it, which keeps the observer's reference valid for flushes made while the manager
            // shuts down.
            int seen = 0;
            platform::ObserveFlushes([&](const fs::path&) {
                // SIGKILL cannot be caught, so no destructor or handler gets to finish or tidy the
                // half-written files.
                if (++seen == flush)
                    ::kill(::getpid(), SIGKILL);
            });
            CProfileManager own{RootWide(), rules};
            return own.CreateProfile(u"Home", u"pw", u"4.0.1", u"the hint", 2, 5);
        });
        if (!killed)
            break;
        ++killedFlushes;
        CProfileManager later{RootWide(), rules};
        // With no profile to open, a new creation under the same name must succeed: whatever the
        // killed run left in the folder may not block the user from starting again.
        if (OpenedAtALaterStart(later) == nullptr) {
            EXPECT_EQ(later.CreateProfile(u"Home", u"pw", u"4.0.1", u"the hint", 2, 5), 0);
            continue;
        }
        // Opening with the right hint is not enough. The entries for the source PC and the sync
        // options must be in the file as well, or the profile would be only partly written.
        const std::u16string text = platform::LeBytesToUtf16(
            tvn::testfiles::ReadWholeFile(Root() / "Home" / "Data" / "Sync.4.0.option"));
        EXPECT_NE(text.find(u"1;SOURCE_COMPUTERNAME;"), std::u16string::npos);
        EXPECT_NE(text.find(u"2;SYNC_OUTLOOK;"), std::u16string::npos);
    }
    EXPECT_GT(killedFlushes, 2);
}

// A PC with a folder of contacts, as the pass meets it.
struct ContactsPc {
    ContactsPc() {
        // The id returned for the folder becomes the parent of every contact below and is later
        // what the mail page looks for. Together the source holds 5 items: the folder and four
        // contacts.
        folder = memory.AddFolder(u"Contacts", u"", tvnItem::kKindContact);
        for (const char16_t* name : {u"Ann", u"Bea", u"Cid", u"Dan"}) {
            tvnItem::CContactItem contact;
            contact.SetcIdParent(folder);
            contact.SetcFirstName(name);
            contact.SetcDateModif(Time64Value(std::int64_t{1000000}));
            contact.SetcState(ItemInStep);
            memory.AddItem(contact);
        }
        adaptor.Open(tvnDB::FORCE_READ, u"pc");
    }
    tvnDB::MemorySource memory;
    // The adaptor is given the address of this pointer, not the source itself. Both the source and
    // the pointer must therefore be declared before the adaptor and live as long, and the
    // functions below take the struct by reference.
    tvnDB::IDB* reference = &memory;
    tvnDB::CDBAdaptor adaptor{&reference};
    std::u16string folder;
};

// What the set-up does to the profile once the password page made it: the
// mail page shows the PC's folders (they come into the store unselected),
// the user picks the contacts folder, the page's choices are saved, the first
// synchronisation runs and the set-up records it done.
bool ContactsChosenOnTheMailPage(IProfile& profile, ContactsPc& pc) {
    tvnDB::SuperItemList shown;
    pc.adaptor.GetItemList(shown, u"", tvnDB::kDetailFull, tvnItem::kKindFolder);
    tvnDB::SuperItemList none;
    CSyncRules tree;
    // The store has to learn the folders before any is chosen; options that name a folder unknown
    // to the store would bring nothing. Both empty arguments are the same list, since only the PC
    // side has folders to show.
    if (tree.UpdateFolderList(profile.GetDB(), none, none, shown, false) != 0)
        return false;
    CSyncOption* options = profile.GetSyncOption();
    for (CSuperItem& item : shown) {
        auto* folder = dynamic_cast<tvnItem::CFolder*>(item.GetItem());
        // Entries that are not folders give null from the cast and are passed over. The mark is
        // set on the item in the shown list after the store took it in unselected, and AddFolder
        // then hands that choice to the options.
        if (folder && folder->GetcId() == pc.folder) {
            folder->SetcSync(FolderSelectedForSync);
            options->AddFolder(folder);
        }
    }
    // The value 3 is how later checks recognise that the choice was made, as a new profile has 11.
    // Nothing is saved here: the caller must call SaveModifications.
    options->SetSyncOutlook(3);
    options->SetSyncContact(true);
    return true;
}

// Returns 0 or a number from 1 to 4 naming the step that failed, which becomes the child's exit
// code. The order is part of what is tested: the choices are saved before the pass, and the first
// synchronisation is marked done only after the pass has succeeded, so an interrupted one is never
// recorded as complete.
int LaterSetUpPages(IProfile& profile, ContactsPc& pc) {
    if (!ContactsChosenOnTheMailPage(profile, pc))
        return 1;
    CSyncOption* options = profile.GetSyncOption();
    if (options->SaveModifications() != 0)
        return 2;
    int changes = 0;
    if (AIGlobal(profile.GetDB(), &pc.adaptor, nullptr, &changes, nullptr, nullptr, options,
                 PassAll, nullptr) != 0)
        return 3;
    options->SetFirstSyncDone(true);
    return options->SaveModifications() == 0 ? 0 : 4;
}

// The kind filter leaves the contacts folder out, so a complete synchronisation gives 4 here
// although the PC's source holds 5 items.
int StoredContacts(IProfile& profile) {
    tvnDB::SuperItemList items;
    profile.GetDB()->GetItemList(items, u"ALL", tvnDB::kDetailIdentity, tvnItem::kKindContact);
    return static_cast<int>(items.size());
}

// The next start's synchronisation, with the options as they are: when they
// choose the contacts, it brings every one.
void SynchroniseAtTheNextStart(IProfile& current) {
    CSyncOption* options = current.GetSyncOption();
    // The child's PC died with it, so a new one with the same folder and contacts stands in.
    // Expecting exactly 4 also catches contacts stored twice, once before the kill and once by
    // this pass.
    ContactsPc pc;
    int changes = 0;
    EXPECT_EQ(AIGlobal(current.GetDB(), &pc.adaptor, nullptr, &changes, nullptr, nullptr, options,
                       PassAll, nullptr),
              0);
    // With the default options still in place no count is demanded; the pass just has to succeed.
    if (options->GetSyncOutlook() == 3) {
        EXPECT_EQ(StoredContacts(current), 4);
    }
}

// The set-up killed at any write or flush of the store or the option file,
// from the password page through the options pages to the end of the first
// synchronisation: the next start finds no profile, or one that opens with a
// whole option file (the page's choices, or the defaults before them) and a
// sound store, whose next synchronisation brings every item the options
// choose. Never options that choose folders the store does not know of: they
// would bring nothing at every start.
TEST_F(ProfileTest, ASetUpKilledOnItsLaterPagesLeavesAWholeProfileOrNone) {
    CSyncRules storeRules;
    int kills = 0;
    for (const bool inTheStore : {false, true}) {
        // Every flush is tried, but only every third store step: 1, 4, 7 and so on. The first run
        // that is not killed ends this inner loop, and the other mode then starts again at step 1.
        for (int step = 1; step < 400; step += inTheStore ? 3 : 1) {
            SCOPED_TRACE(std::string(inTheStore ? "store step " : "flush ") + std::to_string(step));
            fs::remove_all(Root() / "Home");
            // The drive below is set over the Data folder before the manager creates the profile,
            // so the folder is made beforehand.
            fs::create_directories(Root() / "Home" / "Data");
            const bool killed = KilledInAChild([&] {
                int seen = 0;
                platform::ObserveFlushes([&](const fs::path&) {
                    // In the store runs the first condition is false, so flushes are not even
                    // counted and the kill can come only from the drive.
                    if (!inTheStore && ++seen == step)
                        ::kill(::getpid(), SIGKILL);
                });
                // Declared before the manager so that it is destroyed after it and is still there
                // while the manager closes the store. It is armed before CreateProfile, so the
                // kills cover the password page too.
                store_test::PulledDrive drive(Root() / "Home" / "Data");
                if (inTheStore)
                    drive.KillAt(step);
                ContactsPc pc;
                CProfileManager own{RootWide(), storeRules};
                // The codes 10 and 11 lie apart from the 1 to 4 of LaterSetUpPages, so a failed
                // child's exit code tells which step went wrong.
                if (own.CreateProfile(u"Home", u"pw", u"4.0.1", u"the hint", 2, 5) != 0)
                    return 10;
                IProfile* profile = nullptr;
                own.GetCurrentProfile(profile);
                return profile ? LaterSetUpPages(*profile, pc) : 11;
            });
            if (!killed)
                break;
            ++kills;
            CProfileManager later{RootWide(), storeRules};
            IProfile* current = OpenedAtALaterStart(later);
            if (current == nullptr)
                continue;
            CSyncOption* options = current->GetSyncOption();
            const bool chosen = options->GetSyncOutlook() == 3;
            EXPECT_TRUE(chosen || options->GetSyncOutlook() == 11) << options->GetSyncOutlook();
            // The two settings must agree. Outlook at 3 without contacts, or at 11 with them,
            // would mean that only part of the page's choices reached the file.
            EXPECT_EQ(options->GetSyncContact(), chosen)
                << "the page's choices come whole or not at all";
            SynchroniseAtTheNextStart(*current);
        }
    }
    EXPECT_GT(kills, 10);
}

// The drive pulled at any step of the store's part of a save of the page's
// choices: the save fails, and once the drive is back the next start finds
// the choices not made or a store that holds them, so that its
// synchronisation brings every item they choose.
TEST_F(ProfileTest, ADrivePulledWhileTheChoicesAreSavedLeavesThemNotMadeOrWhole) {
    CSyncRules storeRules;
    int pulls = 0;
    for (int step = 1; step < 200; ++step) {
        SCOPED_TRACE(step);
        fs::remove_all(Root() / "Home");
        fs::create_directories(Root() / "Home" / "Data");
        // Kept outside the scopes because it decides, after the manager and the drive are gone,
        // whether the loop goes on.
        bool pulled = false;
        {
            // The nesting sets the order: the manager closes while the drive may still be pulled,
            // then Mount brings the drive back, and only afterwards does a new manager open the
            // folder.
            store_test::PulledDrive drive(Root() / "Home" / "Data");
            {
                ContactsPc pc;
                CProfileManager own{RootWide(), storeRules};
                ASSERT_EQ(own.CreateProfile(u"Home", u"pw", u"4.0.1", u"the hint", 2, 5), 0);
                IProfile* profile = nullptr;
                own.GetCurrentProfile(profile);
                ASSERT_NE(profile, nullptr);
                ASSERT_TRUE(ContactsChosenOnTheMailPage(*profile, pc));
                // Armed only once the profile exists and the choices are made in memory, so the
                // pull falls in the save and not in the set-up before it. No child is needed: the
                // process goes on, and the failure must show in the returned value.
                drive.PullAt(step);
                const int saved = profile->GetSyncOption()->SaveModifications();
                pulled = drive.Pulled();
                if (pulled) {
                    EXPECT_NE(saved, 0);
                }
            }
            drive.Mount();
        }
        // The save finished before reaching this step, so larger numbers would not interrupt it
        // either.
        if (!pulled)
            break;
        ++pulls;
        CProfileManager later{RootWide(), storeRules};
        IProfile* current = OpenedAtALaterStart(later);
        if (current == nullptr)
            continue;
        SynchroniseAtTheNextStart(*current);
    }
    EXPECT_GT(pulls, 2);
}

// Contacts set up and synchronised, then no longer chosen: the save killed
// at any step of the store or any flush leaves, at the next start, the PC's
// contacts all there after its synchronisation, and the store holding them
// all while the options still choose them.
TEST_F(ProfileTest, AKilledSaveThatNoLongerChoosesAKindLosesNoItem) {
    CSyncRules storeRules;
    // One fully synchronised profile is prepared here and copied to Home for each run, so every
    // kill starts from the same state. The scope closes its manager before the folder is renamed.
    const fs::path base = Root() / "Base";
    {
        ContactsPc pc;
        CProfileManager own{RootWide(), storeRules};
        ASSERT_EQ(own.CreateProfile(u"Home", u"pw", u"4.0.1", u"the hint", 2, 5), 0);
        IProfile* profile = nullptr;
        own.GetCurrentProfile(profile);
        ASSERT_NE(profile, nullptr);
        ASSERT_EQ(LaterSetUpPages(*profile, pc), 0);
        ASSERT_EQ(StoredContacts(*profile), 4);
    }
    fs::rename(Root() / "Home", base);
    int kills = 0;
    for (const bool inTheStore : {false, true}) {
        for (int step = 1; step < 200; step += inTheStore ? 4 : 1) {
            SCOPED_TRACE(std::string(inTheStore ? "store step " : "flush ") + std::to_string(step));
            fs::remove_all(Root() / "Home");
            fs::copy(base, Root() / "Home", fs::copy_options::recursive);
            const bool killed = KilledInAChild([&] {
                int seen = 0;
                // Installed before the profile is opened, so flushes made by the opening count as
                // well. The drive is armed only after the opening, which keeps the store kills
                // within the change of options.
                platform::ObserveFlushes([&](const fs::path&) {
                    if (!inTheStore && ++seen == step)
                        ::kill(::getpid(), SIGKILL);
                });
                store_test::PulledDrive drive(Root() / "Home" / "Data");
                CProfileManager own{RootWide(), storeRules};
                IProfile* profile = OpenedAtALaterStart(own);
                if (profile == nullptr)
                    return 10;
                if (inTheStore)
                    drive.KillAt(step);
                profile->GetSyncOption()->SetSyncContact(false);
                return profile->GetSyncOption()->SaveModifications() == 0 ? 0 : 11;
            });
            if (!killed)
                break;
            ++kills;
            CProfileManager later{RootWide(), storeRules};
            IProfile* current = OpenedAtALaterStart(later);
            // Unlike in the set-up tests, null is not accepted: the profile was complete before
            // the save began, so an interrupted save must not cost the user the profile.
            ASSERT_NE(current, nullptr);
            ContactsPc pc;
            int changes = 0;
            EXPECT_EQ(AIGlobal(current->GetDB(), &pc.adaptor, nullptr, &changes, nullptr, nullptr,
                               current->GetSyncOption(), PassAll, nullptr),
                      0);
            // Checks the PC side: the pass must not remove from the PC what a half-finished save
            // had already taken out of the store.
            EXPECT_EQ(pc.memory.ItemCount(), 5u) << "the folder and its four contacts";
            if (current->GetSyncOption()->GetSyncContact()) {
                EXPECT_EQ(StoredContacts(*current), 4);
            }
        }
    }
    EXPECT_GT(kills, 2);
}

// A profile whose option file was cut opens with its last good copy, or not at
// all: never with the settings that were lost.
TEST_F(ProfileTest, ACutOptionFileOpensFromItsLastGoodCopyOrNotAtAll) {
    ASSERT_EQ(CreateNamed(u"Home"), 0);
    manager.CloseCurrentProfile();
    const fs::path file = Root() / "Home" / "Data" / "Sync.4.0.option";
    const std::string whole = tvn::testfiles::ReadWholeFile(file);
    // The round with the copy has to come first, as the second round deletes it. The file is cut
    // again each time, whatever the previous opening left there.
    for (const bool withCopy : {true, false}) {
        SCOPED_TRACE(withCopy ? "with its last good copy" : "without a copy");
        tvn::testfiles::WriteWholeFile(file, whole.substr(0, whole.size() / 2));
        if (!withCopy)
            fs::remove(file.string() + ".bak");
        CProfileManager later{RootWide(), rules};
        // Selection succeeds even with a cut option file; the damage shows only when
        // LoadCompleteData is called with the password.
        ASSERT_EQ(later.SelectProfile(u"Home"), 0);
        IProfile* current = nullptr;
        ASSERT_EQ(later.GetCurrentProfile(current), 0);
        if (withCopy) {
            EXPECT_EQ(current->LoadCompleteData(u"pw"), 0);
            EXPECT_EQ(current->GetProductVersion(), u"4.0.1");
        } else {
            EXPECT_NE(current->LoadCompleteData(u"pw"), 0);
        }
        later.CloseCurrentProfile();
    }
}

TEST_F(ProfileTest, AStoreWithoutOptionFileBecomesValidOnceLookedAt) {
    fs::create_directories(Root() / "Bare" / "Data");
    // The store file is empty and has no option file beside it, yet the profile is listed as
    // valid.
    tvn::testfiles::WriteWholeFile(Root() / "Bare" / "Data" / "Sync.4.0.db", "");
    EXPECT_EQ(Names(ProfileListValid), std::set<std::u16string>{u"Bare"});
}

TEST_F(ProfileTest, AnEmptyRootListsNothingAndAMissingOneFails) {
    EXPECT_TRUE(Names(ProfileListValid).empty());
    CProfileManager elsewhere(outside.Wide("missing"), rules);
    ProfileList list;
    // A missing root is told apart from an empty one by the return value, and the list stays empty
    // in both cases.
    EXPECT_EQ(elsewhere.GetProfileList(list, ProfileListValid), 0x10010);
    EXPECT_TRUE(list.empty());
    IProfile* current = nullptr;
    EXPECT_EQ(elsewhere.GetCurrentProfile(current), ProfileNotFound);
    EXPECT_EQ(elsewhere.RemoveCurrentProfile(), ProfileNotFound);
    // Without a current profile, getting or removing it fails, but closing returns 0, so callers
    // may close without checking first.
    EXPECT_EQ(elsewhere.CloseCurrentProfile(), 0);
}

TEST_F(ProfileTest, PasswordsAreCheckedBeforeAnythingChanges) {
    ASSERT_EQ(CreateNamed(u"Home", u"old"), 0);
    EXPECT_EQ(manager.ChangePassword(u"wrong", u"new", u"changed hint"), ProfileWrongPassword);
    IProfile* current = nullptr;
    manager.GetCurrentProfile(current);
    EXPECT_EQ(current->GetHint(), u"the hint");
    ASSERT_EQ(manager.ChangePassword(u"old", u"new", u"new hint"), 0);
    EXPECT_EQ(current->GetHint(), u"new hint");

    // Selected again before the passwords are tried, so that both are checked on a freshly
    // selected profile rather than the one already opened.
    ASSERT_EQ(manager.SelectProfile(u"Home"), 0);
    manager.GetCurrentProfile(current);
    EXPECT_NE(current->LoadCompleteData(u"old"), 0);
    EXPECT_EQ(current->LoadCompleteData(u"new"), 0);
    EXPECT_EQ(current->GetHint(), u"new hint") << "the hint was saved with the password";
}

TEST_F(ProfileTest, MailAccountsKeepTheirPasswordsEncrypted) {
    ASSERT_EQ(CreateNamed(u"Home"), 0);
    IProfile* profile = nullptr;
    manager.GetCurrentProfile(profile);
    std::u16string a, b, c, d, password, f;
    // The starting values differ from what an unset account could plausibly give, so it shows
    // which are written: the switch keeps its true, while the port goes from 7 to 0.
    bool useSsl = true;
    int port = 7;
    profile->GetSMTPAccount(a, b, c, d, password, f, useSsl, port);
    EXPECT_TRUE(useSsl) << "an absent switch leaves the caller's value";
    EXPECT_EQ(port, 0);

    profile->SetSMTPAccount(u"me@example.org", u"Me", u"smtp.example.org", u"USE_AUTH_SMTP",
                            u"s3cret", u"me", false, 465);
    profile->SetOWAAccount(u"me@example.org", u"mail.example.org", u"owa-secret", u"me", u"443",
                           u"2");
    ASSERT_EQ(profile->SaveModifications(), 0);
    const std::string onDisk =
        tvn::testfiles::ReadWholeFile(Root() / "Home" / "Data" / "Sync.4.0.option");
    // The file holds UTF-16, so the secret is sought as little-endian UTF-16 bytes. A search for
    // the narrow text would find nothing even if the password stood there readable.
    EXPECT_EQ(onDisk.find(platform::Utf16ToLeBytes(u"s3cret")), std::string::npos);
    EXPECT_EQ(onDisk.find(platform::Utf16ToLeBytes(u"owa-secret")), std::string::npos);

    profile->GetSMTPAccount(a, b, c, d, password, f, useSsl, port);
    EXPECT_EQ(password, u"s3cret");
    EXPECT_FALSE(useSsl);
    EXPECT_EQ(port, 465);

    std::u16string url, login, owaPort, type;
    profile->GetOWAAccount(a, url, password, login, owaPort, type);
    EXPECT_EQ(password, u"owa-secret");
    EXPECT_EQ(type, u"2");
    // Only the password and the type differ from the first call. The empty type must not overwrite
    // the stored "2" while the login stays "me".
    profile->SetOWAAccount(u"me@example.org", u"mail.example.org", u"x", u"me", u"443", u"");
    profile->GetOWAAccount(a, url, password, login, owaPort, type);
    EXPECT_EQ(type, u"2") << "an unchanged login keeps its account type";
}

TEST_F(ProfileTest, ExchangeAddressesGetTheSchemeOfTheirPort) {
    ASSERT_EQ(CreateNamed(u"Home"), 0);
    IProfile* profile = nullptr;
    manager.GetCurrentProfile(profile);
    struct Case {
        const char16_t* stored;
        const char16_t* port;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"mail.example.org", u"80", u"http://mail.example.org"},
        {u"mail.example.org", u"443", u"https://mail.example.org"},
        {u"https://mail.example.org", u"443", u"https://mail.example.org"},
        {u"http://mail.example.org", u"80", u"http://mail.example.org"},
        {u"", u"443", u""},
    };
    for (const Case& c : cases) {
        profile->SetOWAAccount(u"e", c.stored, u"p", u"l", c.port, u"t");
        std::u16string email, url, password, login, port, type;
        profile->GetOWAAccount(email, url, password, login, port, type);
        EXPECT_EQ(url, c.expected) << platform::Utf16ToUtf8(c.stored);
    }
}

TEST_F(ProfileTest, AMovedDataFolderMovesTheRoot) {
    // An event of another kind is ignored even though it carries a path; only
    // EVENT_APP_DATA_PATH_READY changes the root, and its text is taken as it stands.
    CApplicationNotification other(EVENT_APP_EXIT, u"/elsewhere");
    manager.Update(nullptr, &other);
    EXPECT_EQ(manager.GetRootProfilePath(), RootWide());
    CApplicationNotification moved(EVENT_APP_DATA_PATH_READY, u"/moved");
    manager.Update(nullptr, &moved);
    EXPECT_EQ(manager.GetRootProfilePath(), u"/moved");
}

TEST_F(ProfileTest, TheDataSizeCountsEveryFileBelowTheDataFolder) {
    ASSERT_EQ(CreateNamed(u"Home"), 0);
    IProfile* profile = nullptr;
    manager.GetCurrentProfile(profile);
    // Measured as a difference, because the sizes of the store and option file are not fixed. The
    // 1000 bytes lie one folder deeper, so a count that did not descend would miss them.
    const std::uint64_t before = profile->GetDataSize();
    fs::create_directories(Root() / "Home" / "Data" / "deep");
    tvn::testfiles::WriteWholeFile(Root() / "Home" / "Data" / "deep" / "blob",
                                   std::string(1000, 'x'));
    EXPECT_EQ(profile->GetDataSize(), before + 1000);
}

// The instance is shared by the whole process, so the test expects none at the start and deletes
// its own at the end. That deletion also comes before the local rules passed to CreateInstance go
// out of scope.
TEST(ProfileManagerInstanceTest, OneManagerForTheProgram) {
    NoStoreRules rules;
    EXPECT_EQ(CProfileManager::GetInstance(), nullptr);
    ASSERT_EQ(CProfileManager::CreateInstance(u"/nowhere", u"policy.xml", rules), 0);
    ASSERT_NE(CProfileManager::GetInstance(), nullptr);
    EXPECT_EQ(CProfileManager::GetInstance()->GetRootProfilePath(), u"/nowhere");
    EXPECT_EQ(CProfileManager::DeleteInstance(), 0);
    EXPECT_EQ(CProfileManager::GetInstance(), nullptr);
}

} // namespace
