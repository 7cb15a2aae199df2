/*
 * Drives two kinds of tree control inside a test frame with simulated mouse, keys and focus, and
 * compares the drawing calls they log with the expected shapes. A typical test builds a small tree
 * with MakeTree, brings it into some state, takes a log from PrintClient and picks calls out of it
 * by function name and by row. Expected positions start from the rectangles the tree itself
 * reports, so a different font or row height moves both sides alike. A log is a snapshot: after a
 * change to the tree, a new one has to be taken before anything is compared.
 */
#include "tessaro/ui/framework/four_state_tree.h"
#include "tessaro/ui/framework/vista_tree.h"

#include "platform/ui/controls/notifications.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/colour_luminance.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/kits/test_support/kit_frame.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/ui/framework/test_support/drawing_checks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using platform::DrawCall;
using platform::DrawLog;
using platform::testing::CallsOf;
using platform::testing::KitFrame;
using platform::testing::PrintClient;
using platform::testing::TestDriver;
using tvn::uitest::ColourOf;
using tvn::uitest::Describe;
using tvn::uitest::Same;

// TVS_SHOWSELALWAYS keeps the selection visible while another window has the focus, which is the
// state the unfocused highlight case looks at.
constexpr DWORD TreeStyle = WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS;

// Order counts as well as position: the same corners listed from another starting corner compare
// as different.
bool SamePoints(const std::vector<POINT>& a, const std::vector<POINT>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y)
            return false;
    return true;
}

// The calls whose rectangle (or first point) lies within `row`'s lines.
std::vector<DrawCall> OnRow(const DrawLog& log, const std::string& function, const RECT& row) {
    // A call with a rectangle has to lie wholly inside the row. A call with points is judged by
    // its first point alone, so a polygon that starts in the row counts even if a later corner
    // lies outside it.
    std::vector<DrawCall> found;
    for (const DrawCall& call : log) {
        if (call.function != function)
            continue;
        const LONG top = call.points.empty() ? call.rect.top : call.points.front().y;
        // The + 1 turns the first point into a line one pixel high, because a row's bottom is
        // exclusive: in a row from 0 to 16, a point at y = 15 gives bottom 16 and still counts,
        // while y = 16 does not.
        const LONG bottom = call.points.empty() ? call.rect.bottom : call.points.front().y + 1;
        if (top >= row.top && bottom <= row.bottom)
            found.push_back(call);
    }
    return found;
}

// A tree with "Documents" (holding "Taxes") and "Pictures" at the root.
template <class Tree>
class TreeFixture : public ::testing::Test {
protected:
    // Can be called again within a test: the new tree replaces the old one and the three handles
    // are set anew, so handles and rectangles taken earlier must not be reused. A failed
    // ASSERT_TRUE returns from this function only, and the calling test carries on.
    void MakeTree(DWORD style = TreeStyle, DWORD exStyle = 0) {
        tree = std::make_unique<Tree>();
        ASSERT_TRUE(tree->CreateEx(exStyle, WC_TREEVIEW, u"", style, RECT{0, 0, 240, 160}, &frame, 600));
        documents = tree->InsertItem(u"Documents");
        taxes = tree->InsertItem(u"Taxes", documents);
        pictures = tree->InsertItem(u"Pictures");
    }

    // TRUE asks for the rectangle of the item's text, the base from which triangle, box and
    // highlight positions are derived; Row passes FALSE and gets the whole line.
    RECT Text(HTREEITEM item) {
        RECT text{};
        EXPECT_TRUE(tree->GetItemRect(item, &text, TRUE));
        return text;
    }
    RECT Row(HTREEITEM item) {
        RECT row{};
        EXPECT_TRUE(tree->GetItemRect(item, &row, FALSE));
        return row;
    }
    // Halves round down, so a row from 0 to 17 has its middle at 8. Shapes are expected relative
    // to this value, so another rounding would shift them by a pixel.
    static int Middle(const RECT& r) { return r.top + (r.bottom - r.top) / 2; }

    // A point of the item's row where the tree finds what `wanted` names.
    POINT HitPoint(HTREEITEM item, UINT wanted) {
        const RECT row = Row(item);
        // Steps pixel by pixel along the middle of the row and returns the leftmost match, so
        // tests need not know where the control places its parts. One shared bit between the flags
        // and `wanted` is enough.
        for (int x = row.left; x < row.right; ++x) {
            TVHITTESTINFO hit{};
            hit.pt = POINT{x, Middle(row)};
            tree->SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
            if (hit.hItem == item && (hit.flags & wanted) != 0)
                return hit.pt;
        }
        // ADD_FAILURE does not stop the test; the caller goes on with the point (0, 0).
        ADD_FAILURE() << "nothing hit";
        return POINT{};
    }

    TestDriver driver;
    // Declared before the tree because members are destroyed in reverse order: the parent frame
    // has to outlive its child window.
    KitFrame frame;
    std::unique_ptr<Tree> tree;
    HTREEITEM documents = nullptr;
    HTREEITEM taxes = nullptr;
    HTREEITEM pictures = nullptr;
};

using VistaTreeTest = TreeFixture<CVistaTree>;
using FourStateTreeTest = TreeFixture<CFourStateTree>;

// The highlight: an outer and an inner rounded frame around the text (2 more
// pixels on the right), and a vertical gradient inside, in each kind's colours.
TEST_F(VistaTreeTest, EachHighlightDrawsItsRoundedFramesAndGradient) {
    struct Case {
        const char* name;
        int kind; // 0 selected, 1 drop, 2 hot
        bool focused;
        COLORREF outer, inner, top, bottom;
    };
    // With TRUE, the number is a change relative to the colour's present luminance rather than an
    // absolute one; a positive number lightens.
    const COLORREF hotBottom = ColorAdjustLuma(RGB(214, 240, 253), 350, TRUE);
    // Focus changes the selected item's colours. A drop target keeps the frame colours of an
    // unfocused selection even with focus. The hot item's frames are lightened selection frames:
    // the outer starts from the same colour with or without focus, the inner from the unfocused or
    // the focused one.
    const Case cases[] = {
        {"selected, focused", 0, true, RGB(153, 232, 253), RGB(241, 248, 253), RGB(241, 248, 253),
         RGB(214, 240, 253)},
        {"selected, unfocused", 0, false, RGB(221, 221, 221), RGB(244, 244, 244), RGB(244, 244, 244),
         RGB(230, 230, 230)},
        {"drop, focused", 1, true, RGB(221, 221, 221), RGB(244, 244, 244), RGB(226, 241, 251), RGB(214, 240, 253)},
        {"hot, unfocused", 2, false, ColorAdjustLuma(RGB(153, 232, 253), 500, TRUE),
         ColorAdjustLuma(RGB(244, 244, 244), 500, TRUE), RGB(255, 255, 255), hotBottom},
        {"hot, focused", 2, true, ColorAdjustLuma(RGB(153, 232, 253), 500, TRUE),
         ColorAdjustLuma(RGB(241, 248, 253), 500, TRUE), RGB(255, 255, 255), hotBottom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case keeps the previous case's selection, drop target or hot item
        // from adding a highlight.
        MakeTree();
        const RECT r = Text(pictures);
        if (c.kind == 0)
            tree->SelectItem(pictures);
        if (c.kind == 1)
            tree->SelectDropTarget(pictures);
        if (c.kind == 2)
            driver.MoveMouse(*tree, POINT{r.left + 3, Middle(r)});
        // The focus is placed explicitly both ways, since the colours depend on it and an earlier
        // case may have left it elsewhere.
        if (c.focused)
            tree->SetFocus();
        else
            frame.SetFocus();
        const DrawLog drawing = PrintClient(*tree);
        const RECT row = Row(pictures);
        // For a text rectangle from 40 to 90, the outer frame spans 40 to 92, the inner 41 to 91
        // and the gradient 42 to 90.
        const RECT h{r.left, r.top, r.right + 2, r.bottom};
        const auto frames = OnRow(drawing, "RoundRect", row);
        // The order matters: the outer frame comes first and the inner one is painted over it.
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_TRUE(Same(frames[0].rect, h)) << Describe(frames[0].rect);
        EXPECT_EQ(frames[0].corner.cx, 5);
        EXPECT_EQ(frames[0].color, c.outer);
        EXPECT_EQ(frames[0].fill, GetSysColor(COLOR_WINDOW));
        EXPECT_TRUE(Same(frames[1].rect, RECT{h.left + 1, h.top + 1, h.right - 1, h.bottom - 1}));
        EXPECT_EQ(frames[1].corner.cx, 2);
        EXPECT_EQ(frames[1].color, c.inner);
        const auto gradients = OnRow(drawing, "GradientFill", row);
        ASSERT_EQ(gradients.size(), 1u);
        EXPECT_TRUE(Same(gradients[0].rect, RECT{h.left + 2, h.top + 2, h.right - 2, h.bottom - 2}));
        EXPECT_EQ(ColourOf(gradients[0].from), c.top);
        EXPECT_EQ(ColourOf(gradients[0].to), c.bottom);
        const auto texts = OnRow(drawing, "DrawTextW", row);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, u"Pictures");
        // The text is inset by 2 from the item's own text rectangle, not from the widened
        // highlight: 40 to 90 gives 42 to 88.
        EXPECT_TRUE(Same(texts[0].rect, RECT{r.left + 2, r.top, r.right - 2, r.bottom}));
        // No other item is highlighted.
        EXPECT_TRUE(OnRow(drawing, "RoundRect", Row(documents)).empty());
    }
}

TEST_F(VistaTreeTest, OnlyItemsWithChildrenGetATriangleOutlinedClosedAndFilledOpen) {
    MakeTree();
    const RECT r = Text(documents);
    // The triangle's anchor for a tree with neither images nor check boxes. With the text starting
    // at 40 the anchor is 39, so the closed triangle runs from x = 26 to its tip at 30.
    const int at = r.left - 1;
    const int c = Middle(r);
    DrawLog drawing = PrintClient(*tree);
    auto triangles = OnRow(drawing, "Polygon", Row(documents));
    ASSERT_EQ(triangles.size(), 1u);
    EXPECT_TRUE(SamePoints(triangles[0].points, {{at - 13, c - 4}, {at - 9, c}, {at - 13, c + 4}}));
    EXPECT_EQ(triangles[0].color, RGB(113, 111, 100));
    EXPECT_EQ(triangles[0].fill, GetSysColor(COLOR_WINDOW));
    EXPECT_TRUE(OnRow(drawing, "Polygon", Row(pictures)).empty());

    tree->Expand(documents, TVE_EXPAND);
    drawing = PrintClient(*tree);
    triangles = OnRow(drawing, "Polygon", Row(documents));
    ASSERT_EQ(triangles.size(), 1u);
    // Open, the triangle has its right angle at the lower right: with the anchor at 39, two
    // corners stand at x = 29 and the third at 24.
    EXPECT_TRUE(SamePoints(triangles[0].points, {{at - 10, c - 3}, {at - 10, c + 2}, {at - 15, c + 2}}));
    EXPECT_EQ(triangles[0].color, RGB(0, 0, 0));
    EXPECT_EQ(triangles[0].fill, RGB(0, 0, 0));
    // An item that gains a child gets its triangle at the next paint.
    EXPECT_TRUE(OnRow(drawing, "Polygon", Row(taxes)).empty());
    // Taxes can be painted here because its parent was expanded above; inside a collapsed parent
    // it would have no row to look at.
    tree->InsertItem(u"2025", taxes);
    EXPECT_EQ(OnRow(PrintClient(*tree), "Polygon", Row(taxes)).size(), 1u);
}

TEST_F(VistaTreeTest, TheMouseOverATriangleLightsItUpOnADiscAndOffAgain) {
    MakeTree();
    const RECT r = Text(documents);
    const int at = r.left - 1;
    const int c = Middle(r);
    // Over the text, the item is hot but its triangle is not: the two are tracked separately.
    driver.MoveMouse(*tree, POINT{r.left + 3, c});
    EXPECT_EQ(tree->HotItem(), documents);
    EXPECT_FALSE(tree->TriangleHot());
    // at - 11 is the middle between the closed triangle's left edge at at - 13 and its tip at at -
    // 9.
    driver.MoveMouse(*tree, POINT{at - 11, c});
    EXPECT_TRUE(tree->TriangleHot());
    const DrawLog drawing = PrintClient(*tree);
    const auto disc = CallsOf(drawing, "GradientFill");
    // Counts just the triangle fills, so the rectangular gradient of a highlight does not add to
    // the disc's 68.
    std::size_t triangles = 0;
    for (const DrawCall& call : disc)
        triangles += call.flags == GRADIENT_FILL_TRIANGLE ? 1 : 0;
    EXPECT_EQ(triangles, 68u);
    // The disc lies behind the triangle and does not replace it, so the polygon is still expected.
    EXPECT_EQ(OnRow(drawing, "Polygon", Row(documents)).size(), 1u);
    driver.MoveMouse(*tree, POINT{r.left + 3, c});
    EXPECT_FALSE(tree->TriangleHot());
    // Leaving the tree clears the hot item.
    driver.MoveMouse(frame, POINT{400, 300});
    EXPECT_EQ(tree->HotItem(), nullptr);
}

TEST_F(VistaTreeTest, LoadedBitmapsStandInForTheTrianglesInEveryState) {
    MakeTree();
    // The arguments run expanded, expanded hot, collapsed, collapsed hot: 626 and 628 serve the
    // open item, 629 and 627 the closed one.
    tree->LoadStateBitmaps(626, 628, 629, 627);
    const RECT r = Text(documents);
    const int at = r.left - 1;
    const int c = Middle(r);
    for (const bool expanded : {false, true}) {
        tree->Expand(documents, expanded ? TVE_EXPAND : TVE_COLLAPSE);
        for (const bool hot : {false, true}) {
            SCOPED_TRACE(std::string(expanded ? "expanded" : "collapsed") + (hot ? ", hot" : ""));
            // Going over the text first clears the hot triangle left by the previous pass, so the
            // pass that is not hot really starts cold.
            driver.MoveMouse(*tree, POINT{r.left + 3, c});
            if (hot)
                driver.MoveMouse(*tree, POINT{at - 11, c});
            const DrawLog drawing = PrintClient(*tree);
            EXPECT_TRUE(OnRow(drawing, "Polygon", Row(documents)).empty());
            const auto blits = OnRow(drawing, "BitBlt", Row(documents));
            ASSERT_EQ(blits.size(), 1u);
            // The place is 12 wide and 13 high and the same in all four states. Expanding does not
            // move it, because Documents is the first row.
            EXPECT_TRUE(Same(blits[0].rect, RECT{at - 16, c - 6, at - 4, c + 7})) << Describe(blits[0].rect);
        }
    }
}

TEST_F(VistaTreeTest, BitmapsThatDoNotLoadLeaveThePolygons) {
    MakeTree();
    // Ids that yield no bitmap, so the tree has to fall back to drawing the polygon.
    tree->LoadStateBitmaps(1, 2, 3, 4);
    const DrawLog drawing = PrintClient(*tree);
    EXPECT_EQ(OnRow(drawing, "Polygon", Row(documents)).size(), 1u);
    EXPECT_TRUE(OnRow(drawing, "BitBlt", Row(documents)).empty());
}

TEST_F(VistaTreeTest, WithoutGradientFillTheTreeControlPaintsEverything) {
    {
        // The module is missing only while the tree is made. Painting happens after this block,
        // yet still goes to the control, so a tree settles this when it is made and not at each
        // paint.
        platform::DrawingModulesSwitch missing;
        missing.SetModuleAvailable(u"msimg32.dll", false);
        MakeTree(TreeStyle | TVS_CHECKBOXES);
    }
    tree->SelectItem(pictures);
    tree->SetFocus();
    const DrawLog drawing = PrintClient(*tree);
    for (const char* ours : {"RoundRect", "GradientFill", "Polygon", "Polyline"})
        EXPECT_TRUE(CallsOf(drawing, ours).empty()) << ours;
    // Two texts, since Taxes is hidden under the collapsed Documents.
    EXPECT_EQ(CallsOf(drawing, "DrawTextW").size(), 2u);
    EXPECT_FALSE(CallsOf(drawing, "DrawFrameControl").empty());
}

TEST_F(VistaTreeTest, ARadialDiscNeedsRoomForEveryVertexAndTriangle) {
    TRIVERTEX vertices[5];
    GRADIENT_TRIANGLE triangles[4];
    // Four triangles need five vertices, the centre being the extra one. This call is one vertex
    // short, the next one triangle short.
    EXPECT_EQ(CVistaTree::GetRadialTrivertex(vertices, 4, triangles, 4, 0, 0, 4, 10, 10, 9), 0);
    EXPECT_EQ(CVistaTree::GetRadialTrivertex(vertices, 5, triangles, 3, 0, 0, 4, 10, 10, 9), 0);
    ASSERT_EQ(CVistaTree::GetRadialTrivertex(vertices, 5, triangles, 4, RGB(255, 255, 255), RGB(10, 20, 30), 4, 10,
                                             10, 9),
              4);
    // The rim starts to the right of the centre and goes up first, as y grows downwards: with
    // radius 9 around (10, 10), that is (19, 10), then (10, 1). The centre takes the last index,
    // 4.
    const POINT expected[5] = {{19, 10}, {10, 1}, {1, 10}, {10, 19}, {10, 10}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(vertices[i].x, expected[i].x) << i;
        EXPECT_EQ(vertices[i].y, expected[i].y) << i;
    }
    EXPECT_EQ(ColourOf(vertices[0]), RGB(255, 255, 255));
    EXPECT_EQ(ColourOf(vertices[4]), RGB(10, 20, 30));
    // Triangle i joins rim vertices i + 1 and i to the centre. The last one wraps round to vertex
    // 0, which closes the disc.
    EXPECT_EQ(triangles[0].Vertex1, 1u);
    EXPECT_EQ(triangles[0].Vertex2, 0u);
    EXPECT_EQ(triangles[0].Vertex3, 4u);
    EXPECT_EQ(triangles[3].Vertex1, 0u);
    EXPECT_EQ(triangles[3].Vertex2, 3u);
    EXPECT_EQ(triangles[3].Vertex3, 4u);
}

// Right to left the triangles, boxes and text stand at the mirrored side.
TEST_F(FourStateTreeTest, RightToLeftMirrorsTrianglesBoxesAndText) {
    MakeTree(TreeStyle | TVS_CHECKBOXES);
    tree->SetCheck(pictures, TRUE);
    const DrawLog forward = PrintClient(*tree);
    MakeTree(TreeStyle | TVS_CHECKBOXES, WS_EX_LAYOUTRTL);
    tree->SetCheck(pictures, TRUE);
    const DrawLog mirrored = PrintClient(*tree);
    RECT client{};
    tree->GetClientRect(&client);
    // A rectangle is mirrored by subtracting both edges from this sum and swapping them: in a
    // client area from 0 to 240, 30 to 50 becomes 190 to 210.
    const LONG axis = client.left + client.right;
    for (const char* shape : {"RoundRect", "GradientFill", "DrawTextW"}) {
        const auto a = CallsOf(forward, shape);
        const auto b = CallsOf(mirrored, shape);
        ASSERT_EQ(a.size(), b.size()) << shape;
        ASSERT_FALSE(a.empty()) << shape;
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_TRUE(Same(b[i].rect, RECT{axis - a[i].rect.right, a[i].rect.top, axis - a[i].rect.left,
                                             a[i].rect.bottom}))
                << shape << " " << i << ": " << Describe(b[i].rect) << " from " << Describe(a[i].rect);
    }
    // Points name pixels while a rectangle's right edge is exclusive, hence the extra - 1: with an
    // axis of 240, the pixel at 30 lands on 209, the last one inside the mirrored rectangle 190 to
    // 210.
    for (const char* line : {"Polygon", "Polyline"}) {
        const auto a = CallsOf(forward, line);
        const auto b = CallsOf(mirrored, line);
        ASSERT_EQ(a.size(), b.size()) << line;
        ASSERT_FALSE(a.empty()) << line;
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t p = 0; p < a[i].points.size(); ++p)
                EXPECT_EQ(b[i].points[p].x, axis - 1 - a[i].points[p].x) << line << " " << i;
    }
    for (const DrawCall& text : CallsOf(mirrored, "DrawTextW"))
        EXPECT_EQ(text.flags & (DT_RIGHT | DT_RTLREADING), DT_RIGHT | DT_RTLREADING);
}

TEST_F(FourStateTreeTest, TheStatesAreIndependentBits) {
    MakeTree(TreeStyle | TVS_CHECKBOXES);
    // SetEnabled takes the wanted state, but GetEnabled reports the opposite sense: it is TRUE for
    // a disabled item. Code that reads it has to allow for this.
    EXPECT_TRUE(tree->SetEnabled(pictures, FALSE));
    EXPECT_TRUE(tree->GetEnabled(pictures));
    EXPECT_TRUE(tree->SetEnabled(pictures, TRUE));
    EXPECT_FALSE(tree->GetEnabled(pictures));
    tree->SetGrayed(pictures, TRUE);
    tree->SetCheck(pictures, TRUE);
    tree->SetEnabled(pictures, FALSE);
    EXPECT_EQ(tree->GetCheck(pictures), 1);
    EXPECT_EQ(tree->GetGrayed(pictures), 1);
    EXPECT_TRUE(tree->GetEnabled(pictures));
    // With all three states set, clearing one must leave the other two as they were.
    tree->SetCheck(pictures, FALSE);
    EXPECT_EQ(tree->GetGrayed(pictures), 1);
    EXPECT_TRUE(tree->GetEnabled(pictures));
    EXPECT_EQ(tree->GetCheck(pictures), 0);
}

// The box after the four-state tree cleared its place: its face, its gradient
// between (A + 1, c + 3) and (A + 10, c - 4), and the mark.
TEST_F(FourStateTreeTest, EachStateDrawsItsBoxAndMark) {
    struct Case {
        const char* name;
        bool checked, grayed, disabled;
        COLORREF brush, lower, upper;
        COLORREF mark; // CLR_NONE: no mark
    };
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    // Being disabled whitens the box and pales the mark. Grayed without a check still draws a
    // mark, in white; with a check, the mark takes the checked colour while the box stays grayed.
    const Case cases[] = {
        {"unchecked", false, false, false, window, RGB(255, 255, 255), RGB(224, 223, 227), CLR_NONE},
        {"checked", true, false, false, window, RGB(255, 255, 255), RGB(224, 223, 227), RGB(4, 126, 177)},
        {"grayed", false, true, false, RGB(212, 208, 200), RGB(212, 208, 200), RGB(224, 223, 227),
         RGB(255, 255, 255)},
        {"grayed and checked", true, true, false, RGB(212, 208, 200), RGB(212, 208, 200), RGB(224, 223, 227),
         RGB(4, 126, 177)},
        {"disabled and checked", true, false, true, RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
         RGB(224, 223, 227)},
        {"disabled", false, false, true, RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), CLR_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeTree(TreeStyle | TVS_CHECKBOXES);
        tree->SetCheck(pictures, c.checked);
        tree->SetGrayed(pictures, c.grayed);
        tree->SetEnabled(pictures, !c.disabled);
        const DrawLog drawing = PrintClient(*tree);
        const RECT r = Text(pictures);
        // The box's left edge, 14 pixels before the text: with the text at 40 it is 26, the box
        // spans 26 to 38 and the cleared place 26 to 39.
        const int a = r.left + 2 - 16;
        const int middle = Middle(r);
        // What the four-state tree drew: everything after it cleared the box's place.
        std::size_t from = drawing.size();
        // Keeps the last match, so drawing from before the final clearing is left out. With no
        // match, `from` stays at the log's size and the assertion below stops the test.
        for (std::size_t i = 0; i < drawing.size(); ++i)
            if (drawing[i].function == "ExtTextOutW" &&
                Same(drawing[i].rect, RECT{a, middle - 6, a + 13, middle + 7}))
                from = i;
        ASSERT_LT(from, drawing.size());
        const DrawLog own(drawing.begin() + static_cast<std::ptrdiff_t>(from), drawing.end());
        const RECT row = Row(pictures);
        const auto boxes = OnRow(own, "RoundRect", row);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(Same(boxes[0].rect, RECT{a, middle - 6, a + 12, middle + 6}));
        EXPECT_EQ(boxes[0].color, RGB(224, 223, 227));
        EXPECT_EQ(boxes[0].fill, c.brush);
        const auto gradients = OnRow(own, "GradientFill", row);
        ASSERT_EQ(gradients.size(), 1u);
        // The device keeps the upper vertex first; its colour is the top of the box.
        const bool fromAbove = gradients[0].from.y < gradients[0].to.y;
        const TRIVERTEX& upper = fromAbove ? gradients[0].from : gradients[0].to;
        const TRIVERTEX& lower = fromAbove ? gradients[0].to : gradients[0].from;
        // The two gradient vertices are opposite corners, lower left and upper right, so x is
        // checked along with y and colour.
        EXPECT_EQ(lower.x, a + 1);
        EXPECT_EQ(lower.y, middle + 3);
        EXPECT_EQ(upper.x, a + 10);
        EXPECT_EQ(upper.y, middle - 4);
        EXPECT_EQ(ColourOf(lower), c.lower);
        EXPECT_EQ(ColourOf(upper), c.upper);
        const auto marks = OnRow(own, "Polyline", row);
        if (c.mark == CLR_NONE) {
            EXPECT_TRUE(marks.empty());
            continue;
        }
        ASSERT_EQ(marks.size(), 1u);
        EXPECT_EQ(marks[0].color, c.mark);
        EXPECT_EQ(marks[0].penWidth, 2);
        // A short stroke down and a longer one up: with the box at 26, x goes 28, 31, 35.
        EXPECT_TRUE(SamePoints(marks[0].points, {{a + 2, middle}, {a + 5, middle + 3}, {a + 9, middle - 4}}));
    }
}

TEST_F(FourStateTreeTest, ADisabledItemIgnoresClicksOnItsBoxAndTheSpaceBar) {
    MakeTree(TreeStyle | TVS_CHECKBOXES);
    tree->SetCheck(pictures, TRUE);
    tree->SetEnabled(pictures, FALSE);
    driver.Click(*tree, HitPoint(pictures, TVHT_ONITEMSTATEICON));
    EXPECT_EQ(tree->GetCheck(pictures), 1);
    // The space bar acts on the selected item of the focused tree, so both are set first;
    // otherwise an unchanged check would prove nothing.
    tree->SelectItem(pictures);
    tree->SetFocus();
    driver.PressKey(VK_SPACE, *tree);
    EXPECT_EQ(tree->GetCheck(pictures), 1);
    // Enabled again, the box and the space bar toggle it.
    tree->SetEnabled(pictures, TRUE);
    // The check goes from 1 to 0 by key, back to 1 by click and to 0 by a second click, so both
    // routes are seen to work and the click in both directions.
    driver.PressKey(VK_SPACE, *tree);
    EXPECT_EQ(tree->GetCheck(pictures), 0);
    driver.Click(*tree, HitPoint(pictures, TVHT_ONITEMSTATEICON));
    EXPECT_EQ(tree->GetCheck(pictures), 1);
    driver.Click(*tree, HitPoint(pictures, TVHT_ONITEMSTATEICON));
    EXPECT_EQ(tree->GetCheck(pictures), 0);
    // The rest of a disabled item's row still selects it.
    tree->SetEnabled(documents, FALSE);
    driver.Click(*tree, HitPoint(documents, TVHT_ONITEMLABEL));
    EXPECT_EQ(tree->GetSelectedItem(), documents);
}

TEST_F(FourStateTreeTest, AClickBelowTheLastItemDoesNothingNotEvenMoveTheFocus) {
    MakeTree(TreeStyle | TVS_CHECKBOXES);
    // The focus starts on the frame so that a click that moved it to the tree would show.
    frame.SetFocus();
    // y = 150 is still inside the tree, which is 160 high, but below its two visible rows.
    driver.Click(*tree, POINT{30, 150});
    EXPECT_EQ(CWnd::GetFocus(), &frame);
    EXPECT_EQ(tree->GetSelectedItem(), nullptr);
}

TEST_F(FourStateTreeTest, WithoutGradientFillTheStatesAreKeptAndTheRulesStillApply) {
    {
        platform::DrawingModulesSwitch missing;
        // Here the module is present and just the one function is missing, which has to lead to
        // the same fallback.
        missing.SetFunctionAvailable("GradientFill", false);
        MakeTree(TreeStyle | TVS_CHECKBOXES);
    }
    tree->SetCheck(pictures, TRUE);
    tree->SetGrayed(pictures, TRUE);
    tree->SetEnabled(pictures, FALSE);
    const DrawLog drawing = PrintClient(*tree);
    EXPECT_TRUE(CallsOf(drawing, "GradientFill").empty());
    EXPECT_TRUE(CallsOf(drawing, "RoundRect").empty());
    // The disabled item still refuses the click, so that rule does not depend on the tree painting
    // its own boxes.
    driver.Click(*tree, HitPoint(pictures, TVHT_ONITEMSTATEICON));
    EXPECT_EQ(tree->GetCheck(pictures), 1);
    EXPECT_EQ(tree->GetGrayed(pictures), 1);
}

} // namespace
