/*
 * Builds a small menu with pictures registered for two of its commands and checks the Qt menu made
 * from it. One test opens the menu, reads its actions from a timer running inside the menu's own
 * event loop, and dismisses it. The others draw the menu to an image, alone or over its window,
 * and find a picture by its pure red. The menu is converted anew at each call, and the owner's
 * extended style sets its direction, so tests change registrations or style between calls.
 */
#include "platform/ui/qt/popup_menus.h"
#include "platform/ui/qt/qt_presenter.h"

#include "platform/ui/core/menu.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/image_list.h"
#include "platform/ui/kits/menu_images.h"
#include "platform/ui/qt/test_support/offscreen_application.h"
#include "platform/win32/last_error.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::testing::MessageLog;

constexpr UINT ExitCommand = 32799;
constexpr UINT AboutCommand = 32785;
constexpr UINT AllDataCommand = 32837;
// Plain full colours, so that an exact comparison finds a picture's pixels.
const QColor PictureRed(255, 0, 0);
const QColor PictureBlue(0, 0, 255);

// What one entry of the shown menu carries.
struct ShownMenuEntry {
    QString text;
    std::optional<QColor> picture; // the colour at the picture's centre; none without one

    // Lets `EXPECT_EQ` compare whole lists of entries.
    bool operator==(const ShownMenuEntry&) const = default;
};

// Goes depth first: a submenu's own entry is added, then its contents. Separators are skipped, so
// expected lists leave them out.
void ReadEntries(QMenu& menu, std::vector<ShownMenuEntry>& entries) {
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            continue;
        ShownMenuEntry entry{action->text(), std::nullopt};
        if (!action->icon().isNull())
            entry.picture = action->icon().pixmap(QSize(16, 16)).toImage().pixelColor(8, 8);
        entries.push_back(entry);
        if (action->menu() != nullptr)
            ReadEntries(*action->menu(), entries);
    }
}

// The entries of the menu as the presenter shows it, submenus' entries after their own.
std::vector<ShownMenuEntry> EntriesShown(HMENU menu, HWND owner) {
    std::vector<ShownMenuEntry> entries;
    // Queued before the call below, which blocks until the menu closes; the timer fires once the
    // menu's event loop runs. Capturing `entries` by reference works because that happens before
    // this function returns.
    QTimer::singleShot(0, [&entries] {
        auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (shown == nullptr)
            return;
        // Read before the key is sent: the `QMenu` is a local of `ChooseFromQtMenu` and is gone
        // once that returns.
        ReadEntries(*shown, entries);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(shown, &press);
    });
    // Escape picks nothing, so the command is 0.
    EXPECT_EQ(platform::ChooseFromQtMenu(menu, POINT{20, 20}, owner), 0u);
    return entries;
}

// Left and right ends of the columns that hold a pixel of the colour; none when none does.
std::optional<std::pair<int, int>> ColumnsOf(const QImage& picture, const QColor& colour) {
    std::optional<std::pair<int, int>> found;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixelColor(x, y) != colour)
                continue;
            if (!found)
                found = std::pair{x, x};
            found->first = std::min(found->first, x);
            found->second = std::max(found->second, x);
        }
    }
    return found;
}

// The topmost row holding the colour, or -1 when there is none; callers first make sure that the
// colour is present.
int FirstRowOf(const QImage& picture, const QColor& colour) {
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixelColor(x, y) == colour)
                return y;
        }
    }
    return -1;
}

// A menu of three commands, one in a submenu; red and blue pictures in a 16-pixel list.
class MenuPicturesTest : public ::testing::Test {
protected:
    MenuPicturesTest() {
        platform::testing::UseOffscreenApplication();
        images = ImageList_Create(16, 16, ILC_COLOR32, 2, 1);
        // Two 16-pixel pictures side by side, which the list splits by its image width: index 0 is
        // red, index 1 blue.
        std::vector<std::uint32_t> strip(32 * 16);
        for (int y = 0; y < 16; ++y) {
            // These pixels are 0x00RRGGBB, the reverse of a `COLORREF`'s channel order.
            for (int x = 0; x < 32; ++x)
                strip[static_cast<std::size_t>(y * 32 + x)] = x < 16 ? 0x00FF0000u : 0x000000FFu;
        }
        HBITMAP bitmap = CreateBitmap(32, 16, 1, 32, strip.data());
        ImageList_Add(images, bitmap, nullptr);
        // The list holds its own copy of the pixels.
        DeleteObject(bitmap);
        AppendMenuW(menu, MF_STRING, ExitCommand, u"Exit");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, AboutCommand, u"About");
        HMENU more = CreatePopupMenu();
        AppendMenuW(more, MF_STRING, AllDataCommand, u"All data");
        // With `MF_POPUP` the id parameter carries the submenu's handle. The submenu then belongs
        // to `menu` and is destroyed with it.
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(more), u"More");
        // "About" gets no picture, so that an entry without one is covered too.
        const MenuImagePair table[] = {{ExitCommand, 0}, {AllDataCommand, 1}};
        CMenuImages::SetImages(table, 2, images);
    }
    ~MenuPicturesTest() override {
        // The registrations are static and would outlive this test, still naming its image list.
        CMenuImages::RemoveAll();
        DestroyMenu(menu);
        if (IsWindow(owner))
            DestroyWindow(owner);
        // Null when a case has already destroyed the list.
        if (images != nullptr)
            ImageList_Destroy(images);
        platform::testing::DrainThreadQueue();
    }

    void SetRightToLeft(bool rightToLeft) {
        // Replaces the whole extended style, not just this one bit.
        SetWindowLongPtrW(owner, GWL_EXSTYLE, rightToLeft ? WS_EX_LAYOUTRTL : 0);
    }

public:
    // Public because the cases' lambdas reach `images` through a `MenuPicturesTest&`, which a
    // derived test class may not do with protected members. `log` must stay ahead of `owner`,
    // whose initialiser uses it.
    MessageLog log;
    HWND owner = platform::testing::CreateRecordingWindow(log, nullptr, WS_POPUP, u"Owner");
    HMENU menu = CreatePopupMenu();
    HIMAGELIST images = nullptr;
};

TEST_F(MenuPicturesTest, EachEntryShowsThePictureRegisteredForItsCommandAsItIsNow) {
    struct Case {
        const char* what;
        std::function<void(MenuPicturesTest&)> change;
        std::optional<QColor> exit;
        std::optional<QColor> allData;
    };
    // The cases run in order on one fixture and build on each other: the picture removed from
    // "Exit" in the third is still missing in the fourth. Index 7 lies beyond the list's two
    // pictures, so no icon can be made from it.
    const Case cases[] = {
        {"as registered", [](MenuPicturesTest&) {}, PictureRed, PictureBlue},
        {"exit given the other picture",
         [](MenuPicturesTest& test) { CMenuImages::SetImage(ExitCommand, test.images, 1); }, PictureBlue,
         PictureBlue},
        {"exit's picture removed", [](MenuPicturesTest&) { CMenuImages::RemoveImage(ExitCommand); }, std::nullopt,
         PictureBlue},
        {"a picture beyond the list", [](MenuPicturesTest& test) { CMenuImages::SetImage(AllDataCommand, test.images, 7); },
         std::nullopt, std::nullopt},
        {"the image list destroyed",
         [](MenuPicturesTest& test) {
             // "Exit" gets a valid picture again, so that only the destroyed list can be why it
             // shows none.
             CMenuImages::SetImage(ExitCommand, test.images, 0);
             ImageList_Destroy(test.images);
             // Keeps the destructor from destroying the list a second time.
             test.images = nullptr;
         },
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(*this);
        // The submenu's "All data" follows "More", in the order `ReadEntries` collects them.
        const std::vector<ShownMenuEntry> expected{
            {"Exit", c.exit}, {"About", std::nullopt}, {"More", std::nullopt}, {"All data", c.allData}};
        EXPECT_EQ(EntriesShown(menu, owner), expected);
    }
}

// Qt puts the picture on the side the entry starts from: the right in a right-to-left menu.
TEST_F(MenuPicturesTest, ThePictureStandsBeforeTheTextOnTheSideTheMenuReadsFrom) {
    for (const bool rightToLeft : {false, true}) {
        SCOPED_TRACE(rightToLeft ? "right to left" : "left to right");
        SetRightToLeft(rightToLeft);
        // This format has no transparency, so each pixel reads as opaque and can equal the opaque
        // test colours.
        const QImage picture = platform::PictureOfMenu(menu, owner).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(picture.isNull());
        const auto red = ColumnsOf(picture, PictureRed);
        ASSERT_TRUE(red.has_value());
        // Both ends are inclusive: columns 4 to 19 are 16 pixels but differ by 15.
        EXPECT_EQ(red->second - red->first, 15) << "one 16-pixel picture wide";
        if (rightToLeft)
            EXPECT_GT(red->first, picture.width() / 2);
        else
            EXPECT_LT(red->second, picture.width() / 2);
    }
}

// The text stands next to its picture, a short entry too in a wide menu: right to
// left it is the left-to-right entry mirrored, right-aligned against the picture.
TEST_F(MenuPicturesTest, AnEntrysTextStandsNextToItsPictureOnEitherSide) {
    // The wide entry gives the short "Exit" room to stand far from its picture if it is aligned to
    // the wrong side. Its command has no picture registered.
    AppendMenuW(menu, MF_STRING, AboutCommand + 1, u"A much longer entry that makes the menu wide");
    for (const bool rightToLeft : {false, true}) {
        SCOPED_TRACE(rightToLeft ? "right to left" : "left to right");
        SetRightToLeft(rightToLeft);
        const QImage picture = platform::PictureOfMenu(menu, owner).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(picture.isNull());
        // Set to a folder, the variable keeps both pictures there for looking at.
        if (const char* keep = std::getenv("MENU_PICTURE_OUT"))
            picture.save(QString(keep) + (rightToLeft ? "/rtl.png" : "/ltr.png"));
        const auto red = ColumnsOf(picture, PictureRed);
        ASSERT_TRUE(red.has_value());
        const int top = FirstRowOf(picture, PictureRed);
        // The dark pixels of "Exit", on the picture's rows.
        std::optional<std::pair<int, int>> text;
        for (int y = top; y < top + 16; ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor colour = picture.pixelColor(x, y);
                // Red has to be excluded by name: `qGray` weighs it at 255 * 11 / 32, about 87,
                // which would pass as dark.
                if (colour == PictureRed || qGray(colour.rgb()) > 100)
                    continue;
                if (!text)
                    text = std::pair{x, x};
                text->first = std::min(text->first, x);
                text->second = std::max(text->second, x);
            }
        }
        ASSERT_TRUE(text.has_value());
        // Measured between the facing edges: from the text's right end to the picture when reading
        // right to left, from the picture to the text's left end otherwise.
        const int gap = rightToLeft ? red->first - text->second : text->first - red->second;
        EXPECT_GT(gap, 0);
        EXPECT_LT(gap, 24) << "text " << text->first << "-" << text->second << ", picture " << red->first << "-"
                           << red->second << ", menu " << picture.width();
    }
}

TEST_F(MenuPicturesTest, TheWindowIsRenderedWithTheMenuOpenWhereItDrops) {
    platform::QtPresenter presenter;
    // The fixture's owner is not visible, so a visible one takes its place; the destructor
    // destroys whichever `owner` then names.
    DestroyWindow(owner);
    owner = platform::testing::CreateRecordingWindow(log, nullptr, WS_POPUP | WS_VISIBLE, u"Owner");
    MoveWindow(owner, 100, 50, 400, 300, TRUE);
    tvn::testfiles::TemporaryFolder temporary;
    for (const bool rightToLeft : {false, true}) {
        SCOPED_TRACE(rightToLeft ? "right to left" : "left to right");
        SetRightToLeft(rightToLeft);
        const std::filesystem::path file = temporary.path() / (rightToLeft ? "rtl.png" : "ltr.png");
        // Dropped at (250, 90) on the screen: (150, 40) in the window's picture.
        ASSERT_TRUE(presenter.RenderToPngWithMenu(owner, menu, POINT{250, 90}, owner, file));
        const QImage picture = QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(picture.size(), QSize(400, 300));
        // Only its width is needed, to bound where the menu may lie on either side of the drop
        // point.
        const QImage menuAlone = platform::PictureOfMenu(menu, owner);
        const auto red = ColumnsOf(picture, PictureRed);
        ASSERT_TRUE(red.has_value());
        EXPECT_GE(FirstRowOf(picture, PictureRed), 40);
        if (rightToLeft) {
            EXPECT_LT(red->second, 150) << "the menu flows left from the point";
            // Right to left, the menu's right edge is at the point, so its picture lies within one
            // menu width to the left of 150.
            EXPECT_GE(red->first, 150 - menuAlone.width());
        } else {
            EXPECT_GE(red->first, 150);
            EXPECT_LT(red->second, 150 + menuAlone.width());
        }
    }
    HMENU empty = CreatePopupMenu();
    // Clears any earlier error, so that the code checked below comes from this call.
    SetLastError(0);
    EXPECT_FALSE(presenter.RenderToPngWithMenu(owner, empty, POINT{250, 90}, owner, temporary.path() / "empty.png"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
    DestroyMenu(empty);
    // The handle is now destroyed, and is refused as the empty menu was.
    EXPECT_FALSE(presenter.RenderToPngWithMenu(owner, empty, POINT{250, 90}, owner, temporary.path() / "gone.png"));
    EXPECT_FALSE(std::filesystem::exists(temporary.path() / "empty.png"));
}

} // namespace
