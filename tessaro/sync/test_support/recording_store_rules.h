#pragma once

// Stands in for the sync rules that a save of the options runs on the store: records what
// it is asked and answers the codes it is given.

#include "tessaro/items/super_item.h"
#include "tessaro/sync/profile_sync_option.h"

#include <string>
#include <vector>

namespace tvnSync {

class RecordingStoreRules : public IOptionStoreRules {
public:
    int CleanDeselectedKinds(tvnDB::CDB*, ISyncOption* before, ISyncOption* after) override {
        ++cleanCalls;
        contactsBefore = before->GetSyncContact();
        contactsAfter = after->GetSyncContact();
        return cleanResult;
    }
    int UpdateFolderList(tvnDB::CDB*, tvnDB::SuperItemList& oldSelection,
                         tvnDB::SuperItemList& newSelection, tvnDB::SuperItemList& visible,
                         bool removeDeselected) override {
        ++updateCalls;
        oldIds.clear();
        newIds.clear();
        for (const auto& item : oldSelection)
            oldIds.push_back(item.GetId());
        for (const auto& item : newSelection)
            newIds.push_back(item.GetId());
        visibleGiven = !visible.empty();
        removeAsked = removeDeselected;
        return updateResult;
    }

    int cleanResult = 0;
    int updateResult = 0;
    int cleanCalls = 0;
    int updateCalls = 0;
    bool contactsBefore = false;
    bool contactsAfter = false;
    bool visibleGiven = false;
    bool removeAsked = false;
    std::vector<std::u16string> oldIds;
    std::vector<std::u16string> newIds;
};

} // namespace tvnSync
