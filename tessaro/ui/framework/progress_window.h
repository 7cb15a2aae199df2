#pragma once

// The window in which a synchronisation runs (template 165): the moving
// picture, the folder being synchronised, one bar that sums up to three
// phases, the log of the actions done, Stop and "Minimize to system tray".
// The engine reports to it and polls it as its IProgress on the window's
// thread; the creator then calls WaitUntilUserAction, which keeps it open
// until the user closes it.

#include "platform/ui/mfc/cimage_list.h"
#include "platform/ui/mfc/control_classes.h"
#include "tessaro/interfaces/progress.h"
#include "tessaro/items/dialog_log.h"
#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/framework/picture_ex.h"
#include "tessaro/ui/framework/log_list.h"
#include "tessaro/ui/framework/progress_common.h"
#include "tessaro/ui/framework/sync_dialog.h"

#include <string>

inline constexpr int ProgressTemplate = 165;
inline constexpr int ProgressPicture = 1364;
inline constexpr int ProgressText = 1052;
inline constexpr int ProgressSecondText = 1053;
inline constexpr int ProgressBar = 1033;
inline constexpr int ProgressSecondBar = 1032;
inline constexpr int ProgressLogList = 1228;
inline constexpr int ProgressTrayButton = 1340;
inline constexpr int ProgressStopButton = 1010;

class CProgress : public CDialogFather, public ISyncDialog {
public:
    // operationKind: 1 (a synchronisation) is the only kind; the third value is unused.
    CProgress(int operationKind, int refreshOnStep, int unused, int keepOpenAfterStop, CWnd* parent);
    ~CProgress() override;

    BOOL OnInitDialog() override;
    void OnAppExit() override;
    // The notifications of the dialog base, then the language for the wizard's page.
    void Update(Observable* source, INotification* notification) override;

    // The wizard leaves the step either way: the window closes without a question.
    int CloseOnNext() override;
    int CloseOnBack() override;
    // During the run the container's close box is a Stop: the same question, No goes on.
    bool KeepOpenOnCloseBox() override;

    // 100 for each phase the run includes; the bar's range is their sum.
    void SetPhaseWeights(DWORD first, DWORD second, DWORD third);
    // 1, 2 or 3 when that phase starts; SetMax and IncrementBar work on it.
    void SetPhase(int phase) { cSelector = phase; }

    using IProgress::SetMax;
    void Reset() override {}
    void Begin() override {}
    void SetMax(LONGLONG maximum) override;
    void IncrementBar() override;
    bool IsCancelled() override { return !cRunning; }
    bool ShouldContinue() override { return cRunning; }
    void RefreshDisplay() override;
    void PleaseWait() override;
    void SetTitle(std::u16string title) override;
    bool Stop() override;

    // After the run: shows "Synchronization completed." (or, when a step of it
    // failed, that the data could not be synchronised), tells the wizard's
    // controller that the run is over, and returns once the user closed the
    // window, the window is gone or the application exits.
    void WaitUntilUserAction(bool failed = false);
    // The wizard's closing of its step: no question, then as the close box.
    void CloseWithoutAsking();

    void LaunchPictureMover();
    void StopPictureMover();
    const CPictureEx& Picture() const { return cPicture; }

    tvnSync::DialogLog& GetLog() { return cLog; }
    // The action list as a synchronisation log writes into it.
    tvnSync::LogListControl& LogList() { return cLogList; }
    // Brings the action list's last line into view.
    void ScrollLogToEnd();

    // The text a title shows as: the folder prefix, then the title, cut to 75
    // characters followed by "..." when longer.
    static std::u16string TitleText(const std::u16string& title);

protected:
    void OnClose();
    void OnStop() { Stop(); }
    void OnCloseApp();
    void OnSize(UINT type, int width, int height);
    void OnLogDoubleClick(NMHDR* header, LRESULT* result);

    DECLARE_MESSAGE_MAP()

private:
    // Only 1 redraws on every SetMax and IncrementBar; otherwise the bar
    // changes at the next RefreshDisplay.
    bool RedrawsEachStep() const { return cRefreshOnStep == 1; }
    void ShowDetails(bool show);
    void WidenToCaption(int buttonId);
    void ApplyWantedVisibility();
    // The description column as wide as the widest line the list holds.
    void FitDescriptions();

    DWORD cWeight[3] = {0, 0, 0};
    int cSelector = 0;
    bool cStopping = false;
    CatalogueLogTexts cLogTexts;
    tvnSync::DialogLog cLog{cLogTexts};
    CListCtrl cList;
    CPictureEx cPicture;
    LogListOfControl cLogList{cList};
    CProgressCtrl cBar;
    CProgressCtrl cSecondBar;
    std::u16string cText;
    std::u16string cSecondText;
    bool cPictureRunning = false;
    bool cRunning = true;
    bool cDetailsShown = true;
    bool cKeepOpenAfterStop;
    CImageList cImages;
    bool cConfirmStop = true;
    StopQuestion cStopQuestion;
    DWORD cCount[3] = {0, 0, 0};
    DWORD cMax[3] = {0, 0, 0};
    bool cShowText = false;
    bool cShowSecondText = false;
    bool cShowBar = false;
    bool cShowSecondBar = false;
    bool cMaxSet = false;
    int cRefreshOnStep;
};
