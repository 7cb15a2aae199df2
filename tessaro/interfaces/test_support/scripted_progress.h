#pragma once

// A headless progress for tests: it records what an operation reported and
// answers "stop" once a scripted number of stop queries has been answered
// "go on".

#include "tessaro/interfaces/progress.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ScriptedProgress : public IProgress {
public:
    ScriptedProgress() = default;
    // The first `queriesBeforeStop` stop queries (IsCancelled or
    // ShouldContinue) answer "go on", every later one "stop".
    explicit ScriptedProgress(int queriesBeforeStop) : queriesBeforeStop_(queriesBeforeStop) {}

    using IProgress::SetMax;
    void Reset() override { ++resets; }
    void Begin() override { ++begins; }
    void SetMax(LONGLONG maximum) override { maximums.push_back(maximum); }
    void IncrementBar() override { ++increments; }
    bool IsCancelled() override { return AnswerStop(); }
    bool ShouldContinue() override { return !AnswerStop(); }
    void RefreshDisplay() override {
        ++refreshes;
        if (onRefresh)
            onRefresh();
    }
    void PleaseWait() override { ++pleaseWaits; }
    void SetTitle(std::u16string title) override { titles.push_back(std::move(title)); }
    // The display's own Stop: from now on every stop query answers "stop".
    bool Stop() override {
        queriesBeforeStop_ = 0;
        return true;
    }

    std::vector<LONGLONG> maximums;
    std::vector<std::u16string> titles;
    int resets = 0;
    int begins = 0;
    int pleaseWaits = 0;
    int increments = 0;
    int refreshes = 0;
    int stopQueries = 0;
    // Runs inside every RefreshDisplay, as the window's messages would.
    std::function<void()> onRefresh;

private:
    bool AnswerStop() {
        ++stopQueries;
        return queriesBeforeStop_ && stopQueries > *queriesBeforeStop_;
    }

    std::optional<int> queriesBeforeStop_;
};
