// The main window's online backup items: the account creation through the
// plug-in, the logged-in and logged-out states of the bar's online folder, the
// bar's online items, the online settings, the automatic start, the log-off
// and the home page of an account.

#include "tessaro/ui/main_window/ihm_dlg.h"

#include "platform/win32/modules.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/main_window/main_window_helpers.h"
#include "tessaro/ui/setup/online_options_page.h"

#include <cstdint>

namespace {

// The online settings as the controller reads them; the secrets wiped when they go.
struct OnlineSettingsCopy {
    OnlineSettingsCopy() = default;
    OnlineSettingsCopy(const OnlineSettingsCopy&) = delete;
    OnlineSettingsCopy& operator=(const OnlineSettingsCopy&) = delete;
    ~OnlineSettingsCopy() {
        WipeText(login);
        WipeText(password);
    }

    // False when the settings file could not be read (the values are then the defaults).
    bool Read() {
        // The controller's read answers false when it read the file.
        read = gActionManager != nullptr &&
               !gActionManager->ReadOnlineSettings(login, password, configured, manualStart, provider);
        return read;
    }
    bool Write() const {
        return gActionManager != nullptr &&
               !gActionManager->WriteOnlineSettings(login, password, configured, manualStart, provider);
    }

    std::u16string login;
    std::u16string password;
    bool configured = false;
    bool manualStart = true;
    int provider = 0;
    bool read = false;
};

// Clears the account-creation mark however the creation ends.
struct AccountCreationMark {
    bool& running;
    ~AccountCreationMark() { running = false; }
};

} // namespace

bool CIHMDlg::IsSecurePageAddress(const std::u16string& page) {
    return page.rfind(u"https://", 0) == 0 && page.size() > 8;
}

std::u16string CIHMDlg::TraceablePageAddress(const std::u16string& page) {
    // The user part, the query and the fragment may carry the account.
    std::u16string traced = page;
    const std::size_t cut = traced.find_first_of(u"?#");
    if (cut != std::u16string::npos)
        traced = traced.substr(0, cut) + u"?...";
    const std::size_t scheme = traced.find(u"://");
    const std::size_t host = scheme == std::u16string::npos ? 0 : scheme + 3;
    const std::size_t user = traced.find(u'@', host);
    if (user != std::u16string::npos && user < traced.find(u'/', host))
        traced.replace(host, user + 1 - host, u"...@");
    return traced;
}

void CIHMDlg::OnOnlineBarItem(DWORD value) {
    switch (value) {
    case 1001:
        OnOnlineCreateAccount();
        break;
    case 1002:
        ShowKessaroAccessAccountPage();
        logOffOnline();
        OnLogoutSuccess(0, 0);
        break;
    case 1003:
        SendMessage(WM_COMMAND, 32865, 0);
        break;
    case 1005:
        if (gActionManager != nullptr) {
            gActionManager->RequestBackupByUser();
            gActionManager->StartBackupOnlineThread();
        }
        break;
    default:
        ShowKessaroSearchPage();
        break;
    }
}

INT_PTR CIHMDlg::RunOnlineOptions(CWnd* parent) {
    // A program on its way out starts no backup.
    if (ExitAsked())
        return IDCANCEL;
    EnableWindow(FALSE);
    INT_PTR result = IDCANCEL;
    {
        COptionsOnlineDlg options(parent);
        result = options.DoModal();
    }
    EnableWindow(TRUE);
    return ExitAsked() ? IDCANCEL : result;
}

bool CIHMDlg::ExitAsked() { return ApplicationIsExiting() || Manager().cExitPending; }

void CIHMDlg::OnOnlineSettings() {
    TraceWrite(40, u"CIHMDlg::OnOnlineSettings IN");
    if (RunOnlineOptions(nullptr) == IDOK) {
        OnlineSettingsCopy settings;
        settings.Read();
        cMainMenu.CheckMenuItem(32853, MF_BYCOMMAND | (settings.manualStart ? MF_UNCHECKED : MF_CHECKED));
        if (gActionManager != nullptr)
            gActionManager->StartBackupOnlineThread();
    }
    TraceWrite(40, u"CIHMDlg::OnOnlineSettings OUT");
}

void CIHMDlg::OnOnlineAutoStart() {
    OnlineSettingsCopy settings;
    // Unread settings are not written back as defaults over the stored account.
    if (!settings.Read())
        return;
    settings.manualStart = !settings.manualStart;
    cMainMenu.CheckMenuItem(32853, MF_BYCOMMAND | (settings.manualStart ? MF_UNCHECKED : MF_CHECKED));
    settings.Write();
}

void CIHMDlg::logOffOnline() {
    TraceWrite(40, u"CIHMDlg::logOffOnline IN");
    OnlineSettingsCopy settings;
    if (settings.Read()) {
        WipeText(settings.password);
        settings.password.clear();
        settings.Write();
    }
    // A worker still running is left to post to no one; a new one asks again.
    StopHomePageThread();
    cHomeLoaded = false;
    StartHomePageThread();
    TraceWrite(40, u"CIHMDlg::logOffOnline OUT");
}

bool CIHMDlg::OnlineAccountHomeLink(std::u16string page, std::u16string& link) {
    if (!IsSecurePageAddress(page)) {
        if (!page.empty())
            TraceWrite(10, u"CIHMDlg::GetWebLink the online page is not https, not shown");
        return false;
    }
    link = std::move(page);
    return true;
}

void CIHMDlg::OnOnlineCreateAccount() {
    TraceWrite(40, u"CIHMDlg::OnOnlineCreateAccount IN");
    if (cCreatingAccount || gActionManager == nullptr || gActionManager->IsKessaroMigrationPending()) {
        TraceWrite(40, u"CIHMDlg::OnOnlineCreateAccount OUT");
        return;
    }
    // The backup's cancel below pumps messages while it waits: a second click finds
    // the mark, an exit taken meanwhile waits for the creation's end as for any command's.
    cCreatingAccount = true;
    const AccountCreationMark mark{cCreatingAccount};
    const BusyGuard command(&Manager());
    HMODULE module = nullptr;
    // Non-zero once the plug-in is loaded and initialised.
    if (gActionManager->KessaroGetInitialized(&module) == 0 || module == nullptr) {
        ShowMessage(MessageText(4457), MessageText(4464), 0, 1, 0);
        // Without the plug-in the online folder offers nothing.
        const int folder = wndBar.GetSafeHwnd() != nullptr ? wndBar.SelectedFolder() : -1;
        if (folder >= 0 && folder < static_cast<int>(cBarKinds.size()) && cBarKinds[folder] == -1) {
            for (int index : {1, 0}) {
                if (index < wndBar.ItemCount())
                    wndBar.DeleteItem(index);
            }
        }
        TraceWrite(40, u"CIHMDlg::OnOnlineCreateAccount OUT");
        return;
    }
    gActionManager->KessaroCancelBackup(module);
    // A program on its way out asks for no account.
    if (ExitAsked()) {
        TraceWrite(40, u"CIHMDlg::OnOnlineCreateAccount OUT");
        return;
    }
    // The secrets live only in these buffers and the settings file: wiped when
    // they go, never written to the trace.
    WipedBuffer login(260);
    WipedBuffer password(260);
    OnlineSettingsCopy stored;
    stored.Read();
    WipeText(stored.password);
    if (stored.read)
        login.Assign(stored.login);
    using CreateAccount = int (*)(char16_t*, char16_t*, HWND);
    auto create = reinterpret_cast<CreateAccount>(GetProcAddress(module, "KessaroCreateAccountDlg"));
    TraceWrite(40, u"CIHMDlg::OnOnlineCreateAccount [0x%.8x]",
               static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(create)));
    OnlineSettingsCopy created;
    if (create != nullptr && create(login.data(), password.data(), GetSafeHwnd()) == 1) {
        login.data()[login.size() - 1] = u'\0';
        password.data()[password.size() - 1] = u'\0';
        created.login = login.Text();
        created.password = password.Text();
    }
    // An OK without both values made no account.
    if (!created.login.empty() && !created.password.empty()) {
        created.configured = true;
        created.manualStart = stored.read && stored.manualStart;
        created.provider = gActionManager->ProposedOnlineProvider(stored.provider);
        created.Write();
        OnLoginSuccess(0, 0);
        // The user chooses what the backup saves; OK starts it.
        if (RunOnlineOptions(GetParent()) == IDOK && gActionManager != nullptr)
            gActionManager->StartBackupOnlineThread();
    }
    TraceWrite(40, u"CIHMDlg::OnOnlineCreateAccount OUT");
}

LRESULT CIHMDlg::OnLoginSuccess(WPARAM, LPARAM lParam) {
    // Only from the logged-out state of the home page's online folder: a second
    // notice changes nothing.
    if (Display() != DisplayHomePage || wndBar.GetSafeHwnd() == nullptr || wndBar.ItemCount() == 0 ||
        wndBar.ItemValue(0) != 1001)
        return 0;
    wndBar.ChangeItemText(0, MessageText(25));
    wndBar.ChangeItemValue(0, 1002);
    const int folder = wndBar.SelectedFolder();
    wndBar.InsertFolderItem(folder, 1, MessageText(4612), 57, 1004);
    wndBar.InsertFolderItem(folder, 2, MessageText(4610), 59, 1003);
    wndBar.InsertFolderItem(folder, 3, MessageText(4611), 60, 1005);
    for (UINT id : {32853u, 32865u, 32867u, 32866u})
        cMainMenu.EnableMenuItem(id, MF_BYCOMMAND | MF_ENABLED);
    cHomeLink.clear();
    cHomeLoaded = false;
    if (lParam == 0)
        StartHomePageThread();
    return 0;
}

LRESULT CIHMDlg::OnLogoutSuccess(WPARAM, LPARAM) {
    if (Display() != DisplayHomePage || wndBar.GetSafeHwnd() == nullptr || wndBar.ItemCount() == 0 ||
        wndBar.ItemValue(0) != 1002)
        return 0;
    wndBar.ChangeItemText(0, MessageText(4690));
    wndBar.ChangeItemValue(0, 1001);
    for (int index : {3, 2, 1})
        wndBar.DeleteItem(index);
    for (UINT id : {32853u, 32865u, 32867u, 32866u})
        cMainMenu.EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
    return 0;
}
