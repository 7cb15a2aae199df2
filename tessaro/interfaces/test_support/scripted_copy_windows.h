#pragma once

// The copy commands' windows as tests see them: progress windows that record their
// texts and bars and answer the user's Stop as scripted, and a file-open dialog that
// answers a scripted selection. While it lives it is the registered implementation.

#include "tessaro/interfaces/copy_windows.h"
#include "tessaro/interfaces/test_support/scripted_progress.h"

#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

class ScriptedCopyWindows : public ICopyWindows {
public:
    ScriptedCopyWindows();
    ~ScriptedCopyWindows() override;
    ScriptedCopyWindows(const ScriptedCopyWindows&) = delete;
    ScriptedCopyWindows& operator=(const ScriptedCopyWindows&) = delete;

    std::unique_ptr<IProgressWindow> CreateProgressWindow(int pictureKind, int barCount) override;
    int ChooseFilesToOpen(const std::u16string& text, bool multipleSelection,
                          std::list<std::u16string>& selection) override;

    // The user presses Stop in every window once this many stop queries were answered
    // "go on"; never when empty.
    std::optional<int> stopAfterQueries;
    // Runs whenever a window's progress part lets window messages through.
    std::function<void()> onRefresh;
    // The file-open dialog's answer and selection.
    int chooseAnswer = 0;
    std::list<std::u16string> chosen;

    // What was asked, in order: "CreateProgressWindow 8 1", "DestroyProgressWindow",
    // "StopPicture", "ChooseFilesToOpen 1" (the multiple-selection flag).
    std::vector<std::string> calls;
    // Every text shown, as "<line>: <text>", and the dialog's title.
    std::vector<std::u16string> texts;
    std::u16string dialogText;
    // Per bar: the maximums set and the steps advanced (bar 1 through the progress part too).
    std::map<int, std::vector<LONGLONG>> barMaximums;
    std::map<int, int> barSteps;
    int openWindows = 0;
    // The progress part of the last window made; lives as long as this object.
    ScriptedProgress* lastProgress = nullptr;

private:
    class Window;
    std::vector<std::unique_ptr<ScriptedProgress>> progresses_;
};
