/*
 * Binds a profile's information, options and optional password manager into one object that can be
 * read from XML, written to it and compared with another. Reading builds new parts first and swaps
 * the pointers at the end, while the factories given at construction are kept to build each new
 * Options object. The getters hand out the shared parts themselves, so callers can change a
 * profile through them. compare sorts the differences into the three flags of ProfileChanges.
 */
#include "kessaro_adapter/profiles/profile.h"

#include <boost/lexical_cast.hpp>
#include <tinyxml.h>

#include "kessaro_adapter/online/account/online_account.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/profiles/password_manager.h"
#include "kessaro_adapter/profiles/profile_info.h"
#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::app {

namespace {

// The rule's XML, or an empty element for a missing rule.
TiXmlElement ruleXml(const options::Options& options, options::SyncRule::Location location) {
    // Two missing rules give two equal empty elements, so compare sees no difference between them.
    TiXmlElement element("syncRule");
    if (auto rule = options.findSyncRule(options::SyncRule::FILE, location))
        rule->write(element);
    return element;
}

bool accountsDiffer(const ProfileInfo& a, const ProfileInfo& b) {
    const auto first = a.getOnlineAccount();
    const auto second = b.getOnlineAccount();
    if (first && second)
        return first->differs(*second);
    // Reached when at least one account is missing: two missing accounts are equal, one missing
    // account is a difference.
    return !first != !second;
}

} // namespace

ProfileVersionMismatchException::ProfileVersionMismatchException(std::int32_t fileVersion)
    : std::runtime_error("Profile file version mismatch. File version= " +
                         std::to_string(fileVersion)),
      fileVersion(fileVersion) {}

std::int32_t ProfileVersionMismatchException::getFileVersion() const { return fileVersion; }

// The options are built from the members through this->, because the parameters of the same names
// have been moved from by then. This relies on the factories being declared before options in the
// class.
Profile::Profile(std::shared_ptr<options::ITargetFactory> targetFactory,
                 std::shared_ptr<options::IFilterFactory> filterFactory,
                 const std::u16string& name,
                 std::shared_ptr<options::IHostPropertiesFactory> hostPropertiesFactory,
                 std::shared_ptr<PasswordManager> passwordManager)
    : targetFactory(std::move(targetFactory)), filterFactory(std::move(filterFactory)),
      hostPropertiesFactory(std::move(hostPropertiesFactory)),
      profileInfo(std::make_shared<ProfileInfo>(name)),
      passwordManager(std::move(passwordManager)),
      options(std::make_shared<options::Options>(this->targetFactory, this->filterFactory,
                                                 this->hostPropertiesFactory)) {
    if (!this->passwordManager)
        return;
    profileInfo->setDoCrypt(true);
    // The controls are taken as they are now. After a later changePassword the information is
    // brought up to date by ProfileDao::updateProfile, which sets them again.
    profileInfo->setControl(this->passwordManager->getControl());
    profileInfo->setRecovery(u"");
    profileInfo->setControlTest(this->passwordManager->getControlTest());
}

void Profile::read(const TiXmlElement& element) { readChecked(element, true); }

void Profile::write(TiXmlElement& element) const {
    profileInfo->write(element);
    TiXmlElement optionsElement("options");
    options->write(optionsElement);
    // TinyXML inserts a copy of the element, so the local one may end with this method; it must be
    // filled before this call.
    element.InsertEndChild(optionsElement);
}

void Profile::readChecked(const TiXmlElement& element, bool checkVersion) {
    // The text must convert as a whole: for "1x" boost::lexical_cast throws bad_lexical_cast,
    // before any member has changed.
    const auto fileVersion =
        boost::lexical_cast<std::int32_t>(tools::readAttribute(&element, "version", "1", true));
    if (checkVersion && !isSupportedVersion(fileVersion))
        throw ProfileVersionMismatchException(fileVersion);
    version = fileVersion;
    // A missing part keeps what the profile had: the engine reads names, uids and rules
    // through both, so neither may go missing.
    std::shared_ptr<ProfileInfo> newInfo = profileInfo;
    std::shared_ptr<options::Options> newOptions = options;
    if (const TiXmlElement* info = element.FirstChildElement("profileinfo")) {
        // The constructor refuses an empty name, so a placeholder is given before read fills the
        // object.
        newInfo = std::make_shared<ProfileInfo>(u"default");
        newInfo->read(*info);
    }
    if (const TiXmlElement* optionsElement = element.FirstChildElement("options")) {
        // A fresh object, so rules of the old options are not mixed with those from the file.
        newOptions = std::make_shared<options::Options>(targetFactory, filterFactory,
                                                        hostPropertiesFactory);
        newOptions->read(*optionsElement);
    }
    // Both reads are done by now; had one thrown, both pointers would still name the old parts.
    // Only this Profile is switched: copies made earlier go on sharing the old objects. The
    // password manager is left alone.
    profileInfo = newInfo;
    options = newOptions;
}

std::u16string Profile::getName() const { return profileInfo->getName(); }
// The pointer leads to the live object, not a copy, so even a const Profile can be changed through
// it; ProfileDao::updateProfile depends on that.
std::shared_ptr<ProfileInfo> Profile::getProfileInfo() const { return profileInfo; }
std::shared_ptr<options::Options> Profile::getOptions() const { return options; }
std::int32_t Profile::getVersion() const { return version; }
std::shared_ptr<options::IHostPropertiesFactory> Profile::getHostPropertiesFactory() const {
    return hostPropertiesFactory;
}
std::shared_ptr<options::ITargetFactory> Profile::getTargetFactory() const {
    return targetFactory;
}
std::shared_ptr<options::IFilterFactory> Profile::getFilterFactory() const {
    return filterFactory;
}
std::shared_ptr<PasswordManager> Profile::getPasswordManager() const { return passwordManager; }

ProfileChanges Profile::compare(const Profile& other) const {
    ProfileChanges changes;
    changes.infoChanged = profileInfo->differs(*other.profileInfo);
    // The flag has two sources: the accounts set it here, and the rule check below can only raise
    // it, not clear it.
    changes.onlineChanged = accountsDiffer(*profileInfo, *other.profileInfo);
    if (!tools::isSameXml(ruleXml(*options, options::SyncRule::ONLINE),
                          ruleXml(*other.options, options::SyncRule::ONLINE)))
        changes.onlineChanged = true;
    if (!tools::isSameXml(ruleXml(*options, options::SyncRule::LOCAL),
                          ruleXml(*other.options, options::SyncRule::LOCAL)))
        changes.localChanged = true;
    const auto engine = options->getEngine();
    const auto otherEngine = other.options->getEngine();
    // Two engine settings count as local changes even when the rules match: keeping 5 revisions
    // against 10 sets localChanged.
    if (engine->isDoLiveSync() != otherEngine->isDoLiveSync() ||
        engine->getNbRevisionToKeep() != otherEngine->getNbRevisionToKeep())
        changes.localChanged = true;
    return changes;
}

// Virtual, so a derived profile can accept more versions; readChecked asks here only when its
// version check is on.
bool Profile::isSupportedVersion(std::int32_t candidate) const { return candidate == 1; }

} // namespace tvn::app
