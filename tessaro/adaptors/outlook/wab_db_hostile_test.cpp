// The address book as a hostile peer meets it: ids that name nothing or
// something else, huge fields and groups, and a call that fails or raises
// at any point of an operation.

#include "tessaro/adaptors/outlook/test_support/wab_session_test.h"
#include "tessaro/adaptors/outlook/wab_db.h"

#include "platform/mapi/mapi_profile.h"
#include "platform/mapi/mapi_tags.h"
#include "tessaro/items/dest_item.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tvnDB;
using namespace platform::mapi;
using tvnItem::CContactItem;
using tvnItem::CDistributionList;
using tvnItem::CSuperItem;

// Adds only a shorthand to the session fixture: every user it creates goes into pab_, the
// container whose entries the tests count afterwards.
class WabHostile : public tvnDB::outlook_test::WabSessionTest {
protected:
    EntryIdBytes AddNamedUser(const std::u16string& name, const std::u16string& address) {
        return AddUser(pab_, name, address);
    }
};

// Ann and Team are the only two entries. Each id goes through an update, a removal as a contact
// and a search, and the entry count at the end also catches an update that quietly inserted
// Mallory as a new entry.
TEST_F(WabHostile, IdsThatNameNoEntryChangeNothingAndAreNeverSuccess) {
    const auto ann = AddNamedUser(u"Ann Lee", u"ann@example.org");
    const auto group = profile_.AddDistList(pab_, u"Team", {ann});
    const std::u16string huge(1 << 20, u'A');
    // Replacing the last two hex digits changes just the final byte, so this id has Ann's length
    // and prefix but names nobody. A comparison that skipped the last bytes would take it for Ann.
    const std::u16string unknown = IdText(ann).substr(0, IdText(ann).size() - 2) + u"FF";
    // The list mixes empty, odd-length and non-hex text, reserved folder ids, a megacharacter
    // string and a near miss. The last two ids do exist, but name a container and a group where a
    // contact is asked for.
    const std::u16string ids[] = {u"",       u"A",          u"ABC",   u"ZZ",   u"0g",
                                  u"-1",     u"ROOT",       u"ALL",   huge,    unknown,
                                  u"\u00e9A", IdText(pab_), IdText(group)};
    for (const std::u16string& id : ids) {
        // Only the first 40 characters are shown, or the huge id would flood a failure message.
        SCOPED_TRACE(std::string(id.begin(), id.begin() + std::min<std::size_t>(id.size(), 40)));
        CSuperItem update = Contact(u"Mallory", u"X");
        EXPECT_NE(source_->UpdateItem(&update, id, 0), 0);
        EXPECT_NE(source_->RemoveItem(id, tvnItem::kKindContact, 1), 0);
        CSuperItem searched(tvnItem::kKindContact);
        int found = 0;
        // The return code is left unchecked because a search may end normally without a hit. What
        // counts is found, which starts at 0 for each id.
        source_->SearchItem(id, &searched, &found, 1);
        EXPECT_NE(found, kWabFound);
    }
    EXPECT_TRUE(profile_.Exists(ann));
    EXPECT_TRUE(profile_.Exists(group));
    EXPECT_EQ(profile_.AddressBookEntries(pab_).size(), 2u);
}

// At 64 * 1024 = 65536 characters before its suffix, each long field exceeds 65535, the largest
// 16-bit length, so a length cut to 16 bits would show up as a shortened field.
TEST_F(WabHostile, HugeFieldsAndGroupsTravelWhole) {
    const std::u16string big(64 * 1024, u'x');
    CSuperItem item = Contact(big + u"first", big + u"last");
    auto* contact = static_cast<CContactItem*>(item.GetItem());
    contact->SetcCompany(big + u"company");
    contact->SetcBody(big + u"note");
    contact->SetcEmail1(big + u"@example.org");
    contact->SetcEmail1Type(u"SMTP");
    ASSERT_EQ(source_->InsertItem(&item), 0);
    CSuperItem back(tvnItem::kKindContact);
    int found = 0;
    // The search relies on InsertItem having stored the new entry's id in the item.
    ASSERT_EQ(source_->SearchItem(item.GetId(), &back, &found, 1), 0);
    ASSERT_EQ(found, kWabFound);
    const auto* read = static_cast<CContactItem*>(back.GetItem());
    EXPECT_EQ(read->GetcFirstName(), big + u"first");
    EXPECT_EQ(read->GetcCompany(), big + u"company");
    EXPECT_EQ(read->GetcBody(), big + u"note");
    EXPECT_EQ(read->GetcEmail1(), big + u"@example.org");

    std::vector<EntryIdBytes> members;
    // One-off ids carry name, address type and address in themselves, so no user has to exist in
    // the book. The names cycle through 26 letters: members 0 and 26 are both "Ma" with the same
    // address. Expecting 1000 members therefore also means that duplicates are kept.
    for (int i = 0; i < 1000; ++i)
        members.push_back(MakeOneOffEntryId(u"M" + std::u16string(1, char16_t(u'a' + i % 26)), u"SMTP",
                                            u"m@example.org", false));
    const auto crowd = profile_.AddDistList(pab_, u"Crowd", members);
    CSuperItem list(tvnItem::kKindDistributionList);
    ASSERT_EQ(source_->SearchItem(IdText(crowd), &list, &found, 1), 0);
    ASSERT_EQ(found, kWabFound);
    EXPECT_EQ(static_cast<CDistributionList*>(list.GetItem())->GetcDestList().size(), 1000u);
}

// Each address-book call an operation makes is made to raise, then to fail,
// in turn. The operation ends with the caught code or the failure and
// releases all it opened (the sanitizer build checks that nothing leaks).
TEST_F(WabHostile, ACallThatRaisesOrFailsAnywhereReleasesEverything) {
    const auto ann = AddNamedUser(u"Ann Lee", u"ann@example.org");
    const auto inner = profile_.AddDistList(pab_, u"Inner", {});
    // The members are a user of the book, a one-off address and a nested group, so reading the
    // list meets all three sorts.
    const auto team = profile_.AddDistList(
        pab_, u"Team", {ann, MakeOneOffEntryId(u"Bo", u"SMTP", u"bo@example.org", false), inner});
    // Both insert operations share this counter, which gives successive insertions a different
    // letter and wraps after z.
    int serial = 0;
    // Every operation runs once to record its calls and twice more for each recorded call, so the
    // lambdas build their items and lists afresh each time.
    const struct {
        const char* name;
        std::function<int()> operation;
    } operations[] = {
        {"listing the whole book",
         [&] {
             SuperItemList list;
             return source_->GetItemList(list, kWabAllId, 1, 4 | 8 | 2048);
         }},
        {"searching a group",
         [&] {
             CSuperItem list(tvnItem::kKindDistributionList);
             int found = 0;
             return source_->SearchItem(IdText(team), &list, &found, 1);
         }},
        {"inserting a contact",
         [&] {
             CSuperItem item = Contact(u"Cy", u"Ode" + std::u16string(1, char16_t(u'a' + serial++ % 26)));
             return source_->InsertItem(&item);
         }},
        {"inserting a group",
         [&] {
             CSuperItem group(tvnItem::kKindDistributionList);
             static_cast<CDistributionList*>(group.GetItem())
                 ->SetcName(u"G" + std::u16string(1, char16_t(u'a' + serial++ % 26)));
             return source_->InsertItem(&group);
         }},
        {"updating a contact",
         [&] {
             CSuperItem item = Contact(u"Ann", u"Lee");
             return source_->UpdateItem(&item, IdText(ann), 0);
         }},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        profile_.StartCallLog();
        operation.operation();
        // The log is copied from a clean run before any fault is set, so the calls of the faulty
        // runs do not lengthen the loop.
        const std::vector<std::string> calls = profile_.CallLog();
        ASSERT_FALSE(calls.empty());
        std::map<std::string, int> seen;
        for (const std::string& call : calls) {
            SCOPED_TRACE(call);
            // Counts earlier calls of the same name, so that the fault lands on this very
            // occurrence. For a log of A, B, A the skips are 0, 0 and 1: the third round lets the
            // first A through and strikes the second.
            const int skip = seen[call]++;
            profile_.ThrowOnCall(call, skip, 1);
            // An exception that escaped the operation here would fail the test.
            operation.operation();
            profile_.ClearFailures();
            profile_.FailCall(call, MAPI_E_CALL_FAILED, skip, 1);
            operation.operation();
            profile_.ClearFailures();
        }
    }
    // Ann has been through every broken update by now and must still be there, as must the group
    // that was only read.
    EXPECT_TRUE(profile_.Exists(ann));
    EXPECT_TRUE(profile_.Exists(team));
}

} // namespace

namespace {

// Each step of reading a table fails once, for a single container and for the whole book, since
// the two may take different routes. The listing has to hand back the very code of the failed
// call, not just something other than 0.
TEST_F(WabHostile, AListingThatFailsIsNeverReportedAsSuccess) {
    AddNamedUser(u"Ann Lee", u"ann@example.org");
    profile_.AddDistList(pab_, u"Team", {});
    for (const char* call : {"IMAPITable::SetColumns", "IMAPITable::GetRowCount", "IMAPITable::QueryRows"}) {
        for (const std::u16string& folder : {IdText(pab_), std::u16string(kWabAllId)}) {
            SCOPED_TRACE(call);
            profile_.FailCall(call, MAPI_E_CALL_FAILED, 0, 1);
            SuperItemList list;
            EXPECT_EQ(source_->GetItemList(list, folder, 1, tvnItem::kKindContact), MAPI_E_CALL_FAILED);
            // Cleared each round so that a fault that was never reached cannot strike the next
            // listing.
            profile_.ClearFailures();
        }
    }
    // Folders that hold nothing or name no container still list nothing without a failure.
    SuperItemList list;
    // Well-formed hex of four bytes, so the id passes as text and fails only to name a container.
    EXPECT_EQ(source_->GetItemList(list, u"00112233", 1, tvnItem::kKindContact), 0);
    EXPECT_TRUE(list.empty());
}

} // namespace
