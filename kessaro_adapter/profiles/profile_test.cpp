/*
 * Checks Profile as the joint owner of its info, options and password manager. Profiles are built
 * from fresh factories, written to an XML element and read back in memory, without the store. The
 * tests cover the version check, the sharing of parts between copies, and which edits compare
 * reports as info, local or online changes.
 */
#include "kessaro_adapter/profiles/profile.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include "kessaro_adapter/online/account/online_account.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/profiles/password_manager.h"
#include "kessaro_adapter/profiles/profile_info.h"

namespace tvn::app {
namespace {

Profile newProfile(std::shared_ptr<PasswordManager> manager = nullptr) {
    return Profile(std::make_shared<options::DummyTargets>(),
                   std::make_shared<options::FilterFactory>(), u"P",
                   std::make_shared<options::HostPropertiesFactory>(), std::move(manager));
}

// The profile as the store writes it, read into a fresh profile.
Profile readBack(const Profile& profile, const char* version = "1") {
    TiXmlElement element("profile");
    element.SetAttribute("version", version);
    profile.write(element);
    Profile read = newProfile();
    // Passing false turns the version check off, so an element of another version can be read back
    // as well.
    read.readChecked(element, false);
    return read;
}

TEST(ProfileTest, ReadsBackEqualWithoutChanges) {
    Profile profile = newProfile();
    profile.getOptions()->getOrCreateSyncRule(options::SyncRule::FILE, options::SyncRule::LOCAL);
    const Profile read = readBack(profile);
    EXPECT_EQ(read.getVersion(), 1);
    EXPECT_TRUE(read.getProfileInfo()->equals(*profile.getProfileInfo()));
    const ProfileChanges changes = profile.compare(read);
    EXPECT_FALSE(changes.infoChanged || changes.localChanged || changes.onlineChanged);
}

TEST(ProfileTest, VersionTwoRaisesTheMismatchUnlessUnchecked) {
    const Profile source = newProfile();
    TiXmlElement element("profile");
    element.SetAttribute("version", "2");
    source.write(element);
    Profile profile = newProfile();
    const auto infoBefore = profile.getProfileInfo();
    try {
        profile.read(element);
        ADD_FAILURE();
    } catch (const ProfileVersionMismatchException& e) {
        EXPECT_STREQ(e.what(), "Profile file version mismatch. File version= 2");
        const ProfileVersionMismatchException copy(e);
        EXPECT_EQ(copy.getFileVersion(), 2);
    }
    // Comparing pointers shows that the refused read did not even replace the info object. The
    // version stays at 1 too, until the unchecked read below accepts the same element and takes
    // over its 2.
    EXPECT_EQ(profile.getProfileInfo(), infoBefore);
    EXPECT_EQ(profile.getVersion(), 1);
    profile.readChecked(element, false);
    EXPECT_EQ(profile.getVersion(), 2);

    TiXmlElement noVersion("profile");
    source.write(noVersion);
    // The profile stands at version 2 here, so the 1 below must come from the default for a
    // missing attribute.
    profile.read(noVersion);
    EXPECT_EQ(profile.getVersion(), 1);
}

TEST(ProfileTest, CopiesShareTheirParts) {
    Profile profile = newProfile();
    const Profile copy = profile;
    profile.getProfileInfo()->setMailerType(u"x");
    EXPECT_EQ(copy.getProfileInfo()->getMailerType(), u"x");
    // An option changed through a copy, or through an assigned profile, is the source's.
    copy.getOptions()->getEngine()->setNbRevisionToKeep(11);
    EXPECT_EQ(profile.getOptions()->getEngine()->getNbRevisionToKeep(), 11);
    // Starts with a password manager of its own, while profile has none. The equal managers below
    // therefore show that assignment replaced it, even by null.
    Profile assigned = newProfile(std::make_shared<PasswordManager>(
        u"pw", "0123456789abcdef0123456789abcdef", makeAes128Cipher));
    assigned = profile;
    assigned.getOptions()->getEngine()->setNbRevisionToKeep(12);
    EXPECT_EQ(profile.getOptions()->getEngine()->getNbRevisionToKeep(), 12);
    EXPECT_EQ(assigned.getHostPropertiesFactory(), profile.getHostPropertiesFactory());
    EXPECT_EQ(assigned.getPasswordManager(), profile.getPasswordManager());
    EXPECT_EQ(assigned.getName(), profile.getName());
}

TEST(ProfileTest, ComparesTheRulesAndSettingsThatMatter) {
    const auto change = [](const std::function<void(Profile&)>& edit) {
        const Profile base = newProfile();
        // The changed profile is a read-back of the base, not a second new one: each new profile
        // draws its own uid, which alone would set infoChanged. This way the edit is the single
        // difference between the two.
        Profile changed = readBack(base);
        edit(changed);
        return base.compare(changed);
    };
    using Rule = options::SyncRule;
    auto c = change([](Profile& p) {
        // A mailer rule, even one with a target, sets none of the flags; the file rules that
        // follow do, each on the side of its own destination.
        p.getOptions()->getOrCreateSyncRule(Rule::MAILER, Rule::LOCAL)->getTargets()->addInclude(u"C:/m");
    });
    EXPECT_FALSE(c.infoChanged || c.localChanged || c.onlineChanged);
    c = change([](Profile& p) { p.getOptions()->getOrCreateSyncRule(Rule::FILE, Rule::ONLINE); });
    EXPECT_TRUE(c.onlineChanged);
    EXPECT_FALSE(c.localChanged);
    c = change([](Profile& p) { p.getOptions()->getOrCreateSyncRule(Rule::FILE, Rule::LOCAL); });
    EXPECT_TRUE(c.localChanged);
    EXPECT_FALSE(c.onlineChanged);
    c = change([](Profile& p) { p.getOptions()->getEngine()->setNbRevisionToKeep(9); });
    EXPECT_TRUE(c.localChanged);
    // Not every engine setting counts: the number of revisions above is a local change, the
    // tutorial flag is not.
    c = change([](Profile& p) { p.getOptions()->getEngine()->setDoShowTutorial(false); });
    EXPECT_FALSE(c.localChanged);
    c = change([](Profile& p) {
        // An account sets two flags, because ProfileInfo::equals also treats an account on one
        // side only as a difference. The file count below sets infoChanged without onlineChanged.
        p.getProfileInfo()->setOnlineAccount(std::make_shared<online::OnlineAccount>());
    });
    EXPECT_TRUE(c.onlineChanged);
    EXPECT_TRUE(c.infoChanged);
    c = change([](Profile& p) { p.getProfileInfo()->setFileCount(3); });
    EXPECT_TRUE(c.infoChanged);
    EXPECT_FALSE(c.onlineChanged);
}

TEST(ProfileTest, APasswordManagerMakesAnEncryptedProfile) {
    auto manager = std::make_shared<PasswordManager>(
        u"pw", "0123456789abcdef0123456789abcdef", makeAes128Cipher);
    const Profile profile = newProfile(manager);
    // Handing over a manager is enough to switch encryption on, and its control values are copied
    // into the info, where write can store them. The recovery text does not come from the manager
    // and stays empty.
    EXPECT_TRUE(profile.getProfileInfo()->getDoCrypt());
    EXPECT_EQ(profile.getProfileInfo()->getControl(), manager->getControl());
    EXPECT_EQ(profile.getProfileInfo()->getControlTest(), manager->getControlTest());
    EXPECT_TRUE(profile.getProfileInfo()->getRecovery().empty());
    EXPECT_FALSE(newProfile().getProfileInfo()->getDoCrypt());
}

TEST(ProfileTest, AnElementWithoutPartsKeepsTheProfilesParts) {
    Profile profile = newProfile();
    const auto info = profile.getProfileInfo();
    const auto options = profile.getOptions();
    TiXmlElement empty("profile");
    profile.read(empty);
    // The same objects must remain, not equal new ones, so pointers taken from the profile before
    // such a read still refer to its parts.
    EXPECT_EQ(profile.getProfileInfo(), info);
    EXPECT_EQ(profile.getOptions(), options);
}

} // namespace
} // namespace tvn::app
