/*
 * Stands in for the controller's dialogs by registering itself on construction and clearing the
 * registration on destruction. Methods that open something append a line to calls and then answer
 * from the public fields, which a test sets beforehand. Since there is one registration, a second
 * instance would replace the first, and destroying either one clears it.
 */
#pragma once

// The controller's dialogs as tests see them: scripted answers, and a record
// of what was opened. While it lives it is the registered implementation.

#include "tessaro/interfaces/controller_dialogs.h"
#include "tessaro/interfaces/test_support/scripted_progress.h"

#include <string>
#include <vector>

class ScriptedControllerDialogs : public IControllerDialogs {
public:
    ScriptedControllerDialogs() { RegisterControllerDialogs(this); }
    ~ScriptedControllerDialogs() override { RegisterControllerDialogs(nullptr); }
    ScriptedControllerDialogs(const ScriptedControllerDialogs&) = delete;
    ScriptedControllerDialogs& operator=(const ScriptedControllerDialogs&) = delete;

    int AskWithDoNotAsk(const std::u16string& message, int mode, bool offerDoNotAsk, bool& doNotAsk) override {
        calls.push_back("Ask " + std::to_string(mode) + (offerDoNotAsk ? " box" : ""));
        messages.push_back(message);
        // The out value is always written, and a tick counts only when the box was offered:
        // tickDoNotAsk true with offerDoNotAsk false yields false.
        doNotAsk = offerDoNotAsk && tickDoNotAsk;
        return askAnswer;
    }
    std::unique_ptr<IProgress> CreateSimpleProgress(int pictureKind, int barCount) override {
        calls.push_back("Progress " + std::to_string(pictureKind) + " " + std::to_string(barCount));
        // Without stopProgress the progress has no query limit and answers "go on" until something
        // calls its Stop; with it, the very first query answers "stop".
        auto progress = stopProgress ? std::make_unique<ScriptedProgress>(0) : std::make_unique<ScriptedProgress>();
        if (stopProgress)
            progress->Stop();
        return progress;
    }
    void HideSplashScreen() override { calls.push_back("HideSplashScreen"); }
    int ShowSmtpConfiguration(SmtpConfigurationAnswer& answer) override {
        calls.push_back("SmtpConfiguration");
        // The scripted configuration is handed over whatever smtpAnswer says, so a cancelled
        // dialog also fills the caller's object.
        answer = smtp;
        return smtpAnswer;
    }
    int EnterPassword(std::u16string& password) override {
        calls.push_back("EnterPassword");
        password = enteredPassword;
        return passwordAnswer;
    }

    int GetSkin() override { return skin; }
    int SetSkin(int skinId) override {
        calls.push_back("SetSkin " + std::to_string(skinId));
        // Only an answer of 0 makes the new skin current; with any other skinAnswer GetSkin keeps
        // returning the old one.
        if (skinAnswer == 0)
            skin = skinId;
        return skinAnswer;
    }
    void InitializeSkinColours(int skinId) override { calls.push_back("SkinColours " + std::to_string(skinId)); }

    // "Ask 4 box", "Progress 4 2", "HideSplashScreen",     // "SmtpConfiguration", "EnterPassword", in order.
    std::vector<std::string> calls;
    std::vector<std::u16string> messages;
    int askAnswer = 6;
    bool tickDoNotAsk = false;
    bool stopProgress = false;
    int smtpAnswer = 1;
    SmtpConfigurationAnswer smtp;
    int passwordAnswer = 1;
    std::u16string enteredPassword;
    int skin = 1;
    int skinAnswer = 0;
};
