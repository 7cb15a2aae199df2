#pragma once

#include <memory>
#include <string>

#include "kessaro_adapter/engine/action.h"
#include "kessaro_adapter/engine/event.h"
#include "kessaro_adapter/engine/observer.h"
#include "kessaro_adapter/profiles/profile.h"

namespace tvn::app {

// The outcome of one profile load, handed to the action's observers.
class LoadProfileEvent {
public:
    enum Status { OK = 0, ERROR = 1, VERSION_MISMATCH = 2, BAD_XML = 3, WRONG_PASSWORD = 4 };

    LoadProfileEvent(const Profile& profile, Status status);

    // The profile just read for OK, the template for every failure.
    const Profile& getProfile() const;
    Status getStatus() const;

private:
    Profile profile;
    Status status;
};

// Reads a profile file anew on the action thread and checks the password against its
// controls. Every outcome, failures included, becomes exactly one event to the observers;
// execute never throws.
class LoadProfileAction : public actions::IAction, public events::Observable<LoadProfileEvent> {
public:
    // The template is the profile as the store loaded it: its factories build the new
    // profile, and failures carry it. An empty password manager means no password given.
    LoadProfileAction(const Profile& templateProfile, const std::u16string& path,
                      std::shared_ptr<PasswordManager> passwordManager);

    void execute() override;

private:
    LoadProfileEvent::Status load(std::shared_ptr<Profile>& loaded) const;

    std::u16string path;
    Profile templateProfile;
    std::shared_ptr<PasswordManager> passwordManager;
};

// "profile_loaded" with the profile in a "profile" child (without "version").
class ProfileLoadedEvent : public events::BasicEvent {
public:
    explicit ProfileLoadedEvent(const Profile& profile);
    void toXml(TiXmlElement& element) const override;

private:
    Profile profile;
};

class WrongPasswordEvent : public events::BasicEvent {
public:
    WrongPasswordEvent();
};

} // namespace tvn::app
