/*
 * Checks, pixel by pixel, what GDI calls leave in a `WindowImage` when they go through a
 * `PainterDc`. The fixture places a 60 by 50 window DC inside a larger white picture; tests draw
 * through its `HDC` and read back with `GetPixel` in the window's coordinates, or from the image
 * in the picture's. The shape cases share one DC, so each has to put back the state it changes.
 * Text is judged by where its ink falls, not by its glyphs.
 */
#include "platform/ui/qt/painter_dc.h"

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/qt/test_support/offscreen_application.h"

#include <gtest/gtest.h>

#include <QImage>

#include <functional>
#include <string>
#include <vector>

namespace {

using platform::PainterDc;
using platform::Region;
using platform::WindowImage;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(220, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 200);
constexpr COLORREF kGreen = RGB(0, 160, 0);

// A 60 by 50 window at (10, 5) of a white 100 by 80 picture, with a child
// covering (40, 30)-(60, 45) of it.
constexpr POINT kOrigin{10, 5};
// Counted from the window's corner: in the picture the child covers (50, 35)-(70, 50).
constexpr RECT kChild{40, 30, 60, 45};

class PainterDcTest : public ::testing::Test {
protected:
    PainterDcTest() {
        // `image` already exists here, as member initialisers run before this body; the DC is made
        // only after this call.
        platform::testing::UseOffscreenApplication();
        Region visible(RECT{kOrigin.x, kOrigin.y, kOrigin.x + 60, kOrigin.y + 50});
        // The visible region is in the picture's coordinates, so the child's rectangle is shifted
        // by the window's origin too.
        visible.Subtract(RECT{kOrigin.x + kChild.left, kOrigin.y + kChild.top,
                              kOrigin.x + kChild.right, kOrigin.y + kChild.bottom});
        window = std::make_unique<PainterDc>(image, kOrigin, SIZE{60, 50}, visible);
        dc = window->Handle();
    }

    // `FillRect` leaves out the right and bottom edges. The brush is never selected into the DC,
    // so it can be deleted at once.
    void Fill(HDC target, RECT rect, COLORREF color) {
        HBRUSH brush = CreateSolidBrush(color);
        FillRect(target, &rect, brush);
        DeleteObject(brush);
    }

    // The tests keep their own share of the image, to look at pixels outside the window that `dc`
    // does not reach.
    std::shared_ptr<WindowImage> image = std::make_shared<WindowImage>(SIZE{100, 80}, kWhite);
    std::unique_ptr<PainterDc> window;
    HDC dc = nullptr;
};

// A point in the window's coordinates and the exact colour it must have.
struct Probe {
    POINT at;
    COLORREF expected;
};

struct DrawingCase {
    const char* name;
    std::function<void(HDC)> draw;
    std::vector<Probe> probes;
};

TEST_F(PainterDcTest, ShapesLandOnTheWindowsPixelsInTheirExactColours) {
    const auto withPenAndBrush = [](HDC target, COLORREF pen, COLORREF brush,
                                    const std::function<void()>& draw) {
        HPEN newPen = CreatePen(PS_SOLID, 1, pen);
        HBRUSH newBrush = CreateSolidBrush(brush);
        HGDIOBJ oldPen = SelectObject(target, newPen);
        HGDIOBJ oldBrush = SelectObject(target, newBrush);
        draw();
        // The old objects go back before the new ones are deleted, as GDI objects must not be
        // deleted while selected; the next case also finds the DC as it was.
        SelectObject(target, oldPen);
        SelectObject(target, oldBrush);
        DeleteObject(newPen);
        DeleteObject(newBrush);
    };
    const std::vector<DrawingCase> cases = {
        {"fill", [this](HDC target) { Fill(target, RECT{0, 0, 20, 10}, kRed); },
         {{{0, 0}, kRed}, {{19, 9}, kRed}, {{20, 9}, kWhite}, {{5, 10}, kWhite}}},
        {"rectangle",
         [&](HDC target) {
             // The right and bottom edges are excluded, so the outline's last column is 19 and
             // column 20 stays white.
             withPenAndBrush(target, kBlue, kGreen, [&] { Rectangle(target, 0, 0, 20, 20); });
         },
         {{{0, 0}, kBlue}, {{19, 10}, kBlue}, {{10, 10}, kGreen}, {{20, 10}, kWhite}}},
        {"ellipse",
         [&](HDC target) {
             withPenAndBrush(target, kBlue, kGreen, [&] { Ellipse(target, 0, 0, 30, 30); });
         },
         {{{15, 15}, kGreen}, {{0, 0}, kWhite}, {{15, 0}, kBlue}}},
        {"polygon",
         [&](HDC target) {
             // The slanted side runs where x + y is 30: (5, 5) adds up to 10 and lies inside, (25,
             // 25) to 50 and lies outside.
             const POINT corners[] = {{0, 0}, {30, 0}, {0, 30}};
             withPenAndBrush(target, kBlue, kGreen, [&] { Polygon(target, corners, 3); });
         },
         {{{5, 5}, kGreen}, {{25, 25}, kWhite}}},
        {"line leaves its end out",
         [&](HDC target) {
             withPenAndBrush(target, kRed, kWhite, [&] {
                 MoveToEx(target, 0, 10, nullptr);
                 LineTo(target, 20, 10);
             });
         },
         {{{0, 10}, kRed}, {{19, 10}, kRed}, {{20, 10}, kWhite}, {{10, 11}, kWhite}}},
        {"pixel", [](HDC target) { SetPixel(target, 7, 8, kBlue); },
         {{{7, 8}, kBlue}, {{8, 8}, kWhite}}},
        {"inverted", [](HDC target) {
             // The window was just whitened, so inverting gives black.
             const RECT area{0, 0, 10, 10};
             InvertRect(target, &area);
         },
         {{{5, 5}, RGB(0, 0, 0)}, {{10, 10}, kWhite}}},
        {"gradient ends take the corner colours",
         [](HDC target) {
             // Vertex colours have 16 bits a channel, with the 8-bit value in the high byte:
             // 0xFF00 is 255. The mesh names the two vertices by index, as the rectangle's
             // opposite corners.
             TRIVERTEX corners[] = {{0, 0, 0xFF00, 0, 0, 0}, {30, 10, 0, 0, 0xFF00, 0}};
             GRADIENT_RECT mesh{0, 1};
             GradientFill(target, corners, 2, &mesh, 1, GRADIENT_FILL_RECT_H);
         },
         {{{0, 5}, RGB(255, 0, 0)}, {{29, 5}, RGB(0, 0, 255)}, {{30, 5}, kWhite}}},
        {"clip",
         [this](HDC target) {
             IntersectClipRect(target, 0, 0, 10, 10);
             Fill(target, RECT{0, 0, 30, 30}, kRed);
             // A null region removes the clip, which would otherwise cut the probes and the cases
             // that follow.
             SelectClipRgn(target, nullptr);
         },
         {{{9, 9}, kRed}, {{10, 10}, kWhite}}},
        {"viewport origin",
         [this](HDC target) {
             SetViewportOrgEx(target, 5, 5, nullptr);
             Fill(target, RECT{0, 0, 2, 2}, kRed);
             // Reset before the probes, because `GetPixel` takes logical coordinates as well. The
             // 2 by 2 fill drawn at (0, 0) must be found at (5, 5) to (6, 6).
             SetViewportOrgEx(target, 0, 0, nullptr);
         },
         {{{5, 5}, kRed}, {{6, 6}, kRed}, {{4, 4}, kWhite}, {{7, 7}, kWhite}}},
        {"children keep their pixels", [this](HDC target) { Fill(target, RECT{0, 0, 60, 50}, kRed); },
         {{{kChild.left - 1, kChild.top}, kRed}, {{kChild.left, kChild.top}, kWhite},
          {{kChild.right - 1, kChild.bottom - 1}, kWhite}}},
    };
    for (const DrawingCase& item : cases) {
        // This goes through the same clipped DC, so it cannot whiten a child's pixel that an
        // earlier case painted over.
        Fill(dc, RECT{0, 0, 60, 50}, kWhite);
        item.draw(dc);
        for (const Probe& probe : item.probes)
            EXPECT_EQ(GetPixel(dc, probe.at.x, probe.at.y), probe.expected)
                << item.name << " at " << probe.at.x << "," << probe.at.y;
    }
}

TEST_F(PainterDcTest, NothingLandsOutsideTheWindow) {
    // Reaches past the window and the picture on every side; the probes below stand just inside
    // two corners and one pixel beyond each edge.
    Fill(dc, RECT{-50, -50, 500, 500}, kRed);
    EXPECT_EQ(image->PixelAt(kOrigin.x, kOrigin.y), kRed);
    EXPECT_EQ(image->PixelAt(kOrigin.x + 59, kOrigin.y + 49), kRed);
    for (POINT outside : {POINT{kOrigin.x - 1, kOrigin.y}, POINT{kOrigin.x, kOrigin.y - 1},
                          POINT{kOrigin.x + 60, kOrigin.y}, POINT{kOrigin.x, kOrigin.y + 50}})
        EXPECT_EQ(image->PixelAt(outside.x, outside.y), kWhite) << outside.x << "," << outside.y;
    EXPECT_TRUE(image->TakeChanged());
    // Taking the flag clears it, and nothing was drawn in between.
    EXPECT_FALSE(image->TakeChanged());
}

// Double buffering: a memory DC made from the window's paints with Qt too,
// and its pixels reach the window by blits.
TEST_F(PainterDcTest, MemoryDcsPaintAndBlitIntoTheWindow) {
    HDC memory = CreateCompatibleDC(dc);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(GetObjectType(memory), OBJ_MEMDC);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 20, 10);
    HGDIOBJ original = SelectObject(memory, bitmap);
    const COLORREF key = RGB(255, 0, 255);
    // The left half holds the key colour and the right half blue, so each blit can be checked on
    // both.
    Fill(memory, RECT{0, 0, 10, 10}, key);
    Fill(memory, RECT{10, 0, 20, 10}, kBlue);
    EXPECT_EQ(GetPixel(memory, 15, 5), kBlue);

    // Red underneath tells a pixel the blit skipped from one it copied.
    Fill(dc, RECT{0, 0, 60, 50}, kRed);
    BitBlt(dc, 0, 0, 20, 10, memory, 0, 0, SRCCOPY);
    // A plain copy treats the key as any other colour.
    EXPECT_EQ(GetPixel(dc, 5, 5), key);
    EXPECT_EQ(GetPixel(dc, 15, 5), kBlue);

    // The target's (5, 25) comes from the key half at (5, 5) and keeps its red; (15, 25) comes
    // from (15, 5) and turns blue.
    TransparentBlt(dc, 0, 20, 20, 10, memory, 0, 0, 20, 10, key);
    EXPECT_EQ(GetPixel(dc, 5, 25), kRed);
    EXPECT_EQ(GetPixel(dc, 15, 25), kBlue);

    // Doubles the blue half to 20 by 20 at (30, 0), so column 49 is the last one covered.
    StretchBlt(dc, 30, 0, 20, 20, memory, 10, 0, 10, 10, SRCCOPY);
    EXPECT_EQ(GetPixel(dc, 49, 19), kBlue);
    EXPECT_EQ(GetPixel(dc, 50, 19), kRed);

    SelectObject(memory, original);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

// Where text lands depends on the installed fonts; that it lands in its box,
// in its colour, and not beyond a clipping box, does not.
TEST_F(PainterDcTest, TextIsInkedInsideItsBoxOnly) {
    SetTextColor(dc, kBlue);
    SetBkMode(dc, TRANSPARENT);
    // Far wider than the 30-pixel box, so the text would run out of it if it were not clipped.
    const std::u16string text = u"WWWWWWWWWWWWWWWWWWWW";
    RECT box{0, 0, 30, 20};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_SINGLELINE | DT_LEFT);
    int inkInside = 0;
    int inkOutside = 0;
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 60; ++x) {
            // Anything but white counts as ink, as smoothed glyph edges are blends of the two
            // colours.
            if (GetPixel(dc, x, y) == kWhite)
                continue;
            const bool inside = x < box.right && y < box.bottom;
            (inside ? inkInside : inkOutside) += 1;
        }
    }
    EXPECT_GT(inkInside, 20);
    EXPECT_EQ(inkOutside, 0);
}

// As on Windows, a line reads in the caller's order: a file name that starts
// with Arabic still has its Arabic part on the left unless right-to-left
// reading is asked for. Columns are compared by how much ink they hold, as
// the line's height may differ once Latin letters join it.
TEST(PainterDcReadingOrderTest, ALineStartingWithArabicReadsLeftToRightUnlessAskedOtherwise) {
    platform::testing::UseOffscreenApplication();
    const SIZE size{200, 30};
    const RECT whole{0, 0, size.cx, size.cy};
    // Each call draws on a fresh white image, so the two texts cannot mix their ink.
    auto inkPerColumn = [&](const std::u16string& text) {
        auto image = std::make_shared<WindowImage>(size, kWhite);
        PainterDc window(image, POINT{0, 0}, size, Region(whole));
        HDC dc = window.Handle();
        SetTextColor(dc, kBlue);
        SetBkMode(dc, TRANSPARENT);
        RECT box = whole;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_SINGLELINE | DT_LEFT);
        std::vector<int> ink(static_cast<std::size_t>(size.cx));
        for (int x = 0; x < size.cx; ++x)
            for (int y = 0; y < size.cy; ++y)
                ink[static_cast<std::size_t>(x)] += GetPixel(dc, x, y) != kWhite ? 1 : 0;
        return ink;
    };
    const std::u16string arabic = u"\u062a\u0642\u0631\u064a\u0631";
    const std::vector<int> alone = inkPerColumn(arabic);
    const std::vector<int> named = inkPerColumn(arabic + u".pdf");
    // One past the last inked column of the Arabic word alone.
    int arabicWidth = 0;
    for (int x = 0; x < size.cx; ++x)
        if (alone[static_cast<std::size_t>(x)] > 0)
            arabicWidth = x + 1;
    // Shows that the word was drawn at all, and keeps the ranges below from being empty.
    ASSERT_GT(arabicWidth, 5);
    // The last two columns, next to where ".pdf" starts, are left out: a width of 30 compares
    // columns 0 to 27. Read right to left, the ending would stand on the left and shift the Arabic
    // columns.
    const std::vector<int> arabicPart(alone.begin(), alone.begin() + arabicWidth - 2);
    const std::vector<int> leftOfName(named.begin(), named.begin() + arabicWidth - 2);
    EXPECT_EQ(arabicPart, leftOfName);
}

} // namespace
