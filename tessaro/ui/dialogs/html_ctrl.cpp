/*
 * Puts a web view where a dialog has a static placeholder and turns its navigation events into
 * program actions. Before a navigation the address is checked for the command prefix; a match is
 * run and the navigation cancelled, anything else goes on untouched. The completion events only
 * raise flags, so whoever waits for a page has to lower them before loading it.
 */
#include "tessaro/ui/dialogs/html_ctrl.h"

#include "platform/ui/controls/tooltip_messages.h"
#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/message_box.h"
#include "platform/ui/core/text_case.h"
#include "platform/ui/core/window.h"
#include "platform/ui/mfc/app_access.h"
#include "platform/ui/mfc/cstatic.h"

namespace {

// One sound shared by all views, built on first use; an empty function means silence.
std::function<void()>& InformationSound() {
    static std::function<void()> sound;
    return sound;
}

} // namespace

BEGIN_MESSAGE_MAP(CHtmlCtrl, CHtmlView)
ON_MESSAGE(WM_MOUSEACTIVATE, &CHtmlCtrl::OnMouseActivate)
END_MESSAGE_MAP()

CHtmlCtrl::CHtmlCtrl() = default;

void CHtmlCtrl::SetInformationSound(std::function<void()> sound) { InformationSound() = std::move(sound); }

BOOL CHtmlCtrl::CreateFromStatic(UINT id, CWnd* parent) {
    if (parent == nullptr)
        return FALSE;
    CStatic placeholder;
    if (!placeholder.SubclassDlgItem(id, parent))
        return FALSE;
    // The rectangle must be read while the placeholder still exists, and the placeholder must be
    // gone before Create so that its id is free for the view.
    RECT place{};
    placeholder.GetWindowRect(&place);
    POINT corner{place.left, place.top};
    parent->ScreenToClient(&corner);
    const RECT inParent{corner.x, corner.y, corner.x + (place.right - place.left),
                        corner.y + (place.bottom - place.top)};
    placeholder.DestroyWindow();
    return Create(nullptr, nullptr, WS_VISIBLE | WS_HSCROLL, inParent, parent, id, nullptr);
}

void CHtmlCtrl::OnBeforeNavigate2(LPCWSTR url, DWORD, LPCWSTR, std::vector<BYTE>&, LPCWSTR, BOOL* cancel) {
    const std::u16string address = url != nullptr ? url : u"";
    if (address.size() >= 4 && platform::FoldCase(address.substr(0, 4)) == platform::FoldCase(u"app:")) {
        // Only the prefix ignores case: APP:Beep plays the sound, while app:beep ends in the
        // message box.
        OnAppCmd(address.substr(4));
        *cancel = TRUE;
    }
}

void CHtmlCtrl::OnAppCmd(const std::u16string& command) {
    if (command == u"Minimise") {
        if (CWnd* main = AfxGetMainWnd())
            main->ShowWindow(SW_MINIMIZE);
        return;
    }
    if (command == u"Beep") {
        if (InformationSound())
            InformationSound()();
        return;
    }
    MessageBoxW(m_hWnd, command.c_str(), u"Unexpected Command", MB_ICONQUESTION);
}

void CHtmlCtrl::OnCommandStateChange(long command, BOOL enable) {
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_HTML_COMMAND_STATE, static_cast<WPARAM>(command), static_cast<LPARAM>(enable));
}

void CHtmlCtrl::OnDownloadComplete() { cDownloadComplete.store(true); }

void CHtmlCtrl::OnDocumentComplete(LPCWSTR) { cDocumentComplete.store(true); }

void CHtmlCtrl::OnStatusTextChange(LPCWSTR) {}

LRESULT CHtmlCtrl::OnMouseActivate(WPARAM wParam, LPARAM lParam) {
    // The high word holds the mouse message that caused the activation.
    const UINT button = HIWORD(lParam);
    if (button == WM_RBUTTONDOWN || button == WM_RBUTTONUP)
        return MA_NOACTIVATE;
    return DefWindowProcW(m_hWnd, WM_MOUSEACTIVATE, wParam, lParam);
}
