/*
 * Carries out the host's requests against the engine, which is reached through Facade(), and
 * copies texts in and out of the host's buffers. Initialize and Terminate share one mutex and the
 * initialised count, so the engine's start and end cannot overlap. BackupOnline and
 * CreateAccountDialog run modal dialogs on the calling thread. While a backup's dialog runs, it is
 * published through the shared plug-in state, where BackupCancel can find it from another thread.
 */
#include "nubilo/core/plugin_exports.h"

#include "nubilo/core/facade_calls.h"
#include "nubilo/core/general_progress.h"
#include "nubilo/core/kessaro_processor.h"
#include "nubilo/core/login_online_account.h"
#include "nubilo/core/plugin_state.h"
#include "nubilo/core/plugin_texts.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window_tree.h"

#include <algorithm>
#include <mutex>

namespace nubilo {

namespace {

constexpr std::size_t CredentialCapacity = 260;
constexpr int LoginGood = 1;
constexpr int LoginFailed = 3;

// Host threads may start or end the plug-in at once: the first sequence runs once.
std::mutex& LifetimeMutex() {
    static std::mutex mutex;
    return mutex;
}

std::u16string TextOrEmpty(const char16_t* text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

} // namespace

std::vector<std::u16string> ParseList(const char16_t* list) {
    std::vector<std::u16string> strings;
    if (list == nullptr)
        return strings;
    while (*list != 0) {
        std::u16string text(list);
        // Steps over the text and its NUL: for "ab", NUL, "c", NUL, NUL the cursor moves by 3,
        // then by 2, and stops on the last NUL. A list without that closing empty string would be
        // read past its end.
        list += text.size() + 1;
        strings.push_back(std::move(text));
    }
    return strings;
}

void CopyToCredentialBuffer(const std::u16string& text, char16_t* buffer) {
    // One place is kept for the NUL: a text of 300 characters is cut to 259 and the NUL goes to
    // index 259.
    const std::size_t length = std::min(text.size(), CredentialCapacity - 1);
    std::copy_n(text.data(), length, buffer);
    buffer[length] = 0;
}

int Initialize(const char16_t* edition, const char16_t* profileName, const char16_t* login,
               const char16_t* password, const char16_t* dataFolder, const char16_t* device, int languageCode,
               int onlineProvider) {
    // The host always names its edition, profile, data folder and device: without one of
    // them no engine is started, and the call does not say it was.
    if (edition == nullptr || profileName == nullptr || dataFolder == nullptr || device == nullptr)
        return 0;
    const std::u16string loginText = TextOrEmpty(login);
    const std::u16string passwordText = TextOrEmpty(password);
    std::lock_guard lock(LifetimeMutex());
    PluginState& state = State();
    // Later calls skip the first sequence but still apply the language and the credentials below.
    if (state.initialised == 0) {
        const std::u16string folder = TextOrEmpty(dataFolder);
        state.edition = edition;
        state.profileName = profileName;
        state.device = device;
        if (onlineProvider != 0)
            state.onlineProvider = onlineProvider;
        FacadeCalls& facade = Facade();
        facade.SetOnlineProvider(onlineProvider);
        // The folder is not null here but may be empty, and the first argument tells the engine
        // which it is.
        facade.InitializeKessaro(!folder.empty(), folder.c_str());
        facade.SetBaseDomainName(Settings().baseDomain.c_str());
        facade.SetEnableFileSystemWatch(false);
        state.buildNumber = facade.GetBuildNumber();
        facade.SubscribeToLogMessages(Kessaro::EventNotifier().LogFace());
        facade.SubscribeToStatusChanges(Kessaro::EventNotifier().StatusFace());
        // Only a whole first sequence counts: a refused step leaves the plug-in
        // uninitialised, so the next call tries again.
        state.initialised = 1;
    }
    ChangeLanguage(languageCode);
    // Half a login is not passed on: with either text empty, this call leaves the facade's
    // credentials as they are.
    if (!loginText.empty() && !passwordText.empty())
        Facade().SetCredentials(loginText.c_str(), passwordText.c_str());
    return state.initialised;
}

void Terminate() {
    std::lock_guard lock(LifetimeMutex());
    PluginState& state = State();
    if (state.initialised == 0)
        return;
    // The count goes from 1 to 0 before the engine is touched, so a second Terminate returns early
    // and a later Initialize runs the whole sequence, even if a call below raises.
    --state.initialised;
    FacadeCalls& facade = Facade();
    if (facade.IsBackupRunning())
        facade.StopKessaro();
    // The pause comes between the stop and the removal of the subscribers, and is taken even when
    // no backup was running. The lifetime mutex stays held, so an Initialize on another thread
    // waits it out.
    PluginSleep(500);
    facade.UnSubscribeToLogMessages(Kessaro::EventNotifier().LogFace());
    facade.UnSubscribeToStatusChanges(Kessaro::EventNotifier().StatusFace());
    facade.TearDown();
}

int BackupOnline(char16_t* login, char16_t* password, const char16_t* folders, const char16_t* extensions,
                 const char16_t* excludedFolders, HWND parent) {
    std::vector<std::u16string> folderList = ParseList(folders);
    std::vector<std::u16string> extensionList = ParseList(extensions);
    std::vector<std::u16string> excludedList = ParseList(excludedFolders);
    // With no folder the call ends here and the caller's buffers are not written.
    if (folderList.empty())
        return 0;
    const std::u16string loginText = TextOrEmpty(login);
    const std::u16string passwordText = TextOrEmpty(password);
    if (!loginText.empty() && !passwordText.empty()) {
        // The three lists are moved into the worker, but the login texts are not: they are needed
        // again for the copy back below.
        auto worker = std::make_shared<Kessaro::CKessaroProcessor>(loginText, passwordText, std::move(folderList),
                                                                   std::move(extensionList),
                                                                   std::move(excludedList));
        auto dialog = std::make_shared<CGeneralProgress>(parent, worker);
        // Published before DoModal, because that call does not return until the dialog ends and a
        // cancel has to find the dialog meanwhile.
        SetCurrentProgress(dialog);
        dialog->DoModal();
        SetCurrentProgress(nullptr);
        dialog.reset();
        // This is a plain pointer, so it must not go on naming a dialog that has been released.
        State().currentDialog = nullptr;
        // The worker is joined here (after a cancel too): nothing of it outlives the call,
        // whoever holds the last reference.
        worker->StopAndJoin();
        worker.reset();
    }
    // Reached with or without a backup. Both buffers must be there, or neither is written.
    if (login != nullptr && password != nullptr) {
        CopyToCredentialBuffer(loginText, login);
        CopyToCredentialBuffer(passwordText, password);
    }
    return 0;
}

int BackupCancel() {
    // The shared pointer held here keeps the progress object alive through RemoteCancel, even if
    // BackupOnline drops its own reference meanwhile.
    if (auto progress = CurrentProgress())
        progress->RemoteCancel();
    // Without a dialog window a post would land in the caller's own queue.
    HWND window = LastDialogWindow();
    if (window == nullptr)
        return 0;
    return PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
}

int ShowDialogs(bool show) {
    // ShowWindow answers whether the window was visible before, not whether the change worked.
    return ShowWindow(LastDialogWindow(), show ? SW_SHOW : SW_HIDE);
}

void GetWebPage(char16_t* buffer, std::int32_t* size, std::uint16_t* kind) {
    // All three pointers are needed and the size must be positive; otherwise the buffer keeps its
    // content, as it does for a kind above 3.
    if (buffer == nullptr || size == nullptr || kind == nullptr || *size <= 0)
        return;
    FacadeCalls& facade = Facade();
    switch (*kind) {
    case 0: facade.GetSearchPageURL(buffer, *size); break;
    case 1: facade.GetMyAccountPageURL(buffer, *size); break;
    case 2: facade.GetPurchasePageURL(buffer, *size); break;
    case 3: facade.GetBuyMoreSpacePageURL(buffer, *size); break;
    default: break;
    }
}

int TryLogin(const char16_t* login, const char16_t* password) {
    ScopedCheckLogin check(Facade().CreateCheckLogin());
    if (!check)
        return LoginFailed;
    check->Check(TextOrEmpty(login).c_str(), TextOrEmpty(password).c_str());
    // Blocks the calling thread until the check reports its end, asking again after each 100 ms
    // wait.
    while (!check->IsFinished())
        PluginSleep(100);
    // An error outweighs the logged-in flag: a check that reports both is still a failed login.
    if (check->GetServerError() || check->GetNetworkError() || !check->IsLoggedIn())
        return LoginFailed;
    return LoginGood;
}

int CreateAccountDialog(char16_t* email, char16_t* password, HWND parent) {
    INT_PTR result = IDCANCEL;
    std::u16string emailText;
    std::u16string passwordText;
    {
        CreateLoginOnlineAccount dialog(parent, TextOrEmpty(email));
        result = dialog.DoModal();
        // Only what the service accepted goes back to be stored.
        if (!dialog.Accepted())
            result = IDCANCEL;
        // The texts are copied out because the dialog is destroyed at the end of this block,
        // before they reach the caller's buffers.
        emailText = dialog.Email();
        passwordText = dialog.Password();
    }
    State().currentDialog = nullptr;
    if (result != IDOK)
        return IDCANCEL;
    if (email != nullptr && password != nullptr) {
        CopyToCredentialBuffer(emailText, email);
        CopyToCredentialBuffer(passwordText, password);
    }
    return IDOK;
}

} // namespace nubilo
