/*
 * Checks the rules for handles, selection, saved state, clipping, system metrics and bad arguments
 * through the public drawing functions. Drawing goes to a RecordingDc, whose Calls() show what was
 * drawn or that nothing was; bitmap selection is tried on memory DCs. The object table, the system
 * metrics and the last error outlive a single test, so tests delete the objects they create, a
 * fixture resets the metrics, and the last error is zeroed before a test asserts the code a call
 * sets.
 */
#include "platform/ui/gdi/gdi.h"

#include "platform/ui/gdi/recording_dc.h"
#include "platform/ui/gdi/system_metrics.h"
#include "platform/win32/last_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using platform::RecordingDc;

// A labelled factory, so that one test body can run over several object types and name the failing
// one in its trace.
struct ObjectKind {
    const char* name;
    std::function<HGDIOBJ()> create;
};

std::vector<ObjectKind> AllKinds() {
    return {
        {"Pen", [] { return reinterpret_cast<HGDIOBJ>(CreatePen(PS_SOLID, 1, RGB(1, 2, 3))); }},
        {"Brush", [] { return reinterpret_cast<HGDIOBJ>(CreateSolidBrush(RGB(1, 2, 3))); }},
        {"Font",
         [] {
             LOGFONTW font{};
             font.lfHeight = -12;
             return reinterpret_cast<HGDIOBJ>(CreateFontIndirectW(&font));
         }},
        {"Bitmap", [] { return reinterpret_cast<HGDIOBJ>(CreateBitmap(4, 4, 1, 32, nullptr)); }},
        {"Region", [] { return reinterpret_cast<HGDIOBJ>(CreateRectRgn(0, 0, 4, 4)); }},
    };
}

TEST(GdiObjectTest, DeletedHandlesAreRefusedEverywhere) {
    RecordingDc dc;
    // A null argument gives a raster memory DC, so refusal is checked on both kinds of DC.
    HDC memory = CreateCompatibleDC(nullptr);
    for (const ObjectKind& kind : AllKinds()) {
        SCOPED_TRACE(kind.name);
        HGDIOBJ object = kind.create();
        ASSERT_NE(object, nullptr);
        EXPECT_NE(GetObjectType(object), 0u);
        ASSERT_TRUE(DeleteObject(object));

        // Clears what earlier calls left, so the code asserted below can only come from the second
        // delete.
        SetLastError(0);
        EXPECT_FALSE(DeleteObject(object));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(GetObjectType(object), 0u);
        EXPECT_EQ(GetObjectW(object, 0, nullptr), 0);
        EXPECT_EQ(SelectObject(dc.Handle(), object), nullptr);
        EXPECT_EQ(SelectObject(memory, object), nullptr);
    }
    EXPECT_TRUE(DeleteDC(memory));
}

// FillRect and FrameRect must look the brush up before recording anything; a call recorded first
// would show in the empty check.
TEST(GdiObjectTest, DrawingWithADeletedBrushDrawsNothing) {
    RecordingDc dc;
    HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
    ASSERT_TRUE(DeleteObject(brush));
    const RECT rect{0, 0, 5, 5};
    EXPECT_FALSE(FillRect(dc.Handle(), &rect, brush));
    EXPECT_FALSE(FrameRect(dc.Handle(), &rect, brush));
    EXPECT_TRUE(dc.Calls().empty());
}

TEST(GdiObjectTest, HandlesAreNeverGivenOutTwice) {
    HBRUSH first = CreateSolidBrush(RGB(1, 1, 1));
    ASSERT_TRUE(DeleteObject(first));
    // Made with the same colour right after the delete, the most tempting moment to reuse the
    // value. The table's counter has moved on, so the old handle stays dead while the new one
    // works.
    HBRUSH second = CreateSolidBrush(RGB(1, 1, 1));
    EXPECT_NE(first, second);
    EXPECT_FALSE(DeleteObject(first));
    EXPECT_TRUE(DeleteObject(second));
}

// Walks each kind through stock, first, second, second again and back to stock, checking the
// answer at every step.
TEST(GdiObjectTest, SelectingAnObjectAnswersTheOneItReplaces) {
    RecordingDc dc;
    const HDC handle = dc.Handle();
    struct Kind {
        const char* name;
        HGDIOBJ stock;
        HGDIOBJ first;
        HGDIOBJ second;
    };
    LOGFONTW font{};
    const std::vector<Kind> kinds = {
        {"Pen", GetStockObject(BLACK_PEN), CreatePen(PS_SOLID, 1, 1), CreatePen(PS_DOT, 1, 2)},
        {"Brush", GetStockObject(WHITE_BRUSH), CreateSolidBrush(1), CreateSolidBrush(2)},
        {"Font", GetStockObject(SYSTEM_FONT), CreateFontIndirectW(&font),
         CreateFontIndirectW(&font)},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        EXPECT_EQ(SelectObject(handle, kind.first), kind.stock);
        EXPECT_EQ(SelectObject(handle, kind.second), kind.first);
        // Selecting the current object again answers itself and must leave its selection count
        // balanced, or the delete below would be refused.
        EXPECT_EQ(SelectObject(handle, kind.second), kind.second);
        // Puts the stock object back so that neither created object is selected when it is
        // deleted.
        EXPECT_EQ(SelectObject(handle, kind.stock), kind.second);
        EXPECT_TRUE(DeleteObject(kind.first));
        EXPECT_TRUE(DeleteObject(kind.second));
    }
}

TEST(GdiObjectTest, ASelectedObjectIsKeptUntilItIsDeselected) {
    RecordingDc dc;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ previous = SelectObject(dc.Handle(), pen);
    // Refused because the pen's selection count is above zero. The line drawn next proves that the
    // failed delete left the pen usable.
    EXPECT_FALSE(DeleteObject(pen));
    MoveToEx(dc.Handle(), 0, 0, nullptr);
    LineTo(dc.Handle(), 5, 0);
    EXPECT_EQ(dc.Calls().back().color, RGB(255, 0, 0));
    SelectObject(dc.Handle(), previous);
    EXPECT_TRUE(DeleteObject(pen));
}

TEST(GdiObjectTest, ABitmapIsSelectedIntoOneMemoryDcAtATime) {
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(first, 8, 8);
    HGDIOBJ empty = SelectObject(first, bitmap);
    EXPECT_NE(empty, nullptr);
    // Refused while the first DC holds the bitmap, and the second DC must keep what it had.
    EXPECT_EQ(SelectObject(second, bitmap), nullptr);
    // The empty bitmap every memory DC starts with is shared.
    EXPECT_EQ(GetCurrentObject(second, OBJ_BITMAP), empty);
    // Releases the bitmap from the first DC, which is what lets the second one take it.
    SelectObject(first, empty);
    EXPECT_NE(SelectObject(second, bitmap), nullptr);
    // The bitmap is still selected here. Deleting the DC has to release it, or the DeleteObject
    // that follows would fail.
    EXPECT_TRUE(DeleteDC(second));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(first));
    // The first delete took the DC out of the adopted map, so its handle is now unknown.
    EXPECT_FALSE(DeleteDC(first));
}

TEST(GdiObjectTest, WindowDcsTakeNoBitmap) {
    RecordingDc dc;
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
    EXPECT_EQ(SelectObject(dc.Handle(), bitmap), nullptr);
    // Succeeds only if the refused selection did not raise the bitmap's selection count.
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(GdiObjectTest, StockObjectsOutliveDeleteObject) {
    for (int which : {WHITE_BRUSH, NULL_BRUSH, BLACK_PEN, NULL_PEN, DEFAULT_GUI_FONT}) {
        HGDIOBJ stock = GetStockObject(which);
        ASSERT_NE(stock, nullptr);
        EXPECT_TRUE(DeleteObject(stock));
        // A true answer from DeleteObject is not enough: the type lookup shows that the object is
        // still in the table.
        EXPECT_NE(GetObjectType(stock), 0u);
    }
    EXPECT_EQ(GetStockObject(9999), nullptr);
}

TEST(GdiObjectTest, RefusesBitmapsItCannotHold) {
    EXPECT_EQ(CreateBitmap(4, 4, 1, 8, nullptr), nullptr);
    EXPECT_EQ(CreateBitmap(-1, 4, 1, 32, nullptr), nullptr);
    SetLastError(0);
    // 32768 by 32768 is 2^30 pixels, or 2^32 bytes at four bytes each, which wraps to 0 in 32
    // bits. The size must be refused as a bad parameter.
    EXPECT_EQ(CreateBitmap(1 << 15, 1 << 15, 1, 32, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    BITMAPINFO bottomUp{};
    bottomUp.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    EXPECT_EQ(CreateDIBSection(nullptr, &bottomUp, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(GdiObjectTest, GetObjectDescribesWhatWasCreated) {
    HPEN pen = CreatePen(PS_DASH, 3, RGB(1, 2, 3));
    LOGPEN described{};
    // The answer is the number of bytes filled in, so it equals the size of the structure.
    EXPECT_EQ(GetObjectW(pen, sizeof(described), &described), int(sizeof(described)));
    EXPECT_EQ(described.lopnStyle, UINT(PS_DASH));
    EXPECT_EQ(described.lopnWidth.x, 3);
    EXPECT_EQ(described.lopnColor, RGB(1, 2, 3));
    HBITMAP bitmap = CreateBitmap(7, 5, 1, 32, nullptr);
    BITMAP size{};
    EXPECT_EQ(GetObjectW(bitmap, sizeof(size), &size), int(sizeof(size)));
    EXPECT_EQ(size.bmWidth, 7);
    EXPECT_EQ(size.bmHeight, 5);
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(DeviceContextStateTest, RestoreDcBringsBackColoursObjectsAndClip) {
    RecordingDc dc;
    const HDC handle = dc.Handle();
    HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
    SetTextColor(handle, RGB(1, 1, 1));
    const int level = SaveDC(handle);
    EXPECT_EQ(level, 1);
    SelectObject(handle, brush);
    SetTextColor(handle, RGB(2, 2, 2));
    SetBkMode(handle, TRANSPARENT);
    IntersectClipRect(handle, 0, 0, 10, 10);
    // A second level is saved so that restoring level 1 has to discard a newer one as well.
    EXPECT_EQ(SaveDC(handle), 2);

    EXPECT_TRUE(RestoreDC(handle, level));
    EXPECT_EQ(GetTextColor(handle), RGB(1, 1, 1));
    EXPECT_EQ(GetBkMode(handle), OPAQUE);
    // The restore also reselects the old brush, which is why the new one can be deleted at the
    // end.
    EXPECT_EQ(GetCurrentObject(handle, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    RECT box{};
    GetClipBox(handle, &box);
    // With the clip to 10 undone, the box reaches the right edge of the default surface again.
    EXPECT_EQ(box.right, 1024);
    // Level 2 went with the restore.
    EXPECT_FALSE(RestoreDC(handle, 2));
    EXPECT_TRUE(DeleteObject(brush));
}

// Two levels are saved, with red 1 and then red 2, while the current colour has red 3. Each
// restore with -1 takes the newest level off, giving 2, then 1, and the third finds nothing left
// to restore.
TEST(DeviceContextStateTest, RestoreDcCountsBackFromTheNewest) {
    RecordingDc dc;
    SetTextColor(dc.Handle(), RGB(1, 0, 0));
    SaveDC(dc.Handle());
    SetTextColor(dc.Handle(), RGB(2, 0, 0));
    SaveDC(dc.Handle());
    SetTextColor(dc.Handle(), RGB(3, 0, 0));
    EXPECT_TRUE(RestoreDC(dc.Handle(), -1));
    EXPECT_EQ(GetTextColor(dc.Handle()), RGB(2, 0, 0));
    EXPECT_TRUE(RestoreDC(dc.Handle(), -1));
    EXPECT_EQ(GetTextColor(dc.Handle()), RGB(1, 0, 0));
    EXPECT_FALSE(RestoreDC(dc.Handle(), -1));
}

TEST(DeviceContextStateTest, ClipChangesWorkInLogicalCoordinates) {
    RecordingDc dc(SIZE{200, 100});
    const HDC handle = dc.Handle();
    // The origin (10, 20) is added to logical points. The intersection covers x 10 to 60 and y 20
    // to 70 on the device, and the exclusion then removes x 10 to 20.
    SetViewportOrgEx(handle, 10, 20, nullptr);
    EXPECT_EQ(IntersectClipRect(handle, 0, 0, 50, 50), SIMPLEREGION);
    // The strip spans the full height of the clip at its left edge, so a single rectangle remains
    // and the region stays simple.
    EXPECT_EQ(ExcludeClipRect(handle, 0, 0, 10, 50), SIMPLEREGION);
    RECT box{};
    EXPECT_EQ(GetClipBox(handle, &box), SIMPLEREGION);
    // The box comes back in logical coordinates: device x 20 to 60 and y 20 to 70, less the
    // origin, is 10 to 50 and 0 to 50.
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 50);
    EXPECT_EQ(box.bottom, 50);
    EXPECT_TRUE(PtVisible(handle, 20, 20));
    // Logical (5, 20) is device (15, 40), inside the strip that was excluded.
    EXPECT_FALSE(PtVisible(handle, 5, 20));

    const RECT rect{0, 0, 100, 100};
    FillRect(handle, &rect, GetSysColorBrush(COLOR_WINDOW));
    const auto& call = dc.Calls().back();
    ASSERT_TRUE(call.clipped);
    ASSERT_EQ(call.clip.size(), 1u);
    // The record keeps the clip in device coordinates, so left is 20 here where GetClipBox
    // answered 10.
    EXPECT_EQ(call.clip[0].left, 20);
    EXPECT_EQ(call.clip[0].top, 20);
    EXPECT_EQ(SelectClipRgn(handle, nullptr), SIMPLEREGION);
    FillRect(handle, &rect, GetSysColorBrush(COLOR_WINDOW));
    EXPECT_FALSE(dc.Calls().back().clipped);
}

// The metrics are shared by the whole process. Resetting them in the destructor, which runs even
// after a failed assertion, keeps injected values out of later tests.
class SystemMetricsTest : public ::testing::Test {
protected:
    ~SystemMetricsTest() override { platform::ResetSystemMetrics(); }
};

TEST_F(SystemMetricsTest, SystemColourBrushesFollowTheColour) {
    RecordingDc dc;
    const RECT rect{0, 0, 1, 1};
    platform::SetSystemColor(COLOR_BTNSHADOW, RGB(10, 20, 30));
    // The brush was put in the table before this colour was set, so the recorded colour shows that
    // it is read at drawing time.
    FillRect(dc.Handle(), &rect, GetSysColorBrush(COLOR_BTNSHADOW));
    EXPECT_EQ(dc.Calls().back().color, RGB(10, 20, 30));
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), RGB(10, 20, 30));
    // System colour brushes count as stock: the delete answers true and the brush stays.
    EXPECT_TRUE(DeleteObject(GetSysColorBrush(COLOR_BTNSHADOW)));
    EXPECT_NE(GetObjectType(GetSysColorBrush(COLOR_BTNSHADOW)), 0u);
}

TEST_F(SystemMetricsTest, ScreenAndDensityAreInjectable) {
    RecordingDc dc;
    EXPECT_EQ(GetDeviceCaps(dc.Handle(), LOGPIXELSY), 96);
    // Set after the DC exists, so the checks below show that the capabilities are read afresh and
    // not kept from its creation.
    platform::SetDotsPerInch(120);
    platform::SetScreenSize(800, 600);
    EXPECT_EQ(GetDeviceCaps(dc.Handle(), LOGPIXELSX), 120);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(GetDeviceCaps(dc.Handle(), VERTRES), 600);
    // The indexes just outside either end of the range answer 0.
    EXPECT_EQ(GetSystemMetrics(-1), 0);
    EXPECT_EQ(GetSystemMetrics(SYSTEM_METRIC_COUNT), 0);
}

TEST(GdiArgumentTest, NullAndUnknownDcsAreRefused) {
    // No DC can have this value: handles start at 0x10000 and are multiples of four.
    const HDC unknown = reinterpret_cast<HDC>(std::uintptr_t{0x7});
    const RECT rect{0, 0, 1, 1};
    SetLastError(0);
    EXPECT_EQ(SetTextColor(unknown, 0), CLR_INVALID);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FillRect(nullptr, &rect, GetSysColorBrush(COLOR_WINDOW)));
    EXPECT_FALSE(TextOutW(unknown, 0, 0, u"x", 1));
    RecordingDc dc;
    EXPECT_EQ(DrawTextW(dc.Handle(), u"x", -1, nullptr, 0), 0);
    EXPECT_FALSE(FillRect(dc.Handle(), nullptr, GetSysColorBrush(COLOR_WINDOW)));
    // Mode 7 is neither TRANSPARENT nor OPAQUE, so it is refused with 0.
    EXPECT_EQ(SetBkMode(dc.Handle(), 7), 0);
    EXPECT_TRUE(dc.Calls().empty());
}

} // namespace
