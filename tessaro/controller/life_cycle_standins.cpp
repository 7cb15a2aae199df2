#include "tessaro/controller/action_manager.h"

#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_pass.h"
#include "tessaro/toolbox/trace_log.h"

// The start's steps that are built with the data sources, the synchronisation launch
// and the update check. Until they land, the start runs without them, and a
// synchronisation takes the files step alone.

namespace {

constexpr int FilesBit = 4;
constexpr int FilesPass = 4;

int KeepTheStoresChoice(int) {
    return 2;
}

} // namespace

int ActionManager::StartFavoritesSource() {
    return 1;
}

void ActionManager::ReleaseDataSources() {}

int ActionManager::SyncWithProgressDialog(int mask, int, bool) {
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    tvnSync::IProfile* profile = nullptr;
    if (manager == nullptr || manager->GetCurrentProfile(profile) != 0 || cEventUserSync == nullptr || !cFileDB)
        return 0;
    tvnSync::ISyncOption* options = profile->GetSyncOption();
    if ((mask & FilesBit) == 0 || options == nullptr || !options->GetSyncFile())
        return 0;
    // The folders synchronised are those the store holds selected (the set-up's choice).
    int modified = 0;
    const int result =
        cEventUserSync->LaunchSync_Files(KeepTheStoresChoice, &modified, cFileDB.get(), nullptr, options, nullptr, FilesPass);
    TraceWrite(0, u"ActionManager::OnBsync Modified %d items", modified);
    return result;
}

int ActionManager::AutoUpdateIfNeeded() {
    return 0;
}
