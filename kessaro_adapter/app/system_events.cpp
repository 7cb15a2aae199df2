#include "kessaro_adapter/app/system_events.h"

#include <chrono>
#include <condition_variable>
#include <thread>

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
    std::unique_ptr<Timer> last;
    {
        std::lock_guard guard(timerLock);
        last = std::move(timer);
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
    // The previous call is cancelled (or waited for) outside the handler maps' lock, so a
    // running handler may register or remove handlers.
    std::unique_ptr<Timer> previous;
    {
        std::lock_guard guard(timerLock);
        previous = std::move(timer);
    }
    previous.reset();
    auto next = std::make_unique<Timer>(std::move(handler), std::chrono::milliseconds(10));
    std::lock_guard guard(timerLock);
    timer = std::move(next);
}

} // namespace tvn::system

namespace tvn::app {

void BackupInstallationFoundOnDevice::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    element.SetAttribute("installationPath", tools::toUtf8(installationPath));
}

} // namespace tvn::app
