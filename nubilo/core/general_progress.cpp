/*
 * Turns the messages of a backup worker and the event notifier into what the progress dialog
 * shows. OnInit builds the controls, then gives both sources the window and starts the worker;
 * from there OnMessage routes range, position, row, status and end messages to the methods that
 * draw them. The flag finished_ is the hinge: until End sets it, the button and the window's close
 * box ask the worker to cancel, and afterwards they close the dialog. A range has to arrive before
 * positions mean anything, and trayIconAdded_ records whether there is an icon to take away.
 */
#include "nubilo/core/general_progress.h"

#include "nubilo/core/plugin_resources.h"
#include "nubilo/core/plugin_state.h"
#include "nubilo/core/plugin_texts.h"
#include "nubilo/core/progress_messages.h"
#include "platform/text/format.h"
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/registered_messages.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/icons.h"
#include "platform/ui/kits/skin_kit.h"

#include <cmath>

namespace {

// Item ids of dialog resource 104. The test file repeats these values, so a change belongs in both
// places.
constexpr int StatusLine = 1013;
constexpr int PercentText = 1012;
constexpr int ProgressBar = 1011;
constexpr int OperationList = 1014;
constexpr int TrayButton = 1016;
constexpr int CancelOrCloseButton = 1010;
// Commands of the notification-area menu. They arrive as WM_COMMAND next to the buttons' ids, so
// the values must not collide with those.
constexpr UINT MaximizeCommand = 40001;
constexpr UINT CancelCommand = 40002;
constexpr UINT TrayIconId = 1;
constexpr int TrayIconResource = 105;
constexpr int ProgressMenu = 107;

// Not in the layer's list view header: painting and column hints it may ignore.
constexpr DWORD ListDoubleBuffer = 0x00010000;
constexpr DWORD ListColumnOverflow = 0x04000000;

// The bar takes a 16-bit upper bound: larger counts are shown scaled to it.
constexpr std::uint64_t BarLimit = 65535;

// Cuts the fraction off and leaves the cell empty below one percent: 42.9 gives " 42 %", padded to
// three places, while 0.4 gives an empty text.
std::u16string PercentCell(float percent) {
    const int whole = static_cast<int>(percent);
    if (whole == 0)
        return {};
    return platform::Format(u"%3.f %%", static_cast<double>(whole));
}

} // namespace

// The worker may be null; the methods that use it check first. It is started in OnInit, because it
// needs the window.
CGeneralProgress::CGeneralProgress(HWND parent, std::shared_ptr<CThreadedProcessor> worker)
    : CBaseDlg(104, parent), buildNumber_(nubilo::State().buildNumber), notifier_(Kessaro::EventNotifier()),
      worker_(std::move(worker)) {}

// The menu and the icon are owned here. Both are null if the dialog was never shown, hence the
// checks.
CGeneralProgress::~CGeneralProgress() {
    if (menu_ != nullptr)
        DestroyMenu(menu_);
    if (trayIcon_.hIcon != nullptr)
        DestroyIcon(trayIcon_.hIcon);
}

void CGeneralProgress::OnInit() {
    HWND dialog = Window();
    SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(normalFont_), TRUE);
    SetWindowTextW(dialog, nubilo::Text(4390).c_str());
    // One handle serves both window icons and the notification-area icon, so it must live as long
    // as the window does.
    trayIcon_.hIcon = nubilo::LoadPluginIcon(TrayIconResource);
    SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(trayIcon_.hIcon));
    SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(trayIcon_.hIcon));
    for (int id : {StatusLine, PercentText, CancelOrCloseButton})
        SetItemFont(id, normalFont_);
    SetItemText(CancelOrCloseButton, nubilo::Text(4392));
    SetItemText(TrayButton, nubilo::Text(820));

    list_ = GetDlgItem(dialog, OperationList);
    // A zero wParam means no mask: the styles in lParam replace the whole extended style.
    SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_FULLROWSELECT | ListDoubleBuffer | ListColumnOverflow);
    SkinEnableScrollBars(list_, FALSE);
    SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(normalFont_), TRUE);
    struct Column {
        int width;
        int textId;
    };
    // Column 0 has no width and no title. The visible columns 1 to 3 hold the operation, its
    // status and its percentage, the order in which AddRow fills them.
    const Column columns[] = {{0, 0}, {305, 4448}, {145, 4449}, {90, 4450}};
    for (int index = 0; index < 4; ++index) {
        std::u16string header = columns[index].textId != 0 ? nubilo::Text(columns[index].textId) : u"";
        LVCOLUMNW column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        column.fmt = LVCFMT_LEFT;
        column.cx = columns[index].width;
        column.pszText = header.data();
        SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
    }

    // The controls are built by now: messages from either source write to list_ and the dialog's
    // items, so neither may learn the window earlier.
    notifier_.SetWindow(dialog);
    if (worker_) {
        worker_->SetWindow(dialog);
        worker_->Start();
    }

    trayIcon_.cbSize = sizeof(trayIcon_);
    trayIcon_.hWnd = dialog;
    trayIcon_.uID = TrayIconId;
    // The record is just filled in here; ToTray and OnTaskbarCreated hand it to the shell.
    trayIcon_.uFlags = NIF_MESSAGE | NIF_ICON;
    trayIcon_.uCallbackMessage = WM_PROGRESS_TRAY;
    menu_ = nubilo::LoadPluginMenu(ProgressMenu);
    if (HMENU popup = GetSubMenu(menu_, 0)) {
        // Passing the same id again as the new item id changes the label and keeps the command.
        ModifyMenuW(popup, CancelCommand, MF_BYCOMMAND | MF_STRING, CancelCommand, nubilo::Text(4392).c_str());
        ModifyMenuW(popup, MaximizeCommand, MF_BYCOMMAND | MF_STRING, MaximizeCommand,
                    nubilo::Text(4692).c_str());
    }
    // The shell broadcasts this message when it has created its task bar anew, at which point
    // earlier icons are gone.
    taskbarCreated_ = RegisterWindowMessageW(u"TaskbarCreated");
}

// Keeps the full range for the percentage and clamps just the bar's copy, since MAKELPARAM would
// cut a larger number to its low 16 bits.
void CGeneralProgress::SetRange(std::uint64_t range) {
    range_ = range;
    const auto barRange = static_cast<WORD>(std::min(range, BarLimit));
    SendDlgItemMessageW(Window(), ProgressBar, PBM_SETRANGE, 0, MAKELPARAM(0, barRange));
    SetItemText(PercentText, u"0% " + nubilo::Text(4409));
}

// Scales the bar but not the text: with a range of 200000, position 50000 sets the bar to 16383
// (50000 * 65535 / 200000, fraction cut) and shows 25 percent.
void CGeneralProgress::SetPosition(std::uint64_t position) {
    position_ = position;
    std::uint64_t barPosition = position;
    if (range_ > BarLimit)
        barPosition = static_cast<std::uint64_t>(static_cast<double>(position) * BarLimit / static_cast<double>(range_));
    SendDlgItemMessageW(Window(), ProgressBar, PBM_SETPOS, static_cast<WPARAM>(barPosition), 0);
    // No range yet: nothing can be said of the share done.
    const double percent = range_ == 0 ? 0.0 : static_cast<double>(position) / static_cast<double>(range_) * 100.0;
    SetItemText(PercentText, platform::Format(u"%3.f %% %s", percent, nubilo::Text(4409).c_str()));
}

// Compares the new row with the top one. The same operation and status overwrite it, so a file's
// growing percentage stays on one line; otherwise a row is inserted above. Null texts count as
// empty.
void CGeneralProgress::AddRow(const ProgressRow& row) {
    std::u16string operation = row.operation != nullptr ? row.operation : u"";
    std::u16string status = row.status != nullptr ? row.status : u"";
    std::u16string percent = PercentCell(row.percent);

    SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    char16_t topOperation[256] = {};
    char16_t topStatus[256] = {};
    LVITEMW read{};
    read.pszText = topOperation;
    read.cchTextMax = 255;
    read.iSubItem = 1;
    SendMessageW(list_, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&read));
    read.pszText = topStatus;
    read.iSubItem = 2;
    SendMessageW(list_, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&read));
    // The count is needed besides the texts: in an empty list both buffers stay empty, so a row
    // with empty texts would seem to match and no line would exist to write to.
    const bool hasRows = SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0) > 0;
    if (!hasRows || operation != topOperation || status != topStatus) {
        std::u16string empty;
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = 0;
        item.pszText = empty.data();
        if (SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)) < 0) {
            // Drawing must be switched on again on this way out too, or the list would stay
            // frozen.
            SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
            return;
        }
    }
    std::u16string* cells[] = {&operation, &status, &percent};
    for (int column = 1; column <= 3; ++column) {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = cells[column - 1]->data();
        SendMessageW(list_, LVM_SETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
    }
    SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list_, nullptr, TRUE);
    UpdateWindow(list_);
}

// A non-zero flag means failure: the percentage is emptied and the status line keeps the text the
// worker last gave it. The bar is filled first because SetPosition also writes the percentage,
// which the branches below then replace.
void CGeneralProgress::End(WPARAM endFlag, LPARAM endCode) {
    SetPosition(range_);
    if (endFlag != 0) {
        SetItemText(PercentText, u"");
    } else {
        const std::u16string complete = nubilo::Text(4466);
        AddRow(ProgressRow{complete.c_str(), u"", 0});
        SetItemText(StatusLine, nubilo::Text(4451));
        SetItemText(PercentText, u"100% " + nubilo::Text(4409));
    }
    finished_ = true;
    SetItemText(CancelOrCloseButton, nubilo::Text(561));
    if (HMENU popup = GetSubMenu(menu_, 0))
        ModifyMenuW(popup, CancelCommand, MF_BYCOMMAND | MF_STRING, CancelCommand, nubilo::Text(546).c_str());
    HWND button = GetDlgItem(Window(), CancelOrCloseButton);
    // OnCancelButton disabled the button if the user cancelled; it must work again now that it
    // closes the dialog.
    if (!IsWindowEnabled(button))
        EnableWindow(button, TRUE);
    // After a remote cancel nobody may be there to click, so the dialog closes by itself.
    if ((endCode & RemoteCancelEndCode) != 0 && CanClose())
        EndWith(IDOK);
    if (worker_)
        worker_->Stop(1000);
}

// During a run this asks the worker to cancel and leaves the dialog open; once finished, or
// without a worker, it closes. A button that is already disabled marks a cancel under way, so a
// repeat is ignored.
void CGeneralProgress::OnCancelButton() {
    if (!finished_ && worker_) {
        HWND button = GetDlgItem(Window(), CancelOrCloseButton);
        if (!IsWindowEnabled(button))
            return;
        EnableWindow(button, FALSE);
        worker_->Cancel();
        SetItemText(StatusLine, nubilo::Text(4441));
        // The worker reports its last rows by sent messages before it stops the engine:
        // they are handled during the wait, which ends once the worker has ended.
        for (int wait = 0; wait < 30 && worker_->IsRunning(); ++wait) {
            MSG sent{};
            // Peeking lets messages sent by other threads be handled, while PM_NOREMOVE leaves
            // posted ones queued. A posted end is therefore handled after this method returns. The
            // wait is at most 30 rounds of 100 ms, about three seconds.
            PeekMessageW(&sent, nullptr, 0, 0, PM_NOREMOVE);
            nubilo::PluginSleep(100);
        }
        return;
    }
    if (CanClose())
        EndWith(IDOK);
}

void CGeneralProgress::ToTray() {
    ShowWindow(Window(), SW_MINIMIZE);
    ShowWindow(Window(), SW_HIDE);
    trayIconAdded_ = Shell_NotifyIconW(NIM_ADD, &trayIcon_) != FALSE;
}

void CGeneralProgress::FromTray() {
    ShowWindow(Window(), SW_SHOW);
    ShowWindow(Window(), SW_RESTORE);
    RemoveTrayIcon();
}

// The flag makes a second call do nothing, as when the dialog is restored and later destroyed.
void CGeneralProgress::RemoveTrayIcon() {
    if (trayIconAdded_)
        Shell_NotifyIconW(NIM_DELETE, &trayIcon_);
    trayIconAdded_ = false;
}

// The shell passes the icon's id in wParam and the mouse message in lParam. The menu's choice
// comes back as a separate WM_COMMAND, not as a result here.
INT_PTR CGeneralProgress::OnTray(WPARAM iconId, LPARAM mouseMessage) {
    if (iconId != TrayIconId)
        return 0;
    if (mouseMessage == WM_CONTEXTMENU || mouseMessage == WM_RBUTTONDOWN) {
        POINT cursor{};
        GetCursorPos(&cursor);
        if (HMENU popup = GetSubMenu(menu_, 0))
            TrackPopupMenu(popup, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, Window(), nullptr);
    } else if (mouseMessage == WM_LBUTTONDBLCLK) {
        FromTray();
    }
    return 1;
}

void CGeneralProgress::OnTaskbarCreated() {
    // A visible dialog has no icon to restore.
    if (IsWindowVisible(Window()))
        return;
    ShowWindow(Window(), SW_MINIMIZE);
    ShowWindow(Window(), SW_HIDE);
    // Adding fails if the icon is still there; keeping the old flag then makes sure it is removed
    // later.
    trayIconAdded_ = Shell_NotifyIconW(NIM_ADD, &trayIcon_) != FALSE || trayIconAdded_;
}

INT_PTR CGeneralProgress::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PROGRESS_RANGE:
        SetRange(static_cast<std::uint32_t>(wParam));
        return TRUE;
    case WM_PROGRESS_POSITION:
        SetPosition(static_cast<std::uint32_t>(wParam));
        return TRUE;
    case WM_PROGRESS_ROW_AGAIN:
    case WM_PROGRESS_ROW:
        // The row and its texts belong to the sender, so this message has to be sent and not
        // posted; AddRow copies what it needs before the sender goes on.
        if (lParam != 0)
            AddRow(*reinterpret_cast<const ProgressRow*>(lParam));
        return TRUE;
    case WM_PROGRESS_STATUS:
        SetItemText(StatusLine, lParam != 0 ? reinterpret_cast<const char16_t*>(lParam) : u"");
        return TRUE;
    case WM_PROGRESS_END:
        End(wParam, lParam);
        return TRUE;
    case WM_PROGRESS_ACTIVE:
        // Zero says that the engine went inactive, which cancels the run; other values change
        // nothing.
        if (wParam == 0 && worker_)
            worker_->Cancel();
        return TRUE;
    case WM_PROGRESS_TRAY:
        return OnTray(wParam, lParam);
    case WM_DESTROY:
        // The dialog ends: late log messages go nowhere, and the icon goes with the window.
        notifier_.SetWindow(nullptr);
        RemoveTrayIcon();
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of wParam are used by the system and must be masked off before
        // comparing. Once finished, the message is left unhandled here.
        if ((wParam & 0xFFF0) == SC_CLOSE && !finished_) {
            PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(CancelOrCloseButton, 0), 0);
            return TRUE;
        }
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case CancelOrCloseButton:
            OnCancelButton();
            return TRUE;
        case TrayButton:
            ToTray();
            return TRUE;
        case MaximizeCommand:
            FromTray();
            return TRUE;
        case CancelCommand:
            // Restored first, so that the user sees the cancel or the close that the posted
            // command brings.
            FromTray();
            PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(CancelOrCloseButton, 0), 0);
            return TRUE;
        }
        return 0;
    }
    // The id is known at run time only and so cannot be a case label. A failed registration leaves
    // 0, which is also WM_NULL and must not match.
    if (message == taskbarCreated_ && taskbarCreated_ != 0) {
        OnTaskbarCreated();
        return TRUE;
    }
    return 0;
}

void CGeneralProgress::RemoteCancel() {
    if (!worker_)
        return;
    worker_->Cancel();
    // End looks for this code in the end message's lParam and closes the dialog when it finds it.
    worker_->SetEndCode(static_cast<int>(RemoteCancelEndCode));
    const std::u16string remotely = nubilo::Text(4408);
    const std::u16string canceling = nubilo::Text(4407);
    const ProgressRow row{remotely.c_str(), canceling.c_str(), 0};
    // Called directly, so the local texts behind the row outlive its use.
    OnMessage(WM_PROGRESS_ROW, 0, reinterpret_cast<LPARAM>(&row));
    if (!worker_->IsRunning())
        OnMessage(WM_COMMAND, MAKEWPARAM(CancelOrCloseButton, 0), 0);
}
