#pragma once

// The decision for one pair of items, the destination's (the own store) and
// the source's (the PC), and the action that carries it out on both sides.

#include "tessaro/datasources/cdb.h"
#include "tessaro/items/super_item.h"
#include "tessaro/items/sync_log.h"

namespace tvnSync {

// Passed through the whole pass; no decision consults it.
using ChoiceCallback = int (*)(int);

enum PyxCase {
    PYX_CASE1 = 1, // both sides equal
    PYX_CASE2 = 2, // changed on the destination only
    PYX_CASE3 = 3, // changed on the source
    PYX_CASE4 = 4, // changed on both sides, or moved on the source
    PYX_CASE5 = 5, // removed on the destination
    PYX_CASE6 = 6, // deleted on the destination
    PYX_CASE7 = 7, // to be taken again from the source
    PYX_CASE_UNKNOWN = 16,
};

inline constexpr int SyncInvalidParameter = 0x10004;
inline constexpr int SyncDifferentItem = 0x10005;
inline constexpr int SyncUnknownState = 0x10;

// Names the case of the pair by the destination item's state; 0, or one of
// the two codes above with the case left as it was.
int AIResolve(const tvnItem::CSuperItem* pItem1, const tvnItem::CSuperItem* pItem2, int* pCase);

// Carries out the case. When the drive version would be overwritten while it
// holds changes of its own, it is first kept as a copy on both sides and the
// conflict is logged. A mail the drive keeps without the content of some
// attachment then takes that content from the source (when attachments are
// synchronised). Returns 0 or the first failure.
int fCompareTwoItem(tvnDB::CDB* pDestinationDB, tvnDB::CDB* pSourceDB, tvnItem::CSuperItem* pItem1,
                    tvnItem::CSuperItem* pItem2, ChoiceCallback pChoice, int* pCount,
                    SyncLog* pLog);

} // namespace tvnSync
