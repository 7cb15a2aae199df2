#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "kessaro_adapter/options/serializable.h"

namespace tvn::options {
class ITargetFactory;
class IFilterFactory;
class IHostPropertiesFactory;
class Options;
} // namespace tvn::options

namespace tvn::app {

class ProfileInfo;
class PasswordManager;

// What differs between two profiles, so the engine restarts only what it must.
struct ProfileChanges {
    bool infoChanged = false;
    // The local file rule, or doLiveSync or nbRevisionToKeep of the engine section.
    bool localChanged = false;
    // The online account or the online file rule.
    bool onlineChanged = false;
};

class ProfileVersionMismatchException : public std::runtime_error {
public:
    explicit ProfileVersionMismatchException(std::int32_t fileVersion);
    virtual std::int32_t getFileVersion() const;

private:
    std::int32_t fileVersion;
};

// The engine's unit of configuration. A value: copies share the information, the options
// and the password manager, so a change through one copy shows in all.
class Profile : public options::ISerializable {
public:
    // Builds a new profile (version 1, a fresh uid); with a password manager it describes
    // an encrypted profile. An empty name throws std::runtime_error "Profile name is empty".
    Profile(std::shared_ptr<options::ITargetFactory> targetFactory,
            std::shared_ptr<options::IFilterFactory> filterFactory, const std::u16string& name,
            std::shared_ptr<options::IHostPropertiesFactory> hostPropertiesFactory,
            std::shared_ptr<PasswordManager> passwordManager);
    Profile(const Profile& other) = default;
    Profile& operator=(const Profile& other) = default;

    // readChecked with the version check on.
    void read(const TiXmlElement& element) override;
    // Appends "profileinfo" and "options"; the store adds the "version" attribute itself.
    void write(TiXmlElement& element) const override;
    // Throws ProfileVersionMismatchException for an unsupported version (nothing changed
    // then); a missing "profileinfo" or "options" child keeps the part the profile had.
    virtual void readChecked(const TiXmlElement& element, bool checkVersion);
    virtual std::u16string getName() const;
    virtual std::shared_ptr<ProfileInfo> getProfileInfo() const;
    virtual std::shared_ptr<options::Options> getOptions() const;
    virtual std::int32_t getVersion() const;
    virtual std::shared_ptr<options::IHostPropertiesFactory> getHostPropertiesFactory() const;
    virtual std::shared_ptr<options::ITargetFactory> getTargetFactory() const;
    virtual std::shared_ptr<options::IFilterFactory> getFilterFactory() const;
    virtual std::shared_ptr<PasswordManager> getPasswordManager() const;
    virtual ProfileChanges compare(const Profile& other) const;
    virtual bool isSupportedVersion(std::int32_t version) const;

private:
    std::int32_t version = 1;
    std::shared_ptr<options::ITargetFactory> targetFactory;
    std::shared_ptr<options::IFilterFactory> filterFactory;
    std::shared_ptr<options::IHostPropertiesFactory> hostPropertiesFactory;
    std::shared_ptr<ProfileInfo> profileInfo;
    std::shared_ptr<PasswordManager> passwordManager;
    std::shared_ptr<options::Options> options;
};

} // namespace tvn::app
