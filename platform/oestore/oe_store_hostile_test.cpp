// The store as a hostile peer or a damaged disk leaves it: folder names that
// name other directories, an index that lies or points outside the store,
// files left by a killed process, and a disk that fills up part way.

#include "platform/oestore/oe_store_namespace.h"

#include "platform/oestore/test_support/oe_store_builder.h"
#include "platform/registry/registry_fixture.h"
#include "testing/files/file_size_limit.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace platform::oestore;
namespace fs = std::filesystem;
namespace mime = platform::mime;

// Tests compare this byte for byte after a round trip through the store, so its CRLF line ends
// have to come back as they went in.
const std::string HostileMail = "From: a@example.org\r\nSubject: kept\r\n\r\nbody\r\n";

// A file that cannot be opened reads as an empty string, the same as an empty file. Binary mode
// keeps line ends as they are on disk.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and a
// namespace opened next sees the whole file.
void WriteWhole(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Gives each test its own temporary folder holding both the registry file and the store directory.
// The helpers open a folder for one operation and release it before they return, so a test can
// switch between namespaces without holding folder objects.
class OeStoreHostile : public ::testing::Test {
protected:
    void SetUp() override { platform::UseRegistryFile(folder.path() / "registry.reg"); }
    // Runs before the fixture's members are destroyed, so the registry is switched away from its
    // file while the temporary folder still exists.
    void TearDown() override {
        ClearStoreFailures();
        platform::UseRegistryFile({});
    }

    fs::path Store() const { return folder.path() / "OE"; }
    fs::path Index() const { return Store() / "store.index"; }

    // Returns the ids in the order the folder lists them. A folder that does not open gives an
    // empty list, and the code that ended the listing is dropped, so an incomplete listing looks
    // like a whole one here; EndOfListing is the helper that tells them apart.
    std::vector<MESSAGEID> MessagesOf(IStoreNamespace* store, STOREFOLDERID id) {
        std::vector<MESSAGEID> ids;
        IStoreFolder* opened = nullptr;
        if (store->OpenFolder(id, 0, &opened) != S_OK)
            return ids;
        MESSAGEPROPS props;
        HENUMSTORE handle = nullptr;
        for (HRESULT step = opened->GetFirstMessage(0, 0, MESSAGEID_FIRST, &props, &handle);
             step == S_OK; step = opened->GetNextMessage(handle, 0, &props)) {
            ids.push_back(props.dwMessageId);
            // Each successful step fills the same record, so what it holds is given back before
            // the next step writes over it.
            opened->FreeMessageProps(&props);
        }
        if (handle != nullptr)
            opened->GetMessageClose(handle);
        opened->Release();
        return ids;
    }
    // The message's bytes, empty when it does not open.
    std::string BytesOf(IStoreNamespace* store, STOREFOLDERID id, MESSAGEID message) {
        IStoreFolder* opened = nullptr;
        if (store->OpenFolder(id, 0, &opened) != S_OK)
            return {};
        void* object = nullptr;
        std::string bytes;
        if (opened->OpenMessage(message, mime::IID_IStream, &object) == S_OK) {
            // Bytes() returns a reference into the stream, and Release may delete the stream, so
            // the text is copied out first.
            bytes = static_cast<mime::IStream*>(object)->Bytes();
            static_cast<mime::IStream*>(object)->Release();
        }
        opened->Release();
        return bytes;
    }
    // Parses the bytes into a message object and saves that into the folder. When the folder does
    // not open, its error is returned and the caller's id stays untouched.
    HRESULT Save(IStoreNamespace* store, STOREFOLDERID id, const std::string& bytes, MESSAGEID* stored) {
        IStoreFolder* opened = nullptr;
        if (HRESULT result = store->OpenFolder(id, 0, &opened); result != S_OK)
            return result;
        mime::IMimeMessage* message = nullptr;
        mime::LoadMimeMessage(bytes, &message);
        const HRESULT result = opened->SaveMessage(mime::IID_IMimeMessage, message, 0, stored);
        message->Release();
        opened->Release();
        return result;
    }
    // Deletes a single message. What that means depends on the folder: from the inbox the message
    // goes to Deleted Items, while from Deleted Items it is removed together with its file.
    HRESULT Delete(IStoreNamespace* store, STOREFOLDERID id, MESSAGEID message) {
        IStoreFolder* opened = nullptr;
        if (HRESULT result = store->OpenFolder(id, 0, &opened); result != S_OK)
            return result;
        MESSAGEIDLIST list;
        list.cMsgs = 1;
        // The list points at the by-value parameter, which lives until this function returns, so
        // it outlasts the call that reads it.
        list.prgdwMsgId = &message;
        const HRESULT result = opened->DeleteMessages(&list, 0, nullptr);
        opened->Release();
        return result;
    }
    // Collects names in listing order; each is copied into a string before the next step reuses
    // the record. Like MessagesOf, it does not report how the listing ended.
    std::vector<std::string> SubFolderNames(IStoreNamespace* store, STOREFOLDERID id) {
        std::vector<std::string> names;
        FOLDERPROPS props;
        HENUMSTORE handle = nullptr;
        for (HRESULT step = store->GetFirstSubFolder(id, &props, &handle); step == S_OK;
             step = store->GetNextSubFolder(handle, &props))
            names.emplace_back(props.szName);
        store->GetSubFolderClose(handle);
        return names;
    }

    tvn::testfiles::TemporaryFolder folder;
};

TEST_F(OeStoreHostile, FolderNamesThatNameOtherDirectoriesNeverCostOtherMessages) {
    struct Case {
        const char* name;
        bool refused;
    };
    // The two dot names must be turned down, while "a/b" is accepted. The neighbour named "a_b"
    // holds a message of its own, which shows whether a folder made under a name with a slash
    // disturbs a similarly named one.
    const Case cases[] = {{"..", true}, {".", true}, {"a/b", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a store, so folders and ids from the previous name cannot
        // affect this one.
        fs::remove_all(Store());
        OeStoreBuilder builder(Store());
        IStoreNamespace* store = builder.Namespace();
        const STOREFOLDERID inbox = builder.Special(FOLDER_INBOX);
        const STOREFOLDERID trash = builder.Special(FOLDER_DELETED);
        const STOREFOLDERID neighbour = builder.AddFolder(FOLDERID_LOCAL_STORE, "a_b");
        const MESSAGEID inInbox = builder.AddMessage(inbox, HostileMail);
        const MESSAGEID inNeighbour = builder.AddMessage(neighbour, HostileMail);
        const MESSAGEID inTrash = builder.AddMessage(trash, HostileMail);

        // Made in Local Folders, in Deleted Items and in Inbox, then deleted
        // (twice: the second delete takes it from Deleted Items).
        for (STOREFOLDERID parent : {FOLDERID_LOCAL_STORE, trash, inbox}) {
            STOREFOLDERID made = 0;
            const HRESULT created = store->CreateFolder(parent, c.name, 0, &made);
            if (c.refused) {
                EXPECT_EQ(created, E_INVALIDARG);
                continue;
            }
            ASSERT_EQ(created, S_OK);
            // The new folder gets a message, so that deleting it has a file to deal with and not
            // just an empty directory.
            MESSAGEID own = 0;
            ASSERT_EQ(Save(store, made, HostileMail, &own), S_OK);
            EXPECT_EQ(store->DeleteFolder(made, 0), S_OK);
            // The result is not compared because it depends on the parent: for the folder made in
            // Deleted Items, the first delete was already the final one.
            store->DeleteFolder(made, 0);
        }
        STOREFOLDERID renamed = builder.AddFolder(FOLDERID_LOCAL_STORE, "Renamed");
        // Compares two truth values: a dot name must give exactly E_INVALIDARG, and an accepted
        // name may give any other result.
        EXPECT_EQ(store->RenameFolder(renamed, 0, c.name) == E_INVALIDARG, c.refused);

        builder.Finish();
        // The messages are read back through a second builder over the same directory, so the
        // check covers what is on disk and not only what the first namespace remembers.
        OeStoreBuilder again(Store());
        for (auto [id, message] : {std::pair{inbox, inInbox}, std::pair{neighbour, inNeighbour},
                                   std::pair{trash, inTrash}})
            EXPECT_EQ(BytesOf(again.Namespace(), id, message), HostileMail) << id;
    }
}

TEST_F(OeStoreHostile, LineBreaksInARenameNeverReachTheIndex) {
    OeStoreBuilder builder(Store());
    IStoreNamespace* store = builder.Namespace();
    const STOREFOLDERID projects = builder.AddFolder(FOLDERID_LOCAL_STORE, "Projects");
    // The index keeps one record per line, so a name with a line break would start a record of its
    // own. Written out unchanged, the first name would leave a line "message 77 2 0
    // ../../../outside.eml", which has the form of a message record. The empty name must be
    // refused as well.
    for (const char* name : {"x\nmessage 77 2 0 ../../../outside.eml", "x\rfolder 9 0 -1 y", ""})
        EXPECT_EQ(store->RenameFolder(projects, 0, name), E_INVALIDARG);
    builder.Finish();
    OeStoreBuilder again(Store());
    EXPECT_EQ(SubFolderNames(again.Namespace(), FOLDERID_LOCAL_STORE).back(), "Projects");
    // Searching the raw file catches any part of the refused name that was written, even where a
    // reader of the index would skip it.
    EXPECT_EQ(ReadWhole(Index()).find("outside"), std::string::npos);
}

TEST_F(OeStoreHostile, AnIndexThatPointsOutsideTheStoreLeadsNowhere) {
    const fs::path outside = folder.path() / "outside.eml";
    WriteWhole(outside, "From: secret@example.org\r\n\r\nsecret\r\n");
    STOREFOLDERID inbox = 0;
    {
        OeStoreBuilder builder(Store());
        inbox = builder.Special(FOLDER_INBOX);
    }
    const std::string in = std::to_string(inbox);
    // The fields are id, folder, state and path, with the path taken from "Local Folders" inside
    // the store. From there "../../outside.eml" climbs through OE to the file beside it, the
    // second record names the same file absolutely, and "../store.index" is the index itself.
    std::ofstream(Index(), std::ios::binary | std::ios::app)
        << "message 90 " << in << " 0 ../../outside.eml\n"
        << "message 91 " << in << " 0 " << outside.string() << "\n"
        << "message 92 " << in << " 0 ../store.index\n";
    OeStoreBuilder builder(Store());
    IStoreNamespace* store = builder.Namespace();
    for (MESSAGEID hostile : {90u, 91u, 92u}) {
        EXPECT_TRUE(BytesOf(store, inbox, hostile).empty()) << hostile;
        // A delete that worked would move or remove the file the record names, so it has to fail
        // for each of the three. The checks after the loop confirm that both target files are
        // still there.
        EXPECT_NE(Delete(store, inbox, hostile), S_OK) << hostile;
    }
    EXPECT_TRUE(MessagesOf(store, inbox).empty());
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(Index()));
}

TEST_F(OeStoreHostile, AnIndexThatLiesAboutItsNumbersNeverCostsAMessageOrFolder) {
    STOREFOLDERID inbox = 0;
    STOREFOLDERID projects = 0;
    std::vector<MESSAGEID> kept;
    {
        OeStoreBuilder builder(Store());
        inbox = builder.Special(FOLDER_INBOX);
        projects = builder.AddFolder(FOLDERID_LOCAL_STORE, "Projects");
        for (int i = 0; i < 3; ++i)
            kept.push_back(builder.AddMessage(inbox, HostileMail));
    }
    // The counters say nothing was ever made; a folder is its own parent and
    // two others each other's; a record is cut short.
    std::string index = ReadWhole(Index());
    index = std::regex_replace(index, std::regex("^next [0-9]+ [0-9]+"), "next 2 1");
    // In a folder record the id comes first and its parent second: 40 sits in itself, 41 in 42,
    // and 42 in 41. The last two lines stop before their required fields.
    index += "folder 40 40 -1 Self\nfolder 41 42 -1 Ping\nfolder 42 41 -1 Pong\nmessage 7\nfolder\n";
    WriteWhole(Index(), index);

    OeStoreBuilder builder(Store());
    IStoreNamespace* store = builder.Namespace();
    STOREFOLDERID made = 0;
    ASSERT_EQ(store->CreateFolder(FOLDERID_LOCAL_STORE, "New", 0, &made), S_OK);
    // Counters set back this far could hand out an id that is already in use. The new folder must
    // not share one with Projects, and the message saved below must not replace one of the three
    // in the inbox.
    EXPECT_NE(made, projects);
    MESSAGEID stored = 0;
    ASSERT_EQ(Save(store, inbox, "Subject: new\r\n\r\nnew\r\n", &stored), S_OK);
    kept.push_back(stored);
    EXPECT_EQ(MessagesOf(store, inbox), kept);
    // Stops before the last id, because that one belongs to the message just saved, whose text
    // differs. With four ids, indexes 0 to 2 are compared.
    for (std::size_t i = 0; i + 1 < kept.size(); ++i)
        EXPECT_EQ(BytesOf(store, inbox, kept[i]), HostileMail);
    const std::vector<std::string> names = SubFolderNames(store, FOLDERID_LOCAL_STORE);
    // Neither Self nor Ping can be reached from the top by its recorded parent, so they are
    // expected directly under Local Folders. Moving Ping there breaks the cycle, and Pong can then
    // stay beneath it, as the next check shows.
    for (const char* name : {"Projects", "New", "Self", "Ping"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_EQ(SubFolderNames(store, 41), std::vector<std::string>{"Pong"});
    // The folders of the cycle can be deleted like any other.
    for (STOREFOLDERID cyclic : {40u, 41u}) {
        // The first delete moves the folder to Deleted Items and the second removes it for good.
        // Folder 42 is never deleted by name: it lies inside 41 and has to go with it, which the
        // lookup below confirms.
        EXPECT_EQ(store->DeleteFolder(cyclic, 0), S_OK);
        EXPECT_EQ(store->DeleteFolder(cyclic, 0), S_OK);
    }
    FOLDERPROPS props;
    EXPECT_EQ(store->GetFolderProps(42, 0, &props), STORE_E_NOTFOUND);
}

TEST_F(OeStoreHostile, AFileLeftByAKilledSaveIsNeverOverwritten) {
    OeStoreBuilder builder(Store());
    IStoreNamespace* store = builder.Namespace();
    const STOREFOLDERID inbox = builder.Special(FOLDER_INBOX);
    const MESSAGEID first = builder.AddMessage(inbox, HostileMail);
    // The process died after writing the next two files, before the index
    // named them; one is a link to a file outside.
    const fs::path outside = folder.path() / "outside.eml";
    WriteWhole(outside, "outside");
    char name[32];
    // A message's file name is its id in eight hexadecimal digits, so for a first id of 9 the file
    // made here is "message-0000000a.eml".
    std::snprintf(name, sizeof name, "message-%08x.eml", first + 1);
    WriteWhole(Store() / "Local Folders" / "Inbox" / name, "left behind");
    std::snprintf(name, sizeof name, "message-%08x.eml", first + 2);
    // A save that opened this name for writing would follow the link and change the file outside,
    // which is why that file's text is checked at the end.
    fs::create_symlink(outside, Store() / "Local Folders" / "Inbox" / name);

    MESSAGEID stored = 0;
    ASSERT_EQ(Save(store, inbox, "Subject: new\r\n\r\nnew\r\n", &stored), S_OK);
    // No record uses the next two ids, but their file names are taken on disk, so the save has to
    // go on to a higher id.
    EXPECT_GT(stored, first + 2);
    std::snprintf(name, sizeof name, "message-%08x.eml", first + 1);
    EXPECT_EQ(ReadWhole(Store() / "Local Folders" / "Inbox" / name), "left behind");
    EXPECT_EQ(ReadWhole(outside), "outside");
    EXPECT_NE(BytesOf(store, inbox, stored).find("Subject: new"), std::string::npos);
}

// The disk fills up once the message files are written: the index cannot be
// saved. Each failing change is reported and leaves the store as it was,
// both as this namespace sees it and as a fresh one reads it from disk.
TEST_F(OeStoreHostile, AFullDiskFailsTheChangeAndKeepsWhatWasThere) {
    struct Case {
        const char* name;
        // Each change receives the ids made for its own round, since the store is rebuilt for
        // every case. The callbacks that use Save or Delete capture by reference because those are
        // members of the fixture.
        std::function<HRESULT(IStoreNamespace*, STOREFOLDERID inbox, STOREFOLDERID projects,
                              MESSAGEID message)>
            change;
    };
    const Case cases[] = {
        {"saving a message",
         [&](IStoreNamespace* store, STOREFOLDERID inbox, STOREFOLDERID, MESSAGEID) {
             MESSAGEID stored = 0;
             return Save(store, inbox, "Subject: s\r\n\r\nx\r\n", &stored);
         }},
        {"deleting a message into Deleted Items",
         [&](IStoreNamespace* store, STOREFOLDERID inbox, STOREFOLDERID, MESSAGEID message) {
             return Delete(store, inbox, message);
         }},
        {"creating a folder",
         [](IStoreNamespace* store, STOREFOLDERID, STOREFOLDERID, MESSAGEID) {
             STOREFOLDERID made = 0;
             return store->CreateFolder(FOLDERID_LOCAL_STORE, "Made", 0, &made);
         }},
        {"renaming a folder",
         [](IStoreNamespace* store, STOREFOLDERID, STOREFOLDERID projects, MESSAGEID) {
             // The new name has to be longer than "Projects", 41 characters against 8, so that the
             // index outgrows the limit. A shorter name could fit, and the rename would then
             // succeed.
             return store->RenameFolder(projects, 0, "A new and much longer name for the folder");
         }},
        {"moving a folder",
         [](IStoreNamespace* store, STOREFOLDERID inbox, STOREFOLDERID projects, MESSAGEID) {
             return store->MoveFolder(projects, inbox, 0);
         }},
        {"deleting a folder into Deleted Items",
         [](IStoreNamespace* store, STOREFOLDERID, STOREFOLDERID projects, MESSAGEID) {
             return store->DeleteFolder(projects, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Store());
        OeStoreBuilder builder(Store());
        IStoreNamespace* store = builder.Namespace();
        const STOREFOLDERID inbox = builder.Special(FOLDER_INBOX);
        const STOREFOLDERID trash = builder.Special(FOLDER_DELETED);
        const STOREFOLDERID projects = builder.AddFolder(FOLDERID_LOCAL_STORE, "Projects");
        std::vector<MESSAGEID> inInbox, inProjects;
        for (int i = 0; i < 3; ++i)
            inInbox.push_back(builder.AddMessage(inbox, HostileMail));
        inProjects.push_back(builder.AddMessage(projects, HostileMail));
        const std::string indexBefore = ReadWhole(Index());
        const std::vector<std::string> foldersBefore = SubFolderNames(store, FOLDERID_LOCAL_STORE);
        {
            // The limit is the size of the index before the change: a small message file still
            // fits, but an index that grows cannot be written. The scope ends before the checks,
            // so they run with the limit lifted.
            tvn::testfiles::FileSizeLimit full(indexBefore.size());
            EXPECT_EQ(c.change(store, inbox, projects, inInbox.front()), E_FAIL);
        }
        // Takes the namespace as an argument so the same checks can run on the one that failed and
        // on a fresh one. Reading the messages' bytes as well as their ids shows that the files
        // are still where the records say.
        auto expectUnchanged = [&](IStoreNamespace* seen) {
            EXPECT_EQ(MessagesOf(seen, inbox), inInbox);
            EXPECT_TRUE(MessagesOf(seen, trash).empty());
            EXPECT_EQ(MessagesOf(seen, projects), inProjects);
            EXPECT_EQ(BytesOf(seen, inbox, inInbox.front()), HostileMail);
            EXPECT_EQ(BytesOf(seen, projects, inProjects.front()), HostileMail);
            EXPECT_EQ(SubFolderNames(seen, FOLDERID_LOCAL_STORE), foldersBefore);
        };
        // The live namespace is checked first: it must have undone the change in memory, or it
        // would show a state that was never saved. After that the index is compared byte for byte,
        // and a fresh namespace reads it.
        expectUnchanged(store);
        EXPECT_EQ(ReadWhole(Index()), indexBefore);
        builder.Finish();
        OeStoreBuilder again(Store());
        expectUnchanged(again.Namespace());
    }
}

} // namespace

namespace {

// Another program's namespace over the same store adds a message to Deleted
// Items while this one deletes into it and saves: neither change is lost.
TEST_F(OeStoreHostile, TwoNamespacesOverOneStoreKeepEachOthersChanges) {
    OeStoreBuilder ours(Store());
    const STOREFOLDERID inbox = ours.Special(FOLDER_INBOX);
    const STOREFOLDERID trash = ours.Special(FOLDER_DELETED);
    const MESSAGEID deleted = ours.AddMessage(inbox, HostileMail);
    IStoreNamespace* theirs = nullptr;
    ASSERT_EQ(platform::oestore::CreateStoreNamespace(&theirs), S_OK);
    ASSERT_EQ(theirs->Initialize(nullptr, 0), S_OK);

    MESSAGEID arrived = 0;
    // The changes alternate: theirs adds a message, ours deletes one, theirs creates a folder.
    // Each of the later two is made after the other side has saved, so a namespace writing out
    // only its own earlier view would drop that change.
    ASSERT_EQ(Save(theirs, trash, "Subject: arrived\r\n\r\nx\r\n", &arrived), S_OK);
    ASSERT_EQ(Delete(ours.Namespace(), inbox, deleted), S_OK);
    STOREFOLDERID made = 0;
    ASSERT_EQ(theirs->CreateFolder(FOLDERID_LOCAL_STORE, "Theirs", 0, &made), S_OK);
    const std::vector<MESSAGEID> seenByUs = MessagesOf(ours.Namespace(), trash);
    // Both sides must list the same messages while both are still open, without either being
    // reopened.
    EXPECT_EQ(MessagesOf(theirs, trash), seenByUs);
    theirs->Release();

    ours.Finish();
    OeStoreBuilder fresh(Store());
    const std::vector<MESSAGEID> inTrash = MessagesOf(fresh.Namespace(), trash);
    // Stops the test on a wrong count, since front() and back() on an empty list would be
    // undefined.
    ASSERT_EQ(inTrash.size(), 2u);
    EXPECT_EQ(inTrash.front(), arrived);
    EXPECT_NE(BytesOf(fresh.Namespace(), trash, arrived).find("arrived"), std::string::npos);
    // The message moved from the inbox comes after the one that arrived earlier. It is recognised
    // by its text, so the test does not depend on whether the move kept its id.
    EXPECT_EQ(BytesOf(fresh.Namespace(), trash, inTrash.back()), HostileMail);
    EXPECT_TRUE(MessagesOf(fresh.Namespace(), inbox).empty());
    EXPECT_EQ(SubFolderNames(fresh.Namespace(), FOLDERID_LOCAL_STORE).back(), "Theirs");
}

} // namespace

namespace {

// Counts across all folders below the directory, so moving a message within the store leaves the
// number unchanged, while removing one for good lowers it by one.
std::size_t MessageFilesUnder(const fs::path& top) {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(top))
        count += entry.path().extension() == ".eml" ? 1 : 0;
    return count;
}

// Deleting from Deleted Items is for good: the index is saved before the
// files go, so a full disk leaves what was to go whole, listed and readable.
TEST_F(OeStoreHostile, APurgeOnAFullDiskKeepsWhatWasToGoWhole) {
    struct Case {
        const char* name;
        std::function<HRESULT(IStoreNamespace*, STOREFOLDERID trash, STOREFOLDERID old,
                              MESSAGEID message)>
            purge;
    };
    const Case cases[] = {
        {"a message", [&](IStoreNamespace* store, STOREFOLDERID trash, STOREFOLDERID,
                          MESSAGEID message) { return Delete(store, trash, message); }},
        {"a folder", [](IStoreNamespace* store, STOREFOLDERID, STOREFOLDERID old,
                        MESSAGEID) { return store->DeleteFolder(old, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Store());
        OeStoreBuilder builder(Store());
        IStoreNamespace* store = builder.Namespace();
        const STOREFOLDERID trash = builder.Special(FOLDER_DELETED);
        const STOREFOLDERID old = builder.AddFolder(trash, "Old");
        // Two messages, so that purging the first still leaves one that must stay in Deleted
        // Items.
        const std::vector<MESSAGEID> inTrash = {builder.AddMessage(trash, HostileMail),
                                                builder.AddMessage(trash, HostileMail)};
        const std::vector<MESSAGEID> inOld = {builder.AddMessage(old, HostileMail)};
        const std::size_t filesBefore = MessageFilesUnder(Store());
        {
            // A purge makes the index shorter, so a limit at its present size would not stop the
            // save. Sixteen bytes is too little for any index this store could have.
            tvn::testfiles::FileSizeLimit full(16);
            EXPECT_EQ(c.purge(store, trash, old, inTrash.front()), E_FAIL);
        }
        auto expectWhole = [&](IStoreNamespace* seen) {
            EXPECT_EQ(MessagesOf(seen, trash), inTrash);
            EXPECT_EQ(MessagesOf(seen, old), inOld);
            EXPECT_EQ(BytesOf(seen, trash, inTrash.front()), HostileMail);
            EXPECT_EQ(BytesOf(seen, old, inOld.front()), HostileMail);
        };
        expectWhole(store);
        EXPECT_EQ(MessageFilesUnder(Store()), filesBefore);
        {
            // This builder's scope ends before the purge is tried again, so the second attempt
            // runs with only the first builder's namespace open.
            OeStoreBuilder fresh(Store());
            expectWhole(fresh.Namespace());
        }

        // Repeating the same purge without the limit shows that the failure left the namespace
        // usable. Three message files existed before, and either case removes exactly one: the
        // message itself, or the single one inside Old.
        EXPECT_EQ(c.purge(store, trash, old, inTrash.front()), S_OK);
        EXPECT_EQ(MessageFilesUnder(Store()), filesBefore - 1);
    }
}

// A process killed between removing a file and saving the index left a record
// naming no file: that message is gone, and the rest of the folder reads.
TEST_F(OeStoreHostile, ARecordWhoseFileIsMissingReadsAsAGoneMessage) {
    MESSAGEID lost = 0;
    MESSAGEID kept = 0;
    STOREFOLDERID inbox = 0;
    {
        OeStoreBuilder builder(Store());
        inbox = builder.Special(FOLDER_INBOX);
        lost = builder.AddMessage(inbox, HostileMail);
        kept = builder.AddMessage(inbox, HostileMail);
    }
    // The space after the id keeps id 1 from matching id 10. The two numbers are the folder and
    // the state, and the group captures the path below "Local Folders".
    const std::regex record("message " + std::to_string(lost) + " \\d+ \\d+ (.*)");
    std::smatch found;
    const std::string index = ReadWhole(Index());
    ASSERT_TRUE(std::regex_search(index, found, record));
    // Asserting on the result proves that a file was really there to remove; a wrong path would
    // otherwise leave the store intact and the test would check nothing.
    ASSERT_TRUE(fs::remove(Store() / "Local Folders" / found[1].str()));

    OeStoreBuilder reopened(Store());
    EXPECT_EQ(MessagesOf(reopened.Namespace(), inbox), std::vector<MESSAGEID>{kept});
    EXPECT_EQ(BytesOf(reopened.Namespace(), inbox, kept), HostileMail);
    EXPECT_TRUE(BytesOf(reopened.Namespace(), inbox, lost).empty());
}

} // namespace

namespace {

// The end a folder's enumeration gives after its messages.
HRESULT EndOfListing(IStoreNamespace* store, STOREFOLDERID id, std::size_t& listed) {
    IStoreFolder* opened = nullptr;
    if (HRESULT result = store->OpenFolder(id, 0, &opened); result != S_OK)
        return result;
    MESSAGEPROPS props;
    HENUMSTORE handle = nullptr;
    listed = 0;
    HRESULT step = opened->GetFirstMessage(0, 0, MESSAGEID_FIRST, &props, &handle);
    for (; step == S_OK; step = opened->GetNextMessage(handle, 0, &props)) {
        ++listed;
        opened->FreeMessageProps(&props);
    }
    if (handle != nullptr)
        opened->GetMessageClose(handle);
    opened->Release();
    return step;
}

// An index with damaged lines lists what it could read and says it is not
// whole, so that no one takes the missing messages for deleted; a save keeps
// every line it could not read as it was, so the client keeps those messages.
TEST_F(OeStoreHostile, DamagedIndexLinesMakeAListingThatIsNotWholeAndSurviveASave) {
    STOREFOLDERID inbox = 0;
    STOREFOLDERID sent = 0;
    {
        OeStoreBuilder builder(Store());
        inbox = builder.Special(FOLDER_INBOX);
        sent = builder.Special(FOLDER_SENT);
        for (int i = 0; i < 40; ++i)
            builder.AddMessage(inbox, HostileMail);
        builder.AddMessage(sent, HostileMail);
    }
    // Three lines of the inbox's messages damaged as a disk does: one cut in
    // its state, one without its file, one garbled past its folder.
    std::istringstream lines(ReadWhole(Index()));
    std::string index;
    std::vector<std::string> damaged;
    int inboxLine = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::string prefix = "message ";
        const bool inInbox = line.rfind(prefix, 0) == 0 &&
                             line.find(" " + std::to_string(inbox) + " ") != std::string::npos;
        // Every thirteenth inbox record is damaged: of 40 these are the 13th, 26th and 39th, which
        // leaves 37 to be listed.
        if (inInbox && ++inboxLine % 13 == 0) {
            // The number of lines damaged so far picks the cut. With an inbox id of 2, the first
            // becomes "message 13 2", losing state and path; the second "message 26 2 0", losing
            // only the path; the third keeps "message 39 2 " and gets two unreadable bytes after
            // it. All three still name the inbox.
            const std::size_t cut = damaged.size() == 0 ? line.rfind(' ', line.rfind(' ') - 1)
                                  : damaged.size() == 1 ? line.rfind(' ')
                                                        : line.find(' ', prefix.size()) + 3;
            line = line.substr(0, cut) + (damaged.size() == 2 ? "\x01\xff" : "");
            damaged.push_back(line);
        }
        index += line + "\n";
    }
    ASSERT_EQ(damaged.size(), 3U);
    WriteWhole(Index(), index);

    OeStoreBuilder builder(Store());
    IStoreNamespace* store = builder.Namespace();
    std::size_t listed = 0;
    EXPECT_EQ(EndOfListing(store, inbox, listed), STORE_E_INDEXDAMAGED);
    EXPECT_EQ(listed, 37U);
    // The damaged lines can still be tied to the inbox, so the listing of another folder counts as
    // whole.
    EXPECT_EQ(EndOfListing(store, sent, listed), S_FALSE) << "a folder no damaged line names";
    EXPECT_EQ(listed, 1U);

    MESSAGEID stored = 0;
    // Saving into a different folder rewrites the whole index, which is the moment when lines that
    // could not be read might be dropped.
    ASSERT_EQ(Save(store, sent, "Subject: new\r\n\r\nnew\r\n", &stored), S_OK);
    const std::string saved = ReadWhole(Index());
    for (const std::string& line : damaged)
        EXPECT_NE(saved.find(line + "\n"), std::string::npos) << line;
}

// The end an enumeration of a folder's sub-folders gives after them.
HRESULT EndOfSubFolders(IStoreNamespace* store, STOREFOLDERID id, std::vector<STOREFOLDERID>& listed) {
    FOLDERPROPS props;
    HENUMSTORE handle = nullptr;
    listed.clear();
    HRESULT step = store->GetFirstSubFolder(id, &props, &handle);
    for (; step == S_OK; step = store->GetNextSubFolder(handle, &props))
        listed.push_back(props.dwFolderId);
    if (handle != nullptr)
        store->GetSubFolderClose(handle);
    return step;
}

// A damaged line that named a folder leaves that folder out of every listing of
// sub-folders: they say they are not whole, or the pass would take the folder, and
// every message in it, for deleted. Its line survives a save.
TEST_F(OeStoreHostile, ADamagedFolderLineMakesSubFolderListingsThatAreNotWhole) {
    STOREFOLDERID inbox = 0;
    STOREFOLDERID kept = 0;
    STOREFOLDERID lost = 0;
    {
        OeStoreBuilder builder(Store());
        inbox = builder.Special(FOLDER_INBOX);
        kept = builder.AddFolder(inbox, "Kept");
        lost = builder.AddFolder(inbox, "Lost");
        builder.AddMessage(lost, HostileMail);
    }
    std::vector<STOREFOLDERID> listed;
    {
        OeStoreBuilder builder(Store());
        // Sets the baseline: with an undamaged index the same listing ends with S_FALSE and shows
        // both folders, so the error expected later comes from the damage alone.
        ASSERT_EQ(EndOfSubFolders(builder.Namespace(), inbox, listed), S_FALSE) << "a whole index";
        EXPECT_EQ(listed, (std::vector<STOREFOLDERID>{kept, lost}));
    }
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> damage;
    };
    const std::string prefix = "folder " + std::to_string(lost) + " ";
    const Case cases[] = {
        {"cut after its parent",
         [&](const std::string&) { return prefix + std::to_string(inbox); }},
        {"garbled in its parent", [&](const std::string& line) {
             // Overwrites the two characters after the folder's id and keeps the rest, so the line
             // stays the same length but its parent can no longer be read.
             return prefix + "\x01\xff" + line.substr(prefix.size() + 2);
         }},
    };
    // Read once before the loop, so each case damages a whole index and the folder added by the
    // previous case is gone again.
    const std::string whole = ReadWhole(Index());
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        std::istringstream lines(whole);
        std::string index;
        std::string damaged;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(prefix, 0) == 0)
                line = damaged = item.damage(line);
            index += line + "\n";
        }
        // Proves that the folder's record was found and changed; otherwise the expectations below
        // would run against an intact index.
        ASSERT_FALSE(damaged.empty());
        WriteWhole(Index(), index);

        OeStoreBuilder builder(Store());
        IStoreNamespace* store = builder.Namespace();
        EXPECT_EQ(EndOfSubFolders(store, inbox, listed), STORE_E_INDEXDAMAGED);
        EXPECT_EQ(listed, std::vector<STOREFOLDERID>{kept});
        EXPECT_EQ(EndOfSubFolders(store, kept, listed), STORE_E_INDEXDAMAGED)
            << "any folder may have been its parent";
        STOREFOLDERID added = 0;
        // Creating a folder forces the index to be written again, and the damaged line must come
        // through that unchanged, together with its line end.
        ASSERT_EQ(store->CreateFolder(inbox, "Added", 0, &added), S_OK);
        EXPECT_NE(ReadWhole(Index()).find(damaged + "\n"), std::string::npos);
    }
}

// A message whose file cannot be looked at (the drive answers an error, here a link
// to itself) is not known to be gone: its folder lists as not whole, and a save keeps
// its line.
TEST_F(OeStoreHostile, AMessageWhoseFileCannotBeLookedAtIsNotTakenForGone) {
    STOREFOLDERID inbox = 0;
    STOREFOLDERID sent = 0;
    MESSAGEID unseen = 0;
    MESSAGEID kept = 0;
    {
        OeStoreBuilder builder(Store());
        inbox = builder.Special(FOLDER_INBOX);
        sent = builder.Special(FOLDER_SENT);
        unseen = builder.AddMessage(inbox, HostileMail);
        kept = builder.AddMessage(inbox, HostileMail);
    }
    const std::regex record("message " + std::to_string(unseen) + " \\d+ \\d+ (.*)");
    std::smatch found;
    const std::string index = ReadWhole(Index());
    ASSERT_TRUE(std::regex_search(index, found, record));
    const std::string line = found[0].str();
    const fs::path file = Store() / "Local Folders" / found[1].str();
    ASSERT_TRUE(fs::remove(file));
    // The target is the link's own name, resolved in its own directory, so following it never
    // arrives at a file. The lookup ends in an error other than "not found", unlike the test above
    // where the file is simply missing.
    fs::create_symlink(file.filename(), file);

    OeStoreBuilder builder(Store());
    IStoreNamespace* store = builder.Namespace();
    std::size_t listed = 0;
    EXPECT_EQ(EndOfListing(store, inbox, listed), STORE_E_INDEXDAMAGED);
    EXPECT_EQ(listed, 1U) << "message " << kept << " lists";
    MESSAGEID stored = 0;
    ASSERT_EQ(Save(store, sent, "Subject: new\r\n\r\nnew\r\n", &stored), S_OK);
    // The id of the message that cannot be looked at still belongs to it, so a new message must
    // not be given the same one.
    EXPECT_NE(stored, unseen);
    EXPECT_NE(ReadWhole(Index()).find(line + "\n"), std::string::npos);
}

// Another program rewrote the index into one this namespace cannot read: a change
// made on the view read before would save that old view over the other program's
// index and every line of it, so the change is refused and the index left as it is.
TEST_F(OeStoreHostile, AChangeOverAnIndexRewrittenUnreadablySinceIsRefused) {
    OeStoreBuilder builder(Store());
    const STOREFOLDERID inbox = builder.Special(FOLDER_INBOX);
    builder.AddMessage(inbox, HostileMail);
    IStoreNamespace* store = builder.Namespace();
    std::vector<STOREFOLDERID> listed;
    // Makes the namespace read the index while it is still whole, so that it holds an earlier view
    // when the file is replaced below.
    ASSERT_EQ(EndOfSubFolders(store, inbox, listed), S_FALSE);

    std::istringstream lines(ReadWhole(Index()));
    std::string rewritten;
    for (std::string line; std::getline(lines, line);) {
        // Leaving out the root folder's record is what makes the rewritten index unreadable as a
        // whole; the other records are copied as they are.
        if (line.rfind("folder " + std::to_string(FOLDERID_ROOT) + " ", 0) != 0)
            rewritten += line + "\n";
    }
    // Stands for data that only the other program's index holds. Saving the older view would lose
    // it, and the final comparison of the whole file would show that.
    rewritten += "message 4000 " + std::to_string(inbox) + " 0 written by the other program\n";
    WriteWhole(Index(), rewritten);

    STOREFOLDERID added = 0;
    // Any failure code will do here. What matters is that neither change reports success and that
    // the file afterwards is the same to the byte.
    EXPECT_TRUE(FAILED(store->CreateFolder(inbox, "Added", 0, &added)));
    MESSAGEID stored = 0;
    EXPECT_TRUE(FAILED(Save(store, inbox, "Subject: new\r\n\r\nnew\r\n", &stored)));
    EXPECT_EQ(ReadWhole(Index()), rewritten);
}

} // namespace
