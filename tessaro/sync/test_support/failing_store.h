/*
 * Lets a test plan failures by kind of call while the rest of the store works as usual. The
 * overrides ask Planned, which counts the call and answers a planned code or 0; on 0 the call goes
 * on to CSQLLiteDB_v40. Begins and commits are tied together by refusedBegins_, so a caller can
 * pair them the same way whether or not the begin was refused. A plan holds until it runs out, is
 * replaced or Heal is called.
 */
#pragma once

// The own store on a real file, told to fail chosen calls the way a full or
// failing disk makes them fail: a refused commit rolls the transaction back,
// as the store itself does when its COMMIT is refused.

#include "tessaro/store/sqlite_db.h"

#include <map>
#include <vector>

namespace sync_test {

class FailingStore : public tvnDB::CSQLLiteDB_v40 {
public:
    enum class Call { List, Search, Insert, Update, Remove, Begin, Commit };

    // The calls after the first `skip` ones answer code, `times` of them
    // (times < 0: every one).
    void Fail(Call call, int code, int times = -1, int skip = 0) {
        // Replaces an earlier plan for the same call. With times 1 and skip 2, the next two calls
        // pass, the third answers code and the fourth passes again.
        plans_[call] = {code, times, skip};
    }
    // Leaves the counts alone, and also the refused begins still waiting for their commit.
    void Heal() { plans_.clear(); }
    // Refused calls are counted as well.
    int Calls(Call call) const {
        const auto found = calls_.find(call);
        return found == calls_.end() ? 0 : found->second;
    }
    // The detail of every item listing asked for.
    std::vector<int> listedDetails;

    using CSQLLiteDB_v40::RemoveItem;
    using CSQLLiteDB_v40::SearchItem;
    using CSQLLiteDB_v40::UpdateItem;

    int GetItemList(tvnDB::SuperItemList& list, const std::u16string& parentId, int detail,
                    DWORD kindMask) override {
        // Noted before the plan is asked, so refused listings are in it too.
        listedDetails.push_back(detail);
        if (const int code = Planned(Call::List))
            return code;
        return CSQLLiteDB_v40::GetItemList(list, parentId, detail, kindMask);
    }
    int GetFolderList(tvnDB::SuperItemList& list, const std::u16string& parentId,
                      int detail) override {
        // Shares its plan and count with GetItemList, so skip and times run across both.
        if (const int code = Planned(Call::List))
            return code;
        return CSQLLiteDB_v40::GetFolderList(list, parentId, detail);
    }
    int SearchItem(tvnItem::CSuperItem* item, int* state, int detail) override {
        if (const int code = Planned(Call::Search))
            return code;
        return CSQLLiteDB_v40::SearchItem(item, state, detail);
    }
    int InsertItem(tvnItem::CSuperItem* item) override {
        if (const int code = Planned(Call::Insert))
            return code;
        return CSQLLiteDB_v40::InsertItem(item);
    }
    int UpdateItem(tvnItem::CSuperItem* item, const std::u16string& storedId,
                   DWORD mode) override {
        if (const int code = Planned(Call::Update))
            return code;
        return CSQLLiteDB_v40::UpdateItem(item, storedId, mode);
    }
    int UpdateItem(tvnItem::CPyxItem* item) override {
        if (const int code = Planned(Call::Update))
            return code;
        return CSQLLiteDB_v40::UpdateItem(item);
    }
    int UpdateItem_ExtraLight(tvnItem::CSuperItem* item, const std::u16string& storedId) override {
        if (const int code = Planned(Call::Update))
            return code;
        return CSQLLiteDB_v40::UpdateItem_ExtraLight(item, storedId);
    }
    int RemoveItem(tvnItem::CSuperItem* item, DWORD mode) override {
        if (const int code = Planned(Call::Remove))
            return code;
        return CSQLLiteDB_v40::RemoveItem(item, mode);
    }
    // A refused begin is still ended by one commit, as the store counts it.
    int beginTransaction() override {
        // The base store does not hear of a refused begin, so the matching commit must not reach
        // it either.
        if (const int code = Planned(Call::Begin)) {
            ++refusedBegins_;
            return code;
        }
        return CSQLLiteDB_v40::beginTransaction();
    }
    int CommitTransaction() override { return Commit(false); }
    int CommitTransactionThreaded() override { return Commit(true); }

private:
    struct Plan {
        int code = 0;
        int times = 0;
        int skip = 0;
    };

    int Planned(Call call) {
        ++calls_[call];
        const auto found = plans_.find(call);
        if (found == plans_.end())
            return 0;
        // skip is used up first, then times; a negative times is not counted down and so lasts
        // until the plan is replaced or cleared.
        Plan& plan = found->second;
        if (plan.skip > 0) {
            --plan.skip;
            return 0;
        }
        if (plan.times == 0)
            return 0;
        if (plan.times > 0)
            --plan.times;
        return plan.code;
    }

    int Commit(bool threaded) {
        // Comes before Planned, so a commit that only ends a refused begin is neither counted nor
        // able to fail. After an outer begin that worked and an inner one refused, the first
        // commit stops here and the second goes on to the store.
        if (refusedBegins_ > 0) {
            --refusedBegins_;
            return 0;
        }
        if (const int code = Planned(Call::Commit)) {
            RollBackTransaction();
            return code;
        }
        return threaded ? CSQLLiteDB_v40::CommitTransactionThreaded()
                        : CSQLLiteDB_v40::CommitTransaction();
    }

    std::map<Call, Plan> plans_;
    std::map<Call, int> calls_;
    int refusedBegins_ = 0;
};

} // namespace sync_test
