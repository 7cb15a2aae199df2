/*
 * Forwards the log's column, row and text calls to a list control and fetches its messages from
 * CDialogFather. Strings are passed on as pointers into the caller's text, so nothing is stored
 * here.
 */
#include "tessaro/ui/framework/log_list.h"

#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/framework/window_text.h"

#include "platform/ui/controls/list_view_messages.h"

int LogListOfControl::InsertColumn(int column, const std::u16string& title, int alignment, int width) {
    return cList.InsertColumn(column, title.c_str(), alignment, width);
}

int LogListOfControl::InsertItem(int row, const std::u16string& text, int image, std::intptr_t data) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = row;
    // The structure's text field is not const because it also serves for reading text back; an
    // insertion only reads it.
    item.pszText = const_cast<LPWSTR>(text.c_str());
    item.iImage = image;
    item.lParam = static_cast<LPARAM>(data);
    return cList.InsertItem(&item);
}

int LogListOfControl::SetItemText(int row, int column, const std::u16string& text) {
    return cList.SetItemText(row, column, text.c_str());
}

int LogListOfControl::GetStringWidth(const std::u16string& text) {
    // Without a window there is nothing to measure against, so the width is 0.
    if (cList.GetSafeHwnd() == nullptr)
        return 0;
    return MeasureWindowText(cList.GetSafeHwnd(), text).cx;
}

int LogListOfControl::SetColumnWidth(int column, int width) {
    return cList.SetColumnWidth(column, width);
}

std::u16string CatalogueLogTexts::GetLocalizedString(int messageId) const {
    return CDialogFather::MessageText(messageId);
}
