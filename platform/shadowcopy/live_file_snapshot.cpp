/*
 * Offers the Windows volume snapshot interface on Linux by copying named files into a private
 * staging folder. A caller initializes a LiveFileBackupComponents, starts a set, adds volumes and
 * then files, and calls DoSnapshotSet, which does all the copying; GetSnapshotProperties then
 * tells where a volume's copies lie. Steps report through operation objects that are already
 * finished when handed out. CreateVssBackupComponents and the entry found through the library
 * functions both end in MakeBackupComponents, where a test can put its own maker.
 */
#include "platform/files/file_copy.h"
#include "platform/files/private_temp.h"
#include "platform/places/places.h"
#include "platform/shadowcopy/snapshot_service.h"
#include "platform/win32/last_error.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace platform {

namespace {

// Carries the result of a step that has already ended. Wait gives S_OK even for a failed step, so
// a caller learns of the failure only from QueryStatus.
class FinishedOperation : public SingleInterfaceObject<IVssAsync, IID_IVssAsync> {
public:
    explicit FinishedOperation(HRESULT status) : status_(status) {}
    HRESULT Cancel() override { return S_OK; }
    // Every step of this stand-in has ended by the time it hands out its operation.
    HRESULT Wait(DWORD) override { return S_OK; }
    // The return value speaks of the query itself; the step's own result goes into *status.
    HRESULT QueryStatus(HRESULT* status, INT*) override {
        if (!status)
            return E_POINTER;
        *status = status_;
        return S_OK;
    }

private:
    HRESULT status_;
};

// Gives S_OK whenever the operation could be handed out, even if `status` is a failure. By COM's
// rules the caller releases the object.
HRESULT HandOut(IVssAsync** operation, HRESULT status) {
    if (!operation)
        return E_POINTER;
    *operation = new FinishedOperation(status);
    return S_OK;
}

// Whether `inner` lies at or below `outer`, compared by whole components.
bool LiesUnder(const fs::path& inner, const fs::path& outer) {
    // Whole components keep "/database" from counting as under "/data", while "/data/a" and
    // "/data" itself do count.
    auto at = inner.begin();
    for (const fs::path& part : outer) {
        // A path with a slash at its end yields an empty last component, which must not have to
        // match.
        if (part.empty())
            continue;
        if (at == inner.end() || *at != part)
            return false;
        ++at;
    }
    return true;
}

// The mount table is read anew on each call, so a volume mounted in the meantime is found.
fs::path VolumeMountPoint(const fs::path& linuxPath) {
    return MountPointHolding(linuxPath.lexically_normal(), ParseMountInfo(ReadSystemMountInfo()));
}

// One volume of the set. The volume path and the files stay in the Windows form the caller gave;
// the mount point is the Linux path the files are measured against.
struct SnapshotVolume {
    VSS_ID id = GUID_NULL;
    std::u16string volumePath;
    fs::path mountPoint;
    std::vector<std::u16string> files;
};

// Three flags hold the order of calls: initialized_, setStarted_ and taken_ are set in that
// sequence and never cleared. One object therefore makes one snapshot set at most.
class LiveFileBackupComponents
    : public SingleInterfaceObject<IVssBackupComponents, IID_IVssBackupComponents> {
public:
    explicit LiveFileBackupComponents(SnapshotSettings settings) : settings_(std::move(settings)) {}

    HRESULT InitializeForBackup(const char16_t*) override {
        if (initialized_)
            return VSS_E_BAD_STATE;
        initialized_ = true;
        return S_OK;
    }
    HRESULT GatherWriterMetadata(IVssAsync** operation) override {
        if (!initialized_)
            return VSS_E_BAD_STATE;
        return HandOut(operation, VSS_S_ASYNC_FINISHED);
    }
    HRESULT GetWriterMetadataCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = 0; // Linux has no writers to ask
        return S_OK;
    }
    // With a writer count of 0 there is no valid index to ask for.
    HRESULT GetWriterMetadata(UINT, VSS_ID*, IVssExamineWriterMetadata**) override {
        return VSS_E_OBJECT_NOT_FOUND;
    }
    HRESULT StartSnapshotSet(VSS_ID* snapshotSet) override {
        if (!snapshotSet)
            return E_POINTER;
        if (!initialized_)
            return VSS_E_BAD_STATE;
        // Stays so after DeleteSnapshots too; another set needs a new object.
        if (setStarted_)
            return VSS_E_SNAPSHOT_SET_IN_PROGRESS;
        CoCreateGuid(&setId_);
        setStarted_ = true;
        *snapshotSet = setId_;
        return S_OK;
    }
    HRESULT AddToSnapshotSet(const char16_t* volume, VSS_ID, VSS_ID* snapshot) override {
        if (!volume || !snapshot)
            return E_POINTER;
        // Volumes can join only between the start of the set and the snapshot.
        if (!setStarted_ || taken_)
            return VSS_E_BAD_STATE;
        const fs::path linux = ToLinuxPath(volume);
        std::error_code error;
        if (linux.empty() || !fs::is_directory(linux, error))
            return VSS_E_OBJECT_NOT_FOUND;
        const fs::path mountPoint = VolumeMountPoint(linux);
        // The path must be the mount point itself, with or without a slash at its end. With a
        // mount at "/data", both "/data" and "/data/" pass and "/data/sub" is refused.
        if (mountPoint != linux.lexically_normal() && mountPoint / "" != linux.lexically_normal())
            return VSS_E_VOLUME_NOT_SUPPORTED;
        SnapshotVolume added;
        CoCreateGuid(&added.id);
        added.volumePath = volume;
        added.mountPoint = mountPoint;
        volumes_.push_back(added);
        *snapshot = added.id;
        return S_OK;
    }
    HRESULT AddFileToSnapshot(VSS_ID snapshot, const char16_t* file) override {
        if (!file)
            return E_POINTER;
        // The pointer leads into volumes_, so it is good only until another volume is added.
        SnapshotVolume* volume = VolumeOf(snapshot);
        if (!volume)
            return VSS_E_OBJECT_NOT_FOUND;
        const fs::path linux = ToLinuxPath(file);
        // StageFile relies on this: below the mount point the relative path cannot begin with
        // "..", so the copy stays in the volume's folder. Whether the file exists is not asked
        // here.
        if (linux.empty() || !LiesUnder(linux.lexically_normal(), volume->mountPoint))
            return E_INVALIDARG;
        volume->files.push_back(file);
        return S_OK;
    }
    // Components belong to writers, and there are none.
    HRESULT AddComponent(VSS_ID, VSS_ID, VSS_COMPONENT_TYPE, const char16_t*,
                         const char16_t*) override {
        return VSS_E_OBJECT_NOT_FOUND;
    }
    HRESULT SetBackupState(bool, bool, VSS_BACKUP_TYPE, bool) override {
        return initialized_ ? S_OK : VSS_E_BAD_STATE;
    }
    HRESULT PrepareForBackup(IVssAsync** operation) override {
        if (!setStarted_)
            return VSS_E_BAD_STATE;
        return HandOut(operation, VSS_S_ASYNC_FINISHED);
    }
    HRESULT DoSnapshotSet(IVssAsync** operation) override {
        if (!operation)
            return E_POINTER;
        if (!setStarted_ || volumes_.empty() || taken_)
            return VSS_E_BAD_STATE;
        // Set before the copying, so a snapshot that failed cannot be tried again on this object.
        taken_ = true;
        // A failed copy still gives S_OK here; the failure is in the operation's status.
        return HandOut(operation, TakeSnapshot());
    }
    HRESULT GetSnapshotProperties(VSS_ID snapshot, VSS_SNAPSHOT_PROP* properties) override {
        if (!properties)
            return E_POINTER;
        const SnapshotVolume* volume = VolumeOf(snapshot);
        // The staging folder is empty before the snapshot, after a failed one and after a
        // deletion, so no path is given out in those cases.
        if (!volume || staging_.Folder().empty())
            return VSS_E_OBJECT_NOT_FOUND;
        properties->m_SnapshotId = volume->id;
        properties->m_SnapshotSetId = setId_;
        // The "device" is a plain folder that repeats the tree below the mount point, so a caller
        // can append a file's path within the volume.
        properties->m_pwszSnapshotDeviceObject =
            ToWindowsPath(staging_.Folder() / VolumeFolderName(*volume));
        properties->m_pwszOriginalVolumeName = volume->volumePath;
        return S_OK;
    }
    // The copies outlive this call, and DeleteSnapshots is what drops them.
    HRESULT BackupComplete(IVssAsync** operation) override {
        if (!taken_)
            return VSS_E_BAD_STATE;
        return HandOut(operation, VSS_S_ASYNC_FINISHED);
    }
    HRESULT AbortBackup() override { return initialized_ ? S_OK : VSS_E_BAD_STATE; }
    HRESULT DeleteSnapshots(VSS_ID source, VSS_OBJECT_TYPE type, BOOL, LONG* deleted,
                            VSS_ID* nonDeleted) override {
        if (!deleted || !nonDeleted)
            return E_POINTER;
        *deleted = 0;
        *nonDeleted = GUID_NULL;
        // Only the whole set can be deleted, by its own id. A second deletion finds the staging
        // folder empty and gets the same answer as an unknown id.
        if (type != VSS_OBJECT_SNAPSHOT_SET || !setStarted_ || !SameVssId(source, setId_) ||
            staging_.Folder().empty())
            return VSS_E_OBJECT_NOT_FOUND;
        staging_.Reset({});
        *deleted = static_cast<LONG>(volumes_.size());
        return S_OK;
    }

private:
    // Gives null for an id that is not in the set; callers turn that into "not found".
    SnapshotVolume* VolumeOf(VSS_ID snapshot) {
        for (SnapshotVolume& volume : volumes_) {
            if (SameVssId(volume.id, snapshot))
                return &volume;
        }
        return nullptr;
    }

    // Data1 is the first 32 bits of the volume's id, written in decimal.
    static std::string VolumeFolderName(const SnapshotVolume& volume) {
        return "volume" + std::to_string(volume.id.Data1);
    }

    // Each named file, read whole into the staging folder while nobody writes it.
    HRESULT TakeSnapshot() {
        // The user id keeps users who share one temporary folder apart.
        const std::string privateName = ProgramName() + "-snapshots-" + std::to_string(geteuid());
        const auto root = EnsurePrivateFolder(KnownPlacePath(KnownPlace::Temp), privateName);
        // The "snap" here and in MakeUniqueFolder must stay the same, or folders left by ended
        // processes would no longer be matched.
        if (root)
            RemoveLeftoversOfEndedProcesses(*root, "snap");
        const auto staging = root ? MakeUniqueFolder(*root, "snap") : std::nullopt;
        // Reached when either the root or the unique folder could not be made; errno is read
        // before anything else can change it.
        if (!staging) {
            SetLastErrorFromErrno(errno);
            return HRESULT_FROM_WIN32(GetLastError());
        }
        // Handed over before the first copy, so that a failure below can drop everything with one
        // Reset.
        staging_.Reset(*staging);
        for (const SnapshotVolume& volume : volumes_) {
            const fs::path volumeRoot = *staging / VolumeFolderName(volume);
            fs::create_directory(volumeRoot);
            for (const std::u16string& file : volume.files) {
                const HRESULT status = StageFile(file, volume, volumeRoot);
                // One file that cannot be copied fails the whole set, and the copies already made
                // go with it.
                if (status != VSS_S_ASYNC_FINISHED) {
                    staging_.Reset({});
                    return status;
                }
            }
        }
        return VSS_S_ASYNC_FINISHED;
    }

    // Returns VSS_S_ASYNC_FINISHED for a stable copy and also for a file that is not there; any
    // other value makes TakeSnapshot give up.
    HRESULT StageFile(const std::u16string& file, const SnapshotVolume& volume,
                      const fs::path& volumeRoot) {
        const fs::path live = ToLinuxPath(file).lexically_normal();
        // With the mount point "/data", the file "/data/a/b.txt" is staged as "a/b.txt" below
        // volumeRoot.
        const fs::path staged = volumeRoot / live.lexically_relative(volume.mountPoint);
        std::error_code error;
        fs::create_directories(staged.parent_path(), error);
        // Copies again until no change was seen during a copy, at most stableCopyAttempts times. A
        // limit of 0 goes straight to the sharing violation.
        for (int attempt = 1; attempt <= settings_.stableCopyAttempts; ++attempt) {
            std::function<void()> meanwhile;
            // The hook gets the attempt's number, counted from 1, and so can change the file
            // during a chosen attempt.
            if (settings_.duringCopy)
                meanwhile = [&] { settings_.duringCopy(attempt, file); };
            const FileCopyResult copy = CopyFileKeepingTimes(live, staged, meanwhile);
            // A file that is gone, or is no file to read, is simply not in the snapshot.
            if (copy.error == ENOENT || copy.error == ENOTDIR || copy.error == EINVAL ||
                copy.error == ELOOP) {
                // Whatever an earlier attempt left goes too, so a file deleted between two
                // attempts does not appear in the snapshot.
                fs::remove(staged, error);
                return VSS_S_ASYNC_FINISHED;
            }
            if (copy.error != 0) {
                // No partial copy may stay behind under the file's name.
                fs::remove(staged, error);
                SetLastErrorFromErrno(copy.error);
                return HRESULT_FROM_WIN32(Win32ErrorFromErrno(copy.error));
            }
            if (copy.stable)
                return VSS_S_ASYNC_FINISHED;
        }
        // Written to on every read: no consistent copy can be had now.
        fs::remove(staged, error);
        // The Windows error for a file that another process is using.
        SetLastError(ERROR_SHARING_VIOLATION);
        return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    }

    SnapshotSettings settings_;
    bool initialized_ = false;
    bool setStarted_ = false;
    bool taken_ = false;
    VSS_ID setId_ = GUID_NULL;
    std::vector<SnapshotVolume> volumes_;
    // An empty folder here means that no snapshot exists at the moment.
    FolderRemover staging_;
};

std::mutex& MakerLock() {
    static std::mutex lock;
    return lock;
}

// To be read or replaced only with MakerLock held; an empty maker selects the live file copy.
BackupComponentsMaker& TestMaker() {
    static BackupComponentsMaker maker;
    return maker;
}

HRESULT MakeBackupComponents(IVssBackupComponents** components) {
    if (!components)
        return E_POINTER;
    // Copied under the lock and called after its release, so a maker may itself replace the maker
    // without a deadlock.
    BackupComponentsMaker maker;
    {
        std::lock_guard guard(MakerLock());
        maker = TestMaker();
    }
    if (maker)
        return maker(components);
    *components = MakeLiveFileBackupComponents();
    return S_OK;
}

// Exists to have an address that GetSnapshotServiceProcAddress can give out.
HRESULT CreateVssBackupComponentsInternal(IVssBackupComponents** components) {
    return MakeBackupComponents(components);
}

// What the loaded library's handle points at.
char snapshotLibraryToken;

// Takes the bare name in either case, so "VSSAPI.DLL" passes, while a name with a folder before it
// already differs in length.
bool IsSnapshotLibraryName(std::u16string_view name) {
    static constexpr std::u16string_view expected = u"vssapi.dll";
    if (name.size() != expected.size())
        return false;
    for (std::size_t at = 0; at < name.size(); ++at) {
        // Lowers ASCII letters only: 'S' is 0x53, less 'A' (0x41) is 0x12, plus 'a' (0x61) is
        // 0x73, which is 's'.
        const char16_t letter =
            name[at] >= u'A' && name[at] <= u'Z' ? name[at] - u'A' + u'a' : name[at];
        if (letter != expected[at])
            return false;
    }
    return true;
}

} // namespace

// The caller owns the object and gives it up through Release.
IVssBackupComponents* MakeLiveFileBackupComponents(SnapshotSettings settings) {
    return new LiveFileBackupComponents(std::move(settings));
}

void SetBackupComponentsMakerForTests(BackupComponentsMaker maker) {
    std::lock_guard guard(MakerLock());
    TestMaker() = std::move(maker);
}

SnapshotLibraryForTests& SnapshotLibraryStateForTests() {
    static SnapshotLibraryForTests state;
    return state;
}

} // namespace platform

HRESULT CreateVssBackupComponents(IVssBackupComponents** components) {
    return platform::MakeBackupComponents(components);
}

HMODULE LoadSnapshotServiceLibrary(LPCWSTR name) {
    platform::SnapshotLibraryForTests& state = platform::SnapshotLibraryStateForTests();
    // Counted before the checks, so refused loads are in the number too.
    ++state.loads;
    if (!name || !state.libraryPresent || !platform::IsSnapshotLibraryName(name)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The token's address serves as the handle. It is only compared, never read as a module.
    return reinterpret_cast<HMODULE>(&platform::snapshotLibraryToken);
}

FARPROC GetSnapshotServiceProcAddress(HMODULE library, LPCSTR name) {
    platform::SnapshotLibraryForTests& state = platform::SnapshotLibraryStateForTests();
    ++state.lookups;
    // Unlike the library's name, the entry's name must match in case as well.
    if (library != reinterpret_cast<HMODULE>(&platform::snapshotLibraryToken) || !name ||
        std::string_view(name) != "CreateVssBackupComponentsInternal" || !state.entryPresent) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // The caller has to cast this back to the function's real type before calling it.
    return reinterpret_cast<FARPROC>(&platform::CreateVssBackupComponentsInternal);
}

// Writes the mount point that holds `path`, as a Windows path ending in a backslash. `size` counts
// characters and includes the closing null.
BOOL GetVolumePathNameW(LPCWSTR path, LPWSTR volumePath, DWORD size) {
    if (!path || !volumePath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const fs::path linux = platform::ToLinuxPath(path);
    std::u16string volume = linux.empty()
                                ? std::u16string()
                                : platform::ToWindowsPath(platform::VolumeMountPoint(linux));
    if (volume.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    // AddToSnapshotSet accepts the path with this final separator.
    if (volume.back() != u'\\')
        volume += u'\\';
    // A volume path of 3 characters needs a size of at least 4. If it does not fit, the buffer is
    // left untouched.
    if (volume.size() + 1 > size) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    volume.copy(volumePath, volume.size());
    // copy() writes no terminator, so it is added here.
    volumePath[volume.size()] = u'\0';
    return TRUE;
}
