/*
 * Gives the list tests a real store in a folder of their own, filled with a small folder tree, and
 * a manager that records calls instead of opening windows. The constructor opens the store, joins
 * it to the sync object and the manager, registers the manager and only then adds folders. Tests
 * add items, run list code, and read back parents, transaction counts, opened ids and message
 * texts.
 */
#include "tessaro/ui/lists/test_support/lists_fixture.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/ui/framework/display_message.h"

namespace lists_test {

int CountingStore::beginTransaction() {
    // Only the outermost level is counted, while the real store is called at each level: begin,
    // begin, commit, commit gives one begun and one committed.
    if (depth++ == 0)
        ++begun;
    return CSQLLiteDB_v40::beginTransaction();
}

int CountingStore::CommitTransaction() {
    // A commit without an open level is not counted. The callback runs before the store's own
    // commit, so it sees the moment just ahead of it.
    if (depth > 0 && --depth == 0) {
        ++committed;
        if (onCommit)
            onCommit();
    }
    return CSQLLiteDB_v40::CommitTransaction();
}

// Closes one level without counting a commit.
int CountingStore::RollBackTransaction() {
    if (depth > 0)
        --depth;
    return CSQLLiteDB_v40::RollBackTransaction();
}

int FakeWindowsManager::OpenItem(tvnItem::CSuperItem* item) {
    // A null item is recorded as an empty id, so the call still shows in the list.
    opened.push_back(item ? item->GetId() : u"");
    return 0;
}

int FakeWindowsManager::OpenItemById(const std::u16string& id, int) {
    opened.push_back(id);
    return 0;
}

void FakeWindowsManager::RefreshMainWindows(int kindMask) {
    refreshed.push_back(kindMask);
}

ListsFixture::ListsFixture() : store(std::make_unique<CountingStore>()) {
    store->SetFilePath(folder.Wide("Profile/Sync.4.0.db"));
    store->Open(0x42, u"secret");
    sync = std::make_unique<CEventUserSync>(store.get());
    manager.cDB = store.get();
    manager.cUserSync = sync.get();
    SetListsWindowsManager(&manager);

    // Parents come before their children; "work" lies two levels below the root, which gives tests
    // a nested folder.
    AddFolder(u"root", u"ROOT", u"Personal Folders", tvnItem::kKindMail);
    AddFolder(u"inbox", u"root", u"Inbox", tvnItem::kKindMail);
    AddFolder(u"trash", u"root", u"Deleted Items", tvnItem::kKindMail);
    AddFolder(u"sent", u"root", u"Sent Items", tvnItem::kKindMail);
    AddFolder(u"work", u"inbox", u"Work", tvnItem::kKindMail);
    AddFolder(u"contacts", u"root", u"Contacts", tvnItem::kKindContact);
    AddFolder(u"calendar", u"root", u"Calendar", tvnItem::kKindCalendar);
    const std::pair<int, const char16_t*> defaults[] = {
        {1, u"inbox"}, {3, u"trash"}, {5, u"sent"}, {8, u"calendar"}, {9, u"contacts"}};
    // The numbers go into the store and into the manager's remembered ids, so both ways of finding
    // a default folder agree: number 3 is "trash" in either.
    for (const auto& [number, id] : defaults) {
        store->SetDefaultFolder(id, number);
        manager.cDefaultFolderId[number] = id;
    }
    manager.cMailRootId = u"root";
}

// Takes the manager out of use before the members go, so list code cannot reach it through the
// global pointer.
ListsFixture::~ListsFixture() {
    SetListsWindowsManager(nullptr);
}

void ListsFixture::AddFolder(const std::u16string& id, const std::u16string& parent, const std::u16string& name,
                             int kinds, bool synced) {
    tvnItem::CSuperItem item(tvnItem::kKindFolder);
    auto* data = dynamic_cast<tvnItem::CFolder*>(item.GetItem());
    data->SetcId(id);
    data->SetcIdParent(parent);
    data->SetcNom(name);
    data->SetcItemType(kinds);
    data->SetcState(1);
    // This is the bit MoveItem tests; a folder added with `synced` false refuses items with
    // message 1158.
    data->SetcSync(synced ? 0x1000000 : 0);
    store->InsertItem(&item);
}

void ListsFixture::AddMail(const std::u16string& id, const std::u16string& parent, const std::u16string& subject,
                           int read, std::int64_t received) {
    tvnItem::CSuperItem item(tvnItem::kKindMail);
    auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem());
    mail->SetcId(id);
    mail->SetcIdParent(parent);
    mail->SetcState(1);
    mail->SetcRead(read);
    mail->SetcSubject(subject);
    mail->SetcFrom(u"Zoë Martin");
    mail->SetcDateReciep(Time64Value(received));
    // The sent time differs from the received one, so a test can tell which date a list shows:
    // received 1000 gives sent 940.
    mail->SetcDateSend(Time64Value(received - 60));
    store->InsertItem(&item);
}

void ListsFixture::AddItem(tvnItem::CSuperItem item) {
    store->InsertItem(&item);
}

// Empty both when the search fails and when the item is not found.
std::u16string ListsFixture::ParentOf(const std::u16string& id, int kind) {
    tvnItem::CSuperItem item(kind);
    int state = 0;
    if (store->SearchItem(id, &item, &state, 3) != 0 || state != tvnDB::kSearchFound)
        return {};
    return item.GetIdParent();
}

// Sets up `count` answers ahead of time; call it before the code that shows the boxes. The
// handlers keep a pointer to the fixture, which must still live when a box appears.
void ListsFixture::AnswerMessages(int count, int button) {
    for (int i = 0; i < count; ++i)
        driver.WhenDialogAppears(MessageBoxTemplate, [this, button](HWND box) {
            // The text is read before the click, because the click may close the box.
            messages.push_back(CWnd::FromHandle(GetDlgItem(box, MessageTextEdit))->GetWindowText());
            // 0: the first button shown from the left (OK, or Yes).
            int pressed = button;
            for (int id = MessageLeftButton; pressed == 0 && id <= MessageRightButton; ++id)
                if (IsWindowVisible(GetDlgItem(box, id)))
                    pressed = id;
            driver.ClickItem(box, pressed);
        });
}

} // namespace lists_test
