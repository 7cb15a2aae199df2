// The address-book source in library mode against callers that do not play
// fair: ids of another kind, calls on a closed source, throws while opening.

#include "tessaro/adaptors/outlook/wab_db.h"

#include "platform/mapi/mapi_profile.h"
#include "platform/mapi/mapi_tags.h"
#include "platform/registry/test_support/scoped_test_registry.h"
#include "platform/wab/wab_builder.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace tvnDB;
using platform::mapi::EntryIdBytes;
using platform::mapi::TextProperty;
using platform::wab::WabBuilder;
using tvnItem::CSuperItem;

// Hex digits are plain ASCII, so widening them one by one gives the exact text form of the id.
std::u16string HostileIdText(const EntryIdBytes& bytes) {
    const std::string hex = platform::mapi::ToHex(bytes);
    return std::u16string(hex.begin(), hex.end());
}

// Each test gets an address-book file in a temporary folder, holding Fay in Friends and Team in
// the personal address book, and creates its own source over it. Members are destroyed in reverse
// order, so the environment and registry go before the folder.
class WabLibraryHostileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the default path is asked for, so that the book lands in the temporary folder
        // and not among the user's own data.
        environment_.Set("XDG_DATA_HOME", folder_.Narrow("data"));
        file_ = platform::wab::DefaultAddressBookFile().lexically_normal();
        // The failure settings are static and outlive a fixture, so they are cleared both before
        // and after each test.
        WabBuilder::ClearFailures();
        WabBuilder::RegisterLibrary();
        friends_ = wab_.AddFolder(u"Friends");
        pab_ = wab_.PersonalAddressBook();
        fay_ = wab_.AddMailUser(friends_, {TextProperty(PR_DISPLAY_NAME_A, u"Fay Friend")});
        team_ = wab_.AddDistList(pab_, u"Team");
        std::filesystem::create_directories(file_.parent_path());
        // A fatal failure here keeps the test body from running against a book that was not
        // written.
        ASSERT_TRUE(wab_.Save(file_));
    }
    void TearDown() override {
        // The source is destroyed while the test registry, environment and file are still in
        // place.
        source_.reset();
        WabBuilder::ClearFailures();
    }

    // Gives the book as it stands now: the open one while a source holds the file, otherwise the
    // one on disk. wab_ shows only what SetUp built.
    WabBuilder Book() const {
        auto open = WabBuilder::OpenFile(file_);
        return open ? WabBuilder(open) : *WabBuilder::Load(file_);
    }

    tvn::testfiles::TemporaryFolder folder_;
    tvn::testfiles::ScopedEnvironment environment_;
    platform::ScopedTestRegistry registry_;
    std::filesystem::path file_;
    WabBuilder wab_;
    EntryIdBytes friends_, pab_, fay_, team_;
    std::unique_ptr<CWABDB> source_;
};

// Every id here names a real entry, but the item claims another kind. The parents vary between the
// shared folder, a real container and none, as each may lead to the entry by another route.
TEST_F(WabLibraryHostileTest, AnIdOfAnotherKindRemovesNothing) {
    source_ = std::make_unique<CWABDB>(kWabModeLibrary);
    ASSERT_EQ(source_->Open(0x41, u""), 0);
    const struct {
        const char* what;
        int kind;
        EntryIdBytes id;
        std::u16string parent;
    } cases[] = {
        {"a folder taken for a contact of the shared folder", tvnItem::kKindContact, friends_,
         kWabShareFolderId},
        {"a folder taken for a contact of the personal address book", tvnItem::kKindContact,
         friends_, HostileIdText(pab_)},
        {"a folder taken for a group found anywhere", tvnItem::kKindDistributionList, friends_, u""},
        {"a contact taken for a group", tvnItem::kKindDistributionList, fay_, HostileIdText(friends_)},
        {"a group taken for a contact", tvnItem::kKindContact, team_, kWabShareFolderId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSuperItem item(c.kind);
        item.SetcId(HostileIdText(c.id));
        item.SetcIdParent(c.parent);
        EXPECT_NE(source_->RemoveItem(&item, 1), 0);
        // Read again after each case, so a wrong removal is reported under the case that caused
        // it.
        const WabBuilder book = Book();
        EXPECT_EQ(book.Folders(), std::vector<EntryIdBytes>{friends_});
        EXPECT_EQ(book.Entries(friends_), std::vector<EntryIdBytes>{fay_});
        EXPECT_EQ(book.Entries(pab_), std::vector<EntryIdBytes>{team_});
    }
}

TEST_F(WabLibraryHostileTest, AClosedSourceTouchesNothing) {
    source_ = std::make_unique<CWABDB>(kWabModeLibrary);
    EXPECT_EQ(source_->Close(1), kWabNotOpen) << "closed before it was ever opened";
    ASSERT_EQ(source_->Open(0x41, u""), 0);
    // The refused second open must leave the first intact: one Close then succeeds and lets go of
    // the file.
    EXPECT_EQ(source_->Open(0x41, u""), kWabAlreadyOpen);
    ASSERT_EQ(source_->Close(1), 0);
    EXPECT_EQ(WabBuilder::OpenFile(file_), nullptr) << "the address book went with the close";
    EXPECT_EQ(source_->Close(1), kWabNotOpen);

    // Id and parent are those of a real contact, so the refusals below come from the closed source
    // and not from a bad id.
    CSuperItem contact(tvnItem::kKindContact);
    contact.SetcId(HostileIdText(fay_));
    contact.SetcIdParent(HostileIdText(friends_));
    int found = 0;
    SuperItemList list;
    std::u16string id;
    EXPECT_NE(source_->RemoveItem(&contact, 1), 0);
    EXPECT_NE(source_->UpdateItem(&contact, HostileIdText(fay_), 0), 0);
    EXPECT_NE(source_->InsertItem(&contact), 0);
    EXPECT_NE(source_->SearchItem(&contact, &found, 1), 0);
    EXPECT_NE(source_->GetItemList(list, u"", 1, 0x80C), 0);
    EXPECT_NE(source_->GetDefaultFolder(id, 9), 0);
    EXPECT_NE(source_->RemoveAllItem(0x80C, u""), 0);
    EXPECT_TRUE(list.empty());
    // With the source closed this reads the file on disk, where neither the single removal nor the
    // removal of everything may have left a mark.
    EXPECT_EQ(Book().Entries(friends_), std::vector<EntryIdBytes>{fay_});
}

} // namespace
