/*
 * Drives the folder tree against a small store and checks what it shows, what it moves and which
 * folders a synchronisation option keeps selected. The base fixture builds one mail tree before
 * each test; the tests of bookmarks, files, check boxes and repeated opening create another tree
 * on the same store. Many checks come in pairs, the tree on one side and the store, option or
 * message list on the other, since a change must reach both. The drop tests add an item list
 * beside the tree and send the mouse release to the list window, while the shared windows manager
 * holds the state of the drag.
 */
#include "tessaro/ui/lists/db_tree.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window_tree.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/items/folder.h"
#include "tessaro/sync/cache_sync_option.h"
#include "tessaro/ui/lists/db_list.h"
#include "tessaro/ui/lists/test_support/lists_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using lists_test::ListsFixture;

class DbTreeTest : public ::testing::Test {
protected:
    // Folders go into the store before Build_Tree runs, because the tree shows what the store held
    // when a level was loaded. A test that adds a folder later has to build again or create its
    // own tree.
    DbTreeTest() {
        GetLocalization().SetLanguage(1);
        fixture.AddFolder(u"projects", u"root", u"Projects", tvnItem::kKindMail);
        fixture.AddFolder(u"alpha", u"projects", u"Alpha", tvnItem::kKindMail);
        fixture.AddFolder(u"reports", u"root", u"Reports", tvnItem::kKindMail);
        // Shares its displayed name with the root's "reports" folder but sits under "work", so
        // moving "reports" to "work" meets a folder of the same name.
        fixture.AddFolder(u"work-reports", u"work", u"Reports", tvnItem::kKindMail);
        EXPECT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS, RECT{300, 0, 600, 400}, &fixture.frame, 1025));
        tree.SetWindowsManager(&fixture.manager);
        // With neither a second source nor an option this is a plain tree without check mode; the
        // fourth argument allows dragging, which the move tests need.
        tree.Build_Tree(fixture.store.get(), nullptr, 0, 1, nullptr, 230, 0);
    }

    // Gives null for an id that has no node, since the result code is ignored and the handle
    // starts as null. Tests use that null as proof that a folder is not loaded or has left the
    // tree.
    HTREEITEM Item(const std::u16string& id) {
        HTREEITEM item = nullptr;
        tree.findHTREEITEM(id, item);
        return item;
    }

    std::vector<std::u16string> Children(HTREEITEM parent) { return ChildrenIn(tree, parent); }
    // Static and given the tree as an argument, so that tests with a second tree can use it too.
    // Names come in sibling order, so a comparison with a vector checks the sorting and any
    // duplicates as well as the content.
    static std::vector<std::u16string> ChildrenIn(CDBTree& in, HTREEITEM parent) {
        std::vector<std::u16string> names;
        for (HTREEITEM child = in.GetChildItem(parent); child; child = in.GetNextSiblingItem(child))
            names.push_back(in.GetItemText(child));
        return names;
    }

    // Declared before the tree, so it is destroyed after it: the tree keeps plain pointers to the
    // store, the frame and the manager that live in the fixture.
    ListsFixture fixture;
    CDBTree tree;
};

TEST_F(DbTreeTest, TheMailTreeOpensTheMailRootAndLoadsOtherFoldersWhenTheyOpen) {
    HTREEITEM root = Item(u"root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Children(root), (std::vector<std::u16string>{u"Calendar", u"Contacts", u"Deleted Items", u"Inbox",
                                                           u"Projects", u"Reports", u"Sent Items"}));
    HTREEITEM inbox = Item(u"inbox");
    // An unopened folder that has sub-folders holds just the placeholder, which is what gives it
    // an expand button.
    EXPECT_EQ(Children(inbox), (std::vector<std::u16string>{PlaceholderText}));
    EXPECT_EQ(Item(u"work"), nullptr) << "not loaded before the inbox opens";
    tree.Expand(inbox, TVE_EXPAND);
    // The handler is called directly with a notification that carries nothing but the item. The
    // result starts at 1, so the 0 checked below can only have been written by the handler.
    NMTREEVIEWW expanding{};
    expanding.itemNew.hItem = inbox;
    LRESULT result = 1;
    tree.OnItemExpanding(&expanding.hdr, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Children(inbox), (std::vector<std::u16string>{u"Work"}));
    std::u16string id;
    // Checks the map in the other direction, from handle to id, for a node that was created by the
    // late load.
    EXPECT_EQ(tree.findID(Item(u"work"), id), 0);
    EXPECT_EQ(id, u"work");
    EXPECT_EQ(tree.GetSelectedOrFirstItem(), Item(u"calendar") ? tree.GetChildItem(tree.GetRootItem()) : nullptr);
}

TEST_F(DbTreeTest, FolderMovesThatCannotBeMadeAreRefusedWithTheirMessages) {
    struct Case {
        const char* name;
        const char16_t* dragged;
        const char16_t* target;
        int message;
    };
    const Case cases[] = {
        {"a default folder", u"inbox", u"projects", 1155},
        {"a top-level folder", u"root", u"projects", 1155},
        {"into its own sub-folder", u"projects", u"alpha", 1154},
        // The target's sub-folders are not loaded yet: the test loads them first.
        {"beside a folder of the same name", u"reports", u"work", 1156},
    };
    // Alpha and Work get nodes only once their parents are loaded, and each case looks its dragged
    // folder up in the tree, so both levels are filled before the loop.
    HTREEITEM projects = Item(u"projects");
    tree.Expand(projects, TVE_EXPAND);
    tree.ExpandFolder(projects, true);
    tree.ExpandFolder(Item(u"inbox"), true);
    for (const Case& c : cases) {
        fixture.messages.clear();
        // Each refusal shows one message box, so one answer is queued per case; clearing the list
        // first keeps the comparison below to this case's message.
        fixture.AnswerMessages(1);
        // A refused move also returns 0, so the result alone does not tell it from a completed
        // one. The message and the unchanged parent in the store are the real evidence.
        EXPECT_EQ(tree.MoveFolder(Item(c.dragged), c.target), 0) << c.name;
        EXPECT_EQ(fixture.messages, (std::vector<std::u16string>{GetLocalizedString(c.message)})) << c.name;
        tvnItem::CSuperItem folder(tvnItem::kKindFolder);
        int state = 0;
        fixture.store->SearchItem(c.dragged, &folder, &state, 1);
        EXPECT_NE(folder.GetIdParent(), c.target) << c.name;
    }
}

TEST_F(DbTreeTest, AFolderMoveChangesTheStoreAndTheTreeAndItsOldNodeLeavesWithItsItem) {
    tree.ExpandFolder(Item(u"inbox"), true);
    HTREEITEM old = Item(u"projects");
    // Counted after the inbox is loaded, so that Work's own node is already included and the
    // difference below comes from the move alone.
    const std::size_t nodes = tree.NodeCount();
    EXPECT_EQ(tree.MoveFolder(old, u"work"), 0);
    EXPECT_EQ(fixture.ParentOf(u"projects", tvnItem::kKindFolder), u"work");
    HTREEITEM moved = Item(u"projects");
    ASSERT_NE(moved, nullptr);
    // A move inserts a new item and deletes the old one, so a handle kept from before the move no
    // longer stands for the folder.
    EXPECT_NE(moved, old);
    EXPECT_EQ(tree.GetParentItem(moved), Item(u"work"));
    std::u16string id;
    EXPECT_EQ(tree.findID(old, id), CodeNodeNotFound) << "the deleted item's node is gone";
    // The moved folder's node replaces the old one; the target's sub-folder (loaded
    // before the tests) and the moved folder's sub-folder (loaded at its insertion) add one each.
    EXPECT_EQ(tree.NodeCount(), nodes + 2);
    EXPECT_TRUE(tree.IsSameStore(moved, Item(u"inbox")));
}

// The tree shows the store as it was when a folder was loaded; a synchronisation
// may have changed it since. A move acts on the store as it is now.
TEST_F(DbTreeTest, AFolderMoveChecksTheStoreAsItIsNowNotAsTheTreeShowsIt) {
    ActionManager controller;
    controller.SetCurrentDB(fixture.store.get());
    gActionManager = &controller;
    fixture.AddFolder(u"archive", u"root", u"Archive", tvnItem::kKindMail);
    // The fixture's tree was built before Archive existed; building again gives it a node.
    tree.Build_Tree(fixture.store.get(), nullptr, 0, 1, nullptr, 230, 0);
    // Changes the name in the store and tells the tree nothing, which imitates a synchronisation
    // running behind it. The item read from the store is edited through a const_cast and then
    // written back with UpdateItem.
    const auto rename = [this](const std::u16string& id, const std::u16string& name) {
        tvnItem::CSuperItem folder(tvnItem::kKindFolder);
        int state = 0;
        ASSERT_EQ(fixture.store->SearchItem(id, &folder, &state, 1), 0);
        const_cast<tvnItem::CFolder*>(dynamic_cast<const tvnItem::CFolder*>(folder.GetItem()))->SetcNom(name);
        ASSERT_EQ(fixture.store->UpdateItem(&folder, id, 1), 0);
    };
    const auto moveInStore = [this](const std::u16string& id, const std::u16string& parent) {
        tvnItem::CSuperItem folder(tvnItem::kKindFolder);
        int state = 0;
        ASSERT_EQ(fixture.store->SearchItem(id, &folder, &state, 1), 0);
        folder.SetcIdParent(parent);
        ASSERT_EQ(fixture.store->UpdateItem(&folder, id, 1), 0);
    };
    // Eight children here: the seven that the first test lists, plus Archive. After Reports has
    // moved away and Archive has been dropped, six must be left.
    const std::size_t topLevel = Children(Item(u"root")).size();

    // Moved by a synchronisation under the dragged folder's sub-folder: a move would make a loop.
    moveInStore(u"reports", u"alpha");
    fixture.AnswerMessages(1);
    tree.MoveFolder(Item(u"projects"), u"reports");
    EXPECT_EQ(fixture.messages, (std::vector<std::u16string>{GetLocalizedString(1154)}));
    EXPECT_EQ(fixture.ParentOf(u"projects", tvnItem::kKindFolder), u"root");
    // Put back under the root, so that the next step starts with the tree and the store in
    // agreement about Reports.
    moveInStore(u"reports", u"root");

    // Renamed by a synchronisation: the move keeps the new name.
    rename(u"reports", u"Quarterly");
    // The tree still shows "Reports". If the move wrote back a copy taken when the tree was
    // loaded, it would undo the rename in the store.
    EXPECT_EQ(tree.MoveFolder(Item(u"reports"), u"projects"), 0);
    tvnItem::CSuperItem moved(tvnItem::kKindFolder);
    int state = 0;
    fixture.store->SearchItem(u"reports", &moved, &state, 1);
    EXPECT_EQ(moved.GetIdParent(), u"projects");
    EXPECT_EQ(dynamic_cast<const tvnItem::CFolder*>(moved.GetItem())->GetcNom(), u"Quarterly");

    // Deleted by a synchronisation: nothing moves, nothing of it is shown again.
    ASSERT_EQ(fixture.store->RemoveItem(u"archive", tvnItem::kKindFolder, 1), 0);
    // ParentOf gives an empty string for a folder that is gone. Checking this before the move
    // makes the same check afterwards mean that the move did not write the folder back.
    ASSERT_EQ(fixture.ParentOf(u"archive", tvnItem::kKindFolder), u"");
    EXPECT_NE(tree.MoveFolder(Item(u"archive"), u"projects"), 0);
    EXPECT_EQ(fixture.ParentOf(u"archive", tvnItem::kKindFolder), u"");
    // The failed move also removes the node that had outlived its folder.
    EXPECT_EQ(Item(u"archive"), nullptr);

    // A dragged item whose node left the tree during the drag moves nothing and keeps the tree.
    EXPECT_NE(tree.MoveFolder(nullptr, u"projects"), 0);
    EXPECT_EQ(Children(Item(u"root")).size(), topLevel - 2) << "Reports moved, Archive gone, the rest kept";
    // The controller is a local object, so the global pointer is cleared before it goes out of
    // scope.
    gActionManager = nullptr;
}

// A tree that opens folders itself, as the main window has it do.
class ReflectingTree : public CDBTree {
protected:
    DECLARE_MESSAGE_MAP()
};

// The parent window reflects TVN_ITEMEXPANDING back to the control, so a TVM_EXPAND message
// reaches OnItemExpanding without the test calling it.
BEGIN_MESSAGE_MAP(ReflectingTree, CDBTree)
ON_NOTIFY_REFLECT(TVN_ITEMEXPANDING, &ReflectingTree::OnItemExpanding)
END_MESSAGE_MAP()

// Loading a folder opens the folder holding the inbox and lets waiting messages
// run; an open of the same folder clicked meanwhile loads nothing twice.
TEST_F(DbTreeTest, AFolderOpenedAgainWhileItLoadsShowsEachSubFolderOnce) {
    fixture.AddFolder(u"outer", u"root", u"Outer", tvnItem::kKindMail);
    fixture.AddFolder(u"zeta", u"outer", u"Zeta", tvnItem::kKindMail);
    fixture.AddFolder(u"deep", u"zeta", u"Deep", tvnItem::kKindMail);
    // Making Deep the default folder puts it two levels below Outer, so loading Outer has to go on
    // opening folders towards it and gives waiting messages a chance to run.
    fixture.store->SetDefaultFolder(u"deep", 1);
    ReflectingTree reflecting;
    ASSERT_TRUE(reflecting.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS, RECT{0, 0, 200, 300}, &fixture.frame, 1028));
    reflecting.Build_Tree(fixture.store.get(), nullptr, 0, 1, nullptr, 230, 0);
    HTREEITEM root = nullptr;
    reflecting.findHTREEITEM(u"root", root);
    ASSERT_NE(root, nullptr);
    reflecting.ExpandFolder(root, true);
    HTREEITEM outer = nullptr;
    reflecting.findHTREEITEM(u"outer", outer);
    ASSERT_NE(outer, nullptr);
    ::PostMessageW(reflecting.GetSafeHwnd(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(outer));
    // The expand message posted just before is still in the queue when this load starts. It is
    // handled either in the middle of the load or by RunUntilIdle; a second load of the same level
    // would show Zeta twice.
    reflecting.ExpandFolder(outer, true);
    fixture.driver.RunUntilIdle();
    EXPECT_EQ(ChildrenIn(reflecting, outer), (std::vector<std::u16string>{u"Zeta"}));
}

TEST_F(DbTreeTest, DeletingAnItemDropsTheNodesOfEverythingUnderIt) {
    HTREEITEM projects = Item(u"projects");
    tree.ExpandFolder(projects, true);
    HTREEITEM alpha = Item(u"alpha");
    ASSERT_NE(alpha, nullptr);
    const std::size_t nodes = tree.NodeCount();
    tree.DeleteItem(projects);
    // Two nodes go, Projects and its loaded child Alpha, although only Projects was passed to
    // DeleteItem.
    EXPECT_EQ(tree.NodeCount(), nodes - 2);
    std::u16string id;
    // The old handle serves just as a search key here; its item no longer exists.
    EXPECT_EQ(tree.findID(alpha, id), CodeNodeNotFound);
    EXPECT_EQ(Item(u"alpha"), nullptr);
}

TEST_F(DbTreeTest, TheFavouritesTreeShowsItsDefaultFolderOpenWithItsImage) {
    fixture.AddFolder(u"favourites", u"ROOT", u"Favorites", tvnItem::kKindBookmark);
    fixture.AddFolder(u"news", u"favourites", u"News", tvnItem::kKindBookmark);
    fixture.AddFolder(u"papers", u"news", u"Papers", tvnItem::kKindBookmark);
    fixture.store->SetDefaultFolder(u"favourites", 11);
    CDBTree favourites;
    ASSERT_TRUE(favourites.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 300}, &fixture.frame, 1026));
    // The mask holds bookmarks alone, so the mail folders of the same store must stay out of this
    // tree.
    favourites.Build_Tree(fixture.store.get(), nullptr, 0, 0, nullptr, tvnItem::kKindBookmark, 0);
    const auto children = [&](HTREEITEM parent) {
        std::vector<std::u16string> names;
        for (HTREEITEM child = favourites.GetChildItem(parent); child; child = favourites.GetNextSiblingItem(child))
            names.push_back(favourites.GetItemText(child));
        return names;
    };
    // Asks for the image field only, through TVIF_IMAGE, and returns the index that the item is
    // drawn with.
    const auto image = [&](HTREEITEM item) {
        TVITEMW data{};
        data.mask = TVIF_IMAGE;
        data.hItem = item;
        favourites.GetItem(&data);
        return data.iImage;
    };
    HTREEITEM top = favourites.GetRootItem();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(favourites.GetItemText(top), u"Favorites");
    EXPECT_EQ(favourites.GetNextSiblingItem(top), nullptr) << "mail folders are not shown";
    EXPECT_EQ(image(top), 18);
    // The default folder is the one opened: its sub-folders are there, theirs wait.
    ASSERT_EQ(children(top), (std::vector<std::u16string>{u"News"}));
    HTREEITEM news = favourites.GetChildItem(top);
    EXPECT_EQ(image(news), 0) << "only a top-level favourites folder has the favourites image";
    EXPECT_EQ(children(news), (std::vector<std::u16string>{PlaceholderText}));
    favourites.ExpandFolder(news, true);
    EXPECT_EQ(children(news), (std::vector<std::u16string>{u"Papers"}));
}

// The files tree shows each drive as the folder it is mounted on: C: is "/"; a
// letter of no drive of this computer stays as it is, and folders keep their names.
TEST_F(DbTreeTest, TheFilesTreeShowsDrivesAsTheirFoldersOnTheDisk) {
    fixture.AddFolder(u"C:", u"ROOT", u"C:", tvnItem::kKindFile);
    fixture.AddFolder(u"C:\\home", u"C:", u"home", tvnItem::kKindFile);
    fixture.AddFolder(u"Q:", u"ROOT", u"Q:", tvnItem::kKindFile);
    CDBTree files;
    ASSERT_TRUE(files.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 300}, &fixture.frame, 1027));
    files.Build_Tree(fixture.store.get(), nullptr, 0, 0, nullptr, tvnItem::kKindFile, 0);
    HTREEITEM computer = files.GetRootItem();
    ASSERT_NE(computer, nullptr);
    // Only the displayed text of the C: drive changes; Q: keeps its letter because it matches no
    // drive of this computer.
    EXPECT_EQ(ChildrenIn(files, computer), (std::vector<std::u16string>{u"/", u"Q:"}));
    HTREEITEM drive = files.GetChildItem(computer);
    files.ExpandFolder(drive, true);
    EXPECT_EQ(ChildrenIn(files, drive), (std::vector<std::u16string>{u"home"}));
    HTREEITEM found = nullptr;
    // Looking the drive up by "C:" still works although the item reads "/", so code that goes by
    // ids is not affected by the display name.
    EXPECT_EQ(files.findHTREEITEM(u"C:", found), 0);
    EXPECT_EQ(found, drive) << "the node keeps the drive's id";
}

// In check mode the boxes show the option's selection and every check keeps it in step.
TEST_F(DbTreeTest, ChecksFollowTheOptionAndGreyTheParentsOfCheckedFolders) {
    tvnSync::CCacheSyncOption option;
    tvnItem::CSuperItem work(tvnItem::kKindFolder);
    int state = 0;
    fixture.store->SearchItem(u"work", &work, &state, 1);
    option.AddFolder(dynamic_cast<const tvnItem::CFolder*>(work.GetItem()));
    CDBTree checks;
    ASSERT_TRUE(checks.Create(WS_CHILD | WS_VISIBLE | TVS_CHECKBOXES, RECT{0, 0, 200, 300}, &fixture.frame, 1027));
    // The same store is passed as both sources: a second source together with an option is what
    // turns check mode on.
    checks.Build_Tree(fixture.store.get(), fixture.store.get(), 0, 0, &option, 230, 0);
    HTREEITEM inbox = nullptr;
    checks.findHTREEITEM(u"inbox", inbox);
    ASSERT_NE(inbox, nullptr);
    EXPECT_FALSE(checks.GetCheck(inbox));
    // Work has no node yet at this point, so the grey state must come from searching the store and
    // the option rather than the loaded children.
    EXPECT_TRUE(checks.GetGrayed(inbox)) << "a selected sub-folder greys its parent";
    checks.ExpandFolder(inbox, true);
    HTREEITEM workItem = nullptr;
    checks.findHTREEITEM(u"work", workItem);
    EXPECT_TRUE(checks.GetCheck(workItem));

    // One uncheck has three effects, tested in turn: the box clears, the folder leaves the option,
    // and the inbox loses its grey state because no selected folder is left below it.
    checks.SetFolderCheck(workItem, 0);
    EXPECT_FALSE(checks.GetCheck(workItem));
    EXPECT_FALSE(option.isSelected(dynamic_cast<const tvnItem::CFolder*>(work.GetItem())));
    EXPECT_FALSE(checks.GetGrayed(inbox)) << "the parent is recomputed from its children";

    checks.SetFolderCheck(inbox, 1);
    EXPECT_TRUE(checks.GetCheck(inbox));
    HTREEITEM root = nullptr;
    checks.findHTREEITEM(u"root", root);
    EXPECT_TRUE(checks.GetGrayed(root));
    checks.UncheckFolders(tvnItem::kKindMail);
    EXPECT_FALSE(checks.GetCheck(inbox));
    // The option fills this list and takes it back through FreeFolderList, so each
    // GetSelectedFolderList here is paired with that call.
    tvnSync::FolderList selected;
    option.GetSelectedFolderList(selected);
    EXPECT_TRUE(selected.empty());
    option.FreeFolderList(selected);
}

// Turning kinds off clears their checks and their whole selection, folders not yet
// loaded included; a folder of several kinds stays while one of them is still wanted.
TEST_F(DbTreeTest, RefreshingTheChecksDropsOnlyFoldersWhoseKindsAllLieInTheMask) {
    // Has two kinds, so a mask of mail alone does not cover it. It stays checked after the first
    // refresh and is dropped by the second, whose mask holds both.
    fixture.AddFolder(u"shared", u"root", u"Shared", tvnItem::kKindMail | tvnItem::kKindContact);
    tvnSync::CCacheSyncOption option;
    // Returns an owning pointer because the CFolder that data() hands out lies inside the item;
    // the items must live as long as the checks on the option.
    const auto folder = [&](const std::u16string& id) {
        auto item = std::make_unique<tvnItem::CSuperItem>(tvnItem::kKindFolder);
        int state = 0;
        fixture.store->SearchItem(id, item.get(), &state, 1);
        return item;
    };
    const auto data = [](const std::unique_ptr<tvnItem::CSuperItem>& item) {
        return dynamic_cast<const tvnItem::CFolder*>(item->GetItem());
    };
    const auto inbox = folder(u"inbox"), work = folder(u"work"), shared = folder(u"shared"),
               contacts = folder(u"contacts");
    for (const auto* selected : {&inbox, &work, &shared, &contacts})
        option.AddFolder(data(*selected));
    CDBTree checks;
    ASSERT_TRUE(checks.Create(WS_CHILD | WS_VISIBLE | TVS_CHECKBOXES, RECT{0, 0, 200, 300}, &fixture.frame, 1027));
    checks.Build_Tree(fixture.store.get(), fixture.store.get(), 0, 0, &option, 230, 0);
    HTREEITEM inboxItem = nullptr, sharedItem = nullptr, workItem = nullptr;
    checks.findHTREEITEM(u"inbox", inboxItem);
    checks.findHTREEITEM(u"shared", sharedItem);
    ASSERT_TRUE(inboxItem && sharedItem);
    // Makes sure Work has no node, so that its later removal from the option cannot be the result
    // of clearing a box in the tree.
    ASSERT_NE(checks.findHTREEITEM(u"work", workItem), 0) << "the sub-folder is not loaded yet";
    ASSERT_TRUE(checks.GetCheck(inboxItem) && checks.GetCheck(sharedItem));

    checks.RefreshFolderChecks(tvnItem::kKindMail);
    EXPECT_FALSE(checks.GetCheck(inboxItem));
    EXPECT_TRUE(checks.GetCheck(sharedItem));
    EXPECT_FALSE(option.isSelected(data(inbox)));
    EXPECT_FALSE(option.isSelected(data(work))) << "a folder not loaded in the tree leaves the selection too";
    EXPECT_TRUE(option.isSelected(data(shared)));
    EXPECT_TRUE(option.isSelected(data(contacts)));

    checks.RefreshFolderChecks(tvnItem::kKindMail | tvnItem::kKindContact);
    EXPECT_FALSE(checks.GetCheck(sharedItem));
    tvnSync::FolderList left;
    option.GetSelectedFolderList(left);
    EXPECT_TRUE(left.empty());
    option.FreeFolderList(left);
}

// A mail dragged from the list and released over a folder moves at the release,
// once; nothing of the drag is left for a later mouse move or a later drag.
class ListDropTest : public DbTreeTest {
protected:
    // The mails are stored before ShowItems fills the list. The inbox is selected in the tree as
    // the list's current folder, which the test of a release on the selected folder depends on.
    ListDropTest() {
        fixture.manager.cDisplay = tvnItem::kKindMail;
        EXPECT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT{0, 0, 300, 400}, &fixture.frame, 1002));
        list.Initialize(fixture.store.get(), fixture.sync.get(), nullptr, &fixture.manager);
        list.SetItemType(tvnItem::kKindMail);
        fixture.AddMail(u"m1", u"inbox", u"First");
        fixture.AddMail(u"m2", u"inbox", u"Second");
        list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
        tree.SelectItem(Item(u"inbox"));
    }

    // Finds a row by the id text in column 1, so the tests do not depend on the order of the rows;
    // -1 means the mail is not listed.
    int RowOf(const std::u16string& id) {
        for (int row = 0; row < list.GetItemCount(); ++row)
            if (list.GetItemText(row, 1) == id)
                return row;
        return -1;
    }

    // Selects exactly the wanted row and clears the others, because a drag takes the selected
    // mails with it, then calls the handler as the list's notification would.
    void BeginDrag(const std::u16string& id) {
        for (int row = 0; row < list.GetItemCount(); ++row)
            list.SetItemState(row, row == RowOf(id) ? LVIS_SELECTED : 0, LVIS_SELECTED);
        NMLISTVIEW begin{};
        begin.hdr.code = LVN_BEGINDRAG;
        begin.iItem = RowOf(id);
        LRESULT result = 0;
        list.OnBegindrag(&begin.hdr, &result);
    }

    // The point of a tree item in the list's client coordinates.
    POINT OverTreeItem(HTREEITEM item) {
        RECT rect{};
        tree.GetItemRect(item, &rect, TRUE);
        POINT point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        ::ClientToScreen(tree.GetSafeHwnd(), &point);
        ::ScreenToClient(list.GetSafeHwnd(), &point);
        return point;
    }

    void Release(POINT point) {
        ::SendMessageW(list.GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(point.x, point.y));
        // The release itself is handled inside SendMessage; this runs whatever it posted, so the
        // checks see the finished state.
        fixture.driver.RunUntilIdle();
    }

    CDBList list;
};

TEST_F(ListDropTest, AMailReleasedOverAFolderMovesThereOnceAtTheRelease) {
    BeginDrag(u"m1");
    Release(OverTreeItem(Item(u"sent")));
    EXPECT_EQ(fixture.ParentOf(u"m1", tvnItem::kKindMail), u"sent");
    // One entry means one refresh for the whole drop. The same count after the later mouse move
    // shows that the drop was not carried out again.
    EXPECT_EQ(fixture.manager.refreshed, (std::vector<int>{tvnItem::kKindMail}));
    EXPECT_TRUE(fixture.manager.cDraggedIds.empty());
    EXPECT_FALSE(fixture.manager.cDragFromList);
    EXPECT_FALSE(fixture.manager.cDragOverTree);

    // Later moves over the tree do nothing more.
    POINT over{10, 10};
    ::SendMessageW(tree.GetSafeHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(over.x, over.y));
    EXPECT_EQ(fixture.manager.refreshed.size(), 1u);
    EXPECT_EQ(fixture.ParentOf(u"m2", tvnItem::kKindMail), u"inbox");
}

TEST_F(ListDropTest, ADragEndedElsewhereLeavesNothingForTheNextDrag) {
    BeginDrag(u"m1");
    Release(POINT{50, 50}); // over the list itself
    EXPECT_TRUE(fixture.manager.cDraggedIds.empty());
    EXPECT_FALSE(fixture.manager.cDragFromList);
    // A release on the folder already selected moves nothing either.
    BeginDrag(u"m1");
    Release(OverTreeItem(Item(u"inbox")));
    EXPECT_TRUE(fixture.manager.cDraggedIds.empty());
    EXPECT_EQ(fixture.ParentOf(u"m1", tvnItem::kKindMail), u"inbox");

    // Stale ids of an earlier drag never travel with a new one.
    fixture.manager.cDraggedIds.push_back(u"m1");
    BeginDrag(u"m2");
    Release(OverTreeItem(Item(u"sent")));
    EXPECT_EQ(fixture.ParentOf(u"m2", tvnItem::kKindMail), u"sent");
    EXPECT_EQ(fixture.ParentOf(u"m1", tvnItem::kKindMail), u"inbox");
}

// A mail of the drag removed by a synchronisation meanwhile: the others still move,
// the first failure is answered, and the lists are refreshed whatever its place.
TEST_F(ListDropTest, AMailGoneDuringTheDragLeavesTheOthersMovedAndTheListsRefreshed) {
    // Runs once with the first mail missing and once with the second, so that a failure at either
    // place is shown neither to stop the remaining move nor to skip the refresh.
    for (const char16_t* gone : {u"m1", u"m2"}) {
        const std::u16string stays = std::u16string(gone) == u"m1" ? u"m2" : u"m1";
        list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
        fixture.manager.refreshed.clear();
        for (int row = 0; row < list.GetItemCount(); ++row)
            list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        NMLISTVIEW begin{};
        begin.hdr.code = LVN_BEGINDRAG;
        begin.iItem = 0;
        LRESULT result = 0;
        list.OnBegindrag(&begin.hdr, &result);
        ASSERT_EQ(fixture.manager.cDraggedIds.size(), 2u);
        fixture.manager.cDragKind = tvnItem::kKindMail;
        ASSERT_EQ(fixture.store->RemoveItem(gone, tvnItem::kKindMail, 0), 0);
        // Called directly, without a mouse release, to get at its result: not 0 because one mail
        // failed, even though the other one has moved.
        EXPECT_NE(tree.DropListItems(Item(u"sent")), 0) << "gone: " << (gone[1] == u'1' ? 1 : 2);
        EXPECT_EQ(fixture.ParentOf(stays, tvnItem::kKindMail), u"sent");
        EXPECT_EQ(fixture.manager.refreshed, (std::vector<int>{tvnItem::kKindMail}))
            << "gone: " << (gone[1] == u'1' ? 1 : 2);
        // Both back for the next case.
        fixture.AddMail(gone, u"inbox", u"Again");
        // The surviving mail was moved to Sent, so its parent is set back to the inbox in the
        // store; the next round's ShowItems then lists both mails again.
        tvnItem::CSuperItem back(tvnItem::kKindMail);
        int state = 0;
        fixture.store->SearchItem(stays, &back, &state, 1);
        back.SetcIdParent(u"inbox");
        fixture.store->UpdateItem(&back, stays, 1);
    }
}

TEST_F(ListDropTest, MailsReleasedOverTheMailRootAreRefusedWithMessage1159) {
    // The answer is queued before the drag because the refusal opens its message box during the
    // release.
    fixture.AnswerMessages(1);
    BeginDrag(u"m1");
    Release(OverTreeItem(Item(u"root")));
    EXPECT_EQ(fixture.messages, (std::vector<std::u16string>{GetLocalizedString(1159)}));
    EXPECT_EQ(fixture.ParentOf(u"m1", tvnItem::kKindMail), u"inbox");
    // The busy count must be back at 0 after a refusal too; the bar ignores clicks while it is
    // set.
    EXPECT_EQ(fixture.manager.cBusy, 0);
}

} // namespace
