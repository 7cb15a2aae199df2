/*
 * Creates dialogs from resource templates, modal or modeless, and ties each window to its CDialog
 * object. The dialog procedure passes WM_INITDIALOG to OnInitDialog, while the message map sends
 * the OK and Cancel commands to their handlers. UpdateData moves values between members and
 * controls, and EndDialog sets the code that DoModal returns.
 */
#include "platform/ui/mfc/cdialog.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/mfc/cwin_app.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

INT_PTR CALLBACK AfxDlgProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG)
        return FALSE;
    // The object is looked up by handle, so it must already be attached when WM_INITDIALOG
    // arrives. A window without a CDialog gets TRUE, which leaves the focus to the system.
    auto* object = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(dialog));
    return object != nullptr ? object->OnInitDialog() : TRUE;
}

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_lpszTemplateName(templateId), m_pParentWnd(parent) {}

HWND CDialog::CreateFromTemplate(HWND parent) {
    // CreateDialogParamW sends WM_INITDIALOG before it returns, so the object has to be attached
    // during the call, not after it.
    HWND dialog = CreateAttached([&] {
        return CreateDialogParamW(nullptr,
                                  MAKEINTRESOURCEW(static_cast<WORD>(m_lpszTemplateName)), parent,
                                  AfxDlgProc, 0);
    });
    return dialog;
}

INT_PTR CDialog::DoModal() {
    HWND parent = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
    if (parent == nullptr && AfxGetMainWnd() != nullptr)
        parent = AfxGetMainWnd()->m_hWnd;
    // Before the program has a main window (its set-up wizard), the window the user works
    // in owns the dialog: it opens over it and the user answers it before going on there.
    if (parent == nullptr)
        parent = ::GetActiveWindow();
    HWND dialog = CreateFromTemplate(parent);
    if (dialog == nullptr)
        return -1;
    // A message that the pre-translate walk consumes is reported as handled to the loop.
    const INT_PTR result = platform::RunModalLoop(dialog, [dialog](MSG& message) {
        return CWnd::WalkPreTranslateTree(dialog, &message) != FALSE;
    });
    // A handler may have destroyed the window already, hence the check.
    if (IsWindow(dialog))
        ::DestroyWindow(dialog);
    return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_lpszTemplateName = templateId;
    m_pParentWnd = parent;
    return CreateFromTemplate(parent != nullptr ? parent->m_hWnd : nullptr) != nullptr ? TRUE
                                                                                        : FALSE;
}

void CDialog::EndDialog(int result) {
    ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    // No UpdateData here, so the members keep the values they had before the user's edits.
    EndDialog(IDCANCEL);
}

BOOL CDialog::PreTranslateMessage(MSG* message) {
    // Gives the dialog its keyboard handling, such as Tab, Enter and Escape.
    return IsDialogMessageW(m_hWnd, message);
}
