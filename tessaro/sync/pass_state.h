#pragma once

// The state one synchronisation pass shares with its helpers. One pass runs
// at a time on a thread; outside a pass the helpers see an all-true option.

#include "tessaro/items/super_item.h"
#include "tessaro/items/sync_log.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/sync/sync_pass.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tvnSync {

struct PassState {
    ISyncOption* option = nullptr;
    IdChangeList* idChanges = nullptr;
    std::vector<std::u16string> receivedMails;
    std::map<std::u16string, int> retries;
    // The first change that failed, 0 while none did.
    int firstFailure = 0;
    // Folders were added to the option's selection, to be saved after the pass.
    bool optionsChanged = false;
    // Whether this PC is the drive's source PC, once asked.
    std::optional<bool> sourcePc;
};

PassState& CurrentPass();
ISyncOption& CurrentOption();

// Sets the pass state for the time of one pass.
class PassScope {
public:
    explicit PassScope(PassState& state);
    ~PassScope();
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;

private:
    PassState* previous_;
};

// Remembers a non-zero result as the pass's first failure unless one came before.
void NoteFailure(int result);

// Logs a change with the failure bit on a non-zero result, and remembers the
// first failure for the pass's result.
void LogChange(SyncLog* log, int result, int action, const tvnItem::CSuperItem& item);

// Deletions seen on the source reach the drive only when this PC is the source
// PC the drive was synchronised with.
bool SourceMaySpeakForDeletions();

// The drive record takes the ids and stamp the item carries, with state "in
// step", keeping its content and what stands in it.
int RecordInStep(tvnDB::CDB* destination, tvnItem::CSuperItem& item,
                 const std::u16string& storedId);

// Creates a drive item on the source; the drive record then takes the id the
// source gave it and the state "in step". The item is left with the new ids.
int CreateOnSource(tvnDB::CDB* destination, tvnDB::CDB* source, tvnItem::CSuperItem& item);

} // namespace tvnSync
