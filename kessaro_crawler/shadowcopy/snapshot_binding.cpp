/*
 * Connects the engine to the snapshot service and decides which writer components go into a
 * backup. The Windows version picks how the components object is created, either by a direct call
 * or through an entry point looked up at run time, and both the version and the lookup are kept
 * for the life of the process. For the writers, ResolveComponentParents has to run before
 * IsIncludedInBackup, which follows the parent links it sets.
 */
#include "kessaro_crawler/shadowcopy/snapshot_binding.h"

#include "platform/win32/last_error.h"
#include "platform/win32/system_info.h"

namespace tvn::crawler {

namespace {

// A value outside the range of classes, since 0 is a class of its own.
constexpr int VersionClassNotComputed = 999999;

int versionClass = VersionClassNotComputed;
int isWindows2003 = -1;

// The tried flags are separate from the results, so a failed load or lookup is remembered and not
// repeated on each run.
struct RunTimeBinding {
    bool loadTried = false;
    bool lookupTried = false;
    HMODULE library = nullptr;
    CreateVssBackupComponentsFunction entry = nullptr;
};

RunTimeBinding binding;

} // namespace

// NT systems give 1 (before 5), 4 (5.0), 5 (5.1 and later 5.x) or 6 (6 and up, so 10.0 too). On
// other platforms 4.0 to 4.9 give 0, 4.10 to 4.89 give 2 and the rest 3. The numbers are labels
// across the two families, not an age.
int WindowsVersionClassOf(DWORD platformId, DWORD major, DWORD minor) {
    if (platformId == VER_PLATFORM_WIN32_NT) {
        if (major >= 6)
            return 6;
        if (major == 5)
            return minor >= 1 ? 5 : 4;
        return 1;
    }
    if (major == 4 && minor < 10)
        return 0;
    if (major == 4 && minor < 90)
        return 2;
    return 3;
}

int GetWindowsVersionClass() {
    if (versionClass == VersionClassNotComputed) {
        const platform::WindowsVersion version = platform::CurrentWindowsVersion();
        versionClass = WindowsVersionClassOf(version.platformId, version.major, version.minor);
    }
    return versionClass;
}

bool IsWindows2003() {
    if (isWindows2003 == -1) {
        const platform::WindowsVersion version = platform::CurrentWindowsVersion();
        isWindows2003 =
            version.platformId == VER_PLATFORM_WIN32_NT && version.major == 5 && version.minor >= 2;
    }
    return isWindows2003 == 1;
}

HRESULT CreateBackupComponents(IVssBackupComponents** components) {
    if (GetWindowsVersionClass() <= 5)
        return CreateVssBackupComponents(components);
    if (!binding.loadTried) {
        binding.loadTried = true;
        binding.library = LoadSnapshotServiceLibrary(u"vssapi.dll");
    }
    if (!binding.lookupTried) {
        binding.lookupTried = true;
        if (binding.library)
            binding.entry =
                reinterpret_cast<CreateVssBackupComponentsFunction>(GetSnapshotServiceProcAddress(
                    binding.library, "CreateVssBackupComponentsInternal"));
    }
    // A missing library and a missing entry point come back as different results, so the log can
    // tell them apart.
    if (!binding.library)
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    if (!binding.entry)
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return binding.entry(components);
}

// The results of both calls are ignored: a failed abort must not keep the snapshots from being
// deleted. The added reference holds the object during the calls and is given back at the end; the
// caller's own reference remains the caller's to release.
void ReleaseBackupComponents(bool abort, bool deleteSnapshots, IVssBackupComponents* components,
                             VSS_ID snapshotSet) {
    if (!components)
        return;
    components->AddRef();
    if (abort)
        components->AbortBackup();
    if (deleteSnapshots) {
        LONG deleted = 0;
        VSS_ID notDeleted = GUID_NULL;
        components->DeleteSnapshots(snapshotSet, VSS_OBJECT_SNAPSHOT_SET, TRUE, &deleted,
                                    &notDeleted);
    }
    components->Release();
}

void ResetSnapshotBindingForTests() {
    versionClass = VersionClassNotComputed;
    isWindows2003 = -1;
    binding = RunTimeBinding{};
}

// For a candidate with logical path "Store" and name "Logs" the full path is "Store\Logs", and its
// children carry exactly that as their logical path. The match is exact, so grandchildren are not
// children.
bool IsChildOf(const WriterComponent& component, const WriterComponent& candidate) {
    std::u16string fullPath = candidate.GetLogicalPath();
    if (!fullPath.empty())
        fullPath += u'\\';
    fullPath += candidate.GetName();
    return component.GetLogicalPath() == fullPath;
}

// Links are indexes into this vector, so it must not be reordered or shortened afterwards. The
// first match wins, and a component without a match keeps the parent it had.
void ResolveComponentParents(std::vector<WriterComponent>& components) {
    for (std::size_t child = 0; child < components.size(); ++child) {
        for (std::size_t candidate = 0; candidate < components.size(); ++candidate) {
            if (candidate != child && IsChildOf(components[child], components[candidate])) {
                components[child].SetParent(candidate);
                break;
            }
        }
    }
}

bool HasSelectableAncestor(const std::vector<WriterComponent>& components, std::size_t index) {
    // A cycle of links (two components naming each other) cannot go on forever.
    std::size_t steps = 0;
    std::optional<std::size_t> parent = components[index].GetParent();
    while (parent && steps++ < components.size()) {
        if (components[*parent].GetSelectableForBackup())
            return true;
        parent = components[*parent].GetParent();
    }
    return false;
}

// A component below a selectable one is covered by that ancestor and is not added itself. With a
// selectable Store, a non-selectable Logs under it and a non-selectable Loose at the root, Store
// and Loose are included and Logs is not.
bool IsIncludedInBackup(const std::vector<WriterComponent>& components, std::size_t index) {
    return components[index].GetSelectableForBackup() || !HasSelectableAncestor(components, index);
}

} // namespace tvn::crawler
