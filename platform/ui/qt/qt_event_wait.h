#pragma once

// The message wait of the presenter's thread: while the queue has nothing,
// Qt's event loop runs (so widgets get their input and paint); a post from
// any thread wakes it, and the time to our next timer ends it through a Qt timer.

#include "platform/ui/core/input_waiter.h"

#include <atomic>
#include <functional>

class QAbstractEventDispatcher;

namespace platform {

class QtEventWait final : public InputWaiter {
public:
    // `beforeWaiting` runs each time the queue runs dry, before Qt's loop does.
    QtEventWait(QAbstractEventDispatcher& dispatcher, std::function<void()> beforeWaiting);

    void Wait(DWORD milliseconds) override;
    void Wake() override;

private:
    QAbstractEventDispatcher& dispatcher_;
    std::function<void()> beforeWaiting_;
    std::atomic<bool> woken_{false};
};

} // namespace platform
