#pragma once

// What the export, restore and add-file commands of the controller share: their
// progress window, their messages and the current profile's options. Private to the
// controller.

#include "tessaro/controller/controller_common.h"
#include "tessaro/interfaces/copy_windows.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tvnSync {
class ISyncOption;
}

namespace copy_commands {

// The registered window, or one that shows nothing and is never stopped.
std::unique_ptr<IProgressWindow> OpenProgressWindow(int pictureKind, int barCount);
// True once the user confirmed Stop in the window.
bool UserStopped(IProgressWindow& window);

// The program's message box; 0 (no button) without a registered sink.
int Ask(const std::u16string& text, const std::u16string& codeText, int buttonMode);

// What the calling user may still write on the drive of the data folder (the nearest
// existing folder of its path); 0 when it cannot be asked.
std::uint64_t FreeBytesOfDataDrive();

// The current profile's options; none without a current profile.

// 4 GiB: a file of this size or more does not fit a FAT volume.
inline constexpr std::uint64_t BigFileSize = std::uint64_t{1} << 32;

} // namespace copy_commands
