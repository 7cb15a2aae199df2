/*
 * Carries what the program's dialogs have in common: exit and tray handling, text direction, the
 * program font, scaling and the box for warnings. OnInitDialog prepares a dialog and registers it
 * with the tray, the application and the skin; notifications then arrive at Update, and
 * UnregisterObservers takes the registrations back on close or destruction. The tray window and
 * the exit request are file-level state shared by the dialogs, so the tray has to be set before a
 * dialog that should follow it opens. A warning runs from WarnUser through ShowMessage, which
 * opens nothing while the application exits.
 */
#include "tessaro/ui/framework/dialog_father.h"

#include "tessaro/app_services/application.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/app_services/tolvane_font.h"
#include "tessaro/ui/framework/dir_dialog.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/framework/layout_utilities.h"
#include "tessaro/ui/framework/tolvane_skin.h"

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/text_case.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/cfont.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/redraw_window.h"
#include "platform/ui/kits/skin_kit.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string_view>

namespace {
// Borrowed, not owned: dialogs add and remove themselves through this pointer, so the object must
// outlive them or be cleared here first.
Observable* trayObservable = nullptr;
// Only compared with a dialog's own address, to keep the tray window from observing itself.
CWnd* trayWindow = nullptr;
std::function<void()> exitRequest;
} // namespace

// Without an application object the answer is false, so message boxes can still appear.
bool ApplicationIsExiting() {
    IApplication* application = GetApplication();
    if (application == nullptr)
        return false;
    const int state = application->GetState();
    return state == 1 || state == 2;
}

// A request set through SetExitRequest replaces the application's own; with neither, the call does
// nothing.
void RequestApplicationExit() {
    if (exitRequest)
        exitRequest();
    else if (IApplication* application = GetApplication())
        application->RequestExit();
}

void CDialogFather::SetTrayWindow(Observable* tray, CWnd* window) {
    trayObservable = tray;
    trayWindow = window;
}

// An empty function brings back the fallback to the application object.
void CDialogFather::SetExitRequest(std::function<void()> request) { exitRequest = std::move(request); }

std::u16string CDialogFather::ProductDisplayName() {
    IBrandingDealer* branding = GetBrandingDealer();
    return branding != nullptr ? branding->GetProductName() : std::u16string();
}

std::u16string CDialogFather::MessageText(int messageId) {
    RessourceAllocator* texts = GetLocalizedAllocator();
    return texts != nullptr ? texts->GetMessageText(messageId) : std::u16string();
}

BEGIN_MESSAGE_MAP(CDialogFather, CDialog)
ON_WM_CLOSE()
ON_MESSAGE(WM_TOLVANE_QUIT, &CDialogFather::TolvaneQuit)
END_MESSAGE_MAP()

CDialogFather::CDialogFather(UINT templateId, CWnd* parent)
    : CDialog(templateId, parent), cSkinned(GetTolvaneSkin().IsSkinned()) {}

// Covers dialogs that end without WM_CLOSE, for example through EndDialog or DestroyWindow.
// Otherwise the subjects would keep a pointer to a destroyed observer.
CDialogFather::~CDialogFather() {
    UnregisterObservers();
    cVisibleBeforeTrayHide = false;
}

BOOL CDialogFather::OnInitDialog() {
    // cRegisterWithTray is read once, here, so it has to be cleared before the dialog opens.
    if (trayObservable != nullptr && trayWindow != this && cRegisterWithTray)
        trayObservable->AddObserver(this);
    CDialog::OnInitDialog();
    if (GetLocalization().IsRightToLeft() && GetSafeHwnd() != nullptr)
        SetRightToLeftLayout(true);
    ApplyFontRecursive(this, true);
    if (IBrandingDealer* branding = GetBrandingDealer())
        branding->SetDialogIcon(this);
    const std::u16string title = ProductDisplayName();
    // Without a product name the title from the template stays.
    if (!title.empty())
        SetWindowText(title);
    if (IApplication* application = GetApplication())
        application->AddObserver(this);
    GetTolvaneSkin().AddObserver(this);
    // From here on UnregisterObservers has something to undo.
    cRegistered = true;
    // TRUE lets Windows place the initial focus.
    return TRUE;
}

void CDialogFather::SetRightToLeftLayout(bool on) {
    constexpr LONG_PTR rightToLeft = WS_EX_LAYOUTRTL | WS_EX_RTLREADING;
    // Only the two direction bits change; the dialog's other extended styles are carried over.
    const LONG_PTR styles = GetWindowLongPtrW(GetSafeHwnd(), GWL_EXSTYLE);
    SetWindowLongPtrW(GetSafeHwnd(), GWL_EXSTYLE, on ? (styles | rightToLeft) : (styles & ~rightToLeft));
    rModifyStyleChildren(this, on);
}

void CDialogFather::ApplyLanguageDirection(int language) {
    // The window layer itself shows the children of a right-to-left window at
    // their mirrored places, so the controls are not moved here as well.
    SetRightToLeftLayout(Localization::IsRightToLeftLanguage(language));
    // A changed style does not repaint what is already on the screen. RDW_UPDATENOW paints before
    // the call returns.
    RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

DWORD CDialogFather::GetStyleRToL(CWnd* control) {
    if (control == nullptr || control->GetSafeHwnd() == nullptr)
        return 0;
    char16_t name[64] = {};
    GetClassNameW(control->GetSafeHwnd(), name, 64);
    // Folded because controls may be created as "Edit" or "EDIT"; the names below are in the form
    // FoldCase gives.
    const std::u16string folded = platform::FoldCase(name);
    // The mask ignores the lowest bit: SS_LEFT (0) and SS_CENTER (1) give 0 and are mirrored like
    // other controls, while SS_RIGHT (2) gives 2 and is treated as text.
    const bool alignedStatic = folded == u"STATIC" && (control->GetStyle() & 0xE) != 0;
    if (alignedStatic || folded == u"EDIT")
        return WS_EX_RIGHT | WS_EX_RTLREADING;
    // In numbers, text controls get 0x3000 and the others 0x403000; the difference is
    // WS_EX_LAYOUTRTL, 0x400000.
    return WS_EX_LAYOUTRTL | WS_EX_RTLREADING | WS_EX_RIGHT;
}

void CDialogFather::CtrlModifyStyle(CWnd* control, bool on) {
    const DWORD styles = GetStyleRToL(control);
    // Zero stands for a null control or one without a window, so this also protects the handle
    // calls below.
    if (styles == 0)
        return;
    const LONG_PTR current = GetWindowLongPtrW(control->GetSafeHwnd(), GWL_EXSTYLE);
    // Switching off clears the bits outright; whether the control had one of them beforehand is
    // not remembered.
    SetWindowLongPtrW(control->GetSafeHwnd(), GWL_EXSTYLE, on ? (current | styles) : (current & ~static_cast<LONG_PTR>(styles)));
}

void CDialogFather::rModifyStyleChildren(CWnd* window, bool on) {
    if (window == nullptr || window->GetSafeHwnd() == nullptr)
        return;
    // The window passed in is not changed itself; each child is handled before the windows inside
    // it.
    for (HWND child = GetWindow(window->GetSafeHwnd(), GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        CWnd* control = CWnd::FromHandle(child);
        CtrlModifyStyle(control, on);
        rModifyStyleChildren(control, on);
    }
}

namespace {

// Mirrors a window inside its parent's client area.
void MirrorInParent(HWND window) {
    RECT rect{};
    RECT client{};
    HWND parent = GetParent(window);
    if (parent == nullptr || !WindowRectInParent(window, rect) || !GetClientRect(parent, &client))
        return;
    const int width = rect.right - rect.left;
    // The gap on the right becomes the gap on the left. In a client area 400 wide, a control from
    // 10 to 110 moves to 400 - 110 = 290 and ends at 390. A second call takes it back.
    MoveWindow(window, client.right - rect.right, rect.top, width, rect.bottom - rect.top, TRUE);
}

// Mirroring a parent keeps its size, so the places of its children are still valid when their turn
// comes.
void MirrorChildren(HWND window) {
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        MirrorInParent(child);
        MirrorChildren(child);
    }
}

// The program fonts made so far: windows keep only the handle, so a font
// lives as long as the program.
HFONT ProgramFont(const FontDescription& description) {
    static std::map<std::tuple<std::u16string, int, int, int, int>, std::unique_ptr<CFont>> fonts;
    const auto key = std::make_tuple(description.face, description.heightPixels, description.pointSizeTenths,
                                     description.weight, description.charset);
    // A new key first gets an empty entry. If the font cannot be made, that entry stays null and
    // the next request tries again.
    auto& font = fonts[key];
    if (font != nullptr)
        return static_cast<HFONT>(*font);
    auto made = std::make_unique<CFont>();
    const bool created = CreateDescribedFont(description, *made);
    if (!created)
        return nullptr;
    font = std::move(made);
    return static_cast<HFONT>(*font);
}

void GiveFont(HWND window, HFONT font) {
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        GiveFont(child, font);
    }
}

} // namespace

void CDialogFather::ModifyCtrlAlignement(int controlId, bool force) {
    if (!force && !GetLocalization().IsRightToLeft())
        return;
    // An id without a control is passed over.
    if (CWnd* control = GetDlgItem(controlId))
        MirrorInParent(control->GetSafeHwnd());
}

// The dialog itself stays in place. No record is kept of having run, so a second call undoes the
// first.
void CDialogFather::ModifyChildrenAlignement(bool force) {
    if (!force && !GetLocalization().IsRightToLeft())
        return;
    if (GetSafeHwnd() != nullptr)
        MirrorChildren(GetSafeHwnd());
}

void CDialogFather::ApplyFontRecursive(CWnd* window, bool store) {
    if (window == nullptr || window->GetSafeHwnd() == nullptr)
        return;
    const FontDescription* description = GetTolvaneFont().GetFont();
    HFONT font = description != nullptr ? ProgramFont(*description) : nullptr;
    // With no font for the language, or one that cannot be made, the windows keep what they have.
    if (font == nullptr)
        return;
    SendMessageW(window->GetSafeHwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (store) {
        // The skin kit takes a description, not a handle, so it is read back from the font.
        // GetObjectW answers 0 on failure, and the kit's font is then left alone.
        LOGFONTW logFont{};
        if (GetObjectW(font, sizeof logFont, &logFont) != 0)
            SkinSetFont(logFont);
    }
    GiveFont(window->GetSafeHwnd(), font);
}

// Windows deeper than the direct children are not scaled. The factors apply to the current
// rectangles, so calling it again scales again.
void CDialogFather::ResizeControls(CWnd* window, bool narrow) {
    if (window == nullptr || window->GetSafeHwnd() == nullptr)
        return;
    RescaleWindow(window, narrow);
    for (HWND child = GetWindow(window->GetSafeHwnd(), GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT))
        RescaleWindow(CWnd::FromHandle(child), narrow);
}

void CDialogFather::RescaleWindow(CWnd* window, bool narrow) {
    RECT rect{};
    if (window == nullptr || !WindowRectInParent(window->GetSafeHwnd(), rect))
        return;
    HDC display = GetDC(nullptr);
    // The lower limit of 1 keeps a query that answers 0 from causing a division by zero below.
    const int dpiX = std::max(1, GetDeviceCaps(display, LOGPIXELSX));
    const int dpiY = std::max(1, GetDeviceCaps(display, LOGPIXELSY));
    ReleaseDC(nullptr, display);
    const bool largeFonts = dpiX >= 120 && dpiY >= 120;
    double sx = 0;
    double sy = 0;
    // For Japanese the factors are fixed within each density group, and neither the exact density
    // nor the small-screen reduction enters.
    if (DetectLanguageFromLocale() == 6) { // Japanese
        if (largeFonts) {
            sx = narrow ? 0.8 : 0.75;
            sy = narrow ? 0.78 : 0.88;
        } else {
            sx = narrow ? 0.76 : 0.7;
            sy = narrow ? 0.82 : 0.88;
        }
    } else {
        // At 96 dots per inch this is 1.02 by 1.0. At 120 and narrow it becomes 0.8 + 0.02 + 0.08
        // = 0.9 by 0.8 - 0.11 = 0.69.
        sx = 96.0 / dpiX + 0.02;
        sy = 96.0 / dpiY;
        if (narrow) {
            if (largeFonts)
                sx += 0.08;
            sy -= 0.11;
        }
        // Applied last, to the finished factors: 1.02 becomes 1.02 * 0.82 = 0.8364.
        if (IsSmallScreen()) {
            sx *= 0.82;
            sy *= 0.88;
        }
    }
    const int left = static_cast<int>(rect.left * sx);
    const int top = static_cast<int>(rect.top * sy);
    // Added to the left edge already cut to whole pixels. With 0.8364, a control at 100 and 200
    // wide starts at 83 and ends at 83 + 167.28, cut to 250.
    const int right = static_cast<int>(left + (rect.right - rect.left) * sx);
    const int bottom = static_cast<int>(top + (rect.bottom - rect.top) * sy);
    window->MoveWindow(left, top, right - left, bottom - top, TRUE);
}

void CDialogFather::RedrawDlgItem(int controlId) { RedrawDlgItemArea(this, controlId); }

void CDialogFather::RemoveDlgItemSkin(int controlId) {
    if (CWnd* control = GetDlgItem(controlId))
        SkinRemoveWindowSkin(control->GetSafeHwnd());
}

void CDialogFather::PlaceInLogoBand(CWnd* child) {
    IBrandingDealer* branding = GetBrandingDealer();
    RECT rect{};
    RECT client{};
    if (branding == nullptr || child == nullptr || !WindowRectInParent(child->GetSafeHwnd(), rect))
        return;
    const LogoBandLayout band = branding->GetLogoBandLayout();
    GetClientRect(&client);
    const int height = rect.bottom - rect.top;
    // Modes 0 and 2 take the band's width and stay 8 pixels from the left or right edge; another
    // mode leaves the child alone. With a client area of 400 and a band of 174, mode 2 starts at
    // 400 - 174 - 8 = 218.
    if (band.mode == 0)
        child->MoveWindow(8, rect.top, band.width, height);
    else if (band.mode == 2)
        child->MoveWindow(client.right - band.width - 8, rect.top, band.width, height);
}

void CDialogFather::UnregisterObservers() {
    if (!cRegistered)
        return;
    // Cleared first, so the destructor's call after OnClose finds nothing left to do.
    cRegistered = false;
    if (IApplication* application = GetApplication())
        application->DeleteObserver(this);
    GetTolvaneSkin().DeleteObserver(this);
    if (trayObservable != nullptr && trayWindow != this)
        trayObservable->DeleteObserver(this);
}

void CDialogFather::OnClose() {
    UnregisterObservers();
    CDialog::OnClose();
}

// The dialog is not closed here; it ends when an exit notification reaches Update.
LRESULT CDialogFather::TolvaneQuit(WPARAM, LPARAM) {
    RequestApplicationExit();
    return 0;
}

bool CDialogFather::KeyForAnOpenList(const MSG& message) {
    if (message.message != WM_KEYDOWN || (message.wParam != VK_RETURN && message.wParam != VK_ESCAPE))
        return false;
    // The combo box itself, or the field inside it.
    HWND window = message.hwnd;
    // Two rounds look at the window and its parent; a combo box further up does not count.
    for (int depth = 0; window != nullptr && depth < 2; ++depth, window = ::GetParent(window)) {
        char16_t name[16] = {};
        if (GetClassNameW(window, name, 16) > 0 && std::u16string_view(name) == WC_COMBOBOX)
            return SendMessageW(window, CB_GETDROPPEDSTATE, 0, 0) != 0;
    }
    return false;
}

BOOL CDialogFather::PreTranslateMessage(MSG* message) {
    // Has to come before the Escape test, or Escape could not close an open list. FALSE lets the
    // key go on to the list.
    if (KeyForAnOpenList(*message))
        return FALSE;
    // TRUE reports the key as handled, so it does not become the dialog's Cancel.
    if (message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE)
        return TRUE;
    return CDialog::PreTranslateMessage(message);
}

void CDialogFather::OnAppExit() {
    if (GetSafeHwnd() != nullptr)
        EndDialog(DialogEndedByExit);
}

void CDialogFather::Update(Observable*, INotification* notification) {
    // Notifications are told apart by their class, not by their sender; other kinds have no effect
    // here.
    if (auto* application = dynamic_cast<CApplicationNotification*>(notification)) {
        // A plain exit goes through the virtual OnAppExit, which a dialog can override; an urgent
        // one ends the dialog directly.
        if (application->GetEvent() == EVENT_APP_EXIT)
            OnAppExit();
        else if (application->GetEvent() == EVENT_APP_EXIT_URGENT && GetSafeHwnd() != nullptr)
            EndDialog(3);
    }
    if (auto* tray = dynamic_cast<CTrayNotification*>(notification)) {
        // A child dialog disappears and returns with its parent, so only popup windows act on the
        // tray.
        if (GetSafeHwnd() == nullptr || (GetStyle() & WS_POPUP) == 0)
            return;
        // An open folder browser follows the tray as well, whatever the dialog's two flags say.
        const HWND browser = OpenFolderBrowseWindow();
        if (tray->GetEvent() == EVENT_TRAY_SHOW) {
            if (cVisibleBeforeTrayHide && cShowOnTrayRestore)
                ShowWindow(SW_SHOW);
            if (browser != nullptr)
                ::ShowWindow(browser, SW_SHOW);
        } else if (tray->GetEvent() == EVENT_TRAY_HIDE) {
            // Read before hiding, since afterwards the answer would be false for every dialog. It
            // keeps one the user had hidden from coming back.
            cVisibleBeforeTrayHide = IsWindowVisible() != FALSE;
            ShowWindow(SW_HIDE);
            if (browser != nullptr)
                ::ShowWindow(browser, SW_HIDE);
        }
    }
}

int CDialogFather::WarnUser(int code, int mode) {
    char codeText[16];
    // "0x", eight digits and the terminator take 11 characters of the 16.
    std::snprintf(codeText, sizeof codeText, "0x%08x", static_cast<unsigned>(code));
    RessourceAllocator* texts = GetLocalizedAllocator();
    const std::u16string message = texts != nullptr ? texts->GetErrorText(code) : std::u16string();
    const int result = ShowMessage(message, std::u16string(codeText, codeText + std::char_traits<char>::length(codeText)),
                                   mode, 1, 0);
    // Bit 16 belongs to the mask: 0x20015 gives 21 and exits, 0x10015 does not. The test follows
    // the box, so the user has answered the message before the exit is requested.
    const int low = code & 0x1FFFF;
    if (low == 13 || low == 21)
        RequestApplicationExit();
    return result;
}

int CDialogFather::ShowMessage(const std::u16string& message, const std::u16string& title, int mode,
                               int, int requireAcknowledgement) {
    // Gives the caller the same answer as a box that an exit ended while it was open.
    if (ApplicationIsExiting())
        return DialogEndedByExit;
    CDisplayMessage box(mode, message, title, nullptr);
    box.SetRequireAcknowledgement(requireAcknowledgement != 0);
    return static_cast<int>(box.DoModal());
}
