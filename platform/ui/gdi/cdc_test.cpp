/*
 * Checks the GDI wrappers by two routes: a RecordingDc, whose recorded calls and DC state are
 * inspected, and a memory DC with a real bitmap, whose pixels are read back. The tests cover fills
 * and edges, the temporary wrappers and handle ownership, point sizes turned into font heights,
 * and region clipping. Where an object has been selected into a DC, the test puts the previous one
 * back before the selected object is destroyed.
 */
#include "platform/ui/gdi/cdc.h"

#include "platform/ui/gdi/recording_dc.h"
#include "platform/ui/gdi/system_metrics.h"

#include <gtest/gtest.h>

namespace {

TEST(CdcTest, FillSolidRectLeavesItsColourAsTheBackground) {
    platform::RecordingDc recording;
    CDC dc;
    dc.Attach(recording.Handle());
    const RECT rect{1, 2, 30, 40};
    dc.FillSolidRect(&rect, RGB(10, 20, 30));
    EXPECT_EQ(dc.GetBkColor(), RGB(10, 20, 30));
    const auto& call = recording.Calls().back();
    EXPECT_EQ(call.function, "ExtTextOutW");
    EXPECT_EQ(call.flags, ETO_OPAQUE);
    EXPECT_EQ(call.background, RGB(10, 20, 30));
    EXPECT_EQ(call.rect.bottom, 40);
    dc.Detach();
}

TEST(CdcTest, Draw3dRectPaintsTwoColouredEdges) {
    CDC memory;
    ASSERT_TRUE(memory.CreateCompatibleDC(nullptr));
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&memory, 20, 10));
    CBitmap* old = memory.SelectObject(&bitmap);
    ASSERT_NE(old, nullptr);
    memory.FillSolidRect(0, 0, 20, 10, RGB(255, 255, 255));
    memory.Draw3dRect(0, 0, 20, 10, RGB(255, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(memory.GetPixel(0, 0), RGB(255, 0, 0));
    // The left edge is height - 1 = 9 pixels long, so row 8 is its last; row 9 already belongs to
    // the bottom edge.
    EXPECT_EQ(memory.GetPixel(0, 8), RGB(255, 0, 0));
    EXPECT_EQ(memory.GetPixel(19, 0), RGB(0, 0, 255));
    EXPECT_EQ(memory.GetPixel(19, 9), RGB(0, 0, 255));
    EXPECT_EQ(memory.GetPixel(5, 5), RGB(255, 255, 255));
    // `bitmap` is destroyed before `memory`, being declared later, and a bitmap cannot be deleted
    // properly while it is still selected into a DC.
    memory.SelectObject(old);
}

TEST(CdcTest, SelectObjectAnswersAWrapperOfThePreviousObject) {
    platform::RecordingDc recording;
    CDC* dc = CDC::FromHandle(recording.Handle());
    // Asking twice must answer the same wrapper, not a second one for the same DC.
    ASSERT_EQ(CDC::FromHandle(recording.Handle()), dc);
    CPen red(PS_SOLID, 1, RGB(255, 0, 0));
    CPen blue(PS_SOLID, 1, RGB(0, 0, 255));
    CPen* stock = dc->SelectObject(&red);
    ASSERT_NE(stock, nullptr);
    // A new DC starts with the stock black pen, so that is what the first selection replaces.
    EXPECT_EQ(stock->GetSafeHandle(), GetStockObject(BLACK_PEN));
    EXPECT_EQ(dc->SelectObject(&blue)->GetSafeHandle(), red.GetSafeHandle());
    // Must come before DeleteTempMap, which destroys the wrapper `stock` points to, and before the
    // two pens go out of scope.
    dc->SelectObject(stock);
    CDC::DeleteTempMap();
    CGdiObject::DeleteTempMap();
    // The temporary wrappers did not delete what they wrapped.
    EXPECT_NE(GetObjectType(GetStockObject(BLACK_PEN)), 0u);
    EXPECT_NE(GetObjectType(recording.Handle()), 0u);
}

TEST(CdcTest, ObjectsDeleteTheirHandlesAndMemoryDcsTheirDc) {
    HGDIOBJ pen = nullptr;
    HDC memory = nullptr;
    {
        CPen wrapped(PS_SOLID, 1, 0);
        pen = wrapped.GetSafeHandle();
        CDC dc;
        ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
        memory = dc.GetSafeHdc();
        EXPECT_NE(GetObjectType(pen), 0u);
        EXPECT_EQ(GetObjectType(memory), OBJ_MEMDC);
    }
    // Both destructors have run by now, and GetObjectType answers 0 for a handle that no longer
    // names an object.
    EXPECT_EQ(GetObjectType(pen), 0u);
    EXPECT_EQ(GetObjectType(memory), 0u);
}

struct PointFontCase {
    int tenthsOfPoint;
    int dotsPerInch;
    LONG height;
};

class PointFontTest : public ::testing::TestWithParam<PointFontCase> {
protected:
    // Runs after every case, so the density one case sets does not carry over to the next test.
    ~PointFontTest() override { platform::ResetSystemMetrics(); }
};

TEST_P(PointFontTest, HeightFollowsTheDensity) {
    platform::SetDotsPerInch(GetParam().dotsPerInch);
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(GetParam().tenthsOfPoint, u"Tahoma"));
    LOGFONTW described{};
    ASSERT_GT(font.GetLogFont(&described), 0);
    EXPECT_EQ(described.lfHeight, GetParam().height);
    EXPECT_EQ(std::u16string(described.lfFaceName), u"Tahoma");
}

INSTANTIATE_TEST_SUITE_P(Densities, PointFontTest,
                         ::testing::Values(PointFontCase{80, 96, -11}, PointFontCase{90, 96, -12},
                                           PointFontCase{90, 120, -15},
                                           PointFontCase{100, 144, -20}));

TEST(CdcTest, RegionsCombineAndClip) {
    CRgn first;
    CRgn second;
    CRgn both;
    ASSERT_TRUE(first.CreateRectRgn(0, 0, 10, 10));
    ASSERT_TRUE(second.CreateRectRgn(5, 0, 20, 10));
    // CombineRgn writes into an existing region, so the target is created empty first.
    ASSERT_TRUE(both.CreateRectRgn(0, 0, 0, 0));
    // The two overlap in columns 5 to 9, which XOR drops. Columns 0 to 4 and 10 to 19 remain as
    // two separate rectangles, hence a complex region.
    EXPECT_EQ(both.CombineRgn(&first, &second, RGN_XOR), COMPLEXREGION);
    EXPECT_TRUE(both.PtInRegion(2, 2));
    EXPECT_FALSE(both.PtInRegion(7, 2));
    EXPECT_TRUE(both.PtInRegion(15, 2));

    platform::RecordingDc recording;
    CDC dc;
    dc.Attach(recording.Handle());
    EXPECT_EQ(dc.SelectClipRgn(&first), SIMPLEREGION);
    RECT box{};
    dc.GetClipBox(&box);
    EXPECT_EQ(box.right, 10);
    dc.Detach();
}

} // namespace
