// The Outlook Express address book against callers and libraries that do not
// play fair: ids of the wrong kind or form, broken library paths, failures
// and throws inside the library.

#include "tessaro/adaptors/oexpress/oe_wab_db.h"

#include "tessaro/adaptors/oexpress/express_db.h"
#include "tessaro/adaptors/oexpress/test_support/oe_wab_fixture.h"
#include "tessaro/datasources/chained_source.h"
#include "tessaro/datasources/item_factory.h"
#include "tessaro/items/dest_item.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace oe_wab_test;
using platform::mapi::TextProperty;
using tvnDB::COutlookExpressWabDB;
using tvnItem::CContactItem;
using tvnItem::CDistributionList;
using tvnItem::CFolder;

// Checks that the source refuses bad input, reports failures honestly and lets go of what it took
// from the library. The tests fill an address book through wab_, open it with the fixture's source
// or one of their own, and compare the answers with what Live and Text read back. Failures and
// throws are set by call name, with a number of calls to skip first, and are cleared before the
// results are read. A null answer from WabBuilder::OpenFile is the sign that nobody holds the
// address book any more.
class OeWabHostileTest : public OeWabFixture {};

TEST_F(OeWabHostileTest, AnIdOfAnotherKindRemovesNothing) {
    const auto friends = wab_.AddFolder(u"Friends");
    const auto ann = wab_.AddMailUser(friends, {TextProperty(PR_DISPLAY_NAME_W, u"Ann")});
    const auto team = wab_.AddDistList(pab_, u"Team");
    OpenSource();

    // Each row pairs an existing entry with a kind it does not have, so the refusal must come from
    // the kind check and not from a failed lookup.
    const struct {
        const char* what;
        DWORD kind;
        EntryIdBytes id;
    } cases[] = {
        {"a folder taken for a contact", tvnItem::kKindContact, friends},
        {"a folder taken for a group", tvnItem::kKindDistributionList, friends},
        {"a contact taken for a group", tvnItem::kKindDistributionList, ann},
        {"a group taken for a contact", tvnItem::kKindContact, team},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(source_.RemoveItem(IdText(c.id), c.kind, 1), tvnDB::kOeWabWrongKind);
        // The contents are read anew after each case, and all three lists are compared, because
        // the cases share one file and a wrong removal could hit a container other than the one
        // named.
        const WabBuilder live = Live();
        EXPECT_EQ(live.Folders(), std::vector<EntryIdBytes>{friends});
        EXPECT_EQ(live.Entries(friends), std::vector<EntryIdBytes>{ann});
        EXPECT_EQ(live.Entries(pab_), std::vector<EntryIdBytes>{team});
    }
}

TEST_F(OeWabHostileTest, IdsThatAreNoEntryIdsFindAndChangeNothing) {
    const auto ann = wab_.AddMailUser(pab_, {TextProperty(PR_DISPLAY_NAME_W, u"Ann")});
    OpenSource();
    const std::u16string annId = IdText(ann);
    // Variations on a real id: one character short, one too long, letters that are no hex digits,
    // a prefix. The run of 200000 F has only hex digits and an even length, so it is wrong by its
    // size and not by its characters. The last three are words with a meaning elsewhere in the
    // source, not entry ids.
    const std::u16string ids[] = {
        u"", u"A", annId.substr(1), annId + u"0", u"ZZ" + annId.substr(2), u"0x" + annId,
        std::u16string(200000, u'F'), u"ROOT", u"ALL", u"SHAREFOLDER",
    };
    for (const auto& id : ids) {
        // The label is cut to 16 characters so that the longest id does not flood the report.
        SCOPED_TRACE(std::string(id.begin(), id.begin() + std::min<size_t>(id.size(), 16)));
        CContactItem contact;
        contact.SetcId(id);
        contact.SetcSubject(u"Changed");
        int found = 0;
        // A search for a bad id is no error: it returns 0 and reports the miss through the state.
        // Update and removal have to fail outright, since they were asked to change something.
        EXPECT_EQ(source_.SearchItem(&contact, found, 1), 0);
        EXPECT_EQ(found, tvnDB::kSearchNotFound);
        EXPECT_NE(source_.UpdateItem(&contact, id, 0), 0);
        EXPECT_NE(source_.RemoveItem(id, tvnItem::kKindContact, 1), 0);
        EXPECT_EQ(Text(annId, PR_DISPLAY_NAME_W), u"Ann");
    }
}

TEST_F(OeWabHostileTest, ALibraryPathThatLeadsNowhereLoadsNothing) {
    ASSERT_TRUE(wab_.Save(file_));
    // This file exists, so loading it has to fail because of its contents and not because it is
    // absent.
    folder_.Write("not a module.so", "plain text\n");
    const std::u16string paths[] = {
        folder_.Wide("missing.so"),
        folder_.Wide("not a module.so"),
        folder_.Wide(""),
        u"relative/wab32.so",
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        // Open reads the library path from the registry each time, so a new source picks up the
        // path registered just before it.
        WabBuilder::RegisterLibrary(path);
        COutlookExpressWabDB source;
        EXPECT_EQ(source.Open(file_.u16string()), tvnDB::kOeWabLoadFailed);
        EXPECT_FALSE(source.isOpen());
        EXPECT_EQ(WabBuilder::OpenFile(file_), nullptr);
    }
}

TEST_F(OeWabHostileTest, AThrowWhileOpeningKeepsNoAddressBook) {
    ASSERT_TRUE(wab_.Save(file_));
    // The three calls break OpenWab at different depths: before any object is held, with both
    // objects held, and after the default id was copied but before its buffer is freed. In each
    // case the handler there has to release what was received before Open unloads the library.
    const char* calls[] = {"WABOpen", "IAddrBook::GetPAB", "IWABObject::FreeBuffer"};
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        WabBuilder::ThrowOnCall(call, 0, 1);
        COutlookExpressWabDB source;
        EXPECT_EQ(source.Open(file_.u16string()), tvnDB::kOeWabOpenFailed);
        EXPECT_FALSE(source.isOpen());
        EXPECT_EQ(WabBuilder::OpenFile(file_), nullptr) << "nothing holds the address book";
        WabBuilder::ClearFailures();
        // The same source is opened again to show that the failed attempt left no state in the
        // way. After the FreeBuffer case the default id is already stored, so this second open
        // does not call GetPAB.
        ASSERT_EQ(source.Open(file_.u16string()), 0);
        EXPECT_EQ(source.Close(), 0);
    }
}

TEST_F(OeWabHostileTest, AContactIsNeverReportedWrittenWithoutItsFields) {
    OpenSource();
    const char* calls[] = {"IMailUser::SetProps", "IWABObject::AllocateBuffer",
                           "IWABObject::AllocateMore", "IMailUser::SaveChanges"};
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        WabBuilder wab = Live();
        // Only the first such call fails and later ones work, so a source that ignored the error
        // could carry on and report success with fields lost.
        wab.Profile().FailCall(call, MAPI_E_NOT_ENOUGH_MEMORY, 0, 1);
        CContactItem contact;
        contact.SetcFirstName(u"Ann");
        contact.SetcLastName(u"Lee");
        contact.SetcEmail1(u"ann@example.org");
        const int result = source_.InsertItem(&contact);
        // Cleared before the checks, so that a failure not yet used up cannot strike the calls
        // that read the contact back.
        wab.Profile().ClearFailures();
        // A reported failure is a fair outcome. The fields are checked only when the insert claims
        // success.
        if (result != 0)
            continue;
        // The test sets no display name; the expected text is put together from the first and last
        // names.
        EXPECT_EQ(Text(contact.GetcId(), PR_DISPLAY_NAME_W), u"Ann Lee");
        EXPECT_EQ(Text(contact.GetcId(), PR_EMAIL_ADDRESS_W), u"ann@example.org");
    }
}

TEST_F(OeWabHostileTest, AGroupThatHoldsItselfReadsWithItsOtherMembers) {
    const auto ann = wab_.AddMailUser(
        pab_, {TextProperty(PR_DISPLAY_NAME_W, u"Ann"), TextProperty(PR_EMAIL_ADDRESS_W, u"ann@example.org"),
               TextProperty(PR_ADDRTYPE_W, u"SMTP")});
    const auto team = wab_.AddDistList(pab_, u"Team", {ann});
    OpenSource();
    // The library lets a group take itself as a member.
    std::string name = file_.string();
    // The address book is opened directly through the library here, because the group has to be
    // given a member that the source would not be asked to add.
    WAB_PARAM param{};
    param.cbSize = sizeof(param);
    param.szFileName = name.data();
    LPADRBOOK book = nullptr;
    LPWABOBJECT object = nullptr;
    ASSERT_EQ(platform::wab::OpenAddressBook(&book, &object, &param, 0), S_OK);
    // A copy, since the library takes pointers that are not const. The same bytes serve to open
    // the group and then to name the member added to it.
    EntryIdBytes id = team;
    ULONG type = 0;
    LPUNKNOWN opened = nullptr;
    ASSERT_EQ(book->OpenEntry(ULONG(id.size()), reinterpret_cast<LPENTRYID>(id.data()), nullptr,
                              MAPI_MODIFY, &type, &opened),
              S_OK);
    LPMAPIPROP added = nullptr;
    EXPECT_EQ(reinterpret_cast<IDistList*>(opened)->CreateEntry(
                  ULONG(id.size()), reinterpret_cast<LPENTRYID>(id.data()), 0, &added),
              S_OK);
    if (added)
        added->Release();
    // The objects opened by hand are released before the source lists the groups, so only the
    // source's own references remain.
    opened->Release();
    book->Release();
    object->Release();

    ListOwner groups(source_, List(u"ALL", tvnItem::kKindDistributionList));
    ASSERT_EQ(groups.size(), 1u);
    const auto* group = dynamic_cast<CDistributionList*>(groups.items().front());
    // The group was given two members, Ann and itself. Only Ann may come back; following the group
    // into itself would have no end.
    ASSERT_EQ(group->GetcDestList().size(), 1u);
    EXPECT_EQ(group->GetcDestList()[0].GetcDisplayName(), u"Ann");
}

TEST_F(OeWabHostileTest, FolderNamesAreTakenAsTheyAre) {
    OpenSource();
    // Path separators, quotes, a parent-directory name, a line break and a very long text:
    // characters that would matter in a path or a command have to come back unchanged.
    const std::u16string names[] = {
        u"a/b\\c", u"\"quoted\" 'name'", u"..", u"line\r\nbreak", std::u16string(20000, u'x'),
    };
    for (const auto& name : names) {
        SCOPED_TRACE(std::string(name.begin(), name.begin() + std::min<size_t>(name.size(), 16)));
        CFolder folder;
        folder.SetcNom(name);
        ASSERT_EQ(source_.InsertItem(&folder), 0);
        EXPECT_EQ(Text(folder.GetcId(), PR_DISPLAY_NAME_W), name);
    }
    // One folder per name, five in all, shows that no name was merged with another or stored
    // twice.
    EXPECT_EQ(Live().Folders().size(), std::size(names));
}

TEST_F(OeWabHostileTest, AGroupIsNeverReportedWrittenWithoutAMember) {
    OpenSource();
    auto member = [](const std::u16string& name, const std::u16string& address) {
        tvnItem::CDestItem item;
        item.SetcDisplayName(name);
        item.SetcSMTPAdress(address);
        item.SetcAdressType(u"SMTP");
        return item;
    };
    // Each failure hits the first of two members only.
    const char* calls[] = {"IAddrBook::CreateOneOff", "IDistList::CreateEntry"};
    int number = 0;
    for (const char* call : calls) {
        for (const bool update : {false, true}) {
            SCOPED_TRACE(std::string(call) + (update ? " on update" : " on insert"));
            CDistributionList group;
            // The counter gives the four rounds the names Team A to Team D, so the groups piling
            // up in the shared file stay distinct.
            group.SetcName(u"Team " + std::u16string(1, char16_t(u'A' + number++)));
            const std::vector<tvnItem::CDestItem> members = {member(u"Ann", u"ann@example.org"),
                                                             member(u"Bo", u"bo@example.org")};
            WabBuilder wab = Live();
            int result = 0;
            if (update) {
                // The empty group is stored before the failure is set, so that the failure strikes
                // the update and not this preparation.
                ASSERT_EQ(source_.InsertItem(&group), 0);
                group.SetcDestList(members);
                wab.Profile().FailCall(call, MAPI_E_NOT_ENOUGH_MEMORY, 0, 1);
                result = source_.UpdateItem(&group, group.GetcId(), 1);
            } else {
                group.SetcDestList(members);
                wab.Profile().FailCall(call, MAPI_E_NOT_ENOUGH_MEMORY, 0, 1);
                result = source_.InsertItem(&group);
            }
            wab.Profile().ClearFailures();
            // Refusing the write is acceptable. A result of 0 promises that both members are
            // there, and that is what the listing below checks.
            if (result != 0)
                continue;
            ListOwner listed(source_, List(u"ALL", tvnItem::kKindDistributionList));
            const auto* back = dynamic_cast<CDistributionList*>(listed.Find(group.GetcId()));
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->GetcDestList().size(), 2u);
        }
    }
}

// One operation of the source, run on a freshly opened one.
struct SweptOperation {
    const char* name;
    // The sweep drops the returned code: an operation may succeed or fail under a broken call, as
    // long as it leaves nothing held.
    std::function<int(COutlookExpressWabDB&, const EntryIdBytes& stored)> run;
};

// A clean run of each operation records the library calls it makes, and then the operation is
// repeated with each recorded call failing and again with it throwing. An operation of 10 calls is
// thus run 21 times. New operations need only a row in the table.
TEST_F(OeWabHostileTest, AFailureOrThrowAtAnyCallLeavesNothingHeld) {
    const auto friends = wab_.AddFolder(u"Friends");
    const auto ann = wab_.AddMailUser(friends, {TextProperty(PR_DISPLAY_NAME_W, u"Ann"),
                                                TextProperty(PR_EMAIL_ADDRESS_W, u"ann@example.org")});
    const auto team = wab_.AddDistList(pab_, u"Team", {ann});
    ASSERT_TRUE(wab_.Save(file_));
    auto member = [](const std::u16string& name) {
        tvnItem::CDestItem item;
        item.SetcDisplayName(name);
        item.SetcSMTPAdress(name + u"@example.org");
        return item;
    };
    const SweptOperation operations[] = {
        {"insert a contact", [](COutlookExpressWabDB& source, const EntryIdBytes&) {
             CContactItem contact;
             contact.SetcFirstName(u"Bo");
             contact.SetcEmail1(u"bo@example.org");
             contact.SetcEmail2(u"bo@work.example");
             return source.InsertItem(&contact);
         }},
        {"insert a group", [&](COutlookExpressWabDB& source, const EntryIdBytes&) {
             CDistributionList group;
             group.SetcName(u"Crew");
             group.SetcDestList({member(u"cy"), member(u"di")});
             return source.InsertItem(&group);
         }},
        {"update a group", [&](COutlookExpressWabDB& source, const EntryIdBytes&) {
             CDistributionList group;
             group.SetcName(u"Team");
             group.SetcDestList({member(u"ed")});
             return source.UpdateItem(&group, IdText(team), 1);
         }},
        {"insert a folder", [](COutlookExpressWabDB& source, const EntryIdBytes&) {
             CFolder folder;
             folder.SetcNom(u"Work");
             return source.InsertItem(&folder);
         }},
        {"list everything", [](COutlookExpressWabDB& source, const EntryIdBytes&) {
             tvnDB::ItemList items;
             const int result = source.GetItemList(items, u"ALL", 1, 0x80C);
             // The list is freed whatever the result, since a listing broken off halfway may
             // already have put items in it.
             source.FreeList(items);
             return result;
         }},
        {"list the root", [](COutlookExpressWabDB& source, const EntryIdBytes&) {
             tvnDB::ItemList items;
             const int result = source.GetAllRoot(items);
             source.FreeList(items);
             return result;
         }},
        {"remove a contact", [&](COutlookExpressWabDB& source, const EntryIdBytes&) {
             return source.RemoveItem(IdText(ann), tvnItem::kKindContact, 1);
         }},
        {"empty a folder", [&](COutlookExpressWabDB& source, const EntryIdBytes&) {
             return source.RemoveAllItem(0x80C, IdText(friends));
         }},
    };
    // Runs the operation on a fresh copy of the file with the call at `at`
    // of the clean run failing or throwing; answers the calls it made.
    auto run = [&](const SweptOperation& operation, std::optional<size_t> at, bool throws,
                   const std::vector<std::string>& clean) {
        std::vector<std::string> log;
        // Writing the file afresh undoes what the previous run changed, so the calls come in the
        // same order as in the clean run and the stored ids stay valid.
        EXPECT_TRUE(wab_.Save(file_));
        {
            COutlookExpressWabDB source;
            // Opening happens before the log starts, so its calls are neither recorded nor broken
            // here.
            EXPECT_EQ(source.Open(file_.u16string()), 0);
            WabBuilder live = Live();
            live.Profile().StartCallLog();
            if (at) {
                // Turns a position in the log into a count of earlier calls of the same name. With
                // a clean log of A, B, A and position 2, one A comes before it, so one is skipped
                // and the second A is struck.
                const int skip = int(std::count(clean.begin(), clean.begin() + *at, clean[*at]));
                if (throws)
                    live.Profile().ThrowOnCall(clean[*at], skip, 1);
                else
                    live.Profile().FailCall(clean[*at], MAPI_E_CALL_FAILED, skip, 1);
            }
            // An exception may leave the operation. What counts is that the source can still be
            // closed and gives everything back.
            try {
                operation.run(source, pab_);
            } catch (const std::exception&) {
            }
            // Taken before Close, so that the log holds the operation's calls and not those of
            // closing.
            log = Live().Profile().CallLog();
            // A failure that was not reached must not strike during Close, which would blame the
            // operation for something held.
            live.Profile().ClearFailures();
            source.Close();
        }
        // Checked outside the block, after the source has been destroyed as well as closed.
        EXPECT_EQ(WabBuilder::OpenFile(file_), nullptr) << "an object of the library outlived the source";
        return log;
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        const std::vector<std::string> clean = run(operation, std::nullopt, false, {});
        // With an empty log the loop below would run no round and the test would pass without
        // checking anything.
        ASSERT_FALSE(clean.empty());
        for (size_t at = 0; at < clean.size(); ++at) {
            for (const bool throws : {false, true}) {
                SCOPED_TRACE(clean[at] + " #" + std::to_string(at) + (throws ? " throws" : " fails"));
                run(operation, at, throws, clean);
                // Stops at the first failure, since an object still held would make the runs after
                // it fail too and bury the call that caused it.
                if (::testing::Test::HasFailure())
                    return;
            }
        }
    }
}

TEST_F(OeWabHostileTest, AFileNameTheAnsiCodePageCannotHoldOpensNoOtherFile) {
    // Whether these Greek letters fit the ANSI code page depends on the system, so the test
    // accepts a refusal as well as an open, provided the open one is the named file.
    const auto file = folder_.path() / u"Ζωή.wab";
    ASSERT_TRUE(wab_.Save(file));
    COutlookExpressWabDB source;
    const int result = source.Open(file.u16string());
    if (result == 0) {
        EXPECT_NE(WabBuilder::OpenFile(file), nullptr) << "the named file is the one open";
        source.Close();
    }
    // The folder is searched after the attempt, because a name altered in conversion would show up
    // as a second address-book file beside the saved one.
    std::vector<std::filesystem::path> wabFiles;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path()))
        if (entry.path().extension() == ".wab")
            wabFiles.push_back(entry.path());
    EXPECT_EQ(wabFiles, std::vector<std::filesystem::path>{file}) << "no other address book made";
}

TEST_F(OeWabHostileTest, AChainWhoseMailSourceFailsLeavesTheAddressBookClosed) {
    ASSERT_TRUE(wab_.Save(file_));
    tvnDB::CExpressDBv2 mail;
    COutlookExpressWabDB addressBook;
    // The mail source comes first in the chain, and its failure must not leave the second source
    // open on its own.
    tvnDB::CChainedDB chain(&mail, &addressBook);
    ASSERT_NE(chain.Open(0, u""), 0) << "no mail store is set up here";
    EXPECT_FALSE(chain.isOpen());
    EXPECT_FALSE(addressBook.isOpen());
    EXPECT_EQ(WabBuilder::OpenFile(file_), nullptr);
    tvnDB::ItemList items;
    // Listing through the closed chain has to report an error and add no items, so there is
    // nothing here to free.
    EXPECT_NE(chain.GetItemList(items, u"ALL", 1, 0x80C), 0);
    EXPECT_TRUE(items.empty());
}

} // namespace
