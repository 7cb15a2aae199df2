#pragma once

// The program's folder picker over the window layer's folder browser: it opens on the
// initial folder (or the current directory) and takes only existing file-system folders
// that are not shortcuts (symbolic links).

#include "platform/ui/core/window_types.h"
#include "tessaro/interfaces/folder_picker.h"

#include <string>

class CDirDialog {
public:
    CDirDialog() = default;
    explicit CDirDialog(HWND owner) : m_hwndOwner(owner) {}
    virtual ~CDirDialog() = default;

    // True when the user chose a folder and its path could be read (then kept in
    // m_strSelDir); false leaves m_strSelDir as it was.
    BOOL GetFolder(BOOL extended = TRUE);

    std::u16string m_strSelDir;
    std::u16string m_strInitDir;
    std::u16string m_strTitle;
    HWND m_hwndOwner = nullptr;
};

// The folder browser a CDirDialog has open, so that the tray hides and shows it with
// the program's windows; null while none is open.
HWND OpenFolderBrowseWindow();

// The controller's folder picker: a CDirDialog with the title and initial folder.
class DirDialogFolderPicker : public IFolderPicker {
public:
    bool PickFolder(std::u16string& chosen, const std::u16string& title, HWND parent,
                    const std::u16string& initialFolder) override;
};
