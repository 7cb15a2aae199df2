/*
 * Runs the program's main window: a bar of item kinds, a folder tree, an item list with a mail
 * preview, a calendar and a web home page. A choice in the bar reaches a kind method such as
 * OnEmail, where fOnItem sets out the controls and builds the tree and refresh_Liste then fills
 * the list. The current view is the display number kept by the windows manager, whose busy flag,
 * taken through BusyGuard, keeps commands from running into each other. A worker thread looks up
 * the home page and answers with a posted message. An exit asked for while a command runs is noted
 * and waits for its end.
 */
#include "tessaro/ui/main_window/ihm_dlg.h"

#include "platform/drives/volume_calls.h"
#include "platform/text/encoding.h"
#include "platform/ui/controls/calendar_messages.h"
#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/controls/notifications.h"
#include "platform/ui/controls/standard_controls.h"
#include "platform/ui/controls/tree_view_messages.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/html/html_view.h"
#include "platform/ui/core/message_queue.h"
#include "platform/win32/modules.h"
#include "platform/win32/threads.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/paint.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/places/places.h"
#include "tessaro/interfaces/application_windows.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/window.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/kits/splitter_bar.h"
#include "platform/ui/mfc/cwin_app.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/adaptors/browsers/browser_launch_facade.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/internet/partner_service_controller.h"
#include "tessaro/internet/skype_manager.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/sync/policies.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"
#include "platform/ui/shell/drop_files.h"
#include "tessaro/ui/dialogs/small_prompts.h"
#include "tessaro/ui/framework/dir_dialog.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/calendar/calendar_colors.h"
#include "tessaro/ui/item_windows/mail_checks.h"
#include "tessaro/ui/framework/tolvane_skin.h"
#include "tessaro/ui/main_window/main_window_helpers.h"
#include "tessaro/update/auto_update.h"
#include "tessaro/update/update_decorators.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

// Set by the constructor; the destructor clears it only while it still names that window, so a
// newer window keeps its entry.
CIHMDlg* gMainWindow = nullptr;
// The kind of the bar folder last chosen, -1 for the home page or no choice yet. BuildTree shows a
// folder's state only when this is -1 or agrees with the kind being built.
int gOutlookBarKind = -1;

namespace {

// Dialog result of a real exit. The close box ends with IDCANCEL and a change of profile with
// MainDialogStartOver, so the caller can tell them apart.
constexpr int EndExit = 1;
// The name column of every list but the contacts'.
constexpr int ColumnName = 3;

// Guards the query below, which is both replaced and copied under this lock. Local statics are
// built at first use, so the start order of globals does not matter.
std::mutex& QueryLock() {
    static std::mutex lock;
    return lock;
}
CIHMDlg::HomePageQuery& Query() {
    static CIHMDlg::HomePageQuery query;
    return query;
}

// A child's rectangle in its dialog's client coordinates, as the dialog places
// it: a right-to-left dialog shows its children mirrored, the screen's left edge
// being the place's right one.
RECT ClientRectOf(const CWnd& dialog, int id) {
    // A missing control leaves this empty rectangle as the answer.
    RECT box{};
    if (CWnd* control = dialog.GetDlgItem(id)) {
        control->GetWindowRect(&box);
        POINT corners[2] = {{box.left, box.top}, {box.right, box.bottom}};
        dialog.ScreenToClient(&corners[0]);
        dialog.ScreenToClient(&corners[1]);
        box = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        if ((dialog.GetExStyle() & WS_EX_LAYOUTRTL) != 0) {
            RECT client{};
            dialog.GetClientRect(&client);
            // In a client area 800 wide, corners at x 100 and 300 become a left edge of 500 and a
            // right edge of 700: the width stays 200 and the sides change places.
            box = RECT{client.right - corners[1].x, corners[0].y, client.right - corners[0].x, corners[1].y};
        }
    }
    return box;
}

// Local wall-clock parts of a moment in seconds since 1970.
LocalDateTime LocalDateTimeOf(long long when) {
    // Returned as it is when the conversion below fails.
    LocalDateTime value;
    const std::time_t moment = static_cast<std::time_t>(when);
    std::tm parts{};
    // localtime_r writes into the caller's own struct, so threads do not share a buffer. Its years
    // count from 1900 and its months from 0: 124 and 0 stand for January 2024.
    if (localtime_r(&moment, &parts) != nullptr)
        value = LocalDateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                              parts.tm_sec, true};
    return value;
}

// 0 means the service answered. Without an update service the result is 1, the value the worker
// also uses for a query that threw; either leads to the local page.
int AskUpdateService(std::u16string& page) {
    CSingletonAutoupdate* updates = CSingletonAutoupdate::GetInstance();
    if (updates == nullptr || updates->GetUpdate() == nullptr)
        return 1;
    return updates->GetUpdate()->GetHomePage(page);
}

} // namespace

// Held by a shared_ptr on both sides, so it lives until the later of window and worker lets go.
// The two atomics are read without a lock, while the page and the controller each have their own.
struct HomePageShared {
    std::atomic<bool> running{false};
    std::atomic<HWND> window{nullptr};
    // The account's page, looked up by the worker: the plug-in may be starting on
    // the backup thread, holding its lock meanwhile.
    std::mutex lock;
    std::u16string accountPage;
    // The pass's controller, used only under its lock and cleared when the window
    // stops the worker: the controller goes with the pass, the worker may outlive it.
    std::mutex controllerLock;
    ActionManager* controller = nullptr;
};

void CHomePageView::OnBeforeNavigate2(LPCWSTR url, DWORD, LPCWSTR, std::vector<BYTE>&, LPCWSTR, BOOL* cancel) {
    const std::u16string address = url != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(url)) : u"";
    // Addresses that begin with app: are commands to the window, not pages. Their navigation is
    // cancelled even when the command is not one of the two below. Beep is posted, so the
    // synchronisation starts after the browser's callback has returned.
    if (address.rfind(u"app:", 0) == 0) {
        *cancel = TRUE;
        CWnd* owner = GetParent();
        if (address == u"app:Minimise" && owner != nullptr)
            owner->ShowWindow(SW_MINIMIZE);
        else if (address == u"app:Beep" && owner != nullptr)
            owner->PostMessage(WM_COMMAND, 32837, 0);
    }
}

void CHomePageView::OnCommandStateChange(long command, BOOL enable) {
    // Reduced to 1 for forward and 2 otherwise; OnNavigationState turns the number back into a
    // button.
    if (CWnd* owner = GetParent())
        owner->PostMessage(WM_HOMEPAGE_NAVSTATE, command == CSC_NAVIGATEFORWARD ? 1 : 2, enable);
}

void CHomePageView::OnDocumentComplete(LPCWSTR) { cComplete = true; }

// Control 1002 is the list and 1025 the tree. Some actions come in twice, by button and by menu:
// button 1013 goes straight to RemoveItems, while menu command 32790 passes OnDeleteCommand, which
// checks the synchronisation options first.
BEGIN_MESSAGE_MAP(CIHMDlg, CDialogFather)
ON_WM_CLOSE()
ON_WM_SIZE()
ON_MESSAGE(WM_MAINWINDOW_REFRESH, &CIHMDlg::OnRefreshMessage)
ON_MESSAGE(WM_MAINWINDOW_EXIT, &CIHMDlg::OnExitMessage)
ON_MESSAGE(WM_HOMEPAGE_ANSWER, &CIHMDlg::OnHomePageAnswer)
ON_MESSAGE(WM_HOMEPAGE_NAVSTATE, &CIHMDlg::OnNavigationState)
ON_MESSAGE(WM_POWERBROADCAST, &CIHMDlg::OnPowerBroadcast)
ON_MESSAGE(WM_OB_LOGIN_SUCCESS, &CIHMDlg::OnLoginSuccess)
ON_MESSAGE(WM_OB_LOGOUT_SUCCESS, &CIHMDlg::OnLogoutSuccess)
ON_MESSAGE(WM_MAINWINDOW_SHOWN, &CIHMDlg::OnShown)
ON_MESSAGE(WM_PAINT, &CIHMDlg::OnPaintMessage)
ON_MESSAGE(WM_OUTBAR_NOTIFY, &CIHMDlg::OnOutbarNotify)
ON_NOTIFY(NM_CLICK, 1002, &CIHMDlg::OnListClick)
ON_NOTIFY(NM_DBLCLK, 1002, &CIHMDlg::OnListDblClk)
ON_NOTIFY(NM_RCLICK, 1002, &CIHMDlg::OnListRClick)
ON_NOTIFY(NM_RETURN, 1002, &CIHMDlg::OnListRClick)
ON_NOTIFY(LVN_KEYDOWN, 1002, &CIHMDlg::OnListKeyDown)
ON_NOTIFY(HDN_ITEMCLICK, 0, &CIHMDlg::OnHeaderClicked)
ON_NOTIFY(NM_CLICK, 1025, &CIHMDlg::OnTreeClick)
ON_NOTIFY(NM_RCLICK, 1025, &CIHMDlg::OnTreeRClick)
ON_NOTIFY(TVN_SELCHANGING, 1025, &CIHMDlg::OnTreeSelChanging)
ON_NOTIFY(TVN_SELCHANGED, 1025, &CIHMDlg::OnTreeSelChanged)
ON_NOTIFY(TVN_ITEMEXPANDING, 1025, &CIHMDlg::OnTreeExpanding)
ON_NOTIFY(MCN_SELECT, 1349, &CIHMDlg::OnMonthCalendarSelect)
ON_NOTIFY(SPN_SIZED, 1160, &CIHMDlg::OnSplitterSized)
ON_NOTIFY(SPN_SIZED, 1161, &CIHMDlg::OnSplitterSized)
ON_BN_CLICKED(1001, &CIHMDlg::OnEmailButton)
ON_BN_CLICKED(1003, &CIHMDlg::OnContactButton)
ON_BN_CLICKED(1004, &CIHMDlg::OnCalendarButton)
ON_BN_CLICKED(1005, &CIHMDlg::OnTasksButton)
ON_BN_CLICKED(1006, &CIHMDlg::OnNotesButton)
ON_BN_CLICKED(1011, &CIHMDlg::OnFavouritesButton)
ON_BN_CLICKED(1012, &CIHMDlg::OnFilesButton)
ON_BN_CLICKED(1013, &CIHMDlg::RemoveItems)
ON_BN_CLICKED(1016, &CIHMDlg::OnBack)
ON_BN_CLICKED(1476, &CIHMDlg::OnForward)
ON_COMMAND(32799, &CIHMDlg::OnExit)
ON_COMMAND(32837, &CIHMDlg::OnSyncAll)
ON_COMMAND(32838, &CIHMDlg::OnSyncMail)
ON_COMMAND(32839, &CIHMDlg::OnSyncFavourites)
ON_COMMAND(32840, &CIHMDlg::OnSyncFiles)
ON_COMMAND(32790, &CIHMDlg::OnDeleteCommand)
ON_COMMAND(32814, &CIHMDlg::OnOpenCommand)
ON_COMMAND(32786, &CIHMDlg::OnNewCommand)
ON_COMMAND(32775, &CIHMDlg::OnSetRead)
ON_COMMAND(32776, &CIHMDlg::OnSetUnread)
ON_COMMAND(32859, &CIHMDlg::OnChangeProfile)
ON_COMMAND(32850, &CIHMDlg::OnAutoSync)
ON_COMMAND(32781, &CIHMDlg::OnEmailOptions)
ON_COMMAND(32815, &CIHMDlg::OnFileOptions)
ON_COMMAND(32843, &CIHMDlg::OnOtherOptions)
ON_COMMAND(32821, &CIHMDlg::OnEmailAccounts)
ON_COMMAND(32785, &CIHMDlg::OnAbout)
ON_COMMAND(32816, &CIHMDlg::OnExportData)
ON_COMMAND(32817, &CIHMDlg::OnExportFiles)
ON_COMMAND(32818, &CIHMDlg::OnExportFavourites)
ON_COMMAND(32849, &CIHMDlg::OnDeviceInformation)
ON_COMMAND(32780, &CIHMDlg::OnItemsRestore)
ON_COMMAND(32787, &CIHMDlg::OnReplyCommand)
ON_COMMAND(32788, &CIHMDlg::OnReplyAllCommand)
ON_COMMAND(32789, &CIHMDlg::OnForwardCommand)
ON_COMMAND(32863, &CIHMDlg::OnEditFavouriteCommand)
ON_BN_CLICKED(1009, &CIHMDlg::NewOrAddItem)
ON_BN_CLICKED(1010, &CIHMDlg::ReplyOrOpen)
ON_BN_CLICKED(1018, &CIHMDlg::OnReplyAllButton)
ON_BN_CLICKED(1019, &CIHMDlg::OnForwardButton)
ON_COMMAND(32851, &CIHMDlg::OnOutgoingEmailOptions)
ON_COMMAND(32852, &CIHMDlg::OnLostAndFound)
ON_COMMAND(32861, &CIHMDlg::OnRestoreFileTo)
ON_COMMAND(32804, &CIHMDlg::OnUpdate)
ON_COMMAND(57670, &CIHMDlg::OnHelp)
ON_COMMAND(32844, &CIHMDlg::OnSupport)
ON_COMMAND(32823, &CIHMDlg::OnNewFolder)
ON_COMMAND(65535, &CIHMDlg::OnOpenFolder)
ON_COMMAND(32825, &CIHMDlg::OnRenameFolder)
ON_COMMAND(32829, &CIHMDlg::OnRemoveFolder)
// Commands of ihm_dlg_commands.cpp.
ON_COMMAND(32808, &CIHMDlg::SendAll)
ON_BN_CLICKED(1020, &CIHMDlg::SendAll)
ON_COMMAND(32860, &CIHMDlg::OnSendFileByMail)
ON_COMMAND(32822, &CIHMDlg::OnMoveItems)
ON_COMMAND(32830, &CIHMDlg::OnMoveFolder)
ON_COMMAND(32797, &CIHMDlg::OnResetData)
ON_COMMAND(32800, &CIHMDlg::OnChangePassword)
ON_CBN_SELCHANGE(1142, &CIHMDlg::OnSelchangeComboFolder)
ON_CBN_SELCHANGE(1141, &CIHMDlg::OnSelchangeComboCategory)
ON_WM_TIMER()
ON_COMMAND(32866, &CIHMDlg::ShowKessaroSearchPage)
ON_COMMAND(32867, &CIHMDlg::ShowKessaroBuyMoreSpacePage)
ON_COMMAND(32864, &CIHMDlg::OnSkypeCall)
ON_BN_CLICKED(1021, &CIHMDlg::OnSkypeButton)
ON_MESSAGE(WM_MARKETING_READY, &CIHMDlg::OnMarketingReady)
ON_MESSAGE(WM_SERVICE_NOTICE, &CIHMDlg::OnServiceNoticeMessage)
ON_EN_SETFOCUS(1017, &CIHMDlg::OnPreviewFocus)
// Commands of ihm_dlg_online.cpp.
ON_COMMAND(32865, &CIHMDlg::OnOnlineSettings)
ON_COMMAND(32853, &CIHMDlg::OnOnlineAutoStart)
END_MESSAGE_MAP()

CIHMDlg::CIHMDlg(CWnd* parent) : CDialogFather(MainWindowTemplate, parent) {
    // The template's list, tree and month calendar.
    platform::RegisterStandardControls();
    gMainWindow = this;
    // Made only when the program has no manager of its own, so Manager() has something to return.
    if (gWindowsManager == nullptr)
        cFallbackManager = std::make_unique<WindowsManager>();
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    tvnSync::IProfile* profile = nullptr;
    // Without a current profile no options are set here, which is why the methods below test
    // cSyncOption for null before they use it.
    if (manager != nullptr && manager->GetCurrentProfile(profile) == 0 && profile != nullptr)
        cSyncOption = profile->GetSyncOption();
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Both ends of the chosen period start at the present moment, so the calendar first shows
    // today.
    cPeriodFirst = cPeriodLast = now;
}

CIHMDlg::~CIHMDlg() {
    // First, so that the worker can no longer post to this window or reach the controller while
    // the rest is taken down.
    StopHomePageThread();
    if (cObservingServices) {
        if (CServiceController* services = CServiceController::GetInstance())
            services->DeleteObserver(this);
    }
    // The global pointer goes before the window it names, and only if it names this one.
    if (gCalendarReminder == cReminder.get())
        gCalendarReminder = nullptr;
    if (cReminder && cReminder->GetSafeHwnd() != nullptr)
        cReminder->DestroyWindow();
    cReminder.reset();
    if (gWindowsManager != nullptr)
        gWindowsManager->RemoveWindow(this);
    if (CWinApp* application = AfxGetApp(); application != nullptr && application->m_pMainWnd == this)
        application->m_pMainWnd = nullptr;
    if (gMainWindow == this)
        gMainWindow = nullptr;
    // The menu manager was given pointers to the menus and the small image list, which are
    // members; it goes while they still exist.
    cMenuManager.reset();
}

// Looks at the global manager on each call, so one that is set later takes over from the fallback.
// The fallback is also made here, in case the global one went away after construction.
WindowsManager& CIHMDlg::Manager() {
    if (gWindowsManager == nullptr && !cFallbackManager)
        cFallbackManager = std::make_unique<WindowsManager>();
    return gWindowsManager != nullptr ? *gWindowsManager : *cFallbackManager;
}

// The windows manager's store comes first, then the action manager's. It can be null, and the
// callers test for that.
tvnDB::CDB* CIHMDlg::Store() const {
    if (gWindowsManager != nullptr && gWindowsManager->GetDB() != nullptr)
        return gWindowsManager->GetDB();
    return gActionManager != nullptr ? gActionManager->GetCurrentDB() : nullptr;
}

// A const method that cannot make the fallback manager, so without one it answers 0, which is no
// view.
int CIHMDlg::Display() const {
    if (gWindowsManager != nullptr)
        return gWindowsManager->cDisplay;
    return cFallbackManager ? cFallbackManager->cDisplay : 0;
}

// Counts from the next StartHomePageThread on: a worker already running has its own copy.
void CIHMDlg::SetHomePageQuery(HomePageQuery query) {
    std::lock_guard guard(QueryLock());
    Query() = std::move(query);
}

std::u16string CIHMDlg::GetLocalHomePage() { return u"res://tessaro.exe/655"; }

BOOL CIHMDlg::OnInitDialog() {
    TraceWrite(20, u"CIHMDlg::OnInitDialog IN");
    cHomeLink.clear();
    int mailer = cSyncOption != nullptr ? cSyncOption->GetSyncOutlook() : 0;
    // Index 0 also serves as the fallback: 2 gives Outlook Express, while 0 or a value above 4
    // gives Outlook.
    const char16_t* names[] = {u"Outlook", u"Outlook", u"Outlook Express", u"Windows Mail", u"Exchange"};
    SetCataloguePlaceholders(GetPlaceholderValue(u"%CUSTOMERNAME%"), GetPlaceholderValue(u"%PRODUCTNAME%"),
                             names[mailer >= 1 && mailer <= 4 ? mailer : 0], GetPlaceholderValue(u"%KEYNAME%"));
    // Takes the image list by pointer; the icons are loaded into it further down by
    // BuildImageList.
    cMenuManager = std::make_unique<CMenuManager>(&cMainMenu, &cFolderMenu, &cImagesSmall);
    gMenuManager = cMenuManager.get();
    CDialogFather::OnInitDialog();
    Manager().AddMainWindow(this, this);
    // The list tells the application's main window of dropped files.
    if (CWinApp* application = AfxGetApp())
        application->m_pMainWnd = this;

    // Binds the template's list and tree windows to the members. This has to come before the first
    // call that needs their windows.
    cList.SubclassDlgItem(1002, this);
    cTree.SubclassDlgItem(1025, this);
    cTree.SetWindowsManager(&Manager());
    BuildImageList(0, 0);
    cTree.SetImageList(&cImagesSmall, TVSIL_NORMAL);
    // The template's plain month calendar gives way to the program's own, in its place: it marks
    // the days that hold entries and lets a run of days be chosen.
    if (CWnd* plain = GetDlgItem(1349)) {
        // Place and style are read before the plain control is destroyed, as they cannot be asked
        // for afterwards.
        const RECT box = ClientRectOf(*this, 1349);
        const DWORD style = plain->GetStyle();
        plain->DestroyWindow();
        if (cMonthCalendar.Create(style | MCS_MULTISELECT, box, this, 1349)) {
            // A window made by code starts with the system font, so the dialog's own is handed on.
            const LRESULT font = SendMessage(WM_GETFONT, 0, 0);
            cMonthCalendar.SetFont(reinterpret_cast<HFONT>(font));
            cMonthCalendar.SendMessage(WM_SETFONT, static_cast<WPARAM>(font), FALSE);
            cMonthCalendar.Initialize();
        }
    }
    if (GetDlgItem(1349) != nullptr) {
        const RECT box = ClientRectOf(*this, 1349);
        // Starts out in the month calendar's rectangle. If it cannot be created the pointer is
        // reset, and FillList then shows calendar entries in the list.
        cCalendarView = std::make_unique<CDBCalendar>();
        if (!cCalendarView->Create(WS_CHILD | WS_BORDER, box, this, CDBCalendar::ViewId))
            cCalendarView.reset();
        else if (HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT, 0, 0)))
            cCalendarView->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    cList.Initialize(Store(), Manager().GetUserSync(),
                     gActionManager != nullptr ? gActionManager->GetEventUserNetwork() : nullptr, &Manager());

    // Control 1358 only marks the place of the web view, which gets an id of its own, 11358, so
    // the two do not clash.
    if (CWnd* place = GetDlgItem(1358)) {
        RECT box{};
        place->GetWindowRect(&box);
        POINT topLeft{box.left, box.top};
        ScreenToClient(&topLeft);
        const RECT client{topLeft.x, topLeft.y, topLeft.x + box.right - box.left, topLeft.y + box.bottom - box.top};
        // The local page is written in the catalogue's texts: it reads in the profile's language.
        platform::SetResourcePageFilter(WithCatalogueTexts);
        cHomePage.Create(nullptr, nullptr, WS_CHILD | WS_BORDER, client, this, 1358 + 10000, nullptr);
    }
    if (GetTolvaneSkin().IsSkinned())
        SkinSetWindowSkin(GetSafeHwnd(), reinterpret_cast<LPCWSTR>(u"MainTolvaneFrame"));
    cMenuManager->InitFolderMenu(1);
    cMenuManager->InitMainMenu(this, 1);
    InitButtons();
    SetButtonTexts();
    SetInitialCadreTreePosition();
    SetButtonsLayout();
    SetOutlookBar();
    cMenuManager->AttachMenuImages(this);
    CreateSplitters();
    // The start view needs the flag: fOnItem returns without doing anything when it cannot take
    // it.
    Manager().cBusy = 0;
    // No view yet: the start view is put up in full.
    Manager().cDisplay = 0;
    // Lets a tree selection change the folder display through OnClickTreeAction; fOnItem switches
    // this off while it builds a tree.
    cViewReady = 1;
    ShowStartView(true);
    if (gActionManager != nullptr && !gActionManager->GetWindowTitle().empty())
        SetWindowText(gActionManager->GetWindowTitle());
    else
        SetWindowText(ProductDisplayName());
    SetDlgItemText(1115, MessageText(584));
    // The bar and the splitters came after the first placement.
    fOnSize();
    ShowWindow(SW_SHOWMAXIMIZED);
    // The reminders of due calendar entries: a window of its own, checked on a timer.
    cReminder = std::make_unique<CDialogCalendarReminder>(Manager().GetUserSync());
    // Created without a parent. If that fails, the reminder is dropped and the global pointer is
    // not set.
    if (cReminder->Create(CDialogCalendarReminder::IDD, nullptr)) {
        gCalendarReminder = cReminder.get();
        cReminder->Initialize();
    } else {
        cReminder.reset();
    }
    if (cSyncOption != nullptr && cSyncOption->isPCFormatted())
        ShowMessage(MessageText(1813), u"", 0, 1, 0);
    TryToShowMarketingPopup();
    // Posted, not called, so the hook runs once this method has returned and messages flow.
    if (cOnShown)
        PostMessage(WM_MAINWINDOW_SHOWN, 0, 0);
    TraceWrite(20, u"CIHMDlg::OnInitDialog OUT");
    return TRUE;
}

// Shows or hides the old kind and action buttons together. Control 1015 goes the opposite way, and
// 1007 is shown in both cases. SetOutlookBar calls it with 0, as the bar takes the buttons' place.
void CIHMDlg::HideOldCtrl(int show) {
    const int command = show != 0 ? SW_SHOW : SW_HIDE;
    auto set = [this](int id, int value) {
        if (CWnd* control = GetDlgItem(id))
            control->ShowWindow(value);
    };
    set(1007, SW_SHOW);
    set(1015, show == 0 ? SW_SHOW : SW_HIDE);
    for (int id : {1001, 1003, 1004, 1005, 1006, 1011, 1012, 1009, 1013, 1010, 1018, 1019, 1020, 1035, 1029, 1030})
        set(id, command);
}

// Gathers the values that decide the bar's contents. Without a profile or an action manager the
// matching fields keep their defaults.
OutlookBarState CIHMDlg::BarState() {
    OutlookBarState state;
    if (cSyncOption != nullptr) {
        state.mailClientKind = cSyncOption->GetSyncOutlook();
        state.postOption = cSyncOption->GetSyncPost();
        state.exchangeValue = cSyncOption->GetSyncExchange(0);
        state.sourcePc = cSyncOption->isSourcePC();
    }
    if (gActionManager != nullptr) {
        std::u16string login, password;
        bool loggedIn = false, manualStart = false;
        int provider = 0;
        // The read answers false when it read the file.
        state.onlineConfigured =
            !gActionManager->ReadOnlineSettings(login, password, loggedIn, manualStart, provider) && !login.empty() &&
            !password.empty();
        // The password is needed only to see that there is one, so it is wiped as soon as that is
        // known.
        WipeText(password);
    }
    state.secureBrowsingOn = CDefaultBrowser::IsSecured();
    return state;
}

void CIHMDlg::BuildImageList(int large, int larger) {
    // The icons of the tree, the list, the menus and the bar, by image index.
    static constexpr int icons[] = {226, 357, 355, 356, 312, 358, 373, 229, 237, 253, 227, 252, 235, 294, 232, 295,
                                    277, 278, 258, 299, 310, 347, 344, 345, 348, 255, 256, 239, 240, 228, 242, 260,
                                    259, 244, 243, 246, 245, 249, 247, 302, 300, 301, 263, 517, 315, 234, 374, 375,
                                    376, 393, 394, 654, 296, 421, 624, 639, 653, 654, 608, 633, 104};
    // (0, 0) fills the 16-pixel list, (1, 0) the 24-pixel one and (1, 1) the 32-pixel one for
    // hovering.
    CImageList& list = large == 0 ? cImagesSmall : larger == 0 ? cImagesLarge : cImagesHover;
    const int size = large == 0 ? 16 : larger == 0 ? 24 : 32;
    // Built once: both OnInitDialog and SetOutlookBar ask for the small list, and a second filling
    // would add each icon again.
    if (list.GetSafeHandle() != nullptr)
        return;
    list.Create(size, size, ILC_COLOR16 | ILC_MASK, 0, 10);
    HICON blank = nullptr;
    for (int id : icons) {
        auto icon = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
        if (icon == nullptr) {
            // An icon the program lacks keeps its place, so the indexes stay right.
            if (blank == nullptr)
                blank = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(226), IMAGE_ICON, size, size, 0));
            icon = blank;
        }
        list.Add(icon);
    }
}

void CIHMDlg::SetOutlookBar() {
    // The old buttons are hidden before the bar exists, so the branch for a failed bar has to show
    // the kind buttons again.
    HideOldCtrl(0);
    CWnd* pane = GetDlgItem(1030);
    if (pane == nullptr)
        return;
    RECT box{};
    pane->GetWindowRect(&box);
    POINT topLeft{box.left, box.top};
    ScreenToClient(&topLeft);
    const RECT place{topLeft.x, topLeft.y, topLeft.x + box.right - box.left + 20, topLeft.y + box.bottom - box.top};
    if (!wndBar.CreateBar(WS_VISIBLE, place, this, OutbarControlId, OutbarAnimateFolders)) {
        // Without the bar the kind buttons stay the way to the views.
        for (int id : {1001, 1003, 1004, 1005, 1006, 1011, 1012, 1030}) {
            if (CWnd* button = GetDlgItem(id))
                button->ShowWindow(SW_SHOW);
        }
        return;
    }
    wndBar.SendMessage(WM_USER + 2000, 0, 0);
    // The small icons serve the bar's folders, the large ones its items and the largest the item
    // under the pointer.
    BuildImageList(0, 0);
    BuildImageList(1, 0);
    BuildImageList(1, 1);
    wndBar.AttachImageList(&cImagesLarge, 2);
    wndBar.AttachHoverImageList(&cImagesHover);
    wndBar.AttachFolderIconList(&cImagesSmall);
    wndBar.iFolderHeight = 26;
    wndBar.ySmallIconSpacing = 10;
    InitOutlookBarColor();
    RebuildOutlookBar();
}

// One text colour also draws the frame and the four border tones, so the bar looks flat.
void CIHMDlg::InitOutlookBarColor() {
    // The program's colour set: header, background and text values.
    const CColorTolvane& colours = GetCalendarColors();
    wndBar.crBackGroundColor = colours.cHeader;
    wndBar.crFolderLineColor = colours.cBackground;
    wndBar.cr3dFace = colours.cBackground;
    wndBar.crTextColor = colours.cText;
    wndBar.crFrameColor = colours.cText;
    wndBar.crLightBorder = colours.cText;
    wndBar.crHilightBorder = colours.cText;
    wndBar.crShadowBorder = colours.cText;
    wndBar.crDkShadowBorder = colours.cText;
}

// Also refills cBarKinds, which gives the kind for each folder position. OnOutbarNotify and
// RefreshOutlookBarItem look kinds up there, so bar and vector must be rebuilt together.
void CIHMDlg::RebuildOutlookBar() {
    if (wndBar.GetSafeHwnd() == nullptr)
        return;
    FillOutlookBar(wndBar, OutlookBarContent(BarState()), &cBarKinds);
}

// Brings the bar into line when the view was changed from elsewhere. Display 0x4002 counts as mail
// and the home page stands in cBarKinds as -1. A folder already selected is not selected again.
void CIHMDlg::RefreshOutlookBarItem() {
    if (wndBar.GetSafeHwnd() == nullptr)
        return;
    int wanted = Display();
    if (wanted == 0x4002)
        wanted = 2;
    if (wanted == DisplayHomePage)
        wanted = -1;
    for (std::size_t folder = 0; folder < cBarKinds.size(); ++folder) {
        if (cBarKinds[folder] == wanted && static_cast<int>(folder) != wndBar.SelectedFolder()) {
            wndBar.SelectFolder(static_cast<int>(folder));
            break;
        }
    }
}

LRESULT CIHMDlg::OnOutbarNotify(WPARAM code, LPARAM argument) {
    const int index = static_cast<int>(argument);
    // A position outside the bar gives 0, which matches none of the views below.
    const auto kindOf = [this](int folder) {
        return folder >= 0 && folder < static_cast<int>(cBarKinds.size()) ? cBarKinds[folder] : 0;
    };
    if (code == OutbarFolderSelected) {
        // Choosing a folder takes two notices: this one records the kind and hides the browser
        // buttons, and the release after it opens the view.
        gOutlookBarKind = kindOf(index);
        if (gOutlookBarKind != -1) {
            for (int id : {1016, 1476}) {
                if (CWnd* button = GetDlgItem(id))
                    button->ShowWindow(SW_HIDE);
            }
        }
    } else if (code == OutbarFolderReleased) {
        if (CWnd* notice = GetDlgItem(1131))
            notice->ShowWindow(SW_HIDE);
        switch (kindOf(index)) {
        case 2:
            // With 0 a view that is already shown is not built again.
            OnEmail(0);
            break;
        case 4:
            OnContact(0);
            break;
        case 128:
            OnTasks(0);
            break;
        case 64:
            OnBcalendar(0);
            break;
        case 32:
            OnNotes(0);
            break;
        case 1024:
            OnBookmark(0);
            break;
        case 512:
            OnMydocuments(0);
            break;
        case -1:
            OnHomePage();
            break;
        default:
            break;
        }
        OnCtrlPosition(-1);
        // UpdateEditMenu reports the calendar view as not shown, which would undo the menu state
        // Build_Liste_Calendar has just set, so the calendar is left out.
        if (kindOf(index) != 64)
            UpdateEditMenu();
    } else if (code == OutbarItemClicked) {
        OnBarItem(index);
    } else if (code == 20) {
        AddDroppedFiles();
    }
    // The list takes dropped files while the files view is chosen.
    if (code == OutbarFolderSelected || code == OutbarFolderReleased || code == 20)
        DragAcceptFiles(cList.GetSafeHwnd(), code == 20 || kindOf(index) == 512 ? TRUE : FALSE);
    return 0;
}

void CIHMDlg::AddDroppedFiles() {
    // The flag is held through the copying, and files are taken only in the files view and into a
    // folder that accepts them.
    BusyGuard busy(&Manager());
    if (!busy.Acquired() || Display() != 512 || gActionManager == nullptr)
        return;
    tvnItem::CSuperItem folder(tvnItem::kKindFolder);
    if (!FolderTakesFiles(busy, folder))
        return;
    // One copy per folder the files came from: a selection names one folder.
    const std::list<std::u16string>& dropped = cList.GetDroppedFiles();
    const std::vector<std::u16string> paths(dropped.begin(), dropped.end());
    // The list gives one folder's files as the folder and their names already.
    bool namesOfOneFolder = paths.size() > 1;
    // C:\A followed by x.txt and y.txt stays one selection, because the later entries have no
    // separator. C:\A\x.txt with D:\y.txt has one and is grouped by folder. A single path is
    // grouped as well.
    for (std::size_t i = 1; i < paths.size(); ++i)
        namesOfOneFolder = namesOfOneFolder && paths[i].find_first_of(u"\\/") == std::u16string::npos;
    const std::vector<std::list<std::u16string>> selections =
        namesOfOneFolder ? std::vector<std::list<std::u16string>>{dropped} : GroupDroppedFiles(paths);
    int result = 0;
    // Stops at the first selection that fails; those copied before it stay.
    for (auto selection = selections.begin(); selection != selections.end() && result == 0; ++selection)
        result = gActionManager->rAddFile(folder.GetId(), *selection);
    // Given back before the result is shown: while it is held, refresh_Liste can only wait and
    // then give up.
    busy.Release();
    ShowAddedFiles(result);
}

void CIHMDlg::OnBarItem(int position) {
    const int display = Display();
    // The items on the home page carry a value of their own, so their position means nothing
    // there.
    if (display == DisplayHomePage) {
        OnOnlineBarItem(wndBar.ItemValue(position));
        return;
    }
    // Positions 0, 1, 2, 3 become 0, 6, 1, 2, so the switch below can use the same numbers with
    // and without the extra entry.
    if (display == 2 && cSyncOption != nullptr && cSyncOption->GetSyncPost()) {
        // "Post here" stands second in the email folder.
        if (position == 1)
            position = 6;
        else if (position > 1)
            position -= 1;
    }
    // Firefox keeps its own folder's places: nothing is added, removed or opened there.
    if (display == 1024 && position >= 0 && position <= 2 && FirefoxPlacesFolderSelected())
        position = -1;
    // A position of -1, set above for the Firefox folder, matches no case.
    switch (position) {
    case 0:
        // Sent as a menu command, so that the bar gets the same checks as the menu.
        SendMessage(WM_COMMAND, 32786, 0);
        break;
    case 1:
        SendMessage(WM_COMMAND, 32790, 0);
        break;
    case 2:
        // The third item depends on the view: a call for contacts, a reply for mail, and opening
        // for the rest.
        SendMessage(WM_COMMAND, display == 4 ? 32864 : display == 2 ? 32787 : 32814, 0);
        break;
    case 3:
        if (display == 1024) {
            // The guard lives as long as the if statement, so the flag is held during the call and
            // given back right after it.
            if (BusyGuard busy(&Manager()); busy.Acquired())
                ToggleSecureBrowsing();
        } else {
            SendMessage(WM_COMMAND, 32788, 0);
        }
        break;
    case 4:
        SendMessage(WM_COMMAND, 32789, 0);
        break;
    case 5:
        SendAll();
        break;
    case 6:
        if (BusyGuard busy(&Manager()); busy.Acquired())
            Manager().NewItem(0x4000, u"");
        break;
    default:
        break;
    }
    if (display != 64)
        UpdateEditMenu();
}

// fOnItem calls this again for the mail view, because the files view puts other texts on buttons
// 1009 and 1010.
void CIHMDlg::SetButtonTexts() {
    const struct {
        int id;
        int message;
    } texts[] = {{1009, 1030}, {1013, 1026}, {1010, 1032}, {1018, 1033}, {1019, 1028}, {1001, 1092},
                 {1003, 1072}, {1005, 1097}, {1006, 1094}, {1004, 1065}, {1011, 1079}, {1012, 1289},
                 {1007, 1112}, {1015, 920},  {1408, 1059}, {1059, 390},  {1060, 775}};
    // Once the window shows, a hidden control keeps its text until it shows too:
    // a text set on it would be painted over its neighbours.
    const bool shown = IsWindowVisible() != FALSE;
    for (const auto& text : texts) {
        CWnd* control = GetDlgItem(text.id);
        if (control != nullptr && (!shown || control->IsWindowVisible()))
            SetDlgItemText(text.id, MessageText(text.message));
    }
    // Without a profile the computer counts as the source, with no Exchange setting.
    const bool source = cSyncOption == nullptr || cSyncOption->isSourcePC();
    const int exchange = cSyncOption != nullptr ? cSyncOption->GetSyncExchange(0) : 0;
    if (CWnd* sendAll = GetDlgItem(1020); sendAll != nullptr && (!shown || sendAll->IsWindowVisible()))
        SetDlgItemText(1020, MessageText(SendsAndReceives(source, exchange) ? 4243 : 791));
}

BOOL CIHMDlg::PreTranslateMessage(MSG* message) {
    // Neither Enter nor Escape closes the main window.
    if (message->message == WM_KEYDOWN && (message->wParam == VK_RETURN || message->wParam == VK_ESCAPE))
        return TRUE;
    return CDialogFather::PreTranslateMessage(message);
}

void CIHMDlg::Update(Observable* source, INotification* notification) {
    CDialogFather::Update(source, notification);
    // Event 1 from the tray brings the window back, maximised if it was maximised before.
    if (auto* tray = dynamic_cast<CTrayNotification*>(notification); tray != nullptr && tray->GetEvent() == 1)
        ShowWindow((GetStyle() & WS_MAXIMIZE) != 0 ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    // The notification's type is turned into a number here. A posted message can carry that and
    // the event across threads without holding on to the notification object.
    int from = -1;
    if (dynamic_cast<CServicesNotification*>(notification) != nullptr)
        from = NoticeServices;
    else if (dynamic_cast<CServiceDownloadNotification*>(notification) != nullptr)
        from = NoticeDownload;
    else if (dynamic_cast<CSkypeInstallNotification*>(notification) != nullptr)
        from = NoticeInstall;
    else if (dynamic_cast<CSkypeLaunchNotification*>(notification) != nullptr)
        from = NoticeLaunch;
    else if (dynamic_cast<CSkypeCallNotification*>(notification) != nullptr)
        from = NoticeCall;
    // -1 means the type is none of those above. Without a window there is nothing to change or to
    // post to.
    if (from < 0 || GetSafeHwnd() == nullptr)
        return;
    // The service tells its worker's steps on the worker's thread: the window changes on its own.
    if (GetWindowThreadProcessId(GetSafeHwnd(), nullptr) == GetCurrentThreadId())
        OnServiceNotice(from, notification->GetEvent());
    else
        PostMessage(WM_SERVICE_NOTICE, static_cast<WPARAM>(from), notification->GetEvent());
}

bool CIHMDlg::KindSynchronised(int kind) const {
    // Without a profile only files count as synchronised.
    if (cSyncOption == nullptr)
        return kind == 512;
    switch (kind) {
    case 2:
        return cSyncOption->GetSyncMail();
    case 4:
        return cSyncOption->GetSyncContact();
    case 64:
        return cSyncOption->GetSyncCalendar();
    case 128:
        return cSyncOption->GetSyncTask();
    case 1024:
        // One of the two browsers is enough.
        return cSyncOption->GetSyncIEBookmark() || cSyncOption->GetSyncFFBookmark();
    default:
        // Notes are known by their bit, in whatever mask it comes. Other kinds not listed, files
        // among them, count as synchronised.
        if ((kind & 0x20) != 0)
            return cSyncOption->GetSyncNotes();
        return true;
    }
}

// The text fOnItem shows in place of a view whose kind is not synchronised. Notes and unlisted
// kinds share the last one.
int CIHMDlg::KindMessage(int kind) const {
    // By the catalogue's texts: 1139 is the emails' notice, 1142 the calendar's.
    switch (kind) {
    case 2:
        return 1139;
    case 4:
        return 1140;
    case 64:
        return 1142;
    case 128:
        return 1168;
    case 1024:
        return 1129;
    default:
        return 1160;
    }
}

bool CIHMDlg::CheckSyncOptions() {
    // Files are always covered here, while ShowKindView also asks GetSyncFile. The home page and
    // unknown displays are not covered, so the commands that ask this first do nothing there.
    const int display = Display();
    const bool covered = display == 512 ? true
                         : (display == 2 || display == 4 || display == 32 || display == 64 || display == 128 ||
                            display == 1024)
                             ? KindSynchronised(display)
                             : false;
    TraceWrite(40, u"CIHMDlg::CheckSyncOptions OUT [%d]", covered ? 1 : 0);
    return covered;
}

// The arguments are ShowWindow commands; SW_HIDE is 0, so a non-zero value means shown. The
// preview and its splitter follow the list but only in the mail view, so the display number must
// be set before this is called.
void CIHMDlg::ShowControls(int message, int list, int calendarView, int tree, int monthCalendar, int calendarFrame,
                           int splitter, int homePage) {
    auto show = [this](int id, int command) {
        if (CWnd* control = GetDlgItem(id))
            control->ShowWindow(command);
    };
    show(1114, message);
    show(1002, list);
    show(1017, list != 0 && Display() == 2 ? SW_SHOW : SW_HIDE);
    // The folder splitter goes with the tree's views, the preview's with the mail preview.
    show(1160, splitter);
    show(1161, list != 0 && Display() == 2 ? SW_SHOW : SW_HIDE);
    if (cCalendarView)
        cCalendarView->ShowWindow(calendarView);
    show(1025, tree);
    show(1349, monthCalendar);
    show(1095, calendarFrame);
    if (cHomePage.GetSafeHwnd() != nullptr)
        cHomePage.ShowWindow(homePage);
    // Hidden for each view first; the tree's caption comes back just below, and the combos are
    // left to the views that use them.
    for (int id : {1115, 1141, 1142, 1059, 1060})
        show(id, SW_HIDE);
    if (tree != 0)
        show(1115, SW_SHOW);
    // What the hidden controls covered is the dialog's to paint again.
    if (IsWindowVisible())
        Invalidate(TRUE);
}

// Puts up the controls of one kind and builds its tree where it has one. The list's rows are
// loaded by the caller's refresh_Liste, which can take the flag only after this method has given
// it back.
void CIHMDlg::fOnItem(int kind) {
    TraceWrite(40, u"CIHMDlg::fOnItem() IN");
    BusyGuard busy(&Manager());
    if (!busy.Acquired())
        return;
    // A mask that holds the notes bit becomes plain 32: 36, for example, shows the notes.
    Manager().cDisplay = (kind & 0x20) != 0 ? 32 : kind;
    const int display = Manager().cDisplay;
    const bool synchronised = KindSynchronised(display);
    // Everything is hidden first, apart from the notice when the kind is not synchronised; the
    // branches below then show what their view needs.
    ShowControls(synchronised ? SW_HIDE : SW_SHOW, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE);
    if (!synchronised) {
        SetDlgItemText(1114, MessageText(KindMessage(display)));
    } else {
        cFolderNotice = 0;
        cList.SetItemType(display);
        if (display == 512) {
            for (auto [id, message] : {std::pair{1009, 919}, std::pair{1010, 1045}}) {
                if (CWnd* button = GetDlgItem(id); button != nullptr && button->IsWindowVisible())
                    SetDlgItemText(id, MessageText(message));
            }
        } else if (display == 2) {
            SetButtonTexts();
        }
        if (display == 2 || display == 512 || display == 1024) {
            ShowControls(SW_HIDE, SW_SHOW, SW_HIDE, SW_SHOW, SW_HIDE, SW_HIDE, SW_SHOW, SW_HIDE);
            // Selecting the start folder needs the tree's selection events.
            cViewReady = 0;
            {
                BusyGuard::Lend lent(busy);
                BuildTree(display);
            }
            cViewReady = 1;
        } else if (display == 64) {
            // The calendar view beside the month calendar.
            ShowControls(SW_HIDE, SW_HIDE, SW_SHOW, SW_HIDE, SW_SHOW, SW_HIDE, SW_HIDE, SW_HIDE);
        } else {
            ShowControls(SW_HIDE, SW_SHOW, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE);
        }
    }
    if (cMenuManager) {
        const bool calendarShown = cCalendarView && cCalendarView->IsWindowVisible();
        cMenuManager->SetEditMenuState(1, 0, display, calendarShown ? 1 : 0, 0, 1, 1);
    }
    RefreshOutlookBarItem();
    // The list takes dropped files while the files view is shown.
    DragAcceptFiles(cList.GetSafeHwnd(), display == 512 ? TRUE : FALSE);
    // Places the controls for the view that has just been put up.
    OnCtrlPosition(-1);
    UpdateLogoVisibility();
    TraceWrite(40, u"CIHMDlg::fOnItem() OUT");
}

// A force of 1 rebuilds the view even when it is already shown. With 0 a second choice of the same
// view costs nothing, as the refresh stands inside the test as well.
void CIHMDlg::OnEmail(int force) {
    if (Display() != 2 || force == 1) {
        fOnItem(2);
        refresh_Liste();
    }
}
void CIHMDlg::OnContact(int force) {
    if (Display() != 4 || force == 1) {
        fOnItem(4);
        refresh_Liste();
    }
}
void CIHMDlg::OnNotes(int force) {
    if (Display() != 32 || force == 1)
        fOnItem(32);
    // Only an empty list is filled here, unlike the calendar and the tasks, which refill on each
    // call.
    if (cList.GetItemCount() == 0)
        refresh_Liste();
}
void CIHMDlg::OnBcalendar(int force) {
    if (Display() != 64 || force == 1)
        fOnItem(64);
    // Outside the test, so choosing the calendar again reads its entries afresh.
    refresh_Liste();
}
void CIHMDlg::OnTasks(int force) {
    if (Display() != 128 || force == 1)
        fOnItem(128);
    refresh_Liste();
}
void CIHMDlg::OnBookmark(int force) {
    if (Display() != 1024 || force == 1) {
        fOnItem(1024);
        refresh_Liste();
    }
}
void CIHMDlg::OnMydocuments(int force) {
    if (Display() != 512 || force == 1) {
        fOnItem(512);
        refresh_Liste();
    }
}

// Rebuilds a view after a synchronisation or a change of options. If the kind is no longer
// covered, the home page comes instead of an empty view.
void CIHMDlg::ShowKindView(int kind) {
    const bool covered = kind == 512 ? (cSyncOption == nullptr || cSyncOption->GetSyncFile()) : KindSynchronised(kind);
    if (!covered) {
        ShowStartView(true);
        return;
    }
    switch (kind) {
    case 2:
        OnEmail(1);
        break;
    case 4:
        OnContact(1);
        break;
    case 64:
        OnBcalendar(1);
        break;
    case 128:
        OnTasks(1);
        break;
    case 1024:
        OnBookmark(1);
        break;
    case 512:
        OnMydocuments(1);
        break;
    default:
        if ((kind & 0x20) != 0)
            OnNotes(1);
        else
            ShowStartView(true);
        break;
    }
}

void CIHMDlg::ShowStartView(bool homePage) {
    // Cleared so that BuildTree does not hold the new kind against an earlier choice in the bar.
    gOutlookBarKind = -1;
    if (homePage) {
        OnHomePage();
        return;
    }
    // The first covered kind in this order, with mail as the last resort. OnHomePage uses this
    // branch when it cannot show itself, because asking for the home page again would lead
    // straight back to it.
    if (cSyncOption == nullptr || cSyncOption->GetSyncFile())
        OnMydocuments(1);
    else if (cSyncOption->GetSyncIEBookmark() || cSyncOption->GetSyncFFBookmark())
        OnBookmark(1);
    else
        OnEmail(1);
}

void CIHMDlg::BuildTree(int kind) {
    // Building the tree afresh deletes its items, so the handle kept for the folder menu would
    // point nowhere.
    cFolderTarget = nullptr;
    tvnDB::CDB* store = Store();
    if (store == nullptr) {
        cTree.DeleteAllItems();
        return;
    }
    // Mail folders take the organiser kinds with them; files and favourites are not dragged.
    cTree.Build_Tree(store, nullptr, 0, kind == 2 ? 1 : 0, cSyncOption, kind == 2 ? 230 : kind, 0);
    // The start folder comes from the default folders: the inbox for mail, and one of their own
    // for favourites and for files.
    std::u16string start;
    if (kind == 2)
        start = Manager().cDefaultFolderId[1];
    else if (kind == 1024)
        start = Manager().cDefaultFolderId[11];
    else
        start = Manager().cDefaultFolderId[12];
    if (kind == 512 && !start.empty()) {
        // Files: the first folder at or below My Documents chosen for synchronisation.
        std::u16string synced;
        if (cTree.FindFirstSyncedFolder(synced, start) == 0 && !synced.empty())
            start = synced;
    }
    HTREEITEM select = RevealFolder(start);
    // A start folder that is unset or cannot be reached gives way to the first root that holds
    // this kind.
    if (select == nullptr)
        select = FirstRootOfKind(kind);
    if (select != nullptr) {
        cTree.SelectItem(select);
        cTree.ExpandFolder(select, true);
        cTree.Expand(select, TVE_EXPAND);
        // Done here because the selection event above leaves the folder display alone while
        // cViewReady is 0. It is skipped when the bar has meanwhile been set to another kind.
        int kindMask = 0;
        DWORD flags = 0;
        if (cTree.GetFolderFlag(select, kindMask, flags) == 0 && (gOutlookBarKind == -1 || gOutlookBarKind == kind))
            SetFolderDisplay(select, kind, flags);
    }
}

HTREEITEM CIHMDlg::RevealFolder(const std::u16string& id) {
    tvnDB::CDB* store = Store();
    if (id.empty() || store == nullptr)
        return nullptr;
    // The folder's ancestors up to the first one the tree shows; sub-folders load as they open.
    std::vector<std::u16string> path{id};
    HTREEITEM item = nullptr;
    // Climbs the store's parents until a folder is in the tree. If only A is shown and C lies
    // below B below A, the path becomes C, B, A.
    while (cTree.findHTREEITEM(path.back(), item) != 0) {
        tvnItem::CSuperItem folder(tvnItem::kKindFolder);
        int state = 0;
        // Gives up on more than 64 levels, on a folder the store lacks, and on one with no parent
        // or with itself as parent, any of which would leave no way into the tree.
        if (path.size() > 64 || store->SearchItem(path.back(), &folder, &state, 1) != 0 ||
            state != tvnDB::kSearchFound || folder.GetIdParent().empty() || folder.GetIdParent() == path.back())
            return nullptr;
        path.push_back(folder.GetIdParent());
    }
    // Goes back down the path: opening A loads B, opening B loads C. If a child does not appear,
    // there is no item to show.
    for (std::size_t at = path.size() - 1; at > 0; --at) {
        cTree.ExpandFolder(item, true);
        cTree.Expand(item, TVE_EXPAND);
        if (cTree.findHTREEITEM(path[at - 1], item) != 0)
            return nullptr;
    }
    // A folder found at once may still lie under closed parents, so they are opened as well.
    for (HTREEITEM parent = cTree.GetParentItem(item); parent != nullptr; parent = cTree.GetParentItem(parent))
        cTree.Expand(parent, TVE_EXPAND);
    return item;
}

HTREEITEM CIHMDlg::FirstRootOfKind(int kind) const {
    for (HTREEITEM item = cTree.GetRootItem(); item != nullptr; item = cTree.GetNextSiblingItem(item)) {
        tvnItem::CSuperItem folder(tvnItem::kKindFolder);
        // A root without a node, or without folder data, is accepted as it is; the others need a
        // type mask that shares a bit with the kind.
        if (!FolderOf(item, folder))
            return item;
        const auto* data = dynamic_cast<const tvnItem::CFolder*>(folder.GetItem());
        if (data == nullptr || (data->GetcItemType() & kind) != 0)
            return item;
    }
    return nullptr;
}

// Gives the tree's copy of the folder, which can be older than the store; StoredFolderOf reads the
// current one.
bool CIHMDlg::FolderOf(HTREEITEM item, tvnItem::CSuperItem& folder) const {
    return item != nullptr && cTree.FindNode(item, folder) == 0;
}

bool CIHMDlg::StoredFolderOf(HTREEITEM item, tvnItem::CSuperItem& folder) const {
    if (!FolderOf(item, folder))
        return false;
    tvnItem::CSuperItem stored(tvnItem::kKindFolder);
    stored.SetcId(folder.GetId());
    int state = 0;
    // When the search fails, the caller's folder keeps the tree's copy from above. OnTreeRClick
    // ignores the result and builds its menu from that.
    if (Store() == nullptr || Store()->SearchItem(&stored, &state, 1) != 0 || state != tvnDB::kSearchFound)
        return false;
    folder = stored;
    return true;
}

// An item without a folder gives an empty id, which the callers take as no folder.
std::u16string CIHMDlg::FolderIdOf(HTREEITEM item) const {
    tvnItem::CSuperItem folder(tvnItem::kKindFolder);
    return FolderOf(item, folder) ? folder.GetId() : std::u16string();
}

// Null only for an empty tree; the lookups that get it treat null as no folder.
HTREEITEM CIHMDlg::SelectedOrFirst() const {
    HTREEITEM item = cTree.GetSelectedItem();
    return item != nullptr ? item : cTree.GetRootItem();
}

HTREEITEM CIHMDlg::FindFolderItem(const std::u16string& id) const {
    HTREEITEM item = nullptr;
    return !id.empty() && cTree.findHTREEITEM(id, item) == 0 ? item : nullptr;
}

// Chooses between the list and a notice for the folder. The item itself is not used: the kind and
// the flags decide.
void CIHMDlg::SetFolderDisplay(HTREEITEM, int kindMask, DWORD syncFlags) {
    if (CWnd* notice = GetDlgItem(1131))
        notice->ShowWindow(SW_HIDE);
    if (kindMask == 0)
        return;
    const bool listed = (kindMask == 2 || kindMask == 512 || kindMask == 1024 || kindMask == 230);
    // Only a folder marked for synchronisation has its rows shown.
    if (listed && (syncFlags & FolderSelectedForSync) != 0) {
        GetDlgItem(1002)->ShowWindow(SW_SHOW);
        GetDlgItem(1017)->ShowWindow(Display() == 2 ? SW_SHOW : SW_HIDE);
        cFolderNotice = 0;
    } else if (Display() != 64) {
        // The list and the preview give way to the notice, and cFolderNotice records that. The
        // calendar has no folder of its own to judge, so it is left out.
        GetDlgItem(1002)->ShowWindow(SW_HIDE);
        GetDlgItem(1017)->ShowWindow(SW_HIDE);
        SetDlgItemText(1131, MessageText(Display() == 512 ? 1145 : 1144));
        GetDlgItem(1131)->ShowWindow(SW_SHOW);
        cFolderNotice = 1;
    }
}

void CIHMDlg::refresh_Liste() {
    TraceWrite(40, u"CIHMDlg::refresh_Liste() IN");
    if (!CheckSyncOptions())
        return;
    // A command may still hold the flag: up to 501 rounds of 20 ms, about ten seconds, are spent
    // pumping messages so that it can finish. After that the guard decides, and a flag still held
    // means no refresh.
    for (int wait = 0; wait < 501 && Manager().cBusy != 0; ++wait) {
        PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    BusyGuard busy(&Manager());
    if (!busy.Acquired())
        return;
    const int display = Display();
    if (display == 2)
        cPreviewText.clear();
    // A result of 0 or more means the rows were dealt with through the folder combo, so the tree
    // is not asked.
    if (FillsFolderCombo(display) && InsertItemParent(display) >= 0)
        return;
    std::u16string folderId = FolderIdOf(SelectedOrFirst());
    // Views with a tree list the selected folder, or the inbox or ROOT when nothing is selected.
    // The other views have no tree and list everything.
    if (display == 2 || display == 512 || display == 1024) {
        if (folderId.empty())
            folderId = display == 2 ? Manager().cDefaultFolderId[1] : u"ROOT";
    } else {
        folderId = u"ALL";
    }
    // Mail is asked for with 0x4002, which is the mail bit together with 0x4000; SetEmailData
    // accepts rows of either kind.
    FillList(display == 2 ? 0x4002 : display, folderId);
    TraceWrite(40, u"CIHMDlg::refresh_Liste() OUT");
}

int CIHMDlg::MailColumnMode() {
    // The folders of mail going out list their recipients.
    HTREEITEM selected = SelectedOrFirst();
    // By the default folders' numbers these are the outbox, the sent items and the drafts. The
    // climb makes a sub-folder of one of them count too, and an id that is not set is passed over.
    for (int number : {4, 5, 2}) {
        const std::u16string& id = Manager().cDefaultFolderId[number];
        for (HTREEITEM item = selected; item != nullptr && !id.empty(); item = cTree.GetParentItem(item)) {
            if (FolderIdOf(item) == id)
                return 1;
        }
    }
    return 2;
}

void CIHMDlg::UseImageListOf(int kindMask) {
    CImageList* system = gActionManager != nullptr ? &gActionManager->GetImageList() : nullptr;
    // The system's icons are used only for files, and only when that list really exists.
    const bool files = kindMask == tvnItem::kKindFile && system != nullptr && system->GetSafeHandle() != nullptr;
    cList.SetItemImageList(files ? system : nullptr, LVSIL_NORMAL);
}

void CIHMDlg::FillList(int kindMask, const std::u16string& folderId) {
    cPreviewRow = 0;
    if (Store() == nullptr)
        return;
    UseImageListOf(kindMask);
    // Indexed by the view, not by kindMask: mail arrives as 0x4002, but its setting stands under
    // 2.
    const SortSetting sort = Manager().cSort[Display()];
    if (kindMask == 64 && cCalendarView) {
        Build_Liste_Calendar();
        return;
    }
    if (kindMask == 64) {
        // Only reached when the calendar view could not be created: the list shows the entries
        // instead.
        const LocalPeriod period = LocalDayRange(cPeriodFirst, cPeriodLast);
        // The month around the chosen days, as the month calendar shows it.
        cList.ShowItems(64, u"ALL", LocalDateTimeOf(period.first - 31LL * 86400),
                        LocalDateTimeOf(period.last + 31LL * 86400));
    } else {
        cList.ShowItems(kindMask, folderId, nullptr, cCategory, true, kindMask & 2 ? MailColumnMode() : 2);
    }
    // The direction passed is the opposite of the stored one. A header click that finds reverse 0
    // stores 1 and sorts with 0; a refill finds 1 and passes 0 again, so the order stays as
    // clicked.
    cList.SortItems(sort.column, sort.reverse != 0 ? 0 : 1);
    cList.Invalidate();
}

void CIHMDlg::Build_Liste_Calendar() {
    if (CWnd* notice = GetDlgItem(1131))
        notice->ShowWindow(SW_HIDE);
    const LocalPeriod period = LocalDayRange(cPeriodFirst, cPeriodLast);
    // The view takes the chosen days; it refuses a range it cannot show, and the list shows them then.
    if (cCalendarView->SetAppointments(tvnCalendar::LocalFromUtc(period.first),
                                       tvnCalendar::LocalFromUtc(period.last)) != 0) {
        // A non-zero answer means the view took the range.
        cList.ShowWindow(SW_HIDE);
        cCalendarView->ShowWindow(SW_SHOW);
        // Before the main window shows, the focus is left alone.
        if (IsWindowVisible())
            cCalendarView->SetFocus();
    } else {
        // Here the list gets exactly the chosen days, without the extra month on either side that
        // FillList adds.
        cList.ShowItems(64, u"ALL", LocalDateTimeOf(period.first), LocalDateTimeOf(period.last));
        const SortSetting sort = Manager().cSort[64];
        cList.SortItems(sort.column, sort.reverse != 0 ? 0 : 1);
        cCalendarView->ShowWindow(SW_HIDE);
        cList.ShowWindow(SW_SHOW);
    }
    // Lets the change of windows settle, so the menu state below is worked out from what is
    // visible afterwards.
    PumpMessages();
    if (cMenuManager)
        cMenuManager->SetEditMenuState(1, 0, Display(), cCalendarView->IsWindowVisible() ? 1 : 0, 0, 1, 1);
}

void CIHMDlg::OnMonthCalendarSelect(NMHDR*, LRESULT* result) {
    *result = 0;
    BusyGuard busy(&Manager());
    if (!busy.Acquired())
        return;
    CWnd* calendar = &cMonthCalendar;
    if (calendar->GetSafeHwnd() == nullptr)
        return;
    SYSTEMTIME range[2] = {};
    // A calendar without multiple selection has one chosen day.
    if (calendar->SendMessage(MCM_GETSELRANGE, 0, reinterpret_cast<LPARAM>(range)) == 0) {
        if (calendar->SendMessage(MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&range[0])) == 0)
            return;
        range[1] = range[0];
    }
    const SYSTEMTIME& first = range[0];
    const SYSTEMTIME& last = range[1];
    // Turns a chosen day into local noon, a time that a daylight-saving shift cannot push into
    // another day. SYSTEMTIME counts months from 1 and tm from 0, so March goes from 3 to 2. An
    // isdst of -1 lets mktime find out whether summer time applies.
    const auto utcOf = [](const SYSTEMTIME& day) -> long long {
        std::tm parts{};
        parts.tm_year = day.wYear - 1900;
        parts.tm_mon = day.wMonth - 1;
        parts.tm_mday = day.wDay;
        parts.tm_hour = 12;
        parts.tm_isdst = -1;
        return static_cast<long long>(std::mktime(&parts));
    };
    // A zero year marks a range the control did not fill in.
    if (first.wYear == 0 || last.wYear == 0)
        return;
    // Disabled while the entries load, because filling the calendar pumps messages and a second
    // choice could come in halfway.
    calendar->EnableWindow(FALSE);
    cPeriodFirst = utcOf(first);
    cPeriodLast = utcOf(last);
    if (Display() == 64)
        FillList(64, u"ALL");
    calendar->EnableWindow(TRUE);
}

void CIHMDlg::OnTreeExpanding(NMHDR* header, LRESULT* result) { cTree.OnItemExpanding(header, result); }

// Follows a selection in the tree. The folder data comes from the tree's copy, which is enough for
// its kind and its flags.
void CIHMDlg::OnClickTreeAction(HTREEITEM item) {
    tvnItem::CSuperItem folder(tvnItem::kKindFolder);
    if (!FolderOf(item, folder))
        return;
    auto* pyx = dynamic_cast<tvnItem::CFolder*>(folder.GetItem());
    const int kindMask = pyx != nullptr ? pyx->GetcItemType() : 0;
    const DWORD flags = pyx != nullptr ? pyx->GetcSync() : 0;
    // Organiser folders stand among the mail folders, and choosing one changes the whole view.
    // fOnItem takes the flag itself, so no guard is held here.
    if (kindMask == 4 || kindMask == 64 || kindMask == 128 || (kindMask & 0x20) != 0) {
        fOnItem(kindMask);
    } else if (cViewReady == 1) {
        // The guard ends with this block. If it were still held below, refresh_Liste would wait
        // its ten seconds and then leave the list unfilled.
        BusyGuard busy(&Manager());
        if (busy.Acquired())
            SetFolderDisplay(item, Display(), flags);
    }
    refresh_Liste();
    UpdateEditMenu();
}

// A non-zero result makes the tree keep its selection, so the folder cannot change under a running
// command.
void CIHMDlg::OnTreeSelChanging(NMHDR*, LRESULT* result) { *result = Manager().cBusy != 0 ? 1 : 0; }

void CIHMDlg::OnTreeSelChanged(NMHDR*, LRESULT* result) {
    if (Manager().cBusy != 0) {
        *result = 1;
        return;
    }
    HTREEITEM item = SelectedOrFirst();
    // A view building its tree lent its flag for this selection.
    const BusyGuard::Borrow lent(Manager());
    // Only these views have a tree whose selection means anything.
    if (item != nullptr && (Display() == 2 || Display() == 1024 || Display() == 512))
        OnClickTreeAction(item);
    *result = 0;
}

void CIHMDlg::OnTreeClick(NMHDR*, LRESULT* result) {
    UpdateEditMenu();
    cPreviewRow = 0;
    *result = 0;
}

void CIHMDlg::OnTreeRClick(NMHDR*, LRESULT* result) {
    *result = 0;
    if (Display() == 2 && cMenuManager) {
        POINT point{};
        // The notice carries no position, so the pointer is asked and turned into the tree's
        // coordinates for the hit test.
        GetCursorPos(&point);
        ::ScreenToClient(cTree.GetSafeHwnd(), &point);
        HTREEITEM item = cTree.HitTest(point);
        if (item != nullptr) {
            // A right click does not select the item. The folder menu's commands find it through
            // FolderTarget instead.
            cFolderTarget = item;
            tvnItem::CSuperItem folder(tvnItem::kKindFolder);
            StoredFolderOf(item, folder);
            auto* data = dynamic_cast<tvnItem::CFolder*>(folder.GetItem());
            const std::u16string trash = Manager().cDefaultFolderId[3];
            bool belowTrash = false;
            for (HTREEITEM at = SelectedOrFirst(); at != nullptr && !trash.empty(); at = cTree.GetParentItem(at))
                belowTrash = belowTrash || FolderIdOf(at) == trash;
            cMenuManager->ShowFolderMenu(this, folder.GetId(), data != nullptr ? data->GetcNom() : u"",
                                         belowTrash ? 1 : 0);
        } else {
            // A click beside the items takes the first root as the target, and the menu is told of
            // no folder.
            cFolderTarget = cTree.GetRootItem();
            if (cFolderTarget != nullptr)
                cTree.SelectItem(cFolderTarget);
            cMenuManager->ShowFolderMenu(this, u"", u"", 0);
        }
    }
    UpdateEditMenu();
}

// Creating and renaming may fall back on the selected folder. Opening and removing pass false and
// act only on a folder that was pointed out before.
HTREEITEM CIHMDlg::FolderTarget(bool orSelected) const {
    if (cFolderTarget != nullptr)
        return cFolderTarget;
    return orSelected ? SelectedOrFirst() : nullptr;
}

void CIHMDlg::OnNewFolder() {
    HTREEITEM target = FolderTarget(true);
    if (target == nullptr)
        return;
    tvnItem::CSuperItem folder(tvnItem::kKindFolder);
    // The new folder goes below the target, takes the kind of the current view and starts out
    // chosen for synchronisation, or its list would give way to the notice.
    folder.SetcIdParent(FolderIdOf(target));
    if (auto* data = dynamic_cast<tvnItem::CFolder*>(folder.GetItem())) {
        data->SetcItemType(Display());
        data->SetcSync(FolderSelectedForSync);
    }
    CNewFolder dialog(0, &folder, nullptr);
    if (dialog.DoModal() != 1)
        return;
    // Sub-folders not loaded yet come from the store, the new one with them.
    cTree.ExpandFolder(target, true);
    // Opening the target may already have brought the new folder in from the store, and a second
    // insertion would show it twice.
    if (FindFolderItem(folder.GetId()) == nullptr)
        cTree.InsertNode(folder, target);
    cTree.Expand(target, TVE_EXPAND);
}

void CIHMDlg::OnOpenFolder() {
    if (HTREEITEM target = FolderTarget(false)) {
        cTree.SelectItem(target);
        cTree.Expand(target, TVE_EXPAND);
    }
}

void CIHMDlg::OnRenameFolder() {
    HTREEITEM target = FolderTarget(true);
    tvnItem::CSuperItem folder(tvnItem::kKindFolder);
    // Starts from the store's version, as the tree's copy may have an old name.
    if (!StoredFolderOf(target, folder))
        return;
    CNewFolder dialog(1, &folder, nullptr);
    if (dialog.DoModal() != 1)
        return;
    if (auto* data = dynamic_cast<tvnItem::CFolder*>(folder.GetItem()))
        cTree.SetItemText(target, reinterpret_cast<LPCWSTR>(data->GetcNom().c_str()));
}

void CIHMDlg::OnRemoveFolder() {
    HTREEITEM target = FolderTarget(false);
    tvnItem::CSuperItem removed(tvnItem::kKindFolder);
    if (!StoredFolderOf(target, removed) || gActionManager == nullptr)
        return;
    // DeleteFolder gets a pointer and may change what it points to; the original is still needed
    // to show the folder under the deleted items.
    tvnItem::CSuperItem copy(removed);
    if (const int result = gActionManager->DeleteFolder(&copy); result != 0) {
        WarnUser(result, 0);
        return;
    }
    // Asked before the item is deleted, while its handle still works.
    HTREEITEM parent = cTree.GetParentItem(target);
    cTree.DeleteItem(target);
    cFolderTarget = nullptr;
    // A folder without a parent in the tree is not shown again elsewhere.
    if (parent == nullptr)
        return;
    // Shown again under the deleted items, where the store now keeps it.
    if (HTREEITEM trash = FindFolderItem(Manager().cDefaultFolderId[3])) {
        removed.SetcIdParent(Manager().cDefaultFolderId[3]);
        cTree.ExpandFolder(trash, true);
        // Opening the deleted items may have loaded the folder already, so it is added only when
        // it is missing.
        if (FindFolderItem(removed.GetId()) == nullptr)
            cTree.InsertNode(removed, trash);
        cTree.Expand(trash, TVE_EXPAND);
    }
}

void CIHMDlg::UpdateEditMenu() {
    if (!cMenuManager)
        return;
    const std::u16string folderId = FolderIdOf(SelectedOrFirst());
    const bool outbox = !folderId.empty() && folderId == Manager().cDefaultFolderId[4];
    // Only in the mail view does a folder count as the deleted items.
    const bool deleted = Display() == 2 && !folderId.empty() && folderId == Manager().cDefaultFolderId[3];
    // The calendar's choice is not made in the list, so there the entries count as valid without a
    // selected row.
    const bool valid = Display() == 64 || cList.GetSelectedCount() > 0;
    cMenuManager->SetEditMenuState(1, outbox ? 1 : 0, Display(), 0, deleted ? 1 : 0, 0, valid ? 1 : 0);
}

void CIHMDlg::OnPreviewFocus() {
    // The preview is read, not edited: the click leaves no text chosen and its start in view.
    if (CWnd* preview = GetDlgItem(1017)) {
        preview->SendMessage(EM_SETSEL, 0, 0);
        preview->SendMessage(EM_SCROLLCARET, 0, 0);
    }
}

// Reads the body of one row's mail into cPreviewText; the caller puts it on the screen. The text
// is emptied first, so a row that cannot be read shows nothing.
void CIHMDlg::SetEmailData(int row) {
    cPreviewText.clear();
    tvnDB::CDB* store = Store();
    // OnListKeyDown passes the row next to the current one without checking it, so -1 above the
    // first row and one past the last are caught here.
    if (row < 0 || row >= cList.GetItemCount() || store == nullptr)
        return;
    const std::u16string id = cList.GetItemText(row, cList.IdColumn());
    // The row's id and kind are kept as text in columns of the list. A kind that is not mail is
    // read as plain mail.
    int kind = CDBList::KindFromText(cList.GetItemText(row, cList.KindColumn()));
    if ((kind & 0x4002) == 0)
        kind = 2;
    tvnItem::CSuperItem item(kind);
    item.SetcId(id);
    int state = 0;
    if (store->SearchItem(&item, &state, 6) != 0 || state != tvnDB::kSearchFound)
        return;
    // The preview is an edit control too: mail from Linux folders breaks its lines with bare line feeds.
    if (auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem()))
        cPreviewText = WithCarriageReturns(mail->GetcBody());
}

void CIHMDlg::OnListClick(NMHDR*, LRESULT* result) {
    // With several rows selected, or none, the preview stays as it is.
    if (cList.GetSelectedCount() == 1) {
        const int row = cList.GetNextItem(-1, LVNI_SELECTED);
        if (row != -1 && Display() == 2 && row != cPreviewRow)
            SetEmailData(row);
        else if (row != -1 && Display() != 2)
            cPreviewText.clear();
        // Remembered so that a second click on the same row does not read the mail again.
        cPreviewRow = row;
        SetDlgItemText(1017, cPreviewText);
    }
    UpdateEditMenu();
    *result = 0;
}

void CIHMDlg::OnListDblClk(NMHDR*, LRESULT* result) {
    BusyGuard busy(&Manager());
    if (busy.Acquired())
        OpenSelected();
    *result = 0;
}

// Tells the open and remove commands whether the calendar view or the list holds the user's
// choice.
bool CIHMDlg::CalendarViewShown() const {
    return Display() == 64 && cCalendarView && cCalendarView->IsWindowVisible();
}

void CIHMDlg::OpenSelected() {
    if (CalendarViewShown()) {
        cCalendarView->OnOpen();
        return;
    }
    // 0x10059 is passed over without a warning, as in the other commands on selected rows.
    const int result = cList.DisplayAllSelectedItems();
    if (result != 0 && result != 0x10059)
        WarnUser(result, 0);
}

void CIHMDlg::OnListRClick(NMHDR*, LRESULT* result) {
    *result = 0;
    // The Firefox folder offers no item menu, in line with OnBarItem, which blocks its items too.
    if (Display() == 1024 && FirefoxPlacesFolderSelected())
        return;
    UpdateEditMenu();
    if (cMenuManager)
        cMenuManager->ShowItemMenu(this);
}

void CIHMDlg::OnListKeyDown(NMHDR* header, LRESULT* result) {
    auto* key = reinterpret_cast<NMLVKEYDOWN*>(header);
    *result = (key->wVKey == VK_PRIOR || key->wVKey == VK_NEXT) ? 1 : 0;
    if (key->wVKey == VK_DELETE) {
        // The Delete key removes only inside the deleted-items folder.
        const std::u16string trash = Manager().cDefaultFolderId[3];
        if (Display() == 2 && !trash.empty() && FolderIdOf(SelectedOrFirst()) == trash)
            RemoveItems();
    } else if ((key->wVKey == VK_UP || key->wVKey == VK_DOWN) && cList.GetSelectedCount() == 1 && !cArrowGuard) {
        // Keeps a second key notice from coming in while the mail for the first is being read.
        cArrowGuard = true;
        // The notice arrives before the list moves its selection, so the row to preview is worked
        // out here: Down on row 4 reads row 5.
        const int row = cList.GetNextItem(-1, LVNI_SELECTED);
        const int target = key->wVKey == VK_UP ? row - 1 : row + 1;
        if (Display() == 2)
            SetEmailData(target);
        else
            cPreviewText.clear();
        SetDlgItemText(1017, cPreviewText);
        cArrowGuard = false;
    }
}

void CIHMDlg::OnHeaderClicked(NMHDR* header, LRESULT* result) {
    auto* click = reinterpret_cast<NMHEADERW*>(header);
    *result = 0;
    // Only the left button sorts.
    if (click->iButton != 0)
        return;
    const int display = Display();
    // A view without a stored setting is sorted, but the choice is not kept.
    if (display != 2 && display != 4 && display != 32 && display != 64 && display != 128 && display != 512 &&
        display != 1024) {
        cList.SortItems(click->iItem, 0);
        return;
    }
    // A reference, so the change lands in the manager's table and FillList finds it at the next
    // refill. Each click turns the direction around, whichever column it is on.
    SortSetting& sort = Manager().cSort[display];
    const int before = sort.reverse;
    sort.column = click->iItem;
    sort.reverse = before != 0 ? 0 : 1;
    cList.SortItems(click->iItem, before);
}

void CIHMDlg::RemoveItems() {
    TraceWrite(40, u"CIHMDlg::RemoveItems IN");
    BusyGuard busy(&Manager());
    if (!busy.Acquired())
        return;
    int failure = 0;
    if (CalendarViewShown()) {
        cCalendarView->OnDelete();
        failure = cCalendarView->GetLastResult();
    } else {
        // Taken before the deletion, since afterwards the selected row is gone.
        const ClistCtrlTolvane::Place place = cList.GetPlace();
        failure = cList.DeleteAllSelectedItems();
        // The rows taken out leave the choice on the row after them.
        if (cList.GetSelectedCount() == 0)
            cList.RestorePlace(place);
    }
    // Given back before a warning box opens, so nothing waits for the flag while the user reads.
    busy.Release();
    if (failure != 0 && failure != 0x10059)
        WarnUser(failure, 0);
    // The previewed mail may be among those removed.
    cPreviewText.clear();
    SetDlgItemText(1017, cPreviewText);
    TraceWrite(40, u"CIHMDlg::RemoveItems OUT");
}

void CIHMDlg::OnDeleteCommand() {
    if (CheckSyncOptions())
        RemoveItems();
}

void CIHMDlg::OnOpenCommand() {
    BusyGuard busy(&Manager());
    if (busy.Acquired() && CheckSyncOptions())
        OpenSelected();
}

void CIHMDlg::OnNewCommand() {
    // Only looks at the flag and does not take it.
    if (Manager().cBusy != 0 || (Display() == 1024 && FirefoxPlacesFolderSelected()))
        return;
    if (CheckSyncOptions())
        NewOrAddItem();
}

void CIHMDlg::ChangeStatus(int status) {
    BusyGuard busy(&Manager());
    // Read and unread exist only for mail.
    if (!busy.Acquired() || Display() != 2)
        return;
    if (const int result = cList.SetStatusToAllSelectedItems(status); result != 0 && result != 0x10059)
        WarnUser(result, 0);
}

void CIHMDlg::RefreshMe(int flags) {
    CDialogFather::RefreshMe();
    // Only bit 1 asks for the list to be filled again.
    if ((flags & 1) == 0)
        return;
    if (Manager().cBusy != 0) {
        // A command holds the flag: the refresh waits for its end, the flag stays its.
        Manager().cRefreshPending = true;
        return;
    }
    // A refill of the same list keeps the user's place in it.
    const int display = Display();
    const ClistCtrlTolvane::Place place = cList.GetPlace();
    refresh_Liste();
    // refresh_Liste pumps messages, so the view may have changed meanwhile; a place in another
    // list would mean nothing.
    if (Display() == display)
        cList.RestorePlace(place);
    if (cMonthCalendar.GetSafeHwnd() != nullptr)
        cMonthCalendar.RefreshDayState();
}

LRESULT CIHMDlg::OnRefreshMessage(WPARAM, LPARAM) {
    RefreshMe(1);
    return 0;
}

void CIHMDlg::fOnSync(int mask) {
    TraceWrite(40, u"CIHMDlg::fOnSync IN");
    // The list the synchronisation refills keeps the user's place in it; a row it took
    // out leaves the choice on the row after it.
    ClistCtrlTolvane::Place place;
    // Stays -1 when no synchronisation was started, which tells the end of the method that no
    // place was taken.
    int placeDisplay = -1;
    try {
        bool allowed = true;
        // Away from the source computer only client kind 4 can be synchronised, and only when bit
        // 1 was asked for: a mask of 7 shrinks to 1. In the other cases a message appears and
        // nothing runs.
        if (cSyncOption != nullptr && !cSyncOption->isSourcePC()) {
            if (cSyncOption->GetSyncOutlook() == 4 && (mask & 1) != 0) {
                mask = 1;
            } else {
                ShowMessage(MessageText(1575), u"", 0, 1, 0);
                allowed = false;
            }
        }
        if (allowed) {
            BusyGuard busy(&Manager());
            if (busy.Acquired() && gActionManager != nullptr) {
                place = cList.GetPlace();
                placeDisplay = Display();
                gActionManager->SyncWithProgressDialog(mask, 0, false);
                // Given back here because ShowKindView goes through fOnItem, which needs the flag.
                busy.Release();
                // The old category may no longer exist in the new data.
                cCategory = u"ALL";
                const int display = Display();
                if (display == 2 || display == 4 || display == 32 || display == 64 || display == 128 ||
                    display == 512 || display == 1024)
                    ShowKindView(display);
                // The synchronised data may have other folders and categories: both combos start again.
                for (CComboBox* combo : {&cFolderCombo, &cCategoryCombo}) {
                    if (combo->GetSafeHwnd() != nullptr)
                        combo->SetCurSel(0);
                }
                cCategoryPosition = 0;
                for (int& position : cFolderPositions)
                    position = 0;
            }
        }
    } catch (...) {
        // The exception ends here with a trace, so the refresh below still runs.
        TraceWrite(10, u"CIHMDlg::fOnSync CATCH 2");
    }
    // Runs on each path, also after a refusal or a failure.
    refresh_Liste();
    if (placeDisplay >= 0 && Display() == placeDisplay)
        cList.RestorePlace(place);
    TraceWrite(40, u"CIHMDlg::fOnSync OUT");
}

void CIHMDlg::OnHomePage() {
    TraceWrite(40, u"CIHMDlg::OnHomePage IN");
    // The online provider's migration is settled before the online pages are offered.
    // Its dialog runs the window's messages: an exit taken then waits for its end, and
    // a program on its way out shows no home page.
    bool createAccount = false;
    bool exitAsked = false;
    {
        const BusyGuard migration(&Manager());
        if (gActionManager != nullptr && gActionManager->IsKessaroMigrationPending())
            createAccount = gActionManager->KessaroMigration();
        exitAsked = ExitAsked();
    }
    if (exitAsked) {
        TraceWrite(40, u"CIHMDlg::OnHomePage OUT");
        return;
    }
    // The migration is still open, so the online pages are not offered: the window takes its
    // logged-out state and shows the first covered kind. ShowStartView(true) would come straight
    // back here.
    if (gActionManager != nullptr && gActionManager->IsKessaroMigrationPending()) {
        OnLogoutSuccess(0, 0);
        ShowStartView(false);
        TraceWrite(40, u"CIHMDlg::OnHomePage OUT");
        return;
    }
    if (CWnd* notice = GetDlgItem(1131))
        notice->ShowWindow(SW_HIDE);
    for (int id : {1016, 1476}) {
        if (CWnd* button = GetDlgItem(id))
            button->ShowWindow(SW_SHOW);
    }
    // When the home page is already shown, only the account and the page lookup below are gone
    // through again.
    if (Display() != DisplayHomePage) {
        Manager().cDisplay = DisplayHomePage;
        if (cMenuManager)
            cMenuManager->SetEditMenuState(1, 0, DisplayHomePage, 0, 0, 1, 1);
        ShowControls(SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE, SW_SHOW);
        RefreshOutlookBarItem();
    }
    if (createAccount) {
        OnOnlineCreateAccount();
    } else {
        // Stored credentials are treated like a login, before the page is looked up.
        if (gActionManager != nullptr && gActionManager->HasOnlineCredentials())
            OnLoginSuccess(0, 1);
        StartHomePageThread();
    }
    TraceWrite(40, u"CIHMDlg::OnHomePage OUT");
}

bool CIHMDlg::HomePageWorkerRunning() const { return cHomeShared && cHomeShared->running.load(); }

void CIHMDlg::StartHomePageThread() {
    // One worker at a time. cHomeLoaded is set only by an account's page, so after any other page
    // each visit asks again.
    if (HomePageWorkerRunning() || cHomeLoaded)
        return;
    HomePageQuery query;
    {
        std::lock_guard guard(QueryLock());
        query = Query();
    }
    if (!query)
        query = AskUpdateService;
    // A new block for each worker: one that was stopped earlier keeps its old block and cannot
    // write into this one.
    cHomeShared = std::make_shared<HomePageShared>();
    cHomeShared->running = true;
    // The worker gets the window's handle and not the object, which may be gone before it
    // finishes.
    cHomeShared->window = GetSafeHwnd();
    cHomeShared->controller = gActionManager;
    // The worker asks the update service and, for an account, the plug-in, and posts
    // the answer; the window chooses the link and navigates. It never waits for the worker.
    std::thread([shared = cHomeShared, query] {
        std::u16string page;
        int answer = 1;
        // An exception leaving a thread would end the whole program, so it becomes the answer for
        // a failed query.
        try {
            answer = query(page);
        } catch (...) {
            answer = 1;
        }
        HMODULE plugIn = nullptr;
        if (answer == 0 && !page.empty()) {
            // Held for as long as the controller is used, so StopHomePageThread cannot take it
            // away in the middle of a call.
            std::lock_guard guard(shared->controllerLock);
            if (shared->controller != nullptr && shared->controller->HasOnlineCredentials())
                plugIn = InitializedPlugIn(shared->controller);
        }
        // The plug-in stays loaded: its page is asked without the controller.
        if (plugIn != nullptr) {
            std::u16string account = KessaroWebPageOf(plugIn, 0);
            std::lock_guard guard(shared->lock);
            shared->accountPage = std::move(account);
        }
        // Only whether the page is there crosses: a queued message dropped with
        // the window then holds nothing to free.
        if (HWND window = shared->window.load(); window != nullptr)
            PostMessageW(window, WM_HOMEPAGE_ANSWER, static_cast<WPARAM>(answer), page.empty() ? 0 : 1);
        // Cleared last, so no second worker starts before this one has posted its answer.
        shared->running = false;
    }).detach();
}

void CIHMDlg::StopHomePageThread() {
    if (cHomeShared) {
        // The worker may outlive the window: it then posts to no one and leaves the
        // controller alone (this waits only while it is asking the controller).
        cHomeShared->window = nullptr;
        {
            std::lock_guard guard(cHomeShared->controllerLock);
            cHomeShared->controller = nullptr;
        }
        // Gives up the window's share only; a worker still running keeps the block alive with its
        // own.
        cHomeShared.reset();
    }
}

LRESULT CIHMDlg::OnHomePageAnswer(WPARAM answer, LPARAM pagePresent) {
    // Turns 0 only when the account's own page is the one to load, and that alone sets cHomeLoaded
    // below.
    int loadedAccount = 1;
    // No answer from the service, or an answer without a page, leads to the local page.
    if (answer != 0 || pagePresent == 0) {
        cHomeLink = GetLocalHomePage();
    } else if (gActionManager != nullptr && gActionManager->HasOnlineCredentials()) {
        std::u16string page;
        // Copied under the lock that the worker holds while writing it. Without a worker's block
        // the page stays empty.
        if (cHomeShared) {
            std::lock_guard guard(cHomeShared->lock);
            page = cHomeShared->accountPage;
        }
        if (OnlineAccountHomeLink(std::move(page), cHomeLink))
            loadedAccount = 0;
        else
            cHomeLink = GetLocalHomePage();
    } else {
        // Without an account the branding's page about the online service is shown, or the local
        // one when there is no branding.
        IBrandingDealer* branding = GetBrandingDealer();
        cHomeLink = branding != nullptr ? branding->GetLink(u"whatisonline") : GetLocalHomePage();
    }
    if (cHomePage.GetSafeHwnd() != nullptr) {
        cHomePage.ClearDocumentComplete();
        cHomePage.Navigate2(reinterpret_cast<LPCWSTR>(cHomeLink.c_str()));
    }
    if (loadedAccount == 0)
        cHomeLoaded = true;
    return 0;
}

LRESULT CIHMDlg::OnNavigationState(WPARAM which, LPARAM enable) {
    // The counterpart of OnCommandStateChange: 1 is the forward button, anything else the back
    // button.
    const int id = which == 1 ? 1476 : 1016;
    if (CWnd* button = GetDlgItem(id))
        button->EnableWindow(enable != 0);
    return 1;
}

void CIHMDlg::OnBack() {
    if (cHomePage.GetSafeHwnd() != nullptr)
        cHomePage.GoBack();
}

void CIHMDlg::OnForward() {
    if (cHomePage.GetSafeHwnd() != nullptr)
        cHomePage.GoForward();
}

LRESULT CIHMDlg::OnPaintMessage(WPARAM, LPARAM) {
    // Panes move and hide with the view: what they uncover takes the face colour.
    PAINTSTRUCT paint{};
    // BeginPaint also marks the area as painted; without it Windows would keep sending the
    // message. EndPaint must follow each successful call.
    HDC dc = BeginPaint(GetSafeHwnd(), &paint);
    if (dc != nullptr) {
        RECT client{};
        GetClientRect(&client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        EndPaint(GetSafeHwnd(), &paint);
    }
    return 0;
}

LRESULT CIHMDlg::OnShown(WPARAM, LPARAM) {
    // Moved into a local first, so the callable stays alive while it runs, even if it changes
    // cOnShown or ends the window.
    if (auto hook = std::move(cOnShown))
        hook(*this);
    return 0;
}

void CIHMDlg::OnHibernateOrStandBy(WPARAM event) {
    TraceWrite(40, u"CIHMDlg::OnHibernateOrStandBy IN");
    // Only the question before a suspend and the two notices after a resume matter here.
    if (event != PBT_APMQUERYSUSPEND && event != PBT_APMRESUMESUSPEND && event != PBT_APMRESUMEAUTOMATIC)
        return;
    std::u16string drive = GetApplication() != nullptr ? GetApplication()->GetDataDrive() : u"";
    TraceWrite(40, u"CIHMDlg::OnHibernateOrStandBy lDrive = <%s>", drive);
    if (!drive.empty() && drive.back() != u'\\')
        drive += u'\\';
    char16_t name[261] = {};
    char16_t system[261] = {};
    DWORD serial = 0, length = 0, flags = 0;
    // Used as a test of whether the data drive is still there: the values it returns are not
    // looked at. With the drive gone the program cannot go on with its data, so it exits.
    if (drive.empty() || GetVolumeInformationW(reinterpret_cast<LPCWSTR>(drive.c_str()),
                                               reinterpret_cast<LPWSTR>(name), 261, &serial, &length, &flags,
                                               reinterpret_cast<LPWSTR>(system), 261) == FALSE) {
        if (Manager().CommandRunning()) {
            // A command runs beneath (a synchronisation pumping this message): closing
            // now would pull the window from under it. The backup stops; the exit
            // waits for the command's end.
            if (gActionManager != nullptr)
                gActionManager->KessaroCancelBackup(nullptr);
            Manager().cExitPending = true;
            return;
        }
        OnExit();
        return;
    }
    if (gActionManager == nullptr)
        return;
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    tvnSync::IProfile* profile = nullptr;
    if (manager != nullptr)
        manager->GetCurrentProfile(profile);
    // Secure browsing is switched off before the computer sleeps. After a resume it is set up
    // again for the profile, together with the wallpaper.
    if (event == PBT_APMQUERYSUSPEND) {
        gActionManager->DisableSecureBrowsing(false);
    } else if (profile != nullptr) {
        gActionManager->AutoSecureBrowsing(profile, false);
        gActionManager->ApplyWallpaper(profile);
    }
}

LRESULT CIHMDlg::OnPowerBroadcast(WPARAM event, LPARAM) {
    OnHibernateOrStandBy(event);
    return TRUE;
}

// The clean-up shared by OnClose and OnExit, which end the dialog themselves afterwards. The
// worker is stopped first, before anything it could reach goes away.
void CIHMDlg::fOnClose() {
    StopHomePageThread();
    TraceWrite(40, u"CIHMDlg::fOnClose IN");
    Manager().CloseAllWindows(true);
    // The profile's temporary folder, emptied only inside the profile's own folder.
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    tvnSync::IProfile* profile = nullptr;
    if (manager != nullptr && manager->GetCurrentProfile(profile) == 0 && profile != nullptr) {
        const std::filesystem::path temp = platform::ToLinuxPath(profile->GetTempPath());
        const std::filesystem::path folder = platform::ToLinuxPath(profile->GetPath());
        if (TempFolderIsPurgeable(temp, folder)) {
            // The error_code forms report trouble without throwing, so a file that cannot be
            // removed does not stop the exit. The loop itself ends when the folder can no longer
            // be read.
            std::error_code error;
            for (auto entry = std::filesystem::directory_iterator(temp, error);
                 !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
                std::error_code removal;
                // Only plain files lying directly in the folder are removed. is_regular_file
                // follows links, so links are ruled out separately; sub-folders stay.
                if (entry->is_regular_file(removal) && !entry->is_symlink(removal))
                    std::filesystem::remove(entry->path(), removal);
            }
        }
    }
    // The destructor goes through the same steps again and then finds nothing left to do.
    if (gCalendarReminder == cReminder.get())
        gCalendarReminder = nullptr;
    if (cReminder && cReminder->GetSafeHwnd() != nullptr)
        cReminder->DestroyWindow();
    cReminder.reset();
    // Menu updates that come in after this find a null pointer, which the methods here test for.
    cMenuManager.reset();
    if (IApplication* application = GetApplication())
        application->RequestExit();
    TraceWrite(40, u"CIHMDlg::fOnClose OUT");
}

void CIHMDlg::OnClose() {
    // The close box reaches a window disabled under a command too, through the command's
    // pump: closing now would pull the windows from under it. It exits when the command ends.
    if (Manager().CommandRunning()) {
        TraceWrite(40, u"CIHMDlg::OnClose a command runs: the exit waits for its end");
        Manager().cExitPending = true;
        return;
    }
    // The observers are taken off after the clean-up and before the dialog ends, so no
    // notification reaches a window that is going.
    fOnClose();
    UnregisterObservers();
    EndDialog(IDCANCEL);
}

void CIHMDlg::OnExit() {
    fOnClose();
    UnregisterObservers();
    EndDialog(EndExit);
}

LRESULT CIHMDlg::OnExitMessage(WPARAM, LPARAM) {
    if (Manager().CommandRunning()) {
        // Taken by a running command's pump: the exit runs when the command ends.
        Manager().cExitPending = true;
        return 0;
    }
    Manager().ExitMainWindow();
    return 0;
}

// The short way out: the online backup is cancelled before the online part is shut down. Unlike
// fOnClose, it does not close the other windows or empty the temporary folder.
void CIHMDlg::fOnFileExit() {
    TraceWrite(40, u"CIHMDlg::fOnFileExit IN ");
    StopHomePageThread();
    if (gActionManager != nullptr) {
        gActionManager->KessaroCancelBackup(nullptr);
        gActionManager->Kessaro_Terminate();
    }
    if (IApplication* application = GetApplication())
        application->RequestExit();
    EndDialog(EndExit);
    TraceWrite(40, u"CIHMDlg::fOnFileExit OUT ");
}

void CIHMDlg::OnChangeProfile() {
    // No exit is requested from the application here; the result alone tells the caller that the
    // dialog should start over.
    StopHomePageThread();
    EndDialog(MainDialogStartOver);
}

void CIHMDlg::OnEmailOptions() {
    // Kept from before the dialog, to see afterwards whether the mail client was changed.
    const int mailer = cSyncOption != nullptr ? cSyncOption->GetSyncOutlook() : 0;
    int answer = 0;
    {
        // The guard covers only the dialog: ShowKindView below needs the flag for itself.
        BusyGuard busy(&Manager());
        if (!busy.Acquired())
            return;
        Manager().ShowPleaseWait(788);
        answer = Manager().ShowEmailOptions();
    }
    if (answer == 1) {
        RebuildOutlookBar();
        const int now = cSyncOption != nullptr ? cSyncOption->GetSyncOutlook() : 0;
        // Another mail client brings other default folders, so their ids are read again before any
        // view uses them. With no client left, the favourites are shown instead of mail.
        if (now != mailer) {
            Manager().LoadDefaultFolders();
            if (now != 0 && cMenuManager) {
                cMenuManager->EnableMailClientEntries(MF_ENABLED);
                cMenuManager->UpdateDataSourceTexts();
            }
            Manager().cDisplay = now != 0 ? 2 : 1024;
        }
        ShowKindView(Display());
    }
    // Reached after a cancelled dialog too, since the waiting notice was put up before the answer
    // was known.
    Manager().HidePleaseWait();
}

void CIHMDlg::OnFileOptions() {
    int answer = 0;
    {
        BusyGuard busy(&Manager());
        if (!busy.Acquired())
            return;
        // The window takes no input while the options are open, and is enabled again before the
        // view is rebuilt.
        EnableWindow(FALSE);
        answer = Manager().ShowFileOptions();
        EnableWindow(TRUE);
    }
    if (answer == 1)
        ShowKindView(Display());
    // Without favourites to take along, the bar's secure-browsing item offers to start it again.
    const int selected = wndBar.GetSafeHwnd() != nullptr ? wndBar.SelectedFolder() : -1;
    // Item 3 is the secure-browsing one only in the favourites folder, as in OnBarItem, so the
    // text is changed only while that folder is selected.
    const bool favouritesShown = selected >= 0 && selected < static_cast<int>(cBarKinds.size()) &&
                                 cBarKinds[selected] == 1024;
    if (favouritesShown && cSyncOption != nullptr && !cSyncOption->GetSyncIEBookmark() &&
        !cSyncOption->GetSyncFFBookmark())
        wndBar.ChangeItemText(3, MessageText(313));
}

void CIHMDlg::OnOtherOptions() {
    {
        BusyGuard busy(&Manager());
        if (!busy.Acquired())
            return;
        EnableWindow(FALSE);
        Manager().ShowOtherOptions();
        EnableWindow(TRUE);
    }
    if (cSyncOption == nullptr)
        return;
    cMainMenu.CheckMenuItem(32850, MF_BYCOMMAND | (cSyncOption->GetSyncAuto() ? MF_CHECKED : MF_UNCHECKED));
    // The favourites' entries follow the browser chosen there; with one, its favourites show.
    const bool noBrowser = cSyncOption->GetDesktopPolicy().GetBookmarkBrowser() == tvnSync::BrowserNone;
    if (cMenuManager)
        cMenuManager->EnableFavoritesEntries(noBrowser ? MF_GRAYED : MF_ENABLED);
    if (noBrowser)
        return;
    // Set before the view is built; ShowKindView forces a rebuild even though the display number
    // already matches.
    Manager().cDisplay = 1024;
    ShowKindView(1024);
}

void CIHMDlg::OnEmailAccounts() { Manager().ConfigurePOP(); }

void CIHMDlg::OnAbout() { Manager().ShowAbout(); }

void CIHMDlg::OnExportData() {
    // Without a mail client there is no data of this kind to export.
    if (cSyncOption == nullptr || cSyncOption->GetSyncOutlook() == 0)
        return;
    BusyGuard busy(&Manager());
    if (busy.Acquired())
        Manager().ShowExportDialog(EXPORT_KIND_DATA, 0);
}

void CIHMDlg::OnExportFiles() {
    BusyGuard busy(&Manager());
    if (busy.Acquired())
        Manager().ShowExportDialog(EXPORT_KIND_FILES, 0);
}

void CIHMDlg::OnExportFavourites() {
    BusyGuard busy(&Manager());
    if (busy.Acquired())
        Manager().ExportFavorites(u"", true, false, nullptr);
}

void CIHMDlg::OnDeviceInformation() { Manager().ShowDeviceInformation(); }

void CIHMDlg::OnItemsRestore() {
    BusyGuard busy(&Manager());
    if (!busy.Acquired())
        return;
    if (const int result = cList.RestoreAllSelectedItems(); result != 0 && result != 0x10059)
        WarnUser(result, 0);
}

void CIHMDlg::Reply(int mode) {
    if (Display() != 2)
        return;
    if (const int result = cList.ReplyToAllSelectedItems(mode); result != 0 && result != 0x10059)
        WarnUser(result, 0);
    PumpMessages();
}

void CIHMDlg::OnReplyCommand() {
    if (CheckSyncOptions())
        ReplyOrOpen();
}

void CIHMDlg::OnEditFavouriteCommand() { OnReplyCommand(); }

void CIHMDlg::OnReplyAllCommand() {
    BusyGuard busy(&Manager());
    if (busy.Acquired() && CheckSyncOptions())
        ReplyAllOrGo();
}

void CIHMDlg::OnForwardCommand() {
    if (CheckSyncOptions())
        OnForwardButton();
}

void CIHMDlg::OnRestoreFileTo() {
    if (Display() == 512 && gActionManager != nullptr) {
        BusyGuard busy(&Manager());
        if (busy.Acquired()) {
            std::list<std::u16string> ids;
            // Starting from -1 and then from the row last found visits each selected row once.
            // Only rows of the file kind are collected, so folders in the selection are left out.
            for (int row = cList.GetNextItem(-1, LVNI_SELECTED); row != -1;
                 row = cList.GetNextItem(row, LVNI_SELECTED)) {
                if (CDBList::KindFromText(cList.GetItemText(row, cList.KindColumn())) == tvnItem::kKindFile)
                    ids.push_back(cList.GetItemText(row, cList.IdColumn()));
            }
            if (!ids.empty()) {
                CDirDialog picker(GetSafeHwnd());
                if (picker.GetFolder(TRUE) && gActionManager->OnRestoreTo(ids, picker.m_strSelDir) != 0)
                    ShowMessage(MessageText(4470), MessageText(4471), 0, 1, 0);
            }
            cList.SetFocus();
            // Given back first, or RefreshMe would only note a pending refresh.
            busy.Release();
            RefreshMe(1);
        }
    }
    PumpMessages();
}

void CIHMDlg::OnHelp() {
    if (IBrandingDealer* branding = GetBrandingDealer())
        CDefaultBrowser::LaunchBrowser(branding->GetLink(u"faq2"));
}

void CIHMDlg::OnSupport() {
    if (IBrandingDealer* branding = GetBrandingDealer())
        CDefaultBrowser::LaunchBrowser(branding->GetLink(u"support"));
}

void CIHMDlg::OnUpdate() {
    // A non-zero result means the program has to end for the update.
    if (gActionManager != nullptr && gActionManager->TryToUpdate(false) != 0)
        EndDialog(EndExit);
}

void CIHMDlg::OnAutoSync() {
    if (cSyncOption == nullptr)
        return;
    // Turns the setting around; the menu mark follows and the change is saved at once.
    const bool on = !cSyncOption->GetSyncAuto();
    cSyncOption->SetSyncAuto(on);
    cMainMenu.CheckMenuItem(32850, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    cSyncOption->SaveModifications();
}

bool CIHMDlg::GetSelectedFolder(tvnItem::CSuperItem* folder) {
    HTREEITEM item = SelectedOrFirst();
    // False for an empty tree or a null pointer; the folder given is the tree's copy.
    return item != nullptr && folder != nullptr && FolderOf(item, *folder);
}

bool CIHMDlg::GetCalendarSelRange(long long& first, long long& last) {
    const LocalPeriod period = LocalDayRange(cPeriodFirst, cPeriodLast);
    first = period.first;
    last = period.last;
    return true;
}

// Answers 1 when the name is free and 0 when it is taken. Only A to Z are folded: Report and
// REPORT clash, while accented capitals stay distinct from their small forms. A row with the same
// id is passed over, so an item may keep its name or change only its case.
int CIHMDlg::isNewNameValidInList(const std::u16string& name, const std::u16string& id) {
    auto lower = [](std::u16string text) {
        for (char16_t& c : text) {
            if (c >= u'A' && c <= u'Z')
                c = static_cast<char16_t>(c - u'A' + u'a');
        }
        return text;
    };
    const std::u16string wanted = lower(name);
    for (int row = 0; row < cList.GetItemCount(); ++row) {
        if (lower(cList.GetItemText(row, ColumnName)) == wanted && cList.GetItemText(row, cList.IdColumn()) != id)
            return 0;
    }
    return 1;
}

void CIHMDlg::SetLogoBmp() {
    // Nothing more is done when the template has no logo control or it cannot be bound to the
    // member.
    if (GetDlgItem(1211) == nullptr || !cLogo.SubclassDlgItem(1211, this))
        return;
    cLogo.SetWindowText(u"");
    IBrandingDealer* branding = GetBrandingDealer();
    // Without a branding bitmap the control is not shown from here.
    if (HBITMAP logo = branding != nullptr ? branding->GetMainLogoBitmap() : nullptr) {
        cLogo.SetupBitmapButton(logo, 0, 0xFFFFFF, 0xFFFFFF);
        cLogo.ShowWindow(SW_SHOW);
    }
}

void CIHMDlg::CreateSplitters() {
    for (auto [splitter, id] : {std::pair{&cFolderSplitter, 1160}, std::pair{&cPreviewSplitter, 1161}}) {
        CWnd* place = GetDlgItem(id);
        if (place == nullptr)
            continue;
        // Measured before the placeholder is destroyed. The splitter takes over the id as well, so
        // the SPN_SIZED entries for 1160 and 1161 in the message map reach OnSplitterSized.
        const RECT box = ClientRectOf(*this, id);
        // The splitter takes its placeholder's place and id.
        ::DestroyWindow(place->GetSafeHwnd());
        splitter->Create(WS_CHILD, box, this, static_cast<UINT>(id));
    }
}
