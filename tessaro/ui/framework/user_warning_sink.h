#pragma once

// The user-warning sink of tessaro/interfaces/ that the program registers:
// the dialog base's WarnUser and ShowMessage.

#include "tessaro/interfaces/user_warnings.h"

class DialogUserWarnings : public IUserWarnings {
public:
    int WarnUser(int code, int mode) override;
    int ShowMessage(const std::u16string& message, const std::u16string& codeText, int mode,
                    int acknowledgeMode, int requireAcknowledgement) override;
};
