#pragma once

// The snapshot service's backup side, in the shape of its published interfaces,
// with the names, constants and results its callers expect. Linux has no
// volume snapshots for an ordinary user, so the stand-in behind these
// interfaces takes a point-in-time copy of just the files a snapshot set is
// asked to hold (AddFileToSnapshot), each read from the live file and checked
// to be stable across the read, into a private staging folder that plays the
// snapshot's device object. Writers are none.
//
// Texts cross the interfaces as wide strings; out texts are filled in place of
// the service's allocated strings, so nobody frees them.

#include "platform/win32/com.h"
#include "platform/win32/com_objects.h"
#include "platform/win32/modules.h"
#include "platform/win32/types.h"

#include <functional>
#include <string>

using VSS_ID = GUID;
inline constexpr VSS_ID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace platform {
// Field by field: the identifiers of snapshots, sets and writers.
inline bool SameVssId(const VSS_ID& a, const VSS_ID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int at = 0; at < 8; ++at) {
        if (a.Data4[at] != b.Data4[at])
            return false;
    }
    return true;
}
} // namespace platform

inline constexpr HRESULT VSS_S_ASYNC_PENDING = 0x00042309;
inline constexpr HRESULT VSS_S_ASYNC_FINISHED = 0x0004230A;
inline constexpr HRESULT VSS_S_ASYNC_CANCELLED = 0x0004230B;
inline constexpr HRESULT VSS_E_BAD_STATE = static_cast<HRESULT>(0x80042301);
inline constexpr HRESULT VSS_E_UNEXPECTED = static_cast<HRESULT>(0x80042302);
inline constexpr HRESULT VSS_E_OBJECT_NOT_FOUND = static_cast<HRESULT>(0x80042308);
inline constexpr HRESULT VSS_E_VOLUME_NOT_SUPPORTED = static_cast<HRESULT>(0x8004230C);
inline constexpr HRESULT VSS_E_SNAPSHOT_SET_IN_PROGRESS = static_cast<HRESULT>(0x80042316);

enum VSS_BACKUP_TYPE {
    VSS_BT_UNDEFINED = 0,
    VSS_BT_FULL = 1,
    VSS_BT_INCREMENTAL = 2,
    VSS_BT_DIFFERENTIAL = 3,
    VSS_BT_LOG = 4,
    VSS_BT_COPY = 5,
    VSS_BT_OTHER = 6,
};

enum VSS_OBJECT_TYPE {
    VSS_OBJECT_UNKNOWN = 0,
    VSS_OBJECT_NONE = 1,
    VSS_OBJECT_SNAPSHOT_SET = 2,
    VSS_OBJECT_SNAPSHOT = 3,
};

enum VSS_COMPONENT_TYPE {
    VSS_CT_UNDEFINED = 0,
    VSS_CT_DATABASE = 1,
    VSS_CT_FILEGROUP = 2,
};

enum VSS_USAGE_TYPE {
    VSS_UT_UNDEFINED = 0,
    VSS_UT_BOOTABLESYSTEMSTATE = 1,
    VSS_UT_SYSTEMSERVICE = 2,
    VSS_UT_USERDATA = 3,
    VSS_UT_OTHER = 4
};
enum VSS_SOURCE_TYPE {
    VSS_ST_UNDEFINED = 0,
    VSS_ST_TRANSACTEDDB = 1,
    VSS_ST_NONTRANSACTEDDB = 2,
    VSS_ST_OTHER = 3
};

// Our own interface ids; nothing outside this program asks for them.
inline constexpr IID IID_IVssAsync = {0x6b1e0a01, 0x5c2d, 0x4e11, {0x9a, 0x10, 0, 0, 0, 0, 0, 1}};
inline constexpr IID IID_IVssWMFiledesc = {
    0x6b1e0a01, 0x5c2d, 0x4e11, {0x9a, 0x10, 0, 0, 0, 0, 0, 2}};
inline constexpr IID IID_IVssWMComponent = {
    0x6b1e0a01, 0x5c2d, 0x4e11, {0x9a, 0x10, 0, 0, 0, 0, 0, 3}};
inline constexpr IID IID_IVssExamineWriterMetadata = {
    0x6b1e0a01, 0x5c2d, 0x4e11, {0x9a, 0x10, 0, 0, 0, 0, 0, 4}};
inline constexpr IID IID_IVssBackupComponents = {
    0x6b1e0a01, 0x5c2d, 0x4e11, {0x9a, 0x10, 0, 0, 0, 0, 0, 5}};

// An operation that runs on; its status is VSS_S_ASYNC_PENDING until it ends
// with VSS_S_ASYNC_FINISHED, VSS_S_ASYNC_CANCELLED or a failure code.
class IVssAsync : public IUnknown {
public:
    virtual HRESULT Cancel() = 0;
    virtual HRESULT Wait(DWORD milliseconds = INFINITE) = 0;
    virtual HRESULT QueryStatus(HRESULT* status, INT* reserved) = 0;
};

class IVssWMFiledesc : public IUnknown {
public:
    virtual HRESULT GetPath(std::u16string* path) = 0;
    virtual HRESULT GetFilespec(std::u16string* filespec) = 0;
};

struct VSS_COMPONENTINFO {
    VSS_COMPONENT_TYPE type = VSS_CT_UNDEFINED;
    std::u16string bstrLogicalPath;
    std::u16string bstrComponentName;
    std::u16string bstrCaption;
    bool bRestoreMetadata = false;
    bool bNotifyOnBackupComplete = false;
    bool bSelectable = false;
    bool bSelectableForRestore = false;
    DWORD dwComponentFlags = 0;
    UINT cFileCount = 0;
    UINT cDatabases = 0;
    UINT cLogFiles = 0;
    UINT cDependencies = 0;
};
using PVSSCOMPONENTINFO = const VSS_COMPONENTINFO*;

class IVssWMComponent : public IUnknown {
public:
    // The record stays the component's until FreeComponentInfo.
    virtual HRESULT GetComponentInfo(PVSSCOMPONENTINFO* info) = 0;
    virtual HRESULT FreeComponentInfo(PVSSCOMPONENTINFO info) = 0;
    virtual HRESULT GetFile(UINT index, IVssWMFiledesc** file) = 0;
    virtual HRESULT GetDatabaseFile(UINT index, IVssWMFiledesc** file) = 0;
    virtual HRESULT GetDatabaseLogFile(UINT index, IVssWMFiledesc** file) = 0;
};

class IVssExamineWriterMetadata : public IUnknown {
public:
    virtual HRESULT GetIdentity(VSS_ID* instance, VSS_ID* writerClass, std::u16string* writerName,
                                VSS_USAGE_TYPE* usage, VSS_SOURCE_TYPE* source) = 0;
    virtual HRESULT GetFileCounts(UINT* includeFiles, UINT* excludeFiles, UINT* components) = 0;
    virtual HRESULT GetComponent(UINT index, IVssWMComponent** component) = 0;
};

struct VSS_SNAPSHOT_PROP {
    VSS_ID m_SnapshotId = GUID_NULL;
    VSS_ID m_SnapshotSetId = GUID_NULL;
    // The snapshot's own root: the volume's content as it was, in Windows form.
    std::u16string m_pwszSnapshotDeviceObject;
    std::u16string m_pwszOriginalVolumeName;
};

class IVssBackupComponents : public IUnknown {
public:
    virtual HRESULT InitializeForBackup(const char16_t* backupDocument = nullptr) = 0;
    virtual HRESULT GatherWriterMetadata(IVssAsync** operation) = 0;
    virtual HRESULT GetWriterMetadataCount(UINT* count) = 0;
    virtual HRESULT GetWriterMetadata(UINT index, VSS_ID* instance,
                                      IVssExamineWriterMetadata** metadata) = 0;
    virtual HRESULT StartSnapshotSet(VSS_ID* snapshotSet) = 0;
    virtual HRESULT AddToSnapshotSet(const char16_t* volume, VSS_ID provider, VSS_ID* snapshot) = 0;
    // The files of the snapshot's volume that the snapshot must hold; with no
    // volume snapshot to hand, only these can be read back from it.
    virtual HRESULT AddFileToSnapshot(VSS_ID snapshot, const char16_t* file) = 0;
    virtual HRESULT AddComponent(VSS_ID instance, VSS_ID writerClass, VSS_COMPONENT_TYPE type,
                                 const char16_t* logicalPath, const char16_t* name) = 0;
    virtual HRESULT SetBackupState(bool selectComponents, bool bootableSystemState,
                                   VSS_BACKUP_TYPE type, bool partialFileSupport) = 0;
    virtual HRESULT PrepareForBackup(IVssAsync** operation) = 0;
    virtual HRESULT DoSnapshotSet(IVssAsync** operation) = 0;
    virtual HRESULT GetSnapshotProperties(VSS_ID snapshot, VSS_SNAPSHOT_PROP* properties) = 0;
    virtual HRESULT BackupComplete(IVssAsync** operation) = 0;
    virtual HRESULT AbortBackup() = 0;
    virtual HRESULT DeleteSnapshots(VSS_ID source, VSS_OBJECT_TYPE type, BOOL force, LONG* deleted,
                                    VSS_ID* nonDeleted) = 0;
};

// The entry linked into programs for older systems.
HRESULT CreateVssBackupComponents(IVssBackupComponents** components);

// The same entry as the newer systems bind it at run time: the service's
// library ("vssapi.dll") loaded by name and "CreateVssBackupComponentsInternal"
// looked up in it. The library is this stand-in itself.
HMODULE LoadSnapshotServiceLibrary(LPCWSTR name);
FARPROC GetSnapshotServiceProcAddress(HMODULE library, LPCSTR name);
using CreateVssBackupComponentsFunction = HRESULT (*)(IVssBackupComponents**);

// The mount point that holds the path, in Windows form with a trailing
// backslash; ERROR_INVALID_NAME for a path with no place on this system,
// ERROR_FILENAME_EXCED_RANGE when it does not fit.
BOOL GetVolumePathNameW(LPCWSTR path, LPWSTR volumePath, DWORD size);

namespace platform {

struct SnapshotSettings {
    // Reads of one file before it counts as never stable.
    int stableCopyAttempts = 3;
    // Tests: runs after each attempt's first read of a file, as a writer would.
    std::function<void(int attempt, const std::u16string& file)> duringCopy;
};

// The stand-in's backup components (a new object, one reference).
IVssBackupComponents* MakeLiveFileBackupComponents(SnapshotSettings settings = {});

// Tests: every creation entry answers through this maker instead (an empty one
// restores the stand-in); the run-time entry can be made to be missing.
using BackupComponentsMaker = std::function<HRESULT(IVssBackupComponents**)>;
void SetBackupComponentsMakerForTests(BackupComponentsMaker maker);
struct SnapshotLibraryForTests {
    bool libraryPresent = true;
    bool entryPresent = true;
    int loads = 0;
    int lookups = 0;
};
SnapshotLibraryForTests& SnapshotLibraryStateForTests();

} // namespace platform
