// The program as the application's tests run it in a process of their own: its start
// and run sequence with the headless windows, except that the main dialog stays open,
// answering the thread's messages, until the application is asked to end. It tells the
// test on its standard output when the dialog opened and when it closed.

#include "tessaro/app/headless_windows.h"
#include "tessaro/app/logging_presenter.h"
#include "tessaro/app/program_start.h"
#include "tessaro/app_services/application.h"
#include "tessaro/toolbox/pump_messages.h"

#include <chrono>
#include <iostream>
#include <span>
#include <thread>

namespace {

// Bounds a peer that nobody stops.
constexpr auto OpenLimit = std::chrono::seconds(30);

class HoldingWindows : public HeadlessWindows {
public:
    using HeadlessWindows::HeadlessWindows;

    int RunMainDialog() override {
        // A start that only set the profile up ends at once.
        if (!HasStore())
            return 1;
        std::cout << "main dialog" << std::endl;
        const auto deadline = std::chrono::steady_clock::now() + OpenLimit;
        while (!IsApplicationExiting() && !ExitRequested() && std::chrono::steady_clock::now() < deadline) {
            PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::cout << "main dialog closed" << std::endl;
        return 2;
    }
};

} // namespace

int main(int argc, char** argv) {
    LoggingPresenter presenter(std::cout);
    HoldingWindows windows(std::cout);
    const int result =
        RunProgram(std::span<const char* const>(argv + 1, argc > 1 ? argc - 1 : 0), presenter, windows, "peer");
    std::cout << "ended " << result << std::endl;
    return result;
}
