#pragma once

// The client side of Skype's window-message control interface: a hidden
// window on a thread of its own receives Skype's attach statuses and answers,
// a sender thread hands Skype one command at a time in WM_COPYDATA messages
// and keeps the link alive with PING. Nothing starts it: calls go through
// Skype's command line.

#include "platform/ui/core/window_types.h"
#include "tessaro/toolbox/thread_runner.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

// Command and arguments; an empty command is the empty pair.
using SkypeMessage = std::pair<std::string, std::string>;

// Splits at the first blank; a text without one is all command.
SkypeMessage SplitSkypeMessage(const std::string& text);

class CSkypeMessageQueue {
public:
    virtual ~CSkypeMessageQueue() = default;
    virtual void Push(const SkypeMessage& message, bool urgent);
    // The front pair, taken out; the empty pair when there is none.
    virtual SkypeMessage Pop();

private:
    std::mutex lock;
    std::deque<SkypeMessage> messages;
};

class CSkypeEventWnd : public CThreadRuner {
public:
    CSkypeEventWnd();
    ~CSkypeEventWnd() override;

    int Run() override;
    int Reserved1() override { return 0; }

    CSkypeMessageQueue& Incoming() { return incoming; }
    // Null until the window exists, INVALID_HANDLE_VALUE when it could not be made.
    HWND OwnWindow() const { return ownWindow.load(); }
    HWND SkypeWindow() const { return skypeWindow.load(); }
    UINT DiscoverMessage() const { return discoverMessage; }

private:
    static LRESULT CALLBACK SkypeWindowProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    CSkypeMessageQueue incoming;
    std::u16string className;
    UINT attachMessage = 0;
    UINT discoverMessage = 0;
    std::atomic<HWND> ownWindow{nullptr};
    std::atomic<HWND> skypeWindow{nullptr};
};

class CSkypeEventProcessor : public CThreadRuner {
public:
    CSkypeEventProcessor() = default;
    ~CSkypeEventProcessor() override;

    int Run() override;
    int Reserved1() override { return 0; }

    bool Attach();
    void Detach();
    bool SendCommand(const std::string& text);
    SkypeMessage GetReply();

    // Commands go out one at a time, in order.
    void Queue(const SkypeMessage& command) { outgoing.Push(command, false); }
    // Set by whoever read the answer to the last command.
    void SetReady(bool value) { ready = value; }
    HWND OwnWindow() const { return window ? window->OwnWindow() : nullptr; }

private:
    bool Broadcast();

    std::atomic<bool> ready{false};
    CSkypeMessageQueue outgoing;
    std::unique_ptr<CSkypeEventWnd> window;
};
