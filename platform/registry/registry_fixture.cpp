/*
 * Lets tests steer and inspect the process-wide RegistryStore. Each hook that touches the store
 * holds its mutex until it returns, because the store's members do not lock for themselves. Hooks
 * that reset, redirect, count or inject use Lock, which leaves the file unread; seeding and
 * dumping need the tree, so they use Acquire, which loads it first.
 */
#include "platform/registry/registry_fixture.h"

#include "platform/registry/registry_file_format.h"
#include "platform/registry/registry_store.h"
#include "platform/text/encoding.h"

#include <fstream>
#include <iterator>

namespace platform {

void InjectRegistryFailure(RegistryOperation operation, LONG error, unsigned count) {
    RegistryStore& store = RegistryStore::Instance();
    const auto lock = store.Lock();
    store.InjectFailure(operation, error, count);
}

void ClearRegistryFailures() {
    RegistryStore& store = RegistryStore::Instance();
    const auto lock = store.Lock();
    store.ClearFailures();
}

unsigned long RegistryFlushCount() {
    RegistryStore& store = RegistryStore::Instance();
    const auto lock = store.Lock();
    return store.FlushCount();
}

std::filesystem::path RegistryFilePath() {
    RegistryStore& store = RegistryStore::Instance();
    const auto lock = store.Lock();
    return store.FilePath();
}

void ResetRegistry() {
    RegistryStore& store = RegistryStore::Instance();
    const auto lock = store.Lock();
    store.Reset();
}

void UseRegistryFile(const std::filesystem::path& file) {
    RegistryStore& store = RegistryStore::Instance();
    const auto lock = store.Lock();
    store.UseFile(file);
}

bool SeedRegistry(std::string_view exportText) {
    RegistryStore& store = RegistryStore::Instance();
    const auto lock = store.Acquire();
    const std::u16string text = DecodeRegistryFile(exportText);
    const bool understood = ImportRegistryText(text, store.Tree());
    // The replay owns a copy of the text because the store keeps it until a save succeeds, which
    // can be long after this call, and may run it on a tree merged from another process's file.
    store.Changed([text](RegistryTree& tree) { ImportRegistryText(text, tree); });
    return understood;
}

bool SeedRegistryFromFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return false;
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(stream)),
                            std::istreambuf_iterator<char>());
    return SeedRegistry(bytes);
}

std::string DumpRegistryKey(HKEY root, std::u16string_view subKey) {
    const auto hive = HiveFromHandle(root);
    const auto names = SplitKeyPath(subKey);
    if (!hive || !names)
        return {};
    RegistryStore& store = RegistryStore::Instance();
    const auto lock = store.Acquire();
    std::shared_ptr<RegistryKey> key = store.Tree().RootPointer(*hive);
    std::u16string fullPath(HiveName(*hive));
    for (std::u16string_view name : *names) {
        key = key->FindChild(name);
        if (!key)
            return {};
        // Takes the stored name, not the one asked for: asking for SOFTWARE\seed gives a heading
        // that ends in Software\Seed.
        fullPath.append(u"\\").append(key->Name());
    }
    return Utf16ToUtf8(ExportRegistryKey(fullPath, *key));
}

} // namespace platform
