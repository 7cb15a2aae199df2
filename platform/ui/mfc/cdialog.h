#pragma once

// The MFC shape of a dialog over a template from the resources. DoModal runs
// the modal loop (messages pass PreTranslateMessage first) and answers the
// EndDialog code, -1 when the dialog could not be made. OnInitDialog loads
// the controls from the members; OnOK saves them back (and stays open when a
// field fails to validate) before ending with IDOK.

#include "platform/ui/mfc/cwnd.h"

class CDialog : public CWnd {
public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);

    virtual INT_PTR DoModal();
    using CWnd::Create;
    // Modeless; the dialog shows when its template says WS_VISIBLE.
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* message) override;

    UINT m_nIDHelp = 0;
    UINT m_lpszTemplateName = 0; // the template id
    CWnd* m_pParentWnd = nullptr;

protected:
    DECLARE_MESSAGE_MAP()

private:
    HWND CreateFromTemplate(HWND parent);
};

// The dialog procedure of CDialog windows: WM_INITDIALOG reaches OnInitDialog.
INT_PTR CALLBACK AfxDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
