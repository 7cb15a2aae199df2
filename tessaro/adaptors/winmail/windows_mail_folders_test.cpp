/*
 * Exercises the folder side of CWindowsMailDB on a small store made by WinMailStoreBuilder:
 * opening and closing, the store path, listing, searching, creating, moving and removing folders,
 * and the size estimate. SetUp builds the tree and keeps the folder numbers but does not open the
 * source, so a test can prepare the registry first and then call Open itself. The class takes
 * folder ids as text, and Id turns the builder's numbers into that form. Results are checked
 * through a second search or listing, and in some tests on the disk as well.
 */
#include "tessaro/adaptors/winmail/windows_mail_db.h"

#include "platform/registry/registry.h"
#include "platform/registry/registry_fixture.h"
#include "platform/winmail/test_support/winmail_store_builder.h"
#include "tessaro/toolbox/conversions.h"
#include "platform/text/encoding.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace tvnDB;
using platform::winmail::FOLDER_DELETED;
using platform::winmail::FOLDER_INBOX;
using platform::winmail::FOLDERID_LOCAL_STORE;
using platform::winmail::WinMailStoreBuilder;
using tvnItem::CFolder;
namespace fs = std::filesystem;

// It is 41 bytes long, well under the 500 that matter in the size estimate test.
const std::string Mail = "From: a@example.org\r\nSubject: s\r\n\r\nbody\r\n";

// Reads the value straight from the registry, past the class under test. A key or value that
// cannot be read gives 0.
DWORD CompactRuns(bool* present = nullptr) {
    HKEY key = nullptr;
    DWORD value = 0, size = sizeof value;
    const bool opened = RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows Mail\\News", 0,
                                      KEY_READ, &key) == ERROR_SUCCESS;
    // The query runs only if the key was opened, so the null handle is not used.
    const bool read = opened && RegQueryValueExW(key, u"Cache Compact Runs", nullptr, nullptr,
                                                 reinterpret_cast<LPBYTE>(&value), &size) == ERROR_SUCCESS;
    if (opened)
        RegCloseKey(key);
    if (present != nullptr)
        *present = read;
    return value;
}

class WindowsMailFolders : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UseRegistryFile(folder.path() / "registry.reg");
        // The builder lives only as long as SetUp, so the tree is complete before a test opens it.
        // Projects holds one mail and a subfolder Sub with one of its own.
        WinMailStoreBuilder builder(folder.path() / "Windows Mail");
        inbox = builder.Special(FOLDER_INBOX);
        trash = builder.Special(FOLDER_DELETED);
        projects = builder.AddFolder(FOLDERID_LOCAL_STORE, "Projects");
        sub = builder.AddFolder(projects, "Sub");
        builder.AddMessage(projects, Mail);
        builder.AddMessage(sub, Mail);
    }
    void TearDown() override {
        // Closes before the registry redirection ends, so that the value put back on closing goes
        // to the private file. Tests that did not leave the source open just get an ignored error
        // code.
        source.Close();
        platform::UseRegistryFile({});
    }
    std::u16string Id(DWORD number) {
        std::u16string text;
        IntToWString(static_cast<int>(number), text);
        return text;
    }
    // Returns pairs of folder id and parent id, in the order of the listing. The texts are copied
    // before FreeList takes the items back.
    std::vector<std::pair<std::u16string, std::u16string>> Listed(const std::u16string& parent) {
        ItemList list;
        EXPECT_EQ(source.GetItemList(list, parent, FULL_ITEM, tvnItem::kKindFolder), 0);
        std::vector<std::pair<std::u16string, std::u16string>> out;
        for (ISynchronizableItem* item : list)
            out.emplace_back(item->GetcId(), item->GetcIdParent());
        source.FreeList(list);
        return out;
    }

    tvn::testfiles::TemporaryFolder folder;
    CWindowsMailDB source;
    DWORD inbox = 0, trash = 0, projects = 0, sub = 0;
};

TEST_F(WindowsMailFolders, OpeningHoldsTheCompactionPromptOffAndClosingPutsTheValueBack) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows Mail\\News", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD five = 5;
    RegSetValueExW(key, u"Cache Compact Runs", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&five), 4);
    RegCloseKey(key);
    ASSERT_EQ(source.Open(0, u""), 0);
    // The refused second Open must not save the held value as the one to restore; otherwise Close
    // would put 0xFFFFFFFF back instead of 5.
    EXPECT_EQ(source.Open(0, u""), kAlreadyOpen);
    EXPECT_EQ(CompactRuns(), 0xFFFFFFFFu);
    ASSERT_EQ(source.Close(), 0);
    EXPECT_EQ(source.Close(), kNotOpen);
    EXPECT_EQ(CompactRuns(), 5u);
}

TEST_F(WindowsMailFolders, StorePathFollowsTheRegistryValue) {
    tvn::testfiles::ScopedEnvironment environment;
    environment.Set("USERPROFILE", "/home/zoe");
    struct Case {
        std::string value;
        std::u16string expected;
    } cases[] = {
        {"%USERPROFILE%\\\\AppData\\\\Local\\\\Microsoft\\\\Windows Mail",
         u"/home/zoe\\AppData\\Local\\Microsoft\\Windows Mail\\Local Folders\\"},
        {"/data/Mail/Local Folders", u"/data/Mail/Local Folders\\"},
        {"/data/Mail\\\\", u"/data/Mail\\Local Folders\\"},
    };
    for (const Case& test : cases) {
        platform::SeedRegistry("Windows Registry Editor Version 5.00\r\n\r\n"
                               "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows Mail]\r\n"
                               "\"Store Root\"=\"" + test.value + "\"\r\n");
        source.SetStorePath();
        EXPECT_EQ(source.StorePath(), test.expected) << test.value;
    }
}

TEST_F(WindowsMailFolders, ListingsAndSearchesFollowTheStoreTree) {
    ASSERT_EQ(source.Open(0, u""), 0);
    std::u16string id;
    EXPECT_EQ(source.GetDefaultFolder(id, kDefaultInbox), 0);
    EXPECT_EQ(id, Id(inbox));
    EXPECT_EQ(source.GetDefaultFolder(id, kDefaultRoot), 0);
    EXPECT_EQ(id, u"1");
    // An unknown kind also clears the id, so the one from the previous call cannot be mistaken for
    // an answer.
    EXPECT_EQ(source.GetDefaultFolder(id, 7), kSearchNotFound);
    EXPECT_EQ(id, u"");

    EXPECT_EQ(Listed(Id(projects)), (std::vector<std::pair<std::u16string, std::u16string>>{{Id(sub), Id(projects)}}));
    const auto all = Listed(u"ALL");
    ASSERT_FALSE(all.empty());
    // The listing of everything starts with the entry 0, which stands above Local Folders.
    EXPECT_EQ(all.front().first, u"0");
    EXPECT_EQ(all.size(), 10u); // 0, Local Folders, Projects, Sub, six special folders

    struct Case {
        std::u16string id;
        int state;
        std::u16string parent;
    } cases[] = {
        {u"", kSearchFound, u""},
        {u"0", kSearchFound, u""},
        {u"abc", kSearchNotFound, u""},
        {u"1", kSearchFound, u"ROOT"},
        {Id(inbox), kSearchFound, u"1"},
        {Id(projects), kSearchFound, u"1"},
        {Id(sub), kSearchFound, Id(projects)},
        {u"9999", kSearchNotFound, u""},
    };
    for (const Case& test : cases) {
        CFolder found;
        found.SetcId(test.id);
        int state = 0;
        // The call succeeds even when nothing is found: the state, not the return value, tells
        // whether the folder exists. An id that is not a number counts as not found.
        EXPECT_EQ(source.SearchItem(&found, state, FULL_ITEM), 0);
        EXPECT_EQ(state, test.state) << platform::Utf16ToUtf8(test.id);
        if (test.state == kSearchFound) {
            EXPECT_EQ(found.GetcIdParent(), test.parent) << platform::Utf16ToUtf8(test.id);
        }
    }
}

TEST_F(WindowsMailFolders, NewFoldersLandWhereTheirParentReferenceSays) {
    ASSERT_EQ(source.Open(0, u""), 0);
    struct Case {
        std::u16string parent;
        std::u16string expectedParent;
    } cases[] = {
        {u"ROOT", u"1"},
        {u"", Id(inbox)},
        {u"Projects", Id(projects)},
        {u"Brand new", u""},
    };
    for (const Case& test : cases) {
        CFolder folder;
        folder.SetcNom(u"Child of " + test.parent);
        folder.SetcIdParent(test.parent);
        ASSERT_EQ(source.InsertItem(&folder), 0);
        CFolder back;
        back.SetcId(folder.GetcId());
        int state = 0;
        ASSERT_EQ(source.SearchItem(&back, state, FULL_ITEM), 0);
        ASSERT_EQ(state, kSearchFound);
        EXPECT_EQ(back.GetcNom(), u"Child of " + test.parent);
        if (!test.expectedParent.empty()) {
            EXPECT_EQ(back.GetcIdParent(), test.expectedParent) << platform::Utf16ToUtf8(test.parent);
        }
    }
}

TEST_F(WindowsMailFolders, DefaultFoldersKeepTheirNameAndPlace) {
    ASSERT_EQ(source.Open(0, u""), 0);
    CFolder renamed;
    renamed.SetcId(Id(inbox));
    renamed.SetcNom(u"Not the inbox");
    renamed.SetcIdParent(Id(projects));
    // The call reports success although the store keeps the Inbox as it is. The real name and
    // parent are written back into the item, so the caller sees what is stored.
    ASSERT_EQ(source.UpdateItem(&renamed, Id(inbox), 1), 0);
    EXPECT_EQ(renamed.GetcNom(), u"Inbox");
    EXPECT_EQ(renamed.GetcIdParent(), u"1");
    // Removing a default folder is refused with the same code that a strict removal of a filled
    // folder gives.
    EXPECT_EQ(source.RemoveItem(Id(inbox), tvnItem::kKindFolder, 1), 0x1000F);

    CFolder moved;
    moved.SetcId(Id(sub));
    moved.SetcNom(u"Renamed");
    moved.SetcIdParent(Id(inbox));
    ASSERT_EQ(source.UpdateItem(&moved, Id(sub), 1), 0);
    EXPECT_EQ(moved.GetcNom(), u"Renamed");
    EXPECT_EQ(moved.GetcIdParent(), Id(inbox));
    // The move and the new name reach the directory tree too, not just the ids.
    EXPECT_TRUE(fs::is_directory(folder.path() / "Windows Mail/Local Folders/Inbox/Renamed"));
}

TEST_F(WindowsMailFolders, RemovingAFolderTakesItsContentAndPurgesDeletedItems) {
    ASSERT_EQ(source.Open(0, u""), 0);
    EXPECT_EQ(source.RemoveItem(Id(projects), tvnItem::kKindFolder, 1), 0x1000F); // strict, not empty
    // With 0 as the last argument the folder goes together with Sub and both mails. The empty
    // listing of Deleted Items then shows that no folder stays behind there.
    ASSERT_EQ(source.RemoveItem(Id(projects), tvnItem::kKindFolder, 0), 0);
    EXPECT_EQ(Listed(Id(trash)), (std::vector<std::pair<std::u16string, std::u16string>>{}));
    CFolder gone;
    gone.SetcId(Id(projects));
    int state = 0;
    source.SearchItem(&gone, state, FULL_ITEM);
    EXPECT_EQ(state, kSearchNotFound);
    EXPECT_FALSE(fs::exists(folder.path() / "Windows Mail/Local Folders/Projects"));
}

// A mail search keeps its folder open for the next one: a new connection and
// the folder's removal by another program are seen all the same.
TEST_F(WindowsMailFolders, MailSearchesFollowTheStoreBetweenThem) {
    ASSERT_EQ(source.Open(0, u""), 0);
    ItemList mails;
    ASSERT_EQ(source.GetItemList(mails, Id(projects), EXTRA_LIGHT_ITEM, tvnItem::kKindMail), 0);
    ASSERT_EQ(mails.size(), 1u);
    const std::u16string id = mails.front()->GetcId();
    source.FreeList(mails);
    // Searches by the mail's id alone, without naming its folder, and returns the state so that
    // the same search can be repeated after each change to the store.
    const auto search = [&] {
        tvnItem::CMailItem mail;
        mail.SetcId(id);
        int state = 0;
        EXPECT_EQ(source.SearchItem(&mail, state, FULL_ITEM), 0);
        return state;
    };
    EXPECT_EQ(search(), kSearchFound);
    source.Close();
    ASSERT_EQ(source.Open(0, u""), 0);
    EXPECT_EQ(search(), kSearchFound);
    {
        // A second object plays the other program: it removes the folder while the first source
        // stays open and has just searched in it.
        CWindowsMailDB other;
        ASSERT_EQ(other.Open(0, u""), 0);
        ASSERT_EQ(other.RemoveItem(Id(projects), tvnItem::kKindFolder, 0), 0);
        other.Close();
    }
    EXPECT_EQ(search(), kSearchNotFound);
}

TEST_F(WindowsMailFolders, SizeEstimateCountsMessageFilesOfTheChosenFolders) {
    ASSERT_EQ(source.Open(0, u""), 0);
    // The list holds a heap item, which FreeList releases at the end; both estimates after the
    // reopening use it again.
    ItemList chosen{new CFolder()};
    chosen.front()->SetcId(Id(projects));
    std::uint32_t size = 0;
    ASSERT_EQ(source.GetEstimatedStoreSize(size, chosen, tvnItem::kKindMail), 0);
    EXPECT_EQ(size, Mail.size()); // one message below 500 bytes; Sub is not chosen
    const std::string big = Mail + std::string(2000, 'x');
    {
        // The source is closed while the builder changes the store and opened again afterwards, so
        // that the estimate sees the added message.
        source.Close();
        WinMailStoreBuilder builder(folder.path() / "Windows Mail");
        builder.AddMessage(projects, big);
    }
    ASSERT_EQ(source.Open(0, u""), 0);
    ASSERT_EQ(source.GetEstimatedStoreSize(size, chosen, tvnItem::kKindMail), 0);
    // Without attachments a message counts for at most 500 bytes: the big one has 2041, so the
    // result is 41 + 500 = 541.
    EXPECT_EQ(size, Mail.size() + 500);
    ASSERT_EQ(source.GetEstimatedStoreSize(size, chosen, tvnItem::kKindMail | tvnItem::kKindAttachment), 0);
    // Once attachments are asked for, the files count in full: 41 + 2041 = 2082.
    EXPECT_EQ(size, Mail.size() + big.size());
    source.FreeList(chosen);
}

} // namespace
