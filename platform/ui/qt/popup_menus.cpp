#include "platform/ui/qt/popup_menus.h"

#include "platform/ui/core/menu.h"

#include <QAction>
#include <QMenu>
#include <QString>

#include <algorithm>
#include <string>

namespace platform {
namespace {

QString TextOfItem(HMENU menu, int position) {
    const int length = GetMenuStringW(menu, static_cast<UINT>(position), nullptr, 0, MF_BYPOSITION);
    std::u16string text(static_cast<std::size_t>(std::max(length, 0)) + 1, u'\0');
    const int copied = GetMenuStringW(menu, static_cast<UINT>(position), text.data(),
                                      static_cast<int>(text.size()), MF_BYPOSITION);
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    // Both mark the access key with "&"; a tab leads the shortcut's text in both.
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

void FillMenu(QMenu& into, HMENU menu) {
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        const UINT state = GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION);
        if (state & MF_SEPARATOR) {
            into.addSeparator();
            continue;
        }
        const bool usable = !(state & (MF_GRAYED | MF_DISABLED));
        if (HMENU submenu = GetSubMenu(menu, position)) {
            QMenu* child = into.addMenu(TextOfItem(menu, position));
            child->setEnabled(usable);
            FillMenu(*child, submenu);
            continue;
        }
        QAction* action = into.addAction(TextOfItem(menu, position));
        action->setData(GetMenuItemID(menu, position));
        action->setEnabled(usable);
        if (state & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
}

} // namespace

UINT ChooseFromQtMenu(HMENU menu, POINT at, HWND) {
    QMenu shown;
    FillMenu(shown, menu);
    if (shown.isEmpty())
        return 0;
    QAction* chosen = shown.exec(QPoint(at.x, at.y));
    return chosen ? chosen->data().toUInt() : 0;
}

} // namespace platform
