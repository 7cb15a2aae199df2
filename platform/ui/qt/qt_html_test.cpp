/*
 * Runs an HTML view inside a parent window through the Qt presenter, without a display. A page
 * written to a temporary folder is navigated to, painted into the parent's widget, and judged by
 * the pixels grabbed from it or by the addresses the view reports after posted mouse clicks. Show
 * has to come before Shown or Click, and HandleEverything carries work between Qt's events and the
 * window messages after each step.
 */
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/chtml_view.h"
#include "platform/ui/qt/qt_presenter.h"
#include "platform/ui/qt/test_support/offscreen_application.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::testing::MessageLog;

// Leaves part of the 400 by 300 parent bare on each side, so drawing outside the view can be told
// from the page.
constexpr RECT ViewPlace{20, 30, 380, 270};

class RecordingView : public CHtmlView {
public:
    bool documentComplete = false;
    std::vector<std::u16string> addresses;

    void OnBeforeNavigate2(LPCWSTR url, DWORD, LPCWSTR, std::vector<BYTE>&, LPCWSTR,
                           BOOL*) override {
        addresses.push_back(url);
    }
    void OnDocumentComplete(LPCWSTR) override { documentComplete = true; }
};

class QtHtmlPagesTest : public ::testing::Test {
protected:
    QtHtmlPagesTest() {
        // The application comes first, or the presenter would make one of its own. The presenter
        // comes before the windows, so its fonts and DCs are in place when they are made.
        platform::testing::UseOffscreenApplication();
        presenter = std::make_unique<platform::QtPresenter>();
        top = platform::testing::CreateRecordingWindow(log, nullptr, WS_VISIBLE);
        SetWindowPos(top, nullptr, 0, 0, 400, 300, SWP_NOZORDER);
        parent.Attach(top);
        EXPECT_TRUE(view.Create(nullptr, nullptr, WS_VISIBLE, ViewPlace, &parent, 1358, nullptr));
    }
    ~QtHtmlPagesTest() override {
        view.DestroyWindow();
        // The parent object gives the handle back before the window is destroyed. The presenter
        // goes last, after the windows that paint through it and their queued messages.
        parent.Detach();
        DestroyWindow(top);
        platform::testing::DrainThreadQueue();
        presenter.reset();
    }

    void Show(const std::string& markup) {
        const auto file = folder.Write("page.html", markup);
        // Cleared first, or a page shown earlier would end the loop at once. The loop also ends on
        // WM_QUIT or an error, when GetMessageW returns 0 or -1.
        view.documentComplete = false;
        view.Navigate2(folder.Wide(file.filename()).c_str());
        MSG message{};
        while (!view.documentComplete && GetMessageW(&message, nullptr, 0, 0) > 0)
            DispatchMessageW(&message);
        HandleEverything();
    }

    // Qt's events, then ours (paints included), until neither has any left.
    void HandleEverything() {
        // One side's work makes more for the other, hence several rounds: a Qt click becomes
        // window messages, their handling may ask for paints, and Synchronise brings the picture
        // to the widget.
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            MSG message{};
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            presenter->Synchronise();
        }
    }

    QImage Shown() {
        QWidget* widget = presenter->WidgetOf(top);
        EXPECT_NE(widget, nullptr);
        return widget != nullptr ? widget->grab().toImage() : QImage();
    }

    // The pixels inside the view's area that are near the colour.
    static int PixelsNear(const QImage& image, QRgb colour, const RECT& area) {
        int count = 0;
        for (int y = area.top; y < area.bottom && y < image.height(); ++y)
            for (int x = area.left; x < area.right && x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Each channel may be off by up to 39: around C00000, red may be 153 to 231, green
                // and blue 0 to 39. An edge pixel blended half with white, about (223, 127, 127),
                // does not count.
                if (std::abs(qRed(pixel) - qRed(colour)) < 40 &&
                    std::abs(qGreen(pixel) - qGreen(colour)) < 40 &&
                    std::abs(qBlue(pixel) - qBlue(colour)) < 40)
                    ++count;
            }
        return count;
    }

    void Click(QPoint at) {
        QWidget* widget = presenter->WidgetOf(top);
        ASSERT_NE(widget, nullptr);
        // Qt deletes posted events itself. The second button argument is the state after the
        // event: left still down on the press, none on the release.
        QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, QPointF(at),
                                                            widget->mapToGlobal(QPointF(at)),
                                                            Qt::LeftButton, Qt::LeftButton,
                                                            Qt::NoModifier));
        QCoreApplication::postEvent(widget,
                                    new QMouseEvent(QEvent::MouseButtonRelease, QPointF(at),
                                                    widget->mapToGlobal(QPointF(at)),
                                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        HandleEverything();
    }

    std::unique_ptr<platform::QtPresenter> presenter;
    MessageLog log;
    HWND top = nullptr;
    CWnd parent;
    RecordingView view;
    tvn::testfiles::TemporaryFolder folder;
};

TEST_F(QtHtmlPagesTest, ThePageIsDrawnAsRichTextInsideTheView) {
    Show("<html><body><p><font color=\"#c00000\"><b>WWWW WWWW WWWW</b></font></p></body></html>");
    const QImage image = Shown();
    ASSERT_FALSE(image.isNull());
    // The flat painting has no red: the red words come from the rich-text document.
    EXPECT_GT(PixelsNear(image, qRgb(0xC0, 0, 0), ViewPlace), 20);
    // The strip above the view must have no red, which shows that the page is placed at the view's
    // origin and not the parent's.
    EXPECT_EQ(PixelsNear(image, qRgb(0xC0, 0, 0), RECT{0, 0, 400, ViewPlace.top}), 0);
    // The rest of the view is the page's white.
    const QRgb corner = image.pixel(ViewPlace.right - 3, ViewPlace.bottom - 3);
    EXPECT_EQ(corner, qRgb(255, 255, 255));
}

TEST_F(QtHtmlPagesTest, AClickOnAnAnchorActivatesItsLinkAndOnTextDoesNothing) {
    Show("<html><body><p><a href=\"app:Go\">GoGoGoGoGoGoGoGo</a></p>"
         "<p>plain plain plain plain</p><p><a href=\"app:Other\">Other</a></p></body></html>");
    // Drops what Show's own navigation may have recorded, so only the click counts.
    view.addresses.clear();
    // The first line of the page: the anchor, just inside the document's margin.
    Click(QPoint(ViewPlace.left + 12, ViewPlace.top + 10));
    EXPECT_EQ(view.addresses, std::vector<std::u16string>{u"app:Go"});
    view.addresses.clear();
    // The point (360, 40) is on the anchor's line but right of its text, so LinkAt finds no anchor
    // and returns -1.
    Click(QPoint(ViewPlace.right - 20, ViewPlace.top + 10));
    EXPECT_TRUE(view.addresses.empty());
}

} // namespace
