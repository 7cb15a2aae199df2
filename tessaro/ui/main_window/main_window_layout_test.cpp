/*
 * Creates the main dialog on a test profile, moves, resizes or clicks it, and compares the
 * rectangles of its controls with expected margins, gaps and sizes. The fixture sets the profile
 * options first; a test then creates the dialog, runs the driver until idle and reads places
 * through shared helpers, which give either the unmirrored place or the one seen on screen. Tables
 * of cases feed the parameterised tests for button sizes, anchoring, toolbar languages and dropped
 * menus. Language, display density and the popup chooser outlive a dialog, so the tests that
 * change them put them back afterwards.
 */
#include "platform/ui/controls/calendar_messages.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/system_metrics.h"
#include "platform/ui/kits/kit_button.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/ui/framework/layout_utilities.h"
#include "tessaro/ui/main_window/ihm_dlg.h"
#include "tessaro/ui/main_window/test_support/main_window_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using main_window_test::MainWindowTest;

// The main window's geometry on a real profile, the mail and calendar synchronised.
class MainWindowLayoutTest : public MainWindowTest {
protected:
    // GoogleTest builds a new fixture for each test, so these settings and the calendar folder are
    // in place before a test body creates its dialog.
    MainWindowLayoutTest() {
        profile_->GetSyncOption()->SetSyncCalendar(true);
        profile_->GetSyncOption()->SetSyncContact(true);
        Folder(u"CAL", u"ROOT", u"Calendar", tvnItem::kKindCalendar, 8);
    }

    // An item's place as the window placed it (unmirrored).
    static RECT Placed(CWnd& dialog, int id) {
        // Stays all zero when the item is missing. The check is an EXPECT because ASSERT can
        // return only from a void function, so the caller goes on with an empty rectangle after
        // the failure is recorded.
        RECT place{};
        CWnd* item = dialog.GetDlgItem(id);
        EXPECT_NE(item, nullptr) << id;
        if (item != nullptr)
            WindowRectInParent(item->GetSafeHwnd(), place);
        return place;
    }
    // An item's place as the screen shows it, in the window's coordinates.
    static RECT Shown(CWnd& dialog, int id) {
        // Subtracts the window's outer corner, not the client area's, so vertical values include
        // the menu bar's band and can't be compared with those of Placed. The item must exist, as
        // its pointer is used without a check.
        RECT box{};
        dialog.GetDlgItem(id)->GetWindowRect(&box);
        RECT window{};
        dialog.GetWindowRect(&window);
        return RECT{box.left - window.left, box.top - window.top, box.right - window.left, box.bottom - window.top};
    }
    static int Height(const RECT& box) { return box.bottom - box.top; }
    static int Width(const RECT& box) { return box.right - box.left; }
    // Null both when the item is missing and when it is a control of another class, so callers
    // test the result before they use it.
    static CKitButton* KitButton(CWnd& dialog, int id) { return dynamic_cast<CKitButton*>(dialog.GetDlgItem(id)); }
};

struct ButtonSizeCase {
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters and digits.
    const char* name;
    int space; // the height of group box 1029
    // Given to SetSyncOutlook. With 1 and 4 all seven buttons are laid out; with 2 and 3 the
    // buttons 1004, 1005 and 1006 are left out of the layout.
    int mailClient;
    int height; // 0: the buttons keep the places they had
    int alignment;
    // Hot and normal sizes are compared by width only.
    int hotSize;
    int normalSize;
};

// Takes its parameter from WithParamInterface and not from TestWithParam, because the fixture
// already brings the testing::Test base and a second one would make the class ambiguous.
class ButtonSizeTest : public MainWindowLayoutTest, public ::testing::WithParamInterface<ButtonSizeCase> {};

// Squeezes or stretches group box 1029 to an exact height, then walks the buttons from the top
// down, keeping a running top that each laid-out button must meet.
TEST_P(ButtonSizeTest, TheKindButtonsTakeTheHeightAndIconsOfTheSpaceTheyHave) {
    const ButtonSizeCase& test = GetParam();
    // Set before the dialog is created, so that its very first layout already belongs to this mail
    // client.
    profile_->GetSyncOption()->SetSyncOutlook(test.mailClient);
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    driver_.RunUntilIdle();
    // Listed from top to bottom. The order matters: the running top below follows it, and
    // before[i] holds the first place of all[i].
    const std::vector<int> all = {1001, 1003, 1004, 1005, 1006, 1011, 1012};
    std::vector<RECT> before;
    for (int id : all)
        before.push_back(Placed(dialog, id));
    // The window's height that leaves group box 1029 the space (its bottom 40 above the client
    // area's, which the menu bar's band stands above).
    RECT frame{};
    RECT client{};
    dialog.GetWindowRect(&frame);
    dialog.GetClientRect(&client);
    // A client rectangle starts at 0, so its bottom is its height, and the difference is what the
    // window needs above the client area.
    const LONG band = Height(frame) - client.bottom;
    // With the box's top at 100 and a space of 91, the client area becomes 100 + 91 + 40 = 231
    // high. The box's bottom then stands at 191, which leaves it exactly 91.
    dialog.MoveWindow(0, 0, 1000, Placed(dialog, 1029).top + test.space + 40 + band, TRUE);
    driver_.RunUntilIdle();
    // Stops here if the box missed the wanted height, since the expectations below hold only for
    // that space.
    ASSERT_EQ(Height(Placed(dialog, 1029)), test.space);
    // Below the smallest usable space the buttons must keep the tops and bottoms they had before
    // the resize. Icons are not looked at in this case.
    if (test.height == 0) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            const RECT after = Placed(dialog, all[i]);
            EXPECT_TRUE(after.top == before[i].top && after.bottom == before[i].bottom) << all[i];
        }
        return;
    }
    const bool organiser = test.mailClient == 1 || test.mailClient == 4;
    const RECT first = Placed(dialog, 1001);
    // The first button is the fixed point of the column: its top doesn't move with the space, and
    // the others are counted from it.
    EXPECT_EQ(first.top, before[0].top);
    int top = first.top;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const int id = all[i];
        const RECT place = Placed(dialog, id);
        CKitButton* button = KitButton(dialog, id);
        if (!organiser && (id == 1004 || id == 1005 || id == 1006)) {
            // Calendar, tasks and notes: neither moved nor given icons.
            EXPECT_TRUE(place.top == before[i].top && place.bottom == before[i].bottom) << id;
            EXPECT_TRUE(button == nullptr || button->GetHotIconSize().cx == 0) << id;
            // Skips the step that advances top, so the next laid-out button closes the gap. With
            // mail client 2 and a height of 64, 1003 stands 65 below the first button, 1011 at 130
            // and 1012 at 195.
            continue;
        }
        EXPECT_EQ(place.top, top) << id;
        EXPECT_EQ(Height(place), test.height) << id;
        EXPECT_EQ(place.left, first.left) << id;
        EXPECT_EQ(Width(place), Width(first)) << id;
        // One pixel separates neighbouring buttons.
        top += test.height + 1;
        ASSERT_NE(button, nullptr) << id;
        EXPECT_EQ(button->GetAlign(), test.alignment) << id;
        EXPECT_EQ(button->GetHotIconSize().cx, test.hotSize) << id;
        EXPECT_EQ(button->GetNormalIconSize().cx, test.normalSize) << id;
    }
    dialog.DestroyWindow();
}

// The rows come in pairs on both sides of each limit: 90 and 91, 514 and 515, 629 and 630. A limit
// moved by one pixel therefore fails a named case. In the third row the height is the quotient cut
// down to a whole number: 630 / 9.8 is 64.28, which gives 64.
INSTANTIATE_TEST_SUITE_P(Cases, ButtonSizeTest,
                         ::testing::Values(ButtonSizeCase{"NoRoomChangesNothing", 90, 1, 0, 0, 0, 0},
                                           ButtonSizeCase{"SmallestFirstRow", 91, 1, 7, 0, 24, 24},
                                           ButtonSizeCase{"LargestFirstRow", 514, 1, 42, 0, 24, 24},
                                           ButtonSizeCase{"SmallestSecondRow", 515, 4, 46, 1, 32, 24},
                                           ButtonSizeCase{"LargestSecondRow", 629, 1, 57, 1, 32, 24},
                                           ButtonSizeCase{"SmallestThirdRow", 630, 1, 64, 1, 48, 32},
                                           // 980 / 9.8 is 100 exactly, however 9.8 is rounded.
                                           ButtonSizeCase{"ThirdRowOnAWholeQuotient", 980, 4, 100, 1, 48, 32},
                                           ButtonSizeCase{"MailClientTwoLeavesTheOrganiser", 630, 2, 64, 1, 48, 32},
                                           ButtonSizeCase{"MailClientThreeLeavesTheOrganiser", 515, 3, 46, 1, 32, 24}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AnchorCase {
    const char* name;
    int width;
    int height;
    int view; // 2 mail, 64 calendar, 4 contacts, 10001 the home page
    // Has a default so that the unmirrored rows of the table can leave it out.
    bool rightToLeft = false;
};

class AnchorTest : public MainWindowLayoutTest, public ::testing::WithParamInterface<AnchorCase> {};

// Opens the view at 900 by 650 and only then moves to the case's size, so the places checked come
// from a resize with that view showing. The cases both shrink and enlarge the window.
TEST_P(AnchorTest, AfterAResizeThePanesKeepTheirMarginsAndStandBesideTheTree) {
    const AnchorCase& test = GetParam();
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    if (test.rightToLeft)
        dialog.SetRightToLeftLayout(true);
    dialog.MoveWindow(0, 0, 900, 650, TRUE);
    if (test.view == 2)
        dialog.OnEmail(1);
    else if (test.view == 64)
        dialog.OnBcalendar(1);
    else if (test.view == 4)
        dialog.OnContact(1);
    else
        dialog.OnHomePage();
    dialog.MoveWindow(0, 0, test.width, test.height, TRUE);
    driver_.RunUntilIdle();
    RECT client{};
    dialog.GetClientRect(&client);
    // The client area is as wide as the window, with no side borders. The mirrored checks at the
    // end rely on this when they set Shown, measured from the window, against Placed.
    ASSERT_EQ(client.right, test.width);
    // At a width of 800 the frame ends at 785, the list at 780, and the logo starts at 785 - 170 =
    // 615.
    const RECT frame = Placed(dialog, 1029);
    EXPECT_EQ(client.right - frame.right, 15);
    EXPECT_EQ(client.bottom - frame.bottom, 40);
    EXPECT_EQ(client.bottom - Placed(dialog, 1030).bottom, 40);
    const RECT tree = Placed(dialog, 1025);
    EXPECT_EQ(client.bottom - tree.bottom, 45);
    EXPECT_EQ(tree.top, Placed(dialog, 1030).top - 15);
    const RECT bar = Placed(dialog, OutbarControlId);
    // The bar begins 20 above the tree, the same line on which the list begins in the mail view.
    EXPECT_EQ(bar.top, tree.top - 20);
    EXPECT_EQ(client.bottom - bar.bottom, 45);
    EXPECT_LT(bar.right, tree.left) << "the bar stops short of the tree";
    // The month calendar shows as many whole months as fit above the bottom margin of 40.
    RECT month{};
    // The control answers with the smallest rectangle that shows one full month, so its height is
    // the step in which the calendar can grow.
    dialog.GetDlgItem(1349)->SendMessage(MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&month));
    const int monthRoom = client.bottom - 40 - Placed(dialog, 1349).bottom;
    EXPECT_GE(monthRoom, 0);
    // A rest as high as a month would mean that one more row had fitted. With months 150 high, the
    // rest must lie between 0 and 149.
    EXPECT_LT(monthRoom, Height(month));
    const RECT logo = Placed(dialog, 1211);
    EXPECT_EQ(logo.left, frame.right - 170);
    EXPECT_EQ(logo.top, frame.top + 4);
    const RECT list = Placed(dialog, 1002);
    EXPECT_EQ(client.right - list.right, 20);
    if (test.view == 2) {
        EXPECT_EQ(list.left, tree.right + 2);
        EXPECT_EQ(list.top, tree.top - 20);
        const RECT preview = Placed(dialog, 1017);
        EXPECT_EQ(preview.top, list.bottom + 5);
        EXPECT_EQ(preview.bottom, tree.bottom);
        EXPECT_EQ(client.right - preview.right, 20);
        // 1160 begins at the tree's right edge and 1161 at the list's bottom edge, where the gaps
        // of 2 and 5 pixels open.
        EXPECT_EQ(Placed(dialog, 1160).left, tree.right);
        EXPECT_EQ(Placed(dialog, 1161).top, list.bottom);
        // The tree's caption above the tree, level with the list.
        EXPECT_EQ(Placed(dialog, 1115).bottom, tree.top);
        // Together with the line above this makes the caption 20 high, from the list's top down to
        // the tree's.
        EXPECT_EQ(Placed(dialog, 1115).top, list.top);
    } else if (test.view == 64) {
        // Hides the outer variable of the same name: this one is the place of the whole control,
        // the outer one the size of a single month.
        const RECT month = Placed(dialog, 1349);
        const RECT view = Placed(dialog, CDBCalendar::ViewId);
        EXPECT_EQ(view.left, month.right + 10);
        EXPECT_EQ(view.top, tree.top - 10);
        EXPECT_EQ(client.right - view.right, 20);
        EXPECT_TRUE(dialog.CalendarView()->IsWindowVisible());
    } else if (test.view == 10001) {
        // The home page: in the tree's place, 20 pixels lower, to the right and bottom margins.
        const RECT home = Placed(dialog, dialog.HomePage().GetDlgCtrlID());
        EXPECT_EQ(home.left, tree.left + 1);
        EXPECT_EQ(home.top, tree.top + 20);
        EXPECT_EQ(client.right - home.right, 20);
        EXPECT_EQ(client.bottom - home.bottom, 45);
        EXPECT_TRUE(dialog.HomePage().IsWindowVisible());
    } else {
        // Contacts: the list in the tree's place, under the label row.
        EXPECT_EQ(list.left, tree.left);
        EXPECT_EQ(list.top, tree.top);
        EXPECT_EQ(list.bottom, tree.bottom);
        // 62 is the row's top on a display below 110 dots per inch; from there on it is 82, as the
        // test of large fonts shows.
        EXPECT_EQ(Placed(dialog, 1142).top, 62);
        EXPECT_TRUE(dialog.GetDlgItem(1142)->IsWindowVisible());
        EXPECT_LT(Placed(dialog, 1142).right, logo.left) << "the combo row stops short of the logo";
    }
    if (test.rightToLeft) {
        // The screen shows the window mirrored: the bar at the right, the list left of the tree.
        EXPECT_EQ(Shown(dialog, OutbarControlId).right, client.right - bar.left);
        EXPECT_LT(Shown(dialog, 1002).left, Shown(dialog, 1025).left);
    }
    dialog.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Cases, AnchorTest,
                         ::testing::Values(AnchorCase{"MailAt800By600", 800, 600, 2},
                                           AnchorCase{"MailLarge", 1600, 1000, 2},
                                           AnchorCase{"CalendarAt800By600", 800, 600, 64},
                                           AnchorCase{"ContactsLarge", 1400, 900, 4},
                                           AnchorCase{"HomePageAt800By600", 800, 600, 10001},
                                           AnchorCase{"MirroredHomePage", 1200, 800, 10001, true},
                                           AnchorCase{"MirroredMail", 1024, 700, 2, true},
                                           AnchorCase{"MirroredCalendar", 800, 600, 64, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Takes the right edge of the last visible button and picks window widths around it. At 186 more
// than that edge the logo starts one pixel beyond the button and shows; at 185 more it starts
// exactly on the edge and hides.
TEST_F(MainWindowLayoutTest, TheLogoHidesExactlyWhenTheLastButtonOfItsRowReachesIt) {
    // The row ends with Skype when it is shown, with Restore when it is not.
    for (bool rightToLeft : {false, true}) {
        for (bool skypeShown : {true, false}) {
            SCOPED_TRACE(std::string(rightToLeft ? "mirrored" : "left to right") + (skypeShown ? ", Skype" : ""));
            CIHMDlg dialog;
            ASSERT_TRUE(dialog.Create(MainWindowTemplate));
            dialog.SetRightToLeftLayout(rightToLeft);
            // Done before the view is opened and the row is measured, so that rowRight belongs to
            // the row as it will stand.
            dialog.GetDlgItem(1021)->ShowWindow(skypeShown ? SW_SHOW : SW_HIDE);
            dialog.OnEmail(1);
            const int rowRight = Placed(dialog, skypeShown ? 1021 : 1015).right;
            // The logo's left edge is 185 px left of the window's right edge (15 + 170).
            for (const auto& [width, shown] : {std::pair{rowRight + 186, true}, std::pair{rowRight + 185, false},
                                               std::pair{rowRight + 400, true}, std::pair{rowRight + 100, false}}) {
                // The widths alternate between room and no room, so the logo has to come back
                // after hiding as well as hide.
                dialog.MoveWindow(0, 0, width, 600, TRUE);
                driver_.RunUntilIdle();
                // The logo keeps its anchor even while hidden; only its visibility changes.
                EXPECT_EQ(Placed(dialog, 1211).left, width - 185);
                EXPECT_EQ(dialog.GetDlgItem(1211)->IsWindowVisible() != FALSE, shown) << width;
            }
            dialog.DestroyWindow();
        }
    }
}

TEST_F(MainWindowLayoutTest, TheLabelRowStandsLowerOnADisplayOfLargeFonts) {
    // The density isn't part of a dialog, so the old value is kept for the end; other tests expect
    // the row at 62.
    const int previous = platform::DotsPerInch();
    // The step lies between 109 and 110 dots, where the row drops by 20 pixels.
    for (const auto& [dots, row] : {std::pair{96, 62}, std::pair{109, 62}, std::pair{110, 82}, std::pair{120, 82}}) {
        // Must come before the dialog is created, so that a new window is laid out for each
        // density.
        platform::SetDotsPerInch(dots);
        CIHMDlg dialog;
        ASSERT_TRUE(dialog.Create(MainWindowTemplate));
        dialog.OnContact(1);
        for (int id : {1142, 1141})
            EXPECT_EQ(Placed(dialog, id).top, row) << dots << " dpi, " << id;
        // The labels' text level with the combo boxes' text.
        for (int id : {1060, 1059})
            EXPECT_EQ(Placed(dialog, id).top, row + 4) << dots << " dpi, " << id;
        dialog.DestroyWindow();
    }
    platform::SetDotsPerInch(previous);
}

// Drags the splitter, then checks that a larger window leaves the tree's new width alone and that
// a very low window doesn't turn the preview inside out.
TEST_F(MainWindowLayoutTest, TheTreeKeepsTheWidthTheSplitterGaveItThroughAResizeAndAShortWindowKeepsThePreviewAtZero) {
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.MoveWindow(0, 0, 1000, 700, TRUE);
    dialog.OnEmail(1);
    driver_.RunUntilIdle();
    const int width = Width(Placed(dialog, 1025));
    CWnd* splitter = dialog.GetDlgItem(1160);
    splitter->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
    // Mouse messages carry coordinates inside the splitter. Pressing at x 1 and moving to x 51 is
    // a drag of 50 pixels, the amount by which the tree must widen.
    splitter->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(51, 1));
    splitter->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(51, 1));
    driver_.RunUntilIdle();
    ASSERT_EQ(Width(Placed(dialog, 1025)), width + 50);
    dialog.MoveWindow(0, 0, 1200, 800, TRUE);
    driver_.RunUntilIdle();
    EXPECT_EQ(Width(Placed(dialog, 1025)), width + 50);
    EXPECT_EQ(Placed(dialog, 1002).left, Placed(dialog, 1025).right + 2);
    // Shorter than the list's height: the list ends at the tree's bottom, the preview has no
    // height.
    dialog.MoveWindow(0, 0, 1200, Placed(dialog, 1025).top + 200, TRUE);
    driver_.RunUntilIdle();
    const RECT tree = Placed(dialog, 1025);
    const RECT preview = Placed(dialog, 1017);
    EXPECT_LE(Placed(dialog, 1002).bottom, tree.bottom);
    // A negative height would mean that the preview's top had been pushed below its bottom.
    EXPECT_GE(Height(preview), 0);
    EXPECT_LE(preview.bottom, tree.bottom + 0);
    dialog.DestroyWindow();
}

// The toolbar row in a language: each button as wide as its caption says (6 px a
// character and 50), from 5 px inside group box 1029, 2 px apart, on 1009's line.
// Made tiny (narrower than the bar, shorter than the buttons), then huge, then as it was:
// every pane comes back to the place it had, in each view, mirrored or not.
TEST_F(MainWindowLayoutTest, AWindowMadeTinyOrHugeThenAsItWasPutsEveryPaneBackInItsPlace) {
    // Includes panes that not every view uses. They are compared too, so a hidden pane must also
    // return to its place.
    const int ids[] = {1029, 1030, 1025, 1002, 1017, 1349, 1114, 1131, 1142, 1141, 1060, 1059, 1211,
                       1001, 1003, 1012, 1007, 1015, 1021, OutbarControlId};
    for (const bool mirrored : {false, true}) {
        for (const int view : {2, 64, 4, 512}) {
            SCOPED_TRACE(std::to_string(view) + (mirrored ? " mirrored" : ""));
            CIHMDlg dialog;
            ASSERT_TRUE(dialog.Create(MainWindowTemplate));
            if (mirrored)
                dialog.SetRightToLeftLayout(true);
            dialog.MoveWindow(0, 0, 1000, 700, TRUE);
            dialog.fOnItem(view);
            driver_.RunUntilIdle();
            std::vector<RECT> before;
            for (const int id : ids)
                before.push_back(Placed(dialog, id));
            // The last size must equal the one set before the places were recorded. A layout that
            // added size changes to clamped values would fail here: a pane 300 wide, shrunk by 999
            // to zero and grown by 999, would end 999 wide.
            for (const SIZE size : {SIZE{1, 1}, SIZE{60, 40}, SIZE{20000, 15000}, SIZE{1000, 700}}) {
                dialog.MoveWindow(0, 0, size.cx, size.cy, TRUE);
                driver_.RunUntilIdle();
            }
            for (std::size_t i = 0; i < std::size(ids); ++i) {
                const RECT after = Placed(dialog, ids[i]);
                EXPECT_TRUE(after.left == before[i].left && after.top == before[i].top && after.right == before[i].right && after.bottom == before[i].bottom)
                    << ids[i] << ": " << after.left << "," << after.top << "," << after.right << "," << after.bottom
                    << " was " << before[i].left << "," << before[i].top << "," << before[i].right << ","
                    << before[i].bottom;
            }
            dialog.DestroyWindow();
        }
    }
}

struct ToolbarLanguageCase {
    const char* name;
    int language;
    // The captions' widths in English (0: not checked literally).
    std::vector<int> widths;
};

class ToolbarRowTest : public MainWindowLayoutTest, public ::testing::WithParamInterface<ToolbarLanguageCase> {};

// Follows the row from left to right with x as the place where the next button must begin, and
// derives each width from the caption the button really shows.
TEST_P(ToolbarRowTest, EachToolbarButtonIsAsWideAsItsCaptionAndTheyStandInOneRow) {
    const ToolbarLanguageCase& test = GetParam();
    // The language must be chosen before the dialog is created, as the captions and widths are
    // read from the finished window.
    GetLocalization().SetLanguage(test.language);
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    driver_.RunUntilIdle();
    const RECT frame = Placed(dialog, 1029);
    const RECT first = Placed(dialog, 1009);
    const int toolbar[] = {1009, 1013, 1010, 1018, 1019, 1020};
    // These are message numbers, not control ids, although 1030 is also the id of a group box.
    // There is one fewer than there are buttons, so the caption of 1020 isn't compared with a
    // message.
    const int messages[] = {1030, 1026, 1032, 1033, 1028};
    int x = frame.left + 5;
    for (std::size_t i = 0; i < std::size(toolbar); ++i) {
        const int id = toolbar[i];
        const std::u16string caption = dialog.GetDlgItem(id)->GetWindowText();
        if (i < std::size(messages)) {
            EXPECT_TRUE(caption == CDialogFather::MessageText(messages[i])) << id;
        }
        const RECT place = Placed(dialog, id);
        EXPECT_EQ(place.left, x) << id;
        // The size counts UTF-16 units. Six units give 6 * 6 + 50 = 86, the second English width.
        EXPECT_EQ(Width(place), static_cast<int>(caption.size()) * 6 + 50) << id;
        // An empty list, as in the German row, leaves only the formula to be checked. The literal
        // widths guard against caption and formula changing together unnoticed.
        if (i < test.widths.size()) {
            EXPECT_EQ(Width(place), test.widths[i]) << id;
        }
        EXPECT_EQ(place.top, first.top) << id;
        EXPECT_EQ(Height(place), Height(first)) << id;
        // In English the first button is 68 wide, so the second begins 70 to the right of the
        // first.
        x = place.right + 2;
    }
    dialog.DestroyWindow();
    // The language outlives the dialog, so it goes back to 1, the English that the table names.
    GetLocalization().SetLanguage(1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolbarRowTest,
                         ::testing::Values(ToolbarLanguageCase{"English", 1, {68, 86, 80, 104, 92}},
                                           ToolbarLanguageCase{"German", 7, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Compares the two languages with each other and not with fixed numbers, so it holds as long as
// the German captions together are longer.
TEST_F(MainWindowLayoutTest, LongerGermanCaptionsMakeALongerToolbarRow) {
    int rowEnd[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        GetLocalization().SetLanguage(pass == 0 ? 1 : 7);
        CIHMDlg dialog;
        ASSERT_TRUE(dialog.Create(MainWindowTemplate));
        driver_.RunUntilIdle();
        // 1020 is the last button of the row, so its right edge is the row's end.
        rowEnd[pass] = Placed(dialog, 1020).right;
        dialog.DestroyWindow();
    }
    GetLocalization().SetLanguage(1);
    EXPECT_GT(rowEnd[1], rowEnd[0]);
}

// Checks the column as it stands after creation, with no resize: one left edge, one width and no
// overlap.
TEST_F(MainWindowLayoutTest, TheKindButtonsStandInTheirBoxEachTheSizeOfTheFirst) {
    // A mail client that has all seven kinds.
    profile_->GetSyncOption()->SetSyncOutlook(1);
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    driver_.RunUntilIdle();
    const RECT frame = Placed(dialog, 1030);
    const RECT first = Placed(dialog, 1001);
    EXPECT_EQ(first.left, frame.left + 10);
    EXPECT_EQ(first.top, frame.top + 10);
    int y = first.top;
    for (int id : {1001, 1003, 1004, 1005, 1006, 1011, 1012}) {
        const RECT place = Placed(dialog, id);
        EXPECT_EQ(place.left, first.left) << id;
        EXPECT_EQ(Width(place), Width(first)) << id;
        // Gaps of any size pass here; the exact spacing belongs to the test that sets the space.
        EXPECT_GE(place.top, y) << id;
        y = place.bottom;
    }
    dialog.DestroyWindow();
}

// The three buttons are measured from group box 1035, and two window sizes must give the same
// numbers, so neither places nor sizes may follow the window.
TEST_F(MainWindowLayoutTest, SynchronizeRestoreAndSkypeStandInTheirBoxAtTheirSizes) {
    struct {
        int id;
        int left; // from the box's left
        int width;
    } const rows[] = {{1007, 0, 180}, {1015, 182, 200}, {1021, 382, 200}};
    for (bool rightToLeft : {false, true}) {
        SCOPED_TRACE(rightToLeft ? "mirrored" : "left to right");
        CIHMDlg dialog;
        ASSERT_TRUE(dialog.Create(MainWindowTemplate));
        dialog.SetRightToLeftLayout(rightToLeft);
        for (const auto& [width, height] : {std::pair{800, 600}, std::pair{1200, 800}}) {
            dialog.MoveWindow(0, 0, width, height, TRUE);
            driver_.RunUntilIdle();
            const RECT frame = Placed(dialog, 1035);
            for (const auto& row : rows) {
                const RECT place = Placed(dialog, row.id);
                EXPECT_EQ(place.left, frame.left + row.left) << row.id;
                EXPECT_EQ(place.top, frame.top + 4) << row.id;
                EXPECT_EQ(Width(place), row.width) << row.id;
                EXPECT_EQ(Height(place), 60) << row.id;
            }
        }
        // Skype is visible without the test showing it, which is the default case of the logo's
        // row.
        EXPECT_TRUE(dialog.GetDlgItem(1021)->IsWindowVisible());
        dialog.DestroyWindow();
    }
}

// Unlike the kind buttons, whose icons grow with the space, these have one size for the hot and
// the normal state, in both directions.
TEST_F(MainWindowLayoutTest, TheTopButtonsCarryTheirIconsAtThirtyTwoPixels) {
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    driver_.RunUntilIdle();
    for (int id : {1007, 1015, 1016, 1476, 1021}) {
        CKitButton* button = KitButton(dialog, id);
        ASSERT_NE(button, nullptr) << id;
        EXPECT_EQ(button->GetHotIconSize().cx, 32) << id;
        EXPECT_EQ(button->GetHotIconSize().cy, 32) << id;
        EXPECT_EQ(button->GetNormalIconSize().cx, 32) << id;
        EXPECT_EQ(button->GetNormalIconSize().cy, 32) << id;
    }
    dialog.DestroyWindow();
}

// A click on Synchronize or Restore drops their menu of the menu bar down under the
// button, with that menu's entries; the click itself runs nothing.
struct ButtonMenuCase {
    const char* name;
    int id;
    // Command ids from top to bottom. The whole list is compared, so an added, missing or
    // reordered entry fails.
    std::vector<UINT> entries;
};

class ButtonMenuTest : public MainWindowLayoutTest, public ::testing::WithParamInterface<ButtonMenuCase> {};

// Replaces the popup menu by a function that records its entries and position, so that nothing
// waits for a user.
TEST_P(ButtonMenuTest, AClickDropsTheButtonsMenuDownUnderIt) {
    const ButtonMenuCase& test = GetParam();
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.MoveWindow(0, 0, 1000, 700, TRUE);
    driver_.RunUntilIdle();
    std::vector<UINT> shown;
    POINT where{};
    int popups = 0;
    // The function writes to local variables by reference, so it must not stay installed after the
    // test's body ends. The former chooser is kept to be put back.
    auto previous = platform::SetPopupMenuChooser([&](HMENU menu, POINT at, HWND) -> UINT {
        ++popups;
        where = at;
        for (int i = 0; i < GetMenuItemCount(menu); ++i)
            shown.push_back(GetMenuItemID(menu, i));
        // Answers that no entry was chosen, so that no command follows the menu.
        return 0;
    });
    ASSERT_TRUE(driver_.ClickItem(dialog.GetSafeHwnd(), test.id));
    driver_.RunUntilIdle();
    platform::SetPopupMenuChooser(previous);
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(shown, test.entries);
    RECT button{};
    dialog.GetDlgItem(test.id)->GetWindowRect(&button);
    // Both values are screen coordinates: the menu hangs from the button's lower left corner.
    EXPECT_EQ(where.x, button.left);
    EXPECT_EQ(where.y, button.bottom);
    EXPECT_TRUE(driver_.DialogsShown().empty()) << "the click itself runs nothing";
    dialog.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Cases, ButtonMenuTest,
                         ::testing::Values(ButtonMenuCase{"Synchronize", 1007, {32837, 32838, 32839, 32840}},
                                           ButtonMenuCase{"Restore", 1015, {32816, 32818, 32817}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
