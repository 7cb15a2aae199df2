/*
 * Opens, switches, filters and releases the sources the controller works on, following the mail
 * client set in the current profile's options. Initialize_cMAPIDB turns that setting into a source
 * in cMailDB; Switch_cMAPIDB changes the setting, opens the source, takes over its folders and
 * imports the client's accounts. The Outlook Express or Windows Mail chain and the Firefox
 * favourites source sit in process-wide slots, reached through bridges that hold the slot's
 * address, so on release a bridge goes before its source. A controller owns its favourites and
 * file sources but only borrows cMailDB and cAddressBookDB.
 */
#include "tessaro/controller/action_manager.h"

#include "platform/registry/registry.h"
#include "platform/win32/system_info.h"
#include "tessaro/adaptors/browsers/browser_launch_facade.h"
#include "tessaro/adaptors/browsers/places_db.h"
#include "tessaro/adaptors/exchange/exchange_db_ws.h"
#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/adaptors/oexpress/express_db.h"
#include "tessaro/adaptors/oexpress/oe_wab_db.h"
#include "tessaro/adaptors/outlook/mapi_db_v2.h"
#include "tessaro/adaptors/wincalendar/windows_calendar_db.h"
#include "tessaro/adaptors/wincontacts/windows_contact_db.h"
#include "tessaro/adaptors/winmail/windows_mail_db.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/favourites_readers.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/datasources/chained_source.h"
#include "tessaro/datasources/item_filter.h"
#include "tessaro/datasources/threaded_db.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/store/account_storage.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/toolbox/shell_helpers.h"
#include "tessaro/toolbox/trace_log.h"

#include <memory>
#include <set>

namespace {

constexpr int CodeMissingSource = 0x10004;
constexpr int KindAttachmentFilter = 16;
constexpr int KindMailFilter = 2;
constexpr int KindCalendarFilter = 64;
constexpr int KindFolder = 8;
// A folder tree deeper than this is hostile or looped: the walk stops there.
constexpr int FolderDepthLimit = 256;

// The Outlook Express or Windows Mail source (a chain) and the bridge that reaches it,
// kept for the process. The bridge holds the address of `source`, so the slot never moves.
struct ExpressSlot {
    // A raw pointer that the slot nevertheless owns: it is released with FreeChainedDB, so
    // overwriting it without that call loses the chain.
    tvnDB::IDB* source = nullptr;
    std::unique_ptr<tvnDB::CDBAdaptor> adaptor;
    // The mail client whose chain the slot holds.
    int kind = 0;
};

ExpressSlot& CurrentExpress() {
    static ExpressSlot slot;
    return slot;
}

// The favourites source the controller's favourites bridge reaches.
tvnDB::IDB*& FavouritesSlot() {
    // Handed out by reference, since the bridge needs a fixed address to look through while the
    // source behind it is replaced.
    static tvnDB::IDB* slot = nullptr;
    return slot;
}

// Closes through the bridge while the chain still exists, then drops the bridge, then frees the
// chain. All fields end as they began, so the next Initialize_cMAPIDB builds a new chain.
void FreeExpressSlot() {
    ExpressSlot& slot = CurrentExpress();
    if (slot.adaptor)
        slot.adaptor->Close(1);
    slot.adaptor.reset();
    tvnDB::FreeChainedDB(slot.source);
    slot.source = nullptr;
    slot.kind = 0;
}

// The bridge in cFavoritesDB must be gone before this call; InitFavoritesDB and ReleaseDataSources
// reset it first.
void FreeFavouritesSlot() {
    tvnDB::FreeChainedDB(FavouritesSlot());
    FavouritesSlot() = nullptr;
}

// The chain of the mail client's sources: the mail store first, then its address book
// (Outlook Express), or its contacts and calendars (Windows Mail).
tvnDB::IDB* BuildChain(int kind) {
    // Initialize_cMAPIDB asks only for the Outlook Express and Windows Mail chains; the other two
    // serve GetSupportMask_DB. Nothing is opened here, the caller releases the result with
    // FreeChainedDB, and an unknown kind gives null.
    switch (kind) {
    case tvnSync::MailClientOutlook:
        return new tvnDB::CChainedDB(new tvnDB::CMAPIDBv2, nullptr);
    case tvnSync::MailClientOutlookExpress:
        return new tvnDB::CChainedDB(new tvnDB::CExpressDBv2, new tvnDB::COutlookExpressWabDB);
    case tvnSync::MailClientWindowsMail:
        return new tvnDB::CChainedDB(new tvnDB::CWindowsMailDB,
                                     new tvnDB::CChainedDB(new tvnDB::CWindowsContactDB, new tvnDB::CWindowsCalendarDB));
    case tvnSync::MailClientExchange:
        return new tvnDB::CChainedDB(new tvnDB::CExchangeDB_WS, nullptr);
    default:
        return nullptr;
    }
}

tvnSync::IProfile* CurrentProfile() {
    tvnSync::IProfile* profile = nullptr;
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    if (!manager || manager->GetCurrentProfile(profile) != 0)
        return nullptr;
    return profile;
}

tvnSync::ISyncOption* CurrentOptions() {
    tvnSync::IProfile* profile = CurrentProfile();
    return profile ? profile->GetSyncOption() : nullptr;
}

void ShowCatalogueText(int textId, int mode) {
    if (IUserWarnings* warnings = RegisteredUserWarnings())
        warnings->ShowMessage(GetLocalizedString(textId), u"", mode, 0, 0);
}

// Removes spaces and tabs at the end only; text made of nothing else becomes empty.
std::u16string WithoutTrailingBlanks(std::u16string text) {
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
        text.pop_back();
    return text;
}

// Leaves an empty sending account without SSL on port 25, the standard SMTP port. The empty fields
// are what lets ImportMailClientSettings put in the new client's values afterwards.
void ResetOutgoingMail(tvnSync::IProfile* profile) {
    profile->SetSMTPAccount(u"", u"", u"", u"", u"", u"", false, 25);
    if (tvnDB::IAccountStorage* accounts = profile->GetAccountStorage())
        accounts->RemoveAccount(nullptr);
}

// Walks depth first and appends a folder after everything below it: with B under A and C under B,
// `out` receives C, B, A. `seen` is shared by the whole walk, so an id is taken once however often
// it is listed. The first listing error ends the walk with its code, and what was collected before
// it stays in `out`.
int CollectBelow(tvnDB::CDB* source, const std::u16string& folderId, std::list<tvnItem::CSuperItem>& out,
                 std::set<std::u16string>& seen, int depth) {
    // The start folder is depth 0, so folders are listed at depths 0 to 256. A deeper branch ends
    // as if it were empty, not as an error.
    if (depth > FolderDepthLimit)
        return 0;
    tvnDB::SuperItemList children;
    if (const int listed = source->GetFolderList(children, folderId, 1))
        return listed;
    for (tvnItem::CSuperItem& child : children) {
        const std::u16string id = child.GetId();
        // A source that lists a folder below itself again must not loop the walk.
        if (id.empty() || !seen.insert(id).second)
            continue;
        if (const int below = CollectBelow(source, id, out, seen, depth + 1))
            return below;
        out.push_back(std::move(child));
    }
    return 0;
}

// The folders of the Outlook source's default store: those below the top folder that
// holds folder number 1, each followed by its own tree, then the top folder itself.
int CollectOutlookFolders(tvnDB::CDB* source, std::list<tvnItem::CSuperItem>& folders) {
    std::u16string defaultId;
    if (const int result = source->GetDefaultFolder(defaultId, 1))
        return result;
    // A bare folder with just its id serves as the search key; after the search the same object
    // supplies the parent's id.
    tvnItem::CSuperItem folder(KindFolder);
    folder.SetcId(defaultId);
    int state = 0;
    const int searched = source->SearchItem(&folder, &state, 1);
    // The find may be reported by the answer or by `state`, so the folder counts as missing only
    // when neither says so. That gives 0 with nothing collected, not an error.
    if (searched != tvnDB::kSearchFound && state != tvnDB::kSearchFound)
        return 0;
    const std::u16string parentId = folder.GetIdParent();
    tvnDB::SuperItemList tops;
    if (const int listed = source->GetFolderList(tops, parentId, 1))
        return listed;
    for (tvnItem::CSuperItem& top : tops) {
        // Taken before the move below, as `top` must not be read for its id once it has been
        // pushed.
        const std::u16string topId = top.GetId();
        folders.push_back(std::move(top));
        // Each top folder starts a new `seen` set, so repeats are caught inside one tree and not
        // across them. For top A with B below it and C below B, the list gets A, C, B.
        if (const int below = ActionManager::CollectSubFolders(source, topId, folders))
            return below;
    }
    tvnItem::CSuperItem parent(KindFolder);
    parent.SetcId(parentId);
    // Cleared so that the first search's find cannot pass for a find of the parent.
    state = 0;
    const int again = source->SearchItem(&parent, &state, 1);
    if (again == tvnDB::kSearchFound || state == tvnDB::kSearchFound)
        folders.push_back(std::move(parent));
    return 0;
}

} // namespace

// The deletes stand where the source headers are included, because deleting through an incomplete
// type would not run the destructor properly.
void ActionManager::SourceDeleter::operator()(tvnDB::CDB* source) const {
    delete source;
}

void ActionManager::SourceDeleter::operator()(tvnDB::CFileDB* source) const {
    delete source;
}

// Answers 0 also when the kind has no case here, as with no options; cMailDB then stays as it was.
// A caller that needs a source therefore has to look at cMailDB as well as at the result.
int ActionManager::Initialize_cMAPIDB() {
    TraceWrite(20, u"ActionManager::Initialize_cMAPIDB() IN");
    tvnSync::ISyncOption* options = CurrentOptions();
    const int kind = options ? options->GetSyncOutlook() : 0;
    int lResult = 0;
    switch (kind) {
    case tvnSync::MailClientOutlook:
        TraceWrite(40, u"ActionManager::Initialize_cMAPIDB() USE_OULOOK");
        lResult = OpenOutlookSource();
        break;
    case tvnSync::MailClientOutlookExpress:
    case tvnSync::MailClientWindowsMail: {
        TraceWrite(40, kind == tvnSync::MailClientOutlookExpress ? u"ActionManager::Initialize_cMAPIDB() USE_OUTLOOK_EXPRESS"
                                                                 : u"ActionManager::Initialize_cMAPIDB() USE_WINDOWS_MAIL");
        ExpressSlot& slot = CurrentExpress();
        // The slot is shared by both clients: a chain built for the other one is never reused.
        if (slot.adaptor && slot.source && slot.kind == kind) {
            cMailDB = slot.adaptor.get();
            break;
        }
        FreeExpressSlot();
        // The bridge can be made before the chain, as it keeps the address of slot.source and not
        // its value; the chain must be in place by Open. The bridge enters the slot only after a
        // good Open, so a filled slot.adaptor stands for a chain that opened.
        auto adaptor = std::make_unique<tvnDB::CDBAdaptor>(&slot.source);
        slot.source = BuildChain(kind);
        slot.kind = kind;
        lResult = adaptor->Open(1, u"");
        if (lResult != 0) {
            // A chain that did not open is not kept: the next call tries again.
            tvnDB::FreeChainedDB(slot.source);
            slot.source = nullptr;
            slot.kind = 0;
            break;
        }
        slot.adaptor = std::move(adaptor);
        cMailDB = slot.adaptor.get();
        break;
    }
    case tvnSync::MailClientExchange:
        TraceWrite(40, u"ActionManager::Initialize_cMAPIDB() USE_OWA");
        // Outlook's outcome is not looked at: lResult comes from Exchange alone. When Outlook does
        // open, it also sets cAddressBookDB, which OpenExchangeSource leaves alone.
        if (options->isSourcePC() && options->GetSyncExchange(0) != 2)
            OpenOutlookSource();
        lResult = OpenExchangeSource();
        break;
    default:
        break;
    }
    TraceWrite(20, u"ActionManager::Initialize_cMAPIDB() OUT lResult = <%d>", lResult);
    return lResult;
}

// Without pInitialize nothing is opened, the answer is 0 and *pOut receives whatever cMailDB
// holds, null included. On an error *pOut is not written, so the caller should give it a value
// beforehand.
int ActionManager::GetcMAPIDB(tvnDB::CDB** pOut, bool pInitialize) {
    int result = 0;
    if (pInitialize)
        result = Initialize_cMAPIDB();
    if (result == 0 && pOut)
        *pOut = cMailDB;
    return result;
}

// The new client goes into the options first, because Initialize_cMAPIDB and
// ImportMailClientSettings read it from there. If the opening fails, the options end at 0, no
// client, and not at the former one; the email data removed before is not put back.
int ActionManager::Switch_cMAPIDB(int pSyncMailer) {
    TraceWrite(20, u"ActionManager::Switch_cMAPIDB() pSyncMailer = <%d>", pSyncMailer);
    tvnSync::IProfile* profile = CurrentProfile();
    tvnSync::ISyncOption* options = profile ? profile->GetSyncOption() : nullptr;
    if (!options)
        return CodeMissingSource;
    options->SetSyncOutlook(pSyncMailer);
    options->RemoveEmailData();
    // In set-up mode, or when the client is taken away, the sending data starts empty. Otherwise
    // the user's accounts stay and the later import only fills gaps.
    if (cSetUpMode || pSyncMailer == 0)
        ResetOutgoingMail(profile);
    if (pSyncMailer == 0)
        return 0;

    const int lReturn = Initialize_cMAPIDB();
    TraceWrite(40, u"ActionManager::Switch_cMAPIDB() this->Initialize_cMAPIDB() => lReturn=<%d>", lReturn);
    if (lReturn != 0) {
        options->SetSyncOutlook(0);
        return lReturn;
    }
    TraceWrite(40, u"ActionManager::Switch_cMAPIDB() this->cMAPIDB<%d>", cMailDB ? 1 : 0);
    if (!cMailDB)
        return 0;

    std::list<tvnItem::CSuperItem> folders;
    // The listing's result is not checked: after an error the loop goes through whatever folders
    // were collected until then.
    if (pSyncMailer == tvnSync::MailClientOutlook)
        CollectOutlookFolders(cMailDB, folders);
    else
        cMailDB->GetFolderList(folders, u"", 1);

    tvnSync::CDefaultOption* defaults = profile->GetDefaultOption();
    // With Outlook Express and Windows Mail no folder switches the posts option on, whatever its
    // type.
    const bool postsAllowed =
        pSyncMailer != tvnSync::MailClientOutlookExpress && pSyncMailer != tvnSync::MailClientWindowsMail;
    for (tvnItem::CSuperItem& item : folders) {
        auto* folder = dynamic_cast<tvnItem::CFolder*>(item.GetItem());
        if (!folder)
            continue;
        cMailDB->UpdateItem(folder);
        // The default options decide folder by folder; without them no folder is added.
        if (!defaults || !defaults->ShouldISyncThisFolder(*folder))
            continue;
        options->AddFolder(folder);
        const int type = folder->GetcItemType();
        if ((type == tvnItem::kKindMail || type == 0x4000) && postsAllowed)
            options->SetSyncPost(true);
    }
    ImportMailClientSettings();
    return 0;
}

// Firefox wins when both bookmark options are set. The answer is 1 without options or with neither
// chosen. If the Firefox path is not found, cFavoritesDB exists all the same but is given no path,
// so callers must go by the result.
int ActionManager::InitFavoritesDB() {
    // Goes first because FreeFavouritesSlot may free the source that this bridge reaches.
    cFavoritesDB.reset();
    tvnSync::ISyncOption* options = CurrentOptions();
    if (!options)
        return 1;
    int lResult = 1;
    std::u16string path;
    if (options->GetSyncFFBookmark()) {
        FreeFavouritesSlot();
        // The reader chosen by the places file's presence is the one the threaded source wraps.
        tvnDB::IDB* reader = nullptr;
        if (tvnDB::CFirefoxDBv3::IsPlacesFilePressent()) {
            reader = new tvnDB::CFirefoxDBv3;
            lResult = reader->GetFilePath(path);
        } else {
            reader = NewBookmarksFileReader();
            lResult = GetFirefoxBookmarksPath(path);
        }
        FavouritesSlot() = new tvnDB::CThreadedDB(reader, true);
        cFavoritesDB.reset(new tvnDB::CDBAdaptor(&FavouritesSlot()));
    } else if (options->GetSyncIEBookmark()) {
        // Only a message: the source is set up in the same way whether or not the browser is
        // running.
        if (CDefaultBrowser::IsSystemBrowserRunning() && CDefaultBrowser::GetSystemBrowserType() == 1)
            ShowCatalogueText(options->isSourcePC() ? 4232 : 4241, 0);
        GetFavoritesFolder(path);
        path = WithoutTrailingBlanks(path);
        // The flag is false only on Windows major version 5, which covers 2000 and XP.
        auto* files = new tvnDB::CFileDB(platform::CurrentWindowsVersion().major != 5);
        files->SetAuthorizedExtension({u"url"});
        files->SetFavouritesSwitch(true);
        cFavoritesDB.reset(files);
        lResult = 0;
    }
    if (lResult == 0 && cFavoritesDB)
        cFavoritesDB->SetFilePath(path);
    return lResult;
}

// The filters go to the source behind the bridge, so cMailDB must be a CDBAdaptor; another kind of
// source, or none, gives CodeMissingSource.
int ActionManager::ApplyMailFilters(tvnSync::ISyncOption* pSyncOption) {
    auto* adaptor = dynamic_cast<tvnDB::CDBAdaptor*>(cMailDB);
    tvnDB::IDB* inner = adaptor ? adaptor->GetAdaptedDB() : nullptr;
    if (!inner || !pSyncOption)
        return CodeMissingSource;
    // Comes before the additions so that repeated calls do not pile filters up and an option
    // switched off since the last call leaves nothing behind.
    inner->ResetFilters();
    if (pSyncOption->GetUseMailSizeFilter()) {
        const tvnDB::CSizeFilter size(pSyncOption->GetMailSizeFilter());
        inner->AddFilter(&size, KindAttachmentFilter);
    }
    if (pSyncOption->GetUseMailAgeFilter()) {
        const tvnDB::CAgeFilter age(pSyncOption->GetMailAgeFilter());
        inner->AddFilter(&age, KindMailFilter);
    }
    if (pSyncOption->GetUseCalendarAgeFilter()) {
        const tvnDB::CAgeFilter age(pSyncOption->GetCalendarAgeFilter());
        inner->AddFilter(&age, KindCalendarFilter);
    }
    return 0;
}

// Asks a freshly built chain that is not opened and is freed again, so the sources in use are left
// alone. A kind without a chain gives 0.
DWORD ActionManager::GetSupportMask_DB(int pKind) {
    TraceWrite(20, u"GetSupportMask_DB IN");
    DWORD mask = 0;
    tvnDB::IDB* source = BuildChain(pKind);
    if (source)
        source->GetSupportMask(mask);
    tvnDB::FreeChainedDB(source);
    TraceWrite(20, u"GetSupportMask_DB OUT");
    return mask;
}

// Leans towards yes when nothing can be asked: without a manager or without valid profiles the
// answer is true.
bool ActionManager::IsAnySourcePC() {
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    if (!manager)
        return true;
    tvnSync::ProfileList profiles;
    manager->GetValidProfileList(profiles);
    bool any = profiles.empty();
    for (tvnSync::IProfile* profile : profiles) {
        if (any)
            break;
        tvnSync::ISyncOption* options = profile->GetSyncOption();
        any = options && options->isSourcePC();
    }
    // The loop ends with a break and not a return, so the fetched list is handed back here on each
    // path.
    manager->FreeProfileList(profiles);
    return any;
}

// The start folder's id is in `seen` from the outset, so a source that lists it below itself does
// not put it into pOut. pOut is appended to and not cleared, which CollectOutlookFolders relies on
// for its several trees.
int ActionManager::CollectSubFolders(tvnDB::CDB* pSource, const std::u16string& pFolderId,
                                     std::list<tvnItem::CSuperItem>& pOut) {
    if (!pSource)
        return CodeMissingSource;
    std::set<std::u16string> seen{pFolderId};
    return CollectBelow(pSource, pFolderId, pOut, seen, 0);
}

// The favourites bridge goes before the slot it reaches. cMailDB and cAddressBookDB were borrowed,
// so they are set to null and not deleted. The slots serve the whole process: another controller
// that borrowed from them must not use its pointers after this call.
void ActionManager::ReleaseDataSources() {
    ForgetOutlookSourceForTests();
    ForgetExchangeSourceForTests();
    FreeExpressSlot();
    cFavoritesDB.reset();
    FreeFavouritesSlot();
    cFileDB.reset();
    cMailDB = nullptr;
    cAddressBookDB = nullptr;
}
