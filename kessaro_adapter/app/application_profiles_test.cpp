/*
 * Drives profile work through the application: creating, opening with a password, switching,
 * deleting and importing. Each test acts on the application and then reads what it told the host,
 * as event texts gathered with waitFor or drain, or looks at the stored profile and the registered
 * DAOs. Where timing matters, a test holds the main queue first, so that queued work cannot run
 * until open is called. Tests that change or remove a profile file directly then call invalidate
 * on the profile DAO, so that the next access does not rely on what it knew before.
 */
#include "kessaro_adapter/app/application.h"

#include <ctime>
#include <regex>

#include <gtest/gtest.h>

#include "kessaro_adapter/app/test_support/application_fixture.h"
#include "kessaro_adapter/dao/catalog_decorator.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/profiles/password_manager.h"
#include "kessaro_adapter/profiles/profile.h"
#include "kessaro_adapter/profiles/profile_dao.h"
#include "kessaro_adapter/profiles/profile_info.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::app {
namespace {

using testing::EngineApplicationTest;

class EngineApplicationProfiles : public EngineApplicationTest {
protected:
    // GoogleTest builds a new fixture object for each test, so every test in this group begins
    // with an application that is already started.
    EngineApplicationProfiles() { startAndWait(); }

    std::string profileFile(const std::u16string& name) {
        return tools::toNativePath(application().getOptionsPath(application().getProfilePath(name)));
    }

    // The content key a protected profile's stack ciphers with, read back with its password.
    std::string contentKey(const std::u16string& name, const std::u16string& password) {
        const Profile stored = application().getProfile(name);
        // The password is checked against the stored control pair before the key is read. EXPECT
        // is used because the ASSERT macros return without a value, which a function returning a
        // string cannot do; a wrong password is therefore recorded as a failure and the call still
        // returns.
        PasswordManager passwords(password, makeAes128Cipher);
        EXPECT_TRUE(passwords.checkControls(stored.getProfileInfo()->getControl(),
                                            stored.getProfileInfo()->getControlTest()));
        return passwords.getEncryptionKey();
    }
};

TEST_F(EngineApplicationProfiles, AProtectedProfileOpensOnlyWithItsPassword) {
    ASSERT_TRUE(application().createProfile(u"Safe", u"secret", u""));
    const std::u16string before = application().getCurrentProfile()->getName();

    // The wrong password comes first, while no SPFS DAO is registered: the lookup below then shows
    // that a refused profile leaves no store behind, and the name comparison that the earlier
    // profile stays current.
    application().setCurrentProfile(u"Safe", u"wrong");
    const auto refused = waitFor("wrong_password");
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused.back(), "<event type=\"wrong_password\" />");
    EXPECT_FALSE(has(refused, "profile_loaded"));
    EXPECT_EQ(application().getCurrentProfile()->getName(), before);
    EXPECT_FALSE(application().getDaoById(u"SPFS"));

    application().setCurrentProfile(u"Safe", u"secret");
    const auto loaded = waitFor("profile_loaded");
    ASSERT_TRUE(has(loaded, "<event type=\"profile_loaded\"><profile"));
    EXPECT_EQ(application().getCurrentProfileName(), u"Safe");
    ASSERT_TRUE(application().getCurrentProfile()->getPasswordManager());
    for (const char16_t* id : {u"HPFS", u"DPFS", u"SPFS"})
        EXPECT_TRUE(application().getDaoById(id)) << tools::toUtf8(id);
    // The protected store is catalogued in the profile's folder.
    EXPECT_TRUE(std::dynamic_pointer_cast<filedao::CatalogDecorator>(
        application().getDaoById(u"SPFS")));
}

// The content key is 128 random bits, not a digest of what the profile stores in clear
// (its name and the time it was made).
TEST_F(EngineApplicationProfiles, ANewContentKeyIsRandom) {
    // The clock is read on both sides of the two creations, so whatever second the profiles were
    // made in lies between before and after.
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(application().createProfile(u"One", u"secret", u""));
    ASSERT_TRUE(application().createProfile(u"Two", u"secret", u""));
    const std::time_t after = std::time(nullptr);
    const std::string one = contentKey(u"One", u"secret");
    const std::string two = contentKey(u"Two", u"secret");
    // regex_match must cover the whole string: exactly 32 lowercase hex digits of 4 bits each,
    // which makes the 128 bits.
    EXPECT_TRUE(std::regex_match(one, std::regex("[0-9a-f]{32}"))) << one;
    EXPECT_NE(one, two);
    // Tries every second from one before to one after, as UTC and shifted by an hour either way,
    // so a stamp in a local time one hour off UTC is caught too. If both creations fall in second
    // 1000, the moments 999, 1000 and 1001 with three shifts and two texts give 18 comparisons.
    for (std::time_t moment = before - 1; moment <= after + 1; ++moment) {
        for (const std::time_t zone : {std::time_t{0}, std::time_t{3600}, std::time_t{-3600}}) {
            char stamp[32];
            const std::time_t shifted = moment + zone;
            std::tm utc{};
            ::gmtime_r(&shifted, &utc);
            std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
            // Only the first 16 hex digits are compared, so a key that merely begins with half of
            // such a digest fails as well.
            for (const std::string& text :
                 {"One:" + std::string(stamp), "One:" + std::to_string(moment)})
                EXPECT_NE(one.substr(0, 16), tools::computeMd5(text).substr(0, 16)) << text;
        }
    }
}

// No name opens the default profile, from the default profile's own file.
TEST_F(EngineApplicationProfiles, NoNameOpensTheDefaultProfile) {
    // The profile is created under the configured default name, which gives the empty name below
    // something to resolve to.
    const std::u16string name = options::getProperty(u"APP_DEFAULT_PROFILE_NAME");
    ASSERT_TRUE(application().createProfile(name, u"", u""));
    application().setCurrentProfile(u"", u"");
    EXPECT_TRUE(has(waitFor("profile_loaded"), "profile_loaded"));
    EXPECT_EQ(application().getCurrentProfileName(), name);
}

TEST_F(EngineApplicationProfiles, ARecoveryTextWithoutPasswordIsStoredWithoutProtection) {
    ASSERT_TRUE(application().createProfile(u"Plain", u"", u"my hint"));
    const Profile stored = application().getProfile(u"Plain");
    EXPECT_FALSE(stored.getProfileInfo()->getDoCrypt());
    EXPECT_EQ(stored.getProfileInfo()->getRecovery(), u"my hint");
    // The name is taken by now, so a second creation returns false.
    EXPECT_FALSE(application().createProfile(u"Plain", u"", u""));
}

// Deleting the current profile is refused, and the host is told so.
TEST_F(EngineApplicationProfiles, TheCurrentProfileIsNotDeletedAndTheHostIsTold) {
    ASSERT_TRUE(application().createProfile(u"Work", u"", u""));
    ASSERT_TRUE(application().createProfile(u"Old", u"", u""));
    application().setProfile(application().getProfile(u"Work"));
    // Discards the events of the creations and the switch; the exact count below must see only
    // what deleteProfile causes.
    drain();

    application().deleteProfile(u"Work");
    // Draining without a wait is enough, since the refusal has to be in the queue by the time
    // deleteProfile returns.
    const auto refused = drain();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], "<event type=\"deleteprofile_error\" message=\"The current profile "
                          "cannot be deleted\" />");
    EXPECT_NO_THROW(application().getProfile(u"Work"));

    application().deleteProfile(u"Old");
    // An accepted deletion runs as an action, so this one has to be waited for. The end event is
    // sent only after the DAO has deleted the profile, which is why the file can be checked
    // straight afterwards.
    EXPECT_TRUE(has(waitFor("deleteprofile_end"), "deleteprofile_begin"));
    EXPECT_FALSE(std::filesystem::exists(profileFile(u"Old")));
}

// A profile file that turned empty or garbled between listing and loading ends the load
// with "Options_File_Missing"; the current profile stays.
TEST_F(EngineApplicationProfiles, AnEmptyOrGarbledProfileFileIsReported) {
    // Three ways to be unreadable: no content at all, XML cut off inside a tag, and text that is
    // no XML.
    for (const std::string& content : {std::string(), std::string("<profile><options"),
                                       std::string("not xml at all")}) {
        ASSERT_TRUE(application().createProfile(u"Broken", u"", u""));
        // With the queue held, the switch is requested while the file is still good and the load
        // can only read it after it was overwritten. Without the hold the load could win the race
        // and succeed.
        holdMainQueue();
        application().setCurrentProfile(u"Broken", u"");
        tvn::testfiles::WriteWholeFile(profileFile(u"Broken"), content);
        open();
        const auto events = waitFor("Options_File_Missing");
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "<event type=\"Options_File_Missing\" />") << content;
        EXPECT_NE(application().getCurrentProfileName(), u"Broken");
        // Clears the folder and the DAO's knowledge of it, because the next round creates "Broken"
        // again and a name that still exists would be refused.
        std::filesystem::remove_all(std::filesystem::path(profileFile(u"Broken")).parent_path());
        application().getProfileDao()->invalidate();
    }
}

TEST_F(EngineApplicationProfiles, AProfileOfANewerEngineAsksForAnUpdateAtOnce) {
    ASSERT_TRUE(application().createProfile(u"Newer", u"", u""));
    std::string text = tvn::testfiles::ReadWholeFile(profileFile(u"Newer"));
    // Raises the version in the stored text from 1 to 99, leaving the rest of the file a valid
    // profile.
    text = std::regex_replace(text, std::regex("version=\"1\""), "version=\"99\"");
    tvn::testfiles::WriteWholeFile(profileFile(u"Newer"), text);
    application().getProfileDao()->invalidate();
    // Nothing queued can run from here on, so the single event found below must come from the
    // setCurrentProfile call itself and not from a later load.
    holdMainQueue();
    drain();
    EXPECT_NO_THROW(application().setCurrentProfile(u"Newer", u""));
    const auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "<event type=\"engine_need_update\" />");
}

TEST_F(EngineApplicationProfiles, WithoutAStoreProfileWorkIsRefused) {
    // Undoes the start made by the fixture's constructor; the calls below then meet an application
    // without a profile store and must throw.
    Application::destroyInstance();
    EXPECT_THROW(application().getProfile(u"x"), std::runtime_error);
    EXPECT_THROW(application().setCurrentProfile(u"x", u""), std::runtime_error);
    EXPECT_THROW(application().setProfile(*application().getCurrentProfile()), std::runtime_error);
}

// A profile whose local rule did not change keeps its stacks; a changed rule rebuilds them.
TEST_F(EngineApplicationProfiles, OnlyAChangedLocalRuleRebuildsTheStacks) {
    ASSERT_TRUE(application().createProfile(u"Work", u"", u""));
    application().setProfile(application().getProfile(u"Work"));
    // Keeping this pointer also keeps the DAO alive, so a rebuilt one cannot turn up at the same
    // address. Comparing pointers therefore tells a kept stack from a rebuilt one, even if both
    // have equal settings.
    const auto first = application().getDaoById(u"SPFS");
    ASSERT_TRUE(first);

    application().setProfile(application().getProfile(u"Work"));
    EXPECT_EQ(application().getDaoById(u"SPFS"), first);

    Profile changed = application().getProfile(u"Work");
    // A different number of revisions to keep is already enough to count as a changed rule.
    changed.getOptions()->getEngine()->setNbRevisionToKeep(9);
    application().setProfile(changed);
    EXPECT_NE(application().getDaoById(u"SPFS"), first);
}

TEST_F(EngineApplicationProfiles, AnOptionsFileChangesOnlyTheOptions) {
    const std::u16string name = application().getCurrentProfile()->getName();
    const std::string file = data.Narrow("old/tvnOptions.xml");
    // The root element is options, with no profile around it, so the file brings settings but no
    // profile name to switch to.
    tvn::testfiles::WriteWholeFile(
        file, "<options><engine nbRevisionToKeep=\"7\" /></options>");
    application().importProfileFile(tools::toEnginePath(file));
    EXPECT_EQ(application().getCurrentProfileName(), name);
    EXPECT_EQ(application().getCurrentOptions()->getEngine()->getNbRevisionToKeep(), 7);
    // The value must show in the profile fetched from the application as well, not just in the
    // current options.
    EXPECT_EQ(application().getProfile(u"").getOptions()->getEngine()->getNbRevisionToKeep(), 7);

    // What cannot be read changes nothing.
    application().importProfileFile(tools::toEnginePath(data.Narrow("missing.xml")));
    // Cut off inside the engine tag. The 7 imported earlier has to survive both the missing file
    // and this one.
    tvn::testfiles::WriteWholeFile(file, "<options><engine");
    application().importProfileFile(tools::toEnginePath(file));
    EXPECT_EQ(application().getCurrentOptions()->getEngine()->getNbRevisionToKeep(), 7);
}

} // namespace
} // namespace tvn::app
