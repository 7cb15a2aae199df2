/*
 * Shows the set-up step where the user picks mail, files, favourites and the automatic options,
 * and passes the choices to the profile's sync options. OnInitDialog limits the controls to what
 * the default policies allow, then sets the starting choices, partly through the same handlers
 * that serve the clicks. File choices go from the tick boxes to the members, then to the options
 * and the file store; mail choices go through SwitchMailSource. CloseOnNext saves the options and
 * applies them to the stores, and CloseOnBack cancels them.
 */
#include "tessaro/ui/setup/settings_page.h"

#include "tessaro/ui/framework/layout_utilities.h"

#include "platform/places/places.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/adaptors/browsers/places_db.h"
#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/command_line.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/sync/file_sync_option.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/profile_sync_option.h"
#include "tessaro/sync/sync_rules.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/toolbox/shell_helpers.h"

#include <filesystem>
#include <functional>
#include "tessaro/ui/framework/tolvane_skin.h"
#include "tessaro/ui/setup/file_options_page.h"
#include "tessaro/ui/setup/mail_options_page.h"
#include "tessaro/ui/setup/password_pages.h"

namespace {

constexpr int kOutlook = 1376;
constexpr int kSystemMail = 1377;
constexpr int kExchange = 1378;
constexpr int kNoMail = 1379;
constexpr int kAllFiles = 1211;
constexpr int kOffice = 1370;
constexpr int kMedia = 1369;
constexpr int kFirefox = 1406;
constexpr int kInternetExplorer = 1405;
constexpr int kNoBrowser = 1408;
constexpr int kSecure = 1215;
constexpr int kWallpaper = 1212;
constexpr int kAutoSync = 1216;

// Either sign is enough: the places file, or a bookmarks path that can be found, where 0 means
// success.
bool FirefoxFavouritesPresent() {
    std::u16string bookmarks;
    return tvnDB::CFirefoxDBv3::IsPlacesFilePressent() || GetFirefoxBookmarksPath(bookmarks) == 0;
}

bool SystemFavouritesPresent() {
    std::u16string folder;
    if (!GetFavoritesFolder(folder) || folder.empty())
        return false;
    std::error_code error;
    // The error_code overload answers false instead of throwing, so a folder that cannot be
    // checked counts as absent.
    return std::filesystem::is_directory(platform::ToLinuxPath(folder), error);
}

// The browser asked for, or the other one when only its favourites are here: a first
// synchronisation of favourites that are not on the PC fails on their missing folder.
int BrowserFoundHere(int wanted, bool firefox) {
    // With Firefox wanted, no Firefox favourites and a system folder present, the result is
    // Internet Explorer; with neither present it is none. A wanted value that is neither browser
    // gives none without trying the other.
    const bool system = SystemFavouritesPresent();
    if (wanted == tvnSync::BrowserFirefox)
        return firefox ? wanted : system ? tvnSync::BrowserInternetExplorer : tvnSync::BrowserNone;
    if (wanted == tvnSync::BrowserInternetExplorer)
        return system ? wanted : firefox ? tvnSync::BrowserFirefox : tvnSync::BrowserNone;
    return tvnSync::BrowserNone;
}

void Show(CWnd& dialog, std::initializer_list<int> ids, bool show) {
    for (int id : ids)
        if (CWnd* item = dialog.GetDlgItem(id))
            item->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

} // namespace

// These handlers run for the user's clicks. CheckRadioButton and CheckDlgButton send no
// BN_CLICKED, so code that moves a radio must also call the handler or set the option itself.
BEGIN_MESSAGE_MAP(CAllOptions, COptionPage)
    ON_BN_CLICKED(kOutlook, &CAllOptions::OnOutlook)
    ON_BN_CLICKED(kSystemMail, &CAllOptions::OnSystemMail)
    ON_BN_CLICKED(kExchange, &CAllOptions::OnExchange)
    ON_BN_CLICKED(kNoMail, &CAllOptions::OnNoMail)
    ON_BN_CLICKED(1367, &CAllOptions::OnMailAdvanced)
    ON_BN_CLICKED(1368, &CAllOptions::OnFileAdvanced)
    ON_BN_CLICKED(kAllFiles, &CAllOptions::OnAllFiles)
    ON_BN_CLICKED(kMedia, &CAllOptions::OnMedia)
    ON_BN_CLICKED(kOffice, &CAllOptions::OnOffice)
    ON_BN_CLICKED(kInternetExplorer, &CAllOptions::OnInternetExplorer)
    ON_BN_CLICKED(kFirefox, &CAllOptions::OnFirefox)
    ON_BN_CLICKED(kNoBrowser, &CAllOptions::OnNoBrowser)
    ON_BN_CLICKED(kSecure, &CAllOptions::OnSecureBrowsing)
    ON_BN_CLICKED(kAutoSync, &CAllOptions::OnAutoSync)
    ON_BN_CLICKED(kWallpaper, &CAllOptions::OnWallpaper)
END_MESSAGE_MAP()

CAllOptions::CAllOptions(CWnd* parent) : COptionPage(IDD, parent) {
    if (cOptions == nullptr) {
        // The automatic set-up: the profile comes from the command line's name and password.
        CommandLine* commandLine = CommandLine::GetInstance();
        const std::u16string name = commandLine ? commandLine->GetProfile() : u"";
        // A non-empty name also proves that commandLine is not null. If there is no name or
        // CreateProfile returns anything but 0, cOptions stays null, which is why the other
        // methods test it.
        if (!name.empty() && CCreatePwdController().CreateProfile(commandLine->GetPassword(), u"", name) == 0) {
            tvnSync::IProfile* profile = nullptr;
            tvnSync::CProfileManager::GetInstance()->GetCurrentProfile(profile);
            cOptions = profile->GetSyncOption();
            cDefaults = profile->GetDefaultOption();
        }
    }
    if (cOptions) {
        // Starting values only: OnInitDialog later sets cAutoSync to 1 whatever is read here, and
        // clears the other two when the desktop policy is off.
        cSecureBrowsing = cOptions->GetApplyAutoSecureBrowsing() ? 1 : 0;
        cAutoSync = cOptions->GetSyncAuto() ? 1 : 0;
        cWallpaper = cOptions->GetSyncWallpaper() ? 1 : 0;
    }
}

// cNoFiles has no box of its own. It is derived from the three file boxes in ReadFileKinds and
// WriteFileKinds and never exchanged.
void CAllOptions::DoDataExchange(CDataExchange* exchange) {
    COptionPage::DoDataExchange(exchange);
    DDX_Check(exchange, kMedia, cMedia);
    DDX_Check(exchange, kOffice, cOffice);
    DDX_Check(exchange, kAllFiles, cAllFiles);
    DDX_Check(exchange, kSecure, cSecureBrowsing);
    DDX_Check(exchange, kAutoSync, cAutoSync);
    DDX_Check(exchange, kWallpaper, cWallpaper);
}

// Both base classes have their own Update, so each is called by name; leaving one out would cut it
// off from the notifications.
void CAllOptions::Update(Observable* source, INotification* notification) {
    COptionPage::Update(source, notification);
    IOptionsDialog::Update(source, notification);
}

// Gives the code 2, shown as Outlook Express, when the Windows version value is 1, and 3, shown as
// Windows Mail, otherwise, also when there is no application.
int CAllOptions::SystemMailCode() const {
    IApplication* application = GetApplication();
    return application && application->GetWindowsVersion() == 1 ? 2 : 3;
}

void CAllOptions::SetText() {
    const bool express = SystemMailCode() == 2;
    SetDlgItemText(1087, MessageText(1673));
    SetDlgItemText(kSystemMail, express ? u"Outlook Express" : u"Windows Mail");
    SetDlgItemText(kExchange, MessageText(1812));
    SetDlgItemText(kNoMail, MessageText(832));
    SetDlgItemText(1367, MessageText(293));
    SetDlgItemText(1373, MessageText(1672));
    SetDlgItemText(kAllFiles, MessageText(1634));
    SetDlgItemText(kOffice, MessageText(1636));
    SetDlgItemText(kMedia, MessageText(1635));
    SetDlgItemText(1368, MessageText(293));
    SetDlgItemText(1372, MessageText(1680));
    SetDlgItemText(kFirefox, MessageText(583));
    SetDlgItemText(kInternetExplorer, MessageText(595));
    SetDlgItemText(kNoBrowser, MessageText(832));
    SetDlgItemText(kSecure, MessageText(1304));
    SetDlgItemText(1375, MessageText(1637));
    SetDlgItemText(kWallpaper, MessageText(1315));
    SetDlgItemText(kAutoSync, MessageText(1313));
    SetDlgItemText(1035, MessageText(1682));
    SetDlgItemText(1293, MessageText(1088));
    SetDlgItemText(1399, MessageText(1064));
}

// The order matters: the controls are limited first, then the members and options are set, and
// only at the end do the values go to the boxes and the file store. The wait window stays up for
// all of it.
BOOL CAllOptions::OnInitDialog() {
    COptionPage::OnInitDialog();
    IWindowsManager* windows = RegisteredWindowsManager();
    if (windows)
        windows->ShowPleaseWait(788);
    ModifyChildrenAlignement(false);
    SetText();
    // The mail section: the system's program is Outlook Express or Windows Mail.
    Show(*this, {SystemMailCode() == 2 ? 13570 : 13569}, false);
    // When the policy rules mail out, the store is switched off directly; otherwise the step
    // starts from no mail through OnNoMail. A missing cDefaults leaves the mail controls enabled
    // here, but disables those for files and favourites below.
    if (cDefaults && !cDefaults->GetEmailPolicy().IsEnabled()) {
        EnableControls(*this, {1367, kOutlook, 1357, kSystemMail, 13569, kExchange, 13594, kNoMail}, false);
        if (gActionManager)
            gActionManager->Switch_cMAPIDB(0);
        CheckDlgButton(kNoMail, BST_CHECKED);
    } else {
        CheckDlgButton(kNoMail, BST_CHECKED);
        OnNoMail();
    }
    // Files.
    if (cDefaults && cDefaults->GetFilePolicy().IsEnabled()) {
        const tvnSync::CFilePolicyGroup& group = cDefaults->GetFilePolicy().GetPolicyGroup();
        bool all = true;
        // All files needs every category from 20 to 26 to be allowed.
        for (int category = 20; category <= 26; ++category)
            all = all && group.IsCategoryAllowed(category);
        EnableControls(*this, {kAllFiles}, all);
        // Office covers categories 20 to 22 and media 23 to 25, and for them a category already
        // selected is as good as an allowed one. If only 26 is refused, All files is disabled
        // while both groups stay available.
        for (auto [id, first] : {std::pair{kOffice, 20}, std::pair{kMedia, 23}}) {
            bool allowed = true;
            for (int category = first; category < first + 3; ++category)
                allowed = allowed && (group.IsCategoryAllowed(category) || group.IsCategorySelected(category));
            EnableControls(*this, {id}, allowed);
        }
        ReadFileKinds();
        SelectDocumentsFolder();
    } else {
        EnableControls(*this, {1368, kAllFiles, kMedia, kOffice}, false);
        // WriteFileKinds, called at the end, carries these zeros to the options, so the kinds are
        // switched off there and not only greyed.
        cNoFiles = 1;
        cOffice = cAllFiles = cMedia = 0;
    }
    // Favourites: the edition's browser when its favourites are on this PC.
    if (cDefaults && cDefaults->GetDesktopPolicy().IsEnabled()) {
        const bool firefox = FirefoxFavouritesPresent();
        EnableControls(*this, {kFirefox}, firefox);
        // This has to follow the call above, because it takes the Firefox radio back when
        // bookmarks are not allowed at all.
        if (!cDefaults->GetDesktopPolicy().IsBookmarkSyncAllowed())
            EnableControls(*this, {kInternetExplorer, kFirefox, kNoBrowser}, false);
        // The default browser is considered only while bookmark synchronisation is on, and is then
        // checked against the favourites found here. The handler called next sets the option and
        // the radio together.
        const int browser = cOptions && cOptions->GetDesktopPolicy().GetBookmarkSyncOn()
                                ? BrowserFoundHere(cDefaults->GetDesktopPolicy().GetBookmarkBrowser(), firefox)
                                : tvnSync::BrowserNone;
        if (browser == tvnSync::BrowserInternetExplorer)
            OnInternetExplorer();
        else if (browser == tvnSync::BrowserFirefox)
            OnFirefox();
        else
            OnNoBrowser();
        // Repeated after the handlers because OnNoBrowser leaves this box alone.
        EnableControls(*this, {kSecure}, cDefaults->GetDesktopPolicy().IsApplyFavoritesAllowed());
        EnableControls(*this, {kWallpaper}, cDefaults->GetDesktopPolicy().IsWallpaperSyncAllowed());
    } else {
        EnableControls(*this, {kInternetExplorer, kFirefox, kNoBrowser, kSecure, kWallpaper}, false);
        cSecureBrowsing = 0;
        cWallpaper = 0;
        OnNoBrowser();
    }
    // The generic edition synchronises automatically by default.
    EnableControls(*this, {kAutoSync}, cDefaults == nullptr || cDefaults->GetAutoSyncAllowed());
    // Replaces the value read in the constructor, in the member and in the options alike, so that
    // the box and the option agree.
    cAutoSync = 1;
    if (cOptions)
        cOptions->SetSyncAuto(true);
    Show(*this, {1451}, false);
    SkinSetWindowSkin(m_hWnd, u"DialogTolvane");
    // The frame shrinks its page area on such displays; the step shrinks with it.
    if (IsDialogRescaleNeeded())
        ResizeControls(this, false);
    // The members must reach the boxes before WriteFileKinds, which begins by reading the boxes
    // back. The other way round, the old ticks would replace the values set above.
    UpdateData(FALSE);
    WriteFileKinds();
    if (gActionManager)
        CFileOptionsController().UpdateExtensions(gActionManager->GetFileDB());
    UpdateSpace(true);
    if (windows)
        windows->HidePleaseWait();
    return TRUE;
}

BOOL CAllOptions::PreTranslateMessage(MSG* message) {
    // FALSE passes Enter on to normal dispatch and skips the base class, whose dialog handling
    // could turn it into a press of the default button.
    if (message->message == WM_KEYDOWN && message->wParam == VK_RETURN)
        return FALSE;
    return COptionPage::PreTranslateMessage(message);
}

// Selects the documents folder for synchronisation. The method ends quietly when there is no store
// or no options, when the store cannot be opened, or when the folder is unknown or not found in
// the store.
void CAllOptions::SelectDocumentsFolder() {
    tvnDB::CFileDB* files = gActionManager ? gActionManager->GetFileDB() : nullptr;
    if (files == nullptr || cOptions == nullptr)
        return;
    if (!files->isOpen() && files->Open(65, u"") != 0)
        return;
    std::u16string documents;
    if (files->GetDefaultFolder(documents, 12) != 0 || documents.empty())
        return;
    tvnItem::CSuperItem folder(tvnItem::kKindFolder);
    folder.SetcId(documents);
    int found = 0;
    // Two answers are tested: the return value tells whether the search worked, and found whether
    // it hit anything.
    if (files->SearchItem(&folder, &found, tvnDB::kDetailFull) != 0 || found != tvnDB::kSearchFound)
        return;
    // Marks the item before handing it to the options and returns true only when AddFolder
    // returned 0. An item that does not hold a CFolder is refused.
    const auto add = [&](tvnItem::CSuperItem& item) {
        auto* data = dynamic_cast<tvnItem::CFolder*>(item.GetItem());
        if (data == nullptr)
            return false;
        data->SetcSync(tvnSync::FolderSelectedForSync);
        return cOptions->AddFolder(data) == 0;
    };
    // A set-up mode of 0 stops after the documents folder itself. gActionManager needs no test
    // here, because files was obtained from it.
    if (!add(folder) || gActionManager->GetSetUpMode() == 0)
        return;
    // In the first-run set-up the folders below it come along, depth first.
    std::function<bool(const std::u16string&)> descend = [&](const std::u16string& parent) {
        // With folders A and B below the documents folder and A1 inside A, the order is A, A1, B.
        // The first folder that cannot be added ends the whole walk, and those added before it
        // stay. The std::function gives the lambda a name by which it can call itself.
        tvnDB::SuperItemList children;
        files->GetFolderList(children, parent, tvnDB::kDetailFull);
        for (tvnItem::CSuperItem& child : children) {
            if (!add(child) || !descend(child.GetId()))
                return false;
        }
        return true;
    };
    descend(documents);
}

// Folds the single kinds into the boxes. A group is ticked only when all three of its kinds are
// on: SyncDoc and SyncXls on with SyncPpt off gives cOffice 0. The boxes are refreshed here, so
// callers need no UpdateData of their own.
void CAllOptions::ReadFileKinds() {
    if (cOptions == nullptr)
        return;
    cOffice = cOptions->GetSyncDoc() && cOptions->GetSyncXls() && cOptions->GetSyncPpt();
    cMedia = cOptions->GetSyncMusic() && cOptions->GetSyncPictures() && cOptions->GetSyncVideo();
    cAllFiles = cOptions->GetSyncAllFiles();
    cNoFiles = !cOptions->GetSyncFile();
    UpdateData(FALSE);
}

void CAllOptions::WriteFileKinds() {
    // The boxes overwrite the members here, so a caller that has changed a member must push it
    // with UpdateData(FALSE) first or the change is lost.
    UpdateData(TRUE);
    if (cOptions == nullptr)
        return;
    cOptions->SetSyncDoc(cOffice);
    cOptions->SetSyncPpt(cOffice);
    cOptions->SetSyncXls(cOffice);
    cOptions->SetSyncMusic(cMedia);
    cOptions->SetSyncPictures(cMedia);
    cOptions->SetSyncVideo(cMedia);
    cOptions->SetSyncArchives(cAllFiles);
    cOptions->SetSyncAllFiles(cAllFiles);
    // Worked out afresh, whatever the click handlers put there. Media alone gives 0 and turns file
    // synchronisation on; all three boxes clear gives 1 and turns it off.
    cNoFiles = !cOffice && !cMedia && !cAllFiles;
    cOptions->SetSyncFile(!cNoFiles);
    if (gActionManager && gActionManager->GetFileDB()) {
        tvnSync::ExtensionList extensions;
        // Asked for after the setters, so that the list given to the file store matches the new
        // kinds.
        cOptions->GetFilExtensionRestriction(&extensions);
        gActionManager->GetFileDB()->SetAuthorizedExtension(extensions);
    }
}

// Common end of the three file handlers, which change members and leave the rest to it. The step
// is disabled while the extensions are updated, so that another click cannot start a second change
// midway, and the old estimate is reset before UpdateSpace runs.
void CAllOptions::AfterFileChange() {
    UpdateData(FALSE);
    WriteFileKinds();
    EnableWindow(FALSE);
    if (gActionManager)
        CFileOptionsController().UpdateExtensions(gActionManager->GetFileDB());
    if (cOptions)
        cOptions->ResetFileEstimate();
    EnableWindow(TRUE);
    UpdateSpace(false);
}

void CAllOptions::OnAllFiles() {
    UpdateData(TRUE);
    cNoFiles = cAllFiles ? 0 : 1;
    // All files takes both groups with it in either direction, so clearing it leaves no kind
    // chosen.
    cOffice = cMedia = cAllFiles ? 1 : 0;
    AfterFileChange();
}

// Clearing a group also clears All files, but ticking the second group does not tick it. From all
// three ticked, clearing Media leaves Office at 1 and All files at 0.
void CAllOptions::OnMedia() {
    UpdateData(TRUE);
    if (cMedia)
        cNoFiles = 0;
    else
        cAllFiles = 0;
    AfterFileChange();
}

// Follows the same rule as OnMedia, and leaves cMedia as it was.
void CAllOptions::OnOffice() {
    UpdateData(TRUE);
    if (cOffice)
        cNoFiles = 0;
    else
        cAllFiles = 0;
    AfterFileChange();
}

// The value is a program code and not a flag: 1 is Outlook, 2 or 3 the system's program, 4
// Exchange and 0 no mail, which is also the answer without options.
int CAllOptions::GetMailProgram() const { return cOptions ? cOptions->GetSyncOutlook() : 0; }

// Returns 0 on success and also when there was nothing to do: no options, no action manager, or a
// code that is already current. Any other result comes from Switch_cMAPIDB and is left to the
// caller, which has to put the radio right.
int CAllOptions::SwitchMailSource(int code) {
    if (cOptions == nullptr || gActionManager == nullptr)
        return 0;
    if (code == cOptions->GetSyncOutlook())
        return 0;
    IWindowsManager* windows = RegisteredWindowsManager();
    if (windows)
        windows->ShowPleaseWait(788);
    const int result = gActionManager->Switch_cMAPIDB(code);
    UpdateSpace(false);
    if (windows)
        windows->HidePleaseWait();
    return result;
}

void CAllOptions::OnOutlook() {
    if (cOptions) {
        cOptions->SetSyncExchange(0);
        cOptions->SetSyncPost(true);
    }
    if (const int result = SwitchMailSource(1); result != 0) {
        // Recorded in the policy as well as on the radio, because OnMailAdvanced enables the radio
        // again from IsOutlookAllowed.
        if (cOptions)
            cOptions->GetEmailPolicy().SetOutlookAllowed(false);
        WarnUser(result, 0);
        EnableControls(*this, {kOutlook, 1357}, false);
        ::CheckRadioButton(m_hWnd, kOutlook, kNoMail, kNoMail);
        // The radio was moved in code, so OnNoMail is called to bring the options and the mail
        // store into line with it.
        OnNoMail();
    }
}

void CAllOptions::OnSystemMail() {
    if (cOptions) {
        cOptions->SetSyncExchange(0);
        cOptions->SetSyncPost(false);
    }
    // Unlike in OnOutlook, a failure leaves the radio enabled, so the user can try again.
    if (const int result = SwitchMailSource(SystemMailCode()); result != 0) {
        WarnUser(result, 0);
        ::CheckRadioButton(m_hWnd, kOutlook, kNoMail, kNoMail);
        OnNoMail();
    }
}

void CAllOptions::OnNoMail() {
    if (cOptions)
        cOptions->SetSyncExchange(0);
    SwitchMailSource(0);
}

void CAllOptions::OnExchange() {
    // Taken before Outlook is tried, so that the fallback below knows the program that was in use
    // when the click came.
    const int previous = GetMailProgram();
    const int outlook = SwitchMailSource(1);
    if (CheckWebAccessSettings() && cWebAccessConfigured) {
        // The switch to code 4 is made when this is not the source PC, when GetSyncExchange gives
        // 2, or when Outlook could not be reached. Otherwise the method ends with Outlook as the
        // mail source and the Exchange radio still checked. The first operand also keeps a null
        // cOptions from reaching the second.
        const bool goOn = !(cOptions && cOptions->isSourcePC()) || cOptions->GetSyncExchange(0) == 2 || outlook != 0;
        if (!goOn)
            return;
        if (cOptions)
            cOptions->SetSyncPost(true);
        if (const int result = SwitchMailSource(4); result != 0) {
            WarnUser(result, 0);
            ::CheckRadioButton(m_hWnd, kOutlook, kNoMail, kNoMail);
            OnNoMail();
            return;
        }
        cWebAccessConfigured = true;
        return;
    }
    // Not confirmed: back to the program picked before, Outlook only when it could be reached.
    const int program = previous == 1 && outlook != 0 ? 0 : previous;
    // For example, a previous code of 1 with a failed Outlook switch gives 0 and the no-mail
    // radio, while a previous 3 gives the system mail radio.
    const int radio = program == 1                   ? kOutlook
                      : program == 2 || program == 3 ? kSystemMail
                      : program == 4                 ? kExchange
                                                     : kNoMail;
    ::CheckRadioButton(m_hWnd, kOutlook, kNoMail, radio);
    // Exchange goes straight to SwitchMailSource, since OnExchange would run
    // CheckWebAccessSettings a second time.
    if (radio == kOutlook)
        OnOutlook();
    else if (radio == kSystemMail)
        OnSystemMail();
    else if (radio == kExchange && SwitchMailSource(4) != 0) {
        ::CheckRadioButton(m_hWnd, kOutlook, kNoMail, kNoMail);
        OnNoMail();
    } else if (radio == kNoMail)
        OnNoMail();
}

void CAllOptions::OnMailAdvanced() {
    // The page's Cancel goes back to the last saved options: they are this step's choices.
    if (cOptions)
        cOptions->SaveModifications();
    // Keeps clicks off the step while the page is open.
    EnableWindow(FALSE);
    COptionsDialogv2 page(gActionManager ? gActionManager->GetEventUserSync() : nullptr, true, false, false,
                          cWebAccessConfigured, GetParent());
    page.DoModal();
    EnableWindow(TRUE);
    cWebAccessConfigured = page.GetWebAccessConfigured();
    if (cOptions) {
        // Saved again so that the page's result becomes the state that a later cancel goes back
        // to.
        cOptions->SaveModifications();
        EnableControls(*this, {kOutlook}, cOptions->GetEmailPolicy().IsOutlookAllowed());
        const int code = cOptions->GetSyncOutlook();
        // Code 1 can stand for two radios: a non-zero GetSyncExchange means Exchange, the state
        // OnExchange can leave behind, and 0 means Outlook itself.
        const int radio = code == 1 ? (cOptions->GetSyncExchange(0) ? kExchange : kOutlook)
                          : code == 2 || code == 3 ? kSystemMail
                          : code == 4              ? kExchange
                                                   : kNoMail;
        ::CheckRadioButton(m_hWnd, kOutlook, kNoMail, radio);
    }
}

void CAllOptions::OnFileAdvanced() {
    if (cOptions)
        cOptions->SaveModifications();
    EnableWindow(FALSE);
    COptionsFile page(true, false, GetParent());
    page.DoModal();
    EnableWindow(TRUE);
    // Choices made in the page reach the boxes only through this reading. Without it the next file
    // click would write the old ticks over them.
    ReadFileKinds();
}

// OnInitDialog calls this too, without a click, so the radio is set here along with the option.
void CAllOptions::OnInternetExplorer() {
    if (cOptions)
        cOptions->GetDesktopPolicy().SetBookmarkBrowser(11);
    ::CheckRadioButton(m_hWnd, kInternetExplorer, kNoBrowser, kInternetExplorer);
    if (cDefaults)
        EnableControls(*this, {kSecure}, cDefaults->GetDesktopPolicy().IsApplyFavoritesAllowed());
}

void CAllOptions::OnFirefox() {
    if (cOptions)
        cOptions->GetDesktopPolicy().SetBookmarkBrowser(12);
    ::CheckRadioButton(m_hWnd, kInternetExplorer, kNoBrowser, kFirefox);
    if (cDefaults)
        EnableControls(*this, {kSecure}, cDefaults->GetDesktopPolicy().IsApplyFavoritesAllowed());
}

void CAllOptions::OnNoBrowser() {
    if (cOptions)
        cOptions->GetDesktopPolicy().SetBookmarkBrowser(10);
    // Puts the members back into the boxes, among them the values OnInitDialog may just have
    // cleared.
    UpdateData(FALSE);
    ::CheckRadioButton(m_hWnd, kInternetExplorer, kNoBrowser, kNoBrowser);
}

void CAllOptions::OnSecureBrowsing() {
    // All the boxes are read, but only this handler's own option is written; the two handlers
    // below work the same way.
    UpdateData(TRUE);
    if (cOptions)
        cOptions->SetApplyAutoSecureBrowsing(cSecureBrowsing != 0);
}

void CAllOptions::OnAutoSync() {
    UpdateData(TRUE);
    if (cOptions)
        cOptions->SetSyncAuto(cAutoSync != 0);
}

void CAllOptions::OnWallpaper() {
    UpdateData(TRUE);
    if (cOptions)
        cOptions->SetSyncWallpaper(cWallpaper != 0);
}

// The wait window is still up on return, and CSetUpController hides it before it makes the Skype
// page. Each path returns 0, so this step never refuses the move forward.
int CAllOptions::CloseOnNext() {
    IWindowsManager* windows = RegisteredWindowsManager();
    if (windows)
        windows->ShowPleaseWait(788);
    if (cOptions == nullptr || gActionManager == nullptr)
        return 0;
    cOptions->SaveModifications();
    // The mail store gets its turn only when the file store returned 0 and a mail program is
    // chosen.
    if (ApplySelectionToStore(gActionManager->GetFileDB()) == 0 && GetMailProgram() != 0)
        ApplySelectionToStore(gActionManager->GetMailDB());
    return 0;
}

// In the wizard this runs when the set-up is closed on this step, because the controller's OnBack
// does not leave the options step.
int CAllOptions::CloseOnBack() {
    if (cOptions)
        cOptions->CancelModifications();
    return 0;
}
