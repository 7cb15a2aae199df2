#pragma once

// The program's one profile manager: lists the profiles found under the data folder,
// creates, selects and deletes them, and holds the current one. It follows the
// application (a moved data folder moves its root) and tells its observers when another
// profile becomes current.

#include "tessaro/interfaces/observable.h"
#include "tessaro/interfaces/observer.h"
#include "tessaro/sync/profile.h"

#include <list>
#include <memory>
#include <string>

namespace tvnSync {

inline constexpr int EVENT_PROFILE_SELECTED = 1;

class CProfileManagerNotification : public INotification {
public:
    explicit CProfileManagerNotification(int event) : INotification(event) {}
};

using ProfileList = std::list<IProfile*>;

inline constexpr int ProfileListValid = 1;
inline constexpr int ProfileListOld = 2;

class CProfileManager : public Observer, public Observable {
public:
    // The policy file is read by nobody here. The rules are not owned and must outlive the
    // manager.
    static int CreateInstance(const std::u16string& rootProfilePath,
                              const std::u16string& policyFilePath, IOptionStoreRules& rules);
    static CProfileManager* GetInstance();
    static int DeleteInstance();

    CProfileManager(const std::u16string& rootProfilePath, IOptionStoreRules& rules);
    ~CProfileManager() override;

    // Replaces the list's content by new profile objects the caller frees with
    // FreeProfileList; 0, or 0x10010 with an empty list when the root cannot be listed.
    int GetProfileList(ProfileList& list, int kind);
    int GetValidProfileList(ProfileList& list) { return GetProfileList(list, ProfileListValid); }
    int GetOldProfileList(ProfileList& list) { return GetProfileList(list, ProfileListOld); }
    int FreeProfileList(ProfileList& list);
    bool DoesProfileExist(const std::u16string& name);
    int SelectProfile(const std::u16string& name);
    // The profile stays the manager's.
    int GetCurrentProfile(IProfile*& profile);
    int CreateProfile(const std::u16string& name, const std::u16string& password,
                      const std::u16string& productVersion, const std::u16string& hint, int skin,
                      int language);
    int DeleteProfile(const std::u16string& name);
    int DeleteAllProfiles();
    int CloseCurrentProfile();
    // 0x100B8 when no profile is current.
    int RemoveCurrentProfile();
    int ChangePassword(const std::u16string& oldPassword, const std::u16string& newPassword,
                       const std::u16string& hint);
    std::u16string GetRootProfilePath() const { return cRootProfilePath; }

    void Update(Observable* source, INotification* notification) override;

private:
    std::unique_ptr<CProfile> Build(const std::u16string& name) const;

    std::unique_ptr<IProfile> cCurrentProfile;
    std::u16string cRootProfilePath;
    IOptionStoreRules& cRules;
};

} // namespace tvnSync
