#pragma once

// What the lists' sources share among themselves (not for other folders): the
// wait cursor, the message box of a refusal, a folder item's folder, and the
// numbers several of them use.

#include "platform/win32/types.h"

#include <string>

namespace tvnItem {
class CSuperItem;
class CFolder;
} // namespace tvnItem

namespace lists_shared {

// A folder's synchronisation word has this bit when it is chosen for synchronisation.
inline constexpr DWORD FolderChosenForSync = 0x1000000;
inline constexpr int MessageNone = 832;
inline constexpr int MessageNoItemIntoFolder = 1159;
// Images of the item image list for the category lines.
inline constexpr int ImageExpandedLine = 7;
inline constexpr int ImageCollapsedLine = 8;
// Cursors of a drag (application resources): no drop, copy, move.
inline constexpr int CursorNoDrop = 335;
inline constexpr int CursorCopy = 336;
inline constexpr int CursorMove = 337;

// The application's wait cursor for the life of the object.
class WaitCursor {
public:
    WaitCursor() { Begin(); }
    ~WaitCursor() { End(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    static void Begin();
    static void End();
    // Puts the wait cursor back after a window of a row changed it.
    static void Restore();
};

// The message's text in an OK box titled with the program's name.
void ShowMessage(int messageId);
// The folder a folder item holds; null for an item of another kind.
const tvnItem::CFolder* FolderOf(const tvnItem::CSuperItem& item);

} // namespace lists_shared
