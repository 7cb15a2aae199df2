/*
 * Runs the common open and save dialogs on behalf of an object. The constructor fills m_ofn with
 * pointers into the object's own strings and buffers, DoModal adds owner and hook, HookProcedure
 * attaches the object to the window, and the getters read the result from m_ofn.
 */
#include "platform/ui/shell/cfile_dialog.h"

#include "platform/ui/mfc/cwin_app.h"

#include <algorithm>

CFileDialog::CFileDialog(BOOL openFileDialog, LPCWSTR defaultExtension, LPCWSTR fileName, DWORD flags,
                         LPCWSTR filter, CWnd* parent, DWORD, BOOL)
    : m_bOpenFileDialog(openFileDialog) {
    m_pParentWnd = parent;
    if (filter != nullptr) {
        filter_ = filter;
        // The dialog wants null-separated strings ended by an empty one. The null added below,
        // with the string's own terminator, ends the list even for "Text|*.txt", which has no
        // closing bars.
        std::replace(filter_.begin(), filter_.end(), u'|', u'\0');
        filter_ += u'\0';
    }
    if (defaultExtension != nullptr)
        defaultExtension_ = defaultExtension;
    if (fileName != nullptr) {
        const std::u16string name = fileName;
        // A longer name is cut, which leaves the last place for the terminating null.
        std::copy_n(name.begin(), std::min<std::size_t>(name.size(), MAX_PATH - 1), fileBuffer_);
    }
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.lpstrFile = fileBuffer_;
    m_ofn.nMaxFile = MAX_PATH;
    m_ofn.lpstrFileTitle = titleBuffer_;
    m_ofn.nMaxFileTitle = MAX_PATH;
    m_ofn.lpstrFilter = filter_.empty() ? nullptr : filter_.c_str();
    m_ofn.lpstrDefExt = defaultExtension_.empty() ? nullptr : defaultExtension_.c_str();
    m_ofn.Flags = flags | OFN_ENABLEHOOK | OFN_EXPLORER;
}

INT_PTR CFileDialog::DoModal() {
    HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
    if (owner == nullptr && AfxGetMainWnd() != nullptr)
        owner = AfxGetMainWnd()->m_hWnd;
    m_ofn.hwndOwner = owner;
    // The hook is ours whatever the caller's flags say: it attaches this object.
    m_ofn.Flags |= OFN_ENABLEHOOK;
    m_ofn.lpfnHook = &CFileDialog::HookProcedure;
    m_ofn.lCustData = reinterpret_cast<LPARAM>(this);
    const BOOL chosen = m_bOpenFileDialog ? GetOpenFileNameW(&m_ofn) : GetSaveFileNameW(&m_ofn);
    if (m_hWnd != nullptr)
        Detach();
    return chosen ? IDOK : IDCANCEL;
}

UINT_PTR CFileDialog::HookProcedure(HWND child, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_INITDIALOG)
        return FALSE;
    // For WM_INITDIALOG lParam points to the OPENFILENAMEW, whose lCustData is the object DoModal
    // stored.
    auto* dialog = reinterpret_cast<CFileDialog*>(reinterpret_cast<LPOPENFILENAMEW>(lParam)->lCustData);
    dialog->SubclassWindow(child);
    return dialog->OnInitDialog();
}

BOOL CFileDialog::OnInitDialog() {
    return TRUE;
}

std::u16string CFileDialog::GetPathName() const {
    return std::u16string(m_ofn.lpstrFile != nullptr ? m_ofn.lpstrFile : u"");
}

std::u16string CFileDialog::GetFileName() const {
    const std::u16string path = GetPathName();
    // substr throws when it starts past the end, hence the limit. In "/a/b.txt" an offset of 3
    // gives "b.txt".
    return path.substr(std::min<std::size_t>(m_ofn.nFileOffset, path.size()));
}

std::u16string CFileDialog::GetFileExt() const {
    // 0 stands for no extension; used as an offset it would return the whole path.
    if (m_ofn.nFileExtension == 0)
        return {};
    const std::u16string path = GetPathName();
    return path.substr(std::min<std::size_t>(m_ofn.nFileExtension, path.size()));
}
