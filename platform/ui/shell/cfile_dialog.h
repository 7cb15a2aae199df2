#pragma once

// The MFC shape of the file chooser (platform/ui/shell/file_dialog.h): the
// record in m_ofn, filled by the constructor and open to the caller; DoModal
// runs the chooser with this object attached to its hook child, so that
// OnInitDialog runs once it stands and GetParent() is the chooser itself.

#include "platform/ui/mfc/cdialog.h"
#include "platform/ui/shell/file_dialog.h"

#include <string>

class CFileDialog : public CDialog {
public:
    // `filter` in MFC's form: "Text (*.txt)|*.txt|All Files (*.*)|*.*||".
    explicit CFileDialog(BOOL openFileDialog, LPCWSTR defaultExtension = nullptr,
                         LPCWSTR fileName = nullptr, DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         LPCWSTR filter = nullptr, CWnd* parent = nullptr, DWORD size = 0,
                         BOOL vistaStyle = TRUE);

    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;

    // The chosen file's full path, name and extension (the first file of several).
    std::u16string GetPathName() const;
    std::u16string GetFileName() const;
    std::u16string GetFileExt() const;

    OPENFILENAMEW m_ofn{};

protected:
    BOOL m_bOpenFileDialog;

private:
    static UINT_PTR HookProcedure(HWND child, UINT message, WPARAM wParam, LPARAM lParam);

    std::u16string filter_;
    std::u16string defaultExtension_;
    WCHAR fileBuffer_[MAX_PATH] = {};
    WCHAR titleBuffer_[MAX_PATH] = {};
};
