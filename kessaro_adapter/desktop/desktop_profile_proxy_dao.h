#pragma once

#include <list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kessaro_adapter/desktop/desktop_profile_catalog.h"
#include "kessaro_adapter/profiles/profile_dao.h"

namespace tvn::desktop::profile {

// The desktop edition's profile directory: profiles may live in any folder, on removable
// drives too. The catalogue says where each one is; an inner folder store, pointed at
// that folder before each operation, reads and writes the profile files. Operations on
// one directory must not overlap (they share the inner store's root).
class DesktopProfileProxyDao : public app::IProfileDao {
public:
    // Per-folder failures of importProfiles, thrown together.
    using ImportErrors = std::map<std::u16string, std::runtime_error>;

    // The base folder holds "SessionProfile.db" and receives new profiles.
    DesktopProfileProxyDao(const std::u16string& baseFolder,
                           std::shared_ptr<options::ITargetFactory> targetFactory,
                           std::shared_ptr<options::IFilterFactory> filterFactory,
                           std::shared_ptr<options::IHostPropertiesFactory> hostPropertiesFactory);

    // The names of the catalogue's rows, in its order.
    std::vector<std::u16string> listProfiles() override;
    // False when the name is catalogued already. The first profile becomes the default.
    // A refused row removes the new folder again and throws std::runtime_error
    // "Error inserting profile in catalog".
    bool createProfile(const std::u16string& name,
                       std::shared_ptr<app::PasswordManager> passwordManager) override;
    // Removes the row, then the folder; the default flag passes to the first remaining row.
    bool deleteProfile(const std::u16string& name) override;
    // Throws std::invalid_argument "Profile doesn't exist" while the row's folder is absent.
    app::Profile loadProfile(const std::u16string& name) override;
    bool updateProfile(const app::Profile& profile) override;
    std::u16string getProfileFolder(const std::u16string& name) override;
    std::u16string getBackupFolder(const std::u16string& name) override;
    // Each profile has its own folder: nothing to set.
    void setRootFolder(const std::u16string& folder) override;
    // When the folder is gone, looks for the profile on every drive that now carries the
    // row's disk serial; a candidate holding the same name under another uid is skipped.
    // The first match repoints the row.
    bool isAvailable(const std::u16string& name) override;
    void invalidate() override;

    virtual void useRootFolder(const std::u16string& folder);

    std::u16string getBackupPath(const std::u16string& name);
    // Throws std::logic_error "No default profile set".
    std::u16string getDefaultProfile();
    void setDefaultProfile(const std::u16string& name);
    // Copies the profile folder into the destination, checks the copy, repoints the row
    // and only then removes the old folder. Refuses a destination inside the profile and
    // one that holds a folder of that name already.
    void moveProfile(const std::u16string& name, const std::u16string& destination);
    // Registers the profile folders found on a drive; throws ImportErrors when any failed
    // (the others stay registered).
    bool importProfiles(const std::list<std::u16string>& folders);

private:
    // The name's row; a missing one is std::invalid_argument "UID not found".
    DesktopProfileCatalog::EntryPtr entryOf(const std::u16string& name);
    void importOne(const std::u16string& folder, ImportErrors& errors);
    // Loads through the inner store where it points now; a failed load counts as no.
    bool holdsProfileWithUid(const std::u16string& name, const std::u16string& uid);

    std::shared_ptr<app::ProfileDao> profileDao;
    std::shared_ptr<DesktopProfileCatalog> catalog;
    std::u16string baseFolder;
};

} // namespace tvn::desktop::profile
