#pragma once

// The program's main window (dialog 103): the kinds of the profile's store on
// the left, the folder tree, the item list with the mail preview, the month
// calendar and the home page; every command of the main screen arrives here.
// It runs modally on the UI thread, once per pass of the start loop, and ends
// with 1 (Exit), 2 (its close box) or 101010 (Reset Data, Change Profile).

#include "platform/ui/mfc/chtml_view.h"
#include "platform/ui/mfc/control_classes.h"
#include "tessaro/ui/calendar/calendar_reminder.h"
#include "tessaro/ui/calendar/calendar_tolvane.h"
#include "tessaro/ui/calendar/db_calendar.h"
#include "platform/ui/kits/splitter_bar.h"
#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/lists/db_list.h"
#include "tessaro/ui/lists/db_tree.h"
#include "tessaro/ui/lists/gfx_out_bar_ctrl.h"
#include "tessaro/ui/lists/outlook_bar_content.h"
#include "tessaro/ui/main_window/menu_manager.h"
#include "tessaro/ui/main_window/windows_manager.h"

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tvnSync {
class ISyncOption;
}

inline constexpr int MainWindowTemplate = 103;
inline constexpr UINT WM_MAINWINDOW_REFRESH = WM_APP + 32;
// The home-page worker's answer: wParam the update service's result, lParam
// a heap std::u16string* of its home page (the window deletes it).
inline constexpr UINT WM_HOMEPAGE_ANSWER = WM_APP + 34;
// Runs the window's start hook once its start-up is done and it shows.
inline constexpr UINT WM_MAINWINDOW_SHOWN = WM_APP + 35;
// The update checker's chain is built: the start's campaign may be asked for.
inline constexpr UINT WM_MARKETING_READY = WM_APP + 41;
// News of the Skype service told on its worker thread: wParam the source, lParam the event.
inline constexpr UINT WM_SERVICE_NOTICE = WM_APP + 42;
inline constexpr UINT WM_HOMEPAGE_NAVSTATE = WM_USER + 1204;
inline constexpr UINT WM_OB_LOGIN_SUCCESS = WM_USER + 1205;
inline constexpr UINT WM_OB_LOGOUT_SUCCESS = WM_USER + 1206;

// The home page: "app:" links are the program's own and never loaded.
class CHomePageView : public CHtmlView {
public:
    void OnBeforeNavigate2(LPCWSTR url, DWORD flags, LPCWSTR targetFrameName, std::vector<BYTE>& postedData,
                           LPCWSTR headers, BOOL* cancel) override;
    void OnCommandStateChange(long command, BOOL enable) override;
    void OnDocumentComplete(LPCWSTR url) override;
    bool DocumentComplete() const { return cComplete; }
    void ClearDocumentComplete() { cComplete = false; }

private:
    bool cComplete = false;
};

// The item list, with the columns of its hidden id and kind open to the window.
class CMainList : public CDBList {
public:
    using CDBList::IdColumn;
    using CDBList::KindColumn;
};

// What the home-page worker shares with the window: the window may go first.
struct HomePageShared;
class ActionManager;
// The start pop-up's wait for the update checker: ends with the window.
class MarketingWait;

class CIHMDlg : public CDialogFather, public IMainWindow {
public:
    explicit CIHMDlg(CWnd* parent = nullptr);
    ~CIHMDlg() override;

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;
    void Update(Observable* source, INotification* notification) override;

    // IMainWindow
    using CDialogFather::RefreshMe;
    void RefreshMe(int flags) override;
    void fOnFileExit() override;
    bool GetSelectedFolder(tvnItem::CSuperItem* folder) override;
    bool GetCalendarSelRange(long long& first, long long& last) override;
    int isNewNameValidInList(const std::u16string& name, const std::u16string& id) override;
    HWND MainWindowHandle() const override { return GetSafeHwnd(); }

    // Views.
    void fOnItem(int kind);
    void OnEmail(int force);
    void OnContact(int force);
    void OnNotes(int force);
    void OnBcalendar(int force);
    void OnTasks(int force);
    void OnBookmark(int force);
    void OnMydocuments(int force);
    void ShowKindView(int kind);
    void ShowStartView(bool homePage);
    void refresh_Liste();
    bool CheckSyncOptions();
    void ShowControls(int message, int list, int calendarView, int tree, int monthCalendar, int calendarFrame,
                      int splitter, int homePage);
    void UpdateEditMenu();
    void OnHomePage();

    // Commands.
    void fOnSync(int mask);
    void OnOnlineCreateAccount();
    // Online backup items of ihm_dlg_online.cpp (with the account creation above).
    // The bar's online item of that value while the home page is shown.
    void OnOnlineBarItem(DWORD value);
    // The online options (dialog 565); OK starts the backup.
    void OnOnlineSettings();
    // Flips whether the backup starts by itself.
    void OnOnlineAutoStart();
    // Forgets the stored online password and asks for the home page again.
    void logOffOnline();
    // An address the browser may open: https only.
    static bool IsSecurePageAddress(const std::u16string& page);
    // The address without what may carry the account, for the trace.
    static std::u16string TraceablePageAddress(const std::u16string& page);
    // Files dropped on the list, added to the selected folder of the files view.
    void AddDroppedFiles();
    void RemoveItems();
    void OnHibernateOrStandBy(WPARAM event);
    void fOnClose();

    int Display() const;
    int ViewReady() const { return cViewReady; }
    CMainList& List() { return cList; }
    CDBTree& Tree() { return cTree; }
    // The day and week view of the calendar kind (id 32997), null before start-up.
    CDBCalendar* CalendarView() { return cCalendarView.get(); }
    // The window that reminds of due calendar entries, null before start-up and after closing.
    CDialogCalendarReminder* Reminder() { return cReminder.get(); }
    CHomePageView& HomePage() { return cHomePage; }
    CMenuTolvane& MainMenu() { return cMainMenu; }
    CMenuTolvane& FolderMenu() { return cFolderMenu; }
    CGfxOutBarCtrl& Bar() { return wndBar; }
    // The item kind of each bar folder, in bar order (-1 the online folder).
    const std::vector<int>& BarKinds() const { return cBarKinds; }
    // The navigation bar's state from the profile, the online settings and this PC.
    OutlookBarState BarState();
    void RebuildOutlookBar();
    void RefreshOutlookBarItem();
    const std::u16string& HomePageLink() const { return cHomeLink; }
    bool HomePageWorkerRunning() const;

    // Where the home-page worker asks the update service for its home page:
    // 0 with the page, or the failure. Tests give their own.
    using HomePageQuery = std::function<int(std::u16string& page)>;
    static void SetHomePageQuery(HomePageQuery query);
    // The name the local home page's address uses for the program.
    static std::u16string GetLocalHomePage();
    // Run on the UI thread once the window shows (the program's scripted run).
    void SetOnShown(std::function<void(CIHMDlg&)> hook) { cOnShown = std::move(hook); }

    // Commands of ihm_dlg_commands.cpp: mail transfers, moves, profile data and the combo boxes.
    void SendAll();
    void ReceiveMail(int automatic);
    void OnSendFileByMail();
    void OnMoveItems();
    void OnMoveFolder();
    void OnResetData();
    void OnChangePassword();
    int InsertItemParent(int kind);
    int fOnSelchangeComboFolder(int resetCategory);
    void OnSelchangeComboFolder() { fOnSelchangeComboFolder(1); }
    void OnSelchangeComboCategory();
    void OnTimer(UINT_PTR id);
    // The folder combo's position of each view of contacts, tasks and notes (-1 none).
    int RememberedFolderPosition(int kind) const;
    // The plug-in's online page of a kind (0 search, 1 account, 3 buy more space):
    // relative ones after the online application's address; empty without one.
    std::u16string GetKessaroWebPage(int kind);
    // The same from the plug-in that module is, from any thread; the plug-in as the
    // controller has it initialised (null when it has none).
    static std::u16string KessaroWebPageOf(HMODULE module, int kind);
    static HMODULE InitializedPlugIn(ActionManager* controller);
    // Opens the page when it is an https address.
    void ShowKessaroWebPage(int kind);
    void ShowKessaroSearchPage() { ShowKessaroWebPage(0); }
    void ShowKessaroAccessAccountPage() { ShowKessaroWebPage(1); }
    void ShowKessaroBuyMoreSpacePage() { ShowKessaroWebPage(3); }
    // Calls the first selected contact with Skype (a number chosen when it has several).
    void OnSkypeCall();

    // Item commands of ihm_dlg_item_commands.cpp: the toolbar buttons' actions, which
    // the Edit menu and the bar share, and the Options and Tools entries beside them.
    // New: files chosen into the files view's folder, else a new item of the kind shown.
    void NewOrAddItem();
    // Reply to mails, open files and favourites, a new distribution list among contacts.
    void ReplyOrOpen();
    // Reply to all, open files, the one selected favourite in the browser.
    void ReplyAllOrGo();
    // The system browser's secure state switched, and the bar's item says which it is.
    void ToggleSecureBrowsing();
    void OnOutgoingEmailOptions();
    void OnLostAndFound();
    // Installs the portable Skype when it is not, then launches it.
    void OnSkypeButton();
    // Where news of the partner services comes from, as Update tells them apart.
    enum ServiceNoticeSource { NoticeServices, NoticeDownload, NoticeInstall, NoticeLaunch, NoticeCall };
    // The Skype button and the Edit menu's call entry follow the service's news (UI thread).
    void OnServiceNotice(int source, int event);
    // The update service's campaign for the interface language, in a pop-up of its own.
    void TryToShowMarketingPopup();
    using MarketingQuery = std::function<int(const std::string& language, std::string& url, int& id, std::string& title)>;
    // Tests give their own (none: the update checker's).
    static void SetMarketingQuery(MarketingQuery query);
    CWnd* MarketingPopup() const;
    // The start's pop-up: the checker's chain is built (posted by the wait for it).
    LRESULT OnMarketingReady(WPARAM, LPARAM);
    bool WaitingForUpdateChecker() const;

protected:
    void OnClose();
    void OnSize(UINT type, int cx, int cy);
    LRESULT OnRefreshMessage(WPARAM, LPARAM);
    LRESULT OnExitMessage(WPARAM, LPARAM);
    LRESULT OnHomePageAnswer(WPARAM, LPARAM);
    LRESULT OnNavigationState(WPARAM, LPARAM);
    LRESULT OnPowerBroadcast(WPARAM, LPARAM);
    LRESULT OnLoginSuccess(WPARAM, LPARAM);
    LRESULT OnLogoutSuccess(WPARAM, LPARAM);
    LRESULT OnShown(WPARAM, LPARAM);
    LRESULT OnServiceNoticeMessage(WPARAM source, LPARAM event);
    void OnPreviewFocus();
    LRESULT OnPaintMessage(WPARAM, LPARAM);
    LRESULT OnOutbarNotify(WPARAM code, LPARAM argument);
    void OnListClick(NMHDR*, LRESULT* result);
    void OnListDblClk(NMHDR*, LRESULT* result);
    void OnListRClick(NMHDR*, LRESULT* result);
    void OnListKeyDown(NMHDR*, LRESULT* result);
    void OnHeaderClicked(NMHDR*, LRESULT* result);
    void OnTreeClick(NMHDR*, LRESULT* result);
    void OnTreeRClick(NMHDR*, LRESULT* result);
    void OnNewFolder();
    void OnOpenFolder();
    void OnRenameFolder();
    void OnRemoveFolder();
    void OnTreeSelChanging(NMHDR*, LRESULT* result);
    void OnTreeSelChanged(NMHDR*, LRESULT* result);
    void OnTreeExpanding(NMHDR* header, LRESULT* result);
    void OnMonthCalendarSelect(NMHDR*, LRESULT* result);
    // A splitter let go: the panes on its two sides change by its move.
    void OnSplitterSized(NMHDR* header, LRESULT* result);
    void OnExit();
    void OnSyncAll() { fOnSync(15); }
    void OnSyncMail() { fOnSync(1); }
    void OnSyncFavourites() { fOnSync(2); }
    void OnSyncFiles() { fOnSync(4); }
    void OnDeleteCommand();
    void OnOpenCommand();
    void OnNewCommand();
    void OnSetRead() { ChangeStatus(1); }
    void OnSetUnread() { ChangeStatus(2); }
    void OnChangeProfile();
    void OnAutoSync();
    void OnEmailOptions();
    void OnFileOptions();
    void OnOtherOptions();
    void OnEmailAccounts();
    void OnAbout();
    void OnExportData();
    void OnExportFiles();
    void OnExportFavourites();
    void OnDeviceInformation();
    void OnItemsRestore();
    // Answers every selected mail in the mode (16 reply, 32 reply to all, 64 forward).
    void Reply(int mode);
    void OnReplyCommand();
    void OnReplyAllCommand();
    void OnForwardCommand();
    void OnEditFavouriteCommand();
    void OnReplyAllButton();
    void OnForwardButton();
    void OnRestoreFileTo();
    void OnUpdate();
    // The branding's help (FAQ) and support pages in the browser.
    void OnHelp();
    void OnSupport();
    void OnBack();
    void OnForward();
    void OnEmailButton() { OnEmail(0); }
    void OnContactButton() { OnContact(0); }
    void OnCalendarButton() { OnBcalendar(0); }
    void OnTasksButton() { OnTasks(0); }
    void OnNotesButton() { OnNotes(0); }
    void OnFavouritesButton() { OnBookmark(0); }
    void OnFilesButton() { OnMydocuments(0); }

    DECLARE_MESSAGE_MAP()

private:
    void SetButtonTexts();
    void SetOutlookBar();
    void InitOutlookBarColor();
    // One of the three image lists: 16 pixels (large 0), 24 (large set), 32 (both set).
    void BuildImageList(int large, int larger);
    void HideOldCtrl(int show);
    void OnBarItem(int position);
    void SetFolderDisplay(HTREEITEM item, int kindMask, DWORD syncFlags);
    void OnClickTreeAction(HTREEITEM item);
    void BuildTree(int kind);
    // Loads the tree down to the folder and answers its item (null when the store has no path to it).
    HTREEITEM RevealFolder(const std::u16string& id);
    // The first top-level item the view of `kind` may open on without its start folder
    // (null when none): a contact or calendar folder of the mail tree would carry the view
    // away to its own kind once selected.
    HTREEITEM FirstRootOfKind(int kind) const;
    void Build_Liste_Calendar();
    // The calendar kind shows its day view (not the list).
    bool CalendarViewShown() const;
    void CreateSplitters();
    void SetLogoBmp();
    void FillList(int kind, const std::u16string& folderId);
    // File rows carry the system's icon index of their name, every other kind the list's own icons.
    void UseImageListOf(int kindMask);
    int MailColumnMode();
    bool FolderOf(HTREEITEM item, tvnItem::CSuperItem& folder) const;
    // The item's folder as the store now holds it: the tree's copy keeps the name and
    // place it had when loaded, and a command that saves the folder writes all of it.
    // False when the store no longer holds it (a synchronisation removed it).
    bool StoredFolderOf(HTREEITEM item, tvnItem::CSuperItem& folder) const;
    std::u16string FolderIdOf(HTREEITEM item) const;
    HTREEITEM SelectedOrFirst() const;
    HTREEITEM FindFolderItem(const std::u16string& id) const;
    // The folder the folder menu works on; with the flag the selected folder without one.
    HTREEITEM FolderTarget(bool orSelected) const;
    void SetEmailData(int row);
    // The favourites view shows Firefox's own folder, whose places the browser keeps.
    bool FirefoxPlacesFolderSelected();
    // The files view's selected folder when it is chosen for synchronisation; else
    // message 1143, and on Yes the file options with the busy flag given back.
    bool FolderTakesFiles(BusyGuard& busy, tvnItem::CSuperItem& folder);
    // After files were copied into the store: the file lists refreshed, then a failure told.
    void ShowAddedFiles(int result);
    void ChangeStatus(int status);
    void OpenSelected();
    void StartHomePageThread();
    void StopHomePageThread();
    bool KindSynchronised(int kind) const;
    int KindMessage(int kind) const;
    WindowsManager& Manager();
    tvnDB::CDB* Store() const;

    CMenuTolvane cMainMenu;
    CMenuTolvane cFolderMenu;
    std::unique_ptr<CMenuManager> cMenuManager;
    CMainList cList;
    CDBTree cTree;
    std::unique_ptr<CDBCalendar> cCalendarView;
    CCalendarTolvane cMonthCalendar;
    std::unique_ptr<CDialogCalendarReminder> cReminder;
    // Between the tree and the list, and between the mail list and its preview.
    CSplitterBar cFolderSplitter;
    CSplitterBar cPreviewSplitter;
    CButtonTolvane cLogo;
    CHomePageView cHomePage;
    CGfxOutBarCtrl wndBar;
    CImageList cImagesSmall;
    CImageList cImagesLarge;
    CImageList cImagesHover;
    std::vector<int> cBarKinds;
    tvnSync::ISyncOption* cSyncOption = nullptr;
    int cViewReady = 0;
    int cPreviewRow = 0;
    int cFolderNotice = 0;
    bool cArrowGuard = false;
    std::u16string cPreviewText;
    std::u16string cHomeLink;
    std::u16string cCategory = u"ALL";
    long long cPeriodFirst = 0;
    long long cPeriodLast = 0;
    HTREEITEM cFolderTarget = nullptr;
    std::shared_ptr<HomePageShared> cHomeShared;
    bool cHomeLoaded = false;
    std::unique_ptr<WindowsManager> cFallbackManager;
    std::function<void(CIHMDlg&)> cOnShown;

    // Online backup items of ihm_dlg_online.cpp.
    // The online options modal under a disabled main window; its answer.
    INT_PTR RunOnlineOptions(CWnd* parent);
    // The program ends, or an exit waits for the running command's end.
    bool ExitAsked();
    // The account's online page when the plug-in gave an https one.
    static bool OnlineAccountHomeLink(std::u16string page, std::u16string& link);
    // Set while an account creation runs: a click taken by its waits starts no second one.
    bool cCreatingAccount = false;

    // State of ihm_dlg_commands.cpp.
    bool FillsFolderCombo(int display) const { return display == 4 || display == 128 || display == 32; }
    CComboBox cFolderCombo;
    CComboBox cCategoryCombo;
    std::map<int, std::u16string> cFolderMap;
    std::list<std::u16string> cCategories;
    std::u16string cPreviousCategory = u"ALL";
    int cCategoryPosition = -1;
    int cFolderPositions[3] = {-1, -1, -1};
    std::unique_ptr<CDialogFather> cUpdatePopup;
    // Registered with the services controller by the Skype button, until the window goes.
    bool cObservingServices = false;

    // State of the start's campaign pop-up: asked once; the wait for a checker
    // another thread is building (it posts WM_MARKETING_READY, and ends with the window).
    void WaitForUpdateChecker();
    bool cMarketingAsked = false;
    std::shared_ptr<MarketingWait> cMarketingWait;

    // Geometry of the window (ihm_dlg_layout.cpp): the first placement, the
    // placement after a kind change or a splitter move, and the layout on resize.
    // Moves the dialog's item so that its top is at the client y, keeping its left and size.
    static void MoveDlgItemTop(CWnd* dialog, int id, int top);
    void SetInitialCadreTreePosition();
    // Anchors the panes to the right and bottom edges, then places them beside the tree.
    void fOnSize();
    // -1 leaves the navigation bar where it is.
    void OnCtrlPosition(int barMargin);
    void PlaceFolderSplitter();
    void PlacePreviewSplitter();
    void PlaceViewControls();
    void VerticalButtonsSize();
    void UpdateLogoVisibility();
    // The label and combo-box row of contacts, tasks and notes, measured on its captions.
    void PlaceComboBoxes();
    CButtonTolvane& KindButton(int id);
    // The kind buttons 1001, 1003, 1004, 1005, 1006, 1011 and 1012, in that order.
    CButtonTolvane cKindButtons[7];
    // The row of the button-size table their icons come from (-1 none yet).
    int cKindButtonRow = -1;
    int cMailListHeight = 250;
    bool cPlaced = false;

    // Buttons of the window's top row and their layout (ihm_dlg_layout.cpp).
    // Icons for Synchronize, Restore, the home page's back and forward and Skype;
    // Synchronize and Restore drop down their menus of the menu bar; the logo.
    void InitButtons();
    // The toolbar row by caption, the kind buttons in their box, the top row in box 1035.
    void SetButtonsLayout();
    CButtonTolvane cSynchronizeButton;
    CButtonTolvane cRestoreButton;
    CButtonTolvane cBackButton;
    CButtonTolvane cForwardButton;
    CButtonTolvane cSkypeButton;
};

// The main window of the pass, null when there is none.
extern CIHMDlg* gMainWindow;
// The kind of the navigation-bar folder chosen last, -1 for none.
extern int gOutlookBarKind;
