#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kessaro_adapter/profiles/profile.h"

namespace tvn::options {
class SyncRule;
}

namespace tvn::app {

// The profile store the engine lists, creates, deletes, loads and saves profiles through.
// Names are compared exactly; a profile's name is the name in its file.
class IProfileDao {
public:
    virtual ~IProfileDao() = default;
    virtual std::vector<std::u16string> listProfiles() = 0;
    // False when the profile exists already; a new profile gets the default local file
    // rule and is written at once.
    virtual bool createProfile(const std::u16string& name,
                               std::shared_ptr<PasswordManager> passwordManager) = 0;
    virtual bool deleteProfile(const std::u16string& name) = 0;
    // Without password manager.
    virtual Profile loadProfile(const std::u16string& name) = 0;
    virtual bool updateProfile(const Profile& profile) = 0;
    virtual std::u16string getProfileFolder(const std::u16string& name) = 0;
    virtual std::u16string getBackupFolder(const std::u16string& name) = 0;
    virtual void setRootFolder(const std::u16string& folder) = 0;
    // False when the profile's folder cannot be reached now (a drive that is gone).
    virtual bool isAvailable(const std::u16string& name) = 0;
    // Forgets cached listings.
    virtual void invalidate() = 0;
};

// One folder per profile under a root: the hidden "tvnOptions.xml", "FILES" and the
// hidden ".FILES". A profile name must name a direct child of the root.
class ProfileDao : public IProfileDao {
public:
    // The root must exist.
    ProfileDao(const std::u16string& root, std::shared_ptr<options::ITargetFactory> targetFactory,
               std::shared_ptr<options::IFilterFactory> filterFactory,
               std::shared_ptr<options::IHostPropertiesFactory> hostPropertiesFactory);

    // Folders of the root that hold a profile file, in the file system's order (cached).
    std::vector<std::u16string> listProfiles() override;
    // Throws std::invalid_argument "Bad profile name" for a name holding any of
    // :?*/\<>"| , an empty name, and "." or "..".
    bool createProfile(const std::u16string& name,
                       std::shared_ptr<PasswordManager> passwordManager) override;
    // Throws std::invalid_argument "Profile doesn't exist" for a name not in the cached
    // list (not rebuilt first).
    bool deleteProfile(const std::u16string& name) override;
    // Throws std::invalid_argument "Profile doesn't exist", ProfileVersionMismatchException,
    // or std::runtime_error "Bad profile xml file".
    Profile loadProfile(const std::u16string& name) override;
    // Copies a password manager's controls into the information first; throws
    // std::logic_error "Profile doesn't exist" for a name without profile.
    bool updateProfile(const Profile& profile) override;
    std::u16string getProfileFolder(const std::u16string& name) override;
    std::u16string getBackupFolder(const std::u16string& name) override;
    void setRootFolder(const std::u16string& folder) override;
    bool isAvailable(const std::u16string& name) override;
    void invalidate() override;

    // The name a profile created under the given name is stored under: without the
    // blanks around it.
    static std::u16string storedName(const std::u16string& name);

    // Replaces the profile file; false (and the previous file whole) when it cannot.
    virtual bool save(const Profile& profile);
    virtual std::u16string getProfileFile(const std::u16string& name);
    // The FILE/LOCAL rule with the one extension filter of a new profile.
    virtual std::shared_ptr<options::SyncRule>
    resetDefaultSyncRule(std::shared_ptr<options::Options> options);

private:
    bool isDirectChild(const std::u16string& name);
    static void removeLeftoversBeside(const std::u16string& file);

    std::u16string root;
    std::shared_ptr<options::ITargetFactory> targetFactory;
    std::shared_ptr<options::IFilterFactory> filterFactory;
    std::shared_ptr<options::IHostPropertiesFactory> hostPropertiesFactory;
    std::vector<std::u16string> names;
    bool stale = true;
};

// Gives the options the local file rule of a new profile: its filters replaced by the one
// extension filter of the usual document, picture, sheet and slide types.
std::shared_ptr<options::SyncRule>
applyDefaultLocalRule(const std::shared_ptr<options::Options>& options);

} // namespace tvn::app
