/*
 * Checks static controls by their place in the parent, the picture handles they answer and the
 * drawing calls a repaint logs. The fixture supplies a parent window and one 30 by 20 bitmap,
 * which serves both as a picture and as the colour part of the icons. Tests create a control in
 * the same 100 by 80 place, so a changed size or an offset in the log comes from the control's
 * style.
 */
#include "platform/ui/mfc/cstatic.h"

#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/icons.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/gdi/window_surfaces.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "platform/ui/mfc/test_support/window_checks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::testing::MessageLog;
using platform::testing::PlaceInParent;
using platform::testing::Repaint;
using platform::testing::TestDriver;

constexpr RECT PicturePlace{10, 20, 110, 100}; // 100 x 80 in its parent

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class CStaticTest : public ::testing::Test {
protected:
    CStaticTest() {
        parentWindow_ = platform::testing::CreateRecordingWindow(parentLog_, nullptr, WS_VISIBLE);
        parent_.Attach(parentWindow_);
        const std::vector<std::uint32_t> pixels(30 * 20, 0x336699);
        bitmap_ = CreateBitmap(30, 20, 1, 32, pixels.data());
    }
    // Controls are locals of a test body, so their windows are gone before the bitmap is deleted
    // here. parent_ lets go of its window first, which leaves the DestroyWindow call below as the
    // one that ends it.
    ~CStaticTest() override {
        DeleteObject(bitmap_);
        parent_.Detach();
        DestroyWindow(parentWindow_);
    }

    TestDriver driver_;
    MessageLog parentLog_;
    HWND parentWindow_ = nullptr;
    CWnd parent_;
    HBITMAP bitmap_ = nullptr;
};

TEST_F(CStaticTest, APictureControlShowsItsBitmapWhereItsStyleSays) {
    struct Case {
        const char* what;
        DWORD style;
        RECT place;   // the control in its parent afterwards
        RECT drawn;   // where the bitmap is painted in the control
    };
    // A plain bitmap control shrinks to the picture: 10 + 30 = 40 and 20 + 20 = 40. Centring keeps
    // the control's size and puts the bitmap at (100 - 30) / 2 = 35 and (80 - 20) / 2 = 30.
    // Stretching fills the whole 100 by 80.
    const Case cases[] = {
        {"the control takes the bitmap's size", SS_BITMAP, {10, 20, 40, 40}, {0, 0, 30, 20}},
        {"centred", SS_BITMAP | SS_CENTERIMAGE, PicturePlace, {35, 30, 65, 50}},
        {"stretched over the control", SS_BITMAP | SS_REALSIZECONTROL, PicturePlace,
         {0, 0, 100, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh control for each case, destroyed at the end of the round, so SetBitmap has no
        // earlier picture to answer.
        CStatic control;
        ASSERT_TRUE(control.Create(u"", c.style | WS_VISIBLE, PicturePlace, &parent_, 7));
        EXPECT_EQ(control.SetBitmap(bitmap_), nullptr);
        EXPECT_EQ(control.GetBitmap(), bitmap_);
        EXPECT_EQ(control.GetIcon(), nullptr);
        EXPECT_TRUE(SameRect(PlaceInParent(control), c.place));
        const platform::DrawLog calls = Repaint(driver_, control);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].function, "StretchBlt");
        EXPECT_TRUE(SameRect(calls[0].rect, c.drawn));
        // The source is the whole bitmap in each case; the style changes only the destination.
        EXPECT_TRUE(SameRect(calls[0].sourceRect, (RECT{0, 0, 30, 20})));
    }
}

TEST_F(CStaticTest, APictureReplacedOrRefusedIsAnsweredToTheCaller) {
    CStatic text;
    ASSERT_TRUE(text.Create(u"Name", SS_LEFT | WS_VISIBLE, PicturePlace, &parent_, 8));
    // A text control takes no picture and keeps its place.
    EXPECT_EQ(text.SetBitmap(bitmap_), nullptr);
    EXPECT_EQ(text.GetBitmap(), nullptr);
    EXPECT_TRUE(SameRect(PlaceInParent(text), PicturePlace));

    CStatic picture;
    ASSERT_TRUE(picture.Create(u"", SS_BITMAP | WS_VISIBLE, PicturePlace, &parent_, 9));
    // The style decides before the handle matters, so a bitmap handle cast to an icon is enough to
    // see the refusal.
    EXPECT_EQ(picture.SetIcon(reinterpret_cast<HICON>(bitmap_)), nullptr); // not an icon control
    picture.SetBitmap(bitmap_);
    const std::vector<std::uint32_t> pixels(4, 0);
    HBITMAP other = CreateBitmap(2, 2, 1, 32, pixels.data());
    EXPECT_EQ(picture.SetBitmap(other), bitmap_);
    // Null takes the picture away and still answers the one that was there. The repaint then draws
    // nothing, and the control no longer refers to the bitmap deleted below.
    EXPECT_EQ(picture.SetBitmap(nullptr), other);
    EXPECT_TRUE(Repaint(driver_, picture).empty());
    DeleteObject(other);
}

TEST_F(CStaticTest, AnIconControlDrawsItsIcon) {
    // There is no mask, and the colour bitmap gives the icon its 30 by 20 size, which the control
    // takes over below.
    ICONINFO info{TRUE, 0, 0, nullptr, bitmap_};
    HICON icon = CreateIconIndirect(&info);
    CStatic control;
    ASSERT_TRUE(control.Create(u"", SS_ICON | WS_VISIBLE, PicturePlace, &parent_, 10));
    EXPECT_EQ(control.SetIcon(icon), nullptr);
    EXPECT_EQ(control.GetIcon(), icon);
    EXPECT_EQ(control.GetBitmap(), nullptr);
    EXPECT_TRUE(SameRect(PlaceInParent(control), (RECT{10, 20, 40, 40})));
    const platform::DrawLog calls = Repaint(driver_, control);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, "DrawIconEx");
    EXPECT_EQ(calls[0].icon, icon);
    EXPECT_TRUE(SameRect(calls[0].rect, (RECT{0, 0, 30, 20})));
    // The control keeps only the handle, so its window goes before the icon. Left to the
    // destructor, it would outlive the icon.
    control.DestroyWindow();
    DestroyIcon(icon);
}

TEST_F(CStaticTest, AWindowKeepsTheIconsItIsGiven) {
    ICONINFO info{TRUE, 0, 0, nullptr, bitmap_};
    HICON big = CreateIconIndirect(&info);
    HICON small = CreateIconIndirect(&info);
    // The big and the small icon are separate slots: setting the small one answers null although a
    // big one is already there.
    EXPECT_EQ(parent_.SetIcon(big, TRUE), nullptr);
    EXPECT_EQ(parent_.SetIcon(small, FALSE), nullptr);
    EXPECT_EQ(parent_.GetIcon(TRUE), big);
    EXPECT_EQ(parent_.GetIcon(FALSE), small);
    EXPECT_EQ(parent_.SetIcon(nullptr, TRUE), big);
    DestroyIcon(big);
    DestroyIcon(small);
}

} // namespace
