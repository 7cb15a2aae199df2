/*
 * Creates recording progress windows and answers the file-open dialog from scripted fields. Each
 * window forwards its texts, bar maximums and steps to the owning ScriptedCopyWindows, while the
 * progress part is a separate ScriptedProgress that the owner keeps. Tests can therefore inspect
 * both after the window is closed.
 */
#include "tessaro/interfaces/test_support/scripted_copy_windows.h"

// Holds references only, so the owner must outlive each window; the destructor still writes to it.
class ScriptedCopyWindows::Window : public IProgressWindow {
public:
    Window(ScriptedCopyWindows& owner, ScriptedProgress& progress) : owner_(owner), progress_(progress) {
        ++owner_.openWindows;
    }
    ~Window() override {
        --owner_.openWindows;
        owner_.calls.push_back("DestroyProgressWindow");
    }

    IProgress& Progress() override { return progress_; }
    void SetText(int line, const std::u16string& text) override {
        owner_.texts.push_back(std::u16string(1, static_cast<char16_t>(u'0' + line)) + u": " + text);
    }
    void SetBarMax(int bar, LONGLONG maximum) override { owner_.barMaximums[bar].push_back(maximum); }
    void IncrementBar(int bar) override { ++owner_.barSteps[bar]; }
    void StopPicture() override { owner_.calls.push_back("StopPicture"); }

private:
    ScriptedCopyWindows& owner_;
    ScriptedProgress& progress_;
};

ScriptedCopyWindows::ScriptedCopyWindows() { RegisterCopyWindows(this); }

ScriptedCopyWindows::~ScriptedCopyWindows() { RegisterCopyWindows(nullptr); }

std::unique_ptr<IProgressWindow> ScriptedCopyWindows::CreateProgressWindow(int pictureKind, int barCount) {
    calls.push_back("CreateProgressWindow " + std::to_string(pictureKind) + " " + std::to_string(barCount));
    // Held by unique_ptr so that growing the vector leaves earlier progress objects, and the
    // references windows have to them, in place.
    progresses_.push_back(stopAfterQueries ? std::make_unique<ScriptedProgress>(*stopAfterQueries)
                                           : std::make_unique<ScriptedProgress>());
    lastProgress = progresses_.back().get();
    // The owner's hook is looked up at each refresh, so a test may set or change it after the
    // window was created.
    lastProgress->onRefresh = [this] {
        if (onRefresh)
            onRefresh();
    };
    return std::make_unique<Window>(*this, *lastProgress);
}

int ScriptedCopyWindows::ChooseFilesToOpen(const std::u16string& text, bool multipleSelection,
                                           std::list<std::u16string>& selection) {
    calls.push_back(std::string("ChooseFilesToOpen ") + (multipleSelection ? "1" : "0"));
    dialogText = text;
    selection = chosen;
    return chooseAnswer;
}
