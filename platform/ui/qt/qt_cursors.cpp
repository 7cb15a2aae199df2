/*
 * Turns a cursor handle into a Qt shape by way of its resource number, and puts that shape on a
 * widget.
 */
#include "platform/ui/qt/qt_cursors.h"

#include "platform/ui/core/cursors.h"

#include <QCursor>
#include <QWidget>

namespace platform {

int QtCursorShapeOf(HCURSOR cursor) {
    bool system = false;
    const UINT id = CursorId(cursor, &system);
    if (!system)
        return Qt::ArrowCursor;
    struct Shape {
        LPCWSTR name;
        Qt::CursorShape shape;
    };
    static const Shape shapes[] = {
        {IDC_ARROW, Qt::ArrowCursor},   {IDC_IBEAM, Qt::IBeamCursor},    {IDC_WAIT, Qt::WaitCursor},
        {IDC_SIZENS, Qt::SizeVerCursor}, {IDC_SIZEWE, Qt::SizeHorCursor}, {IDC_SIZEALL, Qt::SizeAllCursor},
        {IDC_NO, Qt::ForbiddenCursor},  {IDC_HAND, Qt::PointingHandCursor},
    };
    for (const Shape& entry : shapes) {
        // The IDC_ names are resource numbers cast to string pointers, so the pointer's own value
        // is compared and no text is read through it.
        if (reinterpret_cast<std::uintptr_t>(entry.name) == id)
            return entry.shape;
    }
    return Qt::ArrowCursor;
}

void ShowCursorOn(QWidget& widget, HCURSOR cursor) {
    const auto shape = static_cast<Qt::CursorShape>(QtCursorShapeOf(cursor));
    if (widget.cursor().shape() != shape)
        widget.setCursor(QCursor(shape));
}

} // namespace platform
