/*
 * Mirrors the program's notification icons as Qt tray icons and turns what the user does to them
 * back into messages for the owner window. The constructor applies the icons that already exist,
 * then installs an observer; later changes are queued to the thread of context_ and end in Apply,
 * which makes, updates or erases the entry in icons_. In the other direction, the Qt signals
 * connected in MakeIcon reach the owner through TellTrayIconOwner. A bridge shared with the
 * observer, guarded by its mutex, says whether there is still an object to post to.
 */
#include "platform/ui/qt/qt_tray.h"

#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/shell/notify_icon.h"

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QSystemTrayIcon>

#include <map>
#include <mutex>
#include <utility>

namespace platform {

namespace {

QIcon IconFrom(const std::shared_ptr<const IconPixels>& picture) {
    if (picture == nullptr || picture->width <= 0 || picture->height <= 0)
        return {};
    // QImage only wraps the pixels here, with rows packed at four bytes a pixel: a picture 16 wide
    // has rows of 64 bytes.
    const QImage image(reinterpret_cast<const uchar*>(picture->argb.data()), picture->width, picture->height,
                       picture->width * 4, QImage::Format_ARGB32);
    // The copy owns its pixels, so nothing Qt keeps refers to the picture's buffer.
    return QIcon(QPixmap::fromImage(image.copy()));
}

QSystemTrayIcon::MessageIcon BalloonIconOf(DWORD kind) {
    switch (kind) {
    case NIIF_INFO:
        return QSystemTrayIcon::Information;
    case NIIF_WARNING:
        return QSystemTrayIcon::Warning;
    case NIIF_ERROR:
        return QSystemTrayIcon::Critical;
    default:
        return QSystemTrayIcon::NoIcon;
    }
}

// The mouse messages a click of each kind gives, as the system's tray sends them.
std::vector<UINT> MessagesOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return {WM_LBUTTONDOWN, WM_LBUTTONUP};
    case QSystemTrayIcon::DoubleClick:
        return {WM_LBUTTONDBLCLK, WM_LBUTTONUP};
    case QSystemTrayIcon::Context:
        return {WM_RBUTTONDOWN, WM_RBUTTONUP};
    case QSystemTrayIcon::MiddleClick:
        return {WM_MBUTTONDOWN, WM_MBUTTONUP};
    default:
        return {};
    }
}

} // namespace

class QtTray::Impl {
public:
    Impl() {
        for (const TrayIcon& icon : TrayIcons())
            Apply(icon, TrayChange::Added);
        // Icons may change on any thread; Qt's objects only on this one. The
        // bridge outlives this object for a change already on its way.
        bridge_->context = &context_;
        SetTrayObserver([bridge = bridge_, this](const TrayIcon& icon, TrayChange change) {
            // Held while posting too, so the destructor cannot clear the context between the check
            // and the call.
            std::lock_guard guard(bridge->lock);
            if (bridge->context != nullptr)
                QMetaObject::invokeMethod(bridge->context, [this, icon, change] { Apply(icon, change); },
                                          Qt::QueuedConnection);
        });
    }

    ~Impl() {
        // New changes stop first; one already running on another thread either posts before the
        // lock is taken here or finds a null context.
        SetTrayObserver(nullptr);
        std::lock_guard guard(bridge_->lock);
        bridge_->context = nullptr;
    }

    QSystemTrayIcon* IconOf(HWND owner, UINT id) const {
        const auto found = icons_.find({owner, id});
        return found == icons_.end() ? nullptr : found->second.icon.get();
    }

private:
    struct Shown {
        std::unique_ptr<QSystemTrayIcon> icon;
        int balloonNumber = 0;
    };

    void Apply(const TrayIcon& icon, TrayChange change) {
        const std::pair<HWND, UINT> key{icon.owner, icon.id};
        if (change == TrayChange::Deleted) {
            // Erasing the entry destroys its QSystemTrayIcon; a key that is not in the map is
            // ignored.
            icons_.erase(key);
            return;
        }
        Shown& shown = icons_[key];
        if (shown.icon == nullptr)
            shown.icon = MakeIcon(icon.owner, icon.id);
        shown.icon->setIcon(IconFrom(icon.picture));
        shown.icon->setToolTip(QString::fromStdU16String(icon.tip));
        shown.icon->setVisible(!icon.hidden);
        // A balloon shows once per number: a change from 3 to 4 shows it, another change still
        // carrying 4 does not. One with an empty text is not shown, but its number is recorded all
        // the same.
        if (icon.balloonNumber != shown.balloonNumber && !icon.balloonText.empty())
            shown.icon->showMessage(QString::fromStdU16String(icon.balloonTitle),
                                    QString::fromStdU16String(icon.balloonText), BalloonIconOf(icon.balloonKind));
        shown.balloonNumber = icon.balloonNumber;
    }

    std::unique_ptr<QSystemTrayIcon> MakeIcon(HWND owner, UINT id) {
        auto icon = std::make_unique<QSystemTrayIcon>();
        QObject::connect(icon.get(), &QSystemTrayIcon::activated, &context_,
                         [owner, id](QSystemTrayIcon::ActivationReason reason) {
                             // The owner asks where the click was (GetCursorPos), to put its menu there.
                             const QPoint where = QCursor::pos();
                             SetCursorPos(where.x(), where.y());
                             for (UINT message : MessagesOf(reason))
                                 TellTrayIconOwner(owner, id, message);
                         });
        QObject::connect(icon.get(), &QSystemTrayIcon::messageClicked, &context_,
                         [owner, id] { TellTrayIconOwner(owner, id, NIN_BALLOONUSERCLICK); });
        return icon;
    }

    struct Bridge {
        std::mutex lock;
        QObject* context = nullptr;
    };

    // Declared first and so destroyed last, after the icons whose signals use it as their context.
    // Calls still queued to it are dropped with it.
    QObject context_;
    std::shared_ptr<Bridge> bridge_ = std::make_shared<Bridge>();
    std::map<std::pair<HWND, UINT>, Shown> icons_;
};

QtTray::QtTray() : impl_(std::make_unique<Impl>()) {}

QtTray::~QtTray() = default;

QSystemTrayIcon* QtTray::IconOf(HWND owner, UINT id) const {
    return impl_->IconOf(owner, id);
}

} // namespace platform
