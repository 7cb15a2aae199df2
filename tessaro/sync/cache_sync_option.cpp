/*
 * Keeps the sync settings as plain values and the folder selection as owned copies, and estimates
 * how many bytes that selection takes. Folders come and go through AddFolder and RemoveFolder,
 * which also turn the switch of a folder's kind on or off and, while changes are tracked, note the
 * folder in one of two change lists. GetEstimatedSize sizes the folders in those lists, settles
 * them against the stored totals and then empties the lists. The list of newly selected folders
 * holds bare pointers into the selection, so a folder has to leave it before the selection frees
 * that folder.
 */
#include "tessaro/sync/cache_sync_option.h"

#include "tessaro/datasources/data_source.h"
#include "tessaro/items/folder.h"

#include <algorithm>
#include <cmath>

namespace tvnSync {

using tvnItem::CFolder;

namespace {

constexpr int kFileKind = tvnItem::kKindFile;
// The two masks share no bit, so a folder of a single kind is sized in just one of the two passes
// GetEstimatedSize makes.
constexpr int kAllKindsButFiles = ~kFileKind;
// Mail and attachments, for the data source's own estimate of mail folders.
constexpr std::uint32_t kMailStoreSizeKinds = tvnItem::kKindMail | tvnItem::kKindAttachment;

// The weights are single-precision constants; the product is rounded up to whole bytes.
std::uint64_t Weighted(std::uint64_t bytes, float weight) {
    // The constants are not exact in binary: 0.6f lies slightly above 0.6, so 1000 bytes weigh
    // 601, while 0.9f lies slightly below 0.9, so 1000 bytes weigh 900. Writing them as doubles
    // would shift such results by a byte.
    return static_cast<std::uint64_t>(
        std::ceil(static_cast<long double>(bytes) * static_cast<long double>(weight)));
}

// Flat byte cost of one item, for the kinds sized by item count. The kind has to match exactly: a
// combination of bits or a kind without a case gives 0 and adds nothing to the estimate.
std::uint64_t BytesPerItem(int kind) {
    switch (kind) {
    case tvnItem::kKindTask:
        return 1000;
    case tvnItem::kKindContact:
        return 700;
    case tvnItem::kKindNotes:
        return 1200;
    case tvnItem::kKindCalendar:
        return 800;
    default:
        return 0;
    }
}

// Added minus removed, never below 0.
std::uint64_t Settle(std::uint64_t stored, std::uint64_t added, std::uint64_t removed) {
    // Compared before subtracting, because an unsigned difference below zero would wrap round to a
    // huge number. With 100 stored and 20 added, removing 50 leaves 70 and removing 150 gives 0.
    if (added + stored >= removed)
        return stored + added - removed;
    return 0;
}

// The copy is stamped as selected whatever sync word the caller's folder carries; UpdateFolder
// does the same when it overwrites a held copy.
std::unique_ptr<CFolder> SelectedCopy(const CFolder& folder) {
    auto copy = std::make_unique<CFolder>(folder);
    copy->SetcSync(FolderSelectedForSync);
    return copy;
}

// Dereferencing and taking the address again works for raw and owning pointers alike. The result
// only borrows the folders, so it must not be used after the source list lets go of them.
template <typename Folders> std::list<const CFolder*> Pointers(const Folders& folders) {
    std::list<const CFolder*> pointers;
    for (const auto& folder : folders)
        pointers.push_back(&*folder);
    return pointers;
}

const ExtensionTable kDocuments = {u"doc",  u"dot",    u"rtf",  u"txt",  u"pdf",  u"docx", u"dotx",
                                   u"mht",  u"htm",    u"html", u"url",  u"aww",  u"awp",  u"abk",
                                   u"xtx",  u"doc",    u"dot",  u"docx", u"docm", u"rtf",  u"htm",
                                   u"html", u"shtml",  u"txt",  u"asc",  u"sam",  u"wri",  u"lwp",
                                   u"rtf",  u"lexsdw", u"vor",  u"odt",  u"sxw",  u"ott",  u"stw"};
const ExtensionTable kSpreadsheets = {u"xls",  u"xlt", u"xltx", u"xlsx", u"xlsm", u"csv",
                                      u"aws",  u"ast", u"xls",  u"wk*",  u"csv",  u"xlsx",
                                      u"xlsm", u"sdc", u"ods",  u"sxc",  u"ots",  u"stc"};
const ExtensionTable kPresentations = {u"ppt",  u"pot",  u"pptx", u"pps", u"pptm", u"potx", u"potm",
                                       u"ppsx", u"ppsm", u"ppam", u"ppa", u"sdd",  u"sda",  u"vor",
                                       u"odg",  u"odp",  u"sxi",  u"otp", u"sti"};
const ExtensionTable kPictures = {u"cdr",  u"eps", u"ai",  u"jpg", u"jpeg", u"bmp", u"gif", u"tif",
                                  u"tiff", u"raw", u"png", u"psp", u"psd",  u"xcf", u"svg"};
const ExtensionTable kMusic = {u"ac3", u"ram", u"rm",  u"wav", u"m3u",  u"mp3", u"wma",
                               u"ogg", u"aac", u"aif", u"mid", u"flac", u"mp4"};
const ExtensionTable kVideo = {u"asf",  u"ram", u"rm",  u"3gp", u"avi",  u"divx", u"mpg",
                               u"mpeg", u"wmv", u"ogm", u"mkv", u"rmvb", u"mov"};
const ExtensionTable kArchives = {u"gzip", u"tar", u"gz",  u"z",   u"jar", u"war",
                                  u"zip",  u"rar", u"ace", u"ice", u"7z"};
// GetExtensionsOfCategory returns a reference, so even the empty answer needs an object that
// outlives the call.
const ExtensionTable kNoExtensions;

} // namespace

CCacheSyncOption::~CCacheSyncOption() = default;

// ---------------------------------------------------------------------------
// Values

bool CCacheSyncOption::GetSyncIEBookmark() const {
    // Both bookmark switches are read from the single browser held in the desktop policy, so they
    // can't both be on.
    return cDesktopPolicy.GetBookmarkBrowser() == BrowserInternetExplorer;
}

bool CCacheSyncOption::GetSyncFFBookmark() const {
    return cDesktopPolicy.GetBookmarkBrowser() == BrowserFirefox;
}

// Switching on replaces whichever browser was set. Switching off must not disturb the other
// switch: if Firefox is set it stays, and any other value becomes BrowserNone.
void CCacheSyncOption::SetSyncIEBookmark(bool value) {
    if (value) {
        cDesktopPolicy.SetBookmarkBrowser(BrowserInternetExplorer);
        return;
    }
    if (cDesktopPolicy.GetBookmarkBrowser() != BrowserFirefox)
        cDesktopPolicy.SetBookmarkBrowser(BrowserNone);
}

// The mirror image of SetSyncIEBookmark: switching off keeps Internet Explorer if that is the
// browser set.
void CCacheSyncOption::SetSyncFFBookmark(bool value) {
    if (value) {
        cDesktopPolicy.SetBookmarkBrowser(BrowserFirefox);
        return;
    }
    if (cDesktopPolicy.GetBookmarkBrowser() != BrowserInternetExplorer)
        cDesktopPolicy.SetBookmarkBrowser(BrowserNone);
}

// A flag of 0 asks for the current mode, any other flag for the last mode that was not 0. After
// setting 2 and then 0, flag 0 gives 0 and flag 1 still gives 2.
int CCacheSyncOption::GetSyncExchange(int flag) const {
    return flag ? cLastExchangeMode : cExchangeMode;
}

void CCacheSyncOption::SetSyncExchange(int mode) {
    cExchangeMode = mode;
    // Mode 0 is not remembered, so the mode used before switching off can still be read.
    if (mode != 0)
        cLastExchangeMode = mode;
}

void CCacheSyncOption::GetWallpaper(int& option, std::u16string& id) const {
    option = cWallpaperOption;
    id = cWallpaperId;
}

void CCacheSyncOption::SetWallpaper(int option, const std::u16string& id) {
    cWallpaperOption = option;
    cWallpaperId = id;
}

// The tests are independent rather than a chain, so a mask with several bits sets several
// switches. Bits without a test here are ignored.
void CCacheSyncOption::SetNewType(int kindMask, bool value) {
    if (kindMask & tvnItem::kKindNotes)
        cSyncNotes = value;
    if (kindMask & tvnItem::kKindTask)
        cSyncTask = value;
    if (kindMask & tvnItem::kKindMail)
        cSyncMail = value;
    if (kindMask & tvnItem::kKindCalendar)
        cSyncCalendar = value;
    if (kindMask & tvnItem::kKindContact)
        cSyncContact = value;
    if (kindMask & tvnItem::kKindAttachment)
        cSyncAttached = value;
    if (kindMask & tvnItem::kKindDistributionList)
        cSyncDList = value;
    if (kindMask & kFileKind)
        cSyncFile = value;
}

// ---------------------------------------------------------------------------
// Copies and comparison

void CCacheSyncOption::Assign(const ISyncOption& other) {
    // Without this, assigning an object to itself would free its selection before the folders
    // could be copied.
    if (&other == this)
        return;
    cSyncCalendar = other.GetSyncCalendar();
    cSyncMail = other.GetSyncMail();
    cSyncContact = other.GetSyncContact();
    cSyncTask = other.GetSyncTask();
    cSyncNotes = other.GetSyncNotes();
    cSyncPost = other.GetSyncPost();
    cSyncSms = other.GetSyncSMS();
    cSyncAttached = other.GetSyncAttached();
    cMailClient = other.GetSyncOutlook();
    cExchangeMode = other.GetSyncExchange(0);
    cMailSizeFilter = other.GetMailSizeFilter();
    cUseMailSizeFilter = other.GetUseMailSizeFilter();
    cMailAgeFilter = other.GetMailAgeFilter();
    cUseMailAgeFilter = other.GetUseMailAgeFilter();
    cCalendarAgeFilter = other.GetCalendarAgeFilter();
    cUseCalendarAgeFilter = other.GetUseCalendarAgeFilter();
    cSyncDList = other.GetSyncDList();
    cSyncAuto = other.GetSyncAuto();
    cSyncFile = other.GetSyncFile();
    cSyncDoc = other.GetSyncDoc();
    cSyncXls = other.GetSyncXls();
    cSyncPpt = other.GetSyncPpt();
    cSyncPictures = other.GetSyncPictures();
    cSyncMusic = other.GetSyncMusic();
    cSyncArchives = other.GetSyncArchives();
    cSyncVideo = other.GetSyncVideo();
    cSyncAllFiles = other.GetSyncAllFiles();
    cFirstSyncDone = other.GetFirstSyncDone();
    other.GetWallpaper(cWallpaperOption, cWallpaperId);

    // The old selection goes first, and with it the pointers the change list holds into it.
    FreeSelectedFolders();
    FolderList copies;
    // The list arrives as raw copies that belong to the receiver; each is handed to the index,
    // which owns it from then on. They are appended directly rather than through AddFolder, so the
    // kind switches copied above stay as they are and no folder is noted as newly selected.
    other.GetSelectedFolderList(copies);
    for (CFolder* folder : copies)
        cSelectedFolders.Append(std::unique_ptr<CFolder>(folder));

    cSpareText1 = other.GetSpareText1();
    cSpareText2 = other.GetSpareText2();
    cAutoSyncAllowed = other.GetAutoSyncAllowed();
    cFilePolicy = other.GetFilePolicy();
    cEmailPolicy = other.GetEmailPolicy();
    cDesktopPolicy = other.GetDesktopPolicy();
    cUseSkype = other.GetUseSkype();
}

void CCacheSyncOption::CopyState(const ISyncOption& other) {
    if (&other == this)
        return;
    Assign(other);
    // The stored totals are private to this class, so they can only be taken from another
    // CCacheSyncOption. With any other source this object keeps its own totals and tracking
    // setting.
    if (const auto* cache = dynamic_cast<const CCacheSyncOption*>(&other)) {
        cEstimate = cache->cEstimate;
        cFileEstimate = cache->cFileEstimate;
        cTrackChanges = cache->cTrackChanges;
    }
    // Pending changes belonged to the selection just replaced. Assign doesn't touch the unselected
    // list, and folders left in it would be taken off totals they have nothing to do with.
    ClearSelectedSinceEstimate();
    cUnselectedSinceEstimate.Clear();
}

bool CCacheSyncOption::IsEqual(const ISyncOption& other) const {
    int otherOption = 0;
    std::u16string otherId;
    other.GetWallpaper(otherOption, otherId);
    // The conditions are tried from left to right, so the folder lists, which have to be copied
    // for the comparison, are reached only when the values before them all match. Attachments are
    // compared through the getter, which answers true here whatever flag is stored.
    return cSyncCalendar == other.GetSyncCalendar() && cSyncMail == other.GetSyncMail() &&
           cSyncContact == other.GetSyncContact() && cSyncTask == other.GetSyncTask() &&
           cSyncNotes == other.GetSyncNotes() && cSyncPost == other.GetSyncPost() &&
           cSyncSms == other.GetSyncSMS() && GetSyncAttached() == other.GetSyncAttached() &&
           cMailClient == other.GetSyncOutlook() && cExchangeMode == other.GetSyncExchange(0) &&
           cMailSizeFilter == other.GetMailSizeFilter() &&
           cUseMailSizeFilter == other.GetUseMailSizeFilter() &&
           cMailAgeFilter == other.GetMailAgeFilter() &&
           cUseMailAgeFilter == other.GetUseMailAgeFilter() &&
           cCalendarAgeFilter == other.GetCalendarAgeFilter() &&
           cUseCalendarAgeFilter == other.GetUseCalendarAgeFilter() &&
           cSyncDList == other.GetSyncDList() && cSyncAuto == other.GetSyncAuto() &&
           cSyncFile == other.GetSyncFile() && cSyncDoc == other.GetSyncDoc() &&
           cSyncXls == other.GetSyncXls() && cSyncPpt == other.GetSyncPpt() &&
           cSyncPictures == other.GetSyncPictures() && cSyncMusic == other.GetSyncMusic() &&
           cSyncArchives == other.GetSyncArchives() && cSyncVideo == other.GetSyncVideo() &&
           cSyncAllFiles == other.GetSyncAllFiles() && cFirstSyncDone == other.GetFirstSyncDone() &&
           cWallpaperOption == otherOption && cWallpaperId == otherId &&
           SelectedFolderListsEqual(other) && cSpareText1 == other.GetSpareText1() &&
           cSpareText2 == other.GetSpareText2() && cAutoSyncAllowed == other.GetAutoSyncAllowed() &&
           cFilePolicy.IsEqual(other.GetFilePolicy()) &&
           cEmailPolicy.IsEqual(other.GetEmailPolicy()) &&
           cDesktopPolicy.IsEqual(other.GetDesktopPolicy()) && cUseSkype == other.GetUseSkype();
}

// Compares the selections without regard to order. The copies fetched from the other object are
// handed to a local index, which releases them on return and lets each folder be looked up by id
// instead of against the whole list.
bool CCacheSyncOption::SelectedFolderListsEqual(const ISyncOption& other) const {
    FolderList copies;
    other.GetSelectedFolderList(copies);
    FolderIndex others;
    for (CFolder* folder : copies)
        others.Append(std::unique_ptr<CFolder>(folder));
    if (others.Size() != cSelectedFolders.Size())
        return false;
    const auto hasSameIn = [this](const CFolder& folder, const FolderIndex& index) {
        const std::vector<CFolder*> candidates = index.Candidates(folder.GetcId());
        return std::any_of(candidates.begin(), candidates.end(), [&](const CFolder* candidate) {
            ++cFolderComparisons;
            return folder.isAllTheSame(candidate);
        });
    };
    // Equal sizes and one direction are not enough: with {A, A} against {A, B}, both folders of
    // the first find A in the second, and only the way back shows that B is missing.
    for (const auto& mine : cSelectedFolders.List())
        if (!hasSameIn(*mine, others))
            return false;
    for (const auto& theirs : others.List())
        if (!hasSameIn(*theirs, cSelectedFolders))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Folder selection

bool CCacheSyncOption::SameFolder(const CFolder& held, const CFolder& asked) const {
    ++cFolderComparisons;
    return held == asked;
}

// The id only narrows the search; the folders' own == decides. The pointer returned still belongs
// to the index and lasts until that folder is erased, and null means no match.
CFolder* CCacheSyncOption::FindIn(const FolderIndex& index, const CFolder& folder) const {
    for (CFolder* held : index.Candidates(folder.GetcId()))
        if (SameFolder(*held, folder))
            return held;
    return nullptr;
}

void CCacheSyncOption::FreeSelectedFolders() {
    // The change list points into the selection: it must not outlive it.
    ClearSelectedSinceEstimate();
    cSelectedFolders.Clear();
}

// A folder already noted keeps its place, so it is sized once however often it is noted. The map
// stores the folder's position in the list, which lets ForgetSelectedSinceEstimate remove it
// without a walk.
void CCacheSyncOption::NoteSelectedSinceEstimate(CFolder* folder) {
    ++cFolderComparisons;
    if (cSinceEstimatePlaces.contains(folder))
        return;
    cSinceEstimatePlaces.emplace(
        folder, cSelectedSinceEstimate.insert(cSelectedSinceEstimate.end(), folder));
}

void CCacheSyncOption::ForgetSelectedSinceEstimate(const CFolder* folder) {
    ++cFolderComparisons;
    const auto found = cSinceEstimatePlaces.find(folder);
    if (found == cSinceEstimatePlaces.end())
        return;
    // Erasing from a std::list leaves the iterators to its other elements valid, so the remaining
    // map entries still hold. The list goes first because the position is read from the map entry.
    cSelectedSinceEstimate.erase(found->second);
    cSinceEstimatePlaces.erase(found);
}

void CCacheSyncOption::ClearSelectedSinceEstimate() {
    // The list and the map describe the same folders and have to be emptied together; a leftover
    // map entry would hold an iterator to an element that is gone.
    cSelectedSinceEstimate.clear();
    cSinceEstimatePlaces.clear();
}

int CCacheSyncOption::AddFolder(const CFolder* folder) {
    if (!folder)
        return SyncOptionNoObject;
    if (FindIn(cSelectedFolders, *folder))
        return SyncOptionFolderAlreadySelected;
    const int kind = folder->GetcItemType();
    // Asked before the append, since afterwards the new folder itself would count as held. The
    // switch therefore goes on only with the first folder of a kind: one that was turned off by
    // hand while such folders were held stays off.
    if (!cSelectedFolders.HoldsKindIn(kind))
        SetNewType(kind, true);
    CFolder* added = cSelectedFolders.Append(SelectedCopy(*folder));
    // With tracking off, the folder is selected but neither change list is touched.
    if (!cTrackChanges)
        return 0;
    // It is the held copy that gets noted, not the caller's folder, whose lifetime is unknown
    // here.
    NoteSelectedSinceEstimate(added);
    // A folder selected again no longer counts as unselected. The loop erases from the index it
    // has just asked, so Candidates has to hand back a list of its own rather than a view into the
    // index.
    for (CFolder* unselected : cUnselectedSinceEstimate.Candidates(folder->GetcId()))
        if (SameFolder(*unselected, *folder))
            cUnselectedSinceEstimate.Erase(unselected);
    return 0;
}

int CCacheSyncOption::RemoveFolder(const CFolder* folder) {
    if (!folder)
        return SyncOptionNoObject;
    CFolder* found = FindIn(cSelectedFolders, *folder);
    if (!found)
        return SyncOptionFolderNotSelected;
    // Read now, because the folder no longer exists once it is erased and the kind is still needed
    // after that.
    const int kind = found->GetcItemType();
    // The held folder is copied rather than the caller's, so the size taken off later is the one
    // known to the selection. A folder already in the list is not entered twice.
    if (cTrackChanges && !FindIn(cUnselectedSinceEstimate, *found))
        cUnselectedSinceEstimate.Append(std::make_unique<CFolder>(*found));
    // Has to come before the erase, which frees the folder this pointer names.
    ForgetSelectedSinceEstimate(found);
    cSelectedFolders.Erase(found);
    // Only when the last folder of the kind has gone is its switch turned off.
    if (!cSelectedFolders.HoldsKind(kind))
        SetNewType(kind, false);
    return 0;
}

int CCacheSyncOption::UpdateFolder(const CFolder* folder) {
    if (!folder)
        return SyncOptionNoObject;
    // Goes through all matches rather than stopping at the first. If none matches, nothing changes
    // and the answer is still 0, unlike RemoveFolder, which reports a folder that is not selected.
    for (CFolder* selected : cSelectedFolders.Candidates(folder->GetcId())) {
        if (!SameFolder(*selected, *folder))
            continue;
        // The new values go in through Rewrite rather than straight into the held folder, because
        // the index looks folders up by id, parent and kind, which the assignment may change.
        cSelectedFolders.Rewrite(selected, [&](CFolder& held) {
            held = *folder;
            // Still selected, whatever sync word the caller's copy carries.
            held.SetcSync(FolderSelectedForSync);
        });
        NoteSelectedSinceEstimate(selected);
    }
    return 0;
}

// The argument is both question and answer: it is used to find the held folder and is then
// overwritten with it. If nothing is found it stays as it was.
int CCacheSyncOption::GetSelectedFolder(CFolder* folder) const {
    if (!folder)
        return SyncOptionNoObject;
    const CFolder* selected = FindIn(cSelectedFolders, *folder);
    if (!selected)
        return SyncOptionFolderNotSelected;
    *folder = *selected;
    return 0;
}

// Adds to the list without clearing it first. The caller owns the new copies and releases them
// with FreeFolderList or by taking them into owning pointers.
int CCacheSyncOption::GetSelectedFolderList(FolderList& list) const {
    for (const auto& selected : cSelectedFolders.List())
        list.push_back(new CFolder(*selected));
    return 0;
}

int CCacheSyncOption::FreeFolderList(FolderList& list) const {
    for (CFolder* folder : list)
        delete folder;
    // Cleared so that no deleted pointers stay behind; a second call then has nothing to delete.
    list.clear();
    return 0;
}

// Matches on the id alone, whereas AddFolder and RemoveFolder go by the folders' ==. A null folder
// counts as not selected.
bool CCacheSyncOption::isSelected(const CFolder* folder) const {
    if (!folder)
        return false;
    const std::vector<CFolder*> candidates = cSelectedFolders.Candidates(folder->GetcId());
    return std::any_of(candidates.begin(), candidates.end(), [&](const CFolder* selected) {
        ++cFolderComparisons;
        return tvnItem::CPyxItem::CompareID(selected->GetcId(), folder->GetcId());
    });
}

bool CCacheSyncOption::hasCildrenSelectedToSynchronize(const CFolder* parent) const {
    if (!parent)
        return false;
    const std::u16string& parentId = parent->GetcId();
    // File folders count at any depth below the parent; others one level only.
    ++cFolderComparisons;
    if (cSelectedFolders.HoldsFileFolderUnder(parentId))
        return true;
    // The index offers candidates by parent id, and CompareID has the last word on each, as in
    // isSelected.
    const std::vector<CFolder*> candidates = cSelectedFolders.ChildCandidates(parentId);
    return std::any_of(candidates.begin(), candidates.end(), [&](const CFolder* selected) {
        ++cFolderComparisons;
        return tvnItem::CPyxItem::CompareID(selected->GetcIdParent(), parentId);
    });
}

int CCacheSyncOption::UnselectAllFolders(int kindMask) {
    // Collected first and erased afterwards, because erasing during the walk would change the list
    // being walked. One shared bit with the mask is enough for a folder to leave. Unlike
    // RemoveFolder, this neither enters the folders as unselected nor touches the kind switches.
    std::vector<const CFolder*> leaving;
    for (const auto& selected : cSelectedFolders.List())
        if (selected->GetcItemType() & kindMask)
            leaving.push_back(selected.get());
    for (const CFolder* folder : leaving) {
        ForgetSelectedSinceEstimate(folder);
        cSelectedFolders.Erase(folder);
    }
    return 0;
}

// Joins the kinds of all selected folders into one mask; an empty selection gives 0.
int CCacheSyncOption::GetFoldersType(int& kindMask) const {
    kindMask = 0;
    for (const auto& selected : cSelectedFolders.List())
        kindMask |= selected->GetcItemType();
    return 0;
}

int CCacheSyncOption::RemoveEmailData() {
    for (int kind : {0x2, 0x4000, 0x4, 0x10, 0x20, 0x40, 0x80, 0x100, 0x800, 0x2000})
        UnselectAllFolders(kind);
    cSyncMail = false;
    cSyncPost = false;
    cSyncAttached = false;
    cSyncContact = false;
    cSyncCalendar = false;
    cSyncTask = false;
    cSyncNotes = false;
    cSyncDList = false;
    // UnselectAllFolders leaves the stored totals alone, so the total for everything but files
    // starts again from 0 here. The file total is separate and is kept.
    ResetEstimate();
    return 0;
}

// ---------------------------------------------------------------------------
// File categories

const ExtensionTable& CCacheSyncOption::GetExtensionsOfCategory(int category) const {
    switch (category) {
    case CategoryDocuments:
        return kDocuments;
    case CategorySpreadsheets:
        return kSpreadsheets;
    case CategoryPresentations:
        return kPresentations;
    case CategoryPictures:
        return kPictures;
    case CategoryMusic:
        return kMusic;
    case CategoryVideo:
        return kVideo;
    case CategoryArchives:
        return kArchives;
    default:
        return kNoExtensions;
    }
}

// Fills the list with the extensions allowed by the category switches. An empty result has a
// meaning of its own, no restriction, and is given only when all files are on.
int CCacheSyncOption::GetFilExtensionRestriction(ExtensionList* list) const {
    if (!list)
        return SyncOptionNoObject;
    list->clear();
    if (cSyncAllFiles)
        return 0;
    const std::pair<bool, int> categories[] = {
        {cSyncDoc, CategoryDocuments},     {cSyncXls, CategorySpreadsheets},
        {cSyncPpt, CategoryPresentations}, {cSyncPictures, CategoryPictures},
        {cSyncMusic, CategoryMusic},       {cSyncVideo, CategoryVideo},
        {cSyncArchives, CategoryArchives}};
    for (const auto& [on, category] : categories) {
        if (!on)
            continue;
        // The tables are joined without merging: ram stands under both music and video, so with
        // both switched on the list holds it twice.
        const ExtensionTable& table = GetExtensionsOfCategory(category);
        list->insert(list->end(), table.begin(), table.end());
    }
    // Empty would mean no restriction: with no category on, no file may go.
    if (list->empty())
        list->push_back(u"noextensionallowed");
    return 0;
}

// ---------------------------------------------------------------------------
// Size estimate

void CCacheSyncOption::ResetFileEstimate() {
    // Clears only the stored file total. Noted changes stay pending, so the next estimate without
    // a reset starts from 0 and counts just those.
    cFileEstimate = {};
}

void CCacheSyncOption::ResetEstimate() {
    cEstimate = {};
}

// Adds the low and high share of a mail size to the estimate. For 1000 bytes the low share is 601;
// the high share is 1201 with Outlook or Windows Mail and 851 with Outlook Express.
void CCacheSyncOption::AddMailWeights(std::uint64_t size, Estimate& estimate) const {
    estimate.low += Weighted(size, 0.6f);
    if (cMailClient == MailClientOutlook || cMailClient == MailClientWindowsMail)
        estimate.high += Weighted(size, 1.2f);
    else if (cMailClient == MailClientOutlookExpress)
        estimate.high += Weighted(size, 0.85f);
}

CCacheSyncOption::Estimate CCacheSyncOption::SizeFolders(const std::list<const CFolder*>& folders,
                                                         int kindMask, tvnDB::IDB* source) const {
    Estimate sum;
    tvnDB::ItemList mailFolders;
    for (const CFolder* folder : folders) {
        const int kind = folder->GetcItemType();
        // One shared bit lets a folder through, while the branches below compare the whole kind.
        if (!(kind & kindMask))
            continue;
        // The list type takes non-const pointers, hence the cast; the folders still belong to the
        // index they came from.
        if (kind == tvnItem::kKindMail && source) {
            // The data source sizes its mail folders together, below.
            mailFolders.push_back(const_cast<CFolder*>(folder));
            continue;
        }
        if (kind == tvnItem::kKindMail) {
            AddMailWeights(folder->GetcSize(), sum);
            continue;
        }
        if (kind == kFileKind) {
            sum.high += Weighted(folder->GetcSize(), 1.13f);
            sum.low += Weighted(folder->GetcSize(), 0.9f);
            continue;
        }
        // A negative item count is raised to 0 first, since converting it to unsigned would give a
        // huge number. Ten tasks make 10000 bytes, which add 11001 to the high total and 9000 to
        // the low one.
        const std::uint64_t bytes =
            static_cast<std::uint64_t>(std::max(folder->GetcNbSubItems(), 0)) * BytesPerItem(kind);
        sum.high += Weighted(bytes, 1.1f);
        sum.low += Weighted(bytes, 0.9f);
    }
    if (!source)
        return sum;
    // Stays 0 when no mail client is set or no mail folder was collected, and then the weights add
    // nothing. In the file pass the mask has already kept mail folders out, so the source is not
    // asked.
    std::uint32_t storeSize = 0;
    if (cMailClient != 0 && !mailFolders.empty())
        source->GetEstimatedStoreSize(storeSize, mailFolders, kMailStoreSizeKinds);
    AddMailWeights(storeSize, sum);
    return sum;
}

// Sizes both change lists for the given kinds and settles them into the total passed in. Low and
// high are settled separately, so one can stop at 0 while the other doesn't.
void CCacheSyncOption::UpdateEstimate(int kindMask, tvnDB::IDB* source, Estimate& stored) const {
    std::list<const CFolder*> selected(cSelectedSinceEstimate.begin(),
                                       cSelectedSinceEstimate.end());
    const Estimate added = SizeFolders(selected, kindMask, source);
    const Estimate removed =
        SizeFolders(Pointers(cUnselectedSinceEstimate.List()), kindMask, source);
    stored.low = Settle(stored.low, added.low, removed.low);
    stored.high = Settle(stored.high, added.high, removed.high);
}

int CCacheSyncOption::GetEstimatedSize(std::uint64_t& low, std::uint64_t& high, tvnDB::IDB* source,
                                       bool reset) {
    // A reset recounts from nothing: both totals go to 0 and the whole selection is noted as newly
    // selected, so the steps below size every selected folder. The unselected list has to go, as
    // there is nothing left to take it from.
    if (reset) {
        cEstimate = {};
        cFileEstimate = {};
        ClearSelectedSinceEstimate();
        for (const auto& selected : cSelectedFolders.List())
            NoteSelectedSinceEstimate(selected.get());
        cUnselectedSinceEstimate.Clear();
    }
    // Files and all other kinds are kept as two totals, so that either can be reset without
    // recounting the other.
    UpdateEstimate(kAllKindsButFiles, source, cEstimate);
    UpdateEstimate(kFileKind, source, cFileEstimate);
    low = cEstimate.low + cFileEstimate.low;
    high = cEstimate.high + cFileEstimate.high;
    // Cleared only after both passes, since each reads the same lists for its own kinds. Calling
    // again with no change in between then returns the same totals.
    cUnselectedSinceEstimate.Clear();
    ClearSelectedSinceEstimate();
    return 0;
}

// ---------------------------------------------------------------------------
// Preset options

CDefaultOption::CDefaultOption() {
    SetSyncMail(true);
    SetSyncContact(true);
    SetSyncCalendar(true);
    SetSyncTask(true);
    SetSyncNotes(true);
    SetSyncPost(true);
    SetSyncFile(true);
    SetSyncDList(true);
    SetSyncAuto(true);
    SetSyncSMS(true);
    // Sets only the stored flag; GetSyncAttached still answers true.
    SetSyncAttached(false);
    SetSyncWallpaper(true);
    SetApplyAutoSecureBrowsing(true);
    SetSyncOutlook(MailClientNone);
    // With all files off and three categories on, the extension list is made up of the document,
    // spreadsheet and presentation tables.
    SetSyncAllFiles(false);
    SetSyncDoc(true);
    SetSyncXls(true);
    SetSyncPpt(true);
    SetSyncPictures(false);
    SetSyncMusic(false);
    SetSyncArchives(false);
    SetSyncVideo(false);
    SetAutoSyncAllowed(true);
    SetUseSkype(true);
    SetUseCorel(true);
    GetEmailPolicy().SetEnabled(true);
    GetFilePolicy().SetEnabled(true);
    GetDesktopPolicy().SetEnabled(true);
}

// With all files on, GetFilExtensionRestriction returns an empty list before it looks at the
// category switches. The mail client is not set here and stays MailClientNone.
CAllTrueOption::CAllTrueOption() {
    SetSyncMail(true);
    SetSyncContact(true);
    SetSyncCalendar(true);
    SetSyncTask(true);
    SetSyncNotes(true);
    SetSyncPost(true);
    SetSyncAttached(true);
    SetSyncFile(true);
    SetSyncDList(true);
    SetSyncWallpaper(true);
    SetSyncAuto(true);
    SetSyncSMS(true);
    SetApplyAutoSecureBrowsing(true);
    SetSyncAllFiles(true);
    SetSyncDoc(true);
    SetSyncXls(true);
    SetSyncPpt(true);
    SetSyncPictures(true);
    SetSyncMusic(true);
    SetSyncArchives(true);
    SetSyncVideo(true);
    SetAutoSyncAllowed(true);
}

} // namespace tvnSync
