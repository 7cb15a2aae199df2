/*
 * Creates static controls under the fixture's parent, drives them with messages and simulated
 * clicks, and checks what they draw and report. Drawing renders a control on demand into a
 * recording DC, and CallsOf picks out the calls of one GDI function, so no screen is read. Clicks
 * come back as the WM_COMMAND codes that the parent logged.
 */
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"

#include <gtest/gtest.h>

namespace platform::testing {
namespace {

using StaticTest = ControlFixture;

TEST_F(StaticTest, TextIsDrawnWithTheAlignmentItsStyleNames) {
    struct Case {
        DWORD style;
        UINT wanted;
        UINT unwanted;
    };
    // SS_LEFT and DT_LEFT are both 0, so left alignment can't be tested as a set bit; it shows as
    // the absence of DT_CENTER and DT_RIGHT. With SS_CENTERIMAGE a text becomes a single line
    // centred vertically, hence no DT_WORDBREAK.
    const Case cases[] = {
        {SS_LEFT, DT_WORDBREAK, DT_CENTER | DT_RIGHT},
        {SS_CENTER, DT_CENTER | DT_WORDBREAK, DT_RIGHT},
        {SS_RIGHT, DT_RIGHT | DT_WORDBREAK, DT_CENTER},
        {SS_LEFTNOWORDWRAP, DT_SINGLELINE, DT_WORDBREAK},
        {SS_CENTER | SS_CENTERIMAGE, DT_CENTER | DT_SINGLELINE | DT_VCENTER, DT_WORDBREAK},
        {SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, DT_NOPREFIX | DT_END_ELLIPSIS, 0},
    };
    for (const Case& c : cases) {
        HWND label = Create(WC_STATIC, c.style, u"Label");
        const auto texts = CallsOf(Drawing(label), "DrawTextW");
        ASSERT_EQ(texts.size(), 1u) << c.style;
        EXPECT_EQ(texts[0].text, u"Label");
        // Masked, so further flags the control may add do not fail the case.
        EXPECT_EQ(texts[0].flags & c.wanted, c.wanted) << c.style;
        EXPECT_EQ(texts[0].flags & c.unwanted, 0u) << c.style;
        DestroyWindow(label);
    }
}

TEST_F(StaticTest, TheParentsBrushAndTextColourAreUsed) {
    HWND label = Create(WC_STATIC, SS_LEFT, u"Coloured");
    HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
    // The parent answers twice over: the text colour is set in the DC itself, while the background
    // brush is the message's result.
    answerColour = [&](UINT message, HDC dc) -> LRESULT {
        EXPECT_EQ(message, WM_CTLCOLORSTATIC);
        SetTextColor(dc, RGB(0, 128, 0));
        return reinterpret_cast<LRESULT>(brush);
    };
    const DrawLog drawing = Drawing(label);
    EXPECT_EQ(CallsOf(drawing, "FillRect")[0].color, RGB(10, 20, 30));
    EXPECT_EQ(CallsOf(drawing, "DrawTextW")[0].color, RGB(0, 128, 0));
    DeleteObject(brush);
}

TEST_F(StaticTest, ClicksReachTheParentOnlyWithNotify) {
    HWND quiet = Create(WC_STATIC, SS_LEFT, u"quiet", 1);
    // Placed below the default rectangle, which ends at y = 34, so the two labels do not overlap.
    HWND notifying = Create(WC_STATIC, SS_LEFT | SS_NOTIFY, u"loud", 2, RECT{10, 40, 160, 60});
    driver.Click(quiet);
    driver.DoubleClick(notifying);
    EXPECT_TRUE(Commands(quiet).empty());
    // The driver's double click is press, release, double-click press, release; it must yield one
    // code for each press and none for the second release.
    EXPECT_EQ(Commands(notifying), (std::vector<WORD>{STN_CLICKED, STN_DBLCLK}));
}

TEST_F(StaticTest, ABitmapTakesItsSizeUnlessCentred) {
    const DWORD pixels[6] = {};
    // Three by two pixels at 32 bits take the six DWORDs above.
    HBITMAP bitmap = CreateBitmap(3, 2, 1, 32, pixels);
    HWND picture = Create(WC_STATIC, SS_BITMAP, u"");
    // The result is the picture held before, so the first one set answers 0.
    EXPECT_EQ(SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)), 0);
    RECT client{};
    GetClientRect(picture, &client);
    EXPECT_EQ(client.right, 3);
    EXPECT_EQ(client.bottom, 2);
    EXPECT_EQ(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(bitmap));
    const auto blits = CallsOf(Drawing(picture), "StretchBlt");
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0].rect.right - blits[0].rect.left, 3);

    HWND centred = Create(WC_STATIC, SS_BITMAP | SS_CENTERIMAGE, u"", 101, RECT{0, 0, 21, 12});
    SendMessageW(centred, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    GetClientRect(centred, &client);
    EXPECT_EQ(client.right, 21);
    const auto centredBlits = CallsOf(Drawing(centred), "StretchBlt");
    ASSERT_EQ(centredBlits.size(), 1u);
    // Centring the 3 by 2 bitmap in 21 by 12 leaves (21 - 3) / 2 = 9 at the left and (12 - 2) / 2
    // = 5 at the top, both without rounding.
    EXPECT_EQ(centredBlits[0].rect.left, 9);
    EXPECT_EQ(centredBlits[0].rect.top, 5);
    DestroyWindow(picture);
    DestroyWindow(centred);
    // Deleted after both windows are gone, because they share this one handle.
    DeleteObject(bitmap);
}

TEST_F(StaticTest, APictureControlShowsThePictureItsTextNames) {
    struct Case {
        DWORD style;
        const char16_t* text;
        UINT kind;
        bool loaded;
    };
    // A name counts only as "#" followed by digits to the end of the text. 65536 is one past the
    // largest 16-bit resource id and must not wrap round to 0.
    const Case cases[] = {
        {SS_ICON, u"#9000", IMAGE_ICON, true},
        {SS_ICON, u"#9000x", IMAGE_ICON, false},
        {SS_ICON, u"#65536", IMAGE_ICON, false},
        {SS_ICON, u"#4242", IMAGE_ICON, false},  // no such icon
        {SS_ICON, u"9000", IMAGE_ICON, false},
        {SS_LEFT, u"#9000", IMAGE_ICON, false},  // a text, not a picture
    };
    for (const Case& c : cases) {
        HWND picture = Create(WC_STATIC, c.style, c.text, 100, RECT{10, 10, 100, 100});
        const LRESULT image = SendMessageW(picture, STM_GETIMAGE, c.kind, 0);
        EXPECT_EQ(image != 0, c.loaded) << static_cast<int>(c.style);
        if (c.loaded) {
            RECT client{};
            GetClientRect(picture, &client);
            // The control was made 90 pixels wide, so this width shows that it shrank to the icon.
            EXPECT_EQ(client.right, GetSystemMetrics(SM_CXICON));
            EXPECT_EQ(CallsOf(Drawing(picture), "DrawIconEx").size(), 1u);
        }
        DestroyWindow(picture);
    }
}

TEST_F(StaticTest, ADisabledLabelIsGrey) {
    HWND label = Create(WC_STATIC, SS_LEFT, u"off");
    EnableWindow(label, FALSE);
    // The expected grey is read from the system colours, so the test holds whatever the colour
    // scheme.
    EXPECT_EQ(CallsOf(Drawing(label), "DrawTextW")[0].color, GetSysColor(COLOR_GRAYTEXT));
}

} // namespace
} // namespace platform::testing
