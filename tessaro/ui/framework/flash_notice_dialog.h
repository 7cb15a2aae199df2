#pragma once

// The maker's announcement (template 503): a web page shown in the program,
// with Close and "Do not show again.". Ticked, the choice is stored in the
// program's option file under "DontShowAgainFlashAnim". It belongs to no
// notification: an application exit does not close it.

#include "platform/ui/mfc/chtml_view.h"
#include "tessaro/ui/framework/dialog_father.h"

#include <string>

inline constexpr int FlashNoticeTemplate = 503;
inline constexpr int FlashNoticeCloseButton = 1390;
inline constexpr int FlashNoticeCheckBox = 1391;
inline constexpr int FlashNoticePage = 1392;
// What DoModal answers when Close ended it.
inline constexpr int FlashNoticeClosed = 7;

class DialogFlashAnim : public CDialogFather {
public:
    DialogFlashAnim(std::u16string pageAddress, std::u16string title, CWnd* parent);

    BOOL OnInitDialog() override;
    void Set_Text();

    CHtmlView& Page() { return cHtml; }

protected:
    void OnFlashAnimButtonNo();

    DECLARE_MESSAGE_MAP()

private:
    // The view takes the place, size and id of the static that marks it.
    void CreatePageFromStatic();

    int cCheck = 0;
    CHtmlView cHtml;
    std::u16string cPageAddress;
    std::u16string cTitle;
};
