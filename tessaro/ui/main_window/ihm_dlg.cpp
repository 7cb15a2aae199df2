#include "tessaro/ui/main_window/ihm_dlg.h"

#include "platform/drives/volume_calls.h"
#include "platform/text/encoding.h"
#include "platform/ui/controls/calendar_messages.h"
#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/controls/notifications.h"
#include "platform/ui/controls/standard_controls.h"
#include "platform/ui/controls/tree_view_messages.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_queue.h"
#include "platform/places/places.h"
#include "tessaro/interfaces/application_windows.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/window.h"
#include "platform/ui/kits/skin_kit.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/framework/tolvane_skin.h"
#include "tessaro/ui/main_window/main_window_helpers.h"
#include "tessaro/update/auto_update.h"
#include "tessaro/update/update_decorators.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

CIHMDlg* gMainWindow = nullptr;
int gOutlookBarKind = -1;

namespace {

constexpr int EndExit = 1;
constexpr int ColumnId = 1;
constexpr int ColumnKind = 2;
constexpr int ColumnName = 3;
constexpr int ColumnDate = 4;

std::mutex& QueryLock() {
    static std::mutex lock;
    return lock;
}
CIHMDlg::HomePageQuery& Query() {
    static CIHMDlg::HomePageQuery query;
    return query;
}

int AskUpdateService(std::u16string& page) {
    CSingletonAutoupdate* updates = CSingletonAutoupdate::GetInstance();
    if (updates == nullptr || updates->GetUpdate() == nullptr)
        return 1;
    return updates->GetUpdate()->GetHomePage(page);
}

const char16_t* KindWord(int kind) {
    switch (kind) {
    case 2:
        return u"MAIL";
    case 4:
        return u"CONTACT";
    case 32:
        return u"NOTE";
    case 64:
        return u"CALENDAR";
    case 128:
        return u"TASK";
    case 512:
        return u"FILE";
    case 1024:
        return u"FAVORITE";
    case 0x4000:
        return u"POST";
    case 2048:
        return u"DLIST";
    default:
        return u"";
    }
}

int KindOfWord(const std::u16string& word) {
    for (int kind : {2, 4, 32, 64, 128, 512, 1024, 0x4000, 2048}) {
        if (word == KindWord(kind))
            return kind;
    }
    return 0;
}

std::u16string NameOf(const tvnItem::CSuperItem& item) {
    tvnItem::CPyxItem* pyx = item.GetItem();
    if (auto* contact = dynamic_cast<tvnItem::CContactItem*>(pyx)) {
        std::u16string name = contact->GetcFirstName();
        if (!contact->GetcLastName().empty())
            name += (name.empty() ? u"" : u" ") + contact->GetcLastName();
        return name.empty() ? contact->GetcEmail1() : name;
    }
    if (auto* mail = dynamic_cast<tvnItem::CMailItem*>(pyx))
        return mail->GetcSubject();
    if (auto* note = dynamic_cast<tvnItem::CNotesItem*>(pyx))
        return note->GetcSubject();
    if (auto* bookmark = dynamic_cast<tvnItem::CBookMarkItem*>(pyx))
        return bookmark->GetcName();
    if (auto* file = dynamic_cast<tvnItem::CAttachedItem*>(pyx))
        return file->GetcName();
    return item.GetId();
}

std::u16string DateOf(const tvnItem::CSuperItem& item) {
    Time64Value modified;
    if (auto* entry = dynamic_cast<tvnItem::CCalendarItem*>(item.GetItem()))
        modified = entry->GetcDate1();
    else
        item.GetcDateModif(modified);
    const std::time_t when = static_cast<std::time_t>(modified.Get());
    std::tm local{};
    if (when == 0 || localtime_r(&when, &local) == nullptr)
        return u"";
    char text[32];
    std::strftime(text, sizeof text, "%m/%d/%Y %H:%M", &local);
    return platform::Utf8ToUtf16(text);
}

} // namespace

struct HomePageShared {
    std::atomic<bool> running{false};
    std::atomic<HWND> window{nullptr};
};

void CHomePageView::OnBeforeNavigate2(LPCWSTR url, DWORD, LPCWSTR, std::vector<BYTE>&, LPCWSTR, BOOL* cancel) {
    const std::u16string address = url != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(url)) : u"";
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
    if (CWnd* owner = GetParent())
        owner->PostMessage(WM_HOMEPAGE_NAVSTATE, command == CSC_NAVIGATEFORWARD ? 1 : 2, enable);
}

void CHomePageView::OnDocumentComplete(LPCWSTR) { cComplete = true; }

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
ON_NOTIFY(NM_CLICK, 1002, &CIHMDlg::OnListClick)
ON_NOTIFY(NM_DBLCLK, 1002, &CIHMDlg::OnListDblClk)
ON_NOTIFY(NM_RCLICK, 1002, &CIHMDlg::OnListRClick)
ON_NOTIFY(NM_RETURN, 1002, &CIHMDlg::OnListRClick)
ON_NOTIFY(LVN_KEYDOWN, 1002, &CIHMDlg::OnListKeyDown)
ON_NOTIFY(HDN_ITEMCLICK, 0, &CIHMDlg::OnHeaderClicked)
ON_NOTIFY(NM_CLICK, 1025, &CIHMDlg::OnTreeClick)
ON_NOTIFY(TVN_SELCHANGING, 1025, &CIHMDlg::OnTreeSelChanging)
ON_NOTIFY(TVN_SELCHANGED, 1025, &CIHMDlg::OnTreeSelChanged)
ON_BN_CLICKED(1001, &CIHMDlg::OnEmailButton)
ON_BN_CLICKED(1003, &CIHMDlg::OnContactButton)
ON_BN_CLICKED(1004, &CIHMDlg::OnCalendarButton)
ON_BN_CLICKED(1005, &CIHMDlg::OnTasksButton)
ON_BN_CLICKED(1006, &CIHMDlg::OnNotesButton)
ON_BN_CLICKED(1011, &CIHMDlg::OnFavouritesButton)
ON_BN_CLICKED(1012, &CIHMDlg::OnFilesButton)
ON_BN_CLICKED(1013, &CIHMDlg::RemoveItems)
ON_BN_CLICKED(1007, &CIHMDlg::OnSynchronizeButton)
ON_BN_CLICKED(1015, &CIHMDlg::OnRestoreButton)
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
END_MESSAGE_MAP()

CIHMDlg::CIHMDlg(CWnd* parent) : CDialogFather(MainWindowTemplate, parent) {
    // The template's list, tree and month calendar.
    platform::RegisterStandardControls();
    gMainWindow = this;
    if (gWindowsManager == nullptr)
        cFallbackManager = std::make_unique<WindowsManager>();
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    tvnSync::IProfile* profile = nullptr;
    if (manager != nullptr && manager->GetCurrentProfile(profile) == 0 && profile != nullptr)
        cSyncOption = profile->GetSyncOption();
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    cPeriodFirst = cPeriodLast = now;
}

CIHMDlg::~CIHMDlg() {
    StopHomePageThread();
    if (gWindowsManager != nullptr)
        gWindowsManager->RemoveWindow(this);
    if (gMainWindow == this)
        gMainWindow = nullptr;
    cMenuManager.reset();
}

WindowsManager& CIHMDlg::Manager() {
    if (gWindowsManager == nullptr && !cFallbackManager)
        cFallbackManager = std::make_unique<WindowsManager>();
    return gWindowsManager != nullptr ? *gWindowsManager : *cFallbackManager;
}

tvnDB::CDB* CIHMDlg::Store() const {
    if (gWindowsManager != nullptr && gWindowsManager->GetDB() != nullptr)
        return gWindowsManager->GetDB();
    return gActionManager != nullptr ? gActionManager->GetCurrentDB() : nullptr;
}

int CIHMDlg::Display() const {
    if (gWindowsManager != nullptr)
        return gWindowsManager->cDisplay;
    return cFallbackManager ? cFallbackManager->cDisplay : 0;
}

void CIHMDlg::SetHomePageQuery(HomePageQuery query) {
    std::lock_guard guard(QueryLock());
    Query() = std::move(query);
}

std::u16string CIHMDlg::GetLocalHomePage() { return u"res://tessaro.exe/655"; }

BOOL CIHMDlg::OnInitDialog() {
    TraceWrite(20, u"CIHMDlg::OnInitDialog IN");
    cHomeLink.clear();
    int mailer = cSyncOption != nullptr ? cSyncOption->GetSyncOutlook() : 0;
    const char16_t* names[] = {u"Outlook", u"Outlook", u"Outlook Express", u"Windows Mail", u"Exchange"};
    SetCataloguePlaceholders(GetPlaceholderValue(u"%CUSTOMERNAME%"), GetPlaceholderValue(u"%PRODUCTNAME%"),
                             names[mailer >= 1 && mailer <= 4 ? mailer : 0], GetPlaceholderValue(u"%KEYNAME%"));
    cMenuManager = std::make_unique<CMenuManager>(&cMainMenu, &cFolderMenu, nullptr);
    gMenuManager = cMenuManager.get();
    CDialogFather::OnInitDialog();
    Manager().AddMainWindow(this, this);

    cList.SubclassDlgItem(1002, this);
    cTree.SubclassDlgItem(1025, this);
    cList.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    cList.InsertColumn(0, u"", LVCFMT_LEFT, 0);
    cList.InsertColumn(ColumnId, u"", LVCFMT_LEFT, 0);
    cList.InsertColumn(ColumnKind, u"", LVCFMT_LEFT, 0);
    cList.InsertColumn(ColumnName, reinterpret_cast<LPCWSTR>(GetLocalizedString(584).c_str()), LVCFMT_LEFT, 360);
    cList.InsertColumn(ColumnDate, u"", LVCFMT_LEFT, 160);

    if (CWnd* place = GetDlgItem(1358)) {
        RECT box{};
        place->GetWindowRect(&box);
        POINT topLeft{box.left, box.top};
        ScreenToClient(&topLeft);
        const RECT client{topLeft.x, topLeft.y, topLeft.x + box.right - box.left, topLeft.y + box.bottom - box.top};
        cHomePage.Create(nullptr, nullptr, WS_CHILD | WS_BORDER, client, this, 1358 + 10000, nullptr);
    }
    if (GetTolvaneSkin().IsSkinned())
        SkinSetWindowSkin(GetSafeHwnd(), reinterpret_cast<LPCWSTR>(u"MainTolvaneFrame"));
    cMenuManager->InitFolderMenu(1);
    cMenuManager->InitMainMenu(this, 1);
    SetButtonTexts();
    Manager().cBusy = 0;
    cViewReady = 1;
    ShowStartView(true);
    if (gActionManager != nullptr && !gActionManager->GetWindowTitle().empty())
        SetWindowText(gActionManager->GetWindowTitle());
    else
        SetWindowText(ProductDisplayName());
    SetDlgItemText(1115, GetLocalizedString(584));
    Layout();
    ShowWindow(SW_SHOWMAXIMIZED);
    if (cSyncOption != nullptr && cSyncOption->isPCFormatted())
        ShowMessage(GetLocalizedString(1813), u"", 0, 1, 0);
    if (cOnShown)
        PostMessage(WM_MAINWINDOW_SHOWN, 0, 0);
    TraceWrite(20, u"CIHMDlg::OnInitDialog OUT");
    return TRUE;
}

void CIHMDlg::SetButtonTexts() {
    const struct {
        int id;
        int message;
    } texts[] = {{1009, 1030}, {1013, 1026}, {1010, 1032}, {1018, 1033}, {1019, 1028}, {1001, 1092},
                 {1003, 1072}, {1005, 1097}, {1006, 1094}, {1004, 1065}, {1011, 1079}, {1012, 1289},
                 {1007, 1112}, {1015, 920},  {1408, 1059}, {1059, 390},  {1060, 775}};
    for (const auto& text : texts) {
        if (GetDlgItem(text.id) != nullptr)
            SetDlgItemText(text.id, GetLocalizedString(text.message));
    }
    const bool source = cSyncOption == nullptr || cSyncOption->isSourcePC();
    const int exchange = cSyncOption != nullptr ? cSyncOption->GetSyncExchange(0) : 0;
    SetDlgItemText(1020, GetLocalizedString(SendsAndReceives(source, exchange) ? 4243 : 791));
}

BOOL CIHMDlg::PreTranslateMessage(MSG* message) {
    // Neither Enter nor Escape closes the main window.
    if (message->message == WM_KEYDOWN && (message->wParam == VK_RETURN || message->wParam == VK_ESCAPE))
        return TRUE;
    return CDialogFather::PreTranslateMessage(message);
}

void CIHMDlg::Update(Observable* source, INotification* notification) {
    CDialogFather::Update(source, notification);
    if (auto* tray = dynamic_cast<CTrayNotification*>(notification); tray != nullptr && tray->GetEvent() == 1)
        ShowWindow((GetStyle() & WS_MAXIMIZE) != 0 ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
}

bool CIHMDlg::KindSynchronised(int kind) const {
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
        return cSyncOption->GetSyncIEBookmark() || cSyncOption->GetSyncFFBookmark();
    default:
        if ((kind & 0x20) != 0)
            return cSyncOption->GetSyncNotes();
        return true;
    }
}

int CIHMDlg::KindMessage(int kind) const {
    switch (kind) {
    case 2:
        return 1142;
    case 4:
        return 1140;
    case 64:
        return 1139;
    case 128:
        return 1168;
    case 1024:
        return 1129;
    default:
        return 1160;
    }
}

bool CIHMDlg::CheckSyncOptions() {
    const int display = Display();
    const bool covered = display == 512 ? true
                         : (display == 2 || display == 4 || display == 32 || display == 64 || display == 128 ||
                            display == 1024)
                             ? KindSynchronised(display)
                             : false;
    TraceWrite(40, u"CIHMDlg::CheckSyncOptions OUT [%d]", covered ? 1 : 0);
    return covered;
}

void CIHMDlg::ShowControls(int message, int list, int calendarView, int tree, int monthCalendar, int calendarFrame,
                           int splitter, int homePage) {
    auto show = [this](int id, int command) {
        if (CWnd* control = GetDlgItem(id))
            control->ShowWindow(command);
    };
    show(1114, message);
    show(1002, list);
    show(1017, list != 0 && Display() == 2 ? SW_SHOW : SW_HIDE);
    show(1161, SW_HIDE);
    show(1160, SW_HIDE);
    (void)calendarView;
    show(1025, tree);
    show(1349, monthCalendar);
    show(1095, calendarFrame);
    (void)splitter;
    if (cHomePage.GetSafeHwnd() != nullptr)
        cHomePage.ShowWindow(homePage);
    for (int id : {1115, 1141, 1142, 1059, 1060})
        show(id, SW_HIDE);
    if (tree != 0)
        show(1115, SW_SHOW);
}

void CIHMDlg::fOnItem(int kind) {
    TraceWrite(40, u"CIHMDlg::fOnItem() IN");
    BusyGuard busy(&Manager());
    if (!busy.Acquired())
        return;
    Manager().cDisplay = (kind & 0x20) != 0 ? 32 : kind;
    const int display = Manager().cDisplay;
    const bool synchronised = KindSynchronised(display);
    ShowControls(synchronised ? SW_HIDE : SW_SHOW, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE);
    if (!synchronised) {
        SetDlgItemText(1114, GetLocalizedString(KindMessage(display)));
    } else {
        cFolderNotice = 0;
        if (display == 512) {
            SetDlgItemText(1009, GetLocalizedString(919));
            SetDlgItemText(1010, GetLocalizedString(1045));
        } else if (display == 2) {
            SetButtonTexts();
        }
        if (display == 2 || display == 512 || display == 1024) {
            ShowControls(SW_HIDE, SW_SHOW, SW_HIDE, SW_SHOW, SW_HIDE, SW_HIDE, SW_SHOW, SW_HIDE);
            // Selecting the start folder needs the tree's selection events.
            cViewReady = 0;
            Manager().cBusy = 0;
            BuildTree(display);
            Manager().cBusy = 1;
            cViewReady = 1;
        } else if (display == 64) {
            // The calendar's entries of the period are listed beside the month calendar.
            ShowControls(SW_HIDE, SW_SHOW, SW_HIDE, SW_HIDE, SW_SHOW, SW_HIDE, SW_HIDE, SW_HIDE);
        } else {
            ShowControls(SW_HIDE, SW_SHOW, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE);
        }
    }
    if (cMenuManager)
        cMenuManager->SetEditMenuState(1, 0, display, 0, 0, 1, 1);
    Layout();
    TraceWrite(40, u"CIHMDlg::fOnItem() OUT");
}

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
    if (cList.GetItemCount() == 0)
        refresh_Liste();
}
void CIHMDlg::OnBcalendar(int force) {
    if (Display() != 64 || force == 1)
        fOnItem(64);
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
    gOutlookBarKind = -1;
    if (homePage) {
        OnHomePage();
        return;
    }
    if (cSyncOption == nullptr || cSyncOption->GetSyncFile())
        OnMydocuments(1);
    else if (cSyncOption->GetSyncIEBookmark() || cSyncOption->GetSyncFFBookmark())
        OnBookmark(1);
    else
        OnEmail(1);
}

HTREEITEM CIHMDlg::AddFolderNode(HTREEITEM parent, const tvnItem::CSuperItem& folder) {
    auto* pyx = dynamic_cast<tvnItem::CFolder*>(folder.GetItem());
    const std::u16string name = pyx != nullptr ? pyx->GetcNom() : folder.GetId();
    HTREEITEM node = cTree.InsertItem(reinterpret_cast<LPCWSTR>(name.c_str()), parent, TVI_LAST);
    cFolderNodes.push_back(std::make_unique<tvnItem::CSuperItem>(folder));
    cTree.SetItemData(node, reinterpret_cast<DWORD_PTR>(cFolderNodes.back().get()));
    return node;
}

void CIHMDlg::BuildTree(int kind) {
    cTree.DeleteAllItems();
    cFolderNodes.clear();
    tvnDB::CDB* store = Store();
    if (store == nullptr)
        return;
    tvnDB::SuperItemList folders;
    if (store->GetItemList(folders, u"ALL", 1, tvnItem::kKindFolder) != 0)
        return;
    const int wanted = kind == 2 ? 230 : kind;
    std::map<std::u16string, HTREEITEM> nodes;
    std::list<const tvnItem::CSuperItem*> pending;
    for (const tvnItem::CSuperItem& folder : folders) {
        auto* pyx = dynamic_cast<tvnItem::CFolder*>(folder.GetItem());
        if (pyx != nullptr && (pyx->GetcItemType() & wanted) != 0)
            pending.push_back(&folder);
    }
    // Parents before children, whatever order the store gives.
    bool progress = true;
    while (!pending.empty() && progress) {
        progress = false;
        for (auto it = pending.begin(); it != pending.end();) {
            const std::u16string parentId = (*it)->GetIdParent();
            bool parentPending = false;
            for (const tvnItem::CSuperItem* other : pending)
                parentPending = parentPending || other->GetId() == parentId;
            if (parentPending) {
                ++it;
                continue;
            }
            const auto parent = nodes.find(parentId);
            nodes[(*it)->GetId()] = AddFolderNode(parent != nodes.end() ? parent->second : TVI_ROOT, **it);
            it = pending.erase(it);
            progress = true;
        }
    }
    std::u16string start;
    if (kind == 2)
        start = Manager().cDefaultFolderId[1];
    else if (kind == 1024)
        start = Manager().cDefaultFolderId[11];
    else
        start = Manager().cDefaultFolderId[12];
    HTREEITEM select = FindFolderItem(start);
    if (select == nullptr)
        select = cTree.GetRootItem();
    if (select != nullptr) {
        cTree.SelectItem(select);
        cTree.Expand(select, TVE_EXPAND);
        tvnItem::CSuperItem folder(tvnItem::kKindFolder);
        if (FolderOf(select, folder)) {
            auto* pyx = dynamic_cast<tvnItem::CFolder*>(folder.GetItem());
            if (gOutlookBarKind == -1 || gOutlookBarKind == kind)
                SetFolderDisplay(select, kind, pyx != nullptr ? pyx->GetcSync() : 0);
        }
    }
}

bool CIHMDlg::FolderOf(HTREEITEM item, tvnItem::CSuperItem& folder) const {
    if (item == nullptr)
        return false;
    auto* node = reinterpret_cast<tvnItem::CSuperItem*>(cTree.GetItemData(item));
    if (node == nullptr)
        return false;
    folder = *node;
    return true;
}

std::u16string CIHMDlg::FolderIdOf(HTREEITEM item) const {
    tvnItem::CSuperItem folder(tvnItem::kKindFolder);
    return FolderOf(item, folder) ? folder.GetId() : std::u16string();
}

HTREEITEM CIHMDlg::SelectedOrFirst() const {
    HTREEITEM item = cTree.GetSelectedItem();
    return item != nullptr ? item : cTree.GetRootItem();
}

HTREEITEM CIHMDlg::FindFolderItem(const std::u16string& id) const {
    if (id.empty())
        return nullptr;
    std::vector<HTREEITEM> walk;
    for (HTREEITEM item = cTree.GetRootItem(); item != nullptr; item = cTree.GetNextSiblingItem(item))
        walk.push_back(item);
    while (!walk.empty()) {
        HTREEITEM item = walk.back();
        walk.pop_back();
        if (FolderIdOf(item) == id)
            return item;
        for (HTREEITEM child = cTree.GetChildItem(item); child != nullptr; child = cTree.GetNextSiblingItem(child))
            walk.push_back(child);
    }
    return nullptr;
}

void CIHMDlg::SetFolderDisplay(HTREEITEM, int kindMask, DWORD syncFlags) {
    if (CWnd* notice = GetDlgItem(1131))
        notice->ShowWindow(SW_HIDE);
    if (kindMask == 0)
        return;
    const bool listed = (kindMask == 2 || kindMask == 512 || kindMask == 1024 || kindMask == 230);
    if (listed && (syncFlags & FolderSelectedForSync) != 0) {
        GetDlgItem(1002)->ShowWindow(SW_SHOW);
        GetDlgItem(1017)->ShowWindow(Display() == 2 ? SW_SHOW : SW_HIDE);
        cFolderNotice = 0;
    } else if (Display() != 64) {
        GetDlgItem(1002)->ShowWindow(SW_HIDE);
        GetDlgItem(1017)->ShowWindow(SW_HIDE);
        SetDlgItemText(1131, GetLocalizedString(Display() == 512 ? 1145 : 1144));
        GetDlgItem(1131)->ShowWindow(SW_SHOW);
        cFolderNotice = 1;
    }
}

void CIHMDlg::refresh_Liste() {
    TraceWrite(40, u"CIHMDlg::refresh_Liste() IN");
    if (!CheckSyncOptions())
        return;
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
    std::u16string folderId = FolderIdOf(SelectedOrFirst());
    if (display == 2 || display == 512 || display == 1024) {
        if (folderId.empty())
            folderId = display == 2 ? Manager().cDefaultFolderId[1] : u"ROOT";
    } else {
        folderId = u"ALL";
    }
    FillList(display == 2 ? 0x4002 : display, folderId);
    TraceWrite(40, u"CIHMDlg::refresh_Liste() OUT");
}

void CIHMDlg::FillList(int kindMask, const std::u16string& folderId) {
    cList.DeleteAllItems();
    cPreviewRow = 0;
    tvnDB::CDB* store = Store();
    if (store == nullptr)
        return;
    std::vector<tvnItem::CSuperItem> rows;
    for (int kind : {2, 4, 32, 64, 128, 512, 1024, 0x4000}) {
        if ((kindMask & kind) == 0)
            continue;
        tvnDB::SuperItemList items;
        if (store->GetItemList(items, folderId, 1, kind) != 0)
            continue;
        for (tvnItem::CSuperItem& item : items) {
            DWORD state = 0;
            item.GetcState(state);
            if (kind == 64) {
                auto* entry = dynamic_cast<tvnItem::CCalendarItem*>(item.GetItem());
                const LocalPeriod period = LocalDayRange(cPeriodFirst, cPeriodLast);
                if (entry != nullptr && Display() == 64 && folderId == u"ALL" &&
                    (entry->GetcDate2().Get() < period.first - 31LL * 86400 ||
                     entry->GetcDate1().Get() > period.last + 31LL * 86400))
                    continue;
            }
            rows.push_back(std::move(item));
        }
    }
    int index = 0;
    for (const tvnItem::CSuperItem& item : rows) {
        const std::u16string name = NameOf(item);
        const int row = cList.InsertItem(index++, u"");
        cList.SetItemText(row, ColumnId, reinterpret_cast<LPCWSTR>(item.GetId().c_str()));
        cList.SetItemText(row, ColumnKind, reinterpret_cast<LPCWSTR>(KindWord(item.GetKind())));
        cList.SetItemText(row, ColumnName, reinterpret_cast<LPCWSTR>(name.c_str()));
        const std::u16string date = DateOf(item);
        cList.SetItemText(row, ColumnDate, reinterpret_cast<LPCWSTR>(date.c_str()));
    }
    cList.Invalidate();
}

void CIHMDlg::OnClickTreeAction(HTREEITEM item) {
    tvnItem::CSuperItem folder(tvnItem::kKindFolder);
    if (!FolderOf(item, folder))
        return;
    auto* pyx = dynamic_cast<tvnItem::CFolder*>(folder.GetItem());
    const int kindMask = pyx != nullptr ? pyx->GetcItemType() : 0;
    const DWORD flags = pyx != nullptr ? pyx->GetcSync() : 0;
    if (kindMask == 4 || kindMask == 64 || kindMask == 128 || (kindMask & 0x20) != 0) {
        fOnItem(kindMask);
    } else if (cViewReady == 1) {
        BusyGuard busy(&Manager());
        if (busy.Acquired())
            SetFolderDisplay(item, Display(), flags);
    }
    refresh_Liste();
    UpdateEditMenu();
}

void CIHMDlg::OnTreeSelChanging(NMHDR*, LRESULT* result) { *result = Manager().cBusy != 0 ? 1 : 0; }

void CIHMDlg::OnTreeSelChanged(NMHDR*, LRESULT* result) {
    if (Manager().cBusy != 0) {
        *result = 1;
        return;
    }
    HTREEITEM item = SelectedOrFirst();
    if (item != nullptr && (Display() == 2 || Display() == 1024 || Display() == 512))
        OnClickTreeAction(item);
    *result = 0;
}

void CIHMDlg::OnTreeClick(NMHDR*, LRESULT* result) {
    UpdateEditMenu();
    cPreviewRow = 0;
    *result = 0;
}

void CIHMDlg::UpdateEditMenu() {
    if (!cMenuManager)
        return;
    const std::u16string folderId = FolderIdOf(SelectedOrFirst());
    const bool outbox = !folderId.empty() && folderId == Manager().cDefaultFolderId[4];
    const bool deleted = Display() == 2 && !folderId.empty() && folderId == Manager().cDefaultFolderId[3];
    const bool valid = Display() == 64 || cList.GetSelectedCount() > 0;
    cMenuManager->SetEditMenuState(1, outbox ? 1 : 0, Display(), 0, deleted ? 1 : 0, 0, valid ? 1 : 0);
}

void CIHMDlg::SetEmailData(int row) {
    cPreviewText.clear();
    tvnDB::CDB* store = Store();
    if (row < 0 || row >= cList.GetItemCount() || store == nullptr)
        return;
    const std::u16string id = cList.GetItemText(row, ColumnId);
    int kind = KindOfWord(cList.GetItemText(row, ColumnKind));
    if ((kind & 0x4002) == 0)
        kind = 2;
    tvnItem::CSuperItem item(kind);
    item.SetcId(id);
    int state = 0;
    if (store->SearchItem(&item, &state, 6) != 0 || state != tvnDB::kSearchFound)
        return;
    if (auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem()))
        cPreviewText = mail->GetcBody();
}

void CIHMDlg::OnListClick(NMHDR*, LRESULT* result) {
    if (cList.GetSelectedCount() == 1) {
        const int row = cList.GetNextItem(-1, LVNI_SELECTED);
        if (row != -1 && Display() == 2 && row != cPreviewRow)
            SetEmailData(row);
        else if (row != -1 && Display() != 2)
            cPreviewText.clear();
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

void CIHMDlg::OpenSelected() {
    for (int row = cList.GetNextItem(-1, LVNI_SELECTED); row != -1; row = cList.GetNextItem(row, LVNI_SELECTED)) {
        const int kind = KindOfWord(cList.GetItemText(row, ColumnKind));
        const int result = Manager().OpenItemById(cList.GetItemText(row, ColumnId), kind);
        if (result != 0)
            WarnUser(result, 0);
    }
}

void CIHMDlg::OnListRClick(NMHDR*, LRESULT* result) {
    UpdateEditMenu();
    if (cMenuManager)
        cMenuManager->ShowItemMenu(this);
    *result = 0;
}

void CIHMDlg::OnListKeyDown(NMHDR* header, LRESULT* result) {
    auto* key = reinterpret_cast<NMLVKEYDOWN*>(header);
    *result = (key->wVKey == VK_PRIOR || key->wVKey == VK_NEXT) ? 1 : 0;
    if (key->wVKey == VK_DELETE) {
        RemoveItems();
    } else if ((key->wVKey == VK_UP || key->wVKey == VK_DOWN) && cList.GetSelectedCount() == 1 && !cArrowGuard) {
        cArrowGuard = true;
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
    if (click->iButton != 0)
        return;
    SortSetting& sort = Manager().cSort[Display()];
    sort.column = click->iItem;
    sort.reverse = sort.reverse != 0 ? 0 : 1;
}

void CIHMDlg::RemoveItems() {
    TraceWrite(40, u"CIHMDlg::RemoveItems IN");
    BusyGuard busy(&Manager());
    if (!busy.Acquired())
        return;
    tvnDB::CDB* store = Store();
    CEventUserSync* sync = Manager().GetUserSync();
    if (store == nullptr)
        return;
    std::vector<int> rows;
    for (int row = cList.GetNextItem(-1, LVNI_SELECTED); row != -1; row = cList.GetNextItem(row, LVNI_SELECTED))
        rows.push_back(row);
    int failure = 0;
    store->beginTransaction();
    const std::u16string trash = Manager().cDefaultFolderId[3];
    const std::u16string folderId = FolderIdOf(SelectedOrFirst());
    for (int row : rows) {
        const std::u16string id = cList.GetItemText(row, ColumnId);
        const int kind = KindOfWord(cList.GetItemText(row, ColumnKind));
        int result = 0;
        if ((kind == 2 || kind == 0x4000) && !trash.empty() && folderId != trash) {
            tvnItem::CSuperItem item(kind);
            item.SetcId(id);
            int state = 0;
            result = store->SearchItem(&item, &state, 1);
            if (result == 0 && state == tvnDB::kSearchFound)
                result = sync != nullptr ? sync->MoveTo(&item, trash) : CEventUserSync::MoveTo(store, &item, trash);
        } else {
            result = CEventUserSync::Supress(store, id, 8, kind, folderId);
        }
        if (result != 0 && failure == 0)
            failure = result;
    }
    store->CommitTransaction();
    // Rows go bottom-up, so the indexes of those above stay right.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        cList.DeleteItem(*it);
    busy.Release();
    if (failure != 0)
        WarnUser(failure, 0);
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
    BusyGuard busy(&Manager());
    if (!busy.Acquired() || !CheckSyncOptions())
        return;
    const int display = Display();
    if (display == 512)
        return;
    Manager().NewItem(display, display == 1024 ? FolderIdOf(SelectedOrFirst()) : std::u16string());
}

void CIHMDlg::ChangeStatus(int status) {
    BusyGuard busy(&Manager());
    if (!busy.Acquired() || Display() != 2)
        return;
    CEventUserSync* sync = Manager().GetUserSync();
    if (sync == nullptr)
        return;
    for (int row = cList.GetNextItem(-1, LVNI_SELECTED); row != -1; row = cList.GetNextItem(row, LVNI_SELECTED)) {
        const std::u16string id = cList.GetItemText(row, ColumnId);
        const int result = status == 1 ? sync->SetRead(id, 2) : sync->SetUnread(id, 2);
        if (result != 0) {
            WarnUser(result, 0);
            break;
        }
    }
}

void CIHMDlg::RefreshMe(int flags) {
    CDialogFather::RefreshMe();
    if ((flags & 1) == 0)
        return;
    if (Manager().cBusy != 0) {
        // A command holds the flag: the refresh waits for its end, the flag stays its.
        Manager().cRefreshPending = true;
        return;
    }
    refresh_Liste();
}

LRESULT CIHMDlg::OnRefreshMessage(WPARAM, LPARAM) {
    RefreshMe(1);
    return 0;
}

void CIHMDlg::fOnSync(int mask) {
    TraceWrite(40, u"CIHMDlg::fOnSync IN");
    try {
        bool allowed = true;
        if (cSyncOption != nullptr && !cSyncOption->isSourcePC()) {
            if (cSyncOption->GetSyncOutlook() == 4 && (mask & 1) != 0) {
                mask = 1;
            } else {
                ShowMessage(GetLocalizedString(1575), u"", 0, 1, 0);
                allowed = false;
            }
        }
        if (allowed) {
            BusyGuard busy(&Manager());
            if (busy.Acquired() && gActionManager != nullptr) {
                gActionManager->SyncWithProgressDialog(mask, 0, false);
                busy.Release();
                cCategory = u"ALL";
                const int display = Display();
                if (display == 2 || display == 4 || display == 32 || display == 64 || display == 128 ||
                    display == 512 || display == 1024)
                    ShowKindView(display);
            }
        }
    } catch (...) {
        TraceWrite(10, u"CIHMDlg::fOnSync CATCH 2");
    }
    refresh_Liste();
    TraceWrite(40, u"CIHMDlg::fOnSync OUT");
}

void CIHMDlg::OnSynchronizeButton() { fOnSync(15); }

void CIHMDlg::OnRestoreButton() {
    RECT box{};
    if (CWnd* button = GetDlgItem(1015))
        button->GetWindowRect(&box);
    if (cMenuManager)
        cMenuManager->ShowButtonMenu(this, box.left, box.bottom, 3);
}

void CIHMDlg::OnHomePage() {
    TraceWrite(40, u"CIHMDlg::OnHomePage IN");
    if (CWnd* notice = GetDlgItem(1131))
        notice->ShowWindow(SW_HIDE);
    for (int id : {1016, 1476}) {
        if (CWnd* button = GetDlgItem(id))
            button->ShowWindow(SW_SHOW);
    }
    if (Display() != DisplayHomePage) {
        Manager().cDisplay = DisplayHomePage;
        if (cMenuManager)
            cMenuManager->SetEditMenuState(1, 0, DisplayHomePage, 0, 0, 1, 1);
        ShowControls(SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE, SW_HIDE, SW_SHOW);
    }
    StartHomePageThread();
    TraceWrite(40, u"CIHMDlg::OnHomePage OUT");
}

bool CIHMDlg::HomePageWorkerRunning() const { return cHomeShared && cHomeShared->running.load(); }

void CIHMDlg::StartHomePageThread() {
    if (HomePageWorkerRunning() || cHomeLoaded)
        return;
    HomePageQuery query;
    {
        std::lock_guard guard(QueryLock());
        query = Query();
    }
    if (!query)
        query = AskUpdateService;
    cHomeShared = std::make_shared<HomePageShared>();
    cHomeShared->running = true;
    cHomeShared->window = GetSafeHwnd();
    // The worker only asks the update service and posts the answer; the window
    // chooses the link and navigates. It never waits for the worker.
    std::thread([shared = cHomeShared, query] {
        std::u16string page;
        int answer = 1;
        try {
            answer = query(page);
        } catch (...) {
            answer = 1;
        }
        HWND window = shared->window.load();
        auto* text = new std::u16string(page);
        if (window == nullptr || PostMessageW(window, WM_HOMEPAGE_ANSWER, static_cast<WPARAM>(answer),
                                              reinterpret_cast<LPARAM>(text)) == FALSE)
            delete text;
        shared->running = false;
    }).detach();
}

void CIHMDlg::StopHomePageThread() {
    if (cHomeShared) {
        // The worker may outlive the window: it then posts to no one.
        cHomeShared->window = nullptr;
        cHomeShared.reset();
    }
}

LRESULT CIHMDlg::OnHomePageAnswer(WPARAM answer, LPARAM lParam) {
    std::unique_ptr<std::u16string> page(reinterpret_cast<std::u16string*>(lParam));
    int loadedAccount = 1;
    if (answer != 0 || page == nullptr || page->empty()) {
        cHomeLink = GetLocalHomePage();
    } else if (gActionManager != nullptr && gActionManager->HasOnlineCredentials()) {
        cHomeLink = GetLocalHomePage();
        loadedAccount = 1;
    } else {
        cHomeLink = GetLocalHomePage();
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

LRESULT CIHMDlg::OnShown(WPARAM, LPARAM) {
    if (auto hook = std::move(cOnShown))
        hook(*this);
    return 0;
}

LRESULT CIHMDlg::OnLoginSuccess(WPARAM, LPARAM) { return 0; }
LRESULT CIHMDlg::OnLogoutSuccess(WPARAM, LPARAM) { return 0; }

void CIHMDlg::OnHibernateOrStandBy(WPARAM event) {
    TraceWrite(40, u"CIHMDlg::OnHibernateOrStandBy IN");
    if (event != PBT_APMQUERYSUSPEND && event != PBT_APMRESUMESUSPEND && event != PBT_APMRESUMEAUTOMATIC)
        return;
    std::u16string drive = GetApplication() != nullptr ? GetApplication()->GetDataDrive() : u"";
    TraceWrite(40, u"CIHMDlg::OnHibernateOrStandBy lDrive = <%s>", drive);
    if (!drive.empty() && drive.back() != u'\\')
        drive += u'\\';
    char16_t name[261] = {};
    char16_t system[261] = {};
    DWORD serial = 0, length = 0, flags = 0;
    if (drive.empty() || GetVolumeInformationW(reinterpret_cast<LPCWSTR>(drive.c_str()),
                                               reinterpret_cast<LPWSTR>(name), 261, &serial, &length, &flags,
                                               reinterpret_cast<LPWSTR>(system), 261) == FALSE) {
        OnExit();
        return;
    }
    if (gActionManager == nullptr)
        return;
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    tvnSync::IProfile* profile = nullptr;
    if (manager != nullptr)
        manager->GetCurrentProfile(profile);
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
            std::error_code error;
            for (auto entry = std::filesystem::directory_iterator(temp, error);
                 !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
                std::error_code removal;
                if (entry->is_regular_file(removal) && !entry->is_symlink(removal))
                    std::filesystem::remove(entry->path(), removal);
            }
        }
    }
    cMenuManager.reset();
    if (IApplication* application = GetApplication())
        application->RequestExit();
    TraceWrite(40, u"CIHMDlg::fOnClose OUT");
}

void CIHMDlg::OnClose() {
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
    Manager().ExitMainWindow();
    return 0;
}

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
    StopHomePageThread();
    EndDialog(MainDialogStartOver);
}

void CIHMDlg::OnAutoSync() {
    if (cSyncOption == nullptr)
        return;
    const bool on = !cSyncOption->GetSyncAuto();
    cSyncOption->SetSyncAuto(on);
    cMainMenu.CheckMenuItem(32850, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    cSyncOption->SaveModifications();
}

bool CIHMDlg::GetSelectedFolder(tvnItem::CSuperItem* folder) {
    HTREEITEM item = SelectedOrFirst();
    return item != nullptr && folder != nullptr && FolderOf(item, *folder);
}

bool CIHMDlg::GetCalendarSelRange(long long& first, long long& last) {
    const LocalPeriod period = LocalDayRange(cPeriodFirst, cPeriodLast);
    first = period.first;
    last = period.last;
    return true;
}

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
        if (lower(cList.GetItemText(row, ColumnName)) == wanted && cList.GetItemText(row, ColumnId) != id)
            return 0;
    }
    return 1;
}

void CIHMDlg::OnSize(UINT, int, int) { Layout(); }

void CIHMDlg::Layout() {
    if (GetSafeHwnd() == nullptr || GetDlgItem(1002) == nullptr)
        return;
    RECT client{};
    GetClientRect(&client);
    auto place = [this](int id, int x, int y, int w, int h) {
        if (CWnd* control = GetDlgItem(id))
            control->MoveWindow(x, y, w < 0 ? 0 : w, h < 0 ? 0 : h, TRUE);
    };
    const int left = 140;
    const int treeWidth = 250;
    const int top = 60;
    const int bottom = client.bottom - 10;
    const int right = client.right - 10;
    const int listLeft = left + treeWidth + 8;
    place(1030, 8, top - 18, left - 16, bottom - top + 18);
    place(1115, left, top - 18, treeWidth, 16);
    place(1025, left, top, treeWidth, bottom - top);
    place(1349, left, top, treeWidth, 200);
    const int display = Display();
    const bool wide = display == 4 || display == 32 || display == 128;
    const int x = wide ? left : listLeft;
    place(1114, x, top, right - x, 80);
    if (display == 2) {
        const int listHeight = (bottom - top) * 2 / 5;
        place(1002, x, top, right - x, listHeight);
        place(1017, x, top + listHeight + 5, right - x, bottom - top - listHeight - 5);
    } else {
        place(1002, x, top, right - x, bottom - top);
        place(1017, x, top, 0, 0);
    }
    place(1131, x, top, right - x, cFolderNotice != 0 ? 120 : 0);
    if (cHomePage.GetSafeHwnd() != nullptr)
        cHomePage.MoveWindow(left, top, right - left, bottom - top, TRUE);
    if (cList.GetSafeHwnd() != nullptr)
        cList.SetColumnWidth(ColumnName, (right - x) * 3 / 5);
}
