#pragma once

// The sync options of a profile: which kinds of data, which mail client and Exchange mode,
// which file categories, the mail and calendar filters, wallpaper and favourites handling,
// and the folders selected for synchronisation. The synchronisation pass, the controller
// and the option dialogs read and change them through this interface; observers hear of
// each new estimate of the space the selection takes on the drive.
//
// Folders and options are passed by pointer where the caller may give none: those
// operations answer SyncOptionNoObject then.

#include "tessaro/interfaces/notification.h"
#include "tessaro/interfaces/observable.h"
#include "tessaro/sync/policies.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace tvnItem {
class CFolder;
}
namespace tvnDB {
class IDB;
}

namespace tvnSync {

inline constexpr int SyncOptionNoObject = 0x10004;
inline constexpr int SyncOptionFolderNotSelected = 0x10011;
inline constexpr int SyncOptionFolderAlreadySelected = 0x100BB;

// The sync word of a folder selected for synchronisation.
inline constexpr std::uint32_t FolderSelectedForSync = 0x1000000;

// Mail client codes; the controller also stores 4 for Exchange.
inline constexpr int MailClientOutlook = 1;
inline constexpr int MailClientOutlookExpress = 2;
inline constexpr int MailClientWindowsMail = 3;
inline constexpr int MailClientExchange = 4;
inline constexpr int MailClientNone = 11;

// File categories, each with its table of extensions.
inline constexpr int CategoryDocuments = 20;
inline constexpr int CategorySpreadsheets = 21;
inline constexpr int CategoryPresentations = 22;
inline constexpr int CategoryPictures = 23;
inline constexpr int CategoryMusic = 24;
inline constexpr int CategoryVideo = 25;
inline constexpr int CategoryArchives = 26;

// Owned folder copies; GetSelectedFolderList fills one, FreeFolderList frees it.
using FolderList = std::list<tvnItem::CFolder*>;
using ExtensionList = std::list<std::u16string>;
using ExtensionTable = std::vector<std::u16string>;

// The estimate of the space the selected data takes on the drive, in bytes.
class CEstimatedSizeNotification : public INotification {
public:
    CEstimatedSizeNotification(std::uint64_t low, std::uint64_t high)
        : INotification(0), cLow(low), cHigh(high) {}

    std::uint64_t GetLow() const { return cLow; }
    std::uint64_t GetHigh() const { return cHigh; }

private:
    std::uint64_t cLow;
    std::uint64_t cHigh;
};

class ISyncOption : public Observable {
public:
    ISyncOption() = default;
    ~ISyncOption() override = default;

    // Copies the values (not the estimates, the change lists, the change tracking flag,
    // use Corel or the remembered Exchange mode) of the other option.
    virtual void Assign(const ISyncOption& other);
    virtual bool IsAllowed(int what);

    virtual int SaveModifications() = 0;
    // Whether nothing had changed since the last load or save; the values go back to it.
    virtual bool CancelModifications() = 0;
    virtual int LoadOptions() = 0;
    virtual bool isSourcePC() = 0;
    virtual bool isPCFormatted() = 0;
    virtual int SetSourcePC() = 0;

    virtual int AddFolder(const tvnItem::CFolder* folder) = 0;
    virtual int RemoveFolder(const tvnItem::CFolder* folder) = 0;
    virtual int UpdateFolder(const tvnItem::CFolder* folder) = 0;
    // In: the identity; out: the selected folder's values.
    virtual int GetSelectedFolder(tvnItem::CFolder* folder) const = 0;
    // Appends new copies, in selection order.
    virtual int GetSelectedFolderList(FolderList& list) const = 0;
    virtual int FreeFolderList(FolderList& list) const = 0;
    // Puts the estimate into a CEstimatedSizeNotification and notifies the observers.
    virtual int SendUpdateSizeNotification(tvnDB::IDB* source, bool reset);
    virtual int GetEstimatedSize(std::uint64_t& low, std::uint64_t& high, tvnDB::IDB* source,
                                 bool reset) = 0;
    // The extensions files must have to be synchronised; empty for no restriction.
    virtual int GetFilExtensionRestriction(ExtensionList* list) const = 0;
    virtual bool isSelected(const tvnItem::CFolder* folder) const = 0;
    virtual bool hasCildrenSelectedToSynchronize(const tvnItem::CFolder* parent) const = 0;
    virtual int UnselectAllFolders(int kindMask) = 0;
    virtual int GetFoldersType(int& kindMask) const = 0;
    // Unselects every folder of mail-client data and switches those kinds off.
    virtual int RemoveEmailData() = 0;

    virtual bool GetSyncMail() const = 0;
    virtual bool GetSyncContact() const = 0;
    virtual bool GetSyncCalendar() const = 0;
    virtual bool GetSyncTask() const = 0;
    virtual bool GetSyncNotes() const = 0;
    virtual bool GetSyncPost() const = 0;
    virtual bool GetSyncAttached() const = 0;
    virtual bool GetSyncIEBookmark() const = 0;
    virtual bool GetSyncFFBookmark() const = 0;
    virtual bool GetSyncFile() const = 0;
    virtual bool GetSyncDList() const = 0;
    virtual bool GetSyncWallpaper() const = 0;
    virtual bool GetSyncAuto() const = 0;
    virtual bool GetSyncSMS() const = 0;
    virtual bool GetApplyAutoSecureBrowsing() const = 0;
    virtual int GetSyncOutlook() const = 0;
    // With a non-zero flag, the last non-zero Exchange mode.
    virtual int GetSyncExchange(int flag) const = 0;
    virtual std::uint64_t GetMailSizeFilter() const = 0;
    virtual bool GetUseMailSizeFilter() const = 0;
    virtual int GetMailAgeFilter() const = 0;
    virtual bool GetUseMailAgeFilter() const = 0;
    virtual int GetCalendarAgeFilter() const = 0;
    virtual bool GetUseCalendarAgeFilter() const = 0;
    virtual bool GetSyncAllFiles() const = 0;
    virtual bool GetSyncDoc() const = 0;
    virtual bool GetSyncXls() const = 0;
    virtual bool GetSyncPpt() const = 0;
    virtual bool GetSyncPictures() const = 0;
    virtual bool GetSyncMusic() const = 0;
    virtual bool GetSyncArchives() const = 0;
    virtual bool GetSyncVideo() const = 0;
    virtual void GetWallpaper(int& option, std::u16string& id) const = 0;
    virtual bool GetFirstSyncDone() const = 0;
    virtual std::u16string GetSpareText1() const = 0;
    virtual std::u16string GetSpareText2() const = 0;
    virtual bool GetAutoSyncAllowed() const = 0;
    // The embedded policies themselves, not copies.
    virtual CFilePolicy& GetFilePolicy() = 0;
    virtual const CFilePolicy& GetFilePolicy() const = 0;
    virtual CEmailPolicy& GetEmailPolicy() = 0;
    virtual const CEmailPolicy& GetEmailPolicy() const = 0;
    virtual CDesktopPolicy& GetDesktopPolicy() = 0;
    virtual const CDesktopPolicy& GetDesktopPolicy() const = 0;

    virtual void SetSyncMail(bool value) = 0;
    virtual void SetSyncContact(bool value) = 0;
    virtual void SetSyncCalendar(bool value) = 0;
    virtual void SetSyncTask(bool value) = 0;
    virtual void SetSyncNotes(bool value) = 0;
    virtual void SetSyncPost(bool value) = 0;
    virtual void SetSyncAttached(bool value) = 0;
    virtual void SetSyncIEBookmark(bool value) = 0;
    virtual void SetSyncFFBookmark(bool value) = 0;
    virtual void SetSyncFile(bool value) = 0;
    virtual void SetSyncDList(bool value) = 0;
    virtual void SetSyncWallpaper(bool value) = 0;
    virtual void SetSyncAuto(bool value) = 0;
    virtual void SetSyncSMS(bool value) = 0;
    virtual void SetApplyAutoSecureBrowsing(bool value) = 0;
    virtual void SetSyncOutlook(int mailClient) = 0;
    virtual void SetSyncExchange(int mode) = 0;
    virtual void SetMailSizeFilter(std::uint64_t bytes) = 0;
    virtual void SetUseMailSizeFilter(bool value) = 0;
    virtual void SetMailAgeFilter(int days) = 0;
    virtual void SetUseMailAgeFilter(bool value) = 0;
    virtual void SetCalendarAgeFilter(int days) = 0;
    virtual void SetUseCalendarAgeFilter(bool value) = 0;
    virtual void SetSyncAllFiles(bool value) = 0;
    virtual void SetSyncDoc(bool value) = 0;
    virtual void SetSyncXls(bool value) = 0;
    virtual void SetSyncPpt(bool value) = 0;
    virtual void SetSyncPictures(bool value) = 0;
    virtual void SetSyncMusic(bool value) = 0;
    virtual void SetSyncArchives(bool value) = 0;
    virtual void SetSyncVideo(bool value) = 0;
    virtual void SetWallpaper(int option, const std::u16string& id) = 0;
    virtual void SetFirstSyncDone(bool value) = 0;
    virtual void SetSpareText1(const std::u16string& text) = 0;
    virtual void SetSpareText2(const std::u16string& text) = 0;
    virtual void SetAutoSyncAllowed(bool value) = 0;
    virtual void SetFilePolicy(const CFilePolicy& policy) = 0;
    virtual void SetEmailPolicy(const CEmailPolicy& policy) = 0;
    virtual void SetDesktopPolicy(const CDesktopPolicy& policy) = 0;
    virtual void SetUseSkype(bool value) = 0;
    virtual bool GetUseSkype() const = 0;
    virtual void SetUseCorel(bool value) = 0;
    virtual bool GetUseCorel() const = 0;
    virtual void ResetFileEstimate() = 0;
    virtual void ResetEstimate() = 0;
    virtual void SetTrackChanges(bool value) = 0;
    // Categories 20 to 26; any other gives an empty table. Shared for the program's life.
    virtual const ExtensionTable& GetExtensionsOfCategory(int category) const = 0;
    // Assign, then the estimates and the change tracking flag; the change lists empty.
    virtual void CopyState(const ISyncOption& other) = 0;
    virtual bool IsEqual(const ISyncOption& other) const = 0;

    // Whether the folder is selected by default, and whether it may be selected at all,
    // by the policies.
    bool ShouldISyncThisFolder(const tvnItem::CFolder& folder) const;
    bool CanISyncThisFolder(const tvnItem::CFolder& folder) const;
};

} // namespace tvnSync
