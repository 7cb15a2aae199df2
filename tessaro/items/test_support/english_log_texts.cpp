/*
 * Answers message ids from a fixed table and keeps the list control's calls in plain vectors, so
 * that a test can read back the columns and rows the log built.
 */
#include "tessaro/items/test_support/english_log_texts.h"

#include <map>

std::u16string EnglishLogTexts::GetLocalizedString(int messageId) const {
    // Built on the first call and shared by all instances. An id outside the table gives the
    // marker text below, which stands out in a failed comparison.
    static const std::map<int, std::u16string> texts = {
        {51, u"Action"},      {52, u"Copy"},
        {53, u"Description"}, {54, u"Moved"},
        {55, u"Remove"},      {56, u"Update"},
        {401, u"Email"},      {1044, u"Files"},
        {1065, u"Calendar"},  {1072, u"Contact"},
        {1094, u"Note"},      {1097, u"Task"},
        {1608, u"Bookmark"},  {1609, u"Distribution List"},
        {1616, u"Folder"},    {4245, u"Post"},
    };
    const auto found = texts.find(messageId);
    return found == texts.end() ? u"UNKNOWN STRING" : found->second;
}

const tvnSync::LocalizedAllocator* EnglishLogTexts::GetLocalizedAllocator() const {
    return withAllocator_ ? this : nullptr;
}

int RecordingListControl::InsertColumn(int column, const std::u16string& title, int alignment,
                                       int width) {
    // Later columns move one place to the right, so column must lie between 0 and the current
    // count.
    columns.insert(columns.begin() + column, Column{title, alignment, width});
    return column;
}

int RecordingListControl::InsertItem(int row, const std::u16string& text, int image,
                                     std::intptr_t data) {
    rows.insert(rows.begin() + row, Row{text, image, data, u""});
    return row;
}

int RecordingListControl::SetItemText(int row, int column, const std::u16string& text) {
    // Only the text of column 1 is kept; other columns are accepted and dropped. at() throws for a
    // row that was not inserted before.
    if (column == 1)
        rows.at(static_cast<std::size_t>(row)).description = text;
    return 1;
}

int RecordingListControl::GetStringWidth(const std::u16string& text) {
    return static_cast<int>(text.size()) * 10;
}

int RecordingListControl::SetColumnWidth(int column, int width) {
    columns.at(static_cast<std::size_t>(column)).width = width;
    return 1;
}
