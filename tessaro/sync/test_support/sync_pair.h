#pragma once

// A PC source in memory and an own store in a temporary folder, wired the way
// the pass meets them, with the helpers the sync tests share: what the user
// does on either side, a log that records every entry, and a snapshot of each
// side to compare.

#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/datasources/test_support/memory_source.h"
#include "tessaro/items/sync_log.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/sync/cache_sync_option.h"
#include "tessaro/sync/sync_pass.h"
#include "tessaro/sync/test_support/failing_store.h"

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace sync_test {

using tvnItem::CSuperItem;

// Options of a PC that is the source PC of the drive.
class SourcePcOption : public tvnSync::CAllTrueOption {
public:
    bool isSourcePC() override {
        ++sourcePcQuestions;
        return sourcePc;
    }
    bool GetSyncAttached() const override { return syncAttached; }
    int SaveModifications() override { return 0; }
    bool sourcePc = true;
    bool syncAttached = true;
    int sourcePcQuestions = 0;
};

struct LogEntry {
    int error;
    int action;
    std::u16string id;
};

class NoTexts : public tvnSync::LogTexts {
public:
    std::u16string GetLocalizedString(int) const override { return {}; }
    const tvnSync::LocalizedAllocator* GetLocalizedAllocator() const override { return nullptr; }
};

class RecordingLog : public tvnSync::SyncLog {
public:
    RecordingLog() : SyncLog(texts) {}
    int Initialize() override { return 0; }
    int Uninitialize() override { return 0; }
    int AddItemAction(int errorCode, int actionCode, const CSuperItem& item) override {
        entries.push_back({errorCode, actionCode, item.GetId()});
        return 0;
    }
    int AddAction(int, int, const tvnItem::CPyxItem&) override { return 0; }
    int IncrementItemCount() override { return 0; }
    int IncrementActionCount() override { return 0; }

    int Count(int action) const {
        int count = 0;
        for (const LogEntry& entry : entries)
            count += entry.action == action ? 1 : 0;
        return count;
    }

    static inline NoTexts texts;
    std::vector<LogEntry> entries;
};

// id -> (kind, parent, stamp)
using Snapshot = std::map<std::u16string, std::tuple<int, std::u16string, std::int64_t>>;

class SyncPair {
public:
    SyncPair() {
        auto store = std::make_unique<FailingStore>();
        failing = store.get();
        drive.store = std::move(store);
        drive.store->SetFilePath(drive.path());
        drive.Create();
        source.Open(tvnDB::FORCE_READ, u"pc");
    }

    tvnDB::CDB* Drive() { return drive.store.get(); }
    // The drive, to make its calls fail.
    FailingStore& DriveFaults() { return *failing; }

    // What the folder dialog does when the user selects every PC folder.
    int SelectEverything() { return tvnSync::FillWithDefaultRoot(Drive(), &source); }

    // One pass; count receives the changes it made.
    int Pass(int* count = nullptr, long type = tvnSync::PassAll, IProgress* progress = nullptr) {
        int changes = 0;
        log.entries.clear();
        const int result = tvnSync::AIGlobal(Drive(), &source, nullptr, &changes, progress,
                                             nullptr, &option, type, &log);
        if (count)
            *count = changes;
        return result;
    }

    // The user changes an item on the PC: the PC gives it a new stamp.
    template <typename Change>
    int ChangeOnPc(const std::u16string& id, Change change) {
        std::unique_ptr<tvnDB::ISynchronizableItem> item(pc.CopyOf(id));
        if (!item)
            return -1;
        change(*item);
        item->SetcDateModif(Time64Value(++clock));
        return pc.UpdateItem(item.get(), id, 1);
    }

    // The user changes an item on the drive: its state says so, its stamp stays.
    template <typename Change>
    int ChangeOnDrive(const std::u16string& id, int kind, Change change) {
        CSuperItem item(kind);
        item.SetcId(id);
        int found = 0;
        if (Drive()->SearchItem(&item, &found, 1) != 0 || found != tvnDB::kSearchFound)
            return -1;
        change(*item.GetItem());
        DWORD state = 0;
        item.GetcState(state);
        if ((state & 0xFF) == tvnSync::ItemInStep)
            item.SetcState(tvnSync::ItemChangedOnDrive);
        return Drive()->UpdateItem(&item, id, 1);
    }

    int SetDriveState(const std::u16string& id, int kind, DWORD state) {
        return ChangeOnDrive(id, kind, [&](tvnItem::CPyxItem& item) { item.SetcState(state); });
    }

    Snapshot DriveSnapshot() {
        tvnDB::SuperItemList items;
        Drive()->GetItemList(items, u"ALL", tvnDB::kDetailIdentity, tvnDB::kEveryStoredKind);
        return Take(items);
    }

    Snapshot PcSnapshot() {
        tvnDB::SuperItemList roots;
        source.GetAllRoot(roots);
        Snapshot snapshot = Take(roots);
        for (const CSuperItem& root : roots)
            AddTree(root.GetId(), snapshot);
        return snapshot;
    }

    store_test::StoreInFolder drive;
    tvnDB::MemorySource pc;
    tvnDB::IDB* pcReference = &pc;
    tvnDB::CDBAdaptor source{&pcReference};
    SourcePcOption option;
    RecordingLog log;
    std::int64_t clock = 1000000;
    FailingStore* failing = nullptr;

private:
    static Snapshot Take(const tvnDB::SuperItemList& items) {
        Snapshot snapshot;
        for (const CSuperItem& item : items) {
            Time64Value stamp;
            item.GetcDateModif(stamp);
            snapshot[item.GetId()] = {item.GetKind(), item.GetIdParent(), stamp.Get()};
        }
        return snapshot;
    }

    void AddTree(const std::u16string& parent, Snapshot& snapshot) {
        tvnDB::SuperItemList children;
        source.GetItemList(children, parent, tvnDB::kDetailIdentity, tvnDB::kEveryStoredKind);
        const Snapshot level = Take(children);
        snapshot.insert(level.begin(), level.end());
        for (const CSuperItem& child : children) {
            if (child.GetKind() == tvnItem::kKindFolder)
                AddTree(child.GetId(), snapshot);
        }
    }
};

} // namespace sync_test
