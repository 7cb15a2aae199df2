#pragma once

// How the layers below the user interface tell the user about a failure or
// ask a question: the dialog base's WarnUser and ShowMessage. The user
// interface implements the sink and the program registers it at start-up;
// tests register a scripted one.

#include <string>

class IUserWarnings {
public:
    virtual ~IUserWarnings() = default;

    // Shows the text of a result code with the code as "0x%08x"; codes whose
    // low 17 bits are 13 or 21 then make the application exit. Every caller
    // passes mode 0 (a single OK button). Answers the button pressed.
    virtual int WarnUser(int code, int mode) = 0;

    // The program's message box. Button modes: 0 OK, 1 OK and Cancel, 3 Yes,
    // No and Cancel, 4 Yes and No. Answers the button pressed (1 OK, 2 Cancel,
    // 6 Yes, 7 No), or 8 without showing anything while the application exits.
    virtual int ShowMessage(const std::u16string& message, const std::u16string& codeText, int mode,
                            int acknowledgeMode, int requireAcknowledgement) = 0;
};

// The sink the program registered; none before that (nullptr unregisters).
void RegisterUserWarnings(IUserWarnings* sink);
IUserWarnings* RegisteredUserWarnings();
