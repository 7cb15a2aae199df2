#pragma once

// Keeps the store in step with the user's folder selection and data kinds:
// widening a checked folder list by rules, writing a new selection over the
// old one, and emptying the store of kinds switched off.
//
// Items that live only on the drive (created there, or received by POP) are
// removed with their folder or kind only after the user confirmed it through
// the registered user-warning sink; without a sink, or on No, they stay.

#include "tessaro/datasources/cdb.h"
#include "tessaro/sync/profile_sync_option.h"
#include "tessaro/sync/sync_option.h"

namespace tvnSync {

inline constexpr long RULE_0 = 1;    // the checked folders
inline constexpr long RULE_1 = 2;    // their sub-folders
inline constexpr long RULE_2 = 4;    // their ancestors
inline constexpr long RULE_3 = 8;    // the roots
inline constexpr long RULE_4 = 0x10; // the inbox's sub-folders
inline constexpr long RULE_5 = 0x20; // the roots' sub-folders

// Every item kind that lives in a folder and goes with a deselected folder.
inline constexpr DWORD KindsInFolders = 0x4AE6;

// The kinds that stand in a parent the store keeps: mail, contact, folder,
// attachment, note, calendar entry, task, recipient, distribution list.
inline constexpr DWORD KindsWithParents = 2558;

// Asked before drive-only items are removed (Yes and No).
inline constexpr char16_t DriveOnlyItemsQuestion[] =
    u"Some of the items to be removed exist only on the drive. Remove them as well?";

int ApplyRule(tvnDB::CDB* pDB, tvnDB::SuperItemList pInputChecked, tvnDB::SuperItemList& pOutput,
              long lRules);

// Removes the store's items whose parent is gone. An item whose parent
// cannot be searched stays; drive-only items go only on the user's Yes.
// Answers 0, or the first failure with SyncFailureBit.
int CleanKey(tvnDB::CDB* pDB);

class CSyncRules : public IOptionStoreRules {
public:
    int CleanDeselectedKinds(tvnDB::CDB* store, ISyncOption* before, ISyncOption* after) override;
    int UpdateFolderList(tvnDB::CDB* store, tvnDB::SuperItemList& oldSelection,
                         tvnDB::SuperItemList& newSelection, tvnDB::SuperItemList& visible,
                         bool removeDeselected) override;
};

} // namespace tvnSync
