/*
 * Copies the option values to a saved set on save and back from it on cancel.
 */
#include "tessaro/sync/file_sync_option.h"

namespace tvnSync {

CFileSyncOption::CFileSyncOption() : cSaved(std::make_unique<CCacheSyncOption>()) {}

CFileSyncOption::~CFileSyncOption() = default;

int CFileSyncOption::SaveModifications() {
    cSaved->CopyState(*this);
    return 0;
}

bool CFileSyncOption::CancelModifications() {
    // Compared first, because after the copy back both sets would match.
    const bool unchanged = IsEqual(*cSaved);
    CopyState(*cSaved);
    return unchanged;
}

} // namespace tvnSync
