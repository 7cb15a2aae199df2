#pragma once

// The one registry of the process: its tree, its open handles, its file and
// the failures tests inject. Every member is used under the store's lock,
// taken by Acquire.

#include "platform/registry/registry.h"
#include "platform/registry/registry_fixture.h"
#include "platform/registry/registry_tree.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace platform {

struct KeyHandle {
    std::shared_ptr<RegistryKey> key;
    REGSAM access = 0;
};

class RegistryStore {
public:
    // Never destroyed, so registry calls made while the process ends still work.
    static RegistryStore& Instance();

    // Locks the registry and loads it when this is the first use, or when
    // the last attempt could not read the file.
    std::unique_lock<std::mutex> Acquire();
    // ERROR_SUCCESS, or why the file could not be read: then the tree is
    // empty, nothing is saved and the next Acquire reads again.
    LONG LoadFailure() const { return loadFailure_; }
    // Locks without loading, for resetting and redirecting the store.
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }

    // An injected failure for this call of the operation, if one is pending.
    std::optional<LONG> TakeInjectedFailure(RegistryOperation operation);
    void InjectFailure(RegistryOperation operation, LONG error, unsigned count);
    void ClearFailures();

    RegistryTree& Tree() { return tree_; }

    // A predefined root (with every right) or an open key; null when unknown.
    const KeyHandle* Find(HKEY handle) const;
    HKEY Open(std::shared_ptr<RegistryKey> key, REGSAM access);
    bool Close(HKEY handle);

    // Applies the same change to another tree, one read from the file.
    using Replay = std::function<void(RegistryTree&)>;
    // Writes the file after a change and answers how that went. A failed
    // write keeps the change in memory; the next change or flush writes it
    // again. `replay` repeats the change on what another process saved since
    // this one read the file, so neither side's changes are lost.
    LONG Changed(Replay replay);
    // Writes the file and waits until it is on disk.
    LONG Flush();
    void CountFlush() { ++flushCount_; }
    unsigned long FlushCount() const { return flushCount_; }

    std::filesystem::path FilePath() const;
    // Forgets the tree; the next Acquire loads the file again.
    void Reset();
    void UseFile(const std::filesystem::path& file);

private:
    RegistryStore() = default;

    void ClearTree();
    void Load();
    LONG Save();
    bool ChangedSinceRead() const;
    bool TakeChangesOfOtherProcesses();
    bool KeepDamagedFile();

    struct InjectedFailure {
        LONG error = 0;
        unsigned remaining = 0;
    };

    std::mutex mutex_;
    bool loaded_ = false;
    RegistryTree tree_;
    std::filesystem::path overrideFile_;
    std::filesystem::path file_;
    LONG loadFailure_ = 0;
    // The file read at load held text we could not understand: these bytes
    // are kept aside before the first write replaces it.
    std::optional<std::string> damagedFile_;
    // The file as it was when this process last read or wrote it.
    std::optional<struct stat> fileSeen_;
    // Changes made since then.
    std::vector<Replay> unsaved_;
    std::array<KeyHandle, HiveCount> roots_;
    std::unordered_map<std::uintptr_t, KeyHandle> handles_;
    std::uintptr_t nextHandle_ = 0x1000;
    std::map<RegistryOperation, InjectedFailure> failures_;
    unsigned long flushCount_ = 0;
};

} // namespace platform
