/*
 * Drives the control wrapper classes against real child windows and checks the values, texts and
 * notifications that come back. The fixture builds one popup panel holding a combo box and an edit
 * field, whose notifications the panel's message map turns into strings in `heard`. Tests of the
 * other controls create them on that same panel as local objects. Input goes in either through the
 * wrapper's own methods or, where the user's part matters, through the test driver's keys.
 */
#include "platform/ui/mfc/control_classes.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/image_list_drag.h"
#include "platform/ui/mfc/cimage_list.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::testing::TestDriver;

// The ids tie a control to its map entry: the fixture creates the control with the id and the map
// listens for the same one. The controls made inside the tests take 62 to 68, so none of them
// lands on these two entries.
constexpr UINT ColourBox = 60;
constexpr UINT NameField = 61;

// A window whose map hears its controls' notifications.
class Panel : public CWnd {
public:
    // Notifications in the order they arrived. A test that checks a second step clears it first.
    std::vector<std::string> heard;

    // The window class has to be registered before CreateEx can find it by name. The panel is a
    // popup without a parent, so it can stand alone as the top of each test's window tree.
    BOOL Make() {
        platform::testing::RegisterRecordingWindowClass();
        return CreateEx(0, platform::testing::RecordingWindowClass, u"Panel", WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0);
    }
    // Reads the selection while the notification is being handled, so the recorded index also
    // shows that the combo box had already moved its selection when the parent was told.
    void OnColourChosen() { heard.push_back("colour " + std::to_string(colours.GetCurSel())); }
    void OnNameChanged() { heard.push_back("name changed"); }

    CComboBox colours;
    CEdit name;

protected:
    DECLARE_MESSAGE_MAP()
};

// Each entry pairs a notification code with a control id, so a change in any other child adds
// nothing to `heard`.
BEGIN_MESSAGE_MAP(Panel, CWnd)
ON_CBN_SELCHANGE(ColourBox, &Panel::OnColourChosen)
ON_EN_CHANGE(NameField, &Panel::OnNameChanged)
END_MESSAGE_MAP()

class ControlClassesTest : public ::testing::Test {
protected:
    // The panel must exist before its children, because both Create calls take it as their parent.
    ControlClassesTest() {
        panel.Make();
        panel.colours.Create(CBS_DROPDOWNLIST | WS_VISIBLE | WS_VSCROLL, RECT{10, 10, 150, 150}, &panel, ColourBox);
        panel.name.Create(ES_AUTOHSCROLL | WS_VISIBLE | WS_BORDER, RECT{10, 40, 150, 60}, &panel, NameField);
    }
    // Runs before the members are destroyed, so the driver and the panel object are both still
    // alive while the window goes.
    ~ControlClassesTest() override { panel.DestroyWindow(); }

    // Declared ahead of the panel, so it is built before the panel and outlives it.
    TestDriver driver;
    Panel panel;
};

// Inserting Green at 1 pushes Blue from 1 to 2, which is why the data, the selection and the text
// read afterwards all use index 2. The search for "green" starts at -1, before the first item, and
// ignores case.
TEST_F(ControlClassesTest, AComboBoxObjectFillsAndReadsItsItems) {
    CComboBox& colours = panel.colours;
    EXPECT_EQ(colours.AddString(u"Red"), 0);
    EXPECT_EQ(colours.AddString(u"Blue"), 1);
    EXPECT_EQ(colours.InsertString(1, u"Green"), 1);
    colours.SetItemData(2, 0xFF0000);
    EXPECT_EQ(colours.GetItemData(2), 0xFF0000u);
    EXPECT_EQ(colours.FindStringExact(-1, u"green"), 1);
    EXPECT_EQ(colours.SetCurSel(2), 2);
    std::u16string text;
    colours.GetLBText(2, text);
    EXPECT_EQ(text, u"Blue");
    // `text` still holds "Blue" here, so the empty result shows that an index out of range
    // overwrites the caller's string.
    colours.GetLBText(9, text);
    EXPECT_EQ(text, u"");
    EXPECT_EQ(colours.GetWindowText(), u"Blue");
    EXPECT_TRUE(colours.SetMinVisibleItems(7));
    EXPECT_EQ(colours.GetMinVisible(), 7);
    EXPECT_TRUE(panel.heard.empty()) << "the caller's selection is not announced";
}

// Nothing is selected at first, so the first Down key picks item 0 and the second item 1, each
// with its own notification. In the edit field every typed character counts as one change, so
// "Ada" gives three.
TEST_F(ControlClassesTest, TheUsersChoiceReachesTheParentsMap) {
    panel.colours.AddString(u"Red");
    panel.colours.AddString(u"Blue");
    panel.colours.SetFocus();
    driver.PressKey(VK_DOWN);
    driver.PressKey(VK_DOWN);
    EXPECT_EQ(panel.heard, (std::vector<std::string>{"colour 0", "colour 1"}));

    panel.heard.clear();
    panel.name.SetFocus();
    driver.TypeText(u"Ada");
    EXPECT_EQ(panel.heard, (std::vector<std::string>(3, "name changed")));
}

TEST_F(ControlClassesTest, AnEditObjectSelectsReplacesAndReadsLines) {
    CEdit notes;
    ASSERT_TRUE(notes.Create(ES_MULTILINE | ES_AUTOHSCROLL | WS_VISIBLE, RECT{10, 70, 200, 150}, &panel, 62));
    notes.SetWindowText(u"first\r\nsecond");
    notes.SetSel(7, 8);
    int start = 0;
    int end = 0;
    notes.GetSel(start, end);
    EXPECT_EQ(start, 7);
    EXPECT_EQ(end, 8);
    notes.SetSel(7, 7);
    notes.ReplaceSel(u"\r\n", TRUE);
    EXPECT_EQ(notes.GetLineCount(), 3);
    EXPECT_EQ(notes.GetLine(1), u"");
    EXPECT_EQ(notes.GetLine(2), u"second");
    EXPECT_EQ(notes.LineIndex(2), 9);
    EXPECT_TRUE(notes.CanUndo());
    notes.Undo();
    EXPECT_EQ(notes.GetWindowText(), u"first\r\nsecond");
    notes.LimitText(5);
    EXPECT_EQ(notes.GetLimitText(), 5u);
    notes.SetPasswordChar(u'#');
    EXPECT_EQ(notes.GetPasswordChar(), 0) << "multi-line fields have no password character";
}

// Covers values pushed past their range as well as plain ones, since both the progress bar and the
// scroll bar hold a position at their upper end.
TEST_F(ControlClassesTest, ButtonProgressAndScrollBarObjectsKeepTheirValues) {
    CButton box;
    ASSERT_TRUE(box.Create(u"Remember", BS_AUTOCHECKBOX | WS_VISIBLE, RECT{10, 160, 100, 175}, &panel, 63));
    box.SetCheck(BST_CHECKED);
    EXPECT_EQ(box.GetCheck(), BST_CHECKED);
    EXPECT_EQ(box.GetButtonStyle() & BS_TYPEMASK, BS_AUTOCHECKBOX);

    CProgressCtrl progress;
    ASSERT_TRUE(progress.Create(WS_VISIBLE, RECT{160, 10, 290, 20}, &panel, 64));
    progress.SetRange32(0, 200);
    progress.SetPos(150);
    // OffsetPos answers the position before the move, 150. The sum of 250 is past the range, so
    // the new position is 200.
    EXPECT_EQ(progress.OffsetPos(100), 150);
    EXPECT_EQ(progress.GetPos(), 200);
    // Starting from -1, a value outside the range just set, shows that GetRange writes both
    // results.
    int lower = -1;
    int upper = -1;
    progress.GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 200);

    CScrollBar bar;
    ASSERT_TRUE(bar.Create(SBS_VERT | WS_VISIBLE, RECT{270, 30, 287, 190}, &panel, 65));
    bar.SetScrollRange(0, 40);
    // No page size has been set, so the whole range can be reached and 55 stops at the maximum,
    // 40.
    bar.SetScrollPos(55);
    EXPECT_EQ(bar.GetScrollPos(), 40);
    SCROLLINFO info{sizeof(info), 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(bar.GetScrollInfo(&info, SIF_RANGE | SIF_POS));
    EXPECT_EQ(info.nMax, 40);
    EXPECT_EQ(info.nPos, 40);
}

// The list passes the item data of two rows, not their indices. A positive answer puts the first
// row after the second, so data 1 against 2 gives 1 and the larger value comes first. Comparing
// instead of subtracting avoids cutting a pointer-sized difference down to int.
int CALLBACK ByDataDescending(LPARAM first, LPARAM second, LPARAM) {
    return first < second ? 1 : first > second ? -1 : 0;
}

TEST_F(ControlClassesTest, AListCtrlObjectKeepsRowsColumnsAndStates) {
    CListCtrl list;
    ASSERT_TRUE(list.Create(LVS_REPORT | WS_VISIBLE | WS_BORDER, RECT{10, 10, 290, 190}, &panel, 66));
    EXPECT_EQ(list.InsertColumn(0, u"Name", LVCFMT_LEFT, 120), 0);
    EXPECT_EQ(list.InsertColumn(1, u"Size", LVCFMT_RIGHT, 60), 1);
    EXPECT_EQ(list.GetColumnWidth(1), 60);
    // The header window belongs to the list. The wrapper only borrows its handle and detaches once
    // the columns are counted.
    CHeaderCtrl header;
    header.Attach(list.GetHeaderCtrl());
    EXPECT_EQ(header.GetItemCount(), 2);
    header.Detach();

    const std::u16string longText(300, u'x');
    EXPECT_EQ(list.InsertItem(0, u"first"), 0);
    EXPECT_EQ(list.InsertItem(1, longText.c_str()), 1);
    EXPECT_TRUE(list.SetItemText(0, 1, u"12 KB"));
    EXPECT_EQ(list.GetItemText(0, 1), u"12 KB");
    // Texts longer than a first guess come back whole.
    EXPECT_EQ(list.GetItemText(1, 0), longText);
    EXPECT_EQ(list.GetItemText(7, 0), u"");

    // The sort sees only these values, so they must be set before it. Descending order brings the
    // long row with data 2 to the top and moves "first" to row 1.
    list.SetItemData(0, 1);
    list.SetItemData(1, 2);
    EXPECT_TRUE(list.SortItems(ByDataDescending, 0));
    EXPECT_EQ(list.GetItemData(0), 2u);
    EXPECT_EQ(list.GetItemText(1, 0), u"first");

    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    // A start of -1 begins the search before row 0, so the first row is looked at too.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    list.SetExtendedStyle(LVS_EX_CHECKBOXES);
    EXPECT_FALSE(list.GetCheck(0));
    list.SetCheck(0);
    EXPECT_TRUE(list.GetCheck(0));
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
}

// The caller owns the picture. Its handle is kept aside because the object is gone by the time the
// last check asks whether the image list went with it.
TEST_F(ControlClassesTest, ATreeCtrlDragsAPictureOfAnItemThatGoesWithTheObject) {
    CTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_VISIBLE, RECT{10, 10, 290, 190}, &panel, 68));
    const HTREEITEM folder = tree.InsertItem(u"Folder");
    EXPECT_EQ(tree.CreateDragImage(nullptr), nullptr);
    CImageList* picture = tree.CreateDragImage(folder);
    ASSERT_NE(picture, nullptr);
    const HIMAGELIST handle = picture->GetSafeHandle();
    EXPECT_EQ(picture->GetImageCount(), 1);
    // The hot spot of -5, -5 is not mixed into the reported drag position: after the move to 60
    // the position reads 60, not 65.
    ASSERT_TRUE(picture->BeginDrag(0, POINT{-5, -5}));
    EXPECT_TRUE(CImageList::DragEnter(nullptr, POINT{40, 30}));
    EXPECT_TRUE(CImageList::DragMove(POINT{60, 35}));
    EXPECT_EQ(platform::CurrentDragImage().position.x, 60);
    EXPECT_TRUE(CImageList::DragLeave(&tree));
    CImageList::EndDrag();
    EXPECT_FALSE(platform::CurrentDragImage().dragging);
    delete picture;
    EXPECT_EQ(ImageList_GetImageCount(handle), 0);
}

// The long item goes in first, at the end of its parent's children, and Archive is then put in
// front with TVI_FIRST. The sibling checks therefore expect Archive before the inbox, the reverse
// of the order of insertion.
TEST_F(ControlClassesTest, ATreeCtrlObjectKeepsItemsRelationsAndStates) {
    CTreeCtrl tree;
    ASSERT_TRUE(tree.Create(TVS_HASBUTTONS | TVS_CHECKBOXES | WS_VISIBLE | WS_BORDER, RECT{10, 10, 290, 190}, &panel, 67));
    const HTREEITEM mail = tree.InsertItem(u"Mail");
    const std::u16string longText(300, u'x');
    const HTREEITEM inbox = tree.InsertItem(longText.c_str(), mail);
    const HTREEITEM archive = tree.InsertItem(u"Archive", mail, TVI_FIRST);
    ASSERT_NE(inbox, nullptr);
    EXPECT_EQ(tree.GetCount(), 3u);
    EXPECT_EQ(tree.GetRootItem(), mail);
    EXPECT_EQ(tree.GetChildItem(mail), archive);
    EXPECT_EQ(tree.GetNextSiblingItem(archive), inbox);
    EXPECT_EQ(tree.GetPrevSiblingItem(inbox), archive);
    EXPECT_EQ(tree.GetParentItem(inbox), mail);
    EXPECT_TRUE(tree.ItemHasChildren(mail));
    EXPECT_FALSE(tree.ItemHasChildren(inbox));
    // Texts longer than a first guess come back whole.
    EXPECT_EQ(tree.GetItemText(inbox), longText);
    EXPECT_TRUE(tree.SetItemText(inbox, u"Inbox"));
    EXPECT_EQ(tree.GetItemText(inbox), u"Inbox");
    EXPECT_TRUE(tree.SetItemData(inbox, 42));
    EXPECT_EQ(tree.GetItemData(inbox), 42u);

    EXPECT_TRUE(tree.SelectItem(inbox));
    EXPECT_EQ(tree.GetSelectedItem(), inbox);
    // Selecting a hidden item opens its parent.
    EXPECT_EQ(tree.GetItemState(mail, TVIS_EXPANDED), TVIS_EXPANDED);
    // Closing the parent would hide the selected inbox, so the selection moves up to the parent
    // itself.
    EXPECT_TRUE(tree.Expand(mail, TVE_COLLAPSE));
    EXPECT_EQ(tree.GetSelectedItem(), mail);
    EXPECT_FALSE(tree.GetCheck(archive));
    EXPECT_TRUE(tree.SetCheck(archive));
    EXPECT_TRUE(tree.GetCheck(archive));

    RECT label{};
    ASSERT_TRUE(tree.GetItemRect(mail, &label, TRUE));
    UINT flags = 0;
    // Two pixels inside the label's corner is enough to hit the text and not the button or check
    // box beside it.
    EXPECT_EQ(tree.HitTest(POINT{label.left + 2, label.top + 2}, &flags), mail);
    EXPECT_EQ(flags, TVHT_ONITEMLABEL);
    EXPECT_FALSE(tree.GetItemRect(inbox, &label, TRUE));  // hidden under its closed parent
    EXPECT_TRUE(tree.DeleteAllItems());
    EXPECT_EQ(tree.GetCount(), 0u);
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
}

} // namespace
