/*
 * Reads a profile file into a new Profile and tells the observers how that went. execute turns the
 * result or exception of load into a status, and the event carries either the new profile or the
 * template. The password manager is shared with the new profile, so the controls it accepts during
 * the check are at hand through the loaded profile. The two events at the end put a loaded profile
 * or a refused password into XML.
 */
#include "kessaro_adapter/profiles/load_profile_action.h"

#include <fstream>

#include <tinyxml.h>

#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/profiles/password_manager.h"
#include "kessaro_adapter/profiles/profile_info.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/xml_helpers.h"
#include "platform/text/xml_parse.h"

namespace tvn::app {

namespace {

// A missing or unreadable file reads as empty text.
std::string readText(const std::u16string& path) {
    std::ifstream file(tools::toNativePath(path), std::ios::in | std::ios::binary);
    std::string text;
    char buffer[4096];
    // The last, short block fails the read but still counts its bytes: a file of 5000 bytes gives
    // 4096, then 904 from gcount, then 0, which ends the loop.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0)
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
    return text;
}

} // namespace

LoadProfileEvent::LoadProfileEvent(const Profile& profile, Status status)
    : profile(profile), status(status) {}

const Profile& LoadProfileEvent::getProfile() const { return profile; }
LoadProfileEvent::Status LoadProfileEvent::getStatus() const { return status; }

LoadProfileAction::LoadProfileAction(const Profile& templateProfile, const std::u16string& path,
                                     std::shared_ptr<PasswordManager> passwordManager)
    : path(path), templateProfile(templateProfile), passwordManager(std::move(passwordManager)) {}

void LoadProfileAction::execute() {
    std::shared_ptr<Profile> loaded;
    LoadProfileEvent::Status status = LoadProfileEvent::ERROR;
    try {
        status = load(loaded);
    } catch (const ProfileVersionMismatchException&) {
        status = LoadProfileEvent::VERSION_MISMATCH;
    } catch (const std::exception&) {
        status = LoadProfileEvent::ERROR;
    }
    // load sets loaded just before it returns OK, so a profile whose password was refused is not
    // handed out.
    const Profile& carried =
        status == LoadProfileEvent::OK && loaded ? *loaded : templateProfile;
    notifyObservers(std::make_shared<LoadProfileEvent>(carried, status));
}

LoadProfileEvent::Status LoadProfileAction::load(std::shared_ptr<Profile>& loaded) const {
    const std::string text = readText(path);
    TiXmlDocument document;
    // Empty text does not parse, so a missing file ends as BAD_XML and not as ERROR.
    if (!platform::ParseXml(document, text, TIXML_ENCODING_UNKNOWN, tools::maximumXmlNesting))
        return LoadProfileEvent::BAD_XML;
    const TiXmlNode* node = document.FirstChild("profile");
    if (!node || !node->ToElement())
        return LoadProfileEvent::BAD_XML;
    const auto options = templateProfile.getOptions();
    // The name given here is a placeholder until readChecked has read the stored one.
    auto profile = std::make_shared<Profile>(options->getTargetFactory(),
                                             options->getFilterFactory(), u"default",
                                             templateProfile.getHostPropertiesFactory(),
                                             passwordManager);
    // Throws on a version or value it does not accept; execute maps the exception to
    // VERSION_MISMATCH or ERROR.
    profile->readChecked(*node->ToElement(), true);
    const auto info = profile->getProfileInfo();
    // With a password the stored control test must decrypt to the verifier text, so a password for
    // an unencrypted profile is refused too. Without one, only an unencrypted profile opens.
    const bool opened = passwordManager
                            ? passwordManager->checkControls(info->getControl(),
                                                             info->getControlTest())
                            : !info->getDoCrypt();
    if (!opened)
        return LoadProfileEvent::WRONG_PASSWORD;
    loaded = profile;
    return LoadProfileEvent::OK;
}

ProfileLoadedEvent::ProfileLoadedEvent(const Profile& profile)
    : BasicEvent("profile_loaded"), profile(profile) {}

void ProfileLoadedEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    TiXmlElement profileElement("profile");
    profile.write(profileElement);
    // InsertEndChild adds a copy, so the local element may go at the end of the method.
    element.InsertEndChild(profileElement);
}

WrongPasswordEvent::WrongPasswordEvent() : BasicEvent("wrong_password") {}

} // namespace tvn::app
