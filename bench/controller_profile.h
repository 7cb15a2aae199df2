#pragma once

// The controller of a fresh profile "Bench" (password "pw") whose own store is open, for the
// benchmarks that run whole synchronisations: no mail client, files synchronised whatever
// their extension, no online backup after them. The files source is the stick's D:\ with
// every folder chosen. Also the running of a command, as the peers do.

#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_pass.h"

#include <spawn.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// The command's exit status, -1 when it could not be run or did not exit.
inline int RunCommand(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ProfileController {
public:
    // `profiles`: the profile manager's folder; `rules` must outlive this object.
    ProfileController(const std::u16string& profiles, tvnSync::IOptionStoreRules& rules, bool mail) {
        tvnSync::CProfileManager::CreateInstance(profiles, u"", rules);
        tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Bench", u"pw", u"4.0.1", u"", 0, 1);
        tvnSync::IProfile* profile = nullptr;
        tvnSync::CProfileManager::GetInstance()->GetCurrentProfile(profile);
        tvnSync::ISyncOption* options = profile->GetSyncOption();
        options->SetSyncOutlook(tvnSync::MailClientNone);
        options->SetSyncMail(mail);
        options->SetSyncFile(true);
        options->SetSyncAllFiles(true);
        store = profile->GetDB();
        if (!store->isOpen())
            profile->LoadCompleteData(u"pw");
        controller = std::make_unique<ActionManager>();
        controller->SetCurrentDB(store);
        controller->SetSetUpLaunched(1);
        files = new tvnDB::CFileDB(true);
        files->SetFilePath(u"D:\\");
        controller->SetFileDB(files);
    }
    ~ProfileController() {
        controller.reset();
        tvnSync::CProfileManager::DeleteInstance();
    }
    ProfileController(const ProfileController&) = delete;
    ProfileController& operator=(const ProfileController&) = delete;

    // Every folder of the source chosen, as the options' folder tree leaves them.
    void ChooseEveryFolder(tvnDB::CDB* source) { tvnSync::FillWithDefaultRoot(store, source); }
    void ChooseEveryFileFolder() {
        files->Open(1, u"");
        ChooseEveryFolder(files);
        files->Close(1);
    }

    tvnDB::CDB* store = nullptr;
    std::unique_ptr<ActionManager> controller;
    // Owned by the controller.
    tvnDB::CFileDB* files = nullptr;
};

} // namespace bench
