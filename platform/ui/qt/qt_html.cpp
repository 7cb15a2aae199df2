/*
 * Draws HTML pages as Qt rich text and finds the link under a point. Impl registers itself as the
 * page peer and observer; painting and hit-testing both go through DocumentFor, which keeps one
 * laid-out document per view, so at the same width a click is tested against the layout that was
 * painted. The cache has no lock and belongs to the constructing thread.
 */
#include "platform/ui/qt/qt_html.h"

#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/device_context.h"
#include "platform/ui/html/html_view.h"
#include "platform/ui/qt/painter_dc.h"
#include "platform/win32/threads.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>
#include <map>

namespace platform {

namespace {

// A page's document: what it refers to stays unloaded, so a page from the
// network cannot make the program read local files or reach other hosts.
class PageDocument final : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

// Holding the page keeps its address from being reused, so DocumentFor can tell pages apart by
// pointer.
struct ShownPage {
    std::shared_ptr<const HtmlPage> page;
    std::unique_ptr<PageDocument> document;
};

} // namespace

class QtHtmlPages::Impl final : public HtmlPagePeer {
public:
    Impl() : threadId_(GetCurrentThreadId()) {
        SetHtmlPageObserver([this](HWND view) { Forget(view); });
        SetHtmlPagePeer(this);
    }
    // Both registrations hold this object's address, so they end before pages_ goes.
    ~Impl() {
        SetHtmlPagePeer(nullptr);
        SetHtmlPageObserver(nullptr);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    DWORD ThreadId() const override { return threadId_; }

    bool PaintPage(HWND view, const HtmlPage& page, HDC dc, const RECT& client) override {
        // A DC of another kind offers no QPainter here; false reports that nothing was drawn.
        auto* painterDc = dynamic_cast<PainterDc*>(DeviceContextFromHandle(dc));
        if (painterDc == nullptr)
            return false;
        QTextDocument& document = DocumentFor(view, page, client.right - client.left);
        return painterDc->PaintWith([&](QPainter& painter) {
            const QRectF area(client.left, client.top, client.right - client.left,
                              client.bottom - client.top);
            painter.fillRect(area, Qt::white);
            painter.save();
            painter.translate(client.left, client.top);
            // The painter now starts at the client's corner, so this rectangle is in the
            // document's coordinates and cuts off what lies below the client area.
            document.drawContents(&painter, QRectF(0, 0, area.width(), area.height()));
            painter.restore();
        });
    }

    int LinkAt(HWND view, const HtmlPage& page, POINT point) override {
        RECT client{};
        GetClientRect(view, &client);
        QTextDocument& document = DocumentFor(view, page, client.right - client.left);
        // Pages are drawn unscrolled from the client's corner, so a client point is also a
        // document point.
        const QString anchor = document.documentLayout()->anchorAt(QPointF(point.x, point.y));
        if (anchor.isEmpty())
            return -1;
        const std::u16string href(reinterpret_cast<const char16_t*>(anchor.utf16()),
                                  static_cast<std::size_t>(anchor.size()));
        // Links are matched by address: of two anchors with the same href, the lower index is
        // returned.
        for (std::size_t link = 0; link < page.links.size(); ++link)
            if (page.links[link].href == href)
                return static_cast<int>(link);
        return -1;
    }

private:
    QTextDocument& DocumentFor(HWND view, const HtmlPage& page, int width) {
        ShownPage& shown = pages_[view];
        if (shown.page.get() != &page || !shown.document) {
            shown.page = HtmlPageOf(view);
            shown.document = std::make_unique<PageDocument>();
            shown.document->setHtml(
                QString::fromUtf8(page.markup.data(), static_cast<qsizetype>(page.markup.size())));
        }
        // Setting the width lays the text out again, so it is done only on a change; a new
        // document's width is -1.
        if (static_cast<int>(shown.document->textWidth()) != width)
            shown.document->setTextWidth(width);
        return *shown.document;
    }

    // A view that shows another page, or is gone, gets a new document when next drawn.
    void Forget(HWND view) {
        // pages_ is unguarded, so calls on other threads leave it alone.
        if (GetCurrentThreadId() != threadId_)
            return;
        pages_.erase(view);
        // Entries of views destroyed without a call on this thread go here too.
        std::erase_if(pages_, [](const auto& entry) { return !IsWindow(entry.first); });
    }

    DWORD threadId_;
    std::map<HWND, ShownPage> pages_;
};

QtHtmlPages::QtHtmlPages() : impl_(std::make_unique<Impl>()) {}

QtHtmlPages::~QtHtmlPages() = default;

} // namespace platform
