#include "platform/ui/qt/qt_event_wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace platform {

QtEventWait::QtEventWait(QAbstractEventDispatcher& dispatcher, std::function<void()> beforeWaiting)
    : dispatcher_(dispatcher), beforeWaiting_(std::move(beforeWaiting)) {}

void QtEventWait::Wait(DWORD milliseconds) {
    if (beforeWaiting_)
        beforeWaiting_();
    // Input that came meanwhile is handled even when a post is already waiting.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (woken_.exchange(false))
        return;
    bool timedOut = false;
    QTimer timer;
    if (milliseconds != INFINITE) {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&timedOut] { timedOut = true; });
        timer.start(static_cast<int>(std::min<DWORD>(milliseconds, 0x7FFFFFFF)));
    }
    while (!woken_.load() && !timedOut)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    woken_ = false;
}

void QtEventWait::Wake() {
    woken_ = true;
    // Safe from any thread and does not block.
    dispatcher_.wakeUp();
}

} // namespace platform
