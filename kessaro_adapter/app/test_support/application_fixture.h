#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kessaro_adapter/app/application.h"
#include "kessaro_adapter/engine/action.h"
#include "kessaro_adapter/engine/test_support/event_xml.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/native_path.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

namespace tvn::app::testing {

// Holds an action thread until released, so a test can act while the queue stands still.
class GateAction : public tvn::actions::IAction {
public:
    explicit GateAction(std::shared_future<void> opened) : opened(std::move(opened)) {}
    void execute() override { opened.wait(); }

private:
    std::shared_future<void> opened;
};

// The one application over a data folder in a temporary folder; the user's own folders are
// temporary folders too. The host side polls the event queue.
class EngineApplicationTest : public ::testing::Test {
protected:
    EngineApplicationTest() {
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                 "XDG_STATE_HOME", "HOME"})
            environment.Set(name, home.Narrow(name));
        std::filesystem::create_directories(home.path() / "XDG_RUNTIME_DIR");
    }
    ~EngineApplicationTest() override {
        open();
        Application::destroyInstance();
        options::setVariable(u"BRANDING", u"");
    }

    Application& application() { return Application::getInstance(); }
    std::u16string dataPath() const { return tools::toEnginePath(data.Narrow()); }

    // Starts and waits for "engine_started"; returns the events of the start.
    std::vector<std::string> startAndWait() {
        application().start(dataPath(), u"", u"");
        return waitFor("engine_started");
    }

    // The main action thread waits until open.
    void holdMainQueue() {
        gate = std::promise<void>();
        application().getActionQueue()->push(
            std::make_shared<GateAction>(gate.get_future().share()));
        held = true;
    }
    void open() {
        if (held)
            gate.set_value();
        held = false;
    }

    // Every event up to and with the first of that type (all events when it never comes
    // within five seconds), oldest first; what follows stays queued.
    std::vector<std::string> waitFor(const std::string& type) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto queue = application().getEventQueue();
        while (std::chrono::steady_clock::now() < deadline) {
            for (;;) {
                auto event = queue->pop();
                if (!event)
                    break;
                seen.push_back(events::testing::xmlOf(*event));
                if (event->getType() == type) {
                    std::vector<std::string> taken;
                    taken.swap(seen);
                    return taken;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::vector<std::string> taken;
        taken.swap(seen);
        return taken;
    }

    // Whatever is queued now, but the internet status, which comes from another thread at
    // its own time.
    std::vector<std::string> drain() {
        auto rest = events::testing::drain(*application().getEventQueue());
        seen.insert(seen.end(), rest.begin(), rest.end());
        std::erase_if(seen, [](const std::string& text) {
            return text.find("\"internet_connection_status\"") != std::string::npos;
        });
        std::vector<std::string> taken;
        taken.swap(seen);
        return taken;
    }

    static bool has(const std::vector<std::string>& texts, const std::string& part) {
        for (const std::string& text : texts) {
            if (text.find(part) != std::string::npos)
                return true;
        }
        return false;
    }

    tvn::testfiles::TemporaryFolder home;
    tvn::testfiles::TemporaryFolder data;
    tvn::testfiles::ScopedEnvironment environment;

private:
    std::promise<void> gate;
    bool held = false;
    std::vector<std::string> seen;
};

} // namespace tvn::app::testing
