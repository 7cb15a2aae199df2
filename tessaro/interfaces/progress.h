#pragma once

// The progress interface that long operations report to. The progress window
// of the user interface implements it; the toolbox, the item model and the
// data sources only call it. The operations keep the order of the interface.

#include "platform/win32/types.h"

class IProgress {
public:
    virtual ~IProgress() = default;

    // The number of steps of the bar. Implementations override the 64-bit
    // form and bring the others into scope with `using IProgress::SetMax;`.
    virtual void SetMax(LONGLONG maximum) = 0;
    void SetMax(LONG maximum) { SetMax(static_cast<LONGLONG>(maximum)); }
    void SetMax(DWORD maximum) { SetMax(static_cast<LONGLONG>(maximum)); }

    // Advances the bar by one step.
    virtual void IncrementBar() = 0;

    // True once the user has confirmed in the progress window that the
    // running operation is to stop.
    virtual bool IsCancelled() = 0;
    virtual bool ShouldContinue() { return !IsCancelled(); }

    // Redraws the bars and texts, then dispatches the waiting window messages
    // of the calling thread.
    virtual void RefreshDisplay() = 0;
};
