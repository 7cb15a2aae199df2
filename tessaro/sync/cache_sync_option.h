/*
 * Declares an ISyncOption whose values live in ordinary members, with two presets that differ from
 * it only in what their constructors set. Most getters and setters reach one member directly,
 * while bookmarks, wallpaper and secure browsing are kept inside the desktop policy. The
 * selection, the folders unselected since the last estimate and the bare pointers to those newly
 * selected work together: adding and removing folders updates them, and GetEstimatedSize uses them
 * up. Lookups go through FolderIndex and count their comparisons, even in const methods.
 */
#pragma once

// Sync options held entirely in memory, with the folder selection as owned folder copies
// and the estimate of the space the selection takes on the drive. The estimate counts
// only the folders selected and unselected since the last estimate, so it stays cheap
// while the user ticks folders one by one.

#include "tessaro/sync/folder_index.h"
#include "tessaro/sync/sync_option.h"

#include <atomic>
#include <memory>
#include <unordered_map>

namespace tvnSync {

// The atomic counter makes the class non-copyable, and a plain copy would also leave the change
// list pointing into the other object's folders. Use Assign for the options alone, or CopyState to
// take the stored estimate along.
class CCacheSyncOption : public ISyncOption {
public:
    CCacheSyncOption() = default;
    ~CCacheSyncOption() override;

    // Replaces the values and the selection through the getters of the other object, so any
    // ISyncOption will do as a source. The stored estimate is not changed.
    void Assign(const ISyncOption& other) override;

    // There is nothing behind the memory to save to or load from, so these calls change nothing
    // and give fixed answers.
    int SaveModifications() override { return 0; }
    bool CancelModifications() override { return false; }
    int LoadOptions() override { return 0; }
    bool isSourcePC() override { return false; }
    bool isPCFormatted() override { return false; }
    int SetSourcePC() override { return 0; }

    // The folder calls answer 0 on success and SyncOptionNoObject for a null folder. AddFolder
    // refuses a folder already held, and RemoveFolder and GetSelectedFolder report one that isn't.
    // The caller keeps its own folder in each case, since the selection stores a copy.
    int AddFolder(const tvnItem::CFolder* folder) override;
    int RemoveFolder(const tvnItem::CFolder* folder) override;
    int UpdateFolder(const tvnItem::CFolder* folder) override;
    int GetSelectedFolder(tvnItem::CFolder* folder) const override;
    // The caller owns the folders it receives. FreeFolderList deletes them and empties the list.
    int GetSelectedFolderList(FolderList& list) const override;
    int FreeFolderList(FolderList& list) const override;
    // Not const, although it answers a question: it moves the pending changes into the stored
    // totals. Pass reset to recount the whole selection; a null source means mail is sized from
    // the folders' own sizes.
    int GetEstimatedSize(std::uint64_t& low, std::uint64_t& high, tvnDB::IDB* source,
                         bool reset) override;
    int GetFilExtensionRestriction(ExtensionList* list) const override;
    bool isSelected(const tvnItem::CFolder* folder) const override;
    bool hasCildrenSelectedToSynchronize(const tvnItem::CFolder* parent) const override;
    int UnselectAllFolders(int kindMask) override;
    int GetFoldersType(int& kindMask) const override;
    int RemoveEmailData() override;

    bool GetSyncMail() const override { return cSyncMail; }
    bool GetSyncContact() const override { return cSyncContact; }
    bool GetSyncCalendar() const override { return cSyncCalendar; }
    bool GetSyncTask() const override { return cSyncTask; }
    bool GetSyncNotes() const override { return cSyncNotes; }
    bool GetSyncPost() const override { return cSyncPost; }
    // Attachments always go with their mail, whatever was set.
    bool GetSyncAttached() const override { return true; }
    bool GetSyncIEBookmark() const override;
    bool GetSyncFFBookmark() const override;
    bool GetSyncFile() const override { return cSyncFile; }
    bool GetSyncDList() const override { return cSyncDList; }
    // Held in the desktop policy, as are the secure browsing and bookmark settings, so
    // SetDesktopPolicy replaces them all at once.
    bool GetSyncWallpaper() const override { return cDesktopPolicy.GetSyncWallpaper(); }
    bool GetSyncAuto() const override { return cSyncAuto; }
    bool GetSyncSMS() const override { return cSyncSms; }
    bool GetApplyAutoSecureBrowsing() const override {
        return cDesktopPolicy.GetApplyAutoSecureBrowsing();
    }
    int GetSyncOutlook() const override { return cMailClient; }
    int GetSyncExchange(int flag) const override;
    std::uint64_t GetMailSizeFilter() const override { return cMailSizeFilter; }
    bool GetUseMailSizeFilter() const override { return cUseMailSizeFilter; }
    int GetMailAgeFilter() const override { return cMailAgeFilter; }
    bool GetUseMailAgeFilter() const override { return cUseMailAgeFilter; }
    int GetCalendarAgeFilter() const override { return cCalendarAgeFilter; }
    bool GetUseCalendarAgeFilter() const override { return cUseCalendarAgeFilter; }
    bool GetSyncAllFiles() const override { return cSyncAllFiles; }
    bool GetSyncDoc() const override { return cSyncDoc; }
    bool GetSyncXls() const override { return cSyncXls; }
    bool GetSyncPpt() const override { return cSyncPpt; }
    bool GetSyncPictures() const override { return cSyncPictures; }
    bool GetSyncMusic() const override { return cSyncMusic; }
    bool GetSyncArchives() const override { return cSyncArchives; }
    bool GetSyncVideo() const override { return cSyncVideo; }
    void GetWallpaper(int& option, std::u16string& id) const override;
    bool GetFirstSyncDone() const override { return cFirstSyncDone; }
    std::u16string GetSpareText1() const override { return cSpareText1; }
    std::u16string GetSpareText2() const override { return cSpareText2; }
    bool GetAutoSyncAllowed() const override { return cAutoSyncAllowed; }
    // Gives access to the held policy itself, so changes made through the reference take effect
    // without a call to SetFilePolicy. The same goes for the other two policies.
    CFilePolicy& GetFilePolicy() override { return cFilePolicy; }
    const CFilePolicy& GetFilePolicy() const override { return cFilePolicy; }
    CEmailPolicy& GetEmailPolicy() override { return cEmailPolicy; }
    const CEmailPolicy& GetEmailPolicy() const override { return cEmailPolicy; }
    CDesktopPolicy& GetDesktopPolicy() override { return cDesktopPolicy; }
    const CDesktopPolicy& GetDesktopPolicy() const override { return cDesktopPolicy; }

    void SetSyncMail(bool value) override { cSyncMail = value; }
    void SetSyncContact(bool value) override { cSyncContact = value; }
    void SetSyncCalendar(bool value) override { cSyncCalendar = value; }
    void SetSyncTask(bool value) override { cSyncTask = value; }
    void SetSyncNotes(bool value) override { cSyncNotes = value; }
    void SetSyncPost(bool value) override { cSyncPost = value; }
    // The flag is stored, but GetSyncAttached doesn't read it.
    void SetSyncAttached(bool value) override { cSyncAttached = value; }
    void SetSyncIEBookmark(bool value) override;
    void SetSyncFFBookmark(bool value) override;
    void SetSyncFile(bool value) override { cSyncFile = value; }
    void SetSyncDList(bool value) override { cSyncDList = value; }
    void SetSyncWallpaper(bool value) override { cDesktopPolicy.SetSyncWallpaper(value); }
    void SetSyncAuto(bool value) override { cSyncAuto = value; }
    void SetSyncSMS(bool value) override { cSyncSms = value; }
    void SetApplyAutoSecureBrowsing(bool value) override {
        cDesktopPolicy.SetApplyAutoSecureBrowsing(value);
    }
    void SetSyncOutlook(int mailClient) override { cMailClient = mailClient; }
    void SetSyncExchange(int mode) override;
    void SetMailSizeFilter(std::uint64_t bytes) override { cMailSizeFilter = bytes; }
    void SetUseMailSizeFilter(bool value) override { cUseMailSizeFilter = value; }
    void SetMailAgeFilter(int days) override { cMailAgeFilter = days; }
    void SetUseMailAgeFilter(bool value) override { cUseMailAgeFilter = value; }
    void SetCalendarAgeFilter(int days) override { cCalendarAgeFilter = days; }
    void SetUseCalendarAgeFilter(bool value) override { cUseCalendarAgeFilter = value; }
    void SetSyncAllFiles(bool value) override { cSyncAllFiles = value; }
    void SetSyncDoc(bool value) override { cSyncDoc = value; }
    void SetSyncXls(bool value) override { cSyncXls = value; }
    void SetSyncPpt(bool value) override { cSyncPpt = value; }
    void SetSyncPictures(bool value) override { cSyncPictures = value; }
    void SetSyncMusic(bool value) override { cSyncMusic = value; }
    void SetSyncArchives(bool value) override { cSyncArchives = value; }
    void SetSyncVideo(bool value) override { cSyncVideo = value; }
    void SetWallpaper(int option, const std::u16string& id) override;
    void SetFirstSyncDone(bool value) override { cFirstSyncDone = value; }
    void SetSpareText1(const std::u16string& text) override { cSpareText1 = text; }
    void SetSpareText2(const std::u16string& text) override { cSpareText2 = text; }
    void SetAutoSyncAllowed(bool value) override { cAutoSyncAllowed = value; }
    void SetFilePolicy(const CFilePolicy& policy) override { cFilePolicy = policy; }
    void SetEmailPolicy(const CEmailPolicy& policy) override { cEmailPolicy = policy; }
    void SetDesktopPolicy(const CDesktopPolicy& policy) override { cDesktopPolicy = policy; }
    void SetUseSkype(bool value) override { cUseSkype = value; }
    bool GetUseSkype() const override { return cUseSkype; }
    void SetUseCorel(bool value) override { cUseCorel = value; }
    bool GetUseCorel() const override { return cUseCorel; }
    void ResetFileEstimate() override;
    void ResetEstimate() override;
    // While off, AddFolder and RemoveFolder leave the change lists alone. Switching it doesn't
    // clear what is already noted.
    void SetTrackChanges(bool value) override { cTrackChanges = value; }
    const ExtensionTable& GetExtensionsOfCategory(int category) const override;
    // Assign plus, when the source is also a CCacheSyncOption, its stored totals and tracking
    // setting. Pending changes are dropped.
    void CopyState(const ISyncOption& other) override;
    bool IsEqual(const ISyncOption& other) const override;

    // How many held folders the selection has looked at so far: a few per folder asked
    // about, never one per folder held.
    std::uint64_t FolderComparisons() const {
        // Relaxed order is enough, because the number is only a tally and no other data depends on
        // when it is seen.
        return cFolderComparisons.load(std::memory_order_relaxed);
    }

protected:
    // Switches on or off the data kind of each bit of the mask that names one.
    void SetNewType(int kindMask, bool value);

private:
    // Lower and upper bound in bytes. Each is weighted and settled on its own.
    struct Estimate {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
    };

    // Counts as one comparison: the work the selection's tests weigh.
    bool SameFolder(const tvnItem::CFolder& held, const tvnItem::CFolder& asked) const;
    // The first folder of the index, in list order, equal to folder.
    tvnItem::CFolder* FindIn(const FolderIndex& index, const tvnItem::CFolder& folder) const;
    // Both change the selection side only; the unselected list has to be cleared separately where
    // that is wanted.
    void FreeSelectedFolders();
    // Takes a folder held by cSelectedFolders, never a caller's own, because the pointer is kept
    // until the next estimate.
    void NoteSelectedSinceEstimate(tvnItem::CFolder* folder);
    void ForgetSelectedSinceEstimate(const tvnItem::CFolder* folder);
    void ClearSelectedSinceEstimate();
    bool SelectedFolderListsEqual(const ISyncOption& other) const;
    // Only reads the folders. Mail goes to the source as one group if there is one; the other
    // kinds are sized folder by folder.
    Estimate SizeFolders(const std::list<const tvnItem::CFolder*>& folders, int kindMask,
                         tvnDB::IDB* source) const;
    void AddMailWeights(std::uint64_t size, Estimate& estimate) const;
    // Const because the total to change comes in by reference; GetEstimatedSize passes in one of
    // its own two.
    void UpdateEstimate(int kindMask, tvnDB::IDB* source, Estimate& stored) const;

    bool cSyncAllFiles = false;
    bool cSyncDoc = false;
    bool cSyncXls = false;
    bool cSyncPpt = false;
    bool cSyncPictures = false;
    bool cSyncMusic = false;
    bool cSyncArchives = false;
    bool cSyncVideo = false;
    bool cSyncMail = false;
    bool cSyncContact = false;
    bool cSyncCalendar = false;
    bool cSyncTask = false;
    bool cSyncNotes = false;
    bool cSyncPost = false;
    bool cSyncAttached = false;
    bool cSyncFile = false;
    bool cSyncDList = false;
    bool cSyncAuto = false;
    bool cSyncSms = false;
    CFilePolicy cFilePolicy;
    CEmailPolicy cEmailPolicy;
    CDesktopPolicy cDesktopPolicy;
    int cMailClient = MailClientNone;
    int cExchangeMode = 0;
    // Last mode other than 0, returned by GetSyncExchange for a flag other than 0.
    int cLastExchangeMode = 0;
    // In bytes: 300 times 1024. It has a value even while the filter is off, as the switch is a
    // separate member.
    std::uint64_t cMailSizeFilter = 307200;
    bool cUseMailSizeFilter = false;
    int cCalendarAgeFilter = 30;
    bool cUseCalendarAgeFilter = false;
    int cMailAgeFilter = 30;
    bool cUseMailAgeFilter = false;
    int cWallpaperOption = 0;
    std::u16string cWallpaperId;
    std::u16string cSpareText1;
    std::u16string cSpareText2;
    bool cAutoSyncAllowed = true;
    // Owns the selected folders. Their addresses have to stay the same while other folders are
    // added or rewritten, since the change list below refers to them by pointer.
    FolderIndex cSelectedFolders;
    // Owns copies, because the folders themselves are freed when they leave the selection and
    // their sizes are still needed for the next estimate.
    FolderIndex cUnselectedSinceEstimate;
    // Point into cSelectedFolders; a folder leaves this list before it is freed.
    std::list<tvnItem::CFolder*> cSelectedSinceEstimate;
    // Position of each noted folder in the list above, so that noting and forgetting need no walk.
    // Both have to change together.
    std::unordered_map<const tvnItem::CFolder*, std::list<tvnItem::CFolder*>::iterator>
        cSinceEstimatePlaces;
    bool cTrackChanges = true;
    bool cUseSkype = false;
    bool cUseCorel = true;
    // Total for all kinds except files, which have their own below.
    Estimate cEstimate;
    Estimate cFileEstimate;
    bool cFirstSyncDone = false;
    // Mutable because const lookups count too, and atomic so that lookups from several threads
    // don't lose counts.
    mutable std::atomic<std::uint64_t> cFolderComparisons{0};
};

// The defaults offered to a new profile.
class CDefaultOption : public CCacheSyncOption {
public:
    // Calls the setters, since the members are private to the base class.
    CDefaultOption();
};

// Everything on: the synchronisation pass uses it when its caller gives no options.
class CAllTrueOption : public CCacheSyncOption {
public:
    CAllTrueOption();
};

} // namespace tvnSync
