#pragma once

// The dialogs the controller opens for the update, the set-up and outgoing
// mail: the message box with its "do not ask again" box, the simple progress
// window, the splash screen's end, the set-up wizard, the outgoing-server
// dialog and the password entry; and the skin the windows are drawn with. The user interface implements them and the
// program registers the implementation at start-up; tests register a scripted
// one.

#include "tessaro/interfaces/progress.h"

#include <memory>
#include <string>

// What the outgoing-server dialog answers after OK (it has stored the
// settings in the profile itself by then).
struct SmtpConfigurationAnswer {
    std::u16string fromName;
    std::u16string fromAddress;
    // "NO_SMTP", "USE_SMTP" or "USE_AUTH_SMTP".
    std::u16string choice;
    std::u16string server;
    bool authentication = false;
    std::u16string userName;
    std::u16string password;
    bool ssl = false;
    int port = 0;
};

class IControllerDialogs {
public:
    virtual ~IControllerDialogs() = default;

    // The message box (button mode as ShowMessage's) with the "do not ask
    // again" box when `offerDoNotAsk`; `doNotAsk` gets its state. Answers the
    // button (6 Yes, 7 No, ...).
    virtual int AskWithDoNotAsk(const std::u16string& message, int mode, bool offerDoNotAsk, bool& doNotAsk) = 0;
    // The simple progress window of the picture kind with that many bars,
    // created, centred and shown; it goes when the pointer does. Its
    // IsCancelled answers true once the user stopped it.
    virtual std::unique_ptr<IProgress> CreateSimpleProgress(int pictureKind, int barCount) = 0;
    // Closes the splash screen (with its closing effect).
    virtual void HideSplashScreen() = 0;
    // The outgoing-server dialog, modally; 1 OK with `answer` filled.
    virtual int ShowSmtpConfiguration(SmtpConfigurationAnswer& answer) = 0;
    // The password dialog; 1 OK with the entered password.
    virtual int EnterPassword(std::u16string& password) = 0;
    // The skin the windows are drawn with; applying another (0 or its
    // failure); loading a skin's colour set as the program's colours.
    virtual int GetSkin() = 0;
    virtual int SetSkin(int skinId) = 0;
    virtual void InitializeSkinColours(int skinId) = 0;
};

// The dialogs the program registered; none before that (nullptr unregisters).
void RegisterControllerDialogs(IControllerDialogs* dialogs);
IControllerDialogs* RegisteredControllerDialogs();
