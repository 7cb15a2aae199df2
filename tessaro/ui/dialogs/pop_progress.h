#pragma once

// The mail reception report (template 326): after a reception from the POP
// accounts, one row per account with a success or error icon and the text of
// its result; rows go in at the top, so the last account shows first. With auto
// close it closes itself after 15 seconds. Modeless; it deletes itself when its
// window is destroyed.

#include "platform/ui/mfc/cimage_list.h"
#include "platform/ui/mfc/standard_controls.h"
#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/dialog_father.h"

#include <list>
#include <string>
#include <utility>

inline constexpr int PopProgressTemplate = 326;
inline constexpr int PopProgressList = 1002;
inline constexpr UINT PopProgressAutoCloseMs = 15000;

class CPopProgress : public CDialogFather {
public:
    // (account name as 8-bit text, result code)
    using Result = std::pair<std::string, int>;

    CPopProgress(int autoClose, CWnd* parent);

    BOOL OnInitDialog() override;
    void SetResults(const std::list<Result>& results) { cResults = results; }

    // Whether a code shows as an error (the user's own cancellation does not).
    static bool IsError(int code);

    // Deleting itself at the window's end can be turned off for a test's object on the stack.
    void SetDeleteOnDestroy(bool on) { cDeleteOnDestroy = on; }

protected:
    void OnOK() override;
    void OnTimer(UINT_PTR id);
    void OnClose();
    void PostNcDestroy() override;

    DECLARE_MESSAGE_MAP()

private:
    void FillResults();

    CImageList cIcons;
    CListCtrl cList;
    int cAutoClose;
    std::list<Result> cResults;
    CButtonTolvaneStandart cOk;
    CButtonTolvaneStandart cCancel;
    bool cDeleteOnDestroy = true;
};
