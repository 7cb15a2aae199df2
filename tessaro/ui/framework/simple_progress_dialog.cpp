/*
 * Shows an operation's progress and lets the user stop it. Counts, texts and visibility wishes are
 * held in fields, and RefreshDisplay and SetTitle copy them to the controls, then pump messages,
 * which lets a click on Stop be handled between steps. Stop asks the kind's question, then clears
 * cRunning, which the operation reads through ShouldContinue or IsCancelled. Other windows are
 * disabled in OnInitDialog and enabled again in the destructor.
 */
#include "tessaro/ui/framework/simple_progress_dialog.h"

#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/ui/framework/progress_common.h"
#include "tessaro/ui/framework/progress_tray.h"

#include "platform/ui/core/input_state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/kits/skin_kit.h"

namespace {


struct OperationKind {
    int kind;
    int picture;
    int question;
};

// Kinds are matched by equality, not as flags, so a combined value such as 12 finds no row and
// gets neither picture nor question.
constexpr OperationKind kinds[] = {
    {4, 372, 1337},
    {8, AlternateProgressMovieId, 1336},
    {16, AlternateProgressMovieId, 1347},
    {32, 372, 1345},
    {64, 367, 1344},
    {128, AlternateProgressMovieId, 1337},
    {256, 300, 1337},
};

const OperationKind* FindKind(int kind) {
    for (const OperationKind& entry : kinds)
        if (entry.kind == kind)
            return &entry;
    return nullptr;
}

} // namespace

BEGIN_MESSAGE_MAP(CSimpleProgressDlg, CDialogFather)
ON_WM_CLOSE()
ON_BN_CLICKED(SimpleProgressStopButton, &CSimpleProgressDlg::OnStop)
END_MESSAGE_MAP()

CSimpleProgressDlg::CSimpleProgressDlg(int operationKind, int refreshOnStep, CWnd* parent)
    : CDialogFather(SimpleProgressTemplate, parent), cOperationKind(operationKind),
      cRefreshOnStep(refreshOnStep) {}

CSimpleProgressDlg::~CSimpleProgressDlg() {
    StopPictureMover();
    if (GetSafeHwnd() != nullptr)
        DestroyWindow();
    // Undoes the disabling in OnInitDialog; without it the other windows would stay disabled after
    // the operation.
    EnableOtherWindows(true);
}

int CSimpleProgressDlg::StopQuestionOf(int operationKind) {
    const OperationKind* entry = FindKind(operationKind);
    return entry != nullptr ? entry->question : 0;
}

int CSimpleProgressDlg::PictureOf(int operationKind) {
    const OperationKind* entry = FindKind(operationKind);
    return entry != nullptr ? entry->picture : 0;
}

BOOL CSimpleProgressDlg::OnInitDialog() {
    // Runs before the controls are filled: it clears the bar flags, so a bar requested before
    // creation starts hidden, while its maximum and count are kept.
    PleaseWait();
    CDialogFather::OnInitDialog();
    cBar.SubclassDlgItem(SimpleProgressBar, this);
    cSecondBar.SubclassDlgItem(SimpleProgressSecondBar, this);
    cPicture.SubclassDlgItem(SimpleProgressPicture, this);
    ApplyWantedVisibility();
    SetDlgItemText(SimpleProgressText, cText);
    SetDlgItemText(SimpleProgressSecondText, cSecondText);
    RefreshDisplay();
    SetActiveWindow(GetSafeHwnd());
    SetDlgItemText(SimpleProgressStopButton, MessageText(StopText));
    LaunchPictureMover();
    SkinSetDialogSkin(m_hWnd, u"DialogTolvane");
    // Comes after the skin is set on the whole dialog, so that the picture alone is taken out of
    // it again.
    RemoveDlgItemSkin(SimpleProgressPicture);
    EnableOtherWindows(false);
    return TRUE;
}

void CSimpleProgressDlg::ApplyWantedVisibility() {
    ShowItem(*this, SimpleProgressBar, cShowBar);
    ShowItem(*this, SimpleProgressText, cShowText);
    ShowItem(*this, SimpleProgressSecondBar, cShowSecondBar);
    ShowItem(*this, SimpleProgressSecondText, cShowSecondText);
}

void CSimpleProgressDlg::SetMax(LONGLONG maximum, int selector) {
    if (IsMainBar(selector)) {
        cCount = 0;
        cMax = static_cast<DWORD>(maximum);
        cShowBar = true;
        if (cRefreshOnStep == 1 && GetSafeHwnd() != nullptr)
            ShowItem(*this, SimpleProgressBar, true);
    } else {
        // Shown with the second line's next title.
        cShowSecondBar = true;
        cSecondCount = 0;
        cSecondMax = static_cast<DWORD>(maximum);
    }
    if (cRefreshOnStep == 1)
        RefreshDisplay();
}

void CSimpleProgressDlg::IncrementBar(int selector) {
    if (IsMainBar(selector))
        ++cCount;
    else
        ++cSecondCount;
    if (cRefreshOnStep == 1)
        RefreshDisplay();
}

void CSimpleProgressDlg::RefreshDisplay() {
    if (GetSafeHwnd() == nullptr)
        return;
    if (cShowBar)
        ShowItem(*this, SimpleProgressBar, true);
    // Range goes before position, because a progress control limits the position to its current
    // range: 2 set while the range is still 0 to 0 would show as 0.
    cBar.SetRange32(0, static_cast<int>(cMax));
    cBar.SetPos(static_cast<int>(cCount));
    cSecondBar.SetRange32(0, static_cast<int>(cSecondMax));
    cSecondBar.SetPos(static_cast<int>(cSecondCount));
    PumpMessages();
}

void CSimpleProgressDlg::PleaseWait() {
    if (GetSafeHwnd() != nullptr)
        ShowItem(*this, SimpleProgressText, true);
    // Kinds outside these three keep whatever text is already in cText.
    if (cOperationKind == 8 || cOperationKind == 16 || cOperationKind == 256)
        cText = MessageText(ProgressPleaseWaitText);
    cShowText = true;
    cShowSecondText = false;
    cSecondText.clear();
    cShowBar = false;
    cShowSecondBar = false;
}

void CSimpleProgressDlg::SetTitle(std::u16string title, int selector) {
    if (GetSafeHwnd() == nullptr)
        return;
    if (IsMainBar(selector)) {
        // An empty title leaves the text on screen as it was; a 90-character one is cut to 75
        // characters plus three dots.
        cText = ShortenedTitle(std::move(title));
        if (!cText.empty()) {
            ShowItem(*this, SimpleProgressBar, cShowBar);
            ShowItem(*this, SimpleProgressText, cShowText);
            SetDlgItemText(SimpleProgressText, cText);
        }
    } else {
        cSecondText = std::move(title);
        cShowSecondText = true;
        ShowItem(*this, SimpleProgressSecondText, true);
        SetDlgItemText(SimpleProgressSecondText, cSecondText);
        ShowItem(*this, SimpleProgressSecondBar, cShowSecondBar);
    }
    PumpMessages();
}

void CSimpleProgressDlg::EnableControls(int enableStop, int enableWindow) {
    if (CWnd* stop = GetDlgItem(SimpleProgressStopButton))
        stop->EnableWindow(enableStop != 0 ? TRUE : FALSE);
    // A disabled dialog takes no mouse or keyboard input, so Stop cannot be clicked then even if
    // it was enabled above.
    if (GetSafeHwnd() != nullptr)
        EnableWindow(enableWindow != 0 ? TRUE : FALSE);
}

bool CSimpleProgressDlg::Stop() {
    const int question = StopQuestionOf(cOperationKind);
    // The box appears if confirmation is still on and the kind has a question; refusing it leaves
    // cRunning and the picture untouched. A kind such as 1, with question 0, stops at once.
    if (cConfirmStop && question != 0 && !cStopQuestion.Ask(*this, question))
        return false;
    cRunning = false;
    StopPictureMover();
    return true;
}

void CSimpleProgressDlg::OnClose() {
    if (Stop())
        CDialogFather::OnClose();
}

void CSimpleProgressDlg::OnAppExit() {
    // Cleared before WM_CLOSE is sent, since that message leads through OnClose to Stop, which
    // would otherwise hold up the exit with its question.
    cConfirmStop = false;
    if (GetSafeHwnd() != nullptr)
        SendMessage(WM_CLOSE);
}

void CSimpleProgressDlg::LaunchPictureMover() {
    ShowItem(*this, SimpleProgressPicture, true);
    PumpMessages();
    if (OpenPicture())
        CentreAndPlay(*this, cPicture);
    PumpMessages();
    if (IProgressTray* tray = GetProgressTray())
        tray->StartIconCycling();
}

bool CSimpleProgressDlg::OpenPicture() {
    const int picture = PictureOf(cOperationKind);
    if (picture == AlternateProgressMovieId)
        return OpenProgressMovie(cPicture, true);
    // A kind without a picture, or one the resources lack, leaves the place empty.
    return picture != 0 && cPicture.GetSafeHwnd() != nullptr && cPicture.LoadMovie(picture) != FALSE;
}

// Called from Stop and again from the destructor, so it must bear repeating, and the picture is
// skipped when its control was never attached.
void CSimpleProgressDlg::StopPictureMover() {
    if (cPicture.GetSafeHwnd() != nullptr)
        cPicture.Stop();
    if (IProgressTray* tray = GetProgressTray())
        tray->StopIconCycling();
}
