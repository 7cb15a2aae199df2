/*
 * Renders the password, POP account, contact picker and export dialogs in three languages, each to
 * its own image, and counts the failures. For each language it installs a fresh localized
 * allocator, sets the language and builds a SampleProfiles, which makes a temporary data folder
 * with profiles in it. The password dialog is captured while no profile is open; Open then loads
 * the first profile and fills its store for the other dialogs. The application, the profile
 * manager and the action manager are reached through globals, so only one SampleProfiles may exist
 * at a time, and its destructor takes them down before the next language starts.
 */
#include "tessaro/ui/render_windows/dialogs_samples.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/qt/qt_presenter.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/pop_account_item.h"
#include "tessaro/items/super_item.h"
#include "tessaro/store/account_storage.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_rules.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/ui/dialogs/contact_picker.h"
#include "tessaro/ui/dialogs/export_data.h"
#include "tessaro/ui/dialogs/pop_configuration.h"
#include "tessaro/ui/dialogs/profile_password_dialog.h"

#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tvnItem;

// The name ends up in the image names and in the temporary folder's name, so it must be unique and
// valid in a file name. The code goes to both CreateProfile and SetLanguage, and 9 also switches
// the layout to right to left.
struct SampleLanguage {
    const char* name;
    int code;
    // Folder, contact and account names a user of that language would have.
    const char16_t* profiles[2];
    // Used by position in Open: 0 names the contacts folder, 1 the inbox, 2 the folder inside the
    // inbox, 3 the calendar.
    const char16_t* folders[4];
    // First name, then last name, for each person.
    const char16_t* people[3][2];
    const char16_t* account;
};

const SampleLanguage sampleLanguages[] = {
    {"english", 1, {u"Home", u"Work"}, {u"Contacts", u"Inbox", u"Projects", u"Documents"},
     {{u"Alice", u"Martin"}, {u"Bob", u"Durand"}, {u"Carol", u"Smith"}}, u"Home mail"},
    {"arabic", 9, {u"المنزل", u"العمل"}, {u"جهات الاتصال", u"البريد الوارد", u"المشاريع", u"المستندات"},
     {{u"أحمد", u"علي"}, {u"فاطمة", u"حسن"}, {u"ليلى", u"سالم"}}, u"بريد المنزل"},
    {"japanese", 6, {u"自宅", u"仕事"}, {u"連絡先", u"受信トレイ", u"プロジェクト", u"ドキュメント"},
     {{u"太郎", u"山田"}, {u"花子", u"鈴木"}, {u"次郎", u"佐藤"}}, u"自宅のメール"},
};

// The wrapper is built with the folder kind, so the cast to CFolder is expected to succeed and its
// result is used directly. The kind parameter is something else: the type of item the folder
// holds, such as 4 for the contacts folder.
CSuperItem Folder(const std::u16string& id, const std::u16string& parent, const std::u16string& name, int kind) {
    CSuperItem wrapper(kKindFolder);
    auto* folder = dynamic_cast<CFolder*>(wrapper.GetItem());
    folder->SetcId(id);
    folder->SetcIdParent(parent);
    folder->SetcState(1);
    folder->SetcNom(name);
    folder->SetcItemType(kind);
    // The same value as FolderSelectedForSync in the windows manager's header.
    folder->SetcSync(0x1000000);
    return wrapper;
}

CSuperItem Contact(const std::u16string& id, const std::u16string& first, const std::u16string& last,
                   const std::u16string& email) {
    CSuperItem wrapper(kKindContact);
    auto* contact = dynamic_cast<CContactItem*>(wrapper.GetItem());
    contact->SetcId(id);
    // Fixed, so a folder with exactly this id has to be in the store; Open inserts it ahead of the
    // contacts.
    contact->SetcIdParent(u"contacts");
    contact->SetcState(1);
    contact->SetcFirstName(first);
    contact->SetcLastName(last);
    contact->SetcEmail1(email);
    contact->SetcEmail1Type(u"SMTP");
    return wrapper;
}

// A sample data folder: two profiles, the first open with contacts, folders and a POP account.
class SampleProfiles {
public:
    explicit SampleProfiles(const SampleLanguage& language) {
        // The process id and the language keep parallel runs and successive languages apart, as in
        // tessaro-render-dialogs-4711-arabic. An earlier process may have had the same id, so any
        // leftover folder is removed before the new one is made.
        root_ = fs::temp_directory_path() / ("tessaro-render-dialogs-" + std::to_string(::getpid()) + "-" + language.name);
        fs::remove_all(root_);
        fs::create_directories(root_);
        const std::u16string data = platform::ToWindowsPath(root_);
        application_.SetDataPath(data);
        SetApplication(&application_);
        // The manager is given rules_, a member, which therefore outlives it: the destructor
        // deletes the manager before the members go.
        tvnSync::CProfileManager::CreateInstance(data, u"", rules_);
        auto& manager = *tvnSync::CProfileManager::GetInstance();
        for (const char16_t* name : language.profiles) {
            // Both profiles get the same password, and Open must pass that one to
            // LoadCompleteData. Each is closed right after its creation, so none is open when the
            // password dialog is shown.
            manager.CreateProfile(name, u"secret", u"v9.1.18359", u"", 1, language.code);
            manager.CloseCurrentProfile();
        }
        language_ = &language;
    }
    // Opens the first profile and hands its store to a controller (after the password
    // dialog, which selects profiles itself).
    void Open() {
        const SampleLanguage& language = *language_;
        auto& manager = *tvnSync::CProfileManager::GetInstance();
        // The steps build on one another: the selection decides which profile GetCurrentProfile
        // puts in profile_, and loading with the password comes before its store and account
        // storage are handed to the controller.
        manager.SelectProfile(language.profiles[0]);
        manager.GetCurrentProfile(profile_);
        profile_->LoadCompleteData(u"secret");
        controller_ = std::make_unique<ActionManager>();
        gActionManager = controller_.get();
        controller_->SetDB(profile_->GetDB(), profile_->GetIdListStorage(), profile_->GetAccountStorage());
        // The positions matter: entries 0 and 3 are addressed by index further down. Parents come
        // before what they contain, the inbox before the projects folder and the contacts folder
        // before the three contacts.
        std::vector<CSuperItem> items = {
            Folder(u"contacts", u"ROOT", language.folders[0], 4), Folder(u"inbox", u"ROOT", language.folders[1], 2),
            Folder(u"projects", u"inbox", language.folders[2], 2), Folder(u"calendar", u"ROOT", u"📅", 64),
            Contact(u"c1", language.people[0][0], language.people[0][1], u"alice@example.org"),
            Contact(u"c2", language.people[1][0], language.people[1][1], u"bob@example.org"),
            Contact(u"c3", language.people[2][0], language.people[2][1], u"carol@example.org"),
        };
        // Replaces the placeholder name with the language's own. It has to happen before the loop
        // below, which puts the items in the store.
        dynamic_cast<CFolder*>(items[3].GetItem())->SetcNom(language.folders[3]);
        dynamic_cast<CFolder*>(items[3].GetItem())->SetcItemType(64);
        for (auto& item : items)
            profile_->GetDB()->InsertItem(&item);
        CPOPAccountItem account;
        // The account takes narrow strings, so the UTF-16 name is converted to UTF-8. Port 995 is
        // the usual one for POP3 over SSL and goes with the SSL flag set below.
        account.SetcAccountName(platform::Utf16ToUtf8(language.account));
        account.SetcServerName("pop.example.org");
        account.SetcUserName("alice");
        account.SetcPort(995);
        account.SetcSSLFlag(1);
        account.SetLeaveOnServer(1);
        account.SetRemoveAfterXDay(864000);
        profile_->GetAccountStorage()->InsertAccount(account);
        profile_->GetSyncOption()->AddFolder(dynamic_cast<CFolder*>(items[0].GetItem()));
    }
    // Takes things down in the reverse order of their use. The global pointer is cleared first so
    // that nobody reaches a dying controller, and the controller goes before the profile whose
    // store it was given.
    ~SampleProfiles() {
        gActionManager = nullptr;
        // Null when Open was never called, since only Open creates the controller.
        if (controller_ != nullptr)
            controller_->Uninitialize();
        controller_.reset();
        tvnSync::CProfileManager::GetInstance()->CloseCurrentProfile();
        tvnSync::CProfileManager::DeleteInstance();
        SetApplication(nullptr);
        std::error_code ignored;
        // Comes last, after the profile and the manager that worked in this folder are gone. The
        // error code form reports a failed removal without throwing, which a destructor must not
        // do.
        fs::remove_all(root_, ignored);
    }

private:
    fs::path root_;
    const SampleLanguage* language_ = nullptr;
    IApplication application_;
    tvnSync::CSyncRules rules_;
    // Points to a profile obtained from the manager; it is not deleted here and must not be used
    // once the manager is gone.
    tvnSync::IProfile* profile_ = nullptr;
    std::unique_ptr<ActionManager> controller_;
};

// Arabic windows are laid out right to left, as the other samples of the tool.
bool rightToLeft = false;

// Creates the dialog modeless, captures it and destroys it; true only if the image was written.
// The optional prepare step receives the window after it is shown and before the queue is pumped,
// so messages it causes to be posted are handled before the capture.
bool Render(platform::QtPresenter& presenter, CDialogFather& dialog, UINT templateId, const fs::path& file,
            const std::function<void(HWND)>& prepare = {}) {
    if (!dialog.Create(templateId))
        return false;
    // Needs the window, so it follows Create, and precedes ShowWindow so that the dialog first
    // appears already mirrored.
    if (rightToLeft)
        dialog.SetRightToLeftLayout(true);
    dialog.ShowWindow(SW_SHOW);
    if (prepare)
        prepare(dialog.GetSafeHwnd());
    PumpMessages();
    const bool written = presenter.RenderToPng(dialog.GetSafeHwnd(), file);
    dialog.DestroyWindow();
    return written;
}

} // namespace

// Answers the number of images that failed, from 0 to 15: five for each of three languages. A
// failure does not stop the rest.
int RenderDialogsSamples(platform::QtPresenter& presenter, const fs::path& folder) {
    int failures = 0;
    for (const SampleLanguage& language : sampleLanguages) {
        ReleaseLocalizedAllocator();
        RegisterLocalizedAllocator(std::make_unique<LocalizedAllocator>());
        GetLocalization().SetLanguage(language.code);
        // Read by Render, so it must be set before the language's first dialog.
        rightToLeft = language.code == 9;
        SampleProfiles profiles(language);
        const std::string suffix = std::string("_") + language.name + ".png";
        {
            // The inner block ends this dialog's life before Open selects and loads a profile.
            CPassword dialog;
            failures += Render(presenter, dialog, PasswordTemplate, folder / ("password_dialog" + suffix),
                               [](HWND window) { SetDlgItemTextW(window, PasswordEdit, u"1234"); })
                            ? 0
                            : 1;
        }
        profiles.Open();
        {
            // The cast picks the constructor that takes a parent window; a bare null pointer would
            // fit the one taking an account as well.
            CPopConfiguration dialog(static_cast<CWnd*>(nullptr));
            // Sends the command a click on the More Settings button would send, so the picture
            // shows the dialog after it. The account listed is the one Open inserted.
            failures += Render(presenter, dialog, PopTemplate, folder / ("pop_account" + suffix),
                               [](HWND window) { SendMessageW(window, WM_COMMAND, PopMoreSettings, 0); })
                            ? 0
                            : 1;
        }
        {
            // One account, as the Add button shows it: where OK and Advanced Settings once overlapped.
            CPOPAccountItem account;
            // The account is declared before the dialog that holds its address, so it is destroyed
            // after it.
            CPopConfiguration dialog(&account);
            failures += Render(presenter, dialog, PopTemplate, folder / ("pop_account_single" + suffix)) ? 0 : 1;
        }
        {
            // The address already filled in belongs to the first contact that Open stored.
            CContactPicker dialog(u"alice@example.org;", u"", u"", nullptr);
            failures += Render(presenter, dialog, ContactPickerTemplate, folder / ("contact_picker" + suffix),
                               [](HWND window) {
                                   // The mask names the bits to change, so only the selection is
                                   // touched. Rows count from 0, so index 1 selects the second
                                   // one. The message is sent and not posted, which lets it point
                                   // to a local variable.
                                   LVITEMW state{};
                                   state.stateMask = LVIS_SELECTED;
                                   state.state = LVIS_SELECTED;
                                   SendMessageW(GetDlgItem(window, PickerList), LVM_SETITEMSTATE, 1,
                                                reinterpret_cast<LPARAM>(&state));
                               })
                            ? 0
                            : 1;
        }
        {
            CExportData dialog(ExportPersonalData, ExportModeExport, nullptr);
            failures += Render(presenter, dialog, ExportTemplate, folder / ("export_dialog" + suffix)) ? 0 : 1;
        }
    }
    // Leaves the process without a localized allocator from the last language and with language 1,
    // English, set again.
    ReleaseLocalizedAllocator();
    GetLocalization().SetLanguage(1);
    return failures;
}
