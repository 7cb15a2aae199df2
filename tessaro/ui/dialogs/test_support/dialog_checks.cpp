/*
 * Small helpers that read and set a dialog's controls by id through ordinary window messages, so
 * tests see what a user would.
 */
#include "tessaro/ui/dialogs/test_support/dialog_checks.h"

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/cwnd.h"

namespace tessaro::testing {

std::u16string ItemText(HWND dialog, int id) { return CWnd::FromHandle(dialog)->GetDlgItemText(id); }

void Type(HWND dialog, int id, const std::u16string& text) { SetDlgItemTextW(dialog, id, text.c_str()); }

// A three-state box in its indeterminate state counts as not checked.
bool Checked(HWND dialog, int id) { return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

std::vector<std::u16string> ComboEntries(HWND dialog, int id) {
    std::vector<std::u16string> entries;
    HWND combo = GetDlgItem(dialog, id);
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    // If the control answers CB_ERR, which is -1, the loop does not run and the list comes back
    // empty.
    for (int i = 0; i < count; ++i) {
        char16_t text[256] = {};
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        entries.emplace_back(text);
    }
    return entries;
}

} // namespace tessaro::testing
