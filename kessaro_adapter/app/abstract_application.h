#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "kessaro_adapter/engine/action_queue.h"
#include "kessaro_adapter/engine/action_thread.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/tools/file_system_tools.h"

namespace tvn::app {
class PathProvider;
}

namespace tvn::application {

// What a host holds of the engine application.
class ITolvaneApplication {
public:
    virtual ~ITolvaneApplication() = default;
    virtual void reserved1(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) = 0;
    virtual void start(const std::u16string& dataPath, const std::u16string& text1,
                       const std::u16string& text2) = 0;
    virtual void stop() = 0;
    virtual void reserved2() = 0;
    virtual void setEventCallback(events::EventCallback callback, void* context) = 0;
};

// The event queue, the main action queue with its thread, the data paths and the started
// flag of the engine application.
class AbstractApplication : public ITolvaneApplication {
public:
    AbstractApplication();
    ~AbstractApplication() override;
    AbstractApplication(const AbstractApplication&) = delete;
    AbstractApplication& operator=(const AbstractApplication&) = delete;

    void reserved1(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) override {}
    // Started flag off, the texts kept, the data path given to the path provider.
    void start(const std::u16string& dataPath, const std::u16string& text1,
               const std::u16string& text2) override;
    void stop() override;
    void reserved2() override {}
    void setEventCallback(events::EventCallback callback, void* context) override;
    virtual void setDataPath(const std::u16string& path);
    virtual std::shared_ptr<tvn::actions::ActionQueue> getActionQueue() const;
    virtual std::shared_ptr<events::EventQueue> getEventQueue() const;
    virtual std::u16string getDataPath() const;
    virtual void sendEngineStartedEvent() = 0;
    virtual std::u16string getAppDataPath() const;

    bool hasDataPath() const;
    bool isStarted() const;
    // The drive that holds the data path, an empty record when no listed drive does.
    std::shared_ptr<tools::FileSystemTools::LogicalDrive> locateDataPathDevice();

protected:
    std::shared_ptr<app::PathProvider> getPathProvider() const { return pathProvider; }
    std::u16string getText1() const;
    std::u16string getDataPathDeviceId() const;
    bool isOnDataPathDevice() const;
    void setOnDataPathDevice(bool value);
    void setStarted(bool value) { started = value; }

    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<tvn::actions::ActionQueue> actionQueue;
    std::shared_ptr<tvn::actions::ActionThread> actionThread;

private:
    // Texts and device fields are written by the host's thread and read by action threads.
    mutable std::mutex fieldLock;
    std::u16string text1;
    std::u16string text2;
    std::u16string dataPathDeviceId;
    std::atomic<bool> started{false};
    bool onDataPathDevice = false;
    std::shared_ptr<app::PathProvider> pathProvider;
};

} // namespace tvn::application
