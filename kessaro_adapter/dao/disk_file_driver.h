#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kessaro_adapter/dao/file_driver.h"
#include "platform/files/folder_listing.h"
#include "platform/files/folder_read_ahead.h"
#include "platform/files/status_readers.h"

namespace tvn::diskfiledao {

// The digests of files as their last read found them, kept from one run to the next so that
// a file whose status stamps (device, inode, size, modification and change times to the
// nanosecond) are unchanged is not read again: no write leaves the change time as it was,
// once the change time is older than the stamps' resolution.
class DigestMemo {
public:
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::uint32_t modifiedNanoseconds = 0;
        std::int64_t changedSeconds = 0;
        std::uint32_t changedNanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };
    static std::optional<Stamp> stampOf(const std::string& nativePath);
    std::optional<std::string> find(const std::string& nativePath, const Stamp& stamp) const;
    void keep(const std::string& nativePath, const Stamp& stamp, const std::string& md5);

private:
    mutable std::mutex lock;
    std::unordered_map<std::string, std::pair<Stamp, std::string>> digests;
};

// The driver of the local file system. Paths are engine paths ("C:/dir/f"), converted to
// Linux paths through the drive table where they meet the file system.
class DiskFileDriver : public filedao::AbstractFileDriver {
public:
    DiskFileDriver() = default;
    explicit DiskFileDriver(bool md5Enabled) : md5Enabled(md5Enabled) {}
    // Digests made, and reused while a file is unchanged, through the memo.
    explicit DiskFileDriver(std::shared_ptr<DigestMemo> digests)
        : md5Enabled(true), digests(std::move(digests)) {}

    std::shared_ptr<drivers::DriverCapabilities> getCapabilities() const override;
    // Replaces the target only once the copy is complete, with the source's times and
    // permission bits; a failed copy leaves the old target as it was.
    void directCopy(const std::u16string& source, const std::u16string& target) override;
    std::shared_ptr<dao::IInputStream> openInputStream(const std::u16string& path) override;
    // The stream replaces the file only when closed.
    std::shared_ptr<dao::IOutputStream> openOutputStream(const std::u16string& path,
                                                         std::uint64_t expectedSize) override;
    bool find(const std::u16string& path) override;
    // Stops the running write and the listings of the current run; cleared by clearInterrupt when the next run
    // starts, so one stop request neither outlives its run nor is lost inside it.
    void interrupt() override;
    std::string computeSha(const std::u16string& path) override;
    drivers::FileAttributes getFileInfo(const std::u16string& path) override;
    // Without the creation time, which takes a read of its own.
    drivers::FileStatus getFileStatus(const std::u16string& path) override;
    // A plain file's status as the listing of its folder read it, once, and without a
    // digest: nothing when digests are made.
    std::optional<drivers::FileStatus> listedStatus(const std::u16string& path) override;
    void readStatusesWithListings() override { statusesWanted = true; }
    void listSpecialEntries() override { specialsWanted = true; }
    bool listedAsSpecial(const std::u16string& path) override;
    drivers::FileAttributes setFileInfo(const std::u16string& path,
                                        const drivers::FileAttributes& attributes) override;
    std::string computeMd5(const std::u16string& path) override;
    std::vector<drivers::LogicalDrive> getDriverInfo() override;
    bool isFolder(const std::u16string& path) override;
    // Throws FileException "Failed to iterate path": code 4 when interrupted, else the
    // code of the failure (13 for a folder that may not be read).
    std::vector<std::u16string> getChildren(const std::u16string& path) override;
    bool isEmpty(const std::u16string& path) override;
    bool isSamePath(const std::u16string& left, const std::u16string& right) override;
    bool exists(const std::u16string& path) override;
    void touchItem(const drivers::FileAttributes&, const std::u16string&,
                   const std::u16string&) override {}
    // Gives the target the source's times and creation stamp as they are now; a target that
    // this driver's own direct copy has just made carries them already and is left alone.
    void getItemAttributes(const drivers::FileAttributes& attributes, const std::u16string& source,
                           const std::u16string& target) override;
    bool takesSourceAttributes() const override { return false; }
    bool removeFile(const std::u16string& path) override;
    bool removeFolder(const std::u16string& path) override;
    void createFile(const std::u16string& path) override;
    void createFolder(const std::u16string& path) override;
    bool moveFile(const std::u16string& from, const std::u16string& to) override;
    bool linkFile(const std::u16string& existing, const std::u16string& name) override;
    bool moveFolder(const std::u16string& from, const std::u16string& to) override;

    virtual void readFromInputStream();
    virtual void writeToOutputStream();
    virtual bool isInterrupted() const;
    void clearInterrupt() override;

protected:
    // The entries of a Linux folder in byte order; nothing when it cannot be opened (errno
    // tells why). A folder a listing found is never entered through a link put in its
    // place, or in the place of a folder above it, since. Tests replace it to make a folder
    // fail.
    virtual std::optional<std::vector<platform::NamedEntry>> listFolder(const std::string& nativeFolder);
    // Whether a file system (its statfs type) keeps modification times to the nanosecond.
    // Tests replace it to stand for a target that keeps coarser times.
    virtual bool keepsNanosecondTimes(unsigned long fileSystemType) const;

private:
    std::function<bool(unsigned long)> fineTimes() const;
    // What the last listing told of a child's kind, once: the walk asks whether each child
    // is a folder right after listing it, and in the listing's order, so the answer is
    // looked for from the last one on; a question it cannot answer ends the listing's
    // answers.
    std::optional<bool> listedAsFolder(const std::u16string& path);
    // Whether the last listing's entry `at` converts to `name`; under lock.
    bool isListedName(std::size_t at, std::u16string_view name) const;
    void forgetListing();
    // A folder a listing found, opened from its walk's root one folder at a time without
    // following a link; the open folders above it are kept for the next one.
    std::optional<std::vector<platform::NamedEntry>> listBelowRoot(const std::string& nativeFolder,
                                                                   std::size_t rootLength);
    // Closes the open folders of the last listing; what is read ahead stays for the walk.
    void closeOpenFolders();
    // The statuses of the listing's plain files, read on the status threads while the
    // walk goes on; the others are not read. None at all for a walk that wants none.
    struct ListedStatus {
        std::uint64_t size = 0;
        std::int64_t modification = 0;
        std::int64_t access = 0;
        std::int32_t modificationNanoseconds = -1;
        bool read = false;
        std::int64_t changeSeconds = 0;
        std::int32_t changeNanoseconds = -1;
    };
    std::vector<ListedStatus> readListedStatuses(const std::string& nativeFolder,
                                                 const std::vector<platform::NamedEntry>& entries);
    // Ends the walk's listings: the open folders and everything read ahead.
    void endWalk();
    // Has the subfolders of the folder just listed read ahead, through its open folder.
    void readAheadOf(const std::string& nativeFolder, bool isRoot,
                     const std::vector<std::string>& subfolders);

    mutable std::mutex lock;
    // The last listing: its folder with a closing separator, and its entries; the cursor.
    std::u16string listedPrefix;
    std::vector<platform::NamedEntry> listedEntries;
    // The entries' names as the engine names them, one after the other, and where each ends.
    std::u16string listedNames;
    std::vector<std::uint32_t> listedNameEnds;
    std::vector<ListedStatus> listedStatuses;
    std::size_t nextListed = 0;
    // The target of the last direct copy, which stamped it with its source's attributes.
    std::u16string stampedCopy;
    // The Linux paths of the folders listings found, each with the length of its walk's
    // root: each is listed as the folder it was.
    std::unordered_map<std::string, std::size_t> listedFolders;
    // The open folders from a walk's root down to the last listed one, while it has
    // subfolders: the root and the deepest ones only, below a deep tree.
    struct OpenFolder {
        std::string path;
        platform::FolderListing folder;
    };
    // A deep tree must not take all the descriptors the process may hold.
    static constexpr std::size_t kMostOpenFolders = 32;
    std::mutex openFoldersLock;
    std::vector<OpenFolder> openFolders;
    // Under openFoldersLock.
    void keepOpen(OpenFolder folder);
    // Guards the status threads, which read one listing at a time; they end with the driver.
    std::mutex statusReadersLock;
    std::unique_ptr<platform::StatusReaders> statusReaders;
    // Set by a walk whose files are all compared: until then no listing reads statuses.
    std::atomic<bool> statusesWanted = false;
    std::atomic<bool> specialsWanted = false;
    // The next folders' listings, keyed by their Linux paths; used under openFoldersLock.
    platform::FolderReadAhead readAhead;
    bool md5Enabled = false;
    std::shared_ptr<DigestMemo> digests;
    // Read for every listed entry: no lock taken to read it.
    std::atomic<bool> interrupted = false;
    std::weak_ptr<dao::IOutputStream> currentOutputStream;
};

} // namespace tvn::diskfiledao
