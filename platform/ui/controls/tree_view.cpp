/*
 * Keeps a tree of items and shows the open part of it as rows of equal height. Parents own their
 * children, root_ holds the top level, and items_ lists the live items, so a handle can be tested
 * before it is used. Handle turns messages into calls such as Insert, Select, Expand and Click.
 * Painting, hit testing and scrolling work on row numbers in the list that Shown builds, with top_
 * as the first row in view. Many steps notify the parent window, which may change the tree before
 * it answers, so pointers are tested with Known again afterwards.
 */
#include "platform/ui/controls/tree_view.h"

#include "platform/ui/controls/drag_image.h"
#include "platform/ui/controls/flat_look.h"
#include "platform/ui/controls/list_rows.h"
#include "platform/ui/controls/notifications.h"
#include "platform/ui/controls/rectangles.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/font_metrics.h"
#include "platform/ui/gdi/gdi.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace platform {
namespace {

// Indent is the width of one level's column; a button of ButtonSize is centred in it, and
// LabelMargin keeps the text off both ends of its highlight.
constexpr int Indent = 19;
constexpr int ButtonSize = 9;
constexpr int LabelMargin = 3;

// Sorted insertion and TVM_SORTCHILDREN order texts alike, ignoring case.
bool TextBefore(const std::u16string& first, const std::u16string& second) {
    // Only the letters A to Z are folded; all other characters compare by their code.
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    return std::lexicographical_compare(first.begin(), first.end(), second.begin(), second.end(),
                                        [&](char16_t a, char16_t b) { return lower(a) < lower(b); });
}

// What a caller gives of an item other than its state.
void AssignFields(TreeItemData& item, const TVITEMW& given) {
    // Each field is taken only when its mask bit is set, so TVM_SETITEMW can change one and leave
    // the rest as they are.
    if ((given.mask & TVIF_TEXT) != 0)
        item.text = TextFrom(given.pszText);
    if ((given.mask & TVIF_PARAM) != 0)
        item.data = given.lParam;
    if ((given.mask & TVIF_IMAGE) != 0)
        item.image = given.iImage;
    if ((given.mask & TVIF_SELECTEDIMAGE) != 0)
        item.selectedImage = given.iSelectedImage;
    if ((given.mask & TVIF_CHILDREN) != 0)
        item.childrenHint = given.cChildren;
}

// What a notification says of one item.
TVITEMW Describe(const TreeItemData* item) {
    TVITEMW described{};
    // No item, as when the selection comes from or goes to nothing, is told as an all-zero
    // structure.
    if (item == nullptr)
        return described;
    described.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    described.hItem = const_cast<TreeItemData*>(item);
    described.state = item->state;
    described.stateMask = ~0U;
    described.lParam = item->data;
    return described;
}

// Under-items first, without recursion: a caller may nest items as deep as it likes.
std::vector<TreeItemData*> TreeItemsDeepestFirst(TreeItemData* item) {
    // Each item is listed before its children and the list is then reversed. For A with children B
    // and C, and D under B, the walk gives A, C, B, D, and the result is D, B, C, A.
    std::vector<TreeItemData*> order;
    std::vector<TreeItemData*> pending{item};
    while (!pending.empty()) {
        TreeItemData* next = pending.back();
        pending.pop_back();
        order.push_back(next);
        for (const auto& child : next->children)
            pending.push_back(child.get());
    }
    std::reverse(order.begin(), order.end());
    return order;
}

} // namespace

TreeView::TreeView(HWND window)
    : Control(window), itemHeight_(RowHeight(Font())), textColour_(FlatColours::Current().text) {
    // root_ is no item of its own: it is not entered in items_, so Known refuses it, and callers
    // name it by null or TVI_ROOT.
    root_.state = TVIS_EXPANDED;
}

TreeView::~TreeView() = default;

LRESULT TreeView::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GETDLGCODE:
        // Asks a dialog to leave arrow keys and characters to the tree instead of using them to
        // move between controls.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SIZE:
        UpdateScrollBar();
        return Control::Handle(message, wParam, lParam);
    case WM_SETFONT: {
        // The height comes from the font in the message, because the base class has not handled
        // the change yet.
        itemHeight_ = RowHeight(reinterpret_cast<HFONT>(wParam));
        const LRESULT result = Control::Handle(message, wParam, lParam);
        UpdateScrollBar();
        return result;
    }
    case WM_COMMAND:
        // The editor losing the focus keeps the text typed so far, as if it had been confirmed.
        if (reinterpret_cast<HWND>(lParam) == editor_ && HIWORD(wParam) == EN_KILLFOCUS)
            EndEdit(true);
        return 0;
    case TVM_INSERTITEMW:
        return reinterpret_cast<LRESULT>(lParam != 0 ? Insert(*reinterpret_cast<const TVINSERTSTRUCTW*>(lParam)) : nullptr);
    case TVM_DELETEITEM:
        return Delete(reinterpret_cast<HTREEITEM>(lParam)) ? TRUE : FALSE;
    case TVM_GETITEMW:
        return lParam != 0 && GetItem(*reinterpret_cast<TVITEMW*>(lParam)) ? TRUE : FALSE;
    case TVM_SETITEMW:
        return lParam != 0 && SetItem(*reinterpret_cast<const TVITEMW*>(lParam)) ? TRUE : FALSE;
    case TVM_GETITEMSTATE: {
        const auto item = reinterpret_cast<HTREEITEM>(wParam);
        return Known(item) ? item->state & static_cast<UINT>(lParam) : 0;
    }
    case TVM_GETCOUNT:
        return static_cast<LRESULT>(items_.size());
    case TVM_GETNEXTITEM:
        return reinterpret_cast<LRESULT>(Next(reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam)));
    case TVM_SELECTITEM: {
        const auto item = reinterpret_cast<HTREEITEM>(lParam);
        if (item != nullptr && !Known(item))
            return FALSE;
        // The drop highlight is independent of the selection: no notification is sent, and null
        // clears it.
        if (wParam == TVGN_DROPHILITE) {
            dropHighlight_ = item;
            Invalidate();
            return TRUE;
        }
        if (wParam == TVGN_FIRSTVISIBLE) {
            SetTop(RowOf(item));
            return TRUE;
        }
        return wParam == TVGN_CARET && Select(item, TVC_UNKNOWN) ? TRUE : FALSE;
    }
    case TVM_EXPAND: {
        const auto item = reinterpret_cast<HTREEITEM>(lParam);
        // The mask keeps the two low bits, which hold collapse, expand or toggle, and drops
        // additional flags.
        return Known(item) && Expand(item, static_cast<UINT>(wParam) & TVE_TOGGLE, TVC_UNKNOWN) ? TRUE : FALSE;
    }
    case TVM_ENSUREVISIBLE: {
        const auto item = reinterpret_cast<HTREEITEM>(lParam);
        if (!Known(item))
            return FALSE;
        EnsureVisible(item);
        return TRUE;
    }
    case TVM_SORTCHILDREN: {
        const auto item = reinterpret_cast<HTREEITEM>(lParam);
        if (item != nullptr && item != TVI_ROOT && !Known(item))
            return FALSE;
        SortChildren(item == nullptr || item == TVI_ROOT ? &root_ : item);
        return TRUE;
    }
    case TVM_CREATEDRAGIMAGE: {
        auto* item = reinterpret_cast<Item*>(lParam);
        if (!Known(reinterpret_cast<HTREEITEM>(lParam)))
            return 0;
        return reinterpret_cast<LRESULT>(
            MakeItemDragImage(images_[TVSIL_NORMAL], item->image, item->text, Font(), itemHeight_));
    }
    case TVM_GETITEMRECT: {
        if (lParam == 0)
            return FALSE;
        auto* rect = reinterpret_cast<RECT*>(lParam);
        // On entry the start of the rectangle holds the item handle. It is copied byte by byte, as
        // a RECT may not be read through a pointer to a handle, and before the result overwrites
        // it.
        HTREEITEM item = nullptr;
        std::copy_n(reinterpret_cast<const unsigned char*>(rect), sizeof(item), reinterpret_cast<unsigned char*>(&item));
        // An item under a closed parent has no row, so the answer is FALSE just as for an unknown
        // handle.
        const int row = Known(item) ? RowOf(item) : -1;
        if (row < 0)
            return FALSE;
        *rect = wParam != FALSE ? TextRect(item, row) : RowRect(row);
        return TRUE;
    }
    case TVM_HITTEST: {
        if (lParam == 0)
            return 0;
        auto& hit = *reinterpret_cast<TVHITTESTINFO*>(lParam);
        hit.hItem = ItemAt(hit.pt, &hit.flags);
        return reinterpret_cast<LRESULT>(hit.hItem);
    }
    case TVM_SETIMAGELIST: {
        // wParam is used as an index into images_, hence the check. The previous list goes back to
        // the caller and is not destroyed here.
        if (wParam > static_cast<WPARAM>(TVSIL_STATE))
            return 0;
        HIMAGELIST previous = std::exchange(images_[wParam], reinterpret_cast<HIMAGELIST>(lParam));
        Invalidate();
        return reinterpret_cast<LRESULT>(previous);
    }
    case TVM_GETIMAGELIST:
        return wParam <= static_cast<WPARAM>(TVSIL_STATE) ? reinterpret_cast<LRESULT>(images_[wParam]) : 0;
    case TVM_GETINDENT:
        return Indent;
    case TVM_SETITEMHEIGHT: {
        const int previous = itemHeight_;
        // Read as signed, so that zero or a negative height such as -1 goes back to the height of
        // the font.
        const int wanted = static_cast<int>(static_cast<short>(LOWORD(wParam)));
        itemHeight_ = wanted > 0 ? wanted : RowHeight(Font());
        UpdateScrollBar();
        Invalidate();
        return previous;
    }
    case TVM_GETITEMHEIGHT:
        return itemHeight_;
    case TVM_SETTEXTCOLOR:
        textColour_ = static_cast<COLORREF>(lParam);
        Invalidate();
        return TRUE;
    case TVM_GETTEXTCOLOR:
        return textColour_;
    case TVM_EDITLABELW: {
        const auto item = reinterpret_cast<HTREEITEM>(lParam);
        return reinterpret_cast<LRESULT>(Known(item) ? BeginEdit(item) : nullptr);
    }
    case TVM_GETEDITCONTROL:
        return reinterpret_cast<LRESULT>(editor_);
    case TVM_ENDEDITLABELNOW:
        // wParam says whether to cancel, the opposite of what EndEdit takes.
        EndEdit(wParam == FALSE);
        return TRUE;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        Invalidate();
        NotifyParent(Window(), message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // The scroll bar lies inside the window and is drawn by the tree, so it gets the left
        // press first; a press it takes must not select a row.
        if (message == WM_LBUTTONDOWN && !HasStyle(TVS_NOSCROLL) &&
            verticalBar_.Press(Window(), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            return 0;
        Click(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, message);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        if (message == WM_LBUTTONUP && verticalBar_.Release(Window(), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            return 0;
        // The state of the press is cleared before the parent is told, so messages that arrive
        // during the notification find no press under way.
        pressed_ = nullptr;
        Item* box = std::exchange(pressedBox_, nullptr);
        // False when a drag began in between, or when the press was not made on the tree; neither
        // counts as a click.
        if (!std::exchange(pressing_, false))
            return 0;
        // As the common control: the box flips after the click is told, unless the parent
        // took the click (it may have set the check itself).
        const LRESULT taken = NotifyParent(Window(), message == WM_LBUTTONUP ? NM_CLICK : NM_RCLICK);
        if (taken == 0 && box != nullptr && Known(box))
            ToggleCheck(box);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        UINT flags = 0;
        // Looked up before the parent is told, because its answer may change the rows under the
        // mouse.
        Item* item = ItemAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &flags);
        // A double click on a label opens or closes it unless the parent took it.
        if (NotifyParent(Window(), NM_DBLCLK) == 0 && item != nullptr && Known(item) &&
            (flags & TVHT_ONITEMLABEL) != 0)
            Expand(item, TVE_TOGGLE, TVC_BYMOUSE);
        return 0;
    }
    case WM_MOUSEMOVE: {
        if (verticalBar_.Move(Window(), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            return 0;
        // Set only by a left press on a label that was selected, so other presses start no drag.
        if (pressed_ == nullptr)
            return 0;
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Movement below DragDistance in both directions still counts as a click; reaching it in
        // one is enough for a drag.
        if (std::abs(point.x - pressPoint_.x) < DragDistance && std::abs(point.y - pressPoint_.y) < DragDistance)
            return 0;
        // A drag is no click.
        Item* item = std::exchange(pressed_, nullptr);
        pressing_ = false;
        if (HasStyle(TVS_DISABLEDRAGDROP) || !Known(item))
            return 0;
        NMTREEVIEWW drag{};
        drag.action = TVC_BYMOUSE;
        drag.itemNew = Describe(item);
        // The parent gets the point of the press, not the present one, since that is where the
        // item was taken hold of.
        drag.ptDrag = pressPoint_;
        NotifyParent(Window(), drag.hdr, TVN_BEGINDRAGW);
        return 0;
    }
    case WM_CAPTURECHANGED:
        verticalBar_.CaptureLost();
        return 0;
    case WM_MOUSEWHEEL:
        // The wheel distance is the signed high word; SetTop limits the resulting row.
        SetTop(top_ + wheel_.RowsFor(static_cast<short>(HIWORD(wParam)), VisibleRows()));
        return 0;
    case WM_VSCROLL:
        SetTop(ScrolledPosition(WindowScrollModel(Window(), SB_VERT), LOWORD(wParam), HIWORD(wParam)));
        return 0;
    case WM_KEYDOWN:
        Key(static_cast<UINT>(wParam));
        return 0;
    case WM_DESTROY:
        // Runs while the window still exists, so the parent can be told of each item going. The
        // edit is dropped first, because it refers to one of them.
        EndEdit(false);
        Delete(TVI_ROOT);
        return Control::Handle(message, wParam, lParam);
    default:
        return Control::Handle(message, wParam, lParam);
    }
}

bool TreeView::Known(HTREEITEM item) const {
    // Compares the address without reading the item, so a handle of a deleted item may be passed
    // as well.
    return item != nullptr && items_.count(item) != 0;
}

std::vector<std::unique_ptr<TreeItemData>>& TreeView::SiblingsOf(Item* item) {
    return item->parent->children;
}

HTREEITEM TreeView::Insert(const TVINSERTSTRUCTW& insert) {
    // Null and TVI_ROOT both mean the top level; any other parent has to be a live item.
    Item* parent = insert.hParent == nullptr || insert.hParent == TVI_ROOT ? &root_ : insert.hParent;
    if (parent != &root_ && !Known(parent))
        return nullptr;
    auto item = std::make_unique<Item>();
    const TVITEMW& given = insert.item;
    AssignFields(*item, given);
    // The caret is only ever given by selecting.
    if ((given.mask & TVIF_STATE) != 0)
        item->state = given.state & given.stateMask & ~TVIS_SELECTED;
    // With check boxes an item needs a state image from the start. One given by the caller is
    // kept.
    if (HasStyle(TVS_CHECKBOXES) && (item->state & TVIS_STATEIMAGEMASK) == 0)
        item->state |= Unchecked;
    item->parent = parent;
    auto& siblings = parent->children;
    // The default is the end: TVI_LAST, null and an item that is not among these siblings all
    // append.
    auto place = siblings.end();
    if (insert.hInsertAfter == TVI_FIRST) {
        place = siblings.begin();
    } else if (insert.hInsertAfter == TVI_SORT) {
        // Goes before the first sibling whose text sorts later, so equal texts keep their order of
        // insertion. The result is sorted only if the siblings were.
        place = std::find_if(siblings.begin(), siblings.end(),
                             [&](const auto& sibling) { return TextBefore(item->text, sibling->text); });
    } else if (insert.hInsertAfter != TVI_LAST && insert.hInsertAfter != nullptr) {
        const auto after = std::find_if(siblings.begin(), siblings.end(),
                                        [&](const auto& sibling) { return sibling.get() == insert.hInsertAfter; });
        if (after != siblings.end())
            place = after + 1;
    }
    // The vector holds owning pointers, so the handle stays valid when siblings are added and the
    // vector moves its contents.
    HTREEITEM made = siblings.insert(place, std::move(item))->get();
    items_.insert(made);
    UpdateScrollBar();
    Invalidate();
    return made;
}

bool TreeView::Delete(HTREEITEM item) {
    // Null and TVI_ROOT empty the whole tree.
    Item* gone = item == nullptr || item == TVI_ROOT ? &root_ : item;
    if (gone != &root_ && !Known(gone))
        return false;
    // An open edit is dropped whichever item it belongs to, as removing rows may move the label
    // away from its editor.
    if (editing_ != nullptr)
        EndEdit(false);
    // Two phases: first the parent hears of each item while the tree is still whole, then Free
    // takes the items out.
    Forget(gone);
    // A parent told of the deletion may have deleted the item itself.
    if (gone != &root_ && !Known(gone))
        return true;
    Free(gone);
    // With fewer rows the old first row may lie past the end. For 8 rows left and 5 in view the
    // last possible first row is 3.
    top_ = std::clamp(top_, 0, std::max(0, static_cast<int>(Shown().size()) - VisibleRows()));
    UpdateScrollBar();
    Invalidate();
    return true;
}

// Tells the parent of an item and everything under it going, and lets go of
// every pointer into them. The parent may delete items while it is told.
void TreeView::Forget(Item* item) {
    for (Item* going : TreeItemsDeepestFirst(item)) {
        // The list was made before any notification, so an item may have gone since. told stops a
        // nested Delete from announcing the same item twice.
        if (going == &root_ || !Known(going) || going->told)
            continue;
        going->told = true;
        // Cleared before the parent is told, so a message it sends in reply does not get a pointer
        // to the item that is going.
        if (caret_ == going)
            caret_ = nullptr;
        if (dropHighlight_ == going)
            dropHighlight_ = nullptr;
        if (pressed_ == going)
            pressed_ = nullptr;
        NMTREEVIEWW deleted{};
        deleted.itemOld = Describe(going);
        NotifyParent(Window(), deleted.hdr, TVN_DELETEITEMW);
    }
}

// Takes the item and all below it out of the tree and out of items_, without notifying anyone.
// Delete calls Forget first for that.
void TreeView::Free(Item* item) {
    std::vector<std::unique_ptr<Item>> freed;
    if (item == &root_) {
        freed = std::move(root_.children);
        root_.children.clear();
    } else {
        auto& siblings = SiblingsOf(item);
        const auto at = std::find_if(siblings.begin(), siblings.end(),
                                     [&](const auto& sibling) { return sibling.get() == item; });
        freed.push_back(std::move(*at));
        siblings.erase(at);
    }
    // Emptied level by level, so that no destructor recurses through a deep tree.
    while (!freed.empty()) {
        std::unique_ptr<Item> next = std::move(freed.back());
        freed.pop_back();
        for (auto& child : next->children)
            freed.push_back(std::move(child));
        // From here on Known refuses the item, which is what callers rely on after a notification.
        items_.erase(next.get());
        // Cleared once more, because the parent may have selected or marked an item again while
        // Forget was telling it.
        if (caret_ == next.get())
            caret_ = nullptr;
        if (dropHighlight_ == next.get())
            dropHighlight_ = nullptr;
        if (pressed_ == next.get())
            pressed_ = nullptr;
        if (editing_ == next.get())
            editing_ = nullptr;
        // The item gives up its text and links but is kept in retired_ instead of being destroyed.
        // Methods further up the call stack may still hold its address, and while it is kept no
        // new item can get the same one.
        next->text = std::u16string();
        next->parent = nullptr;
        retired_.push_back(std::move(next));
    }
}

bool TreeView::SetItem(const TVITEMW& given) {
    Item* item = given.hItem;
    if (!Known(item))
        return false;
    AssignFields(*item, given);
    // Selection and expansion have their own messages, which tell the parent.
    if ((given.mask & TVIF_STATE) != 0) {
        const UINT mask = given.stateMask & ~(TVIS_SELECTED | TVIS_EXPANDED);
        // Changes only the bits named by the mask: with a mask of 0xF000, a state of 0x1020 and a
        // given 0x2000 become 0x2020.
        item->state = (item->state & ~mask) | (given.state & mask);
    }
    Invalidate();
    return true;
}

bool TreeView::GetItem(TVITEMW& wanted) const {
    const Item* item = wanted.hItem;
    if (!Known(wanted.hItem))
        return false;
    if ((wanted.mask & TVIF_TEXT) != 0)
        CopyText(item->text, wanted.pszText, wanted.cchTextMax);
    if ((wanted.mask & TVIF_PARAM) != 0)
        wanted.lParam = item->data;
    if ((wanted.mask & TVIF_IMAGE) != 0)
        wanted.iImage = item->image;
    if ((wanted.mask & TVIF_SELECTEDIMAGE) != 0)
        wanted.iSelectedImage = item->selectedImage;
    if ((wanted.mask & TVIF_CHILDREN) != 0)
        wanted.cChildren = HasChildren(item) ? 1 : 0;
    if ((wanted.mask & TVIF_STATE) != 0)
        wanted.state = item->state & wanted.stateMask;
    return true;
}

bool TreeView::HasChildren(const Item* item) const {
    // The hint lets an item have a button before it has children. The parent can then insert them
    // when it is told of the expansion.
    return !item->children.empty() || item->childrenHint != 0;
}

HTREEITEM TreeView::Next(HTREEITEM item, UINT relation) const {
    // These relations do not depend on the item passed, so they are answered before it is checked
    // and work with a null handle.
    switch (relation) {
    case TVGN_ROOT:
        return root_.children.empty() ? nullptr : root_.children.front().get();
    case TVGN_CARET:
        return caret_;
    case TVGN_DROPHILITE:
        return dropHighlight_;
    case TVGN_FIRSTVISIBLE: {
        const auto shown = Shown();
        return top_ < static_cast<int>(shown.size()) ? shown[static_cast<std::size_t>(top_)] : nullptr;
    }
    default:
        break;
    }
    if (!Known(item))
        return nullptr;
    const auto& siblings = item->parent->children;
    const auto at = std::find_if(siblings.begin(), siblings.end(), [&](const auto& s) { return s.get() == item; });
    switch (relation) {
    case TVGN_NEXT:
        return at + 1 != siblings.end() ? (at + 1)->get() : nullptr;
    case TVGN_PREVIOUS:
        return at != siblings.begin() ? (at - 1)->get() : nullptr;
    case TVGN_PARENT:
        // The parent of a top-level item is root_, which must not leave the class as a handle, so
        // the answer is null.
        return item->parent != &root_ ? item->parent : nullptr;
    case TVGN_CHILD:
        return item->children.empty() ? nullptr : item->children.front().get();
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
        const auto shown = Shown();
        // An item under a closed parent has row -1 and no visible neighbours, hence the test of
        // row as well as next.
        const int row = RowOf(item);
        const int next = row + (relation == TVGN_NEXTVISIBLE ? 1 : -1);
        return row >= 0 && next >= 0 && next < static_cast<int>(shown.size()) ? shown[static_cast<std::size_t>(next)]
                                                                               : nullptr;
    }
    default:
        return nullptr;
    }
}

bool TreeView::Select(Item* item, UINT action) {
    // Selecting the current item again succeeds without any notification.
    if (item == caret_)
        return true;
    NMTREEVIEWW change{};
    change.action = action;
    change.itemOld = Describe(caret_);
    change.itemNew = Describe(item);
    if (ParentVetoes(Window(), change.hdr, TVN_SELCHANGINGW))
        return false;
    // The parent may have deleted either while it was asked.
    if (item != nullptr && !Known(item))
        return false;
    // The old caret may have been deleted during TVN_SELCHANGINGW, so it is tested before its
    // state is touched.
    Item* old = caret_ != nullptr && Known(caret_) ? caret_ : nullptr;
    if (old != nullptr)
        old->state &= ~TVIS_SELECTED;
    caret_ = item;
    if (item != nullptr) {
        item->state |= TVIS_SELECTED;
        // May open closed ancestors and so send expansion notices before TVN_SELCHANGEDW.
        EnsureVisible(item);
    }
    Invalidate();
    // Built afresh, as the first structure went out to the parent and its descriptions may be out
    // of date.
    change = NMTREEVIEWW{};
    change.action = action;
    change.itemOld = Describe(old);
    change.itemNew = Describe(caret_);
    NotifyParent(Window(), change.hdr, TVN_SELCHANGEDW);
    return true;
}

bool TreeView::Expand(Item* item, UINT code, UINT action) {
    // A toggle goes by the present state; otherwise only TVE_EXPAND opens. A code of 0 is refused
    // on the next line.
    const bool open = code == TVE_TOGGLE ? !Expanded(item) : code == TVE_EXPAND;
    if (code == 0 || !HasChildren(item))
        return false;
    // Already in the wanted state: this is a success, and the parent is not told.
    if (open == Expanded(item))
        return true;
    NMTREEVIEWW change{};
    change.action = open ? TVE_EXPAND : TVE_COLLAPSE;
    change.itemNew = Describe(item);
    if (ParentVetoes(Window(), change.hdr, TVN_ITEMEXPANDINGW) || !Known(item))
        return false;
    // TVIS_EXPANDEDONCE stays set after a close and so records that the item has been open before.
    item->state = open ? item->state | TVIS_EXPANDED | TVIS_EXPANDEDONCE : item->state & ~TVIS_EXPANDED;
    // A caret hidden by the close moves to the item that closed.
    if (!open && caret_ != nullptr) {
        // Walks up from the caret, so it is found at any depth below the closing item. Select then
        // tells the parent of the change as usual.
        for (const Item* up = caret_->parent; up != nullptr; up = up->parent)
            if (up == item) {
                Select(item, action);
                break;
            }
    }
    top_ = std::clamp(top_, 0, std::max(0, static_cast<int>(Shown().size()) - VisibleRows()));
    UpdateScrollBar();
    Invalidate();
    // Select above may have notified the parent, which could have deleted the item. It has been
    // closed by then, so the answer is still true.
    if (!Known(item))
        return true;
    change = NMTREEVIEWW{};
    change.action = open ? TVE_EXPAND : TVE_COLLAPSE;
    change.itemNew = Describe(item);
    NotifyParent(Window(), change.hdr, TVN_ITEMEXPANDEDW);
    return true;
}

void TreeView::ToggleCheck(Item* item) {
    if (!HasStyle(TVS_CHECKBOXES))
        return;
    // The next of the two check images, back to the first after the last;
    // an image past them (state bits a caller set) goes back to the first too.
    const UINT image = (item->state & TVIS_STATEIMAGEMASK) >> 12;
    const UINT next = image + 1 > 2 ? 1 : image + 1;
    item->state = (item->state & ~TVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(next);
    Invalidate();
}

void TreeView::SortChildren(Item* parent) {
    // Sorts one level only. The stable sort keeps equal texts in their present order, and handles
    // stay valid because only the owning pointers move.
    std::stable_sort(parent->children.begin(), parent->children.end(),
                     [](const auto& first, const auto& second) { return TextBefore(first->text, second->text); });
    Invalidate();
}

void TreeView::Click(POINT point, UINT message) {
    // The focus is taken first, since that notifies the parent, which may change the tree before
    // the item under the point is looked up.
    if (GetFocus() != Window())
        SetFocus(Window());
    UINT flags = 0;
    Item* item = ItemAt(point, &flags);
    // Set for a press on empty space too, so the release reports a click there as well.
    pressing_ = true;
    pressed_ = nullptr;
    pressedBox_ = nullptr;
    pressPoint_ = point;
    // A right press is remembered for NM_RCLICK but neither selects nor opens anything.
    if (message != WM_LBUTTONDOWN || item == nullptr)
        return;
    if ((flags & TVHT_ONITEMBUTTON) != 0) {
        Expand(item, TVE_TOGGLE, TVC_BYMOUSE);
        return;
    }
    if ((flags & TVHT_ONITEMSTATEICON) != 0) {
        // The box is only remembered here and flips on release, after the parent has heard of the
        // click.
        pressedBox_ = item;
        return;
    }
    if ((flags & TVHT_ONITEMLABEL) == 0)
        return;
    // An item becomes ready for dragging only if the selection was allowed and the item survived
    // the notifications.
    if (Select(item, TVC_BYMOUSE) && Known(item))
        pressed_ = item;
}

void TreeView::Key(UINT key) {
    NMTVKEYDOWN down{};
    down.wVKey = static_cast<WORD>(key);
    // The parent hears of the key before the tree acts on it, and may delete the caret's item
    // meanwhile.
    NotifyParent(Window(), down.hdr, TVN_KEYDOWN);
    if (caret_ != nullptr && !Known(caret_))
        caret_ = nullptr;
    if (key == VK_SPACE && caret_ != nullptr) {
        ToggleCheck(caret_);
        return;
    }
    if (key == KeyF2 && caret_ != nullptr && HasStyle(TVS_EDITLABELS)) {
        BeginEdit(caret_);
        return;
    }
    // The first press closes an open item, the next one moves to its parent. A top-level item that
    // is closed stays where it is.
    if (key == VK_LEFT && caret_ != nullptr) {
        if (Expanded(caret_) && HasChildren(caret_))
            Expand(caret_, TVE_COLLAPSE, TVC_BYKEYBOARD);
        else if (caret_->parent != &root_)
            Select(caret_->parent, TVC_BYKEYBOARD);
        return;
    }
    // The mirror of the left key: open the item first, then step to its first child.
    if (key == VK_RIGHT && caret_ != nullptr) {
        if (!Expanded(caret_))
            Expand(caret_, TVE_EXPAND, TVC_BYKEYBOARD);
        else if (!caret_->children.empty())
            Select(caret_->children.front().get(), TVC_BYKEYBOARD);
        return;
    }
    const auto shown = Shown();
    // The remaining keys move by rows. Without a caret RowOf gives -1 as the start.
    if (const auto moved = RowAfterKey(key, RowOf(caret_), static_cast<int>(shown.size()), VisibleRows()))
        Select(shown[static_cast<std::size_t>(*moved)], TVC_BYKEYBOARD);
}

HWND TreeView::BeginEdit(Item* item) {
    // Finishing an earlier edit notifies the parent, which may delete the item about to be edited.
    EndEdit(true);
    if (!Known(item))
        return nullptr;
    EnsureVisible(item);
    // A copy, because the notification hands out a writable pointer and the item's own text must
    // not change through it. The size below counts the terminator.
    std::u16string text = item->text;
    NMTVDISPINFOW begin{};
    begin.item = Describe(item);
    begin.item.mask |= TVIF_TEXT;
    begin.item.pszText = text.data();
    begin.item.cchTextMax = static_cast<int>(text.size()) + 1;
    // The item must have a row as well, as LabelRect places the editor by row number; the parent
    // may have closed an ancestor meanwhile.
    if (ParentVetoes(Window(), begin.hdr, TVN_BEGINLABELEDITW) || !Known(item))
        return nullptr;
    const int row = RowOf(item);
    if (row < 0)
        return nullptr;
    editor_ = OpenLabelEditor(Window(), item->text, LabelRect(item, row), Font());
    if (editor_ != nullptr)
        editing_ = item;
    return editor_;
}

void TreeView::EditorKey(UINT key) {
    // Return keeps the text; any other key passed in here discards it.
    EndEdit(key == VK_RETURN);
}

void TreeView::EndEdit(bool commit) {
    // ending_ guards against coming back in: the parent's reaction or the closing editor can take
    // the focus away, and the resulting EN_KILLFOCUS would call EndEdit again.
    if (editor_ == nullptr || ending_)
        return;
    ending_ = true;
    std::u16string text = WindowText(editor_);
    // The item may have gone while its editor was open; the parent is then told with an empty
    // description.
    Item* item = Known(editing_) ? editing_ : nullptr;
    NMTVDISPINFOW end{};
    end.item = Describe(item);
    end.item.mask |= TVIF_TEXT;
    // A null text tells the parent that the edit was cancelled.
    end.item.pszText = commit ? text.data() : nullptr;
    end.item.cchTextMax = static_cast<int>(text.size()) + 1;
    // The parent answers non-zero to take the new text.
    const bool accepted = NotifyParent(Window(), end.hdr, TVN_ENDLABELEDITW) != 0;
    // Three conditions: the user confirmed, the parent agreed, and the item still exists after
    // being asked.
    if (commit && accepted && item != nullptr && Known(item))
        item->text = text;
    // editor_ is cleared before the window is destroyed, so nothing reached from DestroyWindow can
    // use it. The focus goes back to the tree only if the editor had it, so a click elsewhere
    // keeps its effect.
    HWND editor = std::exchange(editor_, nullptr);
    editing_ = nullptr;
    if (GetFocus() == editor)
        SetFocus(Window());
    DestroyWindow(editor);
    ending_ = false;
    Invalidate();
}

std::vector<TreeItemData*> TreeView::Shown() const {
    std::vector<Item*> shown;
    // Depth first, each item before its children.
    std::vector<Item*> pending;
    // Children are pushed last to first, so that the first one is taken off the stack next. The
    // list is built anew on each call, which costs a walk over all open items but leaves no cache
    // to keep in step with the tree.
    for (auto child = root_.children.rbegin(); child != root_.children.rend(); ++child)
        pending.push_back(child->get());
    while (!pending.empty()) {
        Item* item = pending.back();
        pending.pop_back();
        shown.push_back(item);
        if (Expanded(item))
            for (auto child = item->children.rbegin(); child != item->children.rend(); ++child)
                pending.push_back(child->get());
    }
    return shown;
}

int TreeView::RowOf(const Item* item) const {
    // -1 means that the item has no row: it is null, or one of its ancestors is closed.
    if (item == nullptr)
        return -1;
    const auto shown = Shown();
    const auto at = std::find(shown.begin(), shown.end(), item);
    return at != shown.end() ? static_cast<int>(at - shown.begin()) : -1;
}

int TreeView::Depth(const Item* item) const {
    int depth = 0;
    // Top-level items have depth 0, as root_ is not counted.
    for (const Item* up = item->parent; up != nullptr && up != &root_; up = up->parent)
        ++depth;
    return depth;
}

RECT TreeView::Area() const {
    RECT area = Client();
    if (HasStyle(WS_BORDER))
        area = RECT{area.left + 1, area.top + 1, area.right - 1, area.bottom - 1};
    if (HasStyle(WS_VSCROLL))
        area = WithoutVerticalBar(area, ExStyle());
    return area;
}

int TreeView::VisibleRows() const {
    const RECT area = Area();
    // Counts whole rows, but at least one, so paging still moves in a very low window. An area 100
    // high with rows of 18 gives 5.
    return std::max(1, (area.bottom - area.top) / itemHeight_);
}

RECT TreeView::RowRect(int row) const {
    const RECT area = Area();
    // Rows above top_ get coordinates above the area, so the result is good for any row number,
    // visible or not.
    const int top = area.top + (row - top_) * itemHeight_;
    return RECT{area.left, top, area.right, top + itemHeight_};
}

// Items at the root get a column for their button only with TVS_LINESATROOT.
RECT TreeView::ButtonRect(const Item* item, int row) const {
    const int columns = Depth(item) + (HasStyle(TVS_LINESATROOT) ? 1 : 0);
    const RECT line = RowRect(row);
    // An empty rectangle stands for no button; no point lies in it, so ItemAt needs no special
    // case.
    if (columns == 0 || !HasStyle(TVS_HASBUTTONS) || !HasChildren(item))
        return RECT{};
    // The button sits in the last column before the content. With two columns and a left edge of 0
    // it starts at 19 + 5 = 24, where 5 is half of what 9 leaves of 19.
    const int left = line.left + (columns - 1) * Indent + (Indent - ButtonSize) / 2;
    const int top = line.top + (itemHeight_ - ButtonSize) / 2;
    return Placed(RECT{left, top, left + ButtonSize, top + ButtonSize}, line);
}

RECT TreeView::CheckBoxRect(const Item* item, int row) const {
    if (!HasStyle(TVS_CHECKBOXES))
        return RECT{};
    const RECT line = RowRect(row);
    // Follows the columns of the item's level with a gap of 2, which LabelRect has to allow for as
    // well.
    const int left = line.left + (Depth(item) + (HasStyle(TVS_LINESATROOT) ? 1 : 0)) * Indent + 2;
    const int top = line.top + (itemHeight_ - MarkSize) / 2;
    return Placed(RECT{left, top, left + MarkSize, top + MarkSize}, line);
}

RECT TreeView::LabelRect(const Item* item, int row) const {
    const RECT line = RowRect(row);
    int left = line.left + (Depth(item) + (HasStyle(TVS_LINESATROOT) ? 1 : 0)) * Indent;
    if (HasStyle(TVS_CHECKBOXES))
        left += 2 + MarkSize + 2;
    left += ImageSpace();
    return Placed(RECT{left, line.top, line.right, line.bottom}, line);
}

// The label as far as its text reaches, which is what callers get as the
// item's text rectangle.
RECT TreeView::TextRect(const Item* item, int row) const {
    RECT label = LabelRect(item, row);
    // A text 40 wide gives a rectangle of 46. It is cut at the end of the label area, and in a
    // mirrored window it keeps its right edge, where the text begins.
    const int width = CurrentFontMetrics()->TextWidth(LogFont(), item->text) + 2 * LabelMargin;
    if (Mirrored())
        label.left = std::max<LONG>(label.left, label.right - width);
    else
        label.right = std::min<LONG>(label.right, label.left + width);
    return label;
}

int TreeView::ImageSpace() const {
    int width = 0;
    int height = 0;
    if (images_[TVSIL_NORMAL] == nullptr || !ImageList_GetIconSize(images_[TVSIL_NORMAL], &width, &height))
        return 0;
    // One pixel is left free on each side of the image; PaintImage uses the same 1 when it places
    // it.
    return width + 2;
}

void TreeView::PaintImage(HDC dc, const Item* item, const RECT& label) const {
    int width = 0;
    int height = 0;
    // The caret's item shows its selected image whether or not the tree has the focus. A negative
    // index draws nothing but still leaves the space.
    const int image = item == caret_ ? item->selectedImage : item->image;
    if (image < 0 || !ImageList_GetIconSize(images_[TVSIL_NORMAL], &width, &height))
        return;
    ImageList_Draw(images_[TVSIL_NORMAL], image, dc, Mirrored() ? label.right + 1 : label.left - width - 1,
                   label.top + (label.bottom - label.top - height) / 2, ILD_TRANSPARENT);
}

TreeItemData* TreeView::ItemAt(POINT point, UINT* flags) const {
    const RECT area = Area();
    const auto shown = Shown();
    // Points above the area need their own answer: integer division rounds towards zero, so 3
    // pixels above with rows of 18 would otherwise count as the first row.
    const int row = point.y >= area.top ? top_ + (point.y - area.top) / itemHeight_ : -1;
    *flags = TVHT_NOWHERE;
    if (point.x < area.left || point.x >= area.right || point.y >= area.bottom || row < 0 ||
        row >= static_cast<int>(shown.size()))
        return nullptr;
    Item* item = shown[static_cast<std::size_t>(row)];
    // The three parts are tested in order, and what is left of the row counts as indent. The
    // rectangles come from the same methods that paint, so what is seen and what is hit agree.
    const RECT button = ButtonRect(item, row);
    const RECT box = CheckBoxRect(item, row);
    const RECT label = LabelRect(item, row);
    if (PtInRect(&button, point))
        *flags = TVHT_ONITEMBUTTON;
    else if (PtInRect(&box, point))
        *flags = TVHT_ONITEMSTATEICON;
    else if (PtInRect(&label, point))
        *flags = TVHT_ONITEMLABEL;
    else
        *flags = TVHT_ONITEMINDENT;
    return item;
}

void TreeView::EnsureVisible(const Item* item) {
    // Opens the closed ancestors from the nearest outwards. If the parent forbids one of them, the
    // item cannot be shown and no scrolling is done.
    for (Item* up = item->parent; up != nullptr && up != &root_; up = up->parent)
        if (!Expanded(up) && !Expand(up, TVE_EXPAND, TVC_UNKNOWN))
            return;
    const int row = RowOf(item);
    if (row < 0)
        return;
    if (row < top_)
        SetTop(row);
    else if (row >= top_ + VisibleRows())
        SetTop(row - VisibleRows() + 1);
}

void TreeView::SetTop(int row) {
    // The last page stays full: 20 rows with 5 in view allow a first row of at most 15. Callers
    // may therefore pass any number, including negative ones.
    const int top = std::clamp(row, 0, std::max(0, static_cast<int>(Shown().size()) - VisibleRows()));
    if (top == top_)
        return;
    top_ = top;
    // The editor is a window at a fixed place and would not follow its label, so scrolling
    // finishes the edit and keeps the text.
    if (editor_ != nullptr)
        EndEdit(true);
    UpdateScrollBar();
    Invalidate();
}

void TreeView::UpdateScrollBar() {
    if (HasStyle(TVS_NOSCROLL))
        return;
    // The tree shows its vertical bar while its rows do not fit, as the system's tree does.
    const bool needed = static_cast<int>(Shown().size()) > VisibleRows();
    // The style is changed only when the need has changed, so the window is not redrawn for
    // nothing. Area takes the bar off the width by this same style.
    if (needed != HasStyle(WS_VSCROLL)) {
        const DWORD style = Style();
        SetWindowLongPtrW(Window(), GWL_STYLE, static_cast<LONG_PTR>(needed ? style | WS_VSCROLL : style & ~WS_VSCROLL));
        Invalidate();
    }
    // The range ends at the last row, not at the row count. With 20 rows and a page of 5 it is 0
    // to 19, and the furthest position is 19 - 5 + 1 = 15, the same limit as in SetTop.
    SCROLLINFO info{sizeof(info), SIF_RANGE | SIF_PAGE | SIF_POS, 0,
                    std::max(0, static_cast<int>(Shown().size()) - 1), static_cast<UINT>(VisibleRows()), top_, 0};
    SetScrollInfo(Window(), SB_VERT, &info, FALSE);
}

void TreeView::Paint(HDC dc, const RECT& client) {
    FlatPainter painter(dc);
    painter.Fill(client, painter.Colours().window);
    if (HasStyle(WS_BORDER))
        painter.Frame(client, painter.Colours().border);
    if (HasStyle(WS_VSCROLL))
        PaintScrollBar(dc, WindowScrollBarRect(Window(), SB_VERT), WindowScrollModel(Window(), SB_VERT), true);
    CustomDraw draw(Window(), dc, client);
    if (!draw.Begin(Focused() ? CDIS_FOCUS : 0))
        return;
    const RECT area = Area();
    const int saved = SaveDC(dc);
    // Keeps a partly visible last row from running over the border. The saved state is restored
    // afterwards, as the clip must not outlast the items.
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    const auto shown = Shown();
    // Goes one row beyond the whole ones, which is the row cut off at the bottom edge.
    for (int row = top_; row < static_cast<int>(shown.size()) && row <= top_ + VisibleRows(); ++row)
        PaintItem(dc, draw, shown[static_cast<std::size_t>(row)], row);
    RestoreDC(dc, saved);
    draw.End();
}

bool TreeView::IsLastSibling(Item* item) {
    const auto& siblings = SiblingsOf(item);
    return !siblings.empty() && siblings.back().get() == item;
}

// With TVS_HASLINES each item is joined to its parent's column: down from the row above
// (from the middle for the very first root item), on down while a sibling follows, across
// to the label; each ancestor with a sibling still to come runs its line through the row.
// Root items have a column, and so lines, only with TVS_LINESATROOT.
void TreeView::PaintLines(HDC dc, Item* item, int row) {
    if (!HasStyle(TVS_HASLINES))
        return;
    const int columns = Depth(item) + (HasStyle(TVS_LINESATROOT) ? 1 : 0);
    if (columns == 0)
        return;
    FlatPainter painter(dc);
    const COLORREF ink = painter.Colours().grayText;
    const RECT line = RowRect(row);
    const int middle = (line.top + line.bottom) / 2;
    // The middle of a column: from a left edge of 0, column 0 has its line at 9 and column 1 at
    // 28.
    const auto centre = [&](int column) { return line.left + column * Indent + Indent / 2; };
    const bool firstOfAll = item->parent == &root_ && root_.children.front().get() == item;
    const int x = centre(columns - 1);
    // A last sibling ends its line at the middle of the row, one pixel further so that it meets
    // the line going across. With two columns that one runs from 28 to 38.
    painter.Fill(Placed(RECT{x, firstOfAll ? middle : line.top, x + 1, IsLastSibling(item) ? middle + 1 : line.bottom},
                        line),
                 ink);
    painter.Fill(Placed(RECT{x, middle, line.left + columns * Indent, middle + 1}, line), ink);
    int column = columns - 2;
    // Column and ancestor move outwards together. Without TVS_LINESATROOT the columns run out
    // before the top-level ancestor, which has none.
    for (Item* up = item->parent; up != &root_ && column >= 0; up = up->parent, --column) {
        if (!IsLastSibling(up))
            painter.Fill(Placed(RECT{centre(column), line.top, centre(column) + 1, line.bottom}, line), ink);
    }
}

void TreeView::PaintItem(HDC dc, CustomDraw& draw, Item* item, int row) {
    FlatPainter painter(dc);
    // Without the focus the selection is drawn only with TVS_SHOWSELALWAYS; the drop highlight is
    // drawn in either case.
    const bool selected = item == caret_ && (Focused() || HasStyle(TVS_SHOWSELALWAYS));
    const bool highlighted = selected || item == dropHighlight_;
    NMTVCUSTOMDRAW custom{};
    custom.nmcd.hdc = dc;
    custom.nmcd.rc = RowRect(row);
    custom.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(item);
    custom.nmcd.uItemState = (item == caret_ ? CDIS_SELECTED : 0) | (item == caret_ && Focused() ? CDIS_FOCUS : 0);
    custom.nmcd.lItemlParam = item->data;
    custom.iLevel = Depth(item);
    // Both colours are read again after BeginItem, so the values the parent puts there are the
    // ones painted. CLR_DEFAULT means that no background is filled.
    custom.clrText = highlighted ? painter.Colours().highlightText : textColour_;
    custom.clrTextBk = highlighted ? painter.Colours().highlight : CLR_DEFAULT;
    if (!draw.BeginItem(custom.nmcd))
        return;
    PaintLines(dc, item, row);
    // Painted after the lines, so that the box covers the part of them that runs through it.
    const RECT button = ButtonRect(item, row);
    if (button.right > button.left) {
        painter.Fill(button, painter.Colours().window);
        painter.Frame(button, painter.Colours().border);
        const int middleY = (button.top + button.bottom) / 2;
        const int middleX = (button.left + button.right) / 2;
        // The bar across is drawn for both states; the upright one makes it a plus while the item
        // is closed. In a button of 9 each is 5 long.
        painter.Fill(RECT{button.left + 2, middleY, button.right - 2, middleY + 1}, painter.Colours().text);
        if (!Expanded(item))
            painter.Fill(RECT{middleX, button.top + 2, middleX + 1, button.bottom - 2}, painter.Colours().text);
    }
    if (HasStyle(TVS_CHECKBOXES))
        painter.CheckBox(CheckBoxRect(item, row),
                         (item->state & TVIS_STATEIMAGEMASK) == Checked ? BST_CHECKED : BST_UNCHECKED, Enabled(), false,
                         Mirrored());
    RECT label = LabelRect(item, row);
    if (images_[TVSIL_NORMAL] != nullptr)
        PaintImage(dc, item, label);
    // Without full-row selection the highlight covers the text alone; with it, it runs on to the
    // end of the row.
    if (!HasStyle(TVS_FULLROWSELECT))
        label = TextRect(item, row);
    if (custom.clrTextBk != CLR_DEFAULT)
        painter.Fill(label, custom.clrTextBk);
    // While its label is edited the item's text is left out, as it could show beside or behind the
    // editor.
    if (item != editing_)
        painter.Text(Placed(RECT{label.left + LabelMargin, label.top, label.right, label.bottom}, label), item->text,
                     DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (Mirrored() ? DT_RIGHT : 0) | ReadingOrder(),
                     Enabled() ? custom.clrText : painter.Colours().grayText);
    if (item == caret_ && Focused())
        painter.Focus(label);
    // Set again because the parent was handed this structure in BeginItem and may have altered the
    // rectangle.
    custom.nmcd.rc = RowRect(row);
    draw.EndItem(custom.nmcd);
}

} // namespace platform
