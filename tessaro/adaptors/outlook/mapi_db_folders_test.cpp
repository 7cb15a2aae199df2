// The folder side of the Outlook source on the stand-in profile.

#include "tessaro/adaptors/outlook/mapi_db_v2.h"

#include "platform/mapi/mapi_tags.h"
#include "tessaro/adaptors/outlook/test_support/outlook_test_profile.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <variant>
#include <vector>

namespace {

using namespace tvnDB;
using tvnDB::outlook_test::OutlookTestProfile;
using SF = platform::mapi::StandardFolder;
using Bytes = platform::mapi::EntryIdBytes;

// A profile with a small tree under the default inbox:
// Alpha (2 mails), Beta, Gamma (Eta, Zeta), CAFE (Inner).
class FolderTreeTest : public testing::Test {
protected:
    // The tree is built before the source opens, so the source meets a finished profile. The body
    // of a constructor can't use gtest's fatal ASSERT macros, so a failed Open is recorded by
    // EXPECT and the test body still runs.
    FolderTreeTest() {
        auto& builder = profile.Builder();
        inbox = profile.Folder(profile.Personal(), SF::Inbox);
        alpha = builder.AddFolder(inbox, u"Alpha");
        builder.AddMessage(alpha, "IPM.Note");
        builder.AddMessage(alpha, "IPM.Note");
        beta = builder.AddFolder(inbox, u"Beta");
        gamma = builder.AddFolder(inbox, u"Gamma");
        zeta = builder.AddFolder(gamma, u"Zeta");
        eta = builder.AddFolder(gamma, u"Eta");
        // Added last but expected second among its siblings: the listing tests want Gamma, CAFE,
        // Beta, Alpha, which is neither the order of creation nor its reverse. The name is also
        // made of hex digits, which lets it pass for an id.
        hexNamed = builder.AddFolder(inbox, u"CAFE");
        builder.AddFolder(hexNamed, u"Inner");
        // The flag that sets Beta apart from Alpha in the listing: 0x10 under the mask 0xF0,
        // against 0.
        builder.SetHasRules(beta, true);
        EXPECT_EQ(source.Open(0, u""), 0);
    }

    static std::u16string Text(const Bytes& id) { return OutlookTestProfile::Text(id); }

    // Copies the ids in list order, so the result stays usable after the list is freed.
    std::vector<std::u16string> Ids(const ItemList& list) const {
        std::vector<std::u16string> ids;
        for (const ISynchronizableItem* item : list)
            ids.push_back(item->GetcId());
        return ids;
    }

    // The cast is unchecked, so pass ids of folders. The pointer returned is the list's own item
    // and must be used before FreeList; an id that is not listed gives null.
    const tvnItem::CFolder* Find(const ItemList& list, const Bytes& id) const {
        for (const ISynchronizableItem* item : list) {
            if (item->GetcId() == Text(id))
                return static_cast<const tvnItem::CFolder*>(item);
        }
        return nullptr;
    }

    // The name as stored: wide, or 8-bit (Windows-1252) in the 8-bit store.
    std::u16string NameOf(const Bytes& id) const {
        // get_if gives null when the variant holds another type, so a store without the wide name
        // falls through to the 8-bit one. With neither present the result is an empty string.
        const auto name = profile.Builder().Get(id, PR_DISPLAY_NAME_W);
        if (const auto* text = std::get_if<std::u16string>(&name))
            return *text;
        const auto narrow = profile.Builder().Get(id, PR_DISPLAY_NAME_A);
        std::u16string widened;
        if (const auto* text = std::get_if<std::string>(&narrow)) {
            // Going through unsigned char keeps bytes above 0x7F positive: 0xFC becomes U+00FC,
            // where a signed char would widen to 0xFFFC. This suits characters whose Windows-1252
            // byte equals their Unicode value, as with the umlaut used below.
            for (const char c : *text)
                widened += static_cast<char16_t>(static_cast<unsigned char>(c));
        }
        return widened;
    }

    // Declared before the source, so it is built first and destroyed last. The source closes in
    // its destructor and still needs the profile then.
    OutlookTestProfile profile;
    CMAPIDBv2 source;
    Bytes inbox, alpha, beta, gamma, zeta, eta, hexNamed;
};

TEST_F(FolderTreeTest, TopFoldersAreThoseOfTheMailStoresDefaultFirst) {
    // The profile has three stores, but the public one is left out here, which leaves two entries
    // with the default store in front.
    ItemList roots;
    ASSERT_EQ(source.GetAllRoot(roots), 0);
    ASSERT_EQ(roots.size(), 2u);
    const auto* personal = static_cast<const tvnItem::CFolder*>(roots.front());
    const auto* archive = static_cast<const tvnItem::CFolder*>(roots.back());
    EXPECT_EQ(personal->GetcId(), profile.Id(SF::IpmSubtree));
    EXPECT_EQ(personal->GetcIdParent(), u"ROOT");
    EXPECT_EQ(personal->GetcNom(), u"Personal Folders");
    EXPECT_EQ(archive->GetcId(), Text(profile.Folder(profile.Archive(), SF::IpmSubtree)));
    EXPECT_EQ(archive->GetcNom(), u"Archive");
    EXPECT_EQ(archive->GetcSync(), 0x1000000u);
    EXPECT_GT(personal->GetcSubFolders(), 0);
    // For a top folder the size is expected to repeat the subfolder count, so it must not be read
    // as bytes. The cast avoids comparing signed with unsigned.
    EXPECT_EQ(personal->GetcSize(), static_cast<std::uint64_t>(personal->GetcSubFolders()));
    source.FreeList(roots);

    // Unlike GetAllRoot, this call does count the public store: three ids against two folders.
    std::list<std::u16string> ids;
    ASSERT_EQ(source.GetAllRootStoresID(ids), 0);
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_NE(std::find(ids.begin(), ids.end(), Text(profile.Folder(profile.Public(), SF::IpmSubtree))),
              ids.end());
    // Every top folder, public ones aside, is a default folder.
    EXPECT_TRUE(source.IsDefaultFolder(Text(profile.Folder(profile.Archive(), SF::IpmSubtree))));
    EXPECT_FALSE(source.IsDefaultFolder(Text(alpha)));
}

TEST_F(FolderTreeTest, TheWholeTreeListsDepthFirstSiblingsDescendingTopFoldersLast) {
    ItemList list;
    ASSERT_EQ(source.GetFolderList(list, u"ALL", -1), 0);
    const auto ids = Ids(list);
    // Gives the position of an id in the list, or the list's size when the id is absent. The check
    // on the public store below relies on that second case.
    const auto at = [&](const Bytes& id) {
        return std::find(ids.begin(), ids.end(), Text(id)) - ids.begin();
    };
    const auto inboxAt = at(inbox);
    // Seven folders lie below the inbox: Gamma, Zeta, Eta, CAFE, Inner, Beta and Alpha. The last
    // one therefore sits at inboxAt + 7, and the list must reach at least that far.
    ASSERT_LT(inboxAt + 7, static_cast<long>(ids.size()));
    // The inbox, then its whole subtree, siblings by descending name.
    EXPECT_EQ(at(gamma), inboxAt + 1);
    EXPECT_EQ(at(zeta), inboxAt + 2);
    EXPECT_EQ(at(eta), inboxAt + 3);
    EXPECT_EQ(at(hexNamed), inboxAt + 4);
    // The step from 4 to 6 leaves room for Inner, which follows its parent CAFE at inboxAt + 5.
    EXPECT_EQ(at(beta), inboxAt + 6);
    EXPECT_EQ(at(alpha), inboxAt + 7);
    ASSERT_GE(ids.size(), 2u);
    // Top folders come after everything beneath them, the default store's before the archive's.
    EXPECT_EQ(ids[ids.size() - 2], profile.Id(SF::IpmSubtree));
    EXPECT_EQ(ids.back(), Text(profile.Folder(profile.Archive(), SF::IpmSubtree)));
    EXPECT_EQ(at(profile.Folder(profile.Public(), SF::IpmSubtree)), static_cast<long>(ids.size()));

    const auto* listedAlpha = Find(list, alpha);
    ASSERT_NE(listedAlpha, nullptr);
    EXPECT_EQ(listedAlpha->GetcIdParent(), Text(inbox));
    EXPECT_EQ(listedAlpha->GetcNbSubItems(), 2);
    EXPECT_EQ(listedAlpha->GetcFlag() & 0xF0, 0u);
    EXPECT_EQ(Find(list, beta)->GetcFlag() & 0xF0, 0x10u);
    // Gamma has two subfolders, Zeta and Eta, yet 1 is expected, so for a listed folder this value
    // is not a count.
    EXPECT_EQ(Find(list, gamma)->GetcSubFolders(), 1);
    EXPECT_EQ(Find(list, gamma)->GetcDateModif().Get(), -1);

    // Pairs each standard folder with the item kind its listing must report. Inbox and Journal
    // share the value 2, so the kind alone does not tell those two apart.
    const struct {
        SF folder;
        int kind;
    } kinds[] = {{SF::Inbox, 2}, {SF::Calendar, 64}, {SF::Contacts, 4}, {SF::Tasks, 128},
                 {SF::Notes, 32}, {SF::Journal, 2}};
    for (const auto& k : kinds) {
        const auto* folder = Find(list, profile.Folder(profile.Personal(), k.folder));
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(folder->GetcItemType(), k.kind) << static_cast<int>(k.folder);
    }
    source.FreeList(list);
}

TEST_F(FolderTreeTest, DepthZeroListsTheDirectChildrenOfAnIdOrOfAName) {
    // The same parent is given once by id and once by a lower-case name, and both must yield the
    // same list.
    for (const std::u16string& parent : {Text(inbox), std::u16string(u"inbox")}) {
        SCOPED_TRACE(testing::PrintToString(parent));
        ItemList list;
        ASSERT_EQ(source.GetFolderList(list, parent, 0), 0);
        // Depth 0 stops at the first level, so Zeta, Eta and Inner are missing although their
        // parents are listed.
        EXPECT_EQ(Ids(list), (std::vector<std::u16string>{Text(gamma), Text(hexNamed), Text(beta),
                                                          Text(alpha)}));
        // Children of a folder given by name name the folder's id as parent.
        for (const ISynchronizableItem* item : list)
            EXPECT_EQ(item->GetcIdParent(), Text(inbox));
        source.FreeList(list);
    }
}

TEST_F(FolderTreeTest, ATextThatLooksLikeAnIdIsNeverTakenForAName) {
    // "CAFE" names a folder but reads as an entry id that opens nothing.
    ItemList list;
    // The folder CAFE does have a child, Inner. A lookup by name would list it, so an empty list
    // shows that the text was treated as an id. The call still reports success.
    EXPECT_EQ(source.GetFolderList(list, u"CAFE", 0), 0);
    EXPECT_TRUE(list.empty());
    // Nor is the id of a folder deleted meanwhile.
    const std::u16string gone = Text(eta);
    ASSERT_EQ(source.RemoveItem(gone, tvnItem::kKindFolder, 0), 0);
    EXPECT_FALSE(profile.Builder().Exists(eta));
    // The text kept from before the removal no longer opens anything. Here the answer is 1 rather
    // than 0, and the list stays empty.
    EXPECT_EQ(source.GetItemList(list, gone, kDetailIdentity, tvnItem::kKindMail), 1);
    EXPECT_TRUE(list.empty());
}

TEST_F(FolderTreeTest, FoldersAreCreatedOnceAndCarryTheirKindsClass) {
    tvnItem::CFolder projects;
    projects.SetcNom(u"Projects");
    projects.SetcIdParent(Text(inbox));
    // InsertItem writes back into the item it is given: the new id, the sync value and, further
    // down, the resolved parent are read from it afterwards. The builder is then asked directly,
    // so the check does not rest on the source's own view.
    ASSERT_EQ(source.InsertItem(&projects), 0);
    const auto children = profile.Builder().Subfolders(inbox);
    ASSERT_NE(std::find(children.begin(), children.end(), OutlookTestProfile::Bytes(projects.GetcId())),
              children.end());
    EXPECT_EQ(projects.GetcSync(), 0x1000000u);

    tvnItem::CFolder again;
    again.SetcNom(u"Projects");
    again.SetcIdParent(Text(inbox));
    // A second insert with the same name and parent succeeds and hands back the existing folder's
    // id instead of making a twin.
    ASSERT_EQ(source.InsertItem(&again), 0);
    EXPECT_EQ(again.GetcId(), projects.GetcId());

    tvnItem::CFolder people;
    people.SetcNom(u"People");
    // ROOT stands for the top folder of the default store. After the insert the item carries that
    // folder's real id as its parent.
    people.SetcIdParent(u"ROOT");
    people.SetcItemType(tvnItem::kKindContact);
    ASSERT_EQ(source.InsertItem(&people), 0);
    EXPECT_EQ(people.GetcIdParent(), profile.Id(SF::IpmSubtree));
    const Bytes peopleId = OutlookTestProfile::Bytes(people.GetcId());
    EXPECT_EQ(profile.Builder().ParentOf(peopleId), profile.Folder(profile.Personal(), SF::IpmSubtree));
    const auto className = profile.Builder().Get(peopleId, PR_CONTAINER_CLASS_A);
    // Checked first because std::get throws when the variant holds another type.
    ASSERT_TRUE(std::holds_alternative<std::string>(className));
    EXPECT_EQ(std::get<std::string>(className), "IPF.Contact");

    // The 8-bit store takes the name in its code page.
    tvnItem::CFolder greeting;
    greeting.SetcNom(u"Gr\u00fc\u00dfe");
    greeting.SetcIdParent(Text(profile.Folder(profile.Archive(), SF::Inbox)));
    ASSERT_EQ(source.InsertItem(&greeting), 0);
    EXPECT_EQ(NameOf(OutlookTestProfile::Bytes(greeting.GetcId())), u"Gr\u00fc\u00dfe");
    int state = 0;
    tvnItem::CFolder read;
    // The item starts with nothing but the id, so the name compared at the end must have come from
    // the store.
    read.SetcId(greeting.GetcId());
    ASSERT_EQ(source.SearchItem(&read, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchFound);
    EXPECT_EQ(read.GetcNom(), u"Gr\u00fc\u00dfe");
}

TEST_F(FolderTreeTest, UpdateRenamesAndMovesAFolderButNotADefaultFoldersName) {
    tvnItem::CFolder changed;
    changed.SetcNom(u"Beta two");
    changed.SetcIdParent(Text(inbox));
    // The item carries the new values while the second argument names the folder to change, so the
    // item needs no id of its own.
    ASSERT_EQ(source.UpdateItem(&changed, Text(beta), 1), 0);
    EXPECT_EQ(NameOf(beta), u"Beta two");

    // Moved and renamed in one update: both take.
    tvnItem::CFolder moved;
    moved.SetcNom(u"Gamma moved");
    moved.SetcIdParent(Text(alpha));
    ASSERT_EQ(source.UpdateItem(&moved, Text(gamma), 1), 0);
    // The id is taken from the item after the update, because a move may leave the folder under
    // another id than the one passed in. Both children must have come along.
    const Bytes movedId = OutlookTestProfile::Bytes(moved.GetcId());
    EXPECT_EQ(profile.Builder().ParentOf(movedId), alpha);
    EXPECT_EQ(NameOf(movedId), u"Gamma moved");
    EXPECT_EQ(profile.Builder().Subfolders(movedId).size(), 2u);

    tvnItem::CFolder inboxRenamed;
    inboxRenamed.SetcNom(u"Posteingang");
    inboxRenamed.SetcIdParent(profile.Id(SF::IpmSubtree));
    const std::u16string before = NameOf(inbox);
    // Renaming a default folder reports success but leaves the name as it was, so a caller can't
    // tell from the result that the name was kept.
    ASSERT_EQ(source.UpdateItem(&inboxRenamed, Text(inbox), 1), 0);
    EXPECT_EQ(NameOf(inbox), before);

    tvnItem::CFolder gone;
    gone.SetcNom(u"Nothing");
    // Two more hex digits add one byte to a valid id, which gives a well-formed text that names no
    // folder.
    EXPECT_EQ(source.UpdateItem(&gone, Text(eta) + u"00", 1), 0x10011);
    // With 2 as the last argument the call returns 0 and Alpha keeps its name.
    EXPECT_EQ(source.UpdateItem(&gone, Text(alpha), 2), 0);
    EXPECT_NE(NameOf(alpha), u"Nothing");
}

TEST_F(FolderTreeTest, MovesNeedADestinationAndReportWhereTheItemWent) {
    tvnItem::CFolder folder;
    folder.SetcId(Text(beta));
    folder.SetcIdParent(Text(inbox));
    // No destination: nothing moves (never to the outbox).
    EXPECT_EQ(source.MoveTo(&folder, u""), 0x10004);
    EXPECT_EQ(profile.Builder().ParentOf(beta), inbox);
    // A destination that does not exist moves nothing and says so.
    EXPECT_EQ(source.MoveTo(&folder, Text(eta) + u"00"), 0x1003E);
    EXPECT_EQ(folder.GetcIdParent(), Text(inbox));

    // A successful move updates both id and parent in the item. The same object can therefore be
    // moved again below, even across stores, without looking the folder up anew.
    ASSERT_EQ(source.MoveTo(&folder, Text(alpha)), 0);
    EXPECT_EQ(folder.GetcIdParent(), Text(alpha));
    EXPECT_EQ(profile.Builder().ParentOf(OutlookTestProfile::Bytes(folder.GetcId())), alpha);

    // Into another store: the folder is found under its new id.
    const Bytes archiveInbox = profile.Folder(profile.Archive(), SF::Inbox);
    ASSERT_EQ(source.MoveTo(&folder, Text(archiveInbox)), 0);
    EXPECT_EQ(folder.GetcIdParent(), Text(archiveInbox));
    const Bytes nowAt = OutlookTestProfile::Bytes(folder.GetcId());
    EXPECT_TRUE(profile.Builder().Exists(nowAt));
    EXPECT_EQ(profile.Builder().ParentOf(nowAt), archiveInbox);
}

TEST_F(FolderTreeTest, DefaultFoldersAndTopFoldersAreNotRemoved) {
    EXPECT_EQ(source.RemoveItem(Text(inbox), tvnItem::kKindFolder, 0), 0x1000F);
    EXPECT_EQ(source.RemoveItem(profile.Id(SF::IpmSubtree), tvnItem::kKindFolder, 0), 0x1000F);
    EXPECT_TRUE(profile.Builder().Exists(inbox));
    // An ordinary folder goes together with its subtree: removing Gamma takes Zeta with it.
    EXPECT_EQ(source.RemoveItem(Text(gamma), tvnItem::kKindFolder, 0), 0);
    EXPECT_FALSE(profile.Builder().Exists(gamma));
    EXPECT_FALSE(profile.Builder().Exists(zeta));

    std::u16string root;
    source.GetDefaultFolder(root, 10);
    // Both calls return 0, but just the first takes effect: code 10 now answers Alpha, while code
    // 4 still answers the profile's outbox. Alpha then counts as a default folder, which it did
    // not in a fresh profile.
    EXPECT_EQ(source.SetDefaultFolder(Text(alpha), 10), 0);
    EXPECT_EQ(source.SetDefaultFolder(Text(beta), 4), 0);
    std::u16string id;
    source.GetDefaultFolder(id, 10);
    EXPECT_EQ(id, Text(alpha));
    source.GetDefaultFolder(id, 4);
    EXPECT_EQ(id, profile.Id(SF::Outbox));
    EXPECT_TRUE(source.IsDefaultFolder(Text(alpha)));
}

TEST_F(FolderTreeTest, TheStoreOfAnItemAnswersItsOwnDefaultFolders) {
    // The mail lies in the archive, so the answers must be the archive's folders and not those of
    // the default store.
    const Bytes archiveInbox = profile.Folder(profile.Archive(), SF::Inbox);
    const Bytes message = profile.Builder().AddMessage(archiveInbox, "IPM.Note");
    tvnItem::CMailItem mail;
    mail.SetcId(Text(message));
    const struct {
        int code;
        SF folder;
    } cases[] = {{3, SF::DeletedItems}, {4, SF::Outbox}, {5, SF::SentItems}};
    for (const auto& c : cases) {
        int code = c.code;
        std::u16string id;
        EXPECT_EQ(source.GetDefaultFolderByItem(&mail, code, id), 0);
        EXPECT_EQ(id, Text(profile.Folder(profile.Archive(), c.folder)));
    }
    int notes = 6;
    // Filled beforehand so that the check below shows the failed call clearing the output instead
    // of leaving an old value in it.
    std::u16string id = u"x";
    EXPECT_EQ(source.GetDefaultFolderByItem(&mail, notes, id), 0x20010031);
    EXPECT_EQ(id, u"");
    int outbox = 4;
    // A null item is answered with an error code of its own, distinct from the one for an
    // unsupported folder code.
    EXPECT_EQ(source.GetDefaultFolderByItem(nullptr, outbox, id), 0x20010004);
}

} // namespace
