/*
 * Keeps one program-wide manager and works on profiles through CProfile objects that Build makes
 * from a name, the root path and the rules. Listing, checking, selecting, creating and deleting by
 * name each start from such an object. Selecting and creating keep theirs as the current profile
 * once it has passed its check, and closing, removing the current profile and changing the
 * password then act on that kept object. CreateInstance has to run before GetInstance returns
 * anything but null.
 */
#include "tessaro/sync/profile_manager.h"

#include "tessaro/app_services/application.h"
#include "tessaro/toolbox/file_helpers.h"

namespace tvnSync {

namespace {

std::unique_ptr<CProfileManager>& Instance() {
    static std::unique_ptr<CProfileManager> instance;
    return instance;
}

} // namespace

int CProfileManager::CreateInstance(const std::u16string& rootProfilePath, const std::u16string&,
                                    IOptionStoreRules& rules) {
    // A second call destroys the earlier manager together with its current profile, so pointers
    // obtained from GetInstance before it must not be used afterwards.
    Instance() = std::make_unique<CProfileManager>(rootProfilePath, rules);
    return 0;
}

CProfileManager* CProfileManager::GetInstance() {
    return Instance().get();
}

int CProfileManager::DeleteInstance() {
    Instance().reset();
    return 0;
}

CProfileManager::CProfileManager(const std::u16string& rootProfilePath, IOptionStoreRules& rules)
    : cRootProfilePath(rootProfilePath), cRules(rules) {}

CProfileManager::~CProfileManager() = default;

std::unique_ptr<CProfile> CProfileManager::Build(const std::u16string& name) const {
    return std::make_unique<CProfile>(name, cRootProfilePath, cRules);
}

int CProfileManager::GetProfileList(ProfileList& list, int kind) {
    // Whatever the list holds on entry is deleted, so pass an empty list or one filled here
    // before, never one holding the manager's own current profile.
    FreeProfileList(list);
    std::list<std::u16string> names;
    const int listed = GetFolderList(cRootProfilePath, names);
    if (listed != 0)
        return listed;
    for (const std::u16string& name : names) {
        std::unique_ptr<CProfile> profile = Build(name);
        const bool keep = (kind == ProfileListValid && profile->isValidProfile()) ||
                          (kind == ProfileListOld && profile->isOldProfile());
        // The list takes ownership of the profiles it keeps; the others are destroyed at the end
        // of their turn of the loop.
        if (keep)
            list.push_back(profile.release());
    }
    return 0;
}

int CProfileManager::FreeProfileList(ProfileList& list) {
    for (IProfile* profile : list)
        delete profile;
    list.clear();
    return 0;
}

bool CProfileManager::DoesProfileExist(const std::u16string& name) {
    const std::unique_ptr<CProfile> profile = Build(name);
    return profile->isValidProfile() || profile->isOldProfile();
}

int CProfileManager::SelectProfile(const std::u16string& name) {
    std::unique_ptr<CProfile> profile = Build(name);
    // The check comes before the old profile is replaced, so a failed selection leaves the current
    // profile in place and tells no observer.
    if (!profile->isValidProfile())
        return ProfileNotFound;
    cCurrentProfile = std::move(profile);
    // The notification lives on the stack, so an observer must not keep its pointer after Update
    // returns.
    CProfileManagerNotification notification(EVENT_PROFILE_SELECTED);
    SetChanged();
    NotifyObservers(&notification);
    return 0;
}

int CProfileManager::GetCurrentProfile(IProfile*& profile) {
    profile = cCurrentProfile.get();
    return profile ? 0 : ProfileNotFound;
}

int CProfileManager::CreateProfile(const std::u16string& name, const std::u16string& password,
                                   const std::u16string& productVersion, const std::u16string& hint,
                                   int skin, int language) {
    std::unique_ptr<CProfile> profile = Build(name);
    const int created = profile->Create(password, productVersion, hint, skin, language);
    if (created != 0)
        return created;
    cCurrentProfile = std::move(profile);
    return 0;
}

int CProfileManager::DeleteProfile(const std::u16string& name) {
    // The current profile's own object must let go of the store it is about to lose.
    if (cCurrentProfile && cCurrentProfile->GetName() == name)
        cCurrentProfile->Close();
    return Build(name)->RemoveMe();
}

int CProfileManager::DeleteAllProfiles() {
    CloseCurrentProfile();
    ProfileList profiles;
    const int listed = GetValidProfileList(profiles);
    bool failed = false;
    // RemoveMe stands left of the ||, so an earlier failure does not short-circuit the removal of
    // the remaining profiles.
    for (IProfile* profile : profiles)
        failed = profile->RemoveMe() != 0 || failed;
    FreeProfileList(profiles);
    if (listed != 0)
        return listed;
    return failed ? ProfileNotAllRemoved : 0;
}

// Having no current profile counts as success here, whereas RemoveCurrentProfile and
// ChangePassword answer ProfileNotFound.
int CProfileManager::CloseCurrentProfile() {
    if (!cCurrentProfile)
        return 0;
    return cCurrentProfile->Close();
}

int CProfileManager::RemoveCurrentProfile() {
    if (!cCurrentProfile)
        return ProfileNotFound;
    return cCurrentProfile->RemoveMe();
}

int CProfileManager::ChangePassword(const std::u16string& oldPassword,
                                    const std::u16string& newPassword, const std::u16string& hint) {
    if (!cCurrentProfile)
        return ProfileNotFound;
    return cCurrentProfile->ChangePassword(oldPassword, newPassword, hint);
}

void CProfileManager::Update(Observable*, INotification* notification) {
    // The cast gives null for other notification types, which are ignored.
    auto* application = dynamic_cast<CApplicationNotification*>(notification);
    if (!application || application->GetEvent() != EVENT_APP_DATA_PATH_READY)
        return;
    cRootProfilePath = application->GetValue();
}

} // namespace tvnSync
