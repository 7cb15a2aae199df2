#pragma once

// What the plug-in's tests read off its dialogs, and the progress records they script.

#include "kessaro_adapter/facade/crawler_facade.h"
#include "platform/ui/core/window_types.h"

#include <cstdint>
#include <string>

namespace nubilo::testing {

std::u16string ItemText(HWND dialog, int id);
// A cell of a report list view of the dialog.
std::u16string ListCell(HWND dialog, int listId, int row, int column);
int ListRows(HWND dialog, int listId);

KessaroNative::BackupProgressState Progress(std::int64_t toBackUp, std::int64_t uploaded, int phase = 0);

} // namespace nubilo::testing
