/*
 * Checks that the desktop directory keeps profile folders and the rows of its SQLite catalogue in
 * step while profiles are created, deleted, imported, moved and found again. The fixture sets up a
 * fake machine with drive letters and a temporary folder, and builds directories over a base that
 * the test chooses. Many tests then change the state from outside, by writing files directly or by
 * altering rows and adding triggers through the sqlite3 tool. They compare the raw text of the
 * rows with what lies on disk, so a row without its folder, or a folder without its row, shows up.
 */
#include "kessaro_adapter/desktop/desktop_profile_proxy_dao.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "kessaro_adapter/desktop/test_support/sqlite_tool.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/host_properties.h"
#include "kessaro_adapter/options/targets.h"
#include "kessaro_adapter/profiles/profile_info.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/test_support/fake_machine.h"
#include "testing/files/temporary_folder.h"

namespace tvn::desktop::profile {
namespace {

namespace fs = std::filesystem;
using desktop::testing::runSqliteTool;
using tvn::testfiles::EntryExists;
using tvn::testfiles::WriteWholeFile;

// The tests expect this serial for both D: and E:, as two volumes of one stick, and kSystemSerial
// for paths in the temporary folder. A move from D: into the temporary folder therefore changes a
// row's serial, while a change from D: to E: does not.
constexpr char kStickSerial[] = "0123456789AB";
constexpr char kSystemSerial[] = "1059986700";

class DesktopProfileProxyDaoTest : public ::testing::Test {
protected:
    void SetUp() override { machine.mountStandardDrives(); }

    // Each call builds a new directory object over whatever the base already holds, so a test can
    // open the same catalogue again after changing it from outside.
    std::unique_ptr<DesktopProfileProxyDao> directoryOn(const std::u16string& base) {
        return std::make_unique<DesktopProfileProxyDao>(base, targets, filters, hosts);
    }
    // A profile written straight into a folder, as another computer would leave it.
    std::u16string writeForeignProfile(const std::u16string& root, const std::u16string& name) {
        tools::FileSystemTools::createDirectories(root);
        // The plain store bypasses the catalogue, so the profile has no row until a test imports
        // it. The returned uid tells apart two profiles of the same name. Creation is checked with
        // EXPECT because the fatal ASSERT form needs a function that returns void.
        app::ProfileDao store(root, targets, filters, hosts);
        EXPECT_TRUE(store.createProfile(name, nullptr));
        return store.loadProfile(name).getProfileInfo()->getUid();
    }
    // Gives one line per row with "|" between the columns: a default profile Home in D:/data reads
    // "Home|0123456789AB|D:/data|1". Ordering by rowid fixes the order of the lines, so whole
    // texts can be compared.
    std::string rows(const std::u16string& base) {
        return runSqliteTool(tools::toNativePath(base + u"/SessionProfile.db"),
                             "SELECT profile_name, disk_serial, backup_path, isDefault "
                             "FROM desktopProfile ORDER BY rowid");
    }
    // Keeps the catalogue on the system disk, apart from the drive folders that a test fills with
    // foreign profiles.
    std::u16string tempBase() { return tools::toEnginePath(temp.Narrow("base")); }

    tools::testing::FakeMachine machine;
    tvn::testfiles::TemporaryFolder temp;
    std::shared_ptr<options::ITargetFactory> targets = std::make_shared<options::EmptyTargetfactory>();
    std::shared_ptr<options::IFilterFactory> filters = std::make_shared<options::FilterFactory>();
    std::shared_ptr<options::IHostPropertiesFactory> hosts =
        std::make_shared<options::HostPropertiesFactory>();
};

// Follows the default flag through two deletions: Home gets it as the first profile, Work inherits
// it when Home goes, and nobody holds it once the catalogue is empty.
TEST_F(DesktopProfileProxyDaoTest, FirstProfileIsDefaultAndDeletingItHandsTheFlagOn) {
    auto directory = directoryOn(u"D:/data");
    EXPECT_TRUE(directory->createProfile(u"Home", nullptr));
    EXPECT_TRUE(directory->createProfile(u"Work", nullptr));
    // The refused duplicate must add no row: the text below still has exactly one line for Work.
    EXPECT_FALSE(directory->createProfile(u"Work", nullptr));
    EXPECT_EQ(rows(u"D:/data"), std::string("Home|") + kStickSerial + "|D:/data|1\nWork|" +
                                    kStickSerial + "|D:/data|0\n");
    EXPECT_EQ(directory->getDefaultProfile(), u"Home");
    // The row stores the parent folder D:/data, and the profile's own folder is that path plus the
    // name.
    EXPECT_EQ(directory->getProfileFolder(u"Work"), u"D:/data/Work");
    EXPECT_EQ(directory->loadProfile(u"Work").getName(), u"Work");

    EXPECT_TRUE(directory->deleteProfile(u"Home"));
    EXPECT_FALSE(EntryExists(tools::toNativePath(u"D:/data/Home")));
    // Work's flag changes from 0 to 1 here although the test never calls setDefaultProfile.
    EXPECT_EQ(rows(u"D:/data"), std::string("Work|") + kStickSerial + "|D:/data|1\n");

    EXPECT_TRUE(directory->deleteProfile(u"Work"));
    EXPECT_EQ(rows(u"D:/data"), "");
    EXPECT_THROW(directory->getDefaultProfile(), std::logic_error);
}

// The row was written while the stick was H:; now its volumes are D: and E:, and D:
// carries another profile of the same name.
TEST_F(DesktopProfileProxyDaoTest, DriveBackUnderAnotherLetterIsFoundBySerialAndUid) {
    const std::u16string base = tempBase();
    // The decoy on D: has the same name and the same path below the drive as the wanted profile,
    // so only the uid can tell them apart.
    writeForeignProfile(u"D:/data", u"Work");
    const std::u16string uid = writeForeignProfile(u"E:/data", u"Work");
    auto directory = directoryOn(base);
    ASSERT_TRUE(directory->importProfiles({u"E:/data/Work"}));
    // Only the path is changed. The row keeps the stick's serial, which is what isAvailable needs
    // to find the drives worth searching.
    runSqliteTool(tools::toNativePath(base + u"/SessionProfile.db"),
                  "UPDATE desktopProfile SET backup_path = 'H:/data'");
    // Loading does not search the drives by itself; the row has to be repaired by isAvailable
    // first.
    EXPECT_THROW(directory->loadProfile(u"Work"), std::invalid_argument);

    EXPECT_TRUE(directory->isAvailable(u"Work"));
    // H:/data has become E:/data: the folder below the drive letter stays the same and only the
    // letter is replaced. The flag is 1 because the imported profile was the first in this
    // catalogue.
    EXPECT_EQ(rows(base), std::string("Work|") + kStickSerial + "|E:/data|1\n");
    EXPECT_EQ(directory->loadProfile(u"Work").getProfileInfo()->getUid(), uid);
}

TEST_F(DesktopProfileProxyDaoTest, ProfileOnNoMountedDriveIsUnavailable) {
    const std::u16string base = tempBase();
    writeForeignProfile(u"E:/data", u"Work");
    auto directory = directoryOn(base);
    directory->importProfiles({u"E:/data/Work"});
    // Both the path and the serial are made unknown. The profile still exists in E:/data, but no
    // mounted drive carries the serial GONE, so it must not be found.
    runSqliteTool(tools::toNativePath(base + u"/SessionProfile.db"),
                  "UPDATE desktopProfile SET backup_path = 'H:/data', disk_serial = 'GONE'");
    EXPECT_FALSE(directory->isAvailable(u"Work"));
    // A search without a match leaves the row as it was, so a later search still has the old path
    // and serial to go by.
    EXPECT_EQ(rows(base), "Work|GONE|H:/data|1\n");
}

TEST_F(DesktopProfileProxyDaoTest, ImportCollectsReadAndNameClashErrorsAndKeepsTheRest) {
    const std::u16string base = tempBase();
    auto directory = directoryOn(base);
    // Takes the name Clash in the catalogue first. The foreign Clash written below is a separate
    // profile, so its import runs into the name that is already taken.
    ASSERT_TRUE(directory->createProfile(u"Clash", nullptr));
    writeForeignProfile(u"D:/found", u"Good");
    writeForeignProfile(u"D:/found", u"Clash");
    // The XML breaks off inside its first tag, so this folder fails while being read, before any
    // row is in question.
    WriteWholeFile(tools::toNativePath(u"D:/found/Broken/tvnOptions.xml"), "<profile");

    try {
        // Broken stands before Clash on purpose: an error for Clash shows that the import went on
        // after the first failure.
        directory->importProfiles({u"D:/found/Good", u"D:/found/Broken", u"D:/found/Clash"});
        // FAIL returns from the test at once, so the checks further down run only when the errors
        // were thrown.
        FAIL() << "no errors thrown";
    } catch (const DesktopProfileProxyDao::ImportErrors& errors) {
        ASSERT_EQ(errors.size(), 2u);
        // The map is keyed by the folder paths exactly as they were passed in, and each entry
        // keeps its own message.
        EXPECT_STREQ(errors.at(u"D:/found/Broken").what(), "read error");
        EXPECT_STREQ(errors.at(u"D:/found/Clash").what(), "sql_constraint_error");
    }
    EXPECT_EQ(rows(base), std::string("Clash|") + kSystemSerial + "|" + tools::toUtf8(base) + "|1\nGood|" +
                              kStickSerial + "|D:/found|0\n");

    // Found again elsewhere, a known profile is only repointed.
    tools::FileSystemTools::copyFolder(u"D:/found/Good", u"E:/moved");
    EXPECT_TRUE(directory->importProfiles({u"E:/moved/Good"}));
    // The copy carries the same uid as the original, so Good keeps its single row, its place and
    // its flag. Only D:/found turns into E:/moved; the serial stays because both letters belong to
    // the stick.
    EXPECT_EQ(rows(base), std::string("Clash|") + kSystemSerial + "|" + tools::toUtf8(base) + "|1\nGood|" +
                              kStickSerial + "|E:/moved|0\n");
}

TEST_F(DesktopProfileProxyDaoTest, MoveCopiesChecksRepointsAndThenRemoves) {
    auto directory = directoryOn(u"D:/data");
    ASSERT_TRUE(directory->createProfile(u"Work", nullptr));
    // The name contains ".svn" without being a metadata folder, so the copy has to bring this file
    // along.
    WriteWholeFile(tools::toNativePath(u"D:/data/Work/FILES/notes.svn.txt"), "data");
    const std::u16string destination = tools::toEnginePath(temp.Narrow("dest"));

    directory->moveProfile(u"Work", destination);
    EXPECT_FALSE(EntryExists(tools::toNativePath(u"D:/data/Work")));
    EXPECT_TRUE(EntryExists(temp.Narrow("dest/Work/FILES/notes.svn.txt")));
    // The catalogue itself stays in D:/data; only the row now names the new parent folder and the
    // serial of the system disk.
    EXPECT_EQ(rows(u"D:/data"),
              std::string("Work|") + kSystemSerial + "|" + tools::toUtf8(destination) + "|1\n");
    EXPECT_EQ(directory->loadProfile(u"Work").getName(), u"Work");

    // Into the folder it already lies in: nothing happens.
    directory->moveProfile(u"Work", destination);
    // Here source and target are the same folder, so carrying on to the removal step would delete
    // the only copy.
    EXPECT_TRUE(EntryExists(temp.Narrow("dest/Work/tvnOptions.xml")));

    // A folder of that name at the destination is someone's data, not a place to merge.
    WriteWholeFile(temp.Narrow("occupied/Work/keep.txt"), "theirs");
    EXPECT_THROW(directory->moveProfile(u"Work", tools::toEnginePath(temp.Narrow("occupied"))),
                 std::runtime_error);
    // The refusal must leave both sides alone: the foreign file is unchanged, nothing was merged
    // in beside it, and the profile is still in dest.
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(temp.Narrow("occupied/Work/keep.txt")), "theirs");
    EXPECT_FALSE(EntryExists(temp.Narrow("occupied/Work/tvnOptions.xml")));
    EXPECT_TRUE(EntryExists(temp.Narrow("dest/Work/tvnOptions.xml")));
}

// The catalogue refuses the row (a trigger stands in for a full or locked database):
// the new folder goes again and nothing names it.
TEST_F(DesktopProfileProxyDaoTest, RefusedRowRemovesTheNewProfileFolder) {
    // Building a directory creates the database and its table, which the trigger below needs. The
    // temporary object is gone by the end of this statement.
    directoryOn(u"D:/data");
    runSqliteTool(tools::toNativePath(u"D:/data/SessionProfile.db"),
                  "CREATE TRIGGER refuse BEFORE INSERT ON desktopProfile "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto directory = directoryOn(u"D:/data");
    try {
        directory->createProfile(u"Work", nullptr);
        FAIL() << "the refused row went unnoticed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Error inserting profile in catalog");
    }
    EXPECT_FALSE(EntryExists(tools::toNativePath(u"D:/data/Work")));
    // Neither half of the creation may remain, so the catalogue is checked as well as the folder.
    EXPECT_TRUE(directory->listProfiles().empty());
}

// A folder of that name was there before (a profile whose file was lost, with its backed-up
// files): a refused row takes back only what the creation wrote, never the files.
TEST_F(DesktopProfileProxyDaoTest, RefusedRowLeavesAFolderThatWasThereBefore) {
    directoryOn(u"D:/data");
    WriteWholeFile(tools::toNativePath(u"D:/data/Work/FILES/photo.jpg"), "backed up");
    WriteWholeFile(tools::toNativePath(u"D:/data/Work/notes.txt"), "mine");
    runSqliteTool(tools::toNativePath(u"D:/data/SessionProfile.db"),
                  "CREATE TRIGGER refuse BEFORE INSERT ON desktopProfile "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto directory = directoryOn(u"D:/data");
    EXPECT_THROW(directory->createProfile(u"Work", nullptr), std::runtime_error);
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(tools::toNativePath(u"D:/data/Work/FILES/photo.jpg")),
              "backed up");
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(tools::toNativePath(u"D:/data/Work/notes.txt")), "mine");
    // tvnOptions.xml is the file the creation added, so it has to go, while the two older files
    // stay.
    EXPECT_FALSE(EntryExists(tools::toNativePath(u"D:/data/Work/tvnOptions.xml")));

    // Once the catalogue takes rows again, the same name can be created.
    runSqliteTool(tools::toNativePath(u"D:/data/SessionProfile.db"), "DROP TRIGGER refuse");
    // Creating the profile in a folder that already exists is allowed and leaves the backed-up
    // files in place.
    EXPECT_TRUE(directoryOn(u"D:/data")->createProfile(u"Work", nullptr));
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(tools::toNativePath(u"D:/data/Work/FILES/photo.jpg")),
              "backed up");
}

TEST_F(DesktopProfileProxyDaoTest, MoveThatCannotBeTrustedLeavesTheProfileWhereItWas) {
    // A profile below a folder named like metadata is not copied at all by the copy,
    // which still reports success: the check must catch it.
    auto directory = directoryOn(u"D:/.svn/data");
    ASSERT_TRUE(directory->createProfile(u"Work", nullptr));
    const std::string before = rows(u"D:/.svn/data");
    struct Case {
        std::u16string destination;
    };
    // The first destination fails because the copy comes out incomplete, the second because it
    // lies inside the folder being moved. Both must end in the same state, so the second case
    // starts from an untouched profile.
    const Case cases[] = {
        {tools::toEnginePath(temp.Narrow("dest"))},
        {u"D:/.svn/data/Work/FILES/inner"},
    };
    for (const Case& test : cases) {
        EXPECT_THROW(directory->moveProfile(u"Work", test.destination), std::runtime_error);
        EXPECT_TRUE(EntryExists(tools::toNativePath(u"D:/.svn/data/Work/tvnOptions.xml")));
        EXPECT_EQ(rows(u"D:/.svn/data"), before);
    }
    // The failed attempt must not leave a partial folder behind, since a folder of that name would
    // block a later move to the same place.
    EXPECT_FALSE(EntryExists(temp.Narrow("dest/Work")));
    EXPECT_FALSE(EntryExists(tools::toNativePath(u"D:/.svn/data/Work/FILES/inner")));
}

// A row whose name leads out of its folder ("." or "..", a separator) names no profile:
// moving it would carry off, and then remove, the folder around the profiles.
TEST_F(DesktopProfileProxyDaoTest, MoveRefusesRowsWhoseNameLeadsOutOfTheirFolder) {
    auto directory = directoryOn(u"D:/data/base");
    ASSERT_TRUE(directory->createProfile(u"Work", nullptr));
    WriteWholeFile(tools::toNativePath(u"D:/data/keep.txt"), "theirs");
    const std::u16string destination = tools::toEnginePath(temp.Narrow("dest"));
    struct Case {
        const char* name;
        const char* backupPath;
    };
    // ".." below D:/data/base and "." below D:/data both lead to D:/data, which holds keep.txt and
    // the catalogue's folder. "base/Work" below D:/data does reach the real profile folder, yet it
    // is refused because the name contains a separator.
    const Case cases[] = {
        {"..", "D:/data/base"},
        {".", "D:/data"},
        {"../data", "D:/data/base"},
        {"base/Work", "D:/data"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The catalogue has a single row, so the UPDATE needs no WHERE. The row must carry the odd
        // name, because a name without a row gives std::invalid_argument, which is not a
        // std::runtime_error and would fail the check below.
        runSqliteTool(tools::toNativePath(u"D:/data/base/SessionProfile.db"),
                      std::string("UPDATE desktopProfile SET profile_name = '") + test.name +
                          "', backup_path = '" + test.backupPath + "'");
        EXPECT_THROW(directory->moveProfile(tools::fromUtf8(test.name), destination),
                     std::runtime_error);
        EXPECT_EQ(tvn::testfiles::ReadWholeFile(tools::toNativePath(u"D:/data/keep.txt")), "theirs");
        EXPECT_TRUE(EntryExists(tools::toNativePath(u"D:/data/base/Work/tvnOptions.xml")));
        EXPECT_TRUE(EntryExists(tools::toNativePath(u"D:/data/base/SessionProfile.db")));
        // The refusal comes before anything is written: not even the destination folder may
        // appear.
        EXPECT_FALSE(EntryExists(temp.Narrow("dest")));
    }
    // The same row written with a closing separator is still the profile's own.
    runSqliteTool(tools::toNativePath(u"D:/data/base/SessionProfile.db"),
                  "UPDATE desktopProfile SET profile_name = 'Work', backup_path = 'D:/data/base/'");
    directory->moveProfile(u"Work", destination);
    EXPECT_TRUE(EntryExists(temp.Narrow("dest/Work/tvnOptions.xml")));
    EXPECT_FALSE(EntryExists(tools::toNativePath(u"D:/data/base/Work")));
}

// The inner store names the profile without its surrounding blanks; the row must carry
// the same name, or the folder is left behind with no row and the name stays taken.
TEST_F(DesktopProfileProxyDaoTest, NameWithSurroundingBlanksGetsTheRowOfItsFolder) {
    const std::u16string names[] = {u" Work", u"Work ", u"\tWork\n"};
    for (const std::u16string& name : names) {
        SCOPED_TRACE(tools::toUtf8(name));
        // Every spelling starts from an empty base; otherwise the Work left by the previous pass
        // would make the creation return false.
        fs::remove_all(tools::toNativePath(u"D:/data"));
        auto directory = directoryOn(u"D:/data");
        EXPECT_TRUE(directory->createProfile(name, nullptr));
        EXPECT_EQ(directory->listProfiles(), std::vector<std::u16string>{u"Work"});
        EXPECT_EQ(directory->loadProfile(u"Work").getName(), u"Work");
        EXPECT_FALSE(directory->createProfile(u"Work", nullptr));
        // The duplicate check has to use the trimmed name too, so both "Work" and the spelling
        // with blanks count as taken.
        EXPECT_FALSE(directory->createProfile(name, nullptr));
    }
}

// Each call must find the row before doing anything else, so a name without one fails in the same
// way whether the call reads, deletes or sets the default.
TEST_F(DesktopProfileProxyDaoTest, UnknownNamesAreUidNotFound) {
    auto directory = directoryOn(u"D:/data");
    EXPECT_THROW(directory->loadProfile(u"None"), std::invalid_argument);
    EXPECT_THROW(directory->deleteProfile(u"None"), std::invalid_argument);
    EXPECT_THROW(directory->getProfileFolder(u"None"), std::invalid_argument);
    EXPECT_THROW(directory->isAvailable(u"None"), std::invalid_argument);
    EXPECT_THROW(directory->setDefaultProfile(u"None"), std::invalid_argument);
}

} // namespace
} // namespace tvn::desktop::profile
