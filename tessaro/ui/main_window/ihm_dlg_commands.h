#pragma once

// What the main window's mail transfers share with the timer and with the
// reception's progress: whether mail is being sent or received, and the
// account being received. Only the UI thread touches it.

#include "tessaro/ui/dialogs/pop_progress.h"

#include <list>
#include <string>

class IProgress;

struct MailTransferState {
    bool sending = false;
    bool receiving = false;
    std::u16string currentAccount;
};
MailTransferState& MailTransfer();

// One reception over every POP account of the profile's store.
struct ReceiveContext {
    int result = 0;
    std::list<CPopProgress::Result> reports;
    IProgress* progress = nullptr;
    // The progress window told at the end (none: nothing is posted).
    HWND progressWindow = nullptr;
};

// The receive loop: each account in order, an account without a password asked
// for it first (a refusal skips it); the last result. Clears the receiving mark.
int tReceivePop(ReceiveContext& context);

// The category texts as the category combo lists them: trimmed, sorted, each once.
std::list<std::u16string> CategoryEntries(std::list<std::u16string> categories);
