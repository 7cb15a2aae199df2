#pragma once

// The synchronisation's progress window inside its container dialog, as the controller
// drives it: the bar of the running step (the IProgress part), the step weights and
// numbers, the action list the synchronisation log fills, and the end where the user
// reads the result and closes the window. The user interface implements it and the
// program registers the implementation at start-up; tests register a scripted one.

#include "tessaro/interfaces/progress.h"

#include <cstdint>
#include <memory>
#include <string>

class ISyncProgressWindow : public IProgress {
public:
    // The share of the whole bar that a step takes (steps 1 mail, 2 favourites, 3 files).
    virtual void SetStepWeight(int step, int weight) = 0;
    // The step that now runs.
    virtual void SetStep(int step) = 0;
    // True once the user stopped the run with the window's Stop button.
    virtual bool IsStopped() = 0;
    // Stops the moving picture of the running synchronisation.
    virtual void StopAnimation() = 0;
    // Scrolls the action list to its last line.
    virtual void ScrollToEnd() = 0;
    // Keeps the window open, pumping messages, until the user closes it.
    virtual void WaitUntilUserAction() = 0;
    // The container dialog's end code (2 when it was left with Cancel, else 0).
    virtual int GetContainerResult() = 0;

    // The action list: a row inserted at `row` with its first column and image (0 plain,
    // 1 failed, 2 marked), a text set in a row's column. Answers the row's index.
    virtual int InsertLogRow(int row, const std::u16string& text, int image) = 0;
    virtual void SetLogText(int row, int column, const std::u16string& text) = 0;
};

class ISyncWindows {
public:
    virtual ~ISyncWindows() = default;

    // Creates the container dialog with its back/next buttons as asked and the progress
    // window in it with `progressFlag`, centres and shows them and pumps the waiting
    // messages. The window goes with the returned object.
    virtual std::unique_ptr<ISyncProgressWindow> OpenSyncProgress(int progressFlag, bool withBackButtons) = 0;
    // Disables or enables the application's main window; false when there is none.
    virtual bool EnableMainWindow(bool enable) = 0;
};

// The windows the program registered; none before that (nullptr unregisters).
void RegisterSyncWindows(ISyncWindows* windows);
ISyncWindows* RegisteredSyncWindows();
