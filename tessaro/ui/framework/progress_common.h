#pragma once

// What the two progress windows share.

#include <string>

// The text cut to its first 75 characters followed by "..." when longer
// (never between the two halves of a character written as two UTF-16 units).
std::u16string ShortenedTitle(std::u16string text);

// Enables or disables the application's main window, when there is one.
void EnableOtherWindows(bool enable);

class CPictureEx;
class CWnd;

// Catalogue texts both windows show.
inline constexpr int ProgressPleaseWaitText = 800;
inline constexpr int StopText = 564;

// Shows or hides the dialog's item, when it has one.
void ShowItem(CWnd& dialog, int id, bool show);

// Opens the branding's moving picture of progress (its alternate one when
// asked) in the control; true when it opened.
bool OpenProgressMovie(CPictureEx& picture, bool alternate);
// Puts the opened picture in the middle of the window's width, less 10
// pixels, and plays it until stopped.
void CentreAndPlay(CWnd& window, CPictureEx& picture);

// The question before a stop, asked with the window disabled, so that
// neither Stop nor the close box asks it a second time while it is open.
class StopQuestion {
public:
    // True when the user answered Yes; false for No, and at once while the
    // question is already open.
    bool Ask(CWnd& window, int messageId);

private:
    bool cOpen = false;
};
