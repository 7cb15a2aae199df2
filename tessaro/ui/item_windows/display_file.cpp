/*
 * Carries a stored file out to disk and back. OnInitDialog picks a path, has the store write the
 * copy there, stamps it and hands it to its program; QueryClose later compares that stamp with the
 * present one and calls ReimportFile when they differ or a save was asked for. cPath ties the
 * steps together: while it is empty there is no copy to open, check, read back or delete. A start
 * that fails goes through EndEarly, which closes the window by a posted message.
 */
#include "tessaro/ui/item_windows/display_file.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/controller/store_transaction.h"
#include "tessaro/items/file_item.h"
#include "tessaro/store/sqlite_db.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/ui/calendar/item_window_host.h"
#include "tessaro/ui/framework/layout_utilities.h"
#include "tessaro/ui/framework/simple_progress_dialog.h"
#include "tessaro/ui/item_windows/item_window_choosers.h"

#include <algorithm>
#include <memory>
#include <system_error>

namespace {

// Must stay equal to the WM_APP + 297 that the message map below spells out, or the posted end
// finds no handler.
constexpr UINT WM_END_EARLY = WM_APP + 297;

// Gives null for a null item and also for an item of another kind, where the dynamic_cast fails.
tvnItem::CFileItem* FileOf(tvnItem::CSuperItem* item) {
    return item ? dynamic_cast<tvnItem::CFileItem*>(item->GetItem()) : nullptr;
}

// The static lives inside the function, so it is built at the first call and the setter and
// ReimportFile share one object.
std::function<void(HWND)>& FileProgressWatcher() {
    static std::function<void(HWND)> watcher;
    return watcher;
}

} // namespace

// An empty function switches the watcher off, since ReimportFile tests it before calling.
void SetFileProgressWatcherForTests(std::function<void(HWND progress)> watcher) {
    FileProgressWatcher() = std::move(watcher);
}

BEGIN_MESSAGE_MAP(CDisplayFile, CDisplayItem)
    ON_BN_CLICKED(1047, &CDisplayFile::OnSave)
    ON_BN_CLICKED(1054, &CDisplayFile::OnCloseButton)
    ON_MESSAGE(WM_APP + 297, &CDisplayFile::OnEndEarly)
END_MESSAGE_MAP()

CDisplayFile::CDisplayFile(const tvnItem::CSuperItem& item, CEventUserSync* userAction)
    : CDisplayItem(item, userAction, IDD) {}

void CDisplayFile::EndEarly() {
    // The window goes as soon as its creation is over, and deletes itself.
    cEndedEarly = true;
    // Posted rather than called: closing at once would destroy the window while OnInitDialog is
    // still running on it.
    PostMessage(WM_END_EARLY, 0, 0);
}

LRESULT CDisplayFile::OnEndEarly(WPARAM, LPARAM) {
    CloseWithoutQuestion();
    return 0;
}

// The error_code form of remove does not throw, so a copy that is already gone does no harm. cPath
// stays set; a caller whose window may live on clears it.
void CDisplayFile::RemoveCopy() {
    std::error_code error;
    if (!cPath.empty())
        std::filesystem::remove(cPath, error);
}

BOOL CDisplayFile::OnInitDialog() {
    CDisplayItem::OnInitDialog();
    tvnItem::CFileItem* file = FileOf(cItem.get());
    if (!file) {
        EndEarly();
        return TRUE;
    }
    cName = file->GetcName();
    cSize = file->GetcSize();
    // Kept aside because ReimportFile hands this time to the store together with the new contents.
    cStoredModified = file->GetcDateModif().Get();
    SetWindowText(cName);
    SetDlgItemText(1212, MessageText(581) + u" " + cName);
    IItemWindowHost* host = GetItemWindowHost();
    const std::u16string temp = host ? host->ProfileTempFolder() : std::u16string();
    std::uint64_t freeBytes = 0;
    std::error_code made;
    if (!temp.empty())
        std::filesystem::create_directories(platform::ToLinuxPath(temp), made);
    if (temp.empty() || GetDiskFreeBytes(temp, &freeBytes) != 0) {
        EndEarly();
        return TRUE;
    }
    // Equal counts as room: a file of 500 bytes goes to Temp when exactly 500 are free.
    if (freeBytes >= cSize) {
        cPath = FreeWorkingCopyPath(platform::ToLinuxPath(temp), cName);
    } else {
        ShowMessage(MessageText(1301), ProductDisplayName(), 0, 1, 0);
        // Serves both ways: the chooser gets the stored name as its proposal and writes the user's
        // pick over it.
        std::u16string chosen = cName;
        const auto& chooser = GetItemWindowChoosers().saveFile;
        if (!chooser || chooser(MessageText(1300), chosen, this) != 0 || chosen.empty()) {
            EndEarly();
            return TRUE;
        }
        // The program's chooser answers in the drive-letter form.
        cPath = platform::ToLinuxPath(chosen);
    }
    SetWindowText(platform::Utf8ToUtf16(cPath.string()));
    auto* store = dynamic_cast<tvnDB::CSQLLiteDB_v40*>(Store());
    const int written = store ? store->CopyToFileSystem(cId, platform::Utf8ToUtf16(cPath.string()), cSize,
                                                        file->GetcDateCreat(), file->GetcDateModif(),
                                                        file->GetcDateAcces())
                              : CodeMissingArgument;
    // Part of the copy may have been written, so it is deleted first; the cleared cPath then keeps
    // BringForward from opening a file that is gone.
    if (written != 0) {
        RemoveCopy();
        cPath.clear();
        EndEarly();
        ShowMessage(MessageText(808), u"", 0, 1, 0);
        return TRUE;
    }
    // Stamped before the program gets the file, so even its first write shows up as a difference.
    cCopyTimes = ReadCopyStamp(cPath);
    OpenWorkingFile(cPath);
    return TRUE;
}

// On failure cPath and the copy are left alone, so the user can try again from the same window.
int CDisplayFile::ReimportFile() {
    auto* store = dynamic_cast<tvnDB::CSQLLiteDB_v40*>(Store());
    tvnItem::CFileItem* file = FileOf(cItem.get());
    if (!store || !file || cPath.empty())
        return CodeMissingArgument;
    // Name and parent are read before anything is removed.
    const std::u16string parent = file->GetcIdParent();
    const std::u16string name = file->GetcName();
    if (name.empty())
        return CodeMissingArgument;
    // Only the copy itself is read back, never what a link put in its place names.
    std::error_code error;
    // symlink_status does not follow links, so a symbolic link fails this test, and so does a
    // missing copy; both are turned down before the store is touched.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(cPath, error)))
        return CodeMissingArgument;
    DWORD state = 0;
    cItem->GetcState(state);
    // StateNew is carried over; whatever else the item had becomes StateChanged.
    const DWORD newState = state == StateNew ? StateNew : StateChanged;
    // A large file (the stored one or its edited copy) is read back under a progress window.
    const std::optional<CopyStamp> copy = ReadCopyStamp(cPath);
    std::unique_ptr<CSimpleProgressDlg> progress;
    // The larger size decides, so a file stored with 10 bytes whose copy grew to 2000000 gets the
    // window too.
    if (std::max(cSize, copy ? copy->size : 0) > ProgressThreshold) {
        progress = std::make_unique<CSimpleProgressDlg>(4, 1, this);
        if (progress->Create(SimpleProgressTemplate)) {
            progress->CenterWindow();
            progress->ShowWindow(SW_SHOW);
            PumpMessages();
            if (FileProgressWatcher())
                FileProgressWatcher()(progress->GetSafeHwnd());
        } else {
            // The store is then given a null progress pointer and the read-back goes on without a
            // window.
            progress.reset();
        }
    }
    // Removal and insert belong to one transaction, because an insert that fails must not leave
    // the stored file removed.
    StoreTransaction transaction(store);
    int result = store->RemoveItem(cItem.get(), 1);
    if (result == 0)
        result = store->InsertFromFileSystem(cId, parent, name, newState, Time64Value(cStoredModified),
                                             platform::Utf8ToUtf16(cPath.string()), progress.get());
    result = transaction.Finish(result);
    if (progress) {
        progress->StopPictureMover();
        progress.reset();
    }
    if (result == 0) {
        // The copy and the stored file now agree, so later comparisons start from this stamp.
        cCopyTimes = ReadCopyStamp(cPath);
        if (IItemWindowHost* host = GetItemWindowHost())
            host->RefreshMainWindows(cKind);
    }
    return result;
}

int CDisplayFile::QueryClose() {
    if (!cPath.empty()) {
        if (IsOpenElsewhere(cPath)) {
            // Unsaved work may be in the other program: the copy stays and is checked again later.
            ShowMessage(MessageText(145), platform::Utf8ToUtf16(cPath.string()), 0, 1, 0);
            return KeepWindowOpen;
        }
        const std::optional<CopyStamp> now = ReadCopyStamp(cPath);
        // Both stamps are needed to compare; if either is missing, only a cModified set earlier
        // leads to a read-back.
        if (now && cCopyTimes && CopyChanged(*cCopyTimes, *now))
            cModified = true;
        if (cModified) {
            const int result = ReimportFile();
            if (result != 0) {
                WarnUser(result, 0);
                return KeepWindowOpen;
            }
            cModified = false;
        }
        RemoveCopy();
    }
    return CDisplayItem::QueryClose();
}

// Reads the copy back without comparing stamps, so an untouched copy is stored again as well.
// After a failure the copy and the window both stay.
void CDisplayFile::OnOK() {
    if (!cPath.empty() && IsOpenElsewhere(cPath)) {
        ShowMessage(MessageText(145), platform::Utf8ToUtf16(cPath.string()), 0, 1, 0);
        return;
    }
    if (const int result = ReimportFile(); result != 0) {
        WarnUser(result, 0);
        return;
    }
    RemoveCopy();
    cPath.clear();
    CloseWithoutQuestion();
}

void CDisplayFile::BringForward() {
    if (!cPath.empty())
        OpenWorkingFile(cPath);
}

// With cModified set first, QueryClose reads the copy back even if its stamp has not moved.
void CDisplayFile::OnSave() {
    cModified = true;
    CloseFromUser();
}

// Escape is caught before the dialog turns it into a cancel, which OnCancel ignores; here it
// closes the window as the close button does.
BOOL CDisplayFile::PreTranslateMessage(MSG* message) {
    if (message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE) {
        CloseFromUser();
        return TRUE;
    }
    return CDisplayItem::PreTranslateMessage(message);
}
