#pragma once

// The pages of the wizard's steps, built when their step is entered and owned until
// released: the welcome and password pages anew each time, the others once per wizard.

#include "tessaro/ui/setup/setup_controller.h"

#include <string>

class CWnd;

class CSetUpDialogFactory : public ISetUpDialogFactory {
public:
    CSetUpDialogFactory() = default;
    virtual ~CSetUpDialogFactory();
    CSetUpDialogFactory(const CSetUpDialogFactory&) = delete;
    CSetUpDialogFactory& operator=(const CSetUpDialogFactory&) = delete;

    ISetUpChildDialog* CreateWelcomePage() override;
    ISetUpChildDialog* CreateInstallPage() override;
    ISetUpChildDialog* CreatePasswordPage() override;
    ISetUpChildDialog* CreateOptionsPage(Observer* wizard) override;
    ISetUpChildDialog* CreateSkypePage() override;
    ISetUpChildDialog* CreateSyncPage() override;
    void ReleaseAll() override;
    virtual void Release(ISetUpChildDialog*& page);
    // The window the pages are made in (the frame).
    void SetPageParent(CWnd* parent) { cParent = parent; }

protected:
    CWnd* cParent = nullptr;
    ISetUpChildDialog* cWelcome = nullptr;
    ISetUpChildDialog* cInstall = nullptr;
    ISetUpChildDialog* cPassword = nullptr;
    ISetUpChildDialog* cOptions = nullptr;
    ISetUpChildDialog* cSkype = nullptr;
    ISetUpChildDialog* cSync = nullptr;
};

class CSetUpAutomaticDialogFactory : public CSetUpDialogFactory {
public:
    CSetUpAutomaticDialogFactory(std::u16string password, std::u16string hint, std::u16string profile);
    ISetUpChildDialog* CreatePasswordPage() override;

private:
    std::u16string cPasswordText;
    std::u16string cHint;
    std::u16string cProfile;
};
