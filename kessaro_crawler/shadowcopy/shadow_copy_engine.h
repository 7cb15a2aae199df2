#pragma once

// A copy of a file as it was at one moment, taken through the snapshot
// service, for a file that is busy being written: the file's volume is
// snapshotted, the file copied out of the snapshot into a private temporary
// folder, the snapshot released and the copy moved onto the target. Every run
// writes one event-log entry about its outcome; failures are not thrown.

#include <string>

namespace tvn::crawler {

enum class SnapshotInterfaceLayout { WindowsXp, WindowsServer2003 };

// Server 2003 layout from class 6 on or on NT 5.2, the XP layout before.
SnapshotInterfaceLayout ChooseInterfaceLayout();

// 0 when the copy is on the target path (with the file's modification time),
// 1 when any step failed; the temporary folder is gone either way.
int MakeShadowCopy(std::u16string sourceFile, std::u16string targetFile);
int RunSnapshotCopy(SnapshotInterfaceLayout layout, const std::u16string& sourceFile,
                    std::u16string targetFile);

// The crawler's request: start and end entries around MakeShadowCopy; true
// exactly when it answered 0.
bool ShadowCopyFile(const std::u16string& sourceFile, const std::u16string& targetFile);

} // namespace tvn::crawler
