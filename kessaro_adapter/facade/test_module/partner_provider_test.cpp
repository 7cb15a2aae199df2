// Provider 1 through the exported functions: the library's engine application takes its
// online actions from the partner, over the stand-in.

#include "kessaro_adapter/app/test_support/application_fixture.h"
#include "kessaro_adapter/facade/crawler_facade.h"
#include "kessaro_adapter/online/account/online_account.h"
#include "kessaro_adapter/online/partner/kessaro_action_factory.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/profiles/profile.h"
#include "kessaro_adapter/profiles/profile_info.h"
#include "platform/partner/stand_in_control.h"
#include "platform/partner/test_support/fake_partner_service.h"

#include <filesystem>

namespace KessaroAdapted {
namespace {

class PartnerProviderTest : public tvn::app::testing::EngineApplicationTest {
protected:
    PartnerProviderTest() {
        platform::partner::ResetStandIn();
        std::filesystem::create_symlink(FACADE_LIBRARY, partnerFolder.path() / "libNubiloFacade.so");
        std::filesystem::create_symlink(CRAWLER_PROGRAM, partnerFolder.path() / "Strelvin.exe");
        tvn::options::setVariable(u"APP_DATA_PATH", tvn::tools::toEnginePath(partnerFolder.Narrow()));
        tvn::options::setVariable(u"KESSARO_BASE_DOMAIN", service.domain());
        service.addAccount("ann", "pw-SECRET");
        CrawlerFacade::SetOnlineProvider(1);
    }
    ~PartnerProviderTest() override {
        CrawlerFacade::TearDown();
        tvn::options::setVariable(u"APP_DATA_PATH", u"");
        tvn::options::setVariable(u"KESSARO_BASE_DOMAIN", u"");
        platform::partner::ResetStandIn();
    }

    // A profile with a partner account makes the application's online factory.
    void openProfile() {
        application().createProfile(u"Mine", u"", u"");
        tvn::app::Profile profile = application().getProfile(u"Mine");
        auto account = std::make_shared<tvn::online::OnlineAccount>();
        account->setCredentials(u"ann", u"pw-SECRET");
        account->setProviderID(1);
        profile.getProfileInfo()->setOnlineAccount(account);
        // The account is attached before this call, because setting the profile is what makes the
        // online factory from it.
        application().setProfile(profile);
    }

    // Keeps the recorded order and any repeats, so comparing the whole list also shows a call made
    // twice.
    std::vector<platform::partner::RecordedCall> callsOf(const std::string& function) const {
        std::vector<platform::partner::RecordedCall> found;
        for (const auto& call : platform::partner::RecordedCalls()) {
            if (call.function == function)
                found.push_back(call);
        }
        return found;
    }

    tvn::testfiles::TemporaryFolder partnerFolder;
    platform::partner::testing::FakePartnerService service;
};

TEST_F(PartnerProviderTest, AfterTheStartTheEngineApplicationLogsInThroughThePartner) {
    CrawlerFacade::InitializeKessaro(true, u"/tmp/OnlineData");
    EXPECT_EQ(callsOf("InitializeKessaro").size(), 1u) << "forwarded";
    // The host starts the engine with its product id, which picks the partner's subdomains.
    application().start(dataPath(), u"28", u"");
    waitFor("engine_started");
    // Drops the calls made by the start, so the subdomains call checked below can only come from
    // opening the profile.
    platform::partner::ClearRecordedCalls();
    openProfile();
    ASSERT_TRUE(std::dynamic_pointer_cast<tvn::kessaro::KessaroActionFactory>(application().getOnlineActionFactory()));
    EXPECT_EQ(callsOf("NubiloFacade_SetSubdomains"),
              (std::vector<platform::partner::RecordedCall>{{"NubiloFacade_SetSubdomains", "tolvane, ws, dav"}}));
    // Takes away the events left so far, so that the SUCCESS read next belongs to the login.
    drain();
    application().setCredential(u"ann", u"pw-SECRET");
    EXPECT_TRUE(has(drain(), "<status>SUCCESS</status>"));
    application().setCredential(u"ann", u"wrong");
    EXPECT_TRUE(has(drain(), "<status>INVALID_PWD</status>"));
    // The application the start made ends with the TearDown.
    CrawlerFacade::TearDown();
    // The fixture's destructor calls TearDown once more, with no application left by then.
    EXPECT_FALSE(tvn::app::Application::hasInstance());
}

} // namespace
} // namespace KessaroAdapted
