#pragma once

// "SysTreeView32": items under items, each with a text, a value of the
// caller's, images, a state (selected, expanded, a check mark as state image
// 1 or 2) and children that show while it is expanded. The parent is asked
// before the selection moves (TVN_SELCHANGING) and before an item opens or
// closes (TVN_ITEMEXPANDING), non-zero vetoing, and told after. Labels are
// edited in place: Enter or the focus leaving commits, Escape cancels, and
// the parent may refuse either end.

#include "platform/ui/controls/control.h"
#include "platform/ui/controls/list_rows.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/controls/tree_view_messages.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

struct TreeItemData {
    std::u16string text;
    LPARAM data = 0;
    UINT state = 0;
    int image = 0;
    int selectedImage = 0;
    // What the caller said of the children before there are any (TVIF_CHILDREN).
    int childrenHint = 0;
    // The parent was told the item goes; a deletion it starts then tells it no second time.
    bool told = false;
    TreeItemData* parent = nullptr;
    std::vector<std::unique_ptr<TreeItemData>> children;
};

namespace platform {

class TreeView : public Control, public LabelEditing {
public:
    explicit TreeView(HWND window);
    ~TreeView() override;
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Keys of the label editor: Enter commits, Escape cancels.
    void EditorKey(UINT key) override;

protected:
    void Paint(HDC dc, const RECT& client) override;

private:
    using Item = TreeItemData;

    bool Known(HTREEITEM item) const;
    std::vector<std::unique_ptr<Item>>& SiblingsOf(Item* item);
    HTREEITEM Insert(const TVINSERTSTRUCTW& insert);
    bool Delete(HTREEITEM item);
    void Forget(Item* item);
    // Unlinks an item (or every item of the root) and frees it with all under it.
    void Free(Item* item);
    bool SetItem(const TVITEMW& item);
    bool GetItem(TVITEMW& item) const;
    HTREEITEM Next(HTREEITEM item, UINT relation) const;
    bool HasChildren(const Item* item) const;
    bool Expanded(const Item* item) const { return (item->state & TVIS_EXPANDED) != 0; }

    // Moves the caret, asking the parent first; false when it refused.
    bool Select(Item* item, UINT action);
    bool Expand(Item* item, UINT code, UINT action);
    void ToggleCheck(Item* item);
    void SortChildren(Item* parent);

    void Click(POINT point, UINT message);
    void Key(UINT key);

    HWND BeginEdit(Item* item);
    void EndEdit(bool commit);

    // The items that show, from the top of the tree.
    std::vector<Item*> Shown() const;
    int RowOf(const Item* item) const;
    int Depth(const Item* item) const;
    RECT Area() const;
    int VisibleRows() const;
    RECT RowRect(int row) const;
    RECT ButtonRect(const Item* item, int row) const;
    RECT CheckBoxRect(const Item* item, int row) const;
    // The width the normal image list takes before the label, 0 without one.
    int ImageSpace() const;
    // The item's image (its selected one while it has the caret) before the label.
    void PaintImage(HDC dc, const Item* item, const RECT& label) const;
    RECT LabelRect(const Item* item, int row) const;
    RECT TextRect(const Item* item, int row) const;
    Item* ItemAt(POINT point, UINT* flags) const;
    void EnsureVisible(const Item* item);
    void SetTop(int row);
    void UpdateScrollBar();
    void PaintItem(HDC dc, class CustomDraw& draw, Item* item, int row);
    void PaintLines(HDC dc, Item* item, int row);
    bool IsLastSibling(Item* item);

    Item root_;
    // Every item in the tree, so that a handle from a caller is checked at once.
    std::unordered_set<const Item*> items_;
    // Deleted items keep their memory for the control's life, emptied, so that
    // a handle value is never given to a second item.
    std::vector<std::unique_ptr<Item>> retired_;
    Item* caret_ = nullptr;
    Item* dropHighlight_ = nullptr;
    HWND editor_ = nullptr;
    Item* editing_ = nullptr;
    bool ending_ = false;
    int top_ = 0;
    VerticalBarMouse verticalBar_;
    WheelScrolling wheel_;
    Item* pressed_ = nullptr;
    Item* pressedBox_ = nullptr; // the check box pressed, flipped at the button's release
    bool pressing_ = false;
    POINT pressPoint_{};
    int itemHeight_;
    COLORREF textColour_;
    HIMAGELIST images_[3] = {};
};

} // namespace platform
