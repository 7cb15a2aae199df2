/*
 * Takes the program from its command line to its end and lets another process ask it to exit.
 * InitInstance registers the application object, which stays registered after the run until
 * ExitInstance destroys it. An exit request crosses threads: the channel's callback posts it to
 * the listening thread's queue, and PreTranslateMessage, called from that thread's message loop,
 * turns it into RequestExit.
 */
#include "tessaro/app/tessaro_app.h"

#include "platform/ui/core/message_queue.h"
#include "platform/win32/modules.h"
#include "platform/win32/threads.h"
#include "tessaro/app/ihmdll_app.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/command_line.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/interfaces/user_warnings.h"

#include <memory>

CTessaroApp::~CTessaroApp() {
    StopListening();
}

int CTessaroApp::InitInstance(const std::u16string& commandLineText) {
    CommandLine* commandLine = CommandLine::GetInstance();
    auto* application = new CIHMDLLApp;
    application->SetVersionText(cVersionText);
    SetApplication(application);
    RegisterLocalizedAllocator(std::make_unique<LocalizedAllocator>());
    const int refusal = commandLine->ParseCommandLine(commandLineText);
    if (refusal != 0) {
        // A refused line is reported by the caller, as one refused before parsing is.
        if (IUserWarnings* warnings = RegisteredUserWarnings(); warnings && refusal != CommandLineIncomplete)
            warnings->WarnUser(refusal, 0);
        // The run still takes place, so the start and end steps are the same for a refused line.
        commandLine->SetAction(ACTION_DO_NOTHING);
    }
    SetBrandingDealer(std::make_unique<TolvaneProBranding>(1, false));
    const int result = GetApplication()->Run();
    SetBrandingDealer(nullptr);
    CommandLine::DeleteInstance();
    return result != 0 ? result : refusal;
}

int CTessaroApp::ExitInstance() {
    if (IApplication* application = GetApplication()) {
        application->OnExit();
        // Unregistered before it is deleted, so GetApplication does not hand out a destroyed
        // object. A second call finds none and does nothing.
        SetApplication(nullptr);
        delete application;
        ReleaseLocalizedAllocator();
    }
    return 0;
}

BOOL CTessaroApp::PreTranslateMessage(MSG* message) {
    if (message == nullptr || message->message != ExitRequestMessage)
        return FALSE;
    if (IApplication* application = GetApplication())
        application->RequestExit();
    // The request is consumed even when no application is registered any more.
    return TRUE;
}

platform::InstanceClaim CTessaroApp::ListenForExitRequests(std::string_view name) {
    // Gives up a channel kept from an earlier call before the new claim is made.
    StopListening();
    // The thread's queue must exist before another thread can post into it.
    MSG ignored{};
    // PM_NOREMOVE leaves a message that is already waiting in the queue.
    PeekMessageW(&ignored, nullptr, 0, 0, PM_NOREMOVE);
    // Taken here and captured by value, because inside the callback GetCurrentThreadId would name
    // whichever thread runs it.
    const DWORD uiThread = GetCurrentThreadId();
    platform::InstanceClaim outcome{};
    cChannel = platform::InstanceChannel::Claim(
        name,
        [uiThread](const platform::InstanceMessage& message) {
            if (message.message == ExitRequestMessage)
                PostThreadMessageW(uiThread, ExitRequestMessage, 0, 0);
        },
        outcome);
    return outcome;
}

void CTessaroApp::StopListening() {
    cChannel.reset();
}

std::string CTessaroApp::ApplicationName() {
    return platform::ExecutablePath().stem().string();
}

DWORD FindRunningInstance(std::string_view name) {
    return static_cast<DWORD>(platform::RunningInstanceProcess(name));
}

bool SendExitRequestToRunningInstance(std::string_view name, bool sameExecutable) {
    const auto required = sameExecutable ? platform::InstancePeer::SameUserAndExecutable
                                         : platform::InstancePeer::SameUser;
    return platform::SendToRunningInstance(name, ExitRequestMessage, {}, required)
           == platform::InstanceSend::Delivered;
}
