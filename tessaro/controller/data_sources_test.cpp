/*
 * Checks how the ActionManager chooses, chains, filters and replaces the data sources behind its
 * mail and favourites slots, and how its static helpers walk folder trees and report supported
 * item kinds. The fixture points the environment, the registry and the profile directory into one
 * temporary folder and creates a single profile there. A typical test sets that profile's sync
 * options, asks the controller to initialise or switch, and then inspects the source it holds, by
 * casting it to the expected type or by listing its contents. The profile manager is a
 * process-wide instance, so it has to exist before the options are touched and is deleted after
 * the controller has let go of its sources.
 */
#include "tessaro/controller/action_manager.h"

#include "platform/oestore/test_support/oe_store_builder.h"
#include "platform/places/places.h"
#include "platform/registry/registry_fixture.h"
#include "platform/text/encoding.h"
#include "platform/wab/wab_builder.h"
#include "platform/winmail/test_support/winmail_store_builder.h"
#include "tessaro/adaptors/browsers/places_db.h"
#include "tessaro/adaptors/browsers/test_support/places_profile.h"
#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/adaptors/oexpress/express_db.h"
#include "tessaro/adaptors/winmail/windows_mail_db.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/datasources/chained_source.h"
#include "tessaro/datasources/item_filter.h"
#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/items/super_item.h"
#include "tessaro/store/account_storage.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "tessaro/toolbox/shell_helpers.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/source_path.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::SourcePath;
using tvn::testfiles::TemporaryFolder;

// Gives each test its own temporary folder, registry file, profile and controller, so nothing a
// test builds reaches the next one through the disk. profile_ and options_ are plain pointers
// obtained from the profile manager; the fixture does not delete them, and they must not be used
// once a test has deleted the manager.
class DataSourcesTest : public ::testing::Test {
protected:
    // The order matters: the environment and the registry file are redirected and the directories
    // created before the profile manager starts, so that paths it or the data sources look up
    // afterwards lead into root_. The options pointer can be fetched only once a current profile
    // exists.
    DataSourcesTest() {
        environment_.Set("XDG_CONFIG_HOME", root_.Narrow("config"));
        environment_.Set("XDG_DATA_HOME", root_.Narrow("data"));
        environment_.Set("HOME", root_.Narrow("home"));
        environment_.Set("USERPROFILE", root_.Narrow("home"));
        environment_.Set("USERNAME", "Ann");
        fs::create_directories(root_.path() / "profiles");
        fs::create_directories(root_.path() / "home");
        platform::UseRegistryFile(root_.path() / "registry.reg");
        platform::wab::WabBuilder::ClearFailures();
        platform::wab::WabBuilder::RegisterLibrary();
        tvnSync::CProfileManager::CreateInstance(root_.Wide("profiles"), u"", rules_);
        tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Home", u"pw", u"4.0.1", u"", 0, 1);
        tvnSync::CProfileManager::GetInstance()->GetCurrentProfile(profile_);
        options_ = profile_->GetSyncOption();
    }
    // The sources are released while the profile manager still exists. A destructor's body runs
    // before the members are destroyed, so the temporary folder and the redirected environment are
    // also still in place at that moment.
    ~DataSourcesTest() override {
        controller_.ReleaseDataSources();
        tvnSync::CProfileManager::DeleteInstance();
        platform::UseRegistryFile({});
    }

    // The chain behind the controller's mail source.
    tvnDB::CChainedDB* MailChain() {
        // Two casts in a row: the controller's source must be an adaptor, and what it adapts must
        // be a chain. A dynamic_cast of a null pointer gives null, so an empty mail slot gives
        // null here as well, and tests assert on the pointer before going through it.
        auto* adaptor = dynamic_cast<tvnDB::CDBAdaptor*>(controller_.GetMailDB());
        return adaptor ? dynamic_cast<tvnDB::CChainedDB*>(adaptor->GetAdaptedDB()) : nullptr;
    }

    // One mail store of each client on this PC, both pointed at by the registry.
    void BuildBothMailStores() {
        // The builders are locals, gone when the helper returns; the tests depend on what they
        // leave on disk and in the registry. An ASSERT leaves only this helper, not the calling
        // test, which is also why it has to return void. The two folder names differ so that a
        // listing shows which store it came from.
        platform::oestore::OeStoreBuilder express(root_.path() / "OE");
        ASSERT_NE(express.AddFolder(platform::winmail::FOLDERID_LOCAL_STORE, "Projects"), 0u);
        platform::winmail::WinMailStoreBuilder windowsMail(root_.path() / "WM");
        ASSERT_NE(windowsMail.AddFolder(platform::winmail::FOLDERID_LOCAL_STORE, "Travel"), 0u);
    }

    // Members are built in this order and destroyed in reverse: root_ exists before anything that
    // takes a path from it and goes last, after the controller and the environment.
    TemporaryFolder root_;
    tvn::testfiles::ScopedEnvironment environment_;
    tvnSync::RecordingStoreRules rules_;
    ScriptedPresenter presenter_;
    tvnSync::IProfile* profile_ = nullptr;
    tvnSync::ISyncOption* options_ = nullptr;
    ActionManager controller_;
};

// Walks the one mail slot through Outlook Express, Outlook Express again, Windows Mail and back.
// The same client must give the same pointers, while a change of client must give a chain whose
// source has the other type.
TEST_F(DataSourcesTest, TheSharedMailSlotKeepsItsChainOnlyForTheClientThatBuiltIt) {
    BuildBothMailStores();
    options_->SetSyncOutlook(tvnSync::MailClientOutlookExpress);
    ASSERT_EQ(controller_.Initialize_cMAPIDB(), 0);
    tvnDB::CDB* expressBridge = controller_.GetMailDB();
    tvnDB::CChainedDB* expressChain = MailChain();
    ASSERT_NE(expressChain, nullptr);
    EXPECT_NE(dynamic_cast<tvnDB::CExpressDBv2*>(expressChain->GetSource()), nullptr);
    EXPECT_TRUE(expressBridge->isOpen());

    // The same client again: the chain is built once and its bridge reused.
    ASSERT_EQ(controller_.Initialize_cMAPIDB(), 0);
    EXPECT_EQ(controller_.GetMailDB(), expressBridge);
    EXPECT_EQ(MailChain(), expressChain);

    // Windows Mail after Outlook Express: its own chain, never the one left in the slot.
    options_->SetSyncOutlook(tvnSync::MailClientWindowsMail);
    ASSERT_EQ(controller_.Initialize_cMAPIDB(), 0);
    ASSERT_NE(MailChain(), nullptr);
    EXPECT_NE(dynamic_cast<tvnDB::CWindowsMailDB*>(MailChain()->GetSource()), nullptr);
    // The cast above proves only the type of the source. The listing proves the data: "Travel" was
    // added to the Windows Mail store alone and "Projects" to the Outlook Express store alone. A
    // substring search is used so that the test does not depend on the rest of the identity text.
    tvnDB::SuperItemList folders;
    ASSERT_EQ(controller_.GetMailDB()->GetFolderList(folders, u"", 1), 0);
    bool travel = false, projects = false;
    for (const tvnItem::CSuperItem& folder : folders) {
        std::u16string identity;
        folder.GetItem()->GetIdentityText(identity);
        travel = travel || identity.find(u"Travel") != std::u16string::npos;
        projects = projects || identity.find(u"Projects") != std::u16string::npos;
    }
    EXPECT_TRUE(travel) << "the Windows Mail store is the one listed";
    EXPECT_FALSE(projects) << "the Outlook Express store is not";

    options_->SetSyncOutlook(tvnSync::MailClientOutlookExpress);
    ASSERT_EQ(controller_.Initialize_cMAPIDB(), 0);
    EXPECT_NE(dynamic_cast<tvnDB::CExpressDBv2*>(MailChain()->GetSource()), nullptr);
}

TEST_F(DataSourcesTest, NoMailClientBuildsNothingAndAFailedOneLeavesTheMailSourceAsItWas) {
    // Choosing no client is not an error: each of these values must give 0 and still leave the
    // slot null. A caller therefore has to test GetMailDB for null and cannot rely on the return
    // code alone.
    for (int kind : {0, tvnSync::MailClientNone, 7}) {
        options_->SetSyncOutlook(kind);
        EXPECT_EQ(controller_.Initialize_cMAPIDB(), 0) << kind;
        EXPECT_EQ(controller_.GetMailDB(), nullptr) << kind;
    }
    // No Windows Mail store on this PC: the opening fails, nothing is kept, the option goes back to none.
    EXPECT_NE(controller_.Switch_cMAPIDB(tvnSync::MailClientWindowsMail), 0);
    EXPECT_EQ(controller_.GetMailDB(), nullptr);
    EXPECT_EQ(options_->GetSyncOutlook(), 0);
}

TEST_F(DataSourcesTest, SwitchingToNoClientResetsTheOutgoingMailAndTheAccounts) {
    // The account starts with SSL on and port 465, unlike the expected false and 25, so the checks
    // below can pass only if the switch really reset it. In the same way useSsl starts as true and
    // port as 0, values the getter has to overwrite.
    profile_->SetSMTPAccount(u"me@example.org", u"Me", u"smtp.example.org", u"USE_AUTH_SMTP", u"secret", u"me",
                             true, 465);
    CPOPAccountItem account;
    account.SetcAccountName("Home");
    ASSERT_EQ(profile_->GetAccountStorage()->InsertAccount(account), 0);

    EXPECT_EQ(controller_.Switch_cMAPIDB(0), 0);
    EXPECT_EQ(controller_.GetMailDB(), nullptr);
    std::u16string fromAddress, fromName, server, choice, password, user;
    bool useSsl = true;
    int port = 0;
    profile_->GetSMTPAccount(fromAddress, fromName, server, choice, password, user, useSsl, port);
    // The joined text is empty only when all six strings are empty, so one comparison covers them.
    EXPECT_EQ(fromAddress + fromName + server + choice + password + user, u"");
    EXPECT_FALSE(useSsl);
    EXPECT_EQ(port, 25);
    std::list<CPOPAccountItem> left;
    ASSERT_EQ(profile_->GetAccountStorage()->GetListPOPAccount(left), 0);
    EXPECT_TRUE(left.empty());
}

TEST_F(DataSourcesTest, SwitchingToAClientChoosesItsFoldersForSynchronisation) {
    BuildBothMailStores();
    // During the first-run set-up the outgoing mail starts over with the new client.
    profile_->SetSMTPAccount(u"old@example.org", u"Old", u"smtp.old.example", u"USE_SMTP", u"", u"", true, 465);
    // The set-up mode has to be on before the switch, because it is during the switch that the old
    // SMTP account is cleared.
    controller_.SetSetUpMode(1);
    ASSERT_EQ(controller_.Switch_cMAPIDB(tvnSync::MailClientOutlookExpress), 0);
    std::u16string fromAddress, fromName, server, choice, password, user;
    bool useSsl = true;
    int port = 0;
    profile_->GetSMTPAccount(fromAddress, fromName, server, choice, password, user, useSsl, port);
    EXPECT_EQ(fromAddress + server, u"");
    EXPECT_EQ(port, 25);
    EXPECT_EQ(options_->GetSyncOutlook(), tvnSync::MailClientOutlookExpress);
    tvnSync::FolderList chosen;
    ASSERT_EQ(options_->GetSelectedFolderList(chosen), 0);
    EXPECT_FALSE(chosen.empty());
    // The list is handed back through the options object that filled it, and only after the last
    // look at its contents.
    options_->FreeFolderList(chosen);
    EXPECT_FALSE(options_->GetSyncPost()) << "no posts from Outlook Express";
}

TEST_F(DataSourcesTest, MailFiltersNeedABridgedSourceAndComeInTheirOrder) {
    options_->SetUseMailSizeFilter(true);
    // Five thousand million is above 4294967295, the largest 32-bit unsigned value, so the limit
    // has to travel through the options as a 64-bit number.
    options_->SetMailSizeFilter(5000000000ull);
    options_->SetUseMailAgeFilter(true);
    options_->SetMailAgeFilter(30);
    options_->SetUseCalendarAgeFilter(true);
    options_->SetCalendarAgeFilter(90);
    EXPECT_EQ(controller_.ApplyMailFilters(options_), 0x10004) << "no mail source yet";

    BuildBothMailStores();
    options_->SetSyncOutlook(tvnSync::MailClientOutlookExpress);
    ASSERT_EQ(controller_.Initialize_cMAPIDB(), 0);
    // With a source now open, null options must give the same code as the missing source did
    // above.
    EXPECT_EQ(controller_.ApplyMailFilters(nullptr), 0x10004);
    // Holds the length of the chain's filter list from round 0. The comparison in that round is
    // true by construction; the one in round 1 carries the check, since filters added a second
    // time would make the list longer.
    std::size_t chained = 0;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(controller_.ApplyMailFilters(options_), 0);
        // The mail store takes the size and the mail age, in that order; the calendar age
        // goes to the member that holds calendar entries.
        tvnDB::IDB* mail = MailChain()->GetSource();
        tvnDB::DBFilterList filters;
        ASSERT_EQ(mail->GetFiltersList(filters), 0);
        ASSERT_EQ(filters.size(), 2u);
        EXPECT_EQ(filters.front().filter->GetFilterType(), tvnDB::kSizeFilterType);
        EXPECT_EQ(filters.front().kindMask, 16u);
        EXPECT_EQ(filters.back().filter->GetFilterType(), tvnDB::kAgeFilterType);
        EXPECT_EQ(filters.back().kindMask, 2u);
        // Each list is freed through the object that filled it, the mail source here and the chain
        // below, before the variable is used again.
        mail->FreeFilterList(filters);

        ASSERT_EQ(MailChain()->GetFiltersList(filters), 0);
        EXPECT_EQ(filters.back().kindMask, 64u);
        if (round == 0)
            chained = filters.size();
        EXPECT_EQ(filters.size(), chained) << "filters are replaced, not added again";
        MailChain()->FreeFilterList(filters);
    }
}

TEST_F(DataSourcesTest, SupportMasksComeFromEachClientsSources) {
    // These calls are static and use neither the fixture's controller nor its options. The result
    // is a set of kind bits, so the checks below test single bits with & instead of comparing
    // whole masks, and a client may support further kinds without breaking them.
    EXPECT_EQ(ActionManager::GetSupportMask_DB(0), 0u);
    EXPECT_EQ(ActionManager::GetSupportMask_DB(tvnSync::MailClientNone), 0u);
    const DWORD express = ActionManager::GetSupportMask_DB(tvnSync::MailClientOutlookExpress);
    const DWORD windowsMail = ActionManager::GetSupportMask_DB(tvnSync::MailClientWindowsMail);
    EXPECT_TRUE(express & tvnItem::kKindMail);
    EXPECT_TRUE(express & tvnItem::kKindContact);
    EXPECT_TRUE(windowsMail & tvnItem::kKindCalendar) << "Windows Mail chains the calendars";
    EXPECT_FALSE(express & tvnItem::kKindCalendar);
    EXPECT_TRUE(ActionManager::GetSupportMask_DB(tvnSync::MailClientOutlook) & tvnItem::kKindMail);
}

TEST_F(DataSourcesTest, TheInternetExplorerFavouritesAreTheFavouritesFolderOfShortcutFiles) {
    options_->SetSyncIEBookmark(false);
    options_->SetSyncFFBookmark(false);
    // With both options off the call gives 1 rather than 0 and the slot stays null, so 1 tells
    // "nothing to open" apart from success.
    EXPECT_EQ(controller_.InitFavoritesDB(), 1) << "neither favourites option is on";
    EXPECT_EQ(controller_.GetFavoritesDB(), nullptr);

    options_->SetSyncIEBookmark(true);
    ASSERT_EQ(controller_.InitFavoritesDB(), 0);
    auto* files = dynamic_cast<tvnDB::CFileDB*>(controller_.GetFavoritesDB());
    ASSERT_NE(files, nullptr);
    // The expected path is asked of GetFavoritesFolder rather than spelled out, so the test holds
    // wherever that function places the folder under the redirected environment.
    std::u16string expected;
    GetFavoritesFolder(expected);
    std::u16string path;
    files->GetFilePath(path);
    EXPECT_EQ(path, expected);
    EXPECT_TRUE(files->isAuthorizedExtension(u"Site.url"));
    EXPECT_FALSE(files->isAuthorizedExtension(u"notes.txt"));
}

// Firefox with a places database, or with only its bookmarks file: the source reads
// the one that was found.
TEST_F(DataSourcesTest, TheFavouritesSourceWrapsTheReaderThatWasChosen) {
    options_->SetSyncFFBookmark(true);
    {
        // Only "bookmarks.html", as older Firefox kept it.
        const fs::path profile = root_.path() / "home/.mozilla/firefox/abc.default";
        fs::create_directories(profile);
        // IsRelative=1 makes Path relative to the directory of profiles.ini, so "abc.default"
        // leads to the profile directory created just above.
        tvn::testfiles::WriteWholeFile(root_.path() / "home/.mozilla/firefox/profiles.ini",
                                       "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\nDefault=1\n");
        tvn::testfiles::WriteWholeFile(
            profile / "bookmarks.html",
            ReadWholeFile(SourcePath("tessaro/adaptors/browsers/testdata/current_export_bookmarks.html")));
        ASSERT_EQ(controller_.InitFavoritesDB(), 0);
        tvnDB::CDB* favourites = controller_.GetFavoritesDB();
        ASSERT_NE(favourites, nullptr);
        ASSERT_EQ(favourites->Open(0x41, u""), 0) << "the bookmarks-file reader opens the file it found";
        std::u16string path;
        favourites->GetFilePath(path);
        EXPECT_NE(path.find(u"bookmarks.html"), std::u16string::npos) << platform::Utf16ToUtf8(path);
        tvnDB::SuperItemList roots;
        EXPECT_EQ(favourites->GetAllRoot(roots), 0);
        EXPECT_FALSE(roots.empty());
        favourites->Close(2);
    }
    {
        tvnDB::places_test::PlacesProfile places;
        places.CopyFirefoxEsrDatabase();
        // Initialises the same controller a second time. The reader chosen in the first block must
        // give way to the database reader now that a places database exists. The places object
        // stays in scope until the source has been closed.
        ASSERT_EQ(controller_.InitFavoritesDB(), 0);
        tvnDB::CDB* favourites = controller_.GetFavoritesDB();
        ASSERT_EQ(favourites->Open(0x41, u""), 0);
        std::u16string path;
        favourites->GetFilePath(path);
        EXPECT_NE(path.find(u"places.sqlite"), std::u16string::npos) << platform::Utf16ToUtf8(path);
        tvnDB::SuperItemList roots;
        EXPECT_EQ(favourites->GetAllRoot(roots), 0);
        EXPECT_FALSE(roots.empty());
        favourites->Close(2);
    }
}

TEST_F(DataSourcesTest, SubFoldersComeDepthFirstEachAfterItsOwn) {
    const fs::path tree = root_.path() / "tree";
    // Creating the nested paths also creates their parents, which makes five folders: a, a1, a11,
    // a2 and b. A walk from "a" must give exactly three, a11, a1 and a2: neither the starting
    // folder nor its sibling b.
    for (const char* folder : {"a/a1/a11", "a/a2", "b"})
        fs::create_directories(tree / folder);
    tvnDB::CFileDB files(true);
    files.SetFilePath(platform::ToWindowsPath(tree));
    ASSERT_EQ(files.Open(1, u""), 0);
    std::list<tvnItem::CSuperItem> below;
    ASSERT_EQ(ActionManager::CollectSubFolders(&files, platform::ToWindowsPath(tree / "a"), below), 0);
    std::vector<std::u16string> names;
    for (const tvnItem::CSuperItem& folder : below)
        names.push_back(fs::path(folder.GetId()).filename().u16string());
    // Listing order within one folder is the source's; the nesting order is fixed.
    std::vector<std::u16string> ids;
    for (const tvnItem::CSuperItem& folder : below)
        ids.push_back(folder.GetId());
    ASSERT_EQ(ids.size(), 3u);
    // Gives the position of a folder in the list, or 3, the list's size, when it is absent. "Less
    // than 3" therefore means present, and a11 coming before a1 shows that a folder follows its
    // own subfolders.
    const auto at = [&](const char* name) {
        return std::find(ids.begin(), ids.end(), platform::ToWindowsPath(tree / name)) - ids.begin();
    };
    EXPECT_LT(at("a/a1/a11"), at("a/a1"));
    EXPECT_LT(at("a/a1"), 3);
    EXPECT_LT(at("a/a2"), 3);
    EXPECT_EQ(ActionManager::CollectSubFolders(nullptr, u"", below), 0x10004);
}

TEST_F(DataSourcesTest, AnyProfileThatIsTheSourcePcCounts) {
    // The fixture made only one profile, so the answer over all profiles must equal that profile's
    // own. The manager is then recreated on an empty directory to reach the case without profiles;
    // the old instance has to be deleted first, and options_ is not used after that.
    EXPECT_EQ(ActionManager::IsAnySourcePC(), options_->isSourcePC());
    tvnSync::CProfileManager::DeleteInstance();
    fs::create_directories(root_.path() / "empty");
    tvnSync::CProfileManager::CreateInstance(root_.Wide("empty"), u"", rules_);
    EXPECT_TRUE(ActionManager::IsAnySourcePC()) << "no valid profile";
}

} // namespace

namespace {

TEST_F(DataSourcesTest, ExchangeOnTheSourcePcTriesOutlookFirstUnlessItIsExchangeOnly) {
    // An Exchange server that does not answer (a closed port on this machine).
    profile_->SetOWAAccount(u"me@example.org", u"http://127.0.0.1:9/EWS/Exchange.asmx", u"pw", u"me", u"9", u"");
    options_->SetSyncOutlook(tvnSync::MailClientExchange);
    ASSERT_TRUE(options_->isSourcePC());
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        options_->SetSyncExchange(mode);
        // Cleared in each round so that a call recorded for mode 0 cannot be taken for one made in
        // mode 2. The recorded "HidePleaseWait" is the evidence that Outlook was tried; the result
        // code is the same in both rounds and could not show it.
        presenter_.calls.clear();
        EXPECT_EQ(controller_.Initialize_cMAPIDB(), CodeExchangeNotOpened);
        const bool outlookTried =
            std::find(presenter_.calls.begin(), presenter_.calls.end(), "HidePleaseWait") != presenter_.calls.end();
        EXPECT_EQ(outlookTried, mode != 2);
        ActionManager::ForgetOutlookSourceForTests();
    }
}

// A folder tree nested deeper than any mail client's is walked to a bound, not to the
// end of the stack.
TEST_F(DataSourcesTest, ADeepFolderTreeIsWalkedToABound) {
    // Makes 300 nested folders below "deep". The walk must still give 0, so reaching the bound is
    // not a failure, and the strict limits below accept between 201 and 299 folders.
    fs::path deep = root_.path() / "deep";
    for (int level = 0; level < 300; ++level)
        deep /= "d";
    fs::create_directories(deep);
    tvnDB::CFileDB files(true);
    files.SetFilePath(platform::ToWindowsPath(root_.path()));
    ASSERT_EQ(files.Open(1, u""), 0);
    std::list<tvnItem::CSuperItem> below;
    EXPECT_EQ(ActionManager::CollectSubFolders(&files, platform::ToWindowsPath(root_.path() / "deep"), below), 0);
    EXPECT_GT(below.size(), 200u);
    EXPECT_LT(below.size(), 300u);
}

} // namespace
