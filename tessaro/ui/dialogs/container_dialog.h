#pragma once

// The container dialog (template 413): a frame that shows another dialog as its
// child, the edition banner above it, and Back and Next at the bottom right.
// Modal with the child given at construction, or modeless with the child
// attached later; the buttons stay hidden until the synchronisation-finished
// notification arrives.

#include "platform/ui/mfc/standard_controls.h"
#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/framework/mfc_container.h"
#include "tessaro/ui/framework/sync_dialog.h"

#include <memory>

inline constexpr int ContainerTemplate = 413;
inline constexpr int ContainerBackButton = 1016;
inline constexpr int ContainerBanner = 1279;
inline constexpr int ContainerFrame = 1280;
inline constexpr int ContainerNextButton = 1359;

class CContainerDialog : public CDialogFather {
public:
    CContainerDialog(ISetUpChildDialog* child, bool withBanner, bool finishMode, CWnd* parent);
    ~CContainerDialog() override;

    BOOL OnInitDialog() override;
    void Update(Observable* source, INotification* notification) override;

    void AttachChild(ISetUpChildDialog* child);
    int GetResult() const { return cResult; }
    void SetChild();

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    int OnNext() override;
    void OnBack();
    void OnClose();
    // Esc, and the close box where it comes as IDCANCEL: the page may keep the window.
    void OnCancel() override;
    void OnMove(int x, int y);

    DECLARE_MESSAGE_MAP()

private:
    // The page's say on the close box; the page is closed once, however the close arrives.
    bool ChildLetsGo();

    bool cChildClosed = false;
    CStatic cFrame;
    CStatic cBanner;
    int cResult = 1;
    std::unique_ptr<MFCContainer> cPlacer;
    ISetUpChildDialog* cChild = nullptr;
    bool cWithBanner;
    bool cFinishMode;
    CButtonTolvaneStandart cBackButton;
    CButtonTolvaneStandart cNextButton;
};
