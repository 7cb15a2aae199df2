/*
 * Fills a Windows Mail store with folders and messages for tests, then measures how much work the
 * store does. The constructor seeds the registry and starts the namespace that the other methods
 * go through; if starting fails, store_ is null and they answer 0 or an empty list. Bulk filling
 * stores one message through the namespace, looks up its index record, and writes the remaining
 * records and files beside it. The measuring functions fill a store this way and compare running
 * counters from before and after the calls they measure.
 */
#include "platform/winmail/test_support/winmail_store_builder.h"

#include "platform/files/file_journal.h"
#include "platform/registry/registry_fixture.h"
#include "platform/text/encoding.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace platform::winmail {

namespace {

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as empty
// text, so an index without a journal needs no special case.
std::string ReadIndexText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

std::string StoreRootRegistryText(const std::filesystem::path& windowsMailFolder,
                                  const StoreLayout& layout) {
    return "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_CURRENT_USER\\" + Utf16ToUtf8(layout.registryKey) + "]\r\n"
           "\"Store Root\"=\"" +
           windowsMailFolder.string() + "\"\r\n";
}

WinMailStoreBuilder::WinMailStoreBuilder(const std::filesystem::path& windowsMailFolder,
                                         const StoreLayout& layout)
    : root_(windowsMailFolder) {
    // The registry text goes in before Initialize, so that "Store Root" already names this folder
    // when the namespace starts.
    SeedRegistry(StoreRootRegistryText(windowsMailFolder, layout));
    CreateStoreNamespace(layout, &store_);
    if (FAILED(store_->Initialize(nullptr, 0)))
        Finish();
}

WinMailStoreBuilder::~WinMailStoreBuilder() {
    Finish();
}

// May run more than once: clearing store_ makes the destructor's call harmless after an explicit
// one. From then on the adding methods return 0 or an empty list.
void WinMailStoreBuilder::Finish() {
    if (store_ != nullptr)
        store_->Release();
    store_ = nullptr;
}

// Opens the folder just to read its number from the properties, and releases it again. The answer
// is 0 when there is no store or the folder cannot be opened.
STOREFOLDERID WinMailStoreBuilder::Special(LONG special) {
    IStoreFolder* folder = nullptr;
    if (store_ == nullptr || FAILED(store_->OpenSpecialFolder(special, 0, &folder)))
        return 0;
    FOLDERPROPS props;
    folder->GetFolderProps(0, &props);
    folder->Release();
    return props.dwFolderId;
}

STOREFOLDERID WinMailStoreBuilder::AddFolder(STOREFOLDERID parent, const std::string& name) {
    STOREFOLDERID id = 0;
    if (store_ == nullptr || FAILED(store_->CreateFolder(parent, name.c_str(), 0, &id)))
        return 0;
    return id;
}

MESSAGEID WinMailStoreBuilder::AddMessage(STOREFOLDERID folder, const std::string& bytes,
                                          DWORD state) {
    // The folder is opened for this one message and released below whether or not the save
    // succeeds, so a caller holds nothing between calls.
    IStoreFolder* opened = nullptr;
    if (store_ == nullptr || FAILED(store_->OpenFolder(folder, 0, &opened)))
        return 0;
    mime::IMimeMessage* message = nullptr;
    MESSAGEID id = 0;
    if (SUCCEEDED(mime::LoadMimeMessage(bytes, &message))) {
        if (FAILED(opened->SaveMessage(mime::IID_IMimeMessage, message, 0, &id)))
            id = 0;
        message->Release();
    }
    // The state serves as both value and mask, so the flags named in it are set and the others
    // stay as the save left them. A state of 0 needs no call.
    if (id != 0 && state != 0) {
        MESSAGEIDLIST list;
        list.cMsgs = 1;
        list.prgdwMsgId = &id;
        opened->SetFlags(&list, state, state, nullptr);
    }
    opened->Release();
    return id;
}

std::vector<MESSAGEID> WinMailStoreBuilder::AddMessages(STOREFOLDERID folder,
                                                        const std::string& bytes,
                                                        std::size_t count, DWORD state) {
    // Each message has the same bytes, so the files after the first can be hard links. They share
    // one content: writing into one of them in place would change them all.
    return AddMessages(folder, [&](std::size_t) { return bytes; }, count, state, true);
}

std::vector<MESSAGEID> WinMailStoreBuilder::AddMessages(
    STOREFOLDERID folder, const std::function<std::string(std::size_t)>& bytesOf, std::size_t count,
    DWORD state) {
    return AddMessages(folder, bytesOf, count, state, false);
}

std::vector<MESSAGEID> WinMailStoreBuilder::AddMessages(
    STOREFOLDERID folder, const std::function<std::string(std::size_t)>& bytesOf, std::size_t count,
    DWORD state, bool linked) {
    namespace fs = std::filesystem;
    std::vector<MESSAGEID> ids;
    // Goes through the namespace, so the store itself picks the number and the file's place. With
    // a count of 0, or when this save fails, the list comes back empty and no records are written.
    const MESSAGEID first = count == 0 ? 0 : AddMessage(folder, bytesOf(0), state);
    if (first == 0)
        return ids;
    ids.push_back(first);
    // The first one, stored through the namespace, shows where the others go.
    const fs::path index = root_ / "store.index";
    // A large store keeps its latest records in the index's journal.
    platform::FileJournal journal(index);
    // The journal's text comes after the index's, and the loop below keeps the last match, so a
    // record in the journal wins over an older one in the index.
    std::istringstream in(ReadIndexText(index) + ReadIndexText(journal.Path()));
    std::string line;
    std::string file;
    // The space at the end keeps number 7 from matching the record of number 70.
    const std::string record = "message " + std::to_string(first) + ' ';
    // "message <number> <folder> <state> <file>": the file's name may hold spaces.
    while (std::getline(in, line))
        if (line.starts_with(record))
            file = line.substr(line.find(' ', line.find(' ', record.size()) + 1) + 1);
    const fs::path directory = fs::path(file).parent_path();
    const fs::path local = root_ / "Local Folders";
    std::ostringstream records;
    // Numbers run on from the first one: with first 5 and a count of 3, the loop adds 6 and 7. The
    // size of ids is also the index handed to bytesOf, so it must be read before the push_back.
    for (MESSAGEID id = first + 1; ids.size() < count; ++id) {
        char name[32];
        // The number is written as eight hex digits: 26 gives "message-0000001a.eml", 21 bytes
        // with the terminator.
        std::snprintf(name, sizeof name, "message-%08x.eml", id);
        const std::string relative = (directory / name).generic_string();
        // Links cost no inode each: making those would cost the most.
        std::error_code error;
        if (linked)
            fs::create_hard_link(local / file, local / relative, error);
        else
            std::ofstream(local / relative, std::ios::binary) << bytesOf(ids.size());
        records << "message " << id << ' ' << folder << ' ' << state << ' ' << relative << '\n';
        ids.push_back(id);
    }
    // Appended to the journal when there is one: the journal is bound to the
    // index as it stands, and an index changed in place would drop it.
    if (journal.Size() == 0 || journal.Append(records.str()) == 0)
        std::ofstream(index, std::ios::binary | std::ios::app) << records.str();
    return ids;
}

double StoreStepsPerMessage(const std::filesystem::path& windowsMailFolder,
                            const StoreLayout& layout, std::size_t count, FOLDERPROPS* figures) {
    // The store is filled here, before the counter is first read, so filling it is not part of the
    // result.
    WinMailStoreBuilder builder(windowsMailFolder, layout);
    const STOREFOLDERID inbox = builder.Special(FOLDER_INBOX);
    builder.AddMessages(inbox, "From: a@example.org\r\nSubject: s\r\n\r\nbody\r\n", count,
                        MSG_UNREAD);
    IStoreNamespace* store = builder.Namespace();
    IStoreFolder* opened = nullptr;
    if (store == nullptr || FAILED(store->OpenFolder(inbox, 0, &opened)))
        return -1;
    FOLDERPROPS props;
    const std::size_t before = MessageRecordSteps();
    std::size_t seen = 0;
    MESSAGEPROPS message;
    HENUMSTORE handle = nullptr;
    for (HRESULT step = opened->GetFirstMessage(0, 0, MESSAGEID_FIRST, &message, &handle);
         step == S_OK; step = opened->GetNextMessage(handle, 0, &message)) {
        // Releases what the store allocated for this message's properties before the next call
        // fills the same structure again.
        opened->FreeMessageProps(&message);
        store->GetFolderProps(inbox, 0, &props);
        ++seen;
    }
    opened->GetMessageClose(handle);
    opened->GetFolderProps(0, &props);
    opened->Release();
    if (figures != nullptr)
        *figures = props;
    // Includes the folder figures read after the listing. With 3000 steps over 1000 messages the
    // result is 3; when no message was listed it is -1, which also avoids a division by zero.
    const std::size_t steps = MessageRecordSteps() - before;
    return seen == 0 ? -1 : static_cast<double>(steps) / static_cast<double>(seen);
}

StoreWork StoreWorkPerChange(const std::filesystem::path& windowsMailFolder, const StoreLayout& layout,
                             std::size_t count) {
    constexpr std::size_t kMarked = 100;
    constexpr std::size_t kDeleted = 100;
    constexpr std::size_t kSaved = 20;
    WinMailStoreBuilder builder(windowsMailFolder, layout);
    const STOREFOLDERID inbox = builder.Special(FOLDER_INBOX);
    const STOREFOLDERID deleted = builder.Special(FOLDER_DELETED);
    const std::string mail = "Subject: s\r\n\r\nbody\r\n";
    std::vector<MESSAGEID> unread = builder.AddMessages(inbox, mail, count, MSG_UNREAD);
    std::vector<MESSAGEID> trashed = builder.AddMessages(deleted, mail, count);
    IStoreNamespace* store = builder.Namespace();
    IStoreFolder* opened = nullptr;
    IStoreFolder* trash = nullptr;
    // More than kMarked unread messages are needed, because the uncounted first change uses the
    // one at index 100, just past those the loop marks.
    if (store == nullptr || unread.size() <= kMarked || trashed.size() < kDeleted ||
        FAILED(store->OpenFolder(inbox, 0, &opened)) || FAILED(store->OpenFolder(deleted, 0, &trash)))
        return {};
    // A first change, not counted, takes in what the bulk records left in
    // the index's journal.
    MESSAGEIDLIST first{sizeof(MESSAGEIDLIST), 1, &unread[kMarked]};
    bool done = opened->MarkMessagesAsRead(TRUE, 0, &first) == S_OK;
    const std::size_t steps = MessageRecordSteps();
    const std::size_t bytes = IndexBytesWritten();
    for (std::size_t i = 0; i < kMarked; ++i) {
        MESSAGEIDLIST one{sizeof(MESSAGEIDLIST), 1, &unread[i]};
        // After a failed change, done stays false and the remaining calls are skipped; the
        // function then returns the negative default.
        done = done && opened->MarkMessagesAsRead(TRUE, 0, &one) == S_OK;
    }
    for (std::size_t i = 0; i < kDeleted; ++i) {
        MESSAGEIDLIST one{sizeof(MESSAGEIDLIST), 1, &trashed[i]};
        done = done && trash->DeleteMessages(&one, 0, nullptr) == S_OK;
    }
    for (std::size_t i = 0; i < kSaved; ++i)
        done = done && builder.AddMessage(inbox, mail) != 0;
    const std::size_t changes = kMarked + kDeleted + kSaved;
    // Computed before the checks below, so their folder reads do not count. The divisor is 220
    // changes: 440 steps would give 2 per change.
    const StoreWork work{static_cast<double>(MessageRecordSteps() - steps) / changes,
                         static_cast<double>(IndexBytesWritten() - bytes) / changes};
    FOLDERPROPS figures;
    // Checks that the changes really took hold. For a count of 1000 the Inbox must hold 1020
    // messages, 899 of them unread (the saved ones carry no unread flag), and Deleted Items 900.
    done = done && opened->GetFolderProps(0, &figures) == S_OK && figures.cMessage == count + kSaved &&
           figures.cUnread == count - kMarked - 1 && trash->GetFolderProps(0, &figures) == S_OK &&
           figures.cMessage == count - kDeleted;
    opened->Release();
    trash->Release();
    return done ? work : StoreWork{};
}

std::string ExtraWorkAtTenTimesTheMessages(const std::filesystem::path& folder, const StoreLayout& layout) {
    // Separate subfolders keep the two stores, and so their indexes, apart.
    const StoreWork few = StoreWorkPerChange(folder / "small", layout, 1000);
    const StoreWork many = StoreWorkPerChange(folder / "large", layout, 10000);
    // The tests for negative values matter: the -1 of a failed large run would otherwise pass as
    // cheap. At 2 steps in the small store the large one may take 4; the added 1 leaves room when
    // the small figure is near 0. A failed run is reported with its negative figures.
    if (few.steps >= 0 && many.steps >= 0 && many.steps <= 1.5 * few.steps + 1 && many.bytes <= 1.5 * few.bytes)
        return {};
    std::ostringstream costs;
    costs << "per change at 1,000 messages " << few.steps << " steps and " << few.bytes
          << " index bytes, at 10,000 " << many.steps << " and " << many.bytes;
    return costs.str();
}

} // namespace platform::winmail
