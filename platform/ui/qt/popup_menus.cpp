#include "platform/ui/qt/popup_menus.h"

#include "platform/ui/core/menu.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/icons.h"
#include "platform/ui/gdi/image_list.h"
#include "platform/ui/kits/menu_images.h"
#include "platform/ui/qt/painter_dc.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOption>
#include <QString>

#include <algorithm>
#include <optional>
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

// Qt lays a menu entry out as a left-to-right paragraph even in a right-to-left
// menu: an embedding makes the entry read right to left.
QString ReadingRightToLeft(const QString& text) { return QChar(0x202B) + text + QChar(0x202C); }

// The application's style, except that an entry of a right-to-left menu aligns its
// text in the reading direction: the style asks for the text's left, which a painter
// left to right takes literally, so a short entry would stand far from its picture.
class MirroredMenuStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element != CE_MenuItem || option == nullptr || painter == nullptr) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        painter->save();
        painter->setLayoutDirection(option->direction);
        QProxyStyle::drawControl(element, option, painter, widget);
        painter->restore();
    }
};

// One for the program's life, freed with the application.
QStyle* RightToLeftMenuStyle() {
    static QStyle* style = [] {
        auto* made = new MirroredMenuStyle;
        made->setParent(QCoreApplication::instance());
        return made;
    }();
    return style;
}

void ReadRightToLeft(QMenu& menu) {
    menu.setLayoutDirection(Qt::RightToLeft);
    menu.setStyle(RightToLeftMenuStyle());
}

// The picture registered for the command, read when the menu shows so that a
// changed one shows at once; none when there is none or its image list is gone.
QIcon PictureOfCommand(UINT command) {
    const std::optional<CMenuImages::Image> registered = CMenuImages::ImageOf(command);
    if (!registered)
        return QIcon();
    HICON icon = ImageList_GetIcon(registered->images, registered->index, ILD_TRANSPARENT);
    if (icon == nullptr)
        return QIcon();
    const QImage pixels = ImageOfIcon(icon);
    DestroyIcon(icon);
    return pixels.isNull() ? QIcon() : QIcon(QPixmap::fromImage(pixels));
}

void FillMenu(QMenu& into, HMENU menu, bool rightToLeft) {
    const int count = GetMenuItemCount(menu);
    const UINT defaultPosition = GetMenuDefaultItem(menu, TRUE, 0);
    for (int position = 0; position < count; ++position) {
        const UINT state = GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION);
        // A submenu's state holds its entry count in the high byte, over the kind bits.
        if ((state & MF_POPUP) == 0 && (state & MF_SEPARATOR) != 0) {
            into.addSeparator();
            continue;
        }
        const bool usable = !(state & (MF_GRAYED | MF_DISABLED));
        if (HMENU submenu = GetSubMenu(menu, position)) {
            const QString text = TextOfItem(menu, position);
            QMenu* child = into.addMenu(rightToLeft ? ReadingRightToLeft(text) : text);
            child->setEnabled(usable);
            if (rightToLeft)
                ReadRightToLeft(*child);
            FillMenu(*child, submenu, rightToLeft);
            continue;
        }
        const QString text = TextOfItem(menu, position);
        QAction* action = into.addAction(rightToLeft ? ReadingRightToLeft(text) : text);
        const UINT command = GetMenuItemID(menu, position);
        action->setData(command);
        action->setEnabled(usable);
        if (const QIcon picture = PictureOfCommand(command); !picture.isNull()) {
            action->setIcon(picture);
            action->setIconVisibleInMenu(true);
        }
        // The default entry shows in bold, as the system shows it.
        if (static_cast<UINT>(position) == defaultPosition) {
            QFont bold = action->font();
            bold.setBold(true);
            action->setFont(bold);
        }
        if (state & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
}

// A menu whose owner is laid out right to left reads right to left too.
void FillMenuFor(QMenu& into, HMENU menu, HWND owner) {
    const bool rightToLeft =
        owner != nullptr && (GetWindowLongPtrW(owner, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
    if (rightToLeft)
        ReadRightToLeft(into);
    FillMenu(into, menu, rightToLeft);
}

} // namespace

QImage PictureOfMenu(HMENU menu, HWND owner) {
    QMenu shown;
    FillMenuFor(shown, menu, owner);
    if (shown.isEmpty())
        return QImage();
    shown.ensurePolished();
    shown.adjustSize();
    return shown.grab().toImage();
}

bool RenderMenuToPng(HMENU menu, HWND owner, const std::filesystem::path& file) {
    const QImage picture = PictureOfMenu(menu, owner);
    return !picture.isNull() && picture.save(QString::fromStdString(file.string()), "PNG");
}

UINT ChooseFromQtMenu(HMENU menu, POINT at, HWND owner) {
    QMenu shown;
    FillMenuFor(shown, menu, owner);
    if (shown.isEmpty())
        return 0;
    QAction* chosen = shown.exec(QPoint(at.x, at.y));
    return chosen ? chosen->data().toUInt() : 0;
}

} // namespace platform
