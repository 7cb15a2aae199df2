/*
 * Runs the profile store against real folders: the fixture gives each test a temporary directory
 * with a "root" folder and a ProfileDao opened on it. Profiles are created, loaded, changed and
 * saved through the store, while the tests read or damage tvnOptions.xml and its neighbours
 * directly on disk. That checks both what the store returns and what it leaves behind. Some tests
 * open a second store on the same root, and the last two break off a save and count the entries in
 * the profile's folder.
 */
#include "kessaro_adapter/profiles/profile_dao.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/profiles/password_manager.h"
#include "kessaro_adapter/profiles/profile_info.h"
#include "kessaro_adapter/tools/file_attributes.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "platform/files/replacing_file.h"
#include "platform/files/test_support/child_process.h"
#include "testing/files/source_path.h"
#include "testing/files/temporary_folder.h"

namespace tvn::app {
namespace {

namespace fs = std::filesystem;
using testfiles::ReadWholeFile;

class ProfileDaoTest : public ::testing::Test {
protected:
    std::unique_ptr<ProfileDao> makeStore() {
        return std::make_unique<ProfileDao>(folder.Wide("root"),
                                            std::make_shared<options::DummyTargets>(),
                                            std::make_shared<options::FilterFactory>(),
                                            std::make_shared<options::HostPropertiesFactory>());
    }
    fs::path profileFile(const std::string& name) const {
        return folder.path() / "root" / name / "tvnOptions.xml";
    }

    testfiles::TemporaryFolder folder;
    // The comma expression creates the root before the store is built on it. Members are
    // initialised in declaration order, so folder must stay declared above store; at teardown the
    // store then goes first, while its directory still exists.
    std::unique_ptr<ProfileDao> store = (fs::create_directories(folder.path() / "root"), makeStore());
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search resumes at the start of the inserted text, not after it. So from must not be
    // empty and to must not contain from, or the loop would never end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, from.size(), to);
    return text;
}

// Also false when no attributes could be read, so a false result does not prove that the path
// exists; the check on FILES needs is_directory as well.
bool isHidden(const fs::path& path) {
    const auto attributes = tools::attributes::read(path.string());
    return attributes && attributes->hidden;
}

TEST_F(ProfileDaoTest, ANewProfileIsTheGoldenFileBesideItsFolders) {
    ASSERT_TRUE(store->createProfile(u"Work", nullptr));
    const Profile profile = store->loadProfile(u"Work");
    const ProfileInfo& info = *profile.getProfileInfo();
    std::string text = ReadWholeFile(profileFile("Work"));
    // Uid, disk id and creation date depend on the run or the machine. Each is swapped for a
    // marker so that the rest can be compared with the golden file.
    text = replaced(text, tools::toUtf8(info.getUid()), "@UID@");
    text = replaced(text, tools::toUtf8(info.getHostId()), "@DISK@");
    // The 14 skips the 12 letters of creationDate, the equals sign and the opening quote, so
    // created is the date's first digit. The 15 characters replaced are the whole date: 8 digits,
    // a T and 6 digits.
    const std::size_t created = text.find("creationDate=\"") + 14;
    text.replace(created, 15, "@CREATED@");
    EXPECT_EQ(text, ReadWholeFile(testfiles::SourcePath(
                        "kessaro_adapter/profiles/test_data/new_profile_tvnOptions.xml")));

    EXPECT_TRUE(isHidden(profileFile("Work")));
    EXPECT_TRUE(fs::is_directory(folder.path() / "root/Work/FILES"));
    EXPECT_FALSE(isHidden(folder.path() / "root/Work/FILES"));
    EXPECT_TRUE(fs::is_directory(folder.path() / "root/Work/.FILES"));
    EXPECT_TRUE(isHidden(folder.path() / "root/Work/.FILES"));

    const auto rule = profile.getOptions()->findSyncRule(options::SyncRule::FILE,
                                                         options::SyncRule::LOCAL);
    ASSERT_NE(rule, nullptr);
    ASSERT_EQ(rule->getFilters().size(), 1u);
    const auto extensions =
        std::dynamic_pointer_cast<options::IncludeExtensionFilter>(rule->getFilters()[0]);
    ASSERT_NE(extensions, nullptr);
    EXPECT_EQ(extensions->getExtensions().size(), 60u);
}

TEST_F(ProfileDaoTest, ANewProfileReadsBackEqualAndUnchanged) {
    ASSERT_TRUE(store->createProfile(u"Work", nullptr));
    const Profile first = store->loadProfile(u"Work");
    const Profile second = store->loadProfile(u"Work");
    EXPECT_TRUE(first.getProfileInfo()->equals(*second.getProfileInfo()));
    const ProfileChanges changes = first.compare(second);
    EXPECT_FALSE(changes.infoChanged);
    EXPECT_FALSE(changes.localChanged);
    EXPECT_FALSE(changes.onlineChanged);
    EXPECT_EQ(first.getVersion(), 1);
    EXPECT_EQ(first.getPasswordManager(), nullptr);
}

TEST_F(ProfileDaoTest, RefusesNamesOutsideTheRootAndBadCharacters) {
    // Of the dotted names only "." and ".." are refused, while "..." and ".hidden" make ordinary
    // folders. The padded " .. " is refused too, so surrounding blanks do not carry a parent
    // reference past the check.
    const struct {
        std::u16string name;
        bool refused;
    } cases[] = {
        {u"", true},      {u"a/b", true},   {u"a:b", true},  {u"a\\b", true}, {u"a*", true},
        {u"a?", true},    {u"<a>", true},   {u"\"a\"", true}, {u"a|b", true},  {u".", true},
        {u"..", true},    {u" .. ", true},  {u"...", false}, {u".hidden", false},
    };
    for (const auto& c : cases) {
        const std::string label = tools::toUtf8(c.name);
        if (c.refused) {
            try {
                store->createProfile(c.name, nullptr);
                ADD_FAILURE() << label;
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "Bad profile name") << label;
            }
            continue;
        }
        EXPECT_TRUE(store->createProfile(c.name, nullptr)) << label;
    }
    // Nothing was written beside or above the root.
    EXPECT_FALSE(fs::exists(folder.path() / "tvnOptions.xml"));
    EXPECT_FALSE(fs::exists(folder.path() / "root/tvnOptions.xml"));
    EXPECT_FALSE(fs::exists(folder.path() / "FILES"));
    EXPECT_THROW(store->loadProfile(u".."), std::invalid_argument);
}

TEST_F(ProfileDaoTest, TrimsTheNameAndCreatesOnlyOnce) {
    ASSERT_TRUE(store->createProfile(u"  Work \t", nullptr));
    EXPECT_EQ(store->listProfiles(), std::vector<std::u16string>{u"Work"});
    EXPECT_EQ(store->loadProfile(u"Work").getName(), u"Work");
    EXPECT_FALSE(store->createProfile(u"Work", nullptr));
    // Blanks alone fail differently from the empty name in the table above: std::invalid_argument
    // derives from std::logic_error and would not satisfy this check. ProfileInfo's constructor
    // throws std::runtime_error for an empty name.
    EXPECT_THROW(store->createProfile(u"   ", nullptr), std::runtime_error);
}

TEST_F(ProfileDaoTest, AFolderWithFilesAlreadyGetsNoNewFolders) {
    fs::create_directories(folder.path() / "root/Old/FILES");
    ASSERT_TRUE(store->createProfile(u"Old", nullptr));
    EXPECT_FALSE(fs::exists(folder.path() / "root/Old/.FILES"));
}

TEST_F(ProfileDaoTest, ListsOnlyFoldersWithAProfileFile) {
    store->createProfile(u"A", nullptr);
    fs::create_directories(folder.path() / "root/NoProfile");
    folder.Write("root/plain", "x");
    // The first store made A itself and might remember it; a fresh one has to find it on disk.
    auto fresh = makeStore();
    EXPECT_EQ(fresh->listProfiles(), std::vector<std::u16string>{u"A"});
}

TEST_F(ProfileDaoTest, DeletesOnlyNamesOfTheCurrentList) {
    store->createProfile(u"A", nullptr);
    auto fresh = makeStore();
    EXPECT_THROW(fresh->deleteProfile(u"A"), std::invalid_argument); // stale list
    // Called for its effect on the store: it fills the list that deleteProfile checks names
    // against, so the call that threw above now succeeds.
    fresh->listProfiles();
    EXPECT_TRUE(fresh->deleteProfile(u"A"));
    EXPECT_FALSE(fs::exists(folder.path() / "root/A"));
    EXPECT_TRUE(fs::exists(folder.path() / "root"));
}

TEST_F(ProfileDaoTest, LoadRefusesMissingForeignAndGarbledFiles) {
    EXPECT_THROW(store->loadProfile(u"Nobody"), std::invalid_argument);
    store->createProfile(u"A", nullptr);
    const std::string good = ReadWholeFile(profileFile("A"));

    testfiles::WriteWholeFile(profileFile("A"), replaced(good, "version=\"1\"", "version=\"2\""));
    try {
        store->loadProfile(u"A");
        ADD_FAILURE();
    } catch (const ProfileVersionMismatchException& e) {
        EXPECT_EQ(e.getFileVersion(), 2);
        EXPECT_STREQ(e.what(), "Profile file version mismatch. File version= 2");
    }
    // The cases fail at different depths: no XML, an empty file, a wrong root element, and
    // well-formed XML with a counter that is no number. For the last, ProfileInfo::read throws
    // boost::bad_lexical_cast, which is not a std::runtime_error, so the load has to translate it.
    for (const std::string& bad : {std::string("garbage"), std::string(),
                                   std::string("<other/>"),
                                   replaced(good, "fileCount=\"0\"", "fileCount=\"x1\"")}) {
        testfiles::WriteWholeFile(profileFile("A"), bad);
        try {
            store->loadProfile(u"A");
            ADD_FAILURE() << bad.substr(0, 40);
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Bad profile xml file");
        }
    }
}

TEST_F(ProfileDaoTest, MissingAttributesReadAsTheirReadDefaults) {
    store->createProfile(u"A", nullptr);
    testfiles::WriteWholeFile(profileFile("A"),
                              "<profile><profileinfo uid=\"ABCDEF\"><login name=\"A\"/></profileinfo>"
                              "<options><gui/><engine/></options></profile>");
    const Profile profile = store->loadProfile(u"A");
    EXPECT_EQ(profile.getVersion(), 1);
    EXPECT_EQ(profile.getProfileInfo()->getUid(), u"abcdef");
    EXPECT_EQ(profile.getProfileInfo()->getHostPlatform(), u"");
    EXPECT_EQ(profile.getOptions()->getGui()->getLanguage(), "EN");
    EXPECT_EQ(profile.getOptions()->getGui()->getVersion(), "0.0.0000");
    EXPECT_EQ(profile.getOptions()->getEngine()->getNbRevisionToKeep(), 1);
    EXPECT_TRUE(profile.getOptions()->getSyncRules().empty());
}

TEST_F(ProfileDaoTest, UpdateNeedsAProfileOfThatName) {
    store->createProfile(u"A", nullptr);
    Profile profile = store->loadProfile(u"A");
    profile.getProfileInfo()->setFileCount(12);
    EXPECT_TRUE(store->updateProfile(profile));
    EXPECT_EQ(store->loadProfile(u"A").getProfileInfo()->getFileCount(), 12u);
    // The store finds its target by the name inside the profile's info. After this rename no
    // profile of that name exists, so the save is refused.
    profile.getProfileInfo()->setName(u"Elsewhere");
    EXPECT_THROW(store->updateProfile(profile), std::logic_error);
    EXPECT_TRUE(store->isAvailable(u"Nowhere"));
}

TEST_F(ProfileDaoTest, SavesOverAReadOnlyHiddenFile) {
    store->createProfile(u"A", nullptr);
    ASSERT_TRUE(tools::attributes::setReadOnly(profileFile("A").string(), true));
    Profile profile = store->loadProfile(u"A");
    profile.getProfileInfo()->setMailerType(u"mbox");
    EXPECT_TRUE(store->updateProfile(profile));
    EXPECT_EQ(store->loadProfile(u"A").getProfileInfo()->getMailerType(), u"mbox");
    EXPECT_TRUE(isHidden(profileFile("A")));
}

TEST_F(ProfileDaoTest, ASaveThatFailsOnAFullDiskKeepsThePreviousFile) {
    store->createProfile(u"A", nullptr);
    const std::string before = ReadWholeFile(profileFile("A"));
    // With room for only half the current file the save must fail partway; the 200 added
    // characters make the new text longer still. The callback's 1 or 0 is the result compared
    // below.
    const int saved = platform::RunWithFileSizeLimit(before.size() / 2, [&] {
        Profile profile = store->loadProfile(u"A");
        profile.getProfileInfo()->setRecovery(std::u16string(200, u'r'));
        return store->updateProfile(profile) ? 1 : 0;
    });
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(ReadWholeFile(profileFile("A")), before);
    // Three entries are the normal content of a new profile folder: tvnOptions.xml, FILES and
    // .FILES.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path() / "root/A"),
                            fs::directory_iterator()),
              3); // no temporary file left beside it
}

// The first save of a folder in a process sweeps it; a program that saves its profile many
// times still finds the leftover of another run's killed save at its next load or save.
TEST_F(ProfileDaoTest, ALeftoverOfAKilledSaveGoesWithTheNextLoadOrSave) {
    store->createProfile(u"A", nullptr);
    const Profile profile = store->loadProfile(u"A");
    for (const bool viaLoad : {true, false}) {
        ASSERT_TRUE(platform::KillChildWhenItSignals([&](const std::function<void()>& killHere) {
            // An unnamed temporary file would vanish with its process. Switching them off in the
            // child makes the half-written file stay behind as a directory entry.
            platform::UseUnnamedTemporaryFiles(false);
            platform::ReplacingFile file(profileFile("A"));
            file.Write("<profile", 8);
            killHere();
        }));
        // The usual three entries plus the leftover. Without this check the final count of three
        // would also pass if nothing had been left to sweep.
        ASSERT_EQ(std::distance(fs::directory_iterator(folder.path() / "root/A"),
                                fs::directory_iterator()),
                  4);
        if (viaLoad)
            store->loadProfile(u"A");
        else
            EXPECT_TRUE(store->updateProfile(profile));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path() / "root/A"),
                                fs::directory_iterator()),
                  3)
            << (viaLoad ? "load" : "save");
    }
}

} // namespace
} // namespace tvn::app
