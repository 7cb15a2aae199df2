/*
 * Tests saving and loading of CSyncOption on an option file in a temporary folder, in some cases
 * with a store, and with rules that record what they are given. Tests save through the fixture's
 * open file and then look at the text on disk, or load it through a second option file object, so
 * a value that was only kept in memory cannot pass as saved. Others put chosen text on disk first
 * and check what loading makes of it. The last ones follow the folder selection and error codes
 * between the options, the store and the rules.
 */
#include "tessaro/sync/profile_sync_option.h"

#include "platform/text/encoding.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/sync/computer_flag_file.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "tessaro/toolbox/conversions.h"
#include "testing/files/file_size_limit.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace tvnSync;
using tvn::testfiles::TemporaryFolder;
using tvnItem::CFolder;

using RecordingRules = RecordingStoreRules;

class SyncOptionFileTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so each test can rely on an open
    // file.
    void SetUp() override { ASSERT_EQ(file.Open(OptionPath()), OPTION_OK); }

    std::u16string OptionPath() const { return folder.Wide("Sync.4.0.option"); }
    // Reads the raw bytes as little-endian UTF-16 instead of asking the option file class, so the
    // format itself is checked.
    std::u16string FileText() const {
        return platform::LeBytesToUtf16(
            tvn::testfiles::ReadWholeFile(folder.path() / "Sync.4.0.option"));
    }
    void WriteFileText(std::u16string_view text) {
        folder.Write("Sync.4.0.option", platform::Utf16ToLeBytes(text));
        // The open object still holds the earlier content. It is closed without saving so that it
        // cannot write over the new text, then opened again to take that text in.
        file.Close(OptionCloseWithoutSaving);
        ASSERT_EQ(file.Open(OptionPath()), OPTION_OK);
    }
    // A fresh option object over the file as it is on disk.
    std::unique_ptr<CSyncOption> Reloaded(tvnDB::CDB* store = nullptr) {
        // Replaces the file object that an option from an earlier call still refers to, so only
        // the latest result may be used. The checks are EXPECT because ASSERT cannot be used in a
        // function that returns a value.
        reread = std::make_unique<COptionTolvane>();
        EXPECT_EQ(reread->Open(OptionPath()), OPTION_OK);
        auto option = std::make_unique<CSyncOption>(*reread, store, rules);
        EXPECT_EQ(option->LoadOptions(), 0);
        return option;
    }

    // Declared first and so destroyed last, after the option file objects that work inside it.
    TemporaryFolder folder;
    COptionTolvane file;
    std::unique_ptr<COptionTolvane> reread;
    // A member, so that a test can set the results before a save and read the recorded arguments
    // after it.
    RecordingRules rules;
};

// Every value away from its default.
void SetEveryOption(ISyncOption& option) {
    option.SetSyncCalendar(true);
    option.SetSyncMail(true);
    option.SetSyncPost(true);
    option.SetSyncContact(true);
    option.SetSyncTask(true);
    option.SetSyncNotes(true);
    option.SetSyncFFBookmark(true);
    option.SetSyncFile(true);
    option.SetSyncDList(true);
    // Wallpaper, secure browsing and Corel are on by default, so for them the changed value is
    // false.
    option.SetSyncWallpaper(false);
    option.SetSyncAuto(true);
    option.SetApplyAutoSecureBrowsing(false);
    option.SetSyncOutlook(MailClientWindowsMail);
    option.SetSyncExchange(3);
    option.SetMailSizeFilter(1048576);
    option.SetUseMailSizeFilter(true);
    option.SetMailAgeFilter(7);
    option.SetUseMailAgeFilter(true);
    // A negative number checks that the sign survives the trip through the file.
    option.SetCalendarAgeFilter(-90);
    option.SetUseCalendarAgeFilter(true);
    option.SetSyncAllFiles(true);
    option.SetSyncDoc(true);
    option.SetSyncXls(true);
    option.SetSyncPpt(true);
    option.SetSyncPictures(true);
    option.SetSyncArchives(true);
    option.SetSyncMusic(true);
    option.SetSyncVideo(true);
    // The semicolon also separates the fields of the file, so this name shows that text containing
    // one is read back whole.
    option.SetWallpaper(3, u"wall;paper #1.bmp");
    option.SetFirstSyncDone(true);
    option.SetUseSkype(true);
    option.SetUseCorel(false);
}

TEST_F(SyncOptionFileTest, EveryOptionSurvivesSaveAndLoad) {
    CSyncOption option(file, nullptr, rules);
    SetEveryOption(option);
    ASSERT_EQ(option.SaveModifications(), 0);

    const auto loaded = Reloaded();
    EXPECT_TRUE(loaded->IsEqual(option));
    EXPECT_TRUE(loaded->GetSyncFFBookmark());
    EXPECT_FALSE(loaded->GetUseCorel()) << "use Corel is outside the comparison";
    EXPECT_EQ(loaded->GetSyncExchange(1), 3);
    int wallpaperOption = 0;
    std::u16string wallpaperId;
    loaded->GetWallpaper(wallpaperOption, wallpaperId);
    EXPECT_EQ(wallpaperId, u"wall;paper #1.bmp");
    EXPECT_TRUE(loaded->CancelModifications()) << "a load leaves nothing to cancel";
}

TEST_F(SyncOptionFileTest, DefaultsAreWrittenByteForByteInTheirOrder) {
    CSyncOption option(file, nullptr, rules);
    ASSERT_EQ(option.SaveModifications(), 0);
    // Each record is a type, a key and a value, where type 2 is a number and type 1 a text such as
    // WALLPAPER_ID. Changing a default, a key or the order of the calls in WriteKeys makes this
    // comparison fail.
    const std::u16string expected =
        u"2;SYNC_CALENDAR;0;2;SYNC_MAIL;0;2;SYNC_POST;0;2;SYNC_CONTACT;0;2;SYNC_TASK;0;"
        u"2;SYNC_NOTES;0;2;SYNC_ATTACHED;1;2;SYNC_IE_BOOKMARK;1;2;SYNC_FF_BOOKMARK;0;"
        u"2;SYNC_FILE;0;2;SYNC_DLIST;0;2;SYNC_WALLPAPER;1;2;SYNC_AUTO;0;2;SYNC_SMS;0;"
        u"2;APPLY_AUTO_SECUREBROWSING;1;2;SYNC_OUTLOOK;11;2;SYNC_EXCHANGE;0;"
        u"2;MAIL_SIZE_FILTER;307200;2;USE_MAIL_SIZE_FILTER;0;2;MAIL_AGE_FILTER;30;"
        u"2;USE_MAIL_AGE_FILTER;0;2;CALENDAR_AGE_FILTER;30;2;USE_CALENDAR_AGE_FILTER;0;"
        u"2;SYNC_ALLFILES;0;2;SYNC_DOC;0;2;SYNC_XLS;0;2;SYNC_PPT;0;2;SYNC_PICTURES;0;"
        u"2;SYNC_ARCHIVES;0;2;SYNC_MUSIC;0;2;SYNC_VIDEO;0;2;WALLPAPER_OPTION;0;"
        u"1;WALLPAPER_ID;;2;FIRSTSYNCDONE;0;2;USE_SKYPE;0;2;USE_COREL;1;";
    EXPECT_EQ(FileText(), expected);
}

TEST_F(SyncOptionFileTest, ExistingKeysAreOverwrittenInPlaceAndOthersKept) {
    WriteFileText(u"1;PROFILE_NAME;Home;2;SYNC_MAIL;0;");
    CSyncOption option(file, nullptr, rules);
    option.SetSyncMail(true);
    ASSERT_EQ(option.SaveModifications(), 0);
    // SYNC_MAIL changes where it stands and is not repeated; SYNC_CALENDAR, the first key the file
    // lacks, follows the existing ones. PROFILE_NAME is not a sync option and stays as it was.
    EXPECT_TRUE(FileText().starts_with(u"1;PROFILE_NAME;Home;2;SYNC_MAIL;1;2;SYNC_CALENDAR;0;"));
}

TEST_F(SyncOptionFileTest, LoadingKeepsDefaultsForWhatTheFileLacksOrIgnores) {
    struct Case {
        const char* what;
        std::u16string text;
        std::function<void(const ISyncOption&)> check;
    };
    const Case cases[] = {
        {"an empty file", u"",
         [](const ISyncOption& o) { EXPECT_TRUE(o.IsEqual(CCacheSyncOption())); }},
        {"SMS is not read back", u"2;SYNC_SMS;1;",
         [](const ISyncOption& o) { EXPECT_FALSE(o.GetSyncSMS()); }},
        {"a wallpaper option without its picture", u"2;WALLPAPER_OPTION;2;",
         [](const ISyncOption& o) {
             // Both start values differ from the defaults, so the checks prove that GetWallpaper
             // filled them in. The stored 2 is dropped because its WALLPAPER_ID is missing.
             int option = 9;
             std::u16string id = u"x";
             o.GetWallpaper(option, id);
             EXPECT_EQ(option, 0);
             EXPECT_EQ(id, u"");
         }},
        {"both browsers on", u"2;SYNC_IE_BOOKMARK;1;2;SYNC_FF_BOOKMARK;1;",
         [](const ISyncOption& o) {
             // SYNC_IE_BOOKMARK is read before SYNC_FF_BOOKMARK, and with both on Firefox is the
             // one expected to remain.
             EXPECT_EQ(o.GetDesktopPolicy().GetBookmarkBrowser(), BrowserFirefox);
         }},
        {"no browser", u"2;SYNC_IE_BOOKMARK;0;2;SYNC_FF_BOOKMARK;0;",
         [](const ISyncOption& o) {
             // SYNC_IE_BOOKMARK is on by default, so an empty file would not give this result; the
             // explicit 0 is needed.
             EXPECT_EQ(o.GetDesktopPolicy().GetBookmarkBrowser(), BrowserNone);
         }},
        {"a switch read as any non-zero value", u"2;SYNC_TASK;7;",
         [](const ISyncOption& o) { EXPECT_TRUE(o.GetSyncTask()); }},
        {"a mail size filter read as unsigned 32 bits", u"2;MAIL_SIZE_FILTER;-1;",
         [](const ISyncOption& o) { EXPECT_EQ(o.GetMailSizeFilter(), 0xFFFFFFFFULL); }},
        {"a switch stored as text is not a switch", u"1;SYNC_CONTACT;1;",
         [](const ISyncOption& o) { EXPECT_FALSE(o.GetSyncContact()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case replaces the whole file and loads a new object, so nothing carries over from
        // the case before.
        WriteFileText(c.text);
        c.check(*Reloaded());
    }
}

TEST_F(SyncOptionFileTest, AMailSizeFilterOf4GiBOrMoreKeepsItsLowHalf) {
    CSyncOption option(file, nullptr, rules);
    // This is 4 GiB plus 1024 bytes. The cast to 32 bits drops the upper part and leaves 0x400, or
    // 1024.
    option.SetMailSizeFilter(0x100000400ULL);
    ASSERT_EQ(option.SaveModifications(), 0);
    EXPECT_EQ(Reloaded()->GetMailSizeFilter(), 0x400U);
}

TEST_F(SyncOptionFileTest, AFailedWriteKeepsTheOldFileAndIsReported) {
    CSyncOption option(file, nullptr, rules);
    ASSERT_EQ(option.SaveModifications(), 0);
    const std::u16string before = FileText();
    // 4000 characters take 8000 bytes in UTF-16, far beyond the limit of 1024 set below, so the
    // write has to fail.
    option.SetWallpaper(1, std::u16string(4000, u'w'));
    int result = 0;
    {
        // The inner block ends the limit before the file is read back and compared.
        tvn::testfiles::FileSizeLimit limit(1024);
        result = option.SaveModifications();
    }
    EXPECT_EQ(result, OPTION_NOT_WRITTEN);
    EXPECT_EQ(FileText(), before);
}

TEST_F(SyncOptionFileTest, CancelBringsBackTheLastSavedValues) {
    CSyncOption option(file, nullptr, rules);
    option.SetSyncNotes(true);
    ASSERT_EQ(option.SaveModifications(), 0);
    // The answer is true while nothing differs from the last save, and false when values had to be
    // put back, as after the two changes below.
    EXPECT_TRUE(option.CancelModifications());
    option.SetSyncNotes(false);
    option.SetSyncMusic(true);
    EXPECT_FALSE(option.CancelModifications());
    EXPECT_TRUE(option.GetSyncNotes());
    EXPECT_FALSE(option.GetSyncMusic());
}

// The wrapper is always of the folder kind; the kind passed in says what the folder contains,
// which decides the option it switches on.
tvnItem::CSuperItem StoreFolder(const std::u16string& id, int kind, bool selected) {
    tvnItem::CSuperItem wrapper(tvnItem::kKindFolder);
    auto* folder = dynamic_cast<CFolder*>(wrapper.GetItem());
    folder->SetcId(id);
    folder->SetcIdParent(u"ROOT");
    folder->SetcItemType(kind);
    folder->SetcNom(id);
    folder->SetcSyncProps(selected ? FolderSelectedForSync : 0);
    return wrapper;
}

TEST_F(SyncOptionFileTest, TheSelectionComesFromTheStoreAndSwitchesItsKindsOn) {
    store_test::StoreInFolder store;
    ASSERT_EQ(store.Create(), 0);
    auto inbox = StoreFolder(u"inbox", tvnItem::kKindMail, true);
    auto notes = StoreFolder(u"notes", tvnItem::kKindNotes, false);
    ASSERT_EQ(store.store->InsertItem(&inbox), 0);
    ASSERT_EQ(store.store->InsertItem(&notes), 0);
    // The file says off for both kinds, so mail can only be switched on by the selected folder in
    // the store.
    WriteFileText(u"2;SYNC_MAIL;0;2;SYNC_NOTES;0;");

    const auto option = Reloaded(store.store.get());
    EXPECT_TRUE(option->GetSyncMail()) << "a selected mail folder switches mail on";
    EXPECT_FALSE(option->GetSyncNotes());
    // A separate object with just id, parent and kind is enough, which shows that the selection is
    // matched by these values and not by address.
    CFolder asked;
    asked.SetcId(u"inbox");
    asked.SetcIdParent(u"ROOT");
    asked.SetcItemType(tvnItem::kKindMail);
    EXPECT_TRUE(option->isSelected(&asked));
    EXPECT_TRUE(option->CancelModifications()) << "the loaded selection is in the saved copy";
}

TEST_F(SyncOptionFileTest, SavingHandsTheRulesTheValuesBeforeAndAfter) {
    store_test::StoreInFolder store;
    ASSERT_EQ(store.Create(), 0);
    WriteFileText(u"2;SYNC_CONTACT;1;");
    // Loading puts contacts on into the saved copy as well, so switching them off below gives the
    // rules true before and false after.
    const auto option = Reloaded(store.store.get());
    CFolder tasks;
    tasks.SetcId(u"tasks");
    tasks.SetcItemType(tvnItem::kKindTask);
    option->AddFolder(&tasks);
    option->SetSyncContact(false);

    ASSERT_EQ(option->SaveModifications(), 0);
    EXPECT_EQ(rules.cleanCalls, 1);
    EXPECT_TRUE(rules.contactsBefore);
    EXPECT_FALSE(rules.contactsAfter);
    EXPECT_TRUE(rules.oldIds.empty());
    EXPECT_EQ(rules.newIds, std::vector<std::u16string>{u"tasks"});
    EXPECT_FALSE(rules.visibleGiven);
    EXPECT_TRUE(rules.removeAsked) << "a save drops what was deselected";

    // Nothing changes between the two saves, so the tasks folder, new the first time, must now be
    // in the old selection.
    ASSERT_EQ(option->SaveModifications(), 0);
    EXPECT_FALSE(rules.contactsBefore) << "the second save starts from the first one's values";
    EXPECT_EQ(rules.oldIds, std::vector<std::u16string>{u"tasks"});
}

TEST_F(SyncOptionFileTest, AStoreFailureIsReportedAndStopsTheSelectionUpdate) {
    store_test::StoreInFolder store;
    ASSERT_EQ(store.Create(), 0);
    const auto option = Reloaded(store.store.get());
    // The first save fails while cleaning and must not reach UpdateFolderList. The second lets
    // cleaning succeed and fails in the update, and its different code shows that each step's own
    // code is passed on.
    rules.cleanResult = 0x1000013;
    EXPECT_EQ(option->SaveModifications(), 0x1000013);
    EXPECT_EQ(rules.updateCalls, 0);
    rules.cleanResult = 0;
    rules.updateResult = 0x15;
    EXPECT_EQ(option->SaveModifications(), 0x15);
}

} // namespace
