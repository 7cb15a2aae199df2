/*
 * Checks the Outlook Express store through its COM-style interfaces, on stores laid down in a
 * temporary folder. The fixture points the registry at a file in that folder, and a test then gets
 * its store from OeStoreBuilder or straight from CreateStoreNamespace. The listing helpers walk an
 * enumeration and leave the HRESULT that ended it in lastStep, so a test has to read lastStep
 * before it lists again. The last two tests compare the work done at different store sizes instead
 * of the contents.
 */
#include "platform/oestore/oe_store_namespace.h"

#include "platform/oestore/test_support/oe_store_builder.h"
#include "platform/registry/registry_fixture.h"
#include "platform/winmail/test_support/winmail_store_builder.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace {

using namespace platform::oestore;
namespace mime = platform::mime;

const std::string OeMail = "From: a@example.org\r\nSubject: s\r\n\r\nbody\r\n";

class OeStore : public ::testing::Test {
protected:
    void SetUp() override { platform::UseRegistryFile(folder.path() / "registry.reg"); }
    // Injected failures are set through a free function, not on a store object, so they are
    // cleared here to keep them out of the next test. The registry lets go of its file while the
    // folder member still exists, since members are destroyed after TearDown.
    void TearDown() override {
        ClearStoreFailures();
        platform::UseRegistryFile({});
    }

    // Lists the direct children of a folder as type and name, in enumeration order, so that a test
    // can compare order and content in one step.
    std::vector<std::pair<LONG, std::string>> SubFolders(IStoreNamespace* store, STOREFOLDERID id) {
        std::vector<std::pair<LONG, std::string>> found;
        FOLDERPROPS props;
        HENUMSTORE handle = nullptr;
        HRESULT step = store->GetFirstSubFolder(id, &props, &handle);
        for (; step == S_OK; step = store->GetNextSubFolder(handle, &props))
            found.emplace_back(props.sfType, props.szName);
        // Any result but S_OK ends the loop. Keeping it lets a test tell a normal end, S_FALSE,
        // from an error that cut the list short.
        lastStep = step;
        store->GetSubFolderClose(handle);
        return found;
    }
    std::vector<MESSAGEID> MessagesIn(IStoreFolder* opened) {
        std::vector<MESSAGEID> ids;
        MESSAGEPROPS props;
        HENUMSTORE handle = nullptr;
        HRESULT step = opened->GetFirstMessage(0, 0, MESSAGEID_FIRST, &props, &handle);
        for (; step == S_OK; step = opened->GetNextMessage(handle, 0, &props)) {
            ids.push_back(props.dwMessageId);
            // The same props are filled again by the next step, so what this message holds has to
            // be freed first; the number has already been copied out.
            opened->FreeMessageProps(&props);
        }
        lastStep = step;
        // The handle is still null if GetFirstMessage gave none, and then there is no enumeration
        // to close.
        if (handle != nullptr)
            opened->GetMessageClose(handle);
        return ids;
    }
    // The caller owns the returned folder and must Release it. EXPECT_EQ does not stop the test,
    // so a failed open is reported and the pointer is returned all the same.
    IStoreFolder* Open(IStoreNamespace* store, STOREFOLDERID id) {
        IStoreFolder* opened = nullptr;
        EXPECT_EQ(store->OpenFolder(id, 0, &opened), S_OK);
        return opened;
    }

    tvn::testfiles::TemporaryFolder folder;
    HRESULT lastStep = S_OK;
};

TEST_F(OeStore, LocalFoldersHoldsTheFiveSpecialFoldersBelowTheTop) {
    OeStoreBuilder builder(folder.path() / "OE");
    IStoreNamespace* store = builder.Namespace();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(SubFolders(store, FOLDERID_ROOT),
              (std::vector<std::pair<LONG, std::string>>{{FOLDER_NOTSPECIAL, "Local Folders"}}));
    EXPECT_EQ(lastStep, S_FALSE);
    EXPECT_EQ(SubFolders(store, FOLDERID_LOCAL_STORE),
              (std::vector<std::pair<LONG, std::string>>{{FOLDER_INBOX, "Inbox"},
                                                         {FOLDER_OUTBOX, "Outbox"},
                                                         {FOLDER_SENT, "Sent Items"},
                                                         {FOLDER_DELETED, "Deleted Items"},
                                                         {FOLDER_DRAFT, "Drafts"}}));
    const STOREFOLDERID projects = builder.AddFolder(FOLDERID_LOCAL_STORE, "Projects");
    FOLDERPROPS props;
    ASSERT_EQ(store->GetFolderProps(projects, 0, &props), S_OK);
    // A folder added later comes after the five special ones, so it is the last entry.
    EXPECT_EQ(SubFolders(store, FOLDERID_LOCAL_STORE).back(),
              (std::pair<LONG, std::string>{FOLDER_NOTSPECIAL, "Projects"}));
}

TEST_F(OeStore, NumbersStayWhenTheStoreIsOpenedAgain) {
    STOREFOLDERID projects = 0;
    MESSAGEID message = 0;
    STOREFOLDERID inbox = 0;
    {
        OeStoreBuilder builder(folder.path() / "OE");
        projects = builder.AddFolder(FOLDERID_LOCAL_STORE, "Projects");
        message = builder.AddMessage(projects, OeMail);
        inbox = builder.Special(FOLDER_INBOX);
    }
    OeStoreBuilder again(folder.path() / "OE");
    EXPECT_EQ(again.Special(FOLDER_INBOX), inbox);
    IStoreFolder* opened = Open(again.Namespace(), projects);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(MessagesIn(opened), std::vector<MESSAGEID>{message});
    EXPECT_EQ(lastStep, S_FALSE);
    opened->Release();
}

TEST_F(OeStore, AnEmptyFolderAnswersEFailForItsFirstMessage) {
    OeStoreBuilder builder(folder.path() / "OE");
    IStoreFolder* drafts = Open(builder.Namespace(), builder.Special(FOLDER_DRAFT));
    EXPECT_TRUE(MessagesIn(drafts).empty());
    EXPECT_EQ(lastStep, E_FAIL);
    drafts->Release();
}

TEST_F(OeStore, ADeletedMessageMovesIntoDeletedItemsLastAndGoesForGoodFromThere) {
    OeStoreBuilder builder(folder.path() / "OE");
    const STOREFOLDERID inbox = builder.Special(FOLDER_INBOX);
    const STOREFOLDERID trash = builder.Special(FOLDER_DELETED);
    // This message is in Deleted Items beforehand, so that the order there can show the moved one
    // arriving behind it.
    const MESSAGEID earlier = builder.AddMessage(trash, OeMail);
    MESSAGEID message = builder.AddMessage(inbox, OeMail);
    IStoreFolder* opened = Open(builder.Namespace(), inbox);
    MESSAGEIDLIST list;
    list.cMsgs = 1;
    list.prgdwMsgId = &message;
    ASSERT_EQ(opened->DeleteMessages(&list, 0, nullptr), S_OK);
    EXPECT_TRUE(MessagesIn(opened).empty());
    opened->Release();

    IStoreFolder* deleted = Open(builder.Namespace(), trash);
    std::vector<MESSAGEID> inTrash = MessagesIn(deleted);
    ASSERT_EQ(inTrash.size(), 2u);
    EXPECT_EQ(inTrash.front(), earlier);
    // DeleteMessages does not report the number given to the moved message, so it is read from the
    // end of the listing.
    MESSAGEID moved = inTrash.back();
    list.prgdwMsgId = &moved;
    ASSERT_EQ(deleted->DeleteMessages(&list, 0, nullptr), S_OK);
    EXPECT_EQ(MessagesIn(deleted), std::vector<MESSAGEID>{earlier});
    deleted->Release();
}

TEST_F(OeStore, ASecondDeleteFolderRemovesWhatTheFirstMovedToDeletedItems) {
    OeStoreBuilder builder(folder.path() / "OE");
    IStoreNamespace* store = builder.Namespace();
    const STOREFOLDERID projects = builder.AddFolder(FOLDERID_LOCAL_STORE, "Projects");
    builder.AddMessage(projects, OeMail);
    ASSERT_EQ(store->DeleteFolder(projects, 0), S_OK);
    EXPECT_EQ(SubFolders(store, builder.Special(FOLDER_DELETED)),
              (std::vector<std::pair<LONG, std::string>>{{FOLDER_NOTSPECIAL, "Projects"}}));
    // The number from before the move still names the folder inside Deleted Items, so the same
    // call can be repeated with it.
    ASSERT_EQ(store->DeleteFolder(projects, 0), S_OK);
    FOLDERPROPS props;
    EXPECT_EQ(store->GetFolderProps(projects, 0, &props), STORE_E_NOTFOUND);
    EXPECT_TRUE(SubFolders(store, builder.Special(FOLDER_DELETED)).empty());
    // The special folders and the local store stay whatever is asked.
    EXPECT_NE(store->DeleteFolder(builder.Special(FOLDER_INBOX), 0), S_OK);
    EXPECT_NE(store->DeleteFolder(FOLDERID_LOCAL_STORE, 0), S_OK);
}

TEST_F(OeStore, ASavedMessageCarriesAReceivedHeaderWithItsWeekdayAndItsArrivalTime) {
    OeStoreBuilder builder(folder.path() / "OE");
    IStoreFolder* inbox = Open(builder.Namespace(), builder.Special(FOLDER_INBOX));
    mime::IMimeMessage* message = nullptr;
    ASSERT_EQ(mime::CreateMimeMessage(&message), S_OK);
    mime::PROPVARIANT value;
    value.vt = mime::VT_FILETIME;
    // 1236679500 is 14313 days of 86400 seconds plus 36300 seconds, which is 10:05:00 UTC; the
    // header text expected below must show this time.
    value.filetime = mime::FileTimeFromUnixSeconds(1236679500); // Tue, 10 Mar 2009 10:05:00
    ASSERT_EQ(message->SetProp("Received", 1, &value), S_OK);
    MESSAGEID stored = 0;
    ASSERT_EQ(inbox->SaveMessage(mime::IID_IMimeMessage, message, 0, &stored), S_OK);
    message->Release();

    void* object = nullptr;
    ASSERT_EQ(inbox->OpenMessage(stored, mime::IID_IStream, &object), S_OK);
    // OpenMessage returns an untyped pointer, so the cast has to match the interface asked for,
    // here IID_IStream.
    auto* stream = static_cast<mime::IStream*>(object);
    EXPECT_NE(stream->Bytes().find("Received: from localhost by localhost; Tue, 10 Mar 2009 10:05:00 +0000"),
              std::string::npos);
    stream->Release();
    MESSAGEPROPS props;
    ASSERT_EQ(inbox->GetMessageProps(stored, 0, &props), S_OK);
    // The received property must be later than the time in the header, which shows that it is not
    // copied from there.
    EXPECT_GT(mime::UnixSecondsFromFileTime(props.ftReceived), 1236679500);
    inbox->FreeMessageProps(&props);
    inbox->Release();
}

TEST_F(OeStore, InjectedFailuresChangeNothing) {
    OeStoreBuilder builder(folder.path() / "OE");
    IStoreNamespace* store = builder.Namespace();
    const STOREFOLDERID inbox = builder.Special(FOLDER_INBOX);
    MESSAGEID message = builder.AddMessage(inbox, OeMail);
    // The failure is tied to one method name, so opening the folder and listing it still work and
    // can show that the message stayed.
    InjectStoreFailure("DeleteMessages", E_ACCESSDENIED);
    IStoreFolder* opened = Open(store, inbox);
    MESSAGEIDLIST list;
    list.cMsgs = 1;
    list.prgdwMsgId = &message;
    EXPECT_EQ(opened->DeleteMessages(&list, 0, nullptr), E_ACCESSDENIED);
    EXPECT_EQ(MessagesIn(opened), std::vector<MESSAGEID>{message});
    opened->Release();
    InjectStoreFailure("CreateFolder", E_OUTOFMEMORY);
    STOREFOLDERID created = 0;
    EXPECT_EQ(store->CreateFolder(FOLDERID_LOCAL_STORE, "New", 0, &created), E_OUTOFMEMORY);
    // Five is the count of special folders alone, so the refused folder left no entry behind.
    EXPECT_EQ(SubFolders(store, FOLDERID_LOCAL_STORE).size(), 5u);
}

TEST_F(OeStore, AStoreWithoutItsRegistryValueDoesNotOpen) {
    IStoreNamespace* store = nullptr;
    // Creating the namespace succeeds without a store location; the missing value only shows once
    // Initialize is called. No builder is used here.
    ASSERT_EQ(platform::oestore::CreateStoreNamespace(&store), S_OK);
    EXPECT_EQ(store->Initialize(nullptr, 0), E_FAIL);
    store->Release();
}

TEST_F(OeStore, AFolderCostsTheSameStepsPerMessageAtTenTimesTheMessages) {
    FOLDERPROPS large;
    const double fewSteps = platform::winmail::StoreStepsPerMessage(
        folder.path() / "small", OutlookExpressLayout(), 1000);
    const double manySteps = platform::winmail::StoreStepsPerMessage(
        folder.path() / "large", OutlookExpressLayout(), 10000, &large);
    // Makes sure the large run really held 10,000 messages, as the comparison would mean little
    // otherwise.
    EXPECT_EQ(large.cMessage, 10000u);
    // With a count of zero on both sides the limit below would hold without anything having been
    // measured.
    ASSERT_GT(fewSteps, 0);
    // The factor leaves room for small growth: 4 steps per message at 1,000 would allow up to 6 at
    // 10,000, while a scan of the whole folder for each message would come to about ten times as
    // many.
    EXPECT_LE(manySteps, 1.5 * fewSteps) << fewSteps << " steps per message at 1,000, " << manySteps
                                         << " at 10,000";
}

TEST_F(OeStore, AChangeCostsTheSameStepsAndBytesAtTenTimesTheMessages) {
    // Comparing the returned text instead of a flag makes a failing run print what the helper
    // reported.
    EXPECT_EQ(platform::winmail::ExtraWorkAtTenTimesTheMessages(folder.path(), OutlookExpressLayout()), "");
}

} // namespace
