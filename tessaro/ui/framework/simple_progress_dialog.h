#pragma once

// The progress window of the program's other long operations (template
// 192): sending and receiving mail, copying, exporting, adding a file,
// moving items, downloading an update. A picture chosen by the kind of
// operation, a main text and bar, a second text and bar, and Stop, whose
// question depends on the kind. The creator destroys it when the operation
// returns.

#include "platform/ui/mfc/control_classes.h"
#include "tessaro/interfaces/progress.h"
#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/framework/picture_ex.h"
#include "tessaro/ui/framework/progress_common.h"

#include <string>

inline constexpr int SimpleProgressTemplate = 192;
inline constexpr int SimpleProgressStopButton = 13000;
inline constexpr int SimpleProgressBar = 13002;
inline constexpr int SimpleProgressPicture = 13003;
inline constexpr int SimpleProgressSecondBar = 13004;
inline constexpr int SimpleProgressSecondText = 13005;
inline constexpr int SimpleProgressText = 13006;

class CSimpleProgressDlg : public CDialogFather, public IProgress {
public:
    // refreshOnStep 1 redraws on every SetMax and IncrementBar; any other
    // value waits for RefreshDisplay.
    CSimpleProgressDlg(int operationKind, int refreshOnStep, CWnd* parent);
    ~CSimpleProgressDlg() override;

    BOOL OnInitDialog() override;
    void OnAppExit() override;

    // Bar selector 1 or 4: the main bar; 2 or 3: the second one.
    using IProgress::SetMax;
    void SetMax(LONGLONG maximum) override { SetMax(maximum, 1); }
    void SetMax(LONGLONG maximum, int selector);
    void IncrementBar() override { IncrementBar(1); }
    void IncrementBar(int selector);
    void SetTitle(std::u16string title) override { SetTitle(std::move(title), 1); }
    void SetTitle(std::u16string title, int selector);

    void Reset() override {}
    void Begin() override {}
    void EnableControls(int enableStop, int enableWindow) override;
    bool IsCancelled() override { return !cRunning; }
    bool ShouldContinue() override { return cRunning; }
    void RefreshDisplay() override;
    void PleaseWait() override;
    bool Stop() override;

    void LaunchPictureMover();
    void StopPictureMover();
    const CPictureEx& Picture() const { return cPicture; }

    // The stop question of a kind of operation (0: stops without asking) and
    // its moving picture (0: none).
    static int StopQuestionOf(int operationKind);
    static int PictureOf(int operationKind);

protected:
    void OnClose();
    void OnStop() { Stop(); }

    DECLARE_MESSAGE_MAP()

private:
    static bool IsMainBar(int selector) { return selector == 1 || selector == 4; }
    void ApplyWantedVisibility();
    // The kind's moving picture; true when it opened.
    bool OpenPicture();

    CProgressCtrl cBar;
    CProgressCtrl cSecondBar;
    CPictureEx cPicture;
    std::u16string cText;
    std::u16string cSecondText;
    bool cRunning = true;
    bool cConfirmStop = true;
    StopQuestion cStopQuestion;
    int cOperationKind;
    bool cShowText = false;
    bool cShowSecondText = false;
    bool cShowBar = false;
    bool cShowSecondBar = false;
    int cRefreshOnStep;
    DWORD cCount = 0;
    DWORD cMax = 0;
    DWORD cSecondCount = 0;
    DWORD cSecondMax = 0;
};
