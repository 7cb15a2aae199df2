#pragma once

// A snapshot service for tests: it answers through the stand-in it wraps
// (so a run that is let through really copies), while any call can be made to
// fail with any code and any operation to end with any status. It lists the
// writers and components it is given, and records every call in order.

#include "platform/shadowcopy/snapshot_service.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::testing {

struct ScriptedComponent {
    std::u16string logicalPath;
    std::u16string name;
    bool selectable = false;
    VSS_COMPONENT_TYPE type = VSS_CT_FILEGROUP;
    UINT files = 0;
    UINT databases = 0;
    UINT logFiles = 0;
};

struct ScriptedWriter {
    VSS_ID instance = GUID_NULL;
    VSS_ID writerClass = GUID_NULL;
    std::u16string name;
    std::vector<ScriptedComponent> components;
};

struct SnapshotScript {
    // Call name ("DoSnapshotSet", "GetComponentInfo", ...) → what the call answers.
    std::map<std::string, HRESULT> failingCalls;
    // Operation name ("GatherWriterMetadata", "PrepareForBackup", "DoSnapshotSet",
    // "BackupComplete") → the status it ends with.
    std::map<std::string, HRESULT> statuses;
    std::vector<ScriptedWriter> writers;
    // Runs inside DoSnapshotSet, before the copy: where a console event would arrive.
    std::function<void()> duringSnapshot;
    // Every call, in order; AddComponent as "AddComponent <logical path>|<name>".
    std::vector<std::string> calls;
    // Objects made and not yet released, for the check that nothing leaks.
    int liveObjects = 0;

    int CountOf(const std::string& call) const;
};

// A new object (one reference) over a fresh stand-in made with `settings`.
IVssBackupComponents* MakeScriptedBackupComponents(std::shared_ptr<SnapshotScript> script,
                                                   SnapshotSettings settings = {});

// Makes every creation entry hand out scripted objects until destroyed.
class ScriptedSnapshotService {
public:
    explicit ScriptedSnapshotService(SnapshotSettings settings = {});
    ~ScriptedSnapshotService();
    ScriptedSnapshotService(const ScriptedSnapshotService&) = delete;
    ScriptedSnapshotService& operator=(const ScriptedSnapshotService&) = delete;

    SnapshotScript& Script() { return *script_; }
    // The next creation fails with this code instead (0: creation works).
    HRESULT creationFailure = 0;

private:
    std::shared_ptr<SnapshotScript> script_;
};

} // namespace platform::testing
