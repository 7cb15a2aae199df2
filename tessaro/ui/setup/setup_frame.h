#pragma once

// The set-up wizard's modal window: the step list, the page area where the current
// step's page is shown, and Back and Next. The buttons and Enter go to the wizard's
// controller; the frame redraws itself from the controller's notifications.

#include "platform/ui/mfc/cstatic.h"
#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/framework/install_ctrl.h"
#include "tessaro/ui/framework/mfc_container.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

class CSetUpController;

// The step list: each step's number picture and title, the current one highlighted,
// and the current step's picture below.
class CSetUpStepList : public CInstallCtrl {
public:
    void SetTitles(const std::vector<std::u16string>& titles) { cTitles = titles; SetStepNames(titles); }
    void SetNumbers(const std::vector<int>& numbers) { cNumbers = numbers; }
    void SetPictures(const std::vector<int>& pictures) { cPictures = pictures; }
    void SetColours(COLORREF first, COLORREF second) { cFirst = first; cSecond = second; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc);
    std::vector<std::u16string> cTitles;
    std::vector<int> cNumbers;
    std::vector<int> cPictures;
    COLORREF cFirst = RGB(250, 123, 58);
    COLORREF cSecond = RGB(240, 70, 15);
};

class CSetUpContainerDialog : public CDialogFather {
public:
    static constexpr UINT IDD = 410;
    static constexpr int BackButton = 1016;
    static constexpr int NextButton = 13592;
    static constexpr int EndClosed = 8;

    explicit CSetUpContainerDialog(CSetUpController& controller, CWnd* parent = nullptr);
    ~CSetUpContainerDialog() override;

    BOOL OnInitDialog() override;
    void Update(Observable* source, INotification* notification) override;
    BOOL PreTranslateMessage(MSG* message) override;
    void ReloadTexts();
    // The page area at the place of its marker control, in either reading direction.
    void PlacePageArea();

    CSetUpStepList* GetStepList() { return cStepList.get(); }
    CWnd* GetCurrentPage() const { return cPageArea.GetChild(); }

protected:
    void OnBack();
    void OnNextButton();
    void OnClose();
    // Esc: the close box's question first.
    void OnCancel() override;
    DECLARE_MESSAGE_MAP()

private:
    // Back as Close after the run: widened to the left so the caption with the program's name fits.
    void WidenCloseButton(CWnd& button);
    std::list<int> cTitles;
    std::vector<int> cNumbers;
    std::vector<int> cPictures;
    std::unique_ptr<CSetUpStepList> cStepList;
    MFCContainer cPageArea{this, 0, 0, 0, 0};
    CSetUpController& cController;
    CButtonTolvaneStandart cBack;
    CButtonTolvaneStandart cNext;
    // The logo, held as the static control it is.
    CStatic cLogo;
    bool cListening = false;
    // The close was confirmed: the dialog's own cancel may end it.
    bool cClosing = false;
    // The cancel question is up: the close box waits for its answer.
    bool cAskingToClose = false;
};
