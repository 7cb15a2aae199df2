#pragma once

// What the two progress windows share.

#include <string>

// The text cut to its first 75 characters followed by "..." when longer
// (never between the two halves of a character written as two UTF-16 units).
std::u16string ShortenedTitle(std::u16string text);

// Enables or disables the application's main window, when there is one.
void EnableOtherWindows(bool enable);
