#pragma once

// The progress interface that long operations report to, without knowing
// whether a window, a status line or nothing at all shows it. The progress
// windows of the user interface implement it; the toolbox, the item model,
// the data sources and the store only call it. The operations keep the order
// of the interface.

#include "platform/win32/types.h"

#include <string>

class IProgress {
public:
    virtual ~IProgress() = default;

    // The windowless implementations let waiting window messages through at
    // the start and at the end of a copy; the windows show nothing for them.
    virtual void Reset() = 0;
    virtual void Begin() = 0;

    // Enables or disables the Stop button and the whole window.
    virtual void EnableControls(int /*enableStop*/, int /*enableWindow*/) {}

    // The number of steps of the bar, which restarts. Implementations override
    // the 64-bit form and bring the others into scope with
    // `using IProgress::SetMax;`. (The second unsigned 32-bit form is the same
    // type as the first here.)
    void SetMax(DWORD maximum) { SetMax(static_cast<LONGLONG>(maximum)); }
    void SetMax(LONG maximum) { SetMax(static_cast<LONGLONG>(maximum)); }
    virtual void SetMax(LONGLONG maximum) = 0;

    // Advances the bar by one step.
    virtual void IncrementBar() = 0;

    // True once the user has confirmed in the progress window that the
    // running operation is to stop; ShouldContinue is the opposite answer.
    // An implementation without a user never stops.
    virtual bool IsCancelled() = 0;
    virtual bool ShouldContinue() = 0;

    // Redraws the bars and texts, then dispatches the waiting window messages
    // of the calling thread.
    virtual void RefreshDisplay() = 0;

    // Switches the display to "please wait" for a step that cannot be counted.
    virtual void PleaseWait() = 0;

    // The text of the current action, e.g. the current folder's name.
    virtual void SetTitle(std::u16string title) = 0;

    // Ends the run from the display's side (Stop button, closing the window);
    // may ask the user first. True when the run is now stopped.
    virtual bool Stop() = 0;
};
