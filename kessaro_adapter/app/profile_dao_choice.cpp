/*
 * Chooses the concrete profile store for a data folder by reading the process-wide variable
 * "APPALIAS", and passes the folder and the three factories on to it.
 */
#include "kessaro_adapter/app/profile_dao_choice.h"

#include "kessaro_adapter/desktop/desktop_profile_proxy_dao.h"
#include "kessaro_adapter/properties/properties.h"

namespace tvn::app {

std::shared_ptr<IProfileDao>
createProfileDao(const std::u16string& dataFolder,
                 std::shared_ptr<options::ITargetFactory> targetFactory,
                 std::shared_ptr<options::IFilterFactory> filterFactory,
                 std::shared_ptr<options::IHostPropertiesFactory> hostPropertiesFactory) {
    // Read anew at each call, so changing the variable affects stores created afterwards, not one
    // already handed out. The comparison is case-sensitive: "desktop" falls through to ProfileDao.
    if (options::getVariable(u"APPALIAS") == u"DESKTOP") {
        return std::make_shared<desktop::profile::DesktopProfileProxyDao>(
            dataFolder, std::move(targetFactory), std::move(filterFactory),
            std::move(hostPropertiesFactory));
    }
    return std::make_shared<ProfileDao>(dataFolder, std::move(targetFactory),
                                        std::move(filterFactory), std::move(hostPropertiesFactory));
}

} // namespace tvn::app
