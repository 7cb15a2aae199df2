#pragma once

// The two-way synchronisation of one PC data source (the source) with the
// profile's own store on the drive (the destination): the folder walk, the
// items of one folder, and the received-mail resolution.
//
// Nothing the user owns is lost on a guess: a destination item missing from
// the source is removed only when this PC is the source PC the drive was
// synchronised with and the source listed the folder's items; otherwise it is
// kept and logged.

#include "tessaro/datasources/cdb.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/interfaces/progress.h"
#include "tessaro/items/sync_log.h"
#include "tessaro/sync/item_comparison.h"
#include "tessaro/sync/sync_option.h"

#include <string>
#include <vector>

namespace tvnSync {

// State values (low byte of the state word) as the destination keeps them.
inline constexpr DWORD ItemInStep = 1;
inline constexpr DWORD ItemChangedOnDrive = 2;
inline constexpr DWORD ItemRemovedOnDrive = 4;
inline constexpr DWORD ItemDeletedOnDrive = 8;
inline constexpr DWORD ItemToRestore = 16;
inline constexpr DWORD ItemCreatedOnDrive = 0x20;
inline constexpr DWORD ItemReceivedOnDrive = 0x40;
inline constexpr DWORD MovedOnDrive = 0x10000;

// Action words of the sync log.
inline constexpr int ActionCreatedOnDestination = 0x10000001;
inline constexpr int ActionUpdatedOnDestination = 0x10000002;
inline constexpr int ActionCreatedOnSource = 0x20000001;
inline constexpr int ActionUpdatedOnSource = 0x20000002;
inline constexpr int ActionFilteredOut = 0x20000004;
inline constexpr int ActionRemovedOnDestination = 0x1000004;
inline constexpr int ActionRemovedOnSource = 0x2000004;
inline constexpr int ActionMovedToSourceTrash = 0x2000020;
inline constexpr int ActionNothingOnSource = 0x2000010;
inline constexpr int ActionNothingOnDestination = 0x1000010;
// The drive version of an item changed on both sides, kept as a copy.
inline constexpr int ActionConflictKept = 0x10000040;
// A destination item missing from a source that may not speak for it.
inline constexpr int ActionDeletionWithheld = 0x1000080;

// Bit set on every failure code the pass returns or logs.
inline constexpr int SyncFailureBit = 0x1000000;
// A source or store call that threw counts as failed with this code.
inline constexpr int SyncStepThrew = tvnDB::kThreadFailed;
// The source asks for a later retry of a folder creation (low 17 bits).
inline constexpr int SyncRetryLater = 0x1006C;

// Folders a pass takes (lType).
inline constexpr long PassAll = 0;
inline constexpr long PassMailAndPim = 1;
inline constexpr long PassFavourites = 2;
inline constexpr long PassFiles = 4;

struct IdChange {
    std::u16string oldId;
    std::u16string newId;
    std::u16string oldIdParent;
    std::u16string newIdParent;
};
using IdChangeList = std::vector<IdChange>;

// Returns 0, or a failure code with SyncFailureBit: the first change that
// failed, or the failed listing, transaction or commit.
int AIGlobal(tvnDB::CDB* pDestinationDB, tvnDB::CDB* pSourceDB, ChoiceCallback pChoice,
             int* pCount, IProgress* pProgress, IdChangeList* pIdChanges,
             ISyncOption* pSyncOption, long lType, SyncLog* pLog);

int ProcessFolder(tvnDB::CDB* pDestinationDB, tvnDB::CDB* pSourceDB, ChoiceCallback pChoice,
                  int* pCount, IProgress* pProgress, std::u16string pIdParent, DWORD pObject,
                  int bTwoWay, SyncLog* pLog);

void UpdateList(std::u16string oldId, std::u16string newId, std::u16string oldIdParent,
                std::u16string newIdParent);

// Removes from the destination what the source's filters no longer admit;
// a rejected attachment only loses its content. An item whose filter check
// fails is kept: a broken filter is no reason to delete.
int FilterExistingDB(tvnDB::CDB* pDestinationDB, tvnDB::IDB* pSourceIDB, SyncLog* pLog);

// Copies the source's folder tree into the destination, every folder selected.
int FillWithDefaultRoot(tvnDB::CDB* pDestinationDB, tvnDB::CDB* pSourceDB);

} // namespace tvnSync
