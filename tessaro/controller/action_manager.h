#pragma once

// The controller: what the start-up code, the main window and the dialogs call to reach
// the data sources and the program's services. Here: the online-backup plug-in's
// binding (loaded from the program's folder, each export bound by name where it is
// used), the online backup on its own thread and the online settings files.
//
// The plug-in is the file "libNubilo.so" in the program folder; its exports take
// NUL-terminated UTF-16 text.

#include "tessaro/controller/wallpaper.h"
#include "tessaro/interfaces/observer.h"
#include "platform/ui/mfc/cimage_list.h"
#include "platform/win32/types.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tvnDB {
class CDB;
class CFileDB;
class IDB;
class IAccountStorage;
class IIdListStorage;
class CExchangeDB_WS;
class CFileDB;
} // namespace tvnDB
class CEventUserSync;
class CEventUserNetwork;
namespace tvnItem {
class CSuperItem;
}
namespace tvnSync {
class IProfile;
class ISyncOption;
}
class IProgress;
class IProgressWindow;
class IAutoUpdate;
class IControllerDialogs;
class CSMTP;
class CEventUserNetwork;

// The plug-in's file name, beside the program.
inline constexpr char16_t NubiloFileName[] = u"libNubilo.so";
// Each of the login and password buffers handed to the backup export: 259 characters
// and the terminating NUL.
inline constexpr std::size_t OnlineCredentialBufferLength = 260;
// The migration export's answer buffer, in bytes.
inline constexpr std::size_t MigrationAnswerBytes = 520;
// Posted to the main window after a backup in which the account is logged in.
inline constexpr unsigned OnlineLoginSucceededMessage = 0x0400 + 1205;

// The Exchange source could not be opened.
inline constexpr int CodeExchangeNotOpened = 0x100BF;

// The migration export's answers.
inline constexpr int MigrationDone = 7;
inline constexpr int MigrationAccountToSetUpAgain = 6;

// A list of wide strings as one buffer: each string with its NUL, then one more NUL; an
// empty list is a single NUL.
std::u16string BuildDoubleNulList(const std::list<std::u16string>& strings);

// Every folder below a chosen one, at any depth, that is not chosen itself, once each, in
// the order found (depth first). The stop test is asked before each next entry.
using StopTest = bool (*)();
void CollectExcludedFolders(const std::list<std::u16string>& chosen, std::list<std::u16string>& excluded,
                            StopTest stop);
void CollectSubfolders(const std::u16string& folder, std::list<std::u16string>& excluded,
                       const std::list<std::u16string>& chosen, StopTest stop);

// The update service's provider as ProposedOnlineProvider takes it, for tests (nothing:
// ask the update service).
void SetUpdateOnlineProviderForTests(std::optional<int> provider);

// The controller's cancel-request flag of the current controller (the folder walk's stop test).
bool IsBackupCancelRequested();

// A ";"-separated list: each piece without the blanks around it, empty pieces left out
// (so no empty entry can end the list handed to the online backup early).
std::list<std::u16string> SplitList(const std::u16string& text);

// The online options file "onlineoptions.kro" of the online-data folder: the user's own
// choice of folders and file kinds for the online backup. "OPT0" (saved marker), "OPT1"
// (folders) and "OPT2" (custom extensions) are stored only encrypted; the nine kind
// flags are plain integers.
class COptionsOnline {
public:
    COptionsOnline(const std::u16string& folder, const std::u16string& fileName);
    // The whole path of the file.
    explicit COptionsOnline(std::u16string file);

    // The open's code (0 read; a missing file is created empty).
    int LoadOnlineOptions();
    int Load() { return LoadOnlineOptions(); }
    // The open's code; the records are written back on close.
    int SaveOnlineOptions();

    unsigned GetSavedMarker() const { return cSavedMarker; }
    bool HasOwnChoice() const { return cSavedMarker != 0; }
    const std::u16string& GetFolderText() const { return cFolderText; }
    void SetFolderText(const std::u16string& text) { cFolderText = text; }
    const std::u16string& GetCustomExtensionText() const { return cCustomExtensionText; }
    void SetCustomExtensionText(const std::u16string& text) { cCustomExtensionText = text; }

    bool GetALL() const { return Kind(u"ALL"); }
    bool GetDOC() const { return Kind(u"DOC"); }
    bool GetXLS() const { return Kind(u"XLS"); }
    bool GetPPT() const { return Kind(u"PPT"); }
    bool GetPIC() const { return Kind(u"PIC"); }
    bool GetMUS() const { return Kind(u"MUS"); }
    bool GetVID() const { return Kind(u"VID"); }
    bool GetARC() const { return Kind(u"ARC"); }
    bool GetCUSTOM() const { return Kind(u"CUSTOM"); }
    void SetALL(unsigned value) { cKinds[u"ALL"] = value; }
    void SetDOC(unsigned value) { cKinds[u"DOC"] = value; }
    void SetXLS(unsigned value) { cKinds[u"XLS"] = value; }
    void SetPPT(unsigned value) { cKinds[u"PPT"] = value; }
    void SetPIC(unsigned value) { cKinds[u"PIC"] = value; }
    void SetMUS(unsigned value) { cKinds[u"MUS"] = value; }
    void SetVID(unsigned value) { cKinds[u"VID"] = value; }
    void SetARC(unsigned value) { cKinds[u"ARC"] = value; }
    void SetCUSTOM(unsigned value) { cKinds[u"CUSTOM"] = value; }
    void SetAllKinds(unsigned value);

    // The parts of the folder text.
    std::list<std::u16string> GetFolderList() const;
    // Empty for ALL (every extension) or nothing chosen; else the built-in extensions of
    // each chosen kind and, with CUSTOM, the parts of the custom text.
    std::list<std::u16string> GetExtensionList() const;
    // Appends the built-in extensions of the kind id (20 to 26).
    static void AppendKindExtensions(int kind, std::list<std::u16string>& list);

private:
    bool Kind(const char16_t* key) const;

    std::u16string cPath;
    std::map<std::u16string, unsigned> cKinds;
    std::u16string cFolderText;
    std::u16string cCustomExtensionText;
    unsigned cSavedMarker = 0;
};

// What OpenItemCopy opens: the item of `kind` (16 attachment, 512 file, 1024 favourite)
// with the id (and for an attachment its mail's id) in the source; with `besideStore`
// the copy goes to the profile's temporary folder beside the own store. `copyPath`
// receives where the copy was written.
struct OpenItemRequest {
    tvnDB::CDB* source = nullptr;
    std::u16string id;
    std::u16string parentId;
    int kind = 0;
    bool besideStore = false;
    std::u16string copyPath;
};

// A stored name made safe as one file name in a folder: the characters Windows refuses
// become "_", and a name that is empty, "." or "..", or that would end in a dot or a
// blank, is made harmless; at most 200 characters and 255 bytes.
std::u16string SafeCopyName(const std::u16string& name);

// 0 when an item of the list has the id, else 0x10011.
int findItem(const std::list<tvnItem::CSuperItem>& items, const std::u16string& id);

// The product name, " - " and the version text.
const std::u16string& GetApplicationTitle();

// A folder of the same parent already bears the name.
inline constexpr int CodeFolderNameTaken = 0x10012;
// Set while the run loop starts a new pass: the start skips its first-start steps.
bool IsStartingOver();
void SetStartingOver(bool startingOver);
// The controller of the current pass, which every window reaches; null between passes.
class ActionManager;
extern ActionManager* gActionManager;

// The controller's first base: the current store and the other sources it holds, and the
// image list of the windows' item icons.
class TolvaneActionManager {
public:
    virtual ~TolvaneActionManager() = default;
    CImageList& GetImageList() { return cImageList; }

protected:
    tvnDB::CDB* cCurrentDB = nullptr;
    tvnDB::CDB* cMailDB = nullptr;
    tvnDB::CDB* cAddressBookDB = nullptr;
    tvnDB::IAccountStorage* cAccountStorage = nullptr;
    // Holds the system's small-icon list while the controller is initialised; never owns it.
    CImageList cImageList;
};

class ActionManager : public TolvaneActionManager, public Observer {
public:
    // Registers itself as the current controller (the online-backup thread's).
    ActionManager();
    // Cancels a backup still running and waits for its thread at most the end's limit.
    // A thread whose plug-in call has not returned by then is left to it: once back it
    // touches nothing of the controller, and the program may end meanwhile.
    ~ActionManager() override;
    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;

    void Update(Observable* source, INotification* notification) override;

    // The store of the opened profile (the default folder choice reads it).
    void SetCurrentDB(tvnDB::CDB* store) { cCurrentDB = store; }

    // --- the plug-in binding
    void KessaroLoadDll();
    // Non-zero when the plug-in is initialised for this controller; the module handle
    // goes to `module` then (when given).
    int KessaroGetInitialized(HMODULE* module = nullptr);
    // True when the main window must let the user log in or create the account again.
    bool KessaroMigration();
    bool IsKessaroMigrationPending() const { return !cMigrationSettled.load(); }
    // Cancels a running backup and waits for its thread, pumping this thread's
    // messages, at most `waitLimitMs`; false when the thread was still busy then.
    bool KessaroCancelBackup(HMODULE module, DWORD waitLimitMs = DefaultCancelWaitMs);
    void Kessaro_Terminate();
    int ProposedOnlineProvider(int storedProvider);
    void SetOnlineSettingsFolder(const std::u16string& folder);
    bool IsKessaroInitialized();
    void SetKessaroInitialisation(bool initialised);

    // --- operations
    // Fills the current profile's empty mail settings (sender, SMTP, Exchange access,
    // the first POP account) from the PC's mail client; a field the profile holds is
    // never overwritten, and no password is ever taken.
    void ImportMailClientSettings();
    // Writes "autorun.inf" at the root of the drive when the program runs from there
    // (and not in U3 mode).
    void ManageAutorunFile();
    static tvnDB::CExchangeDB_WS* CreateExchangeSource(const std::u16string& url, const std::u16string& email,
                                                       const std::u16string& login, const std::u16string& password,
                                                       const std::u16string& port, const std::u16string& proxy);
    bool TestExchangeConnection();
    // Opens an Exchange source from the profile's settings and only then puts it in
    // place of the previous one (which stays the mail source when the new one fails):
    // 0 or 0x100BF.
    int OpenExchangeSource();
    // The process's Exchange source when it is open, else null.
    static tvnDB::IDB* GetOpenExchangeSource();
    static void ForgetExchangeSourceForTests();
    tvnDB::CDB* GetMailDB() const { return cMailDB; }
    tvnDB::CDB* GetAddressBookDB() const { return cAddressBookDB; }
    // Opens the Outlook source and its address book once per process and makes them this
    // controller's; a failed opening is answered again by every later call without
    // trying Outlook. An address book that does not open is told to the user only.
    int OpenOutlookSource();
    // Closes the process's Outlook source and forgets the outcome of its opening.
    static void ForgetOutlookSourceForTests();

    // --- helpers of the windows
    // The registered folder picker with the title over the parent, opening on the
    // initial folder when given (the fourth value is not used); true and the chosen
    // folder in `result` when the user confirmed, false without a picker.
    static bool BrowseForFolder(std::u16string& result, const std::u16string& title, HWND parent,
                                int unused, const char16_t* initialFolder);
    void SetApplicationTitle(int mode);
    // The title, and the system's small-icon list in the controller's image list.
    void InitializeTitleAndImages();
    // Lets go of the system's list again (it stays the system's).
    void ReleaseSystemImageList();
    // 0, 0x10011 for an item the source does not hold, or the failure to write the copy
    // after it was shown; the copy is opened with the desktop's opener.
    int OpenItemCopy(OpenItemRequest& request);
    // 0 deleted, 1 not (the user was told).
    int RemoveFile(const std::u16string& path);
    bool HasItemWithWebLink(const std::list<tvnItem::CSuperItem>& items, const std::u16string& link);
    void OpenFavourite(const std::u16string& id);

    // --- update, set-up, wallpaper, outgoing mail, secure browsing and language
    // The daily automatic update check; the check's result or 0.
    int AutoUpdateIfNeeded();
    // Asks, downloads, unpacks and prepares the relaunch: 1 when an update was
    // unpacked, 0 when nothing was done, or the unpacking's code. Only a download
    // the update client verified is unpacked; one it did not keep is told to the
    // user and nothing is done.
    int TryToUpdate(bool pAutomatic);
    // The set-up wizard, modally: 0 after OK, else its result.
    int LaunchSetup();
    bool IsSetUpLaunched() const { return cSetUpLaunched != 0; }
    // The update client TryToUpdate asks instead of the program's own (none: the
    // program's), not owned; for tests.
    static void SetUpdateClientForTests(IAutoUpdate* client);
    void InitWallpaper(tvnSync::IProfile* pProfile);
    int ApplyWallpaper(tvnSync::IProfile* pProfile);
    // Puts this PC's wallpaper back and forgets the stored one (the controller's end).
    void ReleaseWallpaper();
    CWallpaperTest* GetWallpaperTest() { return cWallpaper.get(); }
    int GetSMTPSettings(CSMTP& smtp, std::u16string& fromName, std::u16string& fromAddress);
    int ConfigureSMTP(CSMTP& smtp, std::u16string& fromName, std::u16string& fromAddress);
    // One mail, or the whole outbox without one; the send result.
    int SendMail(tvnItem::CSuperItem* mail, CEventUserNetwork* network);
    // A new mail carrying the stored files, opened in its window: 0, 1 when they are
    // too big together (nothing of them is read then), or the search answer.
    int OnSendFileByMail(const std::list<std::u16string>& ids);
    // The port of a server without SSL (25), and what is done to each new SMTP client
    // before it is filled (the exchangers' port of direct delivery), for tests.
    static void SetPlainSmtpPortForTests(int port);
    static void SetSmtpClientSetUpForTests(void (*setUp)(CSMTP&));
    void AutoSecureBrowsing(tvnSync::IProfile* profile, bool ask);
    int EnableSecureBrowsing(bool withFavourites, bool showMessages);
    int DisableSecureBrowsing(bool showMessages);
    int CheckLanguagePack();

private:
    int DownloadAndUnpack(IAutoUpdate& update, IControllerDialogs* dialogs);

    std::unique_ptr<CWallpaperTest> cWallpaper;

public:

    // --- the online backup
    // Starts BackupOnlineThread on a thread of its own.
    void StartBackupOnlineThread();
    // The thread's work, on the current controller: one run unless one already runs.
    static void BackupOnlineThread();
    int BackupOnline();
    bool IsBackupOnlineRunning() const { return cBusy.load(); }
    void RequestBackupByUser() { cUserRequest.store(true); }
    int GetBackupSettings(std::list<std::u16string>& folders, std::list<std::u16string>& extensions);
    void GetDefaultBackupSettings(std::list<std::u16string>& folders, std::list<std::u16string>& extensions,
                                  int kind);
    // True when the file could not be opened (the outputs then keep the defaults: empty,
    // empty, false, true, 0).
    bool ReadOnlineSettings(std::u16string& login, std::u16string& password, bool& loggedIn,
                            bool& startOnRequestOnly, int& provider);
    bool WriteOnlineSettings(const std::u16string& login, const std::u16string& password, bool loggedIn,
                             bool startOnRequestOnly, int provider);
    bool HasOnlineCredentials();

    static constexpr DWORD DefaultCancelWaitMs = 30000;
    // How long the controller's end waits for its backup thread.
    void SetEndWaitLimit(DWORD waitLimitMs) { cEndWaitMs = waitLimitMs; }
    // Backup threads of any controller not yet ended, left ones included.
    static int BackupThreadsAlive();

    // The controller the backup thread works on; null when none exists.
    static ActionManager* GetCurrent();

    // --- controller life cycle
    // The start of a pass: the title, the single-instance refusal (message 295, 1), the
    // option file, the update check, the profile's selection and opening (or the set-up
    // wizard when there is none), its sources and first synchronisation. 0, or the code
    // that ended it.
    int Initialize();
    // The end of a pass, also after a failed Initialize: the profile closed, every
    // source released; 0.
    int Uninitialize();
    // Selects and opens the profile: with the command line's password directly, else
    // through the password dialog. 0, or the profile's code (told to the user).
    virtual int OpenProfile();
    // The opened profile's store and its handlers, handed on to the window manager; 0.
    int SetDB(tvnDB::CDB* store, tvnDB::IIdListStorage* idList, tvnDB::IAccountStorage* accounts);
    int HideSplashScreen(bool closeWithEffect);
    // Removes the current profile, after two questions when asked to; the removal's
    // result, or the answer (7) when the user said No.
    int AskResetAllProfile(bool ask);
    // Saves a renamed folder unless one of its sibling folders bears the name already
    // (message 67, CodeFolderNameTaken). The name goes onto the folder as the store holds
    // it now, which the caller's copy then becomes; a folder the store no longer has
    // gives kSearchNotFound.
    int SaveFolderName(tvnItem::CSuperItem* folder);

    bool ShouldContinue() const { return cContinue != 0; }
    tvnDB::CDB* GetCurrentDB() const { return cCurrentDB; }
    CEventUserSync* GetEventUserSync() const { return cEventUserSync.get(); }
    CEventUserNetwork* GetEventUserNetwork() const { return cEventUserNetwork.get(); }
    const std::u16string& GetWindowTitle() const { return cWindowTitle; }

    // The instance channel's name the single-instance check asks about (the
    // executable's base name unless set; the run sequence sets the one it claimed).
    static void SetInstanceName(std::string name);


private:
    // The folder as the store holds it now, with the caller's name: a synchronisation may
    // have moved or removed it since the caller read it, and the older copy would undo that.
    int TakeStoredFolder(tvnItem::CSuperItem& folder);
    std::unique_ptr<CEventUserSync> cEventUserSync;
    std::unique_ptr<CEventUserNetwork> cEventUserNetwork;
    int cProfileCreatedAtLogon = 0;
    std::atomic<int> cContinue{1};
    std::u16string cWindowTitle;

public:
    // --- data sources and synchronisation launch
    // The mail source of the profile's mail client, built or reused, becomes the mail
    // source in use (GetMailDB); 0 or the opening's failure.
    int Initialize_cMAPIDB();
    int GetcMAPIDB(tvnDB::CDB** pOut, bool pInitialize);
    int Switch_cMAPIDB(int pSyncMailer);
    // The favourites source: 0, 1 when neither favourites option is on, or the lookup's failure.
    int InitFavoritesDB();
    int ApplyMailFilters(tvnSync::ISyncOption* pSyncOption);
    static DWORD GetSupportMask_DB(int pKind);
    static bool IsAnySourcePC();
    // Every folder below pFolderId, depth first, each after its own sub-folders.
    static int CollectSubFolders(tvnDB::CDB* pSource, const std::u16string& pFolderId,
                                 std::list<tvnItem::CSuperItem>& pOut);
    // Kind mask: 1 mail-client data, 2 favourites, 4 files, 8 wallpaper.
    int SyncWithProgressDialog(int pMask, int pProgressFlag, bool pWithBackButtons);
    // 0, 666 when the user stopped, or a fatal code (low 17 bits 13 or 21).
    int LaunchSynchronization(IProgress* pProgress, int pMask, int pProgressFlag, bool pFlag);
    static int alwaysReturnOUTLOOK_CHOICE(int pChoice);
    // Writes the time of the last synchronisation for the tray reminder; always 0.
    static int LastSync();
    // Closes and frees every mail, address-book and favourites source and the files
    // source; the next initialisation starts without sources.
    void ReleaseDataSources();
    tvnDB::CDB* GetFavoritesDB() const { return cFavoritesDB.get(); }
    // Takes the favourites source (tests and the commands that build one themselves).
    void SetFavoritesDB(tvnDB::CDB* favoritesDB) { cFavoritesDB.reset(favoritesDB); }
    tvnDB::CFileDB* GetFileDB() const { return cFileDB.get(); }
    // Takes the files source over the user's home folder (built at start).
    void SetFileDB(tvnDB::CFileDB* fileDB) { cFileDB.reset(fileDB); }
    // The mail source in use without a mail client's adaptor (a source of the program's own).
    void SetMailDB(tvnDB::CDB* mailDB) { cMailDB = mailDB; }
    bool IsSyncRunning() const { return cSyncRunning != 0; }
    // The first failure the last synchronisation told the user of (0: every step went through).
    int GetLastSyncFailure() const { return cLastSyncFailure; }
    // The path of the source that failure came from; empty when none is known.
    const std::u16string& GetLastSyncFailurePath() const { return cLastSyncFailurePath; }
    void SetSetUpMode(int mode) { cSetUpMode = mode; }
    int GetSetUpMode() const { return cSetUpMode; }
    void SetSetUpLaunched(int launched) { cSetUpLaunched = launched; }
    // The password dialog made the profile through the set-up wizard.
    void SetProfileCreatedAtLogon(int created) { cProfileCreatedAtLogon = created; }
    // The fault every step's failure is reported as when it threw.
    static constexpr int CodeSyncStepThrew = 0x1005D;
    static constexpr int StoppedByUser = 666;

protected:
    // Deletes through the source's own class, which the header does not see.
    struct SourceDeleter {
        void operator()(tvnDB::CDB* source) const;
        void operator()(tvnDB::CFileDB* source) const;
    };
    std::unique_ptr<tvnDB::CDB, SourceDeleter> cFavoritesDB;
    std::unique_ptr<tvnDB::CFileDB, SourceDeleter> cFileDB;
    int cSetUpMode = 0;
    int cSetUpLaunched = 0;
    int cSyncRunning = 0;
    int cSyncCounter = 0;
    int cLastSyncFailure = 0;
    std::u16string cLastSyncFailurePath;

private:
    // What the steps of one synchronisation share.
    struct SyncRun;
    int FastSyncAddressBook(SyncRun& run);
    int SyncMailStep(SyncRun& run);
    int SyncFavouritesStep(SyncRun& run);
    int SyncFilesStep(SyncRun& run);

public:
    // --- restore, export and adding files
    // The export kinds of ExportData.
    static constexpr int EXPORT_MAIL = 55663311;
    static constexpr int EXPORT_FILES = 55663312;
    static constexpr int EXPORT_FAVORITES = 55663313;
    // The answers of GetContinueOnBigFile.
    static constexpr int BigFileGoOn = 0;
    static constexpr int BigFileSkip = 1;
    static constexpr int BigFileStop = 2;

    // `stopped` becomes 1 only when the user stopped. A failure anywhere in the export is
    // the result (the first one met), never hidden by a later success.
    int ExportData(const std::list<tvnItem::CSuperItem>& folders, int exportKind, int& stopped,
                   std::u16string& resultPath, const std::u16string& destination, int asUrlFiles);
    int ExportOutlookFolders(std::list<tvnItem::CSuperItem>& walk, const std::list<tvnItem::CSuperItem>& chosen,
                             tvnItem::CSuperItem& targetParent, IProgressWindow& progress,
                             std::list<tvnItem::CSuperItem*>& pending, tvnItem::CSuperItem& calendarParent,
                             tvnItem::CSuperItem& contactsParent);
    int rExportFiles(const std::u16string& destination, const std::u16string& folderId, IProgressWindow& progress,
                     int itemType);
    int ExportFiles(std::list<tvnItem::CSuperItem>& items, const std::u16string& targetFolder,
                    IProgressWindow& progress, int itemType);
    int ExportFFFavorites(std::u16string& resultPath, tvnDB::CDB* favorites, IProgressWindow& progress);
    int rExportFFFavorites(const std::u16string& sourceFolderId, const std::u16string& targetParentId,
                           tvnDB::CDB* target, bool firefoxForm, IProgressWindow& progress);
    // BigFileGoOn, BigFileSkip or BigFileStop.
    int GetContinueOnBigFile(const std::u16string& volume, const std::u16string& path, bool singleFile);
    // Each file goes through a temporary file renamed over the target, so an existing
    // file is replaced only by a complete copy.
    int OnRestoreTo(const std::list<std::u16string>& ids, const std::u16string& destination);
    int AddFile(const std::u16string& folderId);
    int rAddFile(const std::u16string& folderId, std::list<std::u16string> selection);
    int QueryParentFolderItems(tvnItem::CSuperItem* folder);
    std::u16string GetDefaultFolderItem(const std::u16string& itemId, int kind);
    int DeleteFolder(tvnItem::CSuperItem* folder);
    int MoveItem(tvnItem::CSuperItem* item, const std::u16string& folderId);
    // The favourites folders in the store before the source PC's favourites pass.
    int PrepareFavoritesFolders();
    // The free bytes of the data drive as rAddFile sees them, for tests (nothing: ask
    // the file system).
    static void SetFreeBytesForTests(std::optional<std::uint64_t> freeBytes);

    // What the export dialog shows after ExportData: nothing when the user stopped, the
    // failure, or the success text with the result path.
    static void ShowExportOutcome(int result, int stopped, const std::u16string& resultPath);

private:
    int ExportFolderBranch(const std::list<tvnItem::CSuperItem>& folders, int exportKind,
                           std::u16string& resultPath, const std::u16string& destination,
                           const std::u16string& exportFolderName, IProgressWindow& window);
    int ExportMailBranch(const std::list<tvnItem::CSuperItem>& folders, std::u16string& resultPath,
                         const std::u16string& exportFolderName, IProgressWindow& window);
    int ExportFirefoxBranch(std::u16string& resultPath, const std::u16string& destination, bool asUrlFiles,
                            IProgressWindow& window);
    // `stop` is set when the user chose to end the export at a big file.
    int ExportStoredFile(tvnItem::CSuperItem& item, const std::u16string& targetFolder, bool singleItem,
                         bool& stop);
    int RestoreOneFile(tvnItem::CSuperItem& item, const std::u16string& destination);
    // The folders of a mail export that wait for a chosen folder below them, created
    // parents first; the folder then goes below the last of them.
    void CreatePendingAncestors(std::list<tvnItem::CSuperItem*>& pending, int mailClient,
                                tvnItem::CSuperItem& folder);
    // Makes the folder on the mail client when its kind may have one there; the folder
    // then carries the client's id.
    void CreateOnMailClient(tvnItem::CSuperItem& folder, int mailClient, int itemType);
    // The store folders one export walked already, the first failure its mail walk met,
    // and how deep its walk is.
    std::set<std::u16string> cExportVisited;
    int cExportFailure = 0;
    int cExportDepth = 0;

private:
    friend bool IsBackupCancelRequested();

    // The online settings as ReadOnlineSettings gives them.
    struct OnlineAccount {
        std::u16string login;
        std::u16string password;
        bool loggedIn = false;
        bool startOnRequestOnly = true;
        int provider = 0;
    };
    // What a backup thread shares with its controller. The thread uses the controller only
    // while holding `lock` and seeing `left` false; the controller's end sets `left`.
    struct BackupThreadState {
        std::mutex lock;
        std::condition_variable changed;
        int running = 0;
        bool left = false;
        // The cancel request, for the folder walk that runs without the lock.
        std::atomic<bool> cancel{false};
    };
    // The state of the backup whose folder walk runs on this thread.
    static BackupThreadState*& WalkingState();
    static bool BackupWalkStopped();
    // KessaroGetInitialized from a backup thread holding `use`, let go of during the
    // plug-in's call; `left` tells that the controller ended meanwhile.
    int KessaroGetInitializedUsing(HMODULE* module, std::unique_lock<std::mutex>* use, bool& left);
    OnlineAccount ReadAccount();
    // With `use` held; returns with it held.
    static void RunBackupThread(ActionManager* controller, std::unique_lock<std::mutex>& use);
    // BackupOnline with `use` held on entry; it lets go of it only during the plug-in's
    // call. False when the controller ended meanwhile (nothing of it may be touched then).
    bool BackupOnlineUsing(std::unique_lock<std::mutex>& use, int& result);
    bool WaitForBackupThreads(DWORD waitLimitMs);
    std::u16string OnlineSettingsFolder();
    std::u16string PluginPath() const;
    void JoinFinishedThreads();

    // Read by the controller's end while its backup thread may load the plug-in.
    std::atomic<HMODULE> cPluginModule{nullptr};
    std::mutex cLock; // the controller's own lock: the initialised flag and the settings folder
    bool cKessaroInitialized = false;
    std::u16string cOnlineSettingsFolder;
    std::atomic<bool> cMigrationSettled{false};
    std::atomic<bool> cBusy{false};
    std::atomic<bool> cCancelRequested{false};
    std::atomic<bool> cUserRequest{false};
    std::atomic<bool> cEnding{false};
    std::mutex cThreadsLock;
    std::vector<std::thread> cThreads;
    std::shared_ptr<BackupThreadState> cThreadState = std::make_shared<BackupThreadState>();
    DWORD cEndWaitMs = DefaultCancelWaitMs;
};
