#pragma once

// The program's file choosers. CTolvaneFileDialog drives the classic chooser
// with a large result buffer and one "All Files (*.*)" filter; CVistaFileDialog
// uses the newer item choosers where the system offers them (registered below;
// none here) and falls back to the classic one otherwise. Both end as a cancel
// when the application is told to exit.
//
// Result form of DoModalOpenFile: one element is the full path of one file; two
// or more are a folder followed by the bare names of the chosen files in it.

#include "platform/ui/shell/cfile_dialog.h"
#include "tessaro/interfaces/observer.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

inline constexpr DWORD TolvaneFileBufferSize = 130500;
inline constexpr DWORD TolvaneMultipleFlags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_ENABLEHOOK;

class CTolvaneFileDialog : public CFileDialog, public Observer {
public:
    CTolvaneFileDialog(BOOL open, const std::u16string& title, const std::u16string& initialFolder, CWnd* parent);
    ~CTolvaneFileDialog() override;

    // 0 when the user chose (the list then gets the result form above), 1 otherwise.
    virtual int DoModalOpenFile(bool multiple, std::list<std::u16string>& chosen);
    // 0 with the chosen full path, 1 otherwise.
    virtual int DoModalSaveFile(const std::u16string& proposedName, std::u16string& chosen);

    void Update(Observable* source, INotification* notification) override;

    // The classic chooser's buffer read back: a folder and names, each ended by a
    // zero and the list by a second one, or one full path.
    static std::list<std::u16string> ParseChosenFiles(const char16_t* buffer, std::size_t size);

protected:
    std::unique_ptr<char16_t[]> cBuffer;
    std::u16string cInitialFolder;
};

// The newer item choosers; the program registers none where the system has none.
class IItemFileDialogs {
public:
    virtual ~IItemFileDialogs() = default;
    // The chosen items' file-system paths (an item without one is left out); false on
    // cancel or failure.
    virtual bool Open(const std::u16string& title, bool multiple, HWND owner, std::vector<std::u16string>& paths) = 0;
    // Opening at `folder` (empty: the chooser's default place) with the proposed name.
    virtual bool Save(const std::u16string& folder, const std::u16string& name, HWND owner, std::u16string& path) = 0;
};
void RegisterItemFileDialogs(IItemFileDialogs* dialogs);
IItemFileDialogs* RegisteredItemFileDialogs();

class CVistaFileDialog : public CTolvaneFileDialog {
public:
    CVistaFileDialog(BOOL open, const std::u16string& title, const std::u16string& initialFolder, CWnd* parent);

    int DoModalOpenFile(bool multiple, std::list<std::u16string>& chosen) override;
    int DoModalSaveFile(const std::u16string& proposedName, std::u16string& chosen) override;

private:
    std::u16string cTitle;
    CWnd* cParent;
};

// A list of full paths rewritten in place as the folder of the first path, then the
// name of every path (the main list does the same with dropped files).
void FolderThenNames(std::list<std::u16string>& paths);
