/*
 * Helpers for application tests: one opens a fresh profile narrowed to a single backup folder, and
 * uses the other, a counter of matching event texts, to tell a loaded profile from a wait that
 * ended without one.
 */
#include "kessaro_adapter/app/test_support/backup_helpers.h"

#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/options/targets.h"
#include "kessaro_adapter/profiles/profile.h"

namespace tvn::app::testing {

std::size_t countHolding(const std::vector<std::string>& texts, const std::string& part) {
    std::size_t found = 0;
    // A text counts once however often it holds the part, and an empty part matches every text.
    for (const std::string& text : texts)
        found += text.find(part) != std::string::npos ? 1 : 0;
    return found;
}

bool openProfileBackingUp(Application& application,
                          const std::function<std::vector<std::string>(const std::string&)>& waitFor,
                          const std::u16string& folder, const std::u16string& password) {
    if (!application.createProfile(u"Mine", password, u""))
        return false;
    application.setCurrentProfile(u"Mine", password);
    // The quotes make the whole type match, not a longer name containing it.
    if (countHolding(waitFor("profile_loaded"), "\"profile_loaded\"") != 1)
        return false;
    Profile profile = *application.getCurrentProfile();
    const auto rule =
        profile.getOptions()->findSyncRule(options::SyncRule::FILE, options::SyncRule::LOCAL);
    if (!rule)
        return false;
    // Includes already in the rule would otherwise stay beside the folder.
    rule->getTargets()->clear();
    rule->getTargets()->addInclude(folder);
    application.updateCurrentProfile(profile);
    return true;
}

} // namespace tvn::app::testing
