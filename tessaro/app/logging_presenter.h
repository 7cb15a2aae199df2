#pragma once

// The program's own way to tell the user something until its windows exist: every
// message goes to a log stream (standard output by default) and every question is
// answered with its default button (OK, or Yes).

#include "tessaro/interfaces/user_warnings.h"

#include <iosfwd>
#include <mutex>
#include <string>

class LoggingPresenter : public IUserWarnings {
public:
    // The stream must outlive the presenter.
    explicit LoggingPresenter(std::ostream& log);

    int WarnUser(int code, int mode) override;
    int ShowMessage(const std::u16string& message, const std::u16string& codeText, int mode,
                    int acknowledgeMode, int requireAcknowledgement) override;

    // The button a box of that mode answers by default: 1 OK, 6 Yes.
    static int DefaultButton(int mode);

private:
    std::ostream& cLog;
    std::mutex cLock;
};
