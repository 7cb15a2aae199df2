#include "nubilo/exports.h"

#include "nubilo/core/migration.h"
#include "nubilo/core/plugin_exports.h"
#include "nubilo/core/plugin_state.h"
#include "platform/text/encoding.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/win32/modules.h"

#include <dlfcn.h>

// No exception leaves the library: the program calls through C, where one would end it.
// Each export answers as when its work could not be done.

namespace {

// KessaroTryLogin: a server, network or login failure.
constexpr int loginFailed = 3;
// KessaroCreateAccountDlg: no account was made (IDCANCEL).
constexpr int accountDialogCancelled = 2;
// KessaroMigrateDlg: the migration failed.
constexpr int migrationFailed = 5;

template <class Result, class Work>
Result Guarded(Result failure, Work&& work) noexcept {
    try {
        return work();
    } catch (...) {
        return failure;
    }
}

// Load: keep the module handle and start the skin kit. Unloading does nothing: the
// program ends the engine through KessaroTerminate before it unloads the plug-in, and
// the skin kit belongs to the window layer that the program shares.
__attribute__((constructor)) void OnLoad() {
    try {
        nubilo::State().initialised = 0;
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&OnLoad), &info) != 0 && info.dli_fname != nullptr)
            nubilo::State().module = GetModuleHandleW(platform::Utf8ToUtf16(info.dli_fname).c_str());
        SkinStart(nubilo::State().module, u"Nubilo", nullptr, nullptr);
    } catch (...) {
    }
}

} // namespace

int KessaroInitialize(const char16_t* edition, const char16_t* profileName, const char16_t* login,
                      const char16_t* password, const char16_t* dataFolder, const char16_t* device,
                      int languageCode, int onlineProvider) {
    return Guarded(0, [&] {
        return nubilo::Initialize(edition, profileName, login, password, dataFolder, device, languageCode,
                                  onlineProvider);
    });
}

void KessaroTerminate() {
    Guarded(0, [] {
        nubilo::Terminate();
        return 0;
    });
}

int KessaroBackupOnline(char16_t* login, char16_t* password, const char16_t* folders,
                        const char16_t* extensions, const char16_t* excludedFolders, HWND parent) {
    return Guarded(0, [&] {
        return nubilo::BackupOnline(login, password, folders, extensions, excludedFolders, parent);
    });
}

int KessaroBackupCancel() {
    return Guarded(0, [] { return nubilo::BackupCancel(); });
}

int KessaroShowDialogs(bool show) {
    return Guarded(0, [&] { return nubilo::ShowDialogs(show); });
}

void KessaroGetWebPage(char16_t* buffer, std::int32_t* size, std::uint16_t* kind) {
    Guarded(0, [&] {
        nubilo::GetWebPage(buffer, size, kind);
        return 0;
    });
}

int KessaroTryLogin(const char16_t* login, const char16_t* password) {
    return Guarded(loginFailed, [&] { return nubilo::TryLogin(login, password); });
}

int KessaroCreateAccountDlg(char16_t* email, char16_t* password, HWND parent) {
    return Guarded(accountDialogCancelled, [&] { return nubilo::CreateAccountDialog(email, password, parent); });
}

int KessaroMigrateDlg(const char16_t* login, char* answer, HWND parent) {
    return Guarded(migrationFailed, [&] { return nubilo::RunMigration(login, answer, parent); });
}
