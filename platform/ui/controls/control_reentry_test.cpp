/*
 * Checks that a control copes when its parent destroys it from inside the very notice the control
 * is sending. Tree and list tests arm answerNotify for WM_NOTIFY codes; the button and edit cases
 * arm onCommand, which the fixture feeds from WM_COMMAND. Each case creates a control, drives it
 * with a click or typing, and expects the window to be gone, which also shows that the awaited
 * notice was really sent.
 */
#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/controls/tree_view_messages.h"
#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace platform::testing {
namespace {

// A parent whose handlers do what a careless or hostile parent does: destroy
// the control that is telling it something, in the middle of the telling.
class ControlReentryTest : public ControlFixture {
protected:
    // Puts a new handler in front of the fixture's own and keeps the old one as a copy in the
    // lambda. onCommand runs first, so when the recorded handler gets the message, the window in
    // lParam may already be destroyed.
    ControlReentryTest() {
        auto recorded = log.handler;
        log.handler = [this, recorded](HWND window, UINT message, WPARAM wParam,
                                       LPARAM lParam) -> std::optional<LRESULT> {
            if (message == WM_COMMAND && onCommand)
                onCommand(HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return recorded(window, message, wParam, lParam);
        };
    }

    std::function<void(WORD code, HWND control)> onCommand;
};

HTREEITEM AddTreeItem(HWND tree, HTREEITEM parent, std::u16string text) {
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT;
    // pszText needs a writable pointer. The text is a by-value parameter, so its buffer outlives
    // the synchronous SendMessageW.
    insert.item.pszText = text.data();
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

TEST_F(ControlReentryTest, ATreeDestroyedByItsSelectionNoticeStaysQuiet) {
    HWND tree = Create(WC_TREEVIEW, TVS_HASBUTTONS, u"", 300, RECT{10, 10, 260, 200});
    HTREEITEM first = AddTreeItem(tree, TVI_ROOT, u"first");
    AddTreeItem(tree, TVI_ROOT, u"second");
    // Armed only after the items are in, so no notice sent while filling the tree can destroy it
    // early.
    answerNotify = [&](NMHDR& header) -> LRESULT {
        if (header.code == TVN_SELCHANGEDW)
            DestroyWindow(tree);
        return 0;
    };
    RECT label{};
    // TVM_GETITEMRECT reads the item handle from the first bytes of the RECT it then fills, so the
    // handle goes in bytewise. TRUE asks for the label's rectangle rather than the whole line's,
    // which puts the click on the text.
    std::copy_n(reinterpret_cast<const unsigned char*>(&first), sizeof(first), reinterpret_cast<unsigned char*>(&label));
    ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label)));
    driver.Click(tree, POINT{label.left + 3, label.top + 3});
    EXPECT_FALSE(IsWindow(tree));
}

TEST_F(ControlReentryTest, AListDestroyedByItsChangeNoticeStaysQuiet) {
    HWND list = Create(WC_LISTVIEW, LVS_REPORT, u"", 300, RECT{10, 10, 260, 200});
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = 100;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    std::u16string text = u"row";
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.pszText = text.data();
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    answerNotify = [&](NMHDR& header) -> LRESULT {
        if (header.code == LVN_ITEMCHANGED)
            DestroyWindow(list);
        return 0;
    };
    RECT row{};
    // On the way in, left names the part of the item that is wanted; the call replaces it with a
    // real coordinate.
    row.left = LVIR_LABEL;
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)));
    driver.Click(list, POINT{row.left + 3, row.top + 3});
    EXPECT_FALSE(IsWindow(list));
}

TEST_F(ControlReentryTest, CommandControlsDestroyedByTheirNoticeStayQuiet) {
    struct Case {
        const char* name;
        LPCWSTR className;
        DWORD style;
        WORD code;
        std::function<void(WindowDriver&, HWND)> act;
    };
    const Case cases[] = {
        {"push button", u"Button", BS_PUSHBUTTON, BN_CLICKED, [](WindowDriver& d, HWND c) { d.Click(c); }},
        {"check box", u"Button", BS_AUTOCHECKBOX, BN_CLICKED, [](WindowDriver& d, HWND c) { d.Click(c); }},
        {"radio", u"Button", BS_AUTORADIOBUTTON, BN_CLICKED, [](WindowDriver& d, HWND c) { d.Click(c); }},
        {"edit change", u"Edit", ES_AUTOHSCROLL, EN_CHANGE, [](WindowDriver& d, HWND c) { d.TypeText(u"abc", c); }},
        {"edit update", u"Edit", ES_AUTOHSCROLL, EN_UPDATE, [](WindowDriver& d, HWND c) { d.TypeText(u"abc", c); }},
        {"edit focus", u"Edit", ES_AUTOHSCROLL, EN_SETFOCUS, [](WindowDriver& d, HWND c) { d.Click(c); }},
    };
    for (const Case& c : cases) {
        HWND control = Create(c.className, c.style, u"x", 300);
        onCommand = [&](WORD code, HWND from) {
            // The code matters because one action can raise several notices: typing into an edit
            // sends EN_UPDATE before EN_CHANGE, and each of those cases must destroy the control
            // at its own point.
            if (code == c.code && from == control)
                DestroyWindow(control);
        };
        c.act(driver, control);
        EXPECT_FALSE(IsWindow(control)) << c.name;
        // The lambda holds references to this round's control and case, so it must not stay armed
        // into the next Create.
        onCommand = nullptr;
    }
}

} // namespace
} // namespace platform::testing
