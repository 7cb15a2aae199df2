#include "nubilo/exports.h"

// The plug-in's dialogs, backup worker and engine start are not built yet. Until they
// are, each export answers as it does when its work cannot be done, so the program
// never takes a backup, a login or an account for done.

namespace {

// KessaroTryLogin: the answer for a server, network or login failure.
constexpr int loginFailed = 3;
// KessaroCreateAccountDlg: the dialog's result when no account was made (IDCANCEL).
constexpr int accountDialogCancelled = 2;
// KessaroMigrateDlg: the migration request failed.
constexpr int migrationFailed = 5;
// KessaroBackupOnline: the program reads anything but 0 as failure or cancel.
constexpr int backupNotRun = 1;

} // namespace

// 0: not initialised, so the program asks again next time.
int KessaroInitialize(const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                      const char16_t*, const char16_t*, int, int) {
    return 0;
}

// Never initialised, so there is nothing to undo.
void KessaroTerminate() {}

int KessaroBackupOnline(char16_t*, char16_t*, const char16_t*, const char16_t*, const char16_t*,
                        HWND) {
    return backupNotRun;
}

// No progress dialog to close: nothing was posted.
int KessaroBackupCancel() {
    return 0;
}

// No dialog window: it was not visible before.
int KessaroShowDialogs(bool) {
    return 0;
}

// No address known: the buffer stays as it was, as for an unknown page kind.
void KessaroGetWebPage(char16_t*, std::int32_t*, std::uint16_t*) {}

int KessaroTryLogin(const char16_t*, const char16_t*) {
    return loginFailed;
}

int KessaroCreateAccountDlg(char16_t*, char16_t*, HWND) {
    return accountDialogCancelled;
}

int KessaroMigrateDlg(const char16_t*, char*, HWND) {
    return migrationFailed;
}
