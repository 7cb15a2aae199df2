/*
 * Turns the engine's reports into what the window shows. SetPhase picks the slot that SetMax and
 * IncrementBar write to; RefreshDisplay turns those counts into a bar position and then pumps
 * messages, which lets a click on Stop through while the engine holds the thread. Stop clears
 * cRunning, the flag the engine polls through ShouldContinue. After the run WaitUntilUserAction
 * loops on that same flag and on cStopping, so a close ends the wait by clearing them.
 */
#include "tessaro/ui/framework/progress_window.h"

#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/ui/framework/progress_common.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/framework/progress_tray.h"
#include "tessaro/ui/framework/layout_utilities.h"
#include "tessaro/ui/framework/window_text.h"

#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/controls/notifications.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/kits/skin_kit.h"

#include <algorithm>

namespace {

constexpr int FolderPrefixText = 801;
constexpr int MinimizeToTrayText = 820;
constexpr int StopQuestionText = 1572;
constexpr int CompletedText = 1576;
constexpr int NotSynchronizedText = 105;
constexpr int LogIcons[] = {316, 318, 614};
constexpr int DetailsHeight = 200;
// Room after the widest description, as the log leaves it.
constexpr int DescriptionMargin = 20;
// The log list takes the place of the hidden second text and bar.
constexpr int LogListRaise = 70;
// The longest the final wait sleeps before it looks again at conditions that no message may
// announce, such as the application exiting.
constexpr DWORD WaitPollMilliseconds = 100;
constexpr int TraceDetail = 40;

void EnableItem(CWnd& dialog, int id, bool enable) {
    if (CWnd* item = dialog.GetDlgItem(id))
        item->EnableWindow(enable ? TRUE : FALSE);
}

} // namespace

BEGIN_MESSAGE_MAP(CProgress, CDialogFather)
ON_WM_CLOSE()
ON_WM_SIZE()
ON_BN_CLICKED(ProgressStopButton, &CProgress::OnStop)
ON_BN_CLICKED(ProgressTrayButton, &CProgress::OnCloseApp)
ON_NOTIFY(NM_DBLCLK, ProgressLogList, &CProgress::OnLogDoubleClick)
END_MESSAGE_MAP()

CProgress::CProgress(int, int refreshOnStep, int, int keepOpenAfterStop, CWnd* parent)
    : CDialogFather(ProgressTemplate, parent), cKeepOpenAfterStop(keepOpenAfterStop != 0),
      cRefreshOnStep(refreshOnStep) {}

// The picture stops and the log lets go of the list while the window still exists. The other
// windows are enabled again here, not when the window closes, so they stay disabled as long as
// this object lives.
CProgress::~CProgress() {
    StopPictureMover();
    cLog.SetcCListCtrl(nullptr);
    if (GetSafeHwnd() != nullptr)
        DestroyWindow();
    EnableOtherWindows(true);
}

void CProgress::SetPhaseWeights(DWORD first, DWORD second, DWORD third) {
    cWeight[0] = first;
    cWeight[1] = second;
    cWeight[2] = third;
}

std::u16string CProgress::TitleText(const std::u16string& title) {
    return ShortenedTitle(MessageText(FolderPrefixText) + u" " + title);
}

// PleaseWait comes first because it sets the fields that ApplyWantedVisibility and the first text
// are taken from. The controls must be subclassed before RefreshDisplay, which writes to cBar.
BOOL CProgress::OnInitDialog() {
    PleaseWait();
    CDialogFather::OnInitDialog();
    cList.SubclassDlgItem(ProgressLogList, this);
    cPicture.SubclassDlgItem(ProgressPicture, this);
    cBar.SubclassDlgItem(ProgressBar, this);
    cSecondBar.SubclassDlgItem(ProgressSecondBar, this);
    ApplyWantedVisibility();
    SetDlgItemText(ProgressText, cText);
    ShowItem(*this, ProgressSecondText, false);
    ShowItem(*this, ProgressSecondBar, false);
    RefreshDisplay();

    if (cImages.Create(16, 16, ILC_COLOR16 | ILC_MASK, 0, 10)) {
        cImages.SetBkColor(RGB(255, 255, 255));
        for (int icon : LogIcons)
            if (HICON loaded = LoadIconW(nullptr, MAKEINTRESOURCEW(icon)))
                cImages.Add(loaded);
        cList.SetImageList(&cImages, LVSIL_SMALL);
    }

    // cDetailsShown starts true, so this call really hides the list and takes 200 off the height;
    // ShowDetails(true) below gives it back, and the window ends at its first size.
    ShowDetails(false);
    SetDlgItemText(ProgressTrayButton, MessageText(MinimizeToTrayText));
    WidenToCaption(ProgressTrayButton);
    ShowItem(*this, ProgressTrayButton, true);
    EnableItem(*this, ProgressTrayButton, true);
    ShowDetails(true);
    RECT list;
    cList.GetWindowRect(&list);
    POINT topLeft{list.left, list.top};
    ScreenToClient(&topLeft);
    // The top goes up by 70 and the height grows by 70, so the list's lower edge stays where it
    // was.
    cList.MoveWindow(topLeft.x, topLeft.y - LogListRaise, list.right - list.left,
                     list.bottom - list.top + LogListRaise);
    SetDlgItemText(ProgressStopButton, MessageText(StopText));

    cLog.SetcCListCtrl(&cLogList);
    cLog.Initialize();
    cList.SetExtendedStyle(cList.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    LaunchPictureMover();
    SkinSetDialogSkin(m_hWnd, u"DialogTolvane");
    // No scroll bars during the run; WaitUntilUserAction removes the style again.
    cList.ModifyStyle(0, LVS_NOSCROLL);
    ModifyStyle(0, WS_SYSMENU);
    EnableOtherWindows(false);
    return TRUE;
}

void CProgress::ApplyWantedVisibility() {
    ShowItem(*this, ProgressBar, cShowBar);
    ShowItem(*this, ProgressText, cShowText);
}

// With a caption 120 wide, 136 are needed: a button from 300 to 380 then starts at 244. If its end
// were at 100, the start would stop at 8 instead of -36.
void CProgress::WidenToCaption(int buttonId) {
    // Some languages' captions outgrow the button: it grows towards the window's start, its end stays.
    constexpr int margin = 8;
    CWnd* button = GetDlgItem(buttonId);
    RECT place{};
    if (button == nullptr || !WindowRectInParent(button->GetSafeHwnd(), place))
        return;
    const int needed = MeasureWindowText(button->GetSafeHwnd(), button->GetWindowText()).cx + 2 * margin;
    // Never past the window's start edge.
    const int left = std::max(margin, place.right - needed);
    if (left < place.left)
        button->MoveWindow(left, place.top, place.right - left, place.bottom - place.top, TRUE);
}

// The early return keeps the height changes paired: two calls with the same value would otherwise
// grow or shrink the window twice.
void CProgress::ShowDetails(bool show) {
    if (cDetailsShown == show)
        return;
    cDetailsShown = show;
    cList.ShowWindow(show ? SW_SHOW : SW_HIDE);
    RECT window;
    GetWindowRect(&window);
    const int height = window.bottom - window.top + (show ? DetailsHeight : -DetailsHeight);
    SetWindowPos(GetSafeHwnd(), nullptr, 0, 0, window.right - window.left, height,
                 SWP_NOMOVE | SWP_NOZORDER);
}

// cSelector is 0 until a phase starts; a maximum given then is not stored, but the bar is still
// marked as shown and the buttons as usable.
void CProgress::SetMax(LONGLONG maximum) {
    cMaxSet = true;
    if (cSelector >= 1 && cSelector <= 3) {
        // The window keeps 32 bits of the count.
        cMax[cSelector - 1] = static_cast<DWORD>(maximum);
        // A phase that gets a new maximum counts from zero again.
        cCount[cSelector - 1] = 0;
    }
    // Remembered even when this call does not redraw, so that the next RefreshDisplay shows the
    // bar.
    cShowBar = true;
    if (!RedrawsEachStep())
        return;
    if (GetSafeHwnd() != nullptr)
        ShowItem(*this, ProgressBar, true);
    RefreshDisplay();
}

void CProgress::IncrementBar() {
    if (cSelector >= 1 && cSelector <= 3) {
        ++cCount[cSelector - 1];
        TraceWriteA(TraceDetail, "CProgress::IncrementBar cSelector: %d: Sub: %d", cSelector,
                    static_cast<int>(cCount[cSelector - 1]));
    }
    if (RedrawsEachStep())
        RefreshDisplay();
}

// Each phase adds its weight times the part of it that is done. Weights 100, 100, 0 with 10 of 10
// and 2 of 4 steps give 100 + 50 = 150 in a range of 200. Multiplying before dividing matters: 2 /
// 4 alone would be 0 in whole numbers.
void CProgress::RefreshDisplay() {
    if (GetSafeHwnd() == nullptr)
        return;
    // Phases without a maximum yet are part of the range, so the bar keeps room for them.
    const DWORD range = cWeight[0] + cWeight[1] + cWeight[2];
    ULONGLONG position = 0;
    for (int phase = 0; phase < 3; ++phase) {
        if (cMax[phase] == 0)
            continue;
        // Wide, so that a phase of more than 42 million steps does not wrap; a
        // phase counted past its maximum claims no more than its own share.
        const ULONGLONG done = std::min<ULONGLONG>(cCount[phase], cMax[phase]);
        position += ULONGLONG{cWeight[phase]} * done / cMax[phase];
        TraceWriteA(TraceDetail, "CProgress::RefreshDisplay %d cSelector: %d: lPosition: %d", phase + 1,
                    cSelector, static_cast<int>(position));
    }
    ShowItem(*this, ProgressBar, cShowBar);
    cBar.SetRange32(0, static_cast<int>(range));
    cBar.SetPos(static_cast<int>(position));
    EnableItem(*this, ProgressStopButton, cMaxSet);
    EnableItem(*this, ProgressTrayButton, cMaxSet);
    // Handlers run inside this call, so cRunning may have changed by the time it returns.
    PumpMessages();
}

// Sets fields only; an open window shows the hidden bar and the disabled buttons at the next
// RefreshDisplay, and this text is not written to it.
void CProgress::PleaseWait() {
    cShowText = true;
    cText = MessageText(ProgressPleaseWaitText);
    cShowSecondText = false;
    cSecondText.clear();
    cMaxSet = false;
    cShowBar = false;
    cShowSecondBar = false;
}

void CProgress::SetTitle(std::u16string title) {
    cText = TitleText(title);
    cShowText = true;
    if (GetSafeHwnd() == nullptr || cText.empty())
        return;
    ApplyWantedVisibility();
    SetDlgItemText(ProgressText, cText);
    PumpMessages();
}

// Asks while a stop still needs confirming; No returns false before anything has changed. Without
// a window the run still ends, there are just no buttons to hide.
bool CProgress::Stop() {
    const bool ask = cConfirmStop && !cStopping;
    if (ask && !cStopQuestion.Ask(*this, StopQuestionText))
        return false;
    cRunning = false;
    StopPictureMover();
    if (GetSafeHwnd() == nullptr)
        return true;
    CWnd* stop = GetDlgItem(ProgressStopButton);
    CWnd* tray = GetDlgItem(ProgressTrayButton);
    if (stop != nullptr && tray != nullptr) {
        stop->EnableWindow(FALSE);
        tray->EnableWindow(FALSE);
        // Otherwise a later RefreshDisplay would enable both buttons again.
        cMaxSet = false;
    }
    // True after a confirmed first stop of a window that is kept open: the run is over, but
    // WaitUntilUserAction goes on waiting. The next Stop finds it true, asks nothing and clears
    // it, which ends the wait.
    cStopping = cKeepOpenAfterStop && !cStopping && cConfirmStop;
    ShowItem(*this, ProgressStopButton, false);
    ShowItem(*this, ProgressTrayButton, false);
    return true;
}

void CProgress::OnClose() {
    if (!Stop())
        return;
    cRunning = false;
    StopPictureMover();
    CDialogFather::OnClose();
}

// Both flags are cleared before WM_CLOSE so that Stop asks nothing and the wait has no reason left
// to go on.
void CProgress::OnAppExit() {
    cConfirmStop = false;
    cStopping = false;
    if (GetSafeHwnd() != nullptr)
        SendMessage(WM_CLOSE);
}

// Both bases have an Update of their own, so each is called by name.
void CProgress::Update(Observable* source, INotification* notification) {
    CDialogFather::Update(source, notification);
    ISetUpChildDialog::Update(source, notification);
}

int CProgress::CloseOnNext() {
    CloseWithoutAsking();
    return 0;
}

int CProgress::CloseOnBack() {
    CloseWithoutAsking();
    return 0;
}

// Stop is reached only during an unconfirmed run, and the answer is then its reverse: No keeps the
// window open, while Yes has already ended the run when this returns false.
bool CProgress::KeepOpenOnCloseBox() {
    return cRunning && cConfirmStop && !cStopping && !Stop();
}

// SendMessage returns after the close was handled, so callers find the run already stopped.
void CProgress::CloseWithoutAsking() {
    cConfirmStop = false;
    if (GetSafeHwnd() != nullptr)
        SendMessage(WM_CLOSE);
}

// The run goes on: cRunning is not touched, only the windows are hidden.
void CProgress::OnCloseApp() {
    if (IProgressTray* tray = GetProgressTray()) {
        tray->StartIconCycling();
        tray->HideWindowsToTray();
    }
}

void CProgress::OnSize(UINT type, int, int) {
    if (type != SIZE_MINIMIZED)
        return;
    if (CWnd* parent = GetParent())
        parent->ShowWindow(SW_MINIMIZE);
}

// The row's item data holds the error code that WarnUser shows. With exactly one row selected the
// search from -1 must find it.
void CProgress::OnLogDoubleClick(NMHDR*, LRESULT* result) {
    *result = 0;
    if (cList.GetSelectedCount() != 1)
        return;
    const int line = cList.GetNextItem(-1, LVNI_SELECTED);
    WarnUser(static_cast<int>(cList.GetItemData(line)), 0);
}

void CProgress::FitDescriptions() {
    // The run writes most of its lines through the window, past the log's own count of
    // the widest; the new width also has the list decide its bars for its rows now.
    int widest = 0;
    for (int row = 0; row < cList.GetItemCount(); ++row)
        widest = std::max(widest, cLogList.GetStringWidth(cList.GetItemText(row, 1)));
    if (widest > 0)
        cLogList.SetColumnWidth(1, widest + DescriptionMargin);
}

void CProgress::ScrollLogToEnd() {
    if (cList.GetSafeHwnd() != nullptr && cList.GetItemCount() > 0)
        cList.EnsureVisible(cList.GetItemCount() - 1, FALSE);
}

// The tray icon cycles even when the movie could not be opened.
void CProgress::LaunchPictureMover() {
    cPictureRunning = true;
    ShowItem(*this, ProgressPicture, true);
    PumpMessages();
    if (OpenProgressMovie(cPicture, false))
        CentreAndPlay(*this, cPicture);
    PumpMessages();
    if (IProgressTray* tray = GetProgressTray())
        tray->StartIconCycling();
}

// May be called repeatedly: the picture is stopped once, but the tray hears StopIconCycling each
// time, so it can get more stops than starts.
void CProgress::StopPictureMover() {
    if (cPictureRunning) {
        cPictureRunning = false;
        if (cPicture.GetSafeHwnd() != nullptr)
            cPicture.Stop();
    }
    if (IProgressTray* tray = GetProgressTray())
        tray->StopIconCycling();
}

// A run that ends by itself leaves cRunning true, and this is what keeps the loop going until a
// close clears it. With cConfirmStop false that close asks nothing.
void CProgress::WaitUntilUserAction(bool failed) {
    cConfirmStop = false;
    cText = MessageText(failed ? NotSynchronizedText : CompletedText);
    // Taken before the controller is told, so that the loop notices a window destroyed or replaced
    // meanwhile.
    const HWND window = GetSafeHwnd();
    if (window != nullptr) {
        SetDlgItemText(ProgressText, cText);
        ShowItem(*this, ProgressTrayButton, false);
        ShowItem(*this, ProgressStopButton, false);
        cList.ModifyStyle(LVS_NOSCROLL, 0);
        cLog.SetMaxColumnWidth(1);
        FitDescriptions();
        // The scroll bars the list may show now are painted with it.
        platform::InvalidateWindowTree(cList.GetSafeHwnd());
        if (!cDetailsShown && cLog.HasError())
            ShowDetails(true);
    }
    // The wizard may close the window while it hears this; the wait below then ends at once.
    if (cSyncController)
        cSyncController->NotifyFinished();
    // Also over once the window is gone (its parent destroyed it, or it was
    // never made) or the application exits: nobody could close it then.
    while ((cRunning || cStopping) && window != nullptr && IsWindow(window) &&
           GetSafeHwnd() == window && !ApplicationIsExiting()) {
        PumpMessages();
        // There are no handles to wait for: it wakes on input or after 100 milliseconds, which
        // keeps the loop from spinning.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, WaitPollMilliseconds, QS_ALLINPUT);
    }
}
