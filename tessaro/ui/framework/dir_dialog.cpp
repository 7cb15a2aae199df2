/*
 * Runs the folder browser as a modal call and turns the item it returns into a path. GetFolder
 * passes its start folder through the browser's lParam. While SHBrowseForFolderW runs,
 * BrowseCallback selects that folder and turns OK off for items that Acceptable rejects. The
 * callback also records the dialog in openBrowser, an unlocked file-level handle that
 * OpenFolderBrowseWindow reads and OpenBrowserScope puts back when the call returns.
 */
#include "tessaro/ui/framework/dir_dialog.h"

#include "platform/places/places.h"
#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/shell/file_info.h"
#include "platform/ui/shell/folder_browser.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// Counts the terminating zero. SHGetPathFromIDListW is given no length, so every buffer passed to
// it has this size.
constexpr std::size_t kPathCharacters = 2082;

// Borrows the string: it is a local of GetFolder, which outlives the modal call.
struct BrowseState {
    const std::u16string* start;
};

HWND openBrowser = nullptr;

// The browser open while a GetFolder runs; the one open before it again afterwards
// (a picker opened from a picker's owner while the first is open).
class OpenBrowserScope {
public:
    // Only remembers the handle; the new one arrives later, with BFFM_INITIALIZED.
    OpenBrowserScope() : before_(openBrowser) {}
    ~OpenBrowserScope() { openBrowser = before_; }
    OpenBrowserScope(const OpenBrowserScope&) = delete;
    OpenBrowserScope& operator=(const OpenBrowserScope&) = delete;

private:
    HWND before_;
};

bool Acceptable(PCIDLIST_ABSOLUTE item) {
    WCHAR path[kPathCharacters] = {};
    // Items without a file-system path, such as virtual folders, stop here.
    if (!item || !SHGetPathFromIDListW(item, path) || path[0] == 0)
        return false;
    std::error_code error;
    // With an error code, exists returns false on failure instead of throwing through the
    // browser's callback.
    if (!std::filesystem::exists(platform::ToLinuxPath(path), error))
        return false;
    SHFILEINFOW info{};
    // SHGFI_PIDL makes the first argument an item list, hence the cast.
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(item), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_ATTRIBUTES);
    return (info.dwAttributes & SFGAO_LINK) == 0;
}

int BrowseCallback(HWND dialog, UINT message, LPARAM lParam, LPARAM data) {
    const auto& state = *reinterpret_cast<const BrowseState*>(data);
    if (message == BFFM_INITIALIZED) {
        openBrowser = dialog;
        // No "?" button in the title bar.
        SetWindowLongPtrW(dialog, GWL_STYLE, GetWindowLongPtrW(dialog, GWL_STYLE) & ~LONG_PTR{DS_CONTEXTHELP});
        SetWindowLongPtrW(dialog, GWL_EXSTYLE, GetWindowLongPtrW(dialog, GWL_EXSTYLE) & ~LONG_PTR{WS_EX_CONTEXTHELP});
        // TRUE says that lParam is a path string, not an item list.
        if (!state.start->empty())
            SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(state.start->c_str()));
    } else if (message == BFFM_SELCHANGED) {
        // OK is only ever turned off here; for an acceptable item it stays as the browser set it.
        if (!Acceptable(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam)))
            SendMessageW(dialog, BFFM_ENABLEOK, 0, 0);
    }
    return 0;
}

} // namespace

HWND OpenFolderBrowseWindow() {
    // The handle can outlive its window between the dialog's destruction and the end of the scope
    // in GetFolder.
    return openBrowser != nullptr && IsWindow(openBrowser) ? openBrowser : nullptr;
}

BOOL CDirDialog::GetFolder(BOOL extended) {
    std::u16string start = m_strInitDir;
    if (start.empty()) {
        std::error_code error;
        const auto current = std::filesystem::current_path(error);
        // On failure start stays empty and the callback selects nothing.
        if (!error)
            start = platform::ToWindowsPath(current);
    }
    // Leaves room for the terminator: 3000 characters become 2081.
    if (start.size() >= kPathCharacters)
        start.resize(kPathCharacters - 1);
    BrowseState state{&start};
    std::vector<WCHAR> name(kPathCharacters, 0);
    BROWSEINFOW info{};
    info.hwndOwner = m_hwndOwner;
    info.lpszTitle = m_strTitle.c_str();
    info.pszDisplayName = name.data();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_RETURNFSANCESTORS;
    if (extended)
        info.ulFlags |= BIF_EDITBOX | BIF_VALIDATE | BIF_NEWDIALOGSTYLE;
    info.lpfn = BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(&state);
    PIDLIST_ABSOLUTE chosen = nullptr;
    {
        OpenBrowserScope scope;
        chosen = SHBrowseForFolderW(&info);
    }
    // Null means that nothing was chosen, as on Cancel.
    if (!chosen)
        return FALSE;
    std::vector<WCHAR> path(kPathCharacters, 0);
    const BOOL read = SHGetPathFromIDListW(chosen, path.data());
    if (read)
        m_strSelDir = path.data();
    // The caller owns the returned item list, so it is freed even when its path could not be read,
    // and only after that attempt.
    LPMALLOC allocator = nullptr;
    if (SHGetMalloc(&allocator) == S_OK && allocator) {
        allocator->Free(chosen);
        allocator->Release();
    }
    return read;
}

bool DirDialogFolderPicker::PickFolder(std::u16string& chosen, const std::u16string& title, HWND parent,
                                       const std::u16string& initialFolder) {
    CDirDialog dialog(parent);
    dialog.m_strTitle = title;
    dialog.m_strInitDir = initialFolder;
    if (!dialog.GetFolder())
        return false;
    chosen = dialog.m_strSelDir;
    return true;
}
