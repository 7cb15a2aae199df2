#include "kessaro_adapter/app/system_events.h"

#include <chrono>
#include <condition_variable>
#include <thread>
#include <utility>

#include <tinyxml.h>

#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "platform/drives/mount_table_watcher.h"
#include "platform/instance/instance_channel.h"
#include "platform/ui/core/registered_messages.h"

namespace tvn::system {

// Calls its action once after a delay, unless it is destroyed first.
class SystemEventsListener::Timer {
public:
    Timer(Handler action, std::chrono::milliseconds delay)
        : thread([this, action = std::move(action), delay] {
              {
                  std::unique_lock guard(lock);
                  if (wake.wait_for(guard, delay, [this] { return cancelled; }))
                      return;
              }
              action();
          }) {}
    ~Timer() {
        {
            std::lock_guard guard(lock);
            cancelled = true;
        }
        wake.notify_all();
        // A handler that sends its own message again or ends the listener runs on this
        // thread; it ends by itself and touches nothing of the timer once called.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }

private:
    std::mutex lock;
    std::condition_variable wake;
    bool cancelled = false;
    std::thread thread;
};

std::uint32_t SystemEventsListener::messageOf(const std::u16string& name) {
    return RegisterWindowMessageW(name.c_str());
}

SystemEventsListener::SystemEventsListener(const std::string& program) {
    platform::InstanceClaim outcome{};
    channel = platform::InstanceChannel::Claim(
        program, [this](const platform::InstanceMessage& message) { notify(message.message); },
        outcome);
    if (outcome != platform::InstanceClaim::Claimed)
        dbg::startLogLine("instance channel not claimed: ") << program;
    try {
        mounts = std::make_unique<platform::MountTableWatcher>(
            [this](platform::MountChange change, const std::string&) {
                notify(change == platform::MountChange::Added ? kVolumeArrived : kVolumeRemoved);
            });
    } catch (const std::exception& e) {
        dbg::startLogLine("volume changes not watched: ") << e.what();
    }
}

SystemEventsListener::~SystemEventsListener() {
    // No message comes in any more, then a call still waiting is cancelled.
    mounts.reset();
    channel.reset();
    std::map<std::uint32_t, std::unique_ptr<Timer>> last;
    {
        std::lock_guard guard(timerLock);
        last.swap(timers);
    }
}

void SystemEventsListener::addHandler(std::int32_t kind, Handler handler) {
    add(static_cast<std::uint32_t>(kind), u"MessageId_" + tools::fromUtf8(std::to_string(kind)),
        std::move(handler));
}

void SystemEventsListener::addNamedHandler(const std::u16string& name, Handler handler) {
    add(messageOf(name), name, std::move(handler));
}

void SystemEventsListener::removeHandler(std::int32_t kind) {
    remove(static_cast<std::uint32_t>(kind));
}

void SystemEventsListener::removeNamedHandler(const std::u16string& name) {
    remove(messageOf(name));
}

void SystemEventsListener::add(std::uint32_t id, const std::u16string& name, Handler handler) {
    std::lock_guard guard(mutex);
    names.emplace(id, name);
    handlers.emplace(name, std::move(handler));
}

void SystemEventsListener::remove(std::uint32_t id) {
    std::lock_guard guard(mutex);
    const auto found = names.find(id);
    if (found == names.end())
        return;
    handlers.erase(found->second);
    names.erase(found);
}

void SystemEventsListener::notify(std::uint32_t message) {
    {
        std::lock_guard guard(mutex);
        const auto name = names.find(message);
        if (name == names.end() || handlers.find(name->second) == handlers.end())
            return;
    }
    // The previous call is cancelled (or waited for) outside the locks, so a running
    // handler may register or remove handlers, or send a message.
    std::unique_ptr<Timer> previous;
    {
        std::lock_guard guard(timerLock);
        const auto found = timers.find(message);
        if (found != timers.end())
            previous = std::move(found->second);
    }
    previous.reset();
    auto next = std::make_unique<Timer>([this, message] { run(message); },
                                        std::chrono::milliseconds(10));
    {
        std::lock_guard guard(timerLock);
        previous = std::exchange(timers[message], std::move(next));
    }
}

// The handler is looked up when the call is due: one removed meanwhile is not called.
void SystemEventsListener::run(std::uint32_t message) {
    Handler handler;
    {
        std::lock_guard guard(mutex);
        const auto name = names.find(message);
        if (name == names.end())
            return;
        const auto found = handlers.find(name->second);
        if (found == handlers.end())
            return;
        handler = found->second;
    }
    handler();
}

} // namespace tvn::system

namespace tvn::app {

void BackupInstallationFoundOnDevice::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    element.SetAttribute("installationPath", tools::toUtf8(installationPath));
}

} // namespace tvn::app
