/*
 * Registers one object as warning sink, window manager and application windows, records the
 * requests that reach it and answers from scripted fields or callbacks. Dialogs prefer a callback
 * when the test supplied one, which lets the test act while the dialog counts as open. The methods
 * that take lock_ serialise their recording with one another.
 */
#include "tessaro/interfaces/test_support/scripted_presenter.h"

#include <cstdio>
#include <mutex>

ScriptedPresenter::ScriptedPresenter() {
    RegisterUserWarnings(this);
    RegisterWindowsManager(this);
    RegisterApplicationWindows(this);
}

ScriptedPresenter::~ScriptedPresenter() {
    RegisterUserWarnings(nullptr);
    RegisterWindowsManager(nullptr);
    RegisterApplicationWindows(nullptr);
}

int ScriptedPresenter::WarnUser(int code, int) {
    char text[32];
    // Zero padding gives fixed-width entries: 0x10014 becomes "WarnUser 0x00010014", 19 characters
    // plus the terminator, which fits the buffer.
    std::snprintf(text, sizeof text, "WarnUser 0x%08x", static_cast<unsigned>(code));
    calls.push_back(text);
    return answer;
}

int ScriptedPresenter::ShowMessage(const std::u16string& message, const std::u16string&, int mode, int, int) {
    std::lock_guard guard(lock_);
    calls.push_back("ShowMessage " + std::to_string(mode));
    messages.push_back(message);
    return answer;
}

bool ScriptedPresenter::PostToMainWindow(unsigned message) {
    std::lock_guard guard(lock_);
    // The attempt is recorded even when hasMainWindow is false and the post is reported as failed.
    calls.push_back("PostToMainWindow " + std::to_string(message));
    return hasMainWindow;
}

void ScriptedPresenter::ShowPleaseWait(int textId) {
    std::lock_guard guard(lock_);
    calls.push_back("ShowPleaseWait " + std::to_string(textId));
}

void ScriptedPresenter::HidePleaseWait() {
    std::lock_guard guard(lock_);
    calls.push_back("HidePleaseWait");
}

int ScriptedPresenter::Initialize(CEventUserSync*, CEventUserNetwork*, tvnDB::CDB* attached) {
    calls.push_back("Initialize");
    // Keeps only the pointer, so a test can compare which store was attached; ownership stays with
    // the caller.
    store = attached;
    return 0;
}

int ScriptedPresenter::Uninitialize() {
    calls.push_back("Uninitialize");
    return 0;
}

void ScriptedPresenter::ExitMainWindow() { calls.push_back("ExitMainWindow"); }

void ScriptedPresenter::CloseAllWindows(bool alsoOtherWindows) {
    calls.push_back(alsoOtherWindows ? "CloseAllWindows 1" : "CloseAllWindows 0");
}

void ScriptedPresenter::RefreshMainWindows(int kindMask) {
    calls.push_back("RefreshMainWindows " + std::to_string(kindMask));
}

int ScriptedPresenter::OpenItem(tvnItem::CSuperItem* item) {
    calls.push_back("OpenItem");
    openedItems.push_back(item);
    return 0;
}

void ScriptedPresenter::ExportFavorites(const std::u16string&, bool, bool, bool* cancelled) {
    calls.push_back("ExportFavorites");
    // Callers may pass no flag; when they do pass one it is written in both cases, so an old value
    // never survives.
    if (cancelled)
        *cancelled = cancelExport;
}

int ScriptedPresenter::DisplayUpdateMyOptionModule() {
    calls.push_back("DisplayUpdateMyOptionModule");
    return 0;
}

// The first access to a kind creates an empty string. Map nodes do not move, so the reference
// stays valid when other kinds are added later.
std::u16string& ScriptedPresenter::DefaultFolderId(int kind) { return defaultFolders_[kind]; }

int ScriptedPresenter::RunMainDialog() {
    calls.push_back("RunMainDialog");
    // A callback takes precedence and leaves the queued results untouched.
    if (mainDialog)
        return mainDialog();
    if (mainDialogResults.empty())
        return 1;
    // Copied before pop_front destroys the element. Queued results 5 and 7 give 5, then 7, then 1
    // for each later run.
    const int result = mainDialogResults.front();
    mainDialogResults.pop_front();
    return result;
}

int ScriptedPresenter::RunProfilePasswordDialog() {
    calls.push_back("RunProfilePasswordDialog");
    return passwordDialog ? passwordDialog() : 2;
}

int ScriptedPresenter::RunSetUpWizard(const SetUpRequest& request) {
    calls.push_back("RunSetUpWizard");
    // Stored as a copy before the callback runs, so the request can be checked after the caller's
    // object is gone.
    setUpRequests.push_back(request);
    return setUpWizard ? setUpWizard(request) : 2;
}
