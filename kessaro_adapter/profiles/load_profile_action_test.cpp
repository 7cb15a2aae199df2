/*
 * Runs profile loads against real files in a temporary folder and checks the status, the carried
 * profile and the XML of the events. The fixture stores one profile without a password and one
 * with. Its load helper sends the action through a queue and an action thread, while the tests of
 * broken files call execute directly and reuse one action, which reads the file anew each time. A
 * recorder collects what the observers receive.
 */
#include "kessaro_adapter/profiles/load_profile_action.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <tinyxml.h>

#include "kessaro_adapter/engine/action_queue.h"
#include "kessaro_adapter/engine/action_thread.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/profiles/password_manager.h"
#include "kessaro_adapter/profiles/profile_dao.h"
#include "kessaro_adapter/profiles/profile_info.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/xml_helpers.h"
#include "testing/files/temporary_folder.h"

namespace tvn::app {
namespace {

namespace fs = std::filesystem;
using testfiles::ReadWholeFile;
using testfiles::WriteWholeFile;

// The tests compare the decrypted key with this text, so its length must be a whole number of
// chunks: encryptChunks pads a shorter last chunk and decryptChunks leaves the padding on.
const std::string kLoadContentKey = "0123456789abcdef0123456789abcdef";

// Keeps every event, so a test can tell one from two, and the thread that delivered the last one.
class Recorder : public events::IObserver<LoadProfileEvent> {
public:
    void onEvent(const std::shared_ptr<LoadProfileEvent>& event) override {
        events.push_back(event);
        thread = std::this_thread::get_id();
    }
    std::vector<std::shared_ptr<LoadProfileEvent>> events;
    std::thread::id thread;
};

class LoadProfileActionTest : public ::testing::Test {
protected:
    // "Open" is made without a password manager, "Locked" with one whose content key the tests
    // expect back later.
    LoadProfileActionTest() {
        fs::create_directories(folder.path() / "root");
        store = std::make_unique<ProfileDao>(folder.Wide("root"),
                                             std::make_shared<options::DummyTargets>(),
                                             std::make_shared<options::FilterFactory>(),
                                             std::make_shared<options::HostPropertiesFactory>());
        store->createProfile(u"Open", nullptr);
        store->createProfile(
            u"Locked", std::make_shared<PasswordManager>(u"right", kLoadContentKey, makeAes128Cipher));
    }

    fs::path file(const std::string& name) const {
        return folder.path() / "root" / name / "tvnOptions.xml";
    }

    // Loads on a real action thread, as the engine does, and returns the one event.
    std::shared_ptr<LoadProfileEvent> load(const std::string& name, const std::u16string& password) {
        const Profile templateProfile = store->loadProfile(tools::fromUtf8(name));
        // An empty password becomes a null manager, which the action takes as no password given.
        // The manager is built without a content key, since its controls come from the file.
        auto manager = password.empty()
                           ? nullptr
                           : std::make_shared<PasswordManager>(password, makeAes128Cipher);
        auto action = std::make_shared<LoadProfileAction>(
            templateProfile, store->getProfileFile(tools::fromUtf8(name)), manager);
        auto recorder = std::make_shared<Recorder>();
        action->addObserver(recorder);
        auto actions = std::make_shared<actions::ActionQueue>();
        actions->push(action);
        {
            actions::ActionThread thread(std::make_shared<events::EventQueue>(), actions);
            thread.start();
            // stop comes right after start, so the test relies on the queued action still being
            // run before the thread ends.
            thread.stop();
            // The recorder is read only after the join, so its fields need no lock.
            thread.join();
        }
        // An ASSERT cannot be used in a function that returns a value, so a missing event is noted
        // here and returned as null for the caller to check.
        EXPECT_EQ(recorder->events.size(), 1u);
        EXPECT_NE(recorder->thread, std::this_thread::get_id());
        return recorder->events.empty() ? nullptr : recorder->events.front();
    }

    testfiles::TemporaryFolder folder;
    std::unique_ptr<ProfileDao> store;
};

// Covers the right, a wrong and no password for the encrypted profile, and none and a needless one
// for the open profile.
TEST_F(LoadProfileActionTest, PasswordsOpenOnlyTheirOwnProfile) {
    const struct {
        const char* profile;
        std::u16string password;
        LoadProfileEvent::Status status;
    } cases[] = {
        {"Locked", u"right", LoadProfileEvent::OK},
        {"Locked", u"wrong", LoadProfileEvent::WRONG_PASSWORD},
        {"Locked", u"", LoadProfileEvent::WRONG_PASSWORD},
        {"Open", u"", LoadProfileEvent::OK},
        {"Open", u"anything", LoadProfileEvent::WRONG_PASSWORD},
    };
    for (const auto& c : cases) {
        const auto event = load(c.profile, c.password);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->getStatus(), c.status) << c.profile;
    }
    const auto opened = load("Locked", u"right");
    // The key can come only from the stored controls, which the manager took over when the
    // password matched.
    EXPECT_EQ(opened->getProfile().getPasswordManager()->getEncryptionKey(), kLoadContentKey);
    EXPECT_EQ(opened->getProfile().getName(), u"Locked");
}

TEST_F(LoadProfileActionTest, FailuresCarryTheTemplateProfile) {
    const std::string good = ReadWholeFile(file("Open"));
    // Each rewrite starts from the good text, not from the file's present content, so changes do
    // not add up. The text to replace must occur, or replace throws.
    const auto rewrite = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        WriteWholeFile(file("Open"), text);
    };
    const Profile templateProfile = store->loadProfile(u"Open");

    // Well-formed XML with another version: the parse succeeds, and the refusal comes from reading
    // the profile.
    rewrite("version=\"1\"", "version=\"2\"");
    auto action = std::make_shared<LoadProfileAction>(templateProfile,
                                                      store->getProfileFile(u"Open"), nullptr);
    auto recorder = std::make_shared<Recorder>();
    action->addObserver(recorder);
    action->execute();
    ASSERT_EQ(recorder->events.size(), 1u);
    EXPECT_EQ(recorder->events[0]->getStatus(), LoadProfileEvent::VERSION_MISMATCH);
    EXPECT_EQ(recorder->events[0]->getProfile().getProfileInfo(),
              templateProfile.getProfileInfo());

    // The first three texts fail at the parse or at the search for the root element. The last
    // keeps valid XML but turns the count 0 into 1x, so reading the value fails instead; the 13
    // skipped characters are fileCount (9), the equals sign (1) and the quoted digit (3).
    const struct {
        std::string text;
        LoadProfileEvent::Status status;
    } cases[] = {
        {"", LoadProfileEvent::BAD_XML},
        {good.substr(0, good.size() / 2), LoadProfileEvent::BAD_XML},
        {"<other/>", LoadProfileEvent::BAD_XML},
        {good.substr(0, good.find("fileCount=\"0\"")) + "fileCount=\"1x\"" +
             good.substr(good.find("fileCount=\"0\"") + 13),
         LoadProfileEvent::ERROR},
    };
    for (const auto& c : cases) {
        WriteWholeFile(file("Open"), c.text);
        // Without clearing, the event of the round before would be counted again and read at index
        // 0.
        recorder->events.clear();
        action->execute();
        ASSERT_EQ(recorder->events.size(), 1u);
        EXPECT_EQ(recorder->events[0]->getStatus(), c.status) << c.text.substr(0, 30);
        EXPECT_EQ(recorder->events[0]->getProfile().getProfileInfo(),
                  templateProfile.getProfileInfo());
    }
    // A missing file reads as empty text and so gives the same status as the empty case above.
    fs::remove(file("Open"));
    recorder->events.clear();
    action->execute();
    // at throws when no event came, where an index would read past the end.
    EXPECT_EQ(recorder->events.at(0)->getStatus(), LoadProfileEvent::BAD_XML);
}

TEST_F(LoadProfileActionTest, AChangedPasswordReachesTheFileAndKeepsTheContentKey) {
    const auto opened = load("Locked", u"right");
    Profile profile = opened->getProfile();
    // Encrypts the same content key and verifier text anew under the new password, in memory only;
    // updateProfile then writes them to the file.
    profile.getPasswordManager()->changePassword(u"newer", makeAes128Cipher);
    ASSERT_TRUE(store->updateProfile(profile));
    EXPECT_EQ(load("Locked", u"right")->getStatus(), LoadProfileEvent::WRONG_PASSWORD);
    const auto reopened = load("Locked", u"newer");
    ASSERT_EQ(reopened->getStatus(), LoadProfileEvent::OK);
    // The new password yields the old content key, which is what lets a password change leave that
    // key in use.
    EXPECT_EQ(reopened->getProfile().getPasswordManager()->getEncryptionKey(), kLoadContentKey);
}

TEST_F(LoadProfileActionTest, LoadedAndWrongPasswordEventsWriteTheirXml) {
    const Profile profile = store->loadProfile(u"Open");
    TiXmlElement loaded("event");
    ProfileLoadedEvent(profile).toXml(loaded);
    EXPECT_STREQ(loaded.Attribute("type"), "profile_loaded");
    const TiXmlElement* element = loaded.FirstChildElement("profile");
    ASSERT_NE(element, nullptr);
    // The version attribute belongs to the profile file and must not appear in the event.
    EXPECT_EQ(element->Attribute("version"), nullptr);
    EXPECT_NE(element->FirstChildElement("profileinfo"), nullptr);
    EXPECT_NE(element->FirstChildElement("options"), nullptr);

    // The caller names the element; toXml fills in the type and, for this event, nothing more.
    TiXmlElement wrong("event");
    WrongPasswordEvent().toXml(wrong);
    EXPECT_EQ(tools::normalizedXml(wrong), "<event type=\"wrong_password\" />\n");
}

} // namespace
} // namespace tvn::app
