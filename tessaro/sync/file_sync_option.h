#pragma once

// Sync options with a saved copy of their values as last loaded or saved, so that a
// dialog's changes can be told apart and undone, and a save can see what was switched off.

#include "tessaro/sync/cache_sync_option.h"

namespace tvnSync {

class CFileSyncOption : public CCacheSyncOption {
public:
    CFileSyncOption();
    ~CFileSyncOption() override;

    // The saved copy becomes a copy of the current values.
    int SaveModifications() override;
    // Whether nothing changed since the last load or save; the values go back to the copy.
    bool CancelModifications() override;

    // The values as they were last loaded or saved.
    const CCacheSyncOption& GetSavedCopy() const { return *cSaved; }

protected:
    CCacheSyncOption& SavedCopy() { return *cSaved; }

private:
    std::unique_ptr<CCacheSyncOption> cSaved;
};

} // namespace tvnSync
