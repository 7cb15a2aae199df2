/*
 * Plays the synchronisation's progress window without drawing anything. OpenSyncProgress returns a
 * window that writes its calls, log rows and open state into the ScriptedSyncWindows that made it,
 * and reads the stop script and container result from there. The stopped state belongs to the
 * window itself, so each newly opened one starts unstopped.
 */
#include "tessaro/interfaces/test_support/scripted_sync_windows.h"

namespace {

class ScriptedSyncWindow : public ISyncProgressWindow {
public:
    // The window refers back to its owner until its destructor has run, so the owner must be
    // destroyed last.
    explicit ScriptedSyncWindow(ScriptedSyncWindows& owner) : cOwner(owner) { cOwner.windowOpen = true; }
    ~ScriptedSyncWindow() override {
        cOwner.calls.push_back("Close");
        cOwner.windowOpen = false;
    }

    using IProgress::SetMax;
    void Reset() override {}
    void Begin() override {}
    void SetMax(LONGLONG maximum) override { Record("SetMax " + std::to_string(maximum)); }
    void IncrementBar() override { Record("IncrementBar"); }
    bool IsCancelled() override { return cStopped; }
    bool ShouldContinue() override { return !cStopped; }
    void RefreshDisplay() override {}
    void PleaseWait() override {}
    void SetTitle(std::u16string) override {}
    bool Stop() override {
        cStopped = true;
        return true;
    }

    void SetStepWeight(int step, int weight) override {
        Record("SetStepWeight " + std::to_string(step) + " " + std::to_string(weight));
    }
    void SetStep(int step) override {
        Record("SetStep " + std::to_string(step));
        // The hook runs before the scripted Stop takes effect. With stopAtStep 2, onStep(2) still
        // sees a window that is not stopped by this step, and queries after SetStep(2) returns
        // answer stopped.
        if (cOwner.onStep)
            cOwner.onStep(step);
        if (step == cOwner.stopAtStep)
            cStopped = true;
    }
    bool IsStopped() override { return cStopped; }
    void StopAnimation() override { Record("StopAnimation"); }
    void ScrollToEnd() override { Record("ScrollToEnd"); }
    void WaitUntilUserAction() override {
        Record("WaitUntilUserAction");
        if (cOwner.stopAtEnd)
            cStopped = true;
    }
    int GetContainerResult() override { return cOwner.containerResult; }
    int InsertLogRow(int row, const std::u16string& text, int) override {
        // Rows are appended whatever index is asked for, and that index is returned unchanged.
        cOwner.logRows.push_back(text);
        return row;
    }
    void SetLogText(int, int, const std::u16string& text) override {
        // Row and column are ignored: the text joins the newest row, so "Mail" followed by "done"
        // reads "Mail | done". Without a row the text is dropped.
        if (!cOwner.logRows.empty())
            cOwner.logRows.back() += u" | " + text;
    }

private:
    // Three IncrementBar calls in a row leave one entry; a different call between them starts a
    // new one. Other repeated calls are kept in full.
    void Record(std::string call) {
        // A bar that moves many times reads as one line per run of the same call.
        if (!cOwner.calls.empty() && cOwner.calls.back() == call && call == "IncrementBar")
            return;
        cOwner.calls.push_back(std::move(call));
    }

    ScriptedSyncWindows& cOwner;
    bool cStopped = false;
};

} // namespace

std::unique_ptr<ISyncProgressWindow> ScriptedSyncWindows::OpenSyncProgress(int progressFlag, bool withBackButtons) {
    calls.push_back("OpenSyncProgress " + std::to_string(progressFlag) + (withBackButtons ? " back" : ""));
    return std::make_unique<ScriptedSyncWindow>(*this);
}
