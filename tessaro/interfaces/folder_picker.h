#pragma once

// The folder picker that the controller below the user interface opens. The user
// interface implements it over its folder dialog and registers it at start-up; tests
// register a scripted one.

#include "platform/win32/types.h"

#include <string>

class IFolderPicker {
public:
    virtual ~IFolderPicker() = default;

    // Shows the picker with the title, over the parent, opening on the initial folder
    // (empty: the current folder); true and the chosen folder when the user confirmed.
    virtual bool PickFolder(std::u16string& chosen, const std::u16string& title, HWND parent,
                            const std::u16string& initialFolder) = 0;
};

// The picker the program registered; none before that (nullptr unregisters).
void RegisterFolderPicker(IFolderPicker* picker);
IFolderPicker* RegisteredFolderPicker();
