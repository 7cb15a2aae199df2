/*
 * Runs ApplyMailSettings against a real option file in a temporary folder and checks both bounds
 * through their getters.
 */
#include "tessaro/internet/mail_settings.h"

#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/internet/mail_socket.h"
#include "tessaro/internet/pop_client.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(MailSettingsTest, TheOptionFileSetsTheMessageLimitAndTheExchangeDeadline) {
    const struct {
        const char* what;
        std::optional<std::int32_t> megabytes;
        std::optional<std::int32_t> seconds;
        std::size_t limit;
        std::chrono::milliseconds deadline;
    } cases[] = {
        {"set", 3072, 5, std::size_t{3} << 30, 5s},
        {"missing", std::nullopt, std::nullopt, DefaultPopMessageLimit, DefaultMailExchangeDeadline},
        {"zero or negative", 0, -4, DefaultPopMessageLimit, DefaultMailExchangeDeadline},
    };
    tvn::testfiles::TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        COptionTolvane options;
        // A case must not find the values an earlier one may have left in the file: "missing"
        // would then see 3072 and 5.
        std::filesystem::remove(folder.path() / "infos8.dat");
        ASSERT_EQ(options.Open(folder.Wide("infos8.dat")), OPTION_OK);
        if (c.megabytes)
            options.SetOption(PopMessageLimitOption, *c.megabytes);
        if (c.seconds)
            options.SetOption(MailExchangeDeadlineOption, *c.seconds);
        // Values that no case expects, so a default seen below was put there by ApplyMailSettings
        // and not left over.
        SetPopMessageLimit(1);
        SetMailExchangeDeadline(1ms);
        ApplyMailSettings(options);
        EXPECT_EQ(PopMessageLimit(), c.limit);
        EXPECT_EQ(MailExchangeDeadline(), c.deadline);
    }
    // The bounds outlive this test, so the defaults go back for whichever test runs next.
    SetPopMessageLimit(DefaultPopMessageLimit);
    SetMailExchangeDeadline(DefaultMailExchangeDeadline);
}

} // namespace
