#include "kessaro_adapter/app/application.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "kessaro_adapter/app/test_support/application_fixture.h"
#include "kessaro_adapter/app/test_support/backup_helpers.h"
#include "kessaro_adapter/filedao/chunk_cipher.h"
#include "kessaro_adapter/profiles/profile.h"
#include "kessaro_adapter/profiles/profile_dao.h"
#include "kessaro_adapter/profiles/profile_info.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::app {
namespace {

using testing::EngineApplicationTest;
using testing::countHolding;
using testing::openProfileBackingUp;

// A started application whose store holds a backup of "a.txt", "b.txt" and "sub/c.txt".
class ItemsThroughApplication : public EngineApplicationTest {
protected:
    void SetUp() override {
        startAndWait();
        const std::filesystem::path root = source.path();
        std::filesystem::create_directories(root / "sub");
        for (const char* name : {"a.txt", "b.txt", "sub/c.txt"})
            std::ofstream(root / name) << name;
        ASSERT_TRUE(openProfileBackingUp(
            application(), [this](const std::string& type) { return waitFor(type); },
            tools::toEnginePath(source.Narrow())));
        application().startManualSync();
        const auto run = waitFor("sync_end");
        ASSERT_EQ(countHolding(run, "<status>COMPLETE</status>"), 1u);
        // The id of each backed-up item, by the end of its uri; the events give full ids,
        // which every side shares.
        const std::regex item("<id>([^<]*)</id>.*<uri>([^<]*)</uri>");
        for (const std::string& event : run) {
            std::smatch found;
            if (event.find("BACKEDUP") != std::string::npos && std::regex_search(event, found, item))
                ids[std::filesystem::path(found[2].str()).filename().string()] = objectId(found[1]);
            else if (std::regex_search(event, found, item) &&
                     found[2].str().find("/sub") != std::string::npos &&
                     found[2].str().find("c.txt") == std::string::npos)
                ids["sub"] = objectId(found[1]);
        }
        ASSERT_EQ(ids.count("a.txt") + ids.count("b.txt") + ids.count("c.txt"), 3u);
        ASSERT_EQ(ids.count("sub"), 1u);
    }

    static std::string objectId(const std::string& fullId) {
        return fullId.substr(fullId.find(':') + 1);
    }

    std::shared_ptr<filedao::IFileDao> store() { return application().getDaoById(u"SPFS"); }

    // The names the store holds below the folder.
    std::set<std::string> namesBelow(const std::string& id) {
        std::set<std::string> names;
        for (const auto& child : store()->getChildren(id))
            names.insert(std::filesystem::path(child->getUri()).filename().string());
        return names;
    }

    static void expectRefused(const std::function<void()>& call, const std::string& message) {
        try {
            call();
            ADD_FAILURE() << "accepted; expected " << message;
        } catch (const std::invalid_argument& refused) {
            EXPECT_EQ(refused.what(), message);
        }
    }

    tvn::testfiles::TemporaryFolder source;
    std::map<std::string, std::string> ids;
};

TEST_F(ItemsThroughApplication, TheStoresItemsAreMovedCopiedAndRenamedById) {
    // An empty list still needs a known target.
    expectRefused([this] { application().moveItems({}, "NOPE"); },
                  "Application::moveItems bad BO id : NOPE");
    // The items before an unknown one are moved, nothing is rolled back.
    expectRefused([this] { application().moveItems({ids["a.txt"], "NOPE"}, ids["sub"]); },
                  "Application::moveItems bad BO id : NOPE");
    EXPECT_EQ(namesBelow(ids["sub"]), (std::set<std::string>{"a.txt", "c.txt"}));

    application().copyItems({ids["b.txt"]}, ids["sub"]);
    EXPECT_EQ(namesBelow(ids["sub"]), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_TRUE(store()->findById(ids["b.txt"]));
    expectRefused([this] { application().copyItems({ids["b.txt"]}, "NOPE"); },
                  "Application::copyItems bad BO id : NOPE");

    application().renameItem(ids["c.txt"], u"d\u00e9.txt");
    EXPECT_EQ(namesBelow(ids["sub"]), (std::set<std::string>{"a.txt", "b.txt", "d\xc3\xa9.txt"}));
    expectRefused([this] { application().renameItem("NOPE", u"x"); },
                  "Application::renameItem bad BO id : NOPE");
}

// The uri of an item in another DAO, at the place of the store's item.
TEST_F(ItemsThroughApplication, AnItemsUriIsFoundInTheStoreOrAtTheSamePlaceElsewhere) {
    const std::string stored = application().getDeviceUriFromItem("SPFS:" + ids["b.txt"], "SPFS");
    EXPECT_EQ(stored, store()->findById(ids["b.txt"])->getUri());
    EXPECT_EQ(application().getDeviceUriFromItem("SPFS:" + ids["b.txt"], "HPFS"),
              tools::toUtf8(tools::toEnginePath(source.Narrow("b.txt"))));
    // The plain copy holds nothing: no uri, no error.
    EXPECT_EQ(application().getDeviceUriFromItem("SPFS:" + ids["b.txt"], "DPFS"), "");
    EXPECT_EQ(application().getDeviceUriFromItem("SPFS:NOPE", "SPFS"), "");
    try {
        application().getDeviceUriFromItem("SPFS:NOPE", "HPFS");
        FAIL() << "unknown id";
    } catch (const std::runtime_error& refused) {
        EXPECT_STREQ(refused.what(), "getDeviceUriFromItem : Invalid id - snapshotBo is null");
    }
}

TEST_F(ItemsThroughApplication, OnlyTheStoresItemsAreRestored) {
    holdMainQueue();
    expectRefused([this] { application().startRestore("DPFS:" + ids["a.txt"], u"C:/out"); },
                  "bad dao id ");
    EXPECT_EQ(application().getActionQueue()->removeIf([](const auto& action) {
        return dynamic_cast<testing::GateAction*>(action.get()) == nullptr;
    }),
              0u);
    // The store's item goes to the restore, which this engine has none of.
    EXPECT_THROW(application().startRestore("SPFS:" + ids["a.txt"], u"C:/out"), std::logic_error);
}

TEST_F(EngineApplicationTest, TheProfilesListedAreTheStoredOnes) {
    startAndWait();
    EXPECT_EQ(application().listProfiles(), std::vector<std::u16string>{});
    ASSERT_TRUE(application().createProfile(u"Mine", u"", u""));
    EXPECT_EQ(application().listProfiles(), std::vector<std::u16string>{u"Mine"});
}

// The digest is of the text and the UTC second it was made in.
TEST_F(EngineApplicationTest, ATimedDigestIsOfTheTextAndTheSecond) {
    const std::time_t before = std::time(nullptr);
    const std::string digest = application().makeTimedDigest(u"Zo\u00eb");
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(std::regex_match(digest, std::regex("[0-9a-f]{32}")));
    bool matched = false;
    for (std::time_t moment = before; moment <= after; ++moment) {
        char stamp[32];
        std::tm parts{};
        ::gmtime_r(&moment, &parts);
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &parts);
        matched = matched || digest == tools::computeMd5(std::string("Zo\xc3\xab:") + stamp);
        EXPECT_NE(application().makeTimedDigest(u"Zoe"), digest);
    }
    EXPECT_TRUE(matched);
}

TEST_F(EngineApplicationTest, ACypherNeedsAKeyOfSixteenBytes) {
    const ChunkCipher cipher = application().makeCypher("0123456789abcdef");
    ASSERT_TRUE(cipher);
    std::string text(cipher->getChunkSize(), 'x');
    std::string ciphered;
    cipher->crypt(reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<std::uint32_t>(text.size()), ciphered);
    EXPECT_NE(ciphered, text);
    EXPECT_ANY_THROW(application().makeCypher("short"));
}

// A new password opens the profile, the old one no longer does, and the content it
// protects stays readable: the content key is the same.
TEST_F(EngineApplicationTest, AChangedPasswordOpensTheSameContent) {
    startAndWait();
    ASSERT_TRUE(application().createProfile(u"Safe", u"secret", u""));
    application().setCurrentProfile(u"Safe", u"secret");
    ASSERT_EQ(countHolding(waitFor("profile_loaded"), "\"profile_loaded\""), 1u);
    const std::string key = application().getCurrentProfile()->getPasswordManager()->getEncryptionKey();

    application().changeProfilePassword(u"n\u00e9w", u"the cat");
    EXPECT_EQ(application().getProfile(u"Safe").getProfileInfo()->getRecovery(), u"the cat");
    application().setCurrentProfile(u"Safe", u"secret");
    EXPECT_EQ(countHolding(waitFor("wrong_password"), "\"wrong_password\""), 1u);
    application().setCurrentProfile(u"Safe", u"n\u00e9w");
    ASSERT_EQ(countHolding(waitFor("profile_loaded"), "\"profile_loaded\""), 1u);
    EXPECT_EQ(application().getCurrentProfile()->getPasswordManager()->getEncryptionKey(), key);
    EXPECT_TRUE(application().getDaoById(u"SPFS"));
}

// A profile without password has nothing ciphered that a new password could protect.
TEST_F(EngineApplicationTest, AProfileWithoutPasswordGetsNoneThisWay) {
    startAndWait();
    ASSERT_TRUE(application().createProfile(u"Open", u"", u""));
    application().setProfile(application().getProfile(u"Open"));
    EXPECT_THROW(application().changeProfilePassword(u"new", u""), std::logic_error);
    EXPECT_FALSE(application().getProfile(u"Open").getPasswordManager());
}

// The desktop directory moves the profile's folder below the new folder, which becomes the
// data path; a backup that runs keeps its folder where it is.
TEST_F(EngineApplicationTest, TheBackupFolderMovesWithItsProfile) {
    struct DesktopAlias {
        DesktopAlias() { options::setVariable(u"APPALIAS", u"DESKTOP"); }
        ~DesktopAlias() { options::setVariable(u"APPALIAS", u""); }
    } alias;
    startAndWait();
    ASSERT_TRUE(application().createProfile(u"Mine", u"", u""));
    application().setProfile(application().getProfile(u"Mine"));
    const std::u16string before = application().getBackupPath();
    tvn::testfiles::WriteWholeFile(tools::toNativePath(before + u"/kept.txt"), "kept");

    application().setBackupRunning(true);
    EXPECT_THROW(application().moveBackupFolder(tools::toEnginePath(home.Narrow("new"))),
                 std::logic_error);
    application().setBackupRunning(false);

    const std::u16string folder = tools::toEnginePath(home.Narrow("new"));
    application().moveBackupFolder(folder);
    EXPECT_EQ(application().getDataPath(), folder);
    // Nothing points into the old folder any more.
    EXPECT_FALSE(application().getDaoById(u"SPFS"));
    EXPECT_TRUE(application().getDaoById(u"LHOSTPFS"));
    const std::u16string after = application().getProfileDao()->getBackupFolder(u"Mine");
    EXPECT_EQ(after.rfind(folder + u"/", 0), 0u) << tools::toUtf8(after);
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(tools::toNativePath(after + u"/kept.txt")), "kept");
    EXPECT_FALSE(tvn::testfiles::EntryExists(tools::toNativePath(before + u"/kept.txt")));
}

// The plain folder store keeps every profile in one place: it cannot move one.
TEST_F(EngineApplicationTest, ThePlainStoreMovesNoBackupFolder) {
    startAndWait();
    EXPECT_THROW(application().moveBackupFolder(tools::toEnginePath(home.Narrow("new"))),
                 std::logic_error);
}

} // namespace
} // namespace tvn::app
