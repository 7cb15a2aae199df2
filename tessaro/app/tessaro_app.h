#pragma once

// The program's entry into its own code: the start and end hooks, the filter that
// honours the exit request another instance sends, and how a second instance
// reaches the running one. That request travels only over the per-user instance
// channel, to a process of the same user running the same executable, never to a
// process found by its name.

#include "platform/instance/instance_channel.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/window_types.h"

#include <memory>
#include <string>
#include <string_view>

// The exit request a second instance sends (wParam and lParam 0).
inline constexpr UINT ExitRequestMessage = WM_APP + 0x40;

class CTessaroApp {
public:
    CTessaroApp() = default;
    ~CTessaroApp();
    CTessaroApp(const CTessaroApp&) = delete;
    CTessaroApp& operator=(const CTessaroApp&) = delete;

    // Creates the command line, the application object and the message-text provider,
    // parses the command-line text (a refusal turns the run into "do nothing"; a short
    // password is shown with WarnUser), creates the branding, runs the application's run
    // sequence, removes the branding and the command line again and answers the run's
    // result, else the parse's.
    int InitInstance(const std::u16string& commandLineText);
    // Ends the application object (OnExit, then destroyed) and the message-text provider.
    int ExitInstance();
    // TRUE for the exit request, which then asks the application object to exit and
    // is not dispatched; FALSE for every other message.
    BOOL PreTranslateMessage(MSG* message);

    // Makes this process the running instance of `name`: an exit request that arrives
    // is posted into the calling thread's queue. Any other message number is dropped.
    platform::InstanceClaim ListenForExitRequests(std::string_view name);
    void StopListening();

    // The executable's base name, which names the instance channel.
    static std::string ApplicationName();

    // What the version action prints.
    void SetVersionText(std::string text) { cVersionText = std::move(text); }

private:
    std::unique_ptr<platform::InstanceChannel> cChannel;
    std::string cVersionText;
};

// The process id of the running instance of this program (another process), 0 when
// none runs.
DWORD FindRunningInstance(std::string_view name = CTessaroApp::ApplicationName());

// Sends the exit request to the running instance; true when it arrived. With
// `sameExecutable` false only the user is checked (tests run the receiver elsewhere).
bool SendExitRequestToRunningInstance(std::string_view name = CTessaroApp::ApplicationName(),
                                      bool sameExecutable = true);
