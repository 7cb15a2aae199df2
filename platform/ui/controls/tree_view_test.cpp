/*
 * Drives a tree view from outside, through window messages and simulated mouse and keyboard input,
 * and checks what it tells its parent, what state it reports and what it draws. The fixture
 * records the tree's notifications in order and then passes each to a reply the running test may
 * set, which is how vetoes and calls made from inside a notification are tried. Each new tree
 * replaces the fixture's item handles and empties the record. Anything needed from an earlier tree
 * must therefore be read before the next is built.
 */
#include "platform/ui/controls/tree_view_messages.h"
#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <set>
#include <vector>

namespace platform::testing {
namespace {

// The codes that enter the record. Others, such as NM_CUSTOMDRAW, still reach the test's reply but
// stay out of the list, so repainting cannot disturb an exact comparison of sequences.
constexpr UINT TreeNotifications[] = {TVN_SELCHANGINGW,  TVN_SELCHANGEDW,     TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW,
                                      TVN_BEGINDRAGW,    TVN_DELETEITEMW,     TVN_BEGINLABELEDITW, TVN_ENDLABELEDITW,
                                      TVN_KEYDOWN,       NM_CLICK,            NM_DBLCLK,           NM_RCLICK};

// A notification as the parent saw it: the item it is about (the new one,
// or the old one for a deletion), the one before and the action.
struct TreeSeen {
    // The one member without a default, so TreeSeen{NM_CLICK} describes a notification with no
    // items and action 0.
    UINT code;
    HTREEITEM item = nullptr;
    HTREEITEM old = nullptr;
    UINT action = 0;
    // Memberwise equality lets a test compare a whole vector of records at once, order included.
    bool operator==(const TreeSeen&) const = default;
};

// Puts a recorder between the tree and the test. Tests read seen_ for what was told and assign
// answer to choose the reply.
class TreeViewTest : public ControlFixture {
protected:
    TreeViewTest() {
        answerNotify = [this](NMHDR& header) -> LRESULT {
            if (std::find(std::begin(TreeNotifications), std::end(TreeNotifications), header.code) ==
                std::end(TreeNotifications))
                return answer ? answer(header) : 0;
            TreeSeen seen{header.code};
            // The structure behind the header depends on the code. Label edits bring an
            // NMTVDISPINFOW, whose item lies where an NMTREEVIEWW has its action and itemOld, so
            // the code must be checked before the cast. Key and plain mouse notifications are kept
            // as a bare code.
            if (header.code == TVN_BEGINLABELEDITW || header.code == TVN_ENDLABELEDITW) {
                seen.item = reinterpret_cast<NMTVDISPINFOW&>(header).item.hItem;
            } else if (header.code == TVN_DELETEITEMW) {
                seen.item = reinterpret_cast<NMTREEVIEWW&>(header).itemOld.hItem;
            } else if (header.code != TVN_KEYDOWN && header.code != NM_CLICK && header.code != NM_DBLCLK &&
                       header.code != NM_RCLICK) {
                const auto& change = reinterpret_cast<NMTREEVIEWW&>(header);
                seen = TreeSeen{header.code, change.itemNew.hItem, change.itemOld.hItem, change.action};
            }
            // Recorded before the reply runs. If the reply makes the tree notify again, those
            // records follow this one, in the order the parent was told.
            seen_.push_back(seen);
            return answer ? answer(header) : 0;
        };
    }

    // The parent outlives this fixture's members; what its items tell it then is no longer seen.
    ~TreeViewTest() override { answerNotify = nullptr; }

    // The text is taken by value because pszText points to mutable characters and needs a buffer
    // that lives through the call. The result is null when the tree refuses the item.
    static HTREEITEM Add(HWND tree, HTREEITEM parent, std::u16string text, HTREEITEM after = TVI_LAST,
                         LPARAM data = 0) {
        TVINSERTSTRUCTW insert{};
        insert.hParent = parent;
        insert.hInsertAfter = after;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM;
        insert.item.pszText = text.data();
        insert.item.lParam = data;
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    }

    // "Documents" holding "Letters" and "Taxes", then "Pictures".
    HWND Tree(DWORD style, DWORD exStyle = 0) {
        HWND tree = Create(WC_TREEVIEW, TVS_HASBUTTONS | TVS_LINESATROOT | WS_BORDER | style, u"", 300,
                           RECT{10, 10, 260, 200}, exStyle);
        // These members are overwritten on each call. After a second tree is built, the names
        // refer to its items and no longer to the first tree's.
        documents = Add(tree, TVI_ROOT, u"Documents", TVI_LAST, 1);
        letters = Add(tree, documents, u"Letters", TVI_LAST, 2);
        taxes = Add(tree, documents, u"Taxes", TVI_LAST, 3);
        pictures = Add(tree, TVI_ROOT, u"Pictures", TVI_LAST, 4);
        // Whatever building the tree told the parent is dropped, so a test's record starts with
        // its own first action.
        ClearNotifications();
        seen_.clear();
        return tree;
    }

    static HTREEITEM NextOf(HWND tree, HTREEITEM item, UINT relation) {
        return reinterpret_cast<HTREEITEM>(
            SendMessageW(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
    }

    static std::u16string TextAt(HWND tree, HTREEITEM item) {
        // Zeroed beforehand, so a read that the tree refuses gives an empty string. The check on a
        // deleted item's text relies on this.
        char16_t buffer[64] = {};
        TVITEMW read{};
        read.mask = TVIF_TEXT;
        read.hItem = item;
        read.pszText = buffer;
        read.cchTextMax = 64;
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&read));
        return buffer;
    }

    // Here the item goes in wParam and the mask in lParam, unlike the messages that carry the item
    // in lParam.
    static UINT StateOf(HWND tree, HTREEITEM item, UINT mask) {
        return static_cast<UINT>(SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask));
    }

    static RECT RectOf(HWND tree, HTREEITEM item, bool label) {
        RECT rect{};
        // TVM_GETITEMRECT expects the handle in the first bytes of the rectangle it will fill.
        // Copying bytes avoids writing a pointer through a RECT, which has a different type and
        // may have a weaker alignment.
        std::copy_n(reinterpret_cast<const unsigned char*>(&item), sizeof(item), reinterpret_cast<unsigned char*>(&rect));
        EXPECT_EQ(SendMessageW(tree, TVM_GETITEMRECT, label ? TRUE : FALSE, reinterpret_cast<LPARAM>(&rect)), TRUE);
        return rect;
    }

    // A few pixels inside the label's top left corner. The item has to be showing, since the
    // label's rectangle is asked for first.
    static POINT LabelPoint(HWND tree, HTREEITEM item) {
        const RECT label = RectOf(tree, item, true);
        return POINT{label.left + 5, label.top + 2};
    }

    // A point of the item's row left of its label, where the button or box is.
    static POINT HitPoint(HWND tree, HTREEITEM item, UINT wanted) {
        // Tries the row's middle height pixel by pixel from the left and returns the first point
        // whose flags equal the wanted one exactly. The tree's own hit test finds the place, so
        // tests hold no button or box coordinates and work in a mirrored tree too.
        const RECT row = RectOf(tree, item, false);
        for (int x = row.left; x < row.right; ++x) {
            TVHITTESTINFO hit{};
            hit.pt = POINT{x, (row.top + row.bottom) / 2};
            SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
            if (hit.hItem == item && hit.flags == wanted)
                return hit.pt;
        }
        // A helper that returns a value cannot use a fatal assertion, so the failure is noted and
        // the test goes on with the point 0,0.
        ADD_FAILURE() << "no such place";
        return POINT{};
    }

    HTREEITEM documents = nullptr;
    HTREEITEM letters = nullptr;
    HTREEITEM taxes = nullptr;
    HTREEITEM pictures = nullptr;
    std::vector<TreeSeen> seen_;
    // The current test's reply to a notification. While it is empty the parent answers 0, which
    // vetoes nothing and refuses a finished label edit.
    std::function<LRESULT(NMHDR&)> answer;
};

TEST_F(TreeViewTest, ItemsGoWhereInsertionSaysAndAreFoundByTheirRelations) {
    struct Case {
        const char* name;
        int after;  // -1 first, -2 last, -3 sorted, else after that child
        std::vector<std::u16string> expected;
    };
    // The sorted case uses a lower-case "mail" on purpose. By plain character values 'm' (0x6D)
    // comes after 'T' (0x54) and the item would land last; finding it between Letters and Taxes
    // shows that the order ignores case.
    const Case cases[] = {
        {"first", -1, {u"Mail", u"Letters", u"Taxes"}},
        {"last", -2, {u"Letters", u"Taxes", u"Mail"}},
        {"sorted", -3, {u"Letters", u"mail", u"Taxes"}},
        {"after the first", 0, {u"Letters", u"Mail", u"Taxes"}},
    };
    for (const Case& c : cases) {
        HWND tree = Tree(0);
        // Has to come after the call to Tree, because letters must be the handle from this round's
        // tree.
        const HTREEITEM after = c.after == -1 ? TVI_FIRST : c.after == -2 ? TVI_LAST : c.after == -3 ? TVI_SORT : letters;
        const HTREEITEM mail = Add(tree, documents, c.after == -3 ? u"mail" : u"Mail", after);
        ASSERT_NE(mail, nullptr) << c.name;
        std::vector<std::u16string> order;
        // TVGN_CHILD gives the first child and TVGN_NEXT each following sibling, with null after
        // the last, so the loop reads the children in their stored order.
        for (HTREEITEM child = NextOf(tree, documents, TVGN_CHILD); child != nullptr; child = NextOf(tree, child, TVGN_NEXT))
            order.push_back(TextAt(tree, child));
        EXPECT_EQ(order, c.expected) << c.name;
        EXPECT_EQ(NextOf(tree, mail, TVGN_PARENT), documents) << c.name;
        DestroyWindow(tree);
    }

    HWND tree = Tree(0);
    // Documents is closed, yet its two children are counted: the count is of items held, not of
    // items showing.
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(NextOf(tree, nullptr, TVGN_ROOT), documents);
    EXPECT_EQ(NextOf(tree, documents, TVGN_NEXT), pictures);
    EXPECT_EQ(NextOf(tree, pictures, TVGN_PREVIOUS), documents);
    EXPECT_EQ(NextOf(tree, documents, TVGN_PREVIOUS), nullptr);
    // A top-level item reports no parent; the tree's inner root is not handed out.
    EXPECT_EQ(NextOf(tree, documents, TVGN_PARENT), nullptr);
    EXPECT_EQ(NextOf(tree, taxes, TVGN_CHILD), nullptr);
    EXPECT_EQ(NextOf(tree, nullptr, TVGN_CARET), nullptr);
    // Closed items hide their children from the visible order.
    EXPECT_EQ(NextOf(tree, documents, TVGN_NEXTVISIBLE), pictures);
    // A parent that is not in the tree takes nothing.
    EXPECT_EQ(Add(tree, reinterpret_cast<HTREEITEM>(&seen_), u"stray"), nullptr);
}

// A caller that keeps records by handle must never find a deleted item's
// handle on a new one, however many items come and go.
TEST_F(TreeViewTest, AHandleIsNeverGivenToASecondItem) {
    HWND tree = Tree(0);
    std::set<HTREEITEM> deleted;
    // Each round frees two items and adds two more, which would give an allocator that reuses
    // blocks ample chance to return an old address. The set keeps handles as plain values for
    // comparison and grows to 400.
    for (int round = 0; round < 200; ++round) {
        const HTREEITEM item = Add(tree, documents, u"Placeholder");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(deleted.count(item), 0u) << "round " << round;
        // The child is deleted through its parent, not by a request of its own, so that way out of
        // the tree is covered as well.
        const HTREEITEM child = Add(tree, item, u"Child");
        EXPECT_EQ(deleted.count(child), 0u) << "round " << round;
        ASSERT_TRUE(SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
        deleted.insert(item);
        deleted.insert(child);
    }
}

TEST_F(TreeViewTest, ItemsKeepWhatTheCallerGaveExceptSelectionAndExpansion) {
    HWND tree = Tree(0);
    std::u16string text = u"Receipts";
    TVITEMW item{};
    // TVIF_HANDLE is not in the mask, and the item is still found through hItem.
    item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_CHILDREN;
    item.hItem = pictures;
    item.pszText = text.data();
    item.lParam = 77;
    item.iImage = 3;
    item.iSelectedImage = 4;
    // Pictures has no children, so reading 1 back shows that the caller's hint is kept and
    // reported until there are real ones.
    item.cChildren = 1;
    // Selection and expansion are requested along with bold, but only bold may stick. Those two
    // have messages of their own, which ask the parent first; setting the bits here would go round
    // its veto.
    item.state = TVIS_BOLD | TVIS_SELECTED | TVIS_EXPANDED;
    item.stateMask = TVIS_BOLD | TVIS_SELECTED | TVIS_EXPANDED;
    EXPECT_EQ(SendMessageW(tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)), TRUE);
    TVITEMW read{};
    char16_t buffer[4] = {};
    read.mask = item.mask;
    read.hItem = pictures;
    read.pszText = buffer;
    read.cchTextMax = 4;
    // Asks for the whole state, so a selected or expanded bit that slipped through would show in
    // the comparison with TVIS_BOLD.
    read.stateMask = ~0U;
    EXPECT_EQ(SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&read)), TRUE);
    EXPECT_EQ(std::u16string(buffer), u"Rec");  // cut to the buffer, and ended
    EXPECT_EQ(read.lParam, 77);
    EXPECT_EQ(read.iImage, 3);
    EXPECT_EQ(read.iSelectedImage, 4);
    EXPECT_EQ(read.cChildren, 1);
    EXPECT_EQ(read.state, TVIS_BOLD);
    read.hItem = nullptr;
    EXPECT_EQ(SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&read)), FALSE);
}

TEST_F(TreeViewTest, AClickSelectsAskingBeforeAndTellingAfterAndAVetoKeepsTheCaret) {
    HWND tree = Tree(0);
    driver.Click(tree, LabelPoint(tree, documents));
    // The selection is settled before the click is told, so a parent handling NM_CLICK already
    // finds the new caret.
    EXPECT_EQ(seen_, (std::vector<TreeSeen>{{TVN_SELCHANGINGW, documents, nullptr, TVC_BYMOUSE},
                                        {TVN_SELCHANGEDW, documents, nullptr, TVC_BYMOUSE},
                                        {NM_CLICK}}));
    EXPECT_EQ(StateOf(tree, documents, TVIS_SELECTED), TVIS_SELECTED);

    answer = [&](NMHDR& header) -> LRESULT {
        // The comparison is the reply: 1 vetoes a move to Pictures, and 0 lets other changes
        // through.
        return header.code == TVN_SELCHANGINGW && reinterpret_cast<NMTREEVIEWW&>(header).itemNew.hItem == pictures;
    };
    seen_.clear();
    driver.Click(tree, LabelPoint(tree, pictures));
    // A veto drops TVN_SELCHANGED but not NM_CLICK, and the question names Documents as the item
    // that would lose the caret.
    EXPECT_EQ(seen_, (std::vector<TreeSeen>{{TVN_SELCHANGINGW, pictures, documents, TVC_BYMOUSE}, {NM_CLICK}}));
    EXPECT_EQ(NextOf(tree, nullptr, TVGN_CARET), documents);
    EXPECT_EQ(StateOf(tree, pictures, TVIS_SELECTED), 0u);
    // The caller is asked the same way.
    EXPECT_EQ(SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(pictures)), FALSE);
    EXPECT_EQ(NextOf(tree, nullptr, TVGN_CARET), documents);

    // A right click is told and moves nothing.
    seen_.clear();
    // Neither TVN_SELCHANGING nor TVN_SELCHANGED may appear, so the caret is not moved and moved
    // back behind the scenes.
    driver.RightClick(tree, LabelPoint(tree, pictures));
    EXPECT_EQ(seen_, (std::vector<TreeSeen>{{NM_RCLICK}}));
}

TEST_F(TreeViewTest, KeysWalkTheShownItemsOpeningAndClosingOnTheWay) {
    struct Case {
        const char* name;
        std::vector<UINT> keys;
        int expected;  // 0 documents, 1 letters, 2 taxes, 3 pictures
        bool documentsOpen;
    };
    // Each case starts with Documents selected and closed. In the fourth, Right opens it, Right
    // enters Letters, Down reaches Taxes, and Left returns to Documents, which stays open. In the
    // fifth, the first Left returns from Letters and the second closes Documents.
    const Case cases[] = {
        {"down past a closed item", {VK_DOWN}, 3, false},
        {"right opens", {VK_RIGHT}, 0, true},
        {"right twice enters", {VK_RIGHT, VK_RIGHT}, 1, true},
        {"left goes up to the parent", {VK_RIGHT, VK_RIGHT, VK_DOWN, VK_LEFT}, 0, true},
        {"left then closes", {VK_RIGHT, VK_RIGHT, VK_LEFT, VK_LEFT}, 0, false},
        {"end", {VK_RIGHT, VK_END}, 3, true},
    };
    for (const Case& c : cases) {
        HWND tree = Tree(0);
        // Filled after the tree is built, so that the expected index picks a handle of this
        // round's tree.
        const HTREEITEM items[] = {documents, letters, taxes, pictures};
        driver.Click(tree, LabelPoint(tree, documents));
        // The click that set the caret left records of its own; without this the first one seen
        // would not be the key.
        seen_.clear();
        for (UINT key : c.keys)
            driver.PressKey(key, tree);
        EXPECT_EQ(NextOf(tree, nullptr, TVGN_CARET), items[c.expected]) << c.name;
        EXPECT_EQ(StateOf(tree, documents, TVIS_EXPANDED) != 0, c.documentsOpen) << c.name;
        ASSERT_FALSE(seen_.empty());
        // The parent hears of the key before any selection or expansion that the key causes.
        EXPECT_EQ(seen_.front().code, TVN_KEYDOWN) << c.name;
        DestroyWindow(tree);
    }
}

TEST_F(TreeViewTest, OpeningAndClosingAskTheParentWhichMayRefuse) {
    HWND tree = Tree(0);
    driver.Click(tree, HitPoint(tree, documents, TVHT_ONITEMBUTTON));
    // Question, change and report all come before NM_CLICK, as with a selection.
    EXPECT_EQ(seen_, (std::vector<TreeSeen>{{TVN_ITEMEXPANDINGW, documents, nullptr, TVE_EXPAND},
                                        {TVN_ITEMEXPANDEDW, documents, nullptr, TVE_EXPAND},
                                        {NM_CLICK}}));
    EXPECT_EQ(StateOf(tree, documents, TVIS_EXPANDED | TVIS_EXPANDEDONCE), TVIS_EXPANDED | TVIS_EXPANDEDONCE);
    EXPECT_EQ(NextOf(tree, documents, TVGN_NEXTVISIBLE), letters);
    // Clicking the button selects nothing.
    EXPECT_EQ(NextOf(tree, nullptr, TVGN_CARET), nullptr);

    // Closing an item whose child has the caret moves the caret to it.
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(taxes));
    seen_.clear();
    EXPECT_EQ(SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(documents)), TRUE);
    // The caret may not stay on an item that stops showing. Once the parent has agreed to the
    // closing, the caret goes from Taxes to Documents with its own question and report, and the
    // closing is reported last. TVC_UNKNOWN is the reason because neither mouse nor keyboard made
    // the move.
    EXPECT_EQ(seen_, (std::vector<TreeSeen>{{TVN_ITEMEXPANDINGW, documents, nullptr, TVE_COLLAPSE},
                                        {TVN_SELCHANGINGW, documents, taxes, TVC_UNKNOWN},
                                        {TVN_SELCHANGEDW, documents, taxes, TVC_UNKNOWN},
                                        {TVN_ITEMEXPANDEDW, documents, nullptr, TVE_COLLAPSE}}));
    EXPECT_EQ(NextOf(tree, nullptr, TVGN_CARET), documents);

    // Refuses both opening and closing, since both ask through this one code.
    answer = [](NMHDR& header) -> LRESULT { return header.code == TVN_ITEMEXPANDINGW ? 1 : 0; };
    seen_.clear();
    EXPECT_EQ(SendMessageW(tree, TVM_EXPAND, TVE_TOGGLE, reinterpret_cast<LPARAM>(documents)), FALSE);
    EXPECT_EQ(StateOf(tree, documents, TVIS_EXPANDED), 0u);
    // A toggle reaches the parent as what it would do: on a closed item the action is TVE_EXPAND.
    // The missing TVN_ITEMEXPANDED shows that a refused change is not reported as done.
    EXPECT_EQ(seen_, (std::vector<TreeSeen>{{TVN_ITEMEXPANDINGW, documents, nullptr, TVE_EXPAND}}));
    // An item without children has nothing to open and asks nobody.
    seen_.clear();
    EXPECT_EQ(SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(pictures)), FALSE);
    // The vetoing reply is still in place, so the FALSE alone proves little. The empty record is
    // what shows that the parent was not asked.
    EXPECT_TRUE(seen_.empty());
}

// The text rectangle reaches as far as the text, not to the edge of the row.
TEST_F(TreeViewTest, TheTextRectangleEndsWithItsText) {
    HWND tree = Tree(0);
    const RECT longer = RectOf(tree, documents, true);
    const RECT shorter = RectOf(tree, pictures, true);
    const RECT row = RectOf(tree, documents, false);
    EXPECT_LT(longer.right, row.right);
    EXPECT_GT(longer.right - longer.left, shorter.right - shorter.left);
    // Both are top-level items, so their labels start at the same indent and differ in width
    // through their text alone.
    EXPECT_EQ(longer.left, shorter.left);
}

TEST_F(TreeViewTest, CheckBoxesToggleByClickOnTheBoxAndSpaceAsStateImages) {
    HWND tree = Tree(TVS_CHECKBOXES);
    const auto check = [&](HTREEITEM item) { return StateOf(tree, item, TVIS_STATEIMAGEMASK); };
    // With TVS_CHECKBOXES a new item starts at state image 1, unchecked, without the caller
    // setting anything.
    EXPECT_EQ(check(pictures), INDEXTOSTATEIMAGEMASK(1));
    driver.Click(tree, HitPoint(tree, pictures, TVHT_ONITEMSTATEICON));
    EXPECT_EQ(check(pictures), INDEXTOSTATEIMAGEMASK(2));
    // A click on the box changes the check and leaves the caret alone.
    EXPECT_EQ(NextOf(tree, nullptr, TVGN_CARET), nullptr);
    // The box flips after the click is told: the parent sees it as it was, and a parent
    // that takes the click (it set the check itself) keeps the box as it left it.
    LRESULT seenState = 0;
    answer = [&](NMHDR& header) -> LRESULT {
        if (header.code != NM_CLICK)
            return 0;
        // Reads the state from inside the notification. The earlier click left image 2, and
        // finding it still there shows that the flip has not happened yet; returning 1 then
        // prevents it.
        seenState = check(pictures);
        return 1;
    };
    driver.Click(tree, HitPoint(tree, pictures, TVHT_ONITEMSTATEICON));
    EXPECT_EQ(seenState, INDEXTOSTATEIMAGEMASK(2));
    EXPECT_EQ(check(pictures), INDEXTOSTATEIMAGEMASK(2));
    answer = nullptr;
    // Space works on the caret, so Documents is selected first. Its box then goes from 1 to 2 and
    // back to 1.
    driver.Click(tree, LabelPoint(tree, documents));
    driver.PressKey(VK_SPACE, tree);
    EXPECT_EQ(check(documents), INDEXTOSTATEIMAGEMASK(2));
    driver.PressKey(VK_SPACE, tree);
    EXPECT_EQ(check(documents), INDEXTOSTATEIMAGEMASK(1));
    // An image past the two (bits a caller set over the first) goes back to the first.
    TVITEMW set{};
    set.mask = TVIF_HANDLE | TVIF_STATE;
    set.hItem = documents;
    set.state = INDEXTOSTATEIMAGEMASK(3);
    set.stateMask = TVIS_STATEIMAGEMASK;
    SendMessageW(tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&set));
    driver.PressKey(VK_SPACE, tree);
    EXPECT_EQ(check(documents), INDEXTOSTATEIMAGEMASK(1));
    // Without the style Space checks nothing.
    HWND plain = Tree(0);
    driver.Click(plain, LabelPoint(plain, documents));
    driver.PressKey(VK_SPACE, plain);
    // Zero rather than image 1: without the style an item has no state image at all, and Space
    // gives it none.
    EXPECT_EQ(StateOf(plain, documents, TVIS_STATEIMAGEMASK), 0u);
}

TEST_F(TreeViewTest, ALabelEditCommitsOnlyWhatTheParentAccepts) {
    struct Case {
        const char* name;
        LRESULT endAnswer;
        UINT key;
        std::u16string expected;
        bool textGiven;
    };
    // The cancelled case answers TRUE on purpose. The label must keep "Taxes" even when the parent
    // would accept, because a cancelled edit offers no text.
    const Case cases[] = {
        {"accepted", TRUE, VK_RETURN, u"Bills", true},
        {"refused", FALSE, VK_RETURN, u"Taxes", true},
        {"cancelled", TRUE, VK_ESCAPE, u"Taxes", false},
    };
    for (const Case& c : cases) {
        HWND tree = Tree(TVS_EDITLABELS);
        bool textGiven = false;
        answer = [&](NMHDR& header) -> LRESULT {
            if (header.code != TVN_ENDLABELEDITW)
                return 0;
            // A null pszText is how the parent tells a cancelled edit from a finished one.
            textGiven = reinterpret_cast<NMTVDISPINFOW&>(header).item.pszText != nullptr;
            return c.endAnswer;
        };
        HWND editor = reinterpret_cast<HWND>(SendMessageW(tree, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(taxes)));
        ASSERT_NE(editor, nullptr) << c.name;
        EXPECT_EQ(GetFocus(), editor);
        // The editor opens with the item's text. Typing "Bills" later yields "Bills" and not
        // "TaxesBills", so that text must also start out selected.
        EXPECT_EQ(TextOf(editor), u"Taxes");
        // Editing a hidden item opens its parent first.
        EXPECT_NE(StateOf(tree, documents, TVIS_EXPANDED), 0u) << c.name;
        driver.TypeText(u"Bills");
        driver.PressKey(c.key);
        EXPECT_EQ(TextAt(tree, taxes), c.expected) << c.name;
        EXPECT_EQ(textGiven, c.textGiven) << c.name;
        // Ending the edit destroys the editor and gives the focus back to the tree, whichever way
        // it ended.
        EXPECT_FALSE(IsWindow(editor)) << c.name;
        EXPECT_EQ(GetFocus(), tree) << c.name;
        // Destroying the tree reports its items through answer, which refers to this round's
        // textGiven and case. It has to happen before they go out of scope.
        DestroyWindow(tree);
        seen_.clear();
    }
}

TEST_F(TreeViewTest, AParentMayRefuseALabelEditAndF2StartsOne) {
    HWND tree = Tree(TVS_EDITLABELS);
    // The two label replies have opposite senses: non-zero to TVN_BEGINLABELEDIT refuses the edit,
    // while non-zero to TVN_ENDLABELEDIT accepts the new text.
    answer = [](NMHDR& header) -> LRESULT { return header.code == TVN_BEGINLABELEDITW ? 1 : 0; };
    EXPECT_EQ(SendMessageW(tree, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(pictures)), 0);
    EXPECT_EQ(SendMessageW(tree, TVM_GETEDITCONTROL, 0, 0), 0);
    EXPECT_EQ(seen_, (std::vector<TreeSeen>{{TVN_BEGINLABELEDITW, pictures}}));

    answer = [](NMHDR& header) -> LRESULT { return header.code == TVN_ENDLABELEDITW ? 1 : 0; };
    // F2 edits the caret item, so Pictures has to be selected before the key is pressed.
    driver.Click(tree, LabelPoint(tree, pictures));
    driver.PressKey(0x71);  // F2
    HWND editor = reinterpret_cast<HWND>(SendMessageW(tree, TVM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(editor, nullptr);
    driver.TypeText(u"Photos");
    // Leaving the editor commits it.
    SetFocus(tree);
    // The commit happens while the focus is changing, so the new text can be read as soon as
    // SetFocus returns.
    EXPECT_EQ(TextAt(tree, pictures), u"Photos");
    EXPECT_FALSE(IsWindow(editor));
}

TEST_F(TreeViewTest, DraggingAnItemBeginsADragInsteadOfAClick) {
    HWND tree = Tree(0);
    const POINT start = LabelPoint(tree, pictures);
    // The messages are sent one by one so that moves can be placed between press and release, with
    // exact distances.
    SendMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(start.x, start.y));
    seen_.clear();
    // One pixel each way is within the slack a shaky hand is allowed and must not start a drag.
    SendMessageW(tree, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(start.x + 1, start.y + 1));
    EXPECT_TRUE(seen_.empty());
    SendMessageW(tree, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(start.x + 20, start.y + 30));
    SendMessageW(tree, WM_LBUTTONUP, 0, MAKELPARAM(start.x + 20, start.y + 30));
    // A single record: the drag takes the place of the whole click, so the release adds neither a
    // selection change nor NM_CLICK.
    EXPECT_EQ(seen_, (std::vector<TreeSeen>{{TVN_BEGINDRAGW, pictures, nullptr, TVC_BYMOUSE}}));

    // Refused by the style.
    HWND fixed = Tree(TVS_DISABLEDRAGDROP);
    const POINT from = LabelPoint(fixed, pictures);
    SendMessageW(fixed, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
    seen_.clear();
    // The same distance that began a drag above, so the silence comes from the style and not from
    // too short a move.
    SendMessageW(fixed, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(from.x + 20, from.y + 30));
    EXPECT_TRUE(seen_.empty());
}

TEST_F(TreeViewTest, ADoubleClickOnALabelOpensItUnlessTheParentTookIt) {
    HWND tree = Tree(0);
    const POINT point = LabelPoint(tree, documents);
    SendMessageW(tree, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(point.x, point.y));
    // The parent hears of the double click before the tree opens the item, which is what gives it
    // the chance to take over.
    EXPECT_EQ(seen_.front(), TreeSeen{NM_DBLCLK});
    EXPECT_NE(StateOf(tree, documents, TVIS_EXPANDED), 0u);
    // A non-zero reply claims the double click. Documents is already open here, so staying open
    // shows that the tree left it alone.
    answer = [](NMHDR& header) -> LRESULT { return header.code == NM_DBLCLK ? 1 : 0; };
    SendMessageW(tree, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(point.x, point.y));
    EXPECT_NE(StateOf(tree, documents, TVIS_EXPANDED), 0u);
}

TEST_F(TreeViewTest, DeletingTellsTheParentOfEachItemAndLetsGoOfTheCaret) {
    HWND tree = Tree(0);
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(letters));
    seen_.clear();
    EXPECT_EQ(SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(documents)), TRUE);
    // Children are told of before their parent, in sibling order, so a parent freeing its own
    // records can work from the leaves up.
    EXPECT_EQ(seen_, (std::vector<TreeSeen>{{TVN_DELETEITEMW, letters}, {TVN_DELETEITEMW, taxes}, {TVN_DELETEITEMW, documents}}));
    // The caret was on a deleted item and becomes null; it is not handed to a neighbour, and the
    // record holds no selection notification.
    EXPECT_EQ(NextOf(tree, nullptr, TVGN_CARET), nullptr);
    EXPECT_EQ(NextOf(tree, nullptr, TVGN_ROOT), pictures);
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 1);
    // A handle already gone is refused, not followed.
    EXPECT_EQ(SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(documents)), FALSE);
    EXPECT_EQ(SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(taxes)), FALSE);
    // Asking a deleted item for its state gives 0, so a late question from a caller does no harm.
    EXPECT_EQ(StateOf(tree, letters, TVIS_SELECTED), 0u);
    // TVI_ROOT is no item of the tree, but as a target for deletion it stands for everything in
    // it.
    EXPECT_EQ(SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)), TRUE);
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 0);

    // Items still there when the window goes are told of too, so the caller can free their values.
    HWND other = Tree(0);
    DestroyWindow(other);
    // Tree cleared the record, so the four deletions are those of the second window, hidden
    // children included.
    EXPECT_EQ(std::count_if(seen_.begin(), seen_.end(), [](const TreeSeen& s) { return s.code == TVN_DELETEITEMW; }), 4);
}

TEST_F(TreeViewTest, ATreeNestedAHundredThousandDeepIsBuiltAskedAndDeletedInLinearTime) {
    // Deep enough that handling one level per call, or letting each item's destructor free its
    // children in turn, could exhaust the stack. Work that climbs to the root for each insertion
    // would also show, at about five thousand million steps in total.
    constexpr int Depth = 100000;
    HWND tree = Tree(0);
    HTREEITEM deepest = letters;
    for (int level = 0; level < Depth; ++level)
        ASSERT_NE(deepest = Add(tree, deepest, u"level"), nullptr) << level;
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), Depth + 4);
    EXPECT_EQ(TextAt(tree, deepest), u"level");
    seen_.clear();
    EXPECT_EQ(SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(documents)), TRUE);
    // The chain of 100000 plus Letters, Taxes and Documents makes 100003 notifications.
    EXPECT_EQ(seen_.size(), static_cast<std::size_t>(Depth + 3));
    // Letters is the first child, so its chain is finished before Taxes, and the chain starts from
    // its far end.
    EXPECT_EQ(seen_.front(), (TreeSeen{TVN_DELETEITEMW, deepest}));
    EXPECT_EQ(seen_.back(), (TreeSeen{TVN_DELETEITEMW, documents}));
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 1);
    // The handle is stale by now. The tree must recognise that and leave the buffer empty.
    EXPECT_EQ(TextAt(tree, deepest), u"");

    // A second chain, under Pictures, takes the same depth through the other way out: destroying
    // the window with its items still in it.
    for (int level = 0; level < Depth; ++level)
        deepest = Add(tree, level == 0 ? pictures : deepest, u"level");
    DestroyWindow(tree);
    // The record was not cleared in between: 100003 from the deletion, 100000 from the new chain
    // and one for Pictures, 200004 together.
    EXPECT_EQ(seen_.size(), static_cast<std::size_t>(Depth + 3 + Depth + 1));
}

TEST_F(TreeViewTest, AParentDeletingItemsWhileToldOfADeletionLeavesATreeThatHolds) {
    struct Case {
        const char* name;
        int deleted;  // by the parent: 0 documents, 1 letters, 2 taxes, 3 pictures
        int whenToldOf;
    };
    // The outer deletion is of Documents each time. In the first case, the parent deletes
    // Documents again while being told of Letters, so the inner call meets a deletion that is half
    // done. In the third, it removes Pictures, which the outer one does not touch.
    const Case cases[] = {
        {"the item being deleted", 0, 1},
        {"an item under it still to be told of", 2, 1},
        {"an item elsewhere", 3, 2},
    };
    for (const Case& c : cases) {
        HWND tree = Tree(0);
        const HTREEITEM items[] = {documents, letters, taxes, pictures};
        // Lets the reply start one nested deletion and no more.
        bool done = false;
        answer = [&](NMHDR& header) -> LRESULT {
            const auto& change = reinterpret_cast<NMTREEVIEWW&>(header);
            // The code is tested first because itemOld can be read only from a notification that
            // carries an NMTREEVIEWW.
            if (header.code == TVN_DELETEITEMW && change.itemOld.hItem == items[c.whenToldOf] && !done) {
                done = true;
                SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(items[c.deleted]));
            }
            return 0;
        };
        // The outer call still reports success, even where the nested one was asked to delete the
        // same item.
        EXPECT_EQ(SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(documents)), TRUE) << c.name;
        std::vector<HTREEITEM> told;
        for (const TreeSeen& s : seen_)
            told.push_back(s.item);
        // Each item is told of once.
        std::sort(told.begin(), told.end());
        EXPECT_EQ(std::adjacent_find(told.begin(), told.end()), told.end()) << c.name;
        const bool picturesGone = c.deleted == 3;
        // Documents and its children are gone in each case. Pictures remains as the one item
        // unless the nested call deleted it.
        EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), picturesGone ? 0 : 1) << c.name;
        EXPECT_EQ(NextOf(tree, nullptr, TVGN_ROOT), picturesGone ? nullptr : pictures) << c.name;
        answer = nullptr;
        DestroyWindow(tree);
    }
}

TEST_F(TreeViewTest, CustomDrawAsksForEachShownItemAndTheCaretIsHighlighted) {
    HWND tree = Tree(0);
    // Gives Pictures the caret, so that one drawn item has the highlight and the other can show
    // the parent's colour.
    driver.Click(tree, LabelPoint(tree, pictures));
    const COLORREF red = RGB(200, 0, 0);
    answer = [&](NMHDR& header) -> LRESULT {
        if (header.code != NM_CUSTOMDRAW)
            return CDRF_DODEFAULT;
        auto& draw = reinterpret_cast<NMTVCUSTOMDRAW&>(header);
        // The reply to the first stage decides what follows: without CDRF_NOTIFYITEMDRAW the
        // parent would not be asked about single items.
        if (draw.nmcd.dwDrawStage == CDDS_PREPAINT)
            return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
        // dwItemSpec holds the item's handle, which lets the parent pick out one row.
        if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT && draw.nmcd.dwItemSpec == reinterpret_cast<DWORD_PTR>(documents)) {
            draw.clrText = red;
            return CDRF_NOTIFYPOSTPAINT;
        }
        return CDRF_DODEFAULT;
    };
    ClearNotifications();
    const DrawLog drawing = Drawing(tree);
    // The order is Documents before and after, then Pictures before, then the whole. There is one
    // item postpaint because the reply asked for it on Documents alone.
    EXPECT_EQ(drawStages, (std::vector<DWORD>{CDDS_PREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPOSTPAINT, CDDS_ITEMPREPAINT,
                                              CDDS_POSTPAINT}));
    // Only the shown items: the children of the closed item are not drawn.
    const auto texts = CallsOf(drawing, "DrawTextW");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, u"Documents");
    EXPECT_EQ(texts[0].color, red);
    EXPECT_EQ(texts[1].text, u"Pictures");
    EXPECT_EQ(texts[1].color, GetSysColor(COLOR_HIGHLIGHTTEXT));
    const auto fills = CallsOf(drawing, "FillRect");
    // Exactly one highlight fill, for the caret's item; a second would mean another row was drawn
    // as selected.
    EXPECT_EQ(std::count_if(fills.begin(), fills.end(),
                            [](const DrawCall& call) { return call.color == GetSysColor(COLOR_HIGHLIGHT); }),
              1);

    // A parent that draws everything itself leaves the tree unpainted.
    answer = [](NMHDR& header) -> LRESULT { return header.code == NM_CUSTOMDRAW ? CDRF_SKIPDEFAULT : 0; };
    // CDRF_SKIPDEFAULT at the first stage stops the tree before it draws any label.
    EXPECT_TRUE(CallsOf(Drawing(tree), "DrawTextW").empty());
}

// Lines join each item to its parent's column: the first root item's from its middle
// down, a last child's from the top to its middle, and a parent with a sibling still to
// come runs on through its children's rows.
TEST_F(TreeViewTest, LinesJoinEachItemToItsParentAndSiblings) {
    HWND tree = Tree(TVS_HASLINES);
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(documents));
    const RECT first = RectOf(tree, documents, false);
    // A top-level label starts one indent from the row's edge here, with no check boxes or images
    // in between, so this distance is the width of a column.
    const int indent = RectOf(tree, documents, true).left - first.left;
    // Other parts of the painting use FillRect too; the colour picks out the lines.
    const COLORREF ink = GetSysColor(COLOR_GRAYTEXT);
    std::vector<RECT> lines;
    for (const DrawCall& call : CallsOf(Drawing(tree), "FillRect")) {
        if (call.color == ink)
            lines.push_back(call.rect);
    }
    const auto row = [&](HTREEITEM item) { return RectOf(tree, item, false); };
    // A line is one pixel wide at the middle of its column. With an indent of 20, column 0 is at
    // 10 and column 1 at 30 from the left edge.
    const auto vertical = [&](int column, int top, int bottom) {
        const int x = first.left + column * indent + indent / 2;
        return RECT{x, top, x + 1, bottom};
    };
    const auto middle = [&](HTREEITEM item) { return (row(item).top + row(item).bottom) / 2; };
    // Rows run down the tree. Documents' column passes beside both children because Pictures is
    // still to come, while Taxes' own line stops at its middle. The + 1 takes in the middle pixel,
    // since a rectangle's bottom edge is not part of it.
    const RECT expected[] = {
        vertical(0, middle(documents), row(documents).bottom),
        vertical(1, row(letters).top, row(letters).bottom),
        vertical(0, row(letters).top, row(letters).bottom),
        vertical(1, row(taxes).top, middle(taxes) + 1),
        vertical(0, row(taxes).top, row(taxes).bottom),
        vertical(0, row(pictures).top, middle(pictures) + 1),
        RECT{vertical(1, 0, 0).left, middle(taxes), first.left + 2 * indent, middle(taxes) + 1},
    };
    for (const RECT& rect : expected) {
        // RECT has no equality operator, so the edges are compared one by one. Lines may be drawn
        // in any order.
        EXPECT_NE(std::find_if(lines.begin(), lines.end(), [&](const RECT& line) { return line.left == rect.left && line.top == rect.top && line.right == rect.right && line.bottom == rect.bottom; }),
                  lines.end())
            << rect.left << "," << rect.top << " " << rect.right << "," << rect.bottom;
    }
    // Each of the four rows: its own down and across, plus one run of Documents' line
    // through each child's row.
    EXPECT_EQ(lines.size(), 4u * 2 + 2);

    // Without the style, no lines.
    HWND plain = Tree(0);
    SendMessageW(plain, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(documents));
    const auto fills = CallsOf(Drawing(plain), "FillRect");
    EXPECT_EQ(std::count_if(fills.begin(), fills.end(), [&](const DrawCall& call) { return call.color == ink; }), 0);
}

// Right to left, the tree is the left-to-right one mirrored: indents run from the
// right, and buttons, boxes, lines and labels, drawn and hit, sit at mirrored places.
TEST_F(TreeViewTest, RightToLeftMirrorsItemsButtonsAndLines) {
    const DWORD style = TVS_HASLINES | TVS_CHECKBOXES;
    HWND ltr = Tree(style);
    SendMessageW(ltr, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(documents));
    const DrawLog forward = Drawing(ltr);
    // Measured now because the second tree replaces the handles in documents and taxes.
    const RECT forwardLabel = RectOf(ltr, taxes, true);
    const RECT forwardRow = RectOf(ltr, taxes, false);
    const POINT forwardButton = HitPoint(ltr, documents, TVHT_ONITEMBUTTON);
    HWND rtl = Tree(style, WS_EX_LAYOUTRTL);
    SendMessageW(rtl, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(documents));
    const DrawLog mirrored = Drawing(rtl);

    RECT client{};
    GetClientRect(rtl, &client);
    // Left and right change places as distances from the right edge. In a client 200 wide, 20..50
    // becomes 150..180.
    const auto mirror = [&](const RECT& rect) { return RECT{client.right - rect.right, rect.top, client.right - rect.left, rect.bottom}; };
    const auto same = [](const RECT& a, const RECT& b) { return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom; };
    // Calls are paired by position, so the mirrored tree must also draw in the same order as the
    // plain one.
    for (const char* function : {"FillRect", "FrameRect", "DrawTextW"}) {
        const auto a = CallsOf(forward, function);
        const auto b = CallsOf(mirrored, function);
        ASSERT_EQ(a.size(), b.size()) << function;
        // Two empty lists would match without testing anything.
        ASSERT_FALSE(a.empty()) << function;
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_TRUE(same(mirror(a[i].rect), b[i].rect))
                << function << " " << i << ": " << b[i].rect.left << ".." << b[i].rect.right << " want "
                << mirror(a[i].rect).left << ".." << mirror(a[i].rect).right;
    }
    // The check boxes' marks mirror with their boxes.
    const auto boxes = CallsOf(forward, "DrawFrameControl");
    const auto mirroredBoxes = CallsOf(mirrored, "DrawFrameControl");
    ASSERT_EQ(boxes.size(), mirroredBoxes.size());
    ASSERT_FALSE(boxes.empty());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_TRUE(same(mirror(boxes[i].rect), mirroredBoxes[i].rect)) << i;
        EXPECT_EQ(boxes[i].state & DrawFrameMirrored, 0u) << i;
        // The mark inside a box is not symmetric, so moving the rectangle is not enough; the
        // mirrored flag is the one permitted difference in state.
        EXPECT_EQ(mirroredBoxes[i].state, boxes[i].state | DrawFrameMirrored) << i;
    }

    // The label ends where the tree's right edge is less its indent, and the places hit mirror.
    const RECT label = RectOf(rtl, taxes, true);
    EXPECT_TRUE(same(label, mirror(forwardLabel)));
    // A row spans the width of the tree, so mirroring leaves it where it was.
    EXPECT_TRUE(same(RectOf(rtl, taxes, false), forwardRow));
    const POINT button = HitPoint(rtl, documents, TVHT_ONITEMBUTTON);
    const POINT box = HitPoint(rtl, taxes, TVHT_ONITEMSTATEICON);
    EXPECT_GT(button.x, client.right / 2);
    EXPECT_LT(forwardButton.x, client.right / 2);
    // The box still comes before the label in reading order, which puts it on the label's right.
    EXPECT_GT(box.x, label.right);
    TVHITTESTINFO hit{};
    // Just inside the label's right edge, where a right-to-left label begins. Hit testing must
    // agree with the rectangle the tree reported.
    hit.pt = POINT{label.right - 3, label.top + 2};
    SendMessageW(rtl, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    EXPECT_EQ(hit.hItem, taxes);
    EXPECT_EQ(hit.flags, static_cast<UINT>(TVHT_ONITEMLABEL));
}

} // namespace
} // namespace platform::testing
