#pragma once

// The controller's message boxes with catalogue texts, through the registered
// user-warning sink (none registered: nothing is shown and the answer is 0).

#include "tessaro/app_services/localization.h"
#include "tessaro/interfaces/user_warnings.h"

#include <string>

// The catalogue text in a box of the button mode; the button pressed.
inline int ShowCatalogueText(int textId, int mode, const std::u16string& codeText = {}) {
    IUserWarnings* warnings = RegisteredUserWarnings();
    return warnings ? warnings->ShowMessage(GetLocalizedString(textId), codeText, mode, 0, 0) : 0;
}

// A result code's own text, as the dialog base's WarnUser shows it.
inline void WarnUserOfCode(int code) {
    if (IUserWarnings* warnings = RegisteredUserWarnings())
        warnings->WarnUser(code, 0);
}
