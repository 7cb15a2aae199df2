/*
 * Reads texts and rows off a dialog's controls by sending them messages, and builds progress
 * records from three numbers.
 */
#include "nubilo/core/test_support/dialog_reading.h"

#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/core/dialog.h"

#include <vector>

namespace nubilo::testing {

std::u16string ItemText(HWND dialog, int id) {
    std::vector<char16_t> text(4096, 0);
    GetDlgItemTextW(dialog, id, text.data(), static_cast<int>(text.size()));
    // Converting from the pointer ends the string at the first NUL, dropping the unused rest of
    // the 4,096 characters.
    return text.data();
}

std::u16string ListCell(HWND dialog, int listId, int row, int column) {
    char16_t text[256] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    // One less than the array, so the last element stays 0 and the text is terminated.
    item.cchTextMax = 255;
    SendDlgItemMessageW(dialog, listId, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

int ListRows(HWND dialog, int listId) {
    return static_cast<int>(SendDlgItemMessageW(dialog, listId, LVM_GETITEMCOUNT, 0, 0));
}

KessaroNative::BackupProgressState Progress(std::int64_t toBackUp, std::int64_t uploaded, int phase) {
    KessaroNative::BackupProgressState state;
    state.filesToBackUp = toBackUp;
    state.filesUploaded = uploaded;
    state.phase = phase;
    return state;
}

} // namespace nubilo::testing
