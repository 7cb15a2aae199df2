#pragma once

// The windows of the controller's copy commands (export, restore, adding files): the
// simple progress window with its text lines, one or two bars, a moving picture and a
// Stop button, and the file-open dialog. The user interface implements them and the
// program registers the implementation at start-up; tests register a scripted one.

#include "tessaro/interfaces/progress.h"

#include <list>
#include <memory>
#include <string>

class IProgressWindow {
public:
    // Destroying the object destroys the window.
    virtual ~IProgressWindow() = default;

    // The progress part handed to the walks and to the store; its bar is bar 1, and
    // ShouldContinue answers false once the user confirmed Stop.
    virtual IProgress& Progress() = 0;
    // Text lines 1 and 2.
    virtual void SetText(int line, const std::u16string& text) = 0;
    // Bars 1 and 2.
    virtual void SetBarMax(int bar, LONGLONG maximum) = 0;
    virtual void IncrementBar(int bar) = 0;
    virtual void StopPicture() = 0;
};

class ICopyWindows {
public:
    virtual ~ICopyWindows() = default;

    // Dialog 192 without parent, centred and shown, its waiting messages pumped.
    virtual std::unique_ptr<IProgressWindow> CreateProgressWindow(int pictureKind, int barCount) = 0;
    // The file-open dialog with `text` as its title. 0 when the user chose: with one
    // chosen entry the list holds its full path, with several the folder first and then
    // each name inside it.
    virtual int ChooseFilesToOpen(const std::u16string& text, bool multipleSelection,
                                  std::list<std::u16string>& selection) = 0;
};

// The windows the program registered; none before that (nullptr unregisters).
void RegisterCopyWindows(ICopyWindows* windows);
ICopyWindows* RegisteredCopyWindows();
