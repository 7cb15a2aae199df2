#pragma once

// The on-screen keypad beside a password dialog: twelve keys whose captions (the
// digits, "*" and "#") are shuffled each time it comes out, so the places clicked do
// not tell the characters. A key inserts its caption into the target edit at the caret.

#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/dialog_father.h"

#include <array>
#include <string>

class CPinCodeDialog : public CDialogFather {
public:
    static constexpr UINT IDD = 133;

    CPinCodeDialog(CWnd* targetEdit, CWnd* toggleButton, CWnd* parent);
    ~CPinCodeDialog() override;

    BOOL OnInitDialog() override;

    // Shuffles the captions from the system's random source and writes them to the keys.
    void Randomized();
    void fOnPinButton(UINT id);
    void ToggleKeypad();
    void SetTargetEdit(CWnd* edit) { cTargetEdit = edit; }
    BOOL IsShown() const { return cShown; }

protected:
    void OnShowWindow(BOOL show, UINT status);
    DECLARE_MESSAGE_MAP()

private:
    CWnd* cTargetEdit;
    CWnd* cToggleButton;
    std::array<CButtonTolvaneStandart, 12> cKeys;
    BOOL cShown = FALSE;
    BOOL cFirstShow = FALSE;
};
