/*
 * Gives a registered name a number by hashing its case-folded form to a preferred slot and
 * stepping upward until an unused number turns up. One table under a mutex holds the numbers by
 * name and the set of numbers taken. Nothing leaves the table, so a name keeps its number for the
 * life of the process.
 */
#include "platform/ui/core/registered_messages.h"

#include "platform/ui/core/internal_state.h"
#include "platform/win32/last_error.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr UINT FirstRegisteredMessage = 0xC000;
constexpr UINT RegisteredMessageCount = 0x4000;

struct RegisteredMessages {
    std::mutex mutex;
    std::unordered_map<std::u16string, UINT> idsByFoldedName;
    std::unordered_set<UINT> idsInUse;
};

RegisteredMessages& Table() {
    // Never destroyed, so it works during static initialisation and shutdown alike.
    static RegisteredMessages* table = new RegisteredMessages;
    return *table;
}

// FNV-1a over the folded name, so every process starts from the same number.
UINT PreferredId(std::u16string_view foldedName) {
    std::uint32_t hash = 2166136261u;
    for (char16_t unit : foldedName) {
        // Both bytes are hashed, low byte first, whatever the machine's byte order; changing this
        // changes the numbers.
        hash = (hash ^ (unit & 0xFFu)) * 16777619u;
        hash = (hash ^ (unit >> 8)) * 16777619u;
    }
    return FirstRegisteredMessage + hash % RegisteredMessageCount;
}

} // namespace

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (name == nullptr || name[0] == u'\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string folded = platform::messages_internal::FoldCase(name);
    RegisteredMessages& table = Table();
    std::lock_guard lock(table.mutex);
    if (auto found = table.idsByFoldedName.find(folded); found != table.idsByFoldedName.end()) {
        return found->second;
    }
    const UINT preferred = PreferredId(folded);
    for (UINT step = 0; step < RegisteredMessageCount; ++step) {
        // Wraps inside the range: with 0xFFFF preferred, step 1 gives (0x3FFF + 1) % 0x4000 = 0,
        // so 0xC000 is tried next.
        const UINT id = FirstRegisteredMessage +
                        (preferred - FirstRegisteredMessage + step) % RegisteredMessageCount;
        if (!table.idsInUse.insert(id).second)
            continue;
        table.idsByFoldedName.emplace(std::move(folded), id);
        return id;
    }
    // Reached only when all 0x4000 numbers are taken.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
}
