#include "platform/shadowcopy/test_support/scripted_snapshot.h"

#include <algorithm>
#include <utility>

namespace platform::testing {

namespace {

using Script = std::shared_ptr<SnapshotScript>;

// Records the call; the scripted failure of it, or S_OK.
HRESULT Enter(SnapshotScript& script, const std::string& call) {
    // Noted before the lookup, so a call that is scripted to fail is counted as well. The text is
    // the key in failingCalls and has to match in full, as in "Wait DoSnapshotSet". Callers test
    // the result for nonzero, so a scripted success code other than S_OK also ends the call early.
    script.calls.push_back(call);
    const auto failure = script.failingCalls.find(call);
    return failure == script.failingCalls.end() ? S_OK : failure->second;
}

// Base of the scripted objects: liveObjects goes up with each one made and down with each one
// destroyed, so a count above zero at the end of a test points to a missing Release. The shared
// pointer keeps the script alive as long as one of the objects is.
template <typename Interface, const IID& OwnIid>
class Counted : public SingleInterfaceObject<Interface, OwnIid> {
public:
    explicit Counted(Script script) : script_(std::move(script)) { ++script_->liveObjects; }
    ~Counted() { --script_->liveObjects; }

protected:
    Script script_;
};

class ScriptedOperation : public Counted<IVssAsync, IID_IVssAsync> {
public:
    ScriptedOperation(Script script, std::string name, IVssAsync* inner)
        : Counted(std::move(script)), name_(std::move(name)), inner_(inner) {}
    ~ScriptedOperation() {
        if (inner_)
            inner_->Release();
    }
    // Noted without the operation's name and not passed on to inner_; a cancelled outcome has to
    // be scripted in statuses.
    HRESULT Cancel() override { return Enter(*script_, "Cancel"); }
    HRESULT Wait(DWORD milliseconds) override {
        if (const HRESULT failure = Enter(*script_, "Wait " + name_))
            return failure;
        return inner_ ? inner_->Wait(milliseconds) : S_OK;
    }
    HRESULT QueryStatus(HRESULT* status, INT* reserved) override {
        if (const HRESULT failure = Enter(*script_, "QueryStatus " + name_))
            return failure;
        // A scripted status wins over the real one. The query itself still succeeds, so the
        // scripted code, even a failure, travels in *status and not in the return value.
        const auto scripted = script_->statuses.find(name_);
        if (scripted != script_->statuses.end()) {
            *status = scripted->second;
            return S_OK;
        }
        // With no operation behind it there is nothing to wait for, so it counts as finished.
        if (!inner_) {
            *status = VSS_S_ASYNC_FINISHED;
            return S_OK;
        }
        return inner_->QueryStatus(status, reserved);
    }

private:
    std::string name_;
    IVssAsync* inner_;
};

// Gives the same folder and pattern for any index, so a component with two files hands out two
// equal descriptions. The text is filled in before the script is asked and is therefore set even
// when the call is scripted to fail.
class ScriptedFile : public Counted<IVssWMFiledesc, IID_IVssWMFiledesc> {
public:
    using Counted::Counted;
    HRESULT GetPath(std::u16string* path) override {
        *path = u"C:\\Data";
        return Enter(*script_, "GetPath");
    }
    HRESULT GetFilespec(std::u16string* filespec) override {
        *filespec = u"*.db";
        return Enter(*script_, "GetFilespec");
    }
};

class ScriptedComponentObject : public Counted<IVssWMComponent, IID_IVssWMComponent> {
public:
    ScriptedComponentObject(Script script, ScriptedComponent component)
        : Counted(std::move(script)), component_(std::move(component)) {}
    // Frees a record the caller did not hand back.
    ~ScriptedComponentObject() { delete info_; }

    HRESULT GetComponentInfo(PVSSCOMPONENTINFO* info) override {
        if (const HRESULT failure = Enter(*script_, "GetComponentInfo"))
            return failure;
        auto* made = new VSS_COMPONENTINFO;
        made->type = component_.type;
        made->bstrLogicalPath = component_.logicalPath;
        made->bstrComponentName = component_.name;
        made->bSelectable = component_.selectable;
        made->cFileCount = component_.files;
        made->cDatabases = component_.databases;
        made->cLogFiles = component_.logFiles;
        // Only one record is out at a time: asking again frees the earlier one, and a pointer to
        // it must not be used any more.
        delete info_;
        info_ = made;
        *info = made;
        return S_OK;
    }
    HRESULT FreeComponentInfo(PVSSCOMPONENTINFO info) override {
        // After a record is freed info_ is null, so freeing the same pointer twice ends here. A
        // refused call is not noted in the script.
        if (info != info_)
            return E_INVALIDARG; // only what GetComponentInfo handed out
        // Freed before the script is asked, so a scripted failure does not keep the record alive.
        delete info_;
        info_ = nullptr;
        return Enter(*script_, "FreeComponentInfo");
    }
    HRESULT GetFile(UINT index, IVssWMFiledesc** file) override {
        return HandOutFile("GetFile", index, component_.files, file);
    }
    HRESULT GetDatabaseFile(UINT index, IVssWMFiledesc** file) override {
        return HandOutFile("GetDatabaseFile", index, component_.databases, file);
    }
    HRESULT GetDatabaseLogFile(UINT index, IVssWMFiledesc** file) override {
        return HandOutFile("GetDatabaseLogFile", index, component_.logFiles, file);
    }

private:
    // Shared by the three file getters, which differ in name and count. The call is noted before
    // the index is checked; with a count of 2, indexes 0 and 1 give a new object and 2 gives
    // E_INVALIDARG.
    HRESULT HandOutFile(const std::string& call, UINT index, UINT count, IVssWMFiledesc** file) {
        if (const HRESULT failure = Enter(*script_, call))
            return failure;
        if (index >= count)
            return E_INVALIDARG;
        *file = new ScriptedFile(script_);
        return S_OK;
    }

    ScriptedComponent component_;
    VSS_COMPONENTINFO* info_ = nullptr;
};

// Works on its own copy of the writer, so later changes to the script's writers do not reach an
// object already handed out.
class ScriptedMetadata : public Counted<IVssExamineWriterMetadata, IID_IVssExamineWriterMetadata> {
public:
    ScriptedMetadata(Script script, ScriptedWriter writer)
        : Counted(std::move(script)), writer_(std::move(writer)) {}
    HRESULT GetIdentity(VSS_ID* instance, VSS_ID* writerClass, std::u16string* name,
                        VSS_USAGE_TYPE* usage, VSS_SOURCE_TYPE* source) override {
        if (const HRESULT failure = Enter(*script_, "GetIdentity"))
            return failure;
        *instance = writer_.instance;
        *writerClass = writer_.writerClass;
        *name = writer_.name;
        *usage = VSS_UT_USERDATA;
        *source = VSS_ST_OTHER;
        return S_OK;
    }
    HRESULT GetFileCounts(UINT* include, UINT* exclude, UINT* components) override {
        if (const HRESULT failure = Enter(*script_, "GetFileCounts"))
            return failure;
        *include = 0;
        *exclude = 0;
        *components = static_cast<UINT>(writer_.components.size());
        return S_OK;
    }
    HRESULT GetComponent(UINT index, IVssWMComponent** component) override {
        if (const HRESULT failure = Enter(*script_, "GetComponent"))
            return failure;
        if (index >= writer_.components.size())
            return E_INVALIDARG;
        *component = new ScriptedComponentObject(script_, writer_.components[index]);
        return S_OK;
    }

private:
    ScriptedWriter writer_;
};

// Methods come in three kinds: Pass forwards a plain call, Operation forwards one that starts an
// operation and wraps what comes back, and the writer methods answer from the script alone. Takes
// over the caller's reference to inner and releases it at the end.
class ScriptedBackupComponents : public Counted<IVssBackupComponents, IID_IVssBackupComponents> {
public:
    ScriptedBackupComponents(Script script, IVssBackupComponents* inner)
        : Counted(std::move(script)), inner_(inner) {}
    ~ScriptedBackupComponents() { inner_->Release(); }

    HRESULT InitializeForBackup(const char16_t* document) override {
        return Pass("InitializeForBackup", [&] { return inner_->InitializeForBackup(document); });
    }
    HRESULT GatherWriterMetadata(IVssAsync** operation) override {
        return Operation("GatherWriterMetadata", operation,
                         [&](IVssAsync** inner) { return inner_->GatherWriterMetadata(inner); });
    }
    HRESULT GetWriterMetadataCount(UINT* count) override {
        if (const HRESULT failure = Enter(*script_, "GetWriterMetadataCount"))
            return failure;
        *count = static_cast<UINT>(script_->writers.size());
        return S_OK;
    }
    HRESULT GetWriterMetadata(UINT index, VSS_ID* instance,
                              IVssExamineWriterMetadata** metadata) override {
        if (const HRESULT failure = Enter(*script_, "GetWriterMetadata"))
            return failure;
        if (index >= script_->writers.size())
            return E_INVALIDARG;
        *instance = script_->writers[index].instance;
        *metadata = new ScriptedMetadata(script_, script_->writers[index]);
        return S_OK;
    }
    HRESULT StartSnapshotSet(VSS_ID* snapshotSet) override {
        return Pass("StartSnapshotSet", [&] { return inner_->StartSnapshotSet(snapshotSet); });
    }
    HRESULT AddToSnapshotSet(const char16_t* volume, VSS_ID provider, VSS_ID* snapshot) override {
        return Pass("AddToSnapshotSet",
                    [&] { return inner_->AddToSnapshotSet(volume, provider, snapshot); });
    }
    HRESULT AddFileToSnapshot(VSS_ID snapshot, const char16_t* file) override {
        return Pass("AddFileToSnapshot", [&] { return inner_->AddFileToSnapshot(snapshot, file); });
    }
    HRESULT AddComponent(VSS_ID instance, VSS_ID, VSS_COMPONENT_TYPE, const char16_t* logicalPath,
                         const char16_t* name) override {
        // Path and name become part of the noted text, with a null pointer treated as empty: a
        // null path and the name "Store" give "AddComponent |Store". The cast to char keeps ASCII
        // text as it is.
        std::string call = "AddComponent ";
        for (const char16_t* at = logicalPath; at && *at; ++at)
            call += static_cast<char>(*at);
        call += '|';
        for (const char16_t* at = name; at && *at; ++at)
            call += static_cast<char>(*at);
        if (const HRESULT failure = Enter(*script_, call))
            return failure;
        // The full text was tried first; the bare "AddComponent" fails any component. The count
        // check comes before the lookup because operator[] would insert an entry for a missing
        // key.
        if (const HRESULT failure = script_->failingCalls.count("AddComponent")
                                        ? script_->failingCalls["AddComponent"]
                                        : 0)
            return failure;
        const bool known = std::any_of(
            script_->writers.begin(), script_->writers.end(),
            [&](const ScriptedWriter& writer) { return SameVssId(writer.instance, instance); });
        return known ? S_OK : VSS_E_OBJECT_NOT_FOUND;
    }
    HRESULT SetBackupState(bool select, bool bootable, VSS_BACKUP_TYPE type,
                           bool partial) override {
        return Pass("SetBackupState",
                    [&] { return inner_->SetBackupState(select, bootable, type, partial); });
    }
    HRESULT PrepareForBackup(IVssAsync** operation) override {
        return Operation("PrepareForBackup", operation,
                         [&](IVssAsync** inner) { return inner_->PrepareForBackup(inner); });
    }
    HRESULT DoSnapshotSet(IVssAsync** operation) override {
        return Operation("DoSnapshotSet", operation, [&](IVssAsync** inner) {
            if (script_->duringSnapshot)
                script_->duringSnapshot();
            return inner_->DoSnapshotSet(inner);
        });
    }
    HRESULT GetSnapshotProperties(VSS_ID snapshot, VSS_SNAPSHOT_PROP* properties) override {
        return Pass("GetSnapshotProperties",
                    [&] { return inner_->GetSnapshotProperties(snapshot, properties); });
    }
    HRESULT BackupComplete(IVssAsync** operation) override {
        return Operation("BackupComplete", operation,
                         [&](IVssAsync** inner) { return inner_->BackupComplete(inner); });
    }
    HRESULT AbortBackup() override {
        return Pass("AbortBackup", [&] { return inner_->AbortBackup(); });
    }
    HRESULT DeleteSnapshots(VSS_ID source, VSS_OBJECT_TYPE type, BOOL force, LONG* deleted,
                            VSS_ID* nonDeleted) override {
        return Pass("DeleteSnapshots", [&] {
            return inner_->DeleteSnapshots(source, type, force, deleted, nonDeleted);
        });
    }

private:
    template <typename Call> HRESULT Pass(const std::string& name, Call call) {
        if (const HRESULT failure = Enter(*script_, name))
            return failure;
        return call();
    }

    template <typename Call>
    HRESULT Operation(const std::string& name, IVssAsync** operation, Call call) {
        if (const HRESULT failure = Enter(*script_, name))
            return failure;
        IVssAsync* inner = nullptr;
        // An operation whose status is scripted need not have got through the
        // stand-in (a cancelled gathering, say); one whose status is not must.
        const HRESULT result = call(&inner);
        if (result != S_OK && !script_->statuses.count(name))
            return result;
        *operation = new ScriptedOperation(script_, name, result == S_OK ? inner : nullptr);
        return S_OK;
    }

    IVssBackupComponents* inner_;
};

} // namespace

// Compares whole texts, so "Wait" does not count "Wait DoSnapshotSet", and "AddComponent" does not
// count the noted calls that carry a path and name.
int SnapshotScript::CountOf(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

IVssBackupComponents* MakeScriptedBackupComponents(std::shared_ptr<SnapshotScript> script,
                                                   SnapshotSettings settings) {
    return new ScriptedBackupComponents(std::move(script),
                                        MakeLiveFileBackupComponents(std::move(settings)));
}

ScriptedSnapshotService::ScriptedSnapshotService(SnapshotSettings settings)
    : script_(std::make_shared<SnapshotScript>()) {
    // The maker captures this, so the service has to stay at its address while installed.
    // creationFailure is read at each creation and can be changed between them; settings is a copy
    // fixed here, and all components made share script_.
    SetBackupComponentsMakerForTests([this, settings](IVssBackupComponents** components) {
        if (creationFailure != 0)
            return creationFailure;
        *components = MakeScriptedBackupComponents(script_, settings);
        return S_OK;
    });
}

ScriptedSnapshotService::~ScriptedSnapshotService() {
    // Takes out the maker before the object it points to is gone; otherwise a later creation would
    // reach a destroyed service. Components already made hold the script themselves and can
    // outlive it.
    SetBackupComponentsMakerForTests({});
}

} // namespace platform::testing
