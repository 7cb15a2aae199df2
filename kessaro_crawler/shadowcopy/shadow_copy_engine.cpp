/*
 * Copies one file by way of a volume snapshot and reports the outcome to the event log.
 * ShadowCopyFile brackets the run with log entries, MakeShadowCopy picks the interface layout, and
 * RunSnapshotCopy drives the snapshot service in the order it needs: writer metadata, snapshot
 * set, components, preparation, snapshot, copy, completion. The file goes first into a temporary
 * folder and reaches its target after the snapshot components are released. Failed steps throw,
 * and RunSnapshotCopy turns the exception into a log entry and the result 1. CopyCancelled and the
 * thread's last error are state shared with code outside the run.
 */
#include "kessaro_crawler/shadowcopy/shadow_copy_engine.h"

#include "kessaro_crawler/shadowcopy/copy_action.h"
#include "kessaro_crawler/shadowcopy/shadow_copy_utilities.h"
#include "kessaro_crawler/shadowcopy/snapshot_binding.h"
#include "kessaro_crawler/upload/path_helpers.h"
#include "platform/files/file_copy.h"
#include "platform/files/private_temp.h"
#include "platform/places/places.h"
#include "platform/service/service_shell.h"
#include "platform/text/encoding.h"
#include "platform/win32/com.h"
#include "platform/win32/console_control.h"
#include "platform/win32/last_error.h"

#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace tvn::crawler {

namespace {

// Cuts the folders off, so "/src/a/engine.cpp" gives "engine.cpp". Without a slash, npos + 1 wraps
// to 0 and the whole text is kept.
constexpr std::string_view SourceFileName() {
    constexpr std::string_view path = __FILE__;
    return path.substr(path.find_last_of('/') + 1);
}

// Every call on the snapshot service whose failure ends the run.
#define SNAPSHOT_CALL(call)                                                                        \
    do {                                                                                           \
        const HRESULT snapshotResult = (call);                                                     \
        if (snapshotResult != S_OK)                                                                \
            throw CComException(snapshotResult, std::string(SourceFileName()), __LINE__);          \
    } while (false)

void WriteEntry(bool success, const std::u16string& text) {
    platform::WriteEventLogEntry(success, platform::Utf16ToUtf8(text));
}

std::u16string NumberText(long long number) {
    return platform::Utf8ToUtf16(std::to_string(number));
}

// Lower-case digits with no prefix or padding: 0x80070005 becomes "80070005" and 1 becomes "1".
// The cast makes a negative result print as its 32-bit pattern, which fits the buffer.
std::u16string HexText(HRESULT result) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%x", static_cast<unsigned>(result));
    return platform::Utf8ToUtf16(digits);
}

// One reference, given up at the end of the run.
class ComponentsReference {
public:
    ComponentsReference() = default;
    ~ComponentsReference() {
        if (components_)
            components_->Release();
    }
    // A copy would release the same reference a second time.
    ComponentsReference(const ComponentsReference&) = delete;
    ComponentsReference& operator=(const ComponentsReference&) = delete;
    // Meant for an empty holder: a pointer written through it replaces the old one without
    // releasing it.
    IVssBackupComponents** Out() { return &components_; }
    IVssBackupComponents* Get() const { return components_; }
    IVssBackupComponents* operator->() const { return components_; }

private:
    IVssBackupComponents* components_ = nullptr;
};

// Holds one asynchronous operation. Each is declared in a block of its own in RunSnapshotCopy, so
// it is released before the next step starts, also when the step throws.
class OperationReference {
public:
    OperationReference() = default;
    ~OperationReference() {
        if (operation_)
            operation_->Release();
    }
    OperationReference(const OperationReference&) = delete;
    OperationReference& operator=(const OperationReference&) = delete;
    IVssAsync** Out() { return &operation_; }
    IVssAsync* operator->() const { return operation_; }

private:
    IVssAsync* operation_ = nullptr;
};

// The same ownership for the objects met while listing writers. Declared inside the loops, each is
// released at the end of its turn.
template <typename Interface> class Held {
public:
    Held() = default;
    ~Held() {
        if (object_)
            object_->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Interface** Out() { return &object_; }
    Interface* operator->() const { return object_; }

private:
    Interface* object_ = nullptr;
};

// The console handler is in place only while the snapshot is taken, on every
// way out (a handler left behind would outlive the run it belongs to).
class ConsoleHandlerScope {
public:
    ConsoleHandlerScope() { SetConsoleCtrlHandler(ConsoleControlHandler, TRUE); }
    ~ConsoleHandlerScope() { Remove(); }
    ConsoleHandlerScope(const ConsoleHandlerScope&) = delete;
    ConsoleHandlerScope& operator=(const ConsoleHandlerScope&) = delete;
    // Can be called early and again by the destructor; the flag makes the second call do nothing.
    void Remove() {
        if (installed_)
            SetConsoleCtrlHandler(ConsoleControlHandler, FALSE);
        installed_ = false;
    }

private:
    bool installed_ = true;
};

// Throws if waiting or asking fails, but hands back the operation's own status unjudged, because
// callers differ in which status they accept. The line comes from the caller, so that the log
// names the step that failed and not this helper.
HRESULT WaitAndQuery(IVssAsync* operation, SnapshotInterfaceLayout layout, int line) {
    // The older layout's Wait takes no time limit; the newer one is told INFINITE.
    const HRESULT waited = layout == SnapshotInterfaceLayout::WindowsXp ? operation->Wait()
                                                                        : operation->Wait(INFINITE);
    if (waited != S_OK)
        throw CComException(waited, std::string(SourceFileName()), line);
    HRESULT status = 0;
    const HRESULT queried = operation->QueryStatus(&status, nullptr);
    if (queried != S_OK)
        throw CComException(queried, std::string(SourceFileName()), line);
    return status;
}

// A failure status of the system's own error class carries that error into the
// event entry, so that a denied read is told from a busy file.
[[noreturn]] void ThrowFailedStatus(HRESULT status, const char16_t* message) {
    // Checks for the form that wraps a system error: 0x80070005 passes and leaves 5, access
    // denied, as the last error. Other statuses leave the last error alone.
    if ((static_cast<unsigned>(status) & 0xFFFF0000u) == 0x80070000u)
        SetLastError(static_cast<DWORD>(status) & 0xFFFFu);
    throw CFerrolinException(message);
}

// Builds one record per writer, in the service's order, with the components each one declares. Any
// call that does not return S_OK abandons the whole list, so a caller never sees a partial one.
std::vector<WriterInfo> GatherWriters(IVssBackupComponents* components) {
    std::vector<WriterInfo> writers;
    UINT writerCount = 0;
    SNAPSHOT_CALL(components->GetWriterMetadataCount(&writerCount));
    for (UINT writer = 0; writer < writerCount; ++writer) {
        VSS_ID instance = GUID_NULL;
        Held<IVssExamineWriterMetadata> metadata;
        SNAPSHOT_CALL(components->GetWriterMetadata(writer, &instance, metadata.Out()));
        VSS_ID writerClass = GUID_NULL;
        std::u16string name;
        VSS_USAGE_TYPE usage;
        VSS_SOURCE_TYPE source;
        SNAPSHOT_CALL(metadata->GetIdentity(&instance, &writerClass, &name, &usage, &source));
        WriterInfo info;
        info.SetInstanceId(instance);
        info.SetWriterClassId(writerClass);
        info.SetName(name);
        UINT includeFiles = 0, excludeFiles = 0, componentCount = 0;
        SNAPSHOT_CALL(metadata->GetFileCounts(&includeFiles, &excludeFiles, &componentCount));
        for (UINT index = 0; index < componentCount; ++index) {
            Held<IVssWMComponent> component;
            SNAPSHOT_CALL(metadata->GetComponent(index, component.Out()));
            PVSSCOMPONENTINFO details = nullptr;
            SNAPSHOT_CALL(component->GetComponentInfo(&details));
            WriterComponent record;
            record.SetLogicalPath(details->bstrLogicalPath);
            record.SetName(details->bstrComponentName);
            record.SetSelectableForBackup(details->bSelectable);
            record.SetComponentType(details->type);
            // Each turn of the outer loop adds exactly one writer or throws, so this number is
            // also the writer's position in the returned list.
            record.SetWriterIndex(writer);
            // The files' descriptions are not used, but a failure to read them ends the run.
            const auto readFiles = [&](UINT count,
                                       HRESULT (IVssWMComponent::*get)(UINT, IVssWMFiledesc**)) {
                for (UINT file = 0; file < count; ++file) {
                    Held<IVssWMFiledesc> description;
                    // The holder has no ->* operator, so the raw object is fetched first and the
                    // member pointer is applied to that.
                    SNAPSHOT_CALL(((*component.operator->()).*get)(file, description.Out()));
                    std::u16string path, filespec;
                    SNAPSHOT_CALL(description->GetPath(&path));
                    SNAPSHOT_CALL(description->GetFilespec(&filespec));
                }
            };
            readFiles(details->cFileCount, &IVssWMComponent::GetFile);
            readFiles(details->cDatabases, &IVssWMComponent::GetDatabaseFile);
            readFiles(details->cLogFiles, &IVssWMComponent::GetDatabaseLogFile);
            // The file counts above are read from this structure, so it can be freed no earlier
            // than here.
            SNAPSHOT_CALL(component->FreeComponentInfo(details));
            info.GetComponents().push_back(record);
        }
        // Takes the writer's complete list, so it runs after the component loop, and before the
        // record is copied into the result.
        ResolveComponentParents(info.GetComponents());
        writers.push_back(info);
    }
    return writers;
}

// The staged copy onto the target, whose old entry is gone first. Across file
// systems the copy is made beside the target and renamed onto it.
bool MoveOntoTarget(const std::u16string& staged, const std::u16string& target) {
    const std::filesystem::path from = platform::ToLinuxPath(staged);
    const std::filesystem::path to = platform::ToLinuxPath(target);
    if (from.empty() || to.empty())
        return false;
    unlink(to.c_str());
    if (rename(from.c_str(), to.c_str()) == 0)
        return true;
    // Only a move between file systems has a second way; any other error is final and is kept as
    // the last error.
    if (errno != EXDEV) {
        platform::SetLastErrorFromErrno(errno);
        return false;
    }
    // Made in the target's own folder, so that the second rename stays within one file system and
    // the target's name appears with the finished content.
    const auto beside = platform::MakeUniqueFile(to.parent_path(), ".shadow", ".tmp");
    if (!beside)
        return false;
    const platform::FileCopyResult copy = platform::CopyFileKeepingTimes(from, *beside);
    if (copy.error != 0 || rename(beside->c_str(), to.c_str()) != 0) {
        unlink(beside->c_str());
        platform::SetLastErrorFromErrno(copy.error ? copy.error : errno);
        return false;
    }
    // A rename would have taken the staged file away; after a copy it has to be removed
    // separately.
    unlink(from.c_str());
    return true;
}

} // namespace

SnapshotInterfaceLayout ChooseInterfaceLayout() {
    // Version classes above 5 and Windows 2003 share the newer layout; everything else gets the
    // one whose Wait has no time limit.
    if (GetWindowsVersionClass() > 5 || IsWindows2003())
        return SnapshotInterfaceLayout::WindowsServer2003;
    return SnapshotInterfaceLayout::WindowsXp;
}

int MakeShadowCopy(std::u16string sourceFile, std::u16string targetFile) {
    return RunSnapshotCopy(ChooseInterfaceLayout(), sourceFile, std::move(targetFile));
}

// Returns 0 when the file has arrived at the target and 1 otherwise; exceptions of the two kinds
// caught below do not reach the caller.
int RunSnapshotCopy(SnapshotInterfaceLayout layout, const std::u16string& sourceFile,
                    std::u16string targetFile) {
    // A console event of an earlier run has nothing to do with this one.
    CopyCancelled = false;

    const std::u16string sourceFolder = GetFolderOfPath(sourceFile);
    const std::u16string fileName = GetFileNameOfPath(sourceFile);
    const std::u16string temporaryFolder = MakeTempFolderName();
    // The temporary folder goes with the run, whatever happens to it.
    platform::FolderRemover temporaryRemover(
        temporaryFolder.empty() ? std::filesystem::path() : platform::ToLinuxPath(temporaryFolder));
    const std::u16string stagedFile = temporaryFolder + u"\\" + fileName;
    const CopyOptions options = MakeCopyOptions(sourceFolder, fileName, temporaryFolder);
    VSS_ID snapshotSet = GUID_NULL;
    // Stays true until the service has confirmed completion, so a run that throws anywhere before
    // that is released as one to abort.
    bool abortOnRelease = true;
    bool snapshotTaken = false;
    std::uint32_t filesCopied = 0;
    // Declared outside the try block so that the handlers can still use it; the pointer is null
    // there if the run failed before the components were created. Being declared after the folder
    // remover, it is released before the temporary folder goes.
    ComponentsReference components;

    try {
        if (temporaryFolder.empty())
            throw CFerrolinException(u"Failure creating directory " + options.destinationFolder +
                                     u" - " + GetErrorText(ERROR_PATH_NOT_FOUND));
        CoInitialize(nullptr);
        SNAPSHOT_CALL(CreateBackupComponents(components.Out()));
        SNAPSHOT_CALL(components->InitializeForBackup(nullptr));
        {
            OperationReference gathering;
            SNAPSHOT_CALL(components->GatherWriterMetadata(gathering.Out()));
            // Only cancellation stops the run here, whereas preparing and completing must report
            // that they finished.
            if (WaitAndQuery(gathering.operator->(), layout, __LINE__) == VSS_S_ASYNC_CANCELLED)
                throw CFerrolinException(u"GatherWriterMetadata was cancelled.");
        }
        const std::vector<WriterInfo> writers = GatherWriters(components.Get());

        // Fills in the set's identifier, which the release at the end receives; a failure before
        // this point passes GUID_NULL.
        SNAPSHOT_CALL(components->StartSnapshotSet(&snapshotSet));
        char16_t volumePath[MAX_PATH] = {};
        if (!GetVolumePathNameW(options.sourceFolder.c_str(), volumePath, MAX_PATH))
            throw CFerrolinException(
                u"There was an error retrieving the volume name from the path. Path: " +
                options.sourceFolder + u" Error: " + GetErrorText(GetLastError()));
        VSS_ID snapshot = GUID_NULL;
        SNAPSHOT_CALL(components->AddToSnapshotSet(volumePath, GUID_NULL, &snapshot));
        SNAPSHOT_CALL(
            components->AddFileToSnapshot(snapshot, (options.sourceFolder + fileName).c_str()));

        for (const WriterInfo& writer : writers) {
            const std::vector<WriterComponent>& list = writer.GetComponents();
            // Goes by index because the decision about one component needs the whole list as well
            // as its position.
            for (std::size_t index = 0; index < list.size(); ++index) {
                if (!IsIncludedInBackup(list, index))
                    continue;
                SNAPSHOT_CALL(components->AddComponent(
                    writer.GetInstanceId(), writer.GetWriterClassId(),
                    list[index].GetComponentType(), list[index].GetLogicalPath().c_str(),
                    list[index].GetName().c_str()));
            }
        }
        // The first argument declares a backup by components, which goes with the AddComponent
        // calls above. The others ask for a full backup with no bootable system state and no
        // partial files.
        SNAPSHOT_CALL(components->SetBackupState(true, false, VSS_BT_FULL, false));
        {
            OperationReference preparing;
            SNAPSHOT_CALL(components->PrepareForBackup(preparing.Out()));
            if (WaitAndQuery(preparing.operator->(), layout, __LINE__) != VSS_S_ASYNC_FINISHED)
                throw CFerrolinException(u"Prepare for backup failed.");
        }
        {
            ConsoleHandlerScope consoleHandler;
            OperationReference snapshotting;
            SNAPSHOT_CALL(components->DoSnapshotSet(snapshotting.Out()));
            // WaitAndQuery is not used here, since the taken flag and the cancel check have to
            // come between the wait and the query.
            const HRESULT waited = layout == SnapshotInterfaceLayout::WindowsXp
                                       ? snapshotting->Wait()
                                       : snapshotting->Wait(INFINITE);
            // Set before the wait's result is examined, so that a failed wait, a cancellation or a
            // bad status is still released as a run that may have left a snapshot.
            snapshotTaken = true;
            SNAPSHOT_CALL(waited);
            // Looked at once, after the wait has returned; a console event that arrives later no
            // longer ends this run.
            if (CopyCancelled)
                throw CFerrolinException(
                    u"Processing was cancelled by control-c, control-break, or a shutdown "
                    u"event. Terminating.");
            consoleHandler.Remove();
            HRESULT status = 0;
            SNAPSHOT_CALL(snapshotting->QueryStatus(&status, nullptr));
            if (status != VSS_S_ASYNC_FINISHED)
                ThrowFailedStatus(status, u"DoSnapshotSet failed.");
        }
        VSS_SNAPSHOT_PROP properties;
        SNAPSHOT_CALL(components->GetSnapshotProperties(snapshot, &properties));
        // The walk reads the folder through the snapshot's device object and not on the live
        // volume, so it sees the files as they were when the snapshot was taken.
        const std::u16string sourceInSnapshot =
            RebasePath(properties.m_pwszSnapshotDeviceObject, options.sourceFolder, volumePath);

        // Makes the whole path beforehand, because the copying visitor creates a single level and
        // accepts a folder that already exists.
        CreateDirectoryTree(options.destinationFolder);
        CIncludeAllCopyFilter includeAll;
        CFilespecCopyFilter byName(options.filePatterns);
        // The first filter refuses nothing, so the choice rests with the name filter. That one
        // refers to options.filePatterns, which lives until the end of the run.
        const std::vector<CCopyFilter*> filters = {&includeAll, &byName};
        {
            CCopyAction copy(sourceInSnapshot, options.destinationFolder, filters);
            WalkDirectory(sourceInSnapshot, copy, u"");
            filesCopied = copy.GetFilesCopied();
        }
        {
            // Completion is announced after the walk, once the files have been read out of the
            // snapshot.
            OperationReference completing;
            SNAPSHOT_CALL(components->BackupComplete(completing.Out()));
            if (WaitAndQuery(completing.operator->(), layout, __LINE__) != VSS_S_ASYNC_FINISHED)
                throw CFerrolinException(u"Completion of backup failed.");
        }
        // The last step in the block: reaching it means that nothing above has thrown.
        abortOnRelease = false;
    } catch (const CComException& failure) {
        WriteEntry(false, u"COM Error: " + HexText(failure.GetResult()) + u" : " +
                              failure.GetSourceFile() + u" : " + NumberText(failure.GetLine()));
        ReleaseBackupComponents(abortOnRelease, snapshotTaken, components.Get(), snapshotSet);
        return 1;
    } catch (const CFerrolinException& failure) {
        WriteEntry(false, failure.GetMessage());
        ReleaseBackupComponents(abortOnRelease, snapshotTaken, components.Get(), snapshotSet);
        return 1;
    }

    // The staged copy no longer depends on the snapshot, so the components are released before the
    // move.
    ReleaseBackupComponents(abortOnRelease, snapshotTaken, components.Get(), snapshotSet);
    std::u16string report = u"Shadow copy executed of " + NumberText(filesCopied) + u" files\n" +
                            u"Destination file: " + stagedFile + u"\n";
    // The result and the kind of log entry follow from this move; the number of files copied
    // appears in the report but decides nothing.
    const bool moved = MoveOntoTarget(stagedFile, targetFile);
    report += moved ? u"Copy was successfull\n" : u"Copy failed\n";
    WriteEntry(moved, report);
    return moved ? 0 : 1;
}

bool ShadowCopyFile(const std::u16string& sourceFile, const std::u16string& targetFile) {
    WriteEntry(true, u"Starting shadow copy of: " + sourceFile);
    const int result = MakeShadowCopy(sourceFile, targetFile);
    // Written after failed runs too, so it marks the end and not success. The outcome is in the
    // entry made by the run itself and in the returned value.
    WriteEntry(true, u"Shadow copy over");
    return result == 0;
}

} // namespace tvn::crawler
