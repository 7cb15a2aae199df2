/*
 * Checks which store createProfileDao builds for five values of "APPALIAS", by the type of the
 * object returned and by the file it leaves in a fresh folder.
 */
#include "kessaro_adapter/app/profile_dao_choice.h"

#include <gtest/gtest.h>

#include "kessaro_adapter/desktop/desktop_profile_proxy_dao.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/host_properties.h"
#include "kessaro_adapter/options/targets.h"
#include "kessaro_adapter/properties/properties.h"
#include "testing/files/temporary_folder.h"

namespace tvn::app {
namespace {

// The variable is process-wide: give back what was there.
class ScopedAlias {
public:
    // The old value is read in the initialiser, before the body overwrites it; the other way round
    // the destructor would give back the test value.
    explicit ScopedAlias(const std::u16string& value) : before(options::getVariable(u"APPALIAS")) {
        options::setVariable(u"APPALIAS", value);
    }
    ~ScopedAlias() { options::setVariable(u"APPALIAS", before); }

private:
    std::u16string before;
};

TEST(ProfileDaoChoiceTest, OnlyTheExactDesktopAliasSelectsTheDesktopDirectory) {
    struct Case {
        std::u16string alias;
        bool desktop;
    };
    for (const Case& test : {Case{u"DESKTOP", true}, Case{u"desktop", false},
                             Case{u"MANAGER", false}, Case{u"BACKUP", false}, Case{u"", false}}) {
        tvn::testfiles::TemporaryFolder temp;
        // Set before the store is created, since the choice reads the variable then. Destruction
        // runs backwards: the store goes first, then the alias is given back, then the folder
        // goes.
        ScopedAlias alias(test.alias);
        const auto store = createProfileDao(temp.Wide(), std::make_shared<options::EmptyTargetfactory>(),
                                            std::make_shared<options::FilterFactory>(),
                                            std::make_shared<options::HostPropertiesFactory>());
        ASSERT_TRUE(store);
        const bool isDesktop =
            dynamic_cast<desktop::profile::DesktopProfileProxyDao*>(store.get()) != nullptr;
        EXPECT_EQ(isDesktop, test.desktop) << std::string(test.alias.begin(), test.alias.end());
        // A second sign that does not rest on the type: "SessionProfile.db" exists right after
        // creation for the desktop directory only.
        EXPECT_EQ(tvn::testfiles::EntryExists(temp.path() / "SessionProfile.db"), test.desktop);
    }
}

} // namespace
} // namespace tvn::app
