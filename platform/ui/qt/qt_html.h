#pragma once

// The HTML views (platform/ui/html/html_view.h) drawn through Qt: each page
// is laid out as a rich-text document over the view's client area, and a
// click on one of its anchors becomes the view's activation of that link.
// Documents never load what a page refers to (pictures, style sheets): the
// view fetches pages, nothing else does.

#include "platform/ui/core/window_types.h"

#include <memory>

namespace platform {

class QtHtmlPages {
public:
    // Draws the views of the calling thread, which runs Qt's event loop.
    QtHtmlPages();
    ~QtHtmlPages();
    QtHtmlPages(const QtHtmlPages&) = delete;
    QtHtmlPages& operator=(const QtHtmlPages&) = delete;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
