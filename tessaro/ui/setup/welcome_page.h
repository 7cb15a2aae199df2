#pragma once

// The wizard's first step: the language of the program (taking effect at once in the
// whole wizard) and the licence agreement, which Next waits for.

#include "platform/ui/mfc/control_classes.h"
#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/framework/sync_dialog.h"

#include <string>
#include <vector>

// Which scripts the PC's fonts cover, as the language list needs them.
struct FontSurvey {
    bool chinese = false;
    bool japanese = false;
    bool cyrillic = false;
    bool arabic = false;
};
// The survey of the installed fonts (made once), or the one a test set.
FontSurvey GetFontSurvey();
void SetFontSurveyForTests(const FontSurvey* survey);

class CWelcomeController : public Observable {
public:
    void OnOk();
    void OnSelectLanguage(int code);
    static std::u16string GetLanguageStringName(int code);
    void Next();
    void SetLicenceAccepted(bool accepted);
    bool IsAccepted() const { return cAccepted; }

private:
    bool cAccepted = false;
};

class IWelcomeDialog : public ISetUpChildDialog {
public:
    int CloseOnNext() override;
    int CloseOnBack() override { return 0; }
    void AttachContainer(Observer* observer) override { cController.AddObserver(observer); }
    CWelcomeController& GetController() { return cController; }

protected:
    CWelcomeController cController;
};

class WelcomeScreen : public CDialogFather, public IWelcomeDialog {
public:
    static constexpr UINT IDD = 179;
    explicit WelcomeScreen(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL PreTranslateMessage(MSG* message) override;
    void Update(Observable* source, INotification* notification) override;
    void OnActivate() override;
    void OnLanguageChanged() override;

    // The language codes in the box's order.
    const std::vector<int>& GetLanguageCodes() const { return cCodes; }

protected:
    void OnSelectLanguage();
    void OnAccept();
    DECLARE_MESSAGE_MAP()

private:
    CComboBox cLanguages;
    std::vector<int> cCodes;
    int cAccepted = 0;
};
