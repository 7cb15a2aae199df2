/*
 * Runs the open and save choosers and turns what the user picked into plain path lists. The
 * classic route lends one large buffer to the system chooser through m_ofn, zeroes it before each
 * run and reads it back after an OK. The derived dialog looks for a registered item chooser at the
 * moment of the call; without one it hands the call to its base class. Both routes answer 0 after
 * a choice and 1 otherwise, and touch the caller's result only after a choice. An exit
 * notification ends a running classic chooser as a cancel.
 */
#include "tessaro/ui/dialogs/file_dialogs.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "tessaro/app_services/application.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>

namespace {

// Not owned: whoever registers the object keeps it alive until something else, or null, is
// registered.
IItemFileDialogs* itemFileDialogs = nullptr;

// A bar separates description and pattern, and the doubled bar ends the list, as the MFC filter
// form requires.
constexpr char16_t AllFilesFilter[] = u"All Files (*.*)|*.*||";

} // namespace

void RegisterItemFileDialogs(IItemFileDialogs* dialogs) { itemFileDialogs = dialogs; }
IItemFileDialogs* RegisteredItemFileDialogs() { return itemFileDialogs; }

// Only the first path's folder survives, so the paths should all come from one folder: a file from
// elsewhere would keep its name and lose its place. C:\docs\a.txt and C:\docs\b.txt become
// C:\docs, a.txt, b.txt. A first path without a backslash gives an empty folder entry.
void FolderThenNames(std::list<std::u16string>& paths) {
    if (paths.empty())
        return;
    std::list<std::u16string> rewritten;
    const std::u16string& first = paths.front();
    const std::size_t cut = first.find_last_of(u'\\');
    rewritten.push_back(cut == std::u16string::npos ? std::u16string() : first.substr(0, cut));
    for (const std::u16string& path : paths) {
        const std::size_t slash = path.find_last_of(u'\\');
        rewritten.push_back(slash == std::u16string::npos ? path : path.substr(slash + 1));
    }
    // Replaced only now, since the reference first and the loop above read from the old list.
    paths = std::move(rewritten);
}

CTolvaneFileDialog::CTolvaneFileDialog(BOOL open, const std::u16string&, const std::u16string& initialFolder,
                                       CWnd* parent)
    : CFileDialog(open, nullptr, nullptr, OFN_HIDEREADONLY, AllFilesFilter, parent),
      cBuffer(std::make_unique<char16_t[]>(TolvaneFileBufferSize)), cInitialFolder(initialFolder) {
    m_ofn.Flags |= OFN_EXPLORER | OFN_ENABLESIZING;
    // The chooser gets bare pointers, so the buffer and the folder text are members that live as
    // long as the dialog. For the same reason lpstrInitialDir points at cInitialFolder and not at
    // the constructor's argument.
    m_ofn.lpstrFile = cBuffer.get();
    m_ofn.nMaxFile = TolvaneFileBufferSize;
    m_ofn.lpstrInitialDir = cInitialFolder.empty() ? nullptr : cInitialFolder.c_str();
    m_ofn.lpstrTitle = nullptr;
    if (IApplication* application = GetApplication())
        application->AddObserver(this);
}

CTolvaneFileDialog::~CTolvaneFileDialog() {
    if (IApplication* application = GetApplication())
        application->DeleteObserver(this);
}

std::list<std::u16string> CTolvaneFileDialog::ParseChosenFiles(const char16_t* buffer, std::size_t size) {
    std::list<std::u16string> chosen;
    if (buffer == nullptr || size == 0)
        return chosen;
    // Never past the buffer, whatever the chooser left in it.
    const char16_t* end = buffer + size;
    const char16_t* text = buffer;
    while (text < end && *text != u'\0') {
        const char16_t* stop = std::find(text, end, u'\0');
        chosen.emplace_back(text, stop);
        // No zero was found before the end, so the rest of the buffer counts as the last text;
        // going on to stop + 1 would leave the buffer.
        if (stop >= end)
            break;
        text = stop + 1;
        // One path only: the character after the first text is the list's end.
        if (chosen.size() == 1 && (text >= end || *text == u'\0'))
            break;
    }
    return chosen;
}

int CTolvaneFileDialog::DoModalOpenFile(bool multiple, std::list<std::u16string>& chosen) {
    if (multiple)
        m_ofn.Flags |= TolvaneMultipleFlags;
    // One path ends with a single zero: what an earlier choice left behind must not read as more names.
    std::fill_n(cBuffer.get(), TolvaneFileBufferSize, u'\0');
    if (DoModal() != IDOK)
        return 1;
    // Appended, so entries the caller already had stay in front.
    for (std::u16string& path : ParseChosenFiles(cBuffer.get(), TolvaneFileBufferSize))
        chosen.push_back(std::move(path));
    return 0;
}

int CTolvaneFileDialog::DoModalSaveFile(const std::u16string& proposedName, std::u16string& chosen) {
    // Leaves room for the closing zero that the assignment to chosen relies on: at most 130499
    // characters go into 130500 places.
    const std::size_t length = std::min<std::size_t>(proposedName.size(), TolvaneFileBufferSize - 1);
    std::fill_n(cBuffer.get(), TolvaneFileBufferSize, u'\0');
    std::copy_n(proposedName.begin(), length, cBuffer.get());
    if (DoModal() != IDOK)
        return 1;
    chosen = cBuffer.get();
    return 0;
}

// EndDialog makes the waiting DoModal return IDCANCEL, so the open and save methods take their
// ordinary cancel path and answer 1.
void CTolvaneFileDialog::Update(Observable*, INotification* notification) {
    auto* application = dynamic_cast<CApplicationNotification*>(notification);
    if (application == nullptr ||
        (application->GetEvent() != EVENT_APP_EXIT && application->GetEvent() != EVENT_APP_EXIT_URGENT))
        return;
    // The hook child's parent is the chooser itself.
    if (m_hWnd != nullptr)
        if (HWND chooser = ::GetParent(m_hWnd))
            ::EndDialog(chooser, IDCANCEL);
}

CVistaFileDialog::CVistaFileDialog(BOOL open, const std::u16string& title, const std::u16string& initialFolder,
                                   CWnd* parent)
    : CTolvaneFileDialog(open, title, initialFolder, parent), cTitle(title), cParent(parent) {}

int CVistaFileDialog::DoModalOpenFile(bool multiple, std::list<std::u16string>& chosen) {
    // Looked up on each call, so registering or removing an item chooser also affects a dialog
    // that already exists.
    IItemFileDialogs* dialogs = RegisteredItemFileDialogs();
    if (dialogs == nullptr) {
        TraceWriteA(0, "CVistaFileDialog::DoModalOpenFile NativeDlg IN");
        const int result = CTolvaneFileDialog::DoModalOpenFile(multiple, chosen);
        TraceWriteA(0, "CVistaFileDialog::DoModalOpenFile NativeDlg OUT [0x%.8x]", result);
        return result;
    }
    TraceWriteA(0, "CVistaFileDialog::DoModalOpenFile VistaDlg IN");
    std::vector<std::u16string> paths;
    // The newer chooser always allows several files, as the system's does.
    const bool shown = dialogs->Open(cTitle, true, cParent != nullptr ? cParent->GetSafeHwnd() : nullptr, paths);
    TraceWriteA(0, "CVistaFileDialog::DoModalOpenFile VistaDlg OUT [0x%.8x][0x%.8x]", shown ? 0 : 1, 0);
    if (!shown)
        return 1;
    std::list<std::u16string> collected(paths.begin(), paths.end());
    // Empty entries go first, because one at the front would give FolderThenNames an empty folder.
    // If nothing remains, the call still answers 0 and adds nothing.
    std::erase_if(collected, [](const std::u16string& path) { return path.empty(); });
    // Even a single file becomes two entries here, folder and name, where the classic chooser
    // gives one full path; callers must accept both forms.
    FolderThenNames(collected);
    chosen.splice(chosen.end(), collected);
    return 0;
}

int CVistaFileDialog::DoModalSaveFile(const std::u16string& proposedName, std::u16string& chosen) {
    IItemFileDialogs* dialogs = RegisteredItemFileDialogs();
    if (dialogs == nullptr) {
        TraceWriteA(0, "CVistaFileDialog::DoModalSaveFile NativeDlg IN");
        const int result = CTolvaneFileDialog::DoModalSaveFile(proposedName, chosen);
        TraceWriteA(0, "CVistaFileDialog::DoModalSaveFile NativeDlg OUT [0x%.8x]", result);
        return result;
    }
    TraceWriteA(0, "CVistaFileDialog::DoModalSaveFile VistaDlg IN");
    std::u16string path;
    // Save takes the initial folder but no title, and its result stays a whole path instead of
    // being split.
    const bool shown =
        dialogs->Save(cInitialFolder, proposedName, cParent != nullptr ? cParent->GetSafeHwnd() : nullptr, path);
    TraceWriteA(0, "CVistaFileDialog::DoModalSaveFile VistaDlg OUT [0x%.8x][0x%.8x]", shown ? 0 : 1, 0);
    if (!shown)
        return 1;
    chosen = path;
    return 0;
}
