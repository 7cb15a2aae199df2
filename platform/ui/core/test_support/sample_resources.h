#pragma once

// Points the window layer at the repository's resources folder, where the
// sample dialog (100) and menu (200) are.

namespace platform::testing {

inline constexpr int SampleDialogId = 100;
inline constexpr int SampleMenuId = 200;

// False when TESSARO_SOURCE_DIR (set by CTest) does not name the repository.
bool UseRepositoryResources();

} // namespace platform::testing
