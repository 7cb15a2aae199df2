/*
 * Runs a modal dialog in which the user browses folders and picks file names, and writes the
 * choice into the caller's record. RunChooser keeps the state in a Chooser on its stack;
 * ChooserProcedure stores its address in the dialog on WM_INITDIALOG and hands it to the helpers.
 * Show refills the list whenever the folder changes. Selected files are copied into the name
 * field, and ConfirmChoice reads that field alone, so typed and selected names take the same way
 * through Acceptable and Write. A refused choice leaves the dialog open, and a failed write ends
 * it with an error that RunChooser moves to lastError.
 */
#include "platform/ui/shell/file_dialog.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_box.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Result of the latest run on this thread; RunChooser resets it at the start, so an old error does
// not outlive the next call.
thread_local DWORD lastError = 0;

constexpr char16_t HookProperty[] = u"FileDialogHook";

// State of one run. It lives in RunChooser's frame, which outlasts the modal dialog, so the raw
// pointer kept in the window stays valid.
struct Chooser {
    // Belongs to the caller; Write changes its buffers and offsets.
    LPOPENFILENAMEW record = nullptr;
    bool save = false;
    std::u16string folder; // the program's form, without a trailing separator but for a root
    std::vector<std::u16string> patterns;
    // Set by Write when the result does not fit; still 0 after a cancel.
    DWORD error = 0;
};

// Valid once WM_INITDIALOG has stored the pointer; ChooserProcedure checks for 0 before calling
// it.
Chooser& ChooserOf(HWND dialog) {
    return *reinterpret_cast<Chooser*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

std::u16string WindowText(HWND window) {
    // One extra place for the terminator GetWindowTextW writes; the resize then cuts the text to
    // the length it reports.
    std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Texts ended by zeros, the list by a second zero.
std::vector<std::u16string> ZeroSeparated(LPCWSTR list) {
    std::vector<std::u16string> texts;
    if (list == nullptr)
        return texts;
    // Each step skips a text and its zero, so an empty text is what ends the list.
    for (const char16_t* text = list; *text != u'\0'; text += texts.back().size() + 1)
        texts.emplace_back(text);
    return texts;
}

// The patterns of the chosen filter ("*.txt;*.log"); every file without one.
std::vector<std::u16string> PatternsOf(const OPENFILENAMEW& record) {
    const std::vector<std::u16string> filter = ZeroSeparated(record.lpstrFilter);
    // The index is 1-based and 0 counts as 1. Pair p has its label at 2p and its patterns at 2p +
    // 1, so index 2 reads text 3; an index past the last pair falls back to "*".
    const std::size_t pair = record.nFilterIndex > 0 ? record.nFilterIndex - 1 : 0;
    if (2 * pair + 1 >= filter.size())
        return {u"*"};
    std::vector<std::u16string> patterns;
    const std::u16string& text = filter[2 * pair + 1];
    // "*.txt;*.log" is cut at 0 to 5 and 6 to 11; the last start, 12, lies past the size of 11 and
    // ends the loop.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(u';', start), text.size());
        std::u16string pattern = text.substr(start, end - start);
        // "*.*" names every file, those without a dot among them.
        patterns.push_back(pattern == u"*.*" ? u"*" : pattern);
        start = end + 1;
    }
    return patterns;
}

// True when one pattern fits, whatever the case of the letters: "*.TXT" takes "a.txt". Names
// arrive as the UTF-8 bytes of the file system, so the pattern is converted rather than the name.
bool Matches(const Chooser& chooser, const std::string& name) {
    return std::any_of(chooser.patterns.begin(), chooser.patterns.end(), [&](const std::u16string& pattern) {
        return ::fnmatch(platform::Utf16ToUtf8(pattern).c_str(), name.c_str(), FNM_CASEFOLD) == 0;
    });
}

// Takes both "C:" and "C:\" as a root.
bool IsRoot(const std::u16string& folder) {
    return folder.size() <= 3 && folder.size() >= 2 && folder[1] == u':';
}

// The folder must not be empty, since its last character is read. A root already ends in a
// separator, so "C:\" and "a" give "C:\a" without doubling it.
std::u16string Join(const std::u16string& folder, const std::u16string& name) {
    return folder.back() == u'\\' ? folder + name : folder + u'\\' + name;
}

// A drive letter or a leading separator is enough; other names are taken relative to the folder
// shown.
bool IsAbsolute(const std::u16string& name) {
    return (name.size() >= 2 && name[1] == u':') || (!name.empty() && name[0] == u'\\');
}

std::u16string Resolve(const Chooser& chooser, const std::u16string& name) {
    return IsAbsolute(name) ? name : Join(chooser.folder, name);
}

bool IsFolder(const std::u16string& path) {
    // With an error code the query answers false for a missing or unreadable path instead of
    // throwing.
    std::error_code error;
    return fs::is_directory(platform::ToLinuxPath(path), error);
}

bool IsFile(const std::u16string& path) {
    std::error_code error;
    return fs::is_regular_file(platform::ToLinuxPath(path), error);
}

void AddEntry(HWND list, const std::u16string& text) {
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Shows a folder: "[..]" above a root, then its folders, then its files, each by name.
void Show(HWND dialog, Chooser& chooser, const std::u16string& folder) {
    chooser.folder = folder;
    SetDlgItemTextW(dialog, FileDialogFolderId, folder.c_str());
    HWND list = GetDlgItem(dialog, FileDialogListId);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    std::vector<std::u16string> folders;
    std::vector<std::u16string> files;
    std::error_code error;
    // A folder that cannot be read sets the error and ends the loop, which leaves the list with
    // "[..]" at most.
    for (fs::directory_iterator entry(platform::ToLinuxPath(folder), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // Kept apart from the loop's error, so one entry whose kind cannot be read does not end
        // the listing.
        std::error_code kindError;
        // A name that is no UTF-8 text has no path the program could give back.
        if (name.empty() || name[0] == '.' || !platform::IsValidUtf8(name))
            continue;
        if (fs::is_directory(entry->path(), kindError))
            folders.push_back(platform::Utf8ToUtf16(name));
        else if (Matches(chooser, name))
            files.push_back(platform::Utf8ToUtf16(name));
    }
    // Compares code units, so capitals come before small letters.
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    if (!IsRoot(folder))
        AddEntry(list, u"[..]");
    for (const std::u16string& name : folders)
        AddEntry(list, u"[" + name + u"]");
    for (const std::u16string& name : files)
        AddEntry(list, name);
}

std::u16string ParentOf(const std::u16string& folder) {
    const std::size_t last = folder.find_last_of(u'\\');
    if (last == std::u16string::npos)
        return folder;
    // A separator at index 2 or before belongs to the root and is kept: "C:\docs" gives "C:\",
    // while "C:\docs\sub" gives "C:\docs".
    return last <= 2 ? folder.substr(0, 3) : folder.substr(0, last);
}

// Opens a folder entry: "[..]" the folder above, "[name]" the one below.
void Open(HWND dialog, Chooser& chooser, const std::u16string& entry) {
    // The brackets are cut off before joining: "[sub]" has five characters, and the three from
    // index 1 are "sub".
    if (entry == u"[..]")
        Show(dialog, chooser, ParentOf(chooser.folder));
    else
        Show(dialog, chooser, Join(chooser.folder, entry.substr(1, entry.size() - 2)));
}

std::vector<std::u16string> SelectedEntries(HWND list) {
    const auto count = static_cast<int>(SendMessageW(list, LB_GETSELCOUNT, 0, 0));
    // A list without multiple selection answers LB_GETSELCOUNT with a negative error, which counts
    // as nothing selected.
    std::vector<int> indexes(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0)
        SendMessageW(list, LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(indexes.data()));
    std::vector<std::u16string> entries;
    for (int index : indexes) {
        std::u16string text(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, index, 0)) + 1, u'\0');
        text.resize(static_cast<std::size_t>(
            SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()))));
        entries.push_back(text);
    }
    return entries;
}

bool IsFolderEntry(const std::u16string& entry) {
    return entry.size() >= 2 && entry.front() == u'[' && entry.back() == u']';
}

// The selected files into the name field, quoted when there are several.
void SelectionChanged(HWND dialog, const Chooser& chooser) {
    std::vector<std::u16string> files;
    for (const std::u16string& entry : SelectedEntries(GetDlgItem(dialog, FileDialogListId))) {
        if (!IsFolderEntry(entry))
            files.push_back(entry);
    }
    // Selecting only folders leaves a name already typed as it is.
    if (files.empty())
        return;
    // Without OFN_ALLOWMULTISELECT only the first selected file is named, because ConfirmChoice
    // would refuse several.
    const bool several = files.size() > 1 && (chooser.record->Flags & OFN_ALLOWMULTISELECT) != 0;
    std::u16string text = files.front();
    if (several) {
        text.clear();
        for (const std::u16string& name : files)
            text += (text.empty() ? u"\"" : u" \"") + name + u"\"";
    }
    SetDlgItemTextW(dialog, FileDialogNameId, text.c_str());
}

// `"a" "b"` is two names; anything else one.
std::vector<std::u16string> NamesIn(const std::u16string& text) {
    std::vector<std::u16string> names;
    // Without quotes the whole text is one name, so blanks need no quoting.
    if (text.find(u'"') == std::u16string::npos) {
        if (!text.empty())
            names.push_back(text);
        return names;
    }
    for (std::size_t open = text.find(u'"'); open != std::u16string::npos;) {
        const std::size_t close = text.find(u'"', open + 1);
        // A quote that is never closed ends the reading; the names found before it are kept.
        if (close == std::u16string::npos)
            break;
        if (close > open + 1)
            names.push_back(text.substr(open + 1, close - open - 1));
        open = text.find(u'"', close + 1);
    }
    return names;
}

std::u16string WithDefaultExtension(const OPENFILENAMEW& record, const std::u16string& path) {
    if (record.lpstrDefExt == nullptr || *record.lpstrDefExt == u'\0')
        return path;
    // Without a separator find_last_of gives npos, and adding 1 wraps to 0, the start of the text.
    // Searching from the name on ignores dots in folders: "C:\v1.2\report" still gets the
    // extension.
    const std::size_t name = path.find_last_of(u'\\') + 1;
    if (path.find(u'.', name) != std::u16string::npos)
        return path;
    return path + u"." + record.lpstrDefExt;
}

// Checks each path against the caller's flags and asks before replacing a file. False means the
// chooser stays open for another try.
bool Acceptable(HWND dialog, const Chooser& chooser, const std::vector<std::u16string>& paths) {
    const DWORD flags = chooser.record->Flags;
    for (const std::u16string& path : paths) {
        // For "C:\a.txt" the last separator is at 2, and the minimum of 3 keeps the root's
        // separator, so "C:\" is tested rather than "C:".
        const std::size_t last = path.find_last_of(u'\\');
        if (last != std::u16string::npos && !IsFolder(path.substr(0, std::max<std::size_t>(last, 3))) &&
            (flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)))
            return false;
        if (!chooser.save && (flags & OFN_FILEMUSTEXIST) && !IsFile(path))
            return false;
        // Asked for each existing file; an answer other than Yes refuses the whole choice.
        if (chooser.save && (flags & OFN_OVERWRITEPROMPT) && IsFile(path)) {
            const std::u16string question = path.substr(last + 1) + u" already exists.\nDo you want to replace it?";
            if (MessageBoxW(dialog, question.c_str(), u"ConfirmChoice Save As", MB_YESNO | MB_ICONWARNING) != IDYES)
                return false;
        }
    }
    return true;
}

template <typename Text>
bool Fits(const OPENFILENAMEW& record, const Text& text) {
    // The text already contains its closing zeros, so a size equal to nMaxFile still fits.
    return record.lpstrFile != nullptr && text.size() <= record.nMaxFile;
}

// Fills the caller's buffer; false (with the length needed in its first
// character) when it is too small.
bool Write(Chooser& chooser, const std::vector<std::u16string>& paths) {
    OPENFILENAMEW& record = *chooser.record;
    std::u16string result;
    const bool several = paths.size() > 1;
    // Several files give the folder, then bare names, then an extra zero, as in "C:\docs",
    // "a.txt", "b.txt", "". A single path has just its own zero, even when it was typed in quotes.
    if (several) {
        result = chooser.folder + u'\0';
        for (const std::u16string& path : paths)
            result += path.substr(path.find_last_of(u'\\') + 1) + u'\0';
        result += u'\0';
    } else {
        result = paths.front() + u'\0';
    }
    if (!Fits(record, result)) {
        // The length includes the zeros and is capped at 0xFFFF, the most one 16-bit character can
        // hold. A null buffer gets the same error but no length.
        if (record.lpstrFile != nullptr && record.nMaxFile >= 1)
            record.lpstrFile[0] = static_cast<WCHAR>(std::min<std::size_t>(result.size(), 0xFFFF));
        chooser.error = FNERR_BUFFERTOOSMALL;
        return false;
    }
    std::copy(result.begin(), result.end(), record.lpstrFile);
    // With several files the first name follows the folder's zero: "C:\docs" has 7 characters, so
    // the offset is 8. For the single path "C:\docs\a.txt" it is also 8.
    const std::size_t nameStart = several ? chooser.folder.size() + 1 : paths.front().find_last_of(u'\\') + 1;
    record.nFileOffset = static_cast<WORD>(nameStart);
    const std::size_t dot = several ? std::u16string::npos : paths.front().rfind(u'.');
    // In "C:\docs\a.txt" the dot is at 9, so the extension starts at 10. A dot in a folder or at
    // the start of the name does not count, and the field is 0.
    record.nFileExtension = static_cast<WORD>(dot != std::u16string::npos && dot > nameStart ? dot + 1 : 0);
    if (record.lpstrFileTitle != nullptr && record.nMaxFileTitle > 0 && !several) {
        const std::u16string title = paths.front().substr(nameStart);
        // Unlike the path, the title is cut to fit, with room left for its terminator.
        const std::size_t length = std::min<std::size_t>(title.size(), record.nMaxFileTitle - 1);
        std::copy_n(title.begin(), length, record.lpstrFileTitle);
        record.lpstrFileTitle[length] = u'\0';
    }
    return true;
}

// Handles OK and a double click on files. Returning without EndDialog keeps the chooser open,
// which is how an empty field, too many names or an unacceptable path is refused.
void ConfirmChoice(HWND dialog, Chooser& chooser) {
    const std::vector<std::u16string> names = NamesIn(WindowText(GetDlgItem(dialog, FileDialogNameId)));
    if (names.empty())
        return;
    // One name of a folder opens it.
    if (names.size() == 1 && IsFolder(Resolve(chooser, names.front()))) {
        Show(dialog, chooser, Resolve(chooser, names.front()));
        // The field held the folder's name; left there, the next OK would look for it inside the
        // folder just opened.
        SetDlgItemTextW(dialog, FileDialogNameId, u"");
        return;
    }
    if (names.size() > 1 && (chooser.record->Flags & OFN_ALLOWMULTISELECT) == 0)
        return;
    std::vector<std::u16string> paths;
    for (const std::u16string& name : names)
        paths.push_back(chooser.save ? WithDefaultExtension(*chooser.record, Resolve(chooser, name))
                                     : Resolve(chooser, name));
    if (!Acceptable(dialog, chooser, paths))
        return;
    // A result that does not fit still closes the dialog; IDABORT makes RunChooser answer FALSE,
    // and chooser.error tells it from a cancel.
    EndDialog(dialog, Write(chooser, paths) ? IDOK : IDABORT);
}

// A folder in full ("\\" is the root of the current drive, C:).
std::u16string FullFolder(const std::u16string& folder) {
    // The way through the Linux path and back supplies the drive letter.
    return platform::ToWindowsPath(platform::ToLinuxPath(folder));
}

// Tries the caller's initial folder, then the folder of the proposed file, then the current
// directory; one that does not exist is passed over.
std::u16string StartFolder(const OPENFILENAMEW& record) {
    if (record.lpstrInitialDir != nullptr && IsFolder(record.lpstrInitialDir))
        return FullFolder(record.lpstrInitialDir);
    const std::u16string proposed = record.lpstrFile != nullptr ? record.lpstrFile : u"";
    const std::size_t last = proposed.find_last_of(u'\\');
    if (last != std::u16string::npos && IsFolder(proposed.substr(0, last)))
        return FullFolder(proposed.substr(0, last));
    std::error_code error;
    return platform::ToWindowsPath(fs::current_path(error));
}

INT_PTR HookThunk(HWND child, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only WM_INITDIALOG carries the record, so the hook is stored on the child for later
    // messages. Messages that come before it find no property and are answered FALSE.
    if (message == WM_INITDIALOG)
        SetPropW(child, HookProperty, reinterpret_cast<HANDLE>(reinterpret_cast<LPOPENFILENAMEW>(lParam)->lpfnHook));
    auto hook = reinterpret_cast<LPOFNHOOKPROC>(GetPropW(child, HookProperty));
    return hook != nullptr ? static_cast<INT_PTR>(hook(child, message, wParam, lParam)) : FALSE;
}

void MakeHookChild(HWND dialog, LPOPENFILENAMEW record) {
    if ((record->Flags & OFN_ENABLEHOOK) == 0 || record->lpfnHook == nullptr)
        return;
    platform::DialogTemplate empty;
    empty.style = WS_CHILD | DS_CONTROL;
    // The record goes along as the creation parameter, and so reaches the hook as lParam of
    // WM_INITDIALOG.
    platform::CreateDialogFromTemplate(empty, dialog, HookThunk, reinterpret_cast<LPARAM>(record));
}

void InitialiseChooser(HWND dialog, Chooser& chooser) {
    const OPENFILENAMEW& record = *chooser.record;
    if (record.lpstrTitle != nullptr && *record.lpstrTitle != u'\0')
        SetWindowTextW(dialog, record.lpstrTitle);
    else if (chooser.save)
        SetWindowTextW(dialog, u"Save As");
    if (chooser.save)
        SetDlgItemTextW(dialog, IDOK, u"Save");
    // Must come before Show, which filters the files by these patterns.
    chooser.patterns = PatternsOf(record);
    Show(dialog, chooser, StartFolder(record));
    // Just the name is proposed, since StartFolder has already looked at the folder part; without
    // a separator the whole text is the name.
    if (chooser.save && record.lpstrFile != nullptr) {
        const std::u16string proposed = record.lpstrFile;
        SetDlgItemTextW(dialog, FileDialogNameId, proposed.substr(proposed.find_last_of(u'\\') + 1).c_str());
    }
    // Made last, so the hook's WM_INITDIALOG finds the title, list and name field filled.
    MakeHookChild(dialog, chooser.record);
}

INT_PTR ChooserProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // Stored before the controls are filled, so a WM_COMMAND they cause meanwhile already
        // finds its chooser.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        InitialiseChooser(dialog, *reinterpret_cast<Chooser*>(lParam));
        return TRUE;
    }
    if (message != WM_COMMAND || GetWindowLongPtrW(dialog, DWLP_USER) == 0)
        return FALSE;
    Chooser& chooser = ChooserOf(dialog);
    const WORD id = LOWORD(wParam);
    const WORD code = HIWORD(wParam);
    if (id == IDOK) {
        ConfirmChoice(dialog, chooser);
    } else if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
    } else if (id == FileDialogListId && code == LBN_SELCHANGE) {
        SelectionChanged(dialog, chooser);
    } else if (id == FileDialogListId && code == LBN_DBLCLK) {
        const std::vector<std::u16string> entries = SelectedEntries(reinterpret_cast<HWND>(lParam));
        // One folder entry is opened; with a file selected, the name field decides.
        if (entries.size() == 1 && IsFolderEntry(entries.front()))
            Open(dialog, chooser, entries.front());
        else if (!entries.empty())
            ConfirmChoice(dialog, chooser);
    }
    return TRUE;
}

BOOL RunChooser(LPOPENFILENAMEW record, bool save) {
    lastError = 0;
    if (record == nullptr) {
        lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
    Chooser chooser;
    chooser.record = record;
    chooser.save = save;
    const INT_PTR answer = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(FileDialogTemplate), record->hwndOwner,
                                           ChooserProcedure, reinterpret_cast<LPARAM>(&chooser));
    // -1 means the dialog could not be created, so the chooser never ran and its own error says
    // nothing.
    if (answer == -1)
        lastError = CDERR_INITIALIZATION;
    else
        lastError = chooser.error;
    return answer == IDOK ? TRUE : FALSE;
}

} // namespace

BOOL GetOpenFileNameW(LPOPENFILENAMEW record) {
    return RunChooser(record, false);
}

BOOL GetSaveFileNameW(LPOPENFILENAMEW record) {
    return RunChooser(record, true);
}

DWORD CommDlgExtendedError() {
    return lastError;
}
