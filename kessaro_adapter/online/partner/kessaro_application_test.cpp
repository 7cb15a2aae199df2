// The engine application's partner path: an application whose online provider is not the
// own service takes its online actions from the partner's factory, over the stand-in.
#include <filesystem>

#include "kessaro_adapter/app/test_support/application_fixture.h"
#include "kessaro_adapter/online/account/online_account.h"
#include "kessaro_adapter/online/partner/kessaro_action_factory.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/profiles/profile.h"
#include "kessaro_adapter/profiles/profile_info.h"
#include "platform/partner/stand_in_control.h"
#include "platform/partner/test_support/fake_partner_service.h"

namespace tvn::kessaro {
namespace {

using platform::partner::MakeLogMessage;

class PartnerPathThroughApplication : public app::testing::EngineApplicationTest {
protected:
    PartnerPathThroughApplication() {
        platform::partner::ResetStandIn();
        // With a crawler count of 0, StopKessaro returns at its first look and does not sleep.
        // Other sleeps return at once, except those of 50 ms, which wait up to five seconds for
        // the scripted log messages to be sent. The login check limit keeps its default of two
        // minutes.
        CrawlerWait wait{[] { return 0; },
                         [](unsigned int milliseconds) {
                             if (milliseconds == 50)
                                 platform::partner::WaitForLogMessagesSent(std::chrono::seconds(5));
                         }};
        // The maker is in place before the start, so the application has it from its first moment.
        application().setOnlineFactoryMaker(std::make_shared<KessaroActionFactoryMaker>(nullptr, wait));
        startAndWait();
        // Set once the application's own data folder is fixed: the partner's library and
        // crawler program are found in this folder.
        std::filesystem::create_symlink(FACADE_LIBRARY, partnerFolder.path() / "libNubiloFacade.so");
        // The link name must equal the crawler name in the wrapper, because LaunchKessaro looks
        // for exactly that file under "APP_DATA_PATH".
        std::filesystem::create_symlink(CRAWLER_PROGRAM, partnerFolder.path() / "Strelvin.exe");
        options::setVariable(u"APP_DATA_PATH", tools::toEnginePath(partnerFolder.Narrow()));
        options::setVariable(u"KESSARO_BASE_DOMAIN", service.domain());
        // The backup test and the last step of the login test sign in with this pair, so the three
        // places must agree.
        service.addAccount("ann", "pw-SECRET");
    }
    ~PartnerPathThroughApplication() override {
        options::setVariable(u"APP_DATA_PATH", u"");
        options::setVariable(u"KESSARO_BASE_DOMAIN", u"");
        platform::partner::ResetStandIn();
    }

    // The account is filled in and attached first, and the sync rules are derived from the profile
    // after that. setProfile comes last, so the application receives the profile complete.
    void openProfile(const std::u16string& login, const std::u16string& password) {
        application().createProfile(u"Mine", u"", u"");
        app::Profile profile = application().getProfile(u"Mine");
        auto account = std::make_shared<online::OnlineAccount>();
        account->setCredentials(login, password);
        account->setProviderID(1);
        profile.getProfileInfo()->setOnlineAccount(account);
        profile.getOptions()->deriveOnlineSyncRules();
        application().setProfile(profile);
    }

    tvn::testfiles::TemporaryFolder partnerFolder;
    platform::partner::testing::FakePartnerService service;
};

TEST_F(PartnerPathThroughApplication, AnOnlineBackupRunsThroughThePartnerAndItsMessagesBecomeInfoEvents) {
    // Two progress states over the same total: 10 of 30 leaves 20 to transfer, and 30 of 30 leaves
    // 0. The checks below look for these differences, not for the total.
    KessaroNative::BoundBackupProgressState running;
    running.completed = 10;
    running.total = 30;
    KessaroNative::BoundBackupProgressState finished = running;
    finished.completed = 30;
    platform::partner::StandInScript script;
    script.boundProgress = {running, finished};
    script.stats = {{2, 0}};
    script.logMessages = {MakeLogMessage(u"C:\\docs\\a.doc", u"", 0, KessaroNative::MessageTypeFileProgress),
                          MakeLogMessage(u"C:\\docs\\a.doc", u"", 2, KessaroNative::MessageTypeFileDone)};
    // The script must be set before the backup starts, as the run takes its progress and messages
    // from it.
    platform::partner::SetScript(script);
    openProfile(u"ann", u"pw-SECRET");
    ASSERT_TRUE(std::dynamic_pointer_cast<KessaroActionFactory>(application().getOnlineActionFactory()));
    // Events from opening the profile are discarded here, so that the ones collected below belong
    // to the backup.
    drain();
    application().startOnlineSync();
    const std::vector<std::string> events = waitFor("online_backup_end");
    std::vector<std::string> infos;
    for (const std::string& event : events) {
        if (event.find("\"online_backup_info\"") != std::string::npos)
            infos.push_back(event);
    }
    // This is an ASSERT because the checks below index up to infos[2]; with fewer entries they
    // would read past the end.
    ASSERT_EQ(infos.size(), 3u) << ::testing::PrintToString(events);
    EXPECT_NE(infos[0].find("<bytesCompleted>10</bytesCompleted><bytesToTransfer>20</bytesToTransfer>"),
              std::string::npos)
        << infos[0];
    EXPECT_NE(infos[0].find("<fileName>C:\\docs\\a.doc</fileName>"), std::string::npos) << infos[0];
    EXPECT_NE(infos[2].find("<bytesCompleted>30</bytesCompleted><bytesToTransfer>0</bytesToTransfer>"),
              std::string::npos)
        << infos[2];
    EXPECT_NE(events.back().find("<status>0</status>"), std::string::npos) << events.back();
    EXPECT_FALSE(has(events, "online_backup_error"));
}

TEST_F(PartnerPathThroughApplication, ARefusedPartnerLoginEndsWithItsCredentialStatus) {
    openProfile(u"", u"");
    // Opening the profile with empty credentials may send events of its own; they are removed so
    // that no case below can match them.
    drain();
    // Each pair joins the error code the fake service returns to the status text expected from it.
    // For example, login "refused3" is answered with code 3 and must give INVALID_PWD.
    const std::pair<int, const char*> cases[] = {{3, "INVALID_PWD"}, {2, "NO_EXIST"}, {5, "ACCOUNT_FULL"}};
    for (const auto& [userAuthError, status] : cases) {
        SCOPED_TRACE(status);
        // A separate login for each code keeps the outcome set for one case from answering
        // another.
        const std::string login = "refused" + std::to_string(userAuthError);
        service.setLoginOutcome(login, {false, false, false, userAuthError});
        application().setCredential(std::u16string(login.begin(), login.end()), u"pw");
        const std::vector<std::string> events = drain();
        EXPECT_TRUE(has(events, std::string("<status>") + status + "</status>")) << ::testing::PrintToString(events);
    }
    // After three refusals a valid account must still be accepted, so a refused login must not
    // block later ones.
    application().setCredential(u"ann", u"pw-SECRET");
    EXPECT_TRUE(has(drain(), "<status>SUCCESS</status>"));
}

} // namespace
} // namespace tvn::kessaro
