#pragma once

// The notification-area icons (platform/ui/shell/notify_icon.h) shown through
// Qt: one QSystemTrayIcon per icon of ours, kept in step from whatever thread
// changes the icons, and what the user does to one goes back to its owner as
// the icon's callback message. Where the desktop has no tray the icons exist
// but do not show; the program works the same.

#include "platform/ui/core/window_types.h"

#include <memory>

class QSystemTrayIcon;

namespace platform {

class QtTray {
public:
    // Follows the icons from now on (those already there included), on the
    // calling thread, which runs Qt's event loop.
    QtTray();
    ~QtTray();
    QtTray(const QtTray&) = delete;
    QtTray& operator=(const QtTray&) = delete;

    // The Qt icon of one of ours; null when there is none. Changes made on
    // other threads arrive once the thread's event loop has run.
    QSystemTrayIcon* IconOf(HWND owner, UINT id) const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
