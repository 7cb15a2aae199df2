#pragma once

// Which system version the snapshot code runs against, how it gets and lets go
// of the snapshot service's backup components, and the records of what the
// service's writers declare, with the rule that picks the components a backup
// takes.

#include "platform/shadowcopy/snapshot_service.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tvn::crawler {

// The class (0 to 6) of a system version, by its platform and version numbers.
int WindowsVersionClassOf(DWORD platformId, DWORD major, DWORD minor);
// The running system's class, computed on the first call only.
int GetWindowsVersionClass();
// NT 5.2 or a later 5.x, computed on the first call only.
bool IsWindows2003();

// The backup components: linked entry up to class 5, the service library's
// run-time entry (loaded and looked up on the first call only) from class 6 on.
HRESULT CreateBackupComponents(IVssBackupComponents** components);

// Aborts the backup and deletes the snapshot set as asked; results are not
// looked at. The caller's reference stays the caller's.
void ReleaseBackupComponents(bool abort, bool deleteSnapshots, IVssBackupComponents* components,
                             VSS_ID snapshotSet);

// Tests: forget the cached version answers and the run-time binding.
void ResetSnapshotBindingForTests();

class WriterComponent {
public:
    const std::u16string& GetLogicalPath() const { return logicalPath_; }
    void SetLogicalPath(std::u16string path) { logicalPath_ = std::move(path); }
    const std::u16string& GetName() const { return name_; }
    void SetName(std::u16string name) { name_ = std::move(name); }
    // The parent's position in the same writer's component list: positions stay
    // right in every copy of the list.
    std::optional<std::size_t> GetParent() const { return parent_; }
    void SetParent(std::optional<std::size_t> parent) { parent_ = parent; }
    bool GetSelectableForBackup() const { return selectable_; }
    void SetSelectableForBackup(bool selectable) { selectable_ = selectable; }
    VSS_COMPONENT_TYPE GetComponentType() const { return type_; }
    void SetComponentType(VSS_COMPONENT_TYPE type) { type_ = type; }
    std::uint32_t GetWriterIndex() const { return writerIndex_; }
    void SetWriterIndex(std::uint32_t index) { writerIndex_ = index; }

private:
    std::u16string logicalPath_;
    std::u16string name_;
    std::optional<std::size_t> parent_;
    bool selectable_ = false;
    VSS_COMPONENT_TYPE type_ = VSS_CT_UNDEFINED;
    std::uint32_t writerIndex_ = 0;
};

class WriterInfo {
public:
    std::vector<WriterComponent>& GetComponents() { return components_; }
    const std::vector<WriterComponent>& GetComponents() const { return components_; }
    void SetComponents(std::vector<WriterComponent> components) {
        components_ = std::move(components);
    }
    const VSS_ID& GetInstanceId() const { return instanceId_; }
    void SetInstanceId(const VSS_ID& id) { instanceId_ = id; }
    const std::u16string& GetName() const { return name_; }
    void SetName(std::u16string name) { name_ = std::move(name); }
    const VSS_ID& GetWriterClassId() const { return classId_; }
    void SetWriterClassId(const VSS_ID& id) { classId_ = id; }

private:
    std::vector<WriterComponent> components_;
    VSS_ID instanceId_ = GUID_NULL;
    std::u16string name_;
    VSS_ID classId_ = GUID_NULL;
};

// Whether the component's logical path is the candidate's full path.
bool IsChildOf(const WriterComponent& component, const WriterComponent& candidate);
// Links each component of one writer to the first other component it is a child of.
void ResolveComponentParents(std::vector<WriterComponent>& components);
bool HasSelectableAncestor(const std::vector<WriterComponent>& components, std::size_t index);
// Selectable, or with no selectable ancestor to cover it.
bool IsIncludedInBackup(const std::vector<WriterComponent>& components, std::size_t index);

} // namespace tvn::crawler
