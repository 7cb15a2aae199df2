#pragma once

// The synchronisation's progress window as tests see it: every call is recorded in
// order ("SetStep 2", "SetMax 1", "IncrementBar", "WaitUntilUserAction", ...), the
// user presses Stop when a scripted step begins, and the container ends with a
// scripted code. While it lives it is the registered window provider.

#include "tessaro/interfaces/sync_progress_window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ScriptedSyncWindows : public ISyncWindows {
public:
    ScriptedSyncWindows() { RegisterSyncWindows(this); }
    ~ScriptedSyncWindows() override { RegisterSyncWindows(nullptr); }
    ScriptedSyncWindows(const ScriptedSyncWindows&) = delete;
    ScriptedSyncWindows& operator=(const ScriptedSyncWindows&) = delete;

    std::unique_ptr<ISyncProgressWindow> OpenSyncProgress(int progressFlag, bool withBackButtons) override;
    bool EnableMainWindow(bool enable) override {
        calls.push_back(enable ? "EnableMainWindow 1" : "EnableMainWindow 0");
        return hasMainWindow;
    }

    // What was asked of the windows, in order.
    std::vector<std::string> calls;
    // The action list's rows, newest last.
    std::vector<std::u16string> logRows;
    // The step whose start presses Stop (0: never).
    int stopAtStep = 0;
    // Stop pressed while the list waits for the user to close the window.
    bool stopAtEnd = false;
    int containerResult = 0;
    bool hasMainWindow = true;
    // Runs as each step begins, before the step's work.
    std::function<void(int step)> onStep;
    // Set while a window is open.
    bool windowOpen = false;
};
