#include "tessaro/interfaces/observable.h"

#include "platform/ui/core/message_queue.h"
#include "platform/win32/events.h"

#include <algorithm>
#include <functional>
#include <memory>

// Records an Update in progress for as long as it runs, the lock released;
// also when the Update throws.
class Observable::DeliveryScope {
public:
    DeliveryScope(Observable& subject, std::unique_lock<std::mutex>& lock, Observer* observer)
        : subject_(subject), lock_(lock), delivery_{observer, std::this_thread::get_id()} {
        subject_.cDeliveries.push_back(delivery_);
        lock_.unlock();
    }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;
    ~DeliveryScope() {
        lock_.lock();
        auto& deliveries = subject_.cDeliveries;
        const auto mine = std::find_if(deliveries.begin(), deliveries.end(), [this](const Delivery& d) {
            return d.observer == delivery_.observer && d.thread == delivery_.thread;
        });
        if (mine != deliveries.end())
            deliveries.erase(mine);
        for (HANDLE removal : subject_.cRemovalsWaiting)
            SetEvent(removal);
    }

private:
    Observable& subject_;
    std::unique_lock<std::mutex>& lock_;
    Delivery delivery_;
};

bool Observable::HasChanged() {
    std::lock_guard guard(cLock);
    return cChanged;
}

void Observable::AddObserver(Observer* observer) {
    std::lock_guard guard(cLock);
    cObservers.insert(observer);
}

void Observable::DeleteObserver(Observer* observer) {
    std::unique_lock lock(cLock);
    cObservers.erase(observer);
    AwaitDeliveriesElsewhere(lock, observer);
}

void Observable::DeleteObservers() {
    std::unique_lock lock(cLock);
    cObservers.clear();
    AwaitDeliveriesElsewhere(lock, nullptr);
}

int Observable::CountObservers() {
    std::lock_guard guard(cLock);
    return static_cast<int>(cObservers.size());
}

void Observable::NotifyObservers(INotification* notification) {
    std::unique_lock lock(cLock);
    if (!cChanged)
        return;
    // Cleared first, so that a listener may announce a further event through
    // this subject from inside its Update.
    cChanged = false;
    // The next listener is looked up afresh after each call: dialogs close, and
    // so unregister, in answer to an exit notice while the walk runs. Only the
    // address of a listener is used after its Update: it may be gone by then.
    auto next = cObservers.begin();
    while (next != cObservers.end()) {
        Observer* observer = *next;
        if (observer) {
            DeliveryScope delivery(*this, lock, observer);
            observer->Update(this, notification);
        }
        next = cObservers.upper_bound(observer);
    }
}

void Observable::SetChanged() {
    std::lock_guard guard(cLock);
    cChanged = true;
}

void Observable::ClearChanged() {
    std::lock_guard guard(cLock);
    cChanged = false;
}

void Observable::AwaitDeliveriesElsewhere(std::unique_lock<std::mutex>& lock, const Observer* observer) {
    const auto self = std::this_thread::get_id();
    const auto deliveredElsewhere = [&] {
        return std::any_of(cDeliveries.begin(), cDeliveries.end(), [&](const Delivery& d) {
            return d.thread != self && (observer == nullptr || d.observer == observer);
        });
    };
    if (!deliveredElsewhere())
        return;
    const std::unique_ptr<void, BOOL (*)(HANDLE)> ended(CreateEventW(nullptr, TRUE, FALSE, nullptr), CloseHandle);
    cRemovalsWaiting.push_back(ended.get());
    // Taken off also when a message answered below throws.
    const std::unique_ptr<void, std::function<void(HANDLE)>> registered(ended.get(), [this, &lock](HANDLE event) {
        if (!lock.owns_lock())
            lock.lock();
        cRemovalsWaiting.erase(std::find(cRemovalsWaiting.begin(), cRemovalsWaiting.end(), event));
    });
    while (deliveredElsewhere()) {
        // Reset under the lock: an Update ending later sets it again.
        ResetEvent(ended.get());
        lock.unlock();
        HANDLE handle = ended.get();
        // The Update may be sending to a window of this thread: answer it.
        MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_SENDMESSAGE);
        MSG ignored;
        PeekMessageW(&ignored, nullptr, 0, 0, PM_NOREMOVE);
        lock.lock();
    }
}
