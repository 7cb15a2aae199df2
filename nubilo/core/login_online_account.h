#pragma once

// The online account dialog (resource 111): signing in to an existing account or
// creating a new one, with the input checked while the user types and the account
// operation run by a worker that reports by posted messages.

#include "nubilo/core/base_dlg.h"
#include "nubilo/core/threaded_processor.h"

#include <functional>
#include <memory>
#include <string>

// A function taking e-mail and password and answering a code.
using AccountOperation = std::function<int(const std::u16string& email, const std::u16string& password)>;

// The workers of the dialog: each runs its operation on its own thread on copies of the
// e-mail and password it was given. An operation that raises counts as refused.
class CAccountProcessor : public CThreadedProcessor {
public:
    explicit CAccountProcessor(AccountOperation operation);
    ~CAccountProcessor() override;
    void SetAccount(const std::u16string& email, const std::u16string& password);
    int LastResult() const { return lastResult_; }

protected:
    int RunOperation(int failure);
    std::u16string email_;
    std::u16string password_;

private:
    AccountOperation operation_;
    std::atomic<int> lastResult_{0};
};

// Posts WM_SIGNED_IN when the operation answers 1, else WM_SIGN_IN_REFUSED.
class CCheckLoginProcessor : public CAccountProcessor {
public:
    using CAccountProcessor::CAccountProcessor;
    int Run() override;
};

// Posts WM_ACCOUNT_CREATED when the operation answers 0, else WM_ACCOUNT_NOT_CREATED.
class CCreateAccountProcessor : public CAccountProcessor {
public:
    using CAccountProcessor::CAccountProcessor;
    int Run() override;
};

// The e-mail address check of the dialog.
bool IsValidEmail(const std::u16string& email);

class CreateLoginOnlineAccount : public CBaseDlg {
public:
    // The operations default to the plug-in's login check and the engine's account creation.
    CreateLoginOnlineAccount(HWND parent, const std::u16string& email, AccountOperation signIn = {},
                             AccountOperation create = {});
    ~CreateLoginOnlineAccount() override;

    void OnInit() override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Enter is the submit button: the same checks and the same call to the service.
    bool OnEnter() override;

    // True once the service accepted the sign-in or made the account.
    bool Accepted() const { return accepted_; }
    const std::u16string& Email() const { return email_; }
    const std::u16string& Password() const { return password_; }

private:
    bool SignInMode() const;
    void ApplyMode();
    bool Validate(bool quiet);
    void Submit();
    void StopWorkers();

    std::unique_ptr<CCreateAccountProcessor> createWorker_;
    std::unique_ptr<CCheckLoginProcessor> signInWorker_;
    bool signInAtStart_;
    std::u16string email_;
    std::u16string password_;
    int onlineProvider_;
    bool busy_ = false;
    bool accepted_ = false;
};
