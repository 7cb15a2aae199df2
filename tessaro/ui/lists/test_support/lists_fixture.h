#pragma once

// Shared by the lists' tests: a profile's own store in a temporary folder
// (mail, contact and organiser folders, the default folders set), the window
// manager's part the lists use, the window driver with a parent window, and
// the texts of the message boxes that appeared.

#include "platform/ui/kits/test_support/kit_frame.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/items/super_item.h"
#include "tessaro/store/sqlite_db.h"
#include "tessaro/ui/lists/lists_windows_manager.h"
#include "testing/files/temporary_folder.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lists_test {

// The store, counting its outermost transactions (the store counts nested
// begins); `onCommit` runs before each outermost commit.
class CountingStore : public tvnDB::CSQLLiteDB_v40 {
public:
    int beginTransaction() override;
    int CommitTransaction() override;
    int RollBackTransaction() override;
    // For tests that watch the statements the store runs.
    using tvnDB::CSQLLiteDB_v40::GetConnection;
    int depth = 0;
    int begun = 0;
    int committed = 0;
    std::function<void()> onCommit;
};

class FakeWindowsManager : public CListsWindowsManager {
public:
    int OpenItem(tvnItem::CSuperItem* item) override;
    int OpenItemById(const std::u16string& id, int kind) override;
    void RefreshMainWindows(int kindMask) override;
    std::vector<std::u16string> opened;
    std::vector<int> refreshed;
};

class ListsFixture {
public:
    ListsFixture();
    ~ListsFixture();

    CountingStore& Store() { return *store; }
    // A folder of the store: chosen for synchronisation unless told otherwise.
    void AddFolder(const std::u16string& id, const std::u16string& parent, const std::u16string& name, int kinds,
                   bool synced = true);
    void AddMail(const std::u16string& id, const std::u16string& parent, const std::u16string& subject,
                 int read = 1, std::int64_t received = 1700000000);
    void AddItem(tvnItem::CSuperItem item);
    // The parent folder of an item as the store has it now; empty when it is gone.
    std::u16string ParentOf(const std::u16string& id, int kind);
    // The next `count` message boxes are answered with `button` and their texts kept.
    // `button` is the box's control id; 0 is the first button shown (OK, or Yes).
    void AnswerMessages(int count, int button = 0);

    platform::testing::TestDriver driver;
    platform::testing::KitFrame frame;
    tvn::testfiles::TemporaryFolder folder;
    std::unique_ptr<CountingStore> store;
    std::unique_ptr<CEventUserSync> sync;
    FakeWindowsManager manager;
    std::vector<std::u16string> messages;
};

} // namespace lists_test
