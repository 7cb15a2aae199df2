/*
 * Runs a conversation with Skype through window messages, using two threads besides the caller's.
 * The event window's thread turns attach statuses and WM_COPYDATA texts into pairs in its incoming
 * queue; the processor's thread takes commands from the outgoing queue and sends them. The `ready`
 * flag ties the two together: sending a command clears it, and whoever reads the replies must set
 * it again before the next command can leave. The manager's operations attach, queue commands,
 * poll for replies and detach at the end. A failed send cancels the processor, which also ends the
 * manager's polling loops.
 */
#include "tessaro/internet/skype_link.h"

#include "platform/text/format.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/registered_messages.h"
#include "platform/ui/core/window.h"
#include "platform/win32/com.h"
#include "platform/win32/time.h"
#include "tessaro/internet/ansi_text.h"
#include "tessaro/internet/skype_manager.h"

#include <cstring>

namespace {

// Pending authorisation does not count: Skype is asking its user.
constexpr int AttachWaits = 1200;
// Each pass sleeps 10 ms, so a PING is queued after at least 10 seconds of passes in which no
// command went out.
constexpr int IdlePassesBeforePing = 1000;
// In milliseconds. For the broadcast, Windows applies this limit to each window in turn, so that
// call can take longer in total.
constexpr UINT SendTimeout = 1000;

// The window procedure is a static function and finds its object here. There is one slot, so the
// event window constructed last receives the messages.
std::atomic<CSkypeEventWnd*> theEventWindow{nullptr};

// A fresh GUID makes the class name unique, so registering it does not clash with a class left by
// another event window in the process.
std::u16string NewClassName() {
    GUID guid{};
    CoCreateGuid(&guid);
    return platform::Format(u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1,
                            guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                            guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
                            guid.Data4[7]);
}

// Gives an attach status the form of a command word, so that it can travel in the same queue as
// Skype's text replies; `Attach` compares against these exact words. Null means a status that is
// not passed on.
const char* AttachWord(LPARAM status) {
    switch (status) {
    case 0:
        return "SKYPECONTROLAPI_ATTACH_SUCCESS";
    case 1:
        return "SKYPECONTROLAPI_ATTACH_PENDING_AUTHORIZATION";
    case 2:
        return "SKYPECONTROLAPI_ATTACH_REFUSED";
    case 3:
        return "SKYPECONTROLAPI_ATTACH_NOT_AVAILABLE";
    case 0x8001:
        return "SKYPECONTROLAPI_ATTACH_API_AVAILABLE";
    }
    return nullptr;
}

bool Contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

} // namespace

// "CALL 17 STATUS BUSY" becomes {"CALL", "17 STATUS BUSY"}, and "PONG" becomes {"PONG", ""}. A
// text starting with a blank gives an empty command, which readers take for an empty queue.
SkypeMessage SplitSkypeMessage(const std::string& text) {
    const std::size_t blank = text.find(' ');
    if (blank == std::string::npos)
        return {text, {}};
    return {text.substr(0, blank), text.substr(blank + 1)};
}

void CSkypeMessageQueue::Push(const SkypeMessage& message, bool urgent) {
    std::lock_guard guard(lock);
    if (urgent)
        messages.push_front(message);
    else
        messages.push_back(message);
}

// Does not wait for a message. Callers poll and sleep between attempts.
SkypeMessage CSkypeMessageQueue::Pop() {
    std::lock_guard guard(lock);
    if (messages.empty())
        return {};
    SkypeMessage front = std::move(messages.front());
    messages.pop_front();
    return front;
}

// --- CSkypeEventWnd ----------------------------------------------------------------

CSkypeEventWnd::CSkypeEventWnd()
    : className(NewClassName()), attachMessage(RegisterWindowMessageW(u"SkypeControlAPIAttach")),
      discoverMessage(RegisterWindowMessageW(u"SkypeControlAPIDiscover")) {
    // Set in the constructor, before the thread starts, so that messages arriving while the window
    // is being created already find the object.
    theEventWindow = this;
}

CSkypeEventWnd::~CSkypeEventWnd() {
    Stop(INFINITE);
    // Clears the slot only if it still holds this object; a newer event window keeps its own
    // entry. The copy is needed because the exchange takes the expected value by reference.
    CSkypeEventWnd* self = this;
    theEventWindow.compare_exchange_strong(self, nullptr);
}

// Creates the window on this thread, since Windows delivers a window's messages to the thread that
// made it, then pumps messages until a quit. The window is a top-level one without WS_VISIBLE, so
// it stays unseen.
int CSkypeEventWnd::Run() {
    WNDCLASSW windowClass{};
    windowClass.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = SkypeWindowProc;
    windowClass.lpszClassName = className.c_str();
    HWND created = nullptr;
    if (RegisterClassW(&windowClass) != 0)
        created = CreateWindowExW(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, className.c_str(), u"",
                                  WS_BORDER | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 128, 128, nullptr, nullptr, nullptr, nullptr);
    if (created == nullptr) {
        // `Attach` waits for a handle that is not null, so a failure needs a value of its own or
        // that wait would not end.
        ownWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);
        UnregisterClassW(className.c_str(), nullptr);
        return 0;
    }
    ownWindow = created;
    MSG message;
    // Zero means WM_QUIT and -1 an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // A window belongs to its thread: it goes before the thread does.
    if (IsWindow(created))
        DestroyWindow(created);
    // Comes after the window is gone, as a class cannot be unregistered while a window of it
    // exists.
    UnregisterClassW(className.c_str(), nullptr);
    return 0;
}

LRESULT CALLBACK CSkypeEventWnd::SkypeWindowProc(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
    CSkypeEventWnd* self = theEventWindow.load();
    if (self == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    return self->Handle(window, message, wParam, lParam);
}

LRESULT CSkypeEventWnd::Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // `Detach` sends WM_DESTROY as an ordinary message, which does not itself destroy the window.
    // The quit posted here ends the loop in `Run`, and `Run` then destroys the window on its own
    // thread.
    if (message == WM_DESTROY) {
        ownWindow = nullptr;
        PostQuitMessage(0);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_COPYDATA) {
        // Only the attached Skype speaks on this link.
        if (reinterpret_cast<HWND>(wParam) != skypeWindow.load() || skypeWindow.load() == nullptr ||
            IsCancelled())
            return DefWindowProcW(window, message, wParam, lParam);
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        const char* bytes = static_cast<const char*>(data->lpData);
        // The text is copied because the sender's data is valid only during this message. The scan
        // stops at the first NUL or after `cbData` bytes, so a missing terminator does no harm.
        const std::string text(bytes, strnlen(bytes, data->cbData));
        incoming.Push(SplitSkypeMessage(text), false);
        return TRUE;
    }
    if (message == attachMessage && !IsCancelled()) {
        const char* word = AttachWord(lParam);
        if (word == nullptr)
            return TRUE;
        // Only a success names the window to talk to. It is stored before the word is queued, so a
        // reader that sees the success can already send to it.
        if (lParam == 0)
            skypeWindow = reinterpret_cast<HWND>(wParam);
        incoming.Push({word, {}}, false);
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// --- CSkypeEventProcessor ------------------------------------------------------------

CSkypeEventProcessor::~CSkypeEventProcessor() {
    Detach();
}

// Passes our window's handle along, so that Skype knows where to send its attach status. False
// means the broadcast failed or timed out, not that Skype is absent.
bool CSkypeEventProcessor::Broadcast() {
    return SendMessageTimeoutW(HWND_BROADCAST, window->DiscoverMessage(),
                               reinterpret_cast<WPARAM>(window->OwnWindow()), 0, SMTO_ABORTIFHUNG,
                               SendTimeout, nullptr) != FALSE;
}

// Starts the event window on first use, waits until it exists or has failed, starts the sender
// thread and then negotiates through the incoming queue. When it returns false, threads it started
// may still run, so the caller has to call `Detach` in either case.
bool CSkypeEventProcessor::Attach() {
    if (!window) {
        window = std::make_unique<CSkypeEventWnd>();
        if (!window->Start())
            return false;
    }
    while (window->OwnWindow() == nullptr)
        Sleep(1);
    Start();
    if (window->OwnWindow() == static_cast<HWND>(INVALID_HANDLE_VALUE) || !Broadcast())
        return false;
    bool attached = false;
    for (int waits = 0; !IsCancelled();) {
        const std::string command = GetReply().first;
        if (command == "SKYPECONTROLAPI_ATTACH_PENDING_AUTHORIZATION")
            continue;
        if (command == "SKYPECONTROLAPI_ATTACH_REFUSED" ||
            command == "SKYPECONTROLAPI_ATTACH_NOT_AVAILABLE")
            break;
        if (command == "SKYPECONTROLAPI_ATTACH_API_AVAILABLE") {
            // Skype has announced that its interface is available now, so the discovery is sent
            // again to ask for a connection.
            if (!Broadcast())
                break;
            continue;
        }
        if (command == "SKYPECONTROLAPI_ATTACH_SUCCESS") {
            attached = true;
            break;
        }
        // An empty poll or an unrelated message counts as a wait. At 10 ms each, the loop gives up
        // after some 12 seconds.
        Sleep(10);
        if (++waits > AttachWaits)
            break;
    }
    // Opens the way for the first command, which has no earlier answer to wait for.
    ready = attached;
    return attached;
}

int CSkypeEventProcessor::Run() {
    int idle = 0;
    while (!IsCancelled()) {
        // The loop has no step of its own: the command already popped stays in `next` while
        // `ready` is polled, so later ones cannot overtake it.
        for (SkypeMessage next = outgoing.Pop(); !next.first.empty() && !IsCancelled();) {
            // Reads and clears the flag in one operation, so one `SetReady(true)` lets one command
            // out.
            if (!ready.exchange(false)) {
                Sleep(10);
                continue;
            }
            // A command without arguments goes out with a trailing blank, as in "PING ". If
            // sending fails, the thread cancels itself, and `LinkRuns` turns false for the
            // manager.
            if (!SendCommand(next.first + " " + next.second)) {
                Cancel();
                return 0;
            }
            idle = 0;
            break;
        }
        Sleep(10);
        if (++idle >= IdlePassesBeforePing) {
            // The PING joins the end of the queue and waits for `ready` like any other command.
            outgoing.Push({"PING", {}}, false);
            idle = 0;
        }
    }
    return 0;
}

bool CSkypeEventProcessor::SendCommand(const std::string& text) {
    if (text.empty() || !window)
        return false;
    // The size includes the terminating NUL. The cast is needed because the structure has no const
    // pointer.
    COPYDATASTRUCT data{0, static_cast<DWORD>(text.size() + 1), const_cast<char*>(text.c_str())};
    DWORD_PTR answer = 0;
    // True says only that the message was handled in time; `answer` is ignored. Skype's reply
    // arrives separately, as a WM_COPYDATA message to our own window.
    return SendMessageTimeoutW(
               window->SkypeWindow(), WM_COPYDATA, reinterpret_cast<WPARAM>(window->OwnWindow()),
               reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, SendTimeout, &answer) != FALSE;
}

SkypeMessage CSkypeEventProcessor::GetReply() {
    return window ? window->Incoming().Pop() : SkypeMessage{};
}

void CSkypeEventProcessor::Detach() {
    // The sender thread goes first, because it uses `window`, which is released below.
    Stop(1000);
    if (!window)
        return;
    const HWND own = window->OwnWindow();
    // The message loop blocks while nothing arrives, so it is woken with WM_DESTROY before the
    // wait for its thread. A thread that has ended or never got a window has no loop to wake.
    if (window->IsRunning() && !window->IsCancelled() && own != nullptr &&
        own != static_cast<HWND>(INVALID_HANDLE_VALUE))
        SendMessageW(own, WM_DESTROY, 0, 0);
    window->Stop(INFINITE);
    window.reset();
}

// --- The manager's operations over the link ---------------------------------------------

bool CSkypeManager::LinkRuns() {
    return controlLink->IsRunning() && !controlLink->IsCancelled();
}

// Handles the connection statuses already queued after attaching: OFFLINE asks Skype to go online,
// CONNECTING is polled again, and another status ends the check. An empty queue ends it at once,
// and a reply of another kind is taken out and dropped.
void CSkypeManager::CheckIsOnline() {
    while (LinkRuns()) {
        const SkypeMessage reply = controlLink->GetReply();
        if (reply.first != "CONNSTATUS")
            return;
        if (reply.second == "OFFLINE")
            controlLink->Queue({"SET", "USERSTATUS ONLINE"});
        else if (reply.second != "CONNECTING")
            return;
        controlLink->SetReady(true);
        Sleep(10);
    }
}

void CSkypeManager::FocusSkype() {
    if (LinkRuns())
        controlLink->Queue({"FOCUS", {}});
    // Waits until Skype echoes FOCUS or answers a PING, dropping other replies. There is no time
    // limit; besides those two, only the end of the link stops it.
    while (LinkRuns()) {
        const std::string command = controlLink->GetReply().first;
        if (command == "FOCUS" || command == "PONG") {
            controlLink->SetReady(true);
            return;
        }
        Sleep(10);
    }
}

int CSkypeManager::CallThroughApi() {
    std::string target;
    {
        std::lock_guard guard(workerLock);
        SendNotification(EventCallStarted);
        // The result stays 1 unless the call is seen to have connected.
        result = 1;
        target = callTarget;
    }
    // The target is one argument of the CALL command: nothing else may ride on it.
    const bool attached = IsCallTargetSound(target) && controlLink->Attach();
    if (attached) {
        CheckIsOnline();
        FocusSkype();
        std::lock_guard guard(workerLock);
        controlLink->Queue({"CALL", target});
        controlLink->SetReady(true);
        currentCallId.clear();
    }
    // Without a link there is no answer to wait for.
    while (attached && LinkRuns()) {
        const SkypeMessage reply = controlLink->GetReply();
        if (reply.first == "PONG") {
            controlLink->SetReady(true);
            continue;
        }
        if (reply.first == "CALL") {
            // For example, "17 STATUS BUSY" ends the wait with result 1, while "17 DURATION 3"
            // stores the id "17" and gives 0. A status such as "17 STATUS RINGING" does neither
            // and the loop goes on.
            const std::string& status = reply.second;
            if (Contains(status, "FAILED") || Contains(status, "REFUSED") ||
                Contains(status, "CANCELLED") || Contains(status, "FINISHED") ||
                Contains(status, "BUSY"))
                break;
            if (Contains(status, "DURATION") && !Contains(status, "INPROGRESS")) {
                std::lock_guard guard(workerLock);
                currentCallId = status.substr(0, status.find(' '));
                result = 0;
                break;
            }
            controlLink->SetReady(true);
            continue;
        }
        if (reply.first.empty()) {
            // With nothing to read, the flag is set anyway, so that queued commands and the PING
            // can still leave.
            controlLink->SetReady(true);
            Sleep(10);
            continue;
        }
        if (reply.first == "ERROR")
            break;
    }
    // Runs after every outcome, including a failed `Attach`, and before the closing notification,
    // so the link is down by the time that is sent.
    controlLink->Detach();
    std::lock_guard guard(workerLock);
    SendNotification(EventCallHanded);
    return result;
}

int CSkypeManager::SkypeCancelCall(const std::u16string& callId) {
    {
        std::lock_guard guard(workerLock);
        SendNotification(EventCallStarted);
        result = 1;
        // An empty id means the call remembered from `CallThroughApi`.
        if (!callId.empty())
            currentCallId = internet_detail::ToAnsi(callId);
        // Turns "17" into "17 STATUS FINISHED", sent below as "SET CALL 17 STATUS FINISHED". The
        // id is cleared only on success, so after a failed attempt the words may already be there
        // and are not added twice.
        if (!Contains(currentCallId, "FINISHED"))
            currentCallId += " STATUS FINISHED";
    }
    const bool attached = controlLink->Attach();
    if (attached) {
        CheckIsOnline();
        FocusSkype();
        controlLink->Queue({"SET CALL", currentCallId});
        controlLink->SetReady(true);
    }
    while (attached && LinkRuns()) {
        const SkypeMessage reply = controlLink->GetReply();
        // Reports of a call still in progress, or of its duration, are passed over. The first
        // other CALL status decides: FINISHED gives 0 and forgets the id, and the rest leave the
        // result at 1.
        if (reply.first == "CALL" && !Contains(reply.second, "INPROGRESS") &&
            !Contains(reply.second, "DURATION")) {
            if (Contains(reply.second, "FINISHED")) {
                std::lock_guard guard(workerLock);
                result = 0;
                currentCallId.clear();
            }
            break;
        }
        if (reply.first == "PONG" || reply.first == "ERROR")
            break;
        Sleep(10);
    }
    controlLink->Detach();
    std::lock_guard guard(workerLock);
    SendNotification(EventCallHanded);
    return result;
}
