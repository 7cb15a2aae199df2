/*
 * Checks a chained source against in-memory members: writes go to the member that takes the kind,
 * lists and sub-folder counts are merged, searches fall through, and a member's failure surfaces
 * in the chain. The fixture fills a mail store and an address book directly, opens them through
 * the chain, then compares the chain's answers with what the members hold. The tests outside the
 * fixture build their own chains for a failing open, a null next source and a nest. Each chain is
 * given back through FreeChainedDB, since deleting the chain alone would leave its members alive.
 */
#include "tessaro/datasources/chained_source.h"

#include "tessaro/datasources/test_support/memory_source.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"

#include <gtest/gtest.h>

namespace {

using namespace tvnDB;
using tvnItem::kKindContact;
using tvnItem::kKindFolder;
using tvnItem::kKindMail;

// Both masks take folders, so the folder kind does not tell the members apart, while a mail or a
// contact meets just one mask.
constexpr DWORD kMailMask = kKindMail | kKindFolder;
constexpr DWORD kAddressMask = kKindContact | kKindFolder;

tvnItem::CFolder SharedFolder(int contentKind) {
    tvnItem::CFolder folder;
    folder.SetcId(u"SHARED");
    folder.SetcNom(u"Shared");
    folder.SetcItemType(contentKind);
    return folder;
}

// A mail store chained with an address book; both hold a root folder with
// the same id, each with sub-folders of its own.
class MailAndAddressBook : public ::testing::Test {
protected:
    // The members are filled directly, before Open, so the setup does not depend on the chain's
    // routing. SHARED ends up with two sub-folders in the mail store and one in the address book.
    void SetUp() override {
        mail->AddItem(SharedFolder(kKindMail));
        mailFolder = mail->AddFolder(u"Inbox", u"SHARED", kKindMail);
        mail->AddFolder(u"Sent", u"SHARED", kKindMail);
        book->AddItem(SharedFolder(kKindContact));
        bookFolder = book->AddFolder(u"Friends", u"SHARED", kKindContact);
        ASSERT_EQ(chain->Open(FORCE_READ, u""), 0);
    }
    void TearDown() override { FreeChainedDB(chainAsSource); }

    // Members are initialised in declaration order, so mail and book must stand before the chain
    // that receives them.
    MemorySource* mail = new MemorySource(kMailMask);
    MemorySource* book = new MemorySource(kAddressMask);
    CChainedDB* chain = new CChainedDB(mail, book);
    // FreeChainedDB takes an IDB*& and nulls it; a CChainedDB* cannot bind to that, hence this
    // second pointer.
    IDB* chainAsSource = chain;
    std::u16string mailFolder, bookFolder;
};

TEST_F(MailAndAddressBook, WritesAreRoutedByKind) {
    const std::size_t mailCount = mail->ItemCount();
    const std::size_t bookCount = book->ItemCount();

    tvnItem::CContactItem contact;
    contact.SetcIdParent(bookFolder);
    ASSERT_EQ(chain->InsertItem(&contact), 0);
    EXPECT_TRUE(book->Contains(contact.GetcId()));
    EXPECT_EQ(mail->ItemCount(), mailCount);

    tvnItem::CMailItem message;
    message.SetcIdParent(mailFolder);
    ASSERT_EQ(chain->InsertItem(&message), 0);
    EXPECT_TRUE(mail->Contains(message.GetcId()));
    EXPECT_EQ(book->ItemCount(), bookCount + 1);

    // A note meets neither mask, so the chain must refuse it rather than fall back on a member.
    // The total below grows by two, for the contact and the mail.
    tvnItem::CNotesItem note;
    EXPECT_EQ(chain->InsertItem(&note), kKindNotSupported);
    EXPECT_EQ(chain->RemoveItem(u"whatever", tvnItem::kKindNotes, 0), kKindNotSupported);
    EXPECT_EQ(mail->ItemCount() + book->ItemCount(), mailCount + bookCount + 2);

    ASSERT_EQ(chain->RemoveItem(contact.GetcId(), kKindContact, 0), 0);
    EXPECT_FALSE(book->Contains(contact.GetcId()));
}

// The two SHARED folders are not folded into one: there are two roots, and each shows 2 + 1 = 3
// sub-folders.
TEST_F(MailAndAddressBook, ListsAreMergedWithSubFolderCountsOfBothMembers) {
    ItemList roots{new tvnItem::CNotesItem()}; // freed by the chain before filling
    ASSERT_EQ(chain->GetAllRoot(roots), 0);
    ASSERT_EQ(roots.size(), 2u);
    for (ISynchronizableItem* root : roots)
        EXPECT_EQ(static_cast<tvnItem::CFolder*>(root)->GetcSubFolders(), 3);
    chain->FreeList(roots);

    ItemList folders{new tvnItem::CNotesItem()};
    ASSERT_EQ(chain->GetItemList(folders, u"SHARED", kDetailFull, kKindFolder), 0);
    EXPECT_EQ(folders.size(), 3u);
    chain->FreeList(folders);

    // The mail store has only two sub-folders under SHARED, so a count of 3 shows that a search
    // result is corrected by the other member's count too.
    tvnItem::CFolder probe;
    probe.SetcId(u"SHARED");
    int state = 0;
    ASSERT_EQ(chain->SearchItem(&probe, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchFound);
    EXPECT_EQ(probe.GetcSubFolders(), 3);
}

TEST_F(MailAndAddressBook, SearchFallsThroughToTheNextSource) {
    tvnItem::CContactItem contact;
    contact.SetcIdParent(bookFolder);
    ASSERT_EQ(chain->InsertItem(&contact), 0);
    tvnItem::CContactItem probe;
    probe.SetcId(contact.GetcId());
    int state = 0;
    ASSERT_EQ(chain->SearchItem(&probe, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchFound);

    // An item in neither member gives result 0 with kSearchNotFound: a miss is an answer, not an
    // error.
    tvnItem::CMailItem missing;
    missing.SetcId(u"missing");
    ASSERT_EQ(chain->SearchItem(&missing, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchNotFound);
}

TEST_F(MailAndAddressBook, MoveOfAnItemNoMemberHoldsFails) {
    tvnItem::CMailItem message;
    message.SetcIdParent(mailFolder);
    ASSERT_EQ(chain->InsertItem(&message), 0);
    ASSERT_EQ(chain->MoveTo(&message, u"SHARED"), 0);
    EXPECT_EQ(mail->ParentOf(message.GetcId()), u"SHARED");

    tvnItem::CMailItem ghost;
    ghost.SetcId(u"ghost");
    EXPECT_NE(chain->MoveTo(&ghost, u"SHARED"), 0);
}

TEST_F(MailAndAddressBook, AMoveThatFailsInTheMemberHoldingTheItemReportsThatMembersCode) {
    tvnItem::CMailItem message;
    message.SetcIdParent(mailFolder);
    ASSERT_EQ(chain->InsertItem(&message), 0);
    // Only the mail store has the message, so its code must come through unchanged.
    // kItemNotInSource is for an item that no member holds, as the ghost below.
    mail->FailOperation(MemorySource::Operation::Move, 0x10321);
    EXPECT_EQ(chain->MoveTo(&message, u"SHARED"), 0x10321);
    EXPECT_EQ(mail->ParentOf(message.GetcId()), mailFolder);

    tvnItem::CMailItem ghost;
    ghost.SetcId(u"ghost");
    EXPECT_EQ(chain->MoveTo(&ghost, u"SHARED"), kItemNotInSource);
}

// A member whose listing of a folder fails fails the chain's listing, unless it answers
// that the folder is none of its: a caller told the listing succeeded takes what it
// missed for deleted. A member that cannot even be searched has not said so.
TEST_F(MailAndAddressBook, AListingThatFailsInTheMemberHoldingTheFolderFailsTheChain) {
    struct Case {
        const char* name;
        std::u16string folder;
        bool searchFails;
        int expected;
    };
    // Each member numbers its folders alike: the address book's own here has an id
    // the mail store does not hold.
    tvnItem::CFolder bookOnly;
    bookOnly.SetcId(u"BOOK-ONLY");
    bookOnly.SetcNom(u"Family");
    bookOnly.SetcIdParent(u"SHARED");
    bookOnly.SetcItemType(kKindContact);
    ASSERT_EQ(book->AddItem(bookOnly), u"BOOK-ONLY");
    // In the first two cases the mail store holds the folder, so its listing code 0x10401 is
    // reported, even when its search fails with 0x10402. In the third its listing fails as well,
    // but its search can say that the folder is not there, so the address book's success gives 0.
    const Case cases[] = {
        {"the mail store's folder", mailFolder, false, 0x10401},
        {"the mail store's folder, the store not searchable either", mailFolder, true, 0x10401},
        {"the address book's folder", u"BOOK-ONLY", false, 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        mail->FailOperation(MemorySource::Operation::List, 0x10401, -1);
        if (item.searchFails)
            mail->FailOperation(MemorySource::Operation::Search, 0x10402, -1);
        ItemList listed;
        EXPECT_EQ(chain->GetItemList(listed, item.folder, kDetailFull, ~DWORD{0}), item.expected);
        chain->FreeList(listed);
        // Without this the search failure of the second case would still stand in the third, where
        // the mail store must be able to deny the folder.
        mail->ClearFailures();
    }
}

bool NeverCancel(std::uintptr_t) {
    return false;
}

TEST_F(MailAndAddressBook, CancelCheckerAndFiltersReachTheMembers) {
    chain->SetCancelStateChecker(&NeverCancel, 42);
    EXPECT_EQ(mail->GetCancelStateChecker(), &NeverCancel);
    EXPECT_EQ(book->GetCancelUserData(), 42u);

    // The filter reaches both members although its mask names mail alone. They keep copies, so an
    // object on the stack will do.
    CSizeFilter size(10);
    ASSERT_EQ(chain->AddFilter(&size, kKindMail), 0);
    DBFilterList copies;
    chain->GetFiltersList(copies);
    EXPECT_EQ(copies.size(), 2u); // the mail store's and the address book's
    chain->FreeFilterList(copies);
}

// The address book refuses to open; the chain must pass on its code and not leave the mail store
// open by itself.
TEST(ChainedSource, FailingNextSourceLeavesEverythingClosed) {
    auto* mail = new MemorySource(kMailMask);
    auto* book = new MemorySource(kAddressMask);
    book->FailOperation(MemorySource::Operation::Open, 0x10004);
    IDB* chain = new CChainedDB(mail, book);
    EXPECT_EQ(chain->Open(FORCE_READ, u""), 0x10004);
    EXPECT_FALSE(chain->isOpen());
    EXPECT_FALSE(mail->isOpen());
    FreeChainedDB(chain);
    EXPECT_EQ(chain, nullptr);
}

TEST(ChainedSource, ChainWithoutNextSourceActsLikeItsSource) {
    auto* mail = new MemorySource(kMailMask);
    const std::u16string inbox = mail->AddFolder(u"Inbox", u"", kKindMail);
    auto* chain = new CChainedDB(mail, nullptr);
    ASSERT_EQ(chain->Open(FORCE_READ, u""), 0);
    tvnItem::CMailItem message;
    message.SetcIdParent(inbox);
    ASSERT_EQ(chain->InsertItem(&message), 0);
    ItemList listed;
    ASSERT_EQ(chain->GetItemList(listed, inbox, kDetailFull, kKindMail), 0);
    EXPECT_EQ(listed.size(), 1u);
    chain->FreeList(listed);
    DWORD mask = 0;
    ASSERT_EQ(chain->GetSupportMask(mask), 0);
    EXPECT_EQ(mask, kMailMask);
    // CleanUp covers folders as well, so the Inbox goes with the mail and the count falls to 0.
    EXPECT_EQ(chain->CleanUp(), 0);
    EXPECT_EQ(mail->ItemCount(), 0u);
    EXPECT_EQ(chain->Close(), 0);
    EXPECT_FALSE(mail->isOpen());
    IDB* owned = chain;
    FreeChainedDB(owned);
}

TEST(ChainedSource, NestedChainsAreFreedAsOne) {
    // The next source is itself a chain, so one call through the outer pointer has to cover two
    // chains and three memory sources.
    IDB* nest =
        new CChainedDB(new MemorySource(kMailMask), new CChainedDB(new MemorySource(kAddressMask),
                                                                   new MemorySource(kKindFolder)));
    ASSERT_EQ(nest->Open(FORCE_READ, u""), 0);
    FreeChainedDB(nest);
    EXPECT_EQ(nest, nullptr);
}

} // namespace
