#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kessaro_adapter/engine/event.h"

namespace platform {
class InstanceChannel;
class MountTableWatcher;
}

namespace tvn::system {

// Runs handlers for what the system tells the engine: a volume arrived (kind 0) or was
// removed (kind 1), as the mount table shows it (or a volume source calls notify), and
// messages that another
// process of the same user sends by name ("--force-backup") over the program's one
// per-user instance channel. A handler runs once, 10 ms after its message, on a thread of
// its own; a second message of the same kind before then replaces the first call, and a
// handler removed before then is not called.
class SystemEventsListener {
public:
    using Handler = std::function<void()>;
    static constexpr std::int32_t kVolumeArrived = 0;
    static constexpr std::int32_t kVolumeRemoved = 1;

    // Claims the instance channel of the program; when another process holds it, named
    // messages do not reach this listener (isListening is false).
    explicit SystemEventsListener(const std::string& program = "kessaro_adapter");
    virtual ~SystemEventsListener();
    SystemEventsListener(const SystemEventsListener&) = delete;
    SystemEventsListener& operator=(const SystemEventsListener&) = delete;

    // A registration under a kind or name already present keeps the first one.
    virtual void addHandler(std::int32_t kind, Handler handler);
    virtual void addNamedHandler(const std::u16string& name, Handler handler);
    virtual void removeHandler(std::int32_t kind);
    virtual void removeNamedHandler(const std::u16string& name);

    // A message arrived (a kind of the volume source, or a registered message number).
    void notify(std::uint32_t message);
    bool isListening() const { return channel != nullptr; }

    // The number a name is sent under, the same in every process.
    static std::uint32_t messageOf(const std::u16string& name);

private:
    class Timer;
    void add(std::uint32_t id, const std::u16string& name, Handler handler);
    void remove(std::uint32_t id);

    std::mutex mutex;
    std::map<std::uint32_t, std::u16string> names;
    std::map<std::u16string, Handler> handlers;
    void run(std::uint32_t message);
    std::mutex timerLock;
    // One waiting call per message: another kind's message does not replace it.
    std::map<std::uint32_t, std::unique_ptr<Timer>> timers;
    std::unique_ptr<platform::InstanceChannel> channel;
    std::unique_ptr<platform::MountTableWatcher> mounts;
};

} // namespace tvn::system

namespace tvn::app {

class PlugDeviceEvent : public events::BasicEvent {
public:
    PlugDeviceEvent() : BasicEvent("replugged_device") {}
};

class UnplugDeviceEvent : public events::BasicEvent {
public:
    UnplugDeviceEvent() : BasicEvent("unplugged_device") {}
};

class UnwritableDeviceEvent : public events::BasicEvent {
public:
    UnwritableDeviceEvent() : BasicEvent("unwritable_device") {}
};

// The attribute "installationPath".
class BackupInstallationFoundOnDevice : public events::BasicEvent {
public:
    explicit BackupInstallationFoundOnDevice(const std::u16string& path)
        : BackupInstallationFoundOnDevice("backup_installation_found", path) {}
    void toXml(TiXmlElement& element) const override;

protected:
    BackupInstallationFoundOnDevice(const std::string& type, const std::u16string& path)
        : BasicEvent(type), installationPath(path) {}

private:
    std::u16string installationPath;
};

class BackupInstallationDeviceUnplugged : public BackupInstallationFoundOnDevice {
public:
    explicit BackupInstallationDeviceUnplugged(const std::u16string& path)
        : BackupInstallationFoundOnDevice("backup_installation_device_unplugged", path) {}
};

} // namespace tvn::app
