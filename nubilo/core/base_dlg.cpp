/*
 * Runs the plug-in's modal dialogs through one static dialog procedure, which finds its object in
 * the shared plug-in state and not in the window. Constructing a dialog makes it current and loads
 * the skin, DoModal shows it, and the procedure binds the window on WM_INITDIALOG before calling
 * OnInit. OK and Cancel are settled in the procedure through OnEnter, CanClose and EndWith; the
 * remaining messages go to OnMessage. Since there is one current dialog, an outer dialog has to
 * call MakeCurrent again once an inner one has gone.
 */
#include "nubilo/core/base_dlg.h"

#include "nubilo/core/page_opener.h"
#include "nubilo/core/plugin_resources.h"
#include "nubilo/core/plugin_state.h"
#include "nubilo/core/plugin_texts.h"
#include "platform/text/format.h"
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/system_metrics.h"
#include "platform/ui/kits/skin_kit.h"

#include <vector>

namespace {

constexpr DWORD ClearTypeQuality = 5;
// MessageText and SupportLink are controls of template 118, TermsText and TermsButton of template
// 113.
constexpr int MessageText = 1068;
constexpr int SupportLink = 1071;
constexpr int TermsText = 1028;
constexpr int TermsButton = 1053;

// A negative height asks for a character height instead of a cell height. The caller owns the
// font; the constructor's three are deleted in the destructor.
HFONT MakeFont(int height, LONG weight, bool underline) {
    return CreateFontW(height, 0, 0, 0, weight, FALSE, underline ? TRUE : FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                       ClearTypeQuality, 0, u"Arial");
}

} // namespace

CBaseDlg::CBaseDlg(int resourceId, HWND parent) : parent_(parent), resourceId_(resourceId) {
    MakeCurrent();
    // Must be read before the load below, which replaces the current skin.
    previousSkin_ = SkinCurrentName();
    const int skin = nubilo::State().edition == u"x" ? 102 : 103;
    SkinLoadFromResource(nubilo::State().module, MAKEINTRESOURCEW(static_cast<WORD>(skin)), u"SKINMAGIC");
    normalFont_ = MakeFont(-13, FW_NORMAL, false);
    titleFont_ = MakeFont(-15, FW_BOLD, false);
    linkFont_ = MakeFont(-12, FW_BOLD, true);
}

CBaseDlg::~CBaseDlg() {
    window_ = nullptr;
    // Cleared only while it still points here, so that another dialog that has since become
    // current keeps its messages.
    if (nubilo::State().currentDialog == this)
        nubilo::State().currentDialog = nullptr;
    for (HFONT font : {normalFont_, titleFont_, linkFont_}) {
        if (font != nullptr)
            DeleteObject(font);
    }
    // Nothing is reloaded when no skin was in force before or when the same one still is.
    if (!previousSkin_.empty() && previousSkin_ != SkinCurrentName())
        SkinLoadFromResource(nullptr, previousSkin_.c_str(), u"SKINMAGIC");
}

void CBaseDlg::MakeCurrent() {
    nubilo::State().currentDialog = this;
}

INT_PTR CBaseDlg::OnMessage(UINT, WPARAM, LPARAM) {
    return 0;
}

INT_PTR CBaseDlg::DoModal() {
    auto dialogTemplate = nubilo::LoadPluginDialogTemplate(resourceId_);
    if (!dialogTemplate)
        return -1;
    // No object pointer is passed along, so this dialog must be the current one when DoModal is
    // called.
    return platform::DialogBoxFromTemplate(*dialogTemplate, parent_, &CBaseDlg::CommonDialogProc, 0);
}

void CBaseDlg::EndWith(INT_PTR result) {
    // The first result wins; a second close request changes neither the end code nor
    // closedWithOk_.
    if (ended_)
        return;
    ended_ = true;
    closedWithOk_ = result == IDOK;
    EndDialog(window_, result);
}

std::u16string CBaseDlg::ItemText(int id, int capacity) const {
    // The extra zero element keeps the text terminated even if capacity characters are written,
    // and an untouched buffer gives an empty string.
    std::vector<char16_t> buffer(static_cast<std::size_t>(capacity) + 1, 0);
    GetDlgItemTextW(window_, id, buffer.data(), capacity);
    return buffer.data();
}

void CBaseDlg::SetItemText(int id, const std::u16string& text) {
    SetDlgItemTextW(window_, id, text.c_str());
}

void CBaseDlg::SetItemFont(int id, HFONT font) {
    SendDlgItemMessageW(window_, id, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

INT_PTR CBaseDlg::CommonDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    CBaseDlg* current = nubilo::State().currentDialog;
    if (current == nullptr)
        return FALSE;
    if (message == WM_INITDIALOG) {
        // The first window is kept: a further WM_INITDIALOG that arrives while this object is
        // current does not rebind it.
        if (current->window_ == nullptr) {
            current->window_ = dialog;
            nubilo::SetLastDialogWindow(dialog);
        }
        RECT window{};
        RECT client{};
        GetWindowRect(dialog, &window);
        GetClientRect(dialog, &client);
        // The offset uses the client size, while the move keeps the full window size. A client
        // area 400 wide on a 1920-wide screen gives left = 960 - 200 = 760.
        const int left = GetSystemMetrics(SM_CXSCREEN) / 2 - (client.right - client.left) / 2;
        const int top = GetSystemMetrics(SM_CYSCREEN) / 2 - (client.bottom - client.top) / 2;
        MoveWindow(dialog, left, top, window.right - window.left, window.bottom - window.top, TRUE);
        SkinSetDialogSkin(dialog, u"DialogTolvane");
        // Comes after the window is bound and skinned, because overrides reach their controls
        // through Window().
        current->OnInit();
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        const int id = LOWORD(wParam);
        if (id == IDOK && current->OnEnter())
            return TRUE;
        // Cancel asks CanClose as well. The non-zero id is returned even when closing is refused,
        // which marks the command as handled.
        if (current->CanClose())
            current->EndWith(id);
        return id;
    }
    return current->OnMessage(message, wParam, lParam);
}

namespace nubilo {

std::u16string SupportAddress(const std::u16string& path) {
    // No separator is inserted, so the path brings its own leading slash.
    return Settings().supportSite + path;
}

bool OpenServicePresentationPage() {
    return OpenPage(SupportAddress(u"/logiciel/redirect/?origine=whatisonline"));
}

} // namespace nubilo

SimpleMessageDlg::SimpleMessageDlg(HWND parent, int messageId, int code)
    : CBaseDlg(118, parent), messageId_(messageId), code_(code) {}

void SimpleMessageDlg::OnInit() {
    SetWindowTextW(Window(), nubilo::Text(4390).c_str());
    SetItemText(IDOK, nubilo::Text(okTextId_));
    std::u16string message = nubilo::Text(messageId_);
    if (code_ != 0) {
        ShowWindow(GetDlgItem(Window(), SupportLink), SW_SHOW);
        SetItemText(SupportLink, nubilo::Text(1058));
        SetItemFont(SupportLink, linkFont_);
        // The cast shows negative codes as their 32-bit pattern: -1 is appended as (0xffffffff), 5
        // as (0x00000005). A zero code adds nothing and leaves the link control untouched.
        message += platform::Format(u"(0x%08x)", static_cast<unsigned>(code_));
    }
    SetItemText(MessageText, message);
}

INT_PTR SimpleMessageDlg::OnMessage(UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && LOWORD(wParam) == SupportLink) {
        // Opening the contact page does not end the dialog.
        nubilo::OpenPage(nubilo::SupportAddress(u"/client/contact.jsp"));
        return TRUE;
    }
    return 0;
}

OnlineEula::OnlineEula(HWND parent, int onlineProvider) : CBaseDlg(113, parent), onlineProvider_(onlineProvider) {}

void OnlineEula::OnInit() {
    HWND edit = GetDlgItem(Window(), TermsText);
    SkinEnableScrollBars(edit, FALSE);
    SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
    if (onlineProvider_ == 2)
        SetItemText(TermsText, nubilo::Text(4676) + u"\r\n" + nubilo::Text(4689));
    else
        SetItemText(TermsText, nubilo::Text(4481));
    SetItemText(TermsButton, nubilo::Text(561));
    InvalidateRect(Window(), nullptr, TRUE);
}

INT_PTR OnlineEula::OnMessage(UINT message, WPARAM wParam, LPARAM) {
    // Applied again on each message that gets here, before the message is looked at.
    SkinEnableScrollBars(GetDlgItem(Window(), TermsText), FALSE);
    if (message == WM_COMMAND && LOWORD(wParam) == TermsButton) {
        if (CanClose())
            EndWith(IDCANCEL);
        return TRUE;
    }
    return 0;
}

INT_PTR ShowSimpleMessage(HWND parent, int messageId, int code) {
    INT_PTR result = 0;
    {
        // The inner scope destroys the dialog, and so puts the skin back and frees the fonts,
        // before the current dialog is cleared. A dialog that calls this must make itself current
        // again afterwards, or its messages go unanswered.
        SimpleMessageDlg dialog(parent, messageId, code);
        result = dialog.DoModal();
    }
    nubilo::State().currentDialog = nullptr;
    return result;
}
