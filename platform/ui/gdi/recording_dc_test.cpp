/*
 * Sends GDI calls to contexts that log instead of painting, then checks the logged names, colours,
 * rectangles, clips and text lines. Calls that only change state, such as SetTextColor or
 * IntersectClipRect, leave no entry of their own; their effect is seen in the drawing calls that
 * follow. The window test gets its DCs from GetDC and reads the log with RecordedWindowCalls,
 * while the others build a RecordingDc and read it directly. The expected text positions rest on a
 * default font of 6 by 13 pixels a character.
 */
#include "platform/ui/gdi/recording_dc.h"

#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/window_surfaces.h"
#include "platform/win32/last_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::DrawCall;
using platform::RecordingDc;

// What a list's owner-draw handler does for one row: background, icon from an
// image strip, text ending in an ellipsis, and the focus rectangle.
void DrawListRow(HDC dc, const RECT& row, HDC icons, int iconIndex, const std::u16string& text,
                 bool selected, bool focused) {
    // The matching RestoreDC undoes the clip, background mode and text colour in one step, so
    // nothing set for this row reaches the next drawing on the DC.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, row.left, row.top, row.right, row.bottom);
    FillRect(dc, &row, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // Centres the 16 pixel icon: a row from 40 to 60 gives 40 + (20 - 16) / 2 = 42.
    const int iconTop = row.top + (row.bottom - row.top - 16) / 2;
    // Icons lie side by side in the strip, so index 2 starts at x = 32.
    BitBlt(dc, row.left + 2, iconTop, 16, 16, icons, iconIndex * 16, 0, SRCCOPY);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    // The text starts after a margin of 2, the icon's 16 and a gap of 2.
    RECT textRect{row.left + 20, row.top, row.right - 2, row.bottom};
    DrawTextW(dc, text.c_str(), -1, &textRect,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    if (focused)
        DrawFocusRect(dc, &row);
    RestoreDC(dc, saved);
}

// Keeps just the names in order, so one comparison covers the whole sequence of calls.
std::vector<std::string> FunctionsOf(const platform::DrawLog& calls) {
    std::vector<std::string> functions;
    for (const DrawCall& call : calls)
        functions.push_back(call.function);
    return functions;
}

struct RowCase {
    bool selected;
    bool focused;
    COLORREF background;
    COLORREF text;
    std::vector<std::string> functions;
};

class OwnerDrawnRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(OwnerDrawnRowTest, RecordsBackgroundIconTextAndFocus) {
    const RowCase& example = GetParam();
    RecordingDc dc(SIZE{300, 200});
    // A memory DC with a log of its own, so nothing done to it can appear among the row's calls.
    RecordingDc icons(SIZE{64, 16}, nullptr, true);
    const RECT row{0, 40, 120, 60};

    DrawListRow(dc.Handle(), row, icons.Handle(), 2, u"Quarterly report 2026", example.selected,
                example.focused);

    const auto& calls = dc.Calls();
    // This has to be an ASSERT: the fixed indexes below would run past the end of a shorter log.
    ASSERT_EQ(FunctionsOf(calls), example.functions);
    const DrawCall& fill = calls[0];
    EXPECT_EQ(fill.color, example.background);
    EXPECT_EQ(fill.rect.top, 40);
    EXPECT_EQ(fill.rect.right, 120);
    // The clip was set by a call that is not logged itself; the fill carries it as a single
    // rectangle.
    ASSERT_TRUE(fill.clipped);
    ASSERT_EQ(fill.clip.size(), 1u);
    EXPECT_EQ(fill.clip[0].top, 40);
    EXPECT_EQ(fill.clip[0].bottom, 60);

    const DrawCall& icon = calls[1];
    // The log names the source DC by its handle, as there are no pixels to compare.
    EXPECT_EQ(icon.source, icons.Handle());
    EXPECT_EQ(icon.sourceRect.left, 32);
    EXPECT_EQ(icon.rect.left, 2);
    EXPECT_EQ(icon.rect.top, 42);
    EXPECT_EQ(icon.flags, SRCCOPY);

    // 98 pixels hold 16 characters of 6: 13 of the text and the ellipsis.
    const DrawCall& text = calls[2];
    // The call keeps the full string, while its lines hold what the layout made of it.
    EXPECT_EQ(text.text, u"Quarterly report 2026");
    EXPECT_EQ(text.color, example.text);
    // CLR_INVALID stands for no background, which follows from the transparent mode.
    EXPECT_EQ(text.fill, CLR_INVALID);
    ASSERT_EQ(text.lines.size(), 1u);
    EXPECT_EQ(text.lines[0].text, u"Quarterly rep...");
    EXPECT_EQ(text.lines[0].origin.x, 20);
    EXPECT_EQ(text.lines[0].origin.y, 40 + (20 - 13) / 2);

    // The row leaves the DC as it found it.
    EXPECT_EQ(GetBkMode(dc.Handle()), OPAQUE);
    RECT box{};
    GetClipBox(dc.Handle(), &box);
    // The full surface height, not the row's bottom of 60, shows that the clip is gone.
    EXPECT_EQ(box.bottom, 200);
}

// Selection changes only the colours; focus alone adds the fourth call.
INSTANTIATE_TEST_SUITE_P(States, OwnerDrawnRowTest,
                         ::testing::Values(RowCase{false,
                                                   false,
                                                   GetSysColor(COLOR_WINDOW),
                                                   GetSysColor(COLOR_WINDOWTEXT),
                                                   {"FillRect", "BitBlt", "DrawTextW"}},
                                           RowCase{true,
                                                   true,
                                                   GetSysColor(COLOR_HIGHLIGHT),
                                                   GetSysColor(COLOR_HIGHLIGHTTEXT),
                                                   {"FillRect", "BitBlt", "DrawTextW",
                                                    "DrawFocusRect"}}));

TEST(RecordingDcTest, ShapesRecordPenAndBrush) {
    RecordingDc dc;
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 128));
    HBRUSH brush = CreateSolidBrush(RGB(255, 255, 0));
    HGDIOBJ oldPen = SelectObject(dc.Handle(), pen);
    HGDIOBJ oldBrush = SelectObject(dc.Handle(), brush);
    RoundRect(dc.Handle(), 1, 2, 30, 40, 8, 8);
    // The yellow brush leaves the DC here, so the next shape has an outline but no fill, recorded
    // as CLR_INVALID.
    SelectObject(dc.Handle(), GetStockObject(NULL_BRUSH));
    Rectangle(dc.Handle(), 5, 5, 10, 10);

    const auto calls = dc.CallsOf("RoundRect");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].color, RGB(0, 0, 128));
    EXPECT_EQ(calls[0].penWidth, 2);
    EXPECT_EQ(calls[0].fill, RGB(255, 255, 0));
    EXPECT_EQ(calls[0].corner.cx, 8);
    EXPECT_EQ(dc.CallsOf("Rectangle").at(0).fill, CLR_INVALID);

    SelectObject(dc.Handle(), oldPen);
    SelectObject(dc.Handle(), oldBrush);
    // Deleting succeeds because neither object is selected any more.
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(brush));
}

TEST(RecordingDcTest, LinesStartWhereTheLastOneEnded) {
    RecordingDc dc;
    POINT previous{};
    MoveToEx(dc.Handle(), 3, 4, nullptr);
    LineTo(dc.Handle(), 10, 4);
    LineTo(dc.Handle(), 10, 20);
    // MoveToEx hands back the position it replaces, here the end of the second line.
    MoveToEx(dc.Handle(), 0, 0, &previous);
    EXPECT_EQ(previous.x, 10);
    EXPECT_EQ(previous.y, 20);
    const auto lines = dc.CallsOf("LineTo");
    ASSERT_EQ(lines.size(), 2u);
    // The first point is where the line starts. No MoveToEx came between the two lines, so it must
    // equal the end of the first, (10, 4).
    EXPECT_EQ(lines[1].points[0].x, 10);
    EXPECT_EQ(lines[1].points[0].y, 4);
    EXPECT_EQ(lines[1].color, RGB(0, 0, 0));
}

TEST(RecordingDcTest, GradientFillRecordsOneCallPerRectangle) {
    RecordingDc dc;
    TRIVERTEX vertices[3] = {
        {0, 0, 0xFF00, 0, 0, 0}, {50, 10, 0, 0, 0xFF00, 0}, {100, 20, 0, 0xFF00, 0, 0}};
    // Meshes hold indexes into the vertices. Vertex 1 ends the first rectangle and starts the
    // second, so the second has its left edge at 50.
    GRADIENT_RECT meshes[2] = {{0, 1}, {1, 2}};
    EXPECT_TRUE(GradientFill(dc.Handle(), vertices, 3, meshes, 2, GRADIENT_FILL_RECT_V));
    const auto calls = dc.CallsOf("GradientFill");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].vertical);
    EXPECT_EQ(calls[1].rect.left, 50);
    EXPECT_EQ(calls[1].to.Green, 0xFF00);

    // Index 3 is one past the last of the three vertices. The triangle below fails in the same way
    // through its third corner only.
    GRADIENT_RECT outside = {0, 3};
    EXPECT_FALSE(GradientFill(dc.Handle(), vertices, 3, &outside, 1, GRADIENT_FILL_RECT_H));
    GRADIENT_TRIANGLE pastTheEnd = {0, 1, 3};
    EXPECT_FALSE(GradientFill(dc.Handle(), vertices, 3, &pastTheEnd, 1, GRADIENT_FILL_TRIANGLE));
    // The gradient modes are 0, 1 and 2, so 7 is refused even though the mesh is valid.
    EXPECT_FALSE(GradientFill(dc.Handle(), vertices, 3, meshes, 1, 7));
    // Still the two calls from before: a refused fill records nothing.
    EXPECT_EQ(dc.CallsOf("GradientFill").size(), 2u);
}

TEST(RecordingDcTest, TextOutHonoursTheTextAlignment) {
    RecordingDc dc;
    SetTextAlign(dc.Handle(), TA_RIGHT | TA_BOTTOM);
    TextOutW(dc.Handle(), 100, 50, u"abcd", 4);
    const DrawCall& call = dc.Calls().back();
    // The point is logged as it was passed; the alignment shows only in the line's origin, moved
    // left by 4 * 6 = 24 and up by the height of 13.
    EXPECT_EQ(call.points[0].x, 100);
    EXPECT_EQ(call.lines[0].origin.x, 100 - 24);
    EXPECT_EQ(call.lines[0].origin.y, 50 - 13);
    // The background mode was never changed, so text is opaque and carries the default white.
    EXPECT_EQ(call.fill, RGB(255, 255, 255));
}

TEST(RecordingDcTest, ARightToLeftTextAlignmentIsRecordedWithTheLine) {
    RecordingDc dc;
    TextOutW(dc.Handle(), 0, 0, u"ab.", 3);
    // TextOutW takes no flags, so reading order can only reach the record through the DC's
    // alignment.
    SetTextAlign(dc.Handle(), TA_RTLREADING);
    TextOutW(dc.Handle(), 0, 0, u"ab.", 3);
    ExtTextOutW(dc.Handle(), 0, 0, ETO_CLIPPED, nullptr, u"ab.", 3, nullptr);
    ASSERT_EQ(dc.Calls().size(), 3u);
    EXPECT_EQ(dc.Calls()[0].flags & ETO_RTLREADING, 0u);
    EXPECT_EQ(dc.Calls()[1].flags & ETO_RTLREADING, ETO_RTLREADING);
    // The caller's own flag is kept and the one from the alignment is added to it.
    EXPECT_EQ(dc.Calls()[2].flags, ETO_CLIPPED | ETO_RTLREADING);
    // Reading order does not move the line; it still starts at the given x.
    EXPECT_EQ(dc.Calls()[1].lines[0].origin.x, 0);
}

TEST(RecordingDcTest, CalcRectMeasuresWithoutDrawing) {
    RecordingDc dc;
    // A width of 48 holds 8 characters. "one two" takes 7, so "three" wraps and the height is 2 *
    // 13 = 26; the right edge then shrinks to the widest line, 7 * 6 = 42.
    RECT rect{0, 0, 48, 0};
    EXPECT_EQ(DrawTextW(dc.Handle(), u"one two three", -1, &rect, DT_WORDBREAK | DT_CALCRECT), 26);
    EXPECT_EQ(rect.right, 42);
    EXPECT_EQ(rect.bottom, 26);
    EXPECT_TRUE(dc.Calls().empty());
    SIZE extent{};
    EXPECT_TRUE(GetTextExtentPoint32W(dc.Handle(), u"abc", 3, &extent));
    EXPECT_EQ(extent.cx, 18);
    EXPECT_EQ(extent.cy, 13);
}

TEST(RecordingDcTest, MemoryDcsRecordApartFromTheirParent) {
    RecordingDc dc;
    HDC memory = CreateCompatibleDC(dc.Handle());
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(GetObjectType(memory), OBJ_MEMDC);
    HBITMAP bitmap = CreateCompatibleBitmap(dc.Handle(), 40, 20);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const RECT rect{0, 0, 40, 20};
    FillRect(memory, &rect, GetSysColorBrush(COLOR_WINDOW));
    BitBlt(dc.Handle(), 5, 5, 40, 20, memory, 0, 0, SRCCOPY);
    // The fill went into the memory DC's log, so the parent has only the blit.
    EXPECT_EQ(dc.Calls().size(), 1u);
    EXPECT_EQ(dc.Calls()[0].source, memory);
    SelectObject(memory, old);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(memory));
    // Once deleted, the handle no longer names an object, and its type is 0.
    EXPECT_EQ(GetObjectType(memory), 0u);
}

LRESULT PlainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(WindowDcTest, WindowsDrawIntoTheirOwnRecord) {
    WNDCLASSEXW description{};
    description.cbSize = sizeof(description);
    description.lpfnWndProc = PlainProcedure;
    description.lpszClassName = u"GdiRecordedWindow";
    ASSERT_NE(RegisterClassExW(&description), 0);
    HWND window = CreateWindowExW(0, u"GdiRecordedWindow", u"", 0, 0, 0, 50, 50, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(WindowFromDC(dc), window);
    const RECT rect{0, 0, 10, 10};
    FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
    // Releasing with the wrong window is refused and leaves the DC alive, as the release that
    // follows succeeds.
    EXPECT_EQ(ReleaseDC(nullptr, dc), 0);
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    // The released handle is dead, so setting a colour reports CLR_INVALID.
    EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);

    HDC again = GetDC(window);
    TextOutW(again, 0, 0, u"x", 1);
    ReleaseDC(window, again);
    const auto calls = platform::RecordedWindowCalls(window);
    // Both GetDC calls of this window feed one log, so the fill made before the first release is
    // still there.
    ASSERT_EQ(calls->size(), 2u);
    EXPECT_EQ((*calls)[0].function, "FillRect");
    EXPECT_EQ((*calls)[1].function, "TextOutW");
    platform::ForgetWindowCalls(window);

    ASSERT_TRUE(DestroyWindow(window));
    // Cleared so that the code read below can only come from the failing GetDC.
    SetLastError(0);
    EXPECT_EQ(GetDC(window), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // Win32 does not unregister a class that still has windows, so this comes after DestroyWindow.
    UnregisterClassW(u"GdiRecordedWindow", nullptr);
}

} // namespace
